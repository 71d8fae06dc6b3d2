// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows: every window in the program's style, and a new file listed.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <string>
#include <vector>

#include "config/LineList.h"
#include "monitor/ui/TipWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/win32/AppTestSupport.h"

namespace pv::apptest {
namespace {

TEST_F(AppTest, EveryWindowShowsInTheProgramsStyleWithChineseText) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  // The program's own style, its Chinese texts, and a font that has their characters (a box
  // would stand where a character is missing).
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#e8edf2"));
  EXPECT_EQ(frm.windowTitle(), QStringLiteral("Parvanel"));
  EXPECT_EQ(frm.startMonitorButton()->text(), QStringLiteral("开始监控"));
  EXPECT_EQ(frm.PanelText(0), "剪贴板");
  for (QWidget* w :
       std::initializer_list<QWidget*>{frm.startMonitorButton(), frm.saveListButton(), frm.Panel(2)}) {
    const QFontMetrics metrics(w->font());
    for (char32_t c : std::u32string(U"开始监控保存列表剪贴板注册热键成功"))
      EXPECT_TRUE(metrics.inFontUcs4(c))
          << QFontInfo(w->font()).family().toStdString() << " has no " << static_cast<unsigned>(c);
  }
  Shot(&frm, "main.png");
  frm.pages()->setCurrentWidget(frm.fileMonitorPage());
  Shot(&frm, "main-files.png");
  frm.pages()->setCurrentWidget(frm.quickAccessPage());

  // The settings dialog, over the main window.
  frm.ShowSettings();
  QWidget* setup = a.SetupForm();
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(setup, kWaitMs));
  Shot(setup, "setup.png");
  setup->hide();

  // The add-folder dialog of the folder grid.
  QWidget* add = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("AddFolderDialog")) add = w;
  ASSERT_NE(add, nullptr);
  add->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(add, kWaitMs));
  Shot(add, "add-folder.png");
  add->hide();

  // The tip window in the lower right corner, with its links.
  auto* tip = qobject_cast<TipWindow*>(a.TipForm());
  ASSERT_NE(tip, nullptr);
  tip->ShowFile(watched + "\\报告.pdf", watched + "\\");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tip, kWaitMs));
  EXPECT_EQ(tip->fileNameLabel()->text(), QStringLiteral("报告.pdf"));
  Shot(tip, "tip.png");

  // The tray icon and its menu; the menu's "显示主界面" brings the hidden window back.
  EXPECT_TRUE(a.Tray().icon()->isVisible());
  frm.hide();
  a.Tray().menu()->popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Tray().menu()->isVisible(); }, kWaitMs));
  Shot(a.Tray().menu(), "tray-menu.png");
  a.Tray().menu()->hide();
  a.Tray().showWindowAction()->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.isVisible() && frm.isActiveWindow(); }, kWaitMs));
  EXPECT_TRUE(boxes.boxes.empty());
}

// A file made in a watched folder is listed, and "保存列表" writes the list to filelist.txt.
TEST_F(AppTest, NewFileInAWatchedFolderIsListedAndSaved) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  frm.pages()->setCurrentWidget(frm.fileMonitorPage());
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  ASSERT_FALSE(frm.stopMonitorButton()->isHidden());
  ASSERT_TRUE(frm.stopMonitorButton()->isEnabled()) << "monitoring runs from the start";

  const std::string file = watched + "\\计划 plan.pdf";
  WriteFile(file, "%PDF");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FirstEntry(a).isEmpty(); }, kWaitMs))
      << "nothing listed; panel 3: " << frm.PanelText(3);
  const QString entry = FirstEntry(a);
  EXPECT_TRUE(entry.endsWith(QStringLiteral("-新建文件>") + Q(file))) << entry.toStdString();
  WriteFile(watched + "\\notes.doc", "not listed");

  QTest::mouseClick(frm.saveListButton(), Qt::LeftButton);
  LineList saved;
  saved.LoadFromFile(app / "filelist.txt");
  EXPECT_EQ(saved.items, std::vector<std::string>{entry.toStdString()});
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace pv::apptest
