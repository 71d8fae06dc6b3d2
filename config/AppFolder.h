// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application folder: where the settings files (sys.ini, dir.ini, folder.ini, the lists) live.
//
// SettingsFolder() decides it once at start-up; the main window records the answer with
// SetApplicationFolder(), and every part of the program then finds its files through
// ApplicationFolder(). A portable copy keeps its files beside its executable; an installed copy,
// and one whose folder this user cannot write to, keeps them in the user's own configuration
// folder.
//
// Folders are given with their trailing delimiter ("/opt/parvanel/"). Strings are UTF-8 byte
// strings; on Linux a path is kept byte for byte, also when it is not valid UTF-8.
#include <string>

namespace pv {

// The application folder as recorded; empty until set. Main thread.
const std::string& ApplicationFolder();
void SetApplicationFolder(const std::string& folderWithDelimiter);

// The folder of the running executable.
std::string ExecutableFolder();

// Where the settings files live; the one place that decides it. A portable copy keeps its files
// beside the executable. An installed copy, and one whose folder this user cannot write to, keeps
// them in $XDG_CONFIG_HOME/parvanel/ (~/.config/parvanel/ by default) on Linux, in
// %APPDATA%\Parvanel\ on Windows, created here when missing. On Windows an installed copy is one
// with the installer's uninstall.exe beside it.
std::string SettingsFolder();
#ifndef _WIN32
// The rule itself for a given executable folder and user folder. A copy counts as installed when
// its prefix holds the program's desktop entry (<exeFolder>/../share/applications/<id>.desktop, as
// the install rules put it): a user who can write to the prefix, root under /usr or a user under
// ~/.local, still shares one set of settings with every other installed copy instead of
// scattering files among the system's programs. The user folder is created (new folders readable
// by the user only) when it is chosen.
std::string ChooseSettingsFolder(const std::string& exeFolder, const std::string& userFolder);
#endif

// The desktop entry's file name ("<application id>.desktop").
const char* DesktopEntryName();

}  // namespace pv
