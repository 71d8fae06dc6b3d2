// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading folders for the watched tree: the entries of a folder straight from the system, and
// which folders are not entered at all (virtual file systems: kernel and device views).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace pv {

// Calls f(name, isDir) for every entry of an open folder but "." and "..", in the order the system
// lists them, then closes the descriptor. The entries are read straight into `buffer`.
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
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
        isDir = S_ISDIR(st.st_mode);
      } else {
        isDir = de->d_type == DT_DIR;
      }
      f(std::string_view(name), isDir);
    }
  }
  close(dirFd);
}

// Whether the open folder lies on a virtual file system (proc, sys, a device view, ...): such
// folders are not documents, can be endless and change by themselves.
bool IsVirtualFileSystem(int dirFd);

inline std::string JoinPath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace pv
