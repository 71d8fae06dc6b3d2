// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/DirectoryWorker.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "watch/FileMasks.h"
#include "watch/PathText.h"
#include "watch/WorkerCount.h"

namespace pv {
namespace {

// A record name made only of blanks and control characters counts as empty.
std::string NameOrEmpty(const std::string& name) {
  for (unsigned char c : name)
    if (c > ' ') return name;
  return std::string();
}

// A directory served by the shared poller gives it up after this long when it has more to do.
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

std::shared_ptr<DirectoryWorker> DirectoryWorker::Create(DirectoryTreeWatcher* sender, ChangeHandler onChange,
                                                         MainThread& mainThread,
                                                         DirectoryWatch::Opener opener) {
  return std::shared_ptr<DirectoryWorker>(
      new DirectoryWorker(sender, std::move(onChange), mainThread, std::move(opener)));
}

DirectoryWorker::DirectoryWorker(DirectoryTreeWatcher* sender, ChangeHandler onChange, MainThread& mainThread,
                                 DirectoryWatch::Opener opener)
    : sender_(sender),
      onChange_(std::move(onChange)),
      mainThread_(mainThread),
      opener_(opener ? std::move(opener) : DirectoryWatch::Opener(&DirectoryWatch::Open)) {}

DirectoryWorker::~DirectoryWorker() = default;

void DirectoryWorker::SetDirectory(const std::string& directory, bool active, bool watchSubTree,
                                   const ChangeFilter& changes) {
  watchSubTree_ = watchSubTree;
  changes_ = changes;
  directory_ = directory;
  if (directory_.empty() || directory_.back() != kNativeDelimiter) directory_ += kNativeDelimiter;
  active_ = active;
  Reopen();
}

void DirectoryWorker::SetFileMasks(const std::vector<std::string>* masks) {
  if (masks)
    fileMasks_ = *masks;
  else
    fileMasks_ = {"*.*"};
}

void DirectoryWorker::SetIncludePath(bool includePath) { includePath_ = includePath; }

void DirectoryWorker::SetOnNotice(NoticeHandler handler) { onNotice_ = std::move(handler); }

void DirectoryWorker::SetOnReading(ReadingHandler handler) {
  onReading_ = std::move(handler);
  wantsReading_ = onReading_ != nullptr;
}

void DirectoryWorker::SetFolderFilter(FolderFilter filter) {
  folderFilter_ = std::move(filter);
  ++filterVersion_;
}

bool DirectoryWorker::Reopen() {
  DirectoryWatchOptions options;
  options.directory = directory_;
  options.subTree = watchSubTree_;
  options.changeFilter = changes_;
  options.folderFilter = folderFilter_;
  {
    // The same settings on a directory that is still watched: walking the tree again would
    // change nothing.
    std::lock_guard lock(currentMutex_);
    if (active_ && current_ && currentOptions_.directory == options.directory &&
        currentOptions_.subTree == options.subTree && currentOptions_.changeFilter == options.changeFilter &&
        currentFilterVersion_ == filterVersion_)
      return true;
  }
  std::shared_ptr<DirectoryWatch> old;
  {
    std::lock_guard lock(currentMutex_);
    old = std::move(current_);
    current_.reset();
  }
  Wake();
  old.reset();
  // An inactive worker delivers nothing, so it keeps nothing open either.
  if (!active_ || stopped_) return false;
  std::vector<DirectoryProblem> problems;
  std::shared_ptr<DirectoryWatch> opened = opener_(options, &problems);
  if (!problems.empty()) PostProblemNotice(problems.front());
  const bool ok = opened != nullptr;
  if (opened && opened->Pollable()) {
    // Called by the system's side while the watch exists; the worker may be gone by then.
    opened->SetOnReady([weak = weak_from_this()] {
      if (auto self = weak.lock()) SharedPoller::Get().Notify(self);
    });
  }
  {
    std::lock_guard lock(currentMutex_);
    current_ = std::move(opened);
    currentOptions_ = options;
    currentFilterVersion_ = filterVersion_;
  }
  Serve();
  return ok;
}

void DirectoryWorker::Wake() {
  if (!served_) return;
  if (shared_) {
    interrupt_ = true;
    SharedPoller::Get().Notify(shared_from_this());
  } else {
    wake_->Wake();
  }
}

void DirectoryWorker::Serve() {
  if (!started_ || stopped_) return;
  if (served_) {
    Wake();
    return;
  }
  std::shared_ptr<DirectoryWatch> current;
  {
    std::lock_guard lock(currentMutex_);
    current = current_;
  }
  if (!current) return;  // nothing open: nothing to serve until a directory is opened
  served_ = true;
  shared_ = current->Pollable();
  if (shared_)
    SharedPoller::Get().Add(shared_from_this());
  else
    StartOwnThread();
}

void DirectoryWorker::Start() {
  if (started_) return;
  started_ = true;
  Serve();
}

void DirectoryWorker::StartOwnThread() {
  wake_ = WakeSignal::Create();
  worker_count::WorkerStarted(true);
  try {
    std::thread([self = shared_from_this()]() mutable {
      self->RunOwnThread();
      self.reset();  // the last owner frees the object here, closing what it holds
      worker_count::WorkerEnded(true);
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had (the system's limit): the watcher stays without reports, and says so.
    worker_count::WorkerEnded(true);
    mainThread_.post([self = shared_from_this(), text = std::string("目录监视未能启动：") + e.what()] {
      self->Notice(NoticeKind::Stopped, text);
    });
  }
}

void DirectoryWorker::Stop() {
  // The handlers belong to the main thread's world: they are let go here, not wherever the
  // object happens to be freed. A handler that is running keeps its own copy.
  onChange_ = nullptr;
  onNotice_ = nullptr;
  onReading_ = nullptr;
  wantsReading_ = false;
  stopped_ = true;
  Wake();
}

void DirectoryWorker::RunOwnThread() {
  while (!stopped_) {
    std::shared_ptr<DirectoryWatch> source;
    {
      std::lock_guard lock(currentMutex_);
      source = current_;
    }
    if (!source) {
      // Nothing open: sleep until a directory is opened or the end is asked for.
      wake_->WaitIdle();
      continue;
    }
    const DirectoryWatch::ReadResult r = source->Read(batch_, *wake_);
    if (stopped_) break;
    if (r == DirectoryWatch::ReadResult::Woken) continue;
    if (r == DirectoryWatch::ReadResult::Ended) {
      // The directory went away: nothing more comes from it.
      std::lock_guard lock(currentMutex_);
      if (current_ == source) current_.reset();
      continue;
    }
    if (r != DirectoryWatch::ReadResult::Batch || !WorthHandingOver()) continue;
    const DirectoryWatch* raw = source.get();
    if (!mainThread_.invokeBlocking([this, raw] { Deliver(raw); })) break;  // main thread gone
    if (raised_) break;
  }
}

DirectoryWorker::Turn DirectoryWorker::TakeTurn(SharedPoller::Clock::time_point* again) {
  if (finished_) return Turn::Wait;
  if (stopped_ || raised_) {
    finished_ = true;
    return Turn::Finished;
  }
  interrupt_ = false;
  std::shared_ptr<DirectoryWatch> source;
  {
    std::lock_guard lock(currentMutex_);
    source = current_;
  }
  if (!source) return Turn::Wait;  // told again when a directory is opened
  PollControl control;
  control.interrupted = [this] { return interrupt_.load() || stopped_.load(); };
  control.yieldAt = std::chrono::steady_clock::now() + kSlice;
  const DirectoryWatch::ReadResult r = source->Poll(batch_, control);
  if (stopped_) {
    finished_ = true;
    return Turn::Finished;
  }
  switch (r) {
    case DirectoryWatch::ReadResult::Idle:
      if (control.again == std::chrono::steady_clock::time_point::max()) return Turn::Wait;
      *again = control.again;
      return Turn::Timer;
    case DirectoryWatch::ReadResult::Ended: {
      std::lock_guard lock(currentMutex_);
      if (current_ == source) current_.reset();
      return Turn::Wait;
    }
    case DirectoryWatch::ReadResult::Batch:
      break;
    default:  // Woken, Yield
      return Turn::Again;
  }
  if (WorthHandingOver()) {
    const DirectoryWatch* raw = source.get();
    if (!mainThread_.invokeBlocking([this, raw] { Deliver(raw); }) || raised_) {
      finished_ = true;  // the main thread is gone, or the handler failed: this worker ends
      return Turn::Finished;
    }
  }
  return Turn::Again;  // there may be more
}

bool DirectoryWorker::WorthHandingOver() const {
  // Progress of the reading alone is not handed over when nobody listens for it.
  return !batch_.records.empty() || !batch_.problems.empty() || batch_.overflow || batch_.present ||
         !batch_.checked.empty() || wantsReading_;
}

void DirectoryWorker::Deliver(const DirectoryWatch* source) {
  if (stopped_) return;
  {
    // A batch of a directory closed in the meantime is not delivered.
    std::lock_guard lock(currentMutex_);
    if (current_.get() != source) return;
  }
  if (batch_.reading && onReading_) {
    const ReadingHandler onReading = onReading_;
    onReading(batch_.reading->folders, batch_.reading->done);
    if (stopped_ || raised_) return;
  }
  if (batch_.present) {
    if (*batch_.present)
      Notice(NoticeKind::Back, "已重新监视文件夹：" + directory_);
    else
      Notice(NoticeKind::Gone, "监视的文件夹不存在：" + directory_);
    if (stopped_ || raised_) return;
  }
  for (const CheckedFolder& c : batch_.checked) {
    switch (c.state) {
      case CheckedFolder::Checked:
        Notice(NoticeKind::Checked,
               "共享文件夹每 " + Count(static_cast<std::size_t>(c.every.count())) + " 秒检查一次：" + c.path);
        break;
      case CheckedFolder::Unreachable:
        Notice(NoticeKind::Unreachable, "无法访问共享文件夹：" + c.path);
        break;
      case CheckedFolder::Reachable:
        Notice(NoticeKind::Reachable, "已恢复访问共享文件夹：" + c.path);
        break;
    }
    if (stopped_ || raised_) return;
  }
  if (!batch_.problems.empty()) Notice(NoticeKind::Incomplete, ProblemText(batch_.problems.front()));
  if (batch_.overflow) Notice(NoticeKind::Rescanned, "目录变化过多，已重新扫描：" + directory_);
  batchMasks_ = fileMasks_;
  for (const DirectoryRecord& record : batch_.records) {
    if (stopped_ || raised_) return;
    Report(record.kind, NameOrEmpty(record.name),
           record.kind == ChangeKind::Renamed ? NameOrEmpty(record.newName) : std::string());
  }
}

void DirectoryWorker::Report(ChangeKind kind, std::string name, std::string newName) {
  if (!onChange_ || !active_ || stopped_ || raised_) return;
  // A rename is reported by its old name.
  const bool matches =
      batchMasks_.empty() ? FileMatchesMasks(name, "*.*", false) : FileMatchesMasks(name, batchMasks_);
  if (!matches) return;
  if (includePath_) {
    name = SpelledAsStored(directory_ + name);
    if (kind == ChangeKind::Renamed) newName = SpelledAsStored(directory_ + newName);
  }
  // The handler may destroy the watcher, and with it the last reference but the worker's.
  const ChangeHandler handler = onChange_;
  try {
    handler(sender_, kind, name, newName);
  } catch (const std::exception& e) {
    raised_ = true;
    Notice(NoticeKind::Stopped, std::string("目录监视已停止：处理变化时出错（") + e.what() + "）");
  } catch (...) {
    raised_ = true;
    Notice(NoticeKind::Stopped, "目录监视已停止：处理变化时出错");
  }
}

void DirectoryWorker::Notice(NoticeKind kind, const std::string& text) {
  if (stopped_ || !onNotice_) return;
  const NoticeHandler onNotice = onNotice_;
  onNotice(kind, text);
}

void DirectoryWorker::PostProblemNotice(const DirectoryProblem& problem) {
  // Said from the main loop, not from inside the setter that opened the directory.
  mainThread_.post([self = shared_from_this(), text = ProblemText(problem)] {
    self->Notice(NoticeKind::Incomplete, text);
  });
}

int DirectoryWorker::RunningWorkers() { return worker_count::RunningWorkers(); }

int DirectoryWorker::WorkerThreads() { return worker_count::Threads(); }

void DirectoryWorker::LetSharedWorkersGo() { SharedPoller::Get().LetAllGo(); }

bool DirectoryWorker::WaitForWorkersEnded(std::chrono::milliseconds deadline) {
  return worker_count::WaitUntilNoneRuns(deadline);
}

}  // namespace pv
