// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/FileMasks.h"

#include <cstring>
#include <memory>

#include "platform/CodePage.h"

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

int WildcardMatch(const char* pattern, const char* name) {
  Matcher m(reinterpret_cast<const unsigned char*>(pattern), reinterpret_cast<const unsigned char*>(name));
  return m.Match(0, 0);
}

bool MaskMatches(const std::string& mask, const std::string& name) {
  if (mask == "*.*") return true;
  const std::string maskBytes = Utf8ToCodePage(mask);
  const std::string nameBytes = Utf8ToCodePage(name);
  return WildcardMatch(maskBytes.c_str(), nameBytes.c_str()) == 0;
}

std::string CaseForMatching(bool caseSensitive, const std::string& text) {
  return caseSensitive ? text : UpperCase(text);
}

void SplitMaskText(const std::string& maskText, std::vector<std::string>& masks, bool caseSensitive) {
  std::string text = maskText;
  for (char& c : text)
    if (c == ';') c = ',';
  masks.clear();
  CommaTextToList(text, masks);
  for (std::size_t i = 0; i < masks.size(); ++i) {
    std::string& item = masks[i];
    const std::size_t dot = item.find('.');
    if (dot == 0)
      item = "*" + CaseForMatching(caseSensitive, item);
    else if (dot != std::string::npos)
      item = CaseForMatching(caseSensitive, item);
    else
      item = "*." + CaseForMatching(caseSensitive, item);
    if (item == "*.*") {
      if (i != 0) std::swap(masks[0], masks[i]);
      break;
    }
  }
}

bool FileMatchesMasks(const std::string& fileName, const std::string& maskText, bool caseSensitive,
                      PathStyle style) {
  std::vector<std::string> masks;
  SplitMaskText(maskText, masks, caseSensitive);
  const std::string name = CaseForMatching(caseSensitive, LastPathComponent(fileName, style));
  for (const auto& mask : masks)
    if (MaskMatches(mask, name)) return true;
  return false;
}

bool FileMatchesMasks(const std::string& fileName, const std::vector<std::string>& masks, PathStyle style) {
  const std::string name = UpperCase(LastPathComponent(fileName, style));
  for (const auto& mask : masks)
    if (MaskMatches(UpperCase(mask), name)) return true;
  return false;
}

}  // namespace pv
