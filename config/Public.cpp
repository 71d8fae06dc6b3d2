// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Public.h"

#ifdef _WIN32
#include "platform/win32/Win32Services.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "platform/Process.h"
#include "platform/UserFolders.h"

namespace pv {
namespace {

std::string& AppPath() {
  static std::string path;
  return path;
}

template <typename S>
S LeftPart(const S& s, int n) {
  if (n <= 0) return S();
  if (static_cast<std::size_t>(n) >= s.size()) return s;
  return s.substr(0, static_cast<std::size_t>(n));
}

template <typename S>
S RightPart(const S& s, int n) {
  if (n <= 0) return s;
  if (static_cast<std::size_t>(n) >= s.size()) return S();
  return s.substr(static_cast<std::size_t>(n));
}

#ifndef _WIN32
// Creates `folder` and its missing parents (new ones readable by the user only).
bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}
#endif

}  // namespace

const std::string& GlobalAppPath() { return AppPath(); }

void SetGlobalAppPath(const std::string& folderWithDelimiter) { AppPath() = folderWithDelimiter; }

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
#ifdef _WIN32
  auto slash = exe.find_last_of("\\/");
  if (slash != std::string::npos) return exe.substr(0, slash + 1);
  return ".\\";
#else
  auto slash = exe.rfind('/');
  if (slash != std::string::npos) return exe.substr(0, slash + 1);
  // No executable path to be had: the working folder stands in.
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return "./";
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd == "/" ? cwd : cwd + "/";
#endif
}

const char* DesktopEntryName() { return PV_APP_ID ".desktop"; }

#ifdef _WIN32
std::string SettingsFolder() {
  return win32::ChooseSettingsFolder(ExecutableFolder(),
                                     UserConfigHome() + "\\" + win32::kUserSettingsName + "\\");
}
#else
std::string ChooseSettingsFolder(const std::string& exeFolder, const std::string& userFolder) {
  struct stat st;
  const bool installed =
      ::stat((exeFolder + "../share/applications/" + DesktopEntryName()).c_str(), &st) == 0;
  // Write and search rights for the user the program runs as (root passes on any writable file
  // system; a read-only mount fails for everyone).
  const bool writable = ::faccessat(AT_FDCWD, exeFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (writable && !installed) return exeFolder;
  // A folder that cannot be made is left to fail on the first write, which names the file.
  MakeFolders(userFolder.substr(0, userFolder.size() - 1));
  return userFolder;
}

std::string SettingsFolder() {
  return ChooseSettingsFolder(ExecutableFolder(), UserConfigHome() + "/parvanel/");
}
#endif

int GetPathType(const std::string& AFilePath) {
#ifdef _WIN32
  return win32::PathType(AFilePath);
#else
  struct stat st;
  if (AFilePath.empty() || ::stat(AFilePath.c_str(), &st) != 0) return IS_EMPTY;
  return S_ISDIR(st.st_mode) ? IS_DIR : IS_FILE;
#endif
}

std::u16string WLeftStr(const std::u16string& AStr, int ALen) { return LeftPart(AStr, ALen); }
std::u16string WRightStr(const std::u16string& AStr, int ALen) { return RightPart(AStr, ALen); }
std::string WLeftStr(const std::string& AStr, int ALen) { return LeftPart(AStr, ALen); }
std::string WRightStr(const std::string& AStr, int ALen) { return RightPart(AStr, ALen); }

int RandomFromDraw(int min, int Max, long long r) {
  const long long span = static_cast<long long>(Max) - min + 1;
  if (span == 0) return min;
  return static_cast<int>(min + r % span);  // % truncates, as the formula asks
}

int RandomIt(int min, int Max) {
  // A fresh seed from the high-resolution clock at every call.
  const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::mt19937_64 generator(static_cast<std::uint64_t>(seed));
  long long r = 0;
  if (Max > 0) r = std::uniform_int_distribution<long long>(0, Max - 1)(generator);
  return RandomFromDraw(min, Max, r);
}

#ifdef _WIN32
// The Run value under HKEY_CURRENT_USER.
bool GetAutoBootStatus() { return win32::RunValueExists(); }

void SetAutoBoot(bool blSwitch, const std::string& strPath) {
  const std::string error = win32::SetRunValue(blSwitch, strPath);
  if (!error.empty()) throw ConfigError(error);
}
#else
bool GetAutoBootStatus() {
  if (!MakeFolders(autostart::EntryFolder())) return false;
  struct stat st;
  return ::lstat(autostart::EntryPath().c_str(), &st) == 0;
}

void SetAutoBoot(bool blSwitch, const std::string& strPath) {
  if (!MakeFolders(autostart::EntryFolder())) return;
  const std::string entry = autostart::EntryPath();
  if (blSwitch) {
    WriteFileAtomically(entry, autostart::EntryText(strPath + "Parvanel"));
  } else if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    throw ConfigError("Cannot delete file \"" + entry + "\". " + std::strerror(err));
  }
}
#endif

}  // namespace pv
