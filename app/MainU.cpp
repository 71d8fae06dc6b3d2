// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainU.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "SystemHotkey.h"  // app/<system>/: the hotkey of the system built for
#include "app/Artwork.h"
#include "app/VisualStyle.h"
#include "clip/ClipText.h"
#include "clip/ui/ClipboardViewer.h"
#include "config/IniFile.h"
#include "config/LineList.h"
#include "config/SettingsFiles.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/WatcherFactory.h"
#include "monitor/ui/MonitorUi.h"
#include "monitor/ui/TipWindow.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/Shell.h"
#include "platform/ui/WindowForward.h"
#include "quick/ui/AddFolderDialog.h"
#include "quick/ui/FolderGridView.h"
#include "quick/ui/QuickToolsView.h"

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

QToolButton* FlatButton(QWidget* parent, const char* name, const QString& text, Picture picture,
                        QRect geometry) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setIcon(PictureIcon(picture));
  b->setIconSize(QSize(18, 18));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  // A speed button: a click leaves the keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  b->setGeometry(geometry);
  return b;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(geometry);
  return b;
}

QGroupBox* GroupBox(QWidget* parent, const char* name, const QString& title, QRect geometry) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setGeometry(geometry);
  return g;
}

// Connects a signal to a handler that runs guarded: an exception reaches the error box, not Qt.
template <class Sender, class Signal, class Fn>
void On(Sender* sender, Signal signal, QObject* context, Fn fn) {
  QObject::connect(sender, signal, context, [fn]() { Guarded(fn); });
}

}  // namespace

TfrmMain::TfrmMain(Timers& timers, MainThread& mainThread, std::string appFolder, QWidget* parent)
    : QMainWindow(parent),
      timers_(timers),
      mainThread_(mainThread),
      requestedAppFolder_(std::move(appFolder)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Parvanel"));
  setWindowIcon(AppIcon());
  // A single fixed border with the close button only (no minimise, no maximise).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(UiFont(12));

  BuildLayout();
  BuildMenus();
  BuildStatusBar();
  BuildTray();
  Connect();
  AttachSubsystems();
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

  FormCreate();
}

TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
  FormDestroy();
  if (Timer1_) timers_.cancel(Timer1_);
}

// ---------------------------------------------------------------------------------------------
// Layout (pixel values of the window's client area)

