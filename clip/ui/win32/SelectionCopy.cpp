// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/win32/SelectionCopy.h"

#include <windows.h>

namespace pv::clip {

void KeyStrokeCopy::Copy() { SendKey(VK_CONTROL, 'C'); }

void KeyStrokeCopy::SendKey(int VKMAIN, char VK) {
  const auto key = [](int vk, DWORD flags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(vk & 0xFF);
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(in.ki.wVk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = flags;
    return in;
  };
  // One call: no other input comes between the four strokes.
  INPUT chord[4] = {key(VKMAIN, 0), key(static_cast<unsigned char>(VK), 0),
                    key(static_cast<unsigned char>(VK), KEYEVENTF_KEYUP), key(VKMAIN, KEYEVENTF_KEYUP)};
  SendInput(4, chord, sizeof(INPUT));
}

}  // namespace pv::clip
