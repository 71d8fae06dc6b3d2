// SPDX-License-Identifier: GPL-3.0-or-later
// Links on the way to a watched folder on Windows (a junction or a symbolic link to a folder: the
// folder line itself, or a folder above it), and the reads let go of while the system still owns
// their buffers.
#include <cstdint>
#include <string>

#include "platform/win32/Win32DirectoryWatch.h"

namespace pv {

bool Win32DirectoryWatch::SameRoot() const {
  win32::UniqueHandle now(CreateFileW(win32::Widen(root_).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!now.valid() || !GetFileInformationByHandle(now.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.dwVolumeSerialNumber == rootVolume_ &&
         (std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) == rootIndex_;
}

void Win32DirectoryWatch::WatchLinksOnTheWay() {
  DropLinkWatches();
  // Every folder on the way, as written: "C:\a\b\" gives "C:\a" and "C:\a\b".
  for (std::size_t sep = root_.find_first_of("\\/"); sep != std::string::npos;
       sep = root_.find_first_of("\\/", sep + 1)) {
    const std::string path = root_.substr(0, sep);
    if (path.size() <= 2) continue;  // "C:", or the start of a "\\server\share" path
    const DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::string holder = root_.substr(0, root_.find_last_of("\\/", sep - 1) + 1);
    LinkWatch link;
    link.holder.reset(CreateFileW(win32::Widen(holder).c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    // (One that cannot be read leaves the link as the system followed it.)
    if (!link.holder.valid() || !CreateIoCompletionPort(link.holder.get(), port_.get(), LinkKey(), 0))
      continue;
    link.io = std::make_unique<IoBlock>();
    link.pending = ReadDirectoryChangesW(link.holder.get(), link.io->buffer, kBufferSize, FALSE,
                                         FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME,
                                         &link.io->bytesWritten, &link.io->overlapped, nullptr) != FALSE;
    if (link.pending) links_.push_back(std::move(link));
  }
}

void Win32DirectoryWatch::DropLinkWatches() {
  for (LinkWatch& link : links_) Retire(link.holder.get(), link.io, link.pending);
  links_.clear();
}

void Win32DirectoryWatch::Retire(HANDLE handle, std::unique_ptr<IoBlock>& io, bool& pending) {
  if (pending) {
    CancelIoEx(handle, &io->overlapped);
    retired_.push_back(std::move(io));
    io = std::make_unique<IoBlock>();
    pending = false;
  }
}

bool Win32DirectoryWatch::Retired(OVERLAPPED* ov) {
  for (auto it = retired_.begin(); it != retired_.end(); ++it) {
    if (&(*it)->overlapped != ov) continue;
    retired_.erase(it);
    return true;
  }
  return false;
}

}  // namespace pv
