// SPDX-License-Identifier: GPL-3.0-or-later
// The programs the quick tools start on Linux: the search program by its path in the chosen
// folder, the first desktop calculator found on the PATH.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "quick/QuickTools.h"

namespace pv {
namespace {

constexpr char kPathListSeparator = ':';

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return false;
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace

StartRequest EverythingRequest(const std::string& folder, const std::string& text) {
  StartRequest req;
  req.program = folder;
  if (req.program.empty() || req.program.back() != '/') req.program += '/';
  req.program += kEverythingProgram;
  req.params = {"-s", text};
  return req;
}

std::optional<std::string> FindCalculator(const std::string& pathList) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = pathList.find(kPathListSeparator, start);
    std::string dir = pathList.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (!dir.empty()) dirs.push_back(dir);
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  for (const auto& name : CalculatorPrograms())
    for (const auto& dir : dirs) {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
  return std::nullopt;
}

std::optional<StartRequest> CalculatorRequest() {
  const char* path = std::getenv("PATH");
  std::optional<std::string> program = FindCalculator(path ? path : "");
  if (!program) return std::nullopt;
  // Started by its full path: exactly the program found here, whatever else the PATH holds.
  return StartRequest{*program, {}, {}};
}

}  // namespace pv
