// The inotify directory watch on real temporary folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/InotifyDirectoryWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/watch/WatchTestSupport.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::MakeDir;
using test::Rename;
using test::Touch;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Str(const DirectoryRecord& r) {
  static const char* kinds[] = {"?", "added ", "removed ", "modified ", "old ", "new "};
  return kinds[static_cast<int>(r.action)] + r.name;
}

// Reads a watch on the test thread.
class Reader {
 public:
  explicit Reader(const std::string& dir, std::uint32_t flags = 0x3, bool subTree = true,
                  std::size_t limit = 0)
      : wake_(WakeSignal::Create()) {
    watch = InotifyDirectoryWatch::Open({dir + "/", subTree, flags, limit}, &problems);
  }

  // Reads batches until pred holds, the watch ends or the deadline passes; a watchdog raises the
  // wake signal at the deadline.
  bool ReadUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 10s) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> timedOut{false};
    std::thread dog([&] {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, deadline, [&] { return done; })) {
        timedOut = true;
        wake_->Wake();
      }
    });
    while (!pred() && !timedOut && !ended) {
      DirectoryBatch batch;
      const auto r = watch->Read(batch, *wake_);
      if (r == DirectoryWatch::ReadResult::Ended) ended = true;
      if (r != DirectoryWatch::ReadResult::Batch) continue;
      ++batches;
      if (batch.overflow) ++overflows;
      for (auto& rec : batch.records) records.push_back(Str(rec));
      problems.insert(problems.end(), batch.problems.begin(), batch.problems.end());
    }
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_all();
    dog.join();
    wake_->Consume();
    return pred();
  }

  bool Has(const std::string& record) const {
    return std::find(records.begin(), records.end(), record) != records.end();
  }
  // Makes a file and reads until its addition arrives: whatever happened before it has been
  // read by then, as the system keeps the order of events.
  bool Settle(const std::string& dir, const std::string& rel = "zz-settled") {
    Touch(dir + "/" + rel);
    return ReadUntil([&] { return Has("added " + rel); });
  }
  // The records without those of the settling file.
  std::vector<std::string> Without(const std::string& rel = "zz-settled") const {
    std::vector<std::string> r;
    for (auto& s : records)
      if (s.size() < rel.size() + 1 ||
          s.compare(s.size() - rel.size() - 1, std::string::npos, " " + rel) != 0)
        r.push_back(s);
    return r;
  }

  std::unique_ptr<InotifyDirectoryWatch> watch;
  std::vector<DirectoryProblem> problems;
  std::vector<std::string> records;
  int batches = 0;
  int overflows = 0;
  bool ended = false;

 private:
  std::unique_ptr<WakeSignal> wake_;
};

TEST(InotifyDirectoryWatch, MissingDirectoryOpensNothingAndSaysNothing) {
  test::TempDir t;
  std::vector<DirectoryProblem> problems;
  EXPECT_EQ(InotifyDirectoryWatch::Open({t / "missing/", true, 0x3, 0}, &problems), nullptr);
  EXPECT_EQ(InotifyDirectoryWatch::Open({t.path() + "/", true, 0, 0}, &problems), nullptr);  // no kinds
  test::WriteFile(t / "file", "x");
  EXPECT_EQ(InotifyDirectoryWatch::Open({t / "file/", true, 0x3, 0}, &problems), nullptr);
  EXPECT_THAT(problems, IsEmpty());
}

TEST(InotifyDirectoryWatch, NameChangesBecomeRecordsInOrder) {
  test::TempDir t;
  MakeDir(t / "sub");
  Reader r(t.path());
  ASSERT_NE(r.watch, nullptr);
  EXPECT_EQ(r.watch->WatchCount(), 2u);
  Touch(t / "sub/a.txt");
  Rename(t / "sub/a.txt", t / "sub/b.log");
  Rename(t / "sub/b.log", t / "c.log");  // from one folder to another inside the tree
  unlink((t / "c.log").c_str());
  MakeDir(t / "dir");
  rmdir((t / "dir").c_str());
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_THAT(r.Without(), ElementsAre("added sub/a.txt", "old sub/a.txt", "new sub/b.log", "old sub/b.log",
                                       "new c.log", "removed c.log", "added dir", "removed dir"));
}

