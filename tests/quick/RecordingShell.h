#pragma once
// A Shell that records each request and answers with a result set by the test.
#include <vector>

#include "platform/Shell.h"

namespace pv::test {

class RecordingShell : public Shell {
 public:
  int result = kShellOk;
  std::vector<ShellRequest> requests;

  int open(const ShellRequest& req) override {
    requests.push_back(req);
    return result;
  }
};

}  // namespace pv::test
