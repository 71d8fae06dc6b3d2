// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clock and main-thread timers as the core sees them. The application implements them on its
// event loop; tests use FakeTimers, which only moves when the test advances it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace pv {

using Millis = std::chrono::milliseconds;

class Timers {
 public:
  using Id = std::uint64_t;
  virtual ~Timers() = default;
  // Monotonic time of the main thread's clock.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Calls fn once on the main thread after `delay`. Returns an id for cancel(); never 0.
  virtual Id singleShot(Millis delay, std::function<void()> fn) = 0;
  // Calls fn on the main thread every `interval` until cancelled.
  virtual Id repeating(Millis interval, std::function<void()> fn) = 0;
  // Cancels a pending timer; unknown or finished ids are ignored.
  virtual void cancel(Id id) = 0;
};

// Deterministic timers for tests: nothing fires until advance() moves the clock; timers that
// fall due fire in due-time order (ties in creation order), each at its own due time.
class FakeTimers : public Timers {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  Id singleShot(Millis delay, std::function<void()> fn) override { return add(delay, Millis(0), std::move(fn)); }
  Id repeating(Millis interval, std::function<void()> fn) override { return add(interval, interval, std::move(fn)); }
  void cancel(Id id) override { timers_.erase(id); }

  void advance(Millis by) {
    auto end = now_ + by;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      if (next == timers_.end()) break;
      now_ = next->second.due;
      Id id = next->first;
      auto fn = next->second.fn;
      if (next->second.interval.count() > 0)
        next->second.due += next->second.interval;
      else
        timers_.erase(next);
      fn();
      (void)id;
    }
    now_ = end;
  }
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    Millis interval;
    std::function<void()> fn;
  };
  Id add(Millis delay, Millis interval, std::function<void()> fn) {
    Id id = ++last_;
    timers_[id] = Entry{now_ + delay, interval, std::move(fn)};
    return id;
  }
  std::chrono::steady_clock::time_point now_{};
  Id last_ = 0;
  std::map<Id, Entry> timers_;
};

}  // namespace pv
