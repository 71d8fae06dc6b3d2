// SPDX-License-Identifier: GPL-3.0-or-later
// The directory tree watcher and its worker, on real temporary folders and real inotify; the main
// thread is a queue that the test pumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/linux/InotifyDirectoryWatch.h"
#include "platform/linux/InotifyInstance.h"
#include "tests/support/TestSupport.h"
#include "tests/watch/WatchTestSupport.h"
#include "watch/DirectoryTreeWatcher.h"
#include "watch/DirectoryWorker.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::MakeDir;
using test::Rename;
using test::Touch;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Makes real changes to files and compares the strings that Recorder builds from the reports,
// KindName giving their first word, with the expected ones. Workers read the changes on their own
// threads, and the handlers run when the test pumps `main`. The fixture's WaitFor therefore waits
// and delivers, while test::WaitFor waits without pumping and so leaves a batch undelivered on
// purpose. To show that something was not reported, tests make one more file through Settle and
// look at the list once that file's report is in.
const char* KindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return "added ";
    case ChangeKind::Removed:
      return "removed ";
    case ChangeKind::Modified:
      return "modified ";
    case ChangeKind::Renamed:
      return "renamed ";
    case ChangeKind::Completed:
      return "completed ";
  }
  return "?";
}

// Watchers are locals of the test bodies and hold on to `main`, so they are gone before TearDown
// runs and before the fixture's members are destroyed.
class WatcherTest : public ::testing::Test {
 protected:
  // The count of workers covers the whole process. Waiting for zero here lets the next test
  // compare RunningWorkers with exact numbers.
  void TearDown() override {
    // Every watcher of the test is gone by now; their workers end without help, but one that
    // waits for the main thread needs it pumped.
    EXPECT_TRUE(main.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; }, 10s));
  }

  // A handler that records "added x", "renamed a -> b", ... and checks the sender.
  DirectoryTreeWatcher::ChangeHandler Recorder(std::vector<std::string>* into,
                                               DirectoryTreeWatcher** expectedSender = nullptr) {
    // Both pointers are followed when a report arrives, not now: `into` has to outlive the
    // deliveries, and the expected sender may be filled in after the handler was made. For kinds
    // other than Renamed the second name must be empty.
    return [into, expectedSender](DirectoryTreeWatcher* sender, ChangeKind kind, const std::string& f1,
                                  const std::string& f2) {
      if (expectedSender) {
        EXPECT_EQ(sender, *expectedSender);
      }
      std::string s = KindName(kind) + f1;
      if (kind == ChangeKind::Renamed)
        s += " -> " + f2;
      else
        EXPECT_EQ(f2, "");
      into->push_back(s);
    };
  }

  // A running watcher on what the test made so far; returns once it has read its tree (when the
  // folder exists), so that changes to what was there are reported from then on.
  std::unique_ptr<DirectoryTreeWatcher> Watch(const std::string& dir, bool includePath = false,
                                              std::vector<std::string>* into = nullptr) {
    // Has to come before the start, so that what the test has already made counts as old and is
    // not handed over as a change.
    test::AfterFixtures();
    auto w = std::make_unique<DirectoryTreeWatcher>(main);
    // Shared, because the handler that sets it stays in the returned watcher and may run again
    // after this function's locals are gone.
    auto read = std::make_shared<bool>(false);
    w->SetWatchedDir(dir);
    w->SetIncludePath(includePath);
    w->SetWatchSubTree(true);
    w->SetChangeFilter({.fileNames = true});
    w->SetOnNotice([this](const std::string& text) { notices.push_back(text); });
    // Once true it stays true: a later progress call with `done` false does not undo it.
    w->SetOnReading([read](std::size_t, bool done) { *read = *read || done; });
    w->SetOnChange(Recorder(into ? into : &changes));
    // Activation comes last, so the worker starts with the folder, filter and handlers already
    // set.
    w->SetActive(true);
    if (test::Exists(dir)) {
      EXPECT_TRUE(WaitFor([&] { return *read; })) << dir;
    }
    return w;
  }

  // Handlers run inside this call, on the test's own thread, so the vectors they fill need no
  // lock.
  bool WaitFor(const std::function<bool()>& pred) { return main.pumpUntil(pred, 10s); }
  bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  // Makes a file and pumps until `seen` holds its report: what happened before it has been
  // reported by then.
  bool Settle(const std::string& path, const std::string& report, std::vector<std::string>* seen = nullptr) {
    // The name must pass the masks in force, and its report must not be in the list yet, or the
    // wait would end at once and prove nothing.
    Touch(path);
    auto* v = seen ? seen : &changes;
    return WaitFor([&] { return Has(*v, report); });
  }
  // Takes the marker file's report out again, so that counts cover just the files under test.
  void DropSettled(const std::string& report, std::vector<std::string>* v = nullptr) {
    v = v ? v : &changes;
    v->erase(std::remove(v->begin(), v->end(), report), v->end());
  }

  test::CountingMainThread main;
  test::TempDir t;
  std::vector<std::string> changes;
  std::vector<std::string> notices;
};

