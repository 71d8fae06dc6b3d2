// SPDX-License-Identifier: GPL-3.0-or-later
// Texts cut at a position, clamped.
#include <gtest/gtest.h>

#include <string>

#include "platform/TextCuts.h"

namespace pv {
namespace {

// Checks that a cut at n splits a text into its first n code units and the rest, with an n below
// zero taken as 0 and one past the end taken as the length.
TEST(TextCuts, Utf16Table) {
  const std::u16string text = u"Docs#D:\\Docs";  // separator at position 5
  struct Case {
    int n;
    std::u16string before, after;
  };
  const Case cases[] = {
      {-1, u"", text},
      {0, u"", text},
      {4, u"Docs", u"#D:\\Docs"},
      {5, u"Docs#", u"D:\\Docs"},
      {11, text.substr(0, 11), u"s"},
      {12, text, u""},
      {13, text, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(TextBefore(text, c.n), c.before);
    EXPECT_EQ(TextAfter(text, c.n), c.after);
  }
}

TEST(TextCuts, ByteStrings) {
  const std::string text = "\xE7\xAE\x80\xE7\xA7\xB0#/home/u/docs";  // 简称#... : "#" is byte 7
  // Positions count bytes, not characters: cutting before at 6 and after at 7 drops the one-byte
  // separator and splits neither three-byte character.
  EXPECT_EQ(TextBefore(text, 6), "\xE7\xAE\x80\xE7\xA7\xB0");
  EXPECT_EQ(TextAfter(text, 7), "/home/u/docs");
  EXPECT_EQ(TextAfter(text, 0), text);
  EXPECT_EQ(TextAfter(text, 100), "");
  EXPECT_EQ(TextBefore(text, -5), "");
  EXPECT_EQ(TextBefore(text, 100), text);
}

}  // namespace
}  // namespace pv
