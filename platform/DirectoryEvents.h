// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's directory change notification as the directory watcher sees it.
//
// A DirectoryWatch is one opened directory (optionally with its whole sub-tree) whose changes are
// read in batches of records. It is opened on the main thread and from then on used by one
// worker only: Read() waits without time limit until the system reports changes or the worker's
// WakeSignal is raised. Every OS provides its own implementation (inotify on Linux).
//
// Opening returns at once. Where the system does not watch a sub-tree by itself (Linux), the
// worker then reads the tree and watches folder after folder; batches tell how far that reading
// has come. Every name made in the tree after the opening is reported as added, wherever the
// reading stands; removals and renames of what was there before are reported once the reading
// has reached its folder.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileChange.h"

namespace pv {

// One change in the watched tree.
struct DirectoryRecord {
  ChangeKind kind;
  // Relative to the watched directory, with the system's separator ("sub/report.txt"); for a
  // rename, the old name.
  std::string name;
  // The new name of a rename (relative as above); empty for every other kind.
  std::string newName = {};
  bool operator==(const DirectoryRecord&) const = default;
};
// A move between two folders of the tree is a removal from the one and an addition to the other;
// a rename stands for a change of name inside one folder only. A name that a move or a rename
// replaces (it stood for another file or folder) is reported removed first.

// Why a part of the tree is not watched.
struct DirectoryProblem {
  enum Kind {
    WatchLimit,     // the system's limit of watched folders is reached
    InstanceLimit,  // the system's limit of watching instances is reached
    Unreadable,     // the folder cannot be read
    Other,
  };
  Kind kind;
  std::string path;  // the folder concerned (full path); the first one for several
  int error = 0;     // the system's error number
  // How many folders are left unwatched for this reason (the folder and those below it).
  std::size_t folders = 1;
  // For WatchLimit: the system's limit of watched folders per user (0: not known).
  std::size_t limit = 0;
};

// How far the reading of the tree that follows the opening has come.
struct DirectoryReading {
  std::size_t folders = 0;  // folders read so far
  bool done = false;        // the whole tree is read (and watched as far as possible)
};

// A folder of the tree on a file system whose changes made elsewhere (on a file server, by another
// machine) the system does not report: it is looked at every so often instead, besides being
// watched for the changes this machine makes.
struct CheckedFolder {
  enum State {
    Checked,      // found: from now on it is checked every `every`
    Unreachable,  // it stopped answering (or its calls fail): nothing is found there until ...
    Reachable,    // ... it answers again, and the checks go on
  };
  State state;
  std::string path;        // full path, with its trailing separator
  std::string fileSystem;  // the kind of file system ("nfs", "cifs", "fuse", ...)
  std::chrono::seconds every{0};
  bool operator==(const CheckedFolder&) const = default;
};

struct DirectoryBatch {
  std::vector<DirectoryRecord> records;
  // The system lost changes: more happened than it could hold. Records that make up for the
  // loss, if the implementation can find them, come in this or later batches.
  bool overflow = false;
  // Folders of the tree that could not be watched while this batch was read. Those of the
  // reading that follows the opening come all together, with the batch that ends it.
  std::vector<DirectoryProblem> problems;
  // Set in the batches that tell the progress of that reading: at most a few a second while it
  // lasts, and one when it ends.
  std::optional<DirectoryReading> reading;
  // Set when the watched folder itself went (false: it no longer exists, is no folder or cannot
  // be read; what was in it has been reported removed) or came back and is watched again (true).
  std::optional<bool> present;
  // Folders found to be checked every so often, and those that stopped or started answering.
  std::vector<CheckedFolder> checked;
  void clear() {
    records.clear();
    overflow = false;
    problems.clear();
    reading.reset();
    present.reset();
    checked.clear();
  }
};

// The wake-up of one worker: raised from any thread, it ends the worker's current Read() or
// WaitIdle() at once. A raise while the worker is not waiting is kept for its next wait.
class WakeSignal {
 public:
  virtual ~WakeSignal() = default;
  static std::unique_ptr<WakeSignal> Create();
  virtual void Wake() = 0;
  // Waits without time limit until the signal is raised, then lowers it.
  virtual void WaitIdle() = 0;
  // The system object to wait on beside a directory (an eventfd on Linux).
  virtual std::intptr_t NativeHandle() const = 0;
  // Lowers a raised signal.
  virtual void Consume() = 0;
};

// Which folders below the watched one are watched. Called with a folder's path relative to the
// watched folder, with the system's separator and without a trailing one ("a/.cache"); a folder
// it refuses is neither entered nor watched, nor is anything below it, so nothing in it is
// reported (its own name, an entry of its parent, still is). Called on the worker.
using FolderFilter = std::function<bool(std::string_view relativeFolder)>;

// What to watch.
struct DirectoryWatchOptions {
  std::string directory;  // with its trailing separator
  bool subTree = true;
  ChangeFilter changeFilter{.fileNames = true, .folderNames = true};
  // At most this many folders are watched (0: as many as the system allows); beyond it a folder
  // is treated as if the system's limit had been reached.
  std::size_t watchLimit = 0;
  // Folders to leave out (none: the whole tree is watched).
  FolderFilter folderFilter;
};

// How a directory served by a shared worker is to do its work (see DirectoryWatch::Poll).
struct PollControl {
  // Raised while the worker is asked to break the work at hand off (the watch is being closed or
  // opened anew); looked at every so often during long work.
  std::function<bool()> interrupted;
  // Long work (reading a large tree) gives the worker up at this moment, so that the other
  // directories it serves are not held up.
  std::chrono::steady_clock::time_point yieldAt = std::chrono::steady_clock::time_point::max();
  // Set by Poll when it returns Idle: the moment to be polled again even if the system reports
  // nothing (max: only when it reports something).
  std::chrono::steady_clock::time_point again = std::chrono::steady_clock::time_point::max();
};

class DirectoryWatch {
 public:
  enum class ReadResult {
    Batch,  // batch holds records, problems, progress of the reading or the overflow mark
    Woken,  // the wake signal was raised (and lowered), or the poll was interrupted
    Ended,  // the system ended the watch for good: nothing more will come
    Idle,   // Poll only: nothing to do until the system reports something (or control.again)
    Yield,  // Poll only: more work is waiting; poll again once the others have had their turn
  };
  virtual ~DirectoryWatch() = default;

