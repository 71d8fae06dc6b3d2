// SPDX-License-Identifier: GPL-3.0-or-later
// File-mask matching and path helpers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "watch/WatchCommon.h"

namespace pv {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(FileNameMatch, PatternTable) {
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
    EXPECT_EQ(FileNameMatch(c.pattern, c.name), c.match ? 0 : -1) << c.pattern << " vs " << c.name;
}

TEST(FileNameMatch, ManyStarsStayTractable) {
  // Backtracking without memory would try on the order of 200^12 ways here.
  const std::string pattern = "*A*A*A*A*A*A*A*A*A*A*A*B";
  const std::string name(200, 'A');
  EXPECT_EQ(FileNameMatch(pattern.c_str(), name.c_str()), -1);
  EXPECT_EQ(FileNameMatch(pattern.c_str(), (name + "B").c_str()), 0);
}

TEST(MatchFileName, StarDotStarMatchesEveryNameWithoutTheMatcher) {
  for (const char* n : {"", "ABC", "A.B", ".", "名字"}) EXPECT_TRUE(MatchFileName("*.*", n)) << n;
  // "*." (what an empty item becomes) matches with or without an extension.
  EXPECT_TRUE(MatchFileName("*.", "ABC"));
  EXPECT_TRUE(MatchFileName("*.", "A.B"));
}

TEST(MatchFileName, ComparesInTheSystemCodePage) {
  SetSystemCodePage("GBK");
  // Two bytes per Chinese character in GBK: ?? stands for one of them.
  EXPECT_TRUE(MatchFileName("??.TXT", "报.TXT"));
  EXPECT_FALSE(MatchFileName("?.TXT", "报.TXT"));
  // A character GBK cannot hold becomes its default character "?".
  EXPECT_TRUE(MatchFileName("?.TXT", "\xF0\x9F\x98\x80.TXT"));
  SetSystemCodePage("");
  EXPECT_TRUE(MatchFileName("???.TXT", "报.TXT"));  // UTF-8: three bytes
}

TEST(FileMasksToStrings, CommaTextRules) {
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
    FileMasksToStrings(text, list, false);
    EXPECT_EQ(list, expected) << text;
  }
  std::vector<std::string> list;
  FileMasksToStrings("txt;.Doc", list, true);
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

TEST(CaseSensitive, UpperCasesWithoutTheFlag) {
  EXPECT_EQ(CaseSensitive(true, "aB"), "aB");
  EXPECT_EQ(CaseSensitive(false, "aBé"), "ABÉ");
}

TEST(PathHelpers, WindowsStyle) {
  const auto W = PathStyle::Windows;
  const std::map<std::string, std::pair<std::string, std::string>> cases = {
      // path -> (WExtractFileName, WExtractFileDir)
      {"C:\\a\\b", {"b", "C:\\a"}},
      {"C:\\a", {"a", "C:\\"}},
      {"C:a", {"a", "C:"}},
      {"name", {"name", ""}},
      {"C:\\", {"", "C:\\"}},
      {"\\\\srv\\share\\f", {"f", "\\\\srv\\share"}},
      {"C:\\a\\\\b", {"b", "C:\\a\\\\"}},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(WExtractFileName(path, W), expected.first) << path;
    EXPECT_EQ(WExtractFileDir(path, W), expected.second) << path;
  }
  EXPECT_EQ(MakeDir("  C:\\dir\\ ", W), "C:\\dir");
  EXPECT_EQ(MakeDir("C:\\dir/", W), "C:\\dir");
  EXPECT_EQ(MakeDir("C:\\dir\\\\", W), "C:\\dir\\");
  EXPECT_EQ(MakeDir("C:\\", W), "C:");
  EXPECT_EQ(MakeDir("", W), "");
}

TEST(PathHelpers, PosixPathsKeepTheirBytes) {
  const auto P = PathStyle::Posix;
  EXPECT_EQ(WExtractFileName("/a/b c", P), "b c");
  EXPECT_EQ(WExtractFileName("/a/x:y\\z", P), "x:y\\z");
  EXPECT_EQ(WExtractFileDir("/a/b", P), "/a");
  EXPECT_EQ(WExtractFileDir("/a", P), "/");
  EXPECT_EQ(WExtractFileDir("a", P), "");
  EXPECT_EQ(MakeDir(" /a/b/ ", P), " /a/b/ ");
  EXPECT_EQ(MakeDir("/a/b/", P), "/a/b");
  EXPECT_EQ(MakeDir("/", P), "/");
  EXPECT_EQ(GetTrueFileName("/w/Sub/ a\xff.TXT", P), "/w/Sub/ a\xff.TXT");
  EXPECT_EQ(GetTrueFileName("/w/sub/", P), "/w/sub");
  EXPECT_EQ(GetTrueFileName("/w//x", P), "/w//x");
}

// A directory look-up over a made-up disk, as the system's find-first would answer.
StoredNameLookup FakeDisk() {
  static const std::map<std::string, std::string> stored = {
      {"C:\\PROGRAM FILES", "Program Files"},
      {"C:\\PROGRAM FILES\\X.TXT", "x.txt"},
      {"C:\\W", "w"},
      {"C:\\W\\X", "X"},
      {"C:\\W\\X\\A.TXT", "a.txt"},
      {"C:\\PROGRA~1", "Program Files"},
  };
  return [](const std::string& path) -> std::optional<std::string> {
    std::string key;
    for (char c : path) key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    auto it = stored.find(key);
    if (it == stored.end()) return std::nullopt;
    return it->second;
  };
}

TEST(GetTrueFileName, WindowsPathsTakeTheStoredCase) {
  const auto W = PathStyle::Windows;
  const auto disk = FakeDisk();
  const std::map<std::string, std::string> cases = {
      {"c:\\program files\\x.txt", "C:\\Program Files\\x.txt"},
      {"c:\\w\\x\\a.txt", "C:\\w\\X\\a.txt"},
      {"c:\\progra~1\\x.txt", "C:\\Program Files\\x.txt"},
      // A file just deleted: its own spelling stays, its folders are looked up.
      {"c:\\w\\x\\Gone.TXT", "C:\\w\\X\\Gone.TXT"},
      {" c:\\w\\x\\ ", "C:\\w\\X"},
      // Only trimmed: paths of three characters or fewer, network and relative paths.
      {"C:\\", "C:"},
      {"c:\\", "c:"},
      {"c:", "c:"},
      {"\\\\server\\share\\x\\", "\\\\server\\share\\x"},
      {"w\\x\\a.txt", "w\\x\\a.txt"},
      // An empty component (two separators in a row): the trimmed path as given.
      {"c:\\w\\\\x\\a.txt", "c:\\w\\\\x\\a.txt"},
      {"c:\\w\\x\\\\", "c:\\w\\x\\"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(GetTrueFileName(path, W, disk), expected) << path;
}

TEST(CharInSet, OnlyCharactersUpToFF) {
  const CharSet slashes{'/', '\\'};
  EXPECT_TRUE(CharInSet(U'/', slashes));
  EXPECT_TRUE(CharInSet(U'\\', slashes));
  EXPECT_FALSE(CharInSet(U'a', slashes));
  EXPECT_FALSE(CharInSet(U'\u012F', slashes));  // '/' + 0x100
  EXPECT_TRUE(CharInSet(U'\u00FF', CharSet{0xFF}));
}

TEST(SameDirectoryText, WindowsIgnoresCaseOfAToZPosixDoesNot) {
  EXPECT_TRUE(SameDirectoryText("C:\\Data", "c:\\DATA", PathStyle::Windows));
  EXPECT_FALSE(SameDirectoryText("C:\\Daté", "C:\\DATÉ", PathStyle::Windows));
  EXPECT_TRUE(SameDirectoryText("", "", PathStyle::Windows));
  EXPECT_FALSE(SameDirectoryText("", "C:\\", PathStyle::Windows));
  EXPECT_FALSE(SameDirectoryText("/data", "/Data", PathStyle::Posix));
  EXPECT_TRUE(SameDirectoryText("/data", "/data", PathStyle::Posix));
}

}  // namespace
}  // namespace pv
