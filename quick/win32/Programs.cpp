// SPDX-License-Identifier: GPL-3.0-or-later
// The programs the quick tools start on Windows: everything.exe in the chosen folder, and the
// Windows calculator, which the shell finds by its name.
#include "quick/QuickTools.h"

namespace pv {

StartRequest EverythingRequest(const std::string& folder, const std::string& text) {
  StartRequest req;
  req.program = folder;
  // A drive root ("D:\") ends in its delimiter already.
  if (req.program.empty() || (req.program.back() != '\\' && req.program.back() != '/')) req.program += '\\';
  req.program += "everything.exe";
  req.params = {"-s", text};
  return req;
}

std::optional<StartRequest> CalculatorRequest() { return StartRequest{"calc.exe", {}, {}}; }

}  // namespace pv
