// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/clip/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

// Runs a program with its standard streams tied to pipes or /dev/null, trades lines of text with
// it and reaps it. FillBuffer moves output from the pipe into buffer_, TryLine cuts complete lines
// from there, and ReadLine repeats both until a deadline. pid_ doubles as the running state:
// WaitExit and Stop set it to -1 once the process is reaped, and from then on both return at once.
extern char** environ;

namespace pv::test {

Child::Child(const std::vector<std::string>& argv, Options options) {
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (options.pipeIn && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.pipeOut && pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears close-on-exec on the copies, so the child keeps these pipe ends only as
  // descriptors 0 and 1. If it also inherited inPipe[1], it would never see the end of its own
  // input.
  posix_spawn_file_actions_adddup2(&fa, options.pipeIn ? inPipe[0] : devnull, 0);
  posix_spawn_file_actions_adddup2(&fa, options.pipeOut ? outPipe[1] : devnull, 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(devnull);
  if (options.pipeIn) {
    close(inPipe[0]);
    in_ = inPipe[1];
  }
  // The parent must drop its copy of the write end, or read would never report end of file after
  // the child exits.
  if (options.pipeOut) {
    close(outPipe[1]);
    out_ = outPipe[0];
  }
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Child::~Child() {
  Stop();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

bool Child::FillBuffer(int timeoutMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  // End of output or a read error closes the pipe, and out_ = -1 tells later calls so. A poll
  // timeout above leaves it open.
  if (n <= 0) {
    close(out_);
    out_ = -1;
    return false;
  }
  buffer_.append(buf, n);
  return true;
}

std::optional<std::string> Child::TryLine() {
  // A timeout of 0 takes only what has already arrived. With "ab\ncd" buffered, "ab" is returned
  // and "cd" stays for the next call.
  while (buffer_.find('\n') == std::string::npos)
    if (!FillBuffer(0)) return std::nullopt;
  auto nl = buffer_.find('\n');
  std::string line = buffer_.substr(0, nl);
  buffer_.erase(0, nl + 1);
  return line;
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (auto line = TryLine()) return line;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Once out_ is closed FillBuffer returns immediately, so without this test the loop would spin
    // until the deadline.
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    FillBuffer(static_cast<int>(left.count()));
  }
}

void Child::Write(const std::string& text) {
  std::size_t off = 0;
  while (in_ >= 0 && off < text.size()) {
    ssize_t n = write(in_, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += n;
  }
}

bool Child::WaitExit(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return true;
  // A pidfd becomes readable when its process ends, so poll sleeps until the exit or the deadline,
  // and WNOHANG then reaps without blocking.
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(deadline.count()));
  }
  int st;
  if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  return true;
}

void Child::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (WaitExit(std::chrono::seconds(5))) return;
  kill(pid_, SIGKILL);
  int st;
  // This wait may block because SIGKILL cannot be caught or ignored.
  waitpid(pid_, &st, 0);
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

}  // namespace pv::test
