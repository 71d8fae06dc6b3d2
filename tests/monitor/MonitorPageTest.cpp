// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's widgets under a real X server: the tip window (placement, fade as X window
// opacity, links through the real shell with a recording xdg-open, "X") and the file list on a
// window laid out like the main window's page (buttons, check box, list, popup menu).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "monitor/ui/FileListModel.h"
#include "monitor/ui/MonitorPage.h"
#include "monitor/ui/TipWindow.h"
#include "tests/monitor/MonitorFakes.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv::test {
namespace {

using testing::ElementsAre;

// The window's _NET_WM_WINDOW_OPACITY as the X server holds it; a window without the property
// is opaque.
long long XOpacity(QWidget* w) {
  // xprop prints "NAME(TYPE) = value" for a property that is set and a line without " = " for one
  // that is missing, so the separator alone tells the two cases apart.
  std::string out;
  RunProgram({"xprop", "-id", std::to_string(w->winId()), "_NET_WM_WINDOW_OPACITY"}, &out);
  auto eq = out.find(" = ");
  if (eq == std::string::npos) return 0xffffffffLL;
  // Skips the three characters of " = ". The value is an unsigned 32-bit number, up to 4294967295,
  // which a 32-bit int could not hold.
  return std::stoll(out.substr(eq + 3));
}

// Maps alpha 0..255 onto the property's range 0..0xffffffff. One alpha step is exactly 16843009,
// so 254 gives 4278124286 and 125 gives 2105376125; the rounding only removes the floating-point
// error of the division.
long long Expected(int alpha) { return std::llround(alpha / 255.0 * 4294967295.0); }

// A real click (or double click) of the X server's pointer at `pos` of `w`.
void XClick(QWidget* w, QPoint pos, int repeat = 1, int button = 1) {
  // xdotool takes screen coordinates, hence the mapping. It is a separate process: when it
  // returns, the events may still wait in this program's queue, so callers must run the event loop
  // (qWaitFor) before they check an effect. The 40 ms between repeats is short enough for two
  // clicks to count as a double click.
  const QPoint g = w->mapToGlobal(pos);
  ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(g.x()), std::to_string(g.y()), "click",
                        "--repeat", std::to_string(repeat), "--delay", "40", std::to_string(button)}),
            0);
}

// ---- the tip window --------------------------------------------------------------------------

TEST(TipWindow, PlacementUsesOnlyTheWorkAreasSize) {
  // The corner is the size of the work area less the size of the tip: 1920 - 240 = 1680 and 1040 -
  // 114 = 926.
  EXPECT_EQ(TipWindow::Placement(QRect(0, 0, 1920, 1040), QSize(240, 114)), QPoint(1680, 926));
  // A taskbar at the top or on the left moves the work area, not the tip.
  EXPECT_EQ(TipWindow::Placement(QRect(0, 40, 1920, 1040), QSize(240, 114)), QPoint(1680, 926));
  // 1860 - 240 = 1620; adding the area's left edge of 60 would give 1680 instead.
  EXPECT_EQ(TipWindow::Placement(QRect(60, 0, 1860, 1080), QSize(240, 114)), QPoint(1620, 966));
}

