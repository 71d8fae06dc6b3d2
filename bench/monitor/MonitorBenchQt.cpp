// SPDX-License-Identifier: GPL-3.0-or-later
// The burst's main loop in the program's own form: the Qt event loop, its timers (one QTimer
// per waiting judgement) and the pump that serves the workers' hand-overs.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/QtMainThread.h"
#include "app/QtTimers.h"
#include "bench/monitor/BurstLoop.h"

namespace pvbench {
namespace {

class QtLoop : public BurstLoop {
 public:
  QtLoop(int& argc, char** argv) : app_(argc, argv), pump_(mainThread_) {}
  const char* Name() const override { return "Qt event loop (QtTimers + QtMainThreadPump)"; }
  pv::Timers& Timers() override { return timers_; }
  pv::MainThread& MainThread() override { return mainThread_; }
  bool RunUntil(const std::function<bool()>& done, Clock::duration limit) override {
    const auto end = Clock::now() + limit;
    // Wakes the loop at the deadline; everything else wakes it by itself.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(limit).count()));
    while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
  }

 private:
  QCoreApplication app_;
  pv::QueueMainThread mainThread_;
  pv::QtMainThreadPump pump_;
  pv::QtTimers timers_;
};

}  // namespace

std::unique_ptr<BurstLoop> MakeQtLoop(int& argc, char** argv) { return std::make_unique<QtLoop>(argc, argv); }

}  // namespace pvbench
