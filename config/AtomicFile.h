#pragma once
#include <string>

namespace pv {
// Replaces `path` with `bytes`: written beside it, flushed, then renamed over it, so a crash or a
// full disk never leaves a truncated file. Throws ConfigError naming the path and the reason.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
// Reads a whole file; false when it cannot be opened or read (errno then tells why).
bool ReadWholeFile(const std::string& path, std::string& out);
}  // namespace pv