TEST(TipWindow, LayoutAndPlaceOnTheScreen) {
  // Declared before the tip, so that both are still there while the tip is destroyed.
  FakeTimers timers;
  RecordingShell shell;
  TipWindow tip(timers, shell);
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.size(), QSize(240, 114));
  EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(tip.windowType(), Qt::Tool);  // no taskbar entry
  EXPECT_FALSE(tip.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(tip.testAttribute(Qt::WA_TranslucentBackground));  // no colour key
  // Only width and height go into the expected position, by the same rule as in Placement; the
  // area's own x and y are left out on purpose.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(tip.pos(), QPoint(work.width() - 240, work.height() - 114));

  auto* label2 = tip.findChild<QLabel*>("label2");
  ASSERT_NE(label2, nullptr);
  EXPECT_EQ(label2->text(), QStringLiteral("新建文件名："));
  EXPECT_EQ(label2->pos(), QPoint(24, 16));
  EXPECT_EQ(tip.fileNameLabel()->pos(), QPoint(24, 35));
  EXPECT_EQ(tip.openFileLink()->text(), QStringLiteral("直接打开文件"));
  EXPECT_EQ(tip.openFileLink()->pos(), QPoint(124, 61));
  EXPECT_EQ(tip.folderLink()->text(), QStringLiteral("显示文件所在目录"));
  EXPECT_EQ(tip.folderLink()->pos(), QPoint(124, 80));
  EXPECT_EQ(tip.closeButton()->text(), QStringLiteral("X"));
  EXPECT_EQ(tip.closeButton()->geometry(), QRect(193, 5, 40, 32));

  tip.ShowFile("/d/docs/plan.docx", "/d/docs/");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
  std::string out;
  // Asks the X server itself, since Qt's pos() and size() could still report what was requested
  // after a window manager had moved or resized the window. The window has to be exposed first.
  RunProgram({"xwininfo", "-id", std::to_string(tip.winId())}, &out);
  EXPECT_THAT(out, testing::HasSubstr("Absolute upper-left X:  " + std::to_string(work.width() - 240)));
  EXPECT_THAT(out, testing::HasSubstr("Absolute upper-left Y:  " + std::to_string(work.height() - 114)));
  EXPECT_THAT(out, testing::HasSubstr("Width: 240"));
  EXPECT_THAT(out, testing::HasSubstr("Height: 114"));
}

// A burst shows its count on a line of its own, inside the window; one file shows no such line.
TEST(TipWindow, BurstLineShowsTheCountInsideTheWindow) {
  FakeTimers timers;
  RecordingShell shell;
  TipWindow tip(timers, shell);
  tip.ShowFile("/d/scans/page1.pdf", "/d/scans/");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
  EXPECT_FALSE(tip.burstLabel()->isVisible());
  // Together with page1 this makes 300 files without the tip being closed in between. The name
  // shown is the newest one, and the count is of the others: 299.
  for (int i = 2; i <= 300; ++i) tip.ShowFile("/d/scans/page" + std::to_string(i) + ".pdf", "/d/scans/");
  EXPECT_EQ(tip.fileNameLabel()->text(), QStringLiteral("page300.pdf"));
  EXPECT_TRUE(tip.burstLabel()->isVisible());
  EXPECT_EQ(tip.burstLabel()->text(), QStringLiteral("另有 299 个新文件"));
  const QRect line = tip.burstLabel()->geometry();
  EXPECT_TRUE(tip.rect().contains(line)) << line.x() << "," << line.y() << " " << line.width();
  EXPECT_FALSE(line.intersects(tip.folderLink()->geometry()));
  // A label narrower than its size hint would cut the text off, even though its rectangle lies
  // inside the window.
  EXPECT_GE(line.width(), tip.burstLabel()->sizeHint().width());
  // Closing the tip ends the burst: the file after it counts as a single one again and not as
  // number 301.
  tip.closeButton()->click();
  tip.ShowFile("/d/one.pdf", "/d/");
  EXPECT_FALSE(tip.burstLabel()->isVisible());
}

// The checks fit one alpha step every 200 ms: after 26.0 s that is 130 steps, 255 - 130 = 125,
// still visible. The next step, at 26.2 s, hides the window instead of showing 124. The clock is
// the fake one, so no real time passes.
TEST(TipWindow, FadeReachesTheXServerAndHidesAt26Point2Seconds) {
  FakeTimers timers;
  RecordingShell shell;
  TipWindow tip(timers, shell);
  tip.ShowFile("/d/docs/plan.docx", "/d/docs/");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.fileNameLabel()->text(), QStringLiteral("plan.docx"));
  EXPECT_EQ(XOpacity(&tip), Expected(255));
  timers.advance(Millis(200));
  EXPECT_EQ(tip.Fade().Opacity(), 254);
  EXPECT_EQ(XOpacity(&tip), Expected(254));
  timers.advance(Millis(25800));  // 26.0 s
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.Fade().Opacity(), 125);
  EXPECT_EQ(XOpacity(&tip), Expected(125));
  // The tolerance is about half an alpha step (1/255 is roughly 0.0039), so a neighbouring alpha
  // value would fail here.
  EXPECT_NEAR(tip.windowOpacity(), 125 / 255.0, 0.002);
  timers.advance(Millis(200));  // 26.2 s
  EXPECT_FALSE(tip.isVisible());

  // "X" hides at once; the next file shows the tip again with its name, opaque.
  tip.ShowFile("/d/文档/计划书.pdf", "/d/文档/");
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.fileNameLabel()->text(), QStringLiteral("计划书.pdf"));
  // The earlier fade ended near 125; a new file has to start again from full opacity.
  EXPECT_EQ(XOpacity(&tip), Expected(255));
  QTest::mouseClick(tip.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(tip.isVisible());
}

