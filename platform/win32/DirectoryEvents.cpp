#include "platform/DirectoryEvents.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/win32/Win32DirectoryWatch.h"

namespace pv {
namespace {

// A move between two folders of the tree is a removal and an addition, as Windows reports it;
// an implementation of the same calls that pairs its two halves as a rename (Wine does) is
// brought in line here. A change of name inside one folder stays a rename.
void SplitMovesAcrossFolders(std::vector<DirectoryRecord>& records) {
  auto folderOf = [](const std::string& name) {
    const std::size_t sep = name.rfind('\\');
    return sep == std::string::npos ? std::string_view() : std::string_view(name).substr(0, sep);
  };
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i].action != DirectoryAction::RenamedOldName ||
        records[i + 1].action != DirectoryAction::RenamedNewName)
      continue;
    if (folderOf(records[i].name) != folderOf(records[i + 1].name)) {
      records[i].action = DirectoryAction::Removed;
      records[i + 1].action = DirectoryAction::Added;
    }
    ++i;
  }
}

}  // namespace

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

bool Win32WakeSignal::Raised() {
  std::lock_guard lock(mu_);
  return raised_;
}

std::unique_ptr<WakeSignal> WakeSignal::Create() { return std::make_unique<Win32WakeSignal>(); }

// ---- directory watch ----

std::unique_ptr<DirectoryWatch> DirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                     std::vector<DirectoryProblem>* problems) {
  return Win32DirectoryWatch::Open(options, problems);
}

Win32DirectoryWatch::Win32DirectoryWatch(const DirectoryWatchOptions& options)
    : subTree_(options.subTree),
      flags_(options.notifyFlags),
      readFlags_(flags_),
      filter_(options.folderFilter),
      io_(std::make_unique<IoBlock>()) {
  // A picture is kept when names are watched; it needs the folder names to follow the tree.
  const bool files = (flags_ & FILE_NOTIFY_CHANGE_FILE_NAME) != 0;
  const bool folders = (flags_ & FILE_NOTIFY_CHANGE_DIR_NAME) != 0;
  if (files || folders) {
    picture_ = std::make_unique<Win32TreePicture>(options.directory, subTree_, files, folders);
    readFlags_ |= FILE_NOTIFY_CHANGE_DIR_NAME;
  }
}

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
  // Entries made from a little before the first read on may have been reported by no record
  // when changes are lost before the picture is finished (file times are coarse on some drives).
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t t = std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  constexpr std::uint64_t kMargin = 2 * 10'000'000ull;  // 2 s in 100 ns units
  watch->openedAt_ = t > kMargin ? t - kMargin : 1;
  if (!watch->Arm()) return nullptr;
  return watch;
}

bool Win32DirectoryWatch::BuildPicture(const std::function<bool()>& stop, bool nothingMadeSinceOpen) {
  if (!picture_ || built_) return true;
  // Read after the first read is armed: what changes meanwhile comes as records.
  if (!picture_->Build(stop, nothingMadeSinceOpen ? 0 : openedAt_)) return false;
  built_ = true;
  builtAtRead_ = reads_;
  return true;
}

bool Win32DirectoryWatch::Arm() {
  // The buffer is zeroed before every read, as is the byte count.
  io_->overlapped = OVERLAPPED{};
  io_->bytesWritten = 0;
  std::memset(io_->buffer, 0, kBufferSize);
  const BOOL watchSubTree = subTree_ ? ~BOOL{0} : FALSE;
  pending_ = ReadDirectoryChangesW(directory_.get(), io_->buffer, kBufferSize, watchSubTree, readFlags_,
                                   &io_->bytesWritten, &io_->overlapped, nullptr) != FALSE;
  if (pending_) ++reads_;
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

bool Win32DirectoryWatch::Take(DirectoryBatch& batch) {
  const std::size_t n = std::min(out_.size(), kMaxBatchRecords);
  batch.records.assign(std::make_move_iterator(out_.begin()), std::make_move_iterator(out_.begin() + n));
  out_.erase(out_.begin(), out_.begin() + n);
  batch.overflow = overflow_;
  overflow_ = false;
  return !batch.records.empty() || batch.overflow;
}

void Win32DirectoryWatch::Completed(DWORD bytes) {
  const std::uint64_t read = reads_;
  decoded_.clear();
  if (bytes > 0) {
    DecodeRecords(io_->buffer, std::min<DWORD>(bytes, kBufferSize), decoded_);
    if (picture_) {
      picture_->Apply(decoded_);
      // The first read armed after the re-scan returned everything that happened during it.
      if (rescanUntil_ != 0 && read >= rescanUntil_) {
        picture_->ForgetRescan();
        rescanUntil_ = 0;
      }
      // Likewise the first read armed after the picture was finished.
      if (read > builtAtRead_) picture_->ForgetBorn();
    }
  } else {
    // More changed than the buffer could hold, and those records are lost.
    overflow_ = true;
    if (picture_) {
      // Armed before the tree is read, so that nothing changed during the reading is missed.
      if (!Arm()) ended_ = true;
      picture_->Rescan(decoded_);
      rescanUntil_ = reads_ + 1;
    }
  }
  SplitMovesAcrossFolders(decoded_);
  if (filter_)
    decoded_.erase(std::remove_if(decoded_.begin(), decoded_.end(),
                                  [this](const DirectoryRecord& r) { return LeftOut(r.name); }),
                   decoded_.end());
  out_.insert(out_.end(), std::make_move_iterator(decoded_.begin()), std::make_move_iterator(decoded_.end()));
  decoded_.clear();
}

bool Win32DirectoryWatch::LeftOut(const std::string& name) const {
  const std::string_view view(name);
  for (std::size_t sep = view.find('\\'); sep != std::string_view::npos; sep = view.find('\\', sep + 1))
    if (!filter_(view.substr(0, sep))) return true;
  return false;
}

DirectoryWatch::ReadResult Win32DirectoryWatch::Read(DirectoryBatch& batch, WakeSignal& wakeSignal) {
  batch.clear();
  if (picture_ && !built_) {
    // A large tree takes a while: a wake-up (a new folder, the end) breaks it off.
    auto& signal = static_cast<Win32WakeSignal&>(wakeSignal);
    if (!BuildPicture([&signal] { return signal.Raised(); })) {
      signal.Consume();
      return ReadResult::Woken;
    }
  }
  if (Take(batch)) return ReadResult::Batch;
  if (ended_) return ReadResult::Ended;
  auto& wake = static_cast<Win32WakeSignal&>(wakeSignal);
  for (;;) {
    // The next read is armed only now that the previous batch has been dealt with.
    if (!pending_ && !Arm()) {
      ended_ = true;
      return ReadResult::Ended;
    }
    if (!wake.Attach(port_.get())) {
      wake.Consume();
      return ReadResult::Woken;
    }
    DWORD n = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &n, &key, &ov, INFINITE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    wake.Detach();
    if (ov == &io_->overlapped && key == Key()) {
      // The read is over, whatever its outcome.
      pending_ = false;
      if (!ok && error != ERROR_NOTIFY_ENUM_DIR) {
        ended_ = true;
        return ReadResult::Ended;
      }
      Completed(ok ? n : 0);
      if (Take(batch)) return ReadResult::Batch;
      if (ended_) return ReadResult::Ended;
      continue;  // nothing for the caller in it: read on
    }
    if (!ov && key == 0 && ok) {
      wake.Consume();
      return ReadResult::Woken;
    }
    if (!ov) {
      // The wait itself failed: the port is gone.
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
