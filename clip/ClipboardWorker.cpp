// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ClipboardWorker.h"

namespace pv::clip {

// Runs one thread that takes jobs from a queue in order, reads the clipboard for an empty job or
// uses the snapshot it carries, and delivers the result. Request and Offer fill the queue under
// the lock, while reading and delivering happen outside it, so neither caller waits for a slow
// owner. Stop drops what is still queued.
ClipboardWorker::ClipboardWorker(std::unique_ptr<ClipSource> source, Deliver deliver,
                                 std::chrono::milliseconds idle)
    : source_(std::move(source)), deliver_(std::move(deliver)), idle_(idle) {
  thread_ = std::thread([this] { Run(); });
}

ClipboardWorker::~ClipboardWorker() { Stop(); }

void ClipboardWorker::Request() {
  std::lock_guard lock(mu_);
  if (!jobs_.empty() && !jobs_.back()) return;  // a read not yet started serves this change too
  jobs_.emplace_back();
  cv_.notify_one();
}

void ClipboardWorker::Offer(ClipSnapshot snapshot) {
  std::lock_guard lock(mu_);
  if (!jobs_.empty() && !jobs_.back()) jobs_.pop_back();
  jobs_.emplace_back(std::move(snapshot));
  cv_.notify_one();
}

void ClipboardWorker::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    cv_.notify_one();
  }
  source_->Cancel();
  if (thread_.joinable()) thread_.join();
}

void ClipboardWorker::Run() {
  for (;;) {
    std::optional<ClipSnapshot> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    ClipSnapshot snapshot = job ? std::move(*job) : source_->Read(idle_);
    {
      // Stop may have come during the read; a cancelled result must not be delivered.
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    deliver_(std::move(snapshot));
  }
}

}  // namespace pv::clip
