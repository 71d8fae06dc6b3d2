// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Path texts as the directory watcher handles them: the two path styles, a directory setting
// without its trailing separator, a path spelled as the file system stores it, and the last
// component and the parent of a path.
//
// Texts are UTF-8 byte strings. Two path styles exist: Windows paths (backslash and colon are
// separators, surrounding blanks are trimmed, the drive letter is upper-cased, every component is
// looked up for its stored case) and POSIX paths ("/" is the only separator; a path keeps its
// bytes exactly, also when they are not valid UTF-8). The watcher uses the style of the system it
// runs on; the Windows rules stay available so that they are tested on every system.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace pv {

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
inline constexpr char kNativeDelimiter = '\\';
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
inline constexpr char kNativeDelimiter = '/';
#endif

// A path without surrounding blanks (Windows style only) and without one trailing separator
// (the POSIX root "/" stays itself).
std::string NormalizedDirectory(const std::string& path, PathStyle style = kNativePathStyle);

// The name a directory entry is stored under, for a Windows-style path; nullopt when there is no
// such entry. Used by SpelledAsStored.
using StoredNameLookup = std::function<std::optional<std::string>(const std::string& path)>;
// The system's own look-up (none on POSIX systems, where names are stored as written).
StoredNameLookup SystemStoredNameLookup();

// The full path with every component spelled as stored. Windows style: every component of a
// drive path is looked up (a missing one keeps its spelling), the drive letter is upper-cased;
// other paths are only trimmed. POSIX style: the path keeps its bytes, without a trailing "/".
std::string SpelledAsStored(const std::string& path, PathStyle style = kNativePathStyle,
                            const StoredNameLookup& lookup = SystemStoredNameLookup());

// The text behind the last separator; all of the path when it holds none.
std::string LastPathComponent(const std::string& path, PathStyle style = kNativePathStyle);
// The directory part: C:\a\b -> C:\a, C:\a -> C:\, C:a -> C:, /a/b -> /a, /a -> /.
std::string ParentPath(const std::string& path, PathStyle style = kNativePathStyle);

// A set of characters up to U+00FF.
struct CharSet {
  bool bits[256] = {};
  CharSet(std::initializer_list<unsigned char> chars) {
    for (unsigned char c : chars) bits[c] = true;
  }
};
// Whether the character (a code point) is at most U+00FF and in the set.
bool CharInSet(char32_t c, const CharSet& set);

// Whether two directory texts name the same directory setting: without regard to the case of
// the letters a to z for Windows paths, byte for byte for POSIX paths.
bool SameDirectoryText(const std::string& a, const std::string& b, PathStyle style = kNativePathStyle);

}  // namespace pv
