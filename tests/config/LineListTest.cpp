// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/ConfigError.h"
#include "config/LineList.h"
#include "platform/AtomicFile.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::CodePageGuard;
using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Items = std::vector<std::string>;

// Expected entries are spelled as UTF-8 whatever a file's own encoding. The two kinds of text
// serve different rows: kCafe fits in CP1252 (é is the single byte E9), while kZhong and kWen do
// not fit there but have two-byte forms in GBK.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kZhong = "\xE4\xB8\xAD";  // 中
const std::string kWen = "\xE6\x96\x87";    // 文
const std::string kCafe = "caf\xC3\xA9";    // café

// One file as raw bytes, with the code page it is read under. `encoding` is what the load must
// record in the list, and a later save takes it as its input.
struct ReadCase {
  const char* name;
  const char* codePage;
  std::string bytes;
  Items items;
  TextEncoding encoding;
};

// A byte-order mark wins over the code page, so the marked rows run under CP1252 and still give
// Chinese text. CR, LF and CR LF each end an entry: "a\rb\r\nc\n\nd" gives a, b, c, an empty entry
// between the two LFs, and d without a final break. "\n\r" is two breaks, because only CR followed
// by LF counts as one.
TEST(LineList, ReadTable) {
  // The UTF-16 rows pass an explicit length because their zero bytes would end a plain literal: 2
  // for the mark, 2 for the first character, 4 for CR LF and 2 for the second character make 10.
  // "a\xFF" is split from "b" because b is a hex digit and would join the escape.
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
    // The guard must stand before the load, which decodes unmarked bytes by the current code page;
    // it ends with the iteration, so no row inherits another's page.
    CodePageGuard cp(c.codePage);
    WriteFile(dir / "list.ini", c.bytes);
    LineList list;
    // A load replaces the entries instead of appending: the empty-file row would otherwise keep
    // "left over".
    list.items = {"left over"};
    list.LoadFromFile(dir / "list.ini");
    EXPECT_EQ(list.items, c.items);
    EXPECT_EQ(list.encoding, c.encoding);
  }
}

// Here `encoding` is only what the list asks for; `bytes` shows what is really written, which may
// be UTF-8 with a mark instead.
struct WriteCase {
  const char* name;
  const char* codePage;
  Items items;
  TextEncoding encoding;
  std::string bytes;
};

// Every entry gets a CR LF, the last one too: three 3-letter entries make 3 * (3 + 2) = 15 bytes.
// Under a UTF-8 code page a list file gets a mark, unlike the profile files, and an empty list
// gives an empty file without a mark in any encoding tried here.
TEST(LineList, WriteTable) {
  // When one entry cannot be held in the wanted encoding, the whole file changes to UTF-8 with a
  // mark, including entries such as kCafe that would have fitted.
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
    // All rows save to the same file, so a save must also drop what a longer earlier one left: the
    // empty-list row follows a marked file and must end at zero bytes.
    list.SaveToFile(dir / "out.txt");
    EXPECT_EQ(ReadFile(dir / "out.txt"), c.bytes);
    // What was written reads back as the same entries.
    LineList again;
    again.LoadFromFile(dir / "out.txt");
    // Only the entries are compared. The encoding may rightly differ after the change to UTF-8:
    // the Chinese row asks for SystemCodePage and its file carries a mark.
    EXPECT_EQ(again.items, c.items);
  }
}

// A file read with a byte-order mark is written back in the same encoding, byte for byte.
TEST(LineList, UnicodeFilesRoundTripExactly) {
  // Each sample ends its lines with CR LF, the last one included, because that is what a save
  // writes; a file with bare LFs would not come back byte for byte.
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
    // The same list object has to be saved, since it carries the encoding from the load; a fresh
    // list with copied items would lose it.
    list.SaveToFile(dir / "g.txt");
    EXPECT_EQ(ReadFile(dir / "g.txt"), bytes);
  }
}

// Users grow their folder lists: 20,000 long folder lines (about 2 MB, more than the other
// settings files may hold) are read whole, up to the list's own limit.
TEST(LineList, LongListsAreReadWholeUpToTheirLimit) {
  TempDir dir;
  Items lines;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    // The index at the end makes each line unique, so a lost, repeated or swapped line shows in
    // the comparison.
    lines.push_back("/srv/共享/部门/项目/" + std::string(60, 'a' + i % 26) + "/" + std::to_string(i));
    bytes += lines.back() + "\r\n";
  }
  // Checks the premise: a file of 1 MiB or less would not show that lists have a larger limit.
  ASSERT_GT(bytes.size(), std::size_t{1} << 20);
  WriteFile(dir / "dir.ini", bytes);
  LineList list;
  list.LoadFromFile(dir / "dir.ini");
  EXPECT_EQ(list.items, lines);

  std::string atLimit = "PDF\n";
  while (atLimit.size() < kLineListLimit) atLimit += std::string(1023, 'x') + '\n';
  // Cuts the text to exactly the limit, wherever that falls in a line, so this checks that the
  // limit itself is still accepted.
  atLimit.resize(kLineListLimit);
  WriteFile(dir / "ext.ini", atLimit);
  list.LoadFromFile(dir / "ext.ini");
  // The list still held the folder lines from the load above, so "PDF" in front also shows that
  // they were replaced.
  EXPECT_EQ(list.items.front(), "PDF");
}

TEST(LineList, MissingFileIsAnErrorNamingThePath) {
  TempDir dir;
  LineList list;
  list.items = {"kept"};
  try {
    list.LoadFromFile(dir / "ext.ini");
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "无法读取设置文件“" + (dir / "ext.ini") + "”：文件不存在");
  }
  // A failed load leaves the entries alone, whereas a successful one replaces them.
  EXPECT_EQ(list.items, Items{"kept"});
}

