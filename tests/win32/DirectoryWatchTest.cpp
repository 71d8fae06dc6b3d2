// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows directory watch on real folders under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/win32/Win32DirectoryWatch.h"
#include "tests/win32/WinTestSupport.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using wintest::TempDir;

// Opens a watch. With `pictureFirst` the tree is read for the picture at once, as the worker does
// before it first waits; without, the first Read reads it.
constexpr ChangeFilter kNames{.fileNames = true, .folderNames = true};
constexpr ChangeFilter kFileNames{.fileNames = true};

std::unique_ptr<Win32DirectoryWatch> OpenWatch(const std::string& dir, ChangeFilter changes = kNames,
                                               bool subTree = true, bool pictureFirst = true) {
  DirectoryWatchOptions options;
  options.directory = dir + "\\";
  options.subTree = subTree;
  options.changeFilter = changes;
  std::vector<DirectoryProblem> problems;
  auto watch = Win32DirectoryWatch::Open(options, &problems);
  EXPECT_TRUE(problems.empty());
  if (watch && pictureFirst) {
    EXPECT_TRUE(watch->BuildPicture(nullptr, /*nothingMadeSinceOpen=*/true));
  }
  return watch;
}

struct Collected {
  std::vector<DirectoryRecord> records;
  int batches = 0;
  bool overflow = false;
  bool ended = false;
  std::vector<bool> presence;  // the watched folder went (false) or is watched again (true)
};

// Reads batches until `done` holds for what was collected, or 10 s pass (the deadline raises the
// wake signal, which ends the blocking read).
bool ReadUntil(DirectoryWatch& watch, Collected& got, const std::function<bool(const Collected&)>& done) {
  auto wake = WakeSignal::Create();
  wintest::Deadline deadline(10s, [&] { wake->Wake(); });
  DirectoryBatch batch;
  while (!done(got)) {
    const auto r = watch.Read(batch, *wake);
    if (r == DirectoryWatch::ReadResult::Ended) {
      got.ended = true;
      return done(got);
    }
    if (r == DirectoryWatch::ReadResult::Woken) return false;
    ++got.batches;
    got.overflow |= batch.overflow;
    if (batch.present) got.presence.push_back(*batch.present);
    got.records.insert(got.records.end(), batch.records.begin(), batch.records.end());
  }
  return true;
}

bool Has(const Collected& got, ChangeKind kind, const std::string& name) {
  for (const auto& r : got.records)
    if (r.kind == kind && r.name == name) return true;
  return false;
}

TEST(Win32DirectoryWatch, AddsDeepInTheTreeComeWithTheirRelativeNames) {
  TempDir dir;
  auto watch = OpenWatch(dir.path());
  ASSERT_TRUE(watch);
  // Folders made after the watch started are covered by the sub-tree watch.
  wintest::MakeDirs(dir / "a\\b\\c");
  wintest::WriteFile(dir / "a\\b\\c\\deep.txt", "x");
  wintest::WriteFile(dir / "top.txt", "x");
  Collected got;
  EXPECT_TRUE(ReadUntil(*watch, got, [](const Collected& g) {
    return Has(g, ChangeKind::Added, "a\\b\\c\\deep.txt") && Has(g, ChangeKind::Added, "top.txt");
  }));
  EXPECT_TRUE(Has(got, ChangeKind::Added, "a")) << "folder names are asked for too";
}

TEST(Win32DirectoryWatch, WithoutTheSubTreeOnlyTheFolderItselfIsWatched) {
  TempDir dir;
  wintest::MakeDirs(dir / "sub");
  auto watch = OpenWatch(dir.path(), kFileNames, /*subTree=*/false);
  ASSERT_TRUE(watch);
  wintest::WriteFile(dir / "sub\\inner.txt", "x");
  wintest::WriteFile(dir / "outer.txt", "x");
  Collected got;
  EXPECT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "outer.txt"); }));
  EXPECT_FALSE(Has(got, ChangeKind::Added, "sub\\inner.txt"));
}

TEST(Win32DirectoryWatch, ARenameIsOneRecordWithTheOldAndTheNewName) {
  TempDir dir;
  wintest::WriteFile(dir / "old name.txt", "x");
  auto watch = OpenWatch(dir.path(), kFileNames);
  ASSERT_TRUE(watch);
  ASSERT_TRUE(
      MoveFileW(win32::Widen(dir / "old name.txt").c_str(), win32::Widen(dir / "新名字.log").c_str()));
  Collected got;
  ASSERT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Renamed, "old name.txt"); }));
  for (const auto& r : got.records) {
    if (r.kind == ChangeKind::Renamed) {
      EXPECT_EQ(r.newName, "新名字.log");
    }
  }
}

