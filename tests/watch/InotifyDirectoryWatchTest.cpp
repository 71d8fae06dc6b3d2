// SPDX-License-Identifier: GPL-3.0-or-later
// The inotify directory watch on real temporary folders.
#include <fcntl.h>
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
#include "platform/linux/InotifyInstance.h"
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

// "added x", ...; a rename as its two names, "old a" and "new b".
void AppendStr(const DirectoryRecord& r, std::vector<std::string>& out) {
  static const char* kinds[] = {"added ", "removed ", "modified ", "old ", "completed "};
  out.push_back(kinds[static_cast<int>(r.kind)] + r.name);
  if (r.kind == ChangeKind::Renamed) out.push_back("new " + r.newName);
}

constexpr ChangeFilter kNames{.fileNames = true, .folderNames = true};

DirectoryWatchOptions Options(const std::string& dir, ChangeFilter changes = kNames, bool subTree = true,
                              std::size_t limit = 0, FolderFilter filter = {}) {
  DirectoryWatchOptions o;
  o.directory = dir;
  o.changeFilter = changes;
  o.subTree = subTree;
  o.watchLimit = limit;
  o.folderFilter = std::move(filter);
  return o;
}

// Reads a watch on the test thread.
class Reader {
 public:
  // Opens the watch on what the test made so far and, unless told otherwise, reads until the
  // reading of the tree after the opening has ended.
  explicit Reader(const std::string& dir, ChangeFilter changes = kNames, bool subTree = true,
                  std::size_t limit = 0)
      : Reader(Options(dir + "/", changes, subTree, limit)) {}
  explicit Reader(const DirectoryWatchOptions& options, bool readTree = true) : wake_(WakeSignal::Create()) {
    test::AfterFixtures();
    watch = InotifyDirectoryWatch::Open(options, &problems);
    if (watch && readTree) ReadTree();
  }

