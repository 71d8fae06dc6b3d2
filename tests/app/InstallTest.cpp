// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user gets it from the install rules: installed into a temporary prefix whose
// program folder is read-only, started as an ordinary user (not root) on the test's X server with
// a home folder of its own, and driven through its windows with real mouse clicks and key presses.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Artwork.h"
#include "config/AppFolder.h"
#include "platform/Autostart.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::WaitFor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uid_t kUser = 65534;  // "nobody": the ordinary user the program runs as under root
constexpr auto kStart = std::chrono::seconds(60);
constexpr auto kAction = std::chrono::seconds(15);
const char* const kSettingsFiles[] = {"sys.ini", "folder.ini",  "ext.ini",
                                      "dir.ini", "exclude.ini", "filelist.txt"};

bool AsRoot() { return geteuid() == 0; }

// Hands a folder to the user the program runs as.
void GiveToUser(const std::string& path) {
  if (AsRoot()) {
    EXPECT_EQ(chown(path.c_str(), kUser, kUser), 0) << path;
  }
}

// Names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A started process with its standard output and error on one pipe, read without blocking.
class Process {
 public:
  // env: "NAME=value" entries, or nullopt for ours. asUser: drop to the ordinary user first.
  Process(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& env,
          bool asUser, const std::string& dir = "/") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Everything the child needs is prepared before fork: only system calls run after it.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env) {
      for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
    }
    char** childEnv = env ? envp.data() : environ;
    const bool drop = asUser && AsRoot();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      if (drop && (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0)) _exit(126);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(args[0], args.data(), childEnv);
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Process() {
    Stop();
    close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  const std::string& output() const { return output_; }

  // Reads output until pred(output) holds, the deadline passes or the output ends.
  bool WaitForOutput(const std::function<bool(const std::string&)>& pred,
                     std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (pred(output_)) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      if (!Drain()) return pred(output_);
    }
  }
  bool WaitForText(const std::string& text, std::chrono::milliseconds deadline) {
    return WaitForOutput([&](const std::string& o) { return o.find(text) != std::string::npos; }, deadline);
  }

  // Asks the process to end (SIGTERM) and returns its exit status; -1 when it had to be killed or
  // ended on a signal.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int st = 0;
    const bool ended = WaitFor(
        [&] {
          Drain();
          return waitpid(pid_, &st, WNOHANG) == pid_;
        },
        std::chrono::seconds(20));
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
    }
    Drain();
    pid_ = -1;
    status_ = ended && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  // Appends what can be read now; false once the writers are gone.
  bool Drain() {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0) {
        output_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && errno == EAGAIN;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string output_;
};

