#pragma once
// A watched directory tree on inotify: one watch per folder of the tree.
//
// The tree is walked when it is opened (following no symbolic link and entering no virtual file
// system such as proc, sys or dev); a folder that appears later (made or moved in) is watched at
// once and everything already inside it is reported as added, so nothing made in a new folder
// before its watch existed is lost; a folder that goes (removed or moved out) loses its watches.
// Old and new names of a move are paired by the event cookie: a move inside the tree is a
// rename, a move into the tree an addition, a move out of it a removal.
//
// The watch keeps a picture of the names in every watched folder. When the kernel's event queue
// overflows, the tree is read again and compared with the picture: whatever appeared or went
// meanwhile is reported as added or removed, and nothing that was reported before is reported
// again (events still queued from before a scan are matched against what the scan reported).
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/NameTable.h"

namespace pv {

class InotifyDirectoryWatch final : public DirectoryWatch {
 public:
  static std::unique_ptr<InotifyDirectoryWatch> Open(const DirectoryWatchOptions& options,
                                                     std::vector<DirectoryProblem>* problems);
  ~InotifyDirectoryWatch() override;
  InotifyDirectoryWatch(const InotifyDirectoryWatch&) = delete;
  InotifyDirectoryWatch& operator=(const InotifyDirectoryWatch&) = delete;

  ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) override;

  // The inotify event mask that stands for a set of FILE_NOTIFY_CHANGE_* bits.
  static std::uint32_t InotifyMask(std::uint32_t notifyFlags);

  // Figures for tests and benchmarks.
  std::size_t WatchCount() const { return byWd_.size(); }
  // Bytes held for the picture of names (an estimate of the heap it uses).
  std::size_t PictureBytes() const;
  // Number of names held while events from before a scan may still be queued.
  std::size_t PendingScanNames() const;

  // At most this many records go into one batch; more wait for the next Read.
  static constexpr std::size_t kMaxBatchRecords = 4096;
  // How long a move out of a folder waits for its other half before it counts as a removal.
  static constexpr int kPairWaitMs = 100;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::uint32_t kFile = 0xFFFFFFFFu;             // entry: not a folder
  static constexpr std::uint32_t kFolderUnwatched = 0xFFFFFFFEu;  // entry: a folder without a watch

  struct Folder {
    int wd = -1;
    std::uint32_t parent = kNone;
    std::string name;  // in its parent; empty for the root
    // The picture: every entry of the folder, with its own folder record when it is watched.
    NameTable entries;
    bool used = false;
  };
  // Names a scan reported in one folder while events about them from before the scan may
  // still be queued: such events are already accounted for.
  // Each name maps to the stream position of the first event after its scan (0 while the scan
  // is still going on).
  struct Recent {
    std::unordered_map<std::string, std::uint64_t> names;
  };
  struct WalkItem {
    std::uint32_t parent;
    std::string name;
    std::string path;
  };
  struct PendingMove {
    std::uint32_t folder;
    std::string name;
    bool isDir;
    std::uint32_t cookie;
    std::uint64_t pos;
  };

  using MountPointSet = std::unordered_set<std::string>;

  InotifyDirectoryWatch(int fd, const DirectoryWatchOptions& options);
  // Whether the open folder at `path` lies on a virtual file system (asked only at mount points).
  bool OnVirtualFileSystem(const std::string& path, int dirFd, const MountPointSet* mounts) const;

  void ProcessBuffer(std::size_t length);
  void ProcessEvent(int wd, std::uint32_t mask, std::uint32_t cookie, const std::string& name,
                    std::uint64_t pos);
  void Created(std::uint32_t folder, const std::string& name, bool isDir, std::uint64_t pos);
  void Removed(std::uint32_t folder, const std::string& name, bool isDir, std::uint64_t pos);
  void Renamed(const PendingMove& from, std::uint32_t folder, const std::string& name, bool isDir,
               std::uint64_t pos);
  void FlushPendingMove();
  void Rescan();
  // Reports every entry of the picture below a folder as removed.
  void EmitRemovedBelow(std::uint32_t folder);
  // Watches the folders on the stack and everything below them; with `report`, every entry
  // found is reported as added and remembered as recent.
  void Walk(std::vector<WalkItem>& stack, bool report);
  void MarkRecent(std::uint32_t folder, const std::string& name);
  void SealRecent();
  void SweepRecent();
  bool IsWithin(std::uint32_t folder, std::uint32_t ancestor) const;
  bool Suppressed(std::uint32_t folder, const std::string& name, std::uint64_t pos) const;
  // Drops a folder and everything below it from the picture, with their watches.
  void ForgetFolder(std::uint32_t folder);
  std::uint32_t NewFolder(int wd, std::uint32_t parent, const std::string& name);
  std::string Relative(std::uint32_t folder) const;  // "" for the root, else "a/b/"
  void Emit(DirectoryAction action, std::string name);
  bool Wanted(bool isDir) const { return (flags_ & (isDir ? 0x2u : 0x1u)) != 0; }
  void Problem(DirectoryProblem::Kind kind, const std::string& path, int error);

  int fd_;
  std::string root_;      // with its trailing "/"
  std::string realRoot_;  // the same folder without links, with its trailing "/"
  bool subTree_;
  std::uint32_t flags_;
  std::uint32_t mask_;
  std::size_t watchLimit_;
  // Folder records live in chunks, so that they never move and no room is wasted on growth.
  static constexpr std::uint32_t kChunk = 1024;
  Folder& Fold(std::uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const Folder& Fold(std::uint32_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  std::vector<std::unique_ptr<Folder[]>> chunks_;
  std::uint32_t folderCount_ = 0;
  std::vector<std::uint32_t> free_;
  std::unordered_map<int, std::uint32_t> byWd_;
  std::unordered_map<std::uint32_t, Recent> recent_;
  std::vector<std::uint32_t> unsealed_;  // folders whose recent names wait for their `until`
  std::unique_ptr<PendingMove> pendingMove_;
  std::uint64_t consumed_ = 0;         // bytes read before the current buffer
  std::uint64_t streamEnd_ = 0;        // bytes read up to the end of the current buffer
  std::uint64_t nextSweep_ = 0;        // the earliest position at which recent names expire
  std::unique_ptr<char[]> buffer_;     // events
  std::unique_ptr<char[]> dirBuffer_;  // folder entries
  std::deque<DirectoryRecord> out_;
  std::vector<DirectoryProblem> problems_;
  bool overflow_ = false;
  bool ended_ = false;
};

}  // namespace pv
