// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private X server (Xvfb) for GUI tests, optionally with a window manager (openbox). Every
// process started here is stopped and reaped by the destructor: nothing else reaps orphans.
#include <sys/types.h>

#include <string>
#include <vector>

namespace pv::test {

class XServer {
 public:
  // Starts Xvfb on a free display and sets DISPLAY (and QT_QPA_PLATFORM=xcb).
  XServer(int width = 1280, int height = 1024);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  // Starts openbox and waits until it manages the screen. Idempotent.
  void StartWindowManager();
  void StopWindowManager();
  bool HasWindowManager() const { return wm_ > 0; }

 private:
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

// The server of the running GUI test binary (started by the GUI test main).
XServer& CurrentXServer();

// Runs a program with arguments (no shell), waits for it, returns its exit status; its standard
// output goes to *out when given. Gives up (killing it) after timeoutMs.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr, int timeoutMs = 10000,
               const std::string* stdinData = nullptr);

}  // namespace pv::test
