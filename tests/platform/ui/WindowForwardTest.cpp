// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing a window forward, under a real X server with a window manager: what every caller (the
// hotkey, the tray icon, the settings button, a second start) relies on. The window ends up
// shown, not minimised and active, with the focus where the rule says: in a modal dialog of ours
// that blocks it, else in the focus target when that can take it, else where it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "platform/ui/WindowForward.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

constexpr int kWait = 10000;

struct Window : QWidget {
  Window() {
    setWindowTitle("pv-forward");
    auto* v = new QVBoxLayout(this);
    first = new QLineEdit(this);
    target = new QLineEdit(this);
    v->addWidget(first);
    v->addWidget(target);
    resize(300, 120);
  }
  QLineEdit* first;
  QLineEdit* target;
};

class WindowForwardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::CurrentXServer().StartWindowManager(); }

  // Waits until `w` is shown, active and has `focus` as its focus widget.
  static bool WaitFront(QWidget* w, QWidget* focus) {
    return QTest::qWaitFor(
        [&] {
          return w->isVisible() && !w->isMinimized() && QApplication::activeWindow() == w &&
                 QApplication::focusWidget() == focus;
        },
        kWait);
  }
  // Shows another window of ours and waits until it is active: the one the user was in.
  static void ActivateOther(QWidget& other) {
    other.show();
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, kWait));
  }
};

TEST_F(WindowForwardTest, TheWindowComesActiveWithTheFocusInTheTarget) {
  // From each state the window can be in when the user asks for it.
  enum class From { Hidden, Minimised, Behind, AlreadyInFront };
  struct Case {
    const char* what;
    From from;
  };
  const Case cases[] = {
      {"hidden (in the tray)", From::Hidden},
      {"minimised", From::Minimised},
      {"behind another window", From::Behind},
      {"already in front, the focus elsewhere in it", From::AlreadyInFront},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    QWidget other;
    other.setWindowTitle("pv-other");
    other.resize(200, 80);
    w.show();
    w.raise();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, kWait));
    w.first->setFocus();
    switch (c.from) {
      case From::Hidden:
        w.hide();
        ActivateOther(other);
        break;
      case From::Minimised:
        ActivateOther(other);
        w.showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMinimized(); }, kWait));
        break;
      case From::Behind:
        ActivateOther(other);
        break;
      case From::AlreadyInFront:
        break;
    }
    BringForward(&w, w.target);
    EXPECT_TRUE(WaitFront(&w, w.target));
  }
}

TEST_F(WindowForwardTest, AModalDialogOfOursKeepsTheFocus) {
  Window w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWait));
  QDialog box(&w);
  box.setWindowTitle("pv-modal");
  auto* answer = new QLineEdit(&box);
  box.setModal(true);
  box.show();
  answer->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &box; }, kWait));
  // Our other windows are blocked by the box, so only it can have been active.
  BringForward(&w, w.target);
  // The box is what the user must answer: it comes to the front, and the target stays unfocused.
  EXPECT_TRUE(WaitFront(&box, answer));
  EXPECT_FALSE(w.target->hasFocus());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowForwardTest, WithoutATargetThatCanTakeItTheFocusStaysWhereItWas) {
  struct Case {
    const char* what;
    bool giveTarget;
    bool disabled;
    bool hidden;
  };
  const Case cases[] = {
      {"no target", false, false, false},
      {"a disabled target", true, true, false},
      {"a hidden target", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWait));
    w.activateWindow();
    w.first->setFocus();
    ASSERT_TRUE(WaitFront(&w, w.first));
    w.target->setEnabled(!c.disabled);
    w.target->setVisible(!c.hidden);
    QWidget other;
    ActivateOther(other);
    BringForward(&w, c.giveTarget ? w.target : nullptr);
    EXPECT_TRUE(WaitFront(&w, w.first));
  }
}

TEST_F(WindowForwardTest, NoWindowIsNothingToDo) {
  QLineEdit lonely;
  BringForward(nullptr, &lonely);
  EXPECT_FALSE(lonely.isVisible());
}

}  // namespace
}  // namespace pv
