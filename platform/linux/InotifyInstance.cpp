// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/InotifyInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pv {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;  // one read of events
constexpr std::size_t kRemoveChunk = 1024;      // watches removed under one hold of the lock

// The instance of the process while some tree uses it. Kept for the life of the process: a worker
// may let go of its tree while the program exits.
struct Shared {
  std::mutex mu;
  std::weak_ptr<InotifyInstance> current;
  std::size_t testLimit = 0;
};

Shared& TheShared() {
  static Shared* s = new Shared;
  return *s;
}

std::size_t ReadLimit(const char* name, std::size_t fallback) {
  std::ifstream in(std::string("/proc/sys/fs/inotify/") + name);
  long long v = 0;
  if (in >> v && v > 0) return static_cast<std::size_t>(v);
  return fallback;
}

void Raise(int eventFd) {
  const std::uint64_t one = 1;
  while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Lower(int eventFd) {
  std::uint64_t count;
  while (read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

// ---- the instance ------------------------------------------------------------------------------

std::size_t InotifyInstance::QueueLimit() {
  // More than the system holds for an instance: the reader takes the system's events at once,
  // and a tree whose worker waits for the main thread (a burst of writes, each followed as it
  // happens) should not have to read its tree again for it.
  return std::max<std::size_t>(4 * ReadLimit("max_queued_events", 16384), 65536);
}

std::size_t InotifyInstance::WatchCap(std::size_t systemLimit) {
  const std::size_t reserve = std::max(systemLimit / 10, std::min<std::size_t>(2048, systemLimit / 2));
  return systemLimit - reserve;
}

void InotifyInstance::SetSystemLimitForTests(std::size_t limit) {
  Shared& s = TheShared();
  std::lock_guard lock(s.mu);
  s.testLimit = limit;
}

std::unique_ptr<InotifySubscription> InotifyInstance::Subscribe(int* error) {
  Shared& s = TheShared();
  std::lock_guard lock(s.mu);
  std::shared_ptr<InotifyInstance> inst = s.current.lock();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!inst) {
      const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd < 0) {
        *error = errno;
        return nullptr;
      }
      const int control = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (control < 0) {
        *error = errno;
        close(fd);
        return nullptr;
      }
      // Without it (no /proc), a folder mounted later is found only through its parent's events.
      const int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      inst.reset(new InotifyInstance(fd, control, mounts));
      inst->systemLimit_ = s.testLimit ? s.testLimit : ReadLimit("max_user_watches", 8192);
      inst->cap_ = WatchCap(inst->systemLimit_);
      inst->queueLimit_ = QueueLimit();
      try {
        inst->reader_ = std::thread(&InotifyInstance::ReaderLoop, inst.get());
      } catch (const std::system_error&) {
        *error = EAGAIN;
        return nullptr;
      }
      s.current = inst;
    }
    std::unique_ptr<InotifySubscription> sub(new InotifySubscription(inst));
    {
      // Joined in the same hold of the lock that checks the instance is not closing.
      std::lock_guard l(inst->mu_);
      if (!inst->retired_ && !inst->broken_) {
        inst->subs_.push_back(sub.get());
        return sub;
      }
    }
    // Closing: let this share go without it, and open a new instance.
    sub->instance_ = nullptr;
    inst.reset();
  }
  *error = EAGAIN;
  return nullptr;
}

void InotifyInstance::EndAll() {
  Shared& s = TheShared();
  std::lock_guard lock(s.mu);
  std::shared_ptr<InotifyInstance> inst = s.current.lock();
  if (!inst) return;
  std::lock_guard l(inst->mu_);
  inst->ending_ = true;
  inst->retired_ = true;
  inst->dropped_.clear();
  for (InotifySubscription* sub : inst->subs_) sub->queue_.clear();
}

InotifyInstance::InotifyInstance(int fd, int control, int mounts)
    : fd_(fd), control_(control), mounts_(mounts), buffer_(new char[kBufferSize]) {}

InotifyInstance::~InotifyInstance() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  WakeReader();
  if (reader_.joinable()) reader_.join();
  if (mounts_ >= 0) close(mounts_);
  close(control_);
  close(fd_);  // the system drops every watch still held
}

std::size_t InotifyInstance::Watches() {
  std::lock_guard lock(mu_);
  return watches_.size();
}

void InotifyInstance::WakeReader() { Raise(control_); }

InotifyInstance::Entry* InotifyInstance::Find(Watchers& w, const InotifySubscription* sub) {
  if (w.first.sub == sub) return &w.first;
  if (w.more)
    for (Entry& e : *w.more)
      if (e.sub == sub) return &e;
  return nullptr;
}

