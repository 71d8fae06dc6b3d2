// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A watched directory tree on inotify: one watch per folder of the tree, in the process's one
// inotify instance (InotifyInstance).
//
// The parts, each in its own file:
//   InotifyDirectoryWatch.cpp  opening, the worker's Read loop, batches and progress
//   InotifyTreeWalk.cpp        reading the tree and watching folder after folder
//   InotifyEvents.cpp          turning events into records; pairing the halves of a move
//   InotifyRescan.cpp          reading the tree again after lost events
//   FolderPicture.*            the picture of the tree: folder records and their entries
//   RecentEntries.*            events that a read of a folder has accounted for already
//   InotifyInstance.*          the shared instance, its reader thread and the watch reserve
//   FolderListing.*            listing a folder; file systems that are never entered
//   InotifyFolderChecks.cpp    trees on file systems whose changes made elsewhere inotify does
//                              not see: checked every few seconds (PeriodicFolderCheck) besides
//
// Opening watches the folder itself and returns; the worker's first Read walks the tree (a
// folder is watched before it is read, following no symbolic link and entering no virtual file
// system), breaking off at once when its wake signal is raised and telling its progress a few
// times a second. Entries that the walk finds made since the opening are reported as added (a
// folder whose modification time lies before the opening holds none), so nothing made anywhere
// in the tree during the walk is lost or reported twice. A folder that appears later (made or
// moved in) is watched at once and everything already inside it is reported as added; a folder
// that goes loses its watches. A folder filter leaves folders out of all of this.
//
// Old and new names of a move are paired by the event cookie: a change of name inside one folder
// is a rename, a move between two folders of the tree a removal and an addition (a moved folder
// keeps its watches), a move into the tree an addition, a move out of it a removal.
//
// The watch keeps a picture of the names in every watched folder. When events are lost, the tree
// is read again and compared with the picture: whatever appeared or went meanwhile is reported as
// added or removed, and nothing that was reported before is reported again.
//
// A watched folder that does not exist (or is no folder, or cannot be read), or that goes while
// it is watched (removed, moved away, unmounted, mounted over), is waited for: the nearest folder
// above it that exists is watched for names made, moved in or changed, and the system's table of
// mounts for changes; as soon as the folder can be watched again it is, and what is made in it
// from then on is reported. The batches tell when it went and when it is back.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/linux/FolderListing.h"
#include "platform/linux/FolderPicture.h"
#include "platform/linux/InotifyInstance.h"
#include "platform/linux/PeriodicFolderCheck.h"
#include "platform/linux/RecentEntries.h"

namespace pv {

class InotifyDirectoryWatch final : public DirectoryWatch {
 public:
  static std::unique_ptr<InotifyDirectoryWatch> Open(const DirectoryWatchOptions& options,
                                                     std::vector<DirectoryProblem>* problems);
  ~InotifyDirectoryWatch() override;
  InotifyDirectoryWatch(const InotifyDirectoryWatch&) = delete;
  InotifyDirectoryWatch& operator=(const InotifyDirectoryWatch&) = delete;

  ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) override;
  bool Pollable() const override { return true; }
  void SetOnReady(std::function<void()> ready) override;
  ReadResult Poll(DirectoryBatch& batch, PollControl& control) override;

  // The inotify event mask that stands for the kinds of change a watch asks for.
  static std::uint32_t InotifyMask(const ChangeFilter& changes);

  // Figures for tests and benchmarks.
  std::size_t WatchCount() const { return watches_; }
  bool Reading() const { return reading_; }
  // Whether the watched folder is watched now (not waited for).
  bool Present() const { return present_; }
  // Bytes held for the picture of names (an estimate of the heap it uses).
  std::size_t PictureBytes() const { return picture_.Bytes(); }
  // Number of names held while events from before a read may still be waiting.
  std::size_t PendingScanNames() const { return recent_.Size(); }
  // Tests: called on the worker with a folder's relative path ("" for the watched folder, else
  // "a/b/") right before the walk reads it.
  void SetBeforeReadHook(std::function<void(const std::string& relative)> hook) {
    beforeRead_ = std::move(hook);
  }

  // At most this many records go into one batch; more wait for the next Read.
  static constexpr std::size_t kMaxBatchRecords = 4096;
  // How long a move out of a folder waits for its other half before it counts as a removal.
  static constexpr int kPairWaitMs = 100;
  // The reading of the tree tells its progress at most this often.
  static constexpr std::chrono::milliseconds kProgressEvery{250};

