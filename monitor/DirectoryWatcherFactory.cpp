// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's watchers on the real directory watcher component.
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/WinText.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <memory>

#include "monitor/WatcherFactory.h"
#include "platform/MainThread.h"
#include "watch/DirectoryTreeWatcher.h"

namespace pv {
namespace {

class RealWatcher : public RunningWatcher {
 public:
  explicit RealWatcher(std::unique_ptr<DirectoryTreeWatcher> w) : watcher_(std::move(w)) {}

 private:
  std::unique_ptr<DirectoryTreeWatcher> watcher_;
};

class RealWatcherFactory : public WatcherFactory {
 public:
  explicit RealWatcherFactory(MainThread& mainThread) : mainThread_(mainThread) {}

  FolderState Inspect(const std::string& folder) const override {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(win32::Widen(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderState::Folder : FolderState::NotAFolder;
#else
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
      return errno == EACCES ? FolderState::Unreadable : FolderState::Missing;
    if (!S_ISDIR(st.st_mode)) return FolderState::NotAFolder;
    // Its names must be readable, and it must be entered, to be watched.
    return access(folder.c_str(), R_OK | X_OK) == 0 ? FolderState::Folder : FolderState::Unreadable;
#endif
  }

  std::unique_ptr<RunningWatcher> Start(const WatcherSettings& s, ChangeHandler onChange,
                                        NoticeHandler onNotice, ReadingHandler onReading) override {
    auto w = std::make_unique<DirectoryTreeWatcher>(mainThread_);
    w->SetWatchedDir(s.watchedDir);
    w->SetIncludePath(s.includePath);
    w->SetWatchSubTree(s.watchSubTree);
    w->SetChangeFilter(s.changeFilter);
    if (onNotice) w->SetOnNotice(std::move(onNotice));
    if (onReading) w->SetOnReading(std::move(onReading));
    if (s.folderFilter) w->SetFolderFilter(s.folderFilter);
    w->SetOnChange([handler = std::move(onChange)](DirectoryTreeWatcher*, ChangeKind kind,
                                                   const std::string& f1,
                                                   const std::string& f2) { handler(kind, f1, f2); });
    w->SetActive(true);
    return std::make_unique<RealWatcher>(std::move(w));
  }

 private:
  MainThread& mainThread_;
};

}  // namespace

std::unique_ptr<WatcherFactory> MakeDirectoryWatcherFactory(MainThread& mainThread) {
  return std::make_unique<RealWatcherFactory>(mainThread);
}

}  // namespace pv