TEST(InotifyDirectoryWatch, FiltersChooseFoldersAndContentChanges) {
  // File names are always asked for here, for the settling file.
  struct Case {
    std::uint32_t flags;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0x1, {"added f", "added d/g"}},
      {0x2, {"added f", "added d", "added d/g"}},
      // Made, written and closed: one modification stands for the events in a row.
      {0x10, {"added f", "modified f", "added d/g"}},
      {0x4, {"added f", "modified f", "added d/g"}},
      {0x100, {"added f", "modified f", "added d/g"}},
      {0x2 | 0x8, {"added f", "modified f", "added d", "added d/g"}},
  };
  for (const auto& c : cases) {
    test::TempDir t;
    Reader r(t.path(), c.flags | 0x1);
    Touch(t / "f");
    test::WriteFile(t / "f", "content");
    chmod((t / "f").c_str(), 0600);
    MakeDir(t / "d");
    Touch(t / "d/g");
    ASSERT_TRUE(r.Settle(t.path()));
    EXPECT_EQ(r.Without(), c.expected) << "flags " << c.flags;
  }
}

TEST(InotifyDirectoryWatch, NewFolderReportsWhatWasMadeInsideBeforeItsWatch) {
  test::TempDir t;
  Reader r(t.path());
  // All of this happens before the watch reads anything, so no folder below t is watched yet.
  MakeDir(t / "a");
  MakeDir(t / "a/b");
  MakeDir(t / "a/b/c");
  for (const char* f : {"a/1", "a/b/2", "a/b/c/3", "a/b/c/4"}) Touch(t / f);
  ASSERT_TRUE(r.Settle(t.path()));
  auto got = r.Without();
  std::sort(got.begin(), got.end());
  EXPECT_THAT(got, ElementsAre("added a", "added a/1", "added a/b", "added a/b/2", "added a/b/c",
                               "added a/b/c/3", "added a/b/c/4"));
  EXPECT_EQ(r.watch->WatchCount(), 4u);
  // And they are watched from now on.
  Touch(t / "a/b/c/5");
  ASSERT_TRUE(r.ReadUntil([&] { return r.Has("added a/b/c/5"); }));
}

TEST(InotifyDirectoryWatch, FoldersMadeWhileBeingReadAreReportedOnce) {
  test::TempDir t;
  Reader r(t.path(), 0x3);
  constexpr int kFolders = 20, kFiles = 40;
  std::thread maker([&] {
    for (int d = 0; d < kFolders; ++d) {
      const std::string dir = t / ("d" + std::to_string(d));
      MakeDir(dir);
      MakeDir(dir + "/inner");
      for (int f = 0; f < kFiles; ++f) Touch(dir + (f % 2 ? "/inner/f" : "/f") + std::to_string(f));
    }
  });
  const std::size_t expected = kFolders * (2 + kFiles);
  const bool all = r.ReadUntil([&] { return r.records.size() >= expected; });
  maker.join();
  ASSERT_TRUE(r.Settle(t.path())) << "records so far: " << r.records.size();
  EXPECT_TRUE(all);
  auto got = r.Without();
  std::map<std::string, int> seen;
  for (auto& s : got) ++seen[s];
  EXPECT_EQ(seen.size(), expected);
  for (auto& [s, n] : seen) EXPECT_EQ(n, 1) << s;
}

TEST(InotifyDirectoryWatch, FolderMovedInIsWatchedAndMovedOutIsForgotten) {
  test::TempDir outside, t;
  MakeDir(outside / "pkg");
  MakeDir(outside / "pkg/deep");
  Touch(outside / "pkg/deep/x.pdf");
  Reader r(t.path());
  Rename(outside / "pkg", t / "pkg");
  ASSERT_TRUE(r.Settle(t.path(), "s1"));
  auto got = r.Without("s1");
  std::sort(got.begin(), got.end());
  EXPECT_THAT(got, ElementsAre("added pkg", "added pkg/deep", "added pkg/deep/x.pdf"));
  EXPECT_EQ(r.watch->WatchCount(), 3u);

  r.records.clear();
  Rename(t / "pkg", outside / "gone");
  // The move out is known when its other half does not follow.
  ASSERT_TRUE(r.ReadUntil([&] { return r.Has("removed pkg"); }));
  EXPECT_EQ(r.watch->WatchCount(), 1u);
  Touch(outside / "gone/deep/later.pdf");
  ASSERT_TRUE(r.Settle(t.path(), "s2"));
  EXPECT_THAT(r.Without("s2"), ElementsAre("removed pkg"));
}

