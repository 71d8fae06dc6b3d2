// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with broken settings files, as an ordinary user (root reads files whatever their
// permission bits say, so this whole binary gives up root before anything else runs): the
// application object in this process, and the real program in a process of its own.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListView>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/Application.h"
#include "config/SetupRules.h"
#include "monitor/FileList.h"
#include "monitor/ui/MonitorPage.h"
#include "quick/ui/FolderGridView.h"
#include "tests/clip/Child.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#ifndef PV_PROGRAM
#error "PV_PROGRAM names the program under test"
#endif

namespace pv {
namespace {

// The program under test, read once. Read before root is given up: the build may sit in a folder
// only its owner can enter (a clone made in a folder of mktemp -d).
const std::string& ProgramBytes() {
  static const std::string bytes = test::ReadFile(PV_PROGRAM);
  return bytes;
}

// Runs before main(): from here on this process is the "nobody" user (and may still be traced by
// itself, which the leak checker needs).
const bool kUnprivileged = [] {
  if (geteuid() != 0) return true;
  ProgramBytes();
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
    std::fprintf(stderr, "cannot give up root\n");
    std::_Exit(2);
  }
  prctl(PR_SET_DUMPABLE, 1);
  return true;
}();

using test::ScriptedDialogs;
using test::TempDir;
using test::WriteFile;

constexpr std::chrono::seconds kDeadline{20};

// ReadOnly: sys.ini asking for the tip window, which start-up writes back, made read-only.
enum class Fault { Unreadable, Fifo, Huge, Dangling, ReadOnly, Good };

bool IsLineList(const std::string& path) {
  for (const char* name : {"/dir.ini", "/exclude.ini", "/ext.ini", "/filelist.txt"}) {
    if (path.ends_with(name)) return true;
  }
  return false;
}

// What the start-up problems say about a file broken this way.
std::string Told(const std::string& path, Fault f) {
  const std::string cannotRead = "无法读取设置文件“" + path + "”：";
  switch (f) {
    case Fault::Unreadable:
      return cannotRead + "没有读取权限";
    case Fault::Fifo:
      return cannotRead + "不是普通文件（是文件夹、管道、设备或套接字）";
    case Fault::Huge:
      // The line lists may hold more than the other settings files.
      return cannotRead + "文件大于 " + (IsLineList(path) ? "16" : "1") + " MB，不是本程序的设置文件";
    case Fault::Dangling:
      return cannotRead + "链接指向的文件不存在";
    case Fault::ReadOnly:
      return "Unable to write to " + path;
    case Fault::Good:
      break;
  }
  return "";
}

// One settings file made broken in one way; Check() tells whether it is still as it was made.
struct BrokenFile {
  std::string path;
  Fault fault;
  std::string elsewhere;  // where a dangling link points
  std::string content;

  void Make() {
    switch (fault) {
      case Fault::Unreadable:
        WriteFile(path, content = "PDF\r\n");
        chmod(path.c_str(), 0);
        break;
      case Fault::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
      case Fault::Huge:
        content.assign(50u << 20, '\n');
        content.replace(0, 9, "[system]\n");
        WriteFile(path, content);
        break;
      case Fault::Dangling:
        ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
        break;
      case Fault::ReadOnly:
        WriteFile(path, content = "[system]\r\nshowwindow=true\r\n");
        chmod(path.c_str(), 0444);
        break;
      case Fault::Good:
        break;
    }
  }

  void ExpectUnchanged() const {
    SCOPED_TRACE(path);
    struct stat st;
    switch (fault) {
      case Fault::Unreadable:
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0u);
        chmod(path.c_str(), 0600);
        EXPECT_EQ(test::ReadFile(path), content);
        chmod(path.c_str(), 0);
        break;
      case Fault::Fifo:
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
      case Fault::Huge:
        EXPECT_EQ(test::ReadFile(path), content);
        break;
      case Fault::Dangling:
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_FALSE(test::Exists(elsewhere));
        break;
      case Fault::ReadOnly:
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(test::ReadFile(path), content);
        break;
      case Fault::Good:
        break;
    }
  }
};

// An application folder whose settings files are broken as the case says.
class Folder {
 public:
  explicit Folder(const std::vector<std::pair<std::string, Fault>>& faults) {
    test::MakeDirs(watched);
    for (auto& [name, fault] : faults) {
      BrokenFile f{app / name, fault, other / name, ""};
      if (fault == Fault::Good) WriteFile(f.path, name == "dir.ini" ? watched + "\r\n" : "PDF\r\n");
      f.Make();
      files.push_back(f);
    }
  }
  void ExpectUnchanged() const {
    for (const auto& f : files) f.ExpectUnchanged();
  }