TEST_F(WatcherTest, AddsAtAnyDepthAsRelativeNamesOrFullPaths) {
  // Covers the root, a folder four levels down, a non-ASCII name with a space, and bytes that are
  // not valid UTF-8, which must come through unchanged.
  const std::vector<std::string> files = {"a.txt", "x/a.txt", "x/y/z/w/deep.pdf", "x/报告 1.doc",
                                          "x/\xff\xfe.bin"};
  MakeDir(t / "x");
  MakeDir(t / "x/y");
  MakeDir(t / "x/y/z");
  MakeDir(t / "x/y/z/w");
  // Both rounds use the same tree; each removes its files and waits for the removals, so the
  // second starts with the folders alone.
  for (bool includePath : {false, true}) {
    changes.clear();
    auto w = Watch(t.path(), includePath);
    w->ClearFileMasks();
    for (auto& f : files) Touch(t / f);
    const std::string base = includePath ? t.path() + "/" : "";
    for (auto& f : files) ASSERT_TRUE(WaitFor([&] { return Has(changes, "added " + base + f); })) << f;
    for (auto& f : files) unlink((t / f).c_str());
    // Five files give ten reports, five added and five removed. The removals keep their order, so
    // the last report belongs to the last file.
    ASSERT_TRUE(WaitFor([&] { return changes.size() == 2 * files.size(); }));
    EXPECT_EQ(changes.back(), "removed " + base + files.back());
  }
}

TEST_F(WatcherTest, RenameIsOneReportAndTheMasksLookAtTheOldName) {
  auto w = Watch(t.path());
  w->SetFileMasks({"*.TXT"});
  Touch(t / "a.txt");
  Rename(t / "a.txt", t / "b.log");
  // "a.txt" passes "*.TXT" because case is ignored, so the first rename is reported although
  // "b.log" does not match. This one starts from "b.log" and stays silent although its new name
  // would match.
  Rename(t / "b.log", t / "a.txt");
  ASSERT_TRUE(Settle(t / "zz.txt", "added zz.txt"));
  EXPECT_THAT(changes, ElementsAre("added a.txt", "renamed a.txt -> b.log", "added zz.txt"));
}

TEST_F(WatcherTest, RemovedFileKeepsTheSpellingOfTheRecordInItsFullPath) {
  MakeDir(t / "Dir");
  Touch(t / "Dir/File.TXT");
  // The file exists before the watcher starts, so its removal is the first report; the mixed case
  // of folder and file must survive in it.
  auto w = Watch(t.path(), true);
  unlink((t / "Dir/File.TXT").c_str());
  ASSERT_TRUE(WaitFor([&] { return !changes.empty(); }));
  EXPECT_EQ(changes[0], "removed " + t.path() + "/Dir/File.TXT");
}

