// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileState.h"

#include <windows.h>

#include "platform/win32/WinText.h"

namespace pv {

WriteState FileWriteState(const std::string& path) {
  // Reading, letting others read and delete but not write: refused while anyone writes it.
  const HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return WriteState::Free;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? WriteState::Busy : WriteState::Unknown;
}

long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace pv
