// SPDX-License-Identifier: GPL-3.0-or-later
// Trees on file systems whose changes made elsewhere inotify does not see: how they are told, the
// rounds of their periodic check (with a seam that counts the calls), and, where FUSE can be
// mounted here, the whole watcher on a bindfs mount whose far side a test writes to, unmounts,
// and stops.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/BlindFileSystems.h"
#include "platform/linux/FolderTimeCheck.h"
#include "platform/linux/PeriodicFolderCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/watch/WatchTestSupport.h"
#include "watch/DirectoryTreeWatcher.h"
#include "watch/DirectoryWorker.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::MakeDir;
using test::Touch;

// ---- which file systems ------------------------------------------------------------------------

TEST(BlindFileSystems, NetworkAndUserSpaceFileSystemsAreBlindLocalOnesAreNot) {
  struct Case {
    unsigned long type;
    bool blind;
    const char* name;
  };
  const Case cases[] = {
      {NFS_SUPER_MAGIC, true, "nfs"},   {CIFS_SUPER_MAGIC, true, "cifs"}, {SMB2_SUPER_MAGIC, true, "smb2"},
      {SMB_SUPER_MAGIC, true, "smb"},   {FUSE_SUPER_MAGIC, true, "fuse"}, {V9FS_MAGIC, true, "9p"},
      {CEPH_SUPER_MAGIC, true, "ceph"}, {AFS_SUPER_MAGIC, true, "afs"},   {AFS_FS_MAGIC, true, "afs"},
      {EXT4_SUPER_MAGIC, false, ""},    {TMPFS_MAGIC, false, ""},         {OVERLAYFS_SUPER_MAGIC, false, ""},
      {BTRFS_SUPER_MAGIC, false, ""},   {XFS_SUPER_MAGIC, false, ""},     {MSDOS_SUPER_MAGIC, false, ""},
  };
  for (const Case& c : cases) {
    const FileSystemKind kind = KindOfFileSystem(c.type);
    EXPECT_EQ(kind.blind, c.blind) << std::hex << c.type;
    EXPECT_EQ(kind.name, c.name) << std::hex << c.type;
  }
}

// ---- one round ---------------------------------------------------------------------------------

// The system's calls, counted; the folders listed are kept.
class CountingCalls : public FolderCalls {
 public:
  int Times(const std::string& path, EntryTimes* out) override {
    ++times;
    return FolderCalls::System().Times(path, out);
  }
  int List(const std::string& path, std::vector<ListedEntry>* out) override {
    listed.push_back(path);
    return failList ? failList : FolderCalls::System().List(path, out);
  }
  std::size_t times = 0;
  std::vector<std::string> listed;
  int failList = 0;
};

std::vector<std::string> Folders(const FolderTimeCheck::Result& r) {
  std::vector<std::string> v;
  for (const auto& l : r.listings) v.push_back(l.folder);
  std::sort(v.begin(), v.end());
  return v;
}

// Sets a folder's modification time a whole second back, so that the next change shows even
// where times are kept in whole seconds.
void Age(const std::string& path) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FolderTimeCheck, ATreeOfManyFoldersCostsOneCallPerFolderAndOnlyTheChangedFolderIsRead) {
  test::TempDir t;
  // 10 x 20 folders below the top, and a file in each.
  for (int i = 0; i < 10; ++i) {
    MakeDir(t / ("d" + std::to_string(i)));
    for (int j = 0; j < 20; ++j) {
      const std::string f = t / ("d" + std::to_string(i) + "/e" + std::to_string(j));
      MakeDir(f);
      Touch(f + "/file.txt");
    }
  }
  constexpr std::size_t kFolders = 1 + 10 + 10 * 20;
  FolderTimeCheck check(t.path() + "/", "share/", true, {});
  CountingCalls calls;
  // The first round learns the tree: every folder read once, and handed over.
  FolderTimeCheck::Result r = check.Round(calls);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(calls.listed.size(), kFolders);
  EXPECT_EQ(r.listings.size(), kFolders);
  EXPECT_EQ(check.Folders(), kFolders);
  // A quiet round: one call per folder, nothing read.
  calls = CountingCalls();
  r = check.Round(calls);
  EXPECT_EQ(calls.times, kFolders);
  EXPECT_TRUE(calls.listed.empty());
  EXPECT_TRUE(r.listings.empty());
  // One folder changes: it alone is read, in this round and once more in the next.
  Age(t / "d3/e7");
  r = check.Round(calls);  // (its new time is learnt)
  calls = CountingCalls();
  Touch(t / "d3/e7/new.pdf");
  r = check.Round(calls);
  EXPECT_EQ(calls.times, kFolders);
  EXPECT_EQ(calls.listed, std::vector<std::string>{t / "d3/e7/"});
  ASSERT_EQ(Folders(r), std::vector<std::string>{"share/d3/e7/"});
  std::set<std::string> names;
  for (const auto& e : r.listings[0].entries) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::string>{"file.txt", "new.pdf"}));
  calls = CountingCalls();
  r = check.Round(calls);
  EXPECT_EQ(calls.listed, std::vector<std::string>{t / "d3/e7/"});
  calls = CountingCalls();
  r = check.Round(calls);
  EXPECT_TRUE(calls.listed.empty());
  EXPECT_TRUE(r.listings.empty());
}

