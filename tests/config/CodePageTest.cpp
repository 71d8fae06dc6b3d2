// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/CodePage.h"
#include "tests/config/ConfigTestUtil.h"

namespace pv {
namespace {

using test::CodePageGuard;

// Tests the choice of the system code page, the conversions between it and UTF-8, and upper-casing
// of UTF-8 text. The code page is one setting for the whole process, so tests that need a
// particular one hold it through a CodePageGuard, and the locale tests change LC_ALL before they
// call SetSystemCodePage. Non-ASCII text is mostly spelled as byte escapes, which makes the exact
// bytes on both sides visible.
TEST(CodePage, PlainAsciiLocaleCountsAsUtf8) {
  test::EnvGuard all("LC_ALL", "C");
  SetSystemCodePage("");
  EXPECT_EQ(SystemCodePage(), "UTF-8");
  EXPECT_TRUE(SystemCodePageIsUtf8());
}

TEST(CodePage, Utf8LocaleIsUtf8) {
  test::EnvGuard all("LC_ALL", "C.UTF-8");
  SetSystemCodePage("");
  EXPECT_TRUE(SystemCodePageIsUtf8());
}

TEST(CodePage, SetAndReset) {
  {
    // The inner block ends the guard's life before the bad name is tried below.
    CodePageGuard cp("CP1252");
    EXPECT_EQ(SystemCodePage(), "CP1252");
    EXPECT_FALSE(SystemCodePageIsUtf8());
  }
  EXPECT_THROW(SetSystemCodePage("NO-SUCH-CODE-PAGE"), std::invalid_argument);
}

TEST(CodePage, Utf8PassesBytesThroughUnchanged) {
  CodePageGuard cp("UTF-8");
  const std::string odd = "caf\xC3\xA9 \xFF\xFE name";  // not valid UTF-8 as a whole
  // Starts as true so that the call has to clear it. With UTF-8 on both sides nothing is checked
  // or replaced, hence no loss even for invalid bytes.
  bool lossy = true;
  EXPECT_EQ(Utf8ToCodePage(odd, &lossy), odd);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(CodePageToUtf8(odd), odd);
}

// One conversion from UTF-8; rows that are not lossy are also converted back.
struct ConversionCase {
  const char* codePage;
  std::string utf8;
  std::string bytes;
  bool lossy;
};

TEST(CodePage, ConversionTable) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x87abc"
  // would be read as one oversized escape.
  const ConversionCase cases[] = {
      {"CP1252", "PDF", "PDF", false},
      {"CP1252", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", false},  // café €
      {"CP1252", "a\xE4\xB8\xAD\xE6\x96\x87z", "a??z", true},         // 中文: one "?" each
      {"CP1252", "a\xFFz", "a?z", true},                              // a stray byte
      {"GBK",
       "\xE4\xB8\xAD\xE6\x96\x87"
       "abc",
       "\xD6\xD0\xCE\xC4"
       "abc",
       false},                                   // 中文abc
      {"GBK", "\xF0\x9F\x98\x80!", "?!", true},  // an emoji
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.utf8);
    CodePageGuard cp(c.codePage);
    // Starts as the opposite of the expected value, so a call that leaves it alone fails in either
    // case.
    bool lossy = !c.lossy;
    EXPECT_EQ(Utf8ToCodePage(c.utf8, &lossy), c.bytes);
    EXPECT_EQ(lossy, c.lossy);
    if (!c.lossy) {
      EXPECT_EQ(CodePageToUtf8(c.bytes), c.utf8);
    }
  }
}

TEST(CodePage, BytesTheCodePageDoesNotDefineBecomeReplacementCharacters) {
  CodePageGuard cp("CP1252");
  // CP1252 assigns nothing to 0x81, so it becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(CodePageToUtf8("a\x81z"), "a\xEF\xBF\xBDz");
  CodePageGuard gbk("GBK");
  // D6 D0 is a valid pair. FF cannot start one and is replaced alone, so the "b" after it
  // survives. The final CE starts a pair that never ends and also gives one replacement.
  EXPECT_EQ(CodePageToUtf8("\xD6\xD0\xFF"
                           "b\xCE"),
            "\xE4\xB8\xAD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(CodePage, UpperCaseTable) {
  // Unlike the conversions, upper-casing leaves broken bytes as they are, including a lead byte
  // cut off at the end.
  const std::pair<std::string, std::string> cases[] = {
      {"abc.pdf", "ABC.PDF"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été -> ÉTÉ
      {"stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},                                                     // ß has no one-letter capital
      {"\xCF\x83\xD0\xBF\xD1\x80", "\xCE\xA3\xD0\x9F\xD0\xA0"},  // σпр -> ΣПР
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文 unchanged
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3"},  // bytes that are not UTF-8 kept
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UpperCase(in), out) << in;
}

// Conversions run on several threads while the code page changes under them.
TEST(CodePage, ConcurrentConversions) {
  // The texts converted below are plain ASCII, which is the same in GBK and CP1252, so the right
  // answer does not depend on when the switch happens.
  CodePageGuard start("GBK");
  std::atomic<bool> stop{false};
  // The workers only count mismatches, and the single check follows once all threads are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (Utf8ToCodePage("README.TXT") != "README.TXT") ++wrong;
        if (CodePageToUtf8("abc") != "abc") ++wrong;
        if (UpperCase("\xC3\xA9x") != "\xC3\x89X") ++wrong;
      }
    });
  }
  std::thread switcher([&] {
    for (int i = 0; i < 200 && !stop; ++i) SetSystemCodePage(i % 2 ? "CP1252" : "GBK");
  });
  for (auto& w : workers) w.join();
  // Set only after the workers are done, so that the switcher keeps changing the code page while
  // they run but need not finish its 200 rounds. Both joins are required: destroying a joinable
  // std::thread ends the program.
  stop = true;
  switcher.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace pv
