// The hotkey of a Wayland session: registration through a stand-in for the desktop portal's
// GlobalShortcuts interface on a private session bus (the test runs under dbus-run-session), and
// the PRIMARY selection copied when the portal or the trigger command fires. The window runs on
// a real X server (as it does through XWayland); WAYLAND_DISPLAY makes it a Wayland session.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clip/ui/GlobalHotkey.h"
#include "platform/HotkeyTrigger.h"
#include "tests/clip/Child.h"
#include "tests/clip/TestWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

using namespace pv::clip;
using pv::test::Child;

namespace {

constexpr int kWaitMs = 15000;
const std::string kRegistered = "注册热键成功！Control+CapsLock";
const std::string kRefused = "注册热键失败！";
const QString kPortalName = QStringLiteral("org.freedesktop.portal.Desktop");

bool PortalOnBus() {
  auto* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(kPortalName).value();
}

// A text property of a window, read over a connection of the test's own.
std::string WindowProperty(std::uint32_t window, const std::string& name) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  std::string value;
  auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, name.size(), name.c_str()), nullptr);
  if (a && a->atom != XCB_ATOM_NONE) {
    auto* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, a->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (p)
      value.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
    std::free(p);
  }
  std::free(a);
  xcb_disconnect(c);
  return value;
}

class PortalTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { pv::test::CurrentXServer().StartWindowManager(); }

  void SetUp() override {
    // Only ever on a bus of the test's own: a real portal must never see these calls.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(QTest::qWaitFor([] { return !PortalOnBus(); }, kWaitMs))
        << "a portal is on this session bus: run the test under dbus-run-session";
  }
  void TearDown() override {
    children_.clear();
    // The stand-in's name is gone before the next test looks at the bus.
    EXPECT_TRUE(QTest::qWaitFor([] { return !PortalOnBus(); }, kWaitMs));
  }

  HotkeyHost Host(pv::test::TestWindow& w, const std::string& appFolder = {}) {
    return {[&w](int i, const std::string& s) { w.SetPanelText(i, s); }, &w, w.edtCommand, appFolder};
  }
  // Starts the stand-in portal with the given switches and waits until it owns its name.
  Child& StartPortal(const std::vector<std::string>& switches) {
    std::vector<std::string> argv{"/usr/bin/python3", PV_FAKE_PORTAL};
    argv.insert(argv.end(), switches.begin(), switches.end());
    children_.push_back(std::make_unique<Child>(argv, Child::Options{true, true}));
    portal_ = children_.back().get();
    EXPECT_TRUE(WaitLine("ready"));
    return *portal_;
  }
  // Waits for a line of the portal's; every line read is kept in lines_.
  bool WaitLine(const std::string& line) {
    return QTest::qWaitFor(
        [&] {
          while (auto l = portal_->TryLine()) {
            lines_.push_back(*l);
            if (*l == line) return true;
          }
          return false;
        },
        kWaitMs);
  }
  bool Saw(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // Owns PRIMARY with `text`, as a program does whose text the user has selected.
  void Select(const std::string& text) {
    pv::test::WriteFile(dir_ / "selection.txt", text);
    children_.push_back(std::make_unique<Child>(
        std::vector<std::string>{"xclip", "-selection", "primary", "-quiet", "-i", dir_ / "selection.txt"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return QGuiApplication::clipboard()->text(QClipboard::Selection) == QString::fromStdString(text);
        },
        kWaitMs));
  }
  bool WaitFront(pv::test::TestWindow& w) {
    return QTest::qWaitFor(
        [&] {
          return w.isVisible() && QApplication::activeWindow() == &w &&
                 QApplication::focusWidget() == w.edtCommand;
        },
        kWaitMs);
  }
  static bool WaitClipboard(const QString& text) {
    return QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == text; }, kWaitMs);
  }

  pv::test::ScopedEnv wayland_{"WAYLAND_DISPLAY", "pv-test-wayland"};
  pv::test::ScriptedDialogs dialogs_;
  pv::test::TempDir dir_;
  std::vector<std::unique_ptr<Child>> children_;
  Child* portal_ = nullptr;
  std::vector<std::string> lines_;
};

