// SPDX-License-Identifier: GPL-3.0-or-later
// The global hotkey against a real X server with a window manager: key presses from xdotool, a
// second X client holding a selection, and competing grabs.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clip/HotkeyRules.h"
#include "clip/ui/ClipboardViewer.h"
#include "clip/ui/linux/GlobalHotkey.h"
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

// Whether the Caps Lock lock is on, asked over a connection of the test's own.
bool CapsLockOn() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  auto* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, it.data->root), nullptr);
  bool on = p && (p->mask & XCB_MOD_MASK_LOCK);
  std::free(p);
  xcb_disconnect(c);
  return on;
}

void Press(const std::string& keys) { ASSERT_EQ(pv::test::RunProgram({"xdotool", "key", keys}), 0) << keys; }

class HotkeyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { pv::test::CurrentXServer().StartWindowManager(); }

  HotkeyHost Host(pv::test::TestWindow& w) {
    return {[&w](int i, const std::string& s) { w.SetPanelText(i, s); }, &w, w.commandEdit, {}};
  }
  void TearDown() override { children_.clear(); }

  // Starts the editor helper holding `text`, all selected, and waits until it has the focus.
  Child& Editor(const std::string& text) {
    children_.push_back(std::make_unique<Child>(std::vector<std::string>{PV_CLIP_HELPER, "editor", text},
                                                Child::Options{true, true}));
    Child& e = *children_.back();
    auto ready = e.ReadLine(std::chrono::milliseconds(kWaitMs));
    EXPECT_TRUE(ready && ready->rfind("ready ", 0) == 0);
    editorId_ = ready ? ready->substr(6) : "";
    EXPECT_TRUE(WaitFor(e, "focus"));
    return e;
  }
  // Gives the editor the focus and a new selection. The window manager may still be busy
  // focusing a window we have just shown, so the activation is repeated until it holds.
  void FocusEditor(Child& e, const std::string& text) {
    e.Write("select " + text + "\n");
    ASSERT_TRUE(WaitFor(e, "selected"));
    bool focused = false;
    for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
      ASSERT_EQ(pv::test::RunProgram({"xdotool", "windowactivate", "--sync", editorId_}), 0);
      focused = QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 1000);
    }
    ASSERT_TRUE(focused);
  }
  bool WaitFor(Child& child, const std::string& line) { return pv::test::WaitForLine(child, line, kWaitMs); }
  bool WaitFront(pv::test::TestWindow& w) { return pv::test::WaitFront(w, kWaitMs); }

  std::vector<std::unique_ptr<Child>> children_;
  std::string editorId_;
};

TEST_F(HotkeyTest, RegistrationFindAndASecondCopy) {
  pv::test::ScriptedDialogs dialogs;
  pv::test::TestWindow first, second;
  // A name no other test has added yet: atoms live as long as the X server.
  const std::string name = "PvTestKeyRegistration";
  GlobalHotkey a(Host(first), nullptr, {}, name);
  a.FindHotkey();
  a.RegHotkey("Control", "CapsLock");
  EXPECT_EQ(first.Panel(2), kRegistered);
  EXPECT_TRUE(a.Registered());
  a.FindHotkey();

  // A second copy of the program (its own X connection) cannot have the key; its atom query
  // still finds the name, which the first copy added.
  GlobalHotkey b(Host(second), nullptr, {}, name);
  b.RegHotkey("Control", "CapsLock");
  EXPECT_EQ(second.Panel(2), kRefused);
  EXPECT_FALSE(b.Registered());
  b.FindHotkey();
  EXPECT_EQ(dialogs.texts("message"),
            (std::vector<std::string>{"key can not found", "key found", "key found"}));

  // Once the first copy lets go, the key is free again.
  a.DeleteHotkey();
  EXPECT_FALSE(a.Registered());
  b.RegHotkey("Control", "CapsLock");
  EXPECT_EQ(second.Panel(2), kRegistered);
  EXPECT_TRUE(dialogs.texts("error").empty());
}

TEST_F(HotkeyTest, AKeyStateHeldElsewhereFailsTheWholeRegistration) {
  pv::test::TestWindow w;
  // Another client holds only Control+Lock+Caps Lock.
  auto other = std::make_unique<Child>(
      std::vector<std::string>{PV_CLIP_HELPER, "grab", std::to_string(kModControl | kModLock)},
      Child::Options{true, true});
  ASSERT_EQ(other->ReadLine(std::chrono::milliseconds(kWaitMs)).value_or(""), "grabbed");
  GlobalHotkey hotkey(Host(w), nullptr, {}, "PvTestKeyPartial");
  EXPECT_FALSE(hotkey.RegHotkey("Control", "CapsLock"));
  EXPECT_EQ(w.Panel(2), kRefused);
  // The three states that were granted have been given back: a third client gets all four.
  other.reset();
  Child third({PV_CLIP_HELPER, "grab", std::to_string(kModControl), std::to_string(kModControl | kModLock),
               std::to_string(kModControl | kModMod2), std::to_string(kModControl | kModLock | kModMod2)},
              Child::Options{true, true});
  EXPECT_EQ(third.ReadLine(std::chrono::milliseconds(kWaitMs)).value_or(""), "grabbed");
}

