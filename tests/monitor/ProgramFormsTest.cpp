// SPDX-License-Identifier: GPL-3.0-or-later
// The forms real programs give their files (tests/monitor/forms/*.txt, recorded from the
// programs by the real-programs suite), replayed into the monitor on the fake clock: as Linux
// reports them (the writer's closing told), and as Windows would (no closing told; a file is
// complete once no program has it open for writing). Each final file is listed exactly once,
// complete when listed and within moments of being whole; no scratch, partial or placeholder
// name ever is, however long the replay is left to run afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "monitor/NewFileMonitor.h"
#include "tests/monitor/MonitorFakes.h"
#include "tests/monitor/ProgramForm.h"

namespace pv::test {
namespace {

constexpr const char* kRoot = "/home/user/下载";
// From a file being whole to its entry: the wait (300 to 500 ms), and where the system tells no
// closing, up to one more look at whether a program still writes it.
constexpr Millis kListedWithin{1500};

std::vector<std::string> FormFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(PV_FORMS_DIR))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The file system as the replayed reports leave it: each file's size as last reported, and
// which files a program has open for writing (from its first change to its closing).
class ReplayedFiles : public FileFacts {
 public:
  explicit ReplayedFiles(bool toldClosing) : toldClosing_(toldClosing) {}
  WriteState Writer(const std::string& path) override {
    if (toldClosing_) return WriteState::Unknown;
    return open_.count(path) ? WriteState::Busy : WriteState::Free;
  }
  long long Size(const std::string& path) override {
    auto it = sizes_.find(path);
    return it == sizes_.end() ? -1 : it->second;
  }
  void Apply(const FormReport& r, const std::string& path, const std::string& newPath) {
    const std::string& now = r.op == ChangeKind::Renamed ? newPath : path;
    switch (r.op) {
      case ChangeKind::Added:
      case ChangeKind::Modified:
        open_.insert(path);
        break;
      case ChangeKind::Completed:
        open_.erase(path);
        break;
      case ChangeKind::Renamed:
        sizes_.erase(path);
        if (open_.erase(path)) open_.insert(newPath);
        break;
      case ChangeKind::Removed:
        open_.erase(path);
        break;
    }
    if (r.size < 0 || r.op == ChangeKind::Removed)
      sizes_.erase(now);
    else
      sizes_[now] = r.size;
  }

 private:
  bool toldClosing_;
  std::map<std::string, long long> sizes_;
  std::set<std::string> open_;
};

struct Listing {
  std::string path;
  std::chrono::steady_clock::time_point at;
  long long size;
};

class Listings : public FileListObserver {
 public:
  Listings(FileList& list, Timers& timers, FileFacts& files) : list_(list), timers_(timers), files_(files) {}
  void AfterInsertFront() override {
    const std::string path = EntryPath(list_.At(0));
    all.push_back({path, timers_.now(), files_.Size(path)});
  }
  std::vector<Listing> all;

 private:
  FileList& list_;
  Timers& timers_;
  FileFacts& files_;
};

TEST(ProgramForms, EachFinalFileIsListedOnceCompleteAndNothingElse) {
  const auto files = FormFiles();
  ASSERT_FALSE(files.empty()) << "no fixtures in " << PV_FORMS_DIR;
  for (const auto& file : files) {
    const ProgramForm form = ReadProgramForm(file);
    for (const bool toldClosing : {true, false}) {
      SCOPED_TRACE(file +
                   (toldClosing ? " (closing told, as on Linux): " : " (no closing told, as on Windows): ") +
                   form.title);
      FakeTimers timers;
      FakeWatcherFactory watchers;
      FakeMonitorView view;
      RecordingShell shell;
      ReplayedFiles facts(toldClosing);
      NewFileMonitor monitor(
          timers, watchers, view, shell, [] { return LocalTime{2026, 12, 14, 16, 30, 0}; }, facts);
      monitor.SetExtensions({"PDF", "DOCX"});
      Listings listings(monitor.List(), timers, facts);
      monitor.List().SetObserver(&listings);

      const auto start = timers.now();
      const auto full = [](const std::string& name) { return std::string(kRoot) + "/" + name; };
      for (const auto& r : form.reports) {
        if (timers.now() - start < r.at)
          timers.advance(std::chrono::duration_cast<Millis>(r.at - (timers.now() - start)));
        const std::string path = full(r.name);
        const std::string newPath = r.op == ChangeKind::Renamed ? full(r.newName) : std::string();
        facts.Apply(r, path, newPath);
        if (r.op != ChangeKind::Completed || toldClosing) monitor.OnWatcherChange(r.op, path, newPath, kRoot);
      }
      // Long after: a placeholder kept beside its partial is still not listed.
      timers.advance(kLongest + 2 * kQuiet);
      monitor.List().SetObserver(nullptr);

      std::map<std::string, int> times;
      for (const auto& l : listings.all) ++times[l.path];
      for (const auto& want : form.listed) {
        SCOPED_TRACE(want.name);
        const std::string path = full(want.name);
        EXPECT_EQ(times[path], 1);
        times.erase(path);
        auto l = std::find_if(listings.all.begin(), listings.all.end(),
                              [&](const Listing& x) { return x.path == path; });
        if (l == listings.all.end()) continue;
        EXPECT_EQ(l->size, want.size) << "not complete when listed";
        // Whole: the last report before the entry that closed it, renamed it into place or made it.
        std::optional<Millis> whole;
        for (const auto& r : form.reports) {
          if (start + r.at > l->at) break;
          const std::string& name = r.op == ChangeKind::Renamed ? r.newName : r.name;
          if (name == want.name &&
              (r.op == ChangeKind::Completed || r.op == ChangeKind::Renamed || r.op == ChangeKind::Added))
            whole = r.at;
        }
        ASSERT_TRUE(whole.has_value());
        EXPECT_LE(l->at - (start + *whole), kListedWithin);
      }
      for (const auto& [path, n] : times) ADD_FAILURE() << "listed, but no final file: " << path;
    }
  }
}

}  // namespace
}  // namespace pv::test
