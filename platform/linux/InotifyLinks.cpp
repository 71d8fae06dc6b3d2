// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links on the way to a watched folder: a folder line that is a link ("~/Downloads" as a
// link to another disk), or a folder above it that is one. The system's watches follow the link
// once, to the folder it led to at that moment; these watches tell when the path may lead
// elsewhere.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/linux/InotifyDirectoryWatch.h"

namespace pv {

void InotifyDirectoryWatch::WatchLinksOnTheWay() {
  DropLinkWatches();
  // Every folder on the way, as written: "/a/b/c/" gives "/a", "/a/b", "/a/b/c".
  constexpr std::uint32_t kMask =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  for (std::size_t slash = root_.find('/', 1); slash != std::string::npos;
       slash = root_.find('/', slash + 1)) {
    const std::string path = root_.substr(0, slash);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    const std::size_t cut = path.rfind('/');
    const std::string holder = cut == 0 ? "/" : path.substr(0, cut);
    const InotifySubscription::Added added = sub_->Add(holder, kMask, kLinkHolder);
    // (A holder inside the tree itself is told of by the tree's own events; one that cannot be
    // watched leaves the link as the system followed it.)
    if (added.wd < 0 || (added.known != InotifySubscription::kNoFolder && added.known != kLinkHolder))
      continue;
    linkWatches_.push_back({added.wd, path.substr(cut + 1)});
  }
}

void InotifyDirectoryWatch::DropLinkWatches() {
  // Two links in one folder share its watch: it is let go of once.
  std::vector<int> wds;
  for (const LinkWatch& l : linkWatches_)
    if (std::find(wds.begin(), wds.end(), l.wd) == wds.end()) wds.push_back(l.wd);
  for (const int wd : wds) sub_->Drop(wd);
  linkWatches_.clear();
  linkChanged_ = false;
}

bool InotifyDirectoryWatch::LinkEvent(const InotifyEvent& e) {
  for (const LinkWatch& l : linkWatches_) {
    if (l.wd != e.wd) continue;
    // The folder holding the link went, or the link's own name changed.
    if ((e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) || e.name == l.name) return true;
  }
  return false;
}

}  // namespace pv