TEST_F(HotkeyTest, NoDisplayFailsTheRegistration) {
  pv::test::ScriptedDialogs dialogs;
  pv::test::TestWindow w;
  GlobalHotkey hotkey(Host(w), nullptr, ":999");
  EXPECT_FALSE(hotkey.RegHotkey("Control", "CapsLock"));
  EXPECT_EQ(w.Panel(2), kRefused);
  hotkey.FindHotkey();
  EXPECT_EQ(dialogs.texts("message"), (std::vector<std::string>{"key can not found"}));
  hotkey.DeleteHotkey();  // harmless without a registration
}

class HotkeyInUseTest : public HotkeyTest {
 protected:
  void SetUp() override {
    viewer_ = std::make_unique<ClipboardViewer>(
        ClipViewerWidgets{[this](int i, const std::string& s) { win_.SetPanelText(i, s); }, win_.historyList,
                          win_.clipboardPicture});
    ASSERT_TRUE(viewer_->Join());
    hotkey_ = std::make_unique<GlobalHotkey>(Host(win_));
    ASSERT_TRUE(hotkey_->RegHotkey("Control", "CapsLock"));
  }
  void TearDown() override {
    hotkey_.reset();
    viewer_.reset();
    HotkeyTest::TearDown();
  }
  bool WaitCurrent(const std::string& text) {
    return QTest::qWaitFor([&] { return viewer_->CurrentText() == text; }, kWaitMs);
  }

  pv::test::ScriptedDialogs dialogs_;
  pv::test::TestWindow win_;
  std::unique_ptr<ClipboardViewer> viewer_;
  std::unique_ptr<GlobalHotkey> hotkey_;
};

TEST_F(HotkeyInUseTest, HiddenWindowComesForwardWithTheSelectionCopied) {
  Editor("hotkey selection one");
  ASSERT_FALSE(win_.isVisible());
  bool lock = CapsLockOn();
  QSignalSpy handled(hotkey_.get(), &GlobalHotkey::hotkeyHandled);
  Press("ctrl+Caps_Lock");
  ASSERT_TRUE(WaitFront(win_));
  ASSERT_TRUE(WaitCurrent("hotkey selection one"));
  EXPECT_EQ(win_.LastLine(), "hotkey selection one");
  EXPECT_EQ(handled.count(), 1);
  EXPECT_EQ(CapsLockOn(), lock);                    // the chord's Caps Lock press did not toggle the lock
  EXPECT_TRUE(win_.commandEdit->text().isEmpty());  // the copy went to the editor, not to us
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(HotkeyInUseTest, WindowBehindAnotherComesToTheFront) {
  Child& editor = Editor("x");
  win_.show();
  win_.other->setFocus();
  Press("Caps_Lock");  // the lock on this time: the grab covers it, and it stays on
  ASSERT_TRUE(QTest::qWaitFor(CapsLockOn, kWaitMs));
  for (const std::string text : {"behind one", "behind two"}) {
    SCOPED_TRACE(text);
    FocusEditor(editor, text);
    ASSERT_NE(QApplication::activeWindow(), &win_);
    Press("ctrl+Caps_Lock");
    ASSERT_TRUE(WaitFront(win_));
    ASSERT_TRUE(WaitCurrent(text));
    EXPECT_TRUE(CapsLockOn());
  }
  Press("Caps_Lock");
  EXPECT_TRUE(QTest::qWaitFor([] { return !CapsLockOn(); }, kWaitMs));
  EXPECT_EQ(win_.historyList->count(), 2);
}

TEST_F(HotkeyInUseTest, ModalDialogKeepsTheFocusWithoutAnErrorBox) {
  Child& editor = Editor("x");
  win_.show();
  QDialog dialog(&win_);
  auto* field = new QLineEdit(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(field);
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  FocusEditor(editor, "under a dialog");
  Press("ctrl+Caps_Lock");
  ASSERT_TRUE(WaitCurrent("under a dialog"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }, kWaitMs));
  EXPECT_TRUE(win_.isVisible());
  EXPECT_NE(QApplication::focusWidget(), win_.commandEdit);
  EXPECT_TRUE(dialogs_.texts("error").empty());
  dialog.close();
}

}  // namespace
