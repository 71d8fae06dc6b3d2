// SPDX-License-Identifier: GPL-3.0-or-later
// File masks: the wildcard matcher, mask texts and matching names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "watch/FileMasks.h"

namespace pv {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(WildcardMatch, PatternTable) {
  const MatchCase cases[] = {
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "A.TXT.BAK", false},
      {"*.TXT", "ATXT", false},
      {"*.TXT", ".TXT", true},
      {"*.", "ABC", true},
      {"*.", "A.B", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"A?", "A", true},
      {"A?", "A.B", false},
      {"A??.TXT", "A.TXT", true},
      {"*.DOC", "A.DOCX", false},
      {"*.DOC*", "A.DOCX", true},
      {"A.*", "A", true},
      {"A.?", "A", true},
      {"*.TX?", "A.TX", true},
      {"A*B", "AXXBC", false},
      {".TXT", "A.TXT", false},
      {"", "", true},
      // The system's own wildcards: < (any run up to the last dot), > (one character, or
      // nothing at a dot or the end), " (a dot, or the end).
      {"<.TXT", "A.B.TXT", true},
      {"<", "A.B", false},
      {"A\"TXT", "A.TXT", true},
      {"A\"", "A", true},
      {"<", "AB", true},
      {"A\"", "AB", false},
      {"A>", "A", true},
      {"A>>", "AB", true},
      {"A>.TXT", "A.TXT", true},
      {"A>", "AB.", false},
      {"?", "", true},
      {"A", "", false},
      {"", "A", false},
      {"*", "", true},
      {"A.?*", "A", true},
      {"A.?X", "A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match ? 0 : -1) << c.pattern << " vs " << c.name;
}

TEST(WildcardMatch, ManyStarsStayTractable) {
  // Backtracking without memory would try on the order of 200^12 ways here.
  const std::string pattern = "*A*A*A*A*A*A*A*A*A*A*A*B";
  const std::string name(200, 'A');
  EXPECT_EQ(WildcardMatch(pattern.c_str(), name.c_str()), -1);
  EXPECT_EQ(WildcardMatch(pattern.c_str(), (name + "B").c_str()), 0);
}

TEST(MaskMatches, StarDotStarMatchesEveryNameWithoutTheMatcher) {
  for (const char* n : {"", "ABC", "A.B", ".", "名字"}) EXPECT_TRUE(MaskMatches("*.*", n)) << n;
  // "*." (what an empty item becomes) matches with or without an extension.
  EXPECT_TRUE(MaskMatches("*.", "ABC"));
  EXPECT_TRUE(MaskMatches("*.", "A.B"));
}

TEST(MaskMatches, ComparesInTheSystemCodePage) {
  SetSystemCodePage("GBK");
  // Two bytes per Chinese character in GBK: ?? stands for one of them.
  EXPECT_TRUE(MaskMatches("??.TXT", "报.TXT"));
  EXPECT_FALSE(MaskMatches("?.TXT", "报.TXT"));
  // A character GBK cannot hold becomes its default character "?".
  EXPECT_TRUE(MaskMatches("?.TXT", "\xF0\x9F\x98\x80.TXT"));
  SetSystemCodePage("");
  EXPECT_TRUE(MaskMatches("???.TXT", "报.TXT"));  // UTF-8: three bytes
}

TEST(SplitMaskText, CommaTextRules) {
  const std::map<std::string, std::vector<std::string>> cases = {
      {"txt; .doc,a*.pdf", {"*.TXT", "*.DOC", "A*.PDF"}},
      {"txt doc", {"*.TXT", "*.DOC"}},
      {"a,,b", {"*.A", "*.", "*.B"}},
      {"a,", {"*.A", "*."}},
      {"a, ", {"*.A"}},
      {",a", {"*.", "*.A"}},
      {"  a , b  ", {"*.A", "*.B"}},
      {"\"my file.txt\",x", {"MY FILE.TXT", "*.X"}},
      {"\"a\"\"b\".c", {"*.A\"B", "*.C"}},
      {"\"open.txt", {"OPEN.TXT"}},
      {"", {}},
      // "*.*" goes to the front and ends the conversion: later items stay as they were.
      {"txt;*.*;doc", {"*.*", "*.TXT", "doc"}},
      {"*.*,doc", {"*.*", "doc"}},
      {"résumé", {"*.RÉSUMÉ"}},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<std::string> list{"old"};
    SplitMaskText(text, list, false);
    EXPECT_EQ(list, expected) << text;
  }
  std::vector<std::string> list;
  SplitMaskText("txt;.Doc", list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"*.txt", "*.Doc"}));
}

TEST(FileMatchesMasks, StringFormFollowsTheCaseFlag) {
  EXPECT_TRUE(FileMatchesMasks("sub/abc.txt", "a*.txt", false));
  EXPECT_TRUE(FileMatchesMasks("sub/ABC.TXT", "a*.txt", false));
  EXPECT_TRUE(FileMatchesMasks("sub/abc.txt", "a*.txt", true));
  EXPECT_FALSE(FileMatchesMasks("sub/ABC.TXT", "a*.txt", true));
  EXPECT_TRUE(FileMatchesMasks("x.pdf", "txt;pdf", false));
  EXPECT_FALSE(FileMatchesMasks("x.pdf", "", false));  // no masks at all
  EXPECT_TRUE(FileMatchesMasks("noext", ",", false));  // an empty item is "*."
  EXPECT_TRUE(FileMatchesMasks("C:\\w\\x\\a.txt", "*.TXT", false, PathStyle::Windows));
  EXPECT_FALSE(FileMatchesMasks("C:\\w\\x.txt\\a", "*.TXT", false, PathStyle::Windows));
}

TEST(FileMatchesMasks, ListFormIgnoresCaseAndUsesMasksAsTheyStand) {
  const std::vector<std::string> masks{"a*.txt"};
  EXPECT_TRUE(FileMatchesMasks("d/ABC.TXT", masks));
  EXPECT_TRUE(FileMatchesMasks("d/abc.txt", masks));
  EXPECT_FALSE(FileMatchesMasks("d/b.txt", masks));
  // No "*." is added: the item TXT matches only a file named TXT.
  EXPECT_TRUE(FileMatchesMasks("d/txt", std::vector<std::string>{"TXT"}));
  EXPECT_FALSE(FileMatchesMasks("d/a.txt", std::vector<std::string>{"TXT"}));
  EXPECT_FALSE(FileMatchesMasks("a.txt", std::vector<std::string>{}));
  // On POSIX paths only "/" separates: a backslash or colon is part of the name.
  EXPECT_TRUE(FileMatchesMasks("d/x:y.txt", std::vector<std::string>{"X:*"}));
  EXPECT_TRUE(FileMatchesMasks("d/a\\b.pdf", std::vector<std::string>{"A\\*"}));
  // Bytes that are not UTF-8 stay as they are.
  EXPECT_TRUE(FileMatchesMasks("d/\xff\xfe.pdf", std::vector<std::string>{"*.PDF"}));
  EXPECT_TRUE(FileMatchesMasks("d/\xff\xfe.pdf", std::vector<std::string>{"\xff*"}));
}

TEST(CaseForMatching, UpperCasesWithoutTheFlag) {
  EXPECT_EQ(CaseForMatching(true, "aB"), "aB");
  EXPECT_EQ(CaseForMatching(false, "aBé"), "ABÉ");
}

}  // namespace
}  // namespace pv
