// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A watched directory on Windows: ReadDirectoryChangesW completed through an I/O completion port.
//
// Each opened directory has its own completion port, bound to the directory handle with the
// watch's own key; the worker waits on that port. A raised wake signal posts a packet with key 0
// and no OVERLAPPED to the port the worker waits on, which is never the key of a read. At most
// one read is pending per handle: the first is armed when the directory is opened, every later
// one when the worker asks for the next batch, that is after the previous batch was delivered.
// Changes that happen in between are held by the system and come with the next read.
//
// A move between two folders of the tree comes as a removal and an addition, a change of name
// inside one folder as one rename with the old and the new name (the system's two records of it
// joined; either half alone reports nothing).
//
// A read that completes with no records (the system lost changes: more happened than fit into
// the 4096-byte buffer) is a batch with the overflow mark. When names are watched, the watch
// keeps a picture of the tree (Win32TreePicture), read by the worker before it first waits (so
// opening a whole drive does not wait for it): after such a loss it arms the next read, reads
// the tree again and reports what appeared and what went as added and removed, starting with
// the batch that carries the mark; records of changes made while it read the tree are matched
// against what it reported, so nothing is reported twice. To follow folders the read also asks
// for folder names; folder records the caller did not ask for are not passed on, nor records of
// names inside a folder the caller's folder filter leaves out (the system watches the whole
// sub-tree; the filter only keeps its records back).
//
// A watched folder that cannot be opened (it does not exist, is no folder, cannot be read), or
// whose read ends with an error (it was deleted, a share went away), is waited for: the nearest
// folder above it that exists is read for names made or renamed there, on the same port, and each
// time one comes the watched folder is tried again. The batches tell when it went and when it is
// watched again.
//
// The watched folder may be reached through links (a junction or a symbolic link to a folder: the
// folder line itself, or a folder above it). The system follows a link once, when the folder is
// opened; the folder holding each link is read for names too, and when one changes the path is
// followed again: when it leads to another folder now (or nowhere), the old one is let go of, as
// a folder that went, and the path is watched where it leads, or waited for.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
#include "platform/win32/Win32TreePicture.h"
#include "platform/win32/WinText.h"

namespace pv {

// The wake-up of one worker. While the worker waits on a directory's completion port the
// signal is attached to that port; raising it then posts the key-0 packet there. Otherwise (and
// for WaitIdle) a manual-reset event carries it.
class Win32WakeSignal final : public WakeSignal {
 public:
  Win32WakeSignal();
  ~Win32WakeSignal() override;
  void Wake() override;
  void WaitIdle() override;
  std::intptr_t NativeHandle() const override;  // the event
  void Consume() override;

  // Attaches the port the worker is about to wait on; false, attaching nothing, when the signal
  // is raised already.
  bool Attach(HANDLE port);
  void Detach();
  // Whether the signal is raised, without lowering it.
  bool Raised();

 private:
  std::mutex mu_;
  bool raised_ = false;
  HANDLE port_ = nullptr;
  win32::UniqueHandle event_;
};

class Win32DirectoryWatch final : public DirectoryWatch {
 public:
  static constexpr DWORD kBufferSize = 4096;
  // At most this many records go into one batch; more wait for the next Read.
  static constexpr std::size_t kMaxBatchRecords = 4096;

  static std::unique_ptr<Win32DirectoryWatch> Open(const DirectoryWatchOptions& options,
                                                   std::vector<DirectoryProblem>* problems);
  ~Win32DirectoryWatch() override;
  Win32DirectoryWatch(const Win32DirectoryWatch&) = delete;
  Win32DirectoryWatch& operator=(const Win32DirectoryWatch&) = delete;

  ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) override;

  // Turns `bytes` bytes of FILE_NOTIFY_INFORMATION records into the system's records, stopping at
  // a record that does not lie wholly inside them. Names are converted to UTF-8.
  static void DecodeRecords(const unsigned char* buffer, std::size_t bytes, std::vector<Win32Record>& out);
  // Appends the changes the system's records stand for. The two records of a rename (the old name
  // right before the new one) become one change; half of a rename on its own, and a record of a
  // kind this program does not know, report nothing.
  static void ToChanges(const std::vector<Win32Record>& records, std::deque<DirectoryRecord>& out);
  // The FILE_NOTIFY_CHANGE_* bits that ask for the kinds of change of a filter.
  static DWORD NotifyFilter(const ChangeFilter& changes);

