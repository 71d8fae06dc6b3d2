// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtTimers.h"

#include <QTimer>
#include <algorithm>

#include "platform/Guard.h"

namespace pv {

QtTimers::QtTimers() = default;

QtTimers::~QtTimers() = default;  // owner_ deletes the remaining timers

std::chrono::steady_clock::time_point QtTimers::now() const { return std::chrono::steady_clock::now(); }

Timers::Id QtTimers::singleShot(Millis delay, std::function<void()> fn) {
  return start(delay, true, std::move(fn));
}

Timers::Id QtTimers::repeating(Millis interval, std::function<void()> fn) {
  return start(interval, false, std::move(fn));
}

Timers::Id QtTimers::start(Millis interval, bool once, std::function<void()> fn) {
  Id id = ++last_;
  auto* t = new QTimer(&owner_);
  t->setTimerType(Qt::PreciseTimer);
  t->setSingleShot(once);
  t->setInterval(static_cast<int>(std::max<Millis::rep>(0, interval.count())));
  QObject::connect(t, &QTimer::timeout, t, [this, id, once, fn = std::move(fn)] {
    // A local copy: fn may cancel this timer or open a nested event loop.
    auto call = fn;
    if (once) cancel(id);  // finished before it runs, so call may start timers or reuse the slot
    Guarded(call);
  });
  timers_[id] = t;
  t->start();
  return id;
}

void QtTimers::cancel(Id id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  QTimer* t = it->second;
  timers_.erase(it);
  t->stop();
  t->deleteLater();
}

}  // namespace pv
