// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/BlindFileSystems.h"

#include <linux/magic.h>

#include <atomic>

namespace pv {
namespace {

std::atomic<StatFsCall> statFs{nullptr};

}  // namespace

FileSystemKind KindOfFileSystem(unsigned long type) {
  // (Numbers that linux/magic.h does not name are written out.)
  switch (type) {
    case NFS_SUPER_MAGIC:
      return {true, "nfs"};
    case SMB_SUPER_MAGIC:
      return {true, "smb"};
    case CIFS_SUPER_MAGIC:
      return {true, "cifs"};
    case SMB2_SUPER_MAGIC:
      return {true, "smb2"};
    case FUSE_SUPER_MAGIC:  // sshfs, bindfs, rclone, virtiofs, ntfs-3g, ... (fuse and fuseblk)
      return {true, "fuse"};
    case V9FS_MAGIC:
      return {true, "9p"};
    case CEPH_SUPER_MAGIC:
      return {true, "ceph"};
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
      return {true, "afs"};
    case CODA_SUPER_MAGIC:
      return {true, "coda"};
    case NCP_SUPER_MAGIC:
      return {true, "ncp"};
    case 0x01161970:  // GFS2: other nodes of the cluster write it
      return {true, "gfs2"};
    case 0x7461636f:  // OCFS2
      return {true, "ocfs2"};
    case 0x0BD00BD0:  // Lustre
      return {true, "lustre"};
    case 0x47504653:  // GPFS
      return {true, "gpfs"};
    case 0x786f4256:  // VirtualBox shared folders: the host writes them
      return {true, "vboxsf"};
    case 0x20030528:  // OrangeFS
      return {true, "orangefs"};
    default:
      return {false, {}};
  }
}

std::optional<FileSystemKind> KindOfOpenFolder(int dirFd) {
  struct statfs sfs;
  const StatFsCall call = statFs.load();
  if ((call ? call(dirFd, &sfs) : fstatfs(dirFd, &sfs)) != 0) return std::nullopt;
  return KindOfFileSystem(static_cast<unsigned long>(sfs.f_type));
}

void SetStatFsForTests(StatFsCall call) { statFs.store(call); }

}  // namespace pv
