// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DirectoryEvents.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/win32/Win32DirectoryWatch.h"

namespace pv {
namespace {

// A move between two folders of the tree is a removal and an addition, as Windows reports it;
// an implementation of the same calls that pairs its two halves as a rename (Wine does) is
// brought in line here. A change of name inside one folder stays a rename.
void SplitMovesAcrossFolders(std::vector<Win32Record>& records) {
  auto folderOf = [](const std::string& name) {
    const std::size_t sep = name.rfind('\\');
    return sep == std::string::npos ? std::string_view() : std::string_view(name).substr(0, sep);
  };
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i].action != FILE_ACTION_RENAMED_OLD_NAME ||
        records[i + 1].action != FILE_ACTION_RENAMED_NEW_NAME)
      continue;
    if (folderOf(records[i].name) != folderOf(records[i + 1].name)) {
      records[i].action = FILE_ACTION_REMOVED;
      records[i + 1].action = FILE_ACTION_ADDED;
    }
    ++i;
  }
}

}  // namespace

void Win32DirectoryWatch::ToChanges(const std::vector<Win32Record>& records,
                                    std::deque<DirectoryRecord>& out) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Win32Record& r = records[i];
    switch (r.action) {
      case FILE_ACTION_ADDED:
        out.push_back({ChangeKind::Added, r.name, {}});
        break;
      case FILE_ACTION_REMOVED:
        out.push_back({ChangeKind::Removed, r.name, {}});
        break;
      case FILE_ACTION_MODIFIED:
        out.push_back({ChangeKind::Modified, r.name, {}});
        break;
      case FILE_ACTION_RENAMED_OLD_NAME:
        if (i + 1 < records.size() && records[i + 1].action == FILE_ACTION_RENAMED_NEW_NAME) {
          out.push_back({ChangeKind::Renamed, r.name, records[i + 1].name});
          ++i;
        }
        break;
      default:  // a new name without its old one, or a code this program does not know
        break;
    }
  }
}

DWORD Win32DirectoryWatch::NotifyFilter(const ChangeFilter& changes) {
  DWORD bits = 0;
  if (changes.fileNames) bits |= FILE_NOTIFY_CHANGE_FILE_NAME;
  if (changes.folderNames) bits |= FILE_NOTIFY_CHANGE_DIR_NAME;
  if (changes.attributes) bits |= FILE_NOTIFY_CHANGE_ATTRIBUTES;
  if (changes.size) bits |= FILE_NOTIFY_CHANGE_SIZE;
  if (changes.lastWrite) bits |= FILE_NOTIFY_CHANGE_LAST_WRITE;
  if (changes.lastAccess) bits |= FILE_NOTIFY_CHANGE_LAST_ACCESS;
  if (changes.creationTime) bits |= FILE_NOTIFY_CHANGE_CREATION;
  if (changes.security) bits |= FILE_NOTIFY_CHANGE_SECURITY;
  return bits;
}

// ---- directory watch ----

// Each watch holds one handle of its own, closed with it: nothing to hurry.
void DirectoryWatch::EndAll() {}

std::unique_ptr<DirectoryWatch> DirectoryWatch::Open(const DirectoryWatchOptions& options,
                                                     std::vector<DirectoryProblem>* problems) {
  return Win32DirectoryWatch::Open(options, problems);
}

Win32DirectoryWatch::Win32DirectoryWatch(const DirectoryWatchOptions& options)
    : root_(options.directory),
      subTree_(options.subTree),
      flags_(NotifyFilter(options.changeFilter)),
      readFlags_(flags_),
      filter_(options.folderFilter),
      io_(std::make_unique<IoBlock>()),
      anchorIo_(std::make_unique<IoBlock>()) {
  if (root_.empty() || (root_.back() != '\\' && root_.back() != '/')) root_ += '\\';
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
  std::unique_ptr<Win32DirectoryWatch> watch(new Win32DirectoryWatch(options));
  // One port for the folder's reads and, while it is missing, those of the folder above it.
  watch->port_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!watch->port_.valid()) return nullptr;
  DWORD error = 0;
  if (watch->OpenRoot(&error)) return watch;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      // Not there now (or no folder, or not readable, or its drive or share not there): waited
      // for, without a word; whoever opened it knows what it named.
      watch->present_ = false;
      return watch;
    default:
      return nullptr;
  }
}

