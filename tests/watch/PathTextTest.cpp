// SPDX-License-Identifier: GPL-3.0-or-later
// Path texts: styles, directory settings, spelling as stored, components.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "watch/PathText.h"

namespace pv {
namespace {

TEST(PathText, WindowsStyle) {
  const auto W = PathStyle::Windows;
  const std::map<std::string, std::pair<std::string, std::string>> cases = {
      // path -> (LastPathComponent, ParentPath)
      {"C:\\a\\b", {"b", "C:\\a"}},
      {"C:\\a", {"a", "C:\\"}},
      {"C:a", {"a", "C:"}},
      {"name", {"name", ""}},
      {"C:\\", {"", "C:\\"}},
      {"\\\\srv\\share\\f", {"f", "\\\\srv\\share"}},
      {"C:\\a\\\\b", {"b", "C:\\a\\\\"}},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(LastPathComponent(path, W), expected.first) << path;
    EXPECT_EQ(ParentPath(path, W), expected.second) << path;
  }
  EXPECT_EQ(NormalizedDirectory("  C:\\dir\\ ", W), "C:\\dir");
  EXPECT_EQ(NormalizedDirectory("C:\\dir/", W), "C:\\dir");
  EXPECT_EQ(NormalizedDirectory("C:\\dir\\\\", W), "C:\\dir\\");
  EXPECT_EQ(NormalizedDirectory("C:\\", W), "C:");
  EXPECT_EQ(NormalizedDirectory("", W), "");
}

TEST(PathText, PosixPathsKeepTheirBytes) {
  const auto P = PathStyle::Posix;
  EXPECT_EQ(LastPathComponent("/a/b c", P), "b c");
  EXPECT_EQ(LastPathComponent("/a/x:y\\z", P), "x:y\\z");
  EXPECT_EQ(ParentPath("/a/b", P), "/a");
  EXPECT_EQ(ParentPath("/a", P), "/");
  EXPECT_EQ(ParentPath("a", P), "");
  EXPECT_EQ(NormalizedDirectory(" /a/b/ ", P), " /a/b/ ");
  EXPECT_EQ(NormalizedDirectory("/a/b/", P), "/a/b");
  EXPECT_EQ(NormalizedDirectory("/", P), "/");
  EXPECT_EQ(SpelledAsStored("/w/Sub/ a\xff.TXT", P), "/w/Sub/ a\xff.TXT");
  EXPECT_EQ(SpelledAsStored("/w/sub/", P), "/w/sub");
  EXPECT_EQ(SpelledAsStored("/w//x", P), "/w//x");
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

TEST(SpelledAsStored, WindowsPathsTakeTheStoredCase) {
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
  for (const auto& [path, expected] : cases) EXPECT_EQ(SpelledAsStored(path, W, disk), expected) << path;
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
