// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/NewFileMonitor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "config/SettingsFiles.h"
#include "monitor/PathParts.h"
#include "platform/Dialogs.h"
#include "platform/PathKind.h"

namespace pv {

LocalClock SystemLocalClock() {
  return [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  };
}

NewFileMonitor::NewFileMonitor(Timers& timers, WatcherFactory& watchers, MonitorView& view, Shell& shell,
                               LocalClock clock, FileFacts& facts)
    : timers_(timers),
      view_(view),
      shell_(shell),
      clock_(std::move(clock)),
      arrivals_(rules_, facts),
      watchers_(timers, watchers, view, rules_,
                [this](ChangeKind kind, const std::string& path, const std::string& newPath,
                       const std::string& watchedDir) { OnWatcherChange(kind, path, newPath, watchedDir); }) {
}

NewFileMonitor::~NewFileMonitor() {
  Shutdown();
  list_.SetObserver(nullptr);
}

void NewFileMonitor::Shutdown() {
  ForgetArrivals();
  watchers_.Release();
  monitoring_ = false;
}

void NewFileMonitor::SetExtensions(std::vector<std::string> extensions) {
  rules_.SetExtensions(std::move(extensions));
}

// ---- start and stop --------------------------------------------------------------------------

void NewFileMonitor::Start() {
  if (monitoring_) return;  // only reachable while stopped
  bool started = false;
  try {
    started = watchers_.Start();
  } catch (const std::exception& e) {
    // An unreadable dir.ini, or not one folder could be watched: say why (at start-up once, with
    // the other start-up problems), stay stopped; the watchers made so far are gone again.
    ReportProblem(e.what());
    return;
  }
  if (!started) {
    dialogs().Message(kNoFoldersMessage);
    return;
  }
  monitoring_ = true;
  view_.SetMonitorButtonEnabled(false);
  view_.SetStopButtonEnabled(true);
}

void NewFileMonitor::Stop() {
  view_.SetMonitorButtonEnabled(true);
  view_.SetStopButtonEnabled(false);
  Shutdown();
  view_.SetStatusText(kStoppedStatus);
}

void NewFileMonitor::ForgetArrivals() {
  arrivals_.Clear();
  if (checkTimer_) timers_.cancel(checkTimer_);
  checkTimer_ = 0;
}

// ---- the arrivals ----------------------------------------------------------------------------

void NewFileMonitor::OnWatcherChange(ChangeKind kind, const std::string& path, const std::string& newPath,
                                     const std::string& watchedDir) {
  arrivals_.Take(kind, path, newPath, watchedDir, timers_.now());
  ArmCheckTimer();
}

void NewFileMonitor::ArmCheckTimer() {
  const auto due = arrivals_.NextCheck();
  if (!due) return;
  if (checkTimer_) {
    if (checkTimerDue_ <= *due) return;
    timers_.cancel(checkTimer_);
  }
  checkTimerDue_ = *due;
  const auto left = std::max(*due - timers_.now(), std::chrono::steady_clock::duration::zero());
  checkTimer_ = timers_.singleShot(std::chrono::ceil<Millis>(left), [this] {
    checkTimer_ = 0;
    ListDueArrivals();
  });
}

void NewFileMonitor::ListDueArrivals() {
  for (const DueFile& file : arrivals_.CheckDue(timers_.now())) ListNewFile(file.path);
  ArmCheckTimer();
}

void NewFileMonitor::ListNewFile(const std::string& path) {
  // A name without extension passes an empty line of the extension list; an existing file of
  // that name is still no new document.
  if (FileExtension(path).empty() && KindOfPath(path) == PathKind::File) return;
  const std::string entry = FormatStamp(clock_()) + kNewFileMarker + path;
  if (!list_.InsertFront(entry)) return;
  if (showTip_) view_.ShowTip(path, FolderPart(path));
}

std::string NewFileMonitor::FormatStamp(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d %02d:%02d:%02d", ((t.year % 100) + 100) % 100, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

// ---- the list commands -----------------------------------------------------------------------

void NewFileMonitor::OpenCurrentFile() {
  if (!list_.HasCurrent()) return;
  shell_.open(OpenRequest{EntryPath(list_.At(static_cast<std::size_t>(list_.Current()))), {}});
}

void NewFileMonitor::OpenCurrentFolder() {
  if (!list_.HasCurrent()) return;
  const std::string path = EntryPath(list_.At(static_cast<std::size_t>(list_.Current())));
  shell_.open(OpenRequest{FolderPart(path), {}});
}

void NewFileMonitor::RemoveCurrent() {
  if (!list_.HasCurrent()) return;
  list_.Remove(static_cast<std::size_t>(list_.Current()));
}

void NewFileMonitor::ExcludeCurrent() { dialogs().Message(kExcludeLaterMessage); }

void NewFileMonitor::SaveList() {
  try {
    list_.SaveToFile(ApplicationFolder() + "filelist.txt");
  } catch (const std::exception& e) {
    ReportError(e);
  }
}

void NewFileMonitor::ClearList() { list_.Clear(); }

void NewFileMonitor::SetTipOption(bool checked) {
  showTip_ = checked;
  try {
    WriteIniValue(ApplicationFolder() + "sys.ini", "system", "showwindow", checked ? "true" : "false");
  } catch (const std::exception& e) {
    ReportError(e);
  }
}

// At start-up (the tip option written back) with the other start-up problems; otherwise at once.
void NewFileMonitor::ReportError(const std::exception& e) { ReportProblem(e.what()); }

}  // namespace pv
