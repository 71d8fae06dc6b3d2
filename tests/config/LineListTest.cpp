#include <gtest/gtest.h>

#include "config/LineList.h"
#include "config/Public.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::CodePageGuard;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Items = std::vector<std::string>;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kZhong = "\xE4\xB8\xAD";  // 中
const std::string kWen = "\xE6\x96\x87";    // 文
const std::string kCafe = "caf\xC3\xA9";    // café

struct ReadCase {
  const char* name;
  const char* codePage;
  std::string bytes;
  Items items;
  TextEncoding encoding;
};

TEST(LineList, ReadTable) {
  const ReadCase cases[] = {
      {"crlf", "CP1252", "PDF\r\nTXT\r\nEML\r\n", {"PDF", "TXT", "EML"}, TextEncoding::SystemCodePage},
      {"last line without break", "CP1252", "PDF\nTXT", {"PDF", "TXT"}, TextEncoding::SystemCodePage},
      {"mixed breaks, empty middle",
       "UTF-8",
       "a\rb\r\nc\n\nd",
       {"a", "b", "c", "", "d"},
       TextEncoding::SystemCodePage},
      {"lone break", "UTF-8", "\r\n", {""}, TextEncoding::SystemCodePage},
      {"two breaks", "UTF-8", "\n\r", {"", ""}, TextEncoding::SystemCodePage},
      {"empty file", "UTF-8", "", {}, TextEncoding::SystemCodePage},
      {"nothing trimmed", "UTF-8", "  a \t\r\n", {"  a \t"}, TextEncoding::SystemCodePage},
      {"cp1252", "CP1252", "caf\xE9\r\n", {kCafe}, TextEncoding::SystemCodePage},
      {"gbk", "GBK", "\xD6\xD0\xCE\xC4\r\nx", {kZhong + kWen, "x"}, TextEncoding::SystemCodePage},
      {"utf-8 bytes kept",
       "UTF-8",
       "a\xFF"
       "b\r\n",
       {"a\xFF"
        "b"},
       TextEncoding::SystemCodePage},
      {"utf-8 bom", "CP1252", kBom + kZhong + "\r\n" + kCafe, {kZhong, kCafe}, TextEncoding::Utf8Bom},
      {"bom only", "CP1252", kBom, {}, TextEncoding::Utf8Bom},
      {"utf-16le bom",
       "CP1252",
       std::string("\xFF\xFE-N\r\0\n\0\x87\x65", 10),
       {kZhong, kWen},
       TextEncoding::Utf16LE},
      {"utf-16be bom",
       "CP1252",
       std::string("\xFE\xFFN-\0\r\0\n\x65\x87", 10),
       {kZhong, kWen},
       TextEncoding::Utf16BE},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodePageGuard cp(c.codePage);
    WriteFile(dir / "list.ini", c.bytes);
    LineList list;
    list.items = {"left over"};
    list.LoadFromFile(dir / "list.ini");
    EXPECT_EQ(list.items, c.items);
    EXPECT_EQ(list.encoding, c.encoding);
  }
}

struct WriteCase {
  const char* name;
  const char* codePage;
  Items items;
  TextEncoding encoding;
  std::string bytes;
};

