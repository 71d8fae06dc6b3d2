// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a large home-like tree: 100,000 visible folders and 100,000 hidden ones
// (below ".git" folders), one file in each, warm caches. Each start of the program is a child
// process of its own (the application object with every window and subsystem, under a private
// Xvfb), side by side with the peers:
//   find        find DIR -name '.*' -prune -o -type d -print   (reads the visible part)
//   floor       watch_floor: a minimal walk + inotify_add_watch loop in C over the visible part
//   inotifywait inotifywait -r on the whole tree (on the visible part when the user's limit of
//               watches cannot hold the whole tree)
// Figures: launch -> main window shown (against the same start with an empty tree), the longest
// stall of the main loop while the tree is read, launch -> watching complete (against the floor),
// the inotify watches held, and the process's memory (against inotifywait's).
//
//   pv_bench_program [--tree DIR] [--visible N] [--hidden N] [--runs N]
//   pv_bench_program --lines [--runs N]
//
// --lines: many folder lines instead of one large tree: 5, 500 and 5,000 lines, each naming a
// folder of its own (ten folders below it, a file in each), under the usual limit of 1,024 open
// files. Figures: launch -> window shown, launch -> every folder watched, and the threads and
// descriptors the process holds then.
//
// The tree is made once (it takes a minute or two) and kept in DIR (default
// /tmp/pv-bench-program-tree) for later runs; delete it by hand when done.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/TerminationSignals.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/ui/MonitorPage.h"
#include "platform/Process.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

extern char** environ;

