// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words for file changes, shared by every layer from the system's notification up to the
// new-file monitor: what kind a change is (ChangeKind), and which kinds of change a watch asks the
// system for (ChangeFilter).
//
// Each system's backend (platform/linux, platform/win32) turns its own notification into these
// words and asks for what a ChangeFilter names in its own terms; nothing above the platform layer
// sees a system's codes or bits.
#include <cstdint>

namespace pv {

// The kind of one change.
enum class ChangeKind : std::uint8_t {
  Added,     // a name appeared: made, or moved in from elsewhere
  Removed,   // a name went: deleted, or moved away
  Modified,  // a file's content or attributes changed (whichever the watch asked for)
  Renamed,   // a change of name inside one folder; the change carries the old and the new name
  // A file is complete: its writer closed it after writing, or it arrived whole (moved in). Told
  // only where the system can tell it (Linux), and only when last-write changes are watched.
  Completed,
};

// Which kinds of change a watch reports (at least one must be set for it to report anything).
// Changes of names are always followed internally, so that the watch can follow the tree; the
// two name fields say which of them are reported.
struct ChangeFilter {
  bool fileNames = false;     // files made, removed and renamed
  bool folderNames = false;   // folders made, removed and renamed
  bool attributes = false;    // attributes changed
  bool size = false;          // a file's size changed
  bool lastWrite = false;     // a file was written (and, where the system tells it, completed)
  bool lastAccess = false;    // a file was read
  bool creationTime = false;  // a creation time changed
  bool security = false;      // permissions or ownership changed

  bool Any() const {
    return fileNames || folderNames || attributes || size || lastWrite || lastAccess || creationTime ||
           security;
  }
  bool operator==(const ChangeFilter&) const = default;
};

}  // namespace pv
