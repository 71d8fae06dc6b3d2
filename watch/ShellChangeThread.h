// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker of one running directory watcher.
//
// The worker first reads the watched tree where the system needs that (its progress goes to
// OnReading), then waits (without using the processor) for the system to report changes in the
// watched directory, and hands every batch of change records to the main thread, waiting until
// it has been dealt with there. On the main thread each record is tested against the file masks,
// optionally turned into a full path, and passed to the handler.
//
// Where the system lets one thread wait for many directories (Linux), the workers of all
// watchers are served by one thread of the process: each keeps its own queue, its own delivery
// to the main thread and its own stop, but no thread or descriptor of its own, so a program may
// watch thousands of folders. One that reads a large tree gives the thread up every few
// milliseconds, so the others are not held up. Elsewhere each worker is a thread of its own.
//
// Life: created suspended by its watcher; configured (SetDirectoryOptions opens the directory on
// the calling thread and returns at once); Resume() starts the worker. Terminate() ends it: from
// that moment nothing more is delivered (also not a batch already waiting for the main thread)
// and the worker wakes at once (breaking a reading of the tree off), ends and frees itself.
// Nobody waits for it. Everything but the worker loop runs on the main thread.
//
// The main thread (MainThread) must outlive every worker; WaitForWorkersEnded() lets a program
// or a test wait until all of them have ended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/MainThread.h"
#include "watch/FileSystemWatcher.h"

namespace pv {

class TShellChangeThread : public std::enable_shared_from_this<TShellChangeThread> {
 public:
  enum class TNoticeKind {
    Incomplete,  // a part of the tree is not watched
    Stopped,     // the worker ended because the handler raised an exception
    Rescanned,   // the system lost changes and the tree was read again to make up for them
    Gone,        // the watched folder went (it no longer exists, is no folder or cannot be read)
    Back,        // ... and is there again, watched anew
  };
  using TNoticeEvent = std::function<void(TNoticeKind kind, const std::string& text)>;
  // How far the reading of the tree after an opening has come: folders read, and whether it ended.
  using TReadingEvent = std::function<void(std::size_t folders, bool done)>;
  // Opens a directory for watching; the system's own by default, a scripted one in tests.
  using TWatchOpener = std::function<std::unique_ptr<DirectoryWatch>(const DirectoryWatchOptions&,
                                                                     std::vector<DirectoryProblem>*)>;

  // A new worker, suspended, with nothing open. Sender of every report is AParent.
  static std::shared_ptr<TShellChangeThread> Create(TFileSystemWatcher* AParent, TFileDealMethod ChangeEvent,
                                                    MainThread& mainThread, TWatchOpener opener = {});
  ~TShellChangeThread();
  TShellChangeThread(const TShellChangeThread&) = delete;
  TShellChangeThread& operator=(const TShellChangeThread&) = delete;

  // Stores the settings and (re)opens the directory (a trailing separator is added); an
  // inactive thread keeps nothing open.
  void SetDirectoryOptions(const std::string& Directory, bool Active, bool WatchSubTree,
                           std::uint32_t NotifyOptionFlags);
  // Copies the masks (none given: the single mask "*.*"); used from the next batch on.
  void SetFileMasks(const std::vector<std::string>* FileMasks);
  void SetIncludePath(bool IncludePath);
  // Where notices go that the tree is not watched whole or that the worker stopped.
  void SetOnNotice(TNoticeEvent OnNotice);
  // Where the progress of the reading of the tree goes (main thread).
  void SetOnReading(TReadingEvent OnReading);
  // Folders below the watched one to leave out (none: the whole tree); used from the next opening.
  void SetFolderFilter(FolderFilter Filter);
  const TFileDealMethod& ChangeEvent() const { return FChangeEvent; }
  void SetChangeEvent(TFileDealMethod ChangeEvent) { FChangeEvent = std::move(ChangeEvent); }

  // (Re)opens FDirectory with the current settings and wakes the worker. True when a directory
  // is watched now.
  bool ResetReadDirctory();
  // Starts the worker (once).
  void Resume();
  // Asks the worker to end; nothing is delivered from now on.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // The worker ended by itself (its handler raised an exception).
  bool EndedByError() const { return FRaised; }

  const std::string& Directory() const { return FDirectory; }

  // Workers started and not yet ended, in the whole process.
  static int RunningWorkers();
  // Threads that serve workers now (the shared one counts once), in the whole process.
  static int WorkerThreads();
  // Waits until every worker has ended; false when the deadline passed first.
  static bool WaitForWorkersEnded(std::chrono::milliseconds deadline);

 private:
  TShellChangeThread(TFileSystemWatcher* AParent, TFileDealMethod ChangeEvent, MainThread& mainThread,
                     TWatchOpener opener);
  void Execute();
  // Decodes and delivers the batch just read from `source` (main thread).
  void DoIOCompletionEvent(const DirectoryWatch* source);
  void DoDirChangeEvent(TFileOperation FileOperation, std::string FileName1, std::string FileName2);
  void Notice(TNoticeKind kind, const std::string& text);
  void PostProblemNotice(const DirectoryProblem& problem);
  // Starts serving the open directory: on the shared thread when it can be polled, else on a
  // thread of its own; once served, tells the worker that there is something new to look at.
  void Serve();
  void WakeWorker();
  void StartOwnThread();
  friend class SharedChangeWorker;
  enum class StepOutcome { Again, Wait, Timer, Finished };
  // One turn on the shared thread: polls the open directory and hands a batch over.
  StepOutcome Step(std::chrono::steady_clock::time_point* again);
  bool WorthHandingOver() const;

  TFileSystemWatcher* FParent;
  bool FActive = false;
  std::mutex FCS;                            // guards FCurrent
  std::shared_ptr<DirectoryWatch> FCurrent;  // the open directory, or none
  DirectoryWatchOptions FCurrentOptions;     // what FCurrent was opened with
  TFileDealMethod FChangeEvent;
  std::string FDirectory;
  bool FWatchSubTree = true;
  std::vector<std::string> FFileMasks;
  std::vector<std::string> FTmpFileMasks;
  bool FIncludePath = false;
  std::uint32_t FNotifyOptionFlags = 0;
  TNoticeEvent FOnNotice;
  TReadingEvent FOnReading;
  FolderFilter FFolderFilter;
  std::uint64_t FFilterVersion = 0;  // changed with every new filter
  std::uint64_t FCurrentFilterVersion = 0;

  MainThread& FMainThread;
  TWatchOpener FOpener;
  std::unique_ptr<WakeSignal> FWake;    // the wake-up of a worker with a thread of its own
  bool FServed = false;                 // a worker serves this thread (Serve)
  bool FShared = false;                 // ... on the shared thread
  std::atomic<bool> FInterrupt{false};  // shared: break the work at hand off
  bool FQueued = false;                 // shared: waits for its turn (under the shared lock)
  bool FFinished = false;               // shared: let go of by the shared thread
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FWantsReading{false};  // a handler for the progress of the reading is set
  std::atomic<bool> FRaised{false};
  bool FStarted = false;
  DirectoryBatch FBatch;  // written by the worker, read on the main thread while it waits
};

}  // namespace pv
