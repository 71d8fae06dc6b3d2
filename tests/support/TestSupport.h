// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers for tests: temporary folders, files, waiting for a condition with a deadline,
// and a recording stand-in for the desktop opener.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pv::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets (or, with nullptr, removes) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// How many entries a folder holds ("." and ".." not counted); -1 when it cannot be read. For
// "/proc/self/task" and "/proc/self/fd": the threads and descriptors of the process.
int FolderEntries(const std::string& folder);
void MakeDirs(const std::string& path);
void RemoveAll(const std::string& path);

// Waits until pred() holds, checking it again every few milliseconds; false after the deadline.
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Puts a folder holding recording programs first on PATH for the lifetime of the object. Each
// program named in `names` appends one record per call to log(): its arguments, each followed by
// a NUL byte, then a newline.
class RecordingPrograms {
 public:
  explicit RecordingPrograms(std::vector<std::string> names = {"xdg-open"});
  ~RecordingPrograms();
  std::string dir() const { return dir_.path() + "/bin"; }
  std::string log() const { return dir_.path() + "/calls.log"; }
  // The records so far, each a list of arguments (argv[0] is the program's base name).
  std::vector<std::vector<std::string>> calls() const;
  // Waits until at least n records exist.
  bool WaitForCalls(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

 private:
  TempDir dir_;
  std::string oldPath_;
};

}  // namespace pv::test
