// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathKind.h"

#include <sys/stat.h>

namespace pv {

// Tells with one stat whether a path is missing, a folder or anything else. Links are followed, so
// a dangling one gives None.
PathKind KindOfPath(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return PathKind::None;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

}  // namespace pv
