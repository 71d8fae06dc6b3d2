// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/IniFile.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::CodePageGuard;
using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kChinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文

std::string WriteError(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& value) {
  try {
    WriteIniValue(file, section, key, value);
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Profile, MissingFileReadsEmptyAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(ReadIniValue(dir / "sys.ini", "system", "hide"), "");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(Profile, FirstWriteCreatesFileAndSection) {
  TempDir dir;
  WriteIniValue(dir / "sys.ini", "system", "hide", "true");
  EXPECT_EQ(ReadFile(dir / "sys.ini"), "[system]\r\nhide=true\r\n");
  EXPECT_EQ(ReadIniValue(dir / "sys.ini", "system", "hide"), "true");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"sys.ini"});  // no temporary file left
}

TEST(Profile, EmptyValueKeepsTheKey) {
  TempDir dir;
  WriteIniValue(dir / "sys.ini", "system", "everything", "/opt/search");
  WriteIniValue(dir / "sys.ini", "system", "everything", "");
  EXPECT_EQ(ReadFile(dir / "sys.ini"), "[system]\r\neverything=\r\n");
  EXPECT_EQ(ReadIniValue(dir / "sys.ini", "system", "everything"), "");
}

struct ReadCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string value;
};

TEST(Profile, ReadTable) {
  const ReadCase cases[] = {
      {"plain", "[system]\r\nhide=true\r\n", "system", "hide", "true"},
      {"section case", "[System]\r\nhide=true\r\n", "SYSTEM", "hide", "true"},
      {"key case", "[folder]\r\nKey=v\r\n", "Folder", "kEY", "v"},
      {"non-ascii case", "[\xC3\x84rger]\r\n\xC3\x89t\xC3\xA9=v\r\n", "\xC3\xA4RGER", "\xC3\xA9T\xC3\x89",
       "v"},
      {"blanks around names and =", "  [ system ]  \r\n\t hide \t=  true  \r\n", "system", "hide", "true"},
      {"blanks in the query", "[system]\r\nhide=true\r\n", " system ", " hide ", "true"},
      {"double quotes", "[s]\r\nk = \"  two words  \"\r\n", "s", "k", "  two words  "},
      {"single quotes", "[s]\r\nk='x'\r\n", "s", "k", "x"},
      {"unmatched quotes stay", "[s]\r\nk=\"x'\r\n", "s", "k", "\"x'"},
      {"lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
      {"comment is not a key", "[s]\r\n;k=comment\r\n  ; k=too\r\nk=real\r\n", "s", "k", "real"},
      // The Windows functions know no comments: the line reads as the key ";k".
      {"commented line by its own name", "[s]\r\n;k=comment\r\nk=real\r\n", "s", ";k", "comment"},
      {"first duplicate wins", "[s]\r\nk=first\r\nk=second\r\n", "s", "k", "first"},
      {"value holds =", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
      {"lf breaks, no final break", "[s]\nother=1\nk=v", "s", "k", "v"},
      {"lone cr breaks", "[s]\rk=v\r", "s", "k", "v"},
      {"other section", "[other]\r\nk=v\r\n", "s", "k", ""},
      {"key before any section", "k=v\r\n[s]\r\n", "s", "k", ""},
      {"key in the next section", "[s]\r\n[t]\r\nk=v\r\n", "s", "k", ""},
      {"name without =", "[s]\r\nk\r\n", "s", "k", ""},
      {"missing key", "[s]\r\nother=1\r\n", "s", "k", ""},
      {"utf-8 with mark", kBom + "[s]\r\nk=" + kChinese + "\r\n", "s", "k", kChinese},
      {"utf-16le with mark", std::string("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0-N\x87\x65\r\0\n\0", 24), "s", "k",
       kChinese},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "t.ini", c.file);
    EXPECT_EQ(ReadIniValue(dir / "t.ini", c.section, c.key), c.value);
  }
}

TEST(Profile, AtMost2047CharactersComeBack) {
  const std::string fourByte = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::pair<std::string, std::string> cases[] = {
      {std::string(3000, 'a'), std::string(2047, 'a')},
      {std::string(2047, 'a'), std::string(2047, 'a')},
      {std::string(2046, 'a') + fourByte, std::string(2046, 'a')},  // the pair does not fit whole
      {std::string(2045, 'a') + fourByte + "b", std::string(2045, 'a') + fourByte},
  };
  std::string chinese;
  for (int i = 0; i < 2100; ++i) chinese += "\xE4\xB8\xAD";
  TempDir dir;
  for (const auto& [stored, read] : cases) {
    WriteFile(dir / "t.ini", "[s]\r\nk=" + stored + "\r\n");
    EXPECT_EQ(ReadIniValue(dir / "t.ini", "s", "k"), read);
  }
  WriteFile(dir / "t.ini", "[s]\r\nk=" + chinese + "\r\n");
  EXPECT_EQ(ReadIniValue(dir / "t.ini", "s", "k"), chinese.substr(0, 2047 * 3));
}

// A write changes one line, or adds one, and keeps every other byte of the file.
TEST(Profile, WriteKeepsEveryOtherLineByteForByte) {
  const std::string head =
      "; settings\n"
      "\r\n"
      "[Folder]  \r\n"
      "0=Docs#/home/u/docs\r\n"
      "  ; a comment with odd bytes \xFF\xFE\r\n"
      "1 = Music#/home/u/music   \n"
      "\r\n";
  const std::string tail = "[system]\r\nhide=true";  // no final break
  TempDir dir;
  const std::string file = dir / "folder.ini";

  WriteFile(file, head + tail);
  WriteIniValue(file, "folder", "1", "Work#/srv/work");  // replaced, its LF kept, stored name kept
  EXPECT_EQ(ReadFile(file),
            "; settings\n\r\n[Folder]  \r\n0=Docs#/home/u/docs\r\n  ; a comment with odd bytes \xFF\xFE\r\n"
            "1=Work#/srv/work\n\r\n" +
                tail);

  WriteFile(file, head + tail);
  WriteIniValue(file, "FOLDER", "2", "New#/tmp");  // added after the section's last key line
  EXPECT_EQ(ReadFile(file),
            "; settings\n\r\n[Folder]  \r\n0=Docs#/home/u/docs\r\n"
            "  ; a comment with odd bytes \xFF\xFE\r\n1 = Music#/home/u/music   \n2=New#/tmp\r\n\r\n" +
                tail);

  WriteFile(file, head + tail);
  WriteIniValue(file, "system", "showwindow", "false");  // the last line gets a break before the new one
  EXPECT_EQ(ReadFile(file), head + tail + "\r\nshowwindow=false\r\n");

  WriteFile(file, head + tail);
  WriteIniValue(file, "new", "k", "v");  // a new section at the end
  EXPECT_EQ(ReadFile(file), head + tail + "\r\n[new]\r\nk=v\r\n");

  WriteFile(file, "[empty]\r\n; nothing yet\r\n[next]\r\n");
  WriteIniValue(file, "empty", "k", "v");  // a section without keys: right after its header
  EXPECT_EQ(ReadFile(file), "[empty]\r\nk=v\r\n; nothing yet\r\n[next]\r\n");
}

TEST(Profile, ValuesThatWouldNotReadBackAreQuoted) {
  const std::string values[] = {" padded ", "\"quoted\"", "'single'", "\tx", "plain value", "a\"b", "#"};
  TempDir dir;
  for (const auto& v : values) {
    WriteIniValue(dir / "t.ini", "s", "k", v);
    EXPECT_EQ(ReadIniValue(dir / "t.ini", "s", "k"), v);
  }
  WriteIniValue(dir / "t.ini", "s", "k", " x");
  EXPECT_EQ(ReadFile(dir / "t.ini"), "[s]\r\nk=\" x\"\r\n");
}

// A value with a line break would become a second line (and could forge keys); it is refused
// like any other failed write, and the file stays as it was.
TEST(Profile, RefusesWhatWouldBreakTheFile) {
  TempDir dir;
  const std::string file = dir / "sys.ini";
  WriteFile(file, "[system]\r\nhide=false\r\n");
  const std::string expected = "Unable to write to " + file;
  EXPECT_EQ(WriteError(file, "system", "everything", "/x\r\nhide=true"), expected);
  EXPECT_EQ(WriteError(file, "system", "everything", "/x\nhide=true"), expected);
  EXPECT_EQ(WriteError(file, "system", "everything", "/x\r"), expected);
  EXPECT_EQ(WriteError(file, "system", "everything", std::string("a\0b", 3)), expected);
  EXPECT_EQ(WriteError(file, "sys\ntem", "k", "v"), expected);
  EXPECT_EQ(WriteError(file, "system", "a=b", "v"), expected);
  EXPECT_EQ(WriteError(file, "system", "", "v"), expected);
  EXPECT_EQ(WriteError(file, "system", ";k", "v"), expected);
  EXPECT_EQ(WriteError(file, "sys]tem", "k", "v"), expected);
  EXPECT_EQ(ReadFile(file), "[system]\r\nhide=false\r\n");
}

TEST(Profile, UnwritableFolderGivesUnableToWrite) {
  TempDir dir;
  const std::string folder = dir / "app";
  test::MakeDirs(folder);
  const std::string file = folder + "/sys.ini";
  WriteFile(file, "[system]\r\nhide=false\r\n");
  test::MakeReadOnlyFolder(dir.path(), folder);
  EXPECT_EQ(test::RunUnprivileged([&] { return WriteError(file, "system", "hide", "true"); }),
            "Unable to write to " + file);
  EXPECT_EQ(ReadFile(file), "[system]\r\nhide=false\r\n");
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"sys.ini"});

  EXPECT_EQ(WriteError(dir / "missing/sys.ini", "system", "hide", "true"),
            "Unable to write to " + (dir / "missing/sys.ini"));
  test::MakeDirs(dir / "dir.ini");
  EXPECT_EQ(WriteError(dir / "dir.ini", "s", "k", "v"), "Unable to write to " + (dir / "dir.ini"));
}

