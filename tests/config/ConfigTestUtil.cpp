// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/config/ConfigTestUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/CodePage.h"

namespace pv::test {

// Sets up process-wide and file-system conditions for tests. Guards change a setting when built
// and reset it when destroyed; loss of privileges is confined to a forked child, which returns its
// text over a pipe. The FIFO wait runs its function on a second thread and shares one flag with it
// under a mutex.
CodePageGuard::CodePageGuard(const std::string& name) { SetSystemCodePage(name); }
CodePageGuard::~CodePageGuard() { SetSystemCodePage(""); }

EnvGuard::EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied first, since setenv or unsetenv may invalidate the pointer; a variable that was unset
  // leaves old_ empty and is unset again at the end.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::vector<std::string> ListDir(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string RunUnprivileged(const std::function<std::string()>& fn) {
  if (geteuid() != 0) return fn();
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    std::string result;
    // The user id goes last: after setuid the child may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      result = "could not drop privileges";
    } else {
      try {
        result = fn();
      } catch (const std::exception& e) {
        result = std::string("unexpected exception: ") + e.what();
      }
    }
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  // An open write end here would keep read from ever seeing end of file. Draining comes before
  // waitpid, as a child with more text than the pipe holds blocks until it is read.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

void MakeReadOnlyFolder(const std::string& root, const std::string& folder) {
  // For root /t and folder /t/app this sets 0755 on /t/app, then on /t; write permission is taken
  // away only afterwards.
  for (std::string p = folder; p.size() >= root.size(); p = p.substr(0, p.rfind('/'))) {
    chmod(p.c_str(), 0755);
    if (p == root) break;
  }
  chmod(folder.c_str(), 0555);
}

void MakeWritableFolder(const std::string& root, const std::string& folder) {
  MakeReadOnlyFolder(root, folder);
  chmod(folder.c_str(), 0777);
}

void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed: " + path);
}

bool FinishesWithoutWaitingOn(const std::string& fifo, const std::function<void()>& fn) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // An exception leaving fn on this thread would end the whole process, so fn must catch its own.
  std::thread worker([&] {
    fn();
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  const bool inTime = cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  // Too late already: let it go each time it waits on the FIFO again, until it has finished.
  while (!done) {
    lock.unlock();
    // O_RDWR does not block on a Linux FIFO and releases a waiting reader or writer. The lock is
    // dropped meanwhile so that the worker can set done.
    const int end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (end >= 0) close(end);
    lock.lock();
    cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
  }
  lock.unlock();
  worker.join();
  return inTime;
}

}  // namespace pv::test
