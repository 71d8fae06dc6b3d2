#include "platform/linux/InotifyDirectoryWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <utility>

namespace pv {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;     // one read of events
constexpr std::size_t kDirBufferSize = 32 * 1024;  // one read of a folder's entries
constexpr std::size_t kMaxProblemsPerBatch = 16;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kChangeEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_ACCESS;

// Whether the file system type of devtmpfs is behind device `dev` (it reports itself as tmpfs).
bool IsDevTmpfs(dev_t dev) {
  // Kept for the life of the process: a worker may still walk while the program exits.
  struct Known {
    std::mutex mu;
    std::map<dev_t, bool> devices;
  };
  static Known* k = new Known;
  std::lock_guard lock(k->mu);
  auto& known = k->devices;
  if (auto it = known.find(dev); it != known.end()) return it->second;
  bool devtmpfs = false;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // "36 35 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,..."
    std::istringstream fields(line);
    std::string id, parent, majmin;
    fields >> id >> parent >> majmin;
    unsigned major = 0, minor = 0;
    if (std::sscanf(majmin.c_str(), "%u:%u", &major, &minor) != 2 || makedev(major, minor) != dev) continue;
    const std::size_t dash = line.find(" - ");
    if (dash != std::string::npos && line.compare(dash + 3, 9, "devtmpfs ") == 0) devtmpfs = true;
  }
  known.emplace(dev, devtmpfs);
  return devtmpfs;
}