TEST(FolderTimeCheck, FoldersThatComeAndGoAreLearntAndForgotten) {
  test::TempDir t;
  MakeDir(t / "a");
  FolderTimeCheck check(t.path(), "", true, [](std::string_view rel) { return rel != "a/.hidden"; });
  CountingCalls calls;
  check.Round(calls);
  EXPECT_EQ(check.Folders(), 2u);
  MakeDir(t / "a/b");
  MakeDir(t / "a/b/c");
  MakeDir(t / "a/.hidden");
  FolderTimeCheck::Result r = check.Round(calls);
  // The changed folder and the new ones below it; the folder the filter refuses is left alone.
  EXPECT_EQ(Folders(r), (std::vector<std::string>{"a/", "a/b/", "a/b/c/"}));
  EXPECT_EQ(check.Folders(), 4u);
  ASSERT_EQ(rmdir((t / "a/b/c").c_str()), 0);
  ASSERT_EQ(rmdir((t / "a/b").c_str()), 0);
  r = check.Round(calls);
  EXPECT_EQ(Folders(r), std::vector<std::string>{"a/"});
  EXPECT_EQ(check.Folders(), 2u);
}

TEST(FolderTimeCheck, AShareThatFailsIsAnErrorAndTheRoundsGoOnWhenItAnswers) {
  test::TempDir t;
  FolderTimeCheck check(t.path(), "", true, {});
  CountingCalls calls;
  check.Round(calls);
  Age(t.path());
  check.Round(calls);
  Touch(t / "x.pdf");
  calls.failList = ENOTCONN;  // "transport endpoint is not connected": the FUSE server is gone
  EXPECT_EQ(check.Round(calls).error, ENOTCONN);
  calls.failList = 0;
  const FolderTimeCheck::Result r = check.Round(calls);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(Folders(r), std::vector<std::string>{""});
}

TEST(FolderTimeCheck, AFollowedFileIsToldModifiedWhileItGrowsAndLetGoWhenItHoldsStill) {
  test::TempDir t;
  MakeDir(t / "in");
  FolderTimeCheck check(t / "in/", "in/", true, {});
  CountingCalls calls;
  check.Round(calls);
  Touch(t / "in/big.iso");
  check.Track({"in/big.iso"});
  EXPECT_TRUE(check.Round(calls).modified.empty());  // first look
  { std::ofstream(t / "in/big.iso", std::ios::app) << "more"; }
  EXPECT_EQ(check.Round(calls).modified, std::vector<std::string>{"in/big.iso"});
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(check.Round(calls).modified.empty());
  EXPECT_EQ(check.Tracked(), 0u);
}

// ---- the periodic check ------------------------------------------------------------------------

// Calls that block while `blocked` is set, as those on a server that stopped answering do.
class StuckCalls : public FolderCalls {
 public:
  int Times(const std::string& path, EntryTimes* out) override {
    Wait();
    return FolderCalls::System().Times(path, out);
  }
  int List(const std::string& path, std::vector<ListedEntry>* out) override {
    Wait();
    return FolderCalls::System().List(path, out);
  }
  void Block(bool blocked) {
    std::lock_guard lock(mu_);
    blocked_ = blocked;
    cv_.notify_all();
  }
  bool Waiting() {
    std::lock_guard lock(mu_);
    return waiting_ > 0;
  }

