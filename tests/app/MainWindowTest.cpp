// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under a real X server: layout, creation and destruction steps, hiding and
// showing (with real key presses), the start-hidden timer and exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

#include "app/MainWindow.h"
#include "app/Subsystems.h"
#include "app/TrayIcon.h"
#include "app/VisualStyle.h"
#include "config/SetupRules.h"
#include "config/ui/SettingsDialog.h"
#include "monitor/ui/TipWindow.h"
#include "platform/MainThread.h"
#include "platform/Timers.h"
#include "quick/ui/AddFolderDialog.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowShown.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using test::ScriptedDialogs;
using test::TempDir;
using test::WriteFile;

constexpr int kWait = 10000;
const char* const kMissingExt = "请进入设置界面设置需要监听的扩展名！";
const char* const kExitQuestion = "确定要退出系统吗?";

class MainWindowTest : public ::testing::Test {
 protected:
  // A desktop has a window manager: it frames, stacks and focuses the window (Alt+F4 closes it).
  static void SetUpTestSuite() { test::CurrentXServer().StartWindowManager(); }

  // A small watched folder of its own, so monitoring starts without watching the home folder.
  void SetUp() override {
    WriteFile(dir / "ext.ini", "PDF\r\nTXT\r\n");
    test::MakeDirs(dir / "watched");
    WriteFile(dir / "dir.ini", dir / "watched" + "\r\n");
  }

  // The main window as the program starts it: the window, its tray icon and the subsystems wired
  // to it, switched off again before the window goes.
  using Window = std::unique_ptr<MainWindow, std::function<void(MainWindow*)>>;
  Window Make(const std::string& folder = {}) {
    auto* w = new MainWindow;
    tray = new TrayIcon(*w);
    parts = std::make_unique<Subsystems>(*w, timers, mainThread, folder.empty() ? dir.path() : folder);
    return Window(w, [this](MainWindow* m) {
      parts.reset();
      delete m;
    });
  }

  // Shows the window and waits until it is on screen and active.
  static void ShowActive(MainWindow& frm) { test::ShowActive(frm, kWait); }

  // Waits until Qt has also taken the keyboard focus from a hidden window (it waits a moment for
  // a focus change to follow), as it has long before a user can ask for the window again.
  static void WaitUnmapped(MainWindow& frm) {
    ASSERT_TRUE(frm.isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != frm.windowHandle(); }, kWait));
  }

  static void Key(const std::string& key) {
    ASSERT_EQ(test::RunProgram({"xdotool", "key", "--clearmodifiers", key}), 0) << key;
  }

  TempDir dir;
  ScriptedDialogs boxes;  // declared before the windows: their boxes go here
  FakeTimers timers;
  QueueMainThread mainThread;
  std::unique_ptr<Subsystems> parts;
  TrayIcon* tray = nullptr;
};

