// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a watched tree, the worker's Read loop and the batches it hands over.
#include "platform/linux/InotifyDirectoryWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "platform/linux/FolderListing.h"

namespace pv {
namespace {

constexpr std::size_t kMaxProblemsPerBatch = 16;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

std::uint32_t InotifyDirectoryWatch::InotifyMask(const ChangeFilter& changes) {
  // Name changes are always asked for: the tree and the picture of names follow them.
  std::uint32_t mask = kNameEvents;
  if (changes.attributes || changes.creationTime || changes.security) mask |= IN_ATTRIB;
  if (changes.size) mask |= IN_MODIFY;
  if (changes.lastWrite) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (changes.lastAccess) mask |= IN_ACCESS;
  return mask | IN_EXCL_UNLINK;
}

InotifyDirectoryWatch::InotifyDirectoryWatch(std::unique_ptr<InotifySubscription> sub,
                                             const DirectoryWatchOptions& options)
    : sub_(std::move(sub)),
      root_(options.directory),
      subTree_(options.subTree),
      changes_(options.changeFilter),
      mask_(InotifyMask(options.changeFilter)),
      watchLimit_(options.watchLimit),
      filter_(options.folderFilter) {
  if (root_.empty() || root_.back() != '/') root_ += '/';
  limitHit_.limit = sub_->Instance().SystemLimit();
}

// Every watch is let go (the instance's reader removes them), one by one: the instance then need
// not look through the watches of every other tree for this one's.
InotifyDirectoryWatch::~InotifyDirectoryWatch() {
  checks_.clear();  // (they call ready_ until they are gone)
  if (present_ && picture_.Folders() > 0 && !sub_->Alone()) ForgetFolder(0);
  if (anchorWd_ >= 0) sub_->Drop(anchorWd_);
  DropLinkWatches();
  if (readyFd_ >= 0) {
    sub_->SetOnReady(nullptr);  // before the descriptor it raises goes
    close(readyFd_);
  }
}

std::unique_ptr<InotifyDirectoryWatch> InotifyDirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                                   std::vector<DirectoryProblem>* problems) {
  // Without a kind of change to watch, nothing could ever be reported.
  if (!options.changeFilter.Any()) return nullptr;
  int err = 0;
  std::unique_ptr<InotifySubscription> sub = InotifyInstance::Subscribe(&err);
  if (!sub) {
    if (problems)
      problems->push_back(
          {err == EMFILE || err == ENFILE ? DirectoryProblem::InstanceLimit : DirectoryProblem::Other,
           options.directory, err});
    return nullptr;
  }
  std::unique_ptr<InotifyDirectoryWatch> w(new InotifyDirectoryWatch(std::move(sub), options));
  // From now on everything made in the tree is new: by the file system's own clock (the coarse
  // one it stamps with), taken before the first watch exists.
  timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  w->missingSince_ = now;
  switch (w->OpenRoot(now, problems)) {
    case RootResult::Watched:
      break;
    case RootResult::Failed:
      return nullptr;
    case RootResult::Waiting:
      // Not there (or no folder, or unreadable): waited for, without a word; whoever opened it
      // knows what it named.
      w->present_ = false;
      w->LookForRoot(false);
      w->presentChange_.reset();  // (coming at once is no news either)
      break;
  }
  w->nextProgress_ = std::chrono::steady_clock::now() + kProgressEvery;
  return w;
}

InotifyDirectoryWatch::RootResult InotifyDirectoryWatch::OpenRoot(const timespec& since,
                                                                  std::vector<DirectoryProblem>* problems) {
  auto problem = [&](DirectoryProblem::Kind kind, int err) {
    if (problems) problems->push_back({kind, root_, err});
  };
  // The watched folder itself may be a symbolic link; nothing below it is followed.
  const int dirFd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == ELOOP)
      return RootResult::Waiting;
    problem(DirectoryProblem::Other, err);
    return RootResult::Failed;
  }
  opened_ = since;
  picture_ = FolderPicture();
  recent_ = RecentEntries();
  const std::uint32_t root = picture_.New(kNone, "");
  const InotifySubscription::Added added = sub_->Add(root_, mask_ | IN_ONLYDIR | IN_MOVE_SELF, root);
  if (added.wd < 0) {
    close(dirFd);
    picture_ = FolderPicture();
    if (added.error == ENOSPC) {
      if (problems) problems->push_back({DirectoryProblem::WatchLimit, root_, ENOSPC, 1, limitHit_.limit});
      return RootResult::Failed;
    }
    if (added.error == EACCES || added.error == EPERM || added.error == ENOENT || added.error == ENOTDIR)
      return RootResult::Waiting;
    problem(DirectoryProblem::Other, added.error);
    return RootResult::Failed;
  }
  picture_[root].wd = added.wd;
  watches_ = 1;
  struct statx sx;
  if (statx(dirFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_BTIME, &sx) == 0) {
    rootDev_ = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    rootIno_ = sx.stx_ino;
    rootBorn_ = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : statx_timestamp{};
  }
  descend_ = subTree_ && !IsVirtualFileSystem(dirFd);
  close(dirFd);
  WatchLinksOnTheWay();
  // The tree is read by the worker.
  walk_.push_back({kNone, -1, 0, root_, Mode::Opening});
  return RootResult::Watched;
}

