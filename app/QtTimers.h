// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pv::Timers on the Qt event loop: each timer is a QTimer on the main thread.
#include <QObject>
#include <map>

#include "platform/Timers.h"

class QTimer;

namespace pv {

class QtTimers : public Timers {
 public:
  QtTimers();
  ~QtTimers() override;
  QtTimers(const QtTimers&) = delete;
  QtTimers& operator=(const QtTimers&) = delete;

  std::chrono::steady_clock::time_point now() const override;
  Id singleShot(Millis delay, std::function<void()> fn) override;
  Id repeating(Millis interval, std::function<void()> fn) override;
  void cancel(Id id) override;
  std::size_t pending() const { return timers_.size(); }

 private:
  Id start(Millis interval, bool once, std::function<void()> fn);
  // Parent of every QTimer: a cancelled timer is deleted later (it may be cancelled from its own
  // callback), and whatever is left goes with this object.
  QObject owner_;
  std::map<Id, QTimer*> timers_;
  Id last_ = 0;
};

}  // namespace pv
