// The whole program (its application object with every window and subsystem) against real
// folders, a real clipboard and a recording desktop opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <memory>
#include <optional>

#include "app/Application.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/ui/MonitorUi.h"
#include "tests/clip/Child.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr int kWaitMs = 15000;

// An application folder with a listed extension and one watched folder of the test's own.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(watched);
    WriteFile(app / "ext.ini", "PDF\r\nDOCX\r\n");
    WriteFile(app / "dir.ini", watched + "\r\n");
  }
  static QString FirstEntry(Application& a) {
    QAbstractItemModel* m = a.MainForm().listFiles()->model();
    return m->rowCount() ? m->index(0, 0).data().toString() : QString();
  }
  static int Entries(Application& a) { return a.MainForm().listFiles()->model()->rowCount(); }

  TempDir app;
  TempDir home;
  std::string watched = home / "watched";
};

TEST_F(EndToEndTest, NewFileInAWatchedFolderBecomesTheFirstEntry) {
  Application a(app.path());
  test::ScriptedDialogs boxes;
  ASSERT_TRUE(a.MainForm().btnStop()->isEnabled());  // monitoring runs from the start
  test::MakeDirs(watched + "/报告/2026");
  const std::string file = watched + "/报告/2026/计划 v2.PDF";
  WriteFile(file, "%PDF");
  WriteFile(watched + "/notes.txt", "not listed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Entries(a) == 1; }, kWaitMs));
  EXPECT_TRUE(FirstEntry(a).endsWith(QString::fromUtf8("-新建文件>" + file))) << FirstEntry(a).toStdString();
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EndToEndTest, CopiedTextIsSearchedEncodedWithOneClick) {
  test::RecordingPrograms opener({"xdg-open"});
  Application a(app.path());
  test::ScriptedDialogs boxes;
  const std::string text = "C# a&b 中文";
  WriteFile(app / "copy.txt", text);
  test::Child xclip({"xclip", "-selection", "clipboard", "-quiet", "-i", app / "copy.txt"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.MainForm().CurrentText() == text; }, kWaitMs));
  QTest::mouseClick(a.MainForm().btnBaidu(), Qt::LeftButton);
  ASSERT_TRUE(opener.WaitForCalls(1));
  auto calls = opener.calls();
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][1], "https://www.baidu.com/s?wd=C%23%20a%26b%20%E4%B8%AD%E6%96%87");
  xclip.Stop();
}

TEST_F(EndToEndTest, ExtensionAddedInTheSettingsIsListedAfterARestart) {
  {
    Application a(app.path());
    test::ScriptedDialogs boxes;
    boxes.inputAnswers = {std::string("odt")};
    auto* add = a.SetupForm()->findChild<QPushButton*>("btnAddExt");
    ASSERT_NE(add, nullptr);
    add->click();
    const std::string ext = test::ReadFile(app / "ext.ini");
    EXPECT_LT(ext.find("odt\r\n"), ext.find("PDF\r\n"));  // written at once, on top
  }
  Application b(app.path());
  test::ScriptedDialogs boxes;
  WriteFile(watched + "/after.odt", "x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Entries(b) == 1; }, kWaitMs));
  EXPECT_TRUE(FirstEntry(b).endsWith(QString::fromUtf8(watched + "/after.odt"))) << FirstEntry(b).toStdString();
}

TEST_F(EndToEndTest, WindowShowsAndAnswersWhileALargeTreeIsRead) {
  // Large enough that reading it takes longer than the first word of progress; in memory where
  // the system has a memory file system, as removing that many folders from a disk takes long.
  std::optional<test::ScopedEnv> inMemory;
  struct stat st;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
    inMemory.emplace("TMPDIR", "/dev/shm");
  TempDir big;
  inMemory.reset();
  for (int a = 0; a < 60; ++a)
    for (int b = 0; b < 1000; ++b) test::MakeDirs(big / ("a" + std::to_string(a) + "/b" + std::to_string(b)));
  WriteFile(app / "dir.ini", big.path() + "\r\n");
  const std::string deep = big / "a59/b999";
  Application a(app.path());
  test::ScriptedDialogs boxes;
  TfrmMain& frm = a.MainForm();
  a.MainForm().show();
  // Panel 3 counts the folders read while the window is up and the event loop runs.
  const QString reading = QString::fromUtf8("正在读取监视的文件夹");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QString::fromUtf8(frm.PanelText(3)).startsWith(reading); }, kWaitMs))
      << frm.PanelText(3);
  EXPECT_TRUE(frm.MonitorUi().Monitor().TreesBeingRead());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  // It answers a click at once, the reading still going on.
  QTabBar* tabs = frm.PageControl1()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(frm.PageControl1()->currentIndex(), 1);
  EXPECT_TRUE(frm.MonitorUi().Monitor().TreesBeingRead());
  // A file made in a deep folder meanwhile is listed once; then panel 3 says again what it said.
  WriteFile(deep + "/深处.pdf", "x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frm.MonitorUi().Monitor().TreesBeingRead(); }, 60000));
  EXPECT_EQ(frm.PanelText(3), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Entries(a) == 1; }, kWaitMs));
  EXPECT_TRUE(FirstEntry(a).endsWith(QString::fromUtf8(deep + "/深处.pdf")));
  EXPECT_EQ(frm.MonitorUi().Monitor().FoldersRead(), 60061u);
}

}  // namespace
}  // namespace pv