TEST_F(WatcherTest, FilesMadeInNewFoldersAreReportedExactlyOnce) {
  auto w = Watch(t.path());
  constexpr int kFolders = 30, kFiles = 30;
  // Files are made while the worker is still taking up the new folders. One may be found by
  // reading a folder, told by an event, or both, and must still be reported once.
  std::thread maker([&] {
    for (int d = 0; d < kFolders; ++d) {
      const std::string dir = t / ("d" + std::to_string(d));
      MakeDir(dir);
      MakeDir(dir + "/in");
      for (int f = 0; f < kFiles; ++f) Touch(dir + "/in/f" + std::to_string(f));
    }
  });
  // The result is kept instead of asserted: a fatal assertion would return before the join, and
  // destroying a joinable std::thread terminates the program.
  const bool all = WaitFor([&] { return changes.size() >= kFolders * kFiles; });
  maker.join();
  // Gives a duplicate that follows the 900th report time to arrive before the counting.
  ASSERT_TRUE(Settle(t / "zz", "added zz"));
  EXPECT_TRUE(all);
  DropSettled("added zz");
  std::map<std::string, int> seen;
  for (auto& c : changes) ++seen[c];
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kFolders * kFiles));
  for (auto& [c, n] : seen) EXPECT_EQ(n, 1) << c;
}

TEST_F(WatcherTest, MissingFolderIsWatchedAsSoonAsItIsMade) {
  auto w = Watch(t / "later");
  EXPECT_TRUE(w->HasWorker());
  MakeDir(t / "later");
  // Made straight after its folder, possibly before that folder is watched; it still has to be
  // reported as added.
  Touch(t / "later/early");
  ASSERT_TRUE(WaitFor([&] { return Has(changes, "added early"); }));
  EXPECT_THAT(notices, ElementsAre("已重新监视文件夹：" + t / "later/"));
  // Pointed at another folder and back (a watcher does so when a setting changes).
  MakeDir(t / "other");
  w->SetWatchedDir(t / "other");
  Touch(t / "other/f");
  ASSERT_TRUE(WaitFor([&] { return Has(changes, "added f"); }));
  // Going back must start the watching of the first folder afresh, not take it for one already in
  // hand.
  w->SetWatchedDir(t / "later");
  Touch(t / "later/g");
  ASSERT_TRUE(WaitFor([&] { return Has(changes, "added g"); }));
}

TEST_F(WatcherTest, WorkerStartsReportingWhenTheSameFolderIsOpenedAgain) {
  std::vector<std::string> seen;
  // Uses a worker without a watcher around it, so the sender is null and Recorder is not asked to
  // check it.
  auto worker = DirectoryWorker::Create(nullptr, Recorder(&seen), main);
  worker->SetDirectory(t / "missing", true, true, {.fileNames = true});
  worker->SetFileMasks(nullptr);
  worker->Start();
  MakeDir(t / "missing");
  EXPECT_EQ(worker->Directory(), t / "missing/");
  // The arguments are the same as before, but now the folder exists. The call must open it and not
  // be skipped as a change to nothing.
  worker->SetDirectory(t / "missing", true, true, {.fileNames = true});
  Touch(t / "missing/now");
  ASSERT_TRUE(WaitFor([&] { return Has(seen, "added now"); }));
  // No watcher owns this worker, so nothing else would end it before TearDown waits for zero
  // workers.
  worker->Stop();
}

TEST_F(WatcherTest, DeletedWatchedFolderIsToldAndWatchedAgainWhenMadeAnew) {
  MakeDir(t / "w");
  Touch(t / "w/f");
  auto w = Watch(t / "w");
  test::RemoveAll(t / "w");
  // The removal and the notice may come in separate deliveries, so the wait asks for both before
  // either is checked.
  ASSERT_TRUE(WaitFor([&] { return Has(changes, "removed f") && !notices.empty(); }));
  EXPECT_THAT(notices, ElementsAre("监视的文件夹不存在：" + t / "w/"));
  MakeDir(t / "w");
  Touch(t / "w/g");
  ASSERT_TRUE(WaitFor([&] { return Has(changes, "added g"); }));
  EXPECT_THAT(changes, ElementsAre("removed f", "added g"));
  EXPECT_THAT(notices, ElementsAre("监视的文件夹不存在：" + t / "w/", "已重新监视文件夹：" + t / "w/"));
}

