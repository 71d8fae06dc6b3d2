// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 and UTF-16 helpers shared by the code-page, profile and line-list code.
//
// Text read from UTF-16 files is turned into "generalised" UTF-8: an unpaired surrogate is kept
// as its own three-byte sequence, so writing the text back as UTF-16 gives the same code units.
#include <cstddef>
#include <string>
#include <string_view>

namespace pv::utf {

// Decodes the character that starts at s[i]. Returns its length in bytes (1 to 4) and sets cp,
// or 0 when the bytes there are not a well-formed UTF-8 character (overlong forms, values above
// U+10FFFF and truncated sequences are refused; surrogates only when allowSurrogates is set).
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t& cp, bool allowSurrogates = false);
// Appends cp as UTF-8 (surrogates are written as three-byte sequences).
void AppendUtf8(std::string& out, char32_t cp);
bool IsValidUtf8(std::string_view s);
// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// UTF-16 bytes (no byte-order mark) -> generalised UTF-8. An odd last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// Generalised UTF-8 -> UTF-16 bytes. False (out then holds no useful text) when the text holds bytes that
// are not UTF-8 and so have no UTF-16 form.
bool Utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string& out);

}  // namespace pv::utf
