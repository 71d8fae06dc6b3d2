// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/FileSystemWatcher.h"

#include "watch/ShellChangeThread.h"
#include "watch/WatchCommon.h"

namespace pv {

// Keeps the settings of one watched tree and hands them to a worker that does the watching. The
// worker exists only while the watcher is active and has a handler. Setters store their value
// first and pass it on if there is a worker, so what is set while stopped takes effect at the next
// Start. Settings that decide what is opened go through Change, which can re-open the directory;
// masks and the path style go to the worker directly.
TFileSystemWatcher::TFileSystemWatcher(MainThread& mainThread) : TFileSystemWatcher(mainThread, {}) {}

// An empty opener is passed on as it is; the worker then uses DirectoryWatch::Open.
TFileSystemWatcher::TFileSystemWatcher(MainThread& mainThread, TWatchOpener opener)
    : FMainThread(mainThread), FOpener(std::move(opener)) {
  FActive = false;
  FWatchedDir = std::string(1, kNativeDelimiter);  // the root of the file system
  FFilters = TNotifyFilters{nfFileNameChange, nfDirNameChange};
  FWatchSubTree = true;
  FFileMasks = {"*.*"};
  FIncludePath = false;
  FOnChange = nullptr;
}

TFileSystemWatcher::~TFileSystemWatcher() {
  // The worker is asked to end and not waited for; it frees itself.
  if (FThread) FThread->Terminate();
}

void TFileSystemWatcher::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  // Matters when switching off: the worker is told it is inactive and closes its directory before
  // Stop lets it go. When switching on there is no worker yet, and Start passes the settings.
  Change();
  if (FActive)
    Start();
  else
    Stop();
}

void TFileSystemWatcher::SetWatchedDir(const std::string& Value) {
  if (SameDirectoryText(Value, FWatchedDir)) return;
  FWatchedDir = Value;
  Change();
}

void TFileSystemWatcher::SetWatchSubTree(bool Value) {
  if (Value == FWatchSubTree) return;
  FWatchSubTree = Value;
  Change();
}

void TFileSystemWatcher::SetNotifyFilters(TNotifyFilters Value) {
  if (Value == FFilters) return;
  FFilters = Value;
  Change();
}

// Affects only how names are reported, so the directory is not opened again.
void TFileSystemWatcher::SetIncludePath(bool Value) {
  FIncludePath = Value;
  if (FThread) FThread->SetIncludePath(Value);
}

void TFileSystemWatcher::SetFileMasks(const std::vector<std::string>& Value) {
  FFileMasks = Value;
  OnFileMasksChange();
}

void TFileSystemWatcher::AddFileMask(const std::string& Mask) {
  FFileMasks.push_back(Mask);
  OnFileMasksChange();
}

// "*.pdf\r\n\r\n*.doc" gives "*.pdf", "" and "*.doc": a blank line is kept as an empty mask, while
// a line break at the very end adds none.
void TFileSystemWatcher::SetFileMasksText(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    lines.push_back(Text.substr(start, i - start));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) lines.push_back(Text.substr(start));
  FFileMasks = std::move(lines);
  OnFileMasksChange();
}

// An empty list does not silence the watcher: the worker then matches names against "*.*".
void TFileSystemWatcher::ClearFileMasks() {
  FFileMasks.clear();
  OnFileMasksChange();
}

void TFileSystemWatcher::OnFileMasksChange() {
  // The worker copies the list, and takes a further copy at the start of a batch, so a handler
  // that changes the masks affects the next batch, not the current one.
  if (FThread) FThread->SetFileMasks(&FFileMasks);
}

void TFileSystemWatcher::SetOnChange(TFileDealMethod Value) {
  FOnChange = std::move(Value);
  // The worker receives its handler at creation, so a new handler on an active watcher means a new
  // worker; Start stops the old one.
  if (FOnChange && FActive)
    Start();
  else
    Stop();
  Change();
}

void TFileSystemWatcher::SetOnReading(TReadingEvent Value) {
  FOnReading = std::move(Value);
  if (FThread) FThread->SetOnReading(FOnReading);
}

void TFileSystemWatcher::SetFolderFilter(FolderFilter Value) {
  FFolderFilter = std::move(Value);
  // Has to come before Change: it raises the worker's filter version, without which unchanged
  // directory options would be taken as nothing to do.
  if (FThread) FThread->SetFolderFilter(FFolderFilter);
  Change();
}

std::uint32_t TFileSystemWatcher::NotifyOptionFlags() const {
  // Indexed by the filter's ordinal. A plain shift would not do, as the last entry skips a bit:
  // nfSecurityChange, ordinal 7, is 0x100 and not 0x80. File names and last writes together give
  // 0x1 | 0x10 = 0x11.
  static constexpr std::uint32_t kBits[8] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100};
  std::uint32_t flags = 0;
  for (int f = nfFileNameChange; f <= nfSecurityChange; ++f)
    if (FFilters.has(static_cast<TNotifyFilter>(f))) flags |= kBits[f];
  return flags;
}

void TFileSystemWatcher::Change() {
  if (!FThread) return;
  FThread->SetDirectoryOptions(FWatchedDir, FActive, FWatchSubTree, NotifyOptionFlags());
}

void TFileSystemWatcher::Start() {
  if (!FOnChange) return;
  if (FThread) Stop();
  // Each worker may report its own stop once; FNoticeSaid is left alone, as it counts for the
  // watcher's whole life.
  FStopNoticeSaid = false;
  FThread = TShellChangeThread::Create(this, FOnChange, FMainThread, FOpener);
  // Capturing this holds because Stop and the destructor call Terminate, which drops this
  // callback.
  FThread->SetOnNotice([this](TShellChangeThread::TNoticeKind kind, const std::string& text) {
    using Kind = TShellChangeThread::TNoticeKind;
    SayNotice(kind == Kind::Stopped                      ? NoticeKind::Stopped
              : kind == Kind::Rescanned                  ? NoticeKind::Rescanned
              : kind == Kind::Gone || kind == Kind::Back ? NoticeKind::Presence
                                                         : NoticeKind::Incomplete,
              text);
  });
  FThread->SetOnReading(FOnReading);
  // The filter goes in before SetDirectoryOptions, which opens the directory with it. Resume comes
  // last, so the worker handles no batch before its masks and path style are set.
  FThread->SetFolderFilter(FFolderFilter);
  FThread->SetDirectoryOptions(FWatchedDir, FActive, FWatchSubTree, NotifyOptionFlags());
  FThread->SetFileMasks(&FFileMasks);
  FThread->SetIncludePath(FIncludePath);
  FThread->Resume();
}

void TFileSystemWatcher::Stop() {
  if (!FThread) return;
  FThread->Terminate();
  // Gives up only this reference; a worker in the middle of a turn holds its own until it ends.
  FThread.reset();
}

void TFileSystemWatcher::SayNotice(NoticeKind kind, const std::string& text) {
  // A thread only speaks while it runs for this watcher, so the watcher is alive here. That the
  // tree is not watched whole is said once; that a worker stopped, once per worker; a re-scan
  // and the watched folder going or coming back every time, as it is news each time.
  if (kind != NoticeKind::Rescanned && kind != NoticeKind::Presence) {
    bool& said = kind == NoticeKind::Stopped ? FStopNoticeSaid : FNoticeSaid;
    if (said) return;
    said = true;
  }
  if (FOnNotice) {
    // The copy keeps the function alive while it runs, even if the handler replaces FOnNotice or
    // destroys the watcher.
    const TNoticeEvent onNotice = FOnNotice;
    onNotice(text);
  }
}

}  // namespace pv
