// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the Windows suite: temporary folders with Windows paths, files, and a deadline.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DirectoryEvents.h"

namespace pv::wintest {

// A fresh folder under the user's temporary folder ("C:\users\...\Temp\pv-XXXX"), removed with
// everything in it at destruction. Paths use backslashes.
class TempDir {
 public:
  TempDir();
  // Below `base` instead ("C:\\", where no folder name on the way is one the new-file monitor
  // leaves out).
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "\\" + rel; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);
// Lists a folder's tree once (Wine watches a sub-folder only after it has been opened).
void TouchTree(const std::string& path);

// Makes files in `folder` (the watched folder or one below it) until the watch reports one, up to
// 10 s, then removes it and reads the record of its going: Wine sets its watches of folders below
// the watched one up a moment after the opening (and now and then leaves one out).
bool SeenWatching(DirectoryWatch& watch, const std::string& folder);

// Under Wine: runs a program of the host system (Wine's own way of starting one, as its browser
// bridge does), waiting for it to end; false when it failed or this is not Wine.
bool RunHostProgram(const std::vector<std::string>& args);
bool HostProgramsRun();
// Under Wine: the host's name of a Windows path ("" when this is not Wine).
std::string HostPath(const std::string& path);

// Calls `onExpiry` once from its own thread if it is not dismissed before the deadline: it
// ends a blocking wait of the test thread that would otherwise never return.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds after, std::function<void()> onExpiry);
  ~Deadline();  // dismisses
  bool expired() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool dismissed_ = false;
  bool expired_ = false;
  std::thread thread_;
};

}  // namespace pv::wintest
