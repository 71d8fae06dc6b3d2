// SPDX-License-Identifier: GPL-3.0-or-later
// The arrivals' rules: reported changes in, on a fake clock, files due to be listed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/Arrivals.h"
#include "tests/monitor/MonitorFakes.h"

namespace pv::test {
namespace {

constexpr Millis kLongestWait{500};

// The members are public because the scripts in the arrival table reach them through an
// ArrivalsTest&, which protected access would not allow from the derived test classes.
class ArrivalsTest : public testing::Test {
 public:
  ArrivalsTest() {
    rules.SetExtensions({"PDF"});
    Restart();
  }

  // Starts afresh: no arrival, nothing listed, every file of size 1 and free.
  void Restart() {
    // The facts are assigned in place, so scripts can go on changing the same object after the
    // Arrivals is built with it. The clock is not set back: it runs on from case to case, so tests
    // may rely on spans of time but not on absolute times.
    facts = FakeFileFacts{};
    arrivals = std::make_unique<Arrivals>(rules, facts);
    listed.clear();
  }
  // Stamps the report with the current fake time and moves nothing, so reports made in a row share
  // one instant.
  void Report(ChangeKind kind, const std::string& path, const std::string& newPath = "") {
    arrivals->Take(kind, path, newPath, "", now);
  }
  // Lets the clock run for `d`, making each check when it is due, as the monitor's timer does.
  void Advance(Millis d) {
    const auto end = now + d;
    // The next check is asked for anew on each round, because a check may set a later one for a
    // file that is not ready. A check due exactly at the end is still made; a later one is left
    // for the next call.
    while (const auto due = arrivals->NextCheck()) {
      if (*due > end) break;
      // A check may already be overdue when the clock starts to run, and the clock must not go
      // backwards to meet it.
      now = std::max(now, *due);
      // Inserting at the front keeps the newest first; files returned by one check therefore end
      // up in reverse order.
      for (const DueFile& f : arrivals->CheckDue(now)) listed.insert(listed.begin(), f.path);
    }
    now = end;
  }
  // Lets the clock run until `path` is the newest due file: not before `earliest` from now, and
  // by `latest`.
  void ExpectListedWithin(const std::string& path, Millis earliest, Millis latest) {
    auto isListed = [&] { return !listed.empty() && listed[0] == path; };
    Millis waited{0};
    // Steps by one millisecond, so `waited` tells when the file was listed. The loop is entered
    // even when `latest` is 0, since a check that is due now runs only inside Advance: with bounds
    // 0 and 0, a file due at once is found in the first step, with `waited` at 1.
    while (!isListed() && waited <= latest) {
      Advance(Millis(1));
      waited += Millis(1);
    }
    EXPECT_TRUE(isListed()) << path;
    EXPECT_GE(waited, earliest) << path;
  }
  std::optional<ArrivalState> State(const std::string& path) const { return arrivals->StateOf(path); }

