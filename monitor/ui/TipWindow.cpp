// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ui/TipWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace pv {
namespace {

// Builds the tip window with fixed geometry and passes clicks on its two links and its button to
// the fade object. That object gets the window as its TipView, through which it can set the file
// name, change the opacity, and show or hide the window. Opacity changes and showing end with a
// flush to the window system, so they do not wait for the event loop. The fade object is created
// after the labels it can reach and destroyed before them.
QFont TipFont(int pixelSize) {
  QFont f;
  f.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  f.setPixelSize(pixelSize);
  return f;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

TipWindow::TipWindow(Timers& timers, Shell& shell, QWidget* parent)
    // A tool window has no taskbar entry; it is an ordinary window otherwise, not kept on top.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmTip"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);
  setFont(TipFont(11));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);

  captionLabel_ = new QLabel(QStringLiteral("新建文件名："), this);
  captionLabel_->setObjectName(QStringLiteral("label2"));
  captionLabel_->setGeometry(24, 16, 72, 13);
  captionLabel_->setStyleSheet(QStringLiteral("color: red;"));

  fileNameLabel_ = new QLabel(QStringLiteral("新建文件名："), this);
  fileNameLabel_->setObjectName(QStringLiteral("lblFileName"));
  fileNameLabel_->setGeometry(24, 35, 72, 13);
  fileNameLabel_->setStyleSheet(QStringLiteral("color: red;"));

  // Under the links, across the window: how many other files came with the one named.
  burstLabel_ = new QLabel(this);
  burstLabel_->setObjectName(QStringLiteral("lblBurst"));
  burstLabel_->setGeometry(24, 97, 200, 13);
  burstLabel_->hide();

  openFileLink_ = new LinkLabel(QStringLiteral("直接打开文件"), this);
  openFileLink_->setObjectName(QStringLiteral("lblOpenFile"));
  openFileLink_->setGeometry(124, 61, 72, 13);
  openFileLink_->adjustSize();

  folderLink_ = new LinkLabel(QStringLiteral("显示文件所在目录"), this);
  folderLink_->setObjectName(QStringLiteral("lblFolder"));
  folderLink_->setGeometry(124, 80, 96, 13);
  folderLink_->adjustSize();

  closeButton_ = new QPushButton(QStringLiteral("X"), this);
  closeButton_->setObjectName(QStringLiteral("BitBtn1"));
  closeButton_->setGeometry(193, 5, 40, 32);
  closeButton_->setFont(TipFont(19));
  closeButton_->setStyleSheet(QStringLiteral("color: red;"));
  closeButton_->setFocusPolicy(Qt::NoFocus);

  fade_ = std::make_unique<FadingTip>(timers, static_cast<TipView&>(*this), shell);
  connect(openFileLink_, &LinkLabel::clicked, this, [this] { fade_->OpenFile(); });
  connect(folderLink_, &LinkLabel::clicked, this, [this] { fade_->OpenFolder(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { fade_->Close(); });

  // Placed once; later changes of the work area do not move it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(Placement(screen->availableGeometry(), size()));
}

TipWindow::~TipWindow() { fade_.reset(); }

QPoint TipWindow::Placement(const QRect& workArea, const QSize& window) {
  return QPoint(workArea.width() - window.width(), workArea.height() - window.height());
}

void TipWindow::ShowFile(const std::string& file, const std::string& folder) {
  fade_->ShowFile(file, folder);
}

void TipWindow::SetFileNameText(const std::string& name) {
  fileNameLabel_->setText(QString::fromUtf8(name));
  // The label grows with its text; the window cuts it at its right edge.
  fileNameLabel_->adjustSize();
}

void TipWindow::SetBurstText(const std::string& text) {
  burstLabel_->setText(QString::fromUtf8(text));
  burstLabel_->setVisible(!text.empty());
}

void TipWindow::SetOpacity(int alpha) {
  setWindowOpacity(alpha / 255.0);
  FlushWindowSystem();
}

void TipWindow::ShowTip() {
  show();
  raise();
  FlushWindowSystem();
}

void TipWindow::HideTip() { hide(); }

}  // namespace pv
