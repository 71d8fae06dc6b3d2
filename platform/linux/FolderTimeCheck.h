// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One round of the check of a tree whose changes made elsewhere inotify does not see (see
// BlindFileSystems.h): the times of every folder are asked for, and only a folder whose time
// changed since the round before is listed. A folder's modification time changes whenever a name
// in it is made, removed or renamed, so a round over a tree of 10,000 quiet folders costs 10,000
// calls for their times and no listing at all.
//
// The first round lists every folder once, to know the tree. A folder whose time changed is
// listed in the round after too: some file systems keep times in whole seconds, so a second
// change in the same second leaves the time as the first one set it. Files that were just found
// are followed for a while (Track): their size and time are asked for every round until they hold
// still, so that a file still being written on the far side is told as modified.
//
// A round runs on a thread of its own (PeriodicFolderCheck) and never touches the watched tree's
// picture: it hands the listings over, and the watch compares them with what it knows.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"

namespace pv {

// What a check needs to know of a folder or a file.
struct EntryTimes {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t mtimeSec = 0;
  std::uint32_t mtimeNsec = 0;
  std::int64_t ctimeSec = 0;
  std::uint32_t ctimeNsec = 0;
  std::int64_t size = 0;
  bool isDir = false;
  bool operator==(const EntryTimes&) const = default;
};

struct ListedEntry {
  std::string name;
  bool isDir = false;
};

// The file system calls of a check: the system's, or a test's that counts or fails them.
class FolderCalls {
 public:
  virtual ~FolderCalls() = default;
  // The times of the entry at `path` as the file system has them now (not a copy this machine
  // keeps); 0 or an errno.
  virtual int Times(const std::string& path, EntryTimes* out) = 0;
  // The entries of the folder at `path`; 0 or an errno.
  virtual int List(const std::string& path, std::vector<ListedEntry>* out) = 0;
  static FolderCalls& System();
};

// A folder's entries as a round found them.
struct FolderListing {
  std::string folder;  // relative to the watched folder: "" or "a/b/"
  std::vector<ListedEntry> entries;
};

class FolderTimeCheck {
 public:
  // `top`: the full path of the tree to check, with its trailing "/"; `prefix`: its path relative
  // to the watched folder ("" or "a/b/"). Folders below it are checked when `subTree` is set and
  // the filter (given paths relative to the watched folder) lets them through; other file
  // systems mounted below it are not (they are checked on their own when they need it).
  FolderTimeCheck(std::string top, std::string prefix, bool subTree, FolderFilter filter);

  struct Result {
    std::vector<FolderListing> listings;  // folders whose names may have changed, as they are now
    std::vector<std::string> modified;    // followed files whose size or time changed
    int error = 0;                        // the top could not be asked about (the share is away)
    bool replaced = false;                // another file system stands at the top now
    std::size_t timesAsked = 0;           // calls made, for tests and benchmarks
    std::size_t foldersListed = 0;
  };
  // One round. `stop` is looked at between calls; a round broken off leaves the rest for the next.
  Result Round(FolderCalls& calls, const std::function<bool()>& stop = {});
  // Files (relative to the watched folder) to follow from the next round on, at most kMaxTracked.
  void Track(const std::vector<std::string>& files);

  std::size_t Folders() const { return folders_.size(); }
  std::size_t Tracked() const { return tracked_.size(); }
  static constexpr std::size_t kMaxTracked = 4096;
  // A followed file is let go once it held still for a few rounds, or after this many rounds (the
  // new-file monitor lists a file still growing after ten minutes all the same).
  static constexpr int kTrackRounds = 200;

 private:
  struct Known {
    EntryTimes times;
    bool again = false;                   // changed in the round before: listed once more
    std::vector<std::string> subfolders;  // names, sorted
  };
  struct Followed {
    EntryTimes times;
    bool known = false;
    int still = 0;  // rounds it held still in a row
    int age = 0;    // rounds it has been followed
  };
  // Lists the folder `rel` (relative to top_) whose times are `times`, records it and what it
  // holds, and learns new folders below it (listing them too). False when a call failed.
  bool Learn(FolderCalls& calls, const std::string& rel, const EntryTimes& times, Result& r);
  void Forget(const std::string& rel);
  bool Wanted(const std::string& rel) const;

  std::string top_;
  std::string prefix_;
  bool subTree_;
  FolderFilter filter_;
  bool known_ = false;  // the first round is done
  std::uint64_t dev_ = 0;
  std::map<std::string, Known> folders_;     // by path relative to top_ ("" or "a/b/")
  std::map<std::string, Followed> tracked_;  // by path relative to the watched folder
};

}  // namespace pv
