// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's running watchers: one per line of the folder list (dir.ini), started together
// and released together, and the progress of reading their trees, told in status panel 3.
//
// A start reads dir.ini anew (the home folder stands for a missing one). Lines a watcher cannot
// take (a line break in them, no full path) and folders that are not there now are named in
// panel 3, never passed over without a word; a repeated line adds nothing. While the trees are
// read, panel 3 counts the folders read so far (at most every kReadingStatusEvery) and then says
// again what it said before, or the notice that came meanwhile.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/MonitorView.h"
#include "monitor/PathRules.h"
#include "monitor/WatcherFactory.h"
#include "platform/Timers.h"

namespace pv {

// Panel 3 when the extension list holds nothing a file name could end with.
inline constexpr const char* kNoExtensionsHint = "扩展名列表为空，不会列出任何新文件：请在“设置”中添加扩展名";
// Panel 3 while the watched trees are being read after a start, followed by the number of
// folders read so far.
inline constexpr const char* kReadingStatus = "正在读取监视的文件夹：已读 ";
// Panel 3 says how far the reading has come at most this often.
inline constexpr Millis kReadingStatusEvery{250};

// A change as a watcher of the set reports it, with the folder-list entry it watches.
using WatchedChange = std::function<void(ChangeKind kind, const std::string& path, const std::string& newPath,
                                         const std::string& watchedDir)>;

class WatcherSet {
 public:
  // `rules` gives the folders each watcher leaves out and whether an extension is usable;
  // `onChange` takes every change of the running watchers.
  WatcherSet(Timers& timers, WatcherFactory& factory, MonitorView& view, const PathRules& rules,
             WatchedChange onChange);
  ~WatcherSet();
  WatcherSet(const WatcherSet&) = delete;
  WatcherSet& operator=(const WatcherSet&) = delete;

  // Starts one watcher per folder-list entry; false when the list has no entry (nothing is
  // started). A folder whose watcher cannot start is left out and reported; throws, with nothing
  // started, when dir.ini cannot be read or not one of the folders could be watched.
  bool Start();
  // Releases every watcher (none of their changes comes after) and ends the progress.
  void Release();
  std::size_t Count() const { return watchers_.size(); }

  // Panel 3 for notices: while the reading's progress is shown there, the text waits for its end.
  void SetStatus(const std::string& text);
  // Whether a watched tree of this start is still being read, and how many folders all of them
  // have read so far.
  bool TreesBeingRead() const { return activeReadings_ > 0; }
  std::size_t FoldersRead() const;
  // How many watchers of this start have finished reading their trees.
  std::size_t TreesRead() const { return readingsEnded_; }

  // Why a folder-list line cannot be watched (empty when it can).
  static std::string FolderLineProblem(const std::string& line);
  // The folder that stands for a missing dir.ini: the user's home folder.
  static std::string DefaultFolder();

 private:
  bool StartInto(std::vector<std::unique_ptr<RunningWatcher>>& out);
  void OnReading(std::size_t watcher, std::size_t folders, bool done);
  void ShowReading();
  void WriteReading();
  void EndReading(bool restore);

  Timers& timers_;
  WatcherFactory& factory_;
  MonitorView& view_;
  const PathRules& rules_;
  WatchedChange onChange_;

  std::vector<std::unique_ptr<RunningWatcher>> watchers_;
  std::uint64_t generation_ = 0;  // bumped at every release: reports of released watchers are dropped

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
};

}  // namespace pv
