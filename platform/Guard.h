// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every handler that the window system calls runs through Guarded(): an exception (a ConfigError from a file
// write, or anything else) goes to the error box and the rest of the handler does not run. Qt itself never
// sees an exception.
#include <exception>
#include <utility>

#include "platform/Dialogs.h"

namespace pv {

// Runs fn; returns false when it threw, after the error box has shown what().
template <class Fn>
bool Guarded(Fn&& fn) noexcept {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (const std::exception& e) {
    try {
      dialogs().Error(e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      dialogs().Error("未知错误");
    } catch (...) {
    }
  }
  return false;
}

}  // namespace pv