TEST(Win32DirectoryWatch, ChangesWhileNoReadIsPendingComeWithTheNextRead) {
  TempDir dir;
  auto watch = OpenWatch(dir.path(), kFileNames);
  ASSERT_TRUE(watch);
  wintest::WriteFile(dir / "first.txt", "x");
  Collected got;
  ASSERT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "first.txt"); }));
  // The batch has been taken; no read is pending until the next Read.
  wintest::WriteFile(dir / "second.txt", "x");
  EXPECT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "second.txt"); }));
}

// The reader is stalled (no Read) while far more changes happen than one read can hold; the
// watch then reads the tree again. Rows: file names only (what the new-file monitor asks for) or
// file and folder names; the picture read before the changes (the usual case) or only at the
// first Read, after them, as when they come while the worker still reads a large tree. Then
// what was made meanwhile is still reported once; what existed and went meanwhile was never
// known, and an entry made shortly before the watch opened may count as made meanwhile.
class Win32DirectoryWatchRescan : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(Win32DirectoryWatchRescan, EverythingChangedDuringAStallIsReportedOnce) {
  const auto [folderNames, pictureFirst] = GetParam();
  TempDir dir;
  wintest::WriteFile(dir / "gone.txt", "x");
  wintest::MakeDirs(dir / "old");
  wintest::WriteFile(dir / "old\\kept.txt", "x");
  auto watch = OpenWatch(dir.path(), {.fileNames = true, .folderNames = folderNames}, true, pictureFirst);
  ASSERT_TRUE(watch);

  std::set<std::string> made;
  const std::string longName(40, 'n');
  for (int i = 0; i < 200; ++i) made.insert(longName + std::to_string(i) + ".txt");
  made.insert("new\\deeper\\inside.txt");
  made.insert("old\\more.txt");
  wintest::MakeDirs(dir / "new\\deeper");
  for (const auto& name : made) wintest::WriteFile(dir / name, "");
  ASSERT_TRUE(DeleteFileW(win32::Widen(dir / "gone.txt").c_str()));

