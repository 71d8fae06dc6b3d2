// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor against the real programs that make users' files: browsers, download programs,
// rsync and an office suite write into a watched folder (from a local HTTP server or local files
// that the test starts), the monitor runs on the real inotify watcher and a real-time clock, and
// each final file must be listed exactly once, complete when listed (its size then is its final
// size), within a few seconds of being whole, and never a scratch or partial name.
//
// A program that is not installed skips its case, saying so. With PV_RECORD_FORMS=FOLDER, each
// case writes the watcher's reports as the fixture FOLDER/<case>.txt (tests/monitor/forms/).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "monitor/NewFileMonitor.h"
#include "platform/MainThread.h"
#include "tests/clip/Child.h"
#include "tests/monitor/MonitorFakes.h"
#include "tests/monitor/ProgramForm.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "watch/DirectoryWorker.h"

namespace pv::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longest time from a file being whole (its writer closed it, or it was renamed into place) to
// its entry: the monitor's wait is 300 to 500 ms; the rest is room for a loaded machine.
constexpr auto kListedWithin = 3s;

long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The first of `names` found on PATH (or as a path), or "".
std::string FindProgram(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  for (const auto& name : names) {
    if (name.find('/') != std::string::npos) {
      if (access(name.c_str(), X_OK) == 0) return name;
      continue;
    }
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return std::string();
}

// The Debian package version of a program, for the fixtures' titles.
std::string PackageVersion(const std::string& package) {
  std::string command = "dpkg-query -W -f='${Version}' " + package + " 2>/dev/null";
  std::string version;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) version += buf;
    pclose(p);
  }
  return version.empty() ? "(version not known)" : version;
}

// Reports of the real watchers, recorded on their way to the monitor with the time they came and
// the file's size then.
class RecordingWatchers : public WatcherFactory {
 public:
  explicit RecordingWatchers(MainThread& main) : real_(MakeDirectoryWatcherFactory(main)) {}
  FolderState Inspect(const std::string& folder) const override { return real_->Inspect(folder); }
  std::unique_ptr<RunningWatcher> Start(const WatcherSettings& settings, ChangeHandler onChange,
                                        NoticeHandler onNotice, ReadingHandler onReading) override {
    const std::string root = settings.watchedDir + "/";
    return real_->Start(
        settings,
        [this, root, onChange](ChangeKind op, const std::string& f1, const std::string& f2) {
          if (recording) Record(root, op, f1, f2);
          onChange(op, f1, f2);
        },
        std::move(onNotice), std::move(onReading));
  }

  struct Report {
    Clock::time_point at;
    ChangeKind op;
    std::string name, newName;  // relative to the watched folder
    long long size;
  };
  std::vector<Report> reports;
  bool recording = false;

 private:
  void Record(const std::string& root, ChangeKind op, const std::string& f1, const std::string& f2) {
    const auto relative = [&](const std::string& p) {
      return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p;
    };
    // (A removal's name may stand for another file by the time it is taken: one renamed over it.)
    const long long size = op == ChangeKind::Removed ? -1 : SizeOf(op == ChangeKind::Renamed ? f2 : f1);
    reports.push_back({Clock::now(), op, relative(f1), op == ChangeKind::Renamed ? relative(f2) : "", size});
  }
  std::unique_ptr<WatcherFactory> real_;
};

// What the list showed: each entry's path, the file's size and the time when it was inserted.
struct Listing {
  std::string path;
  long long size;
  Clock::time_point at;
};

class ListingLog : public FileListObserver {
 public:
  explicit ListingLog(FileList& list) : list_(list) {}
  void AfterInsertFront() override {
    const std::string path = EntryPath(list_.At(0));
    listings.push_back({path, SizeOf(path), Clock::now()});
  }
  std::vector<Listing> listings;

 private:
  FileList& list_;
};

// A file the program is to make, with its size once whole.
struct Expected {
  std::string name;
  long long size;
};

