// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global hotkey of this system: RegisterHotKey for the main window (clip/ui/win32/).
#include "clip/ui/win32/GlobalHotkey.h"
