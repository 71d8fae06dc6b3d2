// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/TextFile.h"

#include "platform/CodePage.h"
#include "platform/Utf.h"

namespace pv {
namespace {

// Converts whole text files between their bytes and UTF-8, and splits text into lines. DecodeText
// remembers the encoding it found, so that a caller can pass it back to EncodeText or
// EncodeProfileText and keep the file's form. Both encoders fall back to UTF-8 with a mark when
// the wanted encoding cannot hold the text.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

bool StartsWith(const std::string& s, std::string_view prefix) {
  // compare() clamps the length to what s has, so a text shorter than the mark, even an empty one,
  // simply does not match.
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Utf8WithBom(const std::string& utf8) { return std::string(kUtf8Bom) + utf8; }

// Encodes for the given encoding; the system code page case is left to the caller.
bool EncodeUnicode(const std::string& utf8, TextEncoding encoding, std::string& out) {
  switch (encoding) {
    case TextEncoding::Utf8Bom:
      out = Utf8WithBom(utf8);
      return true;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
      const bool be = encoding == TextEncoding::Utf16BE;
      std::string body;
      if (!utf::Utf8ToUtf16(utf8, be, body)) return false;
      out = std::string(be ? kUtf16BEBom : kUtf16LEBom) + body;
      return true;
    }
    case TextEncoding::SystemCodePage:
      break;
  }
  return false;
}

}  // namespace

DecodedText DecodeText(const std::string& bytes) {
  DecodedText d;
  // The three marks begin with different bytes, so at most one test can match and their order does
  // not matter.
  if (StartsWith(bytes, kUtf8Bom)) {
    d.encoding = TextEncoding::Utf8Bom;
    d.utf8 = bytes.substr(kUtf8Bom.size());
  } else if (StartsWith(bytes, kUtf16LEBom)) {
    d.encoding = TextEncoding::Utf16LE;
    d.utf8 = utf::Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  } else if (StartsWith(bytes, kUtf16BEBom)) {
    d.encoding = TextEncoding::Utf16BE;
    d.utf8 = utf::Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  } else {
    d.encoding = TextEncoding::SystemCodePage;
    d.utf8 = CodePageToUtf8(bytes);
  }
  return d;
}

std::string EncodeText(const std::string& utf8, TextEncoding encoding) {
  TextEncoding used;
  std::string out = EncodeProfileText(utf8, encoding, &used);
  // Checking used as well keeps the mark single: after a lossy conversion the bytes already carry
  // one.
  if (encoding == TextEncoding::SystemCodePage && used == TextEncoding::SystemCodePage &&
      SystemCodePageIsUtf8())
    return Utf8WithBom(out);
  return out;
}

std::string EncodeProfileText(const std::string& utf8, TextEncoding encoding, TextEncoding* encodingUsed) {
  std::string out;
  *encodingUsed = encoding;
  if (encoding == TextEncoding::SystemCodePage) {
    bool lossy = false;
    out = Utf8ToCodePage(utf8, &lossy);
    if (!lossy) return out;
  } else if (EncodeUnicode(utf8, encoding, out)) {
    return out;
  }
  *encodingUsed = TextEncoding::Utf8Bom;
  // Starts again from utf8, dropping whatever a failed or lossy attempt left in out.
  return Utf8WithBom(utf8);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // Counted first, so that the list is made once at its size rather than grown by doubling.
  std::size_t count = 0;
  // Counts CR LF once, at its LF: "a\r\nb\r" gives 2 breaks, and the extra slot is for a last line
  // without one.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++count;
  lines.reserve(count + 1);
  std::size_t start = 0;
  // A break at the very end moves start to text.size() and ends the loop, while "a\n\nb" still
  // yields an empty middle entry.
  while (start < text.size()) {
    const std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, brk - start));
    // Stepping over both characters of CR LF keeps its LF from being read as an extra empty line.
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace pv
