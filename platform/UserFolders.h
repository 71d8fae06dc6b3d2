// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's own folders, as the desktop defines them.
#include <string>

namespace pv {

// The user's configuration folder without its trailing delimiter ("" for the root folder):
// $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config (the home folder from $HOME,
// else from the user database).
std::string UserConfigHome();

#ifndef _WIN32
// Creates `folder` and its missing parents, the new ones readable by the user only. True when a
// folder stands there afterwards (made now or before).
bool MakePrivateFolders(const std::string& folder);
#endif

}  // namespace pv