bool Win32DirectoryWatch::OpenRoot(DWORD* error) {
  // A file of that name is no folder to watch (the system would open it all the same).
  const DWORD attributes = GetFileAttributesW(win32::Widen(root_.substr(0, root_.size() - 1)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
    return false;
  }
  directory_.reset(CreateFileW(win32::Widen(root_).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!directory_.valid()) {
    *error = GetLastError();
    return false;
  }
  if (!CreateIoCompletionPort(directory_.get(), port_.get(), Key(), 0)) {
    *error = GetLastError();
    directory_.reset();
    return false;
  }
  // Entries made from a little before the first read on may have been reported by no record
  // when changes are lost before the picture is finished (file times are coarse on some drives).
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(directory_.get(), &info)) {
    rootVolume_ = info.dwVolumeSerialNumber;
    rootIndex_ = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t t = std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  constexpr std::uint64_t kMargin = 2 * 10'000'000ull;  // 2 s in 100 ns units
  openedAt_ = t > kMargin ? t - kMargin : 1;
  if (!Arm()) {
    *error = GetLastError();
    directory_.reset();
    return false;
  }
  WatchLinksOnTheWay();
  return true;
}

void Win32DirectoryWatch::GoMissing() {
  Retire(directory_.get(), io_, pending_);
  DropLinkWatches();
  directory_.reset();
  if (picture_) {
    picture_ =
        std::make_unique<Win32TreePicture>(root_, subTree_, (flags_ & FILE_NOTIFY_CHANGE_FILE_NAME) != 0,
                                           (flags_ & FILE_NOTIFY_CHANGE_DIR_NAME) != 0);
  }
  built_ = false;
  rescanUntil_ = 0;
  present_ = false;
  presentChange_ = false;
}

void Win32DirectoryWatch::ArmAnchor() {
  anchor_.reset();
  std::string above = root_.substr(0, root_.size() - 1);
  for (;;) {
    const std::size_t sep = above.find_last_of("\\/");
    if (sep == std::string::npos) return;
    above.resize(sep + 1);  // with its trailing backslash ("C:\\" for a drive)
    anchor_.reset(CreateFileW(win32::Widen(above).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (anchor_.valid()) break;
    if (above.size() <= 3) return;  // not even the drive: only a wake-up helps
    above.pop_back();
  }
  if (!CreateIoCompletionPort(anchor_.get(), port_.get(), AnchorKey(), 0)) {
    anchor_.reset();
    return;
  }
  anchorIo_->overlapped = OVERLAPPED{};
  anchorIo_->bytesWritten = 0;
  anchorPending_ = ReadDirectoryChangesW(anchor_.get(), anchorIo_->buffer, kBufferSize, FALSE,
                                         FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME |
                                             FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY,
                                         &anchorIo_->bytesWritten, &anchorIo_->overlapped, nullptr) != FALSE;
  if (!anchorPending_) anchor_.reset();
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
  if (anchorPending_ && anchor_.valid()) CancelIoEx(anchor_.get(), &anchorIo_->overlapped);
  DropLinkWatches();
  // Closing the handles also ends pending reads.
  directory_.reset();
  anchor_.reset();
  // The system still owns the buffers until it reports the end of their reads on the port.
  while (pending_ || anchorPending_ || !retired_.empty()) {
    DWORD n = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &n, &key, &ov, 10000);
    if (ov == &io_->overlapped) {
      pending_ = false;
    } else if (ov == &anchorIo_->overlapped) {
      anchorPending_ = false;
    } else if (ov && Retired(ov)) {
    } else if (!ok && !ov) {
      // No word from the system: leave the buffers to it rather than free memory it may write.
      if (pending_) static_cast<void>(io_.release());
      if (anchorPending_) static_cast<void>(anchorIo_.release());
      for (auto& io : retired_) static_cast<void>(io.release());
      break;
    }
  }
  pending_ = anchorPending_ = false;
}

bool Win32DirectoryWatch::Take(DirectoryBatch& batch) {
  const std::size_t n = std::min(out_.size(), kMaxBatchRecords);
  batch.records.assign(std::make_move_iterator(out_.begin()), std::make_move_iterator(out_.begin() + n));
  out_.erase(out_.begin(), out_.begin() + n);
  batch.overflow = overflow_;
  overflow_ = false;
  batch.present = presentChange_;
  presentChange_.reset();
  return !batch.records.empty() || batch.overflow || batch.present;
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
                                  [this](const Win32Record& r) { return LeftOut(r.name); }),
                   decoded_.end());
  ToChanges(decoded_, out_);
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
  auto& wake = static_cast<Win32WakeSignal&>(wakeSignal);
  for (;;) {
    if (present_ && picture_ && !built_) {
      // A large tree takes a while: a wake-up (a new folder, the end) breaks it off.
      if (!BuildPicture([&wake] { return wake.Raised(); })) {
        wake.Consume();
        return ReadResult::Woken;
      }
    }
    if (Take(batch)) return ReadResult::Batch;
    if (ended_) return ReadResult::Ended;
    if (present_) {
      // The next read is armed only now that the previous batch has been dealt with.
      if (!pending_ && !Arm()) {
        GoMissing();
        continue;
      }
    } else {
      // Waiting for the folder: is it there now? Otherwise the folder above it is read.
      DWORD error = 0;
      if (OpenRoot(&error)) {
        present_ = true;
        presentChange_ = true;
        continue;
      }
      if (!anchorPending_) ArmAnchor();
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
        // The folder went (or its share): waited for from now on.
        GoMissing();
        continue;
      }
      Completed(ok ? n : 0);
      continue;  // what it brought is taken at the top
    }
    if (ov == &anchorIo_->overlapped && key == AnchorKey()) {
      // Something changed where the folder would be (or the folder above went): look again.
      anchorPending_ = false;
      anchor_.reset();
      continue;
    }
    if (ov && Retired(ov)) continue;  // a read ended before, now reported over
    if (key == LinkKey()) {
      for (LinkWatch& link : links_)
        if (ov == &link.io->overlapped) link.pending = false;
      // A name changed where a link on the way is: where does the path lead now? Elsewhere: the
      // folder opened is let go of, as one that went, and the path is followed again (at the
      // top). The same folder: the links are read again (a link made further up, perhaps).
      if (present_ && !SameRoot())
        GoMissing();
      else if (present_)
        WatchLinksOnTheWay();
      continue;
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
    // A packet that is neither of the reads nor the wake-up: not ours to act on.
  }
}

void Win32DirectoryWatch::DecodeRecords(const unsigned char* buffer, std::size_t bytes,
                                        std::vector<Win32Record>& out) {
  constexpr std::size_t kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  std::size_t at = 0;
  while (at + kHeader <= bytes) {
    FILE_NOTIFY_INFORMATION info;
    std::memcpy(&info, buffer + at, kHeader);
    const std::size_t nameBytes = info.FileNameLength;
    if (nameBytes > bytes - at - kHeader) break;
    std::wstring name(nameBytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer + at + kHeader, name.size() * sizeof(wchar_t));
    out.push_back({info.Action, win32::Narrow(name)});
    if (info.NextEntryOffset == 0) break;
    at += info.NextEntryOffset;
  }
}

}  // namespace pv
