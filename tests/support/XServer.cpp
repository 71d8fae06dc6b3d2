// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/TestSupport.h"

// Starts child programs with posix_spawnp and looks after the X server and window manager among
// them. The constructor spawns Xvfb, reads the display number the server chose from a pipe and
// exports it, so a QApplication has to be created after it. StartWindowManager builds its two
// readiness checks from RunProgram and WaitFor. Long-lived children are ended through Stop, while
// RunProgram reaps its own child before it returns.
extern char** environ;

namespace pv::test {
namespace {

// Returns the child's pid, or -1 when posix_spawnp reports an error. A negative descriptor stands
// for /dev/null, and the child's stderr goes there in every case. The child gets the current
// environ, so programs started after the constructor see the DISPLAY it set.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd = -1, int stdinFd = -1, int keepFd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&fa, stdinFd >= 0 ? stdinFd : devnull, 0);
  posix_spawn_file_actions_adddup2(&fa, stdoutFd >= 0 ? stdoutFd : devnull, 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  // The constructor's pipe is close-on-exec; without this step Xvfb would find the descriptor
  // number given to -displayfd closed.
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&fa, keepFd, keepFd);  // clears CLOEXEC
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(devnull);
  if (rc != 0) return -1;
  return pid;
}

// Takes the pid by reference and leaves -1 in it, so a second call does nothing. The child has
// five seconds to obey SIGTERM; after SIGKILL the wait blocks, so no zombie is left either way.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int st;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    poll(nullptr, 0, 10);
  }
  pid = -1;
}

}  // namespace

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // With -displayfd the server picks a free display itself and writes its number and a newline to
  // the descriptor, so binaries running side by side do not compete for a fixed number.
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                 "-noreset"},
                -1, -1, fds[1]);
  // The parent must give up its copy of the write end: otherwise a server that dies early would
  // cause no end of file, and the loop below would sit out its 20 seconds.
  close(fds[1]);
  if (xvfb_ <= 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start Xvfb (is it installed?)");
  }
  std::string num;
  pollfd p{fds[0], POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, and the newline marks its end: "1" followed by "07\n" gives
  // display ":107".
  while (num.empty() || num.back() != '\n') {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    num.append(buf, n);
  }
  close(fds[0]);
  if (num.empty() || num.back() != '\n') {
    // A destructor does not run for an object whose constructor throws, so the server has to be
    // stopped here.
    Stop(xvfb_);
    throw std::runtime_error("Xvfb did not report its display");
  }
  num.pop_back();
  display_ = ":" + num;
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
}

XServer::~XServer() {
  // The window manager is a client of the server and goes first. Stop ignores a pid of -1, so this
  // also holds when no manager was started.
  StopWindowManager();
  Stop(xvfb_);
}

void XServer::StartWindowManager() {
  if (wm_ > 0) return;
  wm_ = Spawn({"openbox", "--sm-disable"});
  if (wm_ <= 0) throw std::runtime_error("cannot start openbox");
  // The manager is ready once it has set _NET_SUPPORTING_WM_CHECK on the root window.
  bool ready = WaitFor(
      [] {
        std::string out;
        RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out, 3000);
        return out.find("window id") != std::string::npos;
      },
      std::chrono::seconds(15));
  if (!ready) throw std::runtime_error("openbox did not start");
  // That property is set early in the manager's start: a window mapped in the moments after it
  // may be left unmapped for good (its map request is dropped, about one start in ten with
  // several servers starting at once). Ready once it has taken a probe window; a probe left
  // unmapped is made again.
  ready = WaitFor(
      [] {
        pid_t probe = Spawn({"xmessage", "-title", "pv-window-manager-probe", "probe"});
        if (probe <= 0) return false;
        const bool managed = WaitFor(
            [] {
              // WM_STATE is the property a window manager puts on a window it has taken over;
              // xprop prints "window state" for it.
              std::string out;
              RunProgram({"xprop", "-name", "pv-window-manager-probe", "WM_STATE"}, &out, 3000);
              return out.find("window state") != std::string::npos;
            },
            std::chrono::seconds(2));
        Stop(probe);
        return managed;
      },
      std::chrono::seconds(15));
  if (!ready) throw std::runtime_error("openbox takes no windows");
}

void XServer::StopWindowManager() { Stop(wm_); }

// Returns the exit status, or -1 when a pipe or the start fails, when the time runs out or when a
// signal ended the child. Without `out` or `stdinData` the child has /dev/null in that place.
int RunProgram(const std::vector<std::string>& argv, std::string* out, int timeoutMs, const std::string* stdinData) {
  int outPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  if (out && pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (stdinData && pipe2(inPipe, O_CLOEXEC) != 0) return -1;
  pid_t pid = Spawn(argv, out ? outPipe[1] : -1, stdinData ? inPipe[0] : -1);
  // Only the child may hold the write end now, or the reading loop would not see end of file when
  // the child finishes.
  if (out) close(outPipe[1]);
  if (stdinData) {
    close(inPipe[0]);
    std::size_t off = 0;
    while (pid > 0 && off < stdinData->size()) {
      ssize_t n = write(inPipe[1], stdinData->data() + off, stdinData->size() - off);
      if (n <= 0) break;
      off += n;
    }
    close(inPipe[1]);
  }
  if (pid <= 0) {
    if (out) close(outPipe[0]);
    return -1;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The output is drained before the child is waited for: a child that writes more than a pipe
  // holds would block and never exit.
  if (out) {
    out->clear();
    pollfd p{outPipe[0], POLLIN, 0};
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      // Leaving at the deadline is enough here: the wait loop below checks the same `end` and
      // kills the child if it still runs.
      if (left <= 0 || poll(&p, 1, left) <= 0) break;
      char buf[4096];
      ssize_t n = read(outPipe[0], buf, sizeof buf);
      if (n <= 0) break;
      out->append(buf, n);
    }
    close(outPipe[0]);
  }
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    poll(nullptr, 0, 5);
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace pv::test
