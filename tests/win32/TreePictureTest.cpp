// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of a watched tree, kept current from the records of a real watch under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "platform/win32/Win32DirectoryWatch.h"
#include "platform/win32/Win32TreePicture.h"
#include "tests/win32/WinTestSupport.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using wintest::TempDir;

void Move(const std::string& from, const std::string& to) {
  ASSERT_TRUE(MoveFileW(win32::Widen(from).c_str(), win32::Widen(to).c_str())) << from;
}

// "+name" for an addition, "-name" for a removal.
std::set<std::string> Report(Win32TreePicture& picture) {
  std::vector<Win32Record> out;
  picture.Rescan(out);
  std::set<std::string> report;
  for (const auto& r : out) report.insert((r.action == FILE_ACTION_ADDED ? "+" : "-") + r.name);
  return report;
}

// The system's records that a watch's changes stand for (a rename as its two records).
std::vector<Win32Record> SystemRecords(const std::vector<DirectoryRecord>& changes) {
  std::vector<Win32Record> out;
  for (const auto& c : changes) {
    switch (c.kind) {
      case ChangeKind::Added:
        out.push_back({FILE_ACTION_ADDED, c.name});
        break;
      case ChangeKind::Removed:
        out.push_back({FILE_ACTION_REMOVED, c.name});
        break;
      case ChangeKind::Modified:
      case ChangeKind::Completed:
        out.push_back({FILE_ACTION_MODIFIED, c.name});
        break;
      case ChangeKind::Renamed:
        out.push_back({FILE_ACTION_RENAMED_OLD_NAME, c.name});
        out.push_back({FILE_ACTION_RENAMED_NEW_NAME, c.newName});
        break;
    }
  }
  return out;
}

struct UpkeepCase {
  const char* what;
  std::function<void(const TempDir&)> change;
  DirectoryRecord last;                 // the change that ends the change's records
  std::set<std::string> againstBefore;  // what a re-scan finds against the picture from before
};

// Every change's records are applied to a picture; a re-scan afterwards finds nothing new.
// A second picture, left as it was before the change, shows what the records stood for.
TEST(Win32TreePicture, RecordsKeepThePictureCurrent) {
  using K = ChangeKind;
  const std::vector<UpkeepCase> cases = {
      {"a renamed folder takes its contents along",
       [](const TempDir& d) { Move(d / "d", d / "d2"); },
       {K::Renamed, "d", "d2"},
       {"-d", "-d\\a.txt", "-d\\e", "-d\\e\\b.txt", "+d2", "+d2\\a.txt", "+d2\\e", "+d2\\e\\b.txt"}},
      {"a file moved to another folder",
       [](const TempDir& d) { Move(d / "d\\e\\b.txt", d / "b.txt"); },
       {K::Renamed, "d\\e\\b.txt", "b.txt"},
       {"-d\\e\\b.txt", "+b.txt"}},
      {"a folder made with a file in it",
       [](const TempDir& d) {
         wintest::MakeDirs(d / "n");
         wintest::WriteFile(d / "n\\x.txt", "");
       },
       {K::Added, "n\\x.txt"},
       {"+n", "+n\\x.txt"}},
      {"a folder removed with everything in it",
       [](const TempDir& d) {
         std::error_code ec;
         std::filesystem::remove_all(std::filesystem::path(win32::Widen(d / "d")), ec);
       },
       {K::Removed, "d"},
       {"-d", "-d\\a.txt", "-d\\e", "-d\\e\\b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folders concerned are watched first (Wine watches them a moment after the opening, and
    // now and then leaves one out: then on a fresh tree).
    std::unique_ptr<TempDir> tree;
    std::unique_ptr<Win32DirectoryWatch> watch;
    DirectoryWatchOptions options;
    for (int attempt = 0; attempt < 3 && !watch; ++attempt) {
      tree = std::make_unique<TempDir>();
      const TempDir& d = *tree;
      wintest::WriteFile(d / "top.txt", "");
      wintest::MakeDirs(d / "d\\e");
      wintest::WriteFile(d / "d\\a.txt", "");
      wintest::WriteFile(d / "d\\e\\b.txt", "");
      options.directory = d.path() + "\\";
      watch = Win32DirectoryWatch::Open(options, nullptr);
      ASSERT_TRUE(watch);
      ASSERT_TRUE(watch->BuildPicture(nullptr, /*nothingMadeSinceOpen=*/true));
      if (!wintest::SeenWatching(*watch, d / "d") || !wintest::SeenWatching(*watch, d / "d\\e"))
        watch.reset();
    }
    ASSERT_TRUE(watch) << "Wine left a folder unwatched three times";
    const TempDir& dir = *tree;
    Win32TreePicture kept(options.directory, true, true, true);
    Win32TreePicture before(options.directory, true, true, true);
    kept.Build();
    before.Build();

    c.change(dir);
    std::vector<DirectoryRecord> records;
    auto wake = WakeSignal::Create();
    wintest::Deadline deadline(10s, [&] { wake->Wake(); });
    DirectoryBatch batch;
    // A move between folders whose two halves the system reports apart comes as a removal and an
    // addition: then both have to be there.
    auto has = [&](K kind, const std::string& name) {
      for (const auto& r : records)
        if (r.kind == kind && (kind == K::Renamed ? r.newName : r.name) == name) return true;
      return false;
    };
    auto seen = [&] {
      if (c.last.kind != K::Renamed) return has(c.last.kind, c.last.name);
      if (has(K::Renamed, c.last.newName)) return true;
      if (!has(K::Added, c.last.newName)) return false;
      for (const auto& r : records)
        if (r.kind == K::Removed) return true;
      return false;
    };
    while (!seen()) {
      ASSERT_EQ(watch->Read(batch, *wake), DirectoryWatch::ReadResult::Batch);
      records.insert(records.end(), batch.records.begin(), batch.records.end());
    }
    std::vector<Win32Record> system = SystemRecords(records);
    kept.Apply(system);
    EXPECT_EQ(Report(kept), std::set<std::string>{});
    EXPECT_EQ(Report(before), c.againstBefore);
  }
}

TEST(Win32TreePicture, NamesMatchWithoutLetterCaseAndAreReportedAsSpelled) {
  TempDir dir;
  wintest::MakeDirs(dir / "Sub");
  wintest::WriteFile(dir / "Sub\\Report.txt", "");
  Win32TreePicture picture(dir.path(), true, true, false);
  picture.Build();
  // A record that spells the name in other letters still finds it.
  std::vector<Win32Record> records{{FILE_ACTION_REMOVED, "SUB\\report.TXT"}};
  picture.Apply(records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Report(picture), std::set<std::string>{"+Sub\\Report.txt"});
  // Folders were not asked for: their records are dropped, the picture still follows them.
  records = {{FILE_ACTION_RENAMED_OLD_NAME, "Sub"}, {FILE_ACTION_RENAMED_NEW_NAME, "Other"}};
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "Sub").c_str(), win32::Widen(dir / "Other").c_str()));
  picture.Apply(records);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(Report(picture), std::set<std::string>{});
}

}  // namespace
}  // namespace pv
