// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows, run under Wine on a virtual X display: its application object with
// every window and subsystem, against real folders, the clipboard that Wine shares with the X
// display, the registry, the global hotkey and the shell (AppWindowsTest, AppClipboardTest,
// AppHotkeyTest, AppSystemTest).
//
//   pv_win_app_test [gtest options]        the tests
//   pv_win_app_test --second-copy FOLDER   a second running copy of the program with the settings
//                                          folder FOLDER: prints its status panel 2 and what
//                                          "寻找热键" says, then ends (started by the tests)
//
// With PV_SHOT_DIR set (a folder), every window is saved there as a PNG picture.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "platform/win32/WinText.h"
#include "tests/support/ScriptedDialogs.h"

namespace pv {
namespace {

// The second copy started by TheHotkeyIsRegisteredOnceAcrossRunningCopies (AppHotkeyTest).
int SecondCopy(const std::string& folder) {
  int argc = 1;
  char name[] = "pv_win_app_test";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  std::string out;
  {
    Application a(folder);
    test::ScriptedDialogs boxes;
    a.Parts().FindHotkey();
    out = "panel2=" + a.MainForm().PanelText(2) + "\n";
    for (const auto& t : boxes.texts("message")) out += "find=" + t + "\n";
  }
  _setmode(_fileno(stdout), _O_BINARY);  // the lines as they are, without CR
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace pv

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--second-copy") == 0) {
    // The folder comes as the system's wide command line gives it.
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    return pv::SecondCopy(wargc == 3 ? pv::win32::Narrow(wargv[2]) : argv[2]);
  }
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