// The X windows of the test's server, through xdotool and xprop.
std::vector<std::string> VisibleWindows(const std::string& nameRegex) {
  std::string out;
  RunProgram({"xdotool", "search", "--onlyvisible", "--name", nameRegex}, &out);
  std::vector<std::string> ids;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

bool IsDialog(const std::string& id) {
  std::string out;
  RunProgram({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}, &out);
  return out.find("DIALOG") != std::string::npos;
}

int WindowHeight(const std::string& id) {
  std::string out;
  RunProgram({"xdotool", "getwindowgeometry", "--shell", id}, &out);
  const auto at = out.find("HEIGHT=");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
}

void Click(const std::string& id, int x, int y) {
  RunProgram({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
}

// The one visible window with this exact name, once it is there.
std::optional<std::string> WaitForWindow(const std::string& name, bool dialog = false) {
  std::optional<std::string> found;
  WaitFor(
      [&] {
        for (const auto& id : VisibleWindows("^" + name + "$")) {
          if (IsDialog(id) == dialog) found = id;
        }
        return found.has_value();
      },
      kStart);
  return found;
}

// Where the program's controls are, in window coordinates (the layout is fixed at 96 dpi).
// The main window's client area sits below its menu bar, whose height varies with the font.
constexpr int kMainClientHeight = 427;
const std::pair<int, int> kBtnSetup = {233 + 55, 5 + 14};
// The settings dialog: the check boxes of the "启动" group (at 431, 8), on their text.
const std::pair<int, int> kChbAutoBoot = {431 + 49 + 30, 8 + 23 + 9};
const std::pair<int, int> kChbHide = {431 + 49 + 30, 8 + 47 + 9};

// True once xev, watching the root window's children, reports a window of ours being shown.
bool Listening(Process& xev) {
  QWidget probe;
  probe.setWindowTitle(QStringLiteral("probe"));
  probe.resize(16, 16);
  for (int attempt = 0; attempt < 40; ++attempt) {
    probe.show();
    if (!QTest::qWaitForWindowExposed(&probe)) return false;
    const bool seen = xev.WaitForText("MapNotify", std::chrono::milliseconds(500));
    probe.hide();
    QCoreApplication::processEvents();
    if (seen) return true;
  }
  return false;
}

// Reads one "key=value" line of an INI text.
std::string IniValue(const std::string& text, const std::string& key) {
  const std::string wanted = "\n" + key + "=";
  const std::string lines = "\n" + text;
  const auto at = lines.find(wanted);
  if (at == std::string::npos) return "(missing)";
  const auto start = at + wanted.size();
  return lines.substr(start, lines.find_first_of("\r\n", start) - start);
}

// xev's report of the root window's children: the windows mapped and, after that, unmapped.
// Each event takes two lines; the second names the window ("event 0x..., window 0x..., ...").
std::vector<std::string> MappedThenUnmapped(const std::string& events) {
  std::vector<std::pair<std::string, std::string>> seen;  // kind, window
  std::istringstream in(events);
  for (std::string line; std::getline(in, line);) {
    const bool map = line.rfind("MapNotify event", 0) == 0, unmap = line.rfind("UnmapNotify event", 0) == 0;
    std::string next;
    if ((!map && !unmap) || !std::getline(in, next)) continue;
    const auto at = next.find(", window ");
    if (at == std::string::npos) continue;
    const auto start = at + 9;
    seen.emplace_back(map ? "map" : "unmap", next.substr(start, next.find(',', start) - start));
  }
  std::vector<std::string> windows;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].first != "map") continue;
    for (std::size_t j = i + 1; j < seen.size(); ++j) {
      if (seen[j] == std::make_pair(std::string("unmap"), seen[i].second)) {
        windows.push_back(seen[i].second);
        break;
      }
    }
  }
  return windows;
}

class InstallTest : public ::testing::Test {
 protected:
  // One installation for every test: cmake --install of this build into a temporary prefix.
  static void SetUpTestSuite() {
    root_ = new TempDir;
    chmod(root_->path().c_str(), 0755);
    const std::string prefix = root_->path() + "/prefix";
    std::string out;
    const int rc =
        RunProgram({PV_CMAKE_COMMAND, "--install", PV_BINARY_DIR, "--prefix", prefix}, &out, 120000);
    installLog_ = new std::string(std::to_string(rc) + "\n" + out);
    // The program folder: read-only (for root too, by the bits; the program runs as a user).
    chmod((prefix + "/bin").c_str(), 0555);
  }
  static void TearDownTestSuite() {
    delete root_;
    delete installLog_;
  }

  void SetUp() override {
    ASSERT_THAT(*installLog_, ::testing::StartsWith("0\n")) << *installLog_;
    chmod(home.path().c_str(), 0755);
    GiveToUser(home.path());
    test::MakeDirs(runtime);
    chmod(runtime.c_str(), 0700);
    GiveToUser(runtime);
  }

  static std::string Prefix() { return root_->path() + "/prefix"; }
  static std::string Installed() { return Prefix() + "/bin/Parvanel"; }
  static std::string AppId() {
    const std::string entry = DesktopEntryName();
    return entry.substr(0, entry.size() - std::string(".desktop").size());
  }

  // The environment of a user session: the test's display, a home of its own, the
  // sanitizers' options passed on.
  std::vector<std::string> UserEnvironment() const {
    std::vector<std::string> env = {"HOME=" + home.path(),
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "PV_SCREENSHOT=" + home.path() + "/shot.png",
                                    "DISPLAY=" + test::CurrentXServer().display(),
                                    "QT_QPA_PLATFORM=xcb",
                                    "PATH=/usr/local/bin:/usr/bin:/bin"};
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    return env;
  }

