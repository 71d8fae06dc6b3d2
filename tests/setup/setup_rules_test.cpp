// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog's rules on real files in a temporary application folder, with the boxes
// answered by ScriptedDialogs and autostart under a temporary XDG_CONFIG_HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "config/LineList.h"
#include "config/SetupRules.h"
#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ScopedEnv;

using test::ScriptedDialogs;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Sets an environment variable for the lifetime of the object.
std::vector<std::string> ReadList(const std::string& path) {
  LineList l;
  l.LoadFromFile(path);
  return l.items;
}

void WriteList(const std::string& path, std::vector<std::string> items) {
  LineList l;
  l.items = std::move(items);
  l.SaveToFile(path);
}

const std::vector<std::string> kDefaults = {
    "PDF", "TXT",  "EML", "XLS",  "XLSX", "XLSM",   "DOC",    "DOCX", "RTF", "HTM",  "HTML",
    "JPG", "JPEG", "GIF", "PSD",  "BW",   "AI",     "CDR",    "COL",  "DWG", "DXB",  "DXF",
    "STP", "STEP", "IGS", "IGES", "PRT",  "SLDPRT", "SLDASM", "ASM",  "DRW", "ZIP",  "RAR",
    "PNG", "JAR",  "7Z",  "ISO",  "TAR",  "GZ",     "CAB",    "RAW",  "BMP", "EXIF", "UFO"};

class SetupRulesTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string app = tmp / "app/";
  std::string home = tmp / "home";
  ScopedEnv homeEnv{"HOME", home};
  ScopedEnv xdgEnv{"XDG_CONFIG_HOME", tmp / "config"};
  std::string autostartEntry = tmp / "config/autostart/Parvanel.desktop";
  ScriptedDialogs boxes;

  SetupRulesTest() {
    test::MakeDirs(app);
    test::MakeDirs(home);
  }
  std::string File(const std::string& name) const { return app + name; }
  // A second start: both lists present, so only the Everything notice can appear.
  void WriteBothLists() {
    WriteList(File("ext.ini"), {"PDF", "TXT"});
    WriteList(File("dir.ini"), {"/data"});
  }
};

TEST_F(SetupRulesTest, FirstStartWritesTheDefaultListsAndShowsTheFolderNoticeLast) {
  SetupRules r(app);
  r.ReadSettings();

  EXPECT_THAT(ReadList(File("ext.ini")), ElementsAreArray(kDefaults));
  EXPECT_EQ(SetupRules::DefaultExtensions(), kDefaults);
  EXPECT_EQ(r.Extensions(), kDefaults);
  // The file holds one entry per CR LF line, PDF first.
  EXPECT_THAT(test::ReadFile(File("ext.ini")), HasSubstr("PDF\r\nTXT\r\nEML\r\n"));
  EXPECT_THAT(test::ReadFile(File("ext.ini")), ::testing::EndsWith("EXIF\r\nUFO\r\n"));

  EXPECT_THAT(ReadList(File("dir.ini")), ElementsAre(home));
  EXPECT_THAT(r.WatchedFolders(), ElementsAre(home));
  EXPECT_EQ(r.Notice(), "系统无监听驱动器，已为您自动添加默认驱动器 " + home + "!");
  EXPECT_EQ(r.EverythingFolder(), "");
  EXPECT_THAT(r.ExcludedFolders(), IsEmpty());
  EXPECT_FALSE(r.StartHidden());
  EXPECT_FALSE(r.AutoStart());
  // Nothing else was written: no sys.ini, no exclusion list, no autostart entry, no box.
  EXPECT_FALSE(test::Exists(File("sys.ini")));
  EXPECT_FALSE(test::Exists(File("exclude.ini")));
  EXPECT_FALSE(test::Exists(autostartEntry));
  EXPECT_THAT(boxes.boxes, IsEmpty());
}

