#include "platform/DirectoryEvents.h"

#include <cstring>
#include <stdexcept>

#include "platform/win32/Win32DirectoryWatch.h"

namespace pv {

// ---- wake signal ----

Win32WakeSignal::Win32WakeSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!event_.valid()) throw std::runtime_error("CreateEvent failed: " + win32::ErrorText(GetLastError()));
}

Win32WakeSignal::~Win32WakeSignal() = default;

void Win32WakeSignal::Wake() {
  std::lock_guard lock(mu_);
  if (raised_) return;  // one packet per raise is enough: the worker lowers it when it wakes
  raised_ = true;
  if (port_) PostQueuedCompletionStatus(port_, 0, 0, nullptr);
  SetEvent(event_.get());
}

void Win32WakeSignal::WaitIdle() {
  WaitForSingleObject(event_.get(), INFINITE);
  Consume();
}

std::intptr_t Win32WakeSignal::NativeHandle() const { return reinterpret_cast<std::intptr_t>(event_.get()); }

void Win32WakeSignal::Consume() {
  std::lock_guard lock(mu_);
  raised_ = false;
  ResetEvent(event_.get());
}

bool Win32WakeSignal::Attach(HANDLE port) {
  std::lock_guard lock(mu_);
  if (raised_) return false;
  port_ = port;
  return true;
}

void Win32WakeSignal::Detach() {
  std::lock_guard lock(mu_);
  port_ = nullptr;
}

std::unique_ptr<WakeSignal> WakeSignal::Create() { return std::make_unique<Win32WakeSignal>(); }

// ---- directory watch ----

std::unique_ptr<DirectoryWatch> DirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                     std::vector<DirectoryProblem>* problems) {
  return Win32DirectoryWatch::Open(options, problems);
}

Win32DirectoryWatch::Win32DirectoryWatch(const DirectoryWatchOptions& options)
    : subTree_(options.subTree), flags_(options.notifyFlags), io_(std::make_unique<IoBlock>()) {}

std::unique_ptr<Win32DirectoryWatch> Win32DirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                               std::vector<DirectoryProblem>*) {
  // A directory that cannot be opened (missing, no access, not a directory) is not watched;
  // the caller idles until it is pointed at another one. Nothing is reported.
  std::unique_ptr<Win32DirectoryWatch> watch(new Win32DirectoryWatch(options));
  watch->directory_.reset(CreateFileW(win32::Widen(options.directory).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                      nullptr));
  if (!watch->directory_.valid()) return nullptr;
  watch->port_.reset(CreateIoCompletionPort(watch->directory_.get(), nullptr, watch->Key(), 0));
  if (!watch->port_.valid()) return nullptr;
  if (!watch->Arm()) return nullptr;
  return watch;
}

bool Win32DirectoryWatch::Arm() {
  // The buffer is zeroed before every read, as is the byte count.
  io_->overlapped = OVERLAPPED{};
  io_->bytesWritten = 0;
  std::memset(io_->buffer, 0, kBufferSize);
  const BOOL watchSubTree = subTree_ ? ~BOOL{0} : FALSE;
  pending_ = ReadDirectoryChangesW(directory_.get(), io_->buffer, kBufferSize, watchSubTree, flags_,
                                   &io_->bytesWritten, &io_->overlapped, nullptr) != FALSE;
  return pending_;
}

Win32DirectoryWatch::~Win32DirectoryWatch() {
  if (pending_ && directory_.valid()) CancelIoEx(directory_.get(), &io_->overlapped);
  // Closing the handle also ends a pending read.
  directory_.reset();
  if (!pending_) return;
  // The system still owns the buffer until it reports the end of the read on the port.
  for (;;) {
    DWORD n = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &n, &key, &ov, 10000);
    if (ov == &io_->overlapped) break;
    if (!ok && !ov) {
      // No word from the system: leave the buffer to it rather than free memory it may write.
      static_cast<void>(io_.release());
      break;
    }
  }
  pending_ = false;
}

DirectoryWatch::ReadResult Win32DirectoryWatch::Read(DirectoryBatch& batch, WakeSignal& wakeSignal) {
  batch.clear();
  if (ended_) return ReadResult::Ended;
  // The next read is armed only now that the previous batch has been dealt with.
  if (!pending_ && !Arm()) {
    ended_ = true;
    return ReadResult::Ended;
  }
  auto& wake = static_cast<Win32WakeSignal&>(wakeSignal);
  if (!wake.Attach(port_.get())) {
    wake.Consume();
    return ReadResult::Woken;
  }
  for (;;) {
    DWORD n = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &n, &key, &ov, INFINITE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ov == &io_->overlapped && key == Key()) {
      // The read is over, whatever its outcome.
      pending_ = false;
      wake.Detach();
      if (ok && n > 0) {
        DecodeRecords(io_->buffer, std::min<DWORD>(n, kBufferSize), batch.records);
        return ReadResult::Batch;
      }
      if (ok || error == ERROR_NOTIFY_ENUM_DIR) {
        // An empty completion: more changed than the buffer could hold, and those are lost.
        batch.overflow = true;
        return ReadResult::Batch;
      }
      ended_ = true;
      return ReadResult::Ended;
    }
    if (!ov && key == 0 && ok) {
      wake.Detach();
      wake.Consume();
      return ReadResult::Woken;
    }
    if (!ov) {
      // The wait itself failed: the port is gone.
      wake.Detach();
      ended_ = true;
      return ReadResult::Ended;
    }
    // A packet that is neither this read nor the wake-up: not ours to act on.
  }
}

void Win32DirectoryWatch::DecodeRecords(const unsigned char* buffer, std::size_t bytes,
                                        std::vector<DirectoryRecord>& out) {
  constexpr std::size_t kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  std::size_t at = 0;
  while (at + kHeader <= bytes) {
    FILE_NOTIFY_INFORMATION info;
    std::memcpy(&info, buffer + at, kHeader);
    const std::size_t nameBytes = info.FileNameLength;
    if (nameBytes > bytes - at - kHeader) break;
    std::wstring name(nameBytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer + at + kHeader, name.size() * sizeof(wchar_t));
    out.push_back({static_cast<DirectoryAction>(info.Action), win32::Narrow(name)});
    if (info.NextEntryOffset == 0) break;
    at += info.NextEntryOffset;
  }
}

}  // namespace pv
