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
    EXPECT_TRUE(TShellChangeThread::WaitForWorkersEnded(std::chrono::seconds(10)));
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

}  // namespace
}  // namespace pv::test
