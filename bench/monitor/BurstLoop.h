// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main loop a burst of new files is judged on.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/MainThread.h"
#include "platform/Timers.h"

namespace pvbench {

class BurstLoop {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~BurstLoop() = default;
  virtual const char* Name() const = 0;
  virtual pv::Timers& Timers() = 0;
  virtual pv::MainThread& MainThread() = 0;
  // Serves the loop until done() holds or `limit` has passed; returns done().
  virtual bool RunUntil(const std::function<bool()>& done, Clock::duration limit) = 0;
};

// The program's own loop: the Qt event loop with its timers and main-thread pump (Qt builds).
std::unique_ptr<BurstLoop> MakeQtLoop(int& argc, char** argv);

}  // namespace pvbench
