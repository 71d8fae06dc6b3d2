// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/WinText.h"

#include "platform/Utf.h"

namespace pv::win32 {

// Converts text between UTF-8 and UTF-16 in both directions and turns system error codes into
// UTF-8 messages. Widening decodes one character at a time and appends it as one or two units;
// narrowing joins surrogate pairs before encoding. Lone surrogates pass both ways, so odd file
// names survive the round trip. No state is kept between calls.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const std::size_t n = s.size();
  auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k]) & 0x3F); };
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
    cp = ((c & 0x1Fu) << 6) | at(i + 1);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
    cp = ((c & 0x0Fu) << 12) | (at(i + 1) << 6) | at(i + 2);
    return cp < 0x800 ? 0 : 3;  // surrogates are kept (see the header)
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    cp = ((c & 0x07u) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6) | at(i + 3);
    return cp < 0x10000 || cp > 0x10FFFF ? 0 : 4;
  }
  return 0;
}

void AppendUtf16(std::wstring& out, char32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600: its top bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

std::wstring Widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(s, i, cp);
    AppendUtf16(out, len ? cp : 0xFFFD);  // a byte that is not UTF-8 has no UTF-16 form
    // Stepping one byte after a failure keeps the loop moving and loses no valid character that
    // follows: E4 41 gives U+FFFD, then "A".
    i += len ? len : 1;
  }
  return out;
}

std::string NarrowUnits(const wchar_t* text, std::size_t units) {
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    // The bound on i + 1 matters because the text need not be terminated.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const char32_t lo = static_cast<char16_t>(text[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    utf::AppendUtf8(out, cp);  // an unpaired surrogate keeps its three-byte form
  }
  return out;
}

std::string Narrow(std::wstring_view s) { return NarrowUnits(s.data(), s.size()); }

std::string ErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own allocation, hence the cast address
  // and LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? NarrowUnits(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(error);
  return text;
}

}  // namespace pv::win32
