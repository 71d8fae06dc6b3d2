// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has one windowing system, whatever the environment holds (a program run under a
// compatibility layer on a Linux desktop inherits that desktop's variables): the toolkit keeps
// its own platform.
#include "platform/Session.h"

namespace pv {

SessionInfo DetectSession() { return {}; }

SessionInfo DetectSession(const std::function<const char*(const char*)>&) { return {}; }

std::string ToolkitPlatform(const SessionInfo&) { return ""; }

std::vector<std::string> ToolkitArguments(const std::vector<std::string>& argv, const SessionInfo&) {
  return argv;
}

}  // namespace pv
