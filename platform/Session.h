// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The graphical session the program was started in, read from its environment in one place.
//
// In an X11 session every X11 service works for every program. In a Wayland session the window
// runs through XWayland where the compositor offers it, so the X11 services keep working as far
// as the desktop lets X11 programs (the clipboard watch, the key grab, XTest and window
// activation reach X11 programs only, or only while an X11 window has the focus); the hotkey then
// goes through the desktop portal and the selection is taken from PRIMARY. Without XWayland the
// toolkit's Wayland platform runs and the X11 services report themselves unavailable.
#include <functional>
#include <string>
#include <vector>

namespace pv {

struct SessionInfo {
  bool wayland = false;         // WAYLAND_DISPLAY is set: a Wayland compositor runs the desktop
  bool xDisplay = false;        // DISPLAY is set: an X server, or the compositor's XWayland
  bool platformChosen = false;  // QT_QPA_PLATFORM is set: the user picked the toolkit's platform
};

// Reads the session from the environment (getenv stands in for the process's own in tests).
SessionInfo DetectSession();
SessionInfo DetectSession(const std::function<const char*(const char*)>& getenv);

// The toolkit platform the session calls for, "" to leave the toolkit's own choice: in a Wayland
// session with XWayland the X11 platform, falling back to the Wayland one when XWayland does not
// answer ("xcb;wayland"); nothing when the user chose a platform.
std::string ToolkitPlatform(const SessionInfo& session);

// The command line handed to the toolkit: argv as given, with "-platform <p>" added when
// ToolkitPlatform asks for one and the command line does not name a platform itself. Only the
// toolkit sees it: programs started later inherit the environment unchanged.
std::vector<std::string> ToolkitArguments(const std::vector<std::string>& argv, const SessionInfo& session);

}  // namespace pv