TEST_F(SetupRulesTest, NoticesOfEachCreationStepReplaceTheEarlierOne) {
  struct Case {
    bool everything, ext, dir;
    std::string tips;
  };
  const std::string folderTip = SetupRules::DefaultFolderTip(home);
  const std::vector<Case> cases = {
      {false, true, true, "请选择EVERYTHING软件所在目录！"},
      {true, true, true, ""},
      {true, false, true, "系统无扩展名筛选列表，已为您自动添加默认列表!"},
      {false, false, true, "系统无扩展名筛选列表，已为您自动添加默认列表!"},
      {true, true, false, folderTip},
      {true, false, false, folderTip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "everything=" << c.everything << " ext=" << c.ext << " dir=" << c.dir);
    test::RemoveAll(app);
    test::MakeDirs(app);
    if (c.everything) WriteIniValue(File("sys.ini"), "system", "everything", "/opt/everything");
    if (c.ext) WriteList(File("ext.ini"), {"PDF", "TXT"});
    if (c.dir) WriteList(File("dir.ini"), {"/data", "/srv/share"});
    const std::string extBefore = c.ext ? test::ReadFile(File("ext.ini")) : "";

    SetupRules r(app);
    r.ReadSettings();
    EXPECT_EQ(r.Notice(), c.tips);
    EXPECT_EQ(r.EverythingFolder(), c.everything ? "/opt/everything" : "");
    if (c.ext) {
      EXPECT_THAT(r.Extensions(), ElementsAre("PDF", "TXT"));
      EXPECT_EQ(test::ReadFile(File("ext.ini")), extBefore);  // read, not rewritten
    }
    if (c.dir) {
      EXPECT_THAT(r.WatchedFolders(), ElementsAre("/data", "/srv/share"));
    }
  }
}

TEST_F(SetupRulesTest, AddedExtensionGoesOnTopAsTypedAndIsWrittenAtOnce) {
  WriteBothLists();
  SetupRules r(app);
  r.ReadSettings();

  boxes.inputAnswers = {std::string("pdf"), std::string(".Doc ")};
  r.AddExtension();
  EXPECT_THAT(r.Extensions(), ElementsAre("pdf", "PDF", "TXT"));
  EXPECT_THAT(ReadList(File("ext.ini")), ElementsAre("pdf", "PDF", "TXT"));
  r.AddExtension();
  EXPECT_THAT(ReadList(File("ext.ini")), ElementsAre(".Doc ", "pdf", "PDF", "TXT"));

  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].kind, "input");
  EXPECT_EQ(boxes.boxes[0].caption, "添加扩展名");
  EXPECT_EQ(boxes.boxes[0].text, "输入正确的扩展名！");
}

TEST_F(SetupRulesTest, AddedFolderGoesAtTheBottomWithItsPrompt) {
  WriteBothLists();
  SetupRules r(app);
  r.ReadSettings();

  boxes.inputAnswers = {std::string("/media/usb disk")};
  r.AddWatchedFolder();
  EXPECT_THAT(r.WatchedFolders(), ElementsAre("/data", "/media/usb disk"));
  EXPECT_THAT(ReadList(File("dir.ini")), ElementsAre("/data", "/media/usb disk"));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "添加磁盘分区");
  EXPECT_EQ(boxes.boxes[0].text, "输入正确磁盘分区，如“D:\\” .");
}

TEST_F(SetupRulesTest, CancelOrAnEmptyAnswerChangesAndWritesNothing) {
  WriteBothLists();
  SetupRules r(app);
  r.ReadSettings();
  // Removed behind the dialog's back: a write would bring the files back.
  test::RemoveAll(File("ext.ini"));
  test::RemoveAll(File("dir.ini"));

  boxes.inputAnswers = {std::nullopt, std::string(""), std::nullopt, std::string("")};
  r.AddExtension();
  r.AddExtension();
  r.AddWatchedFolder();
  r.AddWatchedFolder();
  EXPECT_THAT(r.Extensions(), ElementsAre("PDF", "TXT"));
  EXPECT_THAT(r.WatchedFolders(), ElementsAre("/data"));
  EXPECT_FALSE(test::Exists(File("ext.ini")));
  EXPECT_FALSE(test::Exists(File("dir.ini")));
  EXPECT_EQ(boxes.texts("input").size(), 4u);
  EXPECT_THAT(boxes.texts("error"), IsEmpty());
}