TEST_F(MainWindowTest, LayoutFollowsTheFormTables) {
  // In the application's own style, as the program starts it.
  ASSERT_TRUE(ApplyVisualStyle(kDefaultVisualStyle));
  auto frm = Make();
  EXPECT_EQ(frm->windowTitle(), "Parvanel");
  EXPECT_EQ(frm->objectName(), "MainWindow");

  // Client area 687 x 427 below the menu bar, with the 19 px status bar at its bottom; fixed size.
  EXPECT_EQ(frm->width(), 687);
  EXPECT_EQ(frm->height(), frm->menuBar()->sizeHint().height() + 427);
  EXPECT_EQ(frm->minimumSize(), frm->maximumSize());
  EXPECT_EQ(frm->centralWidget()->size(), QSize(687, 408));
  EXPECT_EQ(frm->statusPanels()->height(), 19);
  Qt::WindowFlags flags = frm->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  // Controls by name, with their text and their place in their parent.
  struct Control {
    const char* name;
    QRect geometry;
    const char* text;
  };
  const Control controls[] = {
      {"startMonitorButton", {4, 5, 110, 28}, "开始监控"},
      {"stopMonitorButton", {117, 5, 110, 28}, "停止监控"},
      {"settingsButton", {233, 5, 110, 28}, "设置"},
      {"hideButton", {343, 5, 110, 28}, "隐藏窗口"},
      {"helpButton", {456, 5, 110, 28}, "更新与帮助"},
      {"exitButton", {569, 5, 110, 28}, "关闭"},
      {"commandEdit", {90, 39, 589, 25}, ""},
      {"pages", {8, 70, 670, 328}, nullptr},
      {"folderGridPanel", {3, 3, 656, 220}, nullptr},
      {"quickToolsBox", {3, 224, 656, 80}, "快捷工具"},
      {"webSearchButton", {37, 24, 109, 42}, "中文搜索"},
      {"fileSearchButton", {152, 24, 125, 42}, "Everything搜索"},
      {"googleSearchButton", {283, 24, 109, 42}, "谷歌搜索"},
      {"translateButton", {398, 24, 109, 42}, "翻译"},
      {"calculatorButton", {513, 24, 109, 42}, "计算器"},
      {"clearListButton", {503, 0, 75, 25}, "清除列表"},
      {"saveListButton", {584, 0, 75, 25}, "保存列表"},
      {"fileList", {0, 31, 658, 262}, nullptr},
      {"clipboardTextBox", {3, 3, 348, 290}, "文本剪贴板内容"},
      {"historyList", {15, 31, 314, 242}, nullptr},
      {"clipboardPictureBox", {357, 3, 302, 290}, "图像剪贴板内容"},
      {"clipboardPicture", {32, 31, 240, 240}, nullptr},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    auto* w = frm->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), c.geometry);
    if (!c.text) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(g->title(), QString::fromUtf8(c.text));
    }
  }
  EXPECT_EQ(frm->commandLabel()->pos(), QPoint(12, 39));
  EXPECT_EQ(frm->commandLabel()->text(), "输入快捷命令");
  EXPECT_EQ(frm->showTipCheck()->pos(), QPoint(400, 3));
  EXPECT_EQ(frm->showTipCheck()->text(), "显示提示窗口");
  EXPECT_EQ(frm->commandEdit()->placeholderText(), "此功能待定");
  // The two picture carriers are there, with pictures, but never shown.
  for (QToolButton* b : {frm->unboundFolderPicture(), frm->boundFolderPicture()}) {
    EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(b->icon().isNull());
  }
  EXPECT_EQ(frm->unboundFolderPicture()->text(), "-");
  EXPECT_EQ(frm->boundFolderPicture()->text(), "+");
  for (QToolButton* b : {frm->startMonitorButton(), frm->stopMonitorButton(), frm->settingsButton(),
                         frm->hideButton(), frm->helpButton(), frm->exitButton()}) {
    EXPECT_TRUE(b->autoRaise()) << b->objectName().toStdString();
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  }
  EXPECT_EQ(frm->fileList()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(frm->fileList()->font().pixelSize(), 10);
  EXPECT_EQ(frm->font().pixelSize(), 12);
  // A CJK font is used when "微软雅黑" is not installed (the set-up installs one).
  QString family = QFontInfo(frm->font()).family();
  EXPECT_TRUE(family == "微软雅黑" || family.contains("WenQuanYi")) << family.toStdString();
  EXPECT_TRUE(frm->clipboardPicture()->hasScaledContents());

  // Three tabs, the first one active.
  QTabWidget* tabs = frm->pages();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "快捷访问");
  EXPECT_EQ(tabs->tabText(1), "文件监控");
  EXPECT_EQ(tabs->tabText(2), "剪贴板监控");
  EXPECT_EQ(tabs->widget(0), frm->quickAccessPage());
  EXPECT_EQ(tabs->widget(1), frm->fileMonitorPage());
  EXPECT_EQ(tabs->widget(2), frm->clipboardPage());
  EXPECT_EQ(tabs->currentIndex(), 0);

  // Menu "系统" and its items in order.
  QList<QAction*> menus = frm->menuBar()->actions();
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0]->text(), "系统");
  QStringList items, names;
  for (QAction* a : frm->systemMenu()->actions()) {
    items << a->text();
    names << a->objectName();
  }
  EXPECT_EQ(items, QStringList({"关于", "软件更新", "设置", "帮助", "退出"}));
  EXPECT_EQ(names,
            QStringList({"aboutAction", "updateAction", "settingsAction", "helpAction", "quitAction"}));

  // Four status panels of 50, 300, 200 and 100 px, "剪贴板" in the first.
  QList<QLabel*> panels;
  for (QLabel* l : frm->statusPanels()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    panels << l;
  ASSERT_EQ(panels.size(), 4);
  const int widths[] = {50, 300, 200, 100};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frm->Panel(i), panels[i]);
    EXPECT_EQ(panels[i]->width(), widths[i]) << i;
  }
  EXPECT_EQ(frm->Panel(0)->text(), "剪贴板");
  EXPECT_EQ(frm->PanelText(0), "剪贴板");
  EXPECT_EQ(frm->PanelText(1), "");
  EXPECT_EQ(frm->PanelText(2).rfind("注册热键", 0), 0u) << frm->PanelText(2);  // the hotkey's result
  EXPECT_EQ(frm->PanelText(3), "");

  // The tray icon, shown from the start, with its tooltip and menu.
  QSystemTrayIcon* icon = tray->icon();
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_FALSE(icon->icon().isNull());
  EXPECT_EQ(icon->toolTip(), "Hello World");
  ASSERT_EQ(icon->contextMenu(), tray->menu());
  QStringList trayItems;
  for (QAction* a : tray->menu()->actions()) trayItems << a->text();
  EXPECT_EQ(trayItems, QStringList({"显示主界面", "退出"}));

  // Creation disabled the stop button, then started monitoring: only the stop button is enabled now.
  EXPECT_TRUE(frm->stopMonitorButton()->isEnabled());
  EXPECT_FALSE(frm->startMonitorButton()->isEnabled());

  // Shown, the layout stays as it was built, and every quick tool's caption fits its button
  // (the widths were made for another font).
  ASSERT_NO_FATAL_FAILURE(ShowActive(*frm));
  EXPECT_EQ(frm->centralWidget()->size(), QSize(687, 408));
  for (const char* name :
       {"webSearchButton", "fileSearchButton", "googleSearchButton", "translateButton", "calculatorButton"}) {
    auto* b = frm->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_LE(b->sizeHint().width(), b->width()) << name;
    EXPECT_GE(QFontInfo(b->font()).pixelSize(), 10) << name;
  }
  EXPECT_EQ(frm->pages()->currentIndex(), 0);
}

