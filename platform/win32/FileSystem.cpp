// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"

namespace pv::win32 {

// Answers what a path denotes from the file system's own metadata, keeping no handle open
// afterwards.
int PathType(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 2;
}

std::optional<std::string> StoredName(const std::string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Widen(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  // One match is enough; found holds its own copy of the name, so the search can end first.
  FindClose(search);
  return Narrow(found.cFileName);
}

}  // namespace pv::win32