TEST(Profile, NewFileIsInTheSystemCodePage) {
  TempDir dir;
  {
    CodePageGuard cp("CP1252");
    WriteIniValue(dir / "a.ini", "s", "k", "caf\xC3\xA9");
    EXPECT_EQ(ReadFile(dir / "a.ini"), "[s]\r\nk=caf\xE9\r\n");
    EXPECT_EQ(ReadIniValue(dir / "a.ini", "s", "k"), "caf\xC3\xA9");
  }
  {
    CodePageGuard cp("UTF-8");  // no byte-order mark in a profile file
    WriteIniValue(dir / "b.ini", "s", "k", kChinese);
    EXPECT_EQ(ReadFile(dir / "b.ini"), "[s]\r\nk=" + kChinese + "\r\n");
  }
}

// Text the code page cannot hold turns the file into UTF-8 with a mark instead of "?".
TEST(Profile, UnrepresentableTextKeepsTheFileInUtf8) {
  TempDir dir;
  CodePageGuard cp("CP1252");
  WriteFile(dir / "f.ini", "[folder]\r\n0=Caf\xE9#/srv/caf\xE9\r\n");
  WriteIniValue(dir / "f.ini", "folder", "1", kChinese + "#/srv/" + kChinese);
  EXPECT_EQ(ReadFile(dir / "f.ini"), kBom + "[folder]\r\n0=Caf\xC3\xA9#/srv/caf\xC3\xA9\r\n1=" + kChinese +
                                         "#/srv/" + kChinese + "\r\n");
  EXPECT_EQ(ReadIniValue(dir / "f.ini", "folder", "0"), "Caf\xC3\xA9#/srv/caf\xC3\xA9");
  EXPECT_EQ(ReadIniValue(dir / "f.ini", "folder", "1"), kChinese + "#/srv/" + kChinese);
}

