// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new-file monitor: the main window's handlers that start and stop the directory watchers,
// judge every change they report, keep the file list and run the list's commands.
//
// Everything here runs on the main thread. A new file of a listed extension is an arrival: it is
// made in a watched folder, moved in, or takes a listed extension by a rename (a download or a
// save through a temporary name). Each arrival is judged after its own random wait of 300 to
// 500 ms and listed once it is complete: when its writer has closed it (where the system tells),
// when nobody has it open for writing (where the system tells that instead), when it came by a
// rename or a move, or, for a writer that keeps it open, once it has not changed for kQuiet; one
// still growing after kLongest is listed then. Only regular files are new files (not FIFOs,
// sockets, devices or links to them), and a file gone before it is judged (a program's scratch
// file, removed at once) is not listed; one moved on is judged where it went. An empty file
// beside a partial download that stands for it ("x.pdf" beside "x.pdf.part", or beside
// "x.<anything>.pdf.part" as Firefox names them) is the download's placeholder: it waits for the
// whole file to be renamed over it, and is not listed while it stays empty (a dropped download
// kept for resuming), nor at all once its partial is gone otherwise (a cancelled one). A file
// that replaces one that was just there (removed or renamed away a moment before, or replaced by
// a rename) is a save of an existing document, not a new one.
//
// The reports are taken in their order at once (the handler returns at once, so a burst never
// blocks the event loop); one main-thread timer, always armed for the earliest check, judges
// each arrival when its wait has ended (a timer object per arrival would cost the event loop more
// than the judgements themselves). Stopping forgets every arrival still waiting.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "monitor/FileList.h"
#include "monitor/WatcherFactory.h"
#include "platform/FileState.h"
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
// A file that has not changed for this long, though its writer may still have it open, is
// complete. Normal writers close their files, which is told at once; what waits this long is a
// writer that keeps a file open, and most often one stalled in the middle of a download, so the
// figure errs on the long side: longer than the usual stalls of a network transfer.
inline constexpr Millis kQuiet{10'000};
// How often a file is asked about again while the system says a program has it open for writing
// (Windows, which tells no closing).
inline constexpr Millis kBusyAgain{1'000};
// A file still growing after this long is listed all the same, so that nothing is lost.
inline constexpr Millis kLongest{10 * 60'000};
// A listed file that goes and comes back within this long was replaced (saved anew), not made.
inline constexpr Millis kReplacedWithin{5'000};
// An empty file made in a folder where a partial download is in progress is listed only once it
// has stayed empty this long: a browser makes the empty placeholder of a download a moment before
// its partial is named after it, and a busy machine can draw that moment out beyond the wait.
inline constexpr Millis kEmptyWait{5'000};
// A file found missing (or no regular file) at its check is looked at once more this much later
// before it is let go unlisted: a rename or a move told a moment after still takes it where it
// went.
inline constexpr Millis kLookAgain{250};
// At most this many arrivals wait to be complete; one beyond is listed after its wait, complete
// or not.
inline constexpr std::size_t kMaxArrivals = 65536;

// What the monitor asks the file system about a file that arrives.
class FileFacts {
 public:
  virtual ~FileFacts() = default;
  virtual WriteState Writer(const std::string& path) = 0;
  virtual long long Size(const std::string& path) = 0;  // -1: missing
};
// The system's own.
FileFacts& SystemFileFacts();

class TNewFileMonitor {
 public:
  TNewFileMonitor(Timers& timers, WatcherFactory& watchers, MonitorView& view, Shell& shell,
                  LocalClock clock = SystemLocalClock(), FileFacts& facts = SystemFileFacts());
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

  // Every watcher's change handler: takes the change into the arrivals at once; an arrival is
  // judged after a wait of 300 to 500 ms. watchedDir is the folder-list entry of the watcher
  // (empty: not known, the whole path counts).
  void MyWatcherOnChange(ChangeKind FileOperation, const std::string& FileName1, const std::string& FileName2,
                         const std::string& watchedDir = {});
  // Arrivals not listed yet (waiting for their wait to end, or to be complete).
  std::size_t PendingJudgements() const { return arrivals_.size(); }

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

  // The judgement of one change once its wait has ended (steps after the wait); an addition
  // passing it is listed.
  void JudgeChange(ChangeKind FileOperation, const std::string& strFile1, const std::string& watchedDir = {});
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
  using Clock = std::chrono::steady_clock;
  struct Arrival {
    std::string watchedDir;
    Clock::time_point firstSeen{};
    Clock::time_point lastChange{};
    std::uint64_t check = 0;   // its next check (older ones in the queue are stale)
    bool completed = false;    // its writer closed it since its last change, or it arrived whole
    bool renamed = false;      // it took its name by a rename and was not changed since
    bool removed = false;      // complete, and gone again since (let go at its check unless a
                               // file is renamed over its name first)
    bool judged = false;       // its first wait has ended
    bool forced = false;       // beyond kMaxArrivals: listed after its wait, complete or not
    bool missing = false;      // missing, or no regular file, at its last check
    bool placeholder = false;  // found empty beside a partial download that stands for it
  };
  // Whether a path is one the monitor lists when it arrives: a listed extension, not left out.
  bool Candidate(const std::string& path, const std::string& watchedDir) const;
  bool ExtensionListed(const std::string& path) const;
  void Arrive(const std::string& path, const std::string& watchedDir, bool renamed, Clock::time_point now);
  void Renamed(const std::string& from, const std::string& to, const std::string& watchedDir,
               Clock::time_point now);
  void Gone(const std::string& path, const std::string& watchedDir, Clock::time_point now);
  // A listed file that was there went (removed or renamed away).
  void Departed(const std::string& path, Clock::time_point now);
  // Whether it went within kReplacedWithin (and forgets it).
  bool ReplacesDeparted(const std::string& path, Clock::time_point now);
  // The placeholders a partial download may stand for, in its folder: its name without its last
  // extension when that has a listed one ("x.pdf" for "x.pdf.part" or "x.pdf.crdownload"), and
  // for a ".part" name of the form NAME.<anything>.EXT.part, NAME.EXT for every way of cutting it
  // ("a.b.pdf" and "a.pdf" for "a.b.Xy12.pdf.part"). Empty when it stands for none.
  std::vector<std::string> PlaceholdersOf(const std::string& path) const;
  void PartialCame(const std::string& path);
  // A partial went (renamed or removed): a placeholder it left alone is looked at again.
  void PartialWent(const std::string& path);
  void ScheduleCheck(const std::string& path, Arrival& a, Clock::time_point due);
  // The arrival's check: judged, and listed when complete; otherwise checked again later.
  void Check(const std::string& path);

  void ReleaseWatchers();
  void CancelPending();
  // Arms the timer for the earliest check, unless it is armed early enough already.
  void ArmJudgementTimer();
  // Makes, in order, every check that is due.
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
  struct CheckAt {
    Clock::time_point due;
    std::uint64_t seq;  // report order, for checks due at the same moment
    std::string path;
    bool operator>(const CheckAt& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  std::uint64_t nextSeq_ = 0;
  std::priority_queue<CheckAt, std::vector<CheckAt>, std::greater<CheckAt>> checks_;
  std::unordered_map<std::string, Arrival> arrivals_;
  std::unordered_map<std::string, Clock::time_point> departed_;  // listed files that just went
  std::deque<std::pair<Clock::time_point, std::string>> departedOrder_;
  std::string justGone_;  // an arrival removed by the report just taken (the first half of a move?)
  // Partial downloads seen made and not gone yet, by each placeholder they may stand for, with
  // how many; and by their folder.
  std::unordered_map<std::string, int> partials_;
  std::unordered_map<std::string, int> partialFolders_;
  Timers::Id judgeTimer_ = 0;
  Clock::time_point judgeTimerDue_{};
  FileFacts& facts_;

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