bool InotifyDirectoryWatch::SameRoot() const {
  struct stat st;
  return stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == rootDev_ &&
         st.st_ino == rootIno_;
}

void InotifyDirectoryWatch::GoMissing() {
  pendingMove_.reset();
  DropLinkWatches();
  if (present_ && picture_.Folders() > 0) {
    // What was in it is gone from here (moved away with it, or unmounted); what a removal took
    // was reported already and is no longer in the picture.
    EmitRemovedBelow(0);
    ForgetFolder(0);
  }
  picture_ = FolderPicture();
  recent_ = RecentEntries();
  walk_.clear();
  rescanPending_ = false;
  watches_ = 0;
  checks_.clear();
  if (reading_) EndReading();  // the reading after the opening ends with the folder
  present_ = false;
  presentChange_ = false;
  clock_gettime(CLOCK_REALTIME_COARSE, &missingSince_);
  lookAgain_ = true;  // it may be there again already
}

void InotifyDirectoryWatch::LookForRoot(bool byMount) {
  lookAgain_ = false;
  constexpr std::uint32_t kAnchorMask =
      IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  // Each round watches a folder nearer to it; a few rounds at most, as folders are made.
  for (int round = 0; round < 64; ++round) {
    timespec since;
    clock_gettime(CLOCK_REALTIME_COARSE, &since);
    if (!byMount) {
      // What was made in it since it went is new. Another folder made in the moments before the
      // going was seen (removed and made again at once) counts from its making; the same folder
      // moved back, or an older one, from the going, so that its old contents are not new.
      since = missingSince_;
      struct statx sx;
      // (The same folder: the same number on the same device, born at the same moment; the
      // system hands a removed folder's number out again at once.)
      if (statx(AT_FDCWD, root_.c_str(), AT_STATX_DONT_SYNC, STATX_BTIME | STATX_INO, &sx) == 0 &&
          (sx.stx_mask & STATX_BTIME) &&
          !(sx.stx_ino == rootIno_ && makedev(sx.stx_dev_major, sx.stx_dev_minor) == rootDev_ &&
            sx.stx_btime.tv_sec == rootBorn_.tv_sec && sx.stx_btime.tv_nsec == rootBorn_.tv_nsec)) {
        const timespec born{static_cast<time_t>(sx.stx_btime.tv_sec),
                            static_cast<long>(sx.stx_btime.tv_nsec)};
        const bool earlier =
            born.tv_sec < since.tv_sec || (born.tv_sec == since.tv_sec && born.tv_nsec < since.tv_nsec);
        if (earlier && since.tv_sec - born.tv_sec <= 2) since = born;
      }
    }
    std::vector<DirectoryProblem> problems;
    const RootResult r = OpenRoot(since, &problems);
    for (auto& p : problems) Problem(std::move(p));
    if (r == RootResult::Watched) {
      if (anchorWd_ >= 0) sub_->Drop(anchorWd_);
      anchorWd_ = -1;
      anchor_.clear();
      present_ = true;
      presentChange_ = true;
      return;
    }
    // The nearest folder above it that can be watched.
    std::string above = root_.substr(0, root_.size() - 1);
    std::string found;
    int wd = -1;
    while (!above.empty()) {
      const std::size_t slash = above.rfind('/');
      if (slash == std::string::npos) break;
      above.resize(slash == 0 ? 1 : slash);
      if (above == anchor_ && anchorWd_ >= 0) return;  // watched already: wait for it to change
      const InotifySubscription::Added added = sub_->Add(above, kAnchorMask, kAnchor);
      if (added.wd >= 0) {
        found = above;
        wd = added.wd;
        break;
      }
      if (added.error != ENOENT && added.error != ENOTDIR && added.error != EACCES && added.error != EPERM)
        break;  // the system's limits: only a change of the mounts tells
      if (above == "/") break;
    }
    if (anchorWd_ >= 0 && anchorWd_ != wd) sub_->Drop(anchorWd_);
    anchor_ = found;
    anchorWd_ = wd;
    if (wd < 0) return;
    // It may have come while the folder above it was not watched yet: look once more.
  }
}

