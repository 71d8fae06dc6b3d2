// SPDX-License-Identifier: GPL-3.0-or-later
// The program in a Wayland session: a real compositor (weston, drawn into a private Xvfb by its
// X11 backend) with and without XWayland, and the whole application started in it with the
// command line the program gives the toolkit. One test per process: each makes its own
// QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "clip/ui/linux/GlobalHotkey.h"
#include "platform/HotkeyTrigger.h"
#include "platform/Session.h"
#include "tests/clip/Child.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using test::ScopedEnv;
using test::TempDir;

constexpr int kWaitMs = 20000;
constexpr const char* kSocket = "pv-wayland";

// weston with its X11 backend on the current DISPLAY, its socket in $XDG_RUNTIME_DIR.
class Weston {
 public:
  Weston(const std::string& runtime, bool xwayland) {
    const std::string log = runtime + "/weston.log";
    std::vector<std::string> argv{"weston",      "--backend=x11-backend.so",         "--use-pixman",
                                  "--no-config", std::string("--socket=") + kSocket, "--idle-time=0",
                                  "--log=" + log};
    if (xwayland) argv.push_back("--xwayland");
    child_ = std::make_unique<test::Child>(argv);
    ready_ = test::WaitFor(
        [&] {
          if (!test::Exists(runtime + "/" + kSocket)) return false;
          if (!xwayland) return true;
          // "xserver listening on display :N"
          const std::string text = test::Exists(log) ? test::ReadFile(log) : "";
          const std::string mark = "xserver listening on display ";
          auto at = text.find(mark);
          if (at == std::string::npos) return false;
          auto end = text.find_first_not_of(":0123456789", at + mark.size());
          if (end == std::string::npos) return false;
          xDisplay_ = text.substr(at + mark.size(), end - at - mark.size());
          return xDisplay_.size() > 1;
        },
        std::chrono::milliseconds(kWaitMs));
  }
  bool ready() const { return ready_; }
  const std::string& xDisplay() const { return xDisplay_; }

 private:
  std::unique_ptr<test::Child> child_;
  bool ready_ = false;
  std::string xDisplay_;
};

// argv for QApplication, kept alive with it.
class Argv {
 public:
  explicit Argv(std::vector<std::string> args) : args_(std::move(args)) {
    for (auto& a : args_) ptrs_.push_back(a.data());
    ptrs_.push_back(nullptr);
    argc_ = static_cast<int>(args_.size());
  }
  int& argc() { return argc_; }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> ptrs_;
  int argc_ = 0;
};

class WaylandSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(app_ / "ext.ini", "PDF\r\n");
    test::MakeDirs(home_ / "watched");
    test::WriteFile(app_ / "dir.ini", home_ / "watched" + "\r\n");
  }

  TempDir home_, runtime_, app_;
  ScopedEnv homeEnv_{"HOME", home_.path()};
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  ScopedEnv configEnv_{"XDG_CONFIG_HOME", nullptr};
  // No session bus, so no portal: what a desktop without GlobalShortcuts offers.
  ScopedEnv busEnv_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pv-no-bus"};
  test::XServer x_;  // the screen weston draws into
};

TEST_F(WaylandSessionTest, WithXWaylandTheWindowRunsThroughItAndTheXGrabIsNoHotkey) {
  Weston weston(runtime_.path(), true);
  ASSERT_TRUE(weston.ready());
  ScopedEnv wayland("WAYLAND_DISPLAY", kSocket);
  ScopedEnv display("DISPLAY", weston.xDisplay());
  ScopedEnv platform("QT_QPA_PLATFORM", nullptr);

  Argv args(ToolkitArguments({"Parvanel"}, DetectSession()));
  QApplication qapp(args.argc(), args.argv());
  // Qt's Wayland platform is installed, yet the window goes through XWayland.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  {
    test::ScriptedDialogs boxes;
    Application a(app_.path());
    MainWindow& main = a.MainForm();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.PanelText(2).empty(); }, kWaitMs));
    // XWayland accepted the root-window grab, but it sees keys only while an X11 window has the
    // focus: panel 2 does not call that a registered hotkey.
    EXPECT_TRUE(a.Parts().Hotkey()->Grabbed());
    EXPECT_FALSE(a.Parts().Hotkey()->Registered());
    EXPECT_EQ(main.PanelText(2), "注册热键失败！");
    EXPECT_EQ(main.PanelText(3), "");  // the clipboard watch runs through XWayland

    // The trigger command reaches it in this session.
    main.hide();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, kWaitMs));
    std::string message;
    ASSERT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Told) << message;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return main.isVisible() && main.windowHandle()->isExposed(); }, kWaitMs));
  }
}

TEST_F(WaylandSessionTest, WithoutXWaylandTheWaylandPlatformRunsAndTheX11ServicesSayTheyAreMissing) {
  Weston weston(runtime_.path(), false);
  ASSERT_TRUE(weston.ready());
  ScopedEnv wayland("WAYLAND_DISPLAY", kSocket);
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv platform("QT_QPA_PLATFORM", nullptr);

  Argv args(ToolkitArguments({"Parvanel"}, DetectSession()));
  QApplication qapp(args.argc(), args.argv());
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
  {
    test::ScriptedDialogs boxes;
    Application a(app_.path());
    MainWindow& main = a.MainForm();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.PanelText(2).empty(); }, kWaitMs));
    EXPECT_FALSE(a.Parts().Hotkey()->Grabbed());
    EXPECT_EQ(main.PanelText(2), "注册热键失败！");
    EXPECT_EQ(main.PanelText(3), "剪贴板错误");
    EXPECT_TRUE(a.Parts().Hotkey()->TriggerListening());
  }
}

}  // namespace
}  // namespace pv
