#pragma once
// The system's directory change notification as the directory watcher sees it.
//
// A DirectoryWatch is one opened directory (optionally with its whole sub-tree) whose changes are
// read in batches of records. It is opened on the main thread and from then on used by one
// worker only: Read() waits without time limit until the system reports changes or the worker's
// WakeSignal is raised. Every OS provides its own implementation (inotify on Linux).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pv {

// The kind of a change record (the system's action codes).
enum class DirectoryAction : std::uint32_t {
  Added = 1,
  Removed = 2,
  Modified = 3,
  RenamedOldName = 4,  // followed by the RenamedNewName record of the same rename
  RenamedNewName = 5,
};

struct DirectoryRecord {
  DirectoryAction action;
  // Relative to the watched directory, with the system's separator ("sub/report.txt").
  std::string name;
};

// Why a part of the tree is not watched.
struct DirectoryProblem {
  enum Kind {
    WatchLimit,     // the system's limit of watched folders is reached
    InstanceLimit,  // the system's limit of watching instances is reached
    Unreadable,     // the folder cannot be read
    Other,
  };
  Kind kind;
  std::string path;  // the folder concerned (full path)
  int error = 0;     // the system's error number
};

struct DirectoryBatch {
  std::vector<DirectoryRecord> records;
  // The system lost changes: more happened than it could hold. Records that make up for the
  // loss, if the implementation can find them, come in this or later batches.
  bool overflow = false;
  // Folders of the tree that could not be watched while this batch was read.
  std::vector<DirectoryProblem> problems;
  void clear() {
    records.clear();
    overflow = false;
    problems.clear();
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

// What to watch. The flags are the FILE_NOTIFY_CHANGE_* bits of the filter set:
// 0x1 file names, 0x2 folder names, 0x4 attributes, 0x8 size, 0x10 last write, 0x20 last access,
// 0x40 creation time, 0x100 security.
struct DirectoryWatchOptions {
  std::string directory;  // with its trailing separator
  bool subTree = true;
  std::uint32_t notifyFlags = 0x3;
  // At most this many folders are watched (0: as many as the system allows); beyond it a folder
  // is treated as if the system's limit had been reached.
  std::size_t watchLimit = 0;
};

class DirectoryWatch {
 public:
  enum class ReadResult {
    Batch,  // batch holds records, problems or the overflow mark
    Woken,  // the wake signal was raised (and lowered)
    Ended,  // the directory went away or the system ended the watch: nothing more will come
  };
  virtual ~DirectoryWatch() = default;

  // Opens the directory and starts watching it; every change after the return is reported.
  // Null when the directory cannot be watched at all; problems found on the way (also the
  // reason of a failure that deserves a notice) are appended to *problems.
  static std::unique_ptr<DirectoryWatch> Open(const DirectoryWatchOptions& options,
                                              std::vector<DirectoryProblem>* problems);

  // Worker only: waits for the next batch or the wake signal, without time limit.
  virtual ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) = 0;
};

}  // namespace pv