// In a double-byte code page a second byte may look like "]" or "["; names are read whole.
TEST(Profile, DoubleByteNames) {
  TempDir dir;
  CodePageGuard cp("GBK");
  const std::string name = "\xE4\xB9\x9A";  // U+4E5A, GBK 81 5D
  WriteFile(dir / "g.ini", "[\x81\x5D]\r\n\x81\x5B=\xD6\xD0\r\n");
  EXPECT_EQ(ReadIniValue(dir / "g.ini", name, "\xE4\xB9\x95"), "\xE4\xB8\xAD");  // key U+4E55 (81 5B), 中
  WriteIniValue(dir / "g.ini", name, "k", kChinese);
  EXPECT_EQ(ReadFile(dir / "g.ini"), "[\x81\x5D]\r\n\x81\x5B=\xD6\xD0\r\nk=\xD6\xD0\xCE\xC4\r\n");
}

TEST(Profile, UnicodeFilesStayUnicode) {
  TempDir dir;
  const std::string utf16 = std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12);
  WriteFile(dir / "u.ini", utf16);
  WriteIniValue(dir / "u.ini", "S", "k", "\xE4\xB8\xAD");
  EXPECT_EQ(ReadFile(dir / "u.ini"), utf16 + std::string("k\0=\0-N\r\0\n\0", 10));
  WriteFile(dir / "b.ini", kBom + "[s]\r\n");
  WriteIniValue(dir / "b.ini", "s", "k", kChinese);
  EXPECT_EQ(ReadFile(dir / "b.ini"), kBom + "[s]\r\nk=" + kChinese + "\r\n");
}