TEST_F(WatcherTest, NothingIsLostWhenTheMainThreadStallsPastTheKernelQueue) {
  MakeDir(t / "big");
  Touch(t / "big/old");
  auto w = Watch(t.path());
  // The worker hands its first batch over and waits: the main thread is busy elsewhere.
  Touch(t / "first");
  ASSERT_TRUE(test::WaitFor([&] { return main.Waiting() == 1; }));
  // More files than the kernel queue has room for while the worker is held up, whatever the
  // system's setting: with a limit of 16384 this makes 17384 files.
  const int n = test::MaxQueuedEvents() + 1000;
  for (int i = 0; i < n; ++i) Touch(t / ("big/f" + std::to_string(i)));
  // By now the queue is full, so this removal and the new folder below can be learned only by
  // comparing the tree with what was recorded before.
  unlink((t / "big/old").c_str());
  MakeDir(t / "made");
  Touch(t / "made/in");
  // The first file, the burst, the removal and the file in the new folder (folders are not
  // asked for).
  ASSERT_TRUE(WaitFor([&] { return changes.size() >= static_cast<std::size_t>(n) + 3; })) << changes.size();
  // Shows that the folder found by the re-scan is itself watched from then on.
  ASSERT_TRUE(Settle(t / "made/after", "added made/after"));
  std::map<std::string, int> seen;
  for (auto& c : changes) ++seen[c];
  for (auto& [c, count] : seen) EXPECT_EQ(count, 1) << c;
  // The n files of the burst, "first", the removal, "made/in" and "made/after". An exact total
  // also rules out reports of the folder "made".
  EXPECT_EQ(changes.size(), static_cast<std::size_t>(n) + 4);
  for (const char* c : {"added first", "removed big/old", "added made/in", "added big/f0"})
    EXPECT_EQ(seen[c], 1) << c;
  EXPECT_EQ(seen["added big/f" + std::to_string(n - 1)], 1);
  // The re-scan is told in passing, naming the tree.
  ASSERT_THAT(notices, testing::Contains(HasSubstr("已重新扫描")));
  EXPECT_THAT(notices, testing::Contains(HasSubstr(t.path())));
}

TEST_F(WatcherTest, NoticeThatTheTreeIsNotWatchedWholeIsSaidOnce) {
  // With the root these are four folders. A limit of two watches leaves two out, which is the
  // number the notice must give.
  for (const char* d : {"a", "b", "c"}) MakeDir(t / d);
  auto w = std::make_unique<DirectoryTreeWatcher>(
      main, [](const DirectoryWatchOptions& o, std::vector<DirectoryProblem>* problems) {
        DirectoryWatchOptions limited = o;
        limited.watchLimit = 2;
        return std::unique_ptr<DirectoryWatch>(InotifyDirectoryWatch::Open(limited, problems));
      });
  w->SetWatchedDir(t.path());
  w->SetOnNotice([this](const std::string& text) { notices.push_back(text); });
  w->SetOnChange(Recorder(&changes));
  w->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return !notices.empty(); }));
  EXPECT_THAT(notices[0], HasSubstr("目录监视不完整"));
  EXPECT_THAT(notices[0], HasSubstr("2 个文件夹未能监视"));
  EXPECT_THAT(notices[0], HasSubstr("max_user_watches"));
  EXPECT_THAT(notices[0], HasSubstr(t.path() + "/"));
  // More folders beyond the limit: still only the one notice.
  MakeDir(t / "d");
  MakeDir(t / "e");
  // The marker lies in the root, which has to be among the folders that got a watch.
  ASSERT_TRUE(Settle(t / "zz", "added zz"));
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(WatcherTest, LimitNoticeSaysHowManyFoldersAreLeftOutAndHowToRaiseTheLimit) {
  InotifyInstance::SetSystemLimitForTests(1000);
  // The limit is set for the whole process, so it is put back even when an assertion ends the test
  // early. Declared before the watcher, this object is destroyed after it.
  struct Restore {
    ~Restore() { InotifyInstance::SetSystemLimitForTests(0); }
  } restore;
  // The root, 6 folders and 6 × 99 folders inside them make 601.
  for (int a = 0; a < 6; ++a) {
    MakeDir(t / ("a" + std::to_string(a)));
    for (int b = 0; b < 99; ++b) MakeDir(t / ("a" + std::to_string(a) + "/b" + std::to_string(b)));
  }
  auto w = Watch(t.path());
  // Nothing is pumped between Watch and this check: the notice must have arrived by the time the
  // reading is reported as done.
  ASSERT_EQ(notices.size(), 1u);
  // 601 folders, 500 watches: the system's 1,000 less the reserve for other programs.
  EXPECT_THAT(notices[0], HasSubstr("101 个文件夹未能监视"));
  EXPECT_THAT(notices[0], HasSubstr("fs.inotify.max_user_watches（现为 1000）"));
  EXPECT_THAT(notices[0], HasSubstr("sudo sysctl fs.inotify.max_user_watches=65536"));
  EXPECT_THAT(notices[0], HasSubstr("/etc/sysctl.d/"));
}