  Collected got;
  const bool all = ReadUntil(*watch, got, [&](const Collected& g) {
    for (const auto& name : made)
      if (!Has(g, ChangeKind::Added, name)) return false;
    return g.overflow && (!pictureFirst || Has(g, ChangeKind::Removed, "gone.txt"));
  });
  if (!all) {
    for (const auto& name : made)
      if (!Has(got, ChangeKind::Added, name)) ADD_FAILURE() << "not reported: " << name;
    for (const auto& r : got.records)
      if (!made.count(r.name)) ADD_FAILURE() << "other: " << static_cast<int>(r.kind) << " " << r.name;
  }
  ASSERT_TRUE(all) << got.records.size() << " records, overflow " << got.overflow;
  // Records still on their way come before those of a change made now.
  wintest::WriteFile(dir / "sentinel.txt", "");
  ASSERT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "sentinel.txt"); }));

  std::map<std::pair<ChangeKind, std::string>, int> count;
  for (const auto& r : got.records) ++count[{r.kind, r.name}];
  for (const auto& name : made) EXPECT_EQ((count[{ChangeKind::Added, name}]), 1) << name;
  if (pictureFirst) {
    EXPECT_EQ((count[{ChangeKind::Removed, "gone.txt"}]), 1);
    EXPECT_EQ((count[{ChangeKind::Added, "old\\kept.txt"}]), 0);
    EXPECT_EQ((count[{ChangeKind::Added, "old"}]), 0);
  }
  EXPECT_LE((count[{ChangeKind::Removed, "gone.txt"}]), 1);
  EXPECT_LE((count[{ChangeKind::Added, "old\\kept.txt"}]), 1);
  const int folders = folderNames ? 1 : 0;
  EXPECT_EQ((count[{ChangeKind::Added, "new"}]), folders);
  EXPECT_EQ((count[{ChangeKind::Added, "new\\deeper"}]), folders);
  if (!folderNames) {
    for (const auto& r : got.records) EXPECT_TRUE(r.name != "new" && r.name != "new\\deeper") << r.name;
  }

  // The read goes on after the re-scan.
  wintest::WriteFile(dir / "later.txt", "");
  EXPECT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "later.txt"); }));
  // Folders made during the stall are followed from now on. That is the system's own sub-tree
  // watch, not ours: Wine's misses a folder made while the host's events of the burst pile up now
  // and then (about one run in 70), and never watches it afterwards, so there it is only told.
  wintest::WriteFile(dir / "new\\later.txt", "");
  const bool followed =
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "new\\later.txt"); });
  if (!wintest::HostProgramsRun()) {  // not Wine
    EXPECT_TRUE(followed) << "a folder made during the stall is not followed";
  } else if (!followed) {
    std::printf("note: Wine left the folder new\\ made during the stall unwatched\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Win32DirectoryWatchRescan,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST(Win32DirectoryWatch, AskingForFileNamesOnlyGivesNoFolderRecords) {
  // (On a fresh tree when Wine left the folder below unwatched.)
  std::unique_ptr<TempDir> tree;
  std::unique_ptr<Win32DirectoryWatch> watch;
  for (int attempt = 0; attempt < 3 && !watch; ++attempt) {
    tree = std::make_unique<TempDir>();
    wintest::MakeDirs(*tree / "before");
    wintest::MakeDirs(*tree / "made\\inner");
    watch = OpenWatch(tree->path(), kFileNames);
    ASSERT_TRUE(watch);
    if (!wintest::SeenWatching(*watch, *tree / "made\\inner")) watch.reset();
  }
  ASSERT_TRUE(watch) << "Wine left a folder unwatched three times";
  const TempDir& dir = *tree;
  wintest::MakeDirs(dir / "fresh");
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "before").c_str(), win32::Widen(dir / "after").c_str()));
  wintest::WriteFile(dir / "made\\inner\\f.txt", "");
  ASSERT_TRUE(RemoveDirectoryW(win32::Widen(dir / "after").c_str()));
  wintest::WriteFile(dir / "last.txt", "");
  Collected got;
  ASSERT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "last.txt"); }));
  std::vector<std::string> names;
  for (const auto& r : got.records) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"made\\inner\\f.txt", "last.txt"}));
}

TEST(Win32DirectoryWatch, TheWakeSignalEndsAWaitAndIsKeptWhenRaisedBeforeIt) {
  TempDir dir;
  auto watch = OpenWatch(dir.path());
  ASSERT_TRUE(watch);
  auto wake = WakeSignal::Create();
  DirectoryBatch batch;
  wake->Wake();
  EXPECT_EQ(watch->Read(batch, *wake), DirectoryWatch::ReadResult::Woken);

  // Raised from another thread while the worker waits on the port: the key-0 packet.
  DirectoryWatch::ReadResult result = DirectoryWatch::ReadResult::Batch;
  std::thread worker([&] { result = watch->Read(batch, *wake); });
  // Whether the worker already waits or not, the raise ends its read.
  wake->Wake();
  worker.join();
  EXPECT_EQ(result, DirectoryWatch::ReadResult::Woken);
  EXPECT_TRUE(batch.records.empty());

  // The read armed before stays pending and still reports.
  wintest::WriteFile(dir / "later.txt", "x");
  Collected got;
  EXPECT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "later.txt"); }));
}

TEST(Win32DirectoryWatch, WaitIdleReturnsOnceRaised) {
  auto wake = WakeSignal::Create();
  std::thread waker([&] { wake->Wake(); });
  wake->WaitIdle();
  waker.join();
  SUCCEED();
}

// Makes files in the watched folder itself until the watch reports one.
bool Watching(DirectoryWatch& watch, const std::string& folder, Collected& got) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string name = "probe" + std::to_string(attempt);
    wintest::WriteFile(folder + "\\" + name, "");
    auto wake = WakeSignal::Create();
    wintest::Deadline deadline(500ms, [&] { wake->Wake(); });
    DirectoryBatch batch;
    while (watch.Read(batch, *wake) == DirectoryWatch::ReadResult::Batch) {
      got.records.insert(got.records.end(), batch.records.begin(), batch.records.end());
      if (Has(got, ChangeKind::Added, name)) return true;
    }
  }
  return false;
}