class RealPrograms : public testing::Test {
 protected:
  RealPrograms() : watchers(mainThread) {
    SetApplicationFolder(app.path() + "/");
    dl = tree / "下载";
    MakeDirs(dl);
    WriteFile(app / "dir.ini", tree.path() + "\r\n");
    monitor = std::make_unique<NewFileMonitor>(timers, watchers, view, shell);
    monitor->SetExtensions({"PDF", "DOCX"});
    log = std::make_unique<ListingLog>(monitor->List());
    monitor->List().SetObserver(log.get());
    monitor->Start();
    EXPECT_TRUE(mainThread.pumpUntil([&] { return monitor->TreesRead() == monitor->WatcherCount(); }, 30s));
    watchers.recording = true;
  }
  ~RealPrograms() override {
    monitor->List().SetObserver(nullptr);
    monitor.reset();
    EXPECT_TRUE(mainThread.pumpUntil([] { return DirectoryWorker::RunningWorkers() == 0; }, 10s));
    SetApplicationFolder("");
  }

  // Serves the main thread, the monitor's clock running with the real one, until pred holds or
  // the deadline passes; returns pred().
  bool ServeUntil(const std::function<bool()>& pred, Clock::duration deadline) {
    const auto end = Clock::now() + deadline;
    auto last = Clock::now();
    while (!pred() && Clock::now() < end) {
      mainThread.pump(10ms);
      const auto now = Clock::now();
      timers.advance(std::chrono::duration_cast<Millis>(now - last));
      last += std::chrono::duration_cast<Millis>(now - last);
    }
    return pred();
  }
  void Serve(Clock::duration real) {
    ServeUntil([] { return false; }, real);
  }

