// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainThread.h"

namespace pv {

// Hands work to the thread that constructed the object, through a queue guarded by mu_.
// invokeBlocking() and post() queue a task and call the wake function; pump() takes the whole
// queue, runs it without the lock and marks each blocking task done, which lets its caller return.
// shutdown(), also run by the destructor, cancels what is still queued and makes later queueing
// fail.
QueueMainThread::QueueMainThread() : owner_(std::this_thread::get_id()) {}

QueueMainThread::~QueueMainThread() { shutdown(); }

bool QueueMainThread::invokeBlocking(std::function<void()> fn) {
  // The owning thread would wait for a pump() that only it can run, so it calls fn directly, even
  // after shutdown().
  if (isMainThread()) {
    fn();
    return true;
  }
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  task->blocking = true;
  std::function<void()> wake;
  std::unique_lock lock(mu_);
  if (shut_) return false;
  tasks_.push_back(task);
  wake = wake_;
  queued_.notify_all();
  lock.unlock();
  // Called without mu_, because the wake function may call methods that lock this non-recursive
  // mutex.
  if (wake) wake();
  lock.lock();
  finished_.wait(lock, [&] { return task->done || task->cancelled; });
  return task->done;
}

void QueueMainThread::post(std::function<void()> fn) {
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    if (shut_) return;
    tasks_.push_back(task);
    wake = wake_;
    queued_.notify_all();
  }
  if (wake) wake();
}

int QueueMainThread::pump(std::chrono::milliseconds wait) {
  std::deque<std::shared_ptr<Task>> batch;
  {
    std::unique_lock lock(mu_);
    if (tasks_.empty() && wait.count() > 0)
      queued_.wait_for(lock, wait, [&] { return !tasks_.empty() || shut_; });
    batch.swap(tasks_);
  }
  int n = 0;
  for (auto& t : batch) {
    // A task that throws still releases its waiting caller; the exception goes on to the
    // pumping code after the remaining tasks have been put back.
    try {
      t->fn();
    } catch (...) {
      std::lock_guard lock(mu_);
      t->done = true;
      // Going backwards while pushing to the front keeps the order: if A of A, B, C throws, C goes
      // in, then B, ahead of anything queued meanwhile.
      for (auto it = batch.rbegin(); it != batch.rend() && *it != t; ++it) tasks_.push_front(*it);
      finished_.notify_all();
      throw;
    }
    ++n;
    if (t->blocking) {
      std::lock_guard lock(mu_);
      t->done = true;
      finished_.notify_all();
    }
  }
  return n;
}

bool QueueMainThread::pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return pred();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    // The extra millisecond prevents a busy loop: 0.4 ms left is cut to 0, for which pump() would
    // not wait.
    pump(std::min(left, std::chrono::milliseconds(20)) + std::chrono::milliseconds(1));
  }
  return true;
}

void QueueMainThread::shutdown() {
  std::lock_guard lock(mu_);
  shut_ = true;
  for (auto& t : tasks_) t->cancelled = true;
  tasks_.clear();
  queued_.notify_all();
  finished_.notify_all();
}

void QueueMainThread::setWakeup(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

}  // namespace pv
