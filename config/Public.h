// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared helpers of the configuration store: the application folder, profile (INI) values,
// path types, string cuts, random numbers and autostart.
//
// Strings are UTF-8 byte strings (std::string). On Linux a path is kept byte for byte, also when
// it is not valid UTF-8.
#include <string>

#include "platform/AtomicFile.h"

namespace pv {

// Raised by reads and writes that fail; what() is the message shown to the user. The same type
// as the file layer's own error, so one handler catches both.
using ConfigError = FileError;

// The application folder with its trailing delimiter ("/opt/parvanel/"); empty until set.
const std::string& GlobalAppPath();
void SetGlobalAppPath(const std::string& folderWithDelimiter);
// The folder of the running executable, with its trailing delimiter.
std::string ExecutableFolder();

// Where the settings files live: the application folder, with its trailing delimiter. This is the
// one place that decides it (the main window's creation then records it in GlobalAppPath()).
// A portable copy keeps its files beside the executable. An installed copy, and one whose folder
// this user cannot write to, keeps them in the user's own folder, $XDG_CONFIG_HOME/parvanel/
// (~/.config/parvanel/ by default) on Linux, %APPDATA%\Parvanel\ on Windows, created here when
// missing. On Windows an installed copy is one with the installer's uninstall.exe beside it.
std::string SettingsFolder();
#ifndef _WIN32
// The rule itself for a given executable folder and user folder (both with their trailing
// delimiter). A copy counts as installed when its prefix holds the program's desktop entry
// (<exeFolder>/../share/applications/<id>.desktop, as the install rules put it): a user who can
// write to the prefix, root under /usr or a user under ~/.local, still shares one set of settings
// with every other installed copy instead of scattering files among the system's programs.
// The user folder is created (new folders readable by the user only) when it is chosen.
std::string ChooseSettingsFolder(const std::string& exeFolder, const std::string& userFolder);
#endif
// The desktop entry's file name ("<application id>.desktop").
const char* DesktopEntryName();

// Profile values. ReadINI gives "" for a missing file, section or key and creates nothing.
std::string ReadINI(const std::string& strIniFile, const std::string& strSegment, const std::string& strNode);
// Throws ConfigError("Unable to write to <file>") when the file cannot be written, or when the
// value holds a line break (it would corrupt the file).
void WriteINI(const std::string& strIniFile, const std::string& strSegment, const std::string& strNode,
              const std::string& strValue);

enum PathType { IS_EMPTY = 0, IS_DIR = 1, IS_FILE = 2 };
int GetPathType(const std::string& AFilePath);

// Cuts on UTF-16 code units, clamped: the first ALen units; everything after the first ALen.
std::u16string WLeftStr(const std::u16string& AStr, int ALen);
std::u16string WRightStr(const std::u16string& AStr, int ALen);
// The same cuts on byte strings, counting bytes (callers pass the byte position of an ASCII
// separator found with a 1-based search).
std::string WLeftStr(const std::string& AStr, int ALen);
std::string WRightStr(const std::string& AStr, int ALen);

// min + (r mod (Max - min + 1)) with r drawn from 0 .. Max-1 after reseeding; see RandomIt tests.
int RandomIt(int min, int Max);
// The formula's last step for a given draw r: min + (r mod (Max - min + 1)), mod truncating.
int RandomFromDraw(int min, int Max, long long r);

// Autostart at logon (an XDG autostart entry on Linux).
bool GetAutoBootStatus();
void SetAutoBoot(bool blSwitch, const std::string& strPath);

}  // namespace pv
