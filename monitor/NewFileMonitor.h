// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new-file monitor: starts and stops the watchers of the folder list, follows the files that
// arrive until they are complete, lists each new one at the top of the file list (and shows the
// tip when asked), and runs the list's commands.
//
// It coordinates four rooms: the path rules (which paths are listed), the arrivals (when an
// arriving file is complete), the watcher set (dir.ini → watchers, the reading progress) and the
// file list. Everything here runs on the main thread. Reports are taken at once (the handler
// returns at once, so a burst never blocks the event loop); one main-thread timer, always armed
// for the earliest check of the arrivals, lists what is due (a timer object per arrival would
// cost the event loop more than the checks themselves). Stopping forgets every arrival still
// waiting.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "monitor/Arrivals.h"
#include "monitor/FileList.h"
#include "monitor/MonitorView.h"
#include "monitor/PathRules.h"
#include "monitor/WatcherFactory.h"
#include "monitor/WatcherSet.h"
#include "platform/Shell.h"
#include "platform/Timers.h"

namespace pv {

struct LocalTime {
  int year = 2000;  // full year
  int month = 1;    // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// The local wall-clock time, read when an entry is stamped.
using LocalClock = std::function<LocalTime()>;
LocalClock SystemLocalClock();

// Texts shown by the monitor.
inline constexpr const char* kNoFoldersMessage = "无法开始监听驱动器，请在设置窗口添加监听驱动器！";
inline constexpr const char* kStoppedStatus = "停止提醒！";
inline constexpr const char* kExcludeLaterMessage = "下一个版本更新！";

class NewFileMonitor {
 public:
  NewFileMonitor(Timers& timers, WatcherFactory& watchers, MonitorView& view, Shell& shell,
                 LocalClock clock = SystemLocalClock(), FileFacts& facts = SystemFileFacts());
  ~NewFileMonitor();
  NewFileMonitor(const NewFileMonitor&) = delete;
  NewFileMonitor& operator=(const NewFileMonitor&) = delete;

  // The extension list: extensions without their dot, as loaded from ext.ini at start-up; it
  // applies to the changes reported from then on.
  void SetExtensions(std::vector<std::string> extensions);
  const std::vector<std::string>& Extensions() const { return rules_.Extensions(); }

  // "开始监控": starts one watcher per folder-list entry; with no entry shows the message and
  // stays stopped; when dir.ini cannot be read or no folder can be watched, says why and stays
  // stopped. Does nothing while monitoring runs.
  void Start();
  // "停止监控": releases every watcher, forgets the arrivals, writes "停止提醒！".
  void Stop();
  bool Monitoring() const { return monitoring_; }
  // At exit: releases the watchers, if monitoring runs, and forgets the arrivals; the buttons and
  // the status text are left alone. Safe to call more than once.
  void Shutdown();
  std::size_t WatcherCount() const { return watchers_.Count(); }
  bool TreesBeingRead() const { return watchers_.TreesBeingRead(); }
  std::size_t FoldersRead() const { return watchers_.FoldersRead(); }
  std::size_t TreesRead() const { return watchers_.TreesRead(); }

  // Every watcher's change handler: takes the change into the arrivals at once. watchedDir is
  // the folder-list entry of the watcher (empty: not known, the whole path counts).
  void OnWatcherChange(ChangeKind kind, const std::string& path, const std::string& newPath,
                       const std::string& watchedDir = {});
  // Arrivals not listed yet (waiting for their wait to end, or to be complete).
  std::size_t PendingArrivals() const { return arrivals_.Pending(); }
  // Lists a complete new file: an entry at the top of the list unless an equal one is there
  // (and then the tip, when asked). An existing file without extension is not listed.
  void ListNewFile(const std::string& path);

  // The list commands; all but SaveList and ClearList act on the current entry and do nothing
  // on an empty list or without a current entry.
  void OpenCurrentFile();    // a double click, "打开文件"
  void OpenCurrentFolder();  // "打开文件夹"
  void RemoveCurrent();      // "从列表中删除"
  void ExcludeCurrent();     // "添加到排除列表中": a message only
  void SaveList();           // "保存列表": filelist.txt
  void ClearList();          // "清除列表"
  // Every change of the box "显示提示窗口": stores the option in sys.ini.
  void SetTipOption(bool checked);
  bool TipOptionOn() const { return showTip_; }

  FileList& List() { return list_; }
  const FileList& List() const { return list_; }

  // "yymmdd hh:nn:ss"
  static std::string FormatStamp(const LocalTime& t);

 private:
  void ForgetArrivals();
  // Arms the timer for the earliest check, unless it is armed early enough already.
  void ArmCheckTimer();
  // Lists, in order, every arrival that is due.
  void ListDueArrivals();
  void ReportError(const std::exception& e);

  Timers& timers_;
  MonitorView& view_;
  Shell& shell_;
  LocalClock clock_;

  PathRules rules_;
  Arrivals arrivals_;
  WatcherSet watchers_;
  bool monitoring_ = false;
  Timers::Id checkTimer_ = 0;
  std::chrono::steady_clock::time_point checkTimerDue_{};

  FileList list_;
  bool showTip_ = false;
};

}  // namespace pv
