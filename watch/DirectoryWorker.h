// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DirectoryWorker: the machinery behind one running DirectoryTreeWatcher.
//
// The worker holds the open directory (a DirectoryWatch of the platform layer), waits without
// using the processor for the system to report changes in it, and hands every batch of changes
// to the main thread, waiting until it has been dealt with there. On the main thread each change
// is tested against the file masks, its names optionally turned into full paths, and passed to
// the change handler with the watcher as sender; notices (the tree is not watched whole, changes
// were lost, the folder went or came back, the handler failed) go to the notice handler.
//
// Where the system lets one thread wait for many directories (Linux), the workers of all watchers
// are served by the process's SharedPoller: each keeps its own queue, its own delivery to the main
// thread and its own stop, but no thread or descriptor of its own. One that reads a large tree
// gives the thread up every few milliseconds, so the others are not held up. Elsewhere each
// worker has a thread of its own.
//
// Life: created by its watcher; configured (SetDirectory opens the directory on the calling
// thread and returns at once); Start() begins serving it. Stop() ends it: from that moment
// nothing more is delivered (also not a batch already waiting for the main thread) and the worker
// wakes at once (breaking a reading of the tree off), ends and frees itself. Nobody waits for it.
// Everything but the serving runs on the main thread.
//
// The main thread (MainThread) must outlive every worker; WaitForWorkersEnded() lets a program or
// a test wait until all of them have ended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/FileChange.h"
#include "platform/MainThread.h"
#include "watch/DirectoryTreeWatcher.h"
#include "watch/SharedPoller.h"

namespace pv {

class DirectoryWorker : public SharedPoller::Client, public std::enable_shared_from_this<DirectoryWorker> {
 public:
  enum class NoticeKind {
    Incomplete,   // a part of the tree is not watched
    Stopped,      // the worker ended because the handler raised an exception
    Rescanned,    // the system lost changes and the tree was read again to make up for them
    Gone,         // the watched folder went (it no longer exists, is no folder or cannot be read)
    Back,         // ... and is there again, watched anew
    Checked,      // a folder of the tree lies on a share: it is checked every few seconds
    Unreachable,  // ... and stopped answering
    Reachable,    // ... and answers again
  };
  using NoticeHandler = std::function<void(NoticeKind kind, const std::string& text)>;
  using ReadingHandler = DirectoryTreeWatcher::ReadingHandler;
  using ChangeHandler = DirectoryTreeWatcher::ChangeHandler;

  // A new worker, not started, with nothing open. The sender of every report is `sender`; the
  // directory is opened with `opener` (the system's own by default).
  static std::shared_ptr<DirectoryWorker> Create(DirectoryTreeWatcher* sender, ChangeHandler onChange,
                                                 MainThread& mainThread, DirectoryWatch::Opener opener = {});
  ~DirectoryWorker() override;
  DirectoryWorker(const DirectoryWorker&) = delete;
  DirectoryWorker& operator=(const DirectoryWorker&) = delete;

  // Stores the settings and (re)opens the directory (a trailing separator is added); an inactive
  // worker keeps nothing open.
  void SetDirectory(const std::string& directory, bool active, bool watchSubTree,
                    const ChangeFilter& changes);
  // Copies the masks (none given: the single mask "*.*"); used from the next batch on.
  void SetFileMasks(const std::vector<std::string>* masks);
  // Report full paths, spelled as stored.
  void SetIncludePath(bool includePath);
  // Where notices go (main thread).
  void SetOnNotice(NoticeHandler handler);
  // Where the progress of the reading of the tree goes (main thread).
  void SetOnReading(ReadingHandler handler);
  // Folders below the watched one to leave out (none: the whole tree); used from the next opening.
  void SetFolderFilter(FolderFilter filter);
  const ChangeHandler& OnChange() const { return onChange_; }
  void SetOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

  // (Re)opens the directory with the current settings and wakes the worker; the same settings on
  // a directory that is still open change nothing. True when a directory is watched now.
  bool Reopen();
  // Begins serving the directory (once).
  void Start();
  // Asks the worker to end; nothing is delivered from now on.
  void Stop();
  bool Stopped() const { return stopped_.load(); }
  // The worker ended by itself (its handler raised an exception).
  bool EndedByError() const { return raised_; }

  // With its trailing separator.
  const std::string& Directory() const { return directory_; }

  // Workers started and not yet ended, in the whole process.
  static int RunningWorkers();
  // Threads that serve workers now (the shared poller counts once), in the whole process.
  static int WorkerThreads();
  // Waits until every worker has ended; false when the deadline passed first.
  static bool WaitForWorkersEnded(std::chrono::milliseconds deadline);
  // The program ends: the workers served on the shared thread are let go of at once, without
  // being freed one by one (see SharedPoller::LetAllGo); its thread ends after a turn under way,
  // which may still hand a batch over (WorkerThreads() tells when it has ended).
  static void LetSharedWorkersGo();

 private:
  DirectoryWorker(DirectoryTreeWatcher* sender, ChangeHandler onChange, MainThread& mainThread,
                  DirectoryWatch::Opener opener);
  // Starts serving the open directory: on the shared poller when it can be polled, else on a
  // thread of its own; once served, tells the worker that there is something new to look at.
  void Serve();
  void Wake();
  void StartOwnThread();
  // The loop of a worker with a thread of its own.
  void RunOwnThread();
  // One turn on the shared poller: polls the open directory and hands a batch over.
  Turn TakeTurn(SharedPoller::Clock::time_point* again) override;
  bool WorthHandingOver() const;
  // Delivers the batch just read from `source` (main thread).
  void Deliver(const DirectoryWatch* source);
  void Report(ChangeKind kind, std::string name, std::string newName);
  void Notice(NoticeKind kind, const std::string& text);
  void PostProblemNotice(const DirectoryProblem& problem);

  DirectoryTreeWatcher* sender_;
  bool active_ = false;
  std::mutex currentMutex_;                  // guards current_
  std::shared_ptr<DirectoryWatch> current_;  // the open directory, or none
  DirectoryWatchOptions currentOptions_;     // what current_ was opened with
  ChangeHandler onChange_;
  std::string directory_;
  bool watchSubTree_ = true;
  std::vector<std::string> fileMasks_;
  std::vector<std::string> batchMasks_;  // the masks of the batch being delivered
  bool includePath_ = false;
  ChangeFilter changes_;
  NoticeHandler onNotice_;
  ReadingHandler onReading_;
  FolderFilter folderFilter_;
  std::uint64_t filterVersion_ = 0;  // changed with every new folder filter
  std::uint64_t currentFilterVersion_ = 0;

  MainThread& mainThread_;
  DirectoryWatch::Opener opener_;
  std::unique_ptr<WakeSignal> wake_;    // the wake-up of a worker with a thread of its own
  bool served_ = false;                 // Serve() found a directory to serve
  bool shared_ = false;                 // ... on the shared poller
  std::atomic<bool> interrupt_{false};  // shared: break the work at hand off
  bool finished_ = false;               // shared: let go of by the poller
  std::atomic<bool> stopped_{false};
  std::atomic<bool> wantsReading_{false};  // a handler for the progress of the reading is set
  std::atomic<bool> raised_{false};
  bool started_ = false;
  DirectoryBatch batch_;  // written by the worker, read on the main thread while it waits
};

}  // namespace pv
