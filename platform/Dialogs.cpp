// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dialogs.h"

namespace pv {
namespace {

// Answers every box without showing anything, as a refusal or a cancel, so callers of dialogs()
// need no null check.
class SilentDialogs : public Dialogs {
 public:
  void Message(const std::string&) override {}
  void Error(const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  std::optional<std::string> Input(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
};

SilentDialogs g_silent;
Dialogs* g_current = &g_silent;

}  // namespace

Dialogs& dialogs() { return *g_current; }
void SetDialogs(Dialogs* d) { g_current = d ? d : &g_silent; }
bool DialogsInstalled() { return g_current != &g_silent; }

}  // namespace pv