TEST(InotifyDirectoryWatch, RenamedFolderKeepsItsWatchesUnderTheNewName) {
  test::TempDir t;
  MakeDir(t / "a");
  MakeDir(t / "a/b");
  Reader r(t.path());
  Rename(t / "a", t / "z");
  Touch(t / "z/b/f");
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_THAT(r.Without(), ElementsAre("old a", "new z", "added z/b/f"));
  EXPECT_EQ(r.watch->WatchCount(), 3u);
}

TEST(InotifyDirectoryWatch, FolderMovedIntoANewFolderBeforeItIsReadKeepsItsWatch) {
  test::TempDir t;
  MakeDir(t / "a");
  MakeDir(t / "a/y");
  Reader r(t.path());
  // When the new folder x is read, y is inside already, while the events of its move wait.
  MakeDir(t / "x");
  Rename(t / "a/y", t / "x/y");
  ASSERT_TRUE(r.Settle(t.path(), "s1"));
  EXPECT_THAT(r.Without("s1"), ElementsAre("added x", "added x/y", "removed a/y"));
  EXPECT_EQ(r.watch->WatchCount(), 4u);
  Touch(t / "x/y/f");
  ASSERT_TRUE(r.Settle(t.path(), "s2"));
  EXPECT_TRUE(r.Has("added x/y/f"));
}

TEST(InotifyDirectoryWatch, SymbolicLinksAreNotFollowed) {
  test::TempDir outside, t;
  MakeDir(outside / "target");
  symlink(outside.path().c_str(), (t / "link").c_str());
  Reader r(t.path());
  EXPECT_EQ(r.watch->WatchCount(), 1u);
  Touch(outside / "target/f");
  symlink((outside / "target").c_str(), (t / "link2").c_str());
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_THAT(r.Without(), ElementsAre("added link2"));
  EXPECT_EQ(r.watch->WatchCount(), 1u);
}

TEST(InotifyDirectoryWatch, VirtualFileSystemsAreNotEntered) {
  for (const char* dir : {"/proc", "/sys", "/dev"}) {
    struct stat st;
    if (stat(dir, &st) != 0) continue;
    Reader r(dir, 0x3);
    ASSERT_NE(r.watch, nullptr) << dir;
    EXPECT_EQ(r.watch->WatchCount(), 1u) << dir;
  }
  // Mounted inside a watched tree (needs the right to mount).
  test::TempDir t;
  MakeDir(t / "proc");
  if (mount("proc", (t / "proc").c_str(), "proc", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount here";
  {
    Reader r(t.path());
    EXPECT_EQ(r.watch->WatchCount(), 1u);
  }
  umount((t / "proc").c_str());
}

TEST(InotifyDirectoryWatch, WatchLimitLeavesFoldersOutAndSaysWhich) {
  test::TempDir t;
  for (const char* d : {"a", "b", "c", "d"}) MakeDir(t / d);
  Reader r(t.path(), 0x3, true, 3);
  ASSERT_NE(r.watch, nullptr);
  EXPECT_EQ(r.watch->WatchCount(), 3u);
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].kind, DirectoryProblem::WatchLimit);
  // A folder made later that finds the limit reached is named in a batch.
  r.problems.clear();
  MakeDir(t / "e");
  ASSERT_TRUE(r.Settle(t.path()));
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].path, t / "e");
}

TEST(InotifyDirectoryWatch, UnreadableFolderIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  test::TempDir t;
  MakeDir(t / "locked");
  chmod((t / "locked").c_str(), 0);
  Reader r(t.path());
  ASSERT_NE(r.watch, nullptr);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, DirectoryProblem::Unreadable);
  EXPECT_EQ(r.problems[0].path, t / "locked");
}

