// SPDX-License-Identifier: GPL-3.0-or-later
// Directory watching: set-up time and memory against a plain walk and inotifywait, bursts of new
// files, a new folder filled at once, a main thread stalled past the kernel's event queue, and
// the processor time of an idle watcher.
//
//   pv_bench_watch [--idle-seconds N] [--stall-seconds N] [--quick]
//
// --quick: short idle and stall phases and no 100,000-folder tree.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/MainThread.h"
#include "platform/Process.h"
#include "platform/linux/InotifyDirectoryWatch.h"
#include "watch/DirectoryTreeWatcher.h"
#include "watch/DirectoryWorker.h"

// Measures what watching a directory tree costs and how many file creations get reported, and
// prints the figures as text. main builds trees in a temporary folder, times the set-up on each,
// and keeps the two smaller trees for the burst, new-folder, stall and idle phases, which run one
// after another. Each phase takes its own watcher from StartWatcher and gives it up through
// StopWatcher, which waits for the workers so that phases do not overlap. Test files are made on a
// helper thread, which is joined before the results are printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ReadSysctl(const char* name) {
  // A file that cannot be opened leaves the result empty, so the heading then shows a blank in
  // place of the limit.
  std::ifstream in(std::string("/proc/sys/fs/inotify/") + name);
  std::string v;
  in >> v;
  return v;
}