// Virtual file systems (kernel and device views) are never entered: their folders are not
// documents, can be endless and change by themselves.
bool IsVirtualFileSystem(int dirFd) {
  struct statfs sfs;
  if (fstatfs(dirFd, &sfs) != 0) return false;
  switch (static_cast<unsigned long>(sfs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case HUGETLBFS_MAGIC:
    case DEVMEM_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case 0x67596969:  // rpc_pipefs
      return true;
    case TMPFS_MAGIC: {
      struct stat st;
      return fstat(dirFd, &st) == 0 && IsDevTmpfs(st.st_dev);
    }
    default:
      return false;
  }
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Calls f(name, isDir) for every entry of an open folder, in the order the system lists them,
// then closes the descriptor. The entries are read straight into `buffer`.
template <class F>
void ForEachEntry(int dirFd, char* buffer, std::size_t size, F&& f) {
  for (;;) {
    const long n = syscall(SYS_getdents64, dirFd, buffer, size);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      const auto* de = reinterpret_cast<const dirent64*>(buffer + off);
      off += de->d_reclen;
      const char* name = de->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      bool isDir;
      if (de->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isDir = S_ISDIR(st.st_mode);
      } else {
        isDir = de->d_type == DT_DIR;
      }
      f(std::string_view(name), isDir);
    }
  }
  close(dirFd);
}

// The mount points of the system, read again whenever the kernel says they changed. A folder
// that is no mount point lies on the file system of its parent, so only mount points need to
// be asked for their type.
class MountPoints {
 public:
  using Set = std::unordered_set<std::string>;  // the same as InotifyDirectoryWatch::MountPointSet
  // The current set; null when it cannot be known (then every folder is asked).
  static std::shared_ptr<const Set> Current() {
    static MountPoints* table = new MountPoints;  // kept for the life of the process
    return table->Get();
  }

 private:
  MountPoints() : fd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

  std::shared_ptr<const Set> Get() {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return nullptr;
    pollfd p{fd_, POLLPRI, 0};
    const bool changed = poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
    if (set_ && !changed) return set_;
    std::string text;
    char buf[8192];
    if (lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    auto set = std::make_shared<Set>();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // "36 35 0:5 / /mount\040point rw ..." : the fifth field, with \ooo escapes.
      std::istringstream fields(line);
      std::string skip, point;
      fields >> skip >> skip >> skip >> skip >> point;
      std::string decoded;
      for (std::size_t i = 0; i < point.size(); ++i) {
        if (point[i] == '\\' && i + 3 < point.size() && point[i + 1] >= '0' && point[i + 1] <= '7') {
          decoded +=
              static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
          i += 3;
        } else {
          decoded += point[i];
        }
      }
      set->insert(std::move(decoded));
    }
    set_ = std::move(set);
    return set_;
  }

  std::mutex mu_;
  int fd_;
  std::shared_ptr<const Set> set_;
};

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

InotifyDirectoryWatch::InotifyDirectoryWatch(int fd, const DirectoryWatchOptions& options)
    : fd_(fd),
      root_(options.directory),
      subTree_(options.subTree),
      flags_(options.notifyFlags),
      mask_(InotifyMask(options.notifyFlags)),
      watchLimit_(options.watchLimit),
      buffer_(new char[kBufferSize]),
      dirBuffer_(new char[kDirBufferSize]) {
  if (root_.empty() || root_.back() != '/') root_ += '/';
  // Mount points are known by their real paths; the folders below the root are no links.
  if (char* real = realpath(root_.c_str(), nullptr)) {
    realRoot_ = real;
    free(real);
    if (realRoot_.back() != '/') realRoot_ += '/';
  }
}

InotifyDirectoryWatch::~InotifyDirectoryWatch() { close(fd_); }

std::unique_ptr<InotifyDirectoryWatch> InotifyDirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                                   std::vector<DirectoryProblem>* problems) {
  auto problem = [&](DirectoryProblem::Kind kind, int err) {
    if (problems) problems->push_back({kind, options.directory, err});
  };
  // Without a kind of change to watch, nothing could ever be reported.
  if ((options.notifyFlags & 0x17F) == 0) return nullptr;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    problem(errno == EMFILE ? DirectoryProblem::InstanceLimit : DirectoryProblem::Other, errno);
    return nullptr;
  }
  std::unique_ptr<InotifyDirectoryWatch> w(new InotifyDirectoryWatch(fd, options));
  // The watched folder itself may be a symbolic link; nothing below it is followed.
  const int dirFd = open(w->root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      problem(DirectoryProblem::Unreadable, err);
    else if (err != ENOENT && err != ENOTDIR && err != ENAMETOOLONG)
      problem(DirectoryProblem::Other, err);
    return nullptr;
  }
  const int wd = inotify_add_watch(fd, w->root_.c_str(), w->mask_ | IN_ONLYDIR);
  if (wd < 0) {
    const int err = errno;
    close(dirFd);
    if (err == ENOSPC)
      problem(DirectoryProblem::WatchLimit, err);
    else if (err == EACCES || err == EPERM)
      problem(DirectoryProblem::Unreadable, err);
    else if (err != ENOENT && err != ENOTDIR)
      problem(DirectoryProblem::Other, err);
    return nullptr;
  }
  const std::uint32_t root = w->NewFolder(wd, kNone, "");
  const bool descend = w->subTree_ && !IsVirtualFileSystem(dirFd);
  std::vector<WalkItem> stack;
  ForEachEntry(dirFd, w->dirBuffer_.get(), kDirBufferSize, [&](std::string_view name, bool isDir) {
    w->Fold(root).entries.Insert(name, isDir ? kFolderUnwatched : kFile);
    if (isDir && descend) stack.push_back({root, std::string(name), w->root_ + std::string(name)});
  });
  w->Walk(stack, false);
  if (problems) {
    problems->insert(problems->end(), w->problems_.begin(), w->problems_.end());
    w->problems_.clear();
  }
  return w;
}

std::uint32_t InotifyDirectoryWatch::NewFolder(int wd, std::uint32_t parent, const std::string& name) {
  std::uint32_t idx;
  if (!free_.empty()) {
    idx = free_.back();
    free_.pop_back();
  } else {
    if (folderCount_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Folder[]>(kChunk));
    idx = folderCount_++;
  }
  Folder& f = Fold(idx);
  f.wd = wd;
  f.parent = parent;
  f.name = name;
  f.used = true;
  byWd_[wd] = idx;
  return idx;
}

std::string InotifyDirectoryWatch::Relative(std::uint32_t folder) const {
  std::vector<const std::string*> names;
  for (std::uint32_t i = folder; i != kNone && Fold(i).parent != kNone; i = Fold(i).parent)
    names.push_back(&Fold(i).name);
  std::string rel;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    rel += **it;
    rel += '/';
  }
  return rel;
}

