// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/LineList.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "config/ConfigError.h"
#include "config/SettingsFiles.h"
#include "config/TextFile.h"
#include "platform/AtomicFile.h"
#include "platform/PathKind.h"

namespace pv {

void LineList::LoadFromFile(const std::string& path) {
  std::string bytes;
  const ReadResult read = ReadWholeFile(path, bytes, kLineListLimit);
  if (!read.ok()) throw ConfigError(ReadFailureText(path, read));
  DecodedText text = DecodeText(bytes);
  std::string().swap(bytes);  // at most two copies of the text at a time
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
  return !path.empty() && KindOfPath(path) == PathKind::File;
#else
  // A link that leads nowhere exists too: reading it fails and says so, where taking it for a
  // missing file would write a default list through it.
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return true;
  return !S_ISDIR(st.st_mode);
#endif
}

}  // namespace pv
