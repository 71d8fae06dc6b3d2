// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arrivals: files of a listed extension on their way into a watched folder, each followed
// until it is complete and due to be listed.
//
// A new file of a listed extension is an arrival: it is made in a watched folder, moved in, or
// takes a listed extension by a rename (a download or a save through a temporary name). Each
// arrival is checked after its own random wait of 300 to 500 ms and is due once it is complete:
// when its writer has closed it (where the system tells), when nobody has it open for writing
// (where the system tells that instead), when it came by a rename or a move, or, for a writer
// that keeps it open, once it has not changed for kQuiet; one still growing after kLongest is due
// then. Only regular files are new files (not FIFOs, sockets, devices or links to them), and a
// file gone before it is checked (a program's scratch file, removed at once) is let go; one
// moved on is followed where it went. An empty file beside a partial download that stands for
// it ("x.pdf" beside "x.pdf.part", or beside "x.<anything>.pdf.part" as some browsers name
// them) is the download's placeholder: it waits for the whole file to be renamed over it, and is
// not due while it stays empty (a dropped download kept for resuming), nor at all once its
// partial is gone otherwise (a cancelled one). A file that replaces one that was just there
// (removed or renamed away a moment before, or replaced by a rename) is a save of an existing
// document, not a new one.
//
// The input is each reported change with the moment it was taken; the output is, at a moment,
// the files due to be listed. The owner keeps one timer armed for NextCheck(). No Qt, no clock
// of its own, no threads: everything runs on the caller's thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/PathRules.h"
#include "platform/FileChange.h"
#include "platform/FileState.h"
#include "platform/Timers.h"