  // The local HTTP server; its base URL.
  std::string Server() {
    if (!server) {
      server = std::make_unique<Child>(
          std::vector<std::string>{"/usr/bin/python3", std::string(PV_PROGRAMS_DIR) + "/download_server.py"},
          ChildOptions{false, true});
      const auto line = server->ReadLine(20s);
      EXPECT_TRUE(line && line->rfind("port ", 0) == 0) << "the download server did not start";
      baseUrl = "http://127.0.0.1:" + (line ? line->substr(5) : std::string("0")) + "/f/";
    }
    return baseUrl;
  }
  // A download URL: SIZE bytes over SECS seconds, named NAME (flags as download_server.py says).
  std::string Url(const std::string& name, long long size, double secs, const std::string& flags = "") {
    char head[64];
    std::snprintf(head, sizeof head, "%lld/%.2f/", size, secs);
    return Server() + head + (flags.empty() ? "" : flags + "/") + UrlEncode(name);
  }
  static std::string UrlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }

  // Runs the commands at once, serving the main thread until all have ended (or the deadline);
  // returns the lines each printed.
  std::vector<std::vector<std::string>> Run(const std::vector<std::vector<std::string>>& commands,
                                            Clock::duration deadline = 120s) {
    std::vector<std::unique_ptr<Child>> children;
    for (const auto& argv : commands)
      children.push_back(std::make_unique<Child>(argv, ChildOptions{false, true}));
    std::vector<std::vector<std::string>> out(commands.size());
    std::vector<bool> ended(commands.size(), false);
    const bool all = ServeUntil(
        [&] {
          bool done = true;
          for (std::size_t i = 0; i < children.size(); ++i) {
            while (auto line = children[i]->TryLine()) out[i].push_back(*line);
            if (!ended[i]) ended[i] = children[i]->WaitExit(0ms);
            done = done && ended[i];
          }
          return done;
        },
        deadline);
    for (std::size_t i = 0; i < children.size(); ++i)
      while (auto line = children[i]->TryLine()) out[i].push_back(*line);
    EXPECT_TRUE(all) << commands[0][0] << " did not end within the deadline";
    return out;
  }
  // The reason to skip in a driver's output ("skip REASON"), or "".
  static std::string SkipReason(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
      if (l.rfind("skip ", 0) == 0) return l.substr(5);
    return std::string();
  }

  // Waits until every expected file is listed, a moment more for anything late, then checks the
  // list: each expected file exactly once, complete when listed and soon after it was whole;
  // nothing else. Writes the fixture when asked to.
  void ExpectListed(const std::string& fixture, const std::vector<std::string>& about,
                    const std::vector<Expected>& expected) {
    const auto listed = [&](const std::string& path) {
      return std::any_of(log->listings.begin(), log->listings.end(),
                         [&](const Listing& l) { return l.path == path; });
    };
    ServeUntil(
        [&] {
          return std::all_of(expected.begin(), expected.end(),
                             [&](const Expected& e) { return listed(dl + "/" + e.name); });
        },
        10s);
    Serve(1500ms);
    watchers.recording = false;

    std::map<std::string, int> times;
    for (const auto& l : log->listings) ++times[l.path];
    for (const auto& e : expected) {
      const std::string path = dl + "/" + e.name;
      SCOPED_TRACE(e.name);
      EXPECT_EQ(times[path], 1) << "listed " << times[path] << " times";
      times.erase(path);
      auto l = std::find_if(log->listings.begin(), log->listings.end(),
                            [&](const Listing& x) { return x.path == path; });
      if (l == log->listings.end()) continue;
      EXPECT_EQ(l->size, e.size) << "not complete when listed";
      // Whole: the last report before the entry that closed it or renamed it into place.
      std::optional<Clock::time_point> whole;
      std::string how;
      for (const auto& r : watchers.reports) {
        if (r.at > l->at) break;
        const std::string& name = r.op == ChangeKind::Renamed ? r.newName : r.name;
        if (tree / name != path) continue;
        if (r.op == ChangeKind::Completed || r.op == ChangeKind::Renamed || r.op == ChangeKind::Added) {
          whole = r.at;
          how = FormOperationName(r.op);
        }
      }
      ASSERT_TRUE(whole.has_value()) << "no report of it came";
      const auto delay = l->at - *whole;
      EXPECT_LE(delay, kListedWithin) << "listed too late";
      std::printf("  %s: %s listed %.2f s after it was whole (%s)\n", fixture.c_str(), e.name.c_str(),
                  std::chrono::duration<double>(delay).count(), how.c_str());
    }
    for (const auto& [path, n] : times) ADD_FAILURE() << "listed, but no final file: " << path;
    if (const char* folder = std::getenv("PV_RECORD_FORMS"))
      WriteForm(std::string(folder) + "/" + fixture + ".txt", about, expected);
  }

  // The reports as a fixture (times from the first report; modified reports of one file kept at
  // most one per 200 ms).
  void WriteForm(const std::string& path, std::vector<std::string> about,
                 const std::vector<Expected>& expected) {
    ProgramForm form;
    if (watchers.reports.empty()) return;
    const auto first = watchers.reports.front().at;
    const std::string prefix = NamePart(dl) + "/";
    const auto relative = [&](const std::string& name) {
      return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
    };
    Clock::time_point runStart{};
    for (const auto& r : watchers.reports) {
      FormReport f;
      f.at = std::chrono::duration_cast<Millis>(r.at - first);
      f.op = r.op;
      f.name = relative(r.name);
      f.newName = relative(r.newName);
      f.size = r.size;
      if (f.op == ChangeKind::Modified && !form.reports.empty() &&
          form.reports.back().op == ChangeKind::Modified && form.reports.back().name == f.name &&
          r.at - runStart < 200ms) {
        form.reports.back() = f;
        continue;
      }
      runStart = r.at;
      form.reports.push_back(f);
    }
    for (const auto& e : expected) form.listed.push_back({e.name, e.size});
    about.push_back(
        "Recorded from the directory watcher's reports by the real-programs suite: milliseconds since");
    about.push_back(
        "the first report, the report, the name, the size when it was reported (-1: gone); runs of");
    about.push_back("modified reports of one file kept one per 200 ms. \"listed\": the files to be listed.");
    WriteFile(path, FormatProgramForm(about, form));
    std::printf("  recorded %s\n", path.c_str());
  }

  static std::string NamePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  TempDir app;
  TempDir tree;
  TempDir scratch;  // sources and profiles, outside the watched tree
  std::string dl;
  QueueMainThread mainThread;
  FakeTimers timers;  // moved along with the real clock
  FakeMonitorView view;
  RecordingShell shell;
  ScriptedDialogs boxes;
  RecordingWatchers watchers;
  std::unique_ptr<ListingLog> log;
  std::unique_ptr<NewFileMonitor> monitor;
  std::unique_ptr<Child> server;
  std::string baseUrl;
};