TEST_F(WatcherTest, StoppingWhileTheTreeIsReadBreaksTheReadingOffWithoutWaitingForIt) {
  // 20 folders with 50 in each make 1,020 below the root, far more than may be read once the
  // watcher is gone.
  for (int a = 0; a < 20; ++a) {
    MakeDir(t / ("a" + std::to_string(a)));
    for (int b = 0; b < 50; ++b) MakeDir(t / ("a" + std::to_string(a) + "/b" + std::to_string(b)));
  }
  // The hook uses these four from the worker's thread, which outlives the watcher. They must stay
  // in scope until the wait for zero workers below has succeeded.
  std::atomic<int> read{0};
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  auto w = std::make_unique<DirectoryTreeWatcher>(
      main, [&](const DirectoryWatchOptions& o, std::vector<DirectoryProblem>* problems) {
        auto watch = InotifyDirectoryWatch::Open(o, problems);
        // The worker holds still in the 100th folder until the watcher is gone.
        watch->SetBeforeReadHook([&](const std::string&) {
          // Just the 100th call blocks. Later ones pass through, so `read` goes on counting
          // folders the worker still enters after the stop.
          if (++read != 100) return;
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return stopped; });
        });
        return std::unique_ptr<DirectoryWatch>(std::move(watch));
      });
  w->SetWatchedDir(t.path());
  w->SetOnChange(Recorder(&changes));
  w->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return read >= 100; }));
  w.reset();  // would never return if it waited for the worker
  {
    std::lock_guard lock(mu);
    stopped = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitFor([] { return DirectoryWorker::RunningWorkers() == 0; }));
  // The worker need not notice the stop at the very next folder; up to 63 more are allowed, so the
  // count must stay below 164.
  EXPECT_LT(read.load(), 100 + 64);  // of 1,001 folders
}

TEST_F(WatcherTest, NothingArrivesAfterStopEvenWhenTheBatchWasAlreadyWaiting) {
  enum Stop { Destroy, Deactivate, DropHandler };
  // Each way of stopping gets its own round, with a batch already queued on the main thread but
  // not yet delivered.
  for (Stop how : {Destroy, Deactivate, DropHandler}) {
    changes.clear();
    auto w = Watch(t.path());
    Touch(t / "waiting");
    ASSERT_TRUE(test::WaitFor([&] { return main.Waiting() == 1; }));
    if (how == Destroy) w.reset();
    if (how == Deactivate) w->SetActive(false);
    if (how == DropHandler) w->SetOnChange(nullptr);
    // Pumping now runs the queued batch, and it has to find that its watcher no longer wants it.
    ASSERT_TRUE(WaitFor([] { return DirectoryWorker::RunningWorkers() == 0; })) << how;
    EXPECT_THAT(changes, IsEmpty()) << how;
    // Removed so that the next round, which uses the same folder, again makes a new file.
    unlink((t / "waiting").c_str());
  }
}

