// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the clipboard on a thread of its own, so that a slow or hung clipboard owner never holds
// up the main thread, and hands every result on in the order of the changes that asked for it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "clip/ClipNotice.h"

namespace pv::clip {

// How long a clipboard owner may stay silent before a read gives up.
constexpr std::chrono::milliseconds kReadDeadline{2000};

// One way of reading the clipboard (the X11 one lives in clip/ui).
class ClipSource {
 public:
  virtual ~ClipSource() = default;
  // Reads what the clipboard holds now. Gives Status::Timeout when the owner has sent nothing for
  // `idle`; must not block longer than that on the owner.
  virtual ClipSnapshot Read(std::chrono::milliseconds idle) = 0;
  // Makes a running Read, and every later one, return at once. Callable from any thread.
  virtual void Cancel() = 0;
};

class ClipboardWorker {
 public:
  // deliver runs on the worker thread, once per read, in order; it should hand the snapshot to
  // the main thread without waiting for it there.
  using Deliver = std::function<void(ClipSnapshot)>;

  ClipboardWorker(std::unique_ptr<ClipSource> source, Deliver deliver,
                  std::chrono::milliseconds idle = kReadDeadline);
  ~ClipboardWorker();
  ClipboardWorker(const ClipboardWorker&) = delete;
  ClipboardWorker& operator=(const ClipboardWorker&) = delete;

  // Asks for a read of the clipboard after a change (any thread). Changes that arrive while no
  // read has started for them yet share one read: it would see the same content for all of them.
  void Request();
  // Hands on a snapshot that was taken elsewhere (the content of a change of our own, which the
  // main thread has at hand), in its place among the changes before and after it. A read asked
  // for but not started yet is dropped in its favour: it would have seen this content too.
  void Offer(ClipSnapshot snapshot);
  // Cancels a running read and ends the thread; deliver is not called after Stop returns.
  void Stop();

 private:
  void Run();

  std::unique_ptr<ClipSource> source_;
  Deliver deliver_;
  std::chrono::milliseconds idle_;
  std::mutex mu_;
  std::condition_variable cv_;
  // What is to be delivered, in order: a read of the clipboard (nullopt) or a snapshot at hand.
  // A read is taken off the queue when it starts.
  std::deque<std::optional<ClipSnapshot>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pv::clip
