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

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  setCursor(Qt::PointingHandCursor);
}

// A click counts only when the left button is released inside the label, so dragging off the link
// before letting go cancels it.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

TfrmTip::TfrmTip(Timers& timers, Shell& shell, QWidget* parent)
    // A tool window has no taskbar entry; it is an ordinary window otherwise, not kept on top.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmTip"));
  // Showing the tip leaves the keyboard focus with the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);
  setFont(TipFont(11));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);

  label2_ = new QLabel(QStringLiteral("新建文件名："), this);
  label2_->setObjectName(QStringLiteral("label2"));
  label2_->setGeometry(24, 16, 72, 13);
  label2_->setStyleSheet(QStringLiteral("color: red;"));

  lblFileName_ = new QLabel(QStringLiteral("新建文件名："), this);
  lblFileName_->setObjectName(QStringLiteral("lblFileName"));
  lblFileName_->setGeometry(24, 35, 72, 13);
  lblFileName_->setStyleSheet(QStringLiteral("color: red;"));

  lblOpenFile_ = new TLinkLabel(QStringLiteral("直接打开文件"), this);
  lblOpenFile_->setObjectName(QStringLiteral("lblOpenFile"));
  lblOpenFile_->setGeometry(124, 61, 72, 13);
  // Replaces the width and height given above with those the text needs; the position (124, 61)
  // stays.
  lblOpenFile_->adjustSize();

  lblFolder_ = new TLinkLabel(QStringLiteral("显示文件所在目录"), this);
  lblFolder_->setObjectName(QStringLiteral("lblFolder"));
  lblFolder_->setGeometry(124, 80, 96, 13);
  lblFolder_->adjustSize();

  BitBtn1_ = new QPushButton(QStringLiteral("X"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setGeometry(193, 5, 40, 32);
  BitBtn1_->setFont(TipFont(19));
  BitBtn1_->setStyleSheet(QStringLiteral("color: red;"));
  BitBtn1_->setFocusPolicy(Qt::NoFocus);

  fade_ = std::make_unique<TTipFade>(timers, static_cast<TipView&>(*this), shell);
  connect(lblOpenFile_, &TLinkLabel::clicked, this, [this] { fade_->lblOpenFileClick(); });
  connect(lblFolder_, &TLinkLabel::clicked, this, [this] { fade_->lblFolderClick(); });
  connect(BitBtn1_, &QPushButton::clicked, this, [this] { fade_->BitBtn1Click(); });

  // Placed once; later changes of the work area do not move it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(Placement(screen->availableGeometry(), size()));
}

// Reset here, while the labels and this class's overrides still exist, since the fade object holds
// a reference to this window as its view.
TfrmTip::~TfrmTip() { fade_.reset(); }

// A work area of 1920 x 1040 and the 240 x 114 window give (1680, 926).
QPoint TfrmTip::Placement(const QRect& workArea, const QSize& window) {
  return QPoint(workArea.width() - window.width(), workArea.height() - window.height());
}

void TfrmTip::ShowFile(const std::string& strFilename, const std::string& strFolder) {
  fade_->ShowFile(strFilename, strFolder);
}

void TfrmTip::SetFileNameText(const std::string& name) {
  lblFileName_->setText(QString::fromUtf8(name));
  // The label grows with its text; the window cuts it at its right edge.
  lblFileName_->adjustSize();
}

void TfrmTip::SetOpacity(int alpha) {
  // Maps 0..255 to Qt's 0.0..1.0, so 51 becomes 0.2. The floating-point divisor matters: integer
  // division would give 0 for every value below 255.
  setWindowOpacity(alpha / 255.0);
  FlushWindowSystem();
}

void TfrmTip::ShowTip() {
  show();
  // show() does nothing for a window that is already visible, so raise() is what brings it above
  // the others.
  raise();
  FlushWindowSystem();
}

void TfrmTip::HideTip() { hide(); }

}  // namespace pv
