// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system tells about a file that may still be arriving.
#include <string>

namespace pv {

// Whether some program has the file open for writing.
enum class WriteState {
  Unknown,  // the system cannot tell (Linux: its writer's closing is reported instead)
  Busy,     // a program has it open for writing
  Free,     // nobody writes it
};
// Windows: the file opens for reading, denying others the right to write, only when no program
// has it open for writing (a sharing violation otherwise). Elsewhere Unknown.
WriteState FileWriteState(const std::string& path);

// The file's size in bytes; -1 when it is missing or no regular file.
long long FileSize(const std::string& path);

}  // namespace pv
