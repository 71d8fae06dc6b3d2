// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the events of the watches into change records, and pairing the two halves of a move.
//
// A move comes as a "moved from" event in the old folder and a "moved to" event with the same
// cookie in the new one, one right after the other. When both arrive, a change of name inside
// one folder is a rename; a move between two folders is a removal from the old and an addition
// to the new (a moved folder is one record and keeps its watches). A "moved from" whose other
// half does not follow at once was a move out of the tree (a removal); a "moved to" without a
// first half, a move into it (an addition).
#include <sys/inotify.h>

#include "platform/linux/InotifyDirectoryWatch.h"

namespace pv {
namespace {

constexpr std::uint32_t kChangeEvents = IN_MODIFY | IN_ATTRIB | IN_ACCESS;

}  // namespace

void InotifyDirectoryWatch::ProcessEvents() {
  while (!events_.empty()) {
    InotifyEvent e = std::move(events_.front());
    events_.pop_front();
    ProcessEvent(e);
    // A new folder is read before the next event, and a full batch goes out first.
    if (!walk_.empty() || rescanPending_ || ended_ || !present_ || lookAgain_ || mountsChanged_ ||
        out_.size() >= kMaxBatchRecords)
      break;
  }
  if (events_.empty()) recent_.Sweep(eventsUpTo_);
}

void InotifyDirectoryWatch::ProcessEvent(InotifyEvent& e) {
  if (e.mask & IN_Q_OVERFLOW) {
    FlushPendingMove();
    overflow_ = true;
    // Waiting for the watched folder: nothing to compare, only where it would be to look at.
    if (present_)
      rescanPending_ = true;
    else
      lookAgain_ = true;
    return;
  }
  if (e.mask & kMountsChanged) {
    mountsChanged_ = true;
    return;
  }
  if (e.folder == kLinkHolder) {
    if (LinkEvent(e)) linkChanged_ = true;
    return;
  }
  if (e.folder == kAnchor) {
    // The folder above the missing one: a name made, moved in or changed there, or the folder
    // itself went. Look again.
    if (e.wd != anchorWd_) return;
    if (e.mask & IN_IGNORED) {
      anchorWd_ = -1;
      anchor_.clear();
    }
    if (!present_) lookAgain_ = true;
    return;
  }
  if (pendingMove_ && !((e.mask & IN_MOVED_TO) && e.cookie == pendingMove_->cookie)) FlushPendingMove();
  if (!picture_.Current(e.folder, e.wd)) return;  // a watch given up already
  const std::uint32_t folder = e.folder;
  if (e.mask & IN_IGNORED) {
    // The system ended the watch: the folder was removed, or its file system unmounted.
    if (folder == 0) {
      GoMissing();
      return;
    }
    const FolderPicture::Folder& f = picture_[folder];
    if (std::uint32_t* entry = picture_[f.parent].entries.Find(f.name); entry && *entry == folder)
      *entry = kFolderUnwatched;
    ForgetFolder(folder);
    return;
  }
  if (folder == 0 && (e.mask & IN_MOVE_SELF)) {
    // The watched folder was moved away (its watches would follow it elsewhere). Unless the folder
    // at its path is still the one watched: an event read late, after the folder came back and
    // was watched again (the system gives the same watch back), tells of a move undone since.
    if (SameRoot()) return;
    GoMissing();
    return;
  }
  if (e.name.empty()) return;  // about the folder itself: its parent reports it
  const bool isDir = (e.mask & IN_ISDIR) != 0;
  if (e.mask & IN_CREATE) {
    Created(folder, e.name, isDir, e.pos);
  } else if (e.mask & IN_DELETE) {
    Removed(folder, e.name, isDir, e.pos);
  } else if (e.mask & IN_MOVED_FROM) {
    pendingMove_ =
        std::make_unique<PendingMove>(PendingMove{folder, e.wd, std::move(e.name), isDir, e.cookie, e.pos});
    pairDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPairWaitMs);
  } else if (e.mask & IN_MOVED_TO) {
    if (pendingMove_) {
      const PendingMove from = std::move(*pendingMove_);
      pendingMove_.reset();
      Moved(from, folder, e.name, isDir, e.pos);
    } else {
      Created(folder, e.name, isDir, e.pos, true);  // moved in from outside the tree
    }
  } else if (e.mask & mask_ & IN_CLOSE_WRITE) {
    // Its writer closed it: the file is complete.
    if (!isDir) Emit(ChangeKind::Completed, picture_.Relative(folder) + e.name);
  } else if (e.mask & mask_ & kChangeEvents) {
    // (A watch shared with another tree may bring kinds of change this one did not ask for.)
    Emit(ChangeKind::Modified, picture_.Relative(folder) + e.name);
  }
}

