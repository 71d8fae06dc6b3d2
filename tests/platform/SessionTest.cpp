// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Session.h"

namespace pv {
namespace {

using Args = std::vector<std::string>;

// Runs the detection on a map instead of the real environment. A missing name gives nullptr, as
// getenv does, while a name with an empty value gives "", so the tests can tell unset from empty.
// The pointers lead into env, which lives until the call is over.
SessionInfo From(const std::map<std::string, std::string>& env) {
  return DetectSession([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

// The platform pair is added just when WAYLAND_DISPLAY and DISPLAY are both non-empty and the user
// chose nothing through QT_QPA_PLATFORM, -platform or --platform. It goes right after the program
// name; in the other cases the arguments come back unchanged.
TEST(SessionTest, ThePlatformFollowsTheSessionUnlessTheUserChoseOne) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    Args argv;
    Args expected;
  };
  const Case cases[] = {
      {"X11 session", {{"DISPLAY", ":0"}}, {"Parvanel"}, {"Parvanel"}},
      {"Wayland session with XWayland",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"Parvanel"},
       {"Parvanel", "-platform", "xcb;wayland"}},
      {"Wayland session with XWayland, other arguments kept after the platform",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
       {"Parvanel", "-style", "fusion"},
       {"Parvanel", "-platform", "xcb;wayland", "-style", "fusion"}},
      {"Wayland session without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {"Parvanel"}, {"Parvanel"}},
      {"empty variables count as unset",
       {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}},
       {"Parvanel"},
       {"Parvanel"}},
      {"user's QT_QPA_PLATFORM",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
       {"Parvanel"},
       {"Parvanel"}},
      {"user's -platform",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"Parvanel", "-platform", "wayland"},
       {"Parvanel", "-platform", "wayland"}},
      {"user's --platform",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"Parvanel", "--platform", "offscreen"},
       {"Parvanel", "--platform", "offscreen"}},
      {"no display at all", {}, {"Parvanel"}, {"Parvanel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole list, so order and stray extra arguments count too.
    EXPECT_EQ(ToolkitArguments(c.argv, From(c.env)), c.expected);
  }
}

TEST(SessionTest, WaylandIsTheSessionWhereverTheWindowRuns) {
  EXPECT_TRUE(From({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}).wayland);
  // Forcing the window onto xcb does not change the session: WAYLAND_DISPLAY alone decides here,
  // even without DISPLAY.
  EXPECT_TRUE(From({{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}}).wayland);
  EXPECT_FALSE(From({{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}).wayland);
}

}  // namespace
}  // namespace pv