// Every list: delete the selected entry, and without a selection still rewrite the file.
TEST_F(SetupRulesTest, DeleteRemovesTheSelectedEntryAndAlwaysRewritesTheWholeList) {
  struct Case {
    const char* file;
    void (SetupRules::*del)(int);
    const std::vector<std::string>& (SetupRules::*list)() const;
  };
  const std::vector<Case> cases = {
      {"ext.ini", &SetupRules::DeleteExtension, &SetupRules::Extensions},
      {"dir.ini", &SetupRules::DeleteWatchedFolder, &SetupRules::WatchedFolders},
      {"exclude.ini", &SetupRules::DeleteExcludedFolder, &SetupRules::ExcludedFolders},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::RemoveAll(app);
    test::MakeDirs(app);
    WriteBothLists();
    WriteList(File(c.file), {"A", "B", "C"});
    SetupRules r(app);
    r.ReadSettings();
    ASSERT_THAT((r.*c.list)(), ElementsAre("A", "B", "C"));

    (r.*c.del)(1);
    EXPECT_THAT((r.*c.list)(), ElementsAre("A", "C"));
    EXPECT_THAT(ReadList(File(c.file)), ElementsAre("A", "C"));

    // A change made by other means is overwritten by the next delete, even one that deletes
    // nothing: the file mirrors the list box.
    WriteList(File(c.file), {"edited", "elsewhere"});
    (r.*c.del)(-1);
    EXPECT_THAT((r.*c.list)(), ElementsAre("A", "C"));
    EXPECT_THAT(ReadList(File(c.file)), ElementsAre("A", "C"));

    (r.*c.del)(7);  // no such row: nothing deleted either
    (r.*c.del)(0);
    (r.*c.del)(0);
    EXPECT_THAT((r.*c.list)(), IsEmpty());
    EXPECT_EQ(test::ReadFile(File(c.file)), "");  // an empty list is an empty file
  }
  EXPECT_THAT(boxes.boxes, IsEmpty());
}

TEST_F(SetupRulesTest, ExclusionListIsShownWhenPresentAndStaysEmptyWithout) {
  WriteBothLists();
  {
    SetupRules r(app);
    r.ReadSettings();
    EXPECT_THAT(r.ExcludedFolders(), IsEmpty());
    EXPECT_FALSE(test::Exists(File("exclude.ini")));
  }
  test::WriteFile(File("exclude.ini"), "/data/tmp\r\n/data/cache\n");
  SetupRules r(app);
  r.ReadSettings();
  EXPECT_THAT(r.ExcludedFolders(), ElementsAre("/data/tmp", "/data/cache"));
  r.DeleteExcludedFolder(0);
  EXPECT_THAT(ReadList(File("exclude.ini")), ElementsAre("/data/cache"));
}

TEST_F(SetupRulesTest, AutostartIsCreatedRemovedAndRepointedAtTheFolderOfEachStart) {
  WriteBothLists();
  {
    SetupRules r(app, app);  // a portable copy: the program beside its files
    r.ReadSettings();
    EXPECT_FALSE(r.AutoStart());
    r.SetAutoStart(true);
    EXPECT_TRUE(r.AutoStart());
    ASSERT_TRUE(test::Exists(autostartEntry));
    EXPECT_TRUE(AutostartEnabled());
    EXPECT_THAT(test::ReadFile(autostartEntry), HasSubstr(app + "Parvanel"));
    r.SetAutoStart(false);
    EXPECT_FALSE(r.AutoStart());
    EXPECT_FALSE(test::Exists(autostartEntry));
    EXPECT_FALSE(AutostartEnabled());
    r.SetAutoStart(true);
  }
  // The program moved: the next start finds autostart on and points it at the new folder.
  const std::string moved = tmp / "moved/";
  test::MakeDirs(moved);
  WriteList(moved + "ext.ini", {"PDF"});
  WriteList(moved + "dir.ini", {"/data"});
  SetupRules r(moved, moved);
  r.ReadSettings();
  EXPECT_TRUE(r.AutoStart());
  const std::string entry = test::ReadFile(autostartEntry);
  EXPECT_THAT(entry, HasSubstr(moved + "Parvanel"));
  EXPECT_THAT(entry, Not(HasSubstr(app + "Parvanel")));
  EXPECT_THAT(boxes.boxes, IsEmpty());
}