void InotifyDirectoryWatch::Created(std::uint32_t folder, const std::string& name, bool isDir,
                                    std::uint64_t pos, bool movedIn) {
  if (recent_.Suppressed(folder, name, pos)) return;
  const std::uint32_t* had = picture_[folder].entries.Find(name);
  const bool replaced = had && movedIn;  // moved in over an entry of the same name
  const bool replacedDir = replaced && *had != kFile;
  if (had && *had < kFolderUnwatched) {
    if (pos < readingEnd_ && !movedIn) {
      // The reading after the opening found this folder after it was made and judged what is
      // inside then (a folder moved in holds older things, which it did not take for new).
      if (Wanted(isDir)) Emit(ChangeKind::Added, picture_.Relative(folder) + name);
      return;
    }
    ForgetFolder(*had);
  }
  picture_[folder].entries.Set(name, isDir ? kFolderUnwatched : kFile);
  const std::string rel = picture_.Relative(folder) + name;
  if (replaced && Wanted(replacedDir)) Emit(ChangeKind::Removed, rel);
  if (Wanted(isDir)) Emit(ChangeKind::Added, rel);
  // What is moved in arrives whole.
  if (movedIn && !isDir && WantsWrites()) Emit(ChangeKind::Completed, rel);
  // Everything made inside before the watch existed is found by reading the folder, before the
  // next event is taken.
  if (isDir && subTree_ && !Refused(rel))
    walk_.push_back({folder, picture_[folder].wd, 0, root_ + rel, Mode::Added});
}

void InotifyDirectoryWatch::Removed(std::uint32_t folder, const std::string& name, bool isDir,
                                    std::uint64_t pos) {
  if (recent_.Suppressed(folder, name, pos)) return;
  if (std::uint32_t* e = picture_[folder].entries.Find(name)) {
    const std::uint32_t child = *e;
    picture_[folder].entries.Erase(name);
    if (child < kFolderUnwatched) ForgetFolder(child);
  }
  if (Wanted(isDir)) Emit(ChangeKind::Removed, picture_.Relative(folder) + name);
}

void InotifyDirectoryWatch::Moved(const PendingMove& from, std::uint32_t folder, const std::string& name,
                                  bool isDir, std::uint64_t pos) {
  if (!picture_.Current(from.folder, from.wd)) {
    Created(folder, name, isDir, pos, true);
    return;
  }
  const bool oldKnown = recent_.Suppressed(from.folder, from.name, from.pos);
  const bool newKnown = recent_.Suppressed(folder, name, pos);
  // A read has reported one side already: only the other side is news.
  if (oldKnown && newKnown) return;
  if (oldKnown) {
    Created(folder, name, isDir, pos, true);
    return;
  }
  if (newKnown) {
    Removed(from.folder, from.name, isDir, from.pos);
    return;
  }
  const std::string oldRel = picture_.Relative(from.folder) + from.name;
  const std::string newRel = picture_.Relative(folder) + name;
  std::uint32_t moved = isDir ? kFolderUnwatched : kFile;
  if (std::uint32_t* e = picture_[from.folder].entries.Find(from.name)) {
    moved = *e;
    picture_[from.folder].entries.Erase(from.name);
  }
  // An entry that was replaced by the move goes (a folder with its watches), and is reported so.
  bool replaced = false, replacedDir = false;
  if (std::uint32_t* e = picture_[folder].entries.Find(name)) {
    replaced = true;
    replacedDir = *e != kFile;
    if (*e < kFolderUnwatched && *e != moved) ForgetFolder(*e);
  }
  const bool refused = isDir && Refused(newRel);
  if (moved < kFolderUnwatched && refused) {
    // Moved to a place that is left out: its watches go.
    ForgetFolder(moved);
    moved = kFolderUnwatched;
  }
  picture_[folder].entries.Set(name, moved);
  if (moved < kFolderUnwatched) {
    picture_[moved].parent = folder;
    picture_[moved].name = name;
  } else if (isDir && subTree_ && !refused) {
    // A folder that had no watch (it was left out, or could not be watched before): watched now,
    // quietly, as what is inside is not new.
    walk_.push_back({folder, picture_[folder].wd, 0, root_ + newRel, Mode::Quiet});
  }
  if (replaced && Wanted(replacedDir)) Emit(ChangeKind::Removed, newRel);
  if (!Wanted(isDir)) return;
  if (from.folder == folder) {
    Emit(ChangeKind::Renamed, oldRel, newRel);
  } else {
    Emit(ChangeKind::Removed, oldRel);
    Emit(ChangeKind::Added, newRel);
    if (!isDir && WantsWrites()) Emit(ChangeKind::Completed, newRel);  // it arrives whole
  }
}

void InotifyDirectoryWatch::FlushPendingMove() {
  if (!pendingMove_) return;
  const PendingMove from = std::move(*pendingMove_);
  pendingMove_.reset();
  // Its other half did not come: the entry left the tree.
  if (picture_.Current(from.folder, from.wd)) Removed(from.folder, from.name, from.isDir, from.pos);
}

void InotifyDirectoryWatch::ForgetFolder(std::uint32_t folder) {
  std::vector<std::uint32_t> stack{folder};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    FolderPicture::Folder& f = picture_[i];
    if (!f.used) continue;
    f.entries.ForEach([&](std::string_view, std::uint32_t child) {
      if (child < kFolderUnwatched) stack.push_back(child);
    });
    if (f.wd >= 0) {
      sub_->Drop(f.wd);
      --watches_;
    }
    recent_.Forget(i);
    picture_.Free(i);
  }
}

}  // namespace pv
