// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/ShellChangeThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <system_error>
#include <thread>

#include "watch/WatchCommon.h"

namespace pv {
namespace {

// Workers of the whole process that have been started and have not ended yet. Kept for the
// life of the process: a worker that ends while the program exits still finds it.
struct WorkerCount {
  std::mutex mu;
  std::condition_variable ended;
  int running = 0;
  int threads = 0;  // own threads, and the shared one while it runs
};

WorkerCount& Workers() {
  static WorkerCount* w = new WorkerCount;
  return *w;
}

// A record name made only of blanks and control characters counts as empty.
std::string GetFileName(const std::string& name) {
  for (unsigned char c : name)
    if (c > ' ') return name;
  return std::string();
}

void WorkerEnded(bool thread) {
  WorkerCount& w = Workers();
  std::lock_guard lock(w.mu);
  --w.running;
  if (thread) --w.threads;
  w.ended.notify_all();
}

// A directory served by the shared thread gives it up after this long when it has more to do.
constexpr std::chrono::milliseconds kSlice{50};

std::string Count(std::size_t n) { return std::to_string(n); }

// A limit to suggest: room for what was left out, with the reserve kept for other programs.
std::size_t SuggestedLimit(const DirectoryProblem& p) {
  const std::size_t wanted = std::max(p.limit * 2, p.limit + p.folders * 2);
  return (wanted + 65535) / 65536 * 65536;
}

std::string ProblemText(const DirectoryProblem& p) {
  const std::string some = p.folders > 1 ? "等 " + Count(p.folders) + " 个文件夹" : std::string();
  switch (p.kind) {
    case DirectoryProblem::WatchLimit: {
      std::string text = "目录监视不完整：已达到系统可监视文件夹数的上限，" + Count(p.folders) +
                         " 个文件夹未能监视（如 " + p.path + "）。提高上限：设置 fs.inotify.max_user_watches";
      if (p.limit) {
        const std::string to = Count(SuggestedLimit(p));
        text += "（现为 " + Count(p.limit) + "），例如 sudo sysctl fs.inotify.max_user_watches=" + to +
                "，并写入 /etc/sysctl.d/ 下的配置文件以长期有效";
      }
      return text + "，然后重新开始监控";
    }
    case DirectoryProblem::InstanceLimit:
      return "目录监视不完整：已达到系统监视实例数或打开文件数的上限（fs.inotify.max_user_"
             "instances），未能监视 " +
             p.path;
    case DirectoryProblem::Unreadable:
      return "目录监视不完整：无法读取文件夹 " + p.path + some;
    case DirectoryProblem::Other:
      break;
  }
  return "目录监视不完整：" + std::string(std::strerror(p.error)) + "，未能监视 " + p.path + some;
}

}  // namespace

// The one thread that serves every worker whose directory can be polled. Workers with something
// to do wait in a queue and take turns; one that waits for a moment (the other half of a move)
// waits in a timer list. The thread runs while it serves at least one worker.
class SharedChangeWorker {
 public:
  static SharedChangeWorker& Get() {
    static SharedChangeWorker* w = new SharedChangeWorker;  // kept for the life of the process
    return *w;
  }

