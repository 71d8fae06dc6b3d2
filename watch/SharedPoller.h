// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SharedPoller: the one thread of the process that serves every directory worker whose directory
// can be polled (Linux), so that a program may watch thousands of folders without a thread or a
// descriptor per folder.
//
// Clients with something to do wait in a queue and take turns: a turn does the work at hand and
// never waits (a client with long work gives the thread up after a short slice and queues again).
// A client that waits for a moment (the other half of a move) waits in a timer list. The thread
// starts with the first client and ends when the last one has finished; it is started again by
// the next. Running workers and threads are counted in worker_count (watch/WorkerCount.h).
//
// Add and Notify may be called from any thread. A client's last reference may be the poller's:
// it is then released outside the poller's lock, so that the client's destructor may call back.
//
// When the program ends, LetAllGo lets every client go at once: freeing each one by one, with
// everything it holds, would only delay the end of the process, which frees it all together.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pv {

class SharedPoller {
 public:
  using Clock = std::chrono::steady_clock;

  // What the poller serves.
  class Client {
   public:
    // What comes after a turn.
    enum class Turn {
      Again,     // more work is waiting: queue again behind the others
      Wait,      // nothing to do until Notify
      Timer,     // nothing to do until the moment given (or Notify)
      Finished,  // let go of for good: no more turns
    };
    virtual ~Client() = default;
    // One turn on the poller's thread; sets *again for Turn::Timer.
    virtual Turn TakeTurn(Clock::time_point* again) = 0;

   private:
    friend class SharedPoller;
    bool queued_ = false;      // waits for its turn (under the poller's lock)
    std::uint64_t round_ = 0;  // the poller's round it was taken on in (see LetAllGo)
  };

  // The poller of the process (kept for its whole life).
  static SharedPoller& Get();

  // Takes a client on (counted as a running worker until its last turn) and gives it a turn.
  void Add(const std::shared_ptr<Client>& client);
  // The client has something new to look at: it gets a turn (once, however often it is told).
  void Notify(const std::shared_ptr<Client>& client);
  // The program ends: the clients taken on so far get no turn any more and no longer count as
  // running workers; they are kept, never freed, until the process ends (Notify keeps those it
  // names). A turn under way ends first: it may be handing a batch to the main thread, which
  // therefore serves its queue until the thread has ended (worker_count::Threads()). Clients taken
  // on afterwards are served as usual.
  void LetAllGo();

 private:
  SharedPoller() = default;
  void QueueLocked(const std::shared_ptr<Client>& client);
  void Loop();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Client>> ready_;
  std::multimap<Clock::time_point, std::weak_ptr<Client>> timers_;
  std::size_t clients_ = 0;
  bool running_ = false;
  std::uint64_t round_ = 0;                     // LetAllGo begins the next one
  std::vector<std::shared_ptr<Client>> letGo_;  // clients of earlier rounds, kept to the end
};

}  // namespace pv
