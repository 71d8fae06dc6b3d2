// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows calls behind the configuration store, the path helpers and shell open.
// Strings are UTF-8; they are converted to UTF-16 at the call.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace pv::win32 {

// ---- autostart: one string value under the current user's Run key ----
inline constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValue = L"Parvanel";
inline constexpr const char* kRunProgram = "Parvanel.exe";

// Whether the Run key (opened with full access, created when missing) holds the value; false
// when the key cannot be opened.
bool RunValueExists();
// On: writes the value with data folder + "Parvanel.exe" in double quotes, so that a folder with
// blanks names one program; off: deletes it (a missing value is no error). A key that cannot be
// opened does nothing. Returns the failure of a write or a delete as the system's text, "" on
// success.
std::string SetRunValue(bool on, const std::string& folder);
// The value's data, nullopt when it is missing.
std::optional<std::string> RunValueData();

// ---- the settings folder ----
// The file the installer puts beside the program it installs: its presence marks an installed
// copy.
inline constexpr const char* kInstalledMark = "uninstall.exe";
// The settings folder's name under the user's application data folder.
inline constexpr const char* kUserSettingsName = "Parvanel";
// Whether this user can make files in `folder` (with its trailing delimiter).
bool FolderWritable(const std::string& folder);
// Where the settings files live (both folders with their trailing delimiter): exeFolder for a
// portable copy, one whose folder the user can write to and that no installer put there;
// otherwise userFolder, made (with its parents) when it is missing.
std::string ChooseSettingsFolder(const std::string& exeFolder, const std::string& userFolder);

// ---- file system ----
// The name of the directory entry `path` denotes as the system stores it (its case, its long
// form): the first entry FindFirstFileW gives; nullopt when it finds none.
std::optional<std::string> StoredName(const std::string& path);

// ---- shell open ----
// One argument as CommandLineToArgvW and the C runtime split it back.
std::wstring QuoteArgument(const std::wstring& arg);
// The parameters joined into one command line, each quoted as needed.
std::wstring CommandLine(const std::vector<std::string>& params);
// ShellExecuteW with the verb "open" and SW_SHOWNORMAL: file, its parameters (none: null) and
// the directory (empty: null). Above 32 is success; a missing file gives 2 and a missing folder
// 3, also where the plain result does not tell them apart.
int ShellOpen(HWND owner, const std::string& file, const std::vector<std::string>& params,
              const std::string& directory);

}  // namespace pv::win32
