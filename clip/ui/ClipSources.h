// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clipboard reader of the system the program runs on: over an X connection of its own on
// Linux (XcbClipSource), through the Windows clipboard calls on Windows (ui/win32/).
#include <QImage>
#include <QSize>
#include <memory>
#include <string>

#include "clip/ClipboardWorker.h"

namespace pv::clip {

// A clipboard picture, decoded and already scaled to the size it is shown at.
struct QtClipImage : ClipImage {
  QImage image;
};

// The reader of the clipboard our windows share, for ClipboardWorker's thread. `display` names
// another X display to read from (tests; empty: the application's, the only one on Windows).
// Pictures are scaled to imageSize. Throws std::runtime_error when the clipboard cannot be
// followed (no X11 display).
std::unique_ptr<ClipSource> OpenClipboardSource(const std::string& display, QSize imageSize);

}  // namespace pv::clip
