// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/NewFileMonitor.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <utility>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "config/LineList.h"
#include "config/SettingsFiles.h"
#include "monitor/PathParts.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/PathKind.h"
#include "platform/Random.h"

namespace pv {
namespace {

constexpr char kDelim = kPathDelimiter;

// Path texts that leave a change out, and whether each is searched in the folder part only.
struct PathFilter {
  const char* text;
  bool folderOnly;
};
constexpr PathFilter kPathFilters[] = {
    {"RECYCLE", true},      {"QQFILES", true},  {"WeChat", false}, {"AppData", false},
    {"programdata", false}, {"windows", false}, {"~", false},
};

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

#ifndef _WIN32
// A folder component that marks a hidden folder or a trash folder of a mounted volume.
bool HiddenComponent(std::string_view name) { return name.size() > 1 && name[0] == '.' && name != ".."; }

// Whether a path (relative, or the part of one from `from` on) holds a hidden folder component.
bool HasHiddenComponent(std::string_view path, std::size_t from = 0) {
  std::size_t start = from;
  while (start < path.size()) {
    std::size_t end = path.find(kDelim, start);
    if (end == std::string::npos) end = path.size();
    if (HiddenComponent(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}
#endif

// A folder-list entry with its trailing delimiter, as its watcher reports paths below it.
std::string WithDelimiter(const std::string& folder) {
  if (folder.empty() || folder.back() == kDelim) return folder;
  return folder + kDelim;
}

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

LocalClock SystemLocalClock() {
  return [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  };
}

namespace {

class SystemFacts : public FileFacts {
 public:
  WriteState Writer(const std::string& path) override { return FileWriteState(path); }
  long long Size(const std::string& path) override { return FileSize(path); }
};

}  // namespace

FileFacts& SystemFileFacts() {
  static SystemFacts facts;
  return facts;
}

TNewFileMonitor::TNewFileMonitor(Timers& timers, WatcherFactory& watchers, MonitorView& view, Shell& shell,
                                 LocalClock clock, FileFacts& facts)
    : timers_(timers),
      factory_(watchers),
      view_(view),
      shell_(shell),
      clock_(std::move(clock)),
      facts_(facts) {
  std::string dataHome = EnvOrEmpty("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome[0] != kDelim) {
    std::string home = DefaultFolder();
    dataHome = home + (home.empty() || home.back() != kDelim ? "/" : "") + ".local/share";
  }
  while (dataHome.size() > 1 && dataHome.back() == kDelim) dataHome.pop_back();
  trashPrefix_ = dataHome + "/Trash/";
}

TNewFileMonitor::~TNewFileMonitor() {
  Shutdown();
  list_.SetObserver(nullptr);
}

void TNewFileMonitor::Shutdown() {
  CancelPending();
  ReleaseWatchers();
  EndReading(false);
}

void TNewFileMonitor::SetExtensions(std::vector<std::string> lstExt) {
  lstExt_ = std::move(lstExt);
  extFolded_.clear();
  for (const auto& e : lstExt_) extFolded_.insert(UpperCase(e));
}

std::string TNewFileMonitor::DefaultFolder() {
#ifdef _WIN32
  return "c:\\";
#else
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
#endif
}

// ---- start and stop --------------------------------------------------------------------------

void TNewFileMonitor::BtnMonitorClick() {
  if (monitoring_) return;  // only reachable while stopped
  std::vector<std::unique_ptr<RunningWatcher>> started;
  bool ok = false;
  try {
    ok = AddWatcher(started);
  } catch (const std::exception& e) {
    // An unreadable dir.ini, or not one folder could be watched: say why (at start-up once, with
    // the other start-up problems), stay stopped; the watchers made so far go again.
    started.clear();
    ReportProblem(e.what());
    return;
  }
  if (!ok) {
    dialogs().Message(kNoFoldersMessage);
    return;
  }
  watchers_ = std::move(started);
  monitoring_ = true;
  view_.SetMonitorButtonEnabled(false);
  view_.SetStopButtonEnabled(true);
}

bool TNewFileMonitor::AddWatcher(std::vector<std::unique_ptr<RunningWatcher>>& out) {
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
  if (!HasUsableExtension()) status += std::string(status.empty() ? "" : "；") + kNoExtensionsHint;
  if (!status.empty()) SetStatus(status);

  WatcherSettings settings;
  settings.includePath = true;
  settings.watchSubTree = true;
  // Names, and writes: a new file is listed once it is complete.
  settings.changeFilter = ChangeFilter{.fileNames = true, .lastWrite = true};
  for (const auto& e : lstExt_) settings.addedMasks.push_back("*." + e);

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
    settings.folderFilter = LeftOutFolders(folder);
    const std::size_t index = readings_.size();
    readings_.emplace_back();
    try {
      out.push_back(factory_.Start(
          settings,
          [this, gen, folder](ChangeKind op, const std::string& f1, const std::string& f2) {
            if (gen == generation_) MyWatcherOnChange(op, f1, f2, folder);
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

void TNewFileMonitor::btnStopClick() {
  view_.SetMonitorButtonEnabled(true);
  view_.SetStopButtonEnabled(false);
  CancelPending();
  ReleaseWatchers();
  EndReading(false);
  view_.SetStatusText(kStoppedStatus);
}

bool TNewFileMonitor::HasUsableExtension() const {
  // An extension is the text after the last "." of a name: it holds no "." and no delimiter, and
  // is more than blanks and control characters.
  for (const auto& e : lstExt_) {
    if (e.find_first_of("./\\") != std::string::npos) continue;
    for (unsigned char c : e)
      if (c > ' ') return true;
  }
  return false;
}

std::string TNewFileMonitor::FolderLineProblem(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) return "（其中有换行）";
  if (!IsFullPath(line)) return "（不是完整的文件夹路径）";
  return std::string();
}

FolderFilter TNewFileMonitor::LeftOutFolders(const std::string& watchedDir) const {
#ifdef _WIN32
  (void)watchedDir;
  return nullptr;
#else
  // Hidden folders and the trash below the watched folder; not the watched folder's own path.
  return [root = WithDelimiter(watchedDir), trash = trashPrefix_](std::string_view rel) {
    if (HasHiddenComponent(rel)) return false;
    const bool isTrash = root.size() + rel.size() + 1 == trash.size() &&
                         trash.compare(0, root.size(), root) == 0 &&
                         trash.compare(root.size(), rel.size(), rel) == 0;
    return !isTrash;
  };
#endif
}

// ---- the reading of the trees after a start ---------------------------------------------------

std::size_t TNewFileMonitor::FoldersRead() const {
  std::size_t n = 0;
  for (const auto& r : readings_) n += r.folders;
  return n;
}

void TNewFileMonitor::SetStatus(const std::string& text) {
  if (readingShown_)
    panelBefore_ = text;
  else
    view_.SetStatusText(text);
}

void TNewFileMonitor::OnReading(std::size_t watcher, std::size_t folders, bool done) {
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

void TNewFileMonitor::ShowReading() {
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

void TNewFileMonitor::WriteReading() {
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

void TNewFileMonitor::EndReading(bool restore) {
  if (readingTimer_) timers_.cancel(readingTimer_);
  readingTimer_ = 0;
  if (!readingShown_) return;
  readingShown_ = false;
  if (restore && view_.StatusText() == readingText_) view_.SetStatusText(panelBefore_);
}

void TNewFileMonitor::ReleaseWatchers() {
  ++generation_;
  monitoring_ = false;
  auto released = std::move(watchers_);
  watchers_.clear();
  released.clear();
}

void TNewFileMonitor::CancelPending() {
  checks_ = {};
  arrivals_.clear();
  justGone_.clear();
  partials_.clear();
  partialFolders_.clear();
  departed_.clear();
  departedOrder_.clear();
  if (judgeTimer_) timers_.cancel(judgeTimer_);
  judgeTimer_ = 0;
}

// ---- judging a change ------------------------------------------------------------------------

bool TNewFileMonitor::ExtensionListed(const std::string& path) const {
  return extFolded_.count(UpperCase(FileExtension(path))) != 0;
}

bool TNewFileMonitor::Candidate(const std::string& path, const std::string& watchedDir) const {
  return !path.empty() && ExtensionListed(path) && !PathFiltered(path, FolderPart(path), watchedDir);
}

void TNewFileMonitor::MyWatcherOnChange(ChangeKind FileOperation, const std::string& FileName1,
                                        const std::string& FileName2, const std::string& watchedDir) {
  // Taken in the order of the reports: what a file went through (made, written, closed, renamed,
  // removed) decides whether and when it is listed.
  const auto now = timers_.now();
  // A move between two folders comes as the removal from the one right before the addition to the
  // other: a file still to be listed that moves is listed where it went, not where it was.
  const std::string gone = std::exchange(justGone_, std::string());
  switch (FileOperation) {
    case ChangeKind::Added:
      if (!gone.empty() && NamePart(gone) == NamePart(FileName1)) arrivals_.erase(gone);
      if (Candidate(FileName1, watchedDir))
        Arrive(FileName1, watchedDir, false, now);
      else
        PartialCame(FileName1);
      break;
    case ChangeKind::Renamed:
      PartialWent(FileName1);
      Renamed(FileName1, FileName2, watchedDir, now);
      if (!Candidate(FileName2, watchedDir)) PartialCame(FileName2);
      break;
    case ChangeKind::Removed:
      PartialWent(FileName1);
      Gone(FileName1, watchedDir, now);
      break;
    case ChangeKind::Modified:
      if (auto it = arrivals_.find(FileName1); it != arrivals_.end()) {
        it->second.lastChange = now;
        it->second.completed = false;
        it->second.renamed = false;
      }
      break;
    case ChangeKind::Completed:
      if (auto it = arrivals_.find(FileName1); it != arrivals_.end()) {
        it->second.completed = true;
        if (it->second.judged) ScheduleCheck(FileName1, it->second, now);
      }
      break;
  }
}

void TNewFileMonitor::Arrive(const std::string& path, const std::string& watchedDir, bool renamed,
                             Clock::time_point now) {
  // Saved anew in place of a file that just went (through a temporary name, or removed and made
  // again): not a new file.
  if (ReplacesDeparted(path, now)) return;
  auto [it, fresh] = arrivals_.try_emplace(path);
  Arrival& a = it->second;
  a.lastChange = now;
  a.removed = false;
  if (fresh) {
    a.watchedDir = watchedDir;
    a.firstSeen = now;
    a.renamed = renamed;
    a.forced = arrivals_.size() > kMaxArrivals;
    ScheduleCheck(path, a, now + Millis(RandomInRange(300, 500)));
    return;
  }
  // The same name again: made anew (it starts over), or the whole file renamed over its
  // placeholder (complete).
  if (renamed) {
    a.renamed = true;
    if (a.judged) ScheduleCheck(path, a, now);
  } else {
    a.completed = false;
    a.renamed = false;
  }
}

void TNewFileMonitor::Renamed(const std::string& from, const std::string& to, const std::string& watchedDir,
                              Clock::time_point now) {
  if (auto it = arrivals_.find(from); it != arrivals_.end()) {
    // A file still arriving, renamed: it goes on arriving under its new name when that is listed
    // (in place of an arrival there that the rename replaced).
    Arrival a = std::move(it->second);
    arrivals_.erase(it);
    const auto there = arrivals_.find(to);
    if (Candidate(to, watchedDir) && (there == arrivals_.end() || there->second.removed)) {
      Arrival& moved = arrivals_[to] = std::move(a);
      moved.lastChange = now;
      ScheduleCheck(to, moved, moved.judged ? now : now + Millis(RandomInRange(300, 500)));
    }
    return;
  }
  if (Candidate(from, watchedDir)) Departed(from, now);
  // A name that takes a listed extension by a rename is new; one that had a listed extension
  // already (the user renaming a listed file) is not.
  if (Candidate(to, watchedDir) && !ExtensionListed(from)) Arrive(to, watchedDir, true, now);
}

void TNewFileMonitor::Gone(const std::string& path, const std::string& watchedDir, Clock::time_point now) {
  if (auto it = arrivals_.find(path); it != arrivals_.end()) {
    Arrival& a = it->second;
    if (a.completed || a.renamed) {
      // Gone before it was listed: a scratch file, or one moved on (its addition elsewhere comes
      // next). Kept until its check only so that a whole file renamed over its name right after
      // (a download replacing its placeholder) carries on from it; otherwise let go unlisted.
      a.removed = true;
      justGone_ = path;
      if (a.judged) ScheduleCheck(path, a, now);
    } else {
      arrivals_.erase(it);  // it never was complete (a cancelled download, a placeholder)
    }
    return;
  }
  if (Candidate(path, watchedDir)) Departed(path, now);
}

void TNewFileMonitor::Departed(const std::string& path, Clock::time_point now) {
  while (!departedOrder_.empty() &&
         (departedOrder_.front().first + kReplacedWithin <= now || departedOrder_.size() >= 4096)) {
    auto d = departed_.find(departedOrder_.front().second);
    if (d != departed_.end() && d->second == departedOrder_.front().first) departed_.erase(d);
    departedOrder_.pop_front();
  }
  departed_[path] = now;
  departedOrder_.emplace_back(now, path);
}

bool TNewFileMonitor::ReplacesDeparted(const std::string& path, Clock::time_point now) {
  auto d = departed_.find(path);
  if (d == departed_.end()) return false;
  const bool recent = d->second + kReplacedWithin > now;
  departed_.erase(d);
  return recent;
}

std::vector<std::string> TNewFileMonitor::PlaceholdersOf(const std::string& path) const {
  std::vector<std::string> placeholders;
  const std::string folder = FolderPart(path);
  const std::string name = path.substr(folder.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return placeholders;
  const std::string stem = name.substr(0, dot);  // "x.pdf", "a.b.Xy12.pdf"
  if (!ExtensionListed(stem)) return placeholders;
  placeholders.push_back(folder + stem);
  if (UpperCase(name.substr(dot + 1)) != "PART") return placeholders;
  // NAME.<anything>.EXT.part: every NAME that leaves a middle part.
  const std::size_t extDot = stem.rfind('.');
  if (extDot == std::string::npos) return placeholders;
  const std::string ext = stem.substr(extDot);
  for (std::size_t cut = extDot; cut > 0;) {
    const std::size_t before = stem.rfind('.', cut - 1);
    if (before == std::string::npos || before == 0) break;
    if (before + 1 < cut) placeholders.push_back(folder + stem.substr(0, before) + ext);
    cut = before;
  }
  return placeholders;
}

void TNewFileMonitor::PartialCame(const std::string& path) {
  if (partials_.size() >= kMaxArrivals) return;
  const std::vector<std::string> placeholders = PlaceholdersOf(path);
  if (placeholders.empty()) return;
  for (const std::string& placeholder : placeholders) ++partials_[placeholder];
  ++partialFolders_[FolderPart(path)];
}

void TNewFileMonitor::PartialWent(const std::string& path) {
  if (partials_.empty()) return;
  const std::vector<std::string> placeholders = PlaceholdersOf(path);
  if (placeholders.empty()) return;
  if (auto f = partialFolders_.find(FolderPart(path)); f != partialFolders_.end() && --f->second <= 0)
    partialFolders_.erase(f);
  for (const std::string& placeholder : placeholders) {
    auto it = partials_.find(placeholder);
    if (it == partials_.end() || --it->second > 0) continue;
    partials_.erase(it);
    // Its placeholder is judged at once: the whole file renamed over it is listed, an empty one
    // left behind (a cancelled download) is let go.
    if (auto a = arrivals_.find(placeholder); a != arrivals_.end() && a->second.placeholder)
      ScheduleCheck(placeholder, a->second, timers_.now());
  }
}

void TNewFileMonitor::ScheduleCheck(const std::string& path, Arrival& a, Clock::time_point due) {
  a.check = ++nextSeq_;
  checks_.push(CheckAt{due, a.check, path});
  ArmJudgementTimer();
}

void TNewFileMonitor::ArmJudgementTimer() {
  if (checks_.empty()) return;
  const auto due = checks_.top().due;
  if (judgeTimer_) {
    if (judgeTimerDue_ <= due) return;
    timers_.cancel(judgeTimer_);
  }
  judgeTimerDue_ = due;
  const auto left = std::max(due - timers_.now(), Clock::duration::zero());
  judgeTimer_ = timers_.singleShot(std::chrono::ceil<Millis>(left), [this] {
    judgeTimer_ = 0;
    JudgeDueChanges();
  });
}

void TNewFileMonitor::JudgeDueChanges() {
  const auto now = timers_.now();
  while (!checks_.empty() && checks_.top().due <= now) {
    CheckAt c = checks_.top();
    checks_.pop();
    auto it = arrivals_.find(c.path);
    if (it == arrivals_.end() || it->second.check != c.seq) continue;  // gone, or checked later
    Check(c.path);
  }
  ArmJudgementTimer();
}

void TNewFileMonitor::Check(const std::string& path) {
  Arrival& a = arrivals_.at(path);
  a.judged = true;
  const auto now = timers_.now();
  // Gone before it was listed (a program's scratch file, a temporary file removed at once): no
  // file the user could open.
  if (a.removed) {
    arrivals_.erase(path);
    return;
  }
  // Only regular files are new files: not FIFOs, sockets, devices or links to them. A file
  // missing now is looked at once more a moment later, in case its rename or move is still to be
  // told; then let go.
  const long long size = facts_.Size(path);
  if (size < 0) {
    if (a.missing) {
      arrivals_.erase(path);
      return;
    }
    a.missing = true;
    ScheduleCheck(path, a, now + kLookAgain);
    return;
  }
  a.missing = false;
  // An empty file beside a partial download that stands for it is the download's placeholder:
  // not listed while the partial is there, however long (the whole file renamed over it is
  // listed then); let go once the partial has gone without replacing it (cancelled). Any other
  // empty file made where a download is in progress waits a while for a partial to be named
  // after it.
  const bool late = now - a.firstSeen >= kLongest;
  if (size == 0 && !a.renamed) {
    if (partials_.count(path)) {
      a.placeholder = true;
      ScheduleCheck(path, a, now + kQuiet);
      return;
    }
    if (a.placeholder) {
      arrivals_.erase(path);
      return;
    }
    if (!a.forced && !late && now - a.lastChange < kEmptyWait && partialFolders_.count(FolderPart(path))) {
      ScheduleCheck(path, a, a.lastChange + kEmptyWait);
      return;
    }
  }
  bool complete = a.forced || a.renamed || a.completed || late;
  WriteState writer = WriteState::Unknown;
  if (!complete) {
    writer = facts_.Writer(path);
    complete = writer == WriteState::Free || (writer != WriteState::Busy && now - a.lastChange >= kQuiet);
  }
  if (!complete) {
    // Where the system tells that a program writes it (and never tells when it stops), asked
    // again every second; otherwise again once it has been quiet long enough (or, when it is
    // already, after as long again). At the latest when it has been arriving for too long.
    auto next = a.lastChange + kQuiet;
    if (writer == WriteState::Busy)
      next = now + kBusyAgain;
    else if (next <= now)
      next = now + kQuiet;
    ScheduleCheck(path, a, std::min(next, a.firstSeen + kLongest));
    return;
  }
  const std::string watchedDir = std::move(a.watchedDir);
  arrivals_.erase(path);
  JudgeChange(ChangeKind::Added, path, watchedDir);
}

void TNewFileMonitor::JudgeChange(ChangeKind FileOperation, const std::string& strFile1,
                                  const std::string& watchedDir) {
  const std::string strExt = FileExtension(strFile1);
  if (KindOfPath(strFile1) == PathKind::File && strExt.empty()) return;
  const std::string strFilePath = FolderPart(strFile1);
  if (extFolded_.count(UpperCase(strExt)) == 0) return;
  if (PathFiltered(strFile1, strFilePath, watchedDir)) return;
  if (FileOperation != ChangeKind::Added) return;
  const std::string strListString = FormatStamp(clock_()) + kNewFileMarker + strFile1;
  if (!list_.InsertFront(strListString)) return;
  if (showTip_) ShowFileWindow(strFile1);
}

bool TNewFileMonitor::PathFiltered(const std::string& strFile1, const std::string& strFilePath,
                                   const std::string& watchedDir) const {
  for (const auto& f : kPathFilters) {
    const std::string& where = f.folderOnly ? strFilePath : strFile1;
    if (where.find(f.text) != std::string::npos) return true;
  }
#ifdef _WIN32
  (void)watchedDir;
  return false;
#else
  // Hidden folders (their names begin with "."), which include the trash folders of mounted
  // volumes (.Trash, .Trash-UID), and the user's own trash wherever XDG_DATA_HOME puts it; only
  // below the watched folder.
  const std::string root = WithDelimiter(watchedDir);
  const std::size_t from = !root.empty() && strFilePath.compare(0, root.size(), root) == 0 ? root.size() : 0;
  if (HasHiddenComponent(strFilePath, from)) return true;
  return trashPrefix_.size() > from && strFilePath.compare(0, trashPrefix_.size(), trashPrefix_) == 0;
#endif
}

std::string TNewFileMonitor::FormatStamp(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d %02d:%02d:%02d", ((t.year % 100) + 100) % 100, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string TNewFileMonitor::FileExtension(const std::string& path) { return pv::FileExtension(path); }
std::string TNewFileMonitor::FolderPart(const std::string& path) { return pv::FolderPart(path); }
std::string TNewFileMonitor::NamePart(const std::string& path) { return pv::NamePart(path); }

void TNewFileMonitor::ShowFileWindow(const std::string& strFileName) {
  view_.ShowFileWindow(strFileName, FolderPart(strFileName));
}

// ---- the list commands -----------------------------------------------------------------------

void TNewFileMonitor::OpenCurrentFile() {
  if (!list_.HasCurrent()) return;
  shell_.open(OpenRequest{EntryPath(list_.At(static_cast<std::size_t>(list_.Current()))), {}});
}

void TNewFileMonitor::listFilesDblClick() { OpenCurrentFile(); }
void TNewFileMonitor::mnuOpenFileClick() { OpenCurrentFile(); }

void TNewFileMonitor::mnuOpenFolderClick() {
  if (!list_.HasCurrent()) return;
  const std::string path = EntryPath(list_.At(static_cast<std::size_t>(list_.Current())));
  shell_.open(OpenRequest{FolderPart(path), {}});
}

void TNewFileMonitor::mnuRemoveClick() {
  if (!list_.HasCurrent()) return;
  list_.Remove(static_cast<std::size_t>(list_.Current()));
}

void TNewFileMonitor::mnuAddExcludeClick() { dialogs().Message(kExcludeLaterMessage); }

void TNewFileMonitor::btnSaveListClick() {
  try {
    list_.SaveToFile(ApplicationFolder() + "filelist.txt");
  } catch (const std::exception& e) {
    ReportError(e);
  }
}

void TNewFileMonitor::btnClearListClick() { list_.Clear(); }

void TNewFileMonitor::chbFileWindowClick(bool checked) {
  showTip_ = checked;
  try {
    WriteIniValue(ApplicationFolder() + "sys.ini", "system", "showwindow", checked ? "true" : "false");
  } catch (const std::exception& e) {
    ReportError(e);
  }
}

// At start-up (the tip option written back) with the other start-up problems; otherwise at once.
void TNewFileMonitor::ReportError(const std::exception& e) { ReportProblem(e.what()); }

}  // namespace pv
