#include "config/LineList.h"

#ifdef _WIN32
#include "platform/win32/Win32Services.h"
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

#include "config/AtomicFile.h"
#include "config/Public.h"
#include "config/TextFile.h"

namespace pv {

void LineList::LoadFromFile(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    const int err = errno;
    throw ConfigError("Cannot open file \"" + path + "\". " + std::strerror(err));
  }
  DecodedText text = DecodeText(bytes);
  items = SplitLines(text.utf8);
  encoding = text.encoding;
}

void LineList::SaveToFile(const std::string& path) const {
  std::string text;
  for (const auto& item : items) {
    text += item;
    text += "\r\n";
  }
  // An empty list is an empty file, without a byte-order mark.
  WriteFileAtomically(path, text.empty() ? std::string() : EncodeText(text, encoding));
}

bool FileExists(const std::string& path) {
#ifdef _WIN32
  return !path.empty() && win32::PathType(path) == IS_FILE;
#else
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
#endif
}

}  // namespace pv