  // Heap bytes of the picture of the tree (0 when none is kept).
  std::size_t PictureBytes() const { return picture_ ? picture_->Bytes() : 0; }

  // Reads the tree for the picture unless that is done already (or no picture is kept). The
  // worker does it at its first Read, so that opening never waits for a large tree; false when
  // `stop` ended it part way (the next call starts again). Entries made from shortly before the
  // open on are remembered as possibly new unless `nothingMadeSinceOpen` (a caller that knows
  // that nothing changed in the tree since the open, as tests do).
  bool BuildPicture(const std::function<bool()>& stop = nullptr, bool nothingMadeSinceOpen = false);

 private:
  // What the system writes into while a read is pending. Kept apart from the object so that it
  // can outlive it if the system never reports the end of a cancelled read.
  struct IoBlock {
    OVERLAPPED overlapped{};
    DWORD bytesWritten = 0;
    alignas(16) unsigned char buffer[kBufferSize];
  };

  explicit Win32DirectoryWatch(const DirectoryWatchOptions& options);
  bool Arm();
  ULONG_PTR Key() const { return reinterpret_cast<ULONG_PTR>(this); }
  ULONG_PTR AnchorKey() const { return Key() + 1; }
  ULONG_PTR LinkKey() const { return Key() + 2; }
  // Opens the watched folder and arms its first read; false (with the system's error) when it
  // cannot be opened now.
  bool OpenRoot(DWORD* error);
  // The watched folder went: it is waited for.
  void GoMissing();
  // Reads the nearest folder above the missing one for names made or renamed there.
  void ArmAnchor();
  // Reads the folder holding each link on the way to the watched folder for names; lets go of
  // those read before.
  void WatchLinksOnTheWay();
  void DropLinkWatches();
  // Whether the path leads to the folder that was opened (the same file on the same volume).
  bool SameRoot() const;
  // Ends a pending read whose buffer is still the system's: the buffer is kept until the end of
  // the read is reported on the port (Retired).
  void Retire(HANDLE handle, std::unique_ptr<IoBlock>& io, bool& pending);
  // Whether the packet ends a retired read (whose buffer is then freed).
  bool Retired(OVERLAPPED* ov);
  // Moves up to kMaxBatchRecords waiting records and the overflow mark into the batch.
  bool Take(DirectoryBatch& batch);
  // A completed read with `bytes` bytes of records, or with none when changes were lost.
  void Completed(DWORD bytes);
  // Whether a record's name lies inside a folder the filter leaves out.
  bool LeftOut(const std::string& name) const;

  std::string root_;  // the watched folder, with its trailing backslash
  bool subTree_;
  DWORD flags_;      // what the caller asked for
  DWORD readFlags_;  // what the reads ask for
  FolderFilter filter_;
  std::unique_ptr<Win32TreePicture> picture_;
  bool built_ = false;
  std::uint64_t openedAt_ = 0;     // FILETIME count, a little before the first read was armed
  std::uint64_t builtAtRead_ = 0;  // the read pending when the picture was finished
  std::deque<DirectoryRecord> out_;
  std::vector<Win32Record> decoded_;
  bool overflow_ = false;
  std::uint64_t reads_ = 0;  // reads armed so far
  // Records of reads up to this one may repeat what the last re-scan reported (0: none).
  std::uint64_t rescanUntil_ = 0;
  win32::UniqueHandle directory_;
  win32::UniqueHandle port_;
  std::unique_ptr<IoBlock> io_;
  bool pending_ = false;
  bool ended_ = false;
  // Waiting for the watched folder.
  bool present_ = true;
  std::optional<bool> presentChange_;  // told with the next batch
  win32::UniqueHandle anchor_;
  std::unique_ptr<IoBlock> anchorIo_;
  bool anchorPending_ = false;
  // The opened folder: its volume and its number there.
  DWORD rootVolume_ = 0;
  std::uint64_t rootIndex_ = 0;
  // The folders holding links on the way, read for names.
  struct LinkWatch {
    win32::UniqueHandle holder;
    std::unique_ptr<IoBlock> io;
    bool pending = false;
  };
  std::vector<LinkWatch> links_;
  std::vector<std::unique_ptr<IoBlock>> retired_;
};

}  // namespace pv
