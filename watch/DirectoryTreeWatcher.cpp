// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/DirectoryTreeWatcher.h"

#include "watch/DirectoryWorker.h"
#include "watch/PathText.h"

namespace pv {

// Keeps the settings of one watched tree and passes them to a DirectoryWorker, which runs only
// while the watcher is active and has a change handler. Setters store a value first and then tell
// the worker, if there is one. Start hands the stored settings to a new worker, so they can be
// made before or after activation. Notices come back through SayNotice, which drops repeats.
DirectoryTreeWatcher::DirectoryTreeWatcher(MainThread& mainThread) : DirectoryTreeWatcher(mainThread, {}) {}

DirectoryTreeWatcher::DirectoryTreeWatcher(MainThread& mainThread, DirectoryWatch::Opener opener)
    : watchedDir_(1, kNativeDelimiter),  // the root of the file system
      mainThread_(mainThread),
      opener_(std::move(opener)) {}

DirectoryTreeWatcher::~DirectoryTreeWatcher() {
  // The worker is asked to end and not waited for; it frees itself.
  if (worker_) worker_->Stop();
}

void DirectoryTreeWatcher::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // When turning off, the worker still exists and lets go of its open directory here, before Stop;
  // when turning on, there is none yet and this does nothing.
  ApplySettings();
  if (active_)
    Start();
  else
    Stop();
}

void DirectoryTreeWatcher::SetWatchedDir(const std::string& folder) {
  if (SameDirectoryText(folder, watchedDir_)) return;
  watchedDir_ = folder;
  ApplySettings();
}

void DirectoryTreeWatcher::SetWatchSubTree(bool watchSubTree) {
  if (watchSubTree == watchSubTree_) return;
  watchSubTree_ = watchSubTree;
  ApplySettings();
}

void DirectoryTreeWatcher::SetChangeFilter(const ChangeFilter& changes) {
  if (changes == changes_) return;
  changes_ = changes;
  ApplySettings();
}

void DirectoryTreeWatcher::SetIncludePath(bool includePath) {
  includePath_ = includePath;
  if (worker_) worker_->SetIncludePath(includePath);
}

void DirectoryTreeWatcher::SetFileMasks(const std::vector<std::string>& masks) {
  fileMasks_ = masks;
  PassMasksOn();
}

void DirectoryTreeWatcher::AddFileMask(const std::string& mask) {
  fileMasks_.push_back(mask);
  PassMasksOn();
}

void DirectoryTreeWatcher::SetFileMasksText(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "*.a\r\n\n*.b" gives "*.a", "" and "*.b": CR LF counts as one break, and an empty line in
    // between is kept. A break at the very end adds no further line.
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  fileMasks_ = std::move(lines);
  PassMasksOn();
}

void DirectoryTreeWatcher::ClearFileMasks() {
  fileMasks_.clear();
  PassMasksOn();
}

void DirectoryTreeWatcher::PassMasksOn() {
  // The worker copies the list during the call, and copies it again as each batch begins, so a
  // change made by a handler counts from the next batch.
  if (worker_) worker_->SetFileMasks(&fileMasks_);
}

void DirectoryTreeWatcher::SetOnChange(ChangeHandler handler) {
  onChange_ = std::move(handler);
  // A worker gets its change handler at creation, so a new handler needs a new worker. An empty
  // one stops the watching but leaves active_ set, and a later handler resumes it.
  if (onChange_ && active_)
    Start();
  else
    Stop();
  ApplySettings();
}

void DirectoryTreeWatcher::SetOnReading(ReadingHandler handler) {
  onReading_ = std::move(handler);
  if (worker_) worker_->SetOnReading(onReading_);
}

void DirectoryTreeWatcher::SetFolderFilter(FolderFilter filter) {
  folderFilter_ = std::move(filter);
  if (worker_) worker_->SetFolderFilter(folderFilter_);
  // Comes after the filter is handed over: the worker's raised filter version is what makes it
  // re-open with otherwise equal settings.
  ApplySettings();
}

void DirectoryTreeWatcher::ApplySettings() {
  if (!worker_) return;
  worker_->SetDirectory(watchedDir_, active_, watchSubTree_, changes_);
}

void DirectoryTreeWatcher::Start() {
  if (!onChange_) return;
  if (worker_) Stop();
  stopNoticeSaid_ = false;
  worker_ = DirectoryWorker::Create(this, onChange_, mainThread_, opener_);
  // Capturing a bare `this` works because Stop clears the worker's handlers on the main thread,
  // where notices are given too.
  worker_->SetOnNotice([this](DirectoryWorker::NoticeKind kind, const std::string& text) {
    using Kind = DirectoryWorker::NoticeKind;
    SayNotice(kind == Kind::Stopped     ? NoticeKind::Stopped
              : kind == Kind::Rescanned ? NoticeKind::Rescanned
              : kind == Kind::Gone || kind == Kind::Back || kind == Kind::Checked ||
                      kind == Kind::Unreachable || kind == Kind::Reachable
                  ? NoticeKind::Presence
                  : NoticeKind::Incomplete,
              text);
  });
  worker_->SetOnReading(onReading_);
  // Must precede SetDirectory, which opens the directory at once with the filter it has by then.
  worker_->SetFolderFilter(folderFilter_);
  worker_->SetDirectory(watchedDir_, active_, watchSubTree_, changes_);
  worker_->SetFileMasks(&fileMasks_);
  worker_->SetIncludePath(includePath_);
  worker_->Start();
}

void DirectoryTreeWatcher::Stop() {
  if (!worker_) return;
  worker_->Stop();
  // Drops only this reference; a worker still being served is kept alive by its own.
  worker_.reset();
}

void DirectoryTreeWatcher::SayNotice(NoticeKind kind, const std::string& text) {
  // A worker only speaks while it runs for this watcher, so the watcher is alive here. That the
  // tree is not watched whole is said once; that a worker stopped, once per worker; a re-scan
  // and the watched folder going or coming back every time, as it is news each time.
  if (kind != NoticeKind::Rescanned && kind != NoticeKind::Presence) {
    bool& said = kind == NoticeKind::Stopped ? stopNoticeSaid_ : noticeSaid_;
    if (said) return;
    said = true;
  }
  if (onNotice_) {
    // The handler may destroy this watcher and onNotice_ with it, so a copy is called and no
    // member is touched afterwards.
    const NoticeHandler onNotice = onNotice_;
    onNotice(text);
  }
}

}  // namespace pv