TEST(Win32DirectoryWatch, AFolderThatIsNotThereIsWatchedOnceItIs) {
  // Missing (and the folder above it too), or a file in its place.
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "a file in its place" : "missing");
    TempDir dir;
    const std::string watched = file ? dir / "w" : dir / "above\\w";
    if (file) wintest::WriteFile(watched, "x");
    auto watch = OpenWatch(watched);
    ASSERT_TRUE(watch);
    if (file) DeleteFileW(win32::Widen(watched).c_str());
    wintest::MakeDirs(watched);
    Collected got;
    ASSERT_TRUE(ReadUntil(*watch, got, [](const Collected& c) { return !c.presence.empty(); }));
    EXPECT_EQ(got.presence, std::vector<bool>{true});
    EXPECT_TRUE(Watching(*watch, watched, got));
  }
}

TEST(Win32DirectoryWatch, AFolderThatGoesIsWaitedForAndWatchedAgain) {
  TempDir dir;
  const std::string watched = dir / "w";
  wintest::MakeDirs(watched);
  auto watch = OpenWatch(watched);
  ASSERT_TRUE(watch);
  Collected got;
  ASSERT_TRUE(Watching(*watch, watched, got));
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(win32::Widen(watched)), ec);
  got = Collected{};
  if (!ReadUntil(*watch, got, [](const Collected& c) { return !c.presence.empty(); }))
    GTEST_SKIP() << "this system does not end the read of a folder that is removed";
  EXPECT_EQ(got.presence, std::vector<bool>{false});
  wintest::MakeDirs(watched);
  ASSERT_TRUE(ReadUntil(*watch, got, [](const Collected& c) { return c.presence.size() >= 2; }));
  EXPECT_EQ(got.presence, (std::vector<bool>{false, true}));
  EXPECT_TRUE(Watching(*watch, watched, got));
}

// A watched folder is watched where its path leads now: a link on the way (the folder line itself
// or a folder above it) re-pointed, or removed and a folder made in its place. Nothing more comes
// from the old target; what is made where the path leads now is reported. (Wine shows the host's
// symbolic links to folders as links, but cannot make one: the host's ln makes them.)
TEST(Win32DirectoryWatch, LinksOnTheWayAreFollowedWhenTheyChange) {
  if (!wintest::HostProgramsRun()) GTEST_SKIP() << "links are made by the host's ln, under Wine";
  auto link = [](const std::string& target, const std::string& at) {
    ASSERT_TRUE(
        wintest::RunHostProgram({"/bin/ln", "-sfn", wintest::HostPath(target), wintest::HostPath(at)}))
        << at;
  };
  using Step = std::function<void(const TempDir&)>;
  struct Case {
    const char* name;
    const char* watched;
    Step before;        // the folders and links at the start
    Step change;        // the change of a link on the way
    const char* stale;  // made in the old target afterwards: not reported
  };
  const Case cases[] = {
      {"the line is a link, re-pointed", "w",
       [&](const TempDir& t) {
         wintest::MakeDirs(t / "a");
         wintest::MakeDirs(t / "b");
         link(t / "a", t / "w");
       },
       [&](const TempDir& t) { link(t / "b", t / "w"); }, "a\\stale"},
      {"the line is a link, removed, then a folder made there", "w",
       [&](const TempDir& t) {
         wintest::MakeDirs(t / "a");
         link(t / "a", t / "w");
       },
       [](const TempDir& t) {
         ASSERT_TRUE(wintest::RunHostProgram({"/bin/rm", wintest::HostPath(t / "w")}));
         wintest::MakeDirs(t / "w");
       },
       "a\\stale"},
      {"a folder above it is a link, re-pointed", "up\\w",
       [&](const TempDir& t) {
         wintest::MakeDirs(t / "a\\w");
         wintest::MakeDirs(t / "b\\w");
         link(t / "a", t / "up");
       },
       [&](const TempDir& t) { link(t / "b", t / "up"); }, "a\\w\\stale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // Removed by the host, which does not follow the links (the runtime's own removal would).
    struct RemovedByHost {
      std::string path;
      ~RemovedByHost() { wintest::RunHostProgram({"/bin/rm", "-rf", path}); }
    } removed{wintest::HostPath(t.path())};
    c.before(t);
    const std::string watched = t / c.watched;
    auto watch = OpenWatch(watched);
    ASSERT_TRUE(watch);
    Collected got;
    ASSERT_TRUE(Watching(*watch, watched, got));
    c.change(t);
    // Followed again: watched where the path leads now.
    ASSERT_TRUE(
        ReadUntil(*watch, got, [](const Collected& g) { return !g.presence.empty() && g.presence.back(); }));
    wintest::WriteFile(t / c.stale, "");
    got.records.clear();
    ASSERT_TRUE(Watching(*watch, watched, got));
    EXPECT_FALSE(Has(got, ChangeKind::Added, "stale"));
  }
}

TEST(Win32DirectoryWatch, ClosingWithAReadPendingReturnsPromptly) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) {
    auto watch = OpenWatch(dir.path());
    ASSERT_TRUE(watch);
    watch.reset();  // cancels the pending read and waits for its end
  }
}

