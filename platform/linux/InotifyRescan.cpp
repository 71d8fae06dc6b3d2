// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the tree again after events were lost, and comparing it with the picture: whatever
// appeared or went meanwhile is reported as added or removed, and remembered as read
// (RecentEntries), so that the events still waiting about the same names are not reported again.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/linux/FolderListing.h"
#include "platform/linux/InotifyDirectoryWatch.h"

namespace pv {

void InotifyDirectoryWatch::EmitRemovedBelow(std::uint32_t folder) {
  // Deepest first, as the system reports a tree being removed: a folder after its contents.
  struct Item {
    std::uint32_t folder;
    std::string rel;
    bool expanded;
  };
  std::vector<Item> stack{{folder, picture_.Relative(folder), false}};
  while (!stack.empty()) {
    if (stack.back().expanded) {
      const Item done = std::move(stack.back());
      stack.pop_back();
      if (done.folder != folder && Wanted(true))
        Emit(ChangeKind::Removed, done.rel.substr(0, done.rel.size() - 1));
      continue;
    }
    stack.back().expanded = true;
    const std::uint32_t f = stack.back().folder;
    const std::string base = stack.back().rel;
    picture_[f].entries.ForEach([&](std::string_view name, std::uint32_t child) {
      if (child < kFolderUnwatched)
        stack.push_back({child, base + std::string(name) + "/", false});
      else if (Wanted(child != kFile))
        Emit(ChangeKind::Removed, base + std::string(name));
    });
  }
}

bool InotifyDirectoryWatch::Rescan(PollControl& control) {
  {
    // The watched folder itself may have gone while events were lost, and another may stand under
    // its name: then everything in the picture went, as when its removal is seen, and the folder
    // is waited for (or watched anew at once).
    int err = 0;
    const int wd = sub_->Probe(root_, mask_ | IN_ONLYDIR, &err);
    if (wd == InotifySubscription::kNotWatched || (wd < 0 && (err == ENOENT || err == ENOTDIR))) {
      GoMissing();
      return true;
    }
  }
  struct OnDisk {
    std::string name;
    bool isDir;
  };
  std::vector<std::pair<std::uint32_t, int>> queue{{0, picture_[0].wd}};
  std::vector<OnDisk> onDisk;
  std::unordered_map<std::string_view, bool> lookup;
  std::vector<std::string> reported;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    if (q % 64 == 63 && control.interrupted && control.interrupted()) return false;
    const auto [idx, wd] = queue[q];
    if (!picture_.Current(idx, wd)) continue;
    const std::string rel = picture_.Relative(idx);
    const std::string path = root_ + rel;
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (idx == 0 ? 0 : O_NOFOLLOW));
    if (dirFd < 0) continue;  // gone: its parent's comparison reports it
    const bool descend = subTree_ && (idx != 0 || descend_);
    onDisk.clear();
    ForEachEntry(dirFd, DirBuffer(), kDirBufferSize, [&](std::string_view name, bool isDir) {
      onDisk.push_back({std::string(name), isDir});
    });
    lookup.clear();
    for (auto& e : onDisk) lookup.emplace(e.name, e.isDir);

    std::vector<std::pair<std::string, std::uint32_t>> gone;
    picture_[idx].entries.ForEach([&](std::string_view name, std::uint32_t child) {
      auto d = lookup.find(name);
      if (d == lookup.end() || d->second != (child != kFile)) gone.emplace_back(std::string(name), child);
    });
    for (auto& [name, child] : gone) {
      picture_[idx].entries.Erase(name);
      if (child < kFolderUnwatched) ForgetFolder(child);
      if (Wanted(child != kFile)) Emit(ChangeKind::Removed, rel + name);
      reported.push_back(name);
    }
    std::vector<WalkItem> fresh;
    for (auto& e : onDisk) {
      const std::string childRel = rel + e.name;
      if (const std::uint32_t* known = picture_[idx].entries.Find(e.name)) {
        if (*known >= kFolderUnwatched || !descend) continue;
        const std::uint32_t child = *known;
        // Is it still the folder we watch? Inode numbers are handed out again as soon as a folder
        // is removed, so ask the system instead: a folder that has our watch gives it back, while
        // a folder made anew under the old name has none (its old watch ended with the folder,
        // and the notice of that was lost with the rest).
        const std::string childPath = JoinPath(path, e.name);
        int err = 0;
        const int now = sub_->Probe(childPath, mask_ | IN_ONLYDIR | IN_DONT_FOLLOW, &err);
        if (now == picture_[child].wd || (now == -1 && err != ENOENT && err != ENOTDIR && err != ELOOP)) {
          // The same folder, or one that cannot be asked about now (its watch, if any, stays).
          queue.emplace_back(child, picture_[child].wd);
          continue;
        }
        if (now == -1) {
          // Gone, or no folder any more, since the listing: the next events or scan tell the rest.
          picture_[idx].entries.Erase(e.name);
          ForgetFolder(child);
          if (Wanted(true)) Emit(ChangeKind::Removed, childRel);
          reported.push_back(e.name);
          continue;
        }
        // Another folder made under the old name: the old one went, the new one is new.
        ForgetFolder(child);
        picture_[idx].entries.Set(e.name, kFolderUnwatched);
        if (Wanted(true)) {
          Emit(ChangeKind::Removed, childRel);
          Emit(ChangeKind::Added, childRel);
        }
        reported.push_back(e.name);
        if (!Refused(childRel)) fresh.push_back({idx, wd, 0, childPath, Mode::Added});
        continue;
      }
      picture_[idx].entries.Insert(e.name, e.isDir ? kFolderUnwatched : kFile);
      if (Wanted(e.isDir)) Emit(ChangeKind::Added, childRel);
      reported.push_back(e.name);
      if (e.isDir && descend && !Refused(childRel))
        fresh.push_back({idx, wd, 0, JoinPath(path, e.name), Mode::Added});
    }
    MarkRead(idx, reported);
    // The new folders are read (and everything in them reported) right after the comparison.
    for (auto& item : fresh) walk_.push_back(std::move(item));
  }
  return true;
}

}  // namespace pv
