// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor on real directory watchers: real inotify on a temporary tree, reports handed to
// the main thread through a QueueMainThread pumped here, the waits on the fake clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "config/AppFolder.h"
#include "monitor/NewFileMonitor.h"
#include "platform/MainThread.h"
#include "tests/clip/Child.h"
#include "tests/monitor/MonitorFakes.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/watch/WatchTestSupport.h"
#include "watch/DirectoryWorker.h"

namespace pv::test {
namespace {

class MonitorWatchTest : public testing::Test {
 protected:
  MonitorWatchTest() {
    SetApplicationFolder(app.path() + "/");
    WriteFile(app / "dir.ini", tree.path() + "\r\n" + (tree / "文档") + "\r\n");
    MakeDirs(tree / "文档");
    factory = MakeDirectoryWatcherFactory(mainThread);
    // A fixed clock: both watchers report the file in 文档, and its two judgements must find
    // each other's entry whatever second they fall in.
    monitor = std::make_unique<NewFileMonitor>(timers, *factory, view, shell,
                                               [] { return LocalTime{2021, 12, 15, 14, 5, 37}; });
    monitor->SetExtensions({"PDF", "txt"});
  }
  ~MonitorWatchTest() override {
    monitor.reset();
    factory.reset();
    // A worker may still be handing over a last batch (the test's own folders going away).
    EXPECT_TRUE(mainThread.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; },
                                     std::chrono::seconds(10)));
    SetApplicationFolder("");
  }
  // Serves the main thread, letting the fake clock run along, until `path` is listed.
  bool WaitUntilListed(const std::string& path) {
    auto listed = [&] {
      for (const auto& e : monitor->List().Items())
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
  // Serves the main thread for a while, letting the fake clock run along.
  void Serve(Millis real) {
    const auto end = std::chrono::steady_clock::now() + real;
    while (std::chrono::steady_clock::now() < end) {
      mainThread.pump(Millis(20));
      timers.advance(Millis(20));
    }
  }
  // How many entries name `path`.
  int Listed(const std::string& path) {
    int n = 0;
    for (const auto& e : monitor->List().Items()) n += EntryPath(e) == path;
    return n;
  }
  // Serves the main thread until every watched tree is read.
  bool WaitUntilTreesRead() {
    return mainThread.pumpUntil([&] { return monitor->TreesRead() == monitor->WatcherCount(); },
                                std::chrono::seconds(30));
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& e : monitor->List().Items()) out.push_back(EntryPath(e));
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
  std::unique_ptr<NewFileMonitor> monitor;
};

TEST_F(MonitorWatchTest, CreatedFileWithListedExtensionBecomesTheFirstEntry) {
  monitor->Start();
  ASSERT_TRUE(monitor->Monitoring());
  EXPECT_EQ(monitor->WatcherCount(), 2u);

  MakeDirs(tree / "sub/deeper");
  const std::string pdf = tree / "sub/deeper/报告 -1.PDF";
  WriteFile(pdf, "x");
  ASSERT_TRUE(WaitUntilListed(pdf));
  EXPECT_EQ(EntryPath(monitor->List().At(0)), pdf);

  // Never listed: other extensions, overwrites, hidden folders, removals. A file that takes a
  // listed extension by a rename is new.
  WriteFile(tree / "notes.md", "x");
  WriteFile(tree / "draft.tmp", "x");
  ASSERT_EQ(std::rename((tree / "draft.tmp").c_str(), (tree / "draft.pdf").c_str()), 0);
  WriteFile(pdf, "overwritten");
  MakeDirs(tree / ".cache");
  WriteFile(tree / ".cache/a.pdf", "x");
  std::remove(pdf.c_str());
  // A file created and removed again at once (a program's scratch file) is not listed.
  const std::string scratch = tree / "文档/临时.txt";
  WriteFile(scratch, "x");
  std::remove(scratch.c_str());
  // The last file marks the end of the changes above, which are all judged within one more
  // longest wait after it.
  const std::string last = tree / "文档/最后.txt";
  WriteFile(last, "x");
  ASSERT_TRUE(WaitUntilListed(last));
  mainThread.pump(Millis(0));
  timers.advance(Millis(500));
  auto paths = Paths();
  std::sort(paths.begin(), paths.end());
  auto expected = std::vector<std::string>{last, tree / "draft.pdf", pdf};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(monitor->PendingArrivals(), 0u);
}

TEST_F(MonitorWatchTest, StopThenStartWatchesAgain) {
  monitor->Start();
  monitor->Stop();
  EXPECT_EQ(monitor->WatcherCount(), 0u);
  monitor->Start();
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
  monitor->Start();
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
  monitor->Start();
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
  monitor->Start();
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
  monitor->Start();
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
  monitor->Start();
  ASSERT_TRUE(WaitUntilTreesRead());
  ASSERT_EQ(std::rename((tree / "Downloads/report.tmp").c_str(), (tree / "Downloads/report.pdf").c_str()), 0);
  ASSERT_EQ(
      std::rename((tree / "Downloads/report.pdf").c_str(), (tree / "Documents/2026/report.pdf").c_str()), 0);
  const std::string moved = tree / "Documents/2026/report.pdf";
  ASSERT_TRUE(WaitUntilListed(moved));
  timers.advance(Millis(500));
  mainThread.pump(Millis(0));
  // Listed once, where it went: the rename inside Downloads made it new, and it moved on before
  // its wait ended.
  EXPECT_EQ(Paths(), std::vector<std::string>{moved});
}

TEST_F(MonitorWatchTest, FoldersThatComeAndGoAreWatchedWheneverTheyAreThere) {
  TempDir other;
  const std::string downloads = other / "Downloads";
  const std::string later = other / "mnt/later";
  MakeDirs(downloads);
  WriteFile(app / "dir.ini", downloads + "\r\n" + later + "\r\n");
  monitor->Start();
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

// Only regular files are new files: FIFOs, sockets, devices and links to them are not listed; a
// hard link or a symbolic link to a regular file is.
TEST_F(MonitorWatchTest, OnlyRegularFilesAreListed) {
  WriteFile(app / "dir.ini", tree.path() + "\r\n");
  MakeDirs(tree / "in");
  WriteFile(app / "target.pdf", "a document");
  WriteFile(tree / "original.pdf", "a document");
  ASSERT_EQ(mkfifo((app / "pipe").c_str(), 0600), 0);
  AfterFixtures();
  monitor->Start();
  ASSERT_TRUE(WaitUntilTreesRead());
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> make;  // false: cannot be made here
    bool listed;
  };
  const Case cases[] = {
      {"fifo.pdf", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, false},
      {"socket.pdf",
       [](const std::string& p) {
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         if (fd < 0 || p.size() >= sizeof addr.sun_path) return false;
         std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
         const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         close(fd);
         return bound;
       },
       false},
      {"device.pdf",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }, false},
      {"link-to-device.pdf", [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; },
       false},
      {"link-to-fifo.pdf",
       [&](const std::string& p) { return symlink((app / "pipe").c_str(), p.c_str()) == 0; }, false},
      {"link-to-nothing.pdf",
       [&](const std::string& p) { return symlink((app / "none.pdf").c_str(), p.c_str()) == 0; }, false},
      {"hard-link.pdf",
       [&](const std::string& p) { return link((tree / "original.pdf").c_str(), p.c_str()) == 0; }, true},
      {"link-to-document.pdf",
       [&](const std::string& p) { return symlink((app / "target.pdf").c_str(), p.c_str()) == 0; }, true},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const std::string path = tree / (std::string("in/") + c.name);
    if (!c.make(path)) {
      // (Making a device needs the right to.)
      std::printf("  %s: cannot be made here (%s), left out\n", c.name, std::strerror(errno));
      continue;
    }
    if (c.listed) expected.push_back(path);
  }
  // Made without a closing to tell (no writer had them open): complete once quiet long enough.
  Serve(Millis(200));
  timers.advance(kQuiet);
  const std::string last = tree / "in/最后.pdf";
  WriteFile(last, "x");
  ASSERT_TRUE(WaitUntilListed(last));
  timers.advance(kQuiet + kLookAgain);
  Serve(Millis(200));
  expected.push_back(last);
  auto paths = Paths();
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(monitor->PendingArrivals(), 0u);
}

// Files as real programs write them, on real folders: each is listed exactly once, when it is
// complete, and the partial names on the way are never listed.
TEST_F(MonitorWatchTest, FilesAreListedOnceTheyArriveWhole) {
  WriteFile(app / "dir.ini", tree.path() + "\r\n");
  monitor->SetExtensions({"PDF", "txt"});
  monitor->Start();
  ASSERT_TRUE(WaitUntilTreesRead());
  // A write of `bytes` bytes to an open file.
  const auto put = [](int fd, std::size_t bytes) {
    const std::string chunk(bytes, 'x');
    ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  };
  const auto openNew = [](const std::string& path) {
    return open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string& dl)> arrive;  // returns the final path
  };
  const Case cases[] = {
      {"a download under a temporary name, renamed twice (the way most browsers do it)",
       [&](const std::string& dl) {
         const int fd = openNew(dl + "/Unconfirmed 4242.crdownload");
         put(fd, 4096);
         Rename(dl + "/Unconfirmed 4242.crdownload", dl + "/发票.pdf.crdownload");
         put(fd, 4096);
         Serve(Millis(700));
         close(fd);
         Serve(Millis(700));
         EXPECT_EQ(monitor->List().Items().size(), 0u) << "a partial name is never listed";
         Rename(dl + "/发票.pdf.crdownload", dl + "/发票.pdf");
         return dl + "/发票.pdf";
       }},
      {"an empty placeholder, with the partial download renamed over it when done",
       [&](const std::string& dl) {
         close(openNew(dl + "/论文.pdf"));
         const int fd = openNew(dl + "/论文.pdf.part");
         put(fd, 4096);
         Serve(Millis(900));
         put(fd, 4096);
         close(fd);
         EXPECT_EQ(monitor->List().Items().size(), 0u) << "the empty placeholder is not the file";
         Rename(dl + "/论文.pdf.part", dl + "/论文.pdf");
         return dl + "/论文.pdf";
       }},
      {"a new document saved through a temporary file",
       [&](const std::string& dl) {
         WriteFile(dl + "/lu1234.tmp", "document");
         Rename(dl + "/lu1234.tmp", dl + "/报告.pdf");
         return dl + "/报告.pdf";
       }},
      {"written directly and slowly, as a download program does",
       [&](const std::string& dl) {
         const int fd = openNew(dl + "/下载.pdf");
         for (int i = 0; i < 4; ++i) {
           put(fd, 65536);
           Serve(Millis(300));
         }
         EXPECT_EQ(monitor->List().Items().size(), 0u) << "listed while still being written";
         close(fd);
         return dl + "/下载.pdf";
       }},
      {"a torrent renamed when done",
       [&](const std::string& dl) {
         WriteFile(dl + "/name.pdf.!qB", "pieces");
         Serve(Millis(700));
         Rename(dl + "/name.pdf.!qB", dl + "/name.pdf");
         return dl + "/name.pdf";
       }},
      {"cp of a file whose data comes over more than a second",
       [&](const std::string& dl) {
         const std::string fifo = dl + "/../source-" + std::to_string(getpid());
         EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         Child cp({"cp", fifo, dl + "/视频.pdf"});
         const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
         for (int i = 0; i < 5; ++i) {
           put(fd, 65536);
           Serve(Millis(300));
         }
         EXPECT_EQ(monitor->List().Items().size(), 0u) << "listed while cp still writes it";
         close(fd);
         EXPECT_TRUE(cp.WaitExit(std::chrono::seconds(10)));
         unlink(fifo.c_str());
         return dl + "/视频.pdf";
       }},
      {"moved in from another file system (mv copies, then removes the source)",
       [&](const std::string& dl) {
         struct stat shm, here;
         const bool other = stat("/dev/shm", &shm) == 0 && stat(dl.c_str(), &here) == 0 &&
                            shm.st_dev != here.st_dev && access("/dev/shm", W_OK) == 0;
         std::optional<ScopedEnv> inMemory;
         if (other) inMemory.emplace("TMPDIR", "/dev/shm");
         TempDir elsewhere;
         inMemory.reset();
         WriteFile(elsewhere / "搬来.pdf", std::string(1 << 20, 'x'));
         Child mv({"mv", elsewhere / "搬来.pdf", dl + "/搬来.pdf"});
         EXPECT_TRUE(mv.WaitExit(std::chrono::seconds(10)));
         return dl + "/搬来.pdf";
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor->ClearList();
    const std::string dl = tree / ("Downloads" + std::to_string(n++));
    MakeDirs(dl);
    Serve(Millis(100));
    const std::string path = c.arrive(dl);
    ASSERT_TRUE(WaitUntilListed(path));
    Serve(Millis(700));  // nothing more comes
    EXPECT_EQ(Paths(), std::vector<std::string>{path});
  }
  // Neither the user renaming a listed file nor a document saved again through a temporary file
  // that replaces it is new.
  monitor->ClearList();
  const std::string dl = tree / "Downloads0";
  Rename(dl + "/发票.pdf", dl + "/发票-已付.pdf");
  WriteFile(tree / "Downloads2/lu5678.tmp", "saved again");
  Rename(tree / "Downloads2/lu5678.tmp", tree / "Downloads2/报告.pdf");
  const std::string last = dl + "/最后.txt";
  WriteFile(last, "x");
  ASSERT_TRUE(WaitUntilListed(last));
  Serve(Millis(700));
  EXPECT_EQ(Paths(), std::vector<std::string>{last});
  EXPECT_EQ(monitor->PendingArrivals(), 0u);
}

}  // namespace
}  // namespace pv::test
