// SPDX-License-Identifier: GPL-3.0-or-later
// The new-file monitor's rules, driven by hand-made watcher reports on a fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "config/LineList.h"
#include "monitor/NewFileMonitor.h"
#include "tests/monitor/MonitorFakes.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv::test {
namespace {

// The longest first wait the tests allow for an arrival: it ends 300 to 500 ms after the report.
// Moving the fake clock by this much therefore ends such a wait whatever random length was drawn,
// so a test need not know the draw.
constexpr Millis kLongestWait{500};

// Sets an environment variable for the lifetime of the object.
class MonitorTest : public testing::Test {
 public:
  MonitorTest() {
    SetApplicationFolder(app.path() + "/");
    Make();
  }
  ~MonitorTest() override { SetApplicationFolder(""); }

  // (Re)creates the monitor, e.g. after changing the environment it reads at construction.
  void Make(std::vector<std::string> ext = {"PDF", "DOCX", "文档"}) {
    monitor.reset();
    monitor = std::make_unique<NewFileMonitor>(
        timers, watchers, view, shell, [this] { return now; }, facts);
    monitor->SetExtensions(std::move(ext));
  }
  void WriteDirIni(const std::string& bytes) { WriteFile(app / "dir.ini", bytes); }
  // Reports one change and lets its wait run out.
  void Judge(ChangeKind op, const std::string& f1, const std::string& f2 = "") {
    monitor->OnWatcherChange(op, f1, f2);
    timers.advance(kLongestWait);
  }
  std::vector<std::string> Entries() const { return monitor->List().Items(); }
  std::string Stamp() const { return NewFileMonitor::FormatStamp(now); }
  // Lets the fake clock run until `path` is the first entry: not before `earliest` from now, and
  // by `latest`.
  void ExpectListedWithin(const std::string& path, Millis earliest, Millis latest) {
    auto listed = [&] { return !Entries().empty() && EntryPath(Entries()[0]) == path; };
    Millis waited{0};
    while (!listed() && waited <= latest) {
      timers.advance(Millis(1));
      waited += Millis(1);
    }
    EXPECT_TRUE(listed()) << path;
    EXPECT_GE(waited, earliest) << path;
  }

  TempDir app;
  FakeTimers timers;
  FakeWatcherFactory watchers;
  FakeFileFacts facts;
  FakeMonitorView view;
  RecordingShell shell;
  ScriptedDialogs boxes;
  LocalTime now{2021, 12, 15, 14, 5, 37};
  std::unique_ptr<NewFileMonitor> monitor;
};

// ---- the judgement ---------------------------------------------------------------------------

TEST_F(MonitorTest, EntryIsStampMarkerAndPathAndGoesOnTop) {
  Judge(ChangeKind::Added, "/d/docs/plan.docx");
  now.second = 38;
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"211215 14:05:38-新建文件>/d/docs/Plan.pdf",
                                                 "211215 14:05:37-新建文件>/d/docs/plan.docx"}));
}

TEST_F(MonitorTest, StampPattern) {
  EXPECT_EQ(NewFileMonitor::FormatStamp({2021, 12, 15, 14, 5, 37}), "211215 14:05:37");
  EXPECT_EQ(NewFileMonitor::FormatStamp({2009, 1, 2, 3, 4, 5}), "090102 03:04:05");
  EXPECT_EQ(NewFileMonitor::FormatStamp({2100, 10, 31, 23, 59, 59}), "001031 23:59:59");
}

struct PathCase {
  const char* path;
  ChangeKind op;
  bool listed;
};

