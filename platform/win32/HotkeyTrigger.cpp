// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger command is not offered on Windows: RegisterHotKey gives the program a hotkey of its
// own on every desktop there.
#include "platform/HotkeyTrigger.h"

namespace pv {
namespace {
constexpr const char* kUnavailable = "此系统不支持 --hotkey";
}

std::string TriggerAddress(const std::string&, std::string* why) {
  if (why) *why = kUnavailable;
  return "";
}

std::unique_ptr<TriggerListener> ListenForTrigger(const std::string&, std::function<void()>,
                                                  std::string* why) {
  if (why) *why = kUnavailable;
  return nullptr;
}

TriggerResult SendTrigger(const std::string&, std::string* message, std::chrono::milliseconds) {
  if (message) *message = kUnavailable;
  return TriggerResult::Failed;
}

}  // namespace pv
