// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hand-driven stand-ins for the monitor's collaborators: watchers whose changes the test reports
// itself, a recording view and a recording shell.
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/FadingTip.h"
#include "monitor/NewFileMonitor.h"
#include "platform/Shell.h"
#include "tests/support/RecordingShell.h"

namespace pv::test {

// A file system as the monitor asks it: nobody writes a file unless told, and files have a size
// of 1 unless told.
class FakeFileFacts : public FileFacts {
 public:
  WriteState Writer(const std::string& path) override {
    auto it = writers.find(path);
    return it == writers.end() ? WriteState::Free : it->second;
  }
  long long Size(const std::string& path) override {
    auto it = sizes.find(path);
    return it == sizes.end() ? 1 : it->second;
  }

  std::map<std::string, WriteState> writers;
  std::map<std::string, long long> sizes;
};

class FakeWatcherFactory : public WatcherFactory {
 public:
  struct Record {
    WatcherSettings settings;
    ChangeHandler onChange;
    NoticeHandler onNotice;
    ReadingHandler onReading;
    bool alive = true;
  };

  FolderState Inspect(const std::string& folder) const override {
    auto it = states.find(folder);
    return it == states.end() ? FolderState::Folder : it->second;
  }

  std::unique_ptr<RunningWatcher> Start(const WatcherSettings& settings, ChangeHandler onChange,
                                        NoticeHandler onNotice, ReadingHandler onReading) override {
    for (const auto& f : failing)
      if (f == settings.watchedDir) throw std::runtime_error("eventfd failed");
    auto rec = std::make_shared<Record>(
        Record{settings, std::move(onChange), std::move(onNotice), std::move(onReading), true});
    records.push_back(rec);
    return std::make_unique<Handle>(rec);
  }

  std::vector<std::shared_ptr<Record>> records;
  // Folders whose watcher cannot start (as when the system's limits are reached).
  std::vector<std::string> failing;
  // What stands at a folder's path (a folder when not named here).
  std::map<std::string, FolderState> states;

  std::size_t Alive() const {
    std::size_t n = 0;
    for (auto& r : records) n += r->alive ? 1 : 0;
    return n;
  }
  // Reports a change from the newest live watcher, as its worker would.
  void Report(ChangeKind op, const std::string& f1, const std::string& f2 = "") {
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      if ((*it)->alive) {
        (*it)->onChange(op, f1, f2);
        return;
      }
  }

 private:
  struct Handle : RunningWatcher {
    explicit Handle(std::shared_ptr<Record> r) : rec(std::move(r)) {}
    ~Handle() override { rec->alive = false; }
    std::shared_ptr<Record> rec;
  };
};

class FakeMonitorView : public MonitorView {
 public:
  struct Tip {
    std::string file, folder;
  };
  int monitorEnabled = -1;  // -1: never set
  int stopEnabled = -1;
  std::vector<std::string> statusTexts;
  std::vector<Tip> tips;

  void SetMonitorButtonEnabled(bool e) override { monitorEnabled = e; }
  void SetStopButtonEnabled(bool e) override { stopEnabled = e; }
  void SetStatusText(const std::string& t) override { statusTexts.push_back(t); }
  std::string StatusText() const override { return statusTexts.empty() ? std::string() : statusTexts.back(); }
  void ShowTip(const std::string& file, const std::string& folder) override {
    tips.push_back({file, folder});
  }
};

}  // namespace pv::test
