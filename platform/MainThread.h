// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main (user-interface) thread as the core sees it.
//
// Workers hand their results to the main thread with invokeBlocking() and wait until they have
// been dealt with there; nothing else in the core assumes an event loop.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pv {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs fn on the main thread while the caller waits. Returns false, without running fn, once
  // the main thread has shut down. Called on the main thread itself, fn runs at once.
  virtual bool invokeBlocking(std::function<void()> fn) = 0;
  // Queues fn to run on the main thread later; the caller does not wait.
  virtual void post(std::function<void()> fn) = 0;
};

// A MainThread made of a task queue that the owning thread drains with pump(). The Qt
// application drives it from its event loop (setWakeup posts a queued call that pumps); tests
// and benchmarks pump it themselves.
class QueueMainThread : public MainThread {
 public:
  QueueMainThread();
  ~QueueMainThread() override;

  bool invokeBlocking(std::function<void()> fn) override;
  void post(std::function<void()> fn) override;

  // Runs every queued task; if none is queued, waits up to `wait` for one first. Returns the
  // number of tasks run. Must be called on the thread that constructed this object.
  int pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Pumps until pred() holds or the deadline passes; returns pred().
  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline);
  // Releases every waiting caller (they see false) and refuses later calls.
  void shutdown();
  // Called (from any thread) each time a task is queued; the Qt side posts a pump.
  void setWakeup(std::function<void()> wake);
  bool isMainThread() const { return std::this_thread::get_id() == owner_; }

 private:
  struct Task {
    std::function<void()> fn;
    bool blocking = false;
    bool done = false;
    bool cancelled = false;
  };
  std::thread::id owner_;
  std::mutex mu_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Task>> tasks_;
  std::function<void()> wake_;
  bool shut_ = false;
};

}  // namespace pv
