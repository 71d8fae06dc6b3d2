#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"

namespace pv::win32 {

int PathType(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 2;
}

std::optional<std::string> StoredName(const std::string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Widen(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(search);
  return Narrow(found.cFileName);
}

bool MakeFolders(const std::string& folder) {
  const int type = PathType(folder);
  if (type != 0) return type == 1;
  const auto cut = folder.find_last_of("\\/");
  // A drive root or a lone name has no parent to make first.
  if (cut != std::string::npos && cut > 0 && folder[cut - 1] != ':' && !MakeFolders(folder.substr(0, cut)))
    return false;
  return CreateDirectoryW(Widen(folder).c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace pv::win32
