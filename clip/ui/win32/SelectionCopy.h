// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The selection copy of the hotkey on Windows: the program in front is sent Ctrl+C as one input,
// and our window comes forward once the copy has reached the clipboard, or after kCopyWait when
// nothing is copied (nothing was selected).
#include <chrono>

#include "clip/ui/HotkeyAction.h"

namespace pv::clip {

class KeyStrokeCopy : public SelectionCopy {
 public:
  static constexpr std::chrono::milliseconds kCopyWait{300};

  bool BeforeForward() const override { return true; }
  std::chrono::milliseconds ClipboardWait() const override { return kCopyWait; }
  void Copy() override;

  // Sends the chord VKMAIN + VK (VKMAIN down, VK down, VK up, VKMAIN up) as one input.
  static void SendKey(int VKMAIN, char VK);
};

}  // namespace pv::clip