TEST(TipWindow, LinksOpenTheFileAndItsFolderThroughTheShell) {
  // Stands in for xdg-open and notes its arguments, so the real platform shell can be used below
  // without starting a program on the desktop.
  RecordingPrograms programs({"xdg-open"});
  TempDir dir;
  MakeDirs(dir / "docs");
  WriteFile(dir / "docs/plan 1.docx", "x");
  FakeTimers timers;
  TipWindow tip(timers, platformShell());
  tip.ShowFile(dir / "docs/plan 1.docx", dir / "docs/");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
  QTest::mouseClick(tip.openFileLink(), Qt::LeftButton);
  // Each call is awaited before the next click. The programs run as processes of their own, and
  // without the wait the two calls could be recorded in either order.
  ASSERT_TRUE(programs.WaitForCalls(1));
  QTest::mouseClick(tip.folderLink(), Qt::LeftButton);
  ASSERT_TRUE(programs.WaitForCalls(2));
  auto calls = programs.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The path goes out as a file URL, so the space in "plan 1.docx" becomes %20. The folder's URL
  // keeps its closing slash.
  EXPECT_THAT(calls[0], ElementsAre("xdg-open", "file://" + dir.path() + "/docs/plan%201.docx"));
  EXPECT_THAT(calls[1], ElementsAre("xdg-open", "file://" + dir.path() + "/docs/"));
  EXPECT_TRUE(tip.isVisible());  // the links do not hide the tip
}

// ---- the file list page ----------------------------------------------------------------------

// The controls of the main window that the monitor attaches to, laid out as on its page.
struct Page {
  // listWidget picks the kind of list the page starts with, a QListWidget or a plain QListView.
  // Every control is a child of window, which owns and deletes it; the pointers kept here are only
  // for access.
  explicit Page(bool listWidget) {
    window.resize(687, 427);
    btnMonitor = new QPushButton(QStringLiteral("开始监控"), &window);
    btnMonitor->setObjectName("btnMonitor");
    btnStop = new QPushButton(QStringLiteral("停止监控"), &window);
    btnStop->setObjectName("btnStop");
    btnStop->setGeometry(117, 5, 110, 28);
    chbFileWindow = new QCheckBox(QStringLiteral("显示提示窗口"), &window);
    chbFileWindow->setGeometry(400, 40, 97, 17);
    btnClearList = new QPushButton(QStringLiteral("清除列表"), &window);
    btnClearList->setGeometry(503, 37, 75, 25);
    btnSaveList = new QPushButton(QStringLiteral("保存列表"), &window);
    btnSaveList->setGeometry(584, 37, 75, 25);
    QListView* list = listWidget ? new QListWidget(&window) : new QListView(&window);
    list->setObjectName("listFiles");
    list->setGeometry(0, 68, 658, 262);
    btnStop->setEnabled(false);
  }
  MonitorWidgets Widgets(std::vector<std::string>* panel3) {
    MonitorWidgets w;
    w.btnMonitor = btnMonitor;
    w.btnStop = btnStop;
    w.chbFileWindow = chbFileWindow;
    w.btnClearList = btnClearList;
    w.btnSaveList = btnSaveList;
    // Found by object name and as a QListView, which also matches a QListWidget because it derives
    // from that class.
    w.listFiles = window.findChild<QListView*>("listFiles");
    // The lambda keeps the bare pointer, so the vector must live as long as anything that may
    // still write to the status panel.
    w.setStatusPanel3 = [panel3](const std::string& t) { panel3->push_back(t); };
    w.connectStartStop = true;
    return w;
  }
  QWidget window;
  QPushButton* btnMonitor;
  QPushButton* btnStop;
  QCheckBox* chbFileWindow;
  QPushButton* btnClearList;
  QPushButton* btnSaveList;
};

