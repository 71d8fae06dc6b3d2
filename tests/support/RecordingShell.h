// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Shell that records each request and answers with a result set by the test.
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace pv::test {

// One request as the shell received it: "open" (file or directory) or "start" (the program in
// file, with its parameters).
struct ShellCall {
  std::string kind;
  std::string file;
  std::vector<std::string> params;
  std::string directory;
};

class RecordingShell : public Shell {
 public:
  int result = kShellOk;
  std::vector<ShellCall> requests;

  int open(const OpenRequest& req) override {
    requests.push_back({"open", req.file, {}, req.directory});
    return result;
  }
  int start(const StartRequest& req) override {
    requests.push_back({"start", req.program, req.params, req.directory});
    return result;
  }
};

}  // namespace pv::test