 private:
  void Wait() {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.wait(lock, [this] { return !blocked_; });
    --waiting_;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool blocked_ = false;
  int waiting_ = 0;
};

TEST(PeriodicFolderCheck, ACallThatDoesNotReturnMakesTheShareUnreachableUntilItAnswers) {
  test::TempDir t;
  static StuckCalls calls;  // outlives a thread that may still be stuck when the test ends
  std::atomic<int> told{0};
  auto check = std::make_unique<PeriodicFolderCheck>(
      FolderTimeCheck(t.path(), "", true, {}), [&told] { ++told; }, calls, 50ms);
  ASSERT_TRUE(test::WaitFor([&] { return check->LastRound().rounds >= 2; }));
  calls.Block(true);
  ASSERT_TRUE(test::WaitFor([&] { return calls.Waiting(); }));
  // By a clock that has moved on: not yet, then past the time allowed.
  const auto now = std::chrono::steady_clock::now();
  EXPECT_NE(check->Due(), std::chrono::steady_clock::time_point::max());
  EXPECT_FALSE(check->Take(now).reachable);
  const PeriodicFolderCheck::Findings late = check->Take(now + PeriodicFolderCheck::kNoAnswer + 1s);
  ASSERT_TRUE(late.reachable);
  EXPECT_FALSE(*late.reachable);
  EXPECT_EQ(check->Due(), std::chrono::steady_clock::time_point::max());  // said once
  calls.Block(false);
  std::optional<bool> back;
  ASSERT_TRUE(test::WaitFor([&] {
    back = check->Take(std::chrono::steady_clock::now()).reachable;
    return back.has_value();
  }));
  EXPECT_TRUE(*back);
  // Ending it while its thread is stuck returns at once.
  calls.Block(true);
  ASSERT_TRUE(test::WaitFor([&] { return calls.Waiting(); }));
  const auto before = std::chrono::steady_clock::now();
  check.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
  calls.Block(false);
}

// ---- the watcher -------------------------------------------------------------------------------

int StatFsAsFuse(int fd, struct statfs* out) {
  const int r = fstatfs(fd, out);
  if (r == 0) out->f_type = FUSE_SUPER_MAGIC;
  return r;
}

class SharedFolderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStatFsForTests(nullptr);
    EXPECT_TRUE(main.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; }, 10s));
  }
  std::unique_ptr<DirectoryTreeWatcher> Watch(const std::string& dir) {
    test::AfterFixtures();
    auto w = std::make_unique<DirectoryTreeWatcher>(main);
    auto read = std::make_shared<bool>(false);
    w->SetWatchedDir(dir);
    w->SetIncludePath(true);
    w->SetChangeFilter({.fileNames = true, .lastWrite = true});
    w->SetOnNotice([this](const std::string& text) { notices.push_back(text); });
    w->SetOnReading([read](std::size_t, bool done) { *read = *read || done; });
    w->SetOnChange(
        [this](DirectoryTreeWatcher*, ChangeKind kind, const std::string& name, const std::string&) {
          if (kind == ChangeKind::Added) added.push_back(name);
          if (kind == ChangeKind::Removed) removed.push_back(name);
        });
    w->SetActive(true);
    EXPECT_TRUE(main.pumpUntil([&] { return *read; }, 10s));
    return w;
  }
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 10s) {
    return main.pumpUntil(pred, deadline);
  }
  // Waits for n more rounds of the periodic check to end. What a round finds reaches the handlers
  // long before the next round ends (a period later): after n rounds, what n - 1 found is told.
  bool WaitForRounds(std::size_t n) {
    const std::size_t until = PeriodicFolderCheck::RoundsDone() + n;
    return WaitFor([&] { return PeriodicFolderCheck::RoundsDone() >= until; },
                   n * (PeriodicFolderCheck::kPeriod + 3s));
  }
  std::size_t Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
  }
  bool Told(const std::string& text) { return Count(notices, text) > 0; }

  test::CountingMainThread main;
  std::vector<std::string> added, removed, notices;
};

TEST_F(SharedFolderTest, AFolderOnAShareIsNamedWithItsPeriodAndItsFilesAreReportedOnce) {
  test::TempDir t;
  MakeDir(t / "sub");
  SetStatFsForTests(&StatFsAsFuse);
  auto w = Watch(t.path());
  // Told with the reading of the tree.
  EXPECT_TRUE(Told("共享文件夹每 3 秒检查一次：" + t.path() + "/"));
  // Seen by inotify at once and by the check a round later: reported once.
  Touch(t / "sub/a.pdf");
  ASSERT_TRUE(WaitFor([&] { return Count(added, t / "sub/a.pdf") == 1; }, 2s));
  ASSERT_TRUE(WaitForRounds(3));
  EXPECT_EQ(Count(added, t / "sub/a.pdf"), 1u);
  EXPECT_TRUE(removed.empty());
}

TEST_F(SharedFolderTest, AFolderOnALocalDiskIsNotChecked) {
  test::TempDir t;
  auto w = Watch(t.path());
  // (A share is told with the reading of the tree, which has ended.)
  for (const auto& n : notices) EXPECT_EQ(n.find("共享文件夹"), std::string::npos) << n;
}

// ---- on a real FUSE mount ----------------------------------------------------------------------

