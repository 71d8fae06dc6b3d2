// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and atomic replacement on Linux: a unique file beside the target, fsync, rename.
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pv {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw FileError("Cannot create file \"" + path + "\". " + reason);
}

[[noreturn]] void Fail(const std::string& path, int err) { Fail(path, std::strerror(err)); }

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What a failed stat() or open() of `path` means for a reader.
ReadResult ReadFailure(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
      return {IsLink(path) ? ReadFault::DanglingLink : ReadFault::Missing, std::strerror(err)};
    case ENOTDIR:
      return {ReadFault::Missing, std::strerror(err)};
    case ELOOP:
      return {ReadFault::LinkLoop, std::strerror(err)};
    case EACCES:
    case EPERM:
      return {ReadFault::Denied, std::strerror(err)};
    case ENXIO:  // a socket
    case EISDIR:
      return {ReadFault::NotRegular, std::strerror(err)};
    default:
      return {ReadFault::Failed, std::strerror(err)};
  }
}

// The file a write of `path` replaces: `path` itself, or for a link the existing file it points
// at. A link that points at nothing, or into a loop, is refused.
std::string WriteTarget(const std::string& path) {
  if (!IsLink(path)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    const int err = errno;
    if (err == ENOENT) Fail(path, "The link points to a file that does not exist");
    Fail(path, err);
  }
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// The names of the temporary files of `target`: "." + name + "." + pid-counter-tick + ".tmp".
std::string TempPrefix(const std::string& target) {
  std::string base = NameOf(target);
  if (base.size() > 150) base.resize(150);  // leaves room for the suffix within NAME_MAX
  return "." + base + ".";
}

// Opens a new, unique file beside `target` for writing.
int OpenTemp(const std::string& target, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = FolderOf(target) + "/" + TempPrefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    tempPath = stem + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
               std::to_string(tick % 1000000) + ".tmp";
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The process id in a temporary file's name after its prefix ("1234-5-678.tmp"), or 0 when the
// rest of the name is not of that form.
pid_t TempOwner(const std::string& rest) {
  static constexpr std::string_view kSuffix = ".tmp";
  if (rest.size() <= kSuffix.size() ||
      rest.compare(rest.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return 0;
  const std::string_view numbers(rest.data(), rest.size() - kSuffix.size());
  int parts = 0;
  long long pid = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i <= numbers.size(); ++i) {
    if (i == numbers.size() || numbers[i] == '-') {
      if (digits == 0) return 0;
      ++parts;
      digits = 0;
      continue;
    }
    if (numbers[i] < '0' || numbers[i] > '9' || ++digits > 18) return 0;
    if (parts == 0) pid = pid * 10 + (numbers[i] - '0');
  }
  if (parts != 3 || pid <= 0 || pid > 0x3FFFFFFF) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::string& out, std::size_t limit) {
  out.clear();
  if (path.empty()) return {ReadFault::Missing, std::strerror(ENOENT)};
  // Looked at before opening: a device is never opened, and a FIFO is not waited on.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ReadFailure(path, errno);
  if (!S_ISREG(st.st_mode)) return {ReadFault::NotRegular, ""};
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return {ReadFault::TooLarge, "", limit};
  // Without blocking, and checked again: the path may have changed in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ReadFailure(path, errno);
  ReadResult result;
  if (::fstat(fd, &st) != 0) {
    result = {ReadFault::Failed, std::strerror(errno)};
  } else if (!S_ISREG(st.st_mode)) {
    result = {ReadFault::NotRegular, ""};
  } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    result = {ReadFault::TooLarge, "", limit};
  } else {
    // Read straight into `out`; one byte more than the limit tells a file that grew too large.
    out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit) + 1);
    std::size_t got = 0;
    for (;;) {
      if (got == out.size()) {
        if (got > limit) break;
        out.resize(std::min(limit + 1, std::max<std::size_t>(got * 2, 4096)));
      }
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        result = {ReadFault::Failed, std::strerror(errno)};
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (result.ok() && got > limit) result = {ReadFault::TooLarge, "", limit};
    out.resize(result.ok() ? got : 0);
    if (!result.ok()) out.shrink_to_fit();
  }
  ::close(fd);
  return result;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) Fail(path, ENOENT);
  const std::string target = WriteTarget(path);
  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    if (S_ISDIR(old.st_mode)) Fail(path, EISDIR);
    if (!S_ISREG(old.st_mode)) Fail(path, "Not a regular file");
    // The rename needs only the folder's permission; the file's own (read-only) is honoured too.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Fail(path, errno);
  }

  std::string temp;
  const int fd = OpenTemp(target, temp);
  if (fd < 0) Fail(path, errno);
  int err = 0;
  // A replaced file keeps its permission bits; a new one gets the usual 0666 less the umask.
  if (existed && fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  if (!err && !WriteAll(fd, bytes)) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    Fail(path, err);
  }
  // Make the new name itself durable; a folder that cannot be synced changes nothing above.
  const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
}

void RemoveStaleTemporaryFiles(const std::string& path) {
  if (path.empty()) return;
  std::string target = path;
  if (IsLink(path)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return;  // a write would be refused: nothing of ours can lie there
    target = real;
    std::free(real);
  }
  const std::string prefix = TempPrefix(target);
  const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  const pid_t self = getpid();
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t owner = TempOwner(name.substr(prefix.size()));
    if (owner == 0) continue;
    // A writer that still runs may be between writing and renaming: its file is left alone.
    if (owner != self && !(::kill(owner, 0) != 0 && errno == ESRCH)) continue;
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace pv
