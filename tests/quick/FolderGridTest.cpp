// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "quick/FolderGrid.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Drives an 18-button grid of folder shortcuts without any widgets. A test writes folder.ini into
// a temporary application folder, loads the grid from it, selects a button and then opens, binds
// or unbinds. The commands take no button number, so Select has to name the target first. Outcomes
// are read back from the button's state, from the file, and from the requests and message boxes
// that the recording shell and the scripted dialogs collect. The grid finds its file through the
// process-wide application folder, which the fixture therefore sets before loading.
class FolderGridTest : public ::testing::Test {
 protected:
  FolderGridTest() { SetApplicationFolder(app_.path() + "/"); }
  // The destructor body runs before the members are destroyed, so the setting stops naming the
  // temporary folder while app_ still exists.
  ~FolderGridTest() override { SetApplicationFolder(""); }

  std::string Ini() const { return app_ / "folder.ini"; }
  // Builds a grid over the present folder.ini.
  FolderGrid& Build() {
    grid_.LoadButtons();
    return grid_;
  }
  // Makes the callback that takes the place of the add dialog: it returns a fixed answer, where
  // nullopt means the user cancelled. The lambda copies the answer but keeps only the pointer to
  // the counter, so the counter must outlive the callback.
  static FolderGrid::AskBinding Answer(std::optional<FolderBinding> answer, int* asked = nullptr) {
    return [answer, asked] {
      if (asked) ++*asked;
      return answer;
    };
  }

  test::TempDir app_;
  test::ScriptedDialogs dialogs_;
  test::RecordingShell shell_;
  // Declared after shell_ because it is built on it; members are destroyed in reverse order, so
  // the grid goes first.
  FolderGrid grid_{shell_};
};

// Only the first "#" separates, which lets a folder contain more of them: "a#b#c" gives "a" and
// "b#c". A value without any "#" is all folder and has an empty short name.
TEST(FolderValueTest, SplitsAtTheFirstHash) {
  struct Case {
    std::string value, shortName, folder;
  } cases[] = {
      {"文档#D:\\docs", "文档", "D:\\docs"},
      {"D:\\docs", "", "D:\\docs"},
      {"a#b#c", "a", "b#c"},
      {"#/srv", "", "/srv"},
      {"name#", "name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SplitFolderValue(c.value), (FolderBinding{c.shortName, c.folder}));
  }
  // Joining does not escape the "#" in the folder. Splitting at the first one still gives back the
  // same two parts.
  EXPECT_EQ(JoinFolderValue({"工作", "/srv/a#b"}), "工作#/srv/a#b");
}

// A short name with "#" would be split in the wrong place when read back, and a line break in
// either part would end the line that holds the binding in folder.ini.
TEST(FolderValueTest, NewBindingRules) {
  const std::string saveRule = "请输入简称和选择文件夹后再进行保存！";
  const std::string hashRule = "简称中不能包含“#”！";
  const std::string breakRule = "简称和文件夹中不能包含换行符！";
  struct Case {
    std::string shortName, folder;
    // The message the user gets, or nullopt when the binding is accepted.
    std::optional<std::string> refusal;
  } cases[] = {
      {"", "/srv", saveRule},
      {"a", "", saveRule},
      {"", "", saveRule},
      {"x#y", "/srv", hashRule},
      {"#", "/srv", hashRule},
      {"a", "/srv/new\nline", breakRule},
      {"a\r", "/srv", breakRule},
      {"a", "/srv/c#", std::nullopt},  // "#" in the folder reads back whole
      {" 文档 ", "/home/me/文档", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortName + "|" + c.folder);
    EXPECT_EQ(CheckNewBinding(c.shortName, c.folder), c.refusal);
  }
}

// Each case: the content of folder.ini (nullopt: no file) and the bound buttons it gives;
// every other button must be unbound with the caption 添加按钮<i+1>.
struct BuildCase {
  // Also becomes part of the test's name, so it must be unique and keep to letters, digits and
  // underscores.
  const char* name;
  std::optional<std::string> file;
  // Keyed by button index from 0 to 17, the same numbers that serve as keys in the file.
  std::map<int, FolderBinding> bound;
};
// Named by its case in the test's name, not printed byte by byte.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class FolderGridBuildTest : public FolderGridTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(FolderGridBuildTest, ButtonsFollowFolderIni) {
  const BuildCase& c = GetParam();
  if (c.file) WriteFile(Ini(), *c.file);
  FolderGrid& grid = Build();
  // Fatal on a mismatch, since the loop below indexes all 18 buttons.
  ASSERT_EQ(grid.Count(), 18);
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    const FolderButton& b = grid.Button(i);
    auto it = c.bound.find(i);
    if (it == c.bound.end()) {
      EXPECT_EQ(b.caption, "添加按钮" + std::to_string(i + 1));
      EXPECT_EQ(b.hint, "");
      EXPECT_FALSE(b.folderPicture);
      EXPECT_FALSE(b.bound());
    } else {
      EXPECT_EQ(b.caption, it->second.shortName);
      EXPECT_EQ(b.hint, it->second.folder);
      EXPECT_TRUE(b.folderPicture);
      EXPECT_TRUE(b.bound());
    }
  }
  // Loading leaves button 0 selected, whichever buttons are bound.
  EXPECT_EQ(grid.SelectedButton(), 0);
  if (!c.file) {
    EXPECT_FALSE(test::Exists(Ini())) << "reading must not create folder.ini";
  }
}