TEST_F(SetupRulesTest, AutostartStartsTheProgramNotTheSettingsFolder) {
  // An installed copy: the settings in the user's folder, the program elsewhere.
  WriteBothLists();
  const std::string program = tmp / "prefix/bin/";
  {
    SetupRules r(app, program);
    r.ReadSettings();
    r.SetAutoStart(true);
  }
  EXPECT_THAT(test::ReadFile(autostartEntry), HasSubstr("Exec=\"" + program + "Parvanel\"\n"));
  // By default the program is the running executable.
  SetupRules r(app);
  EXPECT_EQ(r.programFolder(), ExecutableFolder());
  r.ReadSettings();
  const std::string entry = test::ReadFile(autostartEntry);
  EXPECT_THAT(entry, HasSubstr(ExecutableFolder() + "Parvanel"));
  EXPECT_THAT(entry, Not(HasSubstr(app)));
}

TEST_F(SetupRulesTest, StartHiddenIsReadExactlyAndWrittenByTheBox) {
  struct Case {
    const char* stored;
    bool ticked;
  };
  for (const Case& c : {Case{"true", true}, Case{"True", false}, Case{"TRUE", false}, Case{"false", false},
                        Case{"", false}}) {
    SCOPED_TRACE(c.stored);
    test::RemoveAll(app);
    test::MakeDirs(app);
    WriteBothLists();
    WriteIniValue(File("sys.ini"), "system", "hide", c.stored);
    SetupRules r(app);
    r.ReadSettings();
    EXPECT_EQ(r.StartHidden(), c.ticked);
    // Ticking from code writes the value back; an unticked box writes nothing at creation.
    EXPECT_EQ(ReadIniValue(File("sys.ini"), "system", "hide"), c.stored);
  }
  SetupRules r(app);
  r.ReadSettings();
  r.SetStartHidden(true);
  EXPECT_EQ(ReadIniValue(File("sys.ini"), "system", "hide"), "true");
  r.SetStartHidden(false);
  EXPECT_EQ(ReadIniValue(File("sys.ini"), "system", "hide"), "false");
  EXPECT_FALSE(r.StartHidden());
}

TEST_F(SetupRulesTest, ChosenEverythingFolderIsStoredAndCancelKeepsIt) {
  WriteBothLists();
  SetupRules r(app);
  r.ReadSettings();

  boxes.folderAnswers = {std::string("/opt/everything"), std::nullopt, std::string("")};
  r.ChooseEverythingFolder();
  EXPECT_EQ(r.EverythingFolder(), "/opt/everything");
  EXPECT_EQ(ReadIniValue(File("sys.ini"), "system", "everything"), "/opt/everything");
  r.ChooseEverythingFolder();  // Cancel
  r.ChooseEverythingFolder();  // an empty answer is a Cancel too
  EXPECT_EQ(r.EverythingFolder(), "/opt/everything");
  EXPECT_EQ(ReadIniValue(File("sys.ini"), "system", "everything"), "/opt/everything");
  EXPECT_THAT(boxes.texts("folder"),
              ElementsAre("Select a directory", "Select a directory", "Select a directory"));

  // The next start shows the stored folder and no notice.
  SetupRules again(app);
  again.ReadSettings();
  EXPECT_EQ(again.EverythingFolder(), "/opt/everything");
  EXPECT_EQ(again.Notice(), "");
}

// An application folder that cannot be written: every failed write is reported, the shown lists
// and boxes keep the change, and the later creation steps still run.
TEST_F(SetupRulesTest, WriteFailuresAreReportedAndTheListsKeepTheChange) {
  const std::string gone = tmp / "no-such-folder/";
  SetupRules r(gone);
  r.ReadSettings();
  EXPECT_EQ(r.Extensions(), kDefaults);
  EXPECT_THAT(r.WatchedFolders(), ElementsAre(home));
  EXPECT_EQ(r.Notice(), SetupRules::DefaultFolderTip(home));
  // One problem names the folder and both files.
  auto errors = boxes.texts("error");
  EXPECT_THAT(errors, ElementsAre(SetupRules::DefaultFilesNotMadeText(gone, {"ext.ini", "dir.ini"})));
  EXPECT_THAT(errors[0], HasSubstr("“" + gone + "”"));

  boxes.boxes.clear();
  boxes.inputAnswers = {std::string("pdf")};
  r.AddExtension();
  EXPECT_EQ(r.Extensions().front(), "pdf");
  r.SetStartHidden(true);
  EXPECT_TRUE(r.StartHidden());
  boxes.folderAnswers = {std::string("/opt/everything")};
  r.ChooseEverythingFolder();
  EXPECT_EQ(r.EverythingFolder(), "/opt/everything");
  errors = boxes.texts("error");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_THAT(errors[0], HasSubstr(gone + "ext.ini"));
  EXPECT_EQ(errors[1], "Unable to write to " + gone + "sys.ini");
  EXPECT_EQ(errors[2], "Unable to write to " + gone + "sys.ini");
  EXPECT_FALSE(test::Exists(gone));
}

