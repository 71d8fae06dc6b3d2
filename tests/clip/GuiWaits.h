// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waits of the clipboard and hotkey GUI tests, serving the Qt event loop meanwhile (the program
// under test answers the other programs' requests from it).
#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "tests/clip/Child.h"
#include "tests/clip/TestWindow.h"

namespace pv::test {

// Until `child` prints `line`; the lines read on the way are passed over, or kept in *seen.
inline bool WaitForLine(Child& child, const std::string& line, int ms,
                        std::vector<std::string>* seen = nullptr) {
  return QTest::qWaitFor(
      [&] {
        while (auto l = child.TryLine()) {
          if (seen) seen->push_back(*l);
          if (*l == line) return true;
        }
        return false;
      },
      ms);
}

// Until the window is shown and active, with the focus in its command box.
inline bool WaitFront(TestWindow& w, int ms) {
  return QTest::qWaitFor(
      [&] {
        return w.isVisible() && QApplication::activeWindow() == &w &&
               QApplication::focusWidget() == w.commandEdit;
      },
      ms);
}

}  // namespace pv::test
