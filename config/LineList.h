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

  // Replaces the content with the file's entries. Throws ConfigError when it cannot be read.
  void LoadFromFile(const std::string& path);
  // Writes every entry followed by CR LF, replacing the file atomically. Throws ConfigError.
  void SaveToFile(const std::string& path) const;
};

bool FileExists(const std::string& path);

}  // namespace pv
