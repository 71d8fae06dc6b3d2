// SPDX-License-Identifier: GPL-3.0-or-later
// Trees on file systems whose changes made elsewhere never reach inotify (a network share, a
// FUSE mount): the watch keeps its inotify watches there, which tell this machine's own changes at
// once, and a PeriodicFolderCheck looks at the tree every few seconds for the others.
//
// The check lists the folders whose time changed on its own thread; here, on the worker, a
// listing is compared with the picture, and every name that differs is asked about once more
// before it is reported: the listing may be older than events taken since (this machine made or
// removed the name meanwhile), and the name as it stands now decides. Whatever is reported is
// remembered as read (RecentEntries), so that its events still waiting are not reported again:
// a file made through the mount is reported once, whichever of the two sees it first.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "platform/linux/BlindFileSystems.h"
#include "platform/linux/InotifyDirectoryWatch.h"

namespace pv {

void InotifyDirectoryWatch::NoteFileSystem(int dirFd, dev_t dev, const std::string& relative) {
  if (CheckOf(dev, relative)) return;  // within a checked tree already
  const std::optional<FileSystemKind> kind = KindOfOpenFolder(dirFd);
  if (!kind || !kind->blind) return;
  const bool subTree = subTree_ && (!relative.empty() || descend_);
  FolderTimeCheck check(root_ + relative, relative, subTree, filter_);
  std::unique_ptr<PeriodicFolderCheck> periodic;
  try {
    periodic = std::make_unique<PeriodicFolderCheck>(std::move(check), ready_);
  } catch (const std::system_error&) {
    return;  // no thread to be had now (the system's limit): inotify alone, as before
  }
  checks_.push_back({dev, relative, std::string(kind->name), std::move(periodic)});
  checkedNotes_.push_back({CheckedFolder::Checked, root_ + relative, std::string(kind->name),
                           std::chrono::duration_cast<std::chrono::seconds>(PeriodicFolderCheck::kPeriod)});
}

PeriodicFolderCheck* InotifyDirectoryWatch::CheckOf(dev_t dev, std::string_view relative) {
  for (auto& c : checks_)
    if (c.dev == dev && relative.substr(0, c.prefix.size()) == c.prefix) return c.check.get();
  return nullptr;
}

std::chrono::steady_clock::time_point InotifyDirectoryWatch::ChecksDue() const {
  auto due = std::chrono::steady_clock::time_point::max();
  for (const auto& c : checks_) due = std::min(due, c.check->Due());
  return due;
}

bool InotifyDirectoryWatch::TakeChecks() {
  bool found = false;
  const auto now = std::chrono::steady_clock::now();
  // (A listing may make the walk read new folders; the checks stay as they are meanwhile.)
  for (std::size_t i = 0; i < checks_.size(); ++i) {
    PeriodicFolderCheck::Findings f = checks_[i].check->Take(now);
    if (f.reachable) {
      checkedNotes_.push_back(
          {*f.reachable ? CheckedFolder::Reachable : CheckedFolder::Unreachable, root_ + checks_[i].prefix,
           checks_[i].fileSystem,
           std::chrono::duration_cast<std::chrono::seconds>(PeriodicFolderCheck::kPeriod)});
      found = true;
    }
    if (f.replaced && checks_[i].prefix.empty()) {
      // The watched folder itself: unmounted, or mounted anew (see Poll).
      GoMissing();
      LookForRoot(true);
      return true;
    }
    for (const auto& listing : f.listings) MergeListing(listing, *checks_[i].check);
    if (changes_.lastWrite || changes_.size)
      for (auto& name : f.modified) Emit(ChangeKind::Modified, std::move(name));
    found = found || !f.listings.empty() || !f.modified.empty();
  }
  return found;
}

void InotifyDirectoryWatch::MergeListing(const FolderListing& listing, PeriodicFolderCheck& check) {
  if (!present_ || picture_.Folders() == 0) return;
  // The folder's record: a folder not (or not yet) watched is left to the walk.
  std::uint32_t idx = 0;
  for (std::size_t at = 0; at < listing.folder.size();) {
    const std::size_t slash = listing.folder.find('/', at);
    if (slash == std::string::npos) return;
    const std::uint32_t* child =
        picture_[idx].entries.Find(std::string_view(listing.folder).substr(at, slash - at));
    if (!child || *child >= kFolderUnwatched) return;
    idx = *child;
    at = slash + 1;
  }
  const std::string& rel = listing.folder;
  const std::string path = root_ + rel;
  const int wd = picture_[idx].wd;
  const bool descend = subTree_ && (idx != 0 || descend_);
  // What the name stands for now: -1 nothing, 0 a file, 1 a folder.
  auto now = [&](const std::string& name) {
    struct stat st;
    if (fstatat(AT_FDCWD, (path + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
  };

  std::unordered_map<std::string_view, bool> listed;
  for (const auto& e : listing.entries) listed.emplace(e.name, e.isDir);
  std::vector<std::pair<std::string, std::uint32_t>> differ;
  picture_[idx].entries.ForEach([&](std::string_view name, std::uint32_t child) {
    auto it = listed.find(name);
    if (it == listed.end() || it->second != (child != kFile)) differ.emplace_back(std::string(name), child);
  });
  std::vector<std::string> reported;
  for (auto& [name, child] : differ) {
    if (now(name) == (child != kFile ? 1 : 0)) continue;  // the listing is older than the picture
    picture_[idx].entries.Erase(name);
    if (child < kFolderUnwatched) ForgetFolder(child);
    if (Wanted(child != kFile)) Emit(ChangeKind::Removed, rel + name);
    reported.push_back(name);
  }
  std::vector<std::string> follow;
  for (const auto& e : listing.entries) {
    if (picture_[idx].entries.Find(e.name)) continue;
    const int is = now(e.name);
    if (is < 0) continue;  // gone again since the listing
    const bool isDir = is == 1;
    const std::string childRel = rel + e.name;
    picture_[idx].entries.Insert(e.name, isDir ? kFolderUnwatched : kFile);
    if (Wanted(isDir)) Emit(ChangeKind::Added, childRel);
    reported.push_back(e.name);
    // Made on the far side: it may still be written there, which no event tells; its check
    // follows it until it holds still.
    if (!isDir && WantsWrites()) follow.push_back(childRel);
    // A new folder is read (and what it holds reported) by the walk, and watched.
    if (isDir && descend && !Refused(childRel))
      walk_.push_back({idx, wd, 0, JoinPath(path, e.name), Mode::Added});
  }
  MarkRead(idx, reported);
  check.Track(std::move(follow));
}

}  // namespace pv