// In the program's style every push button of every window shows its whole caption: the style's
// padding must leave the text room even in the narrowest button (the settings dialog's 22 px "...").
TEST_F(MainWindowTest, EveryButtonShowsItsWholeCaptionInTheProgramsStyle) {
  ASSERT_TRUE(ApplyVisualStyle(kDefaultVisualStyle));
  auto frm = Make();
  auto* setup = new SettingsDialog(frm.get(), parts->AppPath());  // owned by the main window
  AddFolderDialog add;
  test::RecordingShell shell;
  TipWindow tip(timers, shell);
  int checked = 0;
  for (QWidget* window : std::initializer_list<QWidget*>{frm.get(), setup, &add, &tip}) {
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
      if (b->text().isEmpty() || b->window() != window) continue;
      b->ensurePolished();
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.rect = b->rect();
      opt.text = b->text();
      opt.icon = b->icon();
      opt.iconSize = b->iconSize();
      const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
      EXPECT_GE(room.width(), b->fontMetrics().horizontalAdvance(b->text()))
          << window->objectName().toStdString() << " " << b->objectName().toStdString() << " \""
          << b->text().toStdString() << "\" in " << b->width() << " px";
      ++checked;
    }
  }
  EXPECT_GE(checked, 10);
}

TEST_F(MainWindowTest, CreationAndDestructionStepsRunInOrder) {
  auto frm = Make();
  auto log = parts->StepLog();
  const std::vector<std::string> creation = {"ShowFirstPage",      "SetApplicationFolder", "RestoreTipOption",
                                             "ReadExtensions",     "DisableStopButton",    "CreateFolderGrid",
                                             "JoinClipboardChain", "BuildFolderButtons",   "StartMonitoring",
                                             "RegisterHotkey",     "StartStartHiddenTimer"};
  EXPECT_EQ(*log, creation);
  EXPECT_EQ(timers.pending(), 1u);  // the start-hidden timer

  frm.reset();
  std::vector<std::string> all = creation;
  for (const char* s : {"LeaveClipboardChain", "ReleaseWatchers", "ReleaseFolderGrid", "UnregisterHotkey"})
    all.emplace_back(s);
  EXPECT_EQ(*log, all);
  EXPECT_EQ(timers.pending(), 0u);  // a window gone before its timer fired leaves no timer behind
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindowTest, ApplicationFolderIsSetBeforeAnyRead) {
  TempDir other;
  WriteFile(other / "ext.ini", "EML\r\n");
  auto frm = Make(other.path());  // without the trailing delimiter
  EXPECT_EQ(parts->AppPath(), other.path() + "/");
  EXPECT_EQ(ApplicationFolder(), other.path() + "/");
  EXPECT_EQ(parts->Extensions(), std::vector<std::string>{"EML"});
}