  TempDir app;
  TempDir other;
  std::string watched = other / "watched";
  std::vector<BrokenFile> files;
};

// How many times `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

enum class ProblemTold { AfterTheWindowShowed, BeforeTheWindowShowed, Never };

// Runs the application until an error box has been told, or the deadline.
ProblemTold RunUntilAProblemIsTold(Application& app, ScriptedDialogs& boxes) {
  ProblemTold told = ProblemTold::Never;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (boxes.texts("error").empty()) return;
    told =
        app.MainForm().isVisible() ? ProblemTold::AfterTheWindowShowed : ProblemTold::BeforeTheWindowShowed;
    QCoreApplication::exit(0);
  });
  check.start(10);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  deadline.start(std::chrono::milliseconds(kDeadline).count());
  app.Run();
  return told;
}

struct StartCase {
  const char* name;
  std::vector<std::pair<std::string, Fault>> files;
  bool monitoring;  // whether monitoring can run
  bool tipOption;   // whether sys.ini asks for the tip window
  int extensions;   // entries of ext.ini the settings dialog shows
};

// Every settings file broken at once, in three arrangements: the window comes up with every part
// that can work working, each broken file is told once (file and reason) after the window is
// shown, and no broken file is changed or written through.
TEST(StartupFaults, EveryPartThatCanWorkWorks) {
  const StartCase cases[] = {
      {"dir.ini broken",
       {{"ext.ini", Fault::Unreadable},
        {"sys.ini", Fault::Fifo},
        {"folder.ini", Fault::Huge},
        {"dir.ini", Fault::Dangling}},
       false,
       false,
       0},
      {"dir.ini good",
       {{"sys.ini", Fault::Unreadable},
        {"folder.ini", Fault::Fifo},
        {"exclude.ini", Fault::Huge},
        {"ext.ini", Fault::Dangling},
        {"dir.ini", Fault::Good}},
       true,
       false,
       0},
      {"sys.ini read-only",
       {{"sys.ini", Fault::ReadOnly},
        {"folder.ini", Fault::Dangling},
        {"exclude.ini", Fault::Fifo},
        {"ext.ini", Fault::Good},
        {"dir.ini", Fault::Good}},
       true,
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(c.files);
    {
      Application app(folder.app.path());
      ScriptedDialogs boxes;
      MainWindow& frm = app.MainForm();
      // Nothing told yet: the window is not shown.
      EXPECT_TRUE(boxes.boxes.empty());

      ASSERT_TRUE(RunUntilAProblemIsTold(app, boxes) == ProblemTold::AfterTheWindowShowed);

      // One box, naming each broken file once with its reason.
      const auto errors = boxes.texts("error");
      ASSERT_EQ(errors.size(), 1u);
      for (const auto& f : folder.files) {
        if (f.fault == Fault::Good) continue;
        SCOPED_TRACE(f.path);
        EXPECT_EQ(Count(errors[0], f.path), 1u) << errors[0];
        EXPECT_EQ(Count(errors[0], Told(f.path, f.fault)), 1u) << errors[0];
      }
      EXPECT_TRUE(boxes.texts("message").empty());  // no file is taken for a missing one

      // Monitoring runs when dir.ini can be read; the buttons say so either way.
      EXPECT_EQ(app.Parts().MonitorUi().Monitor().Monitoring(), c.monitoring);
      EXPECT_EQ(frm.stopMonitorButton()->isEnabled(), c.monitoring);
      EXPECT_EQ(frm.startMonitorButton()->isEnabled(), !c.monitoring);
      // The folder buttons, the hotkey, the start-hidden timer ran.
      ASSERT_NE(app.Parts().FolderGrid(), nullptr);
      EXPECT_EQ(app.Parts().FolderGrid()->Count(), 18);
      EXPECT_EQ(frm.PanelText(2).rfind("注册热键成功！", 0), 0u) << frm.PanelText(2);
      EXPECT_EQ(app.Parts().StepLog()->back(), "StartStartHiddenTimer");
      EXPECT_EQ(frm.showTipCheck()->isChecked(), c.tipOption);
      // The clipboard is watched.
      const std::string text = "剪贴板 " + std::string(c.name);
      WriteFile(folder.other / "copy.txt", text);
      test::Child xclip({"xclip", "-selection", "clipboard", "-quiet", "-i", folder.other / "copy.txt"});
      EXPECT_TRUE(test::WaitFor(
          [&] {
            QCoreApplication::processEvents();
            return app.Parts().CurrentText() == text;
          },
          kDeadline));
      xclip.Stop();
      // The settings dialog is there, its broken lists empty.
      ASSERT_NE(app.SetupForm(), nullptr);
      auto* lstExt = app.SetupForm()->findChild<QListWidget*>("extensionList");
      ASSERT_NE(lstExt, nullptr);
      EXPECT_EQ(lstExt->count(), c.extensions);
    }
    folder.ExpectUnchanged();
  }
}

// A first start in a folder this user cannot write to: the window comes up, and one box after it
// names the folder and the files that could not be made there; nothing is made.
TEST(StartupFaults, FirstStartInAFolderThatCannotBeWrittenSaysSo) {
  TempDir app;
  ASSERT_EQ(chmod(app.path().c_str(), 0555), 0);
  {
    ScriptedDialogs boxes;
    Application application(app.path());
    ASSERT_TRUE(RunUntilAProblemIsTold(application, boxes) == ProblemTold::AfterTheWindowShowed);
    EXPECT_EQ(boxes.texts("error"),
              std::vector<std::string>{"未能创建设置文件 ext.ini、dir.ini：文件夹“" + app.path() +
                                       "/”无法写入。本次运行使用默认设置，但设置不会被保存。"});
    // The defaults hold for this run.
    EXPECT_EQ(application.Parts().Extensions(), SetupRules::DefaultExtensions());
  }
  EXPECT_TRUE(std::filesystem::is_empty(app.path()));
  chmod(app.path().c_str(), 0755);
}

// ---- the real program ---------------------------------------------------------------------------

// The program copied into a folder of its own (its folder is its application folder), started
// with its standard output on a pipe.
class Program {
 public:
  explicit Program(const std::string& folder) : exe_(folder + "/Parvanel") {
    WriteFile(exe_, ProgramBytes());
    chmod(exe_.c_str(), 0755);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (pidfd_ >= 0) close(pidfd_);
  }

  // Starts it; with PV_SCREENSHOT it prints "screenshot: <file>" once its window is painted. With
  // openFiles, the program may hold no more files open than that (soft and hard limit).
  void Start(const std::string& screenshot, rlim_t openFiles = 0) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (openFiles) {
        const rlimit limit{openFiles, openFiles};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      dup2(fds[1], 1);
      setenv("PV_SCREENSHOT", screenshot.c_str(), 1);
      execl(exe_.c_str(), exe_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    started_ = std::chrono::steady_clock::now();
  }

  // Waits for a line of output that begins with `prefix`; false when the program ends first or the
  // deadline passes.
  bool WaitForLine(const std::string& prefix) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    std::string buffer;
    for (;;) {
      for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::chrono::milliseconds SinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  }

  // Sends `signal` and waits for the program to end; its wait status, or nullopt after the deadline.
  std::optional<int> EndWith(int signal, std::chrono::milliseconds deadline = kDeadline) {
    kill(pid_, signal);
    pollfd p{pidfd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(deadline.count()));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return status;
  }

 private:
  std::string exe_;
  pid_t pid_ = -1;
  int out_ = -1;
  int pidfd_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// A FIFO (or any of the other faults) among the settings files holds nothing up: the window is
// shown, and SIGTERM ends the program normally.
TEST(StartupFaults, TheRealProgramStartsAndEndsOnSigterm) {
  Folder folder({{"ext.ini", Fault::Unreadable},
                 {"sys.ini", Fault::Fifo},
                 {"folder.ini", Fault::Huge},
                 {"dir.ini", Fault::Dangling}});
  Program program(folder.app.path());
  program.Start(folder.other / "shot.png");
  ASSERT_TRUE(program.WaitForLine("screenshot: "));
  std::printf("window shown %lld ms after the start\n", static_cast<long long>(program.SinceStart().count()));
  const auto status = program.EndWith(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  folder.ExpectUnchanged();
}

// SIGTERM also ends the program while start-up still waits under a box (ext.ini missing is told
// before the window is shown).
TEST(StartupFaults, SigtermDuringStartUpEndsTheProgram) {
  Folder folder({{"dir.ini", Fault::Good}, {"sys.ini", Fault::Fifo}});
  Program program(folder.app.path());
  program.Start(folder.other / "shot.png");
  std::string out;
  ASSERT_EQ(test::RunProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Parvanel$"}, &out,
                             static_cast<int>(std::chrono::milliseconds(kDeadline).count())),
            0);
  const auto status = program.EndWith(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(test::Exists(folder.other / "shot.png"));  // the main window never came up
}

// ---- many folder lines ----------------------------------------------------------------------------

// How long a signal may take to end the program: a second, with room for the sanitizers' own
// work at exit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kSignalDeadline{3000};
#else
constexpr std::chrono::milliseconds kSignalDeadline{1000};
#endif

// `n` folders below root, and dir.ini text naming each of them.
std::string ManyFolders(const std::string& root, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) {
    const std::string folder = root + "/d" + std::to_string(i);
    test::MakeDirs(folder);
    lines += folder + "\r\n";
  }
  return lines;
}

// Serves the event loop, waiting for events while there are none, until pred() holds.
bool ServeUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    const qint64 left = deadline.count() - clock.elapsed();
    if (left <= 0) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                    static_cast<int>(std::min<qint64>(left, 100)));
  }
  return true;
}

