// The monitor on real directory watchers: real inotify on a temporary tree, reports handed to
// the main thread through a QueueMainThread pumped here, the waits on the fake clock.
#include <gtest/gtest.h>

#include <cstdio>

#include "config/Public.h"
#include "monitor/NewFileMonitor.h"
#include "platform/MainThread.h"
#include "tests/monitor/MonitorFakes.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/watch/WatchTestSupport.h"
#include "watch/ShellChangeThread.h"

namespace pv::test {
namespace {

class MonitorWatchTest : public testing::Test {
 protected:
  MonitorWatchTest() {
    SetGlobalAppPath(app.path() + "/");
    WriteFile(app / "dir.ini", tree.path() + "\r\n" + (tree / "文档") + "\r\n");
    MakeDirs(tree / "文档");
    factory = MakeFileSystemWatcherFactory(mainThread);
    // A fixed clock: both watchers report the file in 文档, and its two judgements must find
    // each other's entry whatever second they fall in.
    monitor = std::make_unique<TNewFileMonitor>(timers, *factory, view, shell,
                                                [] { return LocalTime{2021, 12, 15, 14, 5, 37}; });
    monitor->SetExtensions({"PDF", "txt"});
  }
  ~MonitorWatchTest() override {
    monitor.reset();
    factory.reset();
    // A worker may still be handing over a last batch (the test's own folders going away).
    EXPECT_TRUE(mainThread.pumpUntil([] { return TShellChangeThread::RunningWorkers() == 0; },
                                     std::chrono::seconds(10)));
    SetGlobalAppPath("");
  }
  // Serves the main thread, letting the fake clock run along, until `path` is listed.
  bool WaitUntilListed(const std::string& path) {
    auto listed = [&] {
      for (const auto& e : monitor->FileList().Items())
        if (EntryPath(e) == path) return true;
      return false;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listed() && std::chrono::steady_clock::now() < end) {
      mainThread.pump(Millis(20));
      timers.advance(Millis(20));
    }
    return listed();
  }
  // Serves the main thread until every watched tree is read.
  bool WaitUntilTreesRead() {
    return mainThread.pumpUntil([&] { return monitor->TreesRead() == monitor->WatcherCount(); },
                                std::chrono::seconds(30));
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& e : monitor->FileList().Items()) out.push_back(EntryPath(e));
    return out;
  }

