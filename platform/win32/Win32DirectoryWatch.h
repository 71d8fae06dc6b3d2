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
// A read that completes with no records (the system lost changes: more happened than fit into
// the 4096-byte buffer) is a batch with the overflow mark. A read that ends with an error (the
// directory was deleted, a share went away) ends the watch.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DirectoryEvents.h"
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

 private:
  std::mutex mu_;
  bool raised_ = false;
  HANDLE port_ = nullptr;
  win32::UniqueHandle event_;
};

class Win32DirectoryWatch final : public DirectoryWatch {
 public:
  static constexpr DWORD kBufferSize = 4096;

  static std::unique_ptr<Win32DirectoryWatch> Open(const DirectoryWatchOptions& options,
                                                   std::vector<DirectoryProblem>* problems);
  ~Win32DirectoryWatch() override;
  Win32DirectoryWatch(const Win32DirectoryWatch&) = delete;
  Win32DirectoryWatch& operator=(const Win32DirectoryWatch&) = delete;

  ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) override;

  // Turns `bytes` bytes of FILE_NOTIFY_INFORMATION records into change records, stopping at a
  // record that does not lie wholly inside them. Names are converted to UTF-8.
  static void DecodeRecords(const unsigned char* buffer, std::size_t bytes,
                            std::vector<DirectoryRecord>& out);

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

  bool subTree_;
  DWORD flags_;
  win32::UniqueHandle directory_;
  win32::UniqueHandle port_;
  std::unique_ptr<IoBlock> io_;
  bool pending_ = false;
  bool ended_ = false;
};

}  // namespace pv