TEST_F(WatcherTest, HandlerMayStopOrDestroyItsOwnWatcher) {
  enum Stop { Destroy, Deactivate, DropHandler };
  for (Stop how : {Destroy, Deactivate, DropHandler}) {
    test::TempDir d;
    std::vector<std::string> seen;
    auto w = std::make_unique<DirectoryTreeWatcher>(main);
    w->SetWatchedDir(d.path());
    w->SetOnChange([&](DirectoryTreeWatcher* sender, ChangeKind, const std::string& f1, const std::string&) {
      seen.push_back(f1);
      if (f1 != "f2") return;
      // Destroys the watcher in the middle of its own call to this handler, so the delivery code
      // must not touch the watcher after the handler returns.
      if (how == Destroy) w.reset();
      if (how == Deactivate) sender->SetActive(false);
      if (how == DropHandler) sender->SetOnChange(nullptr);
    });
    w->SetActive(true);
    // f2 to f4 wait in the kernel while the batch of f1 waits for the main thread: they come
    // as one batch.
    Touch(d / "f1");
    ASSERT_TRUE(test::WaitFor([&] { return main.Waiting() == 1; }));
    for (const char* f : {"f2", "f3", "f4"}) Touch(d / f);
    ASSERT_TRUE(WaitFor([] { return DirectoryWorker::RunningWorkers() == 0; })) << how;
    // f3 and f4 belong to the same batch as f2 and must be dropped although they were already
    // read.
    EXPECT_THAT(seen, ElementsAre("f1", "f2")) << how;
  }
}

TEST_F(WatcherTest, HandlerThatRaisesEndsItsWorkerAndIsToldOnce) {
  std::vector<std::string> top;
  // A second watcher on the same folder with its own list: it shows that later changes did happen
  // and were reported while the other watcher stayed silent.
  auto sentinel = Watch(t.path(), false, &top);
  auto w = std::make_unique<DirectoryTreeWatcher>(main);
  w->SetWatchedDir(t.path());
  w->SetOnNotice([this](const std::string& text) { notices.push_back(text); });
  w->SetOnChange([&](DirectoryTreeWatcher*, ChangeKind, const std::string& f1, const std::string&) {
    changes.push_back(f1);
    if (f1 == "f2") throw std::runtime_error("disk full");
  });
  bool read = false;
  w->SetOnReading([&](std::size_t, bool done) { read = read || done; });
  w->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return read; }));
  Touch(t / "f1");
  ASSERT_TRUE(test::WaitFor([&] { return main.Waiting() == 1; }));  // a batch of f1 waits
  for (const char* f : {"f2", "f3"}) Touch(t / f);
  ASSERT_TRUE(WaitFor([&] { return Has(top, "added f3"); }));
  ASSERT_TRUE(WaitFor([] { return DirectoryWorker::RunningWorkers() == 1; }));  // the sentinel's
  // Made after the worker has ended. The marker that follows goes through the sentinel, and by its
  // report f5 would have shown up in `changes` too.
  Touch(t / "f5");
  ASSERT_TRUE(Settle(t / "s", "added s", &top));
  EXPECT_THAT(changes, ElementsAre("f1", "f2"));
  // Watch sends the sentinel's notices into the same list, so one entry also means that the
  // sentinel had nothing to tell.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0], HasSubstr("目录监视已停止"));
  EXPECT_THAT(notices[0], HasSubstr("disk full"));
  EXPECT_TRUE(w->HasWorker());  // running without a live worker, until started again
  w.reset();
}

