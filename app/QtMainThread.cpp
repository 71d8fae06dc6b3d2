// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtMainThread.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <mutex>

#include "platform/Guard.h"

namespace pv {

// Shared with the wake-up function, which workers call at any time: the receiver is cleared under
// the lock before it is destroyed, so a late wake-up finds nothing to post to.
struct QtMainThreadPump::State {
  std::mutex mu;
  QObject* receiver = nullptr;
  QueueMainThread* queue = nullptr;
  std::atomic<bool> posted{false};

  void wake(const std::shared_ptr<State>& self) {
    if (posted.exchange(true)) return;  // a pump is already on its way
    std::lock_guard lock(mu);
    if (!receiver) return;
    QMetaObject::invokeMethod(
        receiver, [self] { self->pump(self); }, Qt::QueuedConnection);
  }

  void pump(const std::shared_ptr<State>& self) {
    posted = false;  // tasks queued from here on post a new pump
    QueueMainThread* q = nullptr;
    {
      std::lock_guard lock(mu);
      q = queue;
    }
    if (!q) return;
    // A task that throws reports through the error box; the tasks after it were put back on the
    // queue, so another pump is posted for them.
    if (!Guarded([q] { q->pump(); })) wake(self);
  }
};

QtMainThreadPump::QtMainThreadPump(QueueMainThread& queue)
    : state_(std::make_shared<State>()), queue_(queue) {
  state_->receiver = new QObject;
  state_->queue = &queue;
  std::weak_ptr<State> weak = state_;
  queue.setWakeup([weak] {
    if (auto s = weak.lock()) s->wake(s);
  });
  // Tasks queued before the pump existed.
  state_->wake(state_);
}

QtMainThreadPump::~QtMainThreadPump() {
  queue_.setWakeup(nullptr);
  QObject* receiver;
  {
    std::lock_guard lock(state_->mu);
    receiver = state_->receiver;
    state_->receiver = nullptr;
    state_->queue = nullptr;
  }
  delete receiver;  // drops the queued calls that were still waiting
}

}  // namespace pv