  // Takes a worker on (counted as running until its last turn) and gives it a turn.
  void Add(const std::shared_ptr<TShellChangeThread>& t) {
    {
      WorkerCount& w = Workers();
      std::lock_guard lock(w.mu);
      ++w.running;
    }
    std::lock_guard lock(mu_);
    ++clients_;
    QueueLocked(t);
    if (running_) return;
    {
      WorkerCount& w = Workers();
      std::lock_guard l(w.mu);
      ++w.threads;
    }
    try {
      std::thread([this] { Loop(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // No thread to be had now: the next worker taken on tries again.
      WorkerCount& w = Workers();
      std::lock_guard l(w.mu);
      --w.threads;
    }
  }

  // From any thread: the worker has something new to look at.
  void Notify(const std::shared_ptr<TShellChangeThread>& t) {
    std::lock_guard lock(mu_);
    QueueLocked(t);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void QueueLocked(const std::shared_ptr<TShellChangeThread>& t) {
    if (t->FQueued) return;
    t->FQueued = true;
    ready_.push_back(t);
    wake_.notify_one();
  }

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      const auto now = Clock::now();
      while (!timers_.empty() && timers_.begin()->first <= now) {
        if (auto t = timers_.begin()->second.lock()) QueueLocked(t);
        timers_.erase(timers_.begin());
      }
      if (ready_.empty()) {
        if (clients_ == 0) break;
        if (timers_.empty())
          wake_.wait(lock);
        else
          wake_.wait_until(lock, timers_.begin()->first);
        continue;
      }
      std::shared_ptr<TShellChangeThread> t = std::move(ready_.front());
      ready_.pop_front();
      t->FQueued = false;
      lock.unlock();
      Clock::time_point again{};
      const TShellChangeThread::StepOutcome outcome = t->Step(&again);
      lock.lock();
      switch (outcome) {
        case TShellChangeThread::StepOutcome::Again:
          QueueLocked(t);
          break;
        case TShellChangeThread::StepOutcome::Timer:
          timers_.emplace(again, t);
          break;
        case TShellChangeThread::StepOutcome::Wait:
          break;
        case TShellChangeThread::StepOutcome::Finished:
          --clients_;
          break;
      }
      // This may be the last hold of the worker, which frees it and closes its directory (taking
      // the lock of the system's side, which calls Notify with it held): never under our lock.
      lock.unlock();
      t.reset();
      if (outcome == TShellChangeThread::StepOutcome::Finished) WorkerEnded(false);
      lock.lock();
    }
    running_ = false;
    lock.unlock();
    WorkerCount& w = Workers();
    std::lock_guard l(w.mu);
    --w.threads;
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<TShellChangeThread>> ready_;
  std::multimap<Clock::time_point, std::weak_ptr<TShellChangeThread>> timers_;
  std::size_t clients_ = 0;
  bool running_ = false;
};

std::shared_ptr<TShellChangeThread> TShellChangeThread::Create(TFileSystemWatcher* AParent,
                                                               TFileDealMethod ChangeEvent,
                                                               MainThread& mainThread, TWatchOpener opener) {
  return std::shared_ptr<TShellChangeThread>(
      new TShellChangeThread(AParent, std::move(ChangeEvent), mainThread, std::move(opener)));
}

TShellChangeThread::TShellChangeThread(TFileSystemWatcher* AParent, TFileDealMethod ChangeEvent,
                                       MainThread& mainThread, TWatchOpener opener)
    : FParent(AParent),
      FChangeEvent(std::move(ChangeEvent)),
      FMainThread(mainThread),
      FOpener(opener ? std::move(opener) : TWatchOpener(&DirectoryWatch::Open)) {}

TShellChangeThread::~TShellChangeThread() = default;

void TShellChangeThread::SetDirectoryOptions(const std::string& Directory, bool Active, bool WatchSubTree,
                                             std::uint32_t NotifyOptionFlags) {
  FWatchSubTree = WatchSubTree;
  FNotifyOptionFlags = NotifyOptionFlags;
  FDirectory = Directory;
  if (FDirectory.empty() || FDirectory.back() != kNativeDelimiter) FDirectory += kNativeDelimiter;
  FActive = Active;
  ResetReadDirctory();
}

void TShellChangeThread::SetFileMasks(const std::vector<std::string>* FileMasks) {
  if (FileMasks)
    FFileMasks = *FileMasks;
  else
    FFileMasks = {"*.*"};
}

void TShellChangeThread::SetIncludePath(bool IncludePath) { FIncludePath = IncludePath; }

void TShellChangeThread::SetOnNotice(TNoticeEvent OnNotice) { FOnNotice = std::move(OnNotice); }

void TShellChangeThread::SetOnReading(TReadingEvent OnReading) {
  FOnReading = std::move(OnReading);
  FWantsReading = FOnReading != nullptr;
}

void TShellChangeThread::SetFolderFilter(FolderFilter Filter) {
  FFolderFilter = std::move(Filter);
  ++FFilterVersion;
}

bool TShellChangeThread::ResetReadDirctory() {
  DirectoryWatchOptions options;
  options.directory = FDirectory;
  options.subTree = FWatchSubTree;
  options.notifyFlags = FNotifyOptionFlags;
  options.folderFilter = FFolderFilter;
  {
    // The same settings on a directory that is still watched: walking the tree again would
    // change nothing.
    std::lock_guard lock(FCS);
    if (FActive && FCurrent && FCurrentOptions.directory == options.directory &&
        FCurrentOptions.subTree == options.subTree && FCurrentOptions.notifyFlags == options.notifyFlags &&
        FCurrentFilterVersion == FFilterVersion)
      return true;
  }
  std::shared_ptr<DirectoryWatch> old;
  {
    std::lock_guard lock(FCS);
    old = std::move(FCurrent);
    FCurrent.reset();
  }
  WakeWorker();
  old.reset();
  // An inactive thread delivers nothing, so it keeps nothing open either.
  if (!FActive || FTerminated) return false;
  std::vector<DirectoryProblem> problems;
  std::shared_ptr<DirectoryWatch> opened = FOpener(options, &problems);
  if (!problems.empty()) PostProblemNotice(problems.front());
  const bool ok = opened != nullptr;
  if (opened && opened->Pollable()) {
    // Called by the system's side while the watch exists; the worker may be gone by then.
    opened->SetOnReady([weak = weak_from_this()] {
      if (auto self = weak.lock()) SharedChangeWorker::Get().Notify(self);
    });
  }
  {
    std::lock_guard lock(FCS);
    FCurrent = std::move(opened);
    FCurrentOptions = options;
    FCurrentFilterVersion = FFilterVersion;
  }
  Serve();
  return ok;
}

void TShellChangeThread::WakeWorker() {
  if (!FServed) return;
  if (FShared) {
    FInterrupt = true;
    SharedChangeWorker::Get().Notify(shared_from_this());
  } else {
    FWake->Wake();
  }
}

void TShellChangeThread::Serve() {
  if (!FStarted || FTerminated) return;
  if (FServed) {
    WakeWorker();
    return;
  }
  std::shared_ptr<DirectoryWatch> current;
  {
    std::lock_guard lock(FCS);
    current = FCurrent;
  }
  if (!current) return;  // nothing open: nothing to serve until a directory is opened
  FServed = true;
  FShared = current->Pollable();
  if (FShared)
    SharedChangeWorker::Get().Add(shared_from_this());
  else
    StartOwnThread();
}

void TShellChangeThread::Resume() {
  if (FStarted) return;
  FStarted = true;
  Serve();
}

void TShellChangeThread::StartOwnThread() {
  FWake = WakeSignal::Create();
  {
    std::lock_guard lock(Workers().mu);
    ++Workers().running;
    ++Workers().threads;
  }
  try {
    std::thread([self = shared_from_this()]() mutable {
      self->Execute();
      self.reset();  // the last owner frees the object here, closing what it holds
      WorkerEnded(true);
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had (the system's limit): the watcher stays without reports, and says so.
    WorkerEnded(true);
    FMainThread.post([self = shared_from_this(), text = std::string("目录监视未能启动：") + e.what()] {
      self->Notice(TNoticeKind::Stopped, text);
    });
  }
}

void TShellChangeThread::Terminate() {
  // The handlers belong to the main thread's world: they are let go here, not wherever the
  // object happens to be freed. A handler that is running keeps its own copy.
  FChangeEvent = nullptr;
  FOnNotice = nullptr;
  FOnReading = nullptr;
  FWantsReading = false;
  FTerminated = true;
  WakeWorker();
}

void TShellChangeThread::Execute() {
  while (!FTerminated) {
    std::shared_ptr<DirectoryWatch> source;
    {
      std::lock_guard lock(FCS);
      source = FCurrent;
    }
    if (!source) {
      // Nothing open: sleep until a directory is opened or the end is asked for.
      FWake->WaitIdle();
      continue;
    }
    const DirectoryWatch::ReadResult r = source->Read(FBatch, *FWake);
    if (FTerminated) break;
    if (r == DirectoryWatch::ReadResult::Woken) continue;
    if (r == DirectoryWatch::ReadResult::Ended) {
      // The directory went away: nothing more comes from it.
      std::lock_guard lock(FCS);
      if (FCurrent == source) FCurrent.reset();
      continue;
    }
    if (r != DirectoryWatch::ReadResult::Batch || !WorthHandingOver()) continue;
    const DirectoryWatch* raw = source.get();
    if (!FMainThread.invokeBlocking([this, raw] { DoIOCompletionEvent(raw); })) break;  // main thread gone
    if (FRaised) break;
  }
}

TShellChangeThread::StepOutcome TShellChangeThread::Step(std::chrono::steady_clock::time_point* again) {
  if (FFinished) return StepOutcome::Wait;
  if (FTerminated || FRaised) {
    FFinished = true;
    return StepOutcome::Finished;
  }
  FInterrupt = false;
  std::shared_ptr<DirectoryWatch> source;
  {
    std::lock_guard lock(FCS);
    source = FCurrent;
  }
  if (!source) return StepOutcome::Wait;  // told again when a directory is opened
  PollControl control;
  control.interrupted = [this] { return FInterrupt.load() || FTerminated.load(); };
  control.yieldAt = std::chrono::steady_clock::now() + kSlice;
  const DirectoryWatch::ReadResult r = source->Poll(FBatch, control);
  if (FTerminated) {
    FFinished = true;
    return StepOutcome::Finished;
  }
  switch (r) {
    case DirectoryWatch::ReadResult::Idle:
      if (control.again == std::chrono::steady_clock::time_point::max()) return StepOutcome::Wait;
      *again = control.again;
      return StepOutcome::Timer;
    case DirectoryWatch::ReadResult::Ended: {
      std::lock_guard lock(FCS);
      if (FCurrent == source) FCurrent.reset();
      return StepOutcome::Wait;
    }
    case DirectoryWatch::ReadResult::Batch:
      break;
    default:  // Woken, Yield
      return StepOutcome::Again;
  }
  if (WorthHandingOver()) {
    const DirectoryWatch* raw = source.get();
    if (!FMainThread.invokeBlocking([this, raw] { DoIOCompletionEvent(raw); }) || FRaised) {
      FFinished = true;  // the main thread is gone, or the handler failed: this worker ends
      return StepOutcome::Finished;
    }
  }
  return StepOutcome::Again;  // there may be more
}

bool TShellChangeThread::WorthHandingOver() const {
  // Progress of the reading alone is not handed over when nobody listens for it.
  return !FBatch.records.empty() || !FBatch.problems.empty() || FBatch.overflow || FBatch.present ||
         FWantsReading;
}

void TShellChangeThread::DoIOCompletionEvent(const DirectoryWatch* source) {
  if (FTerminated) return;
  {
    // A batch of a directory closed in the meantime is not delivered.
    std::lock_guard lock(FCS);
    if (FCurrent.get() != source) return;
  }
  if (FBatch.reading && FOnReading) {
    const TReadingEvent onReading = FOnReading;
    onReading(FBatch.reading->folders, FBatch.reading->done);
    if (FTerminated || FRaised) return;
  }
  if (FBatch.present) {
    if (*FBatch.present)
      Notice(TNoticeKind::Back, "已重新监视文件夹：" + FDirectory);
    else
      Notice(TNoticeKind::Gone, "监视的文件夹不存在：" + FDirectory);
    if (FTerminated || FRaised) return;
  }
  if (!FBatch.problems.empty()) Notice(TNoticeKind::Incomplete, ProblemText(FBatch.problems.front()));
  if (FBatch.overflow) Notice(TNoticeKind::Rescanned, "目录变化过多，已重新扫描：" + FDirectory);
  FTmpFileMasks = FFileMasks;
  std::string FileName1;
  TFileOperation FileOperation = foAdded;
  for (const DirectoryRecord& record : FBatch.records) {
    if (FTerminated || FRaised) return;
    const auto action = static_cast<std::uint32_t>(record.action);
    if (action >= 1 && action <= 4) {
      FileName1 = GetFileName(record.name);
      FileOperation = static_cast<TFileOperation>(action - 1);
      if (action != 4) DoDirChangeEvent(FileOperation, FileName1, std::string());
    } else if (action == 5) {
      // Only right behind an old name: a new name on its own is ignored.
      if (FileOperation == foRenamed) DoDirChangeEvent(foRenamed, FileName1, GetFileName(record.name));
    } else if (action == 6) {
      FileOperation = foCompleted;
      DoDirChangeEvent(foCompleted, GetFileName(record.name), std::string());
    }
  }
}

void TShellChangeThread::DoDirChangeEvent(TFileOperation FileOperation, std::string FileName1,
                                          std::string FileName2) {
  if (!FChangeEvent || !FActive || FTerminated || FRaised) return;
  const bool IsInFileMasks = FTmpFileMasks.empty() ? FileMatchesMasks(FileName1, "*.*", false)
                                                   : FileMatchesMasks(FileName1, FTmpFileMasks);
  if (!IsInFileMasks) return;
  if (FIncludePath) {
    FileName1 = GetTrueFileName(FDirectory + FileName1);
    if (FileOperation == foRenamed) FileName2 = GetTrueFileName(FDirectory + FileName2);
  }
  // The handler may destroy the watcher, and with it the last reference but the worker's.
  const TFileDealMethod handler = FChangeEvent;
  try {
    handler(FParent, FileOperation, FileName1, FileName2);
  } catch (const std::exception& e) {
    FRaised = true;
    Notice(TNoticeKind::Stopped, std::string("目录监视已停止：处理变化时出错（") + e.what() + "）");
  } catch (...) {
    FRaised = true;
    Notice(TNoticeKind::Stopped, "目录监视已停止：处理变化时出错");
  }
}

void TShellChangeThread::Notice(TNoticeKind kind, const std::string& text) {
  if (FTerminated || !FOnNotice) return;
  const TNoticeEvent onNotice = FOnNotice;
  onNotice(kind, text);
}

void TShellChangeThread::PostProblemNotice(const DirectoryProblem& problem) {
  // Said from the main loop, not from inside the setter that opened the directory.
  FMainThread.post([self = shared_from_this(), text = ProblemText(problem)] {
    self->Notice(TNoticeKind::Incomplete, text);
  });
}

int TShellChangeThread::RunningWorkers() {
  std::lock_guard lock(Workers().mu);
  return Workers().running;
}

int TShellChangeThread::WorkerThreads() {
  std::lock_guard lock(Workers().mu);
  return Workers().threads;
}

bool TShellChangeThread::WaitForWorkersEnded(std::chrono::milliseconds deadline) {
  WorkerCount& w = Workers();
  std::unique_lock lock(w.mu);
  return w.ended.wait_for(lock, deadline, [&] { return w.running == 0; });
}

}  // namespace pv
