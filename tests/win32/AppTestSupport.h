// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the whole-program tests on Windows share (the binary pv_win_app_test, run under Wine on a
// virtual X display): the fixture's application folder, running other programs, the X display's
// clipboard, key presses through the system's input stream and pictures of the windows.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <initializer_list>
#include <string>

#include "app/Application.h"
#include "tests/support/WindowShown.h"
#include "tests/win32/WinTestSupport.h"

namespace pv::apptest {

using wintest::TempDir;
using wintest::WriteFile;

constexpr int kWaitMs = 20000;

inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs a program of the Windows side with its output caught; gives its exit code (-1 when it
// could not be started, or was ended after deadlineMs). The event loop runs meanwhile: the program
// may send messages to our windows (as a second copy's start-up does) and wait for the answer.
int RunChild(const QString& program, const QStringList& args, std::string* output, int deadlineMs = 60000);

// Puts a text on the X display's clipboard (xclip serves it until another program takes the
// clipboard).
bool SetXClipboard(const std::string& text);

// Saves a picture of a window to PV_SHOT_DIR, when that is set.
void Shot(QWidget* w, const char* name);

// Presses and releases keys through the system's input stream, as a keyboard would.
void PressChord(std::initializer_list<WORD> keys);

// An application folder with a listed extension and one watched folder of the test's own.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::MakeDirs(watched);
    WriteFile(app / "ext.ini", "PDF\r\nTXT\r\n");
    // A list file without a byte-order mark is in the system's code page; this one is UTF-8.
    WriteFile(app / "dir.ini", "\xEF\xBB\xBF" + watched + "\r\n");
  }
  std::string AppFolder() const { return app.path() + "\\"; }
  static QString FirstEntry(Application& a) {
    QAbstractItemModel* m = a.MainForm().fileList()->model();
    return m->rowCount() ? m->index(0, 0).data().toString() : QString();
  }
  static void ShowActive(QWidget& w) { test::ShowActive(w, kWaitMs); }

  TempDir app;
  std::string watched = app / "监视 folder";
};

}  // namespace pv::apptest
