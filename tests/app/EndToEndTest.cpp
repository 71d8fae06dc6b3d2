// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program (its application object with every window and subsystem) against real
// folders, a real clipboard and a recording desktop opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>

#include "app/Application.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/ui/MonitorPage.h"
#include "monitor/ui/TipWindow.h"
#include "tests/clip/Child.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowShown.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr int kWaitMs = 15000;

// An application folder with a listed extension and one watched folder of the test's own.
class EndToEndTest : public ::testing::Test {
 protected:
  // A desktop with a window manager: it stacks and focuses the windows that real clicks and key
  // presses go to.
  static void SetUpTestSuite() { test::CurrentXServer().StartWindowManager(); }
  void SetUp() override {
    test::MakeDirs(watched);
    WriteFile(app / "ext.ini", "PDF\r\nDOCX\r\n");
    WriteFile(app / "dir.ini", watched + "\r\n");
  }
  static QString FirstEntry(Application& a) {
    QAbstractItemModel* m = a.MainForm().fileList()->model();
    return m->rowCount() ? m->index(0, 0).data().toString() : QString();
  }
  static int Entries(Application& a) { return a.MainForm().fileList()->model()->rowCount(); }

  static void ShowActive(QWidget& w) { test::ShowActive(w, kWaitMs); }
  // A real click (xdotool) at a point of a widget.
  static void Click(QWidget* w, QPoint at, int button = 1, int times = 1) {
    const QPoint p = w->mapToGlobal(at);
    ASSERT_EQ(test::RunProgram({"xdotool", "mousemove", std::to_string(p.x()), std::to_string(p.y()), "click",
                                "--repeat", std::to_string(times), "--delay", "60", std::to_string(button)}),
              0);
  }

  TempDir app;
  TempDir home;
  std::string watched = home / "watched";
};

// A listed file that is an executable "#!" script (as a download whose archive kept the execute
// bit) is opened as a document each way, never run: the desktop opener gets it.
TEST_F(EndToEndTest, ListedExecutableScriptIsOpenedNeverRun) {
  test::RecordingPrograms opener({"xdg-open"});
  WriteFile(app / "sys.ini", "[system]\r\nshowwindow=true\r\n");  // with the tip
  Application a(app.path());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  frm.pages()->setCurrentWidget(frm.fileMonitorPage());
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));

  const std::string ran = home / "ran";
  const std::string file = watched + "/invoice.pdf";
  WriteFile(file, "#!/bin/sh\ntouch '" + ran + "'\n");
  ASSERT_EQ(chmod(file.c_str(), 0755), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Entries(a) == 1; }, kWaitMs));
  const std::vector<std::string> opened = {"xdg-open", "file://" + file};

  // A double click on the entry.
  QListView* list = frm.fileList();
  const QPoint entry = list->visualRect(list->model()->index(0, 0)).center();
  ASSERT_NO_FATAL_FAILURE(Click(list->viewport(), entry, 1, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls().size() >= 1; }, kWaitMs));

  // "打开文件" of the entry's menu.
  ASSERT_NO_FATAL_FAILURE(Click(list->viewport(), entry, 3));
  QMenu* menu = a.Parts().MonitorUi().popFileList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
  QAction* openFile = menu->findChild<QAction*>("mnuOpenFile");
  ASSERT_NE(openFile, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(Click(menu, menu->actionGeometry(openFile).center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls().size() >= 2; }, kWaitMs));

  // The tip's link "直接打开文件".
  auto* tip = qobject_cast<TipWindow*>(a.TipForm());
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tip, kWaitMs));
  tip->raise();
  ASSERT_NO_FATAL_FAILURE(Click(tip->openFileLink(), tip->openFileLink()->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls().size() >= 3; }, kWaitMs));

  EXPECT_EQ(opener.calls(), (std::vector<std::vector<std::string>>{opened, opened, opened}));
  EXPECT_FALSE(test::Exists(ran));
  EXPECT_TRUE(boxes.boxes.empty());
}

