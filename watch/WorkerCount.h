// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many directory workers run in the process, and on how many threads.
//
// A worker counts as running from the moment it is served (on the shared poller or on a thread of
// its own) until it has let go of everything it holds; the threads are the workers' own threads
// and the shared poller while it runs. A program waits here at exit until every worker has ended,
// so that none outlives the main thread it reports to. The count lives as long as the process: a
// worker that ends while the program exits still finds it. Thread-safe.
#include <chrono>

namespace pv::worker_count {

// A worker began to be served; `ownThread`: on a thread of its own, which is counted too.
void WorkerStarted(bool ownThread);
// A worker ended (with its own thread when `ownThread`); wakes those waiting in WaitUntilNoneRuns.
void WorkerEnded(bool ownThread);
// n workers of the shared poller were let go of at the program's end: no longer counted.
void WorkersLetGo(int n);
// The shared poller's thread started or ended.
void PollerThreadStarted();
void PollerThreadEnded();

int RunningWorkers();
int Threads();
// Waits until no worker runs; false when the deadline passed first.
bool WaitUntilNoneRuns(std::chrono::milliseconds deadline);

}  // namespace pv::worker_count