namespace {

std::int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

double Ms(std::int64_t ns) { return ns / 1e6; }

long StatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// The inotify watches a process holds.
long InotifyWatches(pid_t pid) {
  const std::string base = "/proc/" + (pid ? std::to_string(pid) : std::string("self"));
  long watches = 0;
  DIR* d = opendir((base + "/fd").c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char link[64];
    const ssize_t n = readlink((base + "/fd/" + e->d_name).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = 0;
    if (std::strcmp(link, "anon_inode:inotify") != 0) continue;
    std::ifstream info(base + "/fdinfo/" + e->d_name);
    std::string line;
    while (std::getline(info, line))
      if (line.rfind("inotify wd:", 0) == 0) ++watches;
  }
  closedir(d);
  return watches;
}

long ReadLimit(const char* name) {
  std::ifstream in(std::string("/proc/sys/fs/inotify/") + name);
  long v = -1;
  in >> v;
  return v;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- the child: one start of the program -------------------------------------------------------

// Watches the main loop with a 2 ms timer from its first turn until the watched trees are read,
// and notes when the main window is first painted.
class Probe : public QObject {
 public:
  Probe(pv::Application& app) : app_(app) {
    app.MainForm().installEventFilter(this);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !shown_) shown_ = NowNs();
    return false;
  }

 private:
  static constexpr int kTickMs = 2;
  void Tick() {
    const std::int64_t now = NowNs();
    // A gap that began before the first paint ended belongs to the window's first showing.
    if (last_) {
      std::int64_t& gap = shown_ && last_ > shown_ ? maxGapShown_ : maxGapStart_;
      gap = std::max(gap, now - last_);
    }
    last_ = now;
    pv::NewFileMonitor& m = app_.Parts().MonitorUi().Monitor();
    if (!shown_ || m.TreesRead() < m.WatcherCount()) return;
    if (!complete_) complete_ = now;
    // The empty tree is read at once: watch its loop for as long as a large one would be read.
    if (now - shown_ < kMinWatchNs) return;
    timer_.stop();
    const long watches = InotifyWatches(0);
    auto stall = [](std::int64_t gap) {
      return static_cast<long long>(std::max<std::int64_t>(0, gap - kTickMs * 1000000LL));
    };
    std::printf(
        "shown=%lld complete=%lld stall_ns=%lld start_stall_ns=%lld watches=%ld rss_kb=%ld hwm_kb=%ld "
        "folders=%zu threads=%d fds=%d\n",
        static_cast<long long>(shown_), static_cast<long long>(complete_), stall(maxGapShown_),
        stall(maxGapStart_), watches, StatusKb(0, "VmRSS:"), StatusKb(0, "VmHWM:"), m.FoldersRead(),
        pv::test::FolderEntries("/proc/self/task"), pv::test::FolderEntries("/proc/self/fd"));
    std::fflush(stdout);
    // The parent ends it with SIGTERM, as a session ending does, and times the end.
  }

  static constexpr std::int64_t kMinWatchNs = 3'000'000'000;

  pv::Application& app_;
  QTimer timer_;
  std::int64_t shown_ = 0, complete_ = 0, last_ = 0, maxGapStart_ = 0, maxGapShown_ = 0;
};

int RunChild(int argc, char** argv, const std::string& appFolder) {
  QApplication qapp(argc, argv);
  // As the program's own main: a termination signal ends the loop, with the forced end as the
  // last resort (an end by force gives the signal's status, 143).
  pv::EndEventLoopOnTerminationSignals();
  int rc = 0;
  {
    pv::Application app(appFolder);
    Probe probe(app);
    rc = app.Run();
  }
  pv::TerminationHandled();
  return rc;
}

// ---- the parent ----------------------------------------------------------------------------------

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int in = -1;   // its standard input
  int err = -1;  // its standard error
};

Spawned Spawn(const std::vector<std::string>& argv, bool captureErr = false) {
  Spawned s;
  int outPipe[2], inPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    return s;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  if (captureErr)
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&s.pid, args[0], &fa, nullptr, args.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(outPipe[1]);
  close(inPipe[0]);
  close(errPipe[1]);
  s.out = outPipe[0];
  s.in = inPipe[1];
  s.err = errPipe[0];
  return s;
}

// Reads from fd until `needle` appears (or the stream ends); returns what was read.
std::string ReadUntil(int fd, const std::string& needle) {
  std::string text;
  char buf[4096];
  while (text.find(needle) == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

void Finish(Spawned& s) {
  if (s.in >= 0) close(s.in);
  int status;
  if (waitpid(s.pid, &status, WNOHANG) == 0) {
    kill(s.pid, SIGTERM);
    waitpid(s.pid, &status, 0);
  }
  close(s.out);
  close(s.err);
}

std::string Field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 1;
  return line.substr(start, line.find(' ', start) - start);
}

struct ProgramRun {
  double shownMs = -1, completeMs = -1, stallMs = -1, startStallMs = -1;
  double exitMs = -1;       // SIGTERM -> the process's end
  bool exitForced = false;  // ended by the safety deadline, not the normal way
  long watches = -1, rssKb = -1, hwmKb = -1;
  std::size_t folders = 0;
  int threads = -1, fds = -1;
};

ProgramRun RunProgram(const std::string& self, const std::string& appFolder) {
  ProgramRun r;
  const std::int64_t t0 = NowNs();
  Spawned s = Spawn({self, "--child", appFolder});
  const std::string out = ReadUntil(s.out, "\n");
  if (s.in >= 0) close(s.in);
  s.in = -1;
  const std::int64_t term = NowNs();
  kill(s.pid, SIGTERM);
  int status = 0;
  waitpid(s.pid, &status, 0);
  r.exitMs = Ms(NowNs() - term);
  r.exitForced = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Finish(s);
  if (out.find("shown=") == std::string::npos) {
    std::fprintf(stderr, "the program run gave no figures: %s\n", out.c_str());
    return r;
  }
  r.shownMs = Ms(std::stoll(Field(out, "shown")) - t0);
  r.completeMs = Ms(std::stoll(Field(out, "complete")) - t0);
  r.stallMs = Ms(std::stoll(Field(out, "stall_ns")));
  r.startStallMs = Ms(std::stoll(Field(out, "start_stall_ns")));
  r.watches = std::stol(Field(out, "watches"));
  r.rssKb = std::stol(Field(out, "rss_kb"));
  r.hwmKb = std::stol(Field(out, "hwm_kb"));
  r.folders = std::stoul(Field(out, "folders"));
  r.threads = std::stoi(Field(out, "threads"));
  r.fds = std::stoi(Field(out, "fds"));
  return r;
}

struct PeerRun {
  double ms = -1;       // launch -> done
  double innerMs = -1;  // the peer's own figure, when it gives one
  long watches = -1, rssKb = -1;
  std::string note;
};

PeerRun RunFind(const std::string& find, const std::string& dir) {
  PeerRun r;
  const std::int64_t t0 = NowNs();
  Spawned s = Spawn({find, dir, "-name", ".*", "-prune", "-o", "-type", "d", "-print"});
  char buf[65536];
  while (read(s.out, buf, sizeof buf) > 0) {
  }
  int status;
  waitpid(s.pid, &status, 0);
  r.ms = Ms(NowNs() - t0);
  s.pid = -1;
  close(s.in);
  close(s.out);
  close(s.err);
  return r;
}

PeerRun RunFloor(const std::string& floor, const std::string& dir) {
  PeerRun r;
  const std::int64_t t0 = NowNs();
  Spawned s = Spawn({floor, dir});
  const std::string out = ReadUntil(s.out, "\n");
  r.ms = Ms(NowNs() - t0);
  std::istringstream fields(out);
  long watched = -1, failed = -1;
  fields >> watched >> failed >> r.innerMs;
  r.watches = InotifyWatches(s.pid);
  r.rssKb = StatusKb(s.pid, "VmRSS:");
  if (failed > 0) r.note = std::to_string(failed) + " folders not watched";
  Finish(s);
  return r;
}

// inotifywait on `dir`; with a list file, on the folders it names less those it names with a
// leading "@" (its way of leaving folders out of a recursive watch).
PeerRun RunInotifywait(const std::string& program, const std::string& dir, const std::string& listFile) {
  PeerRun r;
  std::vector<std::string> argv{program, "-r", "-m", "-e", "create"};
  if (listFile.empty()) {
    argv.push_back(dir);
  } else {
    argv.push_back("--fromfile");
    argv.push_back(listFile);
  }
  const std::int64_t t0 = NowNs();
  Spawned s = Spawn(argv, true);
  const std::string err = ReadUntil(s.err, "Watches established.");
  if (err.find("Watches established.") == std::string::npos) {
    r.note = err.substr(0, 200);
  } else {
    r.ms = Ms(NowNs() - t0);
    r.watches = InotifyWatches(s.pid);
    r.rssKb = StatusKb(s.pid, "VmRSS:");
  }
  Finish(s);
  return r;
}

// ---- the tree ------------------------------------------------------------------------------------

void Touch(const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

// Visible folders ten below each, level by level; every hundredth gets a ".git" folder with 99
// folders below it until the hidden ones are made. One file in every folder.
void MakeTree(const std::string& root, long visible, long hidden) {
  std::printf("making the tree in %s (%ld visible, %ld hidden folders) ...\n", root.c_str(), visible, hidden);
  std::fflush(stdout);
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::vector<std::string> dirs{root};
  long madeHidden = 0;
  for (std::size_t next = 0; static_cast<long>(dirs.size()) - 1 < visible; ++next) {
    for (int c = 0; c < 10 && static_cast<long>(dirs.size()) - 1 < visible; ++c) {
      std::string d = dirs[next] + "/d" + std::to_string(c);
      mkdir(d.c_str(), 0755);
      Touch(d + "/file.txt");
      dirs.push_back(std::move(d));
    }
  }
  for (std::size_t i = 1; i < dirs.size() && madeHidden < hidden; i += 100) {
    const std::string git = dirs[i] + "/.git";
    mkdir(git.c_str(), 0755);
    Touch(git + "/HEAD");
    ++madeHidden;
    for (int o = 0; o < 99 && madeHidden < hidden; ++o, ++madeHidden) {
      const std::string obj = git + "/o" + std::to_string(o);
      mkdir(obj.c_str(), 0755);
      Touch(obj + "/pack");
    }
  }
  std::ofstream(root + "/.pv-bench-tree") << visible << " " << hidden << "\n";
}

bool TreeReady(const std::string& root, long visible, long hidden) {
  std::ifstream in(root + "/.pv-bench-tree");
  long v = -1, h = -1;
  return in >> v >> h && v == visible && h == hidden;
}

// The hidden folders of the tree that are not inside another hidden one.
std::vector<std::string> HiddenRoots(const std::string& find, const std::string& dir) {
  Spawned s = Spawn({find, dir, "-name", ".*", "-type", "d", "-prune", "-print"});
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(s.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  Finish(s);
  std::vector<std::string> roots;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) roots.push_back(line);
  return roots;
}

std::string MakeTempDir(const char* name) {
  std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

// An application folder whose folder list is `watched`.
std::string MakeAppFolder(const std::string& watched) {
  const std::string dir = MakeTempDir("pv-bench-program-app");
  std::ofstream(dir + "/ext.ini") << "PDF\r\nDOCX\r\n";
  std::ofstream(dir + "/dir.ini") << watched << "\r\n";
  return dir;
}

// 5, 500 and 5,000 folder lines.
int RunLines(const std::string& self, int runs) {
  const std::string root = MakeTempDir("pv-bench-program-lines");
  // The usual soft limit: what a program started from a desktop session gets.
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  pv::test::XServer x;
  std::printf(
      "many folder lines, each a folder of its own with 10 folders below it and a file in each; "
      "open-file limit %ld; median of %d\n\n",
      static_cast<long>(limit.rlim_cur), runs);
  std::printf("%8s %12s %14s %18s %8s %8s %10s %12s\n", "lines", "shown ms", "all watched ms",
              "us per extra line", "threads", "fds", "memory KB", "exit ms");
  double few = -1;
  int fewLines = 0;
  for (const int n : {5, 500, 5000, 20000}) {
    const std::string dir = root + "/" + std::to_string(n);
    std::string lines;
    // (20,000 lines with two folders below each: the user's limit of watches holds them.)
    const int below = n > 5000 ? 2 : 10;
    for (int i = 0; i < n; ++i) {
      const std::string folder = dir + "/f" + std::to_string(i);
      std::filesystem::create_directories(folder);
      for (int j = 0; j < below; ++j) {
        const std::string sub = folder + "/s" + std::to_string(j);
        mkdir(sub.c_str(), 0755);
        Touch(sub + "/file.txt");
      }
      lines += folder + "\r\n";
    }
    const std::string app = MakeTempDir("pv-bench-program-app");
    std::ofstream(app + "/ext.ini") << "PDF\r\n";
    std::ofstream(app + "/dir.ini") << lines;
    std::vector<ProgramRun> rs;
    for (int i = 0; i < runs; ++i) rs.push_back(RunProgram(self, app));
    auto med = [&](auto field) {
      std::vector<double> v;
      for (const auto& r : rs) v.push_back(static_cast<double>(r.*field));
      return Median(v);
    };
    const double complete = med(&ProgramRun::completeMs);
    int forced = 0;
    for (const auto& r : rs) forced += r.exitForced;
    char exit[48];
    std::snprintf(exit, sizeof exit, "%.1f%s", med(&ProgramRun::exitMs), forced ? " (forced)" : "");
    char perLine[32] = "-";
    if (few < 0) {
      few = complete;
      fewLines = n;
    } else if (below == 10) {
      std::snprintf(perLine, sizeof perLine, "%.1f", (complete - few) * 1000.0 / (n - fewLines));
    }
    std::printf("%8d %12.1f %14.1f %18s %8d %8d %10ld %12s\n", n, med(&ProgramRun::shownMs), complete,
                perLine, rs.back().threads, rs.back().fds, static_cast<long>(med(&ProgramRun::rssKb)), exit);
    std::filesystem::remove_all(app);
  }
  std::printf(
      "(us per extra line: launch -> all watched, less that of the fewest lines, per line more; exit: "
      "SIGTERM -> the process's end once all is watched, goal < 200 ms; forced: by the safety deadline)\n");
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return RunChild(argc, argv, argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "--lines") {
    const int runs = argc >= 4 && std::string(argv[2]) == "--runs" ? std::max(1, std::atoi(argv[3])) : 3;
    return RunLines(std::filesystem::canonical("/proc/self/exe"), runs);
  }
  std::string tree = "/tmp/pv-bench-program-tree";
  long visible = 100000, hidden = 100000;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tree" && i + 1 < argc)
      tree = argv[++i];
    else if (a == "--visible" && i + 1 < argc)
      visible = std::atol(argv[++i]);
    else if (a == "--hidden" && i + 1 < argc)
      hidden = std::atol(argv[++i]);
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--tree DIR] [--visible N] [--hidden N] [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (!TreeReady(tree, visible, hidden)) MakeTree(tree, visible, hidden);
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  const std::string floor = std::filesystem::path(self).parent_path() / "watch_floor";
  const std::string find = pv::FindOnPath("find");
  const std::string inotifywait = pv::FindOnPath("inotifywait");
  const std::string emptyTree = MakeTempDir("pv-bench-program-empty");
  const std::string empty = MakeAppFolder(emptyTree);
  const std::string full = MakeAppFolder(tree);

  pv::test::XServer x;
  const long limit = ReadLimit("max_user_watches");
  std::printf(
      "whole program on %ld visible + %ld hidden folders (one file each), warm caches, median of %d\n",
      visible, hidden, runs);
  std::printf(
      "inotify limits: max_user_watches %ld, max_user_instances %ld; the program keeps a reserve, "
      "holding at most %ld\n",
      limit, ReadLimit("max_user_instances"),
      limit > 0 ? limit - std::max(limit / 10, std::min(2048L, limit / 2)) : -1);
  // Warm the caches alike for everyone.
  RunFind(find, tree);
  Spawned warm = Spawn({find, tree});
  {
    char buf[65536];
    while (read(warm.out, buf, sizeof buf) > 0) {
    }
    Finish(warm);
  }

  std::vector<ProgramRun> emptyRuns, fullRuns;
  std::vector<PeerRun> finds, floors, waits;
  // inotifywait over the whole tree needs a watch per folder; on a machine whose limit cannot
  // hold them (with room left for every other program of the user) it watches the visible part.
  const bool inwWhole = limit > (visible + hidden + 1) + limit / 10;
  std::string inwList;
  if (!inwWhole) {
    inwList = full + "/inotifywait-folders";
    std::ofstream list(inwList);
    list << tree << "\n";
    for (const auto& hiddenRoot : HiddenRoots(find, tree)) list << "@" << hiddenRoot << "\n";
  }
  // The system frees the watches of an ended process a little later: the next one waits for it,
  // or it would find the user's limit reached.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::seconds(3)); };
  for (int i = 0; i < runs; ++i) {
    if (!inotifywait.empty()) {
      waits.push_back(RunInotifywait(inotifywait, tree, inwList));
      settle();
    }
    emptyRuns.push_back(RunProgram(self, empty));
    fullRuns.push_back(RunProgram(self, full));
    settle();
    finds.push_back(RunFind(find, tree));
    floors.push_back(RunFloor(floor, tree));
    settle();
  }
  auto med = [](const auto& runs, auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(static_cast<double>(r.*field));
    return Median(v);
  };
  const double shownEmpty = med(emptyRuns, &ProgramRun::shownMs);
  const double shownFull = med(fullRuns, &ProgramRun::shownMs);
  const double complete = med(fullRuns, &ProgramRun::completeMs);
  double stallMax = 0, startStallMax = 0, emptyStallMax = 0, emptyStartStallMax = 0;
  for (const auto& r : fullRuns) {
    stallMax = std::max(stallMax, r.stallMs);
    startStallMax = std::max(startStallMax, r.startStallMs);
  }
  for (const auto& r : emptyRuns) {
    emptyStallMax = std::max(emptyStallMax, r.stallMs);
    emptyStartStallMax = std::max(emptyStartStallMax, r.startStallMs);
  }
  const double floorMs = med(floors, &PeerRun::ms);
  std::printf("\n%-44s %10s\n", "", "ms");
  std::printf("%-44s %10.1f\n", "program, empty tree: launch -> window shown", shownEmpty);
  std::printf("%-44s %10.1f   (%.2fx the empty tree; goal <= 1.2x)\n", "program: launch -> window shown",
              shownFull, shownFull / shownEmpty);
  std::printf("%-44s %10.1f   (worst of %d runs; goal <= 50)\n",
              "program: longest main-loop stall in the reading", stallMax, runs);
  std::printf("%-44s %10.1f   (empty tree: %.1f, and %.1f after it)\n",
              "  stall before the window was first painted", startStallMax, emptyStartStallMax,
              emptyStallMax);
  std::printf("%-44s %10.1f   (%.2fx the floor; goal <= 1.5x)\n", "program: launch -> watching complete",
              complete, complete / floorMs);
  int forced = 0;
  for (const auto& r : fullRuns) forced += r.exitForced;
  std::printf("%-44s %10.1f   (goal < 200; %d of %d ended by the safety deadline)\n",
              "program: SIGTERM -> end, tree watched", med(fullRuns, &ProgramRun::exitMs), forced, runs);
  std::printf("%-44s %10.1f\n", "find -type d, visible part", med(finds, &PeerRun::ms));
  std::printf("%-44s %10.1f   (its own walk: %.1f)\n", "floor (C walk + add_watch), visible part", floorMs,
              med(floors, &PeerRun::innerMs));
  if (!waits.empty()) {
    std::printf("%-44s %10.1f   (%s)\n", "inotifywait -r: launch -> watches established",
                med(waits, &PeerRun::ms),
                inwWhole ? "whole tree" : "visible part: the whole tree does not fit the user's limit");
    if (!waits[0].note.empty()) std::printf("  inotifywait: %s\n", waits[0].note.c_str());
  }
  std::printf("\n%-44s %10s %12s\n", "", "watches", "memory KB");
  std::printf("%-44s %10ld %12ld   (peak %ld; folders read %zu)\n", "program", fullRuns.back().watches,
              static_cast<long>(med(fullRuns, &ProgramRun::rssKb)), fullRuns.back().hwmKb,
              fullRuns.back().folders);
  std::printf("%-44s %10ld %12ld\n", "program, empty tree", emptyRuns.back().watches,
              static_cast<long>(med(emptyRuns, &ProgramRun::rssKb)));
  std::printf("%-44s %10ld %12ld\n", "floor", floors.back().watches,
              static_cast<long>(med(floors, &PeerRun::rssKb)));
  if (!waits.empty())
    std::printf("%-44s %10ld %12ld\n", "inotifywait", waits.back().watches,
                static_cast<long>(med(waits, &PeerRun::rssKb)));
  std::printf("(goal: the program holds one watch per visible folder, %ld)\n", visible + 1);
  std::filesystem::remove_all(empty);
  std::filesystem::remove_all(emptyTree);
  std::filesystem::remove_all(full);
  return 0;
}
