// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon as today's desktops show it: a StatusNotifier item on the session bus, driven by a
// stand-in tray (fake_tray_host.py) on a private bus. Such trays pass on single clicks only, and
// show the menu themselves from its D-Bus description.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/Application.h"
#include "tests/clip/Child.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using test::Child;
using test::TempDir;
using test::WriteFile;

constexpr int kWaitMs = 15000;
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::CurrentXServer().StartWindowManager(); }

  void SetUp() override {
    // Only ever on a bus of the test's own: the desktop's real tray must never see this item.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcher).value())
        << "a tray is on this session bus: run the test under dbus-run-session";
    test::MakeDirs(app / "watched");
    WriteFile(app / "ext.ini", "PDF\r\n");
    WriteFile(app / "dir.ini", app / "watched" + "\r\n");
    // The tray is on the bus before the program asks for one, as on a desktop.
    host = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", PV_FAKE_TRAY_HOST},
                                   Child::Options{true, true});
    ASSERT_TRUE(WaitLine("ready"));
  }

  // Waits for the given line of the tray's (the event loop runs meanwhile, so the tray's calls
  // into the program are answered); a line "error ..." ends the wait.
  bool WaitLine(const std::string& line, std::string* seen = nullptr) {
    std::string last;
    const bool got = QTest::qWaitFor(
        [&] {
          while (auto l = host->TryLine()) {
            last = *l;
            if (last.rfind(line, 0) == 0 || last.rfind("error", 0) == 0) return true;
          }
          return false;
        },
        kWaitMs);
    if (seen) *seen = last;
    return got && last.rfind(line, 0) == 0;
  }
  bool Command(const std::string& command, const std::string& answer, std::string* seen = nullptr) {
    host->Write(command + "\n");
    return WaitLine(answer, seen);
  }
  static void WaitHidden(MainWindow& main) {
    main.hideButton()->click();
    ASSERT_TRUE(main.isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, kWaitMs));
  }
  static bool WaitShown(MainWindow& main) {
    return QTest::qWaitFor([&] { return main.isVisible() && main.isActiveWindow(); }, kWaitMs);
  }

  TempDir app;
  test::ScriptedDialogs boxes;
  std::unique_ptr<Child> host;
};

TEST_F(TrayTest, ASingleClickAndTheMenuOverTheBusBringTheWindowBack) {
  Application a(app.path());
  MainWindow& main = a.MainForm();
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitMs));
  // The icon registers with the desktop's tray.
  ASSERT_TRUE(WaitLine("registered"));

  // A single click on the icon shows the hidden window and brings it to the front.
  ASSERT_NO_FATAL_FAILURE(WaitHidden(main));
  std::string seen;
  ASSERT_TRUE(Command("activate", "activated", &seen)) << seen;
  EXPECT_TRUE(WaitShown(main));

  // The tray reads the menu from the bus, and its "显示主界面" shows the window.
  ASSERT_TRUE(Command("menu", "menu", &seen)) << seen;
  EXPECT_EQ(seen, "menu 显示主界面|退出");
  ASSERT_NO_FATAL_FAILURE(WaitHidden(main));
  ASSERT_TRUE(Command("click 显示主界面", "clicked", &seen)) << seen;
  EXPECT_TRUE(WaitShown(main));
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace pv