 private:
  static constexpr std::uint32_t kNone = FolderPicture::kNone;
  static constexpr std::uint32_t kFile = FolderPicture::kFile;
  static constexpr std::uint32_t kFolderUnwatched = FolderPicture::kFolderUnwatched;
  static constexpr std::size_t kDirBufferSize = 32 * 1024;  // one read of a folder's entries
  static char* DirBuffer();

  // How a walk treats what it finds.
  enum class Mode : std::uint8_t {
    Opening,  // the reading after the opening: entries made since then are reported as added
    Added,    // a folder that appeared: everything in it is reported as added
    Quiet,    // a folder that had no watch before: nothing in it is new
    Count,    // a folder that cannot be watched: it is only counted, with what lies below it
  };
  struct WalkItem {
    std::uint32_t parent;  // kNone for the watched folder itself (and for folders only counted)
    int parentWd;
    dev_t parentDev;   // the device of the folder it was found in (0: not known)
    std::string path;  // root_ followed by the folder's relative path
    Mode mode;
  };
  struct PendingMove {
    std::uint32_t folder;
    int wd;
    std::string name;
    bool isDir;
    std::uint32_t cookie;
    std::uint64_t pos;
  };
  enum class Step { Done, Woken, Progress, Yield };
  // Folder record of the watch that waits for the watched folder to come (see above).
  static constexpr std::uint32_t kAnchor = 0xFFFFFFFDu;
  // Folder record of the watches on the folders that hold the symbolic links on the way to the
  // watched folder (InotifyLinks.cpp).
  static constexpr std::uint32_t kLinkHolder = 0xFFFFFFFCu;

  InotifyDirectoryWatch(std::unique_ptr<InotifySubscription> sub, const DirectoryWatchOptions& options);

  // ---- the watched folder going and coming (InotifyDirectoryWatch.cpp)
  enum class RootResult { Watched, Waiting, Failed };
  // Watches the watched folder itself and puts it on the walk; what was made in it from `since`
  // on is new. Waiting: it is not there (or no folder, or unreadable); Failed: it cannot be
  // watched for another reason (problem appended).
  RootResult OpenRoot(const timespec& since, std::vector<DirectoryProblem>* problems);
  // The folder went: what the picture held is reported removed and every watch let go.
  void GoMissing();
  // Looks whether the folder can be watched now; otherwise watches the nearest folder above it.
  void LookForRoot(bool byMount);

  // ---- symbolic links on the way to the watched folder (InotifyLinks.cpp)
  // The watched folder is watched where its path leads now. A link on its way (the folder line
  // itself, or a folder above it) is watched in the folder that holds it: when that name is
  // removed, made, or renamed over (a link re-pointed, replaced by a folder), the path is
  // followed again, and the old target is let go if the path leads elsewhere now.
  void WatchLinksOnTheWay();
  void DropLinkWatches();
  // An event of a folder that holds a link; true when the link's name changed.
  bool LinkEvent(const InotifyEvent& e);

  // ---- the tree walk (InotifyTreeWalk.cpp)
  // Reads and watches the folders on walk_ until it is empty (Done), the wake signal is raised
  // (Woken) or progress is due (Progress).
  Step Walk(PollControl& control);
  void WalkOne(WalkItem& item);
  // Puts a folder found in `parent` on the walk, unless the filter leaves it out.
  void PushChild(const WalkItem& parent, std::uint32_t folder, int wd, dev_t dev, std::string_view name,
                 Mode mode);
  // Whether an entry found by the reading after the opening was made since.
  bool MadeSinceOpening(int dirFd, const char* name, bool isDir) const;
  bool Refused(std::string_view relativeFolder) const;
  void NotWatched(DirectoryProblem::Kind kind, const std::string& path, int error);
  // Marks names just reported in a folder as accounted for by its read.
  void MarkRead(std::uint32_t folder, std::vector<std::string>& names);
  static bool WakeRaised(WakeSignal& wake);

  // ---- events (InotifyEvents.cpp)
  // Takes the events in events_ one after the other until they are used up or one of them left
  // work for the walk.
  void ProcessEvents();
  void ProcessEvent(InotifyEvent& e);
  void Created(std::uint32_t folder, const std::string& name, bool isDir, std::uint64_t pos,
               bool movedIn = false);
  void Removed(std::uint32_t folder, const std::string& name, bool isDir, std::uint64_t pos);
  void Moved(const PendingMove& from, std::uint32_t folder, const std::string& name, bool isDir,
             std::uint64_t pos);
  void FlushPendingMove();
  // Drops a folder and everything below it from the picture, with their watches.
  void ForgetFolder(std::uint32_t folder);

