// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Line-list files (ext.ini, dir.ini, exclude.ini, filelist.txt): one entry per line, read and
// written whole. The encoding a list was read in is kept and used when it is written again.
#include <string>
#include <vector>

namespace pv {

enum class TextEncoding { SystemCodePage, Utf8Bom, Utf16LE, Utf16BE };

struct LineList {
  std::vector<std::string> items;  // UTF-8 (bytes kept as they are under a UTF-8 code page)
  TextEncoding encoding = TextEncoding::SystemCodePage;

  // Replaces the content with the file's entries. Throws ConfigError (ReadFailureText) when it
  // cannot be read: missing, not a regular file, larger than kLineListLimit (16 MB), a link that
  // leads nowhere, no permission; the content is then left as it was.
  void LoadFromFile(const std::string& path);
  // Writes every entry followed by CR LF, replacing the file atomically. Throws ConfigError.
  void SaveToFile(const std::string& path) const;
};

// Whether something other than a folder is at `path`. A link that leads nowhere counts as a file
// (one that cannot be read), never as a missing one that could be created through the link.
bool FileExists(const std::string& path);

}  // namespace pv