char* InotifyDirectoryWatch::DirBuffer() {
  // One per thread, not per watch: a thread reads one folder at a time, and thousands of watches
  // may be served by one thread.
  thread_local std::unique_ptr<char[]> buffer(new char[kDirBufferSize]);
  return buffer.get();
}

void InotifyDirectoryWatch::Emit(ChangeKind kind, std::string name, std::string newName) {
  // A write usually comes as several change events in a row: one record stands for them.
  if (kind == ChangeKind::Modified && !out_.empty() && out_.back().kind == kind && out_.back().name == name)
    return;
  out_.push_back({kind, std::move(name), std::move(newName)});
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
  batch.present = presentChange_;
  presentChange_.reset();
  batch.checked = std::move(checkedNotes_);
  checkedNotes_.clear();
  return !batch.records.empty() || !batch.problems.empty() || batch.overflow || batch.reading ||
         batch.present || !batch.checked.empty();
}

bool InotifyDirectoryWatch::WakeRaised(WakeSignal& wake) {
  pollfd p{static_cast<int>(wake.NativeHandle()), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  wake.Consume();
  return true;
}

void InotifyDirectoryWatch::SetOnReady(std::function<void()> ready) {
  ready_ = ready;
  sub_->SetOnReady(std::move(ready));
}

DirectoryWatch::ReadResult InotifyDirectoryWatch::Poll(DirectoryBatch& batch, PollControl& control) {
  batch.clear();
  for (;;) {
    if (Take(batch)) return ReadResult::Batch;
    if (ended_) return ReadResult::Ended;
    // Work that needs no waiting comes first: the watched folder coming or going, a re-scan, then
    // the walk, then the events taken.
    if (linkChanged_) {
      linkChanged_ = false;
      // A link on the way was removed, re-pointed or replaced: where does the path lead now?
      if (present_ && !SameRoot()) {
        GoMissing();
        LookForRoot(false);
      } else if (present_) {
        WatchLinksOnTheWay();  // the same folder, perhaps through other links
      }
      continue;
    }
    if (mountsChanged_) {
      mountsChanged_ = false;
      // (A watched folder on a share is not asked about here, where an unanswering share would
      // hold up every tree this worker serves: its periodic check tells when it changed.)
      const bool rootChecked = !checks_.empty() && checks_.front().prefix.empty();
      if (present_ && !rootChecked && !SameRoot()) {
        GoMissing();
        LookForRoot(true);
      } else if (!present_) {
        LookForRoot(true);
      }
      continue;
    }
    if (!present_ && lookAgain_) {
      LookForRoot(false);
      continue;
    }
    if (rescanPending_) {
      rescanPending_ = false;
      if (!Rescan(control)) {
        rescanPending_ = true;  // made again from the start at the next Poll
        return ReadResult::Woken;
      }
      continue;
    }
    if (!walk_.empty()) {
      const Step step = Walk(control);
      if (step == Step::Woken) return ReadResult::Woken;
      if (step == Step::Yield) return ReadResult::Yield;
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
    // The other half of a move follows its first half at once when there is one.
    if (pendingMove_ && std::chrono::steady_clock::now() >= pairDeadline_) {
      FlushPendingMove();
      continue;
    }
    if (!checks_.empty() && TakeChecks()) continue;
    if (!sub_->Take(events_, &eventsUpTo_)) {
      ended_ = true;
      continue;
    }
    if (!events_.empty()) continue;
    control.again = pendingMove_ ? pairDeadline_ : std::chrono::steady_clock::time_point::max();
    if (!checks_.empty()) control.again = std::min(control.again, ChecksDue());
    return ReadResult::Idle;
  }
}

DirectoryWatch::ReadResult InotifyDirectoryWatch::Read(DirectoryBatch& batch, WakeSignal& wake) {
  if (readyFd_ < 0) {
    readyFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (readyFd_ < 0) return ReadResult::Ended;
    ready_ = [fd = readyFd_] {
      const std::uint64_t one = 1;
      while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
      }
    };
    sub_->SetOnReady(ready_);
  }
  for (;;) {
    PollControl control;
    control.interrupted = [&wake] { return WakeRaised(wake); };
    const ReadResult r = Poll(batch, control);
    if (r == ReadResult::Yield) continue;
    if (r != ReadResult::Idle) return r;
    int timeout = -1;
    if (control.again != std::chrono::steady_clock::time_point::max()) {
      const auto left = control.again - std::chrono::steady_clock::now();
      timeout = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    pollfd fds[2] = {{readyFd_, POLLIN, 0}, {static_cast<int>(wake.NativeHandle()), POLLIN, 0}};
    const int n = poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      continue;
    }
    if (fds[1].revents & POLLIN) {
      wake.Consume();
      return ReadResult::Woken;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      while (read(readyFd_, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace pv
