// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clip/ui/linux/GlobalHotkey.h"
#include "platform/HotkeyTrigger.h"
#include "tests/clip/Child.h"
#include "tests/clip/GuiWaits.h"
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
    return {[&w](int i, const std::string& s) { w.SetPanelText(i, s); }, &w, w.commandEdit, appFolder};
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
  bool WaitLine(const std::string& line) { return pv::test::WaitForLine(*portal_, line, kWaitMs, &lines_); }
  // Waits for a line of another child's; every line read is kept in `seen`.
  static bool WaitLineOf(Child& child, std::vector<std::string>& seen, const std::string& line) {
    return pv::test::WaitForLine(child, line, kWaitMs, &seen);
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
  bool WaitFront(pv::test::TestWindow& w) { return pv::test::WaitFront(w, kWaitMs); }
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

TEST_F(PortalTest, ANoticeRepeatedForOneChordActsOnce) {
  // KDE's compositor sends Activated two or three times within some 30 ms for one chord while a
  // native Wayland window has the focus. On a clock of the test's own, that stands still while
  // the repeats arrive: one action. A chord a second later acts again.
  StartPortal({});
  pv::test::TestWindow w;
  GlobalHotkey hotkey(Host(w));
  RepeatFilter::Clock::time_point now{std::chrono::seconds(1000)};
  hotkey.SetClock([&now] { return now; });
  QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
  QSignalSpy handled(&hotkey, &GlobalHotkey::hotkeyHandled);
  hotkey.RegHotkey("Control", "CapsLock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
  ASSERT_TRUE(hotkey.Registered());
  const std::string text = "门户 one chord";
  Select(text);

  for (const char* token : {"token-a", "token-b", "token-c"}) {
    portal_->Write(std::string("activate MyKey ") + token + "\n");
    ASSERT_TRUE(WaitLine("activated"));
  }
  ASSERT_TRUE(WaitFront(w));
  ASSERT_TRUE(WaitClipboard(QString::fromStdString(text)));
  // The next chord, a second later: the notices of the first were all taken before it, in order.
  now += std::chrono::seconds(1);
  portal_->Write("activate MyKey token-d\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() >= 2; }, kWaitMs));
  EXPECT_EQ(handled.count(), 2);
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

TEST_F(PortalTest, TheSelectionHandedOverAfterTheWindowIsActiveIsTheOneCopied) {
  // An X11 program still owns an older PRIMARY; the text the user selected in a Wayland window
  // reaches PRIMARY only once the compositor sees an X11 window active, and then a moment later.
  StartPortal({});
  pv::test::TestWindow w;
  GlobalHotkey hotkey(Host(w));
  hotkey.SetHandOverWait(std::chrono::milliseconds(kWaitMs));
  QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
  QSignalSpy copied(&hotkey, &GlobalHotkey::selectionCopied);
  hotkey.RegHotkey("Control", "CapsLock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
  Select("older X11 text");
  portal_->Write("activate MyKey\n");
  ASSERT_TRUE(WaitFront(w));
  EXPECT_EQ(copied.count(), 0);  // nothing is taken before the hand-over
  const std::string text = "handed over late";
  Select(text);  // the hand-over
  ASSERT_TRUE(WaitClipboard(QString::fromStdString(text)));
  EXPECT_EQ(copied.count(), 1);
}

TEST_F(PortalTest, CapsLockIsAsItWasBeforeTheChord) {
  // A stand-in compositor with a Caps Lock of the usual keymap, which the hotkey's key turns over
  // as a real one does before the portal tells us. What our window's X server sees of the chord is
  // its Control key (the compositor keeps the Caps Lock for the shortcut).
  pv::test::TempDir runtime;
  pv::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
  struct Case {
    const char* what;
    bool locked;
    std::vector<std::string> before;  // steps before the portal's notice
    std::vector<std::string> after;   // steps once our window is in front
    bool turnedOver;                  // the chord turned the lock over: one tap puts it back
  };
  const Case cases[] = {
      {"quick chord from off: turned on at the press", false, {"press", "release"}, {}, true},
      {"quick chord from on: turned off at the release", true, {"press", "release"}, {}, true},
      {"held chord from off", false, {"ctrl-down", "press"}, {"release", "ctrl-up"}, true},
      {"held chord from on: turned off at the release, after the notice",
       true,
       {"ctrl-down", "press"},
       {"release", "ctrl-up"},
       true},
      {"a desktop that leaves the lock alone", false, {}, {}, false},
      {"a desktop that leaves the lock on alone", true, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    std::vector<std::string> seen;
    std::vector<std::string> argv{PV_FAKE_COMPOSITOR, "pv-test-wayland"};
    if (c.locked) argv.push_back("--locked");
    Child compositor(argv, Child::Options{true, true});
    ASSERT_TRUE(WaitLineOf(compositor, seen, "ready"));
    StartPortal({});
    pv::test::TestWindow w;
    {
      GlobalHotkey hotkey(Host(w));
      // The portal's notice may take long on a loaded machine: every change of the lock since
      // the chord began counts as the chord's (the rule's timing is tested in ClipRulesTest).
      hotkey.SetLockNoticeWindow(std::chrono::milliseconds(kWaitMs));
      QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
      QSignalSpy restored(&hotkey, &GlobalHotkey::lockRestored);
      hotkey.RegHotkey("Control", "CapsLock");
      ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
      ASSERT_TRUE(hotkey.Registered());
      ASSERT_TRUE(QTest::qWaitFor([&] { return hotkey.KeepsCompositorLock(); }, kWaitMs));
      EXPECT_TRUE(WaitLineOf(compositor, seen, "authenticated"));
      const std::string initial = c.locked ? "caps on" : "caps off";
      const std::string other = c.locked ? "caps off" : "caps on";
      auto step = [&](const std::string& s) {
        if (s == "press" || s == "release") {
          compositor.Write(s + "\n");
          // The press of an unlocked key, and the release of a locked one, change the lock.
          if ((s == "press") != c.locked) {
            ASSERT_TRUE(WaitLineOf(compositor, seen, other));
          }
        } else {
          ASSERT_EQ(pv::test::RunProgram({"xdotool", s == "ctrl-down" ? "keydown" : "keyup", "Control_L"}),
                    0);
        }
      };
      for (const auto& s : c.before) step(s);
      portal_->Write("activate MyKey\n");
      ASSERT_TRUE(WaitFront(w));
      // While the chord is held nothing is pressed.
      if (!c.after.empty()) {
        EXPECT_EQ(restored.count(), 0);
      }
      for (const auto& s : c.after) step(s);
      auto lastState = [&] {
        while (auto l = compositor.TryLine()) seen.push_back(*l);
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
          if (it->rfind("caps ", 0) == 0) return *it;
        return initial;
      };
      if (c.turnedOver) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return restored.count() == 1; }, kWaitMs));
        // Released, pressed and released: the lock is back as it was.
        ASSERT_TRUE(WaitLineOf(compositor, seen, "fake 58 0"));
        ASSERT_TRUE(WaitLineOf(compositor, seen, "fake 58 1"));
        ASSERT_TRUE(WaitLineOf(compositor, seen, "fake 58 0"));
      }
      // The compositor tells the lock's change after the line of the key that made it, so the
      // state after the last tap may still be on its way.
      EXPECT_TRUE(QTest::qWaitFor([&] { return lastState() == initial; }, kWaitMs))
          << "the lock is " << lastState();
      EXPECT_EQ(restored.count(), c.turnedOver ? 1 : 0);
    }
    children_.clear();
    ASSERT_TRUE(QTest::qWaitFor([] { return !PortalOnBus(); }, kWaitMs));
  }
}

}  // namespace