// Records built by hand: the walk stops at a record that does not lie wholly inside the bytes.
TEST(Win32DirectoryWatch, DecodingStopsAtTheEndOfTheData) {
  alignas(8) unsigned char buffer[256] = {};
  auto put = [&](std::size_t at, DWORD next, DWORD action, const std::wstring& name) {
    FILE_NOTIFY_INFORMATION info{};
    info.NextEntryOffset = next;
    info.Action = action;
    info.FileNameLength = static_cast<DWORD>(name.size() * 2);
    std::memcpy(buffer + at, &info, offsetof(FILE_NOTIFY_INFORMATION, FileName));
    std::memcpy(buffer + at + offsetof(FILE_NOTIFY_INFORMATION, FileName), name.data(), name.size() * 2);
  };
  put(0, 24, 1, L"a.txt");                    // 12 + 10 bytes, next at 24
  put(24, 32, 4, std::wstring(L"x\xD800y"));  // an unpaired surrogate is kept
  put(56, 0, 5, L"zzzzzzzzzz");               // 12 + 20 bytes: ends at 88

  std::vector<Win32Record> out;
  Win32DirectoryWatch::DecodeRecords(buffer, 88, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "a.txt");
  EXPECT_EQ(out[1].action, static_cast<std::uint32_t>(FILE_ACTION_RENAMED_OLD_NAME));
  EXPECT_EQ(out[1].name, "x\xED\xA0\x80y");
  EXPECT_EQ(win32::Widen(out[1].name), std::wstring(L"x\xD800y"));
  EXPECT_EQ(out[2].name, "zzzzzzzzzz");

  out.clear();
  Win32DirectoryWatch::DecodeRecords(buffer, 87, out);  // the last name is cut off
  EXPECT_EQ(out.size(), 2u);
  out.clear();
  Win32DirectoryWatch::DecodeRecords(buffer, 0, out);
  EXPECT_TRUE(out.empty());
}

// The system's records become changes: the two records of a rename one change with both names,
// half of a rename on its own nothing.
TEST(Win32DirectoryWatch, RecordsBecomeChangesWithRenamesPaired) {
  constexpr std::uint32_t kAdded = FILE_ACTION_ADDED, kRemoved = FILE_ACTION_REMOVED,
                          kModified = FILE_ACTION_MODIFIED, kOld = FILE_ACTION_RENAMED_OLD_NAME,
                          kNew = FILE_ACTION_RENAMED_NEW_NAME;
  using K = ChangeKind;
  struct Case {
    std::vector<Win32Record> records;
    std::vector<DirectoryRecord> expected;
  };
  const Case cases[] = {
      {{{kNew, "x"}, {kAdded, "y"}}, {{K::Added, "y"}}},  // a new name first: ignored
      {{{kOld, "a"}, {kNew, "b"}}, {{K::Renamed, "a", "b"}}},
      {{{kAdded, "a"}, {kNew, "b"}}, {{K::Added, "a"}}},
      {{{kOld, "a"}, {kAdded, "c"}, {kNew, "b"}}, {{K::Added, "c"}}},
      {{{kModified, "m"}, {kRemoved, "r"}}, {{K::Modified, "m"}, {K::Removed, "r"}}},
      {{{7, "odd"}, {kAdded, " \t"}}, {{K::Added, " \t"}}},  // a code this program does not know
      {{{kOld, "a"}}, {}},
  };
  for (const auto& c : cases) {
    std::deque<DirectoryRecord> out;
    Win32DirectoryWatch::ToChanges(c.records, out);
    EXPECT_EQ(std::vector<DirectoryRecord>(out.begin(), out.end()), c.expected);
  }
}

