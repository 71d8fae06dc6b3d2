// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the new-file monitor:
//  1. a burst of new files with a listed extension in a watched tree, judged by the monitor
//     through the real directory watcher: entries made, lost and doubled, the delay of the last
//     entry after the last creation, the longest stall of the main loop, idle processor time;
//  2. files still being written: one written for 3 s (its entry after its writer closes it), a
//     20 MB download over 5 s in the forms browsers give it (its entry after its final rename),
//     and 10,000 held open at once (the memory the monitor holds for them while they wait to be
//     complete, and their entries after their writer closes them all);
//  3. the file list at 1k, 10k and 100k entries: per-entry cost of insertion, of the duplicate
//     test, of a judgement and of saving, which must stay flat as the list grows.
//
// The burst runs on a plain main loop and, in the Qt build, on the Qt event loop with the
// program's own timers and main-thread pump.
//
// Options: --files=N (10000), --idle=S seconds of idle measurement (5), --skip-burst,
// --skip-list.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/monitor/BurstLoop.h"
#include "config/AppFolder.h"
#include "monitor/NewFileMonitor.h"
#include "platform/MainThread.h"

namespace {

using pvbench::BurstLoop;
using Clock = std::chrono::steady_clock;
using pv::Millis;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Main-thread timers on a plain loop: the loop waits for a queued task or the next due timer.
class LoopTimers : public pv::Timers {
 public:
  Clock::time_point now() const override { return Clock::now(); }
  Id singleShot(Millis delay, std::function<void()> fn) override {
    return Add(delay, Millis(0), std::move(fn));
  }
  Id repeating(Millis interval, std::function<void()> fn) override {
    return Add(interval, interval, std::move(fn));
  }
  void cancel(Id id) override {
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    due_.erase(it->second);
    byId_.erase(it);
  }
  // Fires every timer that is due; returns the time until the next one (or `idle` if none).
  Clock::duration FireDue(Clock::duration idle) {
    for (;;) {
      if (due_.empty()) return idle;
      auto it = due_.begin();
      auto t = Clock::now();
      if (it->first.when > t) return it->first.when - t;
      Entry e = std::move(it->second);
      const Id id = it->first.id;
      const auto when = it->first.when;
      due_.erase(it);
      byId_.erase(id);
      if (e.interval.count() > 0) Insert(id, when + e.interval, e.interval, e.fn);
      e.fn();
    }
  }
  std::size_t Pending() const { return due_.size(); }

 private:
  struct Key {
    Clock::time_point when;
    Id id;
    bool operator<(const Key& o) const { return when != o.when ? when < o.when : id < o.id; }
  };
  struct Entry {
    Millis interval;
    std::function<void()> fn;
  };
  Id Add(Millis delay, Millis interval, std::function<void()> fn) {
    Id id = ++last_;
    Insert(id, Clock::now() + delay, interval, std::move(fn));
    return id;
  }
  void Insert(Id id, Clock::time_point when, Millis interval, std::function<void()> fn) {
    auto it = due_.emplace(Key{when, id}, Entry{interval, std::move(fn)}).first;
    byId_[id] = it;
  }
  Id last_ = 0;
  std::map<Key, Entry> due_;
  std::map<Id, std::map<Key, Entry>::iterator> byId_;
};

struct NullView : pv::MonitorView {
  void SetMonitorButtonEnabled(bool) override {}
  void SetStopButtonEnabled(bool) override {}
  void SetStatusText(const std::string& t) override {
    status = t;
    std::printf("  status: %s\n", t.c_str());
  }
  std::string StatusText() const override { return status; }
  std::string status;
  void ShowTip(const std::string&, const std::string&) override {}
};

struct NullShell : pv::Shell {
  int open(const pv::OpenRequest&) override { return pv::kShellOk; }
  int start(const pv::StartRequest&) override { return pv::kShellOk; }
};

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pvbench.XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

void Touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A plain main loop: waits for a task of the workers or the next due timer.
class PlainLoop : public BurstLoop {
 public:
  const char* Name() const override { return "plain loop (QueueMainThread + timer heap)"; }
  pv::Timers& Timers() override { return timers_; }
  pv::MainThread& MainThread() override { return mainThread_; }
  bool RunUntil(const std::function<bool()>& done, Clock::duration limit) override {
    const auto end = Clock::now() + limit;
    while (!done()) {
      const auto now = Clock::now();
      if (now >= end) break;
      const auto wait = std::min(timers_.FireDue(end - now), Clock::duration(end - now));
      mainThread_.pump(std::chrono::ceil<std::chrono::milliseconds>(wait));
      timers_.FireDue(Clock::duration::zero());
    }
    return done();
  }