// Text copied in our own command box becomes the current text and a history line like a copy in
// any other program.
TEST_F(EndToEndTest, TextCopiedInTheCommandBoxBecomesTheCurrentText) {
  Application a(app.path());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  const QString text = QString::fromUtf8("命令框 text");
  frm.commandEdit()->setText(text);
  frm.commandEdit()->setFocus();
  frm.commandEdit()->selectAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.commandEdit()->hasFocus(); }, kWaitMs));
  ASSERT_EQ(test::RunProgram({"xdotool", "key", "--clearmodifiers", "ctrl+c"}), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == text.toStdString(); }, kWaitMs))
      << a.Parts().CurrentText();
  QListWidget* history = frm.historyList();
  ASSERT_GE(history->count(), 1);
  EXPECT_EQ(history->item(history->count() - 1)->text(), text);
  EXPECT_EQ(frm.PanelText(1), text.toStdString());
  QGuiApplication::clipboard()->clear();
}

TEST_F(EndToEndTest, NewFileInAWatchedFolderBecomesTheFirstEntry) {
  Application a(app.path());
  test::ScriptedDialogs boxes;
  ASSERT_TRUE(a.MainForm().stopMonitorButton()->isEnabled());  // monitoring runs from the start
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == text; }, kWaitMs));
  QTest::mouseClick(a.MainForm().webSearchButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls().size() >= 1; }, kWaitMs));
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
    auto* add = a.SetupForm()->findChild<QPushButton*>("addExtensionButton");
    ASSERT_NE(add, nullptr);
    add->click();
    const std::string ext = test::ReadFile(app / "ext.ini");
    EXPECT_LT(ext.find("odt\r\n"), ext.find("PDF\r\n"));  // written at once, on top
  }
  Application b(app.path());
  test::ScriptedDialogs boxes;
  WriteFile(watched + "/after.odt", "x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Entries(b) == 1; }, kWaitMs));
  EXPECT_TRUE(FirstEntry(b).endsWith(QString::fromUtf8(watched + "/after.odt")))
      << FirstEntry(b).toStdString();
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
  WriteFile(app / "dir.ini", big.path() + "\r\n");
  // A fast machine reads 60,000 folders before the first word of progress is due: the tree is
  // made larger then and read again, within what the system lets a user watch.
  const QString reading = QString::fromUtf8("正在读取监视的文件夹");
  std::optional<Application> a;
  int groups = 0;  // of 1,000 folders each
  // The folders of the tree: every folder, each group's folder and the tree itself.
  auto folders = [](int n) { return static_cast<std::size_t>(n) * 1001 + 1; };
  for (int want : {60, 120, 160}) {
    for (; groups < want; ++groups)
      for (int b = 0; b < 1000; ++b)
        test::MakeDirs(big / ("a" + std::to_string(groups) + "/b" + std::to_string(b)));
    a.reset();
    a.emplace(app.path());
    a->MainForm().show();
    // Panel 3 counts the folders read while the window is up and the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return QString::fromUtf8(a->MainForm().PanelText(3)).startsWith(reading) ||
                 a->Parts().MonitorUi().Monitor().FoldersRead() == folders(groups);
        },
        kWaitMs));
    if (QString::fromUtf8(a->MainForm().PanelText(3)).startsWith(reading)) break;
  }
  MainWindow& frm = a->MainForm();
  ASSERT_TRUE(QString::fromUtf8(frm.PanelText(3)).startsWith(reading)) << frm.PanelText(3);
  EXPECT_TRUE(a->Parts().MonitorUi().Monitor().TreesBeingRead());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  // It answers a click at once, the reading still going on.
  QTabBar* tabs = frm.pages()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(frm.pages()->currentIndex(), 1);
  EXPECT_TRUE(a->Parts().MonitorUi().Monitor().TreesBeingRead());
  // A file made in a deep folder meanwhile is listed once; then panel 3 says again what it said.
  const std::string deep = big / ("a" + std::to_string(groups - 1) + "/b999");
  WriteFile(deep + "/深处.pdf", "x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a->Parts().MonitorUi().Monitor().TreesBeingRead(); }, 60000));
  EXPECT_EQ(frm.PanelText(3), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Entries(*a) == 1; }, kWaitMs));
  EXPECT_TRUE(FirstEntry(*a).endsWith(QString::fromUtf8(deep + "/深处.pdf")));
  EXPECT_EQ(a->Parts().MonitorUi().Monitor().FoldersRead(), folders(groups));
}

}  // namespace
}  // namespace pv