bool InotifyDirectoryWatch::IsWithin(std::uint32_t folder, std::uint32_t ancestor) const {
  for (std::uint32_t i = folder; i != kNone; i = Fold(i).parent)
    if (i == ancestor) return true;
  return false;
}

void InotifyDirectoryWatch::Emit(DirectoryAction action, std::string name) {
  // A write usually comes as several change events in a row: one record stands for them.
  if (action == DirectoryAction::Modified && !out_.empty() && out_.back().action == action &&
      out_.back().name == name)
    return;
  out_.push_back({action, std::move(name)});
}

void InotifyDirectoryWatch::Problem(DirectoryProblem::Kind kind, const std::string& path, int error) {
  if (problems_.size() < kMaxProblemsPerBatch) problems_.push_back({kind, path, error});
}

bool InotifyDirectoryWatch::OnVirtualFileSystem(const std::string& path, int dirFd,
                                                const MountPointSet* mounts) const {
  // Off a mount point a folder lies on its parent's file system, which was entered already.
  if (mounts && !realRoot_.empty() && path.size() >= root_.size()) {
    std::string real = realRoot_ + path.substr(root_.size());
    if (real.size() > 1 && real.back() == '/') real.pop_back();
    if (!mounts->count(real)) return false;
  }
  return IsVirtualFileSystem(dirFd);
}

void InotifyDirectoryWatch::Walk(std::vector<WalkItem>& stack, bool report) {
  if (stack.empty()) return;
  const std::shared_ptr<const MountPointSet> mounts = MountPoints::Current();
  while (!stack.empty()) {
    WalkItem item = std::move(stack.back());
    stack.pop_back();
    if (!Fold(item.parent).used) continue;
    const int dirFd = open(item.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
      const int err = errno;
      // Gone already, or a symbolic link now: nothing to watch.
      if (err == EACCES || err == EPERM)
        Problem(DirectoryProblem::Unreadable, item.path, err);
      else if (err != ENOENT && err != ENOTDIR && err != ELOOP)
        Problem(DirectoryProblem::Other, item.path, err);
      continue;
    }
    if (OnVirtualFileSystem(item.path, dirFd, mounts.get())) {
      close(dirFd);
      continue;
    }
    const bool full = watchLimit_ != 0 && byWd_.size() >= watchLimit_;
    const int wd = full ? -1 : inotify_add_watch(fd_, item.path.c_str(), mask_ | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) {
      const int err = full ? ENOSPC : errno;
      close(dirFd);
      if (err == ENOSPC)
        Problem(DirectoryProblem::WatchLimit, item.path, err);
      else if (err == EACCES || err == EPERM)
        Problem(DirectoryProblem::Unreadable, item.path, err);
      else if (err != ENOENT && err != ENOTDIR)
        Problem(DirectoryProblem::Other, item.path, err);
      continue;
    }
    std::uint32_t idx;
    if (auto known = byWd_.find(wd); known != byWd_.end()) {
      // The folder is watched already under another place: it was moved there and the events
      // of that move are still queued. It keeps its watch and its picture at the new place. The
      // same folder reached again below itself (a bind mount) is not entered twice.
      close(dirFd);
      idx = known->second;
      if (idx == 0 || IsWithin(item.parent, idx)) continue;
      Folder& moved = Fold(idx);
      if (std::uint32_t* old = Fold(moved.parent).entries.Find(moved.name); old && *old == idx)
        *old = kFolderUnwatched;
      moved.parent = item.parent;
      moved.name = item.name;
      Fold(item.parent).entries.Set(item.name, idx);
      continue;
    }
    idx = NewFolder(wd, item.parent, item.name);
    Fold(item.parent).entries.Set(item.name, idx);
    const std::string rel = report ? Relative(idx) : std::string();
    ForEachEntry(dirFd, dirBuffer_.get(), kDirBufferSize, [&](std::string_view name, bool isDir) {
      Fold(idx).entries.Insert(name, isDir ? kFolderUnwatched : kFile);
      if (report) {
        if (Wanted(isDir)) Emit(DirectoryAction::Added, rel + std::string(name));
        MarkRecent(idx, std::string(name));
      }
      if (isDir && subTree_)
        stack.push_back({idx, std::string(name), JoinPath(item.path, std::string(name))});
    });
  }
}

