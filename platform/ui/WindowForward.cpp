// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/WindowForward.h"

#include <QApplication>
#include <QWidget>

namespace pv::detail {

// Shows and raises a window through Qt and settles who gets the keyboard focus. An active modal
// dialog other than the window itself takes precedence, and the focus target is then left alone.
void GiveFocusAfterForward(QWidget* window, QWidget* focusTarget) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != window) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  // isVisibleTo asks whether the target would show along with the window, so it can hold before
  // the window itself is visible.
  if (focusTarget && window->isEnabled() && focusTarget->isEnabled() && focusTarget->isVisibleTo(window))
    focusTarget->setFocus(Qt::ShortcutFocusReason);
}

void ShowRaiseActivate(QWidget* window) {
  if (window->isMinimized())
    window->showNormal();
  else
    window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace pv::detail