TEST(Win32DirectoryWatch, ChangeFiltersAskForTheirNotifyFilterBits) {
  const std::vector<std::pair<ChangeFilter, DWORD>> cases = {
      {{.security = true}, 0x100},
      {{.fileNames = true, .folderNames = true}, 0x3},
      {{.attributes = true, .size = true, .lastWrite = true}, 0x1C},
      {{.lastAccess = true, .creationTime = true}, 0x60},
      {{}, 0x0},
      {{.fileNames = true,
        .folderNames = true,
        .attributes = true,
        .size = true,
        .lastWrite = true,
        .lastAccess = true,
        .creationTime = true,
        .security = true},
       0x17F},
  };
  for (const auto& [changes, bits] : cases) EXPECT_EQ(Win32DirectoryWatch::NotifyFilter(changes), bits);
}

// Last: Wine sets up the watches of folders below the watched one after the opening, and these
// tests keep it busy for a while.
TEST(Win32DirectoryWatch, AMoveBetweenFoldersIsARemovalAndAnAddition) {
  // Wine sets its watches of folders below the watched one up after the opening, and now and
  // then leaves one out on a busy machine: the moves are made once each folder concerned is
  // known to be watched, on a fresh tree when one was left out.
  std::unique_ptr<TempDir> tree;
  std::unique_ptr<Win32DirectoryWatch> watch;
  for (int attempt = 0; attempt < 3 && !watch; ++attempt) {
    tree = std::make_unique<TempDir>();
    const TempDir& d = *tree;
    wintest::MakeDirs(d / "Downloads");
    wintest::MakeDirs(d / "Documents\\2026");
    wintest::MakeDirs(d / "a\\x\\inner");
    wintest::MakeDirs(d / "b");
    wintest::WriteFile(d / "Downloads\\report.pdf", "x");
    watch = OpenWatch(d.path(), kNames);
    ASSERT_TRUE(watch);
    for (const char* folder : {"Downloads", "Documents\\2026", "a\\x\\inner", "b"})
      if (!wintest::SeenWatching(*watch, d / folder)) {
        watch.reset();
        break;
      }
  }
  ASSERT_TRUE(watch) << "Wine left a folder unwatched three times";
  const TempDir& dir = *tree;
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "Downloads\\report.pdf").c_str(),
                        win32::Widen(dir / "Documents\\2026\\report.pdf").c_str()));
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "a\\x").c_str(), win32::Widen(dir / "b\\x").c_str()));
  wintest::WriteFile(dir / "zz.txt", "x");
  Collected got;
  ASSERT_TRUE(ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "zz.txt"); }));
  std::vector<std::pair<ChangeKind, std::string>> seen;
  for (const auto& r : got.records)
    if (r.name != "zz.txt" && r.name.find("probe") == std::string::npos) seen.emplace_back(r.kind, r.name);
  const std::vector<std::pair<ChangeKind, std::string>> expected = {
      {ChangeKind::Removed, "Downloads\\report.pdf"},
      {ChangeKind::Added, "Documents\\2026\\report.pdf"},
      {ChangeKind::Removed, "a\\x"},
      {ChangeKind::Added, "b\\x"},
  };
  EXPECT_EQ(seen, expected);
}

TEST(Win32DirectoryWatch, NothingInsideALeftOutFolderIsReported) {
  TempDir dir;
  wintest::MakeDirs(dir / "docs\\.git");
  DirectoryWatchOptions options;
  options.directory = dir.path() + "\\";
  options.changeFilter = kNames;
  options.folderFilter = [](std::string_view rel) { return rel.find(".git") == std::string_view::npos; };
  std::vector<DirectoryProblem> problems;
  auto watch = Win32DirectoryWatch::Open(options, &problems);
  ASSERT_TRUE(watch);
  ASSERT_TRUE(watch->BuildPicture(nullptr, true));
  wintest::WriteFile(dir / "docs\\.git\\index", "x");
  wintest::MakeDirs(dir / "docs\\.git\\objects");
  wintest::WriteFile(dir / "docs\\a.txt", "x");
  Collected got;
  ASSERT_TRUE(
      ReadUntil(*watch, got, [](const Collected& g) { return Has(g, ChangeKind::Added, "docs\\a.txt"); }));
  for (const auto& r : got.records) EXPECT_EQ(r.name.find(".git\\"), std::string::npos) << r.name;
}

}  // namespace
}  // namespace pv