void InotifyDirectoryWatch::MarkRecent(std::uint32_t folder, const std::string& name) {
  recent_[folder].names[name] = 0;
  if (unsealed_.empty() || unsealed_.back() != folder) unsealed_.push_back(folder);
}

void InotifyDirectoryWatch::SealRecent() {
  if (unsealed_.empty()) return;
  // Every event that happened before this moment is either in the buffer being processed or
  // still queued in the kernel; the first event after it starts at `until`.
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) != 0) queued = 0;
  const std::uint64_t until = streamEnd_ + static_cast<std::uint64_t>(queued);
  for (std::uint32_t folder : unsealed_) {
    auto it = recent_.find(folder);
    if (it == recent_.end()) continue;
    for (auto& [name, u] : it->second.names)
      if (u == 0) u = until;
  }
  unsealed_.clear();
  if (nextSweep_ == 0 || until < nextSweep_) nextSweep_ = until;
}

void InotifyDirectoryWatch::SweepRecent() {
  if (nextSweep_ == 0 || consumed_ < nextSweep_) return;
  std::uint64_t next = 0;
  for (auto it = recent_.begin(); it != recent_.end();) {
    auto& names = it->second.names;
    for (auto n = names.begin(); n != names.end();) {
      if (n->second != 0 && n->second <= consumed_) {
        n = names.erase(n);
      } else {
        if (n->second != 0 && (next == 0 || n->second < next)) next = n->second;
        ++n;
      }
    }
    it = names.empty() ? recent_.erase(it) : std::next(it);
  }
  nextSweep_ = next;
}

bool InotifyDirectoryWatch::Suppressed(std::uint32_t folder, const std::string& name,
                                       std::uint64_t pos) const {
  auto it = recent_.find(folder);
  if (it == recent_.end()) return false;
  auto n = it->second.names.find(name);
  return n != it->second.names.end() && n->second != 0 && pos < n->second;
}

void InotifyDirectoryWatch::ForgetFolder(std::uint32_t folder) {
  std::vector<std::uint32_t> stack{folder};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    Folder& f = Fold(i);
    if (!f.used) continue;
    f.entries.ForEach([&](std::string_view, std::uint32_t child) {
      if (child < kFolderUnwatched) stack.push_back(child);
    });
    inotify_rm_watch(fd_, f.wd);  // fails harmlessly when the system removed it already
    byWd_.erase(f.wd);
    recent_.erase(i);
    f = Folder{};
    free_.push_back(i);
  }
}

void InotifyDirectoryWatch::ProcessBuffer(std::size_t length) {
  streamEnd_ = consumed_ + length;
  std::size_t off = 0;
  while (off + sizeof(inotify_event) <= length) {
    inotify_event ev;
    std::memcpy(&ev, buffer_.get() + off, sizeof ev);
    const char* namePtr = buffer_.get() + off + sizeof ev;
    const std::size_t nameLen = std::min<std::size_t>(ev.len, length - off - sizeof ev);
    const std::string name(namePtr, strnlen(namePtr, nameLen));
    ProcessEvent(ev.wd, ev.mask, ev.cookie, name, consumed_ + off);
    off += sizeof ev + ev.len;
  }
  consumed_ = streamEnd_;
  SweepRecent();
}