TEST_F(MainWindowTest, ExtensionListComesFromExtIni) {
  auto frm = Make();
  EXPECT_EQ(parts->Extensions(), (std::vector<std::string>{"PDF", "TXT"}));
  EXPECT_TRUE(boxes.texts("message").empty());
}

// A first start (no ext.ini) lists by the default extensions at once, the ones the settings
// dialog writes to ext.ini.
TEST_F(MainWindowTest, MissingExtIniIsReportedAndTheDefaultListHolds) {
  test::RemoveAll(dir / "ext.ini");
  auto frm = Make();
  EXPECT_EQ(boxes.texts("message"), std::vector<std::string>{kMissingExt});
  EXPECT_EQ(parts->Extensions(), SetupRules::DefaultExtensions());
  // Start-up goes on: every later step ran.
  EXPECT_EQ(parts->StepLog()->back(), "StartStartHiddenTimer");
  EXPECT_EQ(timers.pending(), 1u);
  EXPECT_TRUE(frm->stopMonitorButton()->isEnabled());  // monitoring started
}

// An ext.ini that is there but cannot be read costs the extension list and nothing else: every
// later step runs, the failure is told once with the file and the reason, and the buttons match
// the running monitor. The file is left as it is.
TEST_F(MainWindowTest, UnreadableExtIniCostsOnlyTheExtensionList) {
  test::RemoveAll(dir / "ext.ini");
  // Root reads every file, but no one can read this one: stat() sees a regular file, read() of
  // address 0 fails.
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "ext.ini").c_str()), 0);
  auto frm = Make();
  EXPECT_EQ(parts->StepLog()->back(), "StartStartHiddenTimer");
  EXPECT_EQ(parts->StepLog()->size(), 11u);
  EXPECT_TRUE(parts->Extensions().empty());
  EXPECT_EQ(boxes.texts("error"),
            std::vector<std::string>{"无法读取设置文件“" + (dir / "ext.ini") + "”：" + std::strerror(EIO)});
  EXPECT_TRUE(boxes.texts("message").empty());  // not taken for a missing file
  EXPECT_FALSE(frm->startMonitorButton()->isEnabled());
  EXPECT_TRUE(frm->stopMonitorButton()->isEnabled());
  ASSERT_NE(parts->FolderGrid(), nullptr);
  EXPECT_NE(parts->Hotkey(), nullptr);
  EXPECT_FALSE(frm->PanelText(2).empty());  // the hotkey step said how it went
  EXPECT_EQ(timers.pending(), 1u);
  char target[64] = {};
  ASSERT_GT(readlink((dir / "ext.ini").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/proc/self/mem");

  frm->stopMonitorButton()->click();
  EXPECT_TRUE(frm->startMonitorButton()->isEnabled());
  EXPECT_FALSE(frm->stopMonitorButton()->isEnabled());
}

TEST_F(MainWindowTest, ShowWindowOptionTicksTheBoxOnlyForExactlyTrue) {
  struct Case {
    const char* ini;
    bool ticked;
  };
  const Case cases[] = {{"[system]\r\nshowwindow=true\r\n", true},
                        {"[SYSTEM]\r\nShowWindow=true\r\n", true},
                        {"[system]\r\nshowwindow=True\r\n", false},
                        {"[system]\r\nshowwindow=false\r\n", false},
                        {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteFile(dir / "sys.ini", c.ini);
    auto frm = Make();
    EXPECT_EQ(frm->showTipCheck()->isChecked(), c.ticked);
  }
}

TEST_F(MainWindowTest, StartHiddenOnlyForExactlyTrue) {
  struct Case {
    const char* hide;  // nullptr: no sys.ini
    bool hidden;
  };
  const Case cases[] = {{"true", true}, {"True", false}, {"TRUE", false}, {"false", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hide ? c.hide : "(no sys.ini)");
    if (c.hide)
      WriteFile(dir / "sys.ini", std::string("[system]\r\nhide=") + c.hide + "\r\n");
    else
      test::RemoveAll(dir / "sys.ini");
    auto frm = Make();
    frm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get(), kWait));
    timers.advance(Millis(499));
    EXPECT_TRUE(frm->isVisible());
    timers.advance(Millis(1));
    EXPECT_EQ(frm->isHidden(), c.hidden);
    EXPECT_EQ(timers.pending(), 0u);  // it runs once per start
    EXPECT_TRUE(tray->icon()->isVisible());
  }
}

