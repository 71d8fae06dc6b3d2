// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Autostart.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace pv {
namespace {

using test::EnvGuard;
using test::ReadFile;
using test::TempDir;

// Reads an Exec value the way a Desktop Entry launcher does: first the string escapes of the
// file format, then the quoting of arguments, then "%%" as a literal "%".
std::vector<std::string> ParseExec(const std::string& value) {
  std::string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      s += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      s += value[i];
    }
  }
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
        cur += s[++i];
      } else {
        cur += c;
      }
    } else if (c == ' ') {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
      cur += s[++i];
      inArg = true;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(cur);
  return args;
}

std::string Field(const std::string& text, const std::string& key) {
  const auto at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "(missing)";
  const auto start = at + key.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

class Autostart : public ::testing::Test {
 protected:
  TempDir home;
  EnvGuard xdg{"XDG_CONFIG_HOME", home / "config"};
  std::string entry() const { return home / "config/autostart/Parvanel.desktop"; }
};

TEST_F(Autostart, OnOffStatusAndRePoint) {
  EXPECT_EQ(autostart::EntryPath(), entry());
  EXPECT_FALSE(AutostartEnabled());
  EXPECT_EQ(test::ListDir(home / "config"), std::vector<std::string>{"autostart"});  // the query creates it

  SetAutostart(true, "/opt/tools/");
  ASSERT_TRUE(AutostartEnabled());
  const std::string text = ReadFile(entry());
  EXPECT_EQ(text.substr(0, 16), "[Desktop Entry]\n");
  EXPECT_EQ(Field(text, "Type"), "Application");
  EXPECT_EQ(Field(text, "Name"), "Parvanel");
  EXPECT_EQ(ParseExec(Field(text, "Exec")), std::vector<std::string>{"/opt/tools/Parvanel"});

  SetAutostart(true, "/srv/other place/");  // re-pointed at another folder
  EXPECT_EQ(ParseExec(Field(ReadFile(entry()), "Exec")),
            std::vector<std::string>{"/srv/other place/Parvanel"});
  EXPECT_EQ(test::ListDir(home / "config/autostart"), std::vector<std::string>{"Parvanel.desktop"});

  test::WriteFile(entry(), "whatever");  // the data is not compared
  EXPECT_TRUE(AutostartEnabled());

  SetAutostart(false, "/opt/tools/");
  EXPECT_FALSE(AutostartEnabled());
  EXPECT_FALSE(test::Exists(entry()));
  EXPECT_NO_THROW(SetAutostart(false, "/opt/tools/"));  // a second removal is silent
}

TEST_F(Autostart, FoldersWithUnusualCharactersAreQuoted) {
  const std::string folders[] = {
      "/a b/",
      "/quote\"d/",
      "/dollar$HOME/",
      "/back`tick`/",
      "/back\\slash/",
      "/per%cent%%/",
      "/new\nline/",
      "/tab\there/",
      "/semi;colon&/",
      "/~tilde/",
      "/\xE4\xB8\xAD\xE6\x96\x87/",
      "/'single'/",
      "/ lead and trail /",
  };
  for (const auto& folder : folders) {
    SetAutostart(true, folder);
    const std::string exec = Field(ReadFile(entry()), "Exec");
    EXPECT_EQ(exec.find('\n'), std::string::npos);
    EXPECT_EQ(ParseExec(exec), std::vector<std::string>{folder + "Parvanel"}) << exec;
  }
}

// A real Desktop Entry launcher starts the program the entry names.
TEST_F(Autostart, ARealLauncherStartsTheProgram) {
  if (access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  const std::string folder = home / "my \"tools\" $x `y` \\z/";
  test::MakeDirs(folder);
  const std::string marker = home / "started";
  test::WriteFile(folder + "Parvanel", "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker + "'\n");
  chmod((folder + "Parvanel").c_str(), 0755);
  SetAutostart(true, folder);

  const std::string path = entry();
  char* argv[] = {const_cast<char*>("gio"), const_cast<char*>("launch"), const_cast<char*>(path.c_str()),
                  nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, "/usr/bin/gio", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(test::WaitFor([&] { return ReadFile(marker) == folder + "Parvanel"; })) << ReadFile(marker);
}

TEST_F(Autostart, DefaultFolderIsUnderHome) {
  EnvGuard homeVar("HOME", home / "user");
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/path")}) {
    EnvGuard unset("XDG_CONFIG_HOME", value);
    EXPECT_EQ(autostart::EntryPath(), home / "user/.config/autostart/Parvanel.desktop");
  }
  EnvGuard unset("XDG_CONFIG_HOME", std::nullopt);
  SetAutostart(true, "/opt/");
  EXPECT_TRUE(test::Exists(home / "user/.config/autostart/Parvanel.desktop"));
}

TEST_F(Autostart, UnusableFolderReadsFalseAndWritesNothing) {
  test::WriteFile(home / "file", "");
  EnvGuard blocked("XDG_CONFIG_HOME", home / "file/config");
  EXPECT_FALSE(AutostartEnabled());
  EXPECT_NO_THROW(SetAutostart(true, "/opt/"));
  EXPECT_FALSE(AutostartEnabled());
}

}  // namespace
}  // namespace pv