  // Starts `exe` as the user; on a first start answers the box that asks for the extension list
  // (before the main window shows); waits until the main window has been painted.
  std::unique_ptr<Process> Start(const std::string& exe, bool firstStart) {
    auto p = std::make_unique<Process>(std::vector<std::string>{exe}, UserEnvironment(), true, home.path());
    if (firstStart) {
      const auto box = WaitForWindow("Parvanel", true);
      EXPECT_TRUE(box) << p->output();
      if (box) RunProgram({"xdotool", "windowfocus", "--sync", *box, "key", "Return"});
    }
    EXPECT_TRUE(p->WaitForText("screenshot: ", kStart)) << p->output();
    return p;
  }

  // Opens the settings dialog from the main window's "设置" button.
  std::optional<std::string> OpenSettings() {
    const auto main = WaitForWindow("Parvanel");
    if (!main) return std::nullopt;
    const int menuBar = WindowHeight(*main) - kMainClientHeight;
    Click(*main, kBtnSetup.first, menuBar + kBtnSetup.second);
    return WaitForWindow("设置", true);
  }

  std::string UserSettings() const { return home.path() + "/.config/parvanel/"; }

  static TempDir* root_;
  static std::string* installLog_;
  TempDir home;
  std::string runtime = home.path() + "/.runtime";
};

TempDir* InstallTest::root_ = nullptr;
std::string* InstallTest::installLog_ = nullptr;

TEST_F(InstallTest, PutsTheProgramItsEntryIconsAndMetadataUnderThePrefixAndNoSettings) {
  const std::string share = Prefix() + "/share/";
  EXPECT_THAT(Names(Prefix() + "/bin"), ElementsAre("Parvanel"));
  EXPECT_TRUE(Exists(share + "applications/" + AppId() + ".desktop"));
  EXPECT_TRUE(Exists(share + "metainfo/" + AppId() + ".metainfo.xml"));
  EXPECT_THAT(ReadFile(share + "icons/hicolor/scalable/apps/" + AppId() + ".svg"), HasSubstr("<svg"));
  EXPECT_TRUE(Exists(share + "man/man1/Parvanel.1.gz"));
  // PNG icons of every usual size, drawn from the SVG; the largest is the program's own icon.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string s = std::to_string(size);
    QImage png(QString::fromStdString(share + "icons/hicolor/" + s + "x" + s + "/apps/" + AppId() + ".png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(size, size));
  }
  const QImage installed =
      QImage(QString::fromStdString(share + "icons/hicolor/256x256/apps/" + AppId() + ".png"))
          .convertToFormat(QImage::Format_ARGB32);
  const QImage drawn = AppIconPixmap(256).toImage().convertToFormat(QImage::Format_ARGB32);
  double diff = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const QRgb a = installed.pixel(x, y), b = drawn.pixel(x, y);
      diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) +
              std::abs(qAlpha(a) - qAlpha(b));
    }
  }
  EXPECT_LT(diff / (256.0 * 256 * 4), 2.0) << "the installed icon differs from the program's";
  // No settings file anywhere: the first start writes them.
  for (const auto& e : fs::recursive_directory_iterator(Prefix()))
    for (const char* f : kSettingsFiles) EXPECT_NE(e.path().filename(), f) << e.path();
}

TEST_F(InstallTest, CopyrightFileAndMetadataNameTheGplVersion3OrLater) {
  const std::string share = Prefix() + "/share/";
  // The Debian copyright file, paragraph by paragraph: every file is under GPL-3+ unless a later
  // paragraph says otherwise, and the licence's paragraph points at the text Debian ships.
  std::vector<std::string> paragraphs(1);
  std::istringstream copyright(ReadFile(share + "doc/parvanel/copyright"));
  for (std::string line; std::getline(copyright, line);) {
    if (line.empty()) {
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += line + "\n";
    }
  }
  const auto paragraph = [&](const std::string& start) {
    for (const auto& p : paragraphs)
      if (p.rfind(start, 0) == 0) return p;
    return std::string("(no paragraph \"" + start + "\")");
  };
  EXPECT_THAT(paragraph("Files: *\n"), HasSubstr("\nLicense: GPL-3+\n"));
  EXPECT_THAT(paragraph("License: GPL-3+\n"),
              HasSubstr("either version 3 of the License, or\n (at your option) any later"));
  EXPECT_THAT(paragraph("License: GPL-3+\n"), HasSubstr("/usr/share/common-licenses/GPL-3"));
  EXPECT_THAT(ReadFile(share + "metainfo/" + AppId() + ".metainfo.xml"),
              HasSubstr("<project_license>GPL-3.0-or-later</project_license>"));
}

