// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/FolderTimeCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/linux/FolderListing.h"

namespace pv {
namespace {

// A followed file that held still this many rounds in a row is let go: longer than the new-file
// monitor waits for a file to hold still, so that a slow writer is still told.
constexpr int kStillRounds = 4;

class SystemFolderCalls final : public FolderCalls {
 public:
  int Times(const std::string& path, EntryTimes* out) override {
    struct statx sx;
    // Forced: a network file system answers from times it keeps for a while (up to a minute for
    // NFS folders) unless it is told to ask the server.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
              STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME | STATX_SIZE, &sx) != 0)
      return errno;
    out->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->ino = sx.stx_ino;
    out->mtimeSec = sx.stx_mtime.tv_sec;
    out->mtimeNsec = sx.stx_mtime.tv_nsec;
    out->ctimeSec = sx.stx_ctime.tv_sec;
    out->ctimeNsec = sx.stx_ctime.tv_nsec;
    out->size = static_cast<std::int64_t>(sx.stx_size);
    out->isDir = S_ISDIR(sx.stx_mode);
    return 0;
  }

  int List(const std::string& path, std::vector<ListedEntry>* out) override {
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return errno;
    constexpr std::size_t kSize = 32 * 1024;
    thread_local std::unique_ptr<char[]> buffer(new char[kSize]);
    out->clear();
    ForEachEntry(dirFd, buffer.get(), kSize, [&](std::string_view name, bool isDir) {
      out->push_back({std::string(name), isDir});
    });
    return 0;
  }
};

bool Gone(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }
bool Refused(int err) { return err == EACCES || err == EPERM; }

}  // namespace

FolderCalls& FolderCalls::System() {
  static SystemFolderCalls calls;
  return calls;
}

FolderTimeCheck::FolderTimeCheck(std::string top, std::string prefix, bool subTree, FolderFilter filter)
    : top_(std::move(top)), prefix_(std::move(prefix)), subTree_(subTree), filter_(std::move(filter)) {
  if (top_.empty() || top_.back() != '/') top_ += '/';
}

bool FolderTimeCheck::Wanted(const std::string& rel) const { return !filter_ || filter_(prefix_ + rel); }

void FolderTimeCheck::Forget(const std::string& rel) {
  if (rel.empty()) {
    folders_.clear();
    return;
  }
  // Its own key and every key below it: the keys that begin with it, which sort together.
  auto it = folders_.lower_bound(rel);
  while (it != folders_.end() && it->first.compare(0, rel.size(), rel) == 0) it = folders_.erase(it);
}

void FolderTimeCheck::Track(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    if (tracked_.size() >= kMaxTracked) break;
    tracked_.try_emplace(f);
  }
}

bool FolderTimeCheck::Learn(FolderCalls& calls, const std::string& rel, const EntryTimes& times, Result& r) {
  std::vector<ListedEntry> entries;
  ++r.foldersListed;
  const int err = calls.List(top_ + rel, &entries);
  if (Gone(err)) {
    Forget(rel);  // its parent's listing tells
    return true;
  }
  Known& k = folders_[rel];
  k.times = times;
  if (Refused(err)) return true;
  if (err) {
    r.error = err;
    return false;
  }
  std::vector<std::string> subfolders;
  if (subTree_)
    for (const auto& e : entries)
      if (e.isDir && Wanted(rel + e.name)) subfolders.push_back(e.name);
  std::sort(subfolders.begin(), subfolders.end());
  std::vector<std::string> went, came;
  std::set_difference(k.subfolders.begin(), k.subfolders.end(), subfolders.begin(), subfolders.end(),
                      std::back_inserter(went));
  std::set_difference(subfolders.begin(), subfolders.end(), k.subfolders.begin(), k.subfolders.end(),
                      std::back_inserter(came));
  k.subfolders = std::move(subfolders);  // (map references stay valid while other keys change)
  for (const auto& name : went) Forget(rel + name + "/");
  r.listings.push_back({prefix_ + rel, std::move(entries)});
  for (const auto& name : came) {
    const std::string child = rel + name + "/";
    EntryTimes t;
    ++r.timesAsked;
    const int e = calls.Times(top_ + child, &t);
    if (Gone(e) || Refused(e)) continue;
    if (e) {
      r.error = e;
      return false;
    }
    // Another file system mounted there is not this check's.
    if (!t.isDir || t.dev != dev_) continue;
    if (!Learn(calls, child, t, r)) return false;
  }
  return true;
}

FolderTimeCheck::Result FolderTimeCheck::Round(FolderCalls& calls, const std::function<bool()>& stop) {
  Result r;
  EntryTimes top;
  ++r.timesAsked;
  if (const int err = calls.Times(top_, &top); err != 0 || !top.isDir) {
    r.error = err ? err : ENOTDIR;
    return r;
  }
  if (!known_ || top.dev != dev_) {
    // The first round, or another file system stands there now: the tree is learnt (anew). What
    // the first round finds is handed over, so that nothing made between the watch's own reading
    // of the tree and this round is missed; a tree learnt anew is compared with the watch's
    // picture folder by folder as its folders change.
    const bool first = !known_;
    folders_.clear();
    dev_ = top.dev;
    known_ = true;
    if (!Learn(calls, "", top, r)) return r;
    if (!first) {
      r.listings.clear();
      r.replaced = true;
    }
    return r;
  }
  std::vector<std::string> keys;
  keys.reserve(folders_.size());
  for (const auto& entry : folders_) keys.push_back(entry.first);
  for (const auto& rel : keys) {
    if (stop && stop()) return r;
    auto it = folders_.find(rel);
    if (it == folders_.end()) continue;  // a folder above it went in this round
    EntryTimes now = top;
    if (!rel.empty()) {
      ++r.timesAsked;
      const int err = calls.Times(top_ + rel, &now);
      if (Gone(err) || (!err && (!now.isDir || now.dev != dev_))) {
        Forget(rel);  // its parent changed too, and its listing tells
        continue;
      }
      if (Refused(err)) continue;
      if (err) {
        r.error = err;
        return r;
      }
    }
    const bool changed = !(now == it->second.times);
    if (!changed && !it->second.again) continue;
    it->second.again = changed;
    if (!Learn(calls, rel, now, r)) return r;
  }
  const std::string watched = top_.substr(0, top_.size() - prefix_.size());
  for (auto it = tracked_.begin(); it != tracked_.end();) {
    if (stop && stop()) return r;
    EntryTimes now;
    ++r.timesAsked;
    if (calls.Times(watched + it->first, &now) != 0 || now.isDir) {
      it = tracked_.erase(it);  // gone (its folder tells), or unreadable
      continue;
    }
    Followed& f = it->second;
    if (++f.age > kTrackRounds) {
      it = tracked_.erase(it);
      continue;
    }
    if (!f.known) {
      f.known = true;
      f.times = now;
    } else if (now == f.times) {
      if (++f.still >= kStillRounds) {
        it = tracked_.erase(it);
        continue;
      }
    } else {
      f.times = now;
      f.still = 0;
      r.modified.push_back(it->first);
    }
    ++it;
  }
  return r;
}

}  // namespace pv
