// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Session.h"

#include <cstdlib>

namespace pv {
namespace {

// A variable that is set but empty counts as not set.
bool Set(const char* value) { return value && *value; }

}  // namespace

SessionInfo DetectSession() {
  return DetectSession([](const char* name) -> const char* { return std::getenv(name); });
}

SessionInfo DetectSession(const std::function<const char*(const char*)>& getenv) {
  SessionInfo s;
  s.wayland = Set(getenv("WAYLAND_DISPLAY"));
  s.xDisplay = Set(getenv("DISPLAY"));
  s.platformChosen = Set(getenv("QT_QPA_PLATFORM"));
  return s;
}

std::string ToolkitPlatform(const SessionInfo& session) {
  // A preference is given only when both displays are on offer and the environment has not chosen;
  // the list names xcb first, with wayland as the fallback.
  if (session.platformChosen || !session.wayland || !session.xDisplay) return "";
  return "xcb;wayland";
}

std::vector<std::string> ToolkitArguments(const std::vector<std::string>& argv, const SessionInfo& session) {
  std::vector<std::string> out = argv;
  const std::string platform = ToolkitPlatform(session);
  if (platform.empty() || out.empty()) return out;
  // The toolkit reads "-platform" and "--platform" alike; "--" ends its options.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--") break;
    // A platform given on the command line wins, and the arguments go back unchanged.
    if (argv[i] == "-platform" || argv[i] == "--platform") return out;
  }
  // Placed right after the program name, and so ahead of any "--": {"app", "x"} becomes {"app",
  // "-platform", "xcb;wayland", "x"}.
  out.insert(out.begin() + 1, {"-platform", platform});
  return out;
}

}  // namespace pv