void InotifyDirectoryWatch::ProcessEvent(int wd, std::uint32_t mask, std::uint32_t cookie,
                                         const std::string& name, std::uint64_t pos) {
  if (mask & IN_Q_OVERFLOW) {
    FlushPendingMove();
    overflow_ = true;
    Rescan();
    return;
  }
  if (pendingMove_ && !((mask & IN_MOVED_TO) && cookie == pendingMove_->cookie)) FlushPendingMove();
  auto it = byWd_.find(wd);
  if (it == byWd_.end()) return;  // a watch given up already
  const std::uint32_t folder = it->second;
  if (mask & IN_IGNORED) {
    // The system ended the watch: the folder was removed, or its file system unmounted.
    if (folder == 0) {
      ended_ = true;
      return;
    }
    const Folder& f = Fold(folder);
    if (std::uint32_t* e = Fold(f.parent).entries.Find(f.name); e && *e == folder) *e = kFolderUnwatched;
    ForgetFolder(folder);
    return;
  }
  if (name.empty()) return;  // about the folder itself: its parent reports it
  const bool isDir = (mask & IN_ISDIR) != 0;
  if (mask & IN_CREATE) {
    Created(folder, name, isDir, pos);
  } else if (mask & IN_DELETE) {
    Removed(folder, name, isDir, pos);
  } else if (mask & IN_MOVED_FROM) {
    pendingMove_ = std::make_unique<PendingMove>(PendingMove{folder, name, isDir, cookie, pos});
  } else if (mask & IN_MOVED_TO) {
    if (pendingMove_) {
      const PendingMove from = std::move(*pendingMove_);
      pendingMove_.reset();
      Renamed(from, folder, name, isDir, pos);
    } else {
      Created(folder, name, isDir, pos);  // moved in from outside the tree
    }
  } else if (mask & kChangeEvents) {
    Emit(DirectoryAction::Modified, Relative(folder) + name);
  }
}

void InotifyDirectoryWatch::Created(std::uint32_t folder, const std::string& name, bool isDir,
                                    std::uint64_t pos) {
  if (Suppressed(folder, name, pos)) return;
  if (std::uint32_t* e = Fold(folder).entries.Find(name); e && *e < kFolderUnwatched) ForgetFolder(*e);
  Fold(folder).entries.Set(name, isDir ? kFolderUnwatched : kFile);
  const std::string rel = Relative(folder) + name;
  if (Wanted(isDir)) Emit(DirectoryAction::Added, rel);
  if (isDir && subTree_) {
    // Everything made inside before the watch existed is found by reading the folder.
    std::vector<WalkItem> stack{{folder, name, root_ + rel}};
    Walk(stack, true);
    SealRecent();
  }
}

void InotifyDirectoryWatch::Removed(std::uint32_t folder, const std::string& name, bool isDir,
                                    std::uint64_t pos) {
  if (Suppressed(folder, name, pos)) return;
  if (std::uint32_t* e = Fold(folder).entries.Find(name)) {
    const std::uint32_t child = *e;
    Fold(folder).entries.Erase(name);
    if (child < kFolderUnwatched) ForgetFolder(child);
  }
  if (Wanted(isDir)) Emit(DirectoryAction::Removed, Relative(folder) + name);
}

void InotifyDirectoryWatch::Renamed(const PendingMove& from, std::uint32_t folder, const std::string& name,
                                    bool isDir, std::uint64_t pos) {
  if (!Fold(from.folder).used) {
    Created(folder, name, isDir, pos);
    return;
  }
  const bool oldKnown = Suppressed(from.folder, from.name, from.pos);
  const bool newKnown = Suppressed(folder, name, pos);
  // A scan has reported one side already: only the other side is news.
  if (oldKnown && newKnown) return;
  if (oldKnown) {
    Created(folder, name, isDir, pos);
    return;
  }
  if (newKnown) {
    Removed(from.folder, from.name, isDir, from.pos);
    return;
  }
  const std::string oldRel = Relative(from.folder) + from.name;
  const std::string newRel = Relative(folder) + name;
  std::uint32_t moved = isDir ? kFolderUnwatched : kFile;
  if (std::uint32_t* e = Fold(from.folder).entries.Find(from.name)) {
    moved = *e;
    Fold(from.folder).entries.Erase(from.name);
  }
  // A folder that was replaced by the move goes with its watches.
  if (std::uint32_t* e = Fold(folder).entries.Find(name); e && *e < kFolderUnwatched && *e != moved)
    ForgetFolder(*e);
  Fold(folder).entries.Set(name, moved);
  if (moved < kFolderUnwatched) {
    Fold(moved).parent = folder;
    Fold(moved).name = name;
  } else if (isDir && subTree_) {
    // A folder that had no watch (it could not be watched before): try again, quietly, as its
    // contents are not new.
    std::vector<WalkItem> stack{{folder, name, root_ + newRel}};
    Walk(stack, false);
  }
  if (Wanted(isDir)) {
    Emit(DirectoryAction::RenamedOldName, oldRel);
    Emit(DirectoryAction::RenamedNewName, newRel);
  }
}

