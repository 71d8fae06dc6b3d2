// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger command over a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR, private
// to the user by the XDG rules): $XDG_RUNTIME_DIR/parvanel/hotkey-<folder key>.sock. The folder
// holding it is made private to the user and checked; the listener also checks the credentials
// of every caller, so no other user (root included) can trigger the hotkey.
//
// One running copy per settings folder listens: it holds a lock on hotkey-<folder key>.lock for as
// long as it listens, so a socket file left by a copy that crashed is replaced by the next one and
// a second copy of the same folder never takes the address from the first.
#include "platform/HotkeyTrigger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pv {
namespace {

constexpr char kCommand[] = "hotkey\n";
constexpr char kAnswer[] = "ok\n";
// How long a caller may take to send its command once connected.
constexpr int kCommandMs = 1000;

std::string ErrnoText(int err) { return std::strerror(err); }

// The folder as the file system names it, with one trailing '/', so that every spelling of the
// same folder gives the same key.
std::string CanonicalFolder(const std::string& folder) {
  std::string out = folder;
  if (char* real = realpath(folder.c_str(), nullptr)) {
    out = real;
    std::free(real);
  }
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// 64-bit FNV-1a: a short, stable name for a folder path of any length.
std::string FolderKey(const std::string& folder) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : folder) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string RuntimeFolder(std::string* why) {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (!rt || rt[0] != '/') {
    if (why) *why = "XDG_RUNTIME_DIR 未设置";
    return "";
  }
  return std::string(rt) + "/parvanel";
}

// Makes (if needed) and checks the folder of the sockets: ours, and closed to everyone else.
bool PrivateFolder(const std::string& dir, std::string* why) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = dir + ": " + ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    if (why) *why = dir + " 不是当前用户的私有文件夹";
    return false;
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until fd is readable or `wake` signals; false on timeout or wake-up.
bool WaitReadable(int fd, int wake, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, wake >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (wake >= 0 && fds[1].revents) return false;
    return true;
  }
}

class SocketListener : public TriggerListener {
 public:
  SocketListener(int lockFd, int listenFd, std::string path, std::function<void()> onTrigger)
      : lockFd_(lockFd), listenFd_(listenFd), path_(std::move(path)), onTrigger_(std::move(onTrigger)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~SocketListener() override {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    // The address is still ours (we hold the lock): take it away before letting the lock go.
    unlink(path_.c_str());
    close(listenFd_);
    close(lockFd_);
    close(wakeFd_);
  }

 private:
  void Run() {
    for (;;) {
      if (!WaitReadable(listenFd_, wakeFd_, -1)) {
        std::uint64_t v;
        if (read(wakeFd_, &v, sizeof v) > 0) return;  // asked to stop
        continue;
      }
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      Serve(fd);
      close(fd);
    }
  }

  void Serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) return;
    std::string got;
    const std::string want = kCommand;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandMs);
    while (got.size() < want.size()) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count());
      if (left <= 0 || !WaitReadable(fd, wakeFd_, left)) return;
      char buf[16];
      ssize_t n = read(fd, buf, std::min(sizeof buf, want.size() - got.size()));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
      if (want.compare(0, got.size(), got) != 0) return;  // not our command
    }
    onTrigger_();
    [[maybe_unused]] auto n = send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
  }

  int lockFd_;
  int listenFd_;
  int wakeFd_ = -1;
  std::string path_;
  std::function<void()> onTrigger_;
  std::thread thread_;
};

}  // namespace

std::string TriggerAddress(const std::string& appFolder, std::string* why) {
  std::string dir = RuntimeFolder(why);
  if (dir.empty()) return "";
  std::string path = dir + "/hotkey-" + FolderKey(CanonicalFolder(appFolder)) + ".sock";
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    if (why) *why = "XDG_RUNTIME_DIR 路径过长";
    return "";
  }
  return path;
}

std::unique_ptr<TriggerListener> ListenForTrigger(const std::string& appFolder,
                                                  std::function<void()> onTrigger, std::string* why) {
  const std::string path = TriggerAddress(appFolder, why);
  if (path.empty()) return nullptr;
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!PrivateFolder(dir, why)) return nullptr;
  const std::string lockPath = path.substr(0, path.size() - 5) + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) {
    if (why) *why = lockPath + ": " + ErrnoText(errno);
    return nullptr;
  }
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (why) *why = errno == EWOULDBLOCK ? "另一个使用同一设置文件夹的 Parvanel 正在运行" : ErrnoText(errno);
    close(lockFd);
    return nullptr;
  }
  // A socket file without a lock holder is left from a copy that ended without removing it.
  unlink(path.c_str());
  sockaddr_un addr;
  FillAddress(path, &addr);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
    if (why) *why = path + ": " + ErrnoText(errno);
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    close(lockFd);
    return nullptr;
  }
  return std::make_unique<SocketListener>(lockFd, fd, path, std::move(onTrigger));
}

TriggerResult SendTrigger(const std::string& appFolder, std::string* message,
                          std::chrono::milliseconds deadline) {
  auto say = [&](TriggerResult r, const std::string& text) {
    if (message) *message = text;
    return r;
  };
  std::string why;
  const std::string path = TriggerAddress(appFolder, &why);
  if (path.empty()) return say(TriggerResult::Failed, why);
  sockaddr_un addr;
  FillAddress(path, &addr);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return say(TriggerResult::Failed, ErrnoText(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED)
      return say(TriggerResult::NoneRunning,
                 "没有使用设置文件夹 " + CanonicalFolder(appFolder) + " 的 Parvanel 在运行");
    return say(TriggerResult::Failed, path + ": " + ErrnoText(errno));
  }
  if (send(fd, kCommand, sizeof kCommand - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kCommand - 1))
    return say(TriggerResult::Failed, "正在运行的 Parvanel 没有接收命令");
  std::string got;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (got.size() < sizeof kAnswer - 1) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (left <= 0 || !WaitReadable(fd, -1, left)) break;
    char buf[8];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  if (got != kAnswer) return say(TriggerResult::Failed, "正在运行的 Parvanel 没有回应");
  return TriggerResult::Told;
}

}  // namespace pv
