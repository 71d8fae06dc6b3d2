// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/PathText.h"

#ifdef _WIN32
#include "platform/win32/Win32Services.h"
#endif

namespace pv {
namespace {

bool IsSeparator(char c, PathStyle style) {
  return style == PathStyle::Windows ? (c == '\\' || c == ':') : c == '/';
}

// Position (from 1) of the last separator, 0 when there is none.
std::size_t LastSeparator(const std::string& s, PathStyle style) {
  for (std::size_t i = s.size(); i > 0; --i)
    if (IsSeparator(s[i - 1], style)) return i;
  return 0;
}

// Number of characters of a UTF-8 text (a stray byte counts as one).
std::size_t CharCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string NormalizedDirectory(const std::string& path, PathStyle style) {
  std::string s = path;
  if (style == PathStyle::Windows) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    s = s.substr(b, e - b);
    if (!s.empty() && CharInSet(static_cast<unsigned char>(s.back()), CharSet{'/', '\\'})) s.pop_back();
  } else if (s.size() > 1 && s.back() == '/') {
    // The root "/" stays itself.
    s.pop_back();
  }
  return s;
}

StoredNameLookup SystemStoredNameLookup() {
#ifdef _WIN32
  // The first entry FindFirstFileW finds for the path: its stored case and long form.
  return [](const std::string& path) { return win32::StoredName(path); };
#else
  // Linux names are case-sensitive bytes and have no short forms: a name is stored as written.
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
#endif
}

std::string SpelledAsStored(const std::string& path, PathStyle style, const StoredNameLookup& lookup) {
  std::string rest = NormalizedDirectory(path, style);
  if (style != PathStyle::Windows) return rest;
  if (!(CharCount(rest) > 3 && rest.size() > 1 && rest[1] == ':')) return rest;
  const std::string trimmed = rest;
  std::string result;
  while (CharCount(rest) > 3) {
    std::string component;
    // A path ending in a separator (two separators in a row) names no entry.
    if (!IsSeparator(rest.back(), style)) {
      std::optional<std::string> stored = lookup ? lookup(rest) : std::nullopt;
      component = stored ? *stored : LastPathComponent(rest, style);
    }
    if (component.empty()) return trimmed;  // an empty component: the path as given
    result = result.empty() ? component : component + "\\" + result;
    rest = ParentPath(rest, style);
  }
  for (char& c : rest)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return rest + result;
}

std::string LastPathComponent(const std::string& path, PathStyle style) {
  return path.substr(LastSeparator(path, style));
}

std::string ParentPath(const std::string& path, PathStyle style) {
  std::size_t i = LastSeparator(path, style);
  const char sep = style == PathStyle::Windows ? '\\' : '/';
  if (i > 1 && path[i - 1] == sep && !IsSeparator(path[i - 2], style)) --i;
  return path.substr(0, i);
}

bool CharInSet(char32_t c, const CharSet& set) { return c <= 0xFF && set.bits[c]; }

bool SameDirectoryText(const std::string& a, const std::string& b, PathStyle style) {
  if (style == PathStyle::Posix) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace pv
