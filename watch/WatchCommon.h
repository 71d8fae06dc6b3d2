// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File-mask matching and path helpers of the directory watcher.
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
#include <vector>

namespace pv {

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
inline constexpr char kNativeDelimiter = '\\';
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
inline constexpr char kNativeDelimiter = '/';
#endif

// The wildcard matcher on 8-bit texts ending in byte 0: 0 for a match, -1 for none.
// Wildcards: * (any run), ? (one byte, not across a dot), and the system's own < > ".
int FileNameMatch(const char* Pattern, const char* Name);

// One mask against one name; "*.*" matches every name. Both are converted to the system code
// page first; the comparison is exact (callers upper-case beforehand).
bool MatchFileName(const std::string& S, const std::string& FN);

// Splits a mask text ("txt; .doc,a*.pdf") by the comma-text rules into masks ("*.TXT", "*.DOC",
// "A*.PDF"); without the case-sensitive flag the masks are upper-cased.
void FileMasksToStrings(const std::string& FileMasks, std::vector<std::string>& MaskList,
                        bool bCaseSensitive);

// Whether the last component of FileName matches one of the masks of a mask text.
bool FileMatchesMasks(const std::string& FileName, const std::string& FileMasks, bool bCaseSensitive,
                      PathStyle style = kNativePathStyle);
// Whether the last component of FileName matches one of the masks as they stand, without
// regard to case.
bool FileMatchesMasks(const std::string& FileName, const std::vector<std::string>& MaskList,
                      PathStyle style = kNativePathStyle);

// The text itself when the flag is set, else its upper-case form.
std::string CaseSensitive(bool bCaseSensitive, const std::string& S);

// A path without surrounding blanks (Windows style only) and without one trailing separator.
std::string MakeDir(const std::string& Path, PathStyle style = kNativePathStyle);

// The name a directory entry is stored under, for a Windows-style path; nullopt when there is no
// such entry. Used by GetTrueFileName.
using StoredNameLookup = std::function<std::optional<std::string>(const std::string& path)>;
// The system's own look-up (none on POSIX systems, where names are stored as written).
StoredNameLookup SystemStoredNameLookup();

// The full path with every component spelled as stored. Windows style: every component of a
// drive path is looked up (a missing one keeps its spelling), the drive letter is upper-cased;
// other paths are only trimmed. POSIX style: the path keeps its bytes, without a trailing "/".
std::string GetTrueFileName(const std::string& FileName, PathStyle style = kNativePathStyle,
                            const StoredNameLookup& lookup = SystemStoredNameLookup());

// The text behind the last separator; all of S when it holds none.
std::string WExtractFileName(const std::string& S, PathStyle style = kNativePathStyle);
// The directory part: C:\a\b -> C:\a, C:\a -> C:\, C:a -> C:, /a/b -> /a, /a -> /.
std::string WExtractFileDir(const std::string& S, PathStyle style = kNativePathStyle);

// Whether the character (a code point) is at most U+00FF and in the 256-entry set.
struct CharSet {
  bool bits[256] = {};
  CharSet(std::initializer_list<unsigned char> chars) {
    for (unsigned char c : chars) bits[c] = true;
  }
};
bool CharInSet(char32_t C, const CharSet& Set);

// Whether two directory texts name the same directory setting: without regard to the case of
// the letters a to z for Windows paths, byte for byte for POSIX paths.
bool SameDirectoryText(const std::string& a, const std::string& b, PathStyle style = kNativePathStyle);

}  // namespace pv
