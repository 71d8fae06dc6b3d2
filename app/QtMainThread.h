// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives a pv::QueueMainThread from the Qt event loop: each task queued by a worker posts one
// queued call that pumps the queue on the main thread (several tasks share one pending call).
#include <memory>

#include "platform/MainThread.h"

namespace pv {

class QtMainThreadPump {
 public:
  // Attaches to queue; must be created on the queue's own (the main) thread.
  explicit QtMainThreadPump(QueueMainThread& queue);
  // Detaches: later wake-ups from workers post nothing.
  ~QtMainThreadPump();
  QtMainThreadPump(const QtMainThreadPump&) = delete;
  QtMainThreadPump& operator=(const QtMainThreadPump&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
  QueueMainThread& queue_;
};

}  // namespace pv