// Runs each test once per kind of list. The page works on a fake clock, fake watchers and a
// recording shell, while the widgets and the X server are real.
class FileListPage : public testing::TestWithParam<bool> {
 protected:
  FileListPage() : page(GetParam()) {
    // dir.ini, sys.ini and filelist.txt are looked for in this folder, so each test has its own
    // set. It has to be set before the page is made.
    SetApplicationFolder(app.path() + "/");
    // (The files named are not made: the file system is asked through stand-in facts.)
    ui = std::make_unique<MonitorPage>(
        page.Widgets(&panel3), timers, watchers, shell, [this] { return now; }, nullptr, facts);
    // Given in capitals, while the tests report names such as "one.pdf": the extension is matched
    // without regard to letter case.
    ui->Monitor().SetExtensions({"PDF", "DOCX"});
    page.window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page.window));
  }
  ~FileListPage() override {
    // The page goes first, while the application folder is still set and the widgets, timers,
    // watchers and shell it works with still exist.
    ui.reset();
    SetApplicationFolder("");
  }
  QListView* view() { return ui->listFiles(); }
  QAction* Action(const char* name) { return ui->popFileList()->findChild<QAction*>(name); }
  // In viewport coordinates, so clicks must go to viewport() and not to the view. The row has to
  // be scrolled into sight to have a useful rectangle.
  QPoint RowCenter(int row) { return view()->visualRect(view()->model()->index(row, 0)).center(); }
  // A new file, written and closed at once, as the watcher reports it.
  void Add(const std::string& path) {
    // Reaches the monitor only through a live watcher; before monitoring is started the fake
    // factory drops the report and nothing is listed.
    watchers.Report(ChangeKind::Added, path);
    watchers.Report(ChangeKind::Completed, path);
    // Lets the monitor's wait for the file run out, so the entry is in the list when Add returns.
    timers.advance(Millis(500));
    // Gives each entry a stamp of its own: 14:05:37, :38, :39 and so on. Nothing carries into the
    // minute, so a test has room for 23 files before the seconds pass 59.
    ++now.second;
  }
  QString Row(int row) { return view()->model()->index(row, 0).data().toString(); }

  TempDir app;
  Page page;
  FakeTimers timers;
  FakeWatcherFactory watchers;
  FakeFileFacts facts;
  RecordingShell shell;
  ScriptedDialogs boxes;
  LocalTime now{2021, 12, 15, 14, 5, 37};
  std::vector<std::string> panel3;
  std::unique_ptr<MonitorPage> ui;
};

TEST_P(FileListPage, ListViewTakesThePlaceOfListFiles) {
  QListView* v = view();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->objectName(), QStringLiteral("listFiles"));
  // A QListWidget insists on its own built-in model, so it cannot show the monitor's list. When
  // the page starts with one, a plain view must take over its name, place and visibility.
  EXPECT_FALSE(qobject_cast<QListWidget*>(v));
  EXPECT_EQ(v->geometry(), QRect(0, 68, 658, 262));
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->selectionMode(), QAbstractItemView::ExtendedSelection);
  // A leftover old list would still answer to the name, and a lookup by name could then return the
  // wrong one.
  EXPECT_EQ(page.window.findChildren<QListView*>("listFiles").size(), 1);
  QStringList texts;
  for (QAction* a : ui->popFileList()->actions()) texts << a->text();
  EXPECT_EQ(texts,
            (QStringList{"打开文件", "打开文件夹", "从列表中删除", "添加到排除列表中", "复制文件路径"}));
  EXPECT_TRUE(v->dragEnabled());
  EXPECT_EQ(v->dragDropMode(), QAbstractItemView::DragOnly);
}

