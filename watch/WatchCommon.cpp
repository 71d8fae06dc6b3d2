// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/WatchCommon.h"

#include <cstring>
#include <memory>

#include "platform/CodePage.h"
#ifdef _WIN32
#include "platform/win32/Win32Services.h"
#endif

namespace pv {
namespace {

// The matcher proper. The result of matching the pattern from p on against the name from n on
// depends on nothing else, so a failed attempt is remembered per (p, n): patterns with several
// stars then cost at most pattern length x name length attempts instead of growing without
// bound with the name length. The results are those of the plain backtracking walk.
class Matcher {
 public:
  Matcher(const unsigned char* pattern, const unsigned char* name)
      : pattern_(pattern),
        name_(name),
        plen_(std::strlen(reinterpret_cast<const char*>(pattern))),
        nlen_(std::strlen(reinterpret_cast<const char*>(name))) {
    const std::size_t cells = (plen_ + 1) * (nlen_ + 1);
    if (cells <= sizeof(small_)) {
      failed_ = small_;
      std::memset(small_, 0, cells);
    } else {
      large_ = std::make_unique<unsigned char[]>(cells);  // zero-initialised
      failed_ = large_.get();
    }
  }

  int Match(std::size_t p, std::size_t n) {
    unsigned char& known = failed_[p * (nlen_ + 1) + n];
    if (known) return -1;
    const int r = Walk(p, n);
    if (r != 0) known = 1;
    return r;
  }

 private:
  // True when no dot follows position n of the name.
  bool NoDotAfter(std::size_t n) const {
    for (std::size_t i = n + 1; i < nlen_; ++i)
      if (name_[i] == '.') return false;
    return true;
  }

  int Walk(std::size_t p, std::size_t n) {
    for (;;) {
      const unsigned char c = pattern_[p++];
      const unsigned char at = name_[n];  // 0 at the end of the name
      switch (c) {
        case 0:  // end of the pattern
          return at == 0 ? 0 : -1;
        case '*':
          while (name_[n] != 0) {
            if (Match(p, n) == 0) return 0;
            ++n;
          }
          continue;
        case '<':
          while (name_[n] != 0) {
            if (Match(p, n) == 0) return 0;
            if (name_[n] == '.' && NoDotAfter(n)) {
              ++n;
              break;
            }
            ++n;
          }
          continue;
        case '"':
          if (at == 0 && Match(p, n) == 0) return 0;
          if (at != '.') return -1;
          ++n;
          continue;
        case '>':
          if (at == '.') {
            if (name_[n + 1] == 0 && Match(p, n + 1) == 0) return 0;
            if (Match(p, n) == 0) return 0;
            return -1;
          }
          if (at == 0) return Match(p, n);
          ++n;
          continue;
        case '?':
          if (at == '.') {
            // Up to the next dot of the pattern only ? and * may follow; n stays on the dot.
            while (pattern_[p] != 0 && pattern_[p] != '.') {
              if (pattern_[p] != '?' && pattern_[p] != '*') return -1;
              ++p;
            }
            continue;
          }
          if (at != 0) ++n;
          continue;
        case '.':
          if (at == 0) {
            // Matches when only ?s, optionally closed by one *, are left of the pattern.
            std::size_t q = p;
            while (pattern_[q] == '?') ++q;
            if (pattern_[q] == '*') ++q;
            return pattern_[q] == 0 ? 0 : -1;
          }
          [[fallthrough]];
        default:
          if (c != at) return -1;
          ++n;
          continue;
      }
    }
  }

