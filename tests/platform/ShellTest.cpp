// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/Shell.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ReadFile;
using test::RecordingPrograms;
using test::TempDir;
using test::WriteFile;
using Args = std::vector<std::string>;

void MakeExecutable(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  chmod(path.c_str(), 0755);
}

std::string Decode(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

// Children of this process that have ended but were not reaped.
int Zombies() {
  int count = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
        state == 'Z')
      ++count;
  }
  if (d) closedir(d);
  return count;
}

class ShellOpen : public ::testing::Test {
 protected:
  RecordingPrograms rec{{"xdg-open", "fakecalc"}};
  TempDir dir;
  Shell& shell = platformShell();

  // The one call of xdg-open made since the test began.
  Args OnlyOpenerCall() {
    EXPECT_TRUE(rec.WaitForCalls(1));
    auto calls = rec.calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? Args{} : calls[0];
  }
};

TEST_F(ShellOpen, DocumentGoesToTheOpenerAsOneFileUrl) {
  const std::string name = std::string("plan \xFF\xFE #1 100% ?.pdf");  // blanks, "#", "%", "?", not UTF-8
  WriteFile(dir / name, "x");
  EXPECT_GT(shell.open({dir / name, ""}), 32);
  const Args call = OnlyOpenerCall();
  ASSERT_EQ(call.size(), 2u);
  EXPECT_EQ(call[0], "xdg-open");
  EXPECT_EQ(call[1].substr(0, 8), "file:///");
  EXPECT_EQ(call[1].find_first_of(" #?\xFF"), std::string::npos) << call[1];
  EXPECT_EQ(Decode(call[1].substr(7)), dir / name);
}

TEST_F(ShellOpen, FolderByPathAndAsTheDirectory) {
  test::MakeDirs(dir / "my docs");
  EXPECT_GT(shell.open({dir / "my docs/", ""}), 32);
  ASSERT_TRUE(rec.WaitForCalls(1));  // one at a time: the recorder's log is not shared safely
  EXPECT_GT(shell.open({"", dir / "my docs"}), 32);
  ASSERT_TRUE(rec.WaitForCalls(2));
  const std::string url = "file://" + dir.path() + "/my%20docs";
  EXPECT_EQ(rec.calls(), (std::vector<Args>{{"xdg-open", url + "/"}, {"xdg-open", url}}));
}

TEST_F(ShellOpen, UrlGoesToTheOpenerUnchanged) {
  const std::string url = "https://www.example.org/s?wd=a%20b&x=-1#frag";
  EXPECT_GT(shell.open({url, ""}), 32);
  EXPECT_EQ(OnlyOpenerCall(), (Args{"xdg-open", url}));
}

// A relative path that starts with "-" is made absolute, so it can never read as an option.
TEST_F(ShellOpen, LeadingDashIsNeverAnOption) {
  test::MakeDirs(dir / "-n");
  WriteFile(dir / "-n/-x.txt", "x");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int result = shell.open({"-n/-x.txt", ""});
  ASSERT_EQ(chdir(old), 0);
  EXPECT_GT(result, 32);
  EXPECT_EQ(OnlyOpenerCall(), (Args{"xdg-open", "file://" + dir.path() + "/-n/-x.txt"}));
}

TEST_F(ShellOpen, ProgramPathGetsItsArgumentsExactly) {
  RecordingPrograms programs{{"everything"}};
  const Args params = {"-s", "two words", "--not-an-option", "", "$HOME `id` \"q\" 'a' \\ * ;|&"};
  EXPECT_GT(shell.start({programs.dir() + "/everything", params, ""}), 32);
  ASSERT_TRUE(programs.WaitForCalls(1));
  Args expected = {"everything"};
  expected.insert(expected.end(), params.begin(), params.end());
  EXPECT_EQ(programs.calls(), std::vector<Args>{expected});
  EXPECT_TRUE(rec.calls().empty());  // not through the opener
}

TEST_F(ShellOpen, BareProgramNameIsFoundOnPath) {
  EXPECT_GT(shell.start({"fakecalc", {}, ""}), 32);
  EXPECT_EQ(OnlyOpenerCall(), (Args{"fakecalc"}));
}

// Any executable file is started when asked to start it, also one that is not a binary or a
// "#!" script (the system then says whether it can run it).
TEST_F(ShellOpen, StartRunsTheProgramAtThePathGiven) {
  RecordingPrograms programs{{"tool"}};
  EXPECT_GT(shell.start({programs.dir() + "/tool", {}, ""}), 32);
  ASSERT_TRUE(programs.WaitForCalls(1));
  EXPECT_EQ(programs.calls(), std::vector<Args>{{"tool"}});
  EXPECT_TRUE(rec.calls().empty());
}