TEST_F(WatcherTest, ComponentStates) {
  auto w = std::make_unique<DirectoryTreeWatcher>(main);
  // The values after creation.
  EXPECT_FALSE(w->Active());
  EXPECT_EQ(w->WatchedDir(), "/");
  EXPECT_TRUE(w->WatchSubTree());
  EXPECT_EQ(w->Changes(), (ChangeFilter{.fileNames = true, .folderNames = true}));
  EXPECT_THAT(w->FileMasks(), ElementsAre("*.*"));
  EXPECT_FALSE(w->IncludePath());
  EXPECT_FALSE(w->OnChange());

  w->SetWatchedDir(t.path());
  w->SetChangeFilter({.fileNames = true});
  EXPECT_EQ(w->Changes(), ChangeFilter{.fileNames = true});
  // Active without a handler: no worker; the handler starts it.
  w->SetActive(true);
  // A worker needs both activity and a handler; the checks down to the end of the test go through
  // the combinations in both orders.
  EXPECT_FALSE(w->HasWorker());
  EXPECT_EQ(DirectoryWorker::RunningWorkers(), 0);
  std::vector<std::string> first, second;
  w->SetOnChange(Recorder(&first));
  EXPECT_TRUE(w->HasWorker());
  // Activating an active watcher must not start a second worker, hence the exact count.
  w->SetActive(true);
  EXPECT_EQ(DirectoryWorker::RunningWorkers(), 1);
  // A new handler replaces the worker: no change is reported twice.
  w->SetOnChange(Recorder(&second));
  // The replaced worker ends in its own time, so two may run for a moment. Waiting for one makes
  // sure the file below is seen by the new worker alone.
  ASSERT_TRUE(WaitFor([] { return DirectoryWorker::RunningWorkers() == 1; }));
  Touch(t / "one");
  ASSERT_TRUE(WaitFor([&] { return Has(second, "added one"); }));
  ASSERT_TRUE(Settle(t / "two", "added two", &second));
  EXPECT_THAT(first, IsEmpty());
  EXPECT_THAT(second, ElementsAre("added one", "added two"));
  // No handler: active without handler; inactive.
  w->SetOnChange(nullptr);
  EXPECT_FALSE(w->HasWorker());
  EXPECT_TRUE(w->Active());
  w->SetActive(false);
  EXPECT_FALSE(w->Active());
  // With the watcher inactive, setting a handler only stores it; the worker comes with SetActive
  // further down.
  w->SetOnChange(Recorder(&first));
  EXPECT_FALSE(w->HasWorker());
  test::AfterFixtures();  // "two" is older than this start: the worker has nothing to hand over
  w->SetActive(true);
  EXPECT_TRUE(w->HasWorker());
  w.reset();
  // Stopped watchers' workers end by themselves, without the main thread.
  EXPECT_TRUE(DirectoryWorker::WaitForWorkersEnded(10s));
}

TEST_F(WatcherTest, MaskEditsReachTheRunningWorker) {
  auto w = Watch(t.path());
  // Added masks come after "*.*", which lets every name through.
  w->AddFileMask("*.PDF");
  EXPECT_THAT(w->FileMasks(), ElementsAre("*.*", "*.PDF"));
  ASSERT_TRUE(Settle(t / "a.doc", "added a.doc"));
  // Replacing the list restricts the names.
  w->SetFileMasks({"*.PDF"});
  // Not reported, since "*.PDF" is now the only mask; "c.pdf" passes because case is ignored.
  Touch(t / "b.doc");
  ASSERT_TRUE(Settle(t / "c.pdf", "added c.pdf"));
  // The text holds one mask per line, and both "\r\n" and "\n" end a line.
  w->SetFileMasksText("*.a\r\n*.b\n*.c");
  EXPECT_THAT(w->FileMasks(), ElementsAre("*.a", "*.b", "*.c"));
  Touch(t / "d.pdf");
  ASSERT_TRUE(Settle(t / "e.B", "added e.B"));
  EXPECT_THAT(changes, ElementsAre("added a.doc", "added c.pdf", "added e.B"));
}