// A tree of `folders` folders, ten below each, level by level, with one file in each.
std::vector<std::string> BuildTree(const std::string& root, int folders) {
  std::vector<std::string> dirs{root};
  // dirs serves as result and work queue at once: next walks over the parents while their children
  // are appended. The root is not counted, hence the - 1. With folders = 12 the root gets d0 to
  // d9, then root/d0 gets d0 and d1.
  for (std::size_t next = 0; static_cast<int>(dirs.size()) - 1 < folders; ++next) {
    for (int c = 0; c < 10 && static_cast<int>(dirs.size()) - 1 < folders; ++c) {
      std::string d = dirs[next] + "/d" + std::to_string(c);
      mkdir(d.c_str(), 0755);
      close(open((d + "/file.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      dirs.push_back(std::move(d));
    }
  }
  return dirs;
}

// The floor: reading every folder of the tree once, as find -type d does.
int Walk(const std::string& dir) {
  int n = 1;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A folder that cannot be opened counts as 0 and the walk goes on with its siblings.
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  std::vector<std::string> subs;
  while (dirent* e = readdir(d)) {
    // Only real folders are followed; a symbolic link has another d_type, so a link cycle cannot
    // trap the walk.
    if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      subs.push_back(dir + "/" + e->d_name);
  }
  // Closing before the recursion keeps one descriptor open at a time, however deep the tree is.
  // closedir also closes fd.
  closedir(d);
  for (auto& s : subs) n += Walk(s);
  return n;
}

// Runs a program, its output thrown away; returns the wall time until it exits.
double TimeProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay alive until the spawn.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so the figure includes starting the process, which the
  // in-process Walk does not pay.
  const auto t0 = Clock::now();
  pid_t pid;
  // posix_spawn does not search PATH, so args[0] has to be a path to the program. -1 stands for a
  // program that did not start.
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
  int status;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return Ms(Clock::now() - t0);
}

// A negative setupMs means that no time was measured; PrintSetup then leaves both inotifywait
// columns at n/a.
struct InotifywaitFigures {
  double setupMs = -1;
  long rssKb = -1;
  std::string error;
};

// inotifywait -r -m on the tree: the time until it says its watches are established, and its
// resident memory then.
InotifywaitFigures RunInotifywait(const std::string& program, const std::string& dir) {
  InotifywaitFigures f;
  int errPipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on descriptor 2
  // by adddup2 does stay open there.
  if (pipe2(errPipe, O_CLOEXEC) != 0) return f;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  std::vector<std::string> argv{program, "-r", "-m", "-e", "create", dir};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end, or read below would never see the end of the pipe if the
  // child exits early.
  close(errPipe[1]);
  if (rc != 0) {
    close(errPipe[0]);
    f.error = "cannot start";
    return f;
  }
  std::string err;
  char buf[512];
  for (;;) {
    const ssize_t n = read(errPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    err.append(buf, static_cast<std::size_t>(n));
    // The whole text so far is searched, because the message may arrive split over two reads.
    if (err.find("Watches established.") != std::string::npos) {
      f.setupMs = Ms(Clock::now() - t0);
      break;
    }
  }
  if (f.setupMs >= 0) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The value follows the six characters of "VmRSS:"; atol skips the blanks before it and stops
    // at the unit.
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
  } else {
    // Keeps up to 200 characters when a line end follows the start of "Setting up", else up to 80.
    // Without that phrase npos + 1 wraps to 0, so the line end is looked for from the beginning.
    f.error = err.substr(0, err.find('\n', err.find("Setting up") + 1) == std::string::npos ? 80 : 200);
  }
  // With -m the program runs until it is told to stop. The pid stays reserved until waitpid, so
  // the signal reaches this child even if it has already exited.
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  close(errPipe[0]);
  return f;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// User plus system time of all threads in the process, in microseconds.
long CpuMicros() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000L + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// Adds seen by a watcher: how many, how many twice, and when the last one came.
struct AddCounter {
  std::unordered_map<std::string, int> seen;
  std::size_t adds = 0, twice = 0;
  Clock::time_point last;
  void Add(const std::string& name) {
    ++adds;
    // Comparing with exactly 2 counts a repeated name once: three adds of one name give adds 3,
    // twice 1 and one entry in seen.
    if (++seen[name] == 2) ++twice;
    last = Clock::now();
  }
};

// A watcher on dir; returns once its worker has read (and watched) the tree.
std::unique_ptr<pv::DirectoryTreeWatcher> StartWatcher(pv::QueueMainThread& main, const std::string& dir,
                                                       AddCounter* counter) {
  auto w = std::make_unique<pv::DirectoryTreeWatcher>(main);
  auto read = std::make_shared<bool>(false);
  w->SetOnReading([read](std::size_t, bool done) { *read = *read || done; });
  w->SetWatchedDir(dir);
  w->SetIncludePath(false);
  w->SetWatchSubTree(true);
  w->SetChangeFilter(pv::ChangeFilter{.fileNames = true});
  w->SetOnNotice([](const std::string& text) { std::printf("  notice: %s\n", text.c_str()); });
  w->SetOnChange(
      [counter](pv::DirectoryTreeWatcher*, pv::ChangeKind op, const std::string& f1, const std::string&) {
        if (op == pv::ChangeKind::Added && counter) counter->Add(f1);
      });
  w->SetActive(true);
  main.pumpUntil([&] { return *read; }, 120s);
  return w;
}

void StopWatcher(pv::QueueMainThread& main, std::unique_ptr<pv::DirectoryTreeWatcher>& w) {
  w.reset();
  main.pumpUntil([] { return pv::DirectoryWorker::RunningWorkers() == 0; }, 30s);
}

struct SetupRow {
  int folders = 0;
  double walkMs = 0, findMs = -1, watcherMs = 0;
  std::size_t heapKb = 0, pictureKb = 0, watches = 0;
  InotifywaitFigures inw;
};

// Takes a copy, so the caller's order is kept. The list must not be empty. {9, 4, 6} sorts to {4,
// 6, 9} and gives index 1, which is 6; an even count gives the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

SetupRow MeasureSetup(pv::QueueMainThread& main, const std::string& dir, int folders,
                      const std::string& inotifywait) {
  SetupRow row;
  row.folders = folders;
  Walk(dir);  // warm the caches alike for everyone
  std::vector<double> walks, watchers;
  for (int i = 0; i < 3; ++i) {
    auto t0 = Clock::now();
    Walk(dir);
    walks.push_back(Ms(Clock::now() - t0));
  }
  const std::string find = pv::FindOnPath("find");
  if (!find.empty()) {
    std::vector<double> finds;
    for (int i = 0; i < 3; ++i) finds.push_back(TimeProgram({find, dir, "-type", "d"}));
    row.findMs = Median(finds);
  }
  for (int i = 0; i < 3; ++i) {
    const std::size_t heap0 = HeapInUse();
    auto t0 = Clock::now();
    auto w = StartWatcher(main, dir, nullptr);
    watchers.push_back(Ms(Clock::now() - t0));
    row.heapKb = (HeapInUse() - heap0) / 1024;
    StopWatcher(main, w);
  }
  {
    // The same walk through the platform layer, for its own figures.
    std::vector<pv::DirectoryProblem> problems;
    pv::DirectoryWatchOptions options;
    options.directory = dir + "/";
    options.changeFilter = pv::ChangeFilter{.fileNames = true};
    auto raw = pv::InotifyDirectoryWatch::Open(options, &problems);
    if (raw) {
      // Read on this thread, as the worker would.
      auto wake = pv::WakeSignal::Create();
      pv::DirectoryBatch batch;
      while (raw->Reading() && raw->Read(batch, *wake) == pv::DirectoryWatch::ReadResult::Batch) {
      }
      row.pictureKb = raw->PictureBytes() / 1024;
      row.watches = raw->WatchCount();
    }
  }
  row.walkMs = Median(walks);
  row.watcherMs = Median(watchers);
  if (!inotifywait.empty()) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
      InotifywaitFigures f = RunInotifywait(inotifywait, dir);
      if (f.setupMs < 0) {
        row.inw = f;
        break;
      }
      times.push_back(f.setupMs);
      row.inw = f;
    }
    if (!times.empty()) row.inw.setupMs = Median(times);
  }
  return row;
}

void PrintSetup(const SetupRow& r) {
  // Each text stays at n/a unless its figure exists. A walk of 20 ms and a watcher of 50 ms give a
  // ratio of 2.50.
  char inw[64] = "n/a", inwRss[32] = "n/a", ratio[32] = "n/a";
  if (r.inw.setupMs >= 0) {
    std::snprintf(inw, sizeof inw, "%.1f", r.inw.setupMs);
    std::snprintf(inwRss, sizeof inwRss, "%ld", r.inw.rssKb);
  }
  if (r.walkMs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", r.watcherMs / r.walkMs);
  std::printf("%9d %9zu %10.1f %10.1f %12.1f %8s %14s %10zu %11zu %14s\n", r.folders, r.watches, r.walkMs,
              r.findMs, r.watcherMs, ratio, inw, r.heapKb, r.pictureKb, inwRss);
  if (!r.inw.error.empty()) std::printf("          inotifywait: %s\n", r.inw.error.c_str());
}

// Makes `count` files in the folders round the tree on another thread while the main thread
// delivers; returns when every add arrived or nothing came for a while.
void Burst(pv::QueueMainThread& main, const std::vector<std::string>& dirs, int count, const char* prefix) {
  AddCounter counter;
  auto w = StartWatcher(main, dirs[0], &counter);
  Clock::time_point lastMade;
  std::atomic<bool> done{false};
  std::thread maker([&] {
    for (int i = 0; i < count; ++i) {
      // Index 0, the root, is skipped, and there must be at least one folder below it. With 20000
      // folders i = 0, 1, 2, 3 picks 1, 7920, 15839, 3758; 7919 shares no factor with 20000, so no
      // folder repeats within 20000 files.
      const std::string& d = dirs[1 + (static_cast<std::size_t>(i) * 7919) % (dirs.size() - 1)];
      close(open((d + "/" + prefix + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    // Written before done is set and read only after join, so this plain variable needs no lock.
    lastMade = Clock::now();
    done = true;
  });
  std::size_t lastSeen = 0;
  auto quietSince = Clock::now();
  // The loop ends on the total of adds, repeats included, while the printed count is of distinct
  // names.
  while (counter.adds < static_cast<std::size_t>(count)) {
    main.pump(50ms);
    // Silence counts only once the maker has finished; until then a slow maker cannot end the
    // wait.
    if (counter.adds != lastSeen) {
      lastSeen = counter.adds;
      quietSince = Clock::now();
    } else if (done && Clock::now() - quietSince > 5s) {
      break;
    }
  }
  maker.join();
  std::printf(
      "burst of %d new files over %zu folders: delivered %zu of %d, %zu twice, last creation -> last "
      "delivery %.1f ms\n",
      count, dirs.size() - 1, counter.seen.size(), count, counter.twice, Ms(counter.last - lastMade));
  StopWatcher(main, w);
}

void NewFolder(pv::QueueMainThread& main, const std::string& root) {
  AddCounter counter;
  auto w = StartWatcher(main, root, &counter);
  Clock::time_point lastMade;
  std::thread maker([&] {
    const std::string d = root + "/new-folder";
    // The files follow the folder at once, so some may exist before a watch on it does; the count
    // shows whether those are reported too.
    mkdir(d.c_str(), 0755);
    for (int i = 0; i < 100; ++i)
      close(open((d + "/n" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    lastMade = Clock::now();
  });
  main.pumpUntil([&] { return counter.adds >= 100; }, 10s);
  maker.join();
  std::printf(
      "new folder with 100 files made at once: delivered %zu of 100, %zu twice, last creation -> last "
      "delivery %.1f ms\n",
      counter.seen.size(), counter.twice, Ms(counter.last - lastMade));
  StopWatcher(main, w);
}

// Processor time (ns) and times scheduled of every thread of the process.
std::map<std::string, std::pair<long long, long long>> ThreadSchedule() {
  std::map<std::string, std::pair<long long, long long>> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // The three numbers are time on the processor in ns, time spent waiting to run, and the number
    // of time slices run.
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0, wait = 0, runs = 0;
    // A thread that ended after the listing cannot be read and is left out.
    if (in >> ns >> wait >> runs) threads[task.path().filename()] = {ns, runs};
  }
  return threads;
}

void Idle(pv::QueueMainThread& main, const std::string& root, int seconds) {
  auto w = StartWatcher(main, root, nullptr);
  main.pump(200ms);  // let the worker reach its wait
  // The thread figures are read outside the span between the two CpuMicros calls, so the cost of
  // reading them is not charged to the idle watcher.
  const auto before = ThreadSchedule();
  const long cpu0 = CpuMicros();
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(seconds)) main.pump(std::chrono::seconds(seconds));
  const long cpu = CpuMicros() - cpu0;
  const auto after = ThreadSchedule();
  // Every thread but this one watches: the watcher's worker and the inotify instance's reader
  // (earlier workers have ended).
  const std::string self = std::to_string(gettid());
  long long workerNs = 0, workerRuns = 0;
  for (const auto& [tid, figures] : after) {
    if (tid == self) continue;
    auto b = before.find(tid);
    // A thread without a starting figure is skipped, since no difference can be formed for it.
    if (b == before.end()) continue;
    workerNs += figures.first - b->second.first;
    workerRuns += figures.second - b->second.second;
  }
  std::printf(
      "idle watcher over %d s: %.3f ms of processor time in the process; its worker and reader ran %lld "
      "times, "
      "%.3f ms\n",
      seconds, cpu / 1000.0, workerRuns, workerNs / 1e6);
  StopWatcher(main, w);
}

void Stall(pv::QueueMainThread& main, const std::vector<std::string>& dirs, int count, int seconds) {
  AddCounter counter;
  auto w = StartWatcher(main, dirs[0], &counter);
  // The first batch is handed to the main thread, which does not take it for `seconds`.
  std::thread maker([&] {
    for (int i = 0; i < count; ++i) {
      const std::string& d = dirs[1 + (static_cast<std::size_t>(i) * 7919) % (dirs.size() - 1)];
      close(open((d + "/s" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
  });
  // Sleeping instead of pumping keeps the main thread from taking any delivery while the files are
  // made.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));  // the stalled main thread
  // If making the files takes longer than the sleep, the stall lasts until they are done, so
  // release always follows the last creation.
  maker.join();
  const auto release = Clock::now();
  main.pumpUntil([&] { return counter.adds >= static_cast<std::size_t>(count); }, 120s);
  std::printf(
      "main thread stalled %d s while %d files were made in %zu folders: delivered %zu of %d, %zu twice, "
      "release -> last delivery %.1f ms\n",
      seconds, count, dirs.size() - 1, counter.seen.size(), count, counter.twice, Ms(counter.last - release));
  StopWatcher(main, w);
}

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = 30, stallSeconds = 10;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that comes last without its value fails this test and ends at the usage message.
    if (a == "--idle-seconds" && i + 1 < argc)
      idleSeconds = std::atoi(argv[++i]);
    else if (a == "--stall-seconds" && i + 1 < argc)
      stallSeconds = std::atoi(argv[++i]);
    else if (a == "--quick")
      quick = true;
    else {
      std::fprintf(stderr, "usage: %s [--idle-seconds N] [--stall-seconds N] [--quick]\n", argv[0]);
      return 2;
    }
  }
  // Applied after all arguments are read, so their order does not matter. It only lowers: 30
  // becomes 2, while 1 stays 1.
  if (quick) {
    idleSeconds = std::min(idleSeconds, 2);
    stallSeconds = std::min(stallSeconds, 2);
  }
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/pv-bench-watch.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string base = tmpl;
  const std::string inotifywait = pv::FindOnPath("inotifywait");
  pv::QueueMainThread main;

  std::printf(
      "directory watching (inotify limits: max_user_watches %s, max_user_instances %s, max_queued_events "
      "%s)\n",
      ReadSysctl("max_user_watches").c_str(), ReadSysctl("max_user_instances").c_str(),
      ReadSysctl("max_queued_events").c_str());
  std::printf("set-up of a tree (one file per folder), median of 3, warm caches; memory after set-up\n");
  std::printf("%9s %9s %10s %10s %12s %8s %14s %10s %11s %14s\n", "folders", "watches", "walk ms", "find ms",
              "watcher ms", "/walk", "inotifywait ms", "heap KB", "picture KB", "inotifywait KB");
  std::map<int, std::vector<std::string>> trees;
  // The later phases look up 2000 and 20000 in trees, so both sizes must stay in this list; a
  // missing key would yield an empty folder list.
  std::vector<int> sizes{2000, 20000};
  if (!quick) sizes.push_back(100000);
  for (int n : sizes) {
    const std::string root = base + "/t" + std::to_string(n);
    mkdir(root.c_str(), 0755);
    auto dirs = BuildTree(root, n);
    PrintSetup(MeasureSetup(main, root, n, inotifywait));
    // No later phase uses the largest tree, so it is deleted at once.
    if (n == 100000) {
      std::filesystem::remove_all(root);
    } else {
      trees[n] = std::move(dirs);
    }
  }
  std::printf("\n");
  // Burst and Stall share a tree but name their files b0, b1 and s0, s1; a reused name would open
  // an existing file and create nothing.
  Burst(main, trees[20000], 10000, "b");
  NewFolder(main, trees[2000][0]);
  Stall(main, trees[20000], 20000, stallSeconds);
  Idle(main, trees[2000][0], idleSeconds);
  std::filesystem::remove_all(base);
  return 0;
}