// Opening a document never runs it, whatever it holds and whatever its mode: an executable
// "#!" script or binary with a document's name goes to the opener like any document, and a
// bare name is a file in the working folder, not a program on PATH.
TEST_F(ShellOpen, OpenNeverRunsAFile) {
  const std::string marker = dir / "ran";
  MakeExecutable(dir / "invoice.pdf", "#!/bin/sh\ntouch '" + marker + "'\n");
  MakeExecutable(dir / "report.docx", ReadFile("/bin/true"));  // an ELF binary
  MakeExecutable(dir / "notes.txt", "just text\n");
  std::size_t n = 0;
  for (const char* name : {"invoice.pdf", "report.docx", "notes.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(shell.open({dir / name, ""}), 32);
    ASSERT_TRUE(rec.WaitForCalls(++n));
    EXPECT_EQ(rec.calls().back(), (Args{"xdg-open", "file://" + dir.path() + "/" + name}));
  }
  // Bare names: "fakecalc" is a program on PATH but no file here; "invoice.pdf" is one here.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int bare = shell.open({"fakecalc", ""});
  const int here = shell.open({"invoice.pdf", ""});
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(bare, kShellFileNotFound);
  EXPECT_GT(here, 32);
  ASSERT_TRUE(rec.WaitForCalls(++n));
  EXPECT_EQ(rec.calls(), (std::vector<Args>{{"xdg-open", "file://" + dir.path() + "/invoice.pdf"},
                                            {"xdg-open", "file://" + dir.path() + "/report.docx"},
                                            {"xdg-open", "file://" + dir.path() + "/notes.txt"},
                                            {"xdg-open", "file://" + dir.path() + "/invoice.pdf"}}));
  EXPECT_FALSE(test::Exists(marker));
}

struct CodeCase {
  const char* name;
  bool start;  // start a program, else open
  std::string file;
  std::vector<std::string> params;
  std::string directory;
  int code;
};

TEST_F(ShellOpen, ResultCodes) {
  test::MakeDirs(dir / "folder");
  WriteFile(dir / "plain.txt", "x");
  const CodeCase cases[] = {
      {"document missing", false, dir / "folder/none.pdf", {}, "", kShellFileNotFound},
      {"document's folder missing", false, dir / "gone/none.pdf", {}, "", kShellPathNotFound},
      {"folder missing", false, dir / "folder/gone/", {}, "", kShellFileNotFound},
      {"program missing", true, dir / "folder/everything", {"-s", "x"}, "", kShellFileNotFound},
      {"program's folder missing", true, dir / "gone/everything", {"-s", "x"}, "", kShellPathNotFound},
      {"bare name not on PATH", true, "no-such-program-here", {}, "", kShellFileNotFound},
      {"no program", true, "", {}, "", kShellFileNotFound},
      {"directory form, folder missing", false, "", {}, dir / "gone", kShellFileNotFound},
      {"directory form, nothing", false, "", {}, "", kShellFileNotFound},
      {"not executable", true, dir / "plain.txt", {"-s"}, "", 5},
      {"a folder", true, dir / "folder", {}, "", 5},
  };
  for (const auto& c : cases) {
    const int code =
        c.start ? shell.start({c.file, c.params, c.directory}) : shell.open({c.file, c.directory});
    EXPECT_EQ(code, c.code) << c.name;
  }
  EXPECT_TRUE(rec.calls().empty());
}

TEST_F(ShellOpen, NoOpenerOnPathIsAFailure) {
  WriteFile(dir / "doc.txt", "x");
  const std::string path = std::getenv("PATH");
  setenv("PATH", dir.path().c_str(), 1);
  const int result = shell.open({dir / "doc.txt", ""});
  setenv("PATH", path.c_str(), 1);
  EXPECT_GT(result, 0);
  EXPECT_LE(result, 32);
}

// The started program does not share our descriptors or standard input, runs in the given
// folder, and is not waited for; once it ends it does not stay behind as a zombie.
TEST_F(ShellOpen, ProgramRunsDetachedAndIsReaped) {
  const std::string fifo = dir / "gate";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string report = dir / "report";
  MakeExecutable(
      dir / "probe",
      "#!/bin/sh\n"
      "{ [ -e /proc/$$/fd/200 ] && echo leaked || echo closed; readlink /proc/$$/fd/0; pwd; } > '" +
          report +
          ".tmp'\n"
          "read line < '" +
          fifo +
          "'\n"
          "mv '" +
          report + ".tmp' '" + report + "'\n");
  const int fd = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 200), 200);
  close(fd);
  test::MakeDirs(dir / "work");

  const int result = shell.start({dir / "probe", {"x"}, dir / "work"});
  close(200);
  ASSERT_GT(result, 32);
  int gate = -1;  // ready once the probe waits at the gate
  ASSERT_TRUE(test::WaitFor([&] { return (gate = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  EXPECT_FALSE(test::Exists(report));  // the call came back while the probe was still running
  ASSERT_EQ(write(gate, "go\n", 3), 3);
  close(gate);
  ASSERT_TRUE(test::WaitFor([&] { return test::Exists(report); }));
  EXPECT_EQ(ReadFile(report), "closed\n/dev/null\n" + dir.path() + "/work\n");
  EXPECT_TRUE(test::WaitFor([] { return Zombies() == 0; }));
}

}  // namespace
}  // namespace pv
