// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include "app/Artwork.h"
#include "app/VisualStyle.h"
#include "clip/ClipText.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/ui/WindowForward.h"
#include "ui_MainWindow.h"

#ifndef PV_VERSION
#define PV_VERSION "1.1.0.0"
#endif

namespace pv {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// List rows of a fixed height.
class FixedRowHeight : public QStyledItemDelegate {
 public:
  FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

// Runs a handler so that an exception reaches the error box, not Qt.
template <class Sender, class Signal, class Fn>
void On(Sender* sender, Signal signal, QObject* context, Fn fn) {
  QObject::connect(sender, signal, context, [fn]() { Guarded(fn); });
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()) {
  setWindowIcon(AppIcon());
  // A single fixed border with the close button only (no minimise, no maximise).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(UiFont(12));
  ui_->setupUi(this);
  SetUpWidgets();
  SetUpStatusPanels();
  ConnectOwnHandlers();
  // The menu bar's height under the current style and font, above the fixed client area.
  ensurePolished();
  menuBar()->ensurePolished();
  setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
  // First shown centred on the desktop.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // Key preview: every key press of the window's widgets passes here first.
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

void MainWindow::SetUpWidgets() {
  ui_->clientArea->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
  const std::pair<QToolButton*, Picture> pictures[] = {
      {ui_->startMonitorButton, Picture::Monitor},
      {ui_->stopMonitorButton, Picture::Stop},
      {ui_->settingsButton, Picture::Setup},
      {ui_->hideButton, Picture::Hide},
      {ui_->helpButton, Picture::Help},
      {ui_->exitButton, Picture::Close},
      {ui_->unboundFolderPicture, Picture::NoFolder},
      {ui_->boundFolderPicture, Picture::HaveFolder},
  };
  for (const auto& [button, picture] : pictures) button->setIcon(PictureIcon(picture));
  // The label and the check box are as wide as their text in the window's font.
  ui_->commandLabel->adjustSize();
  ui_->commandLabel->setGeometry(12, 39, ui_->commandLabel->width(), 25);
  ui_->showTipCheck->adjustSize();
  ui_->showTipCheck->setGeometry(400, 3, ui_->showTipCheck->width(), 22);
  ui_->fileList->setFont(UiFont(10));
  ui_->fileList->setModel(new QStringListModel(ui_->fileList));
  ui_->historyList->setItemDelegate(new FixedRowHeight(17, ui_->historyList));
  ui_->systemMenu->setFont(font());
}

void MainWindow::SetUpStatusPanels() {
  QStatusBar* bar = ui_->statusPanels;
  bar->setFixedHeight(kStatusHeight);
  bar->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("statusPanel%1").arg(i));
    label->setTextFormat(Qt::PlainText);  // clipboard text is shown as it is, never as markup
    label->setFixedWidth(kPanelWidths[i]);
    label->setMinimumHeight(0);
    // The window's font, set on the label itself: under the style sheet a label in the status
    // bar would otherwise fall back to the application's default font.
    label->setFont(font());
    bar->addWidget(label);
    panels_[i] = label;
  }
  SetPanelText(0, "剪贴板");
}

void MainWindow::ConnectOwnHandlers() {
  On(ui_->settingsButton, &QToolButton::clicked, this, [this] { ShowSettings(); });
  On(ui_->settingsAction, &QAction::triggered, this, [this] { ShowSettings(); });
  On(ui_->hideButton, &QToolButton::clicked, this, [this] { HideWindow(); });
  On(ui_->exitButton, &QToolButton::clicked, this, [this] { AskToExit(); });
  On(ui_->quitAction, &QAction::triggered, this, [this] { AskToExit(); });
  On(ui_->aboutAction, &QAction::triggered, this, [this] { ShowAbout(); });
}

// ---------------------------------------------------------------------------------------------
// Status panels

void MainWindow::SetPanelText(int index, const std::string& utf8) {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return;
  panelTexts_[index] = utf8;
  RenderPanel(index);
}

const std::string& MainWindow::PanelText(int index) const {
  static const std::string kNone;
  if (index < 0 || index >= static_cast<int>(panels_.size())) return kNone;
  return panelTexts_[index];
}

QLabel* MainWindow::Panel(int index) const {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return nullptr;
  return panels_[index];
}

void MainWindow::RenderPanel(int index) {
  QLabel* label = panels_[index];
  const std::string& text = panelTexts_[index];
  // A panel is at most a few hundred pixels wide: a short start of the text, on one line as in
  // the clipboard history, is all it can show.
  QString line = Q(clip::OneLine(text));
  const int room = std::max(0, kPanelWidths[index] - 8);
  QString shown = QFontMetrics(label->font()).elidedText(line, Qt::ElideRight, room);
  label->setText(shown);
  // A text that does not fit whole: a longer start of it in the tooltip, escaped so that markup in
  // copied text stays text.
  const bool whole = shown == line && text.size() <= 4 * clip::kOneLineChars && line == Q(text);
  label->setToolTip(whole ? QString() : QStringLiteral("<qt>%1</qt>").arg(line.toHtmlEscaped()));
}

// ---------------------------------------------------------------------------------------------
// Handlers

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Esc hides the window wherever the focus is; every key still goes on to the focused widget.
    if (w && w->window() == this && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible())
      Guarded([this] { HideWindow(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::HideWindow() { hide(); }

void MainWindow::ShowWindow() { BringForward(this); }

void MainWindow::AskToExit() {
  if (dialogs().Confirm("确定要退出系统吗?")) Terminate();
}

void MainWindow::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);  // the event loop ends after the current event
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the window by its close box, Alt+F4 or the window menu ends the program at once.
  event->accept();
  Terminate();
}

void MainWindow::ShowSettings() {
  if (settingsWindow_) BringForward(settingsWindow_.data());
}

void MainWindow::ShowAbout() {
  dialogs().Message("Parvanel\n版本 " PV_VERSION
                    "\n\n新建文件监控、剪贴板与快捷搜索、快捷访问文件夹的常驻小工具。");
}

// ---------------------------------------------------------------------------------------------
// Widgets

QToolButton* MainWindow::startMonitorButton() const { return ui_->startMonitorButton; }
QToolButton* MainWindow::stopMonitorButton() const { return ui_->stopMonitorButton; }
QToolButton* MainWindow::settingsButton() const { return ui_->settingsButton; }
QToolButton* MainWindow::hideButton() const { return ui_->hideButton; }
QToolButton* MainWindow::helpButton() const { return ui_->helpButton; }
QToolButton* MainWindow::exitButton() const { return ui_->exitButton; }
QLabel* MainWindow::commandLabel() const { return ui_->commandLabel; }
QLineEdit* MainWindow::commandEdit() const { return ui_->commandEdit; }
QTabWidget* MainWindow::pages() const { return ui_->pages; }
QWidget* MainWindow::quickAccessPage() const { return ui_->quickAccessPage; }
QWidget* MainWindow::fileMonitorPage() const { return ui_->fileMonitorPage; }
QWidget* MainWindow::clipboardPage() const { return ui_->clipboardPage; }
QFrame* MainWindow::folderGridPanel() const { return ui_->folderGridPanel; }
QGroupBox* MainWindow::quickToolsBox() const { return ui_->quickToolsBox; }
QPushButton* MainWindow::webSearchButton() const { return ui_->webSearchButton; }
QPushButton* MainWindow::fileSearchButton() const { return ui_->fileSearchButton; }
QPushButton* MainWindow::googleSearchButton() const { return ui_->googleSearchButton; }
QPushButton* MainWindow::translateButton() const { return ui_->translateButton; }
QPushButton* MainWindow::calculatorButton() const { return ui_->calculatorButton; }
QToolButton* MainWindow::unboundFolderPicture() const { return ui_->unboundFolderPicture; }
QToolButton* MainWindow::boundFolderPicture() const { return ui_->boundFolderPicture; }
QCheckBox* MainWindow::showTipCheck() const { return ui_->showTipCheck; }
QPushButton* MainWindow::clearListButton() const { return ui_->clearListButton; }
QPushButton* MainWindow::saveListButton() const { return ui_->saveListButton; }
QListView* MainWindow::fileList() const { return ui_->fileList; }
QGroupBox* MainWindow::clipboardTextBox() const { return ui_->clipboardTextBox; }
QListWidget* MainWindow::historyList() const { return ui_->historyList; }
QGroupBox* MainWindow::clipboardPictureBox() const { return ui_->clipboardPictureBox; }
QLabel* MainWindow::clipboardPicture() const { return ui_->clipboardPicture; }
QStatusBar* MainWindow::statusPanels() const { return ui_->statusPanels; }
QMenu* MainWindow::systemMenu() const { return ui_->systemMenu; }
QAction* MainWindow::aboutAction() const { return ui_->aboutAction; }
QAction* MainWindow::updateAction() const { return ui_->updateAction; }
QAction* MainWindow::settingsAction() const { return ui_->settingsAction; }
QAction* MainWindow::helpAction() const { return ui_->helpAction; }
QAction* MainWindow::quitAction() const { return ui_->quitAction; }

}  // namespace pv