  bool ReadTree() {
    return ReadUntil([&] { return readingDone; });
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
      if (r == DirectoryWatch::ReadResult::Woken) ++wokenUp;
      if (r != DirectoryWatch::ReadResult::Batch) continue;
      ++batches;
      if (batch.overflow) ++overflows;
      for (auto& rec : batch.records) AppendStr(rec, records);
      problems.insert(problems.end(), batch.problems.begin(), batch.problems.end());
      if (batch.present) presence.push_back(*batch.present);
      if (batch.reading) {
        progress.push_back(*batch.reading);
        if (batch.reading->done) readingDone = true;
      }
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
  WakeSignal& Wake() { return *wake_; }

  std::unique_ptr<InotifyDirectoryWatch> watch;
  std::vector<DirectoryProblem> problems;
  std::vector<std::string> records;
  std::vector<DirectoryReading> progress;
  std::vector<bool> presence;  // the watched folder went (false) or came back (true)
  bool readingDone = false;
  int batches = 0;
  int overflows = 0;
  int wokenUp = 0;
  bool ended = false;

 private:
  std::unique_ptr<WakeSignal> wake_;
};

// A tree of `folders` folders below root, `fanOut` below each, level by level; returns their
// paths relative to root, parents first.
std::vector<std::string> MakeTree(const std::string& root, int folders, int fanOut = 10) {
  std::vector<std::string> rels{""};
  for (std::size_t next = 0; static_cast<int>(rels.size()) - 1 < folders; ++next)
    for (int c = 0; c < fanOut && static_cast<int>(rels.size()) - 1 < folders; ++c) {
      std::string rel = rels[next] + "d" + std::to_string(c) + "/";
      MakeDir(root + "/" + rel);
      rels.push_back(std::move(rel));
    }
  rels.erase(rels.begin());
  return rels;
}

TEST(InotifyDirectoryWatch, NothingToWatchOpensNothing) {
  test::TempDir t;
  std::vector<DirectoryProblem> problems;
  EXPECT_EQ(InotifyDirectoryWatch::Open(Options(t.path() + "/", ChangeFilter{}), &problems),
            nullptr);  // no kinds
  EXPECT_THAT(problems, IsEmpty());
}

// ---- the watched folder coming and going -------------------------------------------------------

TEST(InotifyDirectoryWatch, FolderThatIsNotThereIsWatchedAsSoonAsItIs) {
  // How the watched folder is missing at the opening, and how it comes.
  struct Case {
    const char* name;
    std::function<void(const std::string& t)> before;
    std::function<void(const std::string& t)> make;
    const char* watched;  // below t
  };
  const Case cases[] = {
      {"made", [](const std::string&) {}, [](const std::string& t) { MakeDir(t + "/w"); }, "w"},
      {"made with the folders above it", [](const std::string&) {},
       [](const std::string& t) {
         MakeDir(t + "/a");
         MakeDir(t + "/a/b");
         MakeDir(t + "/a/b/w");
       },
       "a/b/w"},
      {"moved in", [](const std::string& t) { MakeDir(t + "/elsewhere"); },
       [](const std::string& t) { Rename(t + "/elsewhere", t + "/w"); }, "w"},
      {"a file at its place replaced by a folder", [](const std::string& t) { Touch(t + "/w"); },
       [](const std::string& t) {
         unlink((t + "/w").c_str());
         MakeDir(t + "/w");
       },
       "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir t;
    c.before(t.path());
    Reader r(t / c.watched);
    ASSERT_NE(r.watch, nullptr);
    EXPECT_FALSE(r.watch->Present());
    EXPECT_THAT(r.problems, IsEmpty());  // whoever named it knows it is not there
    EXPECT_TRUE(r.readingDone);          // nothing to read
    c.make(t.path());
    ASSERT_TRUE(r.ReadUntil([&] { return !r.presence.empty(); }));
    EXPECT_THAT(r.presence, ElementsAre(true));
    ASSERT_TRUE(r.Settle(t / c.watched));
    EXPECT_THAT(r.Without(), IsEmpty());
  }
}

TEST(InotifyDirectoryWatch, FolderThatGoesIsWaitedForAndWatchedAgain) {
  enum How { Removed, MovedAway, RemovedAndMadeAtOnce };
  for (const How how : {Removed, MovedAway, RemovedAndMadeAtOnce}) {
    SCOPED_TRACE(how);
    test::TempDir t;
    MakeDir(t / "w");
    MakeDir(t / "w/sub");
    Touch(t / "w/sub/f");
    Reader r(t / "w");
    if (how == MovedAway)
      Rename(t / "w", t / "away");
    else
      test::RemoveAll(t / "w");
    if (how == RemovedAndMadeAtOnce) {
      MakeDir(t / "w");
      Touch(t / "w/first");  // made before the removal may have been seen: still new
    }
    ASSERT_TRUE(r.ReadUntil([&] { return !r.presence.empty(); }));
    // Its contents went with it (removed, or moved away with it).
    EXPECT_TRUE(r.Has("removed sub/f"));
    EXPECT_TRUE(r.Has("removed sub"));
    if (how != RemovedAndMadeAtOnce) {
      EXPECT_THAT(r.presence, ElementsAre(false));
      EXPECT_FALSE(r.watch->Present());
      // Nothing done in the old folder at its new place is reported.
      if (how == MovedAway) Touch(t / "away/later");
      // Back again: moved back, or made anew.
      if (how == MovedAway)
        Rename(t / "away", t / "w");
      else
        MakeDir(t / "w");
      Touch(t / "w/first");
    }
    ASSERT_TRUE(r.ReadUntil([&] { return r.watch->Present() && r.Has("added first"); }));
    EXPECT_EQ(r.presence.back(), true);
    ASSERT_TRUE(r.Settle(t / "w"));
    // What came back with it is not new, but what was made in it while it was away is.
    EXPECT_FALSE(r.Has("added sub"));
    EXPECT_FALSE(r.Has("added sub/f"));
    EXPECT_EQ(r.Has("added later"), how == MovedAway);
    EXPECT_FALSE(r.ended);
  }
}

// A watched folder is watched where its path leads now: a link on the way (the folder line itself
// or a folder above it) removed, re-pointed or replaced. Nothing more comes from the old target;
// what is made where the path leads now is reported under the path as written.
TEST(InotifyDirectoryWatch, LinksOnTheWayAreFollowedWhenTheyChange) {
  using Step = std::function<void(const std::string&)>;
  auto link = [](const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
  };
  // A link re-pointed as `ln -sfn` does it: a new link renamed over the old one.
  auto repoint = [link](const std::string& target, const std::string& at) {
    link(target, at + ".new");
    Rename(at + ".new", at);
  };
  struct Case {
    const char* name;
    const char* watched;
    Step before;        // the folders and links at the start
    Step change;        // the change of a link on the way
    const char* stale;  // made in the old target afterwards: not reported
  };
  const Case cases[] = {
      {"the line is a link, removed, then a folder made there", "w",
       [&](const std::string& t) { link(t + "/a", t + "/w"); },
       [](const std::string& t) {
         unlink((t + "/w").c_str());
         MakeDir(t + "/w");
       },
       "a/stale"},
      {"the line is a link, re-pointed", "w", [&](const std::string& t) { link(t + "/a", t + "/w"); },
       [&](const std::string& t) { repoint(t + "/b", t + "/w"); }, "a/stale"},
      {"a folder replaced by a link", "w", [](const std::string& t) { MakeDir(t + "/w"); },
       [&](const std::string& t) {
         test::RemoveAll(t + "/w");
         link(t + "/a", t + "/w");
       },
       "b/stale"},
      {"a folder above it is a link, re-pointed", "up/w",
       [&](const std::string& t) {
         MakeDir(t + "/a/w");
         MakeDir(t + "/b/w");
         link(t + "/a", t + "/up");
       },
       [&](const std::string& t) { repoint(t + "/b", t + "/up"); }, "a/w/stale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir t;
    MakeDir(t / "a");
    MakeDir(t / "b");
    c.before(t.path());
    Reader r(t / c.watched);
    ASSERT_NE(r.watch, nullptr);
    ASSERT_TRUE(r.watch->Present());
    // Through the link.
    ASSERT_TRUE(r.Settle(t / c.watched, "through"));
    const std::size_t seen = r.presence.size();
    c.change(t.path());
    // The path was followed again once the folder went (and came) as the watch saw it.
    ASSERT_TRUE(r.ReadUntil([&] { return r.presence.size() > seen && r.watch->Present(); }));
    Touch(t / c.stale);
    ASSERT_TRUE(r.Settle(t / c.watched, "fresh"));
    EXPECT_FALSE(r.Has("added stale"));
    EXPECT_FALSE(r.Has("added w/stale"));
  }
}

TEST(InotifyDirectoryWatch, FileSystemMountedOverTheFolderIsWatchedInstead) {
  test::TempDir t;
  MakeDir(t / "w");
  Touch(t / "w/under");
  Reader r(t / "w");
  if (mount("tmpfs", (t / "w").c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount here";
  // Known from the table of mounts, not from an event of the folder.
  ASSERT_TRUE(r.ReadUntil([&] { return !r.presence.empty(); }));
  EXPECT_TRUE(r.Has("removed under"));  // hidden by the mount
  ASSERT_TRUE(r.Settle(t / "w", "on-the-mount"));
  umount((t / "w").c_str());
  // Unmounted: the folder below is watched again.
  ASSERT_TRUE(r.ReadUntil([&] { return r.presence.size() >= 2; }));
  ASSERT_TRUE(r.Settle(t / "w", "after"));
  EXPECT_FALSE(r.Has("added under"));
  EXPECT_THAT(r.presence, ElementsAre(true, true));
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
  EXPECT_THAT(r.Without(),
              ElementsAre("added sub/a.txt", "old sub/a.txt", "new sub/b.log", "removed sub/b.log",
                          "added c.log", "removed c.log", "added dir", "removed dir"));
}

TEST(InotifyDirectoryWatch, FiltersChooseFoldersAndContentChanges) {
  // File names are always asked for here, for the settling file.
  struct Case {
    const char* name;
    ChangeFilter changes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"file names", {.fileNames = true}, {"added f", "added d/g"}},
      {"folder names", {.fileNames = true, .folderNames = true}, {"added f", "added d", "added d/g"}},
      // Made, written and closed: one modification stands for the events in a row, and each
      // closing after writing tells the file complete.
      {"last write",
       {.fileNames = true, .lastWrite = true},
       {"added f", "completed f", "modified f", "completed f", "added d/g", "completed d/g"}},
      {"attributes", {.fileNames = true, .attributes = true}, {"added f", "modified f", "added d/g"}},
      {"security", {.fileNames = true, .security = true}, {"added f", "modified f", "added d/g"}},
      {"folder names and size",
       {.fileNames = true, .folderNames = true, .size = true},
       {"added f", "modified f", "added d", "added d/g"}},
  };
  for (const auto& c : cases) {
    test::TempDir t;
    Reader r(t.path(), c.changes);
    Touch(t / "f");
    test::WriteFile(t / "f", "content");
    chmod((t / "f").c_str(), 0600);
    MakeDir(t / "d");
    Touch(t / "d/g");
    ASSERT_TRUE(r.Settle(t.path()));
    // (Writes in a row count once when they meet in the queue; a busy machine may hand the first
    // over before the next comes.)
    std::vector<std::string> got = r.Without();
    got.erase(std::unique(got.begin(), got.end(),
                          [](const std::string& a, const std::string& b) {
                            return a == b && a.starts_with("modified ");
                          }),
              got.end());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(InotifyDirectoryWatch, WritesTellWhenAFileIsCompleteAndReplacedNamesAreRemovedFirst) {
  // Names and last writes asked for, as the new-file monitor does.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> before;  // made before the opening
    std::function<void(const std::string&)> act;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"written, then closed",
       [](const std::string&) {},
       [](const std::string& t) {
         const int fd = open((t + "/w").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
         ASSERT_EQ(write(fd, "data", 4), 4);
         close(fd);
       },
       {"added w", "modified w", "completed w"}},
      {"renamed over an existing file",
       [](const std::string& t) { Touch(t + "/old"); },
       [](const std::string& t) {
         Touch(t + "/tmp");
         Rename(t + "/tmp", t + "/old");
       },
       {"added tmp", "completed tmp", "removed old", "old tmp", "new old"}},
      {"moved in from outside the tree, over an existing file",
       [](const std::string& t) {
         MakeDir(t + "/../outside");
         Touch(t + "/../outside/f");
         Touch(t + "/f");
       },
       [](const std::string& t) { Rename(t + "/../outside/f", t + "/f"); },
       {"removed f", "added f", "completed f"}},
      {"moved between two folders of the tree",
       [](const std::string& t) {
         MakeDir(t + "/a");
         MakeDir(t + "/b");
         Touch(t + "/a/f");
       },
       [](const std::string& t) { Rename(t + "/a/f", t + "/b/f"); },
       {"removed a/f", "added b/f", "completed b/f"}},
      {"found in a folder that appears",
       [](const std::string& t) { MakeDir(t + "/../outside"); },
       [](const std::string& t) {
         Touch(t + "/../outside/f");
         Rename(t + "/../outside", t + "/in");
       },
       {"added in/f", "completed in/f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir base;
    MakeDir(base / "t");
    const std::string t = base / "t";
    c.before(t);
    Reader r(t, {.fileNames = true, .lastWrite = true});
    c.act(t);
    ASSERT_TRUE(r.Settle(t));
    EXPECT_EQ(r.Without(), c.expected);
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
  Reader r(t.path(), kNames);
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
    Reader r(dir, kNames);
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

TEST(InotifyDirectoryWatch, WatchLimitLeavesFoldersOutAndSaysHowMany) {
  test::TempDir t;
  for (const char* d : {"a", "b", "c", "d", "d/e"}) MakeDir(t / d);
  Reader r(t.path(), kNames, true, 3);
  ASSERT_NE(r.watch, nullptr);
  EXPECT_EQ(r.watch->WatchCount(), 3u);
  // Told once, when the reading ends, with the number of folders left out (those below the
  // first one left out included).
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, DirectoryProblem::WatchLimit);
  EXPECT_EQ(r.problems[0].folders, 3u);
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
  Reader r(t.path(), kNames, false);
  EXPECT_EQ(r.watch->WatchCount(), 1u);
  Touch(t / "sub/inner");
  MakeDir(t / "new");
  Touch(t / "new/inner");
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_THAT(r.Without(), ElementsAre("added new"));
}

TEST(InotifyDirectoryWatch, OverflowIsMadeUpForByReadingTheTreeAgain) {
  test::TempDir t;
  MakeDir(t / "old");
  for (int i = 0; i < 5; ++i) Touch(t / ("old/o" + std::to_string(i)));
  MakeDir(t / "burst");
  MakeDir(t / "r");
  Touch(t / "r/x");
  Reader r(t.path(), kNames);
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

TEST(InotifyDirectoryWatch, WatchedFolderGoneWhileEventsWereLostIsWaitedFor) {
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
    // (Thousands of events and a tree read again: slow under the sanitizers on a busy machine.)
    // A change of the mount table meanwhile (another program mounting anything) makes the watch
    // look at its folder at once: then the folder's going is told before the loss is read.
    ASSERT_TRUE(r.ReadUntil([&] { return r.Has("removed sub") && r.overflows > 0; }, 30s));
    EXPECT_EQ(r.overflows, 1);
    EXPECT_FALSE(r.presence.empty());
    EXPECT_TRUE(r.Has("removed sub/f"));
    EXPECT_TRUE(r.Has("removed sub"));
    if (!madeAnew) MakeDir(t / "w");
    Touch(t / "w/new");
    ASSERT_TRUE(r.ReadUntil([&] { return r.Has("added new"); }, 30s));
    EXPECT_TRUE(r.watch->Present());
  }
}

// ---- the reading of the tree after the opening ------------------------------------------------

TEST(InotifyDirectoryWatch, OpeningReturnsBeforeTheTreeIsReadAndTheReadingTellsItsProgress) {
  test::TempDir t;
  MakeTree(t.path(), 300);
  Reader r(Options(t.path() + "/"), false);
  ASSERT_NE(r.watch, nullptr);
  EXPECT_EQ(r.watch->WatchCount(), 1u);  // only the folder itself
  EXPECT_TRUE(r.watch->Reading());
  ASSERT_TRUE(r.ReadTree());
  EXPECT_FALSE(r.watch->Reading());
  EXPECT_EQ(r.watch->WatchCount(), 301u);
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.back().folders, 301u);
  EXPECT_TRUE(r.progress.back().done);
  EXPECT_THAT(r.records, IsEmpty());  // nothing was made since the opening
}

TEST(InotifyDirectoryWatch, EverythingMadeWhileTheTreeIsReadIsReportedOnce) {
  test::TempDir t;
  const auto folders = MakeTree(t.path(), 200, 3);  // deep enough: eight levels
  for (const auto& f : folders) Touch(t / (f + "old"));
  Reader r(Options(t.path() + "/"), false);
  ASSERT_NE(r.watch, nullptr);
  // Half way through the walk, a file in every folder (those read, those watched and not read
  // yet, those not watched yet) and a new folder with a file in it below a few of them.
  int seen = 0;
  std::vector<std::string> made;
  r.watch->SetBeforeReadHook([&](const std::string&) {
    if (++seen != 100) return;
    for (const auto& f : folders) {
      Touch(t / (f + "new"));
      made.push_back("added " + f + "new");
    }
    for (const auto& f : {folders[0], folders[150], folders[199]}) {
      MakeDir(t / (f + "fresh"));
      Touch(t / (f + "fresh/inside"));
      made.push_back("added " + f + "fresh");
      made.push_back("added " + f + "fresh/inside");
    }
  });
  ASSERT_TRUE(r.ReadTree());
  ASSERT_TRUE(r.Settle(t.path()));
  std::map<std::string, int> count;
  for (const auto& rec : r.Without()) ++count[rec];
  for (const auto& m : made) EXPECT_EQ(count[m], 1) << m;
  EXPECT_EQ(count.size(), made.size());  // and nothing else: the old files are not new
  // The new folders are watched.
  Touch(t / (folders[150] + "fresh/later"));
  EXPECT_TRUE(r.ReadUntil([&] { return r.Has("added " + folders[150] + "fresh/later"); }));
}

TEST(InotifyDirectoryWatch, WakeSignalBreaksTheReadingOffAtOnceAndAnotherReadGoesOn) {
  test::TempDir t;
  MakeTree(t.path(), 1000);
  Reader r(Options(t.path() + "/"), false);
  int seen = 0;
  r.watch->SetBeforeReadHook([&](const std::string&) {
    if (++seen == 100) r.Wake().Wake();
  });
  DirectoryBatch batch;
  EXPECT_EQ(r.watch->Read(batch, r.Wake()), DirectoryWatch::ReadResult::Woken);
  // Within the few folders between two looks at the signal.
  EXPECT_LT(seen, 100 + 64);
  EXPECT_LT(r.watch->WatchCount(), 100u + 64u);
  ASSERT_TRUE(r.ReadTree());
  EXPECT_EQ(r.watch->WatchCount(), 1001u);
}

TEST(InotifyDirectoryWatch, LeftOutFoldersTakeNoWatchAndReportNothing) {
  test::TempDir outside, t;
  // The watched folder itself lies inside a hidden one: only what is below it is judged.
  const std::string w = t / ".local/share/w";
  test::MakeDirs(w + "/docs/.git/objects/aa");
  test::MakeDirs(w + "/.cache/thumbs");
  Touch(w + "/.cache/thumbs/a.png");
  test::MakeDirs(outside / ".moved/inner");
  Touch(outside / ".moved/inner/x.pdf");
  std::vector<std::string> asked;
  auto filter = [&asked](std::string_view rel) {
    asked.emplace_back(rel);
    return rel.find("/.") == std::string_view::npos && rel[0] != '.';
  };
  Reader r(Options(w + "/", kNames, true, 0, filter));
  ASSERT_NE(r.watch, nullptr);
  EXPECT_EQ(r.watch->WatchCount(), 2u);  // w and docs
  EXPECT_THAT(asked, ::testing::UnorderedElementsAre("docs", "docs/.git", ".cache"));

  // Made later, moved in, made inside: their own names are entries of watched folders; nothing
  // inside them is reported, and they take no watch.
  MakeDir(w + "/.hidden");
  Touch(w + "/.hidden/f.pdf");
  MakeDir(w + "/docs/.svn");
  Touch(w + "/docs/.svn/g.pdf");
  Rename(outside / ".moved", w + "/.moved");
  Touch(w + "/.moved/inner/y.pdf");
  Touch(w + "/.cache/thumbs/b.png");
  ASSERT_TRUE(r.Settle(w));
  EXPECT_THAT(r.Without(), ElementsAre("added .hidden", "added docs/.svn", "added .moved"));
  EXPECT_EQ(r.watch->WatchCount(), 2u);

  // A watched folder renamed to a hidden name loses its watches; a hidden one renamed to a
  // visible name is watched from then on (what is inside is not new).
  r.records.clear();
  Rename(w + "/docs", w + "/.docs");
  Rename(w + "/.cache", w + "/cache");
  ASSERT_TRUE(r.Settle(w, "s2"));
  EXPECT_THAT(r.Without("s2"), ElementsAre("old docs", "new .docs", "old .cache", "new cache"));
  EXPECT_EQ(r.watch->WatchCount(), 3u);  // w, cache, cache/thumbs
  Touch(w + "/cache/thumbs/c.png");
  Touch(w + "/.docs/d.pdf");
  ASSERT_TRUE(r.Settle(w, "s3"));
  EXPECT_TRUE(r.Has("added cache/thumbs/c.png"));
  EXPECT_FALSE(r.Has("added .docs/d.pdf"));
}

TEST(InotifyDirectoryWatch, MovesBetweenFoldersAreRemovedAndAddedRenamesStayRenames) {
  test::TempDir t;
  for (const char* d : {"Downloads", "Documents", "Documents/2026", "a", "a/x", "a/x/inner", "b"})
    MakeDir(t / d);
  Touch(t / "Downloads/report.pdf");
  Touch(t / "a/x/inner/old.txt");
  Reader r(t.path());
  Rename(t / "Downloads/report.pdf", t / "Documents/2026/report.pdf");
  Rename(t / "a/x", t / "b/x");  // a folder: the folder itself, not what is inside
  Rename(t / "b/x", t / "b/y");  // a change of name inside one folder
  ASSERT_TRUE(r.Settle(t.path()));
  EXPECT_THAT(r.Without(), ElementsAre("removed Downloads/report.pdf", "added Documents/2026/report.pdf",
                                       "removed a/x", "added b/x", "old b/x", "new b/y"));
  // The moved folder kept its watches.
  EXPECT_EQ(r.watch->WatchCount(), 8u);
  Touch(t / "b/y/inner/new.txt");
  EXPECT_TRUE(r.ReadUntil([&] { return r.Has("added b/y/inner/new.txt"); }));
}

// ---- the shared instance -------------------------------------------------------------------

TEST(InotifyDirectoryWatch, OneInstanceServesEveryWatchBeyondTheInstanceLimit) {
  // More watched trees than the usual limit of 128 instances per user.
  test::TempDir t;
  constexpr int kTrees = 140;
  for (int i = 0; i < kTrees; ++i) MakeDir(t / ("w" + std::to_string(i)));
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < kTrees; ++i) {
    readers.push_back(std::make_unique<Reader>(t / ("w" + std::to_string(i))));
    ASSERT_NE(readers.back()->watch, nullptr) << i;
  }
  EXPECT_EQ(test::CountInotify().instances, 1);
  for (int i = 0; i < kTrees; ++i) Touch(t / ("w" + std::to_string(i) + "/f"));
  for (auto& r : readers) EXPECT_TRUE(r->ReadUntil([&] { return r->Has("added f"); }));
}

TEST(InotifyDirectoryWatch, TreesSharingFoldersEachGetTheirEvents) {
  test::TempDir t;
  MakeDir(t / "sub");
  auto outer = std::make_unique<Reader>(t.path());
  Reader inner(t / "sub");
  Touch(t / "sub/f");
  ASSERT_TRUE(outer->ReadUntil([&] { return outer->Has("added sub/f"); }));
  ASSERT_TRUE(inner.ReadUntil([&] { return inner.Has("added f"); }));
  // The outer tree lets go; the shared watch stays for the inner one.
  outer.reset();
  Touch(t / "sub/g");
  EXPECT_TRUE(inner.ReadUntil([&] { return inner.Has("added g"); }));
  EXPECT_TRUE(test::WaitFor([] { return test::CountInotify().watches == 1; }));
}

TEST(InotifyDirectoryWatch, WatchReserveIsLeftToOtherPrograms) {
  InotifyInstance::SetSystemLimitForTests(1000);
  struct Restore {
    ~Restore() { InotifyInstance::SetSystemLimitForTests(0); }
  } restore;
  EXPECT_EQ(InotifyInstance::WatchCap(1000), 500u);
  EXPECT_EQ(InotifyInstance::WatchCap(8192), 6144u);
  EXPECT_EQ(InotifyInstance::WatchCap(192530), 173277u);
  test::TempDir t;
  MakeTree(t.path(), 600);
  Reader r(t.path());
  ASSERT_NE(r.watch, nullptr);
  EXPECT_EQ(r.watch->WatchCount(), 500u);
  EXPECT_EQ(test::CountInotify().watches, 500);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, DirectoryProblem::WatchLimit);
  EXPECT_EQ(r.problems[0].folders, 101u);  // the other 101 folders of the 601
  EXPECT_EQ(r.problems[0].limit, 1000u);
  // Later folders find the reserve kept as well, and are named.
  r.problems.clear();
  MakeDir(t / "later");
  ASSERT_TRUE(r.Settle(t.path()));
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].path, t / "later");
  EXPECT_EQ(test::CountInotify().watches, 500);
}

}  // namespace
}  // namespace pv