void TfrmMain::BuildLayout() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
  setCentralWidget(client);

  btnMonitor_ =
      FlatButton(client, "btnMonitor", QStringLiteral("开始监控"), Picture::Monitor, {4, 5, 110, 28});
  btnStop_ = FlatButton(client, "btnStop", QStringLiteral("停止监控"), Picture::Stop, {117, 5, 110, 28});
  btnSetup_ = FlatButton(client, "btnSetup", QStringLiteral("设置"), Picture::Setup, {233, 5, 110, 28});
  btnHide_ = FlatButton(client, "btnHide", QStringLiteral("隐藏窗口"), Picture::Hide, {343, 5, 110, 28});
  btnHelp_ = FlatButton(client, "btnHelp", QStringLiteral("更新与帮助"), Picture::Help, {456, 5, 110, 28});
  btnClose_ = FlatButton(client, "btnClose", QStringLiteral("关闭"), Picture::Close, {569, 5, 110, 28});

  Label1_ = new QLabel(QStringLiteral("输入快捷命令"), client);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label1_->adjustSize();
  // The label's top-left corner is at (12, 39); it spans the edit box's height so the text lines up.
  Label1_->setGeometry(12, 39, Label1_->width(), 25);
  Label1_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  edtCommand_ = new QLineEdit(client);
  edtCommand_->setObjectName(QStringLiteral("edtCommand"));
  edtCommand_->setPlaceholderText(QStringLiteral("此功能待定"));
  edtCommand_->setGeometry(90, 39, 589, 25);

  PageControl1_ = new QTabWidget(client);
  PageControl1_->setObjectName(QStringLiteral("PageControl1"));
  PageControl1_->setGeometry(8, 70, 670, 328);
  PageControl1_->setDocumentMode(false);
  PageControl1_->setUsesScrollButtons(false);

  // Tab 1: the folder-button grid and the quick tools.
  TabSheet1_ = new QWidget;
  TabSheet1_->setObjectName(QStringLiteral("TabSheet1"));
  myPanel_ = new QFrame(TabSheet1_);
  myPanel_->setObjectName(QStringLiteral("myPanel"));
  myPanel_->setFrameShape(QFrame::StyledPanel);
  myPanel_->setFrameShadow(QFrame::Raised);
  myPanel_->setGeometry(3, 3, 656, 220);
  GroupBox1_ = GroupBox(TabSheet1_, "GroupBox1", QStringLiteral("快捷工具"), {3, 224, 656, 80});
  btnBaidu_ = Button(GroupBox1_, "btnBaidu", QStringLiteral("中文搜索"), {37, 24, 109, 42});
  btnEverything_ = Button(GroupBox1_, "btnEverything", QStringLiteral("Everything搜索"), {152, 24, 125, 42});
  btnGoogle_ = Button(GroupBox1_, "btnGoogle", QStringLiteral("谷歌搜索"), {283, 24, 109, 42});
  btnTranslation_ = Button(GroupBox1_, "btnTranslation", QStringLiteral("翻译"), {398, 24, 109, 42});
  btnCalculator_ = Button(GroupBox1_, "btnCalculator", QStringLiteral("计算器"), {513, 24, 109, 42});
  // Invisible: they only carry the two pictures that folder buttons take over.
  btnNoFolder_ =
      FlatButton(GroupBox1_, "btnNoFolder", QStringLiteral("-"), Picture::NoFolder, {8, 24, 23, 22});
  btnHaveFolder_ =
      FlatButton(GroupBox1_, "btnHaveFolder", QStringLiteral("+"), Picture::HaveFolder, {8, 46, 23, 22});
  btnNoFolder_->setVisible(false);
  btnHaveFolder_->setVisible(false);
  PageControl1_->addTab(TabSheet1_, QStringLiteral("快捷访问"));

  // Tab 2: the new-file list.
  TabSheet2_ = new QWidget;
  TabSheet2_->setObjectName(QStringLiteral("TabSheet2"));
  chbFileWindow_ = new QCheckBox(QStringLiteral("显示提示窗口"), TabSheet2_);
  chbFileWindow_->setObjectName(QStringLiteral("chbFileWindow"));
  chbFileWindow_->adjustSize();
  chbFileWindow_->setGeometry(400, 3, chbFileWindow_->width(), 22);
  btnClearList_ = Button(TabSheet2_, "btnClearList", QStringLiteral("清除列表"), {503, 0, 75, 25});
  btnSaveList_ = Button(TabSheet2_, "btnSaveList", QStringLiteral("保存列表"), {584, 0, 75, 25});
  listFiles_ = new QListView(TabSheet2_);
  listFiles_->setObjectName(QStringLiteral("listFiles"));
  listFiles_->setGeometry(0, 31, 658, 262);
  listFiles_->setFont(UiFont(10));
  listFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listFiles_->setUniformItemSizes(true);
  listFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listFiles_->setContextMenuPolicy(Qt::CustomContextMenu);  // popFileList
  listFiles_->setModel(new QStringListModel(listFiles_));
  PageControl1_->addTab(TabSheet2_, QStringLiteral("文件监控"));

  // Tab 3: the clipboard history and the last copied picture.
  TabSheet3_ = new QWidget;
  TabSheet3_->setObjectName(QStringLiteral("TabSheet3"));
  GroupBox2_ = GroupBox(TabSheet3_, "GroupBox2", QStringLiteral("文本剪贴板内容"), {3, 3, 348, 290});
  ListBox1_ = new QListWidget(GroupBox2_);
  ListBox1_->setObjectName(QStringLiteral("ListBox1"));
  ListBox1_->setGeometry(15, 31, 314, 242);
  ListBox1_->setUniformItemSizes(true);
  ListBox1_->setItemDelegate(new FixedRowHeight(17, ListBox1_));
  GroupBox3_ = GroupBox(TabSheet3_, "GroupBox3", QStringLiteral("图像剪贴板内容"), {357, 3, 302, 290});
  Image1_ = new QLabel(GroupBox3_);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setGeometry(32, 31, 240, 240);
  Image1_->setScaledContents(true);  // the picture is stretched to the box
  PageControl1_->addTab(TabSheet3_, QStringLiteral("剪贴板监控"));
}