// Keys match as text: "05" does not bind button 5, and 18 is the first number past the last
// button. Section names match in either case, and "5=" with nothing after it leaves the button
// unbound. The last case has bare line feeds and no line end after its final value, which must
// still be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderGridBuildTest,
    ::testing::Values(
        BuildCase{"NoFile", std::nullopt, {}},
        BuildCase{"Key2Bound", "[folder]\r\n2=文档#/home/me/docs\r\n", {{2, {"文档", "/home/me/docs"}}}},
        BuildCase{"ValueWithoutHash", "[folder]\r\n0=/home/me/docs\r\n", {{0, {"", "/home/me/docs"}}}},
        BuildCase{"FurtherHashesBelongToTheFolder", "[folder]\r\n1=a#b#c\r\n", {{1, {"a", "b#c"}}}},
        BuildCase{
            "KeysOutsideTheGridIgnored", "[folder]\r\n18=x#/a\r\n05=y#/b\r\n-1=z#/c\r\n99=w#/d\r\n", {}},
        BuildCase{"SectionWrittenAsFolder",
                  "[Folder]\r\n3=s#/srv/x\r\n17=last#/srv/y\r\n",
                  {{3, {"s", "/srv/x"}}, {17, {"last", "/srv/y"}}}},
        BuildCase{"OtherSectionsIgnored", "[other]\r\n4=s#/srv/x\r\n[folder]\r\n5=\r\n", {}},
        BuildCase{"LineEndingsOfOtherEditors",
                  "[folder]\n6=b#/srv/b\n7=c#/srv/c",
                  {{6, {"b", "/srv/b"}}, {7, {"c", "/srv/c"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Buttons 1 and 9 are both bound and the later one wins. The unbound buttons 10 to 17 that follow
// do not empty the pair.
TEST_F(FolderGridTest, BuildLeavesTheLastBoundPartsInTheScratchPair) {
  WriteFile(Ini(), "[folder]\r\n1=a#/one\r\n9=b#/nine\r\n");
  Build();
  EXPECT_EQ(grid_.lastShortName, "b");
  EXPECT_EQ(grid_.lastFolder, "/nine");
}

// The folder travels as the request's directory with an empty file name. An unbound button is not
// filtered out: it makes a request too, so two requests are expected.
TEST_F(FolderGridTest, ClickOpensTheSelectedFolderAsTheDirectory) {
  WriteFile(Ini(), "[folder]\r\n2=文档#/home/me/docs\r\n");
  Build();
  grid_.Select(2);
  grid_.OpenSelected();
  grid_.Select(3);  // unbound: the same call with an empty folder
  grid_.OpenSelected();
  ASSERT_EQ(shell_.requests.size(), 2u);
  EXPECT_EQ(shell_.requests[0].file, "");
  EXPECT_EQ(shell_.requests[0].kind, "open");
  EXPECT_EQ(shell_.requests[0].directory, "/home/me/docs");
  EXPECT_EQ(shell_.requests[1].file, "");
  EXPECT_EQ(shell_.requests[1].directory, "");
  EXPECT_THAT(dialogs_.boxes, IsEmpty()) << "shell results are not reported";
}

TEST_F(FolderGridTest, BindWritesTheFileThenTheButton) {
  Build();
  grid_.Select(4);
  int asked = 0;
  // The "#2" in the folder checks the whole round trip: the value is joined, written, and split
  // again by the second grid below.
  ASSERT_TRUE(grid_.BindSelected(Answer(FolderBinding{"工作", "/srv/work#2"}, &asked)));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadIniValue(Ini(), "folder", "4"), "工作#/srv/work#2");
  // A new file gets the section as "[Folder]", while the line above finds the key under "folder".
  EXPECT_THAT(ReadFile(Ini()), HasSubstr("[Folder]"));
  EXPECT_EQ(grid_.lastShortName, "工作");
  EXPECT_EQ(grid_.lastFolder, "/srv/work#2");
  const FolderButton& b = grid_.Button(4);
  EXPECT_EQ(b.caption, "工作");
  EXPECT_EQ(b.hint, "/srv/work#2");
  EXPECT_TRUE(b.folderPicture);
  EXPECT_THAT(dialogs_.boxes, IsEmpty());

  // The next start reads the same binding.
  test::RecordingShell shell2;
  FolderGrid again(shell2);
  again.LoadButtons();
  EXPECT_EQ(again.Button(4).caption, "工作");
  EXPECT_EQ(again.Button(4).hint, "/srv/work#2");
}

// Binding edits the one key in place. The comment, the neighbouring key and the unrelated section
// must come through with their line ends unchanged.
TEST_F(FolderGridTest, BindKeepsOtherLinesOfTheFile) {
  const std::string before = "; quick folders\r\n[folder]\r\n0=a#/srv/a\r\n[extra]\r\nx=1\r\n";
  WriteFile(Ini(), before);
  Build();
  grid_.Select(1);
  ASSERT_TRUE(grid_.BindSelected(Answer(FolderBinding{"b", "/srv/b"})));
  const std::string after = ReadFile(Ini());
  EXPECT_THAT(after, HasSubstr("; quick folders\r\n"));
  EXPECT_THAT(after, HasSubstr("0=a#/srv/a\r\n"));
  EXPECT_THAT(after, HasSubstr("[extra]\r\nx=1\r\n"));
  EXPECT_EQ(ReadIniValue(Ini(), "folder", "1"), "b#/srv/b");
}

// The check for an existing binding comes before the callback, so the user is never asked for an
// answer that would be thrown away. Comparing the whole file shows that nothing was rewritten.
TEST_F(FolderGridTest, BindRefusedOnABoundButton) {
  const std::string content = "[folder]\r\n2=文档#/home/me/docs\r\n";
  WriteFile(Ini(), content);
  Build();
  grid_.Select(2);
  int asked = 0;
  EXPECT_FALSE(grid_.BindSelected(Answer(FolderBinding{"n", "/n"}, &asked)));
  EXPECT_EQ(asked, 0) << "no dialog on a bound button";
  EXPECT_THAT(dialogs_.texts("message"), ElementsAre("请先删除此按钮的关联！"));
  EXPECT_EQ(ReadFile(Ini()), content);
  EXPECT_EQ(grid_.Button(2).caption, "文档");
}

TEST_F(FolderGridTest, CancelledBindChangesNothing) {
  Build();
  grid_.Select(0);
  int asked = 0;
  EXPECT_FALSE(grid_.BindSelected(Answer(std::nullopt, &asked)));
  // One call shows that the refusal came from the cancelled answer and not from an earlier check.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(test::Exists(Ini()));
  EXPECT_EQ(grid_.Button(0).caption, "添加按钮1");
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(FolderGridTest, UnbindResetsTheButtonAndWritesAnEmptyValue) {
  WriteFile(Ini(), "[folder]\r\n3=d#/srv/d\r\n4=e#/srv/e\r\n");
  Build();
  grid_.Select(3);
  grid_.UnbindSelected();
  const FolderButton& b = grid_.Button(3);
  // The fourth button reads 添加按钮4, as after the next start.
  EXPECT_EQ(b.caption, "添加按钮4");
  EXPECT_EQ(b.hint, "");
  EXPECT_FALSE(b.folderPicture);
  EXPECT_FALSE(b.bound());
  EXPECT_EQ(ReadIniValue(Ini(), "folder", "3"), "");
  // The key stays in the file with nothing after the equals sign, which the next load takes as
  // unbound.
  EXPECT_THAT(ReadFile(Ini()), HasSubstr("3=\r\n"));
  EXPECT_EQ(ReadIniValue(Ini(), "folder", "4"), "e#/srv/e");

  // Unbinding an unbound button only writes the empty value again.
  grid_.Select(10);
  grid_.UnbindSelected();
  EXPECT_EQ(grid_.Button(10).caption, "添加按钮11");
  EXPECT_THAT(ReadFile(Ini()), HasSubstr("10=\r\n"));

  // The freed button can be bound again.
  grid_.Select(3);
  EXPECT_TRUE(grid_.BindSelected(Answer(FolderBinding{"n", "/srv/n"})));
  EXPECT_EQ(ReadIniValue(Ini(), "folder", "3"), "n#/srv/n");
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

// A folder.ini that cannot be written: the application folder is moved away after the build.
TEST_F(FolderGridTest, FailedWriteStopsBindBeforeTheButtonChanges) {
  WriteFile(Ini(), "[folder]\r\n0=a#/srv/a\r\n");
  Build();
  // A sibling path keeps the rename on one file system, which rename() requires.
  const std::string moved = app_.path() + ".moved";
  ASSERT_EQ(rename(app_.path().c_str(), moved.c_str()), 0);
  grid_.Select(1);
  EXPECT_FALSE(grid_.BindSelected(Answer(FolderBinding{"b", "/srv/b"})));
  // Moved back before the checks, because they read folder.ini at its usual path and app_ needs
  // its folder again at the end.
  ASSERT_EQ(rename(moved.c_str(), app_.path().c_str()), 0);
  EXPECT_THAT(dialogs_.texts("error"), ElementsAre("Unable to write to " + Ini()));
  // Bind writes first and changes the button only after success, so button 1 still has its unbound
  // caption.
  EXPECT_EQ(grid_.Button(1).caption, "添加按钮2");
  EXPECT_FALSE(grid_.Button(1).bound());
  EXPECT_EQ(ReadFile(Ini()), "[folder]\r\n0=a#/srv/a\r\n");
}

// Unbind works in the opposite order to bind, so after a failure the button and the file differ
// until the next load.
TEST_F(FolderGridTest, FailedWriteOfUnbindLeavesTheOldBindingInTheFile) {
  WriteFile(Ini(), "[folder]\r\n0=a#/srv/a\r\n");
  Build();
  const std::string moved = app_.path() + ".moved";
  ASSERT_EQ(rename(app_.path().c_str(), moved.c_str()), 0);
  grid_.Select(0);
  grid_.UnbindSelected();
  ASSERT_EQ(rename(moved.c_str(), app_.path().c_str()), 0);
  EXPECT_THAT(dialogs_.texts("error"), ElementsAre("Unable to write to " + Ini()));
  // The button was reset before the write; the file keeps the binding for the next start.
  EXPECT_EQ(grid_.Button(0).caption, "添加按钮1");
  EXPECT_FALSE(grid_.Button(0).bound());
  EXPECT_EQ(ReadIniValue(Ini(), "folder", "0"), "a#/srv/a");
}

// LoadButtons has not run, so there is no button to act on; each command must return without
// reaching the shell or the file.
TEST_F(FolderGridTest, CommandsBeforeTheBuildDoNothing) {
  grid_.OpenSelected();
  EXPECT_FALSE(grid_.BindSelected(Answer(FolderBinding{"a", "/a"})));
  grid_.UnbindSelected();
  EXPECT_THAT(shell_.requests, IsEmpty());
  EXPECT_FALSE(test::Exists(Ini()));
}

// The click through the platform's shell: the desktop opener gets the folder's URL.
TEST_F(FolderGridTest, ClickHandsTheFolderToTheDesktopOpener) {
  test::RecordingPrograms programs({"xdg-open"});
  const std::string docs = app_ / "docs";
  test::MakeDirs(docs);
  WriteFile(Ini(), "[folder]\r\n5=docs#" + docs + "\r\n");
  // A grid of its own, because grid_ sends its requests to the recording shell and would never
  // start a program.
  FolderGrid grid;  // platform shell
  grid.LoadButtons();
  grid.Select(5);
  grid.OpenSelected();
  // The opener runs as a separate process, so its record may arrive after OpenSelected returns.
  ASSERT_TRUE(programs.WaitForCalls(1));
  EXPECT_THAT(programs.calls()[0], ElementsAre("xdg-open", "file://" + docs));
}

}  // namespace
}  // namespace pv
