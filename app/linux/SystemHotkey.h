// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global hotkey of this system: an X key grab, the desktop portal of a Wayland session or the
// trigger command (clip/ui/linux/GlobalHotkey.h).
#include "clip/ui/linux/GlobalHotkey.h"
