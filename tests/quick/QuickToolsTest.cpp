// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "config/AppFolder.h"
#include "quick/QuickTools.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ScopedEnv;

using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets an environment variable for the lifetime of the object.
void MakeExecutable(const std::string& path) {
  WriteFile(path, "#!/bin/sh\nexit 0\n");
  // The execute permission matters: FindCalculator passes over a plain file with a matching name.
  chmod(path.c_str(), 0755);
}

// Encoding works byte by byte. Letters, digits and "-._~" stay as they are and every other byte
// becomes "%" and two upper-case hex digits, so a space is "%20" and not "+", and each Chinese
// character takes three such groups. The last case passes its length explicitly because the text
// contains a zero byte.
TEST(PercentEncodeTest, KeepsTheTextOneValue) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"", ""},
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a b", "a%20b"},
      {"C#", "C%23"},
      {"a&b=c", "a%26b%3Dc"},
      {"x\r\ny\n", "x%0D%0Ay%0A"},
      {"中文", "%E4%B8%AD%E6%96%87"},
      {"100%+?/:", "100%25%2B%3F%2F%3A"},
      {std::string("\xff\x00z", 3), "%FF%00z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PercentEncode(c.text), c.encoded);
  }
}

// The text is a single element of the argument list and no shell parses it, so quotes, spaces and
// "$(x)" arrive unchanged and need no escaping.
TEST(EverythingRequestTest, TextIsOneArgumentAfterDashS) {
  StartRequest r = EverythingRequest("/opt/everything", "a b \"c\" $(x)");
  EXPECT_EQ(r.program, "/opt/everything/everything");
  EXPECT_THAT(r.params, ElementsAre("-s", "a b \"c\" $(x)"));
  EXPECT_EQ(r.directory, "");
  // Joining adds a slash only where the folder does not already end in one, the root folder
  // included.
  EXPECT_EQ(EverythingRequest("/", "").program, "/everything");
  EXPECT_EQ(EverythingRequest("/opt/ev/", "").program, "/opt/ev/everything");
}

// Holds two tool sets that read the same text_: fake_ records its requests in shell_, while real_
// goes through the platform's shell and is paired with recording programs. The text is fetched by
// a callback when a command runs, so a test may change text_ between commands.
class QuickToolsTest : public ::testing::Test {
 protected:
  QuickToolsTest() { SetApplicationFolder(app_.path() + "/"); }
  ~QuickToolsTest() override { SetApplicationFolder(""); }

  // Replaces the whole sys.ini, so each call leaves exactly one setting in it.
  void SetEverythingFolder(const std::string& folder) {
    WriteFile(app_ / "sys.ini", "[system]\r\neverything=" + folder + "\r\n");
  }

  test::TempDir app_;
  test::ScriptedDialogs dialogs_;
  std::string text_;
  test::RecordingShell shell_;
  QuickTools fake_{[this] { return text_; }, shell_};
  QuickTools real_{[this] { return text_; }};  // the platform's shell
};

// Each web command through the platform's shell: the desktop opener gets exactly this address.
TEST_F(QuickToolsTest, WebCommandsOpenTheirAddresses) {
  struct Case {
    void (QuickTools::*command)();
    std::string text, url;
  } cases[] = {
      {&QuickTools::SearchWeb, "", "https://www.baidu.com/s?wd="},
      {&QuickTools::SearchWeb, "C# a&b", "https://www.baidu.com/s?wd=C%23%20a%26b"},
      {&QuickTools::SearchGoogle, "a b", "https://www.google.com/search?q=a%20b"},
      {&QuickTools::SearchGoogle, "第一行\r\nline#2",
       "https://www.google.com/search?q=%E7%AC%AC%E4%B8%80%E8%A1%8C%0D%0Aline%232"},
      {&QuickTools::Translate, "hello world", "https://fanyi.baidu.com/#en/zh/hello%20world"},
      {&QuickTools::Translate, "R&D #1", "https://fanyi.baidu.com/#en/zh/R%26D%20%231"},
      {&QuickTools::OpenHelpPage, "ignored", "https://parvanel.example.org/parvanel.html"},
      {&QuickTools::OpenUpdatePage, "ignored", "https://parvanel.example.org/download.html"},
      {&QuickTools::OpenHelpMenuPage, "ignored", "https://parvanel.example.org/download.html"},
  };
  test::RecordingPrograms programs({"xdg-open"});
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Set before the command, which asks for the text while it runs. The page commands ignore it,
    // as their "ignored" cases show.
    text_ = c.text;
    (real_.*c.command)();
    // One opener at a time, so the records follow the commands.
    ASSERT_TRUE(programs.WaitForCalls(++n));
    EXPECT_THAT(programs.calls().back(), ElementsAre("xdg-open", c.url));
  }
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(QuickToolsTest, EverythingGetsTheTextAsOneArgument) {
  test::RecordingPrograms programs({"everything"});
  // The recorder's own folder is configured as the program folder, so the path built from sys.ini
  // leads to the recorder.
  SetEverythingFolder(programs.dir());
  // The last text is empty and must still arrive as an argument of its own after "-s".
  const std::string texts[] = {"a b", "x&y #z \"q\" 'r' $(id) `id` ; |", "两行\n文本", ""};
  std::size_t n = 0;
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    text_ = t;
    real_.SearchFiles();
    ASSERT_TRUE(programs.WaitForCalls(++n));
    EXPECT_THAT(programs.calls().back(), ElementsAre("everything", "-s", t));
  }
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