TEST_F(MainWindowTest, HideButtonAndTrayShowTheWindowAgain) {
  auto frm = Make();
  ASSERT_NO_FATAL_FAILURE(ShowActive(*frm));
  frm->hideButton()->click();
  EXPECT_TRUE(frm->isHidden());
  EXPECT_TRUE(tray->icon()->isVisible());
  ASSERT_NO_FATAL_FAILURE(WaitUnmapped(*frm));

  // Tray menu "显示主界面".
  tray->showWindowAction()->trigger();
  EXPECT_TRUE(frm->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->isActiveWindow(); }, kWait));

  // A single click on the tray icon (all that D-Bus tray hosts pass on) and a double click show
  // the window; the right and the middle button do not.
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
    SCOPED_TRACE(reason);
    frm->hideButton()->click();
    ASSERT_NO_FATAL_FAILURE(WaitUnmapped(*frm));
    emit tray->icon()->activated(QSystemTrayIcon::Context);
    emit tray->icon()->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_TRUE(frm->isHidden());
    emit tray->icon()->activated(reason);
    EXPECT_TRUE(frm->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->isActiveWindow(); }, kWait));
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindowTest, EscapeHidesTheWindowWhereverTheFocusIs) {
  auto frm = Make();
  struct Case {
    const char* name;
    int tab;
    QWidget* widget;
  };
  const Case cases[] = {{"commandEdit", 0, frm->commandEdit()},
                        {"fileList", 1, frm->fileList()},
                        {"historyList", 2, frm->historyList()},
                        {"webSearchButton", 0, frm->webSearchButton()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frm->pages()->setCurrentIndex(c.tab);
    ASSERT_NO_FATAL_FAILURE(ShowActive(*frm));
    c.widget->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.widget->hasFocus(); }, kWait));
    Key("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->isHidden(); }, kWait));
    ASSERT_NO_FATAL_FAILURE(WaitUnmapped(*frm));
  }
  // Other keys pass on to the focused control unchanged.
  ASSERT_NO_FATAL_FAILURE(ShowActive(*frm));
  frm->pages()->setCurrentIndex(0);
  frm->commandEdit()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->commandEdit()->hasFocus(); }, kWait));
  ASSERT_EQ(test::RunProgram({"xdotool", "type", "--delay", "20", "ab"}), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->commandEdit()->text() == "ab"; }, kWait))
      << frm->commandEdit()->text().toStdString();
  EXPECT_TRUE(frm->isVisible());
  EXPECT_TRUE(boxes.boxes.empty());
}

