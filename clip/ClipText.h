// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text rules of the clipboard viewer that need no display: the short single-line rendering of a
// copied text, the password-manager secret mark and the Latin-1 clipboard format.
#include <cstddef>
#include <string>
#include <string_view>

namespace pv::clip {

// How many characters a panel or history line shows of a copied text.
constexpr std::size_t kOneLineChars = 200;
// Shown in place of each line break of a one-line rendering.
inline constexpr std::string_view kLineBreakMark = "\u21B5";
// Appended when a one-line rendering leaves characters out.
inline constexpr std::string_view kEllipsis = "\u2026";

// A short single-line rendering of a UTF-8 text for a status panel or a list line. Each line
// break (CR LF, CR, LF, NEL, U+2028, U+2029) becomes kLineBreakMark; tabs and other control
// characters become a space; a byte that is not part of valid UTF-8 becomes U+FFFD. At most
// maxChars characters are kept; when more follow, kEllipsis is appended. Only the part that is
// shown is read, so the cost does not grow with the length of the text.
std::string OneLine(std::string_view utf8, std::size_t maxChars = kOneLineChars);

// True when a password manager's hint value marks the clipboard content as secret ("secret",
// allowing trailing NULs and white space that some owners add).
bool IsSecretHint(std::string_view value);

// The X11 STRING format is ISO 8859-1; this converts it to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

}  // namespace pv::clip
