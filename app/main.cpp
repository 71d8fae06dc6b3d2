// SPDX-License-Identifier: GPL-3.0-or-later
// Parvanel: a resident desktop utility that lists new files in watched folders, keeps the
// clipboard's text at hand for quick searches and opens favourite folders with one click.
//
//   Parvanel            starts the program
//   Parvanel --hotkey   tells the running copy that uses the same settings folder to act as on its
//                       hotkey (Ctrl+Caps Lock), and exits: 0 when it was told, else 1 with a
//                       one-line message on standard error. Bound to a key in the desktop's
//                       keyboard settings, it stands in for the hotkey where the desktop gives
//                       programs none.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/TerminationSignals.h"
#include "config/AppFolder.h"
#include "platform/HotkeyTrigger.h"
#include "platform/Process.h"
#include "platform/Session.h"

namespace {

// `--hotkey` reaches the running copy that keeps its files in the same settings folder.
int TellRunningCopy() {
  std::string message;
  if (pv::SendTrigger(pv::SettingsFolder(), &message) == pv::TriggerResult::Told) return 0;
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "Parvanel --hotkey: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--hotkey") == 0) return TellRunningCopy();
  // As long-running desktop programs do: the whole allowance of open files (the soft limit is
  // often 1,024, the hard one far more).
  pv::RaiseOpenFileLimit();
  // The toolkit's platform follows the session (an X11 window through XWayland in a Wayland
  // session); it takes no arguments of its own besides.
  std::vector<std::string> args = pv::ToolkitArguments({argv, argv + argc}, pv::DetectSession());
  std::vector<char*> qargv;
  for (auto& a : args) qargv.push_back(a.data());
  qargv.push_back(nullptr);
  int qargc = static_cast<int>(args.size());
  QApplication qapp(qargc, qargv.data());
  int rc = 0;
  {
    // Before the windows: a signal during start-up (under a start-up message box) is kept too.
    pv::EndEventLoopOnTerminationSignals();
    pv::Application app(pv::SettingsFolder());
    if (!pv::TerminationRequested()) rc = app.Run();
  }
  pv::TerminationHandled();
  return rc;
}
