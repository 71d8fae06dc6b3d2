// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileState.h"

#include <sys/stat.h>

namespace pv {

// Gives a regular file's size, following links, or -1 for anything else; the write state is always
// Unknown.
WriteState FileWriteState(const std::string&) { return WriteState::Unknown; }

long long FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace pv
