// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The periodic check of one tree on a file system whose changes made elsewhere inotify does not
// see (BlindFileSystems.h), on a thread of its own.
//
// Every kPeriod the thread runs a round of its FolderTimeCheck and hands what it found to the
// watch, which takes it (Take) on its own worker when told (`ready`). The thread waits for the
// next round on a timed wait of a condition variable; nothing else wakes it but the end.
//
// A share that stops answering blocks the calls made on it, for minutes or for good (a stopped
// server, a network gone). Only this thread ever waits for it: the watch's worker, the main thread
// and the program's exit never do. A call that has not returned after kNoAnswer makes the share
// count as unreachable (as does a call that fails, such as "transport endpoint is not
// connected"); the next round that comes through makes it reachable again, and the rounds go on
// from where they were. Ending the check never waits for its thread: a thread stuck in a call on
// a dead share keeps its own state alive and ends when the call returns (or with the process).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/FolderTimeCheck.h"

namespace pv {

class PeriodicFolderCheck {
 public:
  using Clock = std::chrono::steady_clock;

  // The time between two rounds (from the end of one to the start of the next). A file a
  // colleague saves is then found within a few seconds, which is what a user waiting for it
  // expects of a shared folder, while a quiet tree of 10,000 folders costs one call per folder
  // every three seconds: well under a hundredth of a core on a local server, and a slow server is
  // never asked more than it can answer, as the time counts from the end of a round.
  static constexpr std::chrono::seconds kPeriod{3};
  // A call that has not returned after this long makes the share count as unreachable. One
  // folder's time takes milliseconds even over a slow network; ten seconds without an answer is a
  // server that is not there.
  static constexpr std::chrono::seconds kNoAnswer{10};

  struct Findings {
    std::vector<FolderListing> listings;  // folders whose names may have changed, as they are now
    std::vector<std::string> modified;    // followed files whose size or time changed
    // Set when the share stopped answering (false) or answers again (true).
    std::optional<bool> reachable;
    // Another file system stands at the top now (the share was unmounted, or mounted anew).
    bool replaced = false;
  };

  // Starts the thread; its first round starts at once. `ready` is called from that thread when
  // there is something to take, and when a round starts (so that a call that will not return is
  // noticed: see Due); it is never called after the destructor returned. `calls` must outlive the
  // thread (the system's are kept for the life of the process).
  PeriodicFolderCheck(FolderTimeCheck check, std::function<void()> ready,
                      FolderCalls& calls = FolderCalls::System(), std::chrono::milliseconds period = kPeriod);
  ~PeriodicFolderCheck();
  PeriodicFolderCheck(const PeriodicFolderCheck&) = delete;
  PeriodicFolderCheck& operator=(const PeriodicFolderCheck&) = delete;

  // What the rounds found since the last call; `now` tells whether a call in progress has gone
  // unanswered too long.
  Findings Take(Clock::time_point now);
  // When Take is to be called again even if nothing is told: the moment the call in progress
  // counts as unanswered (max: no call in progress, or the share counts as away already).
  Clock::time_point Due() const;
  // Files (relative to the watched folder) to follow from the next round on.
  void Track(std::vector<std::string> files);

  // Tests and benchmarks: rounds done so far, and the figures of the last one.
  struct Figures {
    std::size_t rounds = 0;
    std::size_t timesAsked = 0;
    std::size_t foldersListed = 0;
  };
  Figures LastRound() const;
  // Tests: the rounds finished so far by every check of the process.
  static std::size_t RoundsDone();

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace pv
