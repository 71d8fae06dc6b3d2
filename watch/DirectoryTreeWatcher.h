// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DirectoryTreeWatcher: reports the changes made in one folder tree, on the main thread.
//
// A watcher holds the settings of one watched tree. While it is active and has a change handler,
// a worker (DirectoryWorker) waits for the system's notifications of that tree and hands each
// batch to the main thread, where the watcher's handler is called once per change whose name
// matches the file masks. Every operation of the watcher runs on the main thread, and so does
// every report.
//
// Use:
//   auto w = std::make_unique<DirectoryTreeWatcher>(mainThread);
//   w->SetWatchedDir("/home/me/Downloads");
//   w->SetIncludePath(true);                       // report full paths, spelled as stored
//   w->SetWatchSubTree(true);
//   w->AddFileMask("*.PDF");                       // the list starts as the single mask "*.*"
//   w->SetChangeFilter({.fileNames = true, .lastWrite = true});
//   w->SetOnNotice(...);                           // optional: "the tree is not watched whole"
//   w->SetOnReading(...);                          // optional: progress of reading the tree
//   w->SetFolderFilter(...);                       // optional: folders to leave out
//   w->SetOnChange(handler);
//   w->SetActive(true);                            // starts the worker; returns at once
//   w.reset();                                     // stops; never waits for the worker
//
// The handler gets the watcher as sender, the kind of change, the name (relative to WatchedDir,
// or the full path with IncludePath) and, for a rename, the new name. A handler may stop or
// destroy its own watcher; the rest of the batch in progress is then not reported. A handler that
// throws stops the watching (the notice handler is told).
//
// Starting a watcher returns at once; its worker then reads the tree and watches it folder by
// folder (where the system needs that), telling its progress through OnReading. Every name made in
// the tree after the setter returned is reported; changes to what was there before are reported
// once the reading has passed its folder. Stopping or destroying a watcher never waits for its
// worker (a reading in progress is broken off), and nothing is reported afterwards.
//
// The MainThread must outlive the workers. At exit, DirectoryWorker::WaitForWorkersEnded (or
// pumping the main thread until DirectoryWorker::RunningWorkers() is 0) waits for them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/FileChange.h"
#include "platform/MainThread.h"

namespace pv {

class DirectoryWorker;

class DirectoryTreeWatcher {
 public:
  // sender, kind, name (the old name of a rename), newName (the new name of a rename, else empty).
  using ChangeHandler = std::function<void(DirectoryTreeWatcher* sender, ChangeKind kind,
                                           const std::string& name, const std::string& newName)>;
  using NoticeHandler = std::function<void(const std::string& text)>;
  // Folders read so far, and whether the reading of the tree ended.
  using ReadingHandler = std::function<void(std::size_t folders, bool done)>;

  explicit DirectoryTreeWatcher(MainThread& mainThread);
  // With another way to open directories (tests).
  DirectoryTreeWatcher(MainThread& mainThread, DirectoryWatch::Opener opener);
  ~DirectoryTreeWatcher();
  DirectoryTreeWatcher(const DirectoryTreeWatcher&) = delete;
  DirectoryTreeWatcher& operator=(const DirectoryTreeWatcher&) = delete;

  // Whether the watcher runs (it does once it is active and has a change handler).
  bool Active() const { return active_; }
  void SetActive(bool active);
  // Names are reported as full paths, every component spelled as the file system stores it
  // (default: relative to WatchedDir, as the system reports them).
  bool IncludePath() const { return includePath_; }
  void SetIncludePath(bool includePath);
  // The file masks (see watch/FileMasks.h): a change is reported when the last component of its
  // name (the old name of a rename) matches one of them, without regard to case. The list starts
  // as the single mask "*.*"; an empty list matches every name too. Every change of the list
  // reaches a running worker at once.
  const std::vector<std::string>& FileMasks() const { return fileMasks_; }
  void SetFileMasks(const std::vector<std::string>& masks);
  void AddFileMask(const std::string& mask);
  // Replaces the list by the lines of a text (line breaks CR, LF or CR LF).
  void SetFileMasksText(const std::string& text);
  void ClearFileMasks();
  // The watched folder; the root of the file system by default.
  const std::string& WatchedDir() const { return watchedDir_; }
  void SetWatchedDir(const std::string& folder);
  // Whether the folders below WatchedDir are watched too (default: yes).
  bool WatchSubTree() const { return watchSubTree_; }
  void SetWatchSubTree(bool watchSubTree);
  // Which kinds of change are reported (default: names of files and folders).
  const ChangeFilter& Changes() const { return changes_; }
  void SetChangeFilter(const ChangeFilter& changes);
  const ChangeHandler& OnChange() const { return onChange_; }
  void SetOnChange(ChangeHandler handler);
  // Told once per watcher when the tree is not watched whole (a folder cannot be read, the
  // system's limits are reached) and when the watching stopped because the handler failed; told
  // each time the system lost changes and the tree was read again to make up for them, and each
  // time the watched folder goes ("监视的文件夹不存在：…") or is watched again ("已重新监视文件夹：…"),
  // and each time a folder of the tree is found on a share, whose changes made elsewhere are looked
  // for every few seconds ("共享文件夹每 3 秒检查一次：…"), stops answering ("无法访问共享文件夹：…")
  // or answers again ("已恢复访问共享文件夹：…").
  void SetOnNotice(NoticeHandler handler) { onNotice_ = std::move(handler); }
  // Told a few times a second while the worker reads the tree after an opening, and once when it
  // ends (not at all where the system watches a sub-tree by itself).
  void SetOnReading(ReadingHandler handler);
  // Folders below WatchedDir that are not watched at all (nothing in them is reported). Given a
  // folder's path relative to WatchedDir ("a/.cache"), it returns whether to watch it; it is
  // called on the worker. Without one the whole tree is watched. A new filter re-opens the
  // directory.
  void SetFolderFilter(FolderFilter filter);

  // Whether a worker has been started and not stopped since (tests).
  bool HasWorker() const { return worker_ != nullptr; }

 private:
  // Hands the directory settings to a running worker.
  void ApplySettings();
  void Start();
  void Stop();
  void PassMasksOn();
  enum class NoticeKind { Incomplete, Stopped, Rescanned, Presence };
  void SayNotice(NoticeKind kind, const std::string& text);

  bool active_ = false;
  std::string watchedDir_;
  std::shared_ptr<DirectoryWorker> worker_;
  ChangeHandler onChange_;
  bool watchSubTree_ = true;
  ChangeFilter changes_{.fileNames = true, .folderNames = true};
  std::vector<std::string> fileMasks_{"*.*"};
  bool includePath_ = false;

  MainThread& mainThread_;
  DirectoryWatch::Opener opener_;
  NoticeHandler onNotice_;
  ReadingHandler onReading_;
  FolderFilter folderFilter_;
  bool noticeSaid_ = false;
  bool stopNoticeSaid_ = false;
};

}  // namespace pv
