// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

namespace pv {

bool AutostartEnabled() {
  if (!MakePrivateFolders(autostart::EntryFolder())) return false;
  struct stat st;
  return ::lstat(autostart::EntryPath().c_str(), &st) == 0;
}

void SetAutostart(bool enabled, const std::string& programFolder) {
  if (!MakePrivateFolders(autostart::EntryFolder())) return;
  const std::string entry = autostart::EntryPath();
  if (enabled) {
    WriteFileAtomically(entry, autostart::EntryText(programFolder + "Parvanel"));
  } else if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    throw FileError("Cannot delete file \"" + entry + "\". " + std::strerror(err));
  }
}

}  // namespace pv

namespace pv::autostart {

// Builds the path and the text of an XDG autostart entry below the user's configuration folder,
// returning strings only. EntryText passes the program through QuoteExecArgument before placing it
// on the Exec line.
std::string EntryFolder() { return UserConfigHome() + "/autostart"; }

std::string EntryPath() { return EntryFolder() + "/Parvanel.desktop"; }

std::string QuoteExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A lone % would start a field code in an Exec line.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value is unescaped as a string before its quoting is read, so a second layer is needed:
  // a$b is "a\$b" after the first pass and "a\\$b" after this one.
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string EntryText(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Parvanel\n"
         "Exec=" +
         QuoteExecArgument(program) +
         "\n"
         "Terminal=false\n";
}

}  // namespace pv::autostart
