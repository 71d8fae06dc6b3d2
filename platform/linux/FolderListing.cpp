// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/FolderListing.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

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

}  // namespace pv
