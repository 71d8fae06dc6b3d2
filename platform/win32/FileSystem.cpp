// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathKind.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"

namespace pv {

PathKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

namespace win32 {

std::optional<std::string> StoredName(const std::string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Widen(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  // One match is enough; found holds its own copy of the name, so the search can end first.
  FindClose(search);
  return Narrow(found.cFileName);
}

}  // namespace win32
}  // namespace pv
