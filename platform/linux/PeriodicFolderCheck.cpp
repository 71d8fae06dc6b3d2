// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/PeriodicFolderCheck.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pv {

// Runs the rounds of a FolderTimeCheck on a detached thread and gathers what they find until the
// watch takes it. The thread and the PeriodicFolderCheck object share one State through a
// shared_ptr, so either may go first. `mu` guards `stop`, `ready`, `toTrack`, `found`, `reachable`
// and `figures`, but is free during the round itself, so Take, Due, Track and the destructor do
// not wait for a blocked call. Meanwhile TimedCalls notes in the atomic `callSince` when the
// latest call began, and Take and Due judge from it whether the share still answers.
struct PeriodicFolderCheck::State {
  State(FolderTimeCheck c, std::function<void()> r, FolderCalls& f, std::chrono::milliseconds p)
      : check(std::move(c)), ready(std::move(r)), calls(f), period(p) {}

  // The thread's own (only it touches the check while it runs).
  FolderTimeCheck check;

  std::mutex mu;
  std::condition_variable wake;
  bool stop = false;
  std::function<void()> ready;
  FolderCalls& calls;
  const std::chrono::milliseconds period;
  std::vector<std::string> toTrack;
  Findings found;
  bool reachable = true;  // as last told
  Figures figures;

  // While a round runs: when its latest call began (nanoseconds of the steady clock); 0 between
  // rounds.
  std::atomic<std::int64_t> callSince{0};

  // Called with `mu` held, so once the destructor has cleared `ready` under the same lock, no call
  // of it is running or still to come. The callback must not call Take, Due or Track itself: they
  // lock this mutex, which is not recursive.
  void Ready() {
    if (ready) ready();
  }
};

namespace {

std::atomic<std::size_t> roundsDone{0};

std::int64_t Ticks(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The calls of a round, with the moment the latest began kept for Due and Take.
class TimedCalls final : public FolderCalls {
 public:
  TimedCalls(FolderCalls& inner, std::atomic<std::int64_t>& since) : inner_(inner), since_(since) {}
  int Times(const std::string& path, EntryTimes* out) override {
    // At least 1, as 0 means that no round is running.
    since_.store(std::max<std::int64_t>(1, Ticks(std::chrono::steady_clock::now())));
    return inner_.Times(path, out);
  }
  int List(const std::string& path, std::vector<ListedEntry>* out) override {
    since_.store(std::max<std::int64_t>(1, Ticks(std::chrono::steady_clock::now())));
    return inner_.List(path, out);
  }

 private:
  FolderCalls& inner_;
  std::atomic<std::int64_t>& since_;
};

}  // namespace

PeriodicFolderCheck::PeriodicFolderCheck(FolderTimeCheck check, std::function<void()> ready,
                                         FolderCalls& calls, std::chrono::milliseconds period)
    : state_(std::make_shared<State>(std::move(check), std::move(ready), calls, period)) {
  std::thread([state = state_] { Run(state); }).detach();
}

PeriodicFolderCheck::~PeriodicFolderCheck() {
  std::lock_guard lock(state_->mu);
  state_->stop = true;
  state_->ready = nullptr;  // whoever it wakes may be gone once this returns
  state_->wake.notify_all();
}

void PeriodicFolderCheck::Run(const std::shared_ptr<State>& state) {
  State& s = *state;
  TimedCalls calls(s.calls, s.callSince);
  std::unique_lock lock(s.mu);
  auto next = Clock::now();
  for (;;) {
    // True only when `stop` is set; at the deadline it is false and the round starts.
    if (s.wake.wait_until(lock, next, [&] { return s.stop; })) return;
    s.check.Track(s.toTrack);
    s.toTrack.clear();
    // Stored before Ready, so that Due has a deadline to give when the watch reacts, though no
    // call has begun yet.
    s.callSince.store(Ticks(Clock::now()));
    s.Ready();  // a round starts: the watch looks when its calls would be overdue
    lock.unlock();
    // The callback locks `mu`, which would deadlock if the round ran with it held.
    const FolderTimeCheck::Result r = s.check.Round(calls, [&s] {
      std::lock_guard l(s.mu);
      return s.stop;
    });
    lock.lock();
    s.callSince.store(0);
    if (s.stop) return;
    ++s.figures.rounds;
    roundsDone.fetch_add(1, std::memory_order_relaxed);
    s.figures.timesAsked = r.timesAsked;
    s.figures.foldersListed = r.foldersListed;
    // Added to what is there, as Take may not have come since an earlier round.
    for (auto& l : r.listings) s.found.listings.push_back(l);
    for (auto& m : r.modified) s.found.modified.push_back(m);
    s.found.replaced = s.found.replaced || r.replaced;
    const bool answered = r.error == 0;
    // Only a change is told. If Take gave the share up during a slow call and the round then ends
    // without error, this sets `found.reachable` to true.
    if (answered != s.reachable) {
      s.reachable = answered;
      s.found.reachable = answered;
    }
    // `found.reachable` is an optional, so this asks whether it is set: the news that the share is
    // gone (false) is told too.
    if (!s.found.listings.empty() || !s.found.modified.empty() || s.found.reachable || s.found.replaced)
      s.Ready();
    next = Clock::now() + s.period;
  }
}

PeriodicFolderCheck::Findings PeriodicFolderCheck::Take(Clock::time_point now) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  const std::int64_t since = s.callSince.load();
  // For a call begun at 100 s, Take at 109 s changes nothing and Take at 110 s marks the share as
  // away, once.
  if (since != 0 && s.reachable &&
      Ticks(now) - since >= std::chrono::duration_cast<std::chrono::nanoseconds>(kNoAnswer).count()) {
    s.reachable = false;
    s.found.reachable = false;
  }
  Findings out = std::move(s.found);
  // Moving leaves the optional set and `replaced` as it was; without the reset they would be told
  // again.
  s.found = Findings();
  return out;
}

PeriodicFolderCheck::Clock::time_point PeriodicFolderCheck::Due() const {
  std::lock_guard lock(state_->mu);
  const std::int64_t since = state_->callSince.load();
  if (since == 0 || !state_->reachable) return Clock::time_point::max();
  return Clock::time_point(std::chrono::nanoseconds(since)) + kNoAnswer;
}

// Only queues the files, as the check belongs to the thread. Files added during a round are
// followed from the one after it.
void PeriodicFolderCheck::Track(std::vector<std::string> files) {
  if (files.empty()) return;
  std::lock_guard lock(state_->mu);
  for (auto& f : files) state_->toTrack.push_back(std::move(f));
}

PeriodicFolderCheck::Figures PeriodicFolderCheck::LastRound() const {
  std::lock_guard lock(state_->mu);
  return state_->figures;
}

std::size_t PeriodicFolderCheck::RoundsDone() { return roundsDone.load(std::memory_order_relaxed); }

}  // namespace pv
