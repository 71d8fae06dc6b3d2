// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the toolkit's activation, then the window at the top of the window order where it
// stands and at its size.
#include "platform/ui/WindowForward.h"

#include <windows.h>

#include <QWidget>

namespace pv {

void BringForward(QWidget* window, QWidget* focusTarget, const ForwardRequest&) {
  if (!window) return;
  detail::ShowRaiseActivate(window);
  const HWND hwnd = reinterpret_cast<HWND>(window->winId());
  RECT r;
  if (hwnd && GetWindowRect(hwnd, &r))
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
  detail::GiveFocusAfterForward(window, focusTarget);
}

}  // namespace pv
