// SPDX-License-Identifier: GPL-3.0-or-later
// The whole start-up sequence with its real event loop, timers and message boxes seam.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>

#include "app/Application.h"
#include "app/TerminationSignals.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using test::ScriptedDialogs;
using test::TempDir;
using test::WriteFile;

// Runs fn when watched receives an event of the given type.
class OnEvent : public QObject {
 public:
  OnEvent(QObject* watched, QEvent::Type type, std::function<void()> fn) : type_(type), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_) fn_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> fn_;
};

// Ends a loop that would otherwise hang the test binary.
class LoopDeadline {
 public:
  LoopDeadline() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      expired_ = true;
      QCoreApplication::exit(99);
    });
    timer_.start(20000);
  }
  bool expired() const { return expired_; }

 private:
  QTimer timer_;
  bool expired_ = false;
};

TEST(ApplicationTest, RunsUntilExitIsConfirmedThenDestroysTheMainWindow) {
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  std::shared_ptr<const std::vector<std::string>> log;
  {
    Application app(dir.path());
    ScriptedDialogs boxes;
    log = app.Parts().StepLog();
    EXPECT_EQ(log->back(), "StartStartHiddenTimer");
    EXPECT_FALSE(app.MainForm().isVisible());  // the event loop shows it
    // The visual style was applied to the application.
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(ApplicationFolder(), dir.path() + "/");

    bool visibleInLoop = false;
    QTimer::singleShot(0, [&] {
      visibleInLoop = app.MainForm().isVisible();
      boxes.confirmAnswers = {false, true};
      app.Tray().quitAction()->trigger();    // No: keeps running
      app.MainForm().exitButton()->click();  // Yes: the loop ends
    });
    LoopDeadline deadline;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(deadline.expired());
    EXPECT_TRUE(visibleInLoop);
    EXPECT_EQ(boxes.texts("confirm").size(), 2u);
    EXPECT_EQ(log->back(), "StartStartHiddenTimer");  // nothing destroyed yet
  }
  EXPECT_EQ(log->back(), "UnregisterHotkey");
}

TEST(ApplicationTest, StartHiddenHidesAboutHalfASecondAfterStart) {
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  WriteFile(dir / "sys.ini", "[system]\r\nhide=true\r\n");
  Application app(dir.path());
  ScriptedDialogs boxes;
  MainWindow& frm = app.MainForm();
  bool sawShow = false;
  OnEvent onShow(&frm, QEvent::Show, [&] { sawShow = true; });
  // Shown by the loop first, then hidden by Timer1.
  OnEvent onHide(&frm, QEvent::Hide, [&] { QCoreApplication::exit(0); });
  LoopDeadline deadline;
  EXPECT_EQ(app.Run(), 0);
  ASSERT_FALSE(deadline.expired());
  EXPECT_TRUE(sawShow);
  EXPECT_TRUE(frm.isHidden());
  EXPECT_TRUE(app.Tray().icon()->isVisible());
  EXPECT_FALSE(frm.Terminated());
}

TEST(ApplicationTest, ScreenshotIsSavedOnceTheWindowIsPainted) {
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  const std::string file = dir / "shot.png";
  setenv("PV_SCREENSHOT", file.c_str(), 1);
  {
    Application app(dir.path());
    ScriptedDialogs boxes;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (test::Exists(file) && QImage(QString::fromStdString(file)).width() > 0) QCoreApplication::exit(0);
    });
    check.start(20);
    LoopDeadline deadline;
    EXPECT_EQ(app.Run(), 0);
    ASSERT_FALSE(deadline.expired());
    QImage shot(QString::fromStdString(file));
    // The whole window: menu bar, client area and status bar.
    EXPECT_EQ(shot.size(), app.MainForm().size() * app.MainForm().devicePixelRatio());
    EXPECT_EQ(shot.height(), app.MainForm().menuBar()->height() + 427);
  }
  unsetenv("PV_SCREENSHOT");
}

TEST(ApplicationTest, TerminationSignalEndsTheLoopAndRunsTheDestructionSteps) {
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  std::shared_ptr<const std::vector<std::string>> log;
  {
    EndEventLoopOnTerminationSignals();
    Application app(dir.path());
    ScriptedDialogs boxes;
    log = app.Parts().StepLog();
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    LoopDeadline deadline;
    EXPECT_EQ(app.Run(), 0);
    ASSERT_FALSE(deadline.expired());
    EXPECT_TRUE(TerminationRequested());
    EXPECT_TRUE(boxes.boxes.empty());  // no question: the session is ending
  }
  TerminationHandled();  // (the process goes on with the next test)
  EXPECT_EQ(log->back(), "UnregisterHotkey");
}

// Qt's own dialogs speak Chinese in the program whatever the locale: its translation is loaded
// at start-up and given up with the application.
TEST(ApplicationTest, QtsChineseTextsAreLoadedWhateverTheLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ASSERT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  {
    Application app(dir.path());
    ScriptedDialogs boxes;
    EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "&Yes").startsWith("是"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
  }
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
  QLocale::setDefault(before);
}

// Under a window manager: the settings dialog first shows centred over the main window wherever
// that stands, and Esc does not close it (nor hide the main window behind it).
TEST(ApplicationTest, SettingsDialogShowsOverTheMainWindowAndStaysOnEscape) {
  test::CurrentXServer().StartWindowManager();
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  Application app(dir.path());
  ScriptedDialogs boxes;
  MainWindow& frm = app.MainForm();
  frm.move(30, 40);
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.isActiveWindow(); }));
  const QPoint mainCentre = frm.frameGeometry().center();
  const QPoint screenCentre = frm.screen()->availableGeometry().center();
  ASSERT_GT((mainCentre - screenCentre).manhattanLength(), 200) << "the main window is not off-centre";

  QTest::mouseClick(frm.settingsButton(), Qt::LeftButton);
  QWidget* setup = app.SetupForm();
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));
  ASSERT_TRUE(QTest::qWaitFor([&] { return setup->isActiveWindow(); }));
  // Qt centres the dialog's client area over the main window's, allowing for the title bar and
  // border: the frames' centres may differ by up to those (10 and 40 px).
  const QPoint off = setup->frameGeometry().center() - mainCentre;
  EXPECT_LE(std::abs(off.x()), 10) << off.x();
  EXPECT_LE(std::abs(off.y()), 40) << off.y();

  // Esc, then a key that shows it has been dealt with: the dialog and the main window stay.
  auto* combo = setup->findChild<QComboBox*>("hotkeyCombo");
  ASSERT_NE(combo, nullptr);
  combo->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->lineEdit()->hasFocus(); }));
  combo->lineEdit()->end(false);
  ASSERT_EQ(test::RunProgram({"xdotool", "key", "--clearmodifiers", "Escape", "x"}), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentText().endsWith("x"); }))
      << combo->currentText().toStdString();
  EXPECT_TRUE(setup->isVisible());
  EXPECT_TRUE(frm.isVisible());
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace pv
