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
  std::vector<DirectoryRecord> out;
  picture.Rescan(out);
  std::set<std::string> report;
  for (const auto& r : out) report.insert((r.action == DirectoryAction::Added ? "+" : "-") + r.name);
  return report;
}

struct UpkeepCase {
  const char* what;
  std::function<void(const TempDir&)> change;
  DirectoryRecord last;                 // the record that ends the change's records
  std::set<std::string> againstBefore;  // what a re-scan finds against the picture from before
};

// Every change's records are applied to a picture; a re-scan afterwards finds nothing new.
// A second picture, left as it was before the change, shows what the records stood for.
TEST(Win32TreePicture, RecordsKeepThePictureCurrent) {
  using A = DirectoryAction;
  const std::vector<UpkeepCase> cases = {
      {"a renamed folder takes its contents along",
       [](const TempDir& d) { Move(d / "d", d / "d2"); },
       {A::RenamedNewName, "d2"},
       {"-d", "-d\\a.txt", "-d\\e", "-d\\e\\b.txt", "+d2", "+d2\\a.txt", "+d2\\e", "+d2\\e\\b.txt"}},
      {"a file moved to another folder",
       [](const TempDir& d) { Move(d / "d\\e\\b.txt", d / "b.txt"); },
       {A::RenamedNewName, "b.txt"},
       {"-d\\e\\b.txt", "+b.txt"}},
      {"a folder made with a file in it",
       [](const TempDir& d) {
         wintest::MakeDirs(d / "n");
         wintest::WriteFile(d / "n\\x.txt", "");
       },
       {A::Added, "n\\x.txt"},
       {"+n", "+n\\x.txt"}},
      {"a folder removed with everything in it",
       [](const TempDir& d) {
         std::error_code ec;
         std::filesystem::remove_all(std::filesystem::path(win32::Widen(d / "d")), ec);
       },
       {A::Removed, "d"},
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
    auto has = [&](A action, const std::string& name) {
      for (const auto& r : records)
        if (r.action == action && r.name == name) return true;
      return false;
    };
    auto seen = [&] {
      if (has(c.last.action, c.last.name)) return true;
      if (c.last.action != A::RenamedNewName || !has(A::Added, c.last.name)) return false;
      for (const auto& r : records)
        if (r.action == A::Removed) return true;
      return false;
    };
    while (!seen()) {
      ASSERT_EQ(watch->Read(batch, *wake), DirectoryWatch::ReadResult::Batch);
      records.insert(records.end(), batch.records.begin(), batch.records.end());
    }
    kept.Apply(records);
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
  std::vector<DirectoryRecord> records{{DirectoryAction::Removed, "SUB\\report.TXT"}};
  picture.Apply(records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Report(picture), std::set<std::string>{"+Sub\\Report.txt"});
  // Folders were not asked for: their records are dropped, the picture still follows them.
  records = {{DirectoryAction::RenamedOldName, "Sub"}, {DirectoryAction::RenamedNewName, "Other"}};
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "Sub").c_str(), win32::Widen(dir / "Other").c_str()));
  picture.Apply(records);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(Report(picture), std::set<std::string>{});
}

}  // namespace
}  // namespace pv
