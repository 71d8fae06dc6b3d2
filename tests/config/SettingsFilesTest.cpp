// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include "config/IniFile.h"
#include "config/SettingsFiles.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ListDir;
using test::ScriptedDialogs;
using test::TempDir;
using test::WriteFile;

// While start-up runs, problems are gathered, each once; afterwards an action's problem is told
// at once and a passing read's problem is dropped.
TEST(SettingsFiles, StartupProblemsAreGatheredOnceAndToldTogether) {
  ScriptedDialogs boxes;
  std::vector<std::string> gathered;
  {
    // The inner block keeps the collector alive across the two calls that follow Finish, so it is
    // Finish, not the end of the object's life, that is shown to stop the gathering.
    StartupProblems problems;
    ReportProblem("ext.ini: no permission");
    NoteProblem("sys.ini: a FIFO");
    ReportProblem("ext.ini: no permission");
    NoteProblem("sys.ini: a FIFO");
    ReportProblem("dir.ini: too large");
    // Five calls with three distinct texts: both kinds of report go into one list, and a repeated
    // text is dropped.
    EXPECT_EQ(problems.Gathered().size(), 3u);
    gathered = problems.Finish();
    ReportProblem("after start-up");
    NoteProblem("in passing");
  }
  EXPECT_EQ(gathered,
            (std::vector<std::string>{"ext.ini: no permission", "sys.ini: a FIFO", "dir.ini: too large"}));
  // The single box shows that nothing was told during the gathering and that the passing read's
  // problem left no box.
  EXPECT_EQ(boxes.texts("error"), std::vector<std::string>{"after start-up"});
  boxes.boxes.clear();
  TellProblems(gathered);
  EXPECT_EQ(boxes.texts("error"),
            std::vector<std::string>{"ext.ini: no permission\nsys.ini: a FIFO\ndir.ini: too large"});
  boxes.boxes.clear();
  // An empty list must raise no box of any kind, not an empty one.
  TellProblems({});
  EXPECT_TRUE(boxes.boxes.empty());
}

// ReadIniValue mentions a file that is there but cannot be read; a missing one is no problem.
TEST(SettingsFiles, ProfileReadsNoteUnreadableFilesOnly) {
  TempDir dir;
  // The link exists but its target does not, which counts as unreadable; folder.ini has no entry
  // at all and stays unmentioned.
  ASSERT_EQ(symlink("nowhere", (dir / "sys.ini").c_str()), 0);
  StartupProblems problems;
  // Two reads of the same broken file must still leave one entry.
  EXPECT_EQ(ReadIniValue(dir / "sys.ini", "system", "hide"), "");
  EXPECT_EQ(ReadIniValue(dir / "sys.ini", "system", "showwindow"), "");
  EXPECT_EQ(ReadIniValue(dir / "folder.ini", "folder", "0"), "");
  EXPECT_EQ(problems.Gathered(),
            std::vector<std::string>{"无法读取设置文件“" + (dir / "sys.ini") + "”：链接指向的文件不存在"});
}

TEST(SettingsFiles, CleanUpRemovesOnlyStaleTemporaryFilesOfTheSettingsFiles) {
  TempDir dir;
  // Points the configuration folder into the temporary one, so the clean-up finds the autostart
  // folder made here.
  test::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  test::MakeDirs(dir / "config/autostart");
  const std::string self = std::to_string(getpid());
  for (const auto& name : SettingsFileNames())
    WriteFile(dir / ("." + name + "." + self + "-0-1.tmp"), "half");
  WriteFile(dir / ("config/autostart/.Parvanel.desktop." + self + "-0-1.tmp"), "half");
  // The same name pattern around a name that is not a settings file: it must survive.
  WriteFile(dir / ("." + std::string("notes.txt.") + self + "-0-1.tmp"), "not a settings file");
  CleanUpSettingsFolder(dir.path() + "/");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{".notes.txt." + self + "-0-1.tmp", "config"}));
  EXPECT_TRUE(ListDir(dir / "config/autostart").empty());
}

}  // namespace
}  // namespace pv
