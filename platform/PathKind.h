// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stands at a path: nothing, a folder or a file.
#include <string>

namespace pv {

enum class PathKind {
  None,    // nothing (or nothing this user may look at); also for an empty path
  Folder,  // a folder, or a link that leads to one
  File,    // anything else: a file, a device, a link that leads to one
};

// Linux: by stat(), which follows symbolic links (a link that leads nowhere is None). Windows: by
// the path's attributes (None when they cannot be read). Strings are UTF-8.
PathKind KindOfPath(const std::string& path);

}  // namespace pv