  PathRules rules;
  FakeFileFacts facts;
  // Declared after the rules and facts it is built with, so it is destroyed before them.
  std::unique_ptr<Arrivals> arrivals;
  Arrivals::Clock::time_point now{};
  std::vector<std::string> listed;  // the due files, newest first
};

// ---- the states ----------------------------------------------------------------------------

struct StateCase {
  const char* name;
  std::vector<std::pair<ChangeKind, std::string>> reports;  // a rename's target after "|"
  // No value means that no arrival is held under that name.
  std::optional<ArrivalState> state;                        // of "/d/a.pdf" after them
};

TEST_F(ArrivalsTest, EachReportMovesTheArrivalToItsState) {
  using K = ChangeKind;
  using S = ArrivalState;
  // No time passes and no check is made here, so the states follow from the reports alone. A
  // removal depends on the state before it: while the file is being written it drops the arrival,
  // but once closed it leaves Gone, from which a rename over the name or a new file can take it up
  // again. Whole outlasts a close but not a further write.
  const StateCase cases[] = {
      {"made", {{K::Added, "a.pdf"}}, S::Writing},
      {"made and closed", {{K::Added, "a.pdf"}, {K::Completed, "a.pdf"}}, S::Closed},
      {"closed, then written again",
       {{K::Added, "a.pdf"}, {K::Completed, "a.pdf"}, {K::Modified, "a.pdf"}},
       S::Writing},
      {"renamed to a listed name", {{K::Renamed, "x.tmp|a.pdf"}}, S::Whole},
      {"renamed in, then closed", {{K::Renamed, "x.tmp|a.pdf"}, {K::Completed, "a.pdf"}}, S::Whole},
      {"renamed in, then written", {{K::Renamed, "x.tmp|a.pdf"}, {K::Modified, "a.pdf"}}, S::Writing},
      {"removed while written", {{K::Added, "a.pdf"}, {K::Removed, "a.pdf"}}, std::nullopt},
      {"removed once closed", {{K::Added, "a.pdf"}, {K::Completed, "a.pdf"}, {K::Removed, "a.pdf"}}, S::Gone},
      {"told written after it went",
       {{K::Added, "a.pdf"}, {K::Completed, "a.pdf"}, {K::Removed, "a.pdf"}, {K::Modified, "a.pdf"}},
       S::GoneWritten},
      {"told written after it went, then closed",
       {{K::Added, "a.pdf"},
        {K::Completed, "a.pdf"},
        {K::Removed, "a.pdf"},
        {K::Modified, "a.pdf"},
        {K::Completed, "a.pdf"}},
       S::Gone},
      {"told written after it went, then gone again",
       {{K::Added, "a.pdf"},
        {K::Completed, "a.pdf"},
        {K::Removed, "a.pdf"},
        {K::Modified, "a.pdf"},
        {K::Removed, "a.pdf"}},
       std::nullopt},
      {"gone, and a whole file renamed over its name",
       {{K::Added, "a.pdf"},
        {K::Completed, "a.pdf"},
        {K::Removed, "a.pdf"},
        {K::Renamed, "a.pdf.part|a.pdf"}},
       S::Whole},
      {"gone, and made again",
       {{K::Added, "a.pdf"}, {K::Completed, "a.pdf"}, {K::Removed, "a.pdf"}, {K::Added, "a.pdf"}},
       S::Writing},
      {"an unlisted extension", {{K::Added, "a.doc"}, {K::Completed, "a.doc"}}, std::nullopt},
      {"moved away to an unlisted name", {{K::Added, "a.pdf"}, {K::Renamed, "a.pdf|a.bak"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    for (const auto& [kind, names] : c.reports) {
      // A name with a bar is a rename: "x.tmp|a.pdf" is reported as "/d/x.tmp" becoming
      // "/d/a.pdf".
      const auto bar = names.find('|');
      if (bar == std::string::npos)
        Report(kind, "/d/" + names);
      else
        Report(kind, "/d/" + names.substr(0, bar), "/d/" + names.substr(bar + 1));
    }
    EXPECT_EQ(State("/d/a.pdf"), c.state);
  }
}

// ---- files as they really arrive ---------------------------------------------------------------

// One way a file arrives, as the watcher reports it, and when it is to be listed.
struct ArrivalCase {
  const char* name;
  std::function<void(ArrivalsTest&)> script;  // reports and waits, on the fake clock
  std::vector<std::string> listed;            // the entries' paths, newest first
};

// Each script plays one arrival, and the loop at the end supplies the rest: it runs the clock on
// by kLongest and compares the whole list. A script without expectations of its own is judged
// there.
TEST_F(ArrivalsTest, FilesAreDueOnceTheyAreCompleteWhicheverWayTheyArrive) {
  using F = ArrivalsTest;
  const std::string d = "/d/dl/";
  auto report = [](F& t, ChangeKind op, const std::string& a, const std::string& b = "") {
    t.Report(op, a, b);
  };
  const ArrivalCase cases[] = {
      {"written and closed at once: listed after its wait",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "a.pdf");
         report(t, ChangeKind::Modified, d + "a.pdf");
         report(t, ChangeKind::Completed, d + "a.pdf");
         // The wait is checked as a range, not as one exact length. The file has the default
         // facts, size 1 and free, so nothing else holds it back.
         t.ExpectListedWithin(d + "a.pdf", Millis(300), Millis(500));
       },
       {d + "a.pdf"}},
      {"written for three seconds: listed when its writer closes it",
       [&](F& t) {
         // With Unknown the facts cannot say whether the writer is done, so the file must wait for
         // a close or for quiet.
         t.facts.writers[d + "big.pdf"] = WriteState::Unknown;
         report(t, ChangeKind::Added, d + "big.pdf");
         for (int i = 0; i < 30; ++i) {
           t.Advance(Millis(100));
           report(t, ChangeKind::Modified, d + "big.pdf");
         }
         EXPECT_TRUE(t.listed.empty());
         report(t, ChangeKind::Completed, d + "big.pdf");
         // Thirty steps of 100 ms have passed since the file was made, longer than the wait, so
         // the close makes it due at once.
         t.ExpectListedWithin(d + "big.pdf", Millis(0), Millis(0));
       },
       {d + "big.pdf"}},
      {"its writer keeps it open: listed once it has been quiet long enough",
       [&](F& t) {
         t.facts.writers[d + "kept.pdf"] = WriteState::Unknown;
         report(t, ChangeKind::Added, d + "kept.pdf");
         t.Advance(Millis(2000));
         report(t, ChangeKind::Modified, d + "kept.pdf");
         // Equal bounds pin the moment: the quiet time counts from the last change, 2000 ms after
         // the file was made, and not from its making.
         t.ExpectListedWithin(d + "kept.pdf", kQuiet, kQuiet);
       },
       {d + "kept.pdf"}},
      {"still growing after ten minutes: listed all the same",
       [&](F& t) {
         t.facts.writers[d + "video.pdf"] = WriteState::Busy;
         report(t, ChangeKind::Added, d + "video.pdf");
         // 599 steps of one second end just short of ten minutes with nothing listed; the file
         // must then come within the next second. Neither the steady changes nor the Busy state
         // may push this limit back.
         for (int s = 0; s < 599; ++s) {
           t.Advance(Millis(1000));
           report(t, ChangeKind::Modified, d + "video.pdf");
         }
         EXPECT_TRUE(t.listed.empty());
         t.ExpectListedWithin(d + "video.pdf", Millis(0), Millis(1000));
       },
       {d + "video.pdf"}},
      {"a program still has it open (where the system tells): listed when it no longer has",
       [&](F& t) {
         t.facts.writers[d + "held.pdf"] = WriteState::Busy;
         report(t, ChangeKind::Added, d + "held.pdf");
         // No change is reported for 30 seconds, so quiet alone is not enough while the file is
         // known to be held open.
         t.Advance(Millis(30'000));
         EXPECT_TRUE(t.listed.empty());
         // Nothing reports this change. A later check has to find it, hence the allowance of up to
         // kQuiet.
         t.facts.writers[d + "held.pdf"] = WriteState::Free;
         t.ExpectListedWithin(d + "held.pdf", Millis(0), kQuiet);
       },
       {d + "held.pdf"}},
      {"a download to a temporary name renamed when done",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "Unconfirmed 4242.crdownload");
         report(t, ChangeKind::Renamed, d + "Unconfirmed 4242.crdownload", d + "发票.pdf.crdownload");
         report(t, ChangeKind::Modified, d + "发票.pdf.crdownload");
         report(t, ChangeKind::Completed, d + "发票.pdf.crdownload");
         t.Advance(Millis(3000));
         EXPECT_TRUE(t.listed.empty());
         // Until now the names had an unlisted extension and made no arrival. The rename starts
         // one, so the full wait counts from here and not from the download's start.
         report(t, ChangeKind::Renamed, d + "发票.pdf.crdownload", d + "发票.pdf");
         t.ExpectListedWithin(d + "发票.pdf", Millis(300), Millis(500));
       },
       {d + "发票.pdf"}},
      {"an empty placeholder, and the partial download renamed over it",
       [&](F& t) {
         // Size 0 on a closed file is what makes it a possible placeholder.
         t.facts.sizes[d + "论文.pdf"] = 0;
         report(t, ChangeKind::Added, d + "论文.pdf");
         report(t, ChangeKind::Completed, d + "论文.pdf");
         report(t, ChangeKind::Added, d + "论文.pdf.part");
         for (int i = 0; i < 60; ++i) {
           t.Advance(Millis(500));
           report(t, ChangeKind::Modified, d + "论文.pdf.part");
         }
         EXPECT_TRUE(t.listed.empty());
         report(t, ChangeKind::Completed, d + "论文.pdf.part");
         // Removing the entry brings back the default size of 1: the whole file now stands under
         // the name.
         t.facts.sizes.erase(d + "论文.pdf");
         report(t, ChangeKind::Removed, d + "论文.pdf");  // the rename replaces it
         report(t, ChangeKind::Renamed, d + "论文.pdf.part", d + "论文.pdf");
         // Its wait ended long ago: listed as soon as the whole file stands under its name.
         t.ExpectListedWithin(d + "论文.pdf", Millis(0), Millis(0));
       },
       {d + "论文.pdf"}},
      {"Firefox: a scratch name, the placeholder, its partial NAME.<random>.EXT.part (the name holding "
       "dots itself), however long it takes, renamed over the placeholder",
       [&](F& t) {
         t.facts.sizes[d + "v1.2 final.pdf"] = 0;
         // A size of -1 stands for a file that is no longer there.
         t.facts.sizes[d + "Xk29aQ0p.pdf"] = -1;
         report(t, ChangeKind::Added, d + "Xk29aQ0p.pdf");
         report(t, ChangeKind::Completed, d + "Xk29aQ0p.pdf");
         report(t, ChangeKind::Removed, d + "Xk29aQ0p.pdf");
         report(t, ChangeKind::Added, d + "Xk29aQ0p.pdf.part");
         report(t, ChangeKind::Added, d + "v1.2 final.pdf");
         report(t, ChangeKind::Completed, d + "v1.2 final.pdf");
         // The partial's name puts a random part between the stem and the extension: "v1.2 final"
         // + ".Bq8z-R2m" + ".pdf.part". The stem holds a dot itself, so a match that cut the name
         // at its first dot would get "v1" and miss the pair.
         report(t, ChangeKind::Renamed, d + "Xk29aQ0p.pdf.part", d + "v1.2 final.Bq8z-R2m.pdf.part");
         // Goes past the limit that lists a file still growing: a placeholder with its partial
         // beside it must not be listed even then.
         t.Advance(kLongest + kQuiet);
         EXPECT_TRUE(t.listed.empty()) << "the placeholder or the scratch name listed";
         t.facts.sizes.erase(d + "v1.2 final.pdf");
         report(t, ChangeKind::Removed, d + "v1.2 final.pdf");
         report(t, ChangeKind::Renamed, d + "v1.2 final.Bq8z-R2m.pdf.part", d + "v1.2 final.pdf");
         t.ExpectListedWithin(d + "v1.2 final.pdf", Millis(0), Millis(0));
       },
       {d + "v1.2 final.pdf"}},
      {"a placeholder whose partial is named after it only seconds later (a busy machine): not listed",
       [&](F& t) {
         t.facts.sizes[d + "late.pdf"] = 0;
         report(t, ChangeKind::Added, d + "Q1w2E3r4.pdf.part");
         report(t, ChangeKind::Added, d + "late.pdf");
         report(t, ChangeKind::Completed, d + "late.pdf");
         // For these three seconds the partial's name says nothing about late.pdf. The empty file
         // is held back only because some partial is in the folder, until the rename below ties
         // the two together.
         t.Advance(Millis(3000));
         report(t, ChangeKind::Renamed, d + "Q1w2E3r4.pdf.part", d + "late.Zx9Cv8Bn.pdf.part");
         t.Advance(Millis(5000));
         EXPECT_TRUE(t.listed.empty()) << "the placeholder listed";
         t.facts.sizes.erase(d + "late.pdf");
         report(t, ChangeKind::Removed, d + "late.pdf");
         report(t, ChangeKind::Renamed, d + "late.Zx9Cv8Bn.pdf.part", d + "late.pdf");
         t.ExpectListedWithin(d + "late.pdf", Millis(0), Millis(0));
       },
       {d + "late.pdf"}},
      {"an empty file where no download is in progress: listed after its wait",
       [&](F& t) {
         t.facts.sizes[d + "empty.pdf"] = 0;
         report(t, ChangeKind::Added, d + "empty.pdf");
         report(t, ChangeKind::Completed, d + "empty.pdf");
         t.ExpectListedWithin(d + "empty.pdf", Millis(300), Millis(500));
       },
       {d + "empty.pdf"}},
      {"a placeholder left behind when its partial is removed (a cancelled download): never listed",
       [&](F& t) {
         t.facts.sizes[d + "gone.pdf"] = 0;
         report(t, ChangeKind::Added, d + "gone.pdf.part");
         report(t, ChangeKind::Added, d + "gone.pdf");
         report(t, ChangeKind::Completed, d + "gone.pdf");
         t.Advance(Millis(2000));
         // Once a partial of its own name has been seen, the empty file stays a placeholder even
         // after that partial goes, so the final run of the clock must not list it.
         report(t, ChangeKind::Removed, d + "gone.pdf.part");
       },
       {}},
      {"an empty file beside the partial of another name: no placeholder, listed once it has stayed "
       "empty a while",
       [&](F& t) {
         t.facts.sizes[d + "notes.pdf"] = 0;
         report(t, ChangeKind::Added, d + "other.Ab12Cd34.pdf.part");
         report(t, ChangeKind::Added, d + "notes.pdf");
         report(t, ChangeKind::Completed, d + "notes.pdf");
         // The partial belongs to another name, so it only delays the empty file, by exactly
         // kEmptyWait instead of the usual 300 to 500 ms.
         t.ExpectListedWithin(d + "notes.pdf", kEmptyWait, kEmptyWait);
       },
       {d + "notes.pdf"}},
      {"moved to another folder within its wait: listed where it went",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "moved.pdf");
         report(t, ChangeKind::Completed, d + "moved.pdf");
         // Shorter than the shortest wait, so the file leaves before it can be listed. The move
         // comes as a removal and a new file, not as a rename, and the two paths are handled as
         // separate arrivals.
         t.Advance(Millis(200));
         report(t, ChangeKind::Removed, d + "moved.pdf");
         report(t, ChangeKind::Added, d + "sub/moved.pdf");
         report(t, ChangeKind::Completed, d + "sub/moved.pdf");
       },
       {d + "sub/moved.pdf"}},
      {"gone before its wait ended without the removal told: not listed",
       [&](F& t) {
         t.facts.sizes[d + "vanished.pdf"] = -1;
         report(t, ChangeKind::Added, d + "vanished.pdf");
         report(t, ChangeKind::Completed, d + "vanished.pdf");
       },
       {}},
      {"missing at its check, its rename told a moment later: listed where it went",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "first.pdf");
         report(t, ChangeKind::Completed, d + "first.pdf");
         t.facts.sizes[d + "first.pdf"] = -1;
         // Lets the first check find the file missing. The arrival must outlast that check, or the
         // rename below would have nothing to carry over to the new name.
         t.Advance(kLongestWait);
         EXPECT_TRUE(t.listed.empty());
         report(t, ChangeKind::Renamed, d + "first.pdf", d + "second.pdf");
         t.ExpectListedWithin(d + "second.pdf", Millis(0), Millis(0));
       },
       {d + "second.pdf"}},
      {"a file still arriving renamed over another one still arriving: listed once, under that name",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "draft.pdf");
         report(t, ChangeKind::Completed, d + "draft.pdf");
         report(t, ChangeKind::Added, d + "draft-2.pdf");
         report(t, ChangeKind::Completed, d + "draft-2.pdf");
         // Two arrivals are pending here and must become one: the removal leaves the first as
         // Gone, and the rename puts the second in its place.
         report(t, ChangeKind::Removed, d + "draft.pdf");  // the rename replaces it
         report(t, ChangeKind::Renamed, d + "draft-2.pdf", d + "draft.pdf");
       },
       {d + "draft.pdf"}},
      {"a new document saved through a temporary file",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "lu1234.tmp");
         report(t, ChangeKind::Completed, d + "lu1234.tmp");
         report(t, ChangeKind::Renamed, d + "lu1234.tmp", d + "报告.pdf");
       },
       {d + "报告.pdf"}},
      {"an existing document saved through a temporary file that replaces it",
       [&](F& t) {
         // No arrival was ever held for old.pdf, so the removal just before the rename is the sign
         // that an existing file is being replaced, not a new one made.
         report(t, ChangeKind::Removed, d + "old.pdf");
         report(t, ChangeKind::Renamed, d + "lu1.tmp", d + "old.pdf");
       },
       {}},
      {"an existing document saved by renaming it away and the new one into its place",
       [&](F& t) {
         // Renaming the document away frees its name just as a removal does, so what is renamed
         // into its place at once is not new either.
         report(t, ChangeKind::Renamed, d + "report.pdf", d + "~WRL0001.tmp");
         report(t, ChangeKind::Renamed, d + "~WRD0000.tmp", d + "report.pdf");
         report(t, ChangeKind::Removed, d + "~WRL0001.tmp");
       },
       {}},
      {"a file made where one went a while ago is new",
       [&](F& t) {
         report(t, ChangeKind::Removed, d + "again.pdf");
         // Tests the edge: when exactly kReplacedWithin has passed, the name no longer counts as
         // being replaced.
         t.Advance(kReplacedWithin);
         report(t, ChangeKind::Renamed, d + "x.tmp", d + "again.pdf");
       },
       {d + "again.pdf"}},
      {"the user renaming a listed file",
       [&](F& t) { report(t, ChangeKind::Renamed, d + "a.pdf", d + "b.PDF"); },
       {}},
      {"removed while still being written",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "cancelled.pdf");
         report(t, ChangeKind::Modified, d + "cancelled.pdf");
         // Removed before any close: the arrival is dropped at once.
         report(t, ChangeKind::Removed, d + "cancelled.pdf");
       },
       {}},
      {"made, closed and removed within the wait (a program's scratch file): not listed",
       [&](F& t) {
         report(t, ChangeKind::Added, d + "brief.pdf");
         report(t, ChangeKind::Completed, d + "brief.pdf");
         // Removed after its close: the arrival stays as Gone, but nothing takes the name again,
         // so it must lapse without being listed.
         report(t, ChangeKind::Removed, d + "brief.pdf");
       },
       {}},
      {"a file being written renamed to another listed name: listed under that name once complete",
       [&](F& t) {
         t.facts.writers[d + "v1.pdf"] = WriteState::Unknown;
         // The facts are kept by path, so the new name needs its own entry; without it v2.pdf
         // would count as free.
         t.facts.writers[d + "v2.pdf"] = WriteState::Unknown;
         report(t, ChangeKind::Added, d + "v1.pdf");
         report(t, ChangeKind::Renamed, d + "v1.pdf", d + "v2.pdf");
         // Longer than the wait, yet nothing is listed: the rename carries the unfinished writing
         // over to the new name instead of making the file whole.
         t.Advance(Millis(1000));
         EXPECT_TRUE(t.listed.empty());
         report(t, ChangeKind::Completed, d + "v2.pdf");
       },
       {d + "v2.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed between cases, as they share folder and file facts would otherwise carry over.
    Restart();
    c.script(*this);
    Advance(kLongest);
    // The whole list is compared, so a file listed twice or an extra one fails the case too.
    EXPECT_EQ(listed, c.listed);
    // After the longest time a file may take, nothing may be left waiting, listed or not, and no
    // further check may be asked for.
    EXPECT_EQ(arrivals->Pending(), 0u);
    EXPECT_FALSE(arrivals->NextCheck());
  }
}

}  // namespace
}  // namespace pv::test
