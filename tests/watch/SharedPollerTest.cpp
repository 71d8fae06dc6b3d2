// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that serves every pollable directory worker, at the program's end: the clients it
// serves are let go of at once, neither served nor freed any more, and no longer counted.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/support/TestSupport.h"
#include "watch/SharedPoller.h"
#include "watch/WorkerCount.h"

namespace pv {
namespace {

class CountingClient : public SharedPoller::Client {
 public:
  explicit CountingClient(std::atomic<int>& freed) : freed_(freed) {}
  ~CountingClient() override { ++freed_; }
  Turn TakeTurn(SharedPoller::Clock::time_point*) override {
    ++turns;
    return finish ? Turn::Finished : Turn::Wait;
  }
  std::atomic<int> turns{0};
  std::atomic<bool> finish{false};

 private:
  std::atomic<int>& freed_;
};

TEST(SharedPoller, ClientsLetGoAtTheEndAreNeitherServedNorFreedAndLaterOnesAreServed) {
  SharedPoller& poller = SharedPoller::Get();
  std::atomic<int> freed{0};
  auto early = std::make_shared<CountingClient>(freed);
  poller.Add(early);
  ASSERT_TRUE(test::WaitFor([&] { return early->turns == 1; }));
  EXPECT_EQ(worker_count::RunningWorkers(), 1);

  poller.LetAllGo();
  EXPECT_EQ(worker_count::RunningWorkers(), 0);
  EXPECT_TRUE(test::WaitFor([] { return worker_count::Threads() == 0; }));
  // Told again and given up by its holder, as a watcher does when it is destroyed: kept as it is.
  std::weak_ptr<CountingClient> kept = early;
  poller.Notify(early);
  early.reset();
  EXPECT_FALSE(kept.expired());

  // A client taken on afterwards is served; the one let go of is not.
  auto later = std::make_shared<CountingClient>(freed);
  poller.Add(later);
  ASSERT_TRUE(test::WaitFor([&] { return later->turns == 1; }));
  EXPECT_EQ(kept.lock()->turns, 1);
  EXPECT_EQ(worker_count::RunningWorkers(), 1);
  // It ends as usual, and is freed once nobody holds it.
  later->finish = true;
  poller.Notify(later);
  ASSERT_TRUE(test::WaitFor([&] { return worker_count::RunningWorkers() == 0; }));
  later.reset();
  EXPECT_TRUE(test::WaitFor([&] { return freed == 1; }));
  EXPECT_FALSE(kept.expired());
}

}  // namespace
}  // namespace pv
