// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The directory watcher component: holds the settings of one watched tree, runs one change
// thread while it is active and has a handler, and reports changes on the main thread.
//
// Contract used by the new-file monitor (the implementation may add to it, not change it):
//   auto w = std::make_unique<TFileSystemWatcher>(mainThread);
//   w->SetWatchedDir(dir); w->SetIncludePath(true); w->SetWatchSubTree(true);
//   w->AddFileMask("*.PDF"); ...                     // the list starts as the single mask "*.*"
//   w->SetNotifyFilters(TNotifyFilters{nfFileNameChange});
//   w->SetOnNotice(...);                              // optional: "the tree is not watched whole"
//   w->SetOnReading(...);                             // optional: progress of reading the tree
//   w->SetFolderFilter(...);                          // optional: folders to leave out
//   w->SetOnChange(handler); w->SetActive(true);
//   w.reset();                                        // stops; never waits for the worker
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/MainThread.h"
#include "watch/WatchClasses.h"

namespace pv {

class TShellChangeThread;

// foCompleted: a file is complete (its writer closed it after writing, or it arrived whole), told
// where the system can tell it and last-write changes are asked for.
enum TFileOperation { foAdded = 0, foRemoved = 1, foModified = 2, foRenamed = 3, foCompleted = 4 };

class TFileSystemWatcher;

// Sender, FileOperation, FileName1 (the name, or the old name of a rename), FileName2 (the new
// name of a rename, else empty). With IncludePath the names are full paths.
using TFileDealMethod = std::function<void(TFileSystemWatcher* Sender, TFileOperation FileOperation,
                                           const std::string& FileName1, const std::string& FileName2)>;

enum TNotifyFilter {
  nfFileNameChange = 0,
  nfDirNameChange = 1,
  nfAttributeChange = 2,
  nfSizeChange = 3,
  nfWriteChange = 4,
  nfAccessChange = 5,
  nfCreationDateChange = 6,
  nfSecurityChange = 7,
};

// A set of TNotifyFilter values, one bit per ordinal.
class TNotifyFilters {
 public:
  TNotifyFilters() = default;
  TNotifyFilters(std::initializer_list<TNotifyFilter> l) {
    for (auto f : l) bits_ |= static_cast<std::uint8_t>(1u << f);
  }
  bool has(TNotifyFilter f) const { return bits_ & (1u << f); }
  std::uint8_t bits() const { return bits_; }
  bool operator==(const TNotifyFilters&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// The watcher. Every operation runs on the main thread, and so does every report: the handler
// is called with this watcher as Sender, the kind of change and the names (relative to
// WatchedDir, or full paths with IncludePath). A handler may stop or destroy its own watcher;
// the rest of the batch in progress is then not reported.
//
// Setting up a running watcher (Active with a handler) returns at once; its worker then reads the
// tree and watches it folder by folder (where the system needs that), telling its progress
// through OnReading. Every name made in the tree after the setter returned is reported; changes
// to what was there before are reported once the reading has passed its folder. Stopping or
// destroying it never waits for its worker (a reading in progress is broken off), and nothing is
// reported afterwards. The MainThread must outlive the workers; at exit,
// TShellChangeThread::WaitForWorkersEnded (or pumping until RunningWorkers() is 0) waits for them.
class TFileSystemWatcher : public TWatchComponent {
 public:
  using TNoticeEvent = std::function<void(const std::string& text)>;
  // Folders read so far, and whether the reading of the tree ended.
  using TReadingEvent = std::function<void(std::size_t folders, bool done)>;
  using TWatchOpener = std::function<std::unique_ptr<DirectoryWatch>(const DirectoryWatchOptions&,
                                                                     std::vector<DirectoryProblem>*)>;

  explicit TFileSystemWatcher(MainThread& mainThread);
  // With another way to open directories (tests).
  TFileSystemWatcher(MainThread& mainThread, TWatchOpener opener);
  ~TFileSystemWatcher() override;

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  bool IncludePath() const { return FIncludePath; }
  void SetIncludePath(bool Value);
  // The watcher's own mask list; it starts as the single mask "*.*". Every change of the list
  // reaches a running worker at once.
  const std::vector<std::string>& FileMasks() const { return FFileMasks; }
  void SetFileMasks(const std::vector<std::string>& Value);
  void AddFileMask(const std::string& Mask);
  // Replaces the list by the lines of a text (line breaks CR, LF or CR LF).
  void SetFileMasksText(const std::string& Text);
  void ClearFileMasks();
  const std::string& WatchedDir() const { return FWatchedDir; }
  void SetWatchedDir(const std::string& Value);
  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool Value);
  TNotifyFilters NotifyFilters() const { return FFilters; }
  void SetNotifyFilters(TNotifyFilters Value);
  void SetFilters(TNotifyFilters Value) { SetNotifyFilters(Value); }
  const TFileDealMethod& OnChange() const { return FOnChange; }
  void SetOnChange(TFileDealMethod Value);
  // Told once per watcher when the tree is not watched whole (a folder cannot be read, the
  // system's limits are reached) and when the watching stopped because the handler failed; told
  // each time the system lost changes and the tree was read again to make up for them, and each
  // time the watched folder goes ("监视的文件夹不存在：…") or is watched again ("已重新监视文件夹：…").
  void SetOnNotice(TNoticeEvent Value) { FOnNotice = std::move(Value); }
  // Told a few times a second while the worker reads the tree after an opening, and once when it
  // ends (not at all where the system watches a sub-tree by itself).
  void SetOnReading(TReadingEvent Value);
  // Folders below WatchedDir that are not watched at all (nothing in them is reported). Given a
  // folder's path relative to WatchedDir ("a/.cache"), it returns whether to watch it; it is
  // called on the worker. Without one the whole tree is watched. A new filter re-opens the
  // directory.
  void SetFolderFilter(FolderFilter Value);

  // The FILE_NOTIFY_CHANGE_* bits of NotifyFilters.
  std::uint32_t NotifyOptionFlags() const;

  // Whether a worker has been started and not stopped since (tests).
  bool HasWorker() const { return FThread != nullptr; }

 private:
  void Change();
  void Start();
  void Stop();
  void OnFileMasksChange();
  enum class NoticeKind { Incomplete, Stopped, Rescanned, Presence };
  void SayNotice(NoticeKind kind, const std::string& text);

  bool FActive = false;
  std::string FWatchedDir;
  std::shared_ptr<TShellChangeThread> FThread;
  TFileDealMethod FOnChange;
  bool FWatchSubTree = true;
  TNotifyFilters FFilters;
  std::vector<std::string> FFileMasks;
  bool FIncludePath = false;

  MainThread& FMainThread;
  TWatchOpener FOpener;
  TNoticeEvent FOnNotice;
  TReadingEvent FOnReading;
  FolderFilter FFolderFilter;
  bool FNoticeSaid = false;
  bool FStopNoticeSaid = false;
};

}  // namespace pv
