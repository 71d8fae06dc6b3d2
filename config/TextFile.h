// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding and encoding of whole text files: byte-order marks, the system code page, line breaks.
#include <string>
#include <string_view>
#include <vector>

#include "config/LineList.h"

namespace pv {

struct DecodedText {
  std::string utf8;  // the text without its byte-order mark
  TextEncoding encoding = TextEncoding::SystemCodePage;
};

// A leading UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects that encoding and is dropped;
// otherwise the bytes are in the system code page.
DecodedText DecodeText(const std::string& bytes);

// The file bytes of `utf8` in `encoding`, byte-order mark included. The system code page gets a
// UTF-8 byte-order mark when it is UTF-8 itself. Text the chosen encoding cannot hold without loss
// (characters outside a non-UTF-8 code page, bytes that are not UTF-8 for UTF-16) is written as
// UTF-8 with a byte-order mark instead, so nothing is lost.
std::string EncodeText(const std::string& utf8, TextEncoding encoding);

// The same without the UTF-8 mark for the system code page (profile files are plain text in it);
// *encodingUsed tells which encoding the bytes are in.
std::string EncodeProfileText(const std::string& utf8, TextEncoding encoding, TextEncoding* encodingUsed);

// Splits at CR LF, lone CR and lone LF. A last line without a break is an entry; a break at the
// very end adds none; nothing is trimmed.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace pv