// Under the usual limit of 1,024 open files, 5,000 folder lines start, the window is shown and a
// file made in the last folder is listed; watching them costs no thread or descriptor per line.
TEST(StartupFaults, FiveThousandFolderLinesStartUnderTheUsualOpenFileLimit) {
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit limit = before;
  limit.rlim_cur = std::min<rlim_t>(1024, before.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  TempDir app;
  TempDir tree;
  WriteFile(app / "dir.ini", ManyFolders(tree.path(), 5000));
  WriteFile(app / "ext.ini", "PDF\r\n");
  const int threads = test::FolderEntries("/proc/self/task");
  const int files = test::FolderEntries("/proc/self/fd");
  {
    ScriptedDialogs boxes;
    Application a(app.path());
    NewFileMonitor& monitor = a.Parts().MonitorUi().Monitor();
    EXPECT_TRUE(monitor.Monitoring());
    EXPECT_EQ(monitor.WatcherCount(), 5000u);
    a.MainForm().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a.MainForm()));
    ASSERT_TRUE(ServeUntil([&] { return monitor.TreesRead() == 5000; }, std::chrono::seconds(60)));
    const std::string pdf = tree / "d4999/新.pdf";
    WriteFile(pdf, "x");
    ASSERT_TRUE(
        ServeUntil([&] { return !monitor.List().Items().empty() && EntryPath(monitor.List().At(0)) == pdf; },
                   std::chrono::seconds(10)));
    // One thread serves every watched folder; the inotify instance, its reader and the mount
    // table are shared too. (The rest: the application's other workers, Qt's own.)
    EXPECT_LE(test::FolderEntries("/proc/self/task") - threads, 8);
    EXPECT_LE(test::FolderEntries("/proc/self/fd") - files, 16);
    EXPECT_TRUE(boxes.boxes.empty());
  }
  setrlimit(RLIMIT_NOFILE, &before);
}

