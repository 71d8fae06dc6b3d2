// SPDX-License-Identifier: GPL-3.0-or-later
// The directory worker with the Windows directory watch, on real folders under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/MainThread.h"
#include "platform/win32/WinText.h"
#include "tests/win32/WinTestSupport.h"
#include "watch/DirectoryWorker.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using wintest::TempDir;

struct Change {
  ChangeKind kind;
  std::string name1, name2;
  bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Change& c) {
  return os << "{" << static_cast<int>(c.kind) << ", " << c.name1 << ", " << c.name2 << "}";
}

// The main thread of the tests: a task queue pumped by the test, which can wait until a worker
// has handed a batch over (and so waits for the main thread) without running it.
class CountingMainThread : public MainThread {
 public:
  bool invokeBlocking(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++handedOver_;
    }
    cv_.notify_all();
    return queue_.invokeBlocking(std::move(fn));
  }
  void post(std::function<void()> fn) override { queue_.post(std::move(fn)); }
  bool WaitForHandOvers(int n, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, deadline, [&] { return handedOver_ >= n; });
  }
  int pump(std::chrono::milliseconds wait) { return queue_.pump(wait); }
  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    return queue_.pumpUntil(pred, deadline);
  }

 private:
  QueueMainThread queue_;
  std::mutex mu_;
  std::condition_variable cv_;
  int handedOver_ = 0;
};

class Win32DirectoryWorker : public ::testing::Test {
 protected:
  ~Win32DirectoryWorker() override {
    for (auto& w : workers_) w->Stop();
    EXPECT_TRUE(main_.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; }, 10s));
  }

  std::shared_ptr<DirectoryWorker> Start(const std::string& dir,
                                         const std::vector<std::string>* masks = nullptr,
                                         bool includePath = false) {
    auto worker = DirectoryWorker::Create(
        nullptr,
        [this](DirectoryTreeWatcher*, ChangeKind kind, const std::string& a, const std::string& b) {
          seen_.push_back({kind, a, b});
        },
        main_);
    worker->SetDirectory(dir, true, true, {.fileNames = true, .folderNames = true});
    worker->SetFileMasks(masks);
    worker->SetIncludePath(includePath);
    worker->Start();
    workers_.push_back(worker);
    return worker;
  }

  bool Saw(const Change& c) {
    if (main_.pumpUntil([&] { return std::find(seen_.begin(), seen_.end(), c) != seen_.end(); }, 10s))
      return true;
    for (const auto& s : seen_) ADD_FAILURE() << "seen instead: " << s;
    return false;
  }

  CountingMainThread main_;
  std::vector<Change> seen_;
  std::vector<std::shared_ptr<DirectoryWorker>> workers_;
};

TEST_F(Win32DirectoryWorker, AnAddDeepInTheTreeArrivesAsATrueCasePath) {
  TempDir dir;
  // The watched folder is given in other letter case; reports spell it as stored.
  std::string given = dir.path();
  for (char& c : given) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  Start(given, nullptr, /*includePath=*/true);
  wintest::MakeDirs(dir / "Sub\\Deeper");
  // Wine watches a new folder a moment after it is made and may miss a file made at once in it:
  // the file is made again until it is seen.
  const Change added{ChangeKind::Added, dir.path() + "\\Sub\\Deeper\\Plan.PDF", ""};
  bool seen = false;
  for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
    DeleteFileW(win32::Widen(dir / "Sub\\Deeper\\Plan.PDF").c_str());
    wintest::WriteFile(dir / "Sub\\Deeper\\Plan.PDF", "x");
    seen =
        main_.pumpUntil([&] { return std::find(seen_.begin(), seen_.end(), added) != seen_.end(); }, 500ms);
  }
  EXPECT_TRUE(seen || Saw(added));
}

TEST_F(Win32DirectoryWorker, ARenameIsOneChangeWithBothNamesAndMasksTestTheOldName) {
  TempDir dir;
  wintest::WriteFile(dir / "a.txt", "x");
  const std::vector<std::string> masks = {"*.TXT"};
  Start(dir.path(), &masks);
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "a.txt").c_str(), win32::Widen(dir / "b.log").c_str()));
  EXPECT_TRUE(Saw({ChangeKind::Renamed, "a.txt", "b.log"}));
  // Back again: the old name b.log does not pass *.TXT; a later add does.
  ASSERT_TRUE(MoveFileW(win32::Widen(dir / "b.log").c_str(), win32::Widen(dir / "a.txt").c_str()));
  wintest::WriteFile(dir / "marker.txt", "x");
  EXPECT_TRUE(Saw({ChangeKind::Added, "marker.txt", ""}));
  for (const auto& c : seen_) EXPECT_NE(c.name1, "b.log") << c;
}

TEST_F(Win32DirectoryWorker, AfterAnOverflowEveryAddArrivesOnceAndWatchingGoesOn) {
  TempDir dir;
  Start(dir.path());
  // The main thread does not take batches yet, so the changes pile up in the system's buffer
  // (4096 bytes, about 40 of these records) until it overflows; the tree is then read again.
  const std::string longName(40, 'n');
  for (int i = 0; i < 300; ++i) wintest::WriteFile(dir / (longName + std::to_string(i) + ".txt"), "");
  wintest::WriteFile(dir / "after.txt", "x");
  EXPECT_TRUE(Saw({ChangeKind::Added, "after.txt", ""}));
  // Records still on their way come before those of a change made now.
  wintest::WriteFile(dir / "marker.txt", "x");
  EXPECT_TRUE(Saw({ChangeKind::Added, "marker.txt", ""}));
  for (int i = 0; i < 300; ++i) {
    const Change c{ChangeKind::Added, longName + std::to_string(i) + ".txt", ""};
    EXPECT_EQ(std::count(seen_.begin(), seen_.end(), c), 1) << c;
  }
}

TEST_F(Win32DirectoryWorker, PointingTheWorkerElsewhereWakesItForTheNewFolder) {
  TempDir first, second;
  auto worker = Start(first / "missing");  // waited for: the worker waits on the folder above
  worker->SetDirectory(first.path(), true, true, {.fileNames = true});
  wintest::WriteFile(first / "one.txt", "x");
  EXPECT_TRUE(Saw({ChangeKind::Added, "one.txt", ""}));
  // While the worker waits on the first folder's port, the re-open wakes it with the key-0 packet.
  worker->SetDirectory(second.path(), true, true, {.fileNames = true});
  wintest::WriteFile(first / "old.txt", "x");
  wintest::WriteFile(second / "two.txt", "x");
  EXPECT_TRUE(Saw({ChangeKind::Added, "two.txt", ""}));
  for (const auto& c : seen_) EXPECT_NE(c.name1, "old.txt") << c;
}

TEST_F(Win32DirectoryWorker, AfterStopABatchInFlightIsNotDeliveredAndTheWorkerEnds) {
  TempDir dir;
  auto worker = Start(dir.path());
  wintest::WriteFile(dir / "in flight.txt", "x");
  // The worker has read the batch and waits for the main thread, which has not run it yet.
  ASSERT_TRUE(main_.WaitForHandOvers(1, 10s));
  worker->Stop();
  EXPECT_TRUE(main_.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; }, 10s));
  EXPECT_TRUE(seen_.empty());
  // Changes after the end reach nobody.
  wintest::WriteFile(dir / "later.txt", "x");
  main_.pump(std::chrono::milliseconds(0));
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace pv
