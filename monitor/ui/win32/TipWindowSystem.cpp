// SPDX-License-Identifier: GPL-3.0-or-later
// The tip window's word with the window system.
#include "monitor/ui/TipWindow.h"

namespace pv {

// A layered window takes its new opacity at once: nothing is held back to flush.
void TipWindow::FlushWindowSystem() {}

}  // namespace pv
