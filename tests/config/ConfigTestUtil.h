// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the configuration tests: code page and environment guards, folder listings, and a
// way to act as an ordinary user when the tests run as root (root ignores permission bits).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pv::test {

// Sets the system code page for the guard's lifetime.
class CodePageGuard {
 public:
  explicit CodePageGuard(const std::string& name);
  ~CodePageGuard();
};

// Sets (or, with nullopt, unsets) an environment variable for the guard's lifetime.
class EnvGuard {
 public:
  EnvGuard(std::string name, const std::optional<std::string>& value);
  ~EnvGuard();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& folder);

// Runs fn as an unprivileged user (in a child process with the "nobody" ids when we are root,
// in-process otherwise) and returns what it returned.
std::string RunUnprivileged(const std::function<std::string()>& fn);

// Makes `folder` (inside the temporary folder `root`) read-only for RunUnprivileged: it and the
// folders from `root` down to it can be entered and read, `folder` cannot be changed.
void MakeReadOnlyFolder(const std::string& root, const std::string& folder);
// The same, but `folder` can be changed by anyone: files in it can be made, renamed and removed.
void MakeWritableFolder(const std::string& root, const std::string& folder);

// Makes a FIFO at `path`.
void MakeFifo(const std::string& path);
// Runs fn on a thread of its own and waits for it, at most 10 s. When it has not finished by
// then it is waiting on the FIFO `fifo` (opening it blocks until someone opens the other end):
// the other end is opened, as often as needed, so that it can finish, and the result is false.
bool FinishesWithoutWaitingOn(const std::string& fifo, const std::function<void()>& fn);

}  // namespace pv::test
