// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File systems whose changes made elsewhere never reach this machine's inotify.
//
// inotify reports what the kernel of this machine does to a file system. On a local disk, tmpfs
// or an overlay that is everything; on a network or user-space file system (NFS, SMB/CIFS, FUSE
// with sshfs, bindfs and the like, 9p, Ceph, AFS, ...) only what this machine writes through the
// mount is reported: a file a colleague saves on the server never is. Such a tree is watched by
// inotify all the same (this machine's own writes are told at once) and looked at every few
// seconds besides (PeriodicFolderCheck).
#include <sys/statfs.h>

#include <optional>
#include <string_view>

namespace pv {

struct FileSystemKind {
  bool blind = false;     // changes made elsewhere are not reported
  std::string_view name;  // a short name for the user ("nfs", "cifs", "fuse", ...)
};

// The kind of a file system by its statfs type (f_type).
FileSystemKind KindOfFileSystem(unsigned long type);

// The kind of the file system of an open folder; none when the system cannot tell.
std::optional<FileSystemKind> KindOfOpenFolder(int dirFd);

// Tests: the statfs call used by KindOfOpenFolder (null: the system's fstatfs again), so that a
// folder on a local disk can pass for one on a share.
using StatFsCall = int (*)(int fd, struct statfs* out);
void SetStatFsForTests(StatFsCall call);

}  // namespace pv