  // Opens the directory and starts watching it, without reading its tree (see above). Null when
  // the directory cannot be watched at all; the reason of a failure that deserves a notice is
  // appended to *problems. Where the implementation can wait for a folder, a folder that does
  // not exist, is no folder or cannot be read gives a watch that waits for it to become one it
  // can watch (batch.present tells when that happens and when the folder goes again).
  static std::unique_ptr<DirectoryWatch> Open(const DirectoryWatchOptions& options,
                                              std::vector<DirectoryProblem>* problems);
  // The program is ending: every directory still open is let go of at once, as the process ends,
  // instead of one watch at a time (tens of thousands of folders would take most of a second).
  // Nothing more is reported from then on. Called once, before the watchers are destroyed.
  static void EndAll();
  // The same, as a value to pass around (tests open scripted directories instead).
  using Opener = std::function<std::unique_ptr<DirectoryWatch>(const DirectoryWatchOptions& options,
                                                               std::vector<DirectoryProblem>* problems)>;

  // Worker only: waits for the next batch or the wake signal, without time limit.
  virtual ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) = 0;

  // ---- served by a worker that many directories share -----------------------------------------
  // Whether this directory can be served that way (Poll and SetOnReady); one that cannot gets a
  // worker of its own, which waits in Read.
  virtual bool Pollable() const { return false; }
  // `ready` is called, from any thread and without delay, whenever the system has something new
  // for this directory; set once, before the first Poll.
  virtual void SetOnReady(std::function<void()> ready) { (void)ready; }
  // Never waits: does the work at hand and returns Batch as soon as a batch is ready, Idle when
  // it has nothing to do until the system reports something (or control.again comes), Yield when
  // long work reached control.yieldAt, Woken when control.interrupted broke work off, Ended.
  virtual ReadResult Poll(DirectoryBatch& batch, PollControl& control) {
    (void)batch;
    (void)control;
    return ReadResult::Ended;
  }
};

}  // namespace pv
