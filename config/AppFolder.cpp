// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AppFolder.h"

#ifdef _WIN32
#include "platform/win32/Win32Services.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

#include "platform/Process.h"
#include "platform/UserFolders.h"

namespace pv {
namespace {

std::string& Recorded() {
  static std::string folder;
  return folder;
}

}  // namespace

const std::string& ApplicationFolder() { return Recorded(); }

void SetApplicationFolder(const std::string& folderWithDelimiter) { Recorded() = folderWithDelimiter; }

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
  MakePrivateFolders(userFolder.substr(0, userFolder.size() - 1));
  return userFolder;
}

std::string SettingsFolder() {
  return ChooseSettingsFolder(ExecutableFolder(), UserConfigHome() + "/parvanel/");
}
#endif

}  // namespace pv