// A list file that exists but cannot be read is reported and never overwritten: neither by the
// defaults nor by a later edit of the (empty) list shown in its place.
TEST_F(SetupRulesTest, UnreadableListIsReportedAndLeftAlone) {
  WriteBothLists();
  // Root reads every file, but no one can read this one: stat() sees a regular file, read() of
  // address 0 fails.
  test::RemoveAll(File("ext.ini"));
  ASSERT_EQ(symlink("/proc/self/mem", File("ext.ini").c_str()), 0);

  SetupRules r(app);
  r.ReadSettings();
  EXPECT_THAT(r.Extensions(), IsEmpty());
  EXPECT_THAT(r.WatchedFolders(), ElementsAre("/data"));  // the later steps still ran
  EXPECT_EQ(r.Notice(), "请选择EVERYTHING软件所在目录！");
  auto errors = boxes.texts("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr(File("ext.ini")));

  boxes.inputAnswers = {std::string("pdf")};
  r.AddExtension();
  r.DeleteExtension(-1);
  EXPECT_THAT(r.Extensions(), IsEmpty());
  EXPECT_THAT(boxes.texts("input"), IsEmpty());
  EXPECT_EQ(boxes.texts("error").size(), 3u);
  char target[64] = {};
  ASSERT_GT(readlink(File("ext.ini").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/proc/self/mem");

  // The other lists are still edited as usual.
  boxes.inputAnswers = {std::string("/srv")};
  r.AddWatchedFolder();
  EXPECT_THAT(ReadList(File("dir.ini")), ElementsAre("/data", "/srv"));
}

TEST_F(SetupRulesTest, DefaultFolderIsTheHomeFolder) {
  EXPECT_EQ(SetupRules::DefaultWatchedFolder(), home);
  ScopedEnv noHome("HOME", "");
  EXPECT_FALSE(SetupRules::DefaultWatchedFolder().empty());  // from the user database
}

// Lists whose file is a link that leads nowhere, a FIFO or over 16 MiB are never replaced by the
// defaults, nothing is created where a link points, and each is told once with its reason.
TEST_F(SetupRulesTest, BrokenListFilesAreNeitherReplacedNorWrittenThrough) {
  test::MakeDirs(tmp / "elsewhere");
  ASSERT_EQ(symlink((tmp / "elsewhere/x").c_str(), File("ext.ini").c_str()), 0);
  ASSERT_EQ(mkfifo(File("dir.ini").c_str(), 0644), 0);
  const std::string big(kLineListLimit + 1, 'x');
  test::WriteFile(File("exclude.ini"), big);

  SetupRules r(app);
  r.ReadSettings();  // a FIFO is not waited on: this returns
  EXPECT_THAT(r.Extensions(), IsEmpty());
  EXPECT_THAT(r.WatchedFolders(), IsEmpty());
  EXPECT_THAT(r.ExcludedFolders(), IsEmpty());
  EXPECT_THAT(
      boxes.texts("error"),
      ElementsAre("无法读取设置文件“" + File("ext.ini") + "”：链接指向的文件不存在",
                  "无法读取设置文件“" + File("dir.ini") + "”：不是普通文件（是文件夹、管道、设备或套接字）",
                  "无法读取设置文件“" + File("exclude.ini") + "”：文件大于 16 MB，不是本程序的设置文件"));
  EXPECT_FALSE(test::Exists(tmp / "elsewhere/x"));
  EXPECT_EQ(test::ReadFile(File("exclude.ini")), big);

  // Edits of those lists are refused; nothing is written.
  boxes.inputAnswers = {std::string("pdf"), std::string("/srv")};
  r.AddExtension();
  r.AddWatchedFolder();
  r.DeleteExcludedFolder(0);
  EXPECT_THAT(boxes.texts("input"), IsEmpty());
  EXPECT_FALSE(test::Exists(tmp / "elsewhere/x"));
  struct stat st;
  ASSERT_EQ(lstat(File("ext.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(File("dir.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace pv