TEST(LineList, WriteTable) {
  const WriteCase cases[] = {
      {"15 bytes in a western code page",
       "CP1252",
       {"PDF", "TXT", "EML"},
       TextEncoding::SystemCodePage,
       "PDF\r\nTXT\r\nEML\r\n"},
      {"utf-8 code page writes a mark",
       "UTF-8",
       {"PDF", "TXT", "EML"},
       TextEncoding::SystemCodePage,
       kBom + "PDF\r\nTXT\r\nEML\r\n"},
      {"empty list, no mark", "UTF-8", {}, TextEncoding::SystemCodePage, ""},
      {"empty list from a unicode file", "CP1252", {}, TextEncoding::Utf16LE, ""},
      {"one empty entry", "CP1252", {""}, TextEncoding::SystemCodePage, "\r\n"},
      {"double-byte code page", "GBK", {kZhong + kWen}, TextEncoding::SystemCodePage, "\xD6\xD0\xCE\xC4\r\n"},
      {"western text in cp1252", "CP1252", {kCafe}, TextEncoding::SystemCodePage, "caf\xE9\r\n"},
      // Text the code page cannot hold is kept, in UTF-8 with a mark, instead of becoming "?".
      {"unrepresentable -> utf-8",
       "CP1252",
       {kZhong + kWen, kCafe},
       TextEncoding::SystemCodePage,
       kBom + kZhong + kWen + "\r\n" + kCafe + "\r\n"},
      {"bytes that are not utf-8 kept", "UTF-8", {"a\xFF"}, TextEncoding::SystemCodePage, kBom + "a\xFF\r\n"},
      {"utf-8 with mark", "CP1252", {kCafe}, TextEncoding::Utf8Bom, kBom + kCafe + "\r\n"},
      {"utf-16le", "CP1252", {kZhong}, TextEncoding::Utf16LE, std::string("\xFF\xFE-N\r\0\n\0", 8)},
      {"utf-16be", "CP1252", {kZhong}, TextEncoding::Utf16BE, std::string("\xFE\xFFN-\0\r\0\n", 8)},
      {"utf-16 cannot hold stray bytes", "CP1252", {"a\xFF"}, TextEncoding::Utf16LE, kBom + "a\xFF\r\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodePageGuard cp(c.codePage);
    LineList list;
    list.items = c.items;
    list.encoding = c.encoding;
    list.SaveToFile(dir / "out.txt");
    EXPECT_EQ(ReadFile(dir / "out.txt"), c.bytes);
    // What was written reads back as the same entries.
    LineList again;
    again.LoadFromFile(dir / "out.txt");
    EXPECT_EQ(again.items, c.items);
  }
}

// A file read with a byte-order mark is written back in the same encoding, byte for byte.
TEST(LineList, UnicodeFilesRoundTripExactly) {
  const std::string files[] = {
      // UTF-16LE: 中, a surrogate pair (U+1F600), an unpaired high surrogate, CR LF breaks.
      std::string("\xFF\xFE-N\r\0\n\0=\xD8\0\xDE\r\0\n\0\0\xD8x\0\r\0\n\0", 24),
      std::string("\xFE\xFFN-\0\r\0\n\xD8=\xDE\0\0\r\0\n", 16),
      kBom + kZhong + "\r\n\r\n" + "tail\r\n",
  };
  TempDir dir;
  CodePageGuard cp("CP1252");
  for (const auto& bytes : files) {
    WriteFile(dir / "f.txt", bytes);
    LineList list;
    list.LoadFromFile(dir / "f.txt");
    list.SaveToFile(dir / "g.txt");
    EXPECT_EQ(ReadFile(dir / "g.txt"), bytes);
  }
}

TEST(LineList, MissingFileIsAnErrorNamingThePath) {
  TempDir dir;
  LineList list;
  list.items = {"kept"};
  try {
    list.LoadFromFile(dir / "ext.ini");
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + (dir / "ext.ini") + "\". No such file or directory");
  }
  EXPECT_EQ(list.items, Items{"kept"});
}

TEST(LineList, SaveIntoAMissingFolderNamesThePathAndReason) {
  TempDir dir;
  LineList list;
  list.items = {"PDF"};
  try {
    list.SaveToFile(dir / "gone/ext.ini");
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + (dir / "gone/ext.ini") + "\". No such file or directory");
  }
}

TEST(LineList, SaveIntoAReadOnlyFolderKeepsTheOldList) {
  TempDir dir;
  const std::string folder = dir / "app";
  test::MakeDirs(folder);
  WriteFile(folder + "/ext.ini", "PDF\r\n");
  test::MakeReadOnlyFolder(dir.path(), folder);
  const std::string message = test::RunUnprivileged([&] {
    LineList list;
    list.items = {"TXT"};
    try {
      list.SaveToFile(folder + "/ext.ini");
    } catch (const ConfigError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  });
  EXPECT_EQ(message, "Cannot create file \"" + folder + "/ext.ini\". Permission denied");
  EXPECT_EQ(ReadFile(folder + "/ext.ini"), "PDF\r\n");
}

TEST(LineList, FileExists) {
  TempDir dir;
  WriteFile(dir / "f", "");
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace pv
