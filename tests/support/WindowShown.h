// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Showing a window in a GUI test (either system's) and waiting until it is on screen and active.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace pv::test {

// Shows, raises and activates `w`; a fatal failure unless it is on screen and the active window
// within `ms` (callers wrap it in ASSERT_NO_FATAL_FAILURE).
inline void ShowActive(QWidget& w, int ms) {
  w.show();
  w.raise();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, ms));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }, ms));
}

}  // namespace pv::test
