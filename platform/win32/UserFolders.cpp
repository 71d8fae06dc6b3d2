// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/PathKind.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"

namespace pv {

// Windows: the user's roaming application data folder (%APPDATA%).
std::string UserConfigHome() {
  PWSTR path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path) == S_OK && path)
    folder = win32::Narrow(path);
  CoTaskMemFree(path);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

namespace win32 {
namespace {

bool MakeFolders(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 3 && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  if (KindOfPath(f) == PathKind::Folder) return true;
  const auto cut = f.find_last_of("\\/");
  if (cut != std::string::npos && cut > 2 && !MakeFolders(f.substr(0, cut))) return false;
  return CreateDirectoryW(Widen(f).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool FolderWritable(const std::string& folder) {
  // Making a file is the one sure test: the folder's access list, a read-only medium or share
  // and the folders Windows keeps for itself all answer it. The file goes when it is closed.
  const std::wstring probe = Widen(folder) + L".parvanel-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE h =
      CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string ChooseSettingsFolder(const std::string& exeFolder, const std::string& userFolder) {
  const bool installed = KindOfPath(exeFolder + kInstalledMark) == PathKind::File;
  if (!installed && FolderWritable(exeFolder)) return exeFolder;
  // A folder that cannot be made is left to fail on the first write, which names the file.
  MakeFolders(userFolder);
  return userFolder;
}

}  // namespace win32
}  // namespace pv