void TfrmMain::BuildMenus() {
  auto* bar = menuBar();
  bar->setObjectName(QStringLiteral("mnuMain"));
  mnuSystem_ = bar->addMenu(QStringLiteral("系统"));
  mnuSystem_->setObjectName(QStringLiteral("mnuSystem"));
  mnuSystem_->setFont(font());
  auto add = [this](const char* name, const QString& text) {
    QAction* a = mnuSystem_->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  btnAbout_ = add("btnAbout", QStringLiteral("关于"));
  mnuUpdate_ = add("mnuUpdate", QStringLiteral("软件更新"));
  mnuSetup_ = add("mnuSetup", QStringLiteral("设置"));
  mnuHelp_ = add("mnuHelp", QStringLiteral("帮助"));
  mnuQuit_ = add("mnuQuit", QStringLiteral("退出"));
}

void TfrmMain::BuildStatusBar() {
  staBar_ = new QStatusBar(this);
  staBar_->setObjectName(QStringLiteral("staBar"));
  staBar_->setSizeGripEnabled(false);
  staBar_->setFixedHeight(kStatusHeight);
  staBar_->setContentsMargins(0, 0, 0, 0);
  setStatusBar(staBar_);
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(staBar_);
    label->setObjectName(QStringLiteral("staBarPanel%1").arg(i));
    label->setTextFormat(Qt::PlainText);  // clipboard text is shown as it is, never as markup
    label->setFixedWidth(kPanelWidths[i]);
    label->setMinimumHeight(0);
    // The window's font, set on the label itself: under the style sheet a label in the status
    // bar would otherwise fall back to the application's default font.
    label->setFont(font());
    staBar_->addWidget(label);
    panels_[i] = label;
  }
  SetPanelText(0, "剪贴板");
}

void TfrmMain::BuildTray() {
  popTray_ = new QMenu(this);
  popTray_->setObjectName(QStringLiteral("popTray"));
  popTray_->setFont(font());
  ShowMetheMoney1_ = popTray_->addAction(QStringLiteral("显示主界面"));
  ShowMetheMoney1_->setObjectName(QStringLiteral("ShowMetheMoney1"));
  Quit1_ = popTray_->addAction(QStringLiteral("退出"));
  Quit1_->setObjectName(QStringLiteral("Quit1"));

  TrayIcon1_ = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon1_->setObjectName(QStringLiteral("TrayIcon1"));
  TrayIcon1_->setToolTip(QStringLiteral("Hello World"));
  TrayIcon1_->setContextMenu(popTray_);
  // Shown for the whole run, whether the window is visible or not.
  TrayIcon1_->show();
}

void TfrmMain::Connect() {
  On(btnMonitor_, &QToolButton::clicked, this, [this] { BtnMonitorClick(); });
  On(btnStop_, &QToolButton::clicked, this, [this] { btnStopClick(); });
  On(btnSetup_, &QToolButton::clicked, this, [this] { btnSetupClick(); });
  On(btnHide_, &QToolButton::clicked, this, [this] { btnHideClick(); });
  On(btnHelp_, &QToolButton::clicked, this, [this] { btnHelpClick(); });
  On(btnClose_, &QToolButton::clicked, this, [this] { btnCloseClick(); });
  On(btnAbout_, &QAction::triggered, this, [this] { btnAboutClick(); });
  On(mnuUpdate_, &QAction::triggered, this, [this] { mnuUpdateClick(); });
  On(mnuSetup_, &QAction::triggered, this, [this] { mnuSetupClick(); });
  On(mnuHelp_, &QAction::triggered, this, [this] { mnuHelpClick(); });
  On(mnuQuit_, &QAction::triggered, this, [this] { mnuQuitClick(); });
  On(ShowMetheMoney1_, &QAction::triggered, this, [this] { ShowMetheMoney1Click(); });
  On(Quit1_, &QAction::triggered, this, [this] { Quit1Click(); });
  // A double click shows the window; so does a single click, the only one that the D-Bus tray
  // hosts of today's desktops pass on.
  connect(TrayIcon1_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
      Guarded([this] { TrayIcon1DblClick(); });
  });
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TfrmMain::SetPanelText(int index, const std::string& utf8) {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return;
  panelTexts_[index] = utf8;
  RenderPanel(index);
}

const std::string& TfrmMain::PanelText(int index) const {
  static const std::string kNone;
  if (index < 0 || index >= static_cast<int>(panels_.size())) return kNone;
  return panelTexts_[index];
}

QLabel* TfrmMain::Panel(int index) const {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return nullptr;
  return panels_[index];
}

