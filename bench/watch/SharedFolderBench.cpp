// SPDX-License-Identifier: GPL-3.0-or-later
// Shared folders: the cost of one period of the check of a tree of 10,000 folders (calls to the
// file system, processor time, wall time), on the local disk and through a bindfs mount, the
// processor time of a watcher of such a share that sits idle, and the delay from a file written on
// the far side to its report.
//
//   pv_bench_shared_folder [--folders N] [--quick]
//
// The mount needs root and /dev/fuse (and bindfs); without them only the local figures are made.
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainThread.h"
#include "platform/linux/FolderTimeCheck.h"
#include "platform/linux/PeriodicFolderCheck.h"
#include "watch/DirectoryTreeWatcher.h"
#include "watch/DirectoryWorker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The floating-point duration keeps fractions of a millisecond, so short rounds don't round down
// to 0.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads a processor-time clock as milliseconds: 1 s and 500,000,000 ns give 1500.0. A single
// reading means little; callers subtract two.
double CpuMs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Processor time of another process (user + system), in milliseconds.
double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name stands in parentheses and may itself hold spaces or ")", so fields are
  // counted from the last ")". A process that is gone leaves the line empty, and the result is 0.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> f;
  std::string field;
  // Starts past ") " at the state letter, field 3 of the stat line, which becomes f[0]. Running to
  // i == line.size() pushes the last field, which has no space after it.
  for (std::size_t i = close + 2; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      f.push_back(field);
      field.clear();
    } else {
      field += line[i];
    }
  }
  if (f.size() < 13) return 0;
  // f[11] and f[12] are therefore fields 14 and 15, user and system time in clock ticks. At 100
  // ticks a second, 7 + 5 ticks give 120 ms, and nothing finer than 10 ms shows.
  return (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A tree of `folders` folders, ten below each, level by level, with one file in each.
std::vector<std::string> BuildTree(const std::string& root, int folders) {
  std::vector<std::string> dirs{""};
  // dirs is both result and queue: next walks the parents while new folders join the end. Entry 0
  // is the root, hence the "- 1". For 12 folders, the root gets d0 to d9 and d0/ gets d0 and d1,
  // so 13 entries return, each but the root ending in "/".
  for (std::size_t next = 0; static_cast<int>(dirs.size()) - 1 < folders; ++next)
    for (int c = 0; c < 10 && static_cast<int>(dirs.size()) - 1 < folders; ++c) {
      const std::string d = dirs[next] + "d" + std::to_string(c) + "/";
      std::filesystem::create_directory(root + "/" + d);
      std::ofstream(root + "/" + d + "f.txt") << "x";
      dirs.push_back(d);
    }
  return dirs;
}

// Passes each call on to System() and counts it first, so calls that fail are counted too.
class CountingCalls : public pv::FolderCalls {
 public:
  int Times(const std::string& path, pv::EntryTimes* out) override {
    ++times;
    return System().Times(path, out);
  }
  int List(const std::string& path, std::vector<pv::ListedEntry>* out) override {
    ++lists;
    return System().List(path, out);
  }
  std::size_t times = 0, lists = 0;
};

// Uses one check throughout, because the later rounds measure a tree it has already learned. A
// server of 0 or less means there is no FUSE process to measure, and its figure is left out.
void Rounds(const char* label, const std::string& top, int rounds, pid_t server) {
  pv::FolderTimeCheck check(top + "/", "", true, {});
  CountingCalls first;
  auto t0 = Clock::now();
  check.Round(first);
  std::printf("%-8s first round (learns the tree): %zu folders, %zu time calls, %zu listings, %.1f ms\n",
              label, check.Folders(), first.times, first.lists, Ms(Clock::now() - t0));
  std::vector<double> wall, cpu, serverCpu;
  CountingCalls calls;
  for (int i = 0; i < rounds; ++i) {
    // Fresh counters each round, so the counts printed after the loop are those of the last round,
    // not a sum.
    calls = CountingCalls();
    const double c0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double s0 = server > 0 ? ProcessCpuMs(server) : 0;
    t0 = Clock::now();
    check.Round(calls);
    wall.push_back(Ms(Clock::now() - t0));
    cpu.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - c0);
    if (server > 0) serverCpu.push_back(ProcessCpuMs(server) - s0);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(serverCpu.begin(), serverCpu.end());
  std::printf(
      "%-8s quiet period: %zu time calls, %zu listings; wall median %.1f ms (min %.1f, max %.1f), "
      "processor %.1f ms (this process)",
      label, calls.times, calls.lists, wall[wall.size() / 2], wall.front(), wall.back(), cpu[cpu.size() / 2]);
  if (!serverCpu.empty()) std::printf(", %.1f ms (FUSE server)", serverCpu[serverCpu.size() / 2]);
  std::printf(" = %.2f%% of one core at a period of %lld s\n",
              100.0 * cpu[cpu.size() / 2] / (1000.0 * pv::PeriodicFolderCheck::kPeriod.count()),
              static_cast<long long>(pv::PeriodicFolderCheck::kPeriod.count()));
}

// Returns true once the mount answers, with the server's pid in *pid for measuring and for
// Unmount.
bool Mount(const std::string& far, const std::string& mount, pid_t* pid) {
  *pid = fork();
  if (*pid == 0) {
    // "-f" keeps bindfs in the foreground, so the forked pid stays that of the server; as a daemon
    // it would run under another pid.
    execlp("bindfs", "bindfs", "-f", far.c_str(), mount.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which could otherwise print output twice.
    _exit(127);
  }
  // Until the mount is up, statfs reports the file system beneath, so the type is polled: 500
  // tries 10 ms apart, about 5 s.
  for (int i = 0; i < 500; ++i) {
    struct statfs s;
    if (statfs(mount.c_str(), &s) == 0 && s.f_type == FUSE_SUPER_MAGIC) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The lazy detach succeeds even if something still holds the mount; waitpid then blocks until the
// server has ended.
void Unmount(const std::string& mount, pid_t pid) {
  umount2(mount.c_str(), MNT_DETACH);
  int status;
  waitpid(pid, &status, 0);
}

void Watcher(const std::string& far, const std::string& share, const std::vector<std::string>& dirs,
             int writes, int idleSeconds) {
  pv::QueueMainThread main;
  auto w = std::make_unique<pv::DirectoryTreeWatcher>(main);
  bool read = false;
  std::string last;
  w->SetWatchedDir(share);
  w->SetIncludePath(true);
  // Once set, read stays set, whatever later reports say.
  w->SetOnReading([&](std::size_t, bool done) { read = read || done; });
  w->SetOnChange(
      [&](pv::DirectoryTreeWatcher*, pv::ChangeKind kind, const std::string& name, const std::string&) {
        if (kind == pv::ChangeKind::Added) last = name;
      });
  auto t0 = Clock::now();
  w->SetActive(true);
  main.pumpUntil([&] { return read; }, 600s);
  std::printf("watcher  tree of %zu folders read and watched in %.0f ms\n", dirs.size(),
              Ms(Clock::now() - t0));
  // Idle: the processor time of the whole process over whole periods.
  main.pumpUntil([] { return false; }, 2 * pv::PeriodicFolderCheck::kPeriod);  // the first round is over
  // RUSAGE_SELF takes in all threads of this process, the watcher's workers included, but not the
  // bindfs child.
  rusage r0, r1;
  getrusage(RUSAGE_SELF, &r0);
  t0 = Clock::now();
  main.pumpUntil([] { return false; }, std::chrono::seconds(idleSeconds));
  getrusage(RUSAGE_SELF, &r1);
  const double cpu =
      (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec) * 1e3 + (r1.ru_utime.tv_usec - r0.ru_utime.tv_usec) / 1e3 +
      (r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) * 1e3 + (r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1e3;
  // Divides by the time that really passed: 15 s at a period of 2 s would be 7.5 periods.
  const double periods = Ms(Clock::now() - t0) / (1000.0 * pv::PeriodicFolderCheck::kPeriod.count());
  std::printf("watcher  idle on the share: %.1f ms of processor per period (this process, %.1f periods)\n",
              cpu / periods, periods);
  // Far-side writes at random moments of the period, in folders spread over the tree.
  std::vector<double> delays;
  for (int i = 0; i < writes; ++i) {
    // The pauses are fixed, so runs compare: 137 ms, 274 ms, 411 ms and so on, always below 3 s.
    main.pumpUntil([] { return false; }, std::chrono::milliseconds(137 * (i + 1) % 3000));
    // With 10,001 entries the first indexes are 13, 7932 and 5850; the first file is
    // d0/d2/far0.pdf. The number in each name keeps an earlier report from matching.
    const std::string rel = dirs[(i * 7919 + 13) % dirs.size()] + "far" + std::to_string(i) + ".pdf";
    t0 = Clock::now();
    // Written under far, not through the mount, so inotify on the share does not see it. The
    // temporary stream closes the file at the end of this statement, before the wait begins.
    std::ofstream(far + "/" + rel) << "from a colleague";
    const std::string expect = share + "/" + rel;
    if (!main.pumpUntil([&] { return last == expect; }, 30s)) {
      std::printf("watcher  far-side write %d not reported within 30 s\n", i);
      continue;
    }
    delays.push_back(Ms(Clock::now() - t0));
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty())
    std::printf("watcher  far-side write to report: median %.0f ms, min %.0f, max %.0f (%zu writes)\n",
                delays[delays.size() / 2], delays.front(), delays.back(), delays.size());
  // The callbacks hold references to read and last, which are declared after w and would be
  // destroyed before it, so the watcher is ended here. The queue is then pumped until its workers
  // have finished, for at most 10 s.
  w.reset();
  main.pumpUntil([] { return pv::DirectoryWorker::RunningWorkers() == 0; }, 10s);
}

}  // namespace

int main(int argc, char** argv) {
  int folders = 10000;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--folders") && i + 1 < argc) folders = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--quick")) quick = true;
  }
  char tmpl[] = "/tmp/pv-shared-bench-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string far = root + "/far", share = root + "/share";
  std::filesystem::create_directory(far);
  std::filesystem::create_directory(share);
  const auto dirs = BuildTree(far, folders);
  // Writes the new tree out to disk first, so that this work does not fall into the timed rounds.
  sync();
  std::printf("tree: %zu folders\n", dirs.size());
  Rounds("local", far, quick ? 3 : 9, -1);
  pid_t server = -1;
  if (geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 && Mount(far, share, &server)) {
    Rounds("bindfs", share, quick ? 3 : 9, server);
    Watcher(far, share, dirs, quick ? 3 : 10, quick ? 6 : 15);
    Unmount(share, server);
  } else {
    std::printf("bindfs: no FUSE mount to be had here (root, /dev/fuse and bindfs are needed)\n");
  }
  // Comes after Unmount, so the share is an empty folder again and the tree is deleted only
  // through far.
  std::filesystem::remove_all(root);
  return 0;
}