TEST_F(MonitorTest, ChangeTable) {
  ScopedEnv dataHome("XDG_DATA_HOME", "/srv/userdata");
  const PathCase cases[] = {
      // extensions: the last component's text after its last dot, compared whole ignoring case
      {"/d/docs/Plan.pdf", ChangeKind::Added, true},
      {"/d/docs/plan.PDF", ChangeKind::Added, true},
      {"/d/docs/report.Docx", ChangeKind::Added, true},
      {"/d/docs/a.pdf.tmp", ChangeKind::Added, false},
      {"/d/docs/a.doc", ChangeKind::Added, false},
      {"/d/docs/README", ChangeKind::Added, false},
      {"/d/v1.pdf/README", ChangeKind::Added, false},
      {"/d/docs/.pdf", ChangeKind::Added, true},
      {"/d/docs/.hidden.pdf", ChangeKind::Added, true},
      {"/d/文档/计划书.pdf", ChangeKind::Added, true},
      {"/d/docs/说明.文档", ChangeKind::Added, true},
      {"/d/docs/说明.文", ChangeKind::Added, false},
      {"/d/docs/my plan - v2.pdf", ChangeKind::Added, true},
      {"/d/docs/-rf.pdf", ChangeKind::Added, true},
      {"/d/docs/--help.pdf", ChangeKind::Added, true},
      {"/d/\xff\xfe/na\xefme.pdf", ChangeKind::Added, true},
      // only additions are listed
      {"/d/docs/a.pdf", ChangeKind::Removed, false},
      {"/d/docs/a.pdf", ChangeKind::Modified, false},
      {"/d/docs/a.pdf", ChangeKind::Renamed, false},
      // the seven texts, case-sensitive; the first two only in the folder part
      {"/home/u1/AppData/Local/Temp/a.pdf", ChangeKind::Added, false},
      {"/d/$RECYCLE.BIN/a.pdf", ChangeKind::Added, false},
      {"/d/docs/RECYCLE.pdf", ChangeKind::Added, true},
      {"/d/QQFILES/a.pdf", ChangeKind::Added, false},
      {"/d/docs/QQFILES.pdf", ChangeKind::Added, true},
      {"/d/docs/~$plan.docx", ChangeKind::Added, false},
      {"/d/WeChat Files/a.pdf", ChangeKind::Added, false},
      {"/d/docs/WeChat.pdf", ChangeKind::Added, false},
      {"/d/backup/windows/a.pdf", ChangeKind::Added, false},
      {"/d/docs/windows.pdf", ChangeKind::Added, false},
      {"/d/Windows/old/a.pdf", ChangeKind::Added, true},
      {"/d/programdata/a.pdf", ChangeKind::Added, false},
      {"/d/ProgramData/a.pdf", ChangeKind::Added, true},
      {"/d/appdata/a.pdf", ChangeKind::Added, true},
      // hidden folders and the desktop's trash
      {"/home/u1/.cache/thumb/a.pdf", ChangeKind::Added, false},
      {"/home/u1/docs/.git/a.pdf", ChangeKind::Added, false},
      {"/home/u1/.local/share/Trash/files/a.pdf", ChangeKind::Added, false},
      {"/media/u1/disk/.Trash-1000/files/a.pdf", ChangeKind::Added, false},
      {"/media/u1/disk/.Trash/a.pdf", ChangeKind::Added, false},
      {"/srv/userdata/Trash/files/a.pdf", ChangeKind::Added, false},
      {"/srv/userdata/Trashy/a.pdf", ChangeKind::Added, true},
      {"/d/docs/../a.pdf", ChangeKind::Added, true},
      {"/d/docs/./a.pdf", ChangeKind::Added, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Make();
    Judge(c.op, c.path);
    if (c.listed) {
      ASSERT_EQ(Entries().size(), 1u);
      EXPECT_EQ(Entries()[0], Stamp() + "-新建文件>" + c.path);
      EXPECT_EQ(EntryPath(Entries()[0]), c.path);
    } else {
      EXPECT_TRUE(Entries().empty());
    }
  }
}

TEST_F(MonitorTest, WaitingArrivalsAreBoundedAndForgottenAtStop) {
  Make({"PDF"});
  WriteDirIni("/d\r\n");
  monitor->Start();
  const auto report = [&](const std::string& f) { monitor->OnWatcherChange(ChangeKind::Added, f, "", "/d"); };
  for (std::size_t i = 0; i <= kMaxArrivals; ++i) {
    const std::string f = "/d/f" + std::to_string(i) + ".pdf";
    facts.writers[f] = WriteState::Busy;
    report(f);
  }
  EXPECT_EQ(monitor->PendingArrivals(), kMaxArrivals + 1);
  // The one beyond the bound is listed after its wait, complete or not; the others wait.
  timers.advance(kLongestWait);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(EntryPath(Entries()[0]), "/d/f" + std::to_string(kMaxArrivals) + ".pdf");
  EXPECT_EQ(monitor->PendingArrivals(), kMaxArrivals);
  monitor->Stop();
  EXPECT_EQ(monitor->PendingArrivals(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(MonitorTest, ExtensionEntryWithDotMatchesNothing) {
  Make({".pdf"});
  Judge(ChangeKind::Added, "/d/docs/a.pdf");
  Judge(ChangeKind::Added, "/d/docs/a..pdf");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(MonitorTest, EmptyExtensionListListsNothing) {
  Make({});
  Judge(ChangeKind::Added, "/d/docs/a.pdf");
  Judge(ChangeKind::Added, "/d/docs/README");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(MonitorTest, NoExtensionFilesAndTheEmptyExtensionLine) {
  // With an empty line in the extension list, a name without extension passes the look-up, but
  // an existing file without extension is stopped before it.
  Make({"PDF", ""});
  WriteFile(app / "README", "x");
  MakeDirs(app / "folder");
  Judge(ChangeKind::Added, app / "README");
  EXPECT_TRUE(Entries().empty());
  Judge(ChangeKind::Added, app / "gone");  // no longer there: goes on and matches the empty line
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(EntryPath(Entries()[0]), app / "gone");
  Make({"PDF"});
  Judge(ChangeKind::Added, app / "gone");
  EXPECT_TRUE(Entries().empty());
}

// Asked of the file system itself: a file gone before its wait ends is not listed (whether or
// not its removal was told), one still there is.
TEST_F(MonitorTest, FileGoneBeforeItsWaitEndsIsNotListed) {
  NewFileMonitor real(
      timers, watchers, view, shell, [this] { return now; }, SystemFileFacts());
  real.SetExtensions({"PDF"});
  const std::string gone = app / "brief.pdf";
  const std::string kept = app / "kept.pdf";
  WriteFile(gone, "x");
  WriteFile(kept, "x");
  for (const auto& f : {gone, kept}) {
    real.OnWatcherChange(ChangeKind::Added, f, "");
    real.OnWatcherChange(ChangeKind::Completed, f, "");
  }
  RemoveAll(gone);
  timers.advance(kLongestWait + kLookAgain);
  ASSERT_EQ(real.List().Count(), 1u);
  EXPECT_EQ(EntryPath(real.List().At(0)), kept);
  EXPECT_EQ(real.PendingArrivals(), 0u);
}

TEST_F(MonitorTest, EachChangeIsJudgedWhenItsOwnWaitEnds) {
  monitor->OnWatcherChange(ChangeKind::Added, "/d/a.pdf", "");
  EXPECT_EQ(monitor->PendingArrivals(), 1u);
  timers.advance(Millis(299));
  EXPECT_TRUE(Entries().empty());
  int listedAt = 299;
  while (Entries().empty() && listedAt < 600) {
    timers.advance(Millis(1));
    ++listedAt;
  }
  EXPECT_GE(listedAt, 300);
  EXPECT_LE(listedAt, 500);
  EXPECT_EQ(monitor->PendingArrivals(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(MonitorTest, ReportsAreTakenAtOnceAndNothingBlocks) {
  // The handler returns at once for every kind of change; removals and changes of files that are
  // not arriving cost nothing more, each arrival waits on its own, all on one main-thread timer.
  for (int i = 0; i < 100; ++i) monitor->OnWatcherChange(ChangeKind::Removed, "/d/x" + std::to_string(i), "");
  for (int i = 0; i < 100; ++i)
    monitor->OnWatcherChange(ChangeKind::Modified, "/d/y" + std::to_string(i) + ".pdf", "");
  monitor->OnWatcherChange(ChangeKind::Added, "/d/last.pdf", "");
  monitor->OnWatcherChange(ChangeKind::Added, "/d/other.pdf", "");
  EXPECT_EQ(monitor->PendingArrivals(), 2u);
  EXPECT_EQ(timers.pending(), 1u);
  timers.advance(kLongestWait);
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(MonitorTest, LaterWaitsEndingFirstAreInsertedFirst) {
  // Entries are inserted in the order their waits end, not in the order of the reports.
  for (int i = 0; i < 40; ++i) {
    monitor->OnWatcherChange(ChangeKind::Added, "/d/f" + std::to_string(i) + ".pdf", "");
    timers.advance(Millis(5));
  }
  std::vector<std::string> insertionOrder;
  while (Entries().size() < 40) {
    auto before = Entries().size();
    timers.advance(Millis(1));
    for (auto n = Entries().size(); n > before; --n)
      insertionOrder.push_back(EntryPath(Entries()[n - before - 1]));
  }
  std::vector<std::string> reportOrder;
  for (int i = 0; i < 40; ++i) reportOrder.push_back("/d/f" + std::to_string(i) + ".pdf");
  EXPECT_EQ(insertionOrder.size(), 40u);
  // With random waits of 300..500 ms, 5 ms apart, 40 reports are all but surely reordered.
  EXPECT_NE(insertionOrder, reportOrder);
  // The newest insertion is on top.
  EXPECT_EQ(EntryPath(Entries()[0]), insertionOrder.back());
}

TEST_F(MonitorTest, DuplicateRuleUsesTheWholeStampAndLetterCaseAsLinuxHasIt) {
  monitor->SetTipOption(true);
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");  // same second
  EXPECT_EQ(Entries().size(), 1u);
  EXPECT_EQ(view.tips.size(), 1u);
  // Names that differ only in letter case are two files here, both listed in the same second.
  Judge(ChangeKind::Added, "/d/DOCS/plan.PDF");
  Judge(ChangeKind::Added, "/d/docs/plan.pdf");
  EXPECT_EQ(Entries().size(), 3u);
  EXPECT_EQ(view.tips.size(), 3u);
  now.minute = 6;  // a whole minute later: now a new entry
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");
  now.minute = 8;
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");
  now.day = 16;
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");
  EXPECT_EQ(Entries().size(), 6u);
  EXPECT_EQ(view.tips.size(), 6u);
  // A removed entry may be listed again.
  monitor->List().SetCurrent(0);
  monitor->RemoveCurrent();
  Judge(ChangeKind::Added, "/d/docs/Plan.pdf");
  EXPECT_EQ(Entries().size(), 6u);
}

// Two files whose names differ only in letter case, made at once (two programs saving the same
// document): each is listed.
TEST_F(MonitorTest, NamesDifferingOnlyInCaseMadeAtOnceAreBothListed) {
  const std::vector<std::vector<std::string>> pairs = {
      {"/d/dl/Invoice.pdf", "/d/dl/invoice.pdf"},
      {"/d/dl/Y.pdf", "/d/dl/y.pdf"},
      {"/d/dl/报告.PDF", "/d/dl/报告.pdf"},
      {"/d/A/x.pdf", "/d/a/x.pdf"},
  };
  for (const auto& names : pairs) {
    SCOPED_TRACE(names[0]);
    Make({"PDF"});
    for (const auto& n : names) {
      monitor->OnWatcherChange(ChangeKind::Added, n, "");
      monitor->OnWatcherChange(ChangeKind::Completed, n, "");
    }
    timers.advance(kLongestWait);
    std::vector<std::string> listed;
    for (const auto& e : Entries()) listed.push_back(EntryPath(e));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
  }
}

TEST_F(MonitorTest, TipOnlyWhenOptionIsOn) {
  Judge(ChangeKind::Added, "/d/docs/a.pdf");
  EXPECT_TRUE(view.tips.empty());
  monitor->SetTipOption(true);
  Judge(ChangeKind::Added, "/d/文档/计划.pdf");
  ASSERT_EQ(view.tips.size(), 1u);
  EXPECT_EQ(view.tips[0].file, "/d/文档/计划.pdf");
  EXPECT_EQ(view.tips[0].folder, "/d/文档/");
  Judge(ChangeKind::Added, "/d/docs/a.docx~");  // not listed: no tip
  EXPECT_EQ(view.tips.size(), 1u);
}

// ---- start, stop, restart --------------------------------------------------------------------

TEST_F(MonitorTest, MissingDirIniWatchesTheHomeFolder) {
  ScopedEnv home("HOME", "/home/someone");
  monitor->Start();
  EXPECT_TRUE(monitor->Monitoring());
  ASSERT_EQ(watchers.records.size(), 1u);
  EXPECT_EQ(watchers.records[0]->settings.watchedDir, "/home/someone");
  EXPECT_FALSE(Exists(app / "dir.ini"));
  EXPECT_EQ(view.monitorEnabled, 0);
  EXPECT_EQ(view.stopEnabled, 1);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MonitorTest, OneWatcherPerFolderLineConfiguredInOrder) {
  Make({"PDF", "DOC"});
  // A repeated line (with or without its trailing delimiter) adds no second watcher of the tree.
  WriteDirIni("/srv/a\r\n/srv/b\r\n/srv/missing\r\n/srv/a/\r\n/srv/文档 x\r\n/srv/b\r\n");
  watchers.states["/srv/missing"] = FolderState::Missing;
  monitor->Start();
  ASSERT_EQ(watchers.records.size(), 4u);
  // A folder that is not there is watched all the same: its watcher waits for it.
  const char* dirs[] = {"/srv/a", "/srv/b", "/srv/missing", "/srv/文档 x"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& s = watchers.records[i]->settings;
    EXPECT_EQ(s.watchedDir, dirs[i]);
    EXPECT_TRUE(s.includePath);
    EXPECT_TRUE(s.watchSubTree);
    EXPECT_EQ(s.changeFilter, (ChangeFilter{.fileNames = true, .lastWrite = true}));
  }
  EXPECT_EQ(monitor->WatcherCount(), 4u);
  EXPECT_EQ(view.statusTexts,
            std::vector<std::string>{"目录监视不完整：未能监视 “/srv/missing”（文件夹不存在）"});
}

TEST_F(MonitorTest, PanelNamesFolderLinesThatCannotBeWatchedNow) {
  struct Case {
    FolderState state;
    const char* text;
  };
  const Case cases[] = {
      {FolderState::Missing, "目录监视不完整：未能监视 “/srv/x”（文件夹不存在）"},
      {FolderState::NotAFolder, "目录监视不完整：未能监视 “/srv/x”（不是文件夹）"},
      {FolderState::Unreadable, "目录监视不完整：未能监视 “/srv/x”（无法读取）"},
  };
  for (const auto& c : cases) {
    Make({"PDF"});
    WriteDirIni("/srv/x\r\n/srv/y\r\nrelative\r\n");
    watchers.states = {{"/srv/x", c.state}};
    view.statusTexts.clear();
    monitor->Start();
    EXPECT_EQ(watchers.records.size(), 2u);
    EXPECT_EQ(view.statusTexts, std::vector<std::string>{std::string(c.text) + "，另有 1 行同样未能监视"});
    watchers.records.clear();
  }
}

TEST_F(MonitorTest, ExtensionListWithNothingAFileCouldEndWithGivesAHint) {
  const std::vector<std::string> lists[] = {{}, {""}, {"  ", ".pdf", "a/b"}, {"\t"}};
  for (const auto& list : lists) {
    Make(list);
    WriteDirIni("/srv/a\r\n");
    view.statusTexts.clear();
    monitor->Start();
    EXPECT_TRUE(monitor->Monitoring());
    EXPECT_EQ(view.statusTexts, std::vector<std::string>{kNoExtensionsHint});
  }
  // With a folder problem as well, both are said.
  Make({".pdf"});
  WriteDirIni("/srv/a\r\nrelative\r\n");
  view.statusTexts.clear();
  monitor->Start();
  EXPECT_EQ(view.statusTexts,
            std::vector<std::string>{"目录监视不完整：未能监视 “relative”（不是完整的文件夹路径）；" +
                                     std::string(kNoExtensionsHint)});
  // One usable extension among garbage: no hint.
  Make({".pdf", "pdf"});
  view.statusTexts.clear();
  WriteDirIni("/srv/a\r\n");
  monitor->Start();
  EXPECT_TRUE(view.statusTexts.empty());
}

TEST_F(MonitorTest, EmptyDirIniShowsTheMessageAndStaysStopped) {
  WriteDirIni("");
  monitor->Start();
  EXPECT_FALSE(monitor->Monitoring());
  EXPECT_EQ(boxes.texts("message"),
            std::vector<std::string>{"无法开始监听驱动器，请在设置窗口添加监听驱动器！"});
  EXPECT_TRUE(watchers.records.empty());
  EXPECT_EQ(view.monitorEnabled, -1);  // the buttons stay as they were
  EXPECT_EQ(view.stopEnabled, -1);
}

TEST_F(MonitorTest, EmptyDirIniLineWatchesNothing) {
  WriteDirIni("\r\n/srv/a\r\n");
  monitor->Start();
  EXPECT_TRUE(monitor->Monitoring());
  ASSERT_EQ(watchers.records.size(), 1u);
  EXPECT_EQ(watchers.records[0]->settings.watchedDir, "/srv/a");
}

TEST_F(MonitorTest, StopReleasesWatchersAndSaysSo) {
  WriteDirIni("/srv/a\r\n/srv/b\r\n");
  monitor->Start();
  monitor->Start();  // no second set while running
  EXPECT_EQ(watchers.records.size(), 2u);
  monitor->Stop();
  EXPECT_FALSE(monitor->Monitoring());
  EXPECT_EQ(watchers.Alive(), 0u);
  EXPECT_EQ(view.monitorEnabled, 1);
  EXPECT_EQ(view.stopEnabled, 0);
  EXPECT_EQ(view.statusTexts, std::vector<std::string>{"停止提醒！"});
  // A late report through a released watcher's handler is ignored.
  watchers.records[0]->onChange(ChangeKind::Added, "/srv/a/late.pdf", "");
  timers.advance(kLongestWait);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(MonitorTest, RestartReadsDirIniAgainAndKeepsListAndStatus) {
  WriteDirIni("/srv/a\r\n");
  monitor->Start();
  watchers.Report(ChangeKind::Added, "/srv/a/one.pdf");
  timers.advance(kLongestWait);
  monitor->Stop();
  WriteDirIni("/srv/b\r\n/srv/c\r\n");
  monitor->Start();
  EXPECT_TRUE(monitor->Monitoring());
  ASSERT_EQ(watchers.records.size(), 3u);
  EXPECT_EQ(watchers.records[1]->settings.watchedDir, "/srv/b");
  EXPECT_EQ(watchers.records[2]->settings.watchedDir, "/srv/c");
  EXPECT_EQ(view.statusTexts.back(), "停止提醒！");
  now.second = 40;
  watchers.Report(ChangeKind::Added, "/srv/c/two.pdf");
  timers.advance(kLongestWait);
  ASSERT_EQ(Entries().size(), 2u);
  EXPECT_EQ(EntryPath(Entries()[0]), "/srv/c/two.pdf");
}

TEST_F(MonitorTest, StopCancelsWaitingJudgements) {
  WriteDirIni("/srv/a\r\n");
  monitor->SetTipOption(true);
  monitor->Start();
  watchers.Report(ChangeKind::Added, "/srv/a/one.pdf");
  watchers.Report(ChangeKind::Added, "/srv/a/two.pdf");
  timers.advance(Millis(100));
  monitor->Stop();
  EXPECT_EQ(monitor->PendingArrivals(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(Millis(1000));
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(view.tips.empty());
}

TEST_F(MonitorTest, DestroyingWhileMonitoringReleasesEverythingOnce) {
  WriteDirIni("/srv/a\r\n");
  monitor->Start();
  watchers.Report(ChangeKind::Added, "/srv/a/one.pdf");
  monitor.reset();
  EXPECT_EQ(watchers.Alive(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
  // Shut down at exit: watchers and waits go, the controls are left alone.
  Make();
  monitor->Start();
  watchers.Report(ChangeKind::Added, "/srv/a/two.pdf");
  monitor->Shutdown();
  EXPECT_EQ(watchers.Alive(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_EQ(view.monitorEnabled, 0);
  EXPECT_TRUE(view.statusTexts.empty());
  monitor->Shutdown();
  // Stopped first, then destroyed: nothing is released twice.
  Make();
  monitor->Start();
  monitor->Stop();
  monitor->Stop();
  monitor.reset();
  EXPECT_EQ(watchers.Alive(), 0u);
}

TEST_F(MonitorTest, WatcherNoticeGoesToTheStatusPanel) {
  WriteDirIni("/srv/a\r\n");
  monitor->Start();
  watchers.records[0]->onNotice("目录监视不完整：/srv/a/x");
  EXPECT_EQ(view.statusTexts, std::vector<std::string>{"目录监视不完整：/srv/a/x"});
}

TEST_F(MonitorTest, FolderLinesThatAreNoFullPathsAreNamedAsNotWatched) {
  WriteDirIni("docs\r\n/srv/a\r\n\r\n~/x\r\n");
  monitor->Start();
  EXPECT_TRUE(monitor->Monitoring());
  ASSERT_EQ(watchers.records.size(), 1u);
  EXPECT_EQ(watchers.records[0]->settings.watchedDir, "/srv/a");
  EXPECT_EQ(view.statusTexts,
            std::vector<std::string>{
                "目录监视不完整：未能监视 “docs”（不是完整的文件夹路径），另有 1 行同样未能监视"});
  // A line holding a line break (a folder name with one, cut in two by the line list) likewise.
  const std::pair<const char*, const char*> lines[] = {
      {"/srv/a", ""},
      {"/srv/文档 x/", ""},
      {"srv/a", "（不是完整的文件夹路径）"},
      {"./a", "（不是完整的文件夹路径）"},
      {"/srv/a\nb", "（其中有换行）"},
      {"/srv/a\rb", "（其中有换行）"},
  };
  for (const auto& [line, why] : lines) EXPECT_EQ(WatcherSet::FolderLineProblem(line), why) << line;
}

// ---- hidden folders and the trash ------------------------------------------------------------

TEST_F(MonitorTest, WatchersAreHandedTheFoldersToLeaveOutBelowTheirOwnFolder) {
  ScopedEnv dataHome("XDG_DATA_HOME", "/srv/data/xdg");
  Make();
  WriteDirIni("/home/u1\r\n/home/u1/.local/share/docs\r\n/srv/data/\r\n/srv/data/xdg/Trash\r\n");
  monitor->Start();
  ASSERT_EQ(watchers.records.size(), 4u);
  struct Case {
    std::size_t watcher;
    const char* folder;  // relative to the watched one
    bool watched;
  };
  const Case cases[] = {
      {0, "docs", true},
      {0, ".cache", false},
      {0, "docs/.git", false},
      {0, "docs/.git/objects", false},
      {0, "a.b", true},
      {0, "..", true},
      {1, "sub", true},
      {1, "sub/.svn", false},
      {2, "xdg", true},
      {2, "xdg/Trash", false},
      {2, "xdg/Trashy", true},
      {2, "Trash", true},
      {2, "xdg/.Trash-1000", false},
      {3, "files", true},
      {3, "files/.x", false},
  };
  for (const auto& c : cases) {
    const FolderFilter& filter = watchers.records[c.watcher]->settings.folderFilter;
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter(c.folder), c.watched) << c.watcher << " " << c.folder;
  }
}

TEST_F(MonitorTest, HiddenFoldersAndTheTrashAreJudgedBelowTheWatchedFolderOnly) {
  ScopedEnv dataHome("XDG_DATA_HOME", "/home/u1/.local/share");
  Make();
  WriteDirIni("/home/u1/.local/share/docs\r\n/home/u1/.local/share/Trash/files\r\n/home/u1\r\n");
  monitor->Start();
  ASSERT_EQ(watchers.records.size(), 3u);
  const std::pair<std::size_t, const char*> reports[] = {
      {0, "/home/u1/.local/share/docs/a.pdf"},      {0, "/home/u1/.local/share/docs/sub/b.pdf"},
      {0, "/home/u1/.local/share/docs/.git/c.pdf"}, {1, "/home/u1/.local/share/Trash/files/d.pdf"},
      {2, "/home/u1/.local/share/docs/e.pdf"},      {2, "/home/u1/f.pdf"},
  };
  for (const auto& [w, path] : reports) watchers.records[w]->onChange(ChangeKind::Added, path, "");
  timers.advance(kLongestWait);
  std::vector<std::string> listed;
  for (const auto& e : Entries()) listed.push_back(EntryPath(e));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"/home/u1/.local/share/Trash/files/d.pdf",
                                              "/home/u1/.local/share/docs/a.pdf",
                                              "/home/u1/.local/share/docs/sub/b.pdf", "/home/u1/f.pdf"}));
}

// ---- the reading of the watched trees after a start ------------------------------------------

TEST_F(MonitorTest, PanelThreeTellsHowFarTheTreesAreReadAndThenWhatItSaidBefore) {
  WriteDirIni("/srv/a\r\n/srv/b\r\n");
  view.SetStatusText("剪贴板错误");
  monitor->Start();
  ASSERT_EQ(watchers.records.size(), 2u);
  auto& a = *watchers.records[0];
  auto& b = *watchers.records[1];
  const std::string reading = "正在读取监视的文件夹：已读 ";
  a.onReading(1000, false);
  EXPECT_TRUE(monitor->TreesBeingRead());
  EXPECT_EQ(view.StatusText(), reading + "1000 个");
  // At most a few times a second: what comes in between is shown at the next turn.
  b.onReading(500, false);
  a.onReading(2000, false);
  EXPECT_EQ(view.StatusText(), reading + "1000 个");
  timers.advance(kReadingStatusEvery);
  EXPECT_EQ(view.StatusText(), reading + "2500 个");
  a.onReading(2600, true);  // one tree is read, the other is not yet
  timers.advance(kReadingStatusEvery);
  EXPECT_EQ(view.StatusText(), reading + "3100 个");
  EXPECT_TRUE(monitor->TreesBeingRead());
  b.onReading(700, true);
  EXPECT_FALSE(monitor->TreesBeingRead());
  EXPECT_EQ(monitor->TreesRead(), 2u);
  EXPECT_EQ(view.StatusText(), "剪贴板错误");
  EXPECT_EQ(view.statusTexts.size(), 5u);  // before, three counts, after
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(MonitorTest, NoticeDuringTheReadingIsWhatPanelThreeSaysAfterIt) {
  WriteDirIni("/srv/a\r\n");
  monitor->Start();
  auto& a = *watchers.records[0];
  a.onReading(100, false);
  a.onNotice("目录监视不完整：已达到系统可监视文件夹数的上限");
  EXPECT_EQ(view.StatusText(), "正在读取监视的文件夹：已读 100 个");
  a.onReading(200, true);
  EXPECT_EQ(view.StatusText(), "目录监视不完整：已达到系统可监视文件夹数的上限");
  // A notice with the end of the reading (as the watcher tells them) comes after it.
  monitor->Stop();
  monitor->Start();
  auto& c = *watchers.records[1];
  c.onReading(100, false);
  c.onReading(300, true);
  c.onNotice("目录监视不完整：2 个文件夹未能监视");
  EXPECT_EQ(view.StatusText(), "目录监视不完整：2 个文件夹未能监视");
}

TEST_F(MonitorTest, ShortReadingsAndStoppedOnesLeavePanelThreeAlone) {
  WriteDirIni("/srv/a\r\n");
  monitor->Start();
  watchers.records[0]->onReading(12, true);  // read before its first word of progress
  EXPECT_TRUE(view.statusTexts.empty());
  monitor->Stop();
  monitor->Start();
  auto& b = *watchers.records[1];
  b.onReading(100, false);
  b.onReading(200, false);  // waits for its turn
  monitor->Stop();
  EXPECT_EQ(view.StatusText(), "停止提醒！");
  EXPECT_EQ(timers.pending(), 0u);
  b.onReading(300, true);  // from a released watcher
  timers.advance(kReadingStatusEvery);
  EXPECT_EQ(view.StatusText(), "停止提醒！");
}

// ---- the list commands -----------------------------------------------------------------------

TEST_F(MonitorTest, ListCommandsOnAnEmptyListDoNothing) {
  monitor->OpenCurrentFile();
  monitor->OpenCurrentFile();
  monitor->OpenCurrentFolder();
  monitor->RemoveCurrent();
  monitor->ClearList();
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_TRUE(boxes.boxes.empty());
  monitor->ExcludeCurrent();
  EXPECT_EQ(boxes.texts("message"), std::vector<std::string>{"下一个版本更新！"});
}

TEST_F(MonitorTest, ListCommandsActOnTheCurrentEntryOnly) {
  const char* paths[] = {"/d/a b/-x.pdf", "/d/文档/计划.pdf", "/d/\xff/z.docx"};
  for (const char* p : paths) {
    Judge(ChangeKind::Added, p);
    ++now.second;
  }
  // Rows: 0 = "\xff", 1 = 文档, 2 = "a b". No current entry yet: nothing opens.
  monitor->OpenCurrentFile();
  EXPECT_TRUE(shell.requests.empty());

  monitor->List().SetCurrent(2);
  monitor->OpenCurrentFile();
  monitor->OpenCurrentFile();
  monitor->OpenCurrentFolder();
  ASSERT_EQ(shell.requests.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(shell.requests[i].file, "/d/a b/-x.pdf");
    EXPECT_EQ(shell.requests[i].kind, "open");
    EXPECT_EQ(shell.requests[i].directory, "");
  }
  EXPECT_EQ(shell.requests[2].file, "/d/a b/");
  EXPECT_EQ(shell.requests[2].directory, "");

  monitor->List().SetCurrent(1);
  monitor->RemoveCurrent();
  ASSERT_EQ(Entries().size(), 2u);
  EXPECT_EQ(EntryPath(Entries()[0]), "/d/\xff/z.docx");
  EXPECT_EQ(EntryPath(Entries()[1]), "/d/a b/-x.pdf");
  monitor->OpenCurrentFolder();  // the current row now holds the next entry
  EXPECT_EQ(shell.requests.back().file, "/d/a b/");

  monitor->ClearList();
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(monitor->List().Current(), -1);
}

TEST_F(MonitorTest, SaveListWritesFilelistTxt) {
  monitor->SaveList();
  EXPECT_EQ(ReadFile(app / "filelist.txt"), "");
  Judge(ChangeKind::Added, "/d/docs/plan.docx");
  now.second = 40;
  Judge(ChangeKind::Added, "/d/文档/\xff.pdf");
  WriteFile(app / "filelist.txt", "old content\r\n");
  monitor->SaveList();
  EXPECT_EQ(ReadFile(app / "filelist.txt"),
            "\xEF\xBB\xBF"
            "211215 14:05:40-新建文件>/d/文档/\xff.pdf\r\n"
            "211215 14:05:37-新建文件>/d/docs/plan.docx\r\n");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MonitorTest, SaveListFailureIsReportedAndLosesNothing) {
  Judge(ChangeKind::Added, "/d/docs/plan.docx");
  SetApplicationFolder(app / "missing/");
  monitor->SaveList();
  ASSERT_EQ(boxes.texts("error").size(), 1u);
  EXPECT_NE(boxes.texts("error")[0].find("filelist.txt"), std::string::npos);
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(MonitorTest, TipOptionIsStoredInSysIni) {
  monitor->SetTipOption(true);
  EXPECT_TRUE(monitor->TipOptionOn());
  EXPECT_EQ(ReadIniValue(app / "sys.ini", "system", "showwindow"), "true");
  monitor->SetTipOption(false);
  EXPECT_FALSE(monitor->TipOptionOn());
  EXPECT_EQ(ReadIniValue(app / "sys.ini", "system", "showwindow"), "false");
}

TEST_F(MonitorTest, TipOptionWriteFailureIsReported) {
  SetApplicationFolder(app / "missing/");
  monitor->SetTipOption(true);
  EXPECT_EQ(boxes.texts("error").size(), 1u);
}

// A name may hold a line break: its entry still takes one line of filelist.txt, and the file
// reads back as the list.
TEST_F(MonitorTest, SaveListKeepsEveryEntryOnOneLine) {
  const std::string names[] = {"/d/two\nlines.pdf", "/d/\"quoted\".pdf", "/d/cr\r\\back\\.pdf",
                               "/d/plain \"x\".pdf"};
  for (const auto& name : names) {
    ++now.second;
    Judge(ChangeKind::Added, name);
  }
  ASSERT_EQ(Entries().size(), 4u);
  monitor->SaveList();
  LineList saved;
  saved.LoadFromFile(app / "filelist.txt");
  ASSERT_EQ(saved.items.size(), 4u);
  std::vector<std::string> back;
  for (const auto& line : saved.items) back.push_back(EntryFromSavedLine(line));
  EXPECT_EQ(back, Entries());
  EXPECT_EQ(saved.items[0], "211215 14:05:41-新建文件>/d/plain \"x\".pdf");  // as it is
  EXPECT_EQ(saved.items[1], "211215 14:05:40-新建文件>\"/d/cr\\r\\\\back\\\\.pdf\"");
  EXPECT_EQ(saved.items[3], "211215 14:05:38-新建文件>\"/d/two\\nlines.pdf\"");
}

// dir.ini that is there but cannot be read (here a link that leads nowhere) is said once, with
// the reason; nothing is watched in its place and the buttons stay as they were.
TEST_F(MonitorTest, UnreadableDirIniIsToldAndNothingIsWatched) {
  ASSERT_EQ(symlink((app / "elsewhere/dir.ini").c_str(), (app / "dir.ini").c_str()), 0);
  monitor->Start();
  EXPECT_FALSE(monitor->Monitoring());
  EXPECT_TRUE(watchers.records.empty());
  EXPECT_EQ(boxes.texts("error"),
            std::vector<std::string>{"无法读取设置文件“" + (app / "dir.ini") + "”：链接指向的文件不存在"});
  EXPECT_TRUE(boxes.texts("message").empty());
  EXPECT_EQ(view.monitorEnabled, -1);
  EXPECT_EQ(view.stopEnabled, -1);
}

// A folder whose watcher cannot start costs only that folder.
TEST_F(MonitorTest, AWatcherThatCannotStartCostsOnlyItsFolder) {
  watchers.failing = {"/srv/bad", "/srv/bad2"};
  WriteDirIni("/srv/a\r\n/srv/bad\r\n/srv/b\r\n/srv/bad2\r\n");
  monitor->Start();
  EXPECT_TRUE(monitor->Monitoring());
  EXPECT_EQ(monitor->WatcherCount(), 2u);
  EXPECT_EQ(watchers.Alive(), 2u);
  EXPECT_EQ(view.stopEnabled, 1);
  EXPECT_EQ(
      boxes.texts("error"),
      std::vector<std::string>{"无法监听文件夹“/srv/bad”：eventfd failed（另有 1 个文件夹也无法监听）"});
  watchers.Report(ChangeKind::Added, "/srv/b/new.pdf");
  timers.advance(kLongestWait);
  EXPECT_EQ(Entries().size(), 1u);

  // Not one folder can be watched: stopped, with the reason.
  monitor->Stop();
  boxes.boxes.clear();
  WriteDirIni("/srv/bad\r\n");
  monitor->Start();
  EXPECT_FALSE(monitor->Monitoring());
  EXPECT_EQ(boxes.texts("error"), std::vector<std::string>{"无法监听文件夹“/srv/bad”：eventfd failed"});
  EXPECT_EQ(view.monitorEnabled, 1);
  EXPECT_EQ(view.stopEnabled, 0);
}

}  // namespace
}  // namespace pv::test
