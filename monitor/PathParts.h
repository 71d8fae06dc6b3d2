// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of a full path that the monitor and the tip window use.
#include <string>

namespace pv {

#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// The folder part, up to and including the last delimiter; empty when there is none.
inline std::string FolderPart(const std::string& path) {
  auto pos = path.rfind(kPathDelimiter);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// The name part: the text after the last delimiter; the whole path when there is none.
inline std::string NamePart(const std::string& path) {
  auto pos = path.rfind(kPathDelimiter);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The extension without its dot: the text after the last "." of the name part; empty when the
// name holds no ".".
inline std::string FileExtension(const std::string& path) {
  const std::string name = NamePart(path);
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A folder with its trailing delimiter, as a watcher of it reports the paths below it.
inline std::string WithDelimiter(const std::string& folder) {
  if (folder.empty() || folder.back() == kPathDelimiter) return folder;
  return folder + kPathDelimiter;
}

}  // namespace pv