TEST(InotifyDirectoryWatch, WithoutSubTreeOnlyTheFolderItself) {
  test::TempDir t;
  MakeDir(t / "sub");
  Reader r(t.path(), 0x3, false);
  EXPECT_EQ(r.watch->WatchCount(), 1u);
  Touch(t / "sub/inner");
  MakeDir(t / "new");
  Touch(t / "new/inner");
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_THAT(r.Without(), ElementsAre("added new"));
}

TEST(InotifyDirectoryWatch, DeletedRootEndsTheWatch) {
  test::TempDir t;
  MakeDir(t / "w");
  MakeDir(t / "w/sub");
  Touch(t / "w/sub/f");
  Reader r(t / "w");
  test::RemoveAll(t / "w");
  ASSERT_TRUE(r.ReadUntil([&] { return r.ended; }));
  EXPECT_TRUE(r.Has("removed sub/f"));
  EXPECT_TRUE(r.Has("removed sub"));
}

TEST(InotifyDirectoryWatch, OverflowIsMadeUpForByReadingTheTreeAgain) {
  test::TempDir t;
  MakeDir(t / "old");
  for (int i = 0; i < 5; ++i) Touch(t / ("old/o" + std::to_string(i)));
  MakeDir(t / "burst");
  MakeDir(t / "r");
  Touch(t / "r/x");
  Reader r(t.path(), 0x3);
  // Nobody reads while more changes happen than the kernel holds.
  const int n = test::MaxQueuedEvents() + 500;
  for (int i = 0; i < n; ++i) Touch(t / ("burst/f" + std::to_string(i)));
  // Lost with the overflow: a folder removed and made anew under its old name.
  test::RemoveAll(t / "r");
  MakeDir(t / "r");
  Touch(t / "r/y");
  // One batch read; then changes after the overflow mark, which the scan will also see.
  ASSERT_TRUE(r.ReadUntil([&] { return r.batches >= 1; }));
  EXPECT_EQ(r.overflows, 0);
  Touch(t / "late");
  unlink((t / "old/o1").c_str());
  MakeDir(t / "newdir");
  Touch(t / "newdir/inside");
  ASSERT_TRUE(r.ReadUntil([&] { return r.overflows > 0 && r.Has("added late"); }));
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_EQ(r.overflows, 1);
  std::map<std::string, int> seen;
  for (auto& s : r.Without()) ++seen[s];
  for (auto& [s, count] : seen) EXPECT_EQ(count, 1) << s;
  int burst = 0;
  for (auto& [s, count] : seen) burst += s.rfind("added burst/f", 0) == 0;
  EXPECT_EQ(burst, n);
  for (const char* s : {"added late", "removed old/o1", "added newdir", "added newdir/inside", "removed r",
                        "added r", "added r/y"})
    EXPECT_EQ(seen[s], 1) << s;
  // The folders found by the scan are watched.
  Touch(t / "newdir/after");
  Touch(t / "r/after");
  ASSERT_TRUE(r.ReadUntil([&] { return r.Has("added newdir/after") && r.Has("added r/after"); }));
  // Nothing is kept for the scan once its events have been read.
  EXPECT_EQ(r.watch->PendingScanNames(), 0u);
}

TEST(InotifyDirectoryWatch, WatchedFolderGoneWhileEventsWereLostEndsTheWatch) {
  for (const bool madeAnew : {false, true}) {
    SCOPED_TRACE(madeAnew ? "made anew under its name" : "removed");
    test::TempDir t;
    MakeDir(t / "w");
    MakeDir(t / "w/sub");
    Touch(t / "w/sub/f");
    Reader r(t / "w");
    const int n = test::MaxQueuedEvents() + 10;
    for (int i = 0; i < n; ++i) Touch(t / ("w/f" + std::to_string(i)));
    test::RemoveAll(t / "w");
    if (madeAnew) MakeDir(t / "w");
    ASSERT_TRUE(r.ReadUntil([&] { return r.ended; }));
    EXPECT_EQ(r.overflows, 1);
    EXPECT_TRUE(r.Has("removed sub/f"));
    EXPECT_TRUE(r.Has("removed sub"));
  }
}

}  // namespace
}  // namespace pv
