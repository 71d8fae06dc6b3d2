// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and atomic replacement of small files (the settings files and the lists).
#include <cstddef>
#include <stdexcept>
#include <string>

namespace pv {

// A file that cannot be written; what() names the path and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most a settings file may hold. They hold a few lines; a larger one is not ours.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{1} << 20;
// The most a line list may hold (dir.ini, exclude.ini, ext.ini, filelist.txt). Users grow these:
// 20,000 long folder lines make about 2 MB, so their limit is larger.
inline constexpr std::size_t kLineListLimit = std::size_t{16} << 20;

// Why a file could not be read.
enum class ReadFault {
  None,
  Missing,       // nothing at that path
  Denied,        // no permission to read it
  NotRegular,    // a folder, FIFO, device or socket
  TooLarge,      // more bytes than the limit
  DanglingLink,  // a link that points at nothing
  LinkLoop,      // links that lead round in a circle
  Failed,        // anything else; `system` says what
};

struct ReadResult {
  ReadFault fault = ReadFault::None;
  std::string system;     // the system's own text for the failure ("" when it has none)
  std::size_t limit = 0;  // with TooLarge: the limit the file went over
  bool ok() const { return fault == ReadFault::None; }
};

// Reads the whole file `path` (links followed) into `out`. Only a regular file is read: a FIFO, a
// device or a socket is refused without being opened for long and never blocks. A file of more
// than `limit` bytes is refused as well, without reading more than the limit. Memory: the file's
// size and a little. On failure `out` is empty.
ReadResult ReadWholeFile(const std::string& path, std::string& out, std::size_t limit = kSettingsFileLimit);

// Replaces `path` with `bytes`: written beside it, flushed, then renamed over it, so a crash or a
// full disk never leaves a truncated file. A link to an existing file is followed (the file it
// points at is replaced, the link stays); the replacement keeps the replaced file's permissions.
// Refused, with nothing created or changed: a link that points at nothing or into a loop, a path
// that holds something other than a regular file, and a file the user may not write (its own
// permission, whatever its folder allows). Throws FileError naming the path and the reason.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// Removes the temporary files that interrupted replacements of `path` left beside it (a process
// killed between writing and renaming). Only files of processes that no longer run are removed,
// and those of this process, whose own replacements always finish or clean up before returning.
void RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace pv
