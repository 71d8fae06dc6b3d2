// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last step of bringing the main window forward, the same on every system.
#include <QApplication>
#include <QWidget>

namespace pv::clip {

// A modal dialog of ours blocks the window: it is what the user must answer, so it comes to the
// front and keeps the focus (the command box cannot take it now). Otherwise the command box takes
// the focus, where it can.
inline void FocusBroughtForward(QWidget* w, QWidget* command) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != w) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  if (command && w->isEnabled() && command->isEnabled() && command->isVisibleTo(w))
    command->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace pv::clip
