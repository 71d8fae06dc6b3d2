// SPDX-License-Identifier: GPL-3.0-or-later
// The file list model: order, the duplicate test (letter case as file names have it), the
// current entry, the path taken back from an entry.
#include <gtest/gtest.h>

#include "monitor/FileList.h"

namespace pv::test {
namespace {

struct Recorder : FileListObserver {
  std::vector<std::string> log;
  void BeforeInsertFront() override { log.push_back("before-insert"); }
  void AfterInsertFront() override { log.push_back("after-insert"); }
  void BeforeRemove(std::size_t row) override { log.push_back("before-remove " + std::to_string(row)); }
  void AfterRemove() override { log.push_back("after-remove"); }
  void BeforeClear() override { log.push_back("before-clear"); }
  void AfterClear() override { log.push_back("after-clear"); }
};

TEST(FileList, NewestFirstAndDuplicatesAsFileNamesCompare) {
  // Where letter case is ignored (Windows), two entries that differ only in case are one; where
  // it counts (Linux), they name two files.
  struct Case {
    LetterCase names;
    std::vector<std::string> kept;  // newest first
  };
  const Case cases[] = {
      {LetterCase::Ignored, {"211215 14:05:38-新建文件>/d/文档.pdf", "211215 14:05:37-新建文件>/d/Plan.pdf"}},
      {LetterCase::Counted,
       {"211215 14:05:38-新建文件>/d/文档.PDF", "211215 14:05:37-新建文件>/D/PLAN.PDF",
        "211215 14:05:38-新建文件>/d/文档.pdf", "211215 14:05:37-新建文件>/d/Plan.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names == LetterCase::Ignored ? "letter case ignored" : "letter case counts");
    FileList list(c.names);
    Recorder rec;
    list.SetObserver(&rec);
    for (const char* entry : {"211215 14:05:37-新建文件>/d/Plan.pdf", "211215 14:05:38-新建文件>/d/文档.pdf",
                              "211215 14:05:37-新建文件>/D/PLAN.PDF", "211215 14:05:38-新建文件>/d/文档.PDF",
                              "211215 14:05:37-新建文件>/d/Plan.pdf"})
      list.InsertFront(entry);
    EXPECT_EQ(list.Items(), c.kept);
    EXPECT_EQ(list.Contains("211215 14:05:37-新建文件>/d/plan.Pdf"), c.names == LetterCase::Ignored);
    EXPECT_TRUE(list.Contains("211215 14:05:37-新建文件>/d/Plan.pdf"));
    EXPECT_FALSE(list.Contains("211215 14:05:37-新建文件>/d/Plan.pdfx"));
    EXPECT_EQ(rec.log.size(), 2 * c.kept.size());
  }
  // The system's own rule is the default.
#ifdef _WIN32
  EXPECT_EQ(kFileNameCase, LetterCase::Ignored);
#else
  EXPECT_EQ(kFileNameCase, LetterCase::Counted);
#endif
}

TEST(FileList, CurrentEntryFollowsInsertionsAndRemovals) {
  FileList list;
  EXPECT_EQ(list.Current(), -1);
  list.SetCurrent(0);  // nothing to point at
  EXPECT_FALSE(list.HasCurrent());
  for (const char* e : {"c", "b", "a"}) list.InsertFront(e);  // rows a, b, c
  list.SetCurrent(1);
  list.InsertFront("new");  // rows new, a, b, c: still on b
  EXPECT_EQ(list.At(static_cast<std::size_t>(list.Current())), "b");
  list.Remove(0);  // a row above the current one
  EXPECT_EQ(list.At(static_cast<std::size_t>(list.Current())), "b");
  list.Remove(static_cast<std::size_t>(list.Current()));  // the current one: the next row takes over
  EXPECT_EQ(list.At(static_cast<std::size_t>(list.Current())), "c");
  list.Remove(static_cast<std::size_t>(list.Current()));  // the last row: the one before takes over
  EXPECT_EQ(list.At(static_cast<std::size_t>(list.Current())), "a");
  list.Remove(7);  // out of range: ignored
  EXPECT_EQ(list.Count(), 1u);
  list.Remove(0);
  EXPECT_EQ(list.Current(), -1);
  EXPECT_TRUE(list.InsertFront("a"));  // removed entries may come again
}

TEST(FileList, ClearEmptiesTheDuplicateSetToo) {
  FileList list;
  Recorder rec;
  list.InsertFront("x");
  list.SetCurrent(0);
  list.SetObserver(&rec);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Current(), -1);
  EXPECT_TRUE(list.InsertFront("X"));
  EXPECT_EQ(rec.log.front(), "before-clear");
}

TEST(FileList, PathIsEverythingAfterTheFirstGreaterThan) {
  struct Case {
    const char* entry;
    const char* path;
  } cases[] = {
      {"211215 14:05:37-新建文件>/d/docs/plan.docx", "/d/docs/plan.docx"},
      {"211215 14:05:37-新建文件>/d/a>b/c.pdf", "/d/a>b/c.pdf"},
      {"211215 14:05:37-新建文件>/d/ -x/ 文档 .pdf ", "/d/ -x/ 文档 .pdf "},
      {"211215 14:05:37-新建文件>/d/\xff\xfe\x01.pdf", "/d/\xff\xfe\x01.pdf"},
      {"no marker", "no marker"},
      {"ends with>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryPath(c.entry), c.path) << c.entry;
}

// filelist.txt keeps one entry per line: only a path with a line break, or one that begins with
// a double quote, is written quoted; every form reads back as the entry.
TEST(FileList, SavedLinesAreOneLineAndReadBackTheSame) {
  const std::string stamp = "211215 14:05:37-新建文件>";
  const std::pair<std::string, std::string> cases[] = {
      {stamp + "/d/Plan.pdf", stamp + "/d/Plan.pdf"},
      {stamp + "C:\\docs\\a \"b\".pdf", stamp + "C:\\docs\\a \"b\".pdf"},
      {stamp + "/d/two\nlines.pdf", stamp + "\"/d/two\\nlines.pdf\""},
      {stamp + "/d/cr\r\nlf\\.pdf", stamp + "\"/d/cr\\r\\nlf\\\\.pdf\""},
      {stamp + "\"/q.pdf", stamp + "\"\\\"/q.pdf\""},
      {stamp + "\"", stamp + "\"\\\"\""},
      {stamp + "/end\\", stamp + "/end\\"},
      {stamp + "/end\\\n", stamp + "\"/end\\\\\\n\""},
      {stamp, stamp},
      {"no marker\n", "\"no marker\\n\""},
  };
  for (const auto& [entry, line] : cases) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(SavedLine(entry), line);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(EntryFromSavedLine(line), entry);
  }
}

}  // namespace
}  // namespace pv::test