// A profile that cannot be read (a FIFO, a device, 50 MB, a link that leads nowhere or in a
// circle) reads as empty at once, and a write leaves it as it is and creates nothing.
TEST(Profile, UnreadableFilesReadEmptyAndAreNotWritten) {
  TempDir dir;
  test::MakeDirs(dir / "elsewhere");
  test::MakeFifo(dir / "fifo.ini");
  ASSERT_EQ(symlink("/dev/zero", (dir / "device.ini").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere/x").c_str(), (dir / "dangling.ini").c_str()), 0);
  ASSERT_EQ(symlink("loop.ini", (dir / "loop.ini").c_str()), 0);
  const std::string big = "[system]\r\nhide=true\r\n" + std::string(50u << 20, ';') + "\r\n";
  WriteFile(dir / "big.ini", big);
  for (const char* name : {"fifo.ini", "device.ini", "dangling.ini", "loop.ini", "big.ini"}) {
    SCOPED_TRACE(name);
    const std::string file = dir / name;
    std::string value = "(not read)";
    std::string error;
    ASSERT_TRUE(test::FinishesWithoutWaitingOn(dir / "fifo.ini", [&] {
      value = ReadIniValue(file, "system", "hide");
      error = WriteError(file, "system", "hide", "false");
    }));
    EXPECT_EQ(value, "");
    EXPECT_EQ(error, "Unable to write to " + file);
  }
  EXPECT_EQ(ReadFile(dir / "big.ini"), big);
  EXPECT_TRUE(ListDir(dir / "elsewhere").empty());
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"big.ini", "dangling.ini", "device.ini",
                                                           "elsewhere", "fifo.ini", "loop.ini"}));
}

// The user's read-only profile stays as it is, even where the folder is writable (the system's
// profile functions refuse such a file too); a link to an existing profile is written through.
TEST(Profile, ReadOnlyFilesAreNotReplacedAndLinksAreFollowed) {
  TempDir dir;
  const std::string folder = dir / "app";
  test::MakeDirs(folder);
  const std::string file = folder + "/sys.ini";
  WriteFile(file, "[system]\r\nhide=false\r\n");
  chmod(file.c_str(), 0444);
  test::MakeWritableFolder(dir.path(), folder);
  EXPECT_EQ(test::RunUnprivileged([&] { return WriteError(file, "system", "hide", "true"); }),
            "Unable to write to " + file);
  EXPECT_EQ(ReadFile(file), "[system]\r\nhide=false\r\n");
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"sys.ini"});

  test::MakeDirs(dir / "real");
  WriteFile(dir / "real/folder.ini", "[folder]\r\n0=Docs#/docs\r\n");
  ASSERT_EQ(symlink("real/folder.ini", (dir / "folder.ini").c_str()), 0);
  WriteIniValue(dir / "folder.ini", "folder", "1", "Music#/music");
  EXPECT_EQ(ReadFile(dir / "real/folder.ini"), "[folder]\r\n0=Docs#/docs\r\n1=Music#/music\r\n");
  EXPECT_EQ(ReadIniValue(dir / "folder.ini", "folder", "1"), "Music#/music");
  struct stat st;
  ASSERT_EQ(lstat((dir / "folder.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A file of a million lines, most of them junk, still gives its keys: reading holds no line of
// it beyond the one it looks at.
TEST(Profile, JunkLinesCostNothingButThemselves) {
  TempDir dir;
  std::string junk;
  for (int i = 0; junk.size() < (1u << 20) - 4096; ++i) junk += i % 3 ? "\n" : "\xFF\xFE garbage [ = \r";
  const std::string file = dir / "folder.ini";
  WriteFile(file, "[folder]\r\n0=Docs#/docs\r\n" + junk + "\r\n[system]\r\nhide=true\r\n");
  EXPECT_EQ(ReadIniValue(file, "folder", "0"), "Docs#/docs");
  EXPECT_EQ(ReadIniValue(file, "system", "hide"), "true");
  WriteIniValue(file, "system", "hide", "false");
  EXPECT_EQ(ReadIniValue(file, "system", "hide"), "false");
  EXPECT_EQ(ReadIniValue(file, "folder", "0"), "Docs#/docs");
}

}  // namespace
}  // namespace pv