// A bindfs mount of a folder (the far side) on another (the share as this machine sees it).
class BindfsMount {
 public:
  static std::string Unavailable() {
    if (geteuid() != 0) return "FUSE mounts need root here";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (system("command -v bindfs >/dev/null 2>&1") != 0) return "bindfs is not installed";
    return {};
  }
  BindfsMount(std::string far, std::string mount) : far_(std::move(far)), mount_(std::move(mount)) {}
  ~BindfsMount() {
    Resume();
    Unmount();
  }
  bool Mount() {
    // Foreground, so that the test knows the server's process (and can stop it).
    pid_ = fork();
    if (pid_ == 0) {
      execlp("bindfs", "bindfs", "-f", far_.c_str(), mount_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return test::WaitFor([&] {
      struct statfs s;
      return statfs(mount_.c_str(), &s) == 0 && s.f_type == FUSE_SUPER_MAGIC;
    });
  }
  void Unmount() {
    if (pid_ <= 0) return;
    umount2(mount_.c_str(), MNT_DETACH);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void Stop() { kill(pid_, SIGSTOP), stopped_ = true; }
  void Resume() {
    if (stopped_ && pid_ > 0) kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  std::string far_, mount_;
  pid_t pid_ = -1;
  bool stopped_ = false;
};

class BindfsTest : public SharedFolderTest {
 protected:
  void SetUp() override {
    if (const std::string why = BindfsMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeDir(t / "far");
    MakeDir(t / "far/docs");
    MakeDir(t / "share");
    mount = std::make_unique<BindfsMount>(t / "far", t / "share");
    ASSERT_TRUE(mount->Mount());
  }
  void TearDown() override {
    w.reset();
    if (mount) mount->Resume();
    SharedFolderTest::TearDown();
    mount.reset();
  }
  test::TempDir t;
  std::unique_ptr<BindfsMount> mount;
  std::unique_ptr<DirectoryTreeWatcher> w;
  // A file arrives within two periods (and a little for the round itself).
  const std::chrono::milliseconds twoPeriods = 2 * PeriodicFolderCheck::kPeriod + 1s;
};

TEST_F(BindfsTest, AFileWrittenOnTheFarSideIsListedWithinTwoPeriods) {
  w = Watch(t / "share");
  ASSERT_TRUE(WaitFor([&] { return Told("共享文件夹每 3 秒检查一次：" + t / "share/"); }));
  std::ofstream(t / "far/docs/plan.pdf") << "from a colleague";
  EXPECT_TRUE(WaitFor([&] { return Count(added, t / "share/docs/plan.pdf") == 1; }, twoPeriods));
  // A new folder with a file in it, on the far side.
  MakeDir(t / "far/docs/new");
  Touch(t / "far/docs/new/inside.doc");
  EXPECT_TRUE(WaitFor([&] { return Count(added, t / "share/docs/new/inside.doc") == 1; }, twoPeriods));
  // Removed there: removed here.
  unlink((t / "far/docs/plan.pdf").c_str());
  EXPECT_TRUE(WaitFor([&] { return Count(removed, t / "share/docs/plan.pdf") == 1; }, twoPeriods));
}

TEST_F(BindfsTest, AFileWrittenThroughTheMountIsListedAtOnceAndOnce) {
  w = Watch(t / "share");
  std::ofstream(t / "share/docs/mine.pdf") << "from here";
  EXPECT_TRUE(WaitFor([&] { return Count(added, t / "share/docs/mine.pdf") == 1; }, 1s));
  ASSERT_TRUE(WaitForRounds(3));
  EXPECT_EQ(Count(added, t / "share/docs/mine.pdf"), 1u);
  EXPECT_TRUE(removed.empty());
}

TEST_F(BindfsTest, AShareUnmountedAndMountedAgainIsCheckedAgain) {
  w = Watch(t / "share");
  mount->Unmount();
  ASSERT_TRUE(mount->Mount());
  ASSERT_TRUE(WaitFor([&] { return Count(notices, "共享文件夹每 3 秒检查一次：" + t / "share/") == 2; }));
  // The two changes of the mount table may be taken one by one or together (a slow machine sees
  // the folder watched anew twice): the test writes once the new check has run twice, by when
  // they are all taken.
  ASSERT_TRUE(WaitForRounds(2));
  added.clear();
  Touch(t / "far/docs/after.pdf");
  EXPECT_TRUE(WaitFor([&] { return Count(added, t / "share/docs/after.pdf") == 1; }, twoPeriods));
  // What was there before is not new.
  EXPECT_EQ(added, std::vector<std::string>{t / "share/docs/after.pdf"});
}

TEST_F(BindfsTest, AFarSideThatStopsAnsweringHoldsNothingUpAndIsCheckedAgainWhenItAnswers) {
  w = Watch(t / "share");
  // A watcher of a local folder beside it.
  test::TempDir local;
  std::vector<std::string> localAdded;
  DirectoryTreeWatcher other(main);
  other.SetWatchedDir(local.path());
  other.SetOnChange([&](DirectoryTreeWatcher*, ChangeKind kind, const std::string& name, const std::string&) {
    if (kind == ChangeKind::Added) localAdded.push_back(name);
  });
  other.SetActive(true);
  mount->Stop();
  ASSERT_TRUE(WaitFor([&] { return Told("无法访问共享文件夹：" + t / "share/"); },
                      PeriodicFolderCheck::kNoAnswer + twoPeriods));
  // The main thread is free, and so are the other watchers.
  Touch(local / "still.pdf");
  EXPECT_TRUE(WaitFor([&] { return localAdded.size() == 1; }, 2s));
  mount->Resume();
  ASSERT_TRUE(WaitFor([&] { return Told("已恢复访问共享文件夹：" + t / "share/"); }, twoPeriods));
  Touch(t / "far/docs/later.pdf");
  EXPECT_TRUE(WaitFor([&] { return Count(added, t / "share/docs/later.pdf") == 1; }, twoPeriods));
}

// Whether a thread of the process is inside a call that reads a folder or an entry's times (the
// calls of the periodic check), by the system's record of each thread's current call.
bool InFolderCall(pid_t pid) {
  static const std::set<long> calls = {4 /*stat*/,     5 /*fstat*/,        6 /*lstat*/, 217 /*getdents64*/,
                                       257 /*openat*/, 262 /*newfstatat*/, 332 /*statx*/};
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "syscall");
    long nr = -1;
    if (in >> nr && calls.count(nr)) return true;
  }
  return false;
}

TEST_F(BindfsTest, StoppingTheWatchersAndEndingTheProcessWaitForNoStoppedServer) {
  // In a process of its own, as the program: a termination signal ends its loop; it stops its
  // watchers and waits for their workers as the program does at exit, then ends.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // (The child may find the sanitizer's allocator locked by a thread that did not come along.)
  GTEST_SKIP() << "the sanitizers do not support a threaded process that forks and goes on";
#endif
#if !defined(__x86_64__)
  GTEST_SKIP() << "the numbers of the system's calls are those of x86-64";
#endif
  int ready[2], ended[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(ended), 0);
  const pid_t child = fork();
  if (child == 0) {
    static std::atomic<bool> term{false};
    signal(SIGTERM, [](int) { term = true; });
    test::CountingMainThread m;
    auto watcher = std::make_unique<DirectoryTreeWatcher>(m);
    watcher->SetWatchedDir(t / "share");
    bool told = false, read = false;
    watcher->SetOnNotice([&](const std::string& text) { told = told || text.find("共享文件夹每") == 0; });
    watcher->SetOnChange([](DirectoryTreeWatcher*, ChangeKind, const std::string&, const std::string&) {});
    // The tree is read before the server stops: only its periodic check meets the stopped server.
    watcher->SetOnReading([&](std::size_t, bool done) { read = read || done; });
    watcher->SetActive(true);
    m.pumpUntil([&] { return told && read; }, 20s);
    (void)!write(ready[1], "r", 1);
    for (int i = 0; i < 600 && !term; ++i) m.pump(100ms);  // (a signal does not wake the pump)
    watcher.reset();
    // Said before the end: a call the server took and never answered is waited out by the
    // system, which keeps the ended process unreaped until the server answers.
    const char result = DirectoryWorker::WaitForWorkersEnded(3s) ? '0' : '3';
    (void)!write(ended[1], &result, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  mount->Stop();
  // A call of the periodic check is stuck at the stopped server.
  ASSERT_TRUE(test::WaitFor([&] { return InFolderCall(child); }, PeriodicFolderCheck::kPeriod + 5s));
  const auto before = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        pollfd p{ended[0], POLLIN, 0};
        return poll(&p, 1, 0) == 1;
      },
      5s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);  // (well within a second, but for sanitizers)
  ASSERT_EQ(read(ended[0], &c, 1), 1);
  EXPECT_EQ(c, '0') << "its workers did not end";
  // The server answers again: the stuck call returns, and the process is gone.
  mount->Resume();
  int status = 0;
  EXPECT_TRUE(test::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 10s));
  for (int fd : {ready[0], ready[1], ended[0], ended[1]}) close(fd);
}

}  // namespace
}  // namespace pv