// A missing sys.ini and an empty setting are treated alike: each click gives the same message and
// makes no request.
TEST_F(QuickToolsTest, EverythingWithoutAFolderSaysSoAndStartsNothing) {
  text_ = "x";
  fake_.SearchFiles();  // no sys.ini
  SetEverythingFolder("");
  fake_.SearchFiles();  // everything=
  EXPECT_THAT(shell_.requests, IsEmpty());
  EXPECT_THAT(dialogs_.texts("message"), ElementsAre("EVERYTHING软件路径不存在，请在设置界面设置路径！",
                                                     "EVERYTHING软件路径不存在，请在设置界面设置路径！"));
}

// Uses real_ because the platform's shell itself has to tell the two failures apart. The results 2
// and 3 select different messages.
TEST_F(QuickToolsTest, EverythingReportsAMissingProgramAndAMissingFolder) {
  const std::string empty = app_ / "empty";
  test::MakeDirs(empty);
  text_ = "x";
  SetEverythingFolder(empty);  // the folder exists, the program does not: 2
  real_.SearchFiles();
  SetEverythingFolder(app_ / "gone");  // no such folder: 3
  real_.SearchFiles();
  EXPECT_THAT(
      dialogs_.texts("message"),
      ElementsAre("无效文件：\r\n无法打开EVERYTHING软， 请确认EVERYTHING软件的位置是否正确！",
                  "无效路径：无法找到EVERYTHING软件的所在路径， 请确认EVERYTHING软件的位置是否正确！"));
}

TEST_F(QuickToolsTest, EverythingIsSilentForOtherResults) {
  SetEverythingFolder("/opt/ev");
  // Every result here differs from 2 and 3, the two that have a message. Six recorded requests
  // show that each click did reach the shell.
  for (int result : {0, 5, 31, 32, 33, kShellOk}) {
    shell_.result = result;
    fake_.SearchFiles();
  }
  EXPECT_EQ(shell_.requests.size(), 6u);
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(QuickToolsTest, EverythingFolderIsReadAtEachClick) {
  text_ = "q";
  SetEverythingFolder("/opt/one");
  fake_.SearchFiles();
  SetEverythingFolder("/opt/two");
  fake_.SearchFiles();
  ASSERT_EQ(shell_.requests.size(), 2u);
  EXPECT_EQ(shell_.requests[0].kind, "start");
  EXPECT_EQ(shell_.requests[0].file, "/opt/one/everything");
  EXPECT_EQ(shell_.requests[1].file, "/opt/two/everything");
  EXPECT_THAT(shell_.requests[1].params, ElementsAre("-s", "q"));
}

// The order of known programs counts before the order of folders: "a" comes first on the path and
// has xcalc, yet kcalc in "b" is chosen. The plain file gnome-calculator in "a" is passed over.
TEST_F(QuickToolsTest, FindCalculatorTakesTheFirstOfTheList) {
  const std::string a = app_ / "a", b = app_ / "b", c = app_ / "c";
  for (const auto& d : {a, b, c}) test::MakeDirs(d);
  MakeExecutable(a + "/xcalc");
  MakeExecutable(b + "/kcalc");
  MakeExecutable(c + "/galculator");
  WriteFile(a + "/gnome-calculator", "not executable");
  test::MakeDirs(c + "/mate-calc");  // a folder is no program
  EXPECT_EQ(FindCalculator(a + ":" + b + ":" + c), b + "/kcalc");
  // The trailing slash on the last folder must not be doubled in the result.
  EXPECT_EQ(FindCalculator(a + ":" + c + "/"), c + "/galculator");
  EXPECT_EQ(FindCalculator(a), a + "/xcalc");
  EXPECT_EQ(FindCalculator(""), std::nullopt);
  // Empty path entries are tolerated, and app_ itself holds only the three folders, so nothing is
  // found.
  EXPECT_EQ(FindCalculator("::" + app_.path()), std::nullopt);
}

TEST_F(QuickToolsTest, CalculatorFoundOnThePathIsStarted) {
  test::RecordingPrograms programs({"galculator"});
  // Only the recording folder and the folders the recording script needs.
  ScopedEnv path("PATH", programs.dir() + ":/usr/bin:/bin");
  auto found = FindCalculator(std::getenv("PATH"));
  ASSERT_TRUE(found);
  // An installed calculator that ranks higher would be started in place of the recorder, so the
  // test stops here.
  if (*found != programs.dir() + "/galculator")
    GTEST_SKIP() << "a calculator ahead of galculator is installed: " << *found;
  real_.StartCalculator();
  ASSERT_TRUE(programs.WaitForCalls(1));
  EXPECT_THAT(programs.calls()[0], ElementsAre("galculator"));
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(QuickToolsTest, NoCalculatorOnThePathIsSilent) {
  // The search path is one folder with no programs in it, so the search fails before any request
  // is made.
  ScopedEnv path("PATH", app_.path());
  fake_.StartCalculator();
  EXPECT_THAT(shell_.requests, IsEmpty());
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

}  // namespace
}  // namespace pv