TEST(LineList, SaveIntoAMissingFolderNamesThePathAndReason) {
  TempDir dir;
  LineList list;
  list.items = {"PDF"};
  try {
    // Saving does not create the missing parent folder. The reason in the message is the system's
    // own error text.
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
  // As root this runs in a child process, where changes to captured variables would be lost to the
  // test; the returned string is the only way back, so the error is turned into text inside.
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
  // A link that leads nowhere is there (and cannot be read), not missing; one to a folder is not
  // a file.
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  // This link points to itself, so resolving it fails without reaching a file, yet it counts as
  // existing. The "." of the next link is resolved from the link's own folder and so names the
  // temporary folder.
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir / "folder").c_str()), 0);
  EXPECT_TRUE(FileExists(dir / "dangling"));
  EXPECT_TRUE(FileExists(dir / "loop"));
  EXPECT_FALSE(FileExists(dir / "folder"));
}

// A list file that cannot be read gives an error naming the file and the reason, at once (a FIFO
// or a device is not waited on, a huge file is not read), and the list keeps what it held.
TEST(LineList, UnreadableFilesAreRefusedWithTheReason) {
  TempDir dir;
  test::MakeFifo(dir / "fifo.ini");
  ASSERT_EQ(symlink("/dev/zero", (dir / "device.ini").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere/x").c_str(), (dir / "dangling.ini").c_str()), 0);
  ASSERT_EQ(symlink("loop.ini", (dir / "loop.ini").c_str()), 0);
  {
    // 50 MB: one short line after another.
    std::string block;
    // A block is 10 entries of 6 bytes and 90 of 7, 690 bytes in all. Whole blocks are appended
    // until 50 MiB is reached, which overshoots by less than one block; the reserve leaves room
    // for that.
    for (int i = 0; i < 100; ++i) block += "EXT" + std::to_string(i) + "\r\n";
    std::string big;
    big.reserve((50u << 20) + block.size());
    while (big.size() < 50u << 20) big += block;
    WriteFile(dir / "big.ini", big);
  }
  struct Case {
    const char* name;
    const char* reason;
  };
  // The reasons tell the cases apart: a dangling link has its own text, not the "文件不存在" of a path
  // where nothing is found.
  const Case cases[] = {
      {"fifo.ini", "不是普通文件（是文件夹、管道、设备或套接字）"},
      {"device.ini", "不是普通文件（是文件夹、管道、设备或套接字）"},
      {"dangling.ini", "链接指向的文件不存在"},
      {"loop.ini", "链接绕成了循环"},
      {"big.ini", "文件大于 16 MB，不是本程序的设置文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineList list;
    list.items = {"kept"};
    // Stays as it is if the load succeeds, so a wrongly accepted file fails the message check
    // below.
    std::string message = "(no error)";
    // The lambda writes to `message` and `list` from another thread; they can be read afterwards
    // because the helper returns only once it has finished. Only the first case opens the FIFO,
    // but the helper needs its path to release a blocked load.
    ASSERT_TRUE(test::FinishesWithoutWaitingOn(dir / "fifo.ini", [&] {
      try {
        list.LoadFromFile(dir / c.name);
      } catch (const ConfigError& e) {
        message = e.what();
      }
    }));
    EXPECT_EQ(message, "无法读取设置文件“" + (dir / c.name) + "”：" + c.reason);
    EXPECT_EQ(list.items, Items{"kept"});
  }
  // The dangling link points into this folder, which was never made; trying to read through the
  // link must not create it.
  EXPECT_FALSE(test::Exists(dir / "elsewhere"));

  WriteFile(dir / "ext.ini", "PDF\r\n");
  chmod((dir / "ext.ini").c_str(), 0);
  // Lets the unprivileged user enter the folder, so that the refusal comes from the file's own
  // mode 0. It follows the write and chmod, as the folder cannot be changed by an ordinary user
  // afterwards.
  test::MakeReadOnlyFolder(dir.path(), dir.path());
  EXPECT_EQ(test::RunUnprivileged([&] {
              try {
                LineList list;
                list.LoadFromFile(dir / "ext.ini");
              } catch (const ConfigError& e) {
                return std::string(e.what());
              }
              return std::string("(no error)");
            }),
            "无法读取设置文件“" + (dir / "ext.ini") + "”：没有读取权限");
}

// Saving through a link to an existing file updates that file; through a link that leads
// nowhere it creates nothing.
TEST(LineList, SaveFollowsOnlyLinksToExistingFiles) {
  TempDir dir;
  test::MakeDirs(dir / "real");
  test::MakeDirs(dir / "elsewhere");
  WriteFile(dir / "real/dir.ini", "/old\r\n");
  ASSERT_EQ(symlink("real/dir.ini", (dir / "dir.ini").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere/x").c_str(), (dir / "ext.ini").c_str()), 0);
  LineList list;
  list.items = {"/new"};
  list.SaveToFile(dir / "dir.ini");
  LineList back;
  // Reads the target by its real path: had the save replaced the link with a new file, "/old"
  // would still be here.
  back.LoadFromFile(dir / "real/dir.ini");
  EXPECT_EQ(back.items, Items{"/new"});
  EXPECT_THROW(list.SaveToFile(dir / "ext.ini"), ConfigError);
  EXPECT_TRUE(ListDir(dir / "elsewhere").empty());
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. Both links must survive, after the
  // save that worked and after the one that was refused.
  ASSERT_EQ(lstat((dir / "dir.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((dir / "ext.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace pv