TEST_F(InstallTest, InstalledCopyKeepsItsSettingsInTheUsersConfigFolder) {
  const std::string autostart = home.path() + "/.config/autostart/Parvanel.desktop";
  {
    // First start: the defaults are written into ~/.config/parvanel/, nothing beside the program.
    auto p = Start(Installed(), true);
    EXPECT_THAT(Names(UserSettings()), ElementsAre("dir.ini", "ext.ini"));
    EXPECT_THAT(ReadFile(UserSettings() + "ext.ini"), HasSubstr("PDF\r\n"));
    EXPECT_THAT(Names(Prefix() + "/bin"), ElementsAre("Parvanel"));

    const auto settings = OpenSettings();
    ASSERT_TRUE(settings) << p->output();
    // Autostart on: the entry starts the installed program; off: it is gone.
    Click(*settings, kChbAutoBoot.first, kChbAutoBoot.second);
    ASSERT_TRUE(WaitFor([&] { return Exists(autostart); }, kAction)) << p->output();
    EXPECT_EQ(ReadFile(autostart), autostart::EntryText(Installed()));
    Click(*settings, kChbAutoBoot.first, kChbAutoBoot.second);
    EXPECT_TRUE(WaitFor([&] { return !Exists(autostart); }, kAction));
    // A changed setting: start hidden.
    Click(*settings, kChbHide.first, kChbHide.second);
    ASSERT_TRUE(
        WaitFor([&] { return IniValue(ReadFile(UserSettings() + "sys.ini"), "hide") == "true"; }, kAction))
        << p->output();
    EXPECT_EQ(p->Stop(), 0) << p->output();
  }
  EXPECT_THAT(Names(UserSettings()), ElementsAre("dir.ini", "ext.ini", "sys.ini"));

  // After a restart the setting is read from there: the main window shows, then hides itself.
  Process xev({"/usr/bin/stdbuf", "-oL", "/usr/bin/xev", "-root", "-event", "substructure"}, std::nullopt,
              false);
  ASSERT_TRUE(Listening(xev)) << xev.output();
  auto p =
      std::make_unique<Process>(std::vector<std::string>{Installed()}, UserEnvironment(), true, home.path());
  // A top-level window of the program mapped and later unmapped while it runs.
  const bool shownThenHidden = xev.WaitForOutput(
      [&](const std::string& events) {
        for (const std::string& id : MappedThenUnmapped(events)) {
          std::string name;
          RunProgram({"xprop", "-id", id, "WM_NAME"}, &name);
          if (name.find("\"Parvanel\"") != std::string::npos) return true;
        }
        return false;
      },
      kStart);
  EXPECT_TRUE(shownThenHidden) << p->output() << xev.output();
  EXPECT_THAT(VisibleWindows("^Parvanel$"), IsEmpty());
  EXPECT_EQ(IniValue(ReadFile(UserSettings() + "sys.ini"), "hide"), "true");
  EXPECT_EQ(p->Stop(), 0) << p->output();
  EXPECT_THAT(Names(Prefix() + "/bin"), ElementsAre("Parvanel"));
  EXPECT_FALSE(Exists(autostart));
}

TEST_F(InstallTest, PortableCopyInAWritableFolderKeepsItsFilesBesideItself) {
  const std::string folder = home.path() + "/portable";
  test::MakeDirs(folder);
  GiveToUser(folder);
  fs::copy_file(Installed(), folder + "/Parvanel");
  GiveToUser(folder + "/Parvanel");
  {
    auto p = Start(folder + "/Parvanel", true);
    EXPECT_EQ(p->Stop(), 0) << p->output();
  }
  EXPECT_THAT(Names(folder), ElementsAre("Parvanel", "dir.ini", "ext.ini"));
  EXPECT_FALSE(Exists(UserSettings()));
}

}  // namespace
}  // namespace pv