void InotifyDirectoryWatch::FlushPendingMove() {
  if (!pendingMove_) return;
  const PendingMove from = std::move(*pendingMove_);
  pendingMove_.reset();
  // Its other half did not come: the entry left the tree.
  if (Fold(from.folder).used) Removed(from.folder, from.name, from.isDir, from.pos);
}

void InotifyDirectoryWatch::EmitRemovedBelow(std::uint32_t folder) {
  // Deepest first, as the system reports a tree being removed: a folder after its contents.
  struct Item {
    std::uint32_t folder;
    std::string rel;
    bool expanded;
  };
  std::vector<Item> stack{{folder, Relative(folder), false}};
  while (!stack.empty()) {
    if (stack.back().expanded) {
      const Item done = std::move(stack.back());
      stack.pop_back();
      if (done.folder != folder && Wanted(true))
        Emit(DirectoryAction::Removed, done.rel.substr(0, done.rel.size() - 1));
      continue;
    }
    stack.back().expanded = true;
    const std::uint32_t f = stack.back().folder;
    const std::string base = stack.back().rel;
    Fold(f).entries.ForEach([&](std::string_view name, std::uint32_t child) {
      if (child < kFolderUnwatched)
        stack.push_back({child, base + std::string(name) + "/", false});
      else if (Wanted(child != kFile))
        Emit(DirectoryAction::Removed, base + std::string(name));
    });
  }
}

void InotifyDirectoryWatch::Rescan() {
  // Events were lost: compare every watched folder with the picture, top down.
  struct OnDisk {
    std::string name;
    bool isDir;
  };
  {
    // The watched folder itself may have gone while events were lost, and another may stand under
    // its name: then everything in the picture went, and the watch ends as when a removal is seen.
    const int wd = inotify_add_watch(fd_, root_.c_str(), mask_ | IN_ONLYDIR);
    const int err = wd < 0 ? errno : 0;
    if ((wd >= 0 && wd != Fold(0).wd) || err == ENOENT || err == ENOTDIR) {
      if (wd >= 0) inotify_rm_watch(fd_, wd);
      EmitRemovedBelow(0);
      ended_ = true;
      return;
    }
  }
  std::vector<std::pair<std::uint32_t, int>> queue{{0, Fold(0).wd}};
  std::vector<OnDisk> onDisk;
  std::unordered_map<std::string_view, bool> lookup;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const auto [idx, wd] = queue[q];
    if (!Fold(idx).used || Fold(idx).wd != wd) continue;
    const std::string rel = Relative(idx);
    const std::string path = root_ + rel;
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (idx == 0 ? 0 : O_NOFOLLOW));
    if (dirFd < 0) continue;  // gone: its parent's comparison reports it
    const bool descend = subTree_ && (idx != 0 || !IsVirtualFileSystem(dirFd));
    onDisk.clear();
    ForEachEntry(dirFd, dirBuffer_.get(), kDirBufferSize, [&](std::string_view name, bool isDir) {
      onDisk.push_back({std::string(name), isDir});
    });
    lookup.clear();
    for (auto& e : onDisk) lookup.emplace(e.name, e.isDir);

    std::vector<std::pair<std::string, std::uint32_t>> gone;
    Fold(idx).entries.ForEach([&](std::string_view name, std::uint32_t child) {
      auto d = lookup.find(name);
      if (d == lookup.end() || d->second != (child != kFile)) gone.emplace_back(std::string(name), child);
    });
    for (auto& [name, child] : gone) {
      Fold(idx).entries.Erase(name);
      if (child < kFolderUnwatched) ForgetFolder(child);
      if (Wanted(child != kFile)) Emit(DirectoryAction::Removed, rel + name);
      MarkRecent(idx, name);
    }
    std::vector<WalkItem> fresh;
    for (auto& e : onDisk) {
      if (const std::uint32_t* known = Fold(idx).entries.Find(e.name)) {
        if (*known >= kFolderUnwatched || !descend) continue;
        const std::uint32_t child = *known;
        // Is it still the folder we watch? Inode numbers are handed out again as soon as a folder
        // is removed, so ask the system instead: adding a watch to a folder that has one returns
        // that watch, while a folder made anew under the old name gets a new one (its old watch
        // ended with the folder, and the notice of that was lost with the rest).
        const std::string childPath = JoinPath(path, e.name);
        const int wd = inotify_add_watch(fd_, childPath.c_str(), mask_ | IN_ONLYDIR | IN_DONT_FOLLOW);
        const int err = wd < 0 ? errno : 0;
        if (wd == Fold(child).wd || err == EACCES || err == EPERM) {
          // The same folder, or one that can no longer be asked about (its watch, if any, stays).
          queue.emplace_back(child, Fold(child).wd);
          continue;
        }
        if (err == ENOENT || err == ENOTDIR || err == ELOOP) {
          // Gone, or no folder any more, since the listing: the next events or scan tell the rest.
          Fold(idx).entries.Erase(e.name);
          ForgetFolder(child);
          if (Wanted(true)) Emit(DirectoryAction::Removed, rel + e.name);
          MarkRecent(idx, e.name);
          continue;
        }
        // Another folder made under the old name: the old one went, the new one is new.
        ForgetFolder(child);
        Fold(idx).entries.Set(e.name, kFolderUnwatched);
        if (Wanted(true)) {
          Emit(DirectoryAction::Removed, rel + e.name);
          Emit(DirectoryAction::Added, rel + e.name);
        }
        MarkRecent(idx, e.name);
        fresh.push_back({idx, e.name, childPath});
        continue;
      }
      Fold(idx).entries.Insert(e.name, e.isDir ? kFolderUnwatched : kFile);
      if (Wanted(e.isDir)) Emit(DirectoryAction::Added, rel + e.name);
      MarkRecent(idx, e.name);
      if (e.isDir && descend) fresh.push_back({idx, e.name, JoinPath(path, e.name)});
    }
    Walk(fresh, true);
  }
  SealRecent();
}