// SIGTERM ends the real program within a second at any moment of a start with 5,000 folder
// lines (here: at once, when its window is mapped, and once it is painted), under the usual limit.
TEST(StartupFaults, SigtermEndsAStartWithFiveThousandFolderLinesWithinASecond) {
  TempDir tree;
  const std::string lines = ManyFolders(tree.path(), 5000);
  enum When { AtOnce, WindowMapped, WindowPainted };
  for (const When when : {AtOnce, WindowMapped, WindowPainted}) {
    SCOPED_TRACE(when);
    Folder folder({});
    WriteFile(folder.app / "dir.ini", lines);
    WriteFile(folder.app / "ext.ini", "PDF\r\n");
    Program program(folder.app.path());
    program.Start(folder.other / "shot.png", 1024);
    if (when == WindowMapped) {
      std::string out;
      ASSERT_EQ(test::RunProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Parvanel$"},
                                 &out, static_cast<int>(std::chrono::milliseconds(kDeadline).count())),
                0);
    } else if (when == WindowPainted) {
      ASSERT_TRUE(program.WaitForLine("screenshot: "));
      std::printf("window shown %lld ms after the start\n",
                  static_cast<long long>(program.SinceStart().count()));
    }
    const auto sent = std::chrono::steady_clock::now();
    const auto status = program.EndWith(SIGTERM, kSignalDeadline);
    ASSERT_TRUE(status.has_value()) << "still running " << kSignalDeadline.count() << " ms after SIGTERM";
    std::printf("ended %lld ms after SIGTERM\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - sent)
                                           .count()));
  }
}

}  // namespace
}  // namespace pv
