#pragma once
// The new-file monitor: the main window's handlers that start and stop the directory watchers,
// judge every change they report, keep the file list and run the list's commands.
//
// Everything here runs on the main thread. A reported change is judged after its own random
// wait of 300 to 500 ms: the handler only notes the change with the moment its wait ends and
// returns at once, so a burst of changes never blocks the event loop. One main-thread timer,
// always armed for the earliest of those moments, judges each change when its own wait has
// ended, in the order the waits end (a timer object per change would cost the event loop more
// than the judgements themselves). Stopping cancels the judgements still waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <unordered_set>
#include <vector>

#include "monitor/FileList.h"
#include "monitor/WatcherFactory.h"
#include "platform/Shell.h"
#include "platform/Timers.h"

namespace pv {

// The controls of the main window that the monitor drives.
class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void SetMonitorButtonEnabled(bool enabled) = 0;   // btnMonitor "开始监控"
  virtual void SetStopButtonEnabled(bool enabled) = 0;      // btnStop "停止监控"
  virtual void SetStatusText(const std::string& text) = 0;  // status-bar panel 3
  virtual std::string StatusText() const = 0;               // what panel 3 says now
  // Hands a new file to the tip window and shows it.
  virtual void ShowFileWindow(const std::string& strFilename, const std::string& strFolder) = 0;
};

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
// Panel 3 when the extension list holds nothing a file name could end with.
inline constexpr const char* kNoExtensionsHint = "扩展名列表为空，不会列出任何新文件：请在“设置”中添加扩展名";
// Panel 3 while the watched trees are being read after a start, followed by the number of
// folders read so far.
inline constexpr const char* kReadingStatus = "正在读取监视的文件夹：已读 ";
// Panel 3 says how far the reading has come at most this often.
inline constexpr Millis kReadingStatusEvery{250};

class TNewFileMonitor {
 public:
  TNewFileMonitor(Timers& timers, WatcherFactory& watchers, MonitorView& view, Shell& shell,
                  LocalClock clock = SystemLocalClock());
  ~TNewFileMonitor();
  TNewFileMonitor(const TNewFileMonitor&) = delete;
  TNewFileMonitor& operator=(const TNewFileMonitor&) = delete;

  // The extension list (lstExt): extensions without their dot, as loaded from ext.ini.
  void SetExtensions(std::vector<std::string> lstExt);
  const std::vector<std::string>& Extensions() const { return lstExt_; }

  // "开始监控": starts one watcher per folder-list entry; with no entry shows the message and
  // stays stopped. Does nothing while monitoring runs.
  void BtnMonitorClick();
  // Builds and starts the watchers into `out`; false when the folder list has no entry. A line
  // that holds a line break or is no full path gets no watcher: panel 3 names it. A folder whose
  // watcher cannot start is left out and reported; throws when dir.ini cannot be read or not one
  // of the folders could be watched.
  bool AddWatcher(std::vector<std::unique_ptr<RunningWatcher>>& out);
  // "停止监控": releases every watcher, cancels waiting judgements, writes "停止提醒！".
  void btnStopClick();
  bool Monitoring() const { return monitoring_; }
  // At exit: releases the watchers, if monitoring runs, and cancels waiting judgements; the
  // buttons and the status text are left alone. Safe to call more than once.
  void Shutdown();
  std::size_t WatcherCount() const { return watchers_.size(); }
  // Whether a watched tree of this start is still being read, and how many folders all of them
  // have read so far.
  bool TreesBeingRead() const { return activeReadings_ > 0; }
  std::size_t FoldersRead() const;
  // How many watchers of this start have finished reading their trees.
  std::size_t TreesRead() const { return readingsEnded_; }

  // Every watcher's change handler: schedules the judgement after a wait of 300 to 500 ms.
  // watchedDir is the folder-list entry of the watcher (empty: not known, the whole path counts).
  void MyWatcherOnChange(TFileOperation FileOperation, const std::string& FileName1,
                         const std::string& FileName2, const std::string& watchedDir = {});
  // Changes reported but not judged yet.
  std::size_t PendingJudgements() const { return pending_.size(); }

