#include "clip/ClipboardWorker.h"

namespace pv::clip {

ClipboardWorker::ClipboardWorker(std::unique_ptr<ClipSource> source, Deliver deliver,
                                 std::chrono::milliseconds idle)
    : source_(std::move(source)), deliver_(std::move(deliver)), idle_(idle) {
  thread_ = std::thread([this] { Run(); });
}

ClipboardWorker::~ClipboardWorker() { Stop(); }

void ClipboardWorker::Request() {
  std::lock_guard lock(mu_);
  wanted_ = true;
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
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return wanted_ || stopping_; });
      if (stopping_) return;
      wanted_ = false;
    }
    ClipSnapshot snapshot = source_->Read(idle_);
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    deliver_(std::move(snapshot));
  }
}

}  // namespace pv::clip
