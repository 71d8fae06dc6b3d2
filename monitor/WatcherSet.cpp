// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/WatcherSet.h"

#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "config/AppFolder.h"
#include "config/LineList.h"
#include "config/SettingsFiles.h"
#include "monitor/PathParts.h"
#include "platform/Dialogs.h"
#include "platform/PathKind.h"

namespace pv {
namespace {

bool IsFullPath(const std::string& line) {
#ifdef _WIN32
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (line.size() >= 3 && alpha(line[0]) && line[1] == ':' && (line[2] == '\\' || line[2] == '/'))
    return true;
  return !line.empty() && (line[0] == '\\' || line[0] == '/');
#else
  return !line.empty() && line[0] == '/';
#endif
}

}  // namespace

WatcherSet::WatcherSet(Timers& timers, WatcherFactory& factory, MonitorView& view, const PathRules& rules,
                       WatchedChange onChange)
    : timers_(timers), factory_(factory), view_(view), rules_(rules), onChange_(std::move(onChange)) {}

WatcherSet::~WatcherSet() { Release(); }

std::string WatcherSet::DefaultFolder() { return UserHomeFolder(); }

std::string WatcherSet::FolderLineProblem(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) return "（其中有换行）";
  if (!IsFullPath(line)) return "（不是完整的文件夹路径）";
  return std::string();
}

bool WatcherSet::Start() {
  std::vector<std::unique_ptr<RunningWatcher>> started;
  if (!StartInto(started)) return false;
  watchers_ = std::move(started);
  return true;
}

bool WatcherSet::StartInto(std::vector<std::unique_ptr<RunningWatcher>>& out) {
  std::vector<std::string> folders;
  const std::string dirIni = ApplicationFolder() + "dir.ini";
  if (FileExists(dirIni)) {
    LineList list;
    list.LoadFromFile(dirIni);
    folders = std::move(list.items);
  } else {
    folders.push_back(DefaultFolder());
  }
  if (folders.empty()) return false;

  // Lines a watcher cannot take are named, never passed over without a word; so are folders that
  // are not there, are no folders or cannot be read, which are watched as soon as they can be. A
  // line that repeats one before it (the same folder, with or without a trailing delimiter) adds
  // nothing: a second watcher of the same tree would judge every change twice.
  std::string refused;
  std::size_t refusedCount = 0;
  std::vector<std::string> toWatch;
  std::unordered_set<std::string> seen;
  for (const auto& folder : folders) {
    if (folder.empty() || !seen.insert(WithDelimiter(folder)).second) continue;
    std::string why = FolderLineProblem(folder);
    if (why.empty()) {
      toWatch.push_back(folder);
      switch (factory_.Inspect(folder)) {
        case FolderState::Folder:
          break;
        case FolderState::Missing:
          why = "（文件夹不存在）";
          break;
        case FolderState::NotAFolder:
          why = "（不是文件夹）";
          break;
        case FolderState::Unreadable:
          why = "（无法读取）";
          break;
      }
    }
    if (why.empty()) continue;
    if (refusedCount++ == 0) refused = "“" + folder + "”" + why;
  }
  std::string status;
  if (refusedCount)
    status = "目录监视不完整：未能监视 " + refused +
             (refusedCount > 1 ? "，另有 " + std::to_string(refusedCount - 1) + " 行同样未能监视" : "");
  // With no extension that a file could have, nothing is ever listed: say where to add one.
  if (!rules_.HasUsableExtension()) status += std::string(status.empty() ? "" : "；") + kNoExtensionsHint;
  if (!status.empty()) SetStatus(status);

  // Every name is reported (the path rules judge extensions); names, and writes: a new file is
  // listed once it is complete.
  WatcherSettings settings;
  settings.includePath = true;
  settings.watchSubTree = true;
  settings.changeFilter = ChangeFilter{.fileNames = true, .lastWrite = true};

  const std::uint64_t gen = generation_;
  EndReading(false);
  readings_.clear();
  activeReadings_ = 0;
  readingsEnded_ = 0;
  // A folder whose watcher cannot start (the system's limits reached, say) costs only itself.
  std::string firstFailure;
  std::size_t failures = 0;
  for (const auto& folder : toWatch) {
    settings.watchedDir = folder;
    settings.folderFilter = rules_.LeftOutFolders(folder);
    const std::size_t index = readings_.size();
    readings_.emplace_back();
    try {
      out.push_back(factory_.Start(
          settings,
          [this, gen, folder](ChangeKind kind, const std::string& path, const std::string& newPath) {
            if (gen == generation_) onChange_(kind, path, newPath, folder);
          },
          [this, gen](const std::string& text) {
            if (gen == generation_) SetStatus(text);
          },
          [this, gen, index](std::size_t read, bool done) {
            if (gen == generation_) OnReading(index, read, done);
          }));
    } catch (const std::exception& e) {
      readings_.pop_back();
      if (failures++ == 0) firstFailure = "无法监听文件夹“" + folder + "”：" + e.what();
    }
  }
  if (failures) {
    std::string text = firstFailure;
    if (failures > 1) text += "（另有 " + std::to_string(failures - 1) + " 个文件夹也无法监听）";
    if (out.empty()) throw std::runtime_error(text);
    ReportProblem(text);
  }
  return true;
}

void WatcherSet::Release() {
  ++generation_;
  auto released = std::move(watchers_);
  watchers_.clear();
  released.clear();
  EndReading(false);
}

// ---- the reading of the trees after a start ---------------------------------------------------

std::size_t WatcherSet::FoldersRead() const {
  std::size_t n = 0;
  for (const auto& r : readings_) n += r.folders;
  return n;
}

void WatcherSet::SetStatus(const std::string& text) {
  if (readingShown_)
    panelBefore_ = text;
  else
    view_.SetStatusText(text);
}

void WatcherSet::OnReading(std::size_t watcher, std::size_t folders, bool done) {
  if (watcher >= readings_.size()) return;
  Reading& r = readings_[watcher];
  r.folders = folders;
  if (done) {
    ++readingsEnded_;
    if (r.active) --activeReadings_;
    r.active = false;
  } else if (!r.active) {
    r.active = true;
    ++activeReadings_;
  }
  if (activeReadings_ == 0) {
    EndReading(true);
    return;
  }
  ShowReading();
}

void WatcherSet::ShowReading() {
  const auto now = timers_.now();
  if (readingShown_ && now - readingWritten_ < kReadingStatusEvery) {
    if (!readingTimer_) {
      const auto left = readingWritten_ + kReadingStatusEvery - now;
      readingTimer_ = timers_.singleShot(std::chrono::ceil<Millis>(left), [this] {
        readingTimer_ = 0;
        if (activeReadings_) WriteReading();
      });
    }
    return;
  }
  WriteReading();
}

void WatcherSet::WriteReading() {
  const std::string now = view_.StatusText();
  if (!readingShown_) {
    panelBefore_ = now;
    readingShown_ = true;
  } else if (now != readingText_) {
    panelBefore_ = now;  // written by someone else meanwhile: that is what comes back
  }
  readingText_ = kReadingStatus + std::to_string(FoldersRead()) + " 个";
  readingWritten_ = timers_.now();
  view_.SetStatusText(readingText_);
}

void WatcherSet::EndReading(bool restore) {
  if (readingTimer_) timers_.cancel(readingTimer_);
  readingTimer_ = 0;
  if (!readingShown_) return;
  readingShown_ = false;
  if (restore && view_.StatusText() == readingText_) view_.SetStatusText(panelBefore_);
}

}  // namespace pv
