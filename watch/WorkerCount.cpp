// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/WorkerCount.h"

#include <condition_variable>
#include <mutex>

namespace pv::worker_count {
namespace {

struct Count {
  std::mutex mu;
  std::condition_variable ended;
  int running = 0;
  int threads = 0;  // own threads, and the shared one while it runs
};

Count& Get() {
  static Count* count = new Count;  // kept for the life of the process
  return *count;
}

}  // namespace

void WorkerStarted(bool ownThread) {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  ++c.running;
  if (ownThread) ++c.threads;
}

void WorkerEnded(bool ownThread) {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  --c.running;
  if (ownThread) --c.threads;
  c.ended.notify_all();
}

void WorkersLetGo(int n) {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  c.running -= n;
  c.ended.notify_all();
}

void PollerThreadStarted() {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  ++c.threads;
}

void PollerThreadEnded() {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  --c.threads;
}

int RunningWorkers() {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  return c.running;
}

int Threads() {
  Count& c = Get();
  std::lock_guard lock(c.mu);
  return c.threads;
}

bool WaitUntilNoneRuns(std::chrono::milliseconds deadline) {
  Count& c = Get();
  std::unique_lock lock(c.mu);
  return c.ended.wait_for(lock, deadline, [&] { return c.running == 0; });
}

}  // namespace pv::worker_count