  TempDir app;
  TempDir tree;
  QueueMainThread mainThread;
  FakeTimers timers;
  FakeMonitorView view;
  RecordingShell shell;
  ScriptedDialogs boxes;
  std::unique_ptr<WatcherFactory> factory;
  std::unique_ptr<TNewFileMonitor> monitor;
};

TEST_F(MonitorWatchTest, CreatedFileWithListedExtensionBecomesTheFirstEntry) {
  monitor->BtnMonitorClick();
  ASSERT_TRUE(monitor->Monitoring());
  EXPECT_EQ(monitor->WatcherCount(), 2u);

  MakeDirs(tree / "sub/deeper");
  const std::string pdf = tree / "sub/deeper/报告 -1.PDF";
  WriteFile(pdf, "x");
  ASSERT_TRUE(WaitUntilListed(pdf));
  EXPECT_EQ(EntryPath(monitor->FileList().At(0)), pdf);

  // Never listed: other extensions, renames, overwrites, hidden folders, removals.
  WriteFile(tree / "notes.md", "x");
  WriteFile(tree / "draft.tmp", "x");
  ASSERT_EQ(std::rename((tree / "draft.tmp").c_str(), (tree / "draft.pdf").c_str()), 0);
  WriteFile(tree / "draft.pdf", "overwritten");
  MakeDirs(tree / ".cache");
  WriteFile(tree / ".cache/a.pdf", "x");
  std::remove(pdf.c_str());
  // A file created and removed again at once is still listed; it also marks the end of the
  // changes above, which are all judged within one more longest wait after it.
  const std::string last = tree / "文档/最后.txt";
  WriteFile(last, "x");
  std::remove(last.c_str());
  ASSERT_TRUE(WaitUntilListed(last));
  mainThread.pump(Millis(0));
  timers.advance(Millis(500));
  EXPECT_EQ(Paths(), (std::vector<std::string>{last, pdf}));
  EXPECT_EQ(monitor->PendingJudgements(), 0u);
}

TEST_F(MonitorWatchTest, StopThenStartWatchesAgain) {
  monitor->BtnMonitorClick();
  monitor->btnStopClick();
  EXPECT_EQ(monitor->WatcherCount(), 0u);
  monitor->BtnMonitorClick();
  const std::string f = tree / "again.pdf";
  WriteFile(f, "x");
  ASSERT_TRUE(WaitUntilListed(f));
  EXPECT_EQ(Paths(), std::vector<std::string>{f});
}

TEST_F(MonitorWatchTest, FileMadeDeepWhileTheTreeIsReadIsListedOnce) {
  std::string deepest = tree.path();
  for (int level = 0; level < 10; ++level) {
    for (int sibling = 0; sibling < 100; ++sibling) MakeDirs(deepest + "/s" + std::to_string(sibling));
    deepest += "/s99";
  }
  AfterFixtures();
  monitor->BtnMonitorClick();
  // At once, while the worker reads the 1,000 folders: likely before it reaches this one.
  const std::string pdf = deepest + "/深处.pdf";
  WriteFile(pdf, "x");
  ASSERT_TRUE(WaitUntilListed(pdf));
  ASSERT_TRUE(WaitUntilTreesRead());
  const std::string last = tree / "最后.txt";
  WriteFile(last, "x");
  ASSERT_TRUE(WaitUntilListed(last));
  timers.advance(Millis(500));
  mainThread.pump(Millis(0));
  EXPECT_EQ(Paths(), (std::vector<std::string>{last, pdf}));
}

TEST_F(MonitorWatchTest, HundredFortyWatchedFoldersAreAllWatched) {
  // More than the usual limit of 128 inotify instances per user.
  std::string lines;
  for (int i = 0; i < 140; ++i) {
    MakeDirs(tree / ("w" + std::to_string(i)));
    lines += tree / ("w" + std::to_string(i));
    lines += "\r\n";
  }
  WriteFile(app / "dir.ini", lines);
  monitor->BtnMonitorClick();
  ASSERT_EQ(monitor->WatcherCount(), 140u);
  ASSERT_TRUE(WaitUntilTreesRead());
  for (int i = 0; i < 140; ++i) WriteFile(tree / ("w" + std::to_string(i) + "/f.pdf"), "x");
  for (int i = 0; i < 140; ++i)
    EXPECT_TRUE(WaitUntilListed(tree / ("w" + std::to_string(i) + "/f.pdf"))) << i;
  EXPECT_EQ(CountInotify().instances, 1);
  EXPECT_TRUE(view.statusTexts.empty()) << view.StatusText();
}

TEST_F(MonitorWatchTest, HiddenFoldersTakeNoWatchAndTheirFilesAreNotListed) {
  TempDir outside;
  MakeDirs(tree / "docs/.git/objects/aa");
  MakeDirs(tree / ".cache/thumbs");
  MakeDirs(outside / ".config/app");
  WriteFile(app / "dir.ini", tree.path() + "\r\n");
  monitor->BtnMonitorClick();
  ASSERT_TRUE(WaitUntilTreesRead());
  EXPECT_EQ(CountInotify().watches, 3);  // the tree, 文档 and docs
  MakeDirs(tree / ".later");             // made later
  ASSERT_EQ(std::rename((outside / ".config").c_str(), (tree / ".config").c_str()), 0);  // moved in
  for (const char* f :
       {".cache/thumbs/a.pdf", "docs/.git/objects/aa/b.pdf", ".later/c.pdf", ".config/app/d.pdf"})
    WriteFile(tree / f, "x");
  const std::string last = tree / "docs/最后.pdf";
  WriteFile(last, "x");
  ASSERT_TRUE(WaitUntilListed(last));
  timers.advance(Millis(500));
  mainThread.pump(Millis(0));
  EXPECT_EQ(Paths(), std::vector<std::string>{last});
  EXPECT_EQ(CountInotify().watches, 3);
}

TEST_F(MonitorWatchTest, FolderInsideAHiddenOneListsItsNewFiles) {
  const std::string docs = tree / ".local/share/docs";
  MakeDirs(docs + "/sub/.git");
  WriteFile(app / "dir.ini", docs + "\r\n");
  monitor->BtnMonitorClick();
  ASSERT_TRUE(WaitUntilTreesRead());
  WriteFile(docs + "/sub/.git/no.pdf", "x");
  WriteFile(docs + "/a.pdf", "x");
  WriteFile(docs + "/sub/b.pdf", "x");
  ASSERT_TRUE(WaitUntilListed(docs + "/a.pdf"));
  ASSERT_TRUE(WaitUntilListed(docs + "/sub/b.pdf"));
  timers.advance(Millis(500));
  mainThread.pump(Millis(0));
  EXPECT_EQ(Paths().size(), 2u);
}

TEST_F(MonitorWatchTest, FileMovedFromOneWatchedFolderIntoAnotherIsListed) {
  MakeDirs(tree / "Downloads");
  MakeDirs(tree / "Documents/2026");
  WriteFile(tree / "Downloads/report.tmp", "x");
  WriteFile(app / "dir.ini", tree.path() + "\r\n");
  AfterFixtures();
  monitor->BtnMonitorClick();
  ASSERT_TRUE(WaitUntilTreesRead());
  ASSERT_EQ(std::rename((tree / "Downloads/report.tmp").c_str(), (tree / "Downloads/report.pdf").c_str()), 0);
  ASSERT_EQ(
      std::rename((tree / "Downloads/report.pdf").c_str(), (tree / "Documents/2026/report.pdf").c_str()), 0);
  const std::string moved = tree / "Documents/2026/report.pdf";
  ASSERT_TRUE(WaitUntilListed(moved));
  timers.advance(Millis(500));
  mainThread.pump(Millis(0));
  EXPECT_EQ(Paths(), std::vector<std::string>{moved});  // the rename inside Downloads is not listed
}

TEST_F(MonitorWatchTest, FoldersThatComeAndGoAreWatchedWheneverTheyAreThere) {
  TempDir other;
  const std::string downloads = other / "Downloads";
  const std::string later = other / "mnt/later";
  MakeDirs(downloads);
  WriteFile(app / "dir.ini", downloads + "\r\n" + later + "\r\n");
  monitor->BtnMonitorClick();
  ASSERT_EQ(monitor->WatcherCount(), 2u);
  EXPECT_EQ(view.StatusText(), "目录监视不完整：未能监视 “" + later + "”（文件夹不存在）");
  ASSERT_TRUE(WaitUntilTreesRead());
  // Cleared away and made again: said in panel 3, then watched again without a restart.
  RemoveAll(downloads);
  ASSERT_TRUE(
      mainThread.pumpUntil([&] { return view.StatusText() == "监视的文件夹不存在：" + downloads + "/"; },
                           std::chrono::seconds(10)));
  MakeDirs(downloads);
  WriteFile(downloads + "/发票.pdf", "x");
  ASSERT_TRUE(WaitUntilListed(downloads + "/发票.pdf"));
  EXPECT_EQ(view.StatusText(), "已重新监视文件夹：" + downloads + "/");
  // Made only after the start, with the folder above it.
  MakeDirs(later);
  WriteFile(later + "/报告.pdf", "x");
  ASSERT_TRUE(WaitUntilListed(later + "/报告.pdf"));
}

}  // namespace
}  // namespace pv::test
