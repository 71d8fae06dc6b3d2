// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Process.h"

#include "platform/win32/WinText.h"

namespace pv {

// Finds the running program's own path, doubling the buffer until the whole name fits.
std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    // A count equal to the buffer size means truncation, so 260 units grow to 520.
    if (n < buf.size()) return win32::Narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
}

void RaiseOpenFileLimit() {}

}  // namespace pv
