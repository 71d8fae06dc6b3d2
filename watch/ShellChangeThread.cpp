#include "watch/ShellChangeThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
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
      FOpener(opener ? std::move(opener) : TWatchOpener(&DirectoryWatch::Open)),
      FWake(WakeSignal::Create()) {}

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
  FWake->Wake();
  old.reset();
  // An inactive thread delivers nothing, so it keeps nothing open either.
  if (!FActive || FTerminated) return false;
  std::vector<DirectoryProblem> problems;
  std::shared_ptr<DirectoryWatch> opened = FOpener(options, &problems);
  if (!problems.empty()) PostProblemNotice(problems.front());
  const bool ok = opened != nullptr;
  {
    std::lock_guard lock(FCS);
    FCurrent = std::move(opened);
    FCurrentOptions = options;
    FCurrentFilterVersion = FFilterVersion;
  }
  FWake->Wake();
  return ok;
}

void TShellChangeThread::Resume() {
  if (FStarted) return;
  FStarted = true;
  {
    std::lock_guard lock(Workers().mu);
    ++Workers().running;
  }
  auto leave = [] {
    WorkerCount& w = Workers();
    std::lock_guard lock(w.mu);
    --w.running;
    w.ended.notify_all();
  };
  try {
    std::thread([self = shared_from_this(), leave]() mutable {
      self->Execute();
      self.reset();  // the last owner frees the object here, closing what it holds
      leave();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had (the system's limit): the watcher stays without reports, and says so.
    leave();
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
  FWake->Wake();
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
    // Progress of the reading alone is not handed over when nobody listens for it.
    if (FBatch.records.empty() && FBatch.problems.empty() && !FBatch.overflow && !FWantsReading) continue;
    const DirectoryWatch* raw = source.get();
    if (!FMainThread.invokeBlocking([this, raw] { DoIOCompletionEvent(raw); })) break;  // main thread gone
    if (FRaised) break;
  }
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

bool TShellChangeThread::WaitForWorkersEnded(std::chrono::milliseconds deadline) {
  WorkerCount& w = Workers();
  std::unique_lock lock(w.mu);
  return w.ended.wait_for(lock, deadline, [&] { return w.running == 0; });
}

}  // namespace pv