void TfrmMain::RenderPanel(int index) {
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
// Creation and destruction steps

void TfrmMain::Step(const char* name) { stepLog_->emplace_back(name); }

void TfrmMain::FormCreate() {
  // Every step runs, also when an earlier one failed: a failure costs only what its own step
  // sets up. It is told with the other start-up problems (after the window is shown, when the
  // application starts the window), once.
  const auto run = [this](const char* name, const std::function<void()>& step) {
    Step(name);
    try {
      step();
    } catch (const std::exception& e) {
      ReportProblem(e.what());
    } catch (...) {
      ReportProblem("未知错误");
    }
  };
  run("ActivateFirstTab", [this] { ActivateFirstTab(); });
  run("SetAppPath", [this] { SetAppPath(); });
  run("ReadShowWindowOption", [this] { ReadShowWindowOption(); });
  run("GetSomePath", [this] { GetSomePath(); });
  run("LoadExtList", [this] { LoadExtList(); });
  run("DisableStopButton", [this] { DisableStopButton(); });
  run("CreateButtonList", [this] { CreateButtonList(); });
  run("JoinClipboardChain", [this] {
    try {
      JoinClipboardChain();
    } catch (...) {
      SetPanelText(3, "剪贴板错误");
    }
  });
  run("AddButtons", [this] { AddButtons(); });
  run("BtnMonitorClick", [this] { BtnMonitorClick(); });
  run("RegHotkey", [this] { RegHotkey("Control", "CapsLock"); });
  run("StartTimer1", [this] { StartTimer1(); });
}

void TfrmMain::ActivateFirstTab() { PageControl1_->setCurrentWidget(TabSheet1_); }

void TfrmMain::SetAppPath() {
  G_AppPath = requestedAppFolder_;
  if (G_AppPath.empty() || G_AppPath.back() != '/') G_AppPath += '/';
  SetApplicationFolder(G_AppPath);
  // What a save killed half-way left behind, before anything is read or written.
  CleanUpSettingsFolder(G_AppPath);
}

void TfrmMain::ReadShowWindowOption() {
  // Ticking the box from code runs its handler (connected to toggled) as a user's click does.
  if (ReadIniValue(G_AppPath + "sys.ini", "system", "showwindow") == "true") chbFileWindow_->setChecked(true);
}

void TfrmMain::GetSomePath() {
  // Nothing to record on this platform: the new-file judgement leaves out hidden folders and the
  // trash instead of comparing against system folders.
}

void TfrmMain::LoadExtList() {
  const std::string path = G_AppPath + "ext.ini";
  if (FileExists(path)) {
    // A file that cannot be read leaves the list empty; the settings dialog keeps it unchanged.
    try {
      LineList list;
      list.LoadFromFile(path);
      lstExt_ = std::move(list.items);
    } catch (const ConfigError& e) {
      lstExt_.clear();
      ReportProblem(e.what());
    }
  } else {
    dialogs().Message("请进入设置界面设置需要监听的扩展名！");
    lstExt_.clear();
  }
  monitorUi_->Monitor().SetExtensions(lstExt_);
}

void TfrmMain::DisableStopButton() { btnStop_->setEnabled(false); }

void TfrmMain::CreateButtonList() {
  G_ButtonList = std::make_unique<FolderGridView>(myPanel_);
  G_ButtonList->SetPictureSources(btnNoFolder_, btnHaveFolder_);
}

void TfrmMain::JoinClipboardChain() {
  clipViewer_ = std::make_unique<clip::ClipboardViewer>(clip::ClipViewerWidgets{
      [this](int i, const std::string& s) { SetPanelText(i, s); }, ListBox1_, Image1_});
  clipViewer_->Join();  // reports "剪贴板错误" in panel 3 itself when it cannot join
}

void TfrmMain::AddButtons() { G_ButtonList->LoadButtons(); }

void TfrmMain::BtnMonitorClick() { monitorUi_->Monitor().BtnMonitorClick(); }

void TfrmMain::RegHotkey(const std::string& modifierName, const std::string& keyName) {
  // `Parvanel --hotkey` reaches the copy of the application folder it was given.
  hotkey_ = std::make_unique<clip::GlobalHotkey>(clip::HotkeyHost{
      [this](int i, const std::string& s) { SetPanelText(i, s); }, this, edtCommand_, G_AppPath});
  hotkey_->RegHotkey(modifierName, keyName);
}

void TfrmMain::AttachSubsystems() {
  watcherFactory_ = MakeFileSystemWatcherFactory(mainThread_);
  MonitorWidgets w;
  w.btnMonitor = btnMonitor_;
  w.btnStop = btnStop_;
  w.chbFileWindow = chbFileWindow_;
  w.btnClearList = btnClearList_;
  w.btnSaveList = btnSaveList_;
  w.listFiles = listFiles_;
  w.setStatusPanel3 = [this](const std::string& t) { SetPanelText(3, t); };
  w.statusPanel3 = [this] { return PanelText(3); };
  monitorUi_ = std::make_unique<TMonitorUi>(w, timers_, *watcherFactory_, platformShell());
  listFiles_ = monitorUi_->listFiles();
  quickTools_ = std::make_unique<QuickToolsView>(
      QuickToolWidgets{btnBaidu_, btnEverything_, btnGoogle_, btnTranslation_, btnCalculator_},
      [this] { return CurrentText(); });
}

std::string TfrmMain::CurrentText() const { return clipViewer_ ? clipViewer_->CurrentText() : std::string(); }

void TfrmMain::FindHotkey() {
  if (hotkey_) hotkey_->FindHotkey();
}

void TfrmMain::SetTipWindow(TfrmTip* tip) { monitorUi_->SetTipWindow(tip); }

void TfrmMain::SetAddDialog(AddFolderDialog* add) {
  if (G_ButtonList) G_ButtonList->SetAddDialog(add);
}

void TfrmMain::StartTimer1() {
  if (Timer1_) timers_.cancel(Timer1_);
  Timer1_ = timers_.singleShot(Millis(500), [this] { Timer1Timer(); });
}

void TfrmMain::FormDestroy() {
  Guarded([this] {
    Step("LeaveClipboardChain");
    LeaveClipboardChain();
    Step("ReleaseWatchers");
    ReleaseWatchers();
    Step("ReleaseButtonList");
    ReleaseButtonList();
    Step("DeleteHotkey");
    DeleteHotkey();
  });
}

void TfrmMain::LeaveClipboardChain() {
  if (clipViewer_) clipViewer_->Leave();
}

void TfrmMain::ReleaseWatchers() { monitorUi_->Monitor().Shutdown(); }

void TfrmMain::ReleaseButtonList() { G_ButtonList.reset(); }

void TfrmMain::DeleteHotkey() {
  if (hotkey_) hotkey_->DeleteHotkey();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TfrmMain::Timer1Timer() {
  Timer1_ = 0;  // one tick per start
  if (ReadIniValue(G_AppPath + "sys.ini", "system", "hide") == "true") hide();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this) FormKeyPress(static_cast<QKeyEvent*>(event));
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormKeyPress(QKeyEvent* event) {
  // Esc hides the window wherever the focus is; every key still goes on to the focused widget.
  if (event->key() == Qt::Key_Escape && isVisible()) Guarded([this] { hide(); });
}

void TfrmMain::btnHideClick() { hide(); }

void TfrmMain::ShowMainWindow() { BringForward(this); }

void TfrmMain::ShowMetheMoney1Click() { ShowMainWindow(); }

void TfrmMain::TrayIcon1DblClick() {
  ShowMainWindow();
  // The window has no reaction of its own to being activated.
}

void TfrmMain::ExitWithConfirmation() {
  if (dialogs().Confirm("确定要退出系统吗?")) Terminate();
}

void TfrmMain::btnCloseClick() { ExitWithConfirmation(); }
void TfrmMain::Quit1Click() { ExitWithConfirmation(); }
void TfrmMain::mnuQuitClick() { ExitWithConfirmation(); }

void TfrmMain::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);  // the event loop ends after the current event
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Closing the window by its close box, Alt+F4 or the window menu ends the program at once.
  event->accept();
  Terminate();
}

void TfrmMain::btnSetupClick() {
  if (frmSetup_) BringForward(frmSetup_.data());
}

void TfrmMain::mnuSetupClick() { btnSetupClick(); }

void TfrmMain::btnAboutClick() {
  dialogs().Message("Parvanel\n版本 " PV_VERSION
                    "\n\n新建文件监控、剪贴板与快捷搜索、快捷访问文件夹的常驻小工具。");
}

void TfrmMain::btnStopClick() { monitorUi_->Monitor().btnStopClick(); }

void TfrmMain::btnHelpClick() { quickTools_->tools().btnHelpClick(); }

void TfrmMain::mnuUpdateClick() { quickTools_->tools().mnuUpdateClick(); }

void TfrmMain::mnuHelpClick() { quickTools_->tools().mnuHelpClick(); }

}  // namespace pv
