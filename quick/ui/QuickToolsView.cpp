#include "quick/ui/QuickToolsView.h"

#include <QAbstractButton>
#include <QAction>
#include <exception>

#include "platform/Dialogs.h"
#include "quick/ui/QuickPictures.h"

namespace pv {

namespace {

// Handlers run inside Qt's event dispatch, which must never see an exception.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    dialogs().Error(e.what());
  }
}

}  // namespace

TQuickToolsView::TQuickToolsView(const QuickToolWidgets& w, TQuickTools::TextSource currentText, Shell& shell,
                                 QObject* parent)
    : QObject(parent), tools_(std::move(currentText), shell) {
  auto button = [this, &w](QAbstractButton* b, ToolPictureKind picture, void (TQuickTools::*handler)()) {
    if (!b) return;
    if (b->icon().isNull()) {
      b->setIcon(ToolPicture(picture));
      // The tool-bar button keeps its own (smaller) picture size.
      if (b != w.btnHelp) b->setIconSize(QSize(32, 32));
    }
    connect(b, &QAbstractButton::clicked, this, [this, handler] { Guarded([&] { (tools_.*handler)(); }); });
  };
  button(w.btnBaidu, ToolPictureKind::Search, &TQuickTools::btnBaiduClick);
  button(w.btnEverything, ToolPictureKind::Everything, &TQuickTools::btnEverythingClick);
  button(w.btnGoogle, ToolPictureKind::Google, &TQuickTools::btnGoogleClick);
  button(w.btnTranslation, ToolPictureKind::Translation, &TQuickTools::btnTranslationClick);
  button(w.btnCalculator, ToolPictureKind::Calculator, &TQuickTools::btnCalculatorClick);
  button(w.btnHelp, ToolPictureKind::Help, &TQuickTools::btnHelpClick);

  auto action = [this](QAction* a, void (TQuickTools::*handler)()) {
    if (!a) return;
    connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (tools_.*handler)(); }); });
  };
  action(w.mnuUpdate, &TQuickTools::mnuUpdateClick);
  action(w.mnuHelp, &TQuickTools::mnuHelpClick);
}

}  // namespace pv