  // The list commands; all but the two buttons act on the current entry and do nothing on an
  // empty list or without a current entry.
  void listFilesDblClick();
  void mnuOpenFileClick();
  void mnuOpenFolderClick();
  void mnuRemoveClick();
  void mnuAddExcludeClick();
  void btnSaveListClick();
  void btnClearListClick();
  // Every change of the box "显示提示窗口": stores the option in sys.ini.
  void chbFileWindowClick(bool checked);
  bool TipOptionOn() const { return showTip_; }

  TFileList& FileList() { return list_; }
  const TFileList& FileList() const { return list_; }

  // The judgement of one change once its wait has ended (steps after the wait).
  void JudgeChange(TFileOperation FileOperation, const std::string& strFile1,
                   const std::string& watchedDir = {});
  // Whether a folder part / full path is left out by the path filters. The fixed texts are looked
  // for in the whole path; hidden folders and the trash only below the watched folder (a user may
  // choose to watch a folder inside a hidden one).
  bool PathFiltered(const std::string& strFile1, const std::string& strFilePath,
                    const std::string& watchedDir = {}) const;
  // The folders below watchedDir that the path filters leave out as a whole (on Linux hidden
  // folders and the trash), handed to its watcher so that they are not watched at all; null
  // where there are none.
  FolderFilter LeftOutFolders(const std::string& watchedDir) const;
  // Why a folder-list line cannot be watched (empty when it can).
  static std::string FolderLineProblem(const std::string& line);
  // Whether the extension list holds one entry that a file name could end with.
  bool HasUsableExtension() const;
  // The folder that stands for a missing dir.ini: the user's home folder.
  static std::string DefaultFolder();
  // "yymmdd hh:nn:ss"
  static std::string FormatStamp(const LocalTime& t);
  // The text after the last "." of the last path component; empty when it holds none.
  static std::string FileExtension(const std::string& path);
  // The folder part of a path, up to and including its last "/" (empty when it holds none).
  static std::string FolderPart(const std::string& path);
  static std::string NamePart(const std::string& path);

 private:
  void ReleaseWatchers();
  void CancelPending();
  // Arms the timer for the earliest waiting change, unless it is armed early enough already.
  void ArmJudgementTimer();
  // Judges, in order, every waiting change whose wait has ended.
  void JudgeDueChanges();
  void ShowFileWindow(const std::string& strFileName);
  void OpenCurrentFile();
  void ReportError(const std::exception& e);
  // Panel 3 for notices: while the reading's progress is shown there, the text waits for its end.
  void SetStatus(const std::string& text);
  void OnReading(std::size_t watcher, std::size_t folders, bool done);
  void ShowReading();
  void WriteReading();
  void EndReading(bool restore);

  Timers& timers_;
  WatcherFactory& factory_;
  MonitorView& view_;
  Shell& shell_;
  LocalClock clock_;

  std::vector<std::string> lstExt_;
  std::unordered_set<std::string> extFolded_;
  std::string trashPrefix_;  // the desktop's trash folder with a trailing "/"

  bool monitoring_ = false;
  std::vector<std::unique_ptr<RunningWatcher>> watchers_;  // G_Watcher
  std::uint64_t generation_ = 0;                           // bumped at every release
  struct Waiting {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;  // report order, for waits that end at the same moment
    TFileOperation op;
    std::string name;
    std::string watchedDir;
    bool operator>(const Waiting& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  std::uint64_t nextSeq_ = 0;
  std::priority_queue<Waiting, std::vector<Waiting>, std::greater<Waiting>> pending_;
  Timers::Id judgeTimer_ = 0;
  std::chrono::steady_clock::time_point judgeTimerDue_{};

  // The reading of the trees after a start, one state per watcher.
  struct Reading {
    std::size_t folders = 0;
    bool active = false;  // told its progress and not its end yet
  };
  std::vector<Reading> readings_;
  std::size_t activeReadings_ = 0;
  std::size_t readingsEnded_ = 0;
  bool readingShown_ = false;
  std::string panelBefore_;  // what panel 3 said before the progress, and says again after it
  std::string readingText_;  // the progress last written
  std::chrono::steady_clock::time_point readingWritten_{};
  Timers::Id readingTimer_ = 0;

  TFileList list_;
  bool showTip_ = false;
};

}  // namespace pv
