// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/SharedPoller.h"

#include <system_error>
#include <thread>

#include "watch/WorkerCount.h"

namespace pv {

SharedPoller& SharedPoller::Get() {
  static SharedPoller* poller = new SharedPoller;  // kept for the life of the process
  return *poller;
}

void SharedPoller::Add(const std::shared_ptr<Client>& client) {
  worker_count::WorkerStarted(false);
  std::lock_guard lock(mu_);
  client->round_ = round_;
  ++clients_;
  QueueLocked(client);
  if (running_) return;
  worker_count::PollerThreadStarted();
  try {
    std::thread([this] { Loop(); }).detach();
    running_ = true;
  } catch (const std::system_error&) {
    // No thread to be had now: the next client taken on tries again.
    worker_count::PollerThreadEnded();
  }
}

void SharedPoller::Notify(const std::shared_ptr<Client>& client) {
  std::lock_guard lock(mu_);
  if (client->round_ != round_) {
    // Let go of: kept as it is (its last other holder may be letting it go now).
    if (!client->queued_) letGo_.push_back(client);
    client->queued_ = true;
    return;
  }
  QueueLocked(client);
}

void SharedPoller::LetAllGo() {
  std::size_t clients;
  {
    std::lock_guard lock(mu_);
    ++round_;
    for (auto& client : ready_) letGo_.push_back(std::move(client));
    ready_.clear();
    for (auto& [when, weak] : timers_)
      if (auto client = weak.lock()) {
        client->queued_ = true;
        letGo_.push_back(std::move(client));
      }
    timers_.clear();
    clients = clients_;
    clients_ = 0;
    wake_.notify_one();  // the thread ends once a turn under way has ended
  }
  worker_count::WorkersLetGo(static_cast<int>(clients));
}

void SharedPoller::QueueLocked(const std::shared_ptr<Client>& client) {
  if (client->queued_) return;
  client->queued_ = true;
  ready_.push_back(client);
  wake_.notify_one();
}

void SharedPoller::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      if (auto client = timers_.begin()->second.lock()) QueueLocked(client);
      timers_.erase(timers_.begin());
    }
    if (ready_.empty()) {
      if (clients_ == 0) break;
      if (timers_.empty())
        wake_.wait(lock);
      else
        wake_.wait_until(lock, timers_.begin()->first);
      continue;
    }
    std::shared_ptr<Client> client = std::move(ready_.front());
    ready_.pop_front();
    client->queued_ = false;
    lock.unlock();
    Clock::time_point again{};
    const Client::Turn turn = client->TakeTurn(&again);
    lock.lock();
    if (client->round_ != round_) {
      // Let go of during its turn (and counted so): kept, never served again.
      client->queued_ = true;
      letGo_.push_back(std::move(client));
      continue;
    }
    switch (turn) {
      case Client::Turn::Again:
        QueueLocked(client);
        break;
      case Client::Turn::Timer:
        timers_.emplace(again, client);
        break;
      case Client::Turn::Wait:
        break;
      case Client::Turn::Finished:
        --clients_;
        break;
    }
    // This may be the last hold of the client, which frees it and closes its directory (taking
    // the lock of the system's side, which calls Notify with it held): never under our lock.
    lock.unlock();
    client.reset();
    if (turn == Client::Turn::Finished) worker_count::WorkerEnded(false);
    lock.lock();
  }
  running_ = false;
  lock.unlock();
  worker_count::PollerThreadEnded();
}

}  // namespace pv