TEST_P(FileListPage, StartStopButtonsAndStatusPanel) {
  WriteFile(app / "dir.ini", app.path() + "\r\n");
  QTest::mouseClick(page.btnMonitor, Qt::LeftButton);
  EXPECT_TRUE(ui->Monitor().Monitoring());
  EXPECT_FALSE(page.btnMonitor->isEnabled());
  EXPECT_TRUE(page.btnStop->isEnabled());
  QTest::mouseClick(page.btnStop, Qt::LeftButton);
  EXPECT_FALSE(ui->Monitor().Monitoring());
  EXPECT_TRUE(page.btnMonitor->isEnabled());
  EXPECT_FALSE(page.btnStop->isEnabled());
  // The whole log is compared, so this also checks that starting wrote nothing to the panel.
  EXPECT_EQ(panel3, std::vector<std::string>{"停止提醒！"});
  // A dir.ini that is there but empty names no folder, and starting is refused with a message. The
  // tests that write no dir.ini at all expect monitoring to start.
  WriteFile(app / "dir.ini", "");
  QTest::mouseClick(page.btnMonitor, Qt::LeftButton);
  EXPECT_EQ(boxes.texts("message"),
            std::vector<std::string>{"无法开始监听驱动器，请在设置窗口添加监听驱动器！"});
  EXPECT_TRUE(page.btnMonitor->isEnabled());
}

TEST_P(FileListPage, NewestEntryOnTopAndCommandsOnTheCurrentOfASelection) {
  QTest::mouseClick(page.btnMonitor, Qt::LeftButton);
  Add("/d/a/one.pdf");
  Add("/d/文档/two.pdf");
  Add("/d/c/three.docx");
  ASSERT_EQ(view()->model()->rowCount(), 3);
  EXPECT_EQ(Row(0), QStringLiteral("211215 14:05:39-新建文件>/d/c/three.docx"));
  EXPECT_EQ(Row(2), QStringLiteral("211215 14:05:37-新建文件>/d/a/one.pdf"));

  // Select rows 0 and 2; the current entry is the last one clicked.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, RowCenter(0));
  // A click with Ctrl adds row 2 to the selection and makes it the current row. The commands below
  // act on that row alone: row 0 stays in the list although it is selected too.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCenter(2));
  EXPECT_EQ(view()->selectionModel()->selectedRows().size(), 2);
  EXPECT_EQ(view()->currentIndex().row(), 2);
  Action("mnuOpenFile")->trigger();
  Action("mnuOpenFolder")->trigger();
  ASSERT_EQ(shell.requests.size(), 2u);
  EXPECT_EQ(shell.requests[0].file, "/d/a/one.pdf");
  EXPECT_EQ(shell.requests[1].file, "/d/a/");
  Action("mnuRemove")->trigger();
  ASSERT_EQ(view()->model()->rowCount(), 2);
  EXPECT_EQ(Row(0), QStringLiteral("211215 14:05:39-新建文件>/d/c/three.docx"));
  EXPECT_EQ(Row(1), QStringLiteral("211215 14:05:38-新建文件>/d/文档/two.pdf"));

  // A new entry on top keeps the current entry where it was.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, RowCenter(1));
  Add("/d/e/four.pdf");
  // The current entry was row 1; the insertion above it moves it to row 2, and the open command
  // must still reach two.pdf.
  EXPECT_EQ(view()->currentIndex().row(), 2);
  Action("mnuOpenFile")->trigger();
  EXPECT_EQ(shell.requests.back().file, "/d/文档/two.pdf");

  // A double click opens the entry under the mouse.
  const auto before = shell.requests.size();
  XClick(view()->viewport(), RowCenter(0), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shell.requests.size() > before; }, 10000));
  EXPECT_EQ(shell.requests.back().file, "/d/e/four.pdf");

  // The right button opens popFileList on the row under the mouse.
  XClick(view()->viewport(), RowCenter(1), 1, 3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ui->popFileList()->isVisible(); }, 10000));
  EXPECT_EQ(view()->currentIndex().row(), 1);
  // An open popup menu takes the mouse input, so it is closed before the buttons are clicked.
  ui->popFileList()->hide();

  Action("mnuAddExclude")->trigger();
  EXPECT_EQ(boxes.texts("message"), std::vector<std::string>{"下一个版本更新！"});

  QTest::mouseClick(page.btnSaveList, Qt::LeftButton);
  // The fourth file added has the stamp 37 + 3 = 40 seconds. Lines in the saved file end in CR LF.
  EXPECT_THAT(ReadFile(app / "filelist.txt"), testing::HasSubstr("14:05:40-新建文件>/d/e/four.pdf\r\n"));
  QTest::mouseClick(page.btnClearList, Qt::LeftButton);
  EXPECT_EQ(view()->model()->rowCount(), 0);
  EXPECT_FALSE(view()->currentIndex().isValid());
}

