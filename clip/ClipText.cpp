// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ClipText.h"

#include "platform/Utf.h"

#include <cstdint>

namespace pv::clip {
namespace {

// Turns clipboard bytes into text fit for display and recognises the secret mark. OneLine takes
// one code point at a time from Decode, which moves the index on by at least one byte, so broken
// input cannot stall the loop. Each is then replaced by a mark or a space, or copied as UTF-8.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; invalid or truncated sequences, overlong forms, surrogates and
// values above U+10FFFF give kReplacement and consume one byte.
char32_t Decode(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

bool IsLineBreak(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

std::string OneLine(std::string_view utf8, std::size_t maxChars) {
  std::string out;
  std::size_t i = 0;
  std::size_t shown = 0;
  while (i < utf8.size()) {
    // Tested only while input remains, so a text of exactly maxChars characters gets no ellipsis.
    if (shown == maxChars) {
      out += kEllipsis;
      break;
    }
    char32_t cp = Decode(utf8, i);
    // Tested before IsControl, which would also match CR, LF and 0x85.
    if (IsLineBreak(cp)) {
      if (cp == '\r' && i < utf8.size() && utf8[i] == '\n') ++i;
      out += kLineBreakMark;
    } else if (IsControl(cp)) {
      out += ' ';
    } else {
      utf::AppendUtf8(out, cp);
    }
    ++shown;
  }
  return out;
}

bool IsSecretHint(std::string_view value) {
  while (!value.empty() && (value.back() == '\0' || value.back() == ' ' || value.back() == '\n' ||
                            value.back() == '\r' || value.back() == '\t'))
    value.remove_suffix(1);
  return value == "secret";
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) utf::AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace pv::clip
