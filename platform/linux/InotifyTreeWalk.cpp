// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the watched tree and watching folder after folder, on the worker.
//
// A folder is watched before it is read, so that whatever is made in it after its read comes as
// an event; what was made in it before its watch existed is found by the read. The reading after
// the opening tells the two apart by the times the file system keeps: only a folder changed since
// the opening can hold an entry made since, and such entries are reported as added and remembered
// (RecentEntries), so that the events of the same entries are not reported again.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/FolderListing.h"
#include "platform/linux/InotifyDirectoryWatch.h"

namespace pv {
namespace {

// Every so many folders the walk looks whether it is to end or to tell its progress.
constexpr unsigned kCheckEvery = 64;

bool NotBefore(const statx_timestamp& t, const timespec& since) {
  return t.tv_sec > since.tv_sec || (t.tv_sec == since.tv_sec && t.tv_nsec >= since.tv_nsec);
}

bool NotBefore(const timespec& t, const timespec& since) {
  return t.tv_sec > since.tv_sec || (t.tv_sec == since.tv_sec && t.tv_nsec >= since.tv_nsec);
}

}  // namespace

bool InotifyDirectoryWatch::Refused(std::string_view relativeFolder) const {
  return filter_ && !filter_(relativeFolder);
}

bool InotifyDirectoryWatch::MadeSinceOpening(int dirFd, const char* name, bool isDir) const {
  struct statx sx;
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_CTIME | STATX_MTIME | STATX_BTIME,
            &sx) != 0)
    return false;  // gone again: its events tell
  if (sx.stx_mask & STATX_BTIME) {
    if (NotBefore(sx.stx_btime, opened_)) return true;
    // Older: a folder is no news of its own (a change inside it changes its times); a file is when
    // it was moved here since, which changes its status time but not the time of its contents.
    return !isDir && NotBefore(sx.stx_ctime, opened_) && !NotBefore(sx.stx_mtime, opened_);
  }
  // No birth time on this file system: making and moving both set the status time.
  return NotBefore(sx.stx_ctime, opened_);
}

void InotifyDirectoryWatch::MarkRead(std::uint32_t folder, std::vector<std::string>& names) {
  if (names.empty()) return;
  // Every event the system made up to now lies before this position, also those of these names.
  const std::uint64_t until = sub_->Position();
  for (auto& name : names) recent_.Mark(folder, std::move(name), until);
  names.clear();
}

InotifyDirectoryWatch::Step InotifyDirectoryWatch::Walk(PollControl& control) {
  unsigned n = 0;
  while (!walk_.empty()) {
    WalkItem item = std::move(walk_.back());
    walk_.pop_back();
    WalkOne(item);
    if (++n % kCheckEvery != 0) continue;
    if (control.interrupted && control.interrupted()) return Step::Woken;
    const auto now = std::chrono::steady_clock::now();
    if (reading_ && now >= nextProgress_) {
      nextProgress_ = now + kProgressEvery;
      progressDue_ = true;
      return Step::Progress;
    }
    if (now >= control.yieldAt) return Step::Yield;
  }
  return Step::Done;
}

void InotifyDirectoryWatch::PushChild(const WalkItem& parent, std::uint32_t folder, int wd, dev_t dev,
                                      std::string_view name, Mode mode) {
  std::string path;
  path.reserve(parent.path.size() + 1 + name.size());
  path += parent.path;
  if (path.back() != '/') path += '/';
  path += name;
  if (Refused(std::string_view(path).substr(root_.size()))) return;
  walk_.push_back({folder, wd, dev, std::move(path), mode});
}

