// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/Arrivals.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "monitor/PathParts.h"
#include "platform/CodePage.h"
#include "platform/Random.h"

namespace pv {
namespace {

class SystemFacts : public FileFacts {
 public:
  WriteState Writer(const std::string& path) override { return FileWriteState(path); }
  long long Size(const std::string& path) override { return FileSize(path); }
};

// Each arrival's first check comes after a wait of its own.
Millis FirstWait() { return Millis(RandomInRange(300, 500)); }

}  // namespace

FileFacts& SystemFileFacts() {
  static SystemFacts facts;
  return facts;
}

Arrivals::Arrivals(const PathRules& rules, FileFacts& facts) : rules_(rules), facts_(facts) {}

void Arrivals::Take(ChangeKind kind, const std::string& path, const std::string& newPath,
                    const std::string& watchedDir, Clock::time_point now) {
  // Taken in the order of the reports: what a file went through (made, written, closed, renamed,
  // removed) decides whether and when it is listed.
  //
  // A move between two folders comes as the removal from the one right before the addition to the
  // other: a file still to be listed that moves is listed where it went, not where it was.
  const std::string gone = std::exchange(justGone_, std::string());
  switch (kind) {
    case ChangeKind::Added:
      if (!gone.empty() && NamePart(gone) == NamePart(path)) arrivals_.erase(gone);
      if (rules_.Lists(path, watchedDir))
        Arrive(path, watchedDir, false, now);
      else
        PartialCame(path);
      break;
    case ChangeKind::Renamed:
      PartialWent(path, now);
      Renamed(path, newPath, watchedDir, now);
      if (!rules_.Lists(newPath, watchedDir)) PartialCame(newPath);
      break;
    case ChangeKind::Removed:
      PartialWent(path, now);
      Removed(path, watchedDir, now);
      break;
    case ChangeKind::Modified:
      Written(path, now);
      break;
    case ChangeKind::Completed:
      Closed(path, now);
      break;
  }
}

std::optional<Arrivals::Clock::time_point> Arrivals::NextCheck() const {
  if (checks_.empty()) return std::nullopt;
  return checks_.top().due;
}

std::optional<ArrivalState> Arrivals::StateOf(const std::string& path) const {
  auto it = arrivals_.find(path);
  if (it == arrivals_.end()) return std::nullopt;
  return it->second.state;
}

void Arrivals::Clear() {
  checks_ = {};
  arrivals_.clear();
  justGone_.clear();
  partials_.clear();
  partialFolders_.clear();
  departed_.clear();
  departedOrder_.clear();
}

// ---- the changes -----------------------------------------------------------------------------

void Arrivals::Arrive(const std::string& path, const std::string& watchedDir, bool whole,
                      Clock::time_point now) {
  // Saved anew in place of a file that just went (through a temporary name, or removed and made
  // again): not a new file.
  if (ReplacesDeparted(path, now)) return;
  auto [it, fresh] = arrivals_.try_emplace(path);
  Arrival& a = it->second;
  a.lastChange = now;
  if (fresh) {
    a.state = whole ? ArrivalState::Whole : ArrivalState::Writing;
    a.watchedDir = watchedDir;
    a.firstSeen = now;
    a.unbounded = arrivals_.size() > kMaxArrivals;
    ScheduleCheck(path, a, now + FirstWait());
    return;
  }
  // The same name again: made anew (it starts over), or the whole file renamed over its
  // placeholder (complete).
  if (whole) {
    a.state = ArrivalState::Whole;
    if (a.waited) ScheduleCheck(path, a, now);
  } else {
    a.state = ArrivalState::Writing;
  }
}

void Arrivals::Written(const std::string& path, Clock::time_point now) {
  auto it = arrivals_.find(path);
  if (it == arrivals_.end()) return;
  Arrival& a = it->second;
  a.lastChange = now;
  a.state = IsGone(a) ? ArrivalState::GoneWritten : ArrivalState::Writing;
}

void Arrivals::Closed(const std::string& path, Clock::time_point now) {
  auto it = arrivals_.find(path);
  if (it == arrivals_.end()) return;
  Arrival& a = it->second;
  if (a.state == ArrivalState::Writing)
    a.state = ArrivalState::Closed;
  else if (a.state == ArrivalState::GoneWritten)
    a.state = ArrivalState::Gone;
  if (a.waited) ScheduleCheck(path, a, now);
}

void Arrivals::Renamed(const std::string& from, const std::string& to, const std::string& watchedDir,
                       Clock::time_point now) {
  if (auto it = arrivals_.find(from); it != arrivals_.end()) {
    // A file still arriving, renamed: it goes on arriving under its new name when that is listed
    // (in place of an arrival there that the rename replaced).
    Arrival a = std::move(it->second);
    arrivals_.erase(it);
    const auto there = arrivals_.find(to);
    if (rules_.Lists(to, watchedDir) && (there == arrivals_.end() || IsGone(there->second))) {
      Arrival& moved = arrivals_[to] = std::move(a);
      moved.lastChange = now;
      ScheduleCheck(to, moved, moved.waited ? now : now + FirstWait());
    }
    return;
  }
  if (rules_.Lists(from, watchedDir)) Departed(from, now);
  // A name that takes a listed extension by a rename is new; one that had a listed extension
  // already (the user renaming a listed file) is not.
  if (rules_.Lists(to, watchedDir) && !rules_.ExtensionListed(from)) Arrive(to, watchedDir, true, now);
}

void Arrivals::Removed(const std::string& path, const std::string& watchedDir, Clock::time_point now) {
  if (auto it = arrivals_.find(path); it != arrivals_.end()) {
    Arrival& a = it->second;
    if (a.state == ArrivalState::Writing || a.state == ArrivalState::GoneWritten) {
      arrivals_.erase(it);  // it never was complete (a cancelled download, a placeholder)
      return;
    }
    // Gone before it was listed: a scratch file, or one moved on (its addition elsewhere comes
    // next). Kept until its check only so that a whole file renamed over its name right after
    // (a download replacing its placeholder) carries on from it; otherwise let go unlisted.
    a.state = ArrivalState::Gone;
    justGone_ = path;
    if (a.waited) ScheduleCheck(path, a, now);
    return;
  }
  if (rules_.Lists(path, watchedDir)) Departed(path, now);
}

void Arrivals::Departed(const std::string& path, Clock::time_point now) {
  while (!departedOrder_.empty() &&
         (departedOrder_.front().first + kReplacedWithin <= now || departedOrder_.size() >= 4096)) {
    auto d = departed_.find(departedOrder_.front().second);
    if (d != departed_.end() && d->second == departedOrder_.front().first) departed_.erase(d);
    departedOrder_.pop_front();
  }
  departed_[path] = now;
  departedOrder_.emplace_back(now, path);
}

bool Arrivals::ReplacesDeparted(const std::string& path, Clock::time_point now) {
  auto d = departed_.find(path);
  if (d == departed_.end()) return false;
  const bool recent = d->second + kReplacedWithin > now;
  departed_.erase(d);
  return recent;
}

// ---- partial downloads -----------------------------------------------------------------------

std::vector<std::string> Arrivals::PlaceholdersOf(const std::string& path) const {
  std::vector<std::string> placeholders;
  const std::string folder = FolderPart(path);
  const std::string name = path.substr(folder.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return placeholders;
  const std::string stem = name.substr(0, dot);  // "x.pdf", "a.b.Xy12.pdf"
  if (!rules_.ExtensionListed(stem)) return placeholders;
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

void Arrivals::PartialCame(const std::string& path) {
  if (partials_.size() >= kMaxArrivals) return;
  const std::vector<std::string> placeholders = PlaceholdersOf(path);
  if (placeholders.empty()) return;
  for (const std::string& placeholder : placeholders) ++partials_[placeholder];
  ++partialFolders_[FolderPart(path)];
}

void Arrivals::PartialWent(const std::string& path, Clock::time_point now) {
  if (partials_.empty()) return;
  const std::vector<std::string> placeholders = PlaceholdersOf(path);
  if (placeholders.empty()) return;
  if (auto f = partialFolders_.find(FolderPart(path)); f != partialFolders_.end() && --f->second <= 0)
    partialFolders_.erase(f);
  for (const std::string& placeholder : placeholders) {
    auto it = partials_.find(placeholder);
    if (it == partials_.end() || --it->second > 0) continue;
    partials_.erase(it);
    // Its placeholder is checked at once: the whole file renamed over it is listed, an empty one
    // left behind (a cancelled download) is let go.
    if (auto a = arrivals_.find(placeholder); a != arrivals_.end() && a->second.placeholder)
      ScheduleCheck(placeholder, a->second, now);
  }
}

// ---- the checks ------------------------------------------------------------------------------

void Arrivals::ScheduleCheck(const std::string& path, Arrival& a, Clock::time_point due) {
  a.check = ++nextSeq_;
  checks_.push(CheckAt{due, a.check, path});
}

std::vector<DueFile> Arrivals::CheckDue(Clock::time_point now) {
  std::vector<DueFile> due;
  while (!checks_.empty() && checks_.top().due <= now) {
    CheckAt c = checks_.top();
    checks_.pop();
    auto it = arrivals_.find(c.path);
    if (it == arrivals_.end() || it->second.check != c.seq) continue;  // gone, or checked later
    std::string watchedDir = it->second.watchedDir;
    if (Check(c.path, now)) due.push_back(DueFile{std::move(c.path), std::move(watchedDir)});
  }
  return due;
}

bool Arrivals::Check(const std::string& path, Clock::time_point now) {
  Arrival& a = arrivals_.at(path);
  a.waited = true;
  // Gone before it was listed (a program's scratch file, a temporary file removed at once): no
  // file the user could open.
  if (IsGone(a)) {
    arrivals_.erase(path);
    return false;
  }
  // Only regular files are new files: not FIFOs, sockets, devices or links to them. A file
  // missing now is looked at once more a moment later, in case its rename or move is still to be
  // told; then let go.
  const long long size = facts_.Size(path);
  if (size < 0) {
    if (a.missing) {
      arrivals_.erase(path);
      return false;
    }
    a.missing = true;
    ScheduleCheck(path, a, now + kLookAgain);
    return false;
  }
  a.missing = false;
  // An empty file beside a partial download that stands for it is the download's placeholder:
  // not listed while the partial is there, however long (the whole file renamed over it is
  // listed then); let go once the partial has gone without replacing it (cancelled). Any other
  // empty file made where a download is in progress waits a while for a partial to be named
  // after it.
  const bool late = now - a.firstSeen >= kLongest;
  if (size == 0 && a.state != ArrivalState::Whole) {
    if (partials_.count(path)) {
      a.placeholder = true;
      ScheduleCheck(path, a, now + kQuiet);
      return false;
    }
    if (a.placeholder) {
      arrivals_.erase(path);
      return false;
    }
    if (!a.unbounded && !late && now - a.lastChange < kEmptyWait && partialFolders_.count(FolderPart(path))) {
      ScheduleCheck(path, a, a.lastChange + kEmptyWait);
      return false;
    }
  }
  bool complete = a.unbounded || a.state == ArrivalState::Whole || a.state == ArrivalState::Closed || late;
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
    return false;
  }
  arrivals_.erase(path);
  return true;
}

}  // namespace pv