  const unsigned char* pattern_;
  const unsigned char* name_;
  std::size_t plen_;
  std::size_t nlen_;
  unsigned char small_[1024];
  std::unique_ptr<unsigned char[]> large_;
  unsigned char* failed_ = nullptr;
};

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

// Appends the comma-text items of text (from the first byte up to a byte 0 or the end) to list:
// items are separated by commas and by blanks and control characters outside double quotes.
void CommaTextToList(const std::string& text, std::vector<std::string>& list) {
  const std::size_t end = std::min(text.size(), std::strlen(text.c_str()));
  auto at = [&](std::size_t i) -> unsigned char { return i < end ? static_cast<unsigned char>(text[i]) : 0; };
  auto blank = [&](std::size_t i) { return at(i) >= 1 && at(i) <= ' '; };
  std::size_t p = 0;
  while (blank(p)) ++p;
  while (at(p) != 0) {
    std::string item;
    if (at(p) == '"') {
      // A quoted item ends at a single quote; two quotes in a row stand for one. An item
      // without its closing quote runs to the end of the text.
      ++p;
      for (;;) {
        if (at(p) == 0) break;
        if (at(p) == '"') {
          if (at(p + 1) == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += static_cast<char>(at(p++));
      }
    } else {
      const std::size_t start = p;
      while (at(p) > ' ' && at(p) != ',') ++p;
      item.assign(text, start, p - start);
    }
    list.push_back(std::move(item));
    while (blank(p)) ++p;
    if (at(p) == ',') {
      if (at(p + 1) == 0) list.emplace_back();
      do {
        ++p;
      } while (blank(p));
    }
  }
}

}  // namespace

int FileNameMatch(const char* Pattern, const char* Name) {
  Matcher m(reinterpret_cast<const unsigned char*>(Pattern), reinterpret_cast<const unsigned char*>(Name));
  return m.Match(0, 0);
}

bool MatchFileName(const std::string& S, const std::string& FN) {
  if (S == "*.*") return true;
  const std::string mask = Utf8ToCodePage(S);
  const std::string name = Utf8ToCodePage(FN);
  return FileNameMatch(mask.c_str(), name.c_str()) == 0;
}

std::string CaseSensitive(bool bCaseSensitive, const std::string& S) {
  return bCaseSensitive ? S : UpperCase(S);
}

void FileMasksToStrings(const std::string& FileMasks, std::vector<std::string>& MaskList,
                        bool bCaseSensitive) {
  std::string Exts = FileMasks;
  for (char& c : Exts)
    if (c == ';') c = ',';
  MaskList.clear();
  CommaTextToList(Exts, MaskList);
  for (std::size_t i = 0; i < MaskList.size(); ++i) {
    std::string& item = MaskList[i];
    const std::size_t dot = item.find('.');
    if (dot == 0)
      item = "*" + CaseSensitive(bCaseSensitive, item);
    else if (dot != std::string::npos)
      item = CaseSensitive(bCaseSensitive, item);
    else
      item = "*." + CaseSensitive(bCaseSensitive, item);
    if (item == "*.*") {
      if (i != 0) std::swap(MaskList[0], MaskList[i]);
      break;
    }
  }
}

bool FileMatchesMasks(const std::string& FileName, const std::string& FileMasks, bool bCaseSensitive,
                      PathStyle style) {
  std::vector<std::string> list;
  FileMasksToStrings(FileMasks, list, bCaseSensitive);
  const std::string FFileName = CaseSensitive(bCaseSensitive, WExtractFileName(FileName, style));
  for (const auto& mask : list)
    if (MatchFileName(mask, FFileName)) return true;
  return false;
}

bool FileMatchesMasks(const std::string& FileName, const std::vector<std::string>& MaskList,
                      PathStyle style) {
  const std::string name = UpperCase(WExtractFileName(FileName, style));
  for (const auto& mask : MaskList)
    if (MatchFileName(UpperCase(mask), name)) return true;
  return false;
}

std::string MakeDir(const std::string& Path, PathStyle style) {
  std::string s = Path;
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

std::string GetTrueFileName(const std::string& FileName, PathStyle style, const StoredNameLookup& lookup) {
  std::string AName = MakeDir(FileName, style);
  if (style != PathStyle::Windows) return AName;
  if (!(CharCount(AName) > 3 && AName.size() > 1 && AName[1] == ':')) return AName;
  const std::string trimmed = AName;
  std::string result;
  while (CharCount(AName) > 3) {
    std::string FindName;
    // A path ending in a separator (two separators in a row) names no entry.
    if (!IsSeparator(AName.back(), style)) {
      std::optional<std::string> stored = lookup ? lookup(AName) : std::nullopt;
      FindName = stored ? *stored : WExtractFileName(AName, style);
    }
    if (FindName.empty()) return trimmed;  // an empty component: the path as given
    result = result.empty() ? FindName : FindName + "\\" + result;
    AName = WExtractFileDir(AName, style);
  }
  for (char& c : AName)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return AName + result;
}

std::string WExtractFileName(const std::string& S, PathStyle style) {
  return S.substr(LastSeparator(S, style));
}

std::string WExtractFileDir(const std::string& S, PathStyle style) {
  std::size_t i = LastSeparator(S, style);
  const char sep = style == PathStyle::Windows ? '\\' : '/';
  if (i > 1 && S[i - 1] == sep && !IsSeparator(S[i - 2], style)) --i;
  return S.substr(0, i);
}

bool CharInSet(char32_t C, const CharSet& Set) { return C <= 0xFF && Set.bits[C]; }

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