// "复制文件路径" and Ctrl+C on the list: the selected entries' paths, one a line, in list order.
TEST_P(FileListPage, CopyPathsPutsTheSelectedPathsOnTheClipboard) {
  QTest::mouseClick(page.btnMonitor, Qt::LeftButton);
  Add("/d/a/one.pdf");
  Add("/d/文档/two two.pdf");
  Add("/d/c/three.docx");
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, RowCenter(1));
  // Row 0 is selected after row 1 and still comes first in the text: list order counts, not click
  // order. There is no line break after the last path.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCenter(0));
  // Emptied first, so that text from an earlier copy cannot pass the check.
  QGuiApplication::clipboard()->clear();
  Action("mnuCopyPath")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/d/c/three.docx\n/d/文档/two two.pdf");

  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, RowCenter(2));
  page.window.activateWindow();
  // A shortcut is only delivered in the active window and to the focused widget, hence the wait
  // and setFocus before the key.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page.window));
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/d/a/one.pdf");
  QGuiApplication::clipboard()->clear();
}

TEST_P(FileListPage, CommandsOnAnEmptyListDoNothing) {
  for (const char* name : {"mnuOpenFile", "mnuOpenFolder", "mnuRemove"}) Action(name)->trigger();
  XClick(view()->viewport(), QPoint(20, 20), 2);
  QTest::mouseClick(page.btnClearList, Qt::LeftButton);
  // A later click is handled after the double click: once it shows, the double click is done.
  XClick(page.chbFileWindow, QPoint(5, 8));
  // The wait also runs the event loop that delivers the double click; checking the shell straight
  // after XClick could pass before anything had been handled.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.chbFileWindow->isChecked(); }, 10000));
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(FileListPage, TipOptionFromSysIniAndTheBox) {
  // The value is compared by its exact spelling: "True" leaves the box unchecked, only "true"
  // checks it.
  WriteFile(app / "sys.ini", "[system]\r\nshowwindow=True\r\n");
  ui->RestoreTipOption();
  EXPECT_FALSE(page.chbFileWindow->isChecked());
  WriteFile(app / "sys.ini", "[system]\r\nshowwindow=true\r\n");
  ui->RestoreTipOption();
  EXPECT_TRUE(page.chbFileWindow->isChecked());
  EXPECT_TRUE(ui->Monitor().TipOptionOn());

  TipWindow tip(timers, shell);
  ui->SetTipWindow(&tip);
  QTest::mouseClick(page.btnMonitor, Qt::LeftButton);
  Add("/d/docs/plan.docx");
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.fileNameLabel()->text(), QStringLiteral("plan.docx"));
  EXPECT_EQ(tip.Fade().Folder(), "/d/docs/");

  QTest::mouseClick(page.chbFileWindow, Qt::LeftButton);
  // The option is written to sys.ini as soon as the box is clicked, not when the program ends.
  EXPECT_EQ(ReadIniValue(app / "sys.ini", "system", "showwindow"), "false");
  // The tip is still up from the first file; unless it is closed, the last check could not tell
  // whether next.pdf showed it.
  QTest::mouseClick(tip.closeButton(), Qt::LeftButton);
  Add("/d/docs/next.pdf");
  EXPECT_FALSE(tip.isVisible());
}

TEST_P(FileListPage, HundredThousandEntries) {
  auto& list = ui->Monitor().List();
  // Goes straight into the list, past watchers and waits. Each insertion is at the front, so
  // e99999 ends up in row 0 and e0 in row 99999.
  for (int i = 0; i < 100000; ++i) list.InsertFront("e" + std::to_string(i));
  EXPECT_EQ(view()->model()->rowCount(), 100000);
  EXPECT_EQ(Row(0), QStringLiteral("e99999"));
  // Makes the view lay out and paint the far end of the list, not just the first screen of rows.
  view()->scrollToBottom();
  QCoreApplication::processEvents();
  EXPECT_EQ(Row(99999), QStringLiteral("e0"));
  QTest::mouseClick(page.btnClearList, Qt::LeftButton);
  EXPECT_EQ(view()->model()->rowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ListKinds, FileListPage, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // These become part of the test names, where only ASCII letters, digits
                           // and underscores are allowed.
                           return info.param ? std::string("ListWidgetReplaced") : std::string("ListView");
                         });

}  // namespace
}  // namespace pv::test
