// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DirectoryEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "platform/linux/InotifyDirectoryWatch.h"
#include "platform/linux/InotifyInstance.h"

namespace pv {
namespace {

// The wake-up of a worker is an eventfd: raising it adds to its counter, lowering reads it.
class EventFdWakeSignal final : public WakeSignal {
 public:
  // Nonblocking, so that Consume returns at once when no wake-up is pending instead of stopping
  // the worker.
  EventFdWakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error("eventfd failed");
  }
  ~EventFdWakeSignal() override { close(fd_); }

  void Wake() override {
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // A Wake raised before this call is not lost: the counter stays above zero until it is read, so
  // poll returns immediately. The wake-up is used up before returning, or the next wait would end
  // at once.
  void WaitIdle() override {
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    Consume();
  }

  std::intptr_t NativeHandle() const override { return fd_; }

  // One read takes the whole count and sets it to zero, so three Wakes in a row end a single wait.
  void Consume() override {
    std::uint64_t count;
    while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<WakeSignal> WakeSignal::Create() { return std::make_unique<EventFdWakeSignal>(); }

void DirectoryWatch::EndAll() { InotifyInstance::EndAll(); }

std::unique_ptr<DirectoryWatch> DirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                     std::vector<DirectoryProblem>* problems) {
  return InotifyDirectoryWatch::Open(options, problems);
}

}  // namespace pv