std::size_t InotifyDirectoryWatch::PictureBytes() const {
  std::size_t bytes = chunks_.size() * kChunk * sizeof(Folder);
  for (std::uint32_t i = 0; i < folderCount_; ++i) {
    const Folder& f = Fold(i);
    bytes += f.entries.Bytes();
    if (f.name.capacity() > 15) bytes += f.name.capacity() + 1;
  }
  return bytes;
}

std::size_t InotifyDirectoryWatch::PendingScanNames() const {
  std::size_t n = 0;
  for (const auto& [folder, recent] : recent_) n += recent.names.size();
  return n;
}

DirectoryWatch::ReadResult InotifyDirectoryWatch::Read(DirectoryBatch& batch, WakeSignal& wake) {
  batch.clear();
  auto take = [&] {
    const std::size_t n = std::min(out_.size(), kMaxBatchRecords);
    batch.records.assign(std::make_move_iterator(out_.begin()), std::make_move_iterator(out_.begin() + n));
    out_.erase(out_.begin(), out_.begin() + n);
    batch.problems = std::move(problems_);
    problems_.clear();
    batch.overflow = overflow_;
    overflow_ = false;
    return !batch.records.empty() || !batch.problems.empty() || batch.overflow;
  };
  if (take()) return ReadResult::Batch;
  if (ended_) return ReadResult::Ended;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {static_cast<int>(wake.NativeHandle()), POLLIN, 0}};
    // Waits without time limit, except for the other half of a move, which follows its first
    // half at once when there is one.
    const int r = poll(fds, 2, pendingMove_ ? kPairWaitMs : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      return ReadResult::Ended;
    }
    if (fds[1].revents & POLLIN) {
      wake.Consume();
      return ReadResult::Woken;
    }
    if (r == 0) {
      FlushPendingMove();
    } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      ended_ = true;
    } else {
      const ssize_t n = read(fd_, buffer_.get(), kBufferSize);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        ended_ = true;
      } else {
        ProcessBuffer(static_cast<std::size_t>(n));
      }
    }
    if (take()) return ReadResult::Batch;
    if (ended_) return ReadResult::Ended;
  }
}

}  // namespace pv