  // ---- the re-scan (InotifyRescan.cpp)
  // Compares the tree with the picture; false when the wake signal broke it off (it is then
  // made again from the start).
  bool Rescan(PollControl& control);
  // Reports every entry of the picture below a folder as removed.
  void EmitRemovedBelow(std::uint32_t folder);

  // ---- trees inotify alone cannot follow (InotifyFolderChecks.cpp)
  // The walk met the watched folder, or a folder on another device than the one above it: when
  // its file system does not report changes made elsewhere, its tree is checked periodically.
  void NoteFileSystem(int dirFd, dev_t dev, const std::string& relative);
  // The periodic check of the folder at `relative` (with its trailing "/") on `dev`, if any.
  PeriodicFolderCheck* CheckOf(dev_t dev, std::string_view relative);
  // Takes what the checks found into the picture and the batches; false when nothing was found.
  bool TakeChecks();
  void MergeListing(const FolderListing& listing, PeriodicFolderCheck& check);
  // When the checks are to be looked at even if they tell nothing (max: never).
  std::chrono::steady_clock::time_point ChecksDue() const;

  // ---- batches (InotifyDirectoryWatch.cpp)
  void Emit(ChangeKind kind, std::string name, std::string newName = {});
  bool Wanted(bool isDir) const { return isDir ? changes_.folderNames : changes_.fileNames; }
  // Whether files are followed as they are written (and told complete).
  bool WantsWrites() const { return (mask_ & IN_CLOSE_WRITE) != 0; }
  void Problem(DirectoryProblem problem);
  bool Take(DirectoryBatch& batch);
  void EndReading();
  // The root's identity, to notice a file system mounted over it (or taken away under it).
  bool SameRoot() const;

  std::unique_ptr<InotifySubscription> sub_;
  std::string root_;  // with its trailing "/"
  bool subTree_;
  bool descend_ = true;  // the watched folder is no virtual file system
  ChangeFilter changes_;
  std::uint32_t mask_;
  std::size_t watchLimit_;
  FolderFilter filter_;
  timespec opened_{};  // when the watch was opened, by the clock the file system stamps with

  FolderPicture picture_;
  RecentEntries recent_;
  std::size_t watches_ = 0;

  // The walk.
  std::vector<WalkItem> walk_;
  bool reading_ = true;  // the reading after the opening has not ended yet
  std::size_t foldersRead_ = 0;
  std::chrono::steady_clock::time_point nextProgress_{};
  bool progressDue_ = false;
  std::uint64_t readingEnd_ = 0;  // the stream position when the reading ended
  // Folders left unwatched because a limit was reached, since the last report of them.
  DirectoryProblem limitHit_{DirectoryProblem::WatchLimit, {}, 0, 0, 0};
  std::vector<DirectoryProblem> readingProblems_;
  std::function<void(const std::string&)> beforeRead_;

  // Events.
  std::deque<InotifyEvent> events_;
  std::uint64_t eventsUpTo_ = 0;  // every event before this position is in events_ or done
  std::unique_ptr<PendingMove> pendingMove_;
  bool rescanPending_ = false;

  std::deque<DirectoryRecord> out_;
  std::vector<DirectoryProblem> problems_;
  bool overflow_ = false;
  bool ended_ = false;
  std::chrono::steady_clock::time_point pairDeadline_{};  // the other half of a move is due by then

  // The watched folder.
  bool present_ = true;
  std::optional<bool> presentChange_;  // told with the next batch
  dev_t rootDev_ = 0;
  ino_t rootIno_ = 0;
  statx_timestamp rootBorn_{};
  std::string anchor_;  // the folder watched while waiting for it ("" none)
  int anchorWd_ = -1;
  bool lookAgain_ = false;  // something changed where it would be
  struct LinkWatch {
    int wd;
    std::string name;  // the link's name in the folder watched
  };
  std::vector<LinkWatch> linkWatches_;
  bool linkChanged_ = false;  // a link on the way changed: follow the path again
  bool mountsChanged_ = false;
  int readyFd_ = -1;             // Read only: raised when events are queued
  std::function<void()> ready_;  // tells the worker that there is something new

  // The periodic checks (InotifyFolderChecks.cpp).
  struct Check {
    dev_t dev;
    std::string prefix;  // relative to the watched folder ("" or "a/b/")
    std::string fileSystem;
    std::unique_ptr<PeriodicFolderCheck> check;
  };
  std::vector<Check> checks_;
  std::vector<CheckedFolder> checkedNotes_;  // told with the next batch
  timespec missingSince_{};                  // when the folder went (or the watch was opened without it)
};

}  // namespace pv
