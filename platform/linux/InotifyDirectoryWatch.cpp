// Opening a watched tree, the worker's Read loop and the batches it hands over.
#include "platform/linux/InotifyDirectoryWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "platform/linux/FolderListing.h"

namespace pv {
namespace {

constexpr std::size_t kMaxProblemsPerBatch = 16;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

std::uint32_t InotifyDirectoryWatch::InotifyMask(std::uint32_t notifyFlags) {
  // Name changes are always asked for: the tree and the picture of names follow them.
  std::uint32_t mask = kNameEvents;
  if (notifyFlags & (0x4 | 0x40 | 0x100)) mask |= IN_ATTRIB;   // attributes, times, permissions
  if (notifyFlags & 0x8) mask |= IN_MODIFY;                    // size
  if (notifyFlags & 0x10) mask |= IN_MODIFY | IN_CLOSE_WRITE;  // last write
  if (notifyFlags & 0x20) mask |= IN_ACCESS;                   // last access
  return mask | IN_EXCL_UNLINK;
}

InotifyDirectoryWatch::InotifyDirectoryWatch(std::unique_ptr<InotifySubscription> sub,
                                             const DirectoryWatchOptions& options)
    : sub_(std::move(sub)),
      root_(options.directory),
      subTree_(options.subTree),
      flags_(options.notifyFlags),
      mask_(InotifyMask(options.notifyFlags)),
      watchLimit_(options.watchLimit),
      filter_(options.folderFilter),
      dirBuffer_(new char[kDirBufferSize]) {
  if (root_.empty() || root_.back() != '/') root_ += '/';
  limitHit_.limit = sub_->Instance().SystemLimit();
}

// The subscription lets go of every watch; the instance's reader removes them.
InotifyDirectoryWatch::~InotifyDirectoryWatch() = default;

std::unique_ptr<InotifyDirectoryWatch> InotifyDirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                                   std::vector<DirectoryProblem>* problems) {
  auto problem = [&](DirectoryProblem::Kind kind, int err) {
    if (problems) problems->push_back({kind, options.directory, err});
  };
  // Without a kind of change to watch, nothing could ever be reported.
  if ((options.notifyFlags & 0x17F) == 0) return nullptr;
  int err = 0;
  std::unique_ptr<InotifySubscription> sub = InotifyInstance::Subscribe(&err);
  if (!sub) {
    problem(err == EMFILE || err == ENFILE ? DirectoryProblem::InstanceLimit : DirectoryProblem::Other, err);
    return nullptr;
  }
  std::unique_ptr<InotifyDirectoryWatch> w(new InotifyDirectoryWatch(std::move(sub), options));
  // The watched folder itself may be a symbolic link; nothing below it is followed.
  const int dirFd = open(w->root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    err = errno;
    if (err == EACCES || err == EPERM)
      problem(DirectoryProblem::Unreadable, err);
    else if (err != ENOENT && err != ENOTDIR && err != ENAMETOOLONG)
      problem(DirectoryProblem::Other, err);
    return nullptr;
  }
  // From now on everything made in the tree is new: by the file system's own clock (the coarse
  // one it stamps with), taken before the first watch exists.
  clock_gettime(CLOCK_REALTIME_COARSE, &w->opened_);
  const std::uint32_t root = w->picture_.New(kNone, "");
  const InotifySubscription::Added added = w->sub_->Add(w->root_, w->mask_ | IN_ONLYDIR, root);
  if (added.wd < 0) {
    close(dirFd);
    if (added.error == ENOSPC) {
      if (problems)
        problems->push_back({DirectoryProblem::WatchLimit, options.directory, ENOSPC, 1, w->limitHit_.limit});
    } else if (added.error == EACCES || added.error == EPERM) {
      problem(DirectoryProblem::Unreadable, added.error);
    } else if (added.error != ENOENT && added.error != ENOTDIR) {
      problem(DirectoryProblem::Other, added.error);
    }
    return nullptr;
  }
  w->picture_[root].wd = added.wd;
  w->watches_ = 1;
  w->descend_ = w->subTree_ && !IsVirtualFileSystem(dirFd);
  close(dirFd);
  // The tree is read by the worker.
  w->walk_.push_back({kNone, -1, 0, w->root_, Mode::Opening});
  w->nextProgress_ = std::chrono::steady_clock::now() + kProgressEvery;
  return w;
}

void InotifyDirectoryWatch::Emit(DirectoryAction action, std::string name) {
  // A write usually comes as several change events in a row: one record stands for them.
  if (action == DirectoryAction::Modified && !out_.empty() && out_.back().action == action &&
      out_.back().name == name)
    return;
  out_.push_back({action, std::move(name)});
}

void InotifyDirectoryWatch::Problem(DirectoryProblem problem) {
  // Those of the reading after the opening come together when it ends.
  auto& into = reading_ ? readingProblems_ : problems_;
  if (into.size() < kMaxProblemsPerBatch) into.push_back(std::move(problem));
}

void InotifyDirectoryWatch::NotWatched(DirectoryProblem::Kind kind, const std::string& path, int error) {
  if (kind != DirectoryProblem::WatchLimit) {
    Problem({kind, path, error});
    return;
  }
  // Counted, and told once for the whole walk.
  if (limitHit_.folders++ == 0) {
    limitHit_.path = path;
    limitHit_.error = error;
  }
}

void InotifyDirectoryWatch::EndReading() {
  reading_ = false;
  readingEnd_ = sub_->Position();
  std::vector<DirectoryProblem> told;
  if (limitHit_.folders) told.push_back(limitHit_);
  for (auto& p : readingProblems_)
    if (told.size() < kMaxProblemsPerBatch) told.push_back(std::move(p));
  readingProblems_.clear();
  limitHit_.folders = 0;
  problems_.insert(problems_.begin(), std::make_move_iterator(told.begin()),
                   std::make_move_iterator(told.end()));
  if (problems_.size() > kMaxProblemsPerBatch) problems_.resize(kMaxProblemsPerBatch);
  progressDue_ = true;
}

bool InotifyDirectoryWatch::Take(DirectoryBatch& batch) {
  const std::size_t n = std::min(out_.size(), kMaxBatchRecords);
  batch.records.assign(std::make_move_iterator(out_.begin()), std::make_move_iterator(out_.begin() + n));
  out_.erase(out_.begin(), out_.begin() + n);
  batch.problems = std::move(problems_);
  problems_.clear();
  batch.overflow = overflow_;
  overflow_ = false;
  if (progressDue_) {
    batch.reading = DirectoryReading{foldersRead_, !reading_};
    progressDue_ = false;
  }
  return !batch.records.empty() || !batch.problems.empty() || batch.overflow || batch.reading;
}

bool InotifyDirectoryWatch::WakeRaised(WakeSignal& wake) {
  pollfd p{static_cast<int>(wake.NativeHandle()), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  wake.Consume();
  return true;
}

DirectoryWatch::ReadResult InotifyDirectoryWatch::Read(DirectoryBatch& batch, WakeSignal& wake) {
  batch.clear();
  for (;;) {
    if (Take(batch)) return ReadResult::Batch;
    if (ended_) return ReadResult::Ended;
    // Work that needs no waiting comes first: a re-scan, then the walk, then the events taken.
    if (rescanPending_) {
      rescanPending_ = false;
      if (!Rescan(wake)) {
        rescanPending_ = true;  // made again from the start at the next Read
        return ReadResult::Woken;
      }
      continue;
    }
    if (!walk_.empty()) {
      const Step step = Walk(wake);
      if (step == Step::Woken) return ReadResult::Woken;
      if (step == Step::Done && !reading_ && limitHit_.folders) {
        Problem(limitHit_);
        limitHit_.folders = 0;
      }
      continue;
    }
    if (reading_) {
      EndReading();
      continue;
    }
    if (!events_.empty()) {
      ProcessEvents();
      continue;
    }
    pollfd fds[2] = {{sub_->ReadyFd(), POLLIN, 0}, {static_cast<int>(wake.NativeHandle()), POLLIN, 0}};
    // Waits without time limit, except for the other half of a move, which follows its first
    // half at once when there is one.
    const int r = poll(fds, 2, pendingMove_ ? kPairWaitMs : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      continue;
    }
    if (fds[1].revents & POLLIN) {
      wake.Consume();
      return ReadResult::Woken;
    }
    if (r == 0) {
      FlushPendingMove();
    } else if (fds[0].revents & POLLIN) {
      if (!sub_->Take(events_, &eventsUpTo_)) ended_ = true;
    }
  }
}

}  // namespace pv
