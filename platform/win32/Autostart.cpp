// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/win32/Win32Services.h"

namespace pv {

// The Run value under HKEY_CURRENT_USER.
bool AutostartEnabled() { return win32::RunValueExists(); }

void SetAutostart(bool enabled, const std::string& programFolder) {
  const std::string error = win32::SetRunValue(enabled, programFolder);
  if (!error.empty()) throw FileError(error);
}

}  // namespace pv