namespace pv {

// A file that has not changed for this long, though its writer may still have it open, is
// complete. Normal writers close their files, which is told at once; what waits this long is a
// writer that keeps a file open, and most often one stalled in the middle of a download, so the
// figure errs on the long side: longer than the usual stalls of a network transfer.
inline constexpr Millis kQuiet{10'000};
// How often a file is asked about again while the system says a program has it open for writing
// (Windows, which tells no closing).
inline constexpr Millis kBusyAgain{1'000};
// A file still growing after this long is listed all the same, so that nothing is lost.
inline constexpr Millis kLongest{10 * 60'000};
// A listed file that goes and comes back within this long was replaced (saved anew), not made.
inline constexpr Millis kReplacedWithin{5'000};
// An empty file made in a folder where a partial download is in progress is listed only once it
// has stayed empty this long: a browser makes the empty placeholder of a download a moment before
// its partial is named after it, and a busy machine can draw that moment out beyond the wait.
inline constexpr Millis kEmptyWait{5'000};
// A file found missing (or no regular file) at its check is looked at once more this much later
// before it is let go unlisted: a rename or a move told a moment after still takes it where it
// went.
inline constexpr Millis kLookAgain{250};
// At most this many arrivals wait to be complete; one beyond is listed after its wait, complete
// or not.
inline constexpr std::size_t kMaxArrivals = 65536;

// What the arrivals ask the file system about a file.
class FileFacts {
 public:
  virtual ~FileFacts() = default;
  virtual WriteState Writer(const std::string& path) = 0;
  virtual long long Size(const std::string& path) = 0;  // -1: missing, or no regular file
};
// The system's own.
FileFacts& SystemFileFacts();

// Where an arrival stands on its way to being complete.
enum class ArrivalState {
  Writing,      // made, or written since: complete once closed, free, or quiet long enough
  Closed,       // its writer closed it since its last change: complete
  Whole,        // took its name whole by a rename or a move, unchanged since: complete
  Gone,         // complete, then gone before it was listed: let go at its check, unless a whole
                // file is renamed over its name first
  GoneWritten,  // told written after it went (reports out of their order): as Gone, but let go
                // at once when told gone again
};

// A file due to be listed, with the watched folder whose watcher reported it.
struct DueFile {
  std::string path;
  std::string watchedDir;
};

class Arrivals {
 public:
  using Clock = std::chrono::steady_clock;

  // `rules` says which paths are to be listed; `facts` answers at the checks.
  Arrivals(const PathRules& rules, FileFacts& facts);

  // Takes one reported change, at `now`. `newPath` is the new name of a rename; `watchedDir` the
  // folder of the watcher that reported it (empty: not known).
  void Take(ChangeKind kind, const std::string& path, const std::string& newPath,
            const std::string& watchedDir, Clock::time_point now);
  // When the earliest check is due; none while nothing waits.
  std::optional<Clock::time_point> NextCheck() const;
  // Makes, in order, every check due at `now`; returns the files found complete, in that order.
  std::vector<DueFile> CheckDue(Clock::time_point now);

  // Arrivals not listed yet (waiting for their wait to end, or to be complete).
  std::size_t Pending() const { return arrivals_.size(); }
  // Where the arrival at `path` stands; none when nothing arrives there.
  std::optional<ArrivalState> StateOf(const std::string& path) const;
  // Forgets every arrival, every partial download and every file that just went.
  void Clear();

 private:
  struct Arrival {
    ArrivalState state = ArrivalState::Writing;
    std::string watchedDir;
    Clock::time_point firstSeen{};
    Clock::time_point lastChange{};
    std::uint64_t check = 0;   // its next check (older ones in the queue are stale)
    bool waited = false;       // its first wait has ended
    bool unbounded = false;    // beyond kMaxArrivals: due after its wait, complete or not
    bool missing = false;      // missing, or no regular file, at its last check
    bool placeholder = false;  // found empty beside a partial download that stands for it
  };
  struct CheckAt {
    Clock::time_point due;
    std::uint64_t seq;  // report order, for checks due at the same moment
    std::string path;
    bool operator>(const CheckAt& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  static bool IsGone(const Arrival& a) {
    return a.state == ArrivalState::Gone || a.state == ArrivalState::GoneWritten;
  }
  void Arrive(const std::string& path, const std::string& watchedDir, bool whole, Clock::time_point now);
  void Renamed(const std::string& from, const std::string& to, const std::string& watchedDir,
               Clock::time_point now);
  void Removed(const std::string& path, const std::string& watchedDir, Clock::time_point now);
  void Written(const std::string& path, Clock::time_point now);
  void Closed(const std::string& path, Clock::time_point now);
  // A listed file that was there went (removed or renamed away).
  void Departed(const std::string& path, Clock::time_point now);
  // Whether it went within kReplacedWithin (and forgets it).
  bool ReplacesDeparted(const std::string& path, Clock::time_point now);
  // The placeholders a partial download may stand for, in its folder: its name without its last
  // extension when that has a listed one ("x.pdf" for "x.pdf.part" or "x.pdf.crdownload"), and
  // for a ".part" name of the form NAME.<anything>.EXT.part, NAME.EXT for every way of cutting it
  // ("a.b.pdf" and "a.pdf" for "a.b.Xy12.pdf.part"). Empty when it stands for none.
  std::vector<std::string> PlaceholdersOf(const std::string& path) const;
  void PartialCame(const std::string& path);
  // A partial went (renamed or removed): a placeholder it left alone is looked at again.
  void PartialWent(const std::string& path, Clock::time_point now);
  void ScheduleCheck(const std::string& path, Arrival& a, Clock::time_point due);
  // The arrival's check: true when it is complete (and forgotten); otherwise it is checked again
  // later, or let go.
  bool Check(const std::string& path, Clock::time_point now);

  const PathRules& rules_;
  FileFacts& facts_;
  std::uint64_t nextSeq_ = 0;
  std::priority_queue<CheckAt, std::vector<CheckAt>, std::greater<CheckAt>> checks_;
  std::unordered_map<std::string, Arrival> arrivals_;
  std::unordered_map<std::string, Clock::time_point> departed_;  // listed files that just went
  std::deque<std::pair<Clock::time_point, std::string>> departedOrder_;
  std::string justGone_;  // an arrival removed by the report just taken (the first half of a move?)
  // Partial downloads seen made and not gone yet, by each placeholder they may stand for, with
  // how many; and by their folder.
  std::unordered_map<std::string, int> partials_;
  std::unordered_map<std::string, int> partialFolders_;
};

}  // namespace pv
