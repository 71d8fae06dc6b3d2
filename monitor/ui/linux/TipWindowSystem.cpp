// SPDX-License-Identifier: GPL-3.0-or-later
// The tip window's word with the X server.
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include "monitor/ui/TipWindow.h"

namespace pv {

void TipWindow::FlushWindowSystem() {
  // The X connection buffers the opacity property until its next flush, which an idle event
  // loop may not make for a long time.
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    xcb_flush(x11->connection());
}

}  // namespace pv
