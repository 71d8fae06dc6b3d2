// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf.h"

namespace pv::utf {

// Converts text between UTF-8 and UTF-16 bytes of either byte order. DecodeOne() reads one
// character and is the single place where UTF-8 is checked; IsValidUtf8() and Utf8ToUtf16() step
// through their text by the length it returns and stop at 0. Utf16ToUtf8() joins surrogate pairs
// and writes through AppendUtf8(). Unpaired surrogates pass both conversions, but IsValidUtf8()
// refuses them.
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t& cp, bool allowSurrogates) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t n = s.size();
  if (i >= n) return 0;
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
  } else {
    return 0;  // continuation byte, overlong lead (C0, C1) or beyond the Unicode range
  }
  // The subtraction cannot wrap, since i < n was checked above.
  if (n - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms that the lead byte does not reveal, such as E0 80 80, and values past the
  // range, such as F4 90 80 80 (0x110000). Two-byte forms need no test, because leads start at C2.
  // cp is untouched on failure.
  if ((len == 3 && value < 0x800) || (len == 4 && (value < 0x10000 || value > 0x10FFFF))) return 0;
  if (!allowSurrogates && value >= 0xD800 && value <= 0xDFFF) return 0;
  cp = value;
  return len;
}

// cp must be at most 0x10FFFF; the range is not checked here.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = DecodeOne(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  const auto unit = [&](std::size_t k) -> char16_t {
    const auto lo = static_cast<unsigned char>(bytes[2 * k + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * k + (bigEndian ? 0 : 1)]);
    return static_cast<char16_t>(hi << 8 | lo);
  };
  const std::size_t units = bytes.size() / 2;
  std::string out;
  // A two-byte unit needs at most three bytes of UTF-8, and a four-byte pair needs four.
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);  // also an unpaired surrogate, kept as it is
  }
  if (bytes.size() % 2) out += kReplacement;
  return out;
}

// out is cleared before the input is read, so utf8 must not be a view of out.
bool Utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string& out) {
  out.clear();
  out.reserve(utf8.size() * 2);
  const auto put = [&](char16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = DecodeOne(utf8, i, cp, /*allowSurrogates=*/true);
    if (len == 0) return false;
    i += len;
    if (cp >= 0x10000) {
      // Splits the value back into ten-bit halves: 0x1F600 leaves 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return true;
}

}  // namespace pv::utf
