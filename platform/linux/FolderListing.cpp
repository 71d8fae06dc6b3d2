#include "platform/linux/FolderListing.h"

#include <linux/magic.h>
#include <poll.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace pv {
namespace {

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

class MountPoints {
 public:
  static MountPoints& Table() {
    static MountPoints* table = new MountPoints;  // kept for the life of the process
    return *table;
  }

  std::shared_ptr<const MountPointSet> Get() {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return nullptr;
    pollfd p{fd_, POLLPRI, 0};
    const bool changed = poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
    if (set_ && !changed) return set_;
    std::string text;
    char buf[8192];
    if (lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    auto set = std::make_shared<MountPointSet>();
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

 private:
  MountPoints() : fd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

  std::mutex mu_;
  int fd_;
  std::shared_ptr<const MountPointSet> set_;
};

}  // namespace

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

std::shared_ptr<const MountPointSet> CurrentMountPoints() { return MountPoints::Table().Get(); }

}  // namespace pv
