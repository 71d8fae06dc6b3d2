// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/ui/QuickToolsView.h"

#include <QAbstractButton>
#include <QAction>
#include <QFont>
#include <exception>

#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "quick/ui/QuickPictures.h"

namespace pv {

namespace {

// The buttons' widths were chosen for one font; with another the caption may not fit beside the
// picture. The picture, then the caption's font, get a little smaller until it does, and the
// whole caption is also the tooltip when even that is not enough.
void FitCaption(QAbstractButton* b) {
  b->ensurePolished();  // with the style's font and margins
  const auto fits = [b] { return b->sizeHint().width() <= b->width(); };
  while (!fits() && b->iconSize().width() > 24) b->setIconSize(b->iconSize() - QSize(4, 4));
  QFont font = b->font();
  // Down to 10 px (7.5 pt) at most, whichever unit the font is given in.
  const bool inPixels = font.pixelSize() > 0;
  while (!fits() && (inPixels ? font.pixelSize() > 10 : font.pointSizeF() > 7.5)) {
    if (inPixels)
      font.setPixelSize(font.pixelSize() - 1);
    else
      font.setPointSizeF(font.pointSizeF() - 0.5);
    b->setFont(font);
  }
  if (!fits()) b->setToolTip(b->text());
}

}  // namespace

QuickToolsView::QuickToolsView(const QuickToolWidgets& w, QuickTools::TextSource currentText, Shell& shell,
                               QObject* parent)
    : QObject(parent), tools_(std::move(currentText), shell) {
  auto button = [this, &w](QAbstractButton* b, ToolPictureKind picture, void (QuickTools::*handler)()) {
    if (!b) return;
    // Speed buttons: a click leaves the keyboard focus where it was (usually the command box), so
    // the next Space or Enter does not run the tool again.
    b->setFocusPolicy(Qt::NoFocus);
    if (b->icon().isNull()) {
      b->setIcon(ToolPicture(picture));
      // The tool-bar button keeps its own (smaller) picture size.
      if (b != w.help) b->setIconSize(QSize(32, 32));
    }
    if (b != w.help) FitCaption(b);
    connect(b, &QAbstractButton::clicked, this, [this, handler] { Guarded([&] { (tools_.*handler)(); }); });
  };
  button(w.webSearch, ToolPictureKind::Search, &QuickTools::SearchWeb);
  button(w.fileSearch, ToolPictureKind::Everything, &QuickTools::SearchFiles);
  button(w.googleSearch, ToolPictureKind::Google, &QuickTools::SearchGoogle);
  button(w.translate, ToolPictureKind::Translation, &QuickTools::Translate);
  button(w.calculator, ToolPictureKind::Calculator, &QuickTools::StartCalculator);
  button(w.help, ToolPictureKind::Help, &QuickTools::OpenHelpPage);

  auto action = [this](QAction* a, void (QuickTools::*handler)()) {
    if (!a) return;
    connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (tools_.*handler)(); }); });
  };
  action(w.update, &QuickTools::OpenUpdatePage);
  action(w.helpMenu, &QuickTools::OpenHelpMenuPage);
}

}  // namespace pv
