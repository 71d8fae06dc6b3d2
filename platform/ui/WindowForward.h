// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bringing a window of ours to the front: what the hotkey, the tray icon, the settings button and
// a second start for the same settings folder all do. One rule, carried out by each system its own
// way (ui/linux/, ui/win32/).
//
// What it promises, on every system:
// - the window is shown (restored when minimised), raised and asked to become the active window,
//   where the desktop lets a program do that;
// - when a modal dialog of ours blocks the window, that dialog comes to the front and keeps the
//   keyboard focus: it is what the user must answer first;
// - otherwise the focus goes to focusTarget when one is given and it can take it (enabled and
//   shown in the window); without one the focus stays where the window had it.
#include <QString>
#include <cstdint>

class QWidget;

namespace pv {

// What the user's action gave us to come forward with.
struct ForwardRequest {
  // The X server's time of the action (a key event's); 0: not known.
  std::uint32_t x11Time = 0;
  // The desktop's activation token sent with a shortcut; empty: none.
  QString activationToken;
};

void BringForward(QWidget* window, QWidget* focusTarget = nullptr, const ForwardRequest& request = {});

namespace detail {
// The last step, the same on every system: the modal dialog or focusTarget gets the focus.
void GiveFocusAfterForward(QWidget* window, QWidget* focusTarget);
// Shows, restores and raises the window and asks for its activation through the toolkit.
void ShowRaiseActivate(QWidget* window);
}  // namespace detail

}  // namespace pv