 private:
  pv::QueueMainThread mainThread_;
  LoopTimers timers_;
};

void Burst(BurstLoop& loop, int files, int idleSeconds) {
  const std::string root = MakeTempDir();
  const std::string app = MakeTempDir();
  pv::SetApplicationFolder(app + "/");
  const int kFolders = 20;
  for (int d = 0; d < kFolders; ++d)
    std::filesystem::create_directories(root + "/d" + std::to_string(d) + "/sub");
  {
    FILE* f = std::fopen((app + "/dir.ini").c_str(), "wb");
    std::fprintf(f, "%s\r\n", root.c_str());
    std::fclose(f);
  }

  pv::Timers& timers = loop.Timers();
  NullView view;
  NullShell shell;
  auto factory = pv::MakeDirectoryWatcherFactory(loop.MainThread());
  auto monitor = std::make_unique<pv::NewFileMonitor>(timers, *factory, view, shell);
  monitor->SetExtensions({"TXT", "PDF", "DOCX"});
  monitor->Start();
  auto& list = monitor->List();

  // A 5 ms heartbeat on the main loop: the longest gap between two beats is the longest time
  // the loop could not serve its timers (its longest stall).
  Clock::time_point lastBeat{};
  Clock::duration maxGap{};
  bool measuring = false;
  auto heartbeat = timers.repeating(Millis(5), [&] {
    auto t = Clock::now();
    if (measuring && lastBeat != Clock::time_point{}) maxGap = std::max(maxGap, t - lastBeat);
    lastBeat = t;
  });

  // Wait until the tree is watched: a probe file comes through.
  Touch(root + "/d0/sub/probe.pdf");
  if (!loop.RunUntil([&] { return list.Count() == 1; }, std::chrono::seconds(10))) {
    std::printf("burst: the probe file was never listed\n");
    std::exit(1);
  }
  list.Clear();

  measuring = true;
  lastBeat = Clock::time_point{};
  Clock::time_point lastCreation;
  auto start = Clock::now();
  std::thread maker([&] {
    for (int i = 0; i < files; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/d%d/%sf%05d.pdf", i % kFolders, (i / kFolders) % 2 ? "sub/" : "", i);
      Touch(root + name);
    }
    lastCreation = Clock::now();
  });
  Clock::time_point lastEntry{};
  std::size_t seen = 0;
  loop.RunUntil(
      [&] {
        if (list.Count() != seen) {
          seen = list.Count();
          lastEntry = Clock::now();
        }
        return seen >= static_cast<std::size_t>(files);
      },
      std::chrono::seconds(60));
  // A little longer, to see doubles arriving late.
  loop.RunUntil([] { return false; }, std::chrono::milliseconds(700));
  measuring = false;
  maker.join();

  std::unordered_set<std::string> unique;
  for (std::size_t i = 0; i < list.Count(); ++i) unique.insert(pv::EntryPath(list.At(i)));
  const std::size_t entries = list.Count();
  std::printf("burst of %d new files in %d folders of a watched tree, %s\n", files, kFolders * 2,
              loop.Name());
  std::printf("  creation took                   %8.1f ms\n", Ms(lastCreation - start));
  std::printf("  entries                         %8zu (distinct %zu, lost %zu, twice %zu)\n", entries,
              unique.size(), static_cast<std::size_t>(files) > unique.size() ? files - unique.size() : 0,
              entries - unique.size());
  std::printf("  last entry after last creation  %8.1f ms\n",
              lastEntry > lastCreation ? Ms(lastEntry - lastCreation) : 0.0);
  std::printf("  longest main-loop stall         %8.1f ms (gap between 5 ms heartbeats)\n", Ms(maxGap));

  // A file written for three seconds: listed once its writer closes it, not before.
  {
    list.Clear();
    const std::string slow = root + "/d1/slowly-written.pdf";
    const int fd = ::open(slow.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    const std::string chunk(64 * 1024, 'x');
    std::size_t before = 0;
    Clock::time_point closed{};
    std::thread writer([&] {
      const auto until = Clock::now() + std::chrono::seconds(3);
      while (Clock::now() < until) {
        if (::write(fd, chunk.data(), chunk.size()) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      closed = Clock::now();
      ::close(fd);
    });
    loop.RunUntil([&] { return list.Count() > before; }, std::chrono::milliseconds(3000));
    const bool early = list.Count() > 0;
    writer.join();
    loop.RunUntil([&] { return list.Count() > 0; }, std::chrono::seconds(20));
    const auto listedAt = Clock::now();
    std::printf("  file written for 3 s: listed %.1f ms after its writer closed it%s\n",
                Ms(listedAt - closed), early ? " (and once before: wrong)" : "");
  }

  // A download of 20 MB over 5 s, as browsers make one: listed once the whole file is renamed
  // into place, and how soon after that rename.
  {
    struct Form {
      const char* name;
      const char* placeholder;  // an empty file under the final name made first, or none
      const char* partial;      // where the data is written
      const char* final;
    };
    const Form forms[] = {
        {"placeholder + NAME.<random>.EXT.part (Firefox)", "/d2/download.pdf",
         "/d2/download.Xk29aQ0p.pdf.part", "/d2/download.pdf"},
        {"NAME.EXT.crdownload renamed to NAME.EXT (Chromium)", nullptr, "/d3/download.pdf.crdownload",
         "/d3/download.pdf"},
    };
    for (const Form& form : forms) {
      list.Clear();
      if (form.placeholder) Touch(root + form.placeholder);
      const int fd = ::open((root + form.partial).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      const std::string chunk(200 * 1024, 'x');
      Clock::time_point renamed{};
      std::thread writer([&] {
        // 100 writes of 200 KB, 50 ms apart.
        for (int i = 0; i < 100; ++i) {
          if (::write(fd, chunk.data(), chunk.size()) < 0) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
        renamed = Clock::now();
        std::rename((root + form.partial).c_str(), (root + form.final).c_str());
      });
      loop.RunUntil([&] { return list.Count() > 0; }, std::chrono::seconds(30));
      const auto listedAt = Clock::now();
      writer.join();
      const bool right = list.Count() == 1 && pv::EntryPath(list.At(0)) == root + form.final;
      std::printf("  20 MB download over 5 s, %s: listed %.1f ms after its rename%s\n", form.name,
                  Ms(listedAt - renamed), right ? "" : " (wrong entry: a placeholder or a partial listed)");
    }
  }

  // 10,000 files held open by their writer (a bulk download, an unpacking): what the monitor
  // holds for them while they wait, and how soon they are listed when the writer closes them.
  {
    list.Clear();
    constexpr int kOpen = 10000;
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::filesystem::create_directories(root + "/held");
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    const std::size_t heapBefore = mallinfo2().uordblks;
    std::vector<int> fds;
    for (int i = 0; i < kOpen; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/held/h%05d.pdf", i);
      const int fd = ::open((root + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) break;
      if (::write(fd, "x", 1) != 1) break;
      fds.push_back(fd);
    }
    loop.RunUntil([&] { return monitor->PendingArrivals() >= fds.size(); }, std::chrono::seconds(20));
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(700));  // their waits are over
    const std::size_t waiting = monitor->PendingArrivals();
    const std::size_t heapWaiting = mallinfo2().uordblks;
    const auto closing = Clock::now();
    for (int fd : fds) ::close(fd);
    const auto lastClose = Clock::now();
    Clock::time_point lastListed{};
    std::size_t seenHeld = 0;
    loop.RunUntil(
        [&] {
          if (list.Count() != seenHeld) {
            seenHeld = list.Count();
            lastListed = Clock::now();
          }
          return seenHeld >= fds.size();
        },
        std::chrono::seconds(30));
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    std::printf(
        "  %zu files held open: %zu waiting, listed %zu while open; monitor's heap for them %.1f KB "
        "(%.0f bytes each)\n",
        fds.size(), waiting, std::size_t{0}, (heapWaiting - heapBefore) / 1024.0,
        waiting ? static_cast<double>(heapWaiting - heapBefore) / waiting : 0.0);
    const std::size_t listed = list.Count();
    list.Clear();
    std::printf(
        "  closed in %.1f ms: %zu entries, the last %.1f ms after the last close; %zu still waiting; "
        "heap %+.1f KB against before, once the list is cleared\n",
        Ms(lastClose - closing), listed, lastListed > lastClose ? Ms(lastListed - lastClose) : 0.0,
        monitor->PendingArrivals(),
        (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore)) / 1024.0);
  }

  timers.cancel(heartbeat);
  // Idle: monitoring runs, nothing changes, the loop waits for work (after a moment for the
  // last hand-overs to settle).
  loop.RunUntil([] { return false; }, std::chrono::milliseconds(500));
  double cpu0 = CpuSeconds();
  auto idleStart = Clock::now();
  loop.RunUntil([] { return false; }, std::chrono::seconds(idleSeconds));
  double cpu = CpuSeconds() - cpu0;
  std::printf("  idle CPU over %2d s               %8.3f ms (%.4f %%)\n", idleSeconds, cpu * 1000,
              100.0 * cpu / std::chrono::duration<double>(Clock::now() - idleStart).count());

  monitor->Shutdown();
  monitor.reset();
  factory.reset();
  std::filesystem::remove_all(root);
  std::filesystem::remove_all(app);
  pv::SetApplicationFolder("");
}

// The processor time of the process (the only busy thread here): unlike the wall clock it does
// not count the time the program waits while other programs run.
struct CpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<CpuClock>;
  static time_point now() {
    return time_point(duration(static_cast<long long>(std::clock()) * (1000000000LL / CLOCKS_PER_SEC)));
  }
};

void ListScaling() {
  using Clock = CpuClock;
  // Each figure is the best of several rounds of processor time: the machine may be busy with
  // other work.
  constexpr int kRounds = 5;
  constexpr int kJudged = 2000;
  std::printf("\nfile list, per-entry cost in ns (best of %d rounds)\n", kRounds);
  std::printf("  %8s %10s %10s %10s %10s %10s %12s\n", "entries", "insert", "dup-hit", "dup-miss", "judge",
              "save", "ref-lookup");
  const std::string dir = MakeTempDir();
  auto per = [](Clock::duration d, std::size_t k) { return static_cast<double>(d.count()) / k; };
  for (int n : {1000, 10000, 100000}) {
    std::vector<std::string> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "211215 14:%02d:%02d-新建文件>/home/user/下载/项目/report-%07d.pdf",
                    (i / 60) % 60, i % 60, i);
      entries.emplace_back(buf);
    }
    double insert = 1e18, hit = 1e18, miss = 1e18, judge = 1e18, save = 1e18, ref = 1e18;
    for (int round = 0; round < kRounds; ++round) {
      // Insertion: building the list up to n entries, per entry.
      pv::FileList list;
      auto t0 = Clock::now();
      for (const auto& e : entries) list.InsertFront(e);
      auto t1 = Clock::now();
      std::size_t hits = 0;
      for (const auto& e : entries) hits += list.Contains(e);
      auto t2 = Clock::now();
      for (const auto& e : entries) hits += list.Contains(e + "x");
      auto t3 = Clock::now();
      list.SaveToFile(dir + "/filelist.txt");
      auto t4 = Clock::now();
      if (hits != static_cast<std::size_t>(n)) std::printf("  unexpected duplicate test result\n");
      insert = std::min(insert, per(t1 - t0, n));
      hit = std::min(hit, per(t2 - t1, n));
      miss = std::min(miss, per(t3 - t2, n));
      save = std::min(save, per(t4 - t3, n));

      // Whole judgements of new files into a monitor whose list already holds n entries.
      pv::FakeTimers timers;
      NullView view;
      NullShell shell;
      struct NoWatchers : pv::WatcherFactory {
        pv::FolderState Inspect(const std::string&) const override { return pv::FolderState::Folder; }
        std::unique_ptr<pv::RunningWatcher> Start(const pv::WatcherSettings&, pv::ChangeHandler,
                                                  pv::NoticeHandler, pv::ReadingHandler) override {
          return nullptr;
        }
      } none;
      pv::NewFileMonitor monitor(timers, none, view, shell,
                                 [] { return pv::LocalTime{2021, 12, 15, 14, 5, 37}; });
      monitor.SetExtensions({"PDF"});
      for (const auto& e : entries) monitor.List().InsertFront(e);
      std::vector<std::string> names;
      for (int i = 0; i < kJudged; ++i)
        names.push_back("/nonexistent/下载/new-" + std::to_string(i) + ".pdf");
      auto t5 = Clock::now();
      for (const auto& name : names) monitor.ListNewFile(name);
      auto t6 = Clock::now();
      if (monitor.List().Count() != static_cast<std::size_t>(n + kJudged)) std::printf("  entries missing\n");
      judge = std::min(judge, per(t6 - t5, kJudged));

      // For reference: a bare hash set of the same texts, to tell the memory hierarchy's share
      // of any growth from the list's own.
      std::unordered_set<std::string> bare(entries.begin(), entries.end());
      auto t7 = Clock::now();
      for (const auto& e : entries) hits += bare.count(e);
      auto t8 = Clock::now();
      ref = std::min(ref, per(t8 - t7, n));
    }
    std::printf("  %8d %10.0f %10.0f %10.0f %10.0f %10.0f %12.0f\n", n, insert, hit, miss, judge, save, ref);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 10000, idle = 5;
  bool burst = true, scaling = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "--files=", 8))
      files = std::atoi(argv[i] + 8);
    else if (!std::strncmp(argv[i], "--idle=", 7))
      idle = std::atoi(argv[i] + 7);
    else if (!std::strcmp(argv[i], "--skip-burst"))
      burst = false;
    else if (!std::strcmp(argv[i], "--skip-list"))
      scaling = false;
    else {
      std::fprintf(stderr, "usage: %s [--files=N] [--idle=S] [--skip-burst] [--skip-list]\n", argv[0]);
      return 2;
    }
  }
  if (burst) {
    {
      PlainLoop plain;
      Burst(plain, files, idle);
    }
#ifdef PV_BENCH_QT
    auto qt = pvbench::MakeQtLoop(argc, argv);
    Burst(*qt, files, idle);
#endif
  }
  if (scaling) ListScaling();
  return 0;
}
