// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child process for the clipboard tests (xclip, the helper owner and editor): started without a
// shell, optionally with pipes to its standard input and output, and always stopped and reaped
// by the destructor, since nothing else here reaps orphans.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pv::test {

struct ChildOptions {
  bool pipeIn = false;
  bool pipeOut = false;
};

class Child {
 public:
  using Options = ChildOptions;
  explicit Child(const std::vector<std::string>& argv, Options options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // A complete line of standard output if one has arrived (never waits).
  std::optional<std::string> TryLine();
  // Waits up to `deadline` for a line of standard output. The caller's event loop does not run.
  std::optional<std::string> ReadLine(std::chrono::milliseconds deadline);
  void Write(const std::string& text);
  // Waits up to `deadline` for the process to end by itself; true once it has (it is reaped).
  bool WaitExit(std::chrono::milliseconds deadline);
  // Terminates the process (SIGTERM, then SIGKILL after a grace period) and reaps it.
  void Stop();

 private:
  bool FillBuffer(int timeoutMs);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace pv::test