// Speed buttons (the top row, the quick tools and the folder grid) never take the keyboard focus:
// after a click on a search the focus is still in the command box, and Space goes there instead
// of running the search again.
TEST_F(MainWindowTest, SpeedButtonsLeaveTheFocusWhereItWas) {
  test::RecordingPrograms opener({"xdg-open"});
  auto frm = Make();
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           frm->startMonitorButton(), frm->stopMonitorButton(), frm->settingsButton(), frm->hideButton(),
           frm->helpButton(), frm->exitButton(), frm->webSearchButton(), frm->fileSearchButton(),
           frm->googleSearchButton(), frm->translateButton(), frm->calculatorButton()})
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();

  ASSERT_NO_FATAL_FAILURE(ShowActive(*frm));
  frm->commandEdit()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->commandEdit()->hasFocus(); }, kWait));
  // A real click on "中文搜索", then Space and Enter.
  const QPoint at = frm->webSearchButton()->mapToGlobal(frm->webSearchButton()->rect().center());
  ASSERT_EQ(test::RunProgram(
                {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}),
            0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls().size() == 1; }, kWait));
  Key("space");
  Key("Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->commandEdit()->text() == " "; }, kWait))
      << frm->commandEdit()->text().toStdString();
  EXPECT_TRUE(frm->commandEdit()->hasFocus());
  EXPECT_EQ(opener.calls().size(), 1u);
  // The same for "停止监控" of the top row.
  const QPoint stop = frm->stopMonitorButton()->mapToGlobal(frm->stopMonitorButton()->rect().center());
  ASSERT_EQ(test::RunProgram(
                {"xdotool", "mousemove", std::to_string(stop.x()), std::to_string(stop.y()), "click", "1"}),
            0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->startMonitorButton()->isEnabled(); }, kWait));
  Key("space");
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->commandEdit()->text() == "  "; }, kWait));
  EXPECT_TRUE(frm->commandEdit()->hasFocus());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindowTest, ExitAsksFirstAndOnlyYesEnds) {
  struct Trigger {
    const char* name;
    void (*fire)(MainWindow&, TrayIcon&);
  };
  const Trigger triggers[] = {
      {"关闭", [](MainWindow& f, TrayIcon&) { f.exitButton()->click(); }},
      {"系统 > 退出", [](MainWindow& f, TrayIcon&) { f.quitAction()->trigger(); }},
      {"tray 退出", [](MainWindow&, TrayIcon& t) { t.quitAction()->trigger(); }},
  };
  for (const auto& t : triggers) {
    SCOPED_TRACE(t.name);
    auto frm = Make();
    frm->show();
    boxes.boxes.clear();

    boxes.confirmAnswers = {false};  // No: nothing changes
    t.fire(*frm, *tray);
    EXPECT_EQ(boxes.texts("confirm"), std::vector<std::string>{kExitQuestion});
    EXPECT_FALSE(frm->Terminated());
    EXPECT_TRUE(frm->isVisible());

    boxes.confirmAnswers = {true};  // Yes: the program ends
    t.fire(*frm, *tray);
    EXPECT_EQ(boxes.texts("confirm").size(), 2u);
    EXPECT_TRUE(frm->Terminated());
  }
}

TEST_F(MainWindowTest, CloseBoxEndsWithoutAQuestion) {
  auto frm = Make();
  ASSERT_NO_FATAL_FAILURE(ShowActive(*frm));
  // Alt+F4: the window manager asks the window to close, as its close box does.
  Key("alt+F4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->Terminated(); }, kWait));
  EXPECT_TRUE(frm->isHidden());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindowTest, AboutBoxNamesTheProgramAndItsVersion) {
  auto frm = Make();
  frm->aboutAction()->trigger();
  auto texts = boxes.texts("message");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Parvanel"), std::string::npos);
  EXPECT_NE(texts[0].find("1.1.0.0"), std::string::npos);
}

TEST_F(MainWindowTest, SetupButtonAndMenuShowTheSameWindowWithoutModality) {
  auto frm = Make();
  QWidget setup;
  frm->SetSettingsWindow(&setup);
  frm->settingsButton()->click();
  EXPECT_TRUE(setup.isVisible());
  EXPECT_FALSE(setup.isModal());
  setup.hide();
  frm->settingsAction()->trigger();
  EXPECT_TRUE(setup.isVisible());
}

TEST_F(MainWindowTest, StatusPanelsShowOneShortLineAndKeepTheWholeText) {
  auto frm = Make();
  // Many lines, far more than a panel can show.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
  frm->SetPanelText(1, big);
  EXPECT_EQ(frm->PanelText(1), big);
  QString shown = frm->Panel(1)->text();
  EXPECT_FALSE(shown.contains('\n'));
  EXPECT_FALSE(shown.contains('\r'));
  EXPECT_TRUE(shown.startsWith("line 0")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_LE(QFontMetrics(frm->Panel(1)->font()).horizontalAdvance(shown), 300);

  // A short text is shown as it is; markup is text, not formatting.
  frm->SetPanelText(3, "<b>CB错误</b>");
  EXPECT_EQ(frm->Panel(3)->text(), "<b>CB错误</b>");
  EXPECT_EQ(frm->Panel(3)->textFormat(), Qt::PlainText);
  frm->SetPanelText(2, "注册热键成功！Control+CapsLock");
  EXPECT_EQ(frm->Panel(2)->text(), "注册热键成功！Control+CapsLock");

  // Panels that do not exist are ignored.
  frm->SetPanelText(4, "x");
  frm->SetPanelText(-1, "x");
  EXPECT_EQ(frm->PanelText(4), "");
}

}  // namespace
}  // namespace pv
