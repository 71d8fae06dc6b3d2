// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one inotify instance of the process, shared by every watched tree.
//
// The system limits how many inotify instances a user may have open (max_user_instances, often
// 128, shared with every other program of that user) and how many folders they may watch in all
// (max_user_watches). One instance serves every watched tree of the process, so the first limit
// never matters; and it never holds more watches than the second limit less a reserve for the
// user's other programs (WatchCap).
//
// A reader thread reads the instance's events and hands each to the trees that watch its folder:
// two trees that share a folder (overlapping or repeated folder lines) share its watch, as the
// system gives both the same one. Each tree (an InotifySubscription) has its own queue of events
// and a call that tells its worker when events are queued; a tree holds no descriptor of its own.
// The reader also watches the system's table of mounted file systems and tells every tree when it
// changes (an event with kMountsChanged alone), so that a folder mounted or unmounted is noticed.
// Every event keeps its place in the instance's stream of events (its byte offset), so a tree can
// tell the events from before a moment of its own (Position) from the later ones. A queue holds
// at most QueueLimit() events (writes to one file in a row count once): a tree that falls that
// far behind gets the overflow mark, as it would from the system, and reads its tree again.
//
// Watches a tree lets go of are removed by the reader thread, so that letting go of a large tree
// never holds up the thread that does it; when the last tree lets go, the instance is closed and
// the system drops every watch at once.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pv {

class InotifyInstance;

// An event of the instance's own: the table of mounted file systems changed.
inline constexpr std::uint32_t kMountsChanged = 0x00100000u;

struct InotifyEvent {
  int wd = -1;
  std::uint32_t folder = 0;  // the subscription's folder record of the watch
  std::uint32_t mask = 0;    // IN_Q_OVERFLOW alone: events were lost; kMountsChanged alone
  std::uint32_t cookie = 0;
  std::uint64_t pos = 0;  // place in the instance's stream of events
  std::string name;
};

// One watched tree's share of the instance. Its operations may be called from any one thread
// (the tree's worker); they are safe against the reader thread.
class InotifySubscription {
 public:
  static constexpr std::uint32_t kNoFolder = 0xFFFFFFFFu;
  // Probe: the folder has no watch of this subscription.
  static constexpr int kNotWatched = -2;

  ~InotifySubscription();  // lets go of every watch
  InotifySubscription(const InotifySubscription&) = delete;
  InotifySubscription& operator=(const InotifySubscription&) = delete;

  // Called by the reader thread, holding the instance's lock (so it must not call back into the
  // instance), when events are queued for an empty queue, and when the instance breaks down.
  void SetOnReady(std::function<void()> ready);
  // Moves every queued event into `into`. *upTo is the stream position up to which every event
  // for this subscription has been handed over. False once the instance broke down (nothing more
  // will come).
  bool Take(std::deque<InotifyEvent>& into, std::uint64_t* upTo);

  struct Added {
    int wd = -1;
    int error = 0;                    // errno of a failure; ENOSPC when the watch cap is reached
    std::uint32_t known = kNoFolder;  // the folder record this subscription has for wd already
  };
  // Watches the folder at `path` (flags as for inotify_add_watch; the masks of trees sharing a
  // watch add up) and records `folder` for its events, unless this subscription watches that
  // folder already (then `known` names its record and nothing changes).
  Added Add(const std::string& path, std::uint32_t mask, std::uint32_t folder);
  // Lets go of one watch.
  void Drop(int wd);
  // The watch of this subscription that the folder at `path` has: its wd, kNotWatched, or -1 with
  // *error set when the folder cannot be asked about. Adds no watch.
  int Probe(const std::string& path, std::uint32_t mask, int* error);
  // The stream position that the next event will have: every event the system has made up to
  // now lies before it.
  std::uint64_t Position();
  // Whether this is the only subscription of the instance now, or the process is ending (letting
  // go of it then closes the instance, and every watch goes at once).
  bool Alone();

  InotifyInstance& Instance() { return *instance_; }

 private:
  friend class InotifyInstance;
  explicit InotifySubscription(std::shared_ptr<InotifyInstance> instance);
  void Ready();  // under the instance's lock

  std::shared_ptr<InotifyInstance> instance_;
  // Under the instance's lock:
  std::function<void()> ready_;
  std::deque<InotifyEvent> queue_;
  bool overflowMarked_ = false;  // the overflow mark ends the queue; later events are dropped
  std::size_t held_ = 0;         // watches that have this subscription among their trees
};

class InotifyInstance {
 public:
  // A share of the process's instance for a new tree. Null when none can be had; *error is then
  // the errno (EMFILE: the system's limit of instances or open files).
  static std::unique_ptr<InotifySubscription> Subscribe(int* error);

  // The most watches the instance holds when the system allows `systemLimit` watches per user:
  // the limit less a reserve of a tenth of it, at least 2,048 (at most half the limit). Editors,
  // file managers and sync clients of the same user need watches too; 2,048 keeps their usual
  // needs (a project tree, the open folders) free on the old default limit of 8,192, and a tenth
  // grows with the limits of systems where the limit was raised because such programs need more.
  static std::size_t WatchCap(std::size_t systemLimit);
  // The most events a tree's queue holds: four times what the system holds for an instance
  // (max_queued_events), at least 65,536.
  static std::size_t QueueLimit();
  // The process is ending: the instance's trees let go of it without letting go of their watches
  // one by one, no event is handed out any more, and the instance closes with its last tree (the
  // system then drops every watch at once). A tree that subscribes later gets a new instance.
  static void EndAll();
  // Tests: instances opened from now on take `limit` as the system's limit of watches (0: the
  // system's own again).
  static void SetSystemLimitForTests(std::size_t limit);

  ~InotifyInstance();
  InotifyInstance(const InotifyInstance&) = delete;
  InotifyInstance& operator=(const InotifyInstance&) = delete;

  std::size_t SystemLimit() const { return systemLimit_; }
  std::size_t Cap() const { return cap_; }
  // Watches held for some tree now.
  std::size_t Watches();
  int Fd() const { return fd_; }

 private:
  friend class InotifySubscription;
  struct Entry {
    InotifySubscription* sub;
    std::uint32_t folder;
  };
  // The trees of one watch; almost always one.
  struct Watchers {
    Entry first;
    std::unique_ptr<std::vector<Entry>> more;
  };

  InotifyInstance(int fd, int control, int mounts);
  void ReaderLoop();
  void Dispatch(const char* buffer, std::size_t length);
  void Push(InotifySubscription& sub, InotifyEvent event, std::vector<InotifySubscription*>& woken);
  void RemoveDropped();
  void Release(InotifySubscription& sub);
  void WakeReader();
  static Entry* Find(Watchers& w, const InotifySubscription* sub);

  const int fd_;
  const int control_;  // eventfd: something for the reader to do besides events
  const int mounts_;   // the table of mounts, which the system marks when it changes (-1: none)
  std::size_t systemLimit_ = 0;
  std::size_t cap_ = 0;
  std::size_t queueLimit_ = 16384;
  std::unique_ptr<char[]> buffer_;

  std::mutex mu_;
  std::unordered_map<int, Watchers> watches_;
  std::vector<int> dropped_;  // watches no tree has any more, to be removed by the reader
  std::vector<InotifySubscription*> subs_;
  std::uint64_t consumed_ = 0;  // bytes of events read so far
  bool stopping_ = false;
  bool broken_ = false;
  bool retired_ = false;  // the last tree let go: no new tree joins, the instance is closing
  bool ending_ = false;   // EndAll: nothing is handed out; subs_ is no longer kept
  std::thread reader_;
};

}  // namespace pv