#define REQUIRE_PROGRAM(var, ...)                                                  \
  const std::string var = FindProgram({__VA_ARGS__});                              \
  if (var.empty()) GTEST_SKIP() << "not installed: " << std::string(#__VA_ARGS__); \
  (void)0

// Firefox: a random scratch name made and removed, the partial under it, the empty placeholder
// under the final name, the partial renamed to NAME.<random>.EXT.part and, when done, over the
// placeholder. A dropped download leaves the placeholder beside its partial (kept for resuming);
// a cancelled one removes both.
TEST_F(RealPrograms, FirefoxEsr) {
  REQUIRE_PROGRAM(firefox, "firefox-esr", "firefox");
  const auto out = Run({{"/usr/bin/python3", std::string(PV_PROGRAMS_DIR) + "/firefox_download.py", dl,
                         Url("one.pdf", 300000, 2), Url("broken.pdf", 300000, 2, "drop"),
                         Url("cancel.pdf", 300000, 20) + "@cancel=1.5", Url("论文 2.pdf", 200000, 0.5)}});
  if (const std::string why = SkipReason(out[0]); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(out[0], (std::vector<std::string>{"done one.pdf", "failed broken.pdf", "cancelled cancel.pdf",
                                              "done 论文 2.pdf"}));
  // The dropped download stands as it was meant to: an empty placeholder beside its partial.
  EXPECT_EQ(SizeOf(dl + "/broken.pdf"), 0);
  ExpectListed("firefox",
               {"Firefox ESR " + PackageVersion("firefox-esr") +
                    " (headless, a fresh profile saving into the watched folder), from a local server:",
                "one.pdf (300,000 bytes over 2 s), broken.pdf (the connection dropped halfway: kept for",
                "resuming), cancel.pdf (cancelled 1.5 s into 20 s), 论文 2.pdf (200,000 bytes over 0.5 s)."},
               {{"one.pdf", 300000}, {"论文 2.pdf", 200000}});
}

// Chromium: NAME.crdownload made and replaced by its temporary file moved in, written, closed;
// an empty NAME made, and NAME.crdownload renamed over it. A cancelled download is removed.
TEST_F(RealPrograms, Chromium) {
  REQUIRE_PROGRAM(chromium, "chromium");
  const auto out = Run({{"/usr/bin/python3", std::string(PV_PROGRAMS_DIR) + "/chromium_download.py", dl,
                         Url("one.pdf", 300000, 2), Url("报告.docx", 100000, 0.5),
                         Url("cancel.pdf", 300000, 20) + "@cancel=1.5"}});
  if (const std::string why = SkipReason(out[0]); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(out[0], (std::vector<std::string>{"done one.pdf", "done 报告.docx", "cancelled cancel.pdf"}));
  ExpectListed("chromium",
               {"Chromium " + PackageVersion("chromium") +
                    " (headless, through chromium-driver), from a local server: one.pdf (300,000 bytes",
                "over 2 s), 报告.docx (100,000 bytes over 0.5 s), cancel.pdf (cancelled 1.5 s into 20 s)."},
               {{"one.pdf", 300000}, {"报告.docx", 100000}});
}

// wget writes the file under its final name and closes it when done; named after the URL, or
// after the server's Content-Disposition.
TEST_F(RealPrograms, Wget) {
  REQUIRE_PROGRAM(wget, "wget");
  Run({{wget, "-q", "-P", dl, Url("wget.pdf", 300000, 1.5, "inline")}});
  Run({{wget, "-q", "--content-disposition", "-P", dl, Url("download.bin", 200000, 1, "as=wget-cd.pdf")}});
  ExpectListed(
      "wget",
      {"wget " + PackageVersion("wget") + ", from a local server: wget.pdf (300,000 bytes over 1.5 s,",
       "named after the URL), wget-cd.pdf (200,000 bytes over 1 s, named by Content-Disposition)."},
      {{"wget.pdf", 300000}, {"wget-cd.pdf", 200000}});
}

// curl -o, -O and -OJ: the file written under its final name and closed.
TEST_F(RealPrograms, Curl) {
  REQUIRE_PROGRAM(curl, "curl");
  Run({{curl, "-s", "-o", dl + "/output.pdf", Url("x.bin", 300000, 1.5)}});
  Run({{curl, "-s", "--output-dir", dl, "-O", Url("remote-name.pdf", 200000, 1, "inline")}});
  Run({{curl, "-s", "--output-dir", dl, "-OJ", Url("download.bin", 100000, 0.5, "as=header-name.pdf")}});
  ExpectListed(
      "curl",
      {"curl " + PackageVersion("curl") + ", from a local server: -o output.pdf (300,000 bytes over",
       "1.5 s), -O remote-name.pdf (200,000 bytes over 1 s), -OJ header-name.pdf (100,000 bytes over",
       "0.5 s, named by Content-Disposition)."},
      {{"output.pdf", 300000}, {"remote-name.pdf", 200000}, {"header-name.pdf", 100000}});
}

// Two names that differ only in letter case, made at once by two programs: two files on Linux,
// both listed.
TEST_F(RealPrograms, NamesDifferingOnlyInCaseAreTwoFiles) {
  REQUIRE_PROGRAM(wget, "wget");
  REQUIRE_PROGRAM(curl, "curl");
  Run({{wget, "-q", "-P", dl, Url("Invoice.pdf", 100000, 0.3, "inline")},
       {curl, "-s", "-o", dl + "/invoice.pdf", Url("x.bin", 120000, 0.3)}});
  ExpectListed("letter-case",
               {"wget " + PackageVersion("wget") + " and curl " + PackageVersion("curl") +
                    " at once: Invoice.pdf (100,000 bytes) and invoice.pdf",
                "(120,000 bytes), each over 0.3 s."},
               {{"Invoice.pdf", 100000}, {"invoice.pdf", 120000}});
}

// aria2c preallocates the whole file under its final name beside a control file (NAME.aria2,
// written as NAME.aria2__temp and renamed), writes it and closes it, and removes the control file.
TEST_F(RealPrograms, Aria2c) {
  REQUIRE_PROGRAM(aria2c, "aria2c");
  Run({{aria2c, "-q", "-d", dl, "--file-allocation=prealloc", "--auto-file-renaming=false",
        Url("aria.pdf", 400000, 2)}});
  ExpectListed("aria2c",
               {"aria2c " + PackageVersion("aria2") +
                " --file-allocation=prealloc, from a local server: aria.pdf (400,000 bytes over 2 s)."},
               {{"aria.pdf", 400000}});
}

// rsync writes a hidden temporary name (.NAME.XXXXXX) and renames it when done.
TEST_F(RealPrograms, Rsync) {
  REQUIRE_PROGRAM(rsync, "rsync");
  WriteFile(scratch / "big.pdf", std::string(2'000'000, 'x'));
  MakeDirs(scratch / "docs/sub");
  WriteFile(scratch / "docs/a.pdf", std::string(1000, 'a'));
  WriteFile(scratch / "docs/sub/b.docx", std::string(2000, 'b'));
  Run({{rsync, "--bwlimit=1000", scratch / "big.pdf", dl + "/rsync.pdf"}});
  Run({{rsync, "-r", scratch / "docs", dl + "/"}});
  ExpectListed("rsync",
               {"rsync " + PackageVersion("rsync") +
                    ": rsync.pdf (2,000,000 bytes at 1,000 KB/s), then the folder docs with a.pdf and",
                "sub/b.docx."},
               {{"rsync.pdf", 2000000}, {"docs/a.pdf", 1000}, {"docs/sub/b.docx", 2000}});
}

// LibreOffice's --convert-to: a new document written under its name and closed (twice); the
// same again onto the same name writes a temporary file renamed over it, which is no new file.
TEST_F(RealPrograms, LibreOfficeConvertTo) {
  REQUIRE_PROGRAM(soffice, "soffice", "libreoffice");
  WriteFile(scratch / "report.txt", "季度报告\nQuarterly report\n");
  const std::vector<std::string> convert{
      soffice,      "-env:UserInstallation=file://" + (scratch / "profile"),
      "--headless", "--convert-to",
      "pdf",        "--outdir",
      dl,           scratch / "report.txt"};
  Run({convert});
  const long long size = SizeOf(dl + "/report.pdf");
  ASSERT_GT(size, 0) << "LibreOffice made no report.pdf";
  Serve(1s);
  Run({convert});
  ExpectListed("libreoffice",
               {"LibreOffice " + PackageVersion("libreoffice-core-nogui") +
                    " --headless --convert-to pdf: report.pdf made, then made again",
                "onto the same name (which replaces it and is no new file)."},
               {{"report.pdf", size}});
}

}  // namespace
}  // namespace pv::test