void InotifyInstance::ReaderLoop() {
  for (;;) {
    pollfd p[3] = {{fd_, POLLIN, 0}, {control_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
    if (poll(p, mounts_ >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The system marks the table of mounts when it changes; asking (the poll) clears the mark.
    if (mounts_ >= 0 && (p[2].revents & (POLLPRI | POLLERR))) {
      std::lock_guard lock(mu_);
      if (ending_) continue;
      std::vector<InotifySubscription*> woken;
      for (InotifySubscription* sub : subs_)
        Push(*sub, InotifyEvent{-1, 0, kMountsChanged, 0, consumed_, {}}, woken);
      for (InotifySubscription* sub : woken) sub->Ready();
    }
    if (p[1].revents & POLLIN) {
      Lower(control_);
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
      }
      RemoveDropped();
    }
    if (p[0].revents & POLLIN) {
      std::lock_guard lock(mu_);
      const ssize_t n = read(fd_, buffer_.get(), kBufferSize);
      if (n > 0) {
        Dispatch(buffer_.get(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      }
    } else if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      break;
    }
  }
  // The instance cannot be read any more: every tree is told, and new trees get a new instance.
  std::lock_guard lock(mu_);
  broken_ = true;
  if (!ending_)
    for (InotifySubscription* sub : subs_) sub->Ready();
}

void InotifyInstance::Dispatch(const char* buffer, std::size_t length) {
  if (ending_) {
    consumed_ += length;
    return;
  }
  std::vector<InotifySubscription*> woken;
  std::size_t off = 0;
  while (off + sizeof(inotify_event) <= length) {
    inotify_event ev;
    std::memcpy(&ev, buffer + off, sizeof ev);
    const char* namePtr = buffer + off + sizeof ev;
    const std::size_t nameLen = std::min<std::size_t>(ev.len, length - off - sizeof ev);
    const std::uint64_t pos = consumed_ + off;
    off += sizeof ev + ev.len;
    if (ev.mask & IN_Q_OVERFLOW) {
      for (InotifySubscription* sub : subs_)
        Push(*sub, InotifyEvent{-1, 0, IN_Q_OVERFLOW, 0, pos, {}}, woken);
      continue;
    }
    auto it = watches_.find(ev.wd);
    if (it == watches_.end()) continue;  // a watch no tree has any more
    InotifyEvent e{ev.wd, 0, ev.mask, ev.cookie, pos, std::string(namePtr, strnlen(namePtr, nameLen))};
    Watchers& w = it->second;
    if (w.more) {
      for (const Entry& other : *w.more) {
        InotifyEvent copy = e;
        copy.folder = other.folder;
        Push(*other.sub, std::move(copy), woken);
      }
    }
    e.folder = w.first.folder;
    Push(*w.first.sub, std::move(e), woken);
    // The system ended the watch (its folder went, or its file system was unmounted).
    if (ev.mask & IN_IGNORED) {
      --w.first.sub->held_;
      if (w.more)
        for (const Entry& other : *w.more) --other.sub->held_;
      watches_.erase(it);
    }
  }
  consumed_ += length;
  for (InotifySubscription* sub : woken) sub->Ready();
}

void InotifyInstance::Push(InotifySubscription& sub, InotifyEvent event,
                           std::vector<InotifySubscription*>& woken) {
  if (sub.overflowMarked_) return;
  if (sub.queue_.empty()) woken.push_back(&sub);
  // Writes to one file in a row are one change, as the system counts them when it can.
  if (event.mask == IN_MODIFY && !sub.queue_.empty()) {
    const InotifyEvent& last = sub.queue_.back();
    if (last.mask == IN_MODIFY && last.wd == event.wd && last.folder == event.folder &&
        last.name == event.name)
      return;
  }
  if (sub.queue_.size() >= queueLimit_) {
    sub.queue_.push_back(InotifyEvent{-1, 0, IN_Q_OVERFLOW, 0, event.pos, {}});
    sub.overflowMarked_ = true;
    return;
  }
  sub.queue_.push_back(std::move(event));
}

void InotifyInstance::RemoveDropped() {
  for (;;) {
    std::lock_guard lock(mu_);
    if (dropped_.empty() || stopping_) return;
    const std::size_t n = std::min(dropped_.size(), kRemoveChunk);
    for (std::size_t i = dropped_.size() - n; i < dropped_.size(); ++i) {
      // A tree may have taken the folder up again since (the system gave it the same watch).
      const int wd = dropped_[i];
      if (!watches_.count(wd)) inotify_rm_watch(fd_, wd);
    }
    dropped_.resize(dropped_.size() - n);
  }
}

void InotifyInstance::Release(InotifySubscription& sub) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    // Ending: the instance goes with its last share, whatever it still holds.
    if (ending_) return;
    subs_.erase(std::remove(subs_.begin(), subs_.end(), &sub), subs_.end());
    // Its watches were let go one by one (as a watched tree does when it closes): nothing to look
    // for among the others'.
    if (sub.held_ == 0 && !subs_.empty()) return;
    if (subs_.empty()) {
      // The last tree: the instance closes as soon as it is let go, and with it every watch.
      retired_ = true;
      watches_.clear();
      dropped_.clear();
      return;
    }
    for (auto it = watches_.begin(); it != watches_.end();) {
      Watchers& w = it->second;
      if (w.more) {
        w.more->erase(
            std::remove_if(w.more->begin(), w.more->end(), [&](const Entry& e) { return e.sub == &sub; }),
            w.more->end());
      }
      if (w.first.sub == &sub) {
        if (w.more && !w.more->empty()) {
          w.first = w.more->back();
          w.more->pop_back();
        } else {
          dropped_.push_back(it->first);
          it = watches_.erase(it);
          wake = true;
          continue;
        }
      }
      if (w.more && w.more->empty()) w.more.reset();
      ++it;
    }
  }
  if (wake) WakeReader();
}

// ---- a tree's share ----------------------------------------------------------------------------

InotifySubscription::InotifySubscription(std::shared_ptr<InotifyInstance> instance)
    : instance_(std::move(instance)) {}

InotifySubscription::~InotifySubscription() {
  if (instance_) instance_->Release(*this);
}

void InotifySubscription::SetOnReady(std::function<void()> ready) {
  std::lock_guard lock(instance_->mu_);
  ready_ = std::move(ready);
}

void InotifySubscription::Ready() {
  if (ready_) ready_();
}

bool InotifySubscription::Take(std::deque<InotifyEvent>& into, std::uint64_t* upTo) {
  InotifyInstance& inst = *instance_;
  std::lock_guard lock(inst.mu_);
  if (into.empty()) {
    into.swap(queue_);
  } else {
    into.insert(into.end(), std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
  }
  overflowMarked_ = false;
  *upTo = inst.consumed_;
  return !inst.broken_;
}

InotifySubscription::Added InotifySubscription::Add(const std::string& path, std::uint32_t mask,
                                                    std::uint32_t folder) {
  InotifyInstance& inst = *instance_;
  std::lock_guard lock(inst.mu_);
  const int wd = inotify_add_watch(inst.fd_, path.c_str(), mask | IN_MASK_ADD);
  if (wd < 0) return {-1, errno, kNoFolder};
  auto it = inst.watches_.find(wd);
  if (it == inst.watches_.end()) {
    if (inst.watches_.size() + inst.dropped_.size() >= inst.cap_) {
      // One more would eat into the reserve: the watch just made is given back.
      inotify_rm_watch(inst.fd_, wd);
      return {-1, ENOSPC, kNoFolder};
    }
    inst.watches_.emplace(wd, InotifyInstance::Watchers{{this, folder}, nullptr});
    ++held_;
    return {wd, 0, kNoFolder};
  }
  if (const InotifyInstance::Entry* e = InotifyInstance::Find(it->second, this)) return {wd, 0, e->folder};
  auto& w = it->second;
  if (!w.more) w.more = std::make_unique<std::vector<InotifyInstance::Entry>>();
  w.more->push_back({this, folder});
  ++held_;
  return {wd, 0, kNoFolder};
}

void InotifySubscription::Drop(int wd) {
  InotifyInstance& inst = *instance_;
  bool dropped = false;
  {
    std::lock_guard lock(inst.mu_);
    if (inst.ending_) return;
    auto it = inst.watches_.find(wd);
    if (it == inst.watches_.end()) return;  // ended by the system already
    InotifyInstance::Watchers& w = it->second;
    if (w.first.sub == this) {
      --held_;
      if (w.more && !w.more->empty()) {
        w.first = w.more->back();
        w.more->pop_back();
      } else {
        inst.watches_.erase(it);
        inst.dropped_.push_back(wd);
        dropped = true;
      }
    } else if (w.more) {
      const auto before = w.more->size();
      w.more->erase(std::remove_if(w.more->begin(), w.more->end(),
                                   [&](const InotifyInstance::Entry& e) { return e.sub == this; }),
                    w.more->end());
      held_ -= before - w.more->size();
    }
    if (!dropped && w.more && w.more->empty()) w.more.reset();
  }
  if (dropped) inst.WakeReader();
}

int InotifySubscription::Probe(const std::string& path, std::uint32_t mask, int* error) {
  InotifyInstance& inst = *instance_;
  std::lock_guard lock(inst.mu_);
  const int wd = inotify_add_watch(inst.fd_, path.c_str(), mask | IN_MASK_ADD);
  if (wd < 0) {
    *error = errno;
    return -1;
  }
  auto it = inst.watches_.find(wd);
  if (it != inst.watches_.end() && InotifyInstance::Find(it->second, this)) return wd;
  // A folder no tree watched: the watch just made for asking goes again.
  if (it == inst.watches_.end()) inotify_rm_watch(inst.fd_, wd);
  return kNotWatched;
}

bool InotifySubscription::Alone() {
  std::lock_guard lock(instance_->mu_);
  return instance_->ending_ || instance_->subs_.size() == 1;
}

std::uint64_t InotifySubscription::Position() {
  InotifyInstance& inst = *instance_;
  std::lock_guard lock(inst.mu_);
  int queued = 0;
  if (ioctl(inst.fd_, FIONREAD, &queued) != 0) queued = 0;
  return inst.consumed_ + static_cast<std::uint64_t>(queued);
}

}  // namespace pv