TEST_F(WatcherTest, EmptyMaskListReportsEveryNameAlsoABlankOne) {
  for (bool includePath : {false, true}) {
    changes.clear();
    auto w = Watch(t.path(), includePath);
    w->ClearFileMasks();
    Touch(t / "  ");
    ASSERT_TRUE(WaitFor([&] { return !changes.empty(); }));
    // A name of blanks alone is reported as empty. With full paths the folder's path is left,
    // without a slash at its end.
    EXPECT_EQ(changes[0], includePath ? "added " + t.path() : "added ");
    unlink((t / "  ").c_str());
    // Waits for the removal as well, so the next round starts with an empty folder.
    ASSERT_TRUE(WaitFor([&] { return changes.size() == 2; }));
  }
}

TEST_F(WatcherTest, SameFolderTextInOtherCaseIsAnotherFolder) {
  MakeDir(t / "a");
  MakeDir(t / "A");
  auto w = Watch(t / "a");
  // The two paths differ in case alone. A comparison that ignored case would keep watching "a",
  // report "lower" and miss "upper".
  w->SetWatchedDir(t / "A");
  EXPECT_EQ(w->WatchedDir(), t / "A");
  Touch(t / "a/lower");
  ASSERT_TRUE(Settle(t / "A/upper", "added upper"));
  EXPECT_THAT(changes, ElementsAre("added upper"));
}

// A directory source that hands out prepared batches, then waits to be woken.
class ScriptedWatch : public DirectoryWatch {
 public:
  // `idle` belongs to the test and is raised on the worker's thread while the test polls it, which
  // is why it is atomic.
  ScriptedWatch(std::deque<DirectoryBatch> batches, std::atomic<int>* idle)
      : batches_(std::move(batches)), idle_(idle) {}
  // Gives one batch per call. Once none is left it blocks until the worker is woken, for instance
  // to stop, and returns without a batch.
  ReadResult Read(DirectoryBatch& batch, WakeSignal& wake) override {
    if (!batches_.empty()) {
      batch = std::move(batches_.front());
      batches_.pop_front();
      return ReadResult::Batch;
    }
    // The worker asks again only after it is through with the previous batch, so a count above
    // zero means that every prepared batch has been dealt with.
    ++*idle_;
    wake.WaitIdle();
    return ReadResult::Woken;
  }

 private:
  std::deque<DirectoryBatch> batches_;
  std::atomic<int>* idle_;
};

TEST_F(WatcherTest, BatchDeliveryReportsEveryChangeInItsOrder) {
  using K = ChangeKind;
  // One prepared batch and the reports it must lead to, in order. A record given with one name has
  // an empty second one, which Recorder checks for kinds other than Renamed.
  struct Case {
    std::vector<DirectoryRecord> records;
    bool overflow;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{{K::Renamed, "a", "b"}}, false, {"renamed a -> b"}},
      {{{K::Added, "a"}, {K::Renamed, "b", "c"}, {K::Completed, "c"}},
       false,
       {"added a", "renamed b -> c", "completed c"}},
      {{{K::Modified, "m"}, {K::Removed, "r"}}, false, {"modified m", "removed r"}},
      {{{K::Added, " \t"}, {K::Renamed, "x", "\n"}},
       false,
       {"added ", "renamed x -> "}},  // blank names are empty
      {{}, true, {}},                 // the overflow read delivers nothing
  };
  for (const auto& c : cases) {
    changes.clear();
    std::atomic<int> idle{0};
    DirectoryBatch batch;
    batch.records = c.records;
    batch.overflow = c.overflow;
    std::deque<DirectoryBatch> script;
    script.push_back(batch);
    auto w = std::make_unique<DirectoryTreeWatcher>(
        main, [&](const DirectoryWatchOptions&, std::vector<DirectoryProblem>*) {
          // The source gets its own copy of the script, so the batches it moves out are not
          // missing from `script`.
          return std::make_unique<ScriptedWatch>(script, &idle);
        });
    w->SetWatchedDir(t.path());
    w->SetOnChange(Recorder(&changes));
    w->SetActive(true);
    // Waiting for `idle` instead of for reports also suits the overflow case, where no report is
    // expected.
    ASSERT_TRUE(WaitFor([&] { return idle > 0; }));
    EXPECT_EQ(changes, c.expected);
  }
}

}  // namespace
}  // namespace pv