void InotifyDirectoryWatch::WalkOne(WalkItem& item) {
  const bool counting = item.mode == Mode::Count;
  const bool isRoot = item.parent == kNone && !counting;
  // The folder it was found in went meanwhile (its record may stand for another folder now).
  if (!counting && !isRoot && !picture_.Current(item.parent, item.parentWd)) return;
  // Relative to the watched folder, with a trailing "/" ("" for the watched folder itself).
  std::string rel;
  if (!isRoot) {
    rel.reserve(item.path.size() - root_.size() + 1);
    rel.append(item.path, root_.size());
    rel += '/';
  }
  if (beforeRead_) beforeRead_(rel);

  const int dirFd = open(item.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
  if (dirFd < 0) {
    const int err = errno;
    // Gone already, or a symbolic link now: nothing to watch.
    if (err == EACCES || err == EPERM)
      NotWatched(DirectoryProblem::Unreadable, item.path, err);
    else if (err != ENOENT && err != ENOTDIR && err != ELOOP)
      NotWatched(DirectoryProblem::Other, item.path, err);
    return;
  }
  struct stat st;
  if (fstat(dirFd, &st) != 0) st = {};
  // A folder on another device than its parent is a mount point: it is not entered when its file
  // system is a virtual one (the watched folder was asked when it was opened).
  if (!isRoot && st.st_dev != item.parentDev && IsVirtualFileSystem(dirFd)) {
    close(dirFd);
    return;
  }
  ++foldersRead_;
  const std::string_view name = std::string_view(rel).substr(0, rel.size() ? rel.size() - 1 : 0);
  const std::string_view leaf = name.substr(name.rfind('/') + 1);

  // A folder beyond a limit of watches is read all the same, to count what is left unwatched.
  auto countBelow = [&] {
    NotWatched(DirectoryProblem::WatchLimit, item.path, ENOSPC);
    ForEachEntry(dirFd, DirBuffer(), kDirBufferSize, [&](std::string_view child, bool isDir) {
      if (isDir && subTree_) PushChild(item, kNone, -1, st.st_dev, child, Mode::Count);
    });
  };
  if (counting) {
    countBelow();
    return;
  }
  // The watched folder, and every folder that may be a mount point: is it on a file system whose
  // changes made elsewhere inotify does not see?
  if (isRoot || st.st_dev != item.parentDev) NoteFileSystem(dirFd, st.st_dev, rel);
  // Files found there are followed by its check until they hold still: the far side's writing
  // makes no event here, nor does its closing.
  PeriodicFolderCheck* const check = checks_.empty() ? nullptr : CheckOf(st.st_dev, rel);
  std::vector<std::string> follow;

  std::uint32_t idx = 0;
  if (!isRoot) {
    if (watchLimit_ != 0 && watches_ >= watchLimit_) {
      countBelow();
      return;
    }
    idx = picture_.New(item.parent, std::string(leaf));
    const InotifySubscription::Added added = sub_->Add(item.path, mask_ | IN_ONLYDIR | IN_DONT_FOLLOW, idx);
    if (added.wd < 0) {
      picture_.Free(idx);
      if (added.error == ENOSPC) {
        countBelow();
        return;
      }
      close(dirFd);
      if (added.error == EACCES || added.error == EPERM)
        NotWatched(DirectoryProblem::Unreadable, item.path, added.error);
      else if (added.error != ENOENT && added.error != ENOTDIR)
        NotWatched(DirectoryProblem::Other, item.path, added.error);
      return;
    }
    if (added.known != InotifySubscription::kNoFolder) {
      // The folder is watched already under another place: it was moved here and the events of
      // that move are still waiting. It keeps its watch and its picture at the new place. The
      // same folder reached again below itself (a bind mount) is not entered twice.
      picture_.Free(idx);
      close(dirFd);
      if (added.known != 0 && !picture_.IsWithin(item.parent, added.known))
        picture_.Reparent(added.known, item.parent, std::string(leaf));
      return;
    }
    picture_[idx].wd = added.wd;
    ++watches_;
    picture_[item.parent].entries.Set(leaf, idx);
  }

  // After the opening only a folder whose names changed since can hold something new.
  const bool mayHoldNew = item.mode == Mode::Opening && NotBefore(st.st_mtim, opened_);
  const bool descend = subTree_ && (!isRoot || descend_);
  const int wd = picture_[idx].wd;
  NameTable& entries = picture_[idx].entries;
  std::vector<std::string> reported;
  ForEachEntry(dirFd, DirBuffer(), kDirBufferSize, [&](std::string_view child, bool isDir) {
    entries.Insert(child, isDir ? kFolderUnwatched : kFile);
    if (item.mode == Mode::Added ||
        (mayHoldNew && MadeSinceOpening(dirFd, std::string(child).c_str(), isDir))) {
      if (Wanted(isDir)) Emit(ChangeKind::Added, rel + std::string(child));
      // Found whole as far as anyone can tell; a writer still at work makes changes that say
      // otherwise, and its closing comes as an event (the folder is watched before it is read).
      if (!isDir && WantsWrites()) {
        if (check)
          follow.push_back(rel + std::string(child));
        else
          Emit(ChangeKind::Completed, rel + std::string(child));
      }
      reported.emplace_back(child);
    }
    if (isDir && descend) PushChild(item, idx, wd, st.st_dev, child, item.mode);
  });
  MarkRead(idx, reported);
  if (check) check->Track(std::move(follow));
}

}  // namespace pv
