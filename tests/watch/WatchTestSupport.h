#pragma once
// Helpers of the directory-watching tests: files and folders made quickly, and a main thread
// that can tell when a worker is waiting for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/MainThread.h"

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

inline int MaxQueuedEvents() {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  int n = 16384;
  in >> n;
  return n;
}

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
