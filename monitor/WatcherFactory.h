// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the monitor makes its directory watchers. The real factory builds a DirectoryTreeWatcher
// per folder, which reports every name (its only mask is "*.*": the monitor's path rules judge
// extensions); tests use a factory whose watchers are driven by hand.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/FileChange.h"

namespace pv {

class MainThread;

// The settings of one watcher, applied in this order, the handler and activation last.
struct WatcherSettings {
  std::string watchedDir;
  bool includePath = true;
  bool watchSubTree = true;
  ChangeFilter changeFilter{.fileNames = true};
  // Folders below watchedDir that are not watched (none: the whole tree).
  FolderFilter folderFilter;
};

// The change handler as the monitor sees it: the sender is of no interest to it.
using ChangeHandler =
    std::function<void(ChangeKind kind, const std::string& fileName1, const std::string& fileName2)>;
// A notice that a tree is not watched whole (limits reached, unreadable folder).
using NoticeHandler = std::function<void(const std::string& text)>;
// The progress of reading the tree after the start: folders read so far, and whether it ended.
using ReadingHandler = std::function<void(std::size_t folders, bool done)>;

// A running watcher; destroying it stops it (without waiting for its worker), after which its
// handler is never called again.
class RunningWatcher {
 public:
  virtual ~RunningWatcher() = default;
};

// What stands at a folder line's path when monitoring starts.
enum class FolderState { Folder, Missing, NotAFolder, Unreadable };

class WatcherFactory {
 public:
  virtual ~WatcherFactory() = default;
  // What stands at `folder` now. A watcher started on a folder that is not there (or no folder,
  // or unreadable) waits for it and watches it as soon as it can.
  virtual FolderState Inspect(const std::string& folder) const = 0;
  virtual std::unique_ptr<RunningWatcher> Start(const WatcherSettings& settings, ChangeHandler onChange,
                                                NoticeHandler onNotice, ReadingHandler onReading) = 0;
};

// The factory of real watchers; reports reach the handlers through `mainThread`.
std::unique_ptr<WatcherFactory> MakeDirectoryWatcherFactory(MainThread& mainThread);

}  // namespace pv
