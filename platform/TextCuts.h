// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text cut in two at a position counted in code units (UTF-16 units for std::u16string, bytes
// for std::string), clamped to the text: a position below 0 cuts before the first unit, one past
// the end after the last. Byte positions are meant to be those of an ASCII separator, which never
// falls inside a UTF-8 character.
#include <string>

namespace pv {

// The first `count` units: TextBefore("Docs#D:", 4) == "Docs".
std::u16string TextBefore(const std::u16string& text, int count);
std::string TextBefore(const std::string& text, int count);
// Everything after the first `count` units: TextAfter("Docs#D:", 5) == "D:".
std::u16string TextAfter(const std::u16string& text, int count);
std::string TextAfter(const std::string& text, int count);

}  // namespace pv
