// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording programs of the Windows suite write their findings whole: to a file beside the
// one named, then renamed over it, so a test never reads half of it.
#include <windows.h>

#include <string>

namespace pv::wintest {

inline bool WriteWholeFile(const std::wstring& out, const std::string& text) {
  const std::wstring part = out + L".part";
  HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(f);
  return ok && MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace pv::wintest