TEST_F(PortalTest, RegistrationSaysWhatThePortalAnswered) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    bool registered;
    bool bound;  // BindShortcuts was called
  };
  const Case cases[] = {
      {"bound with BindShortcuts", {}, true, true},
      {"a binding of an earlier session is bound again", {"--remembered"}, true, true},
      {"Plasma 5.27: registered from CreateSession, no settings opened", {"--plasma"}, true, false},
      {"the user refused", {"--refuse"}, false, true},
      {"bound, but not listed", {"--unlisted"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    StartPortal(c.switches);
    pv::test::TestWindow w;
    {
      GlobalHotkey hotkey(Host(w));
      QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
      hotkey.RegHotkey("Control", "CapsLock");
      EXPECT_TRUE(hotkey.WaylandSession());
      EXPECT_EQ(w.Panel(2), "");  // nothing is claimed before the portal has answered
      ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
      EXPECT_EQ(finished.at(0).at(0).toBool(), c.registered);
      EXPECT_EQ(w.Panel(2), c.registered ? kRegistered : kRefused);
      EXPECT_EQ(hotkey.Registered(), c.registered);
      // The X grab that XWayland would accept is no registration of its own; once the portal
      // has the key it is let go.
      EXPECT_EQ(hotkey.Grabbed(), !c.registered);
      WaitLine(c.bound ? "BindShortcuts MyKey" : "ListShortcuts");
      EXPECT_TRUE(Saw("Register parvanel"));
      EXPECT_TRUE(Saw("CreateSession token=parvanel shortcuts=MyKey:CTRL+Caps_Lock"));
      EXPECT_TRUE(Saw("ListShortcuts"));
      EXPECT_EQ(Saw("BindShortcuts MyKey"), c.bound);
      hotkey.DeleteHotkey();
      EXPECT_TRUE(WaitLine("SessionClosed"));
      EXPECT_FALSE(Saw("SettingsOpened"));
    }
    children_.clear();
    ASSERT_TRUE(QTest::qWaitFor([] { return !PortalOnBus(); }, kWaitMs));
  }
}

TEST_F(PortalTest, WithoutAPortalTheXGrabAloneIsNoRegistration) {
  pv::test::TestWindow w;
  GlobalHotkey hotkey(Host(w));
  QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
  hotkey.RegHotkey("Control", "CapsLock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
  EXPECT_TRUE(hotkey.Grabbed());  // the X server took the grab...
  EXPECT_FALSE(hotkey.Registered());
  EXPECT_EQ(w.Panel(2), kRefused);  // ...but in a Wayland session that is not a working hotkey
}

TEST_F(PortalTest, ActivatedShowsTheWindowWithTheSelectionOnTheClipboard) {
  StartPortal({});
  pv::test::TestWindow w;
  GlobalHotkey hotkey(Host(w));
  QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
  QSignalSpy handled(&hotkey, &GlobalHotkey::hotkeyHandled);
  QSignalSpy copied(&hotkey, &GlobalHotkey::selectionCopied);
  hotkey.RegHotkey("Control", "CapsLock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
  ASSERT_TRUE(hotkey.Registered());
  const std::string text = "门户 selection one";
  Select(text);
  ASSERT_FALSE(w.isVisible());

  // Another program's shortcut is none of ours.
  portal_->Write("activate OtherKey\n");
  ASSERT_TRUE(WaitLine("activated"));
  lines_.clear();
  portal_->Write("activate MyKey token-42\n");
  ASSERT_TRUE(WaitLine("activated"));
  ASSERT_TRUE(WaitFront(w));
  ASSERT_TRUE(WaitClipboard(QString::fromStdString(text)));
  EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
  EXPECT_EQ(copied.count(), 1);
  EXPECT_EQ(handled.count(), 1);
  // The desktop's activation token went to the window manager with the window.
  EXPECT_EQ(WindowProperty(static_cast<std::uint32_t>(w.winId()), "_NET_STARTUP_ID"), "token-42");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(PortalTest, TheTriggerCommandCopiesTheSelectionToo) {
  // No portal at all (GNOME 43, wlroots desktops): the key bound to `Parvanel --hotkey` in the
  // desktop's settings does the same.
  pv::test::TempDir app;
  pv::test::TestWindow w;
  GlobalHotkey hotkey(Host(w, app.path()));
  QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
  hotkey.RegHotkey("Control", "CapsLock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
  EXPECT_EQ(w.Panel(2), kRefused);
  ASSERT_TRUE(hotkey.TriggerListening());
  for (const std::string text : {"命令 selection one", "命令 selection two"}) {
    SCOPED_TRACE(text);
    children_.clear();
    Select(text);
    w.hide();
    // As a user's later key press would find it: the toolkit has seen the window go.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, kWaitMs));
    std::string message;
    ASSERT_EQ(pv::SendTrigger(app.path(), &message), pv::TriggerResult::Told) << message;
    ASSERT_TRUE(WaitFront(w));
    ASSERT_TRUE(WaitClipboard(QString::fromStdString(text)));
  }
  hotkey.DeleteHotkey();
  std::string message;
  EXPECT_EQ(pv::SendTrigger(app.path(), &message), pv::TriggerResult::NoneRunning);
}

}  // namespace
