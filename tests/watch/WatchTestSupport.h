// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the directory-watching tests: files and folders made quickly, and a main thread
// that can tell when a worker is waiting for it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/MainThread.h"
#include "platform/linux/InotifyInstance.h"

namespace pv::test {

inline void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  close(fd);
}

inline void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
}

inline void Rename(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) throw std::runtime_error("cannot move " + from);
}

// Waits until the clock the file system stamps with (a coarse one, a few milliseconds a step) has
// passed the present: everything made so far is then older than a watch opened next, and the
// reading after the opening does not take it for new.
inline void AfterFixtures() {
  timespec fine;
  clock_gettime(CLOCK_REALTIME, &fine);
  timespec step;
  clock_getres(CLOCK_REALTIME_COARSE, &step);
  const auto passed = [&fine] {
    timespec coarse;
    clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    return coarse.tv_sec > fine.tv_sec || (coarse.tv_sec == fine.tv_sec && coarse.tv_nsec > fine.tv_nsec);
  };
  // The coarse clock has moved past `fine` once one of its steps has gone by since.
  timespec until = fine;
  for (int i = 0; i < 100 && !passed(); ++i) {
    until.tv_nsec += step.tv_nsec + 1;
    until.tv_sec += step.tv_sec + until.tv_nsec / 1000000000;
    until.tv_nsec %= 1000000000;
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
}

// The inotify instances this process has open, and the watches they hold.
struct InotifyUse {
  int instances = 0;
  int watches = 0;
};
inline InotifyUse CountInotify() {
  InotifyUse use;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return use;
  while (dirent* e = readdir(d)) {
    char link[256];
    const std::string fd = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = 0;
    if (std::string(link) != "anon_inode:inotify") continue;
    ++use.instances;
    std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
    std::string line;
    while (std::getline(info, line))
      if (line.rfind("inotify wd:", 0) == 0) ++use.watches;
  }
  closedir(d);
  return use;
}

// The most events a watched tree's queue holds before it overflows.
inline int MaxQueuedEvents() { return static_cast<int>(InotifyInstance::QueueLimit()); }

// A QueueMainThread that counts the workers waiting in invokeBlocking.
class CountingMainThread : public MainThread {
 public:
  bool invokeBlocking(std::function<void()> fn) override {
    ++waiting_;
    const bool ok = queue_.invokeBlocking(std::move(fn));
    --waiting_;
    return ok;
  }
  void post(std::function<void()> fn) override { queue_.post(std::move(fn)); }
  int Waiting() const { return waiting_.load(); }
  int pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) { return queue_.pump(wait); }
  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    return queue_.pumpUntil(pred, deadline);
  }

 private:
  QueueMainThread queue_;
  std::atomic<int> waiting_{0};
};

}  // namespace pv::test
