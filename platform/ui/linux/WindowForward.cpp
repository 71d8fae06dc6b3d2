// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: the toolkit's activation, and with an X11 window manager an _NET_ACTIVE_WINDOW request
// of our own with the best time and token we have; a Wayland window comes forward with the
// desktop's activation token.
#include "platform/ui/WindowForward.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

// After Qt: xcb's headers define names that clash with Qt's.
#include <xcb/xcb.h>

namespace pv {
namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name, bool onlyIfExists) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, onlyIfExists, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Runs a function once a window that is being mapped again has been exposed, then goes away
// (with the window, too). The window may still count as exposed from before it was hidden, when
// the unmapping has not been seen yet: then its expose comes after that.
class ActivateOnExpose : public QObject {
 public:
  ActivateOnExpose(QWindow* window, std::function<void()> fn)
      : QObject(window), fn_(std::move(fn)), unexposed_(!window->isExposed()) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose) return false;
    if (!static_cast<QWindow*>(watched)->isExposed()) {
      unexposed_ = true;
    } else if (unexposed_) {
      watched->removeEventFilter(this);
      auto fn = std::move(fn_);
      deleteLater();
      if (fn) fn();
    }
    return false;
  }

 private:
  std::function<void()> fn_;
  bool unexposed_;
};

// The request still waiting for its window's expose (one at a time: a newer one replaces it).
QPointer<ActivateOnExpose>& PendingActivation() {
  static QPointer<ActivateOnExpose> pending;
  return pending;
}

// With a window manager, activation is a request to it (_NET_ACTIVE_WINDOW). It goes through the
// toolkit's own connection so it follows the map request of show(). Source 2 (a pager, on the
// user's behalf) is obeyed by KDE's window manager, time 0 by GNOME's; the X server's time of the
// user's action is sent where it is known.
void RequestActivation(QWidget* w, bool mapping, const ForwardRequest& request) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const auto window = static_cast<xcb_window_t>(w->winId());
  if (!request.activationToken.isEmpty()) {
    // An activation token of the desktop's, offered as the window's startup id: a window manager
    // that knows the token lets the window take the focus.
    const xcb_atom_t startupId = Atom(c, "_NET_STARTUP_ID", false);
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING", false);
    QByteArray bytes = request.activationToken.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, startupId, utf8, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.constData());
    xcb_flush(c);
  }
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK", true);
  const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW", true);
  if (check == XCB_ATOM_NONE || active == XCB_ATOM_NONE) return;
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) return;
  const xcb_window_t root = geometry->root;
  Reply<xcb_get_property_reply_t> wm(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!wm || xcb_get_property_value_length(wm.get()) < 4) return;

  const std::uint32_t time = request.x11Time;
  auto send = [c, window, active, root, time] {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = active;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = time;
    ev.data.data32[2] = 0;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  };
  // A window that was hidden is not managed again until the window manager has mapped it; a
  // request before that is ignored, so it waits for the window's expose.
  delete PendingActivation().data();
  QWindow* handle = w->windowHandle();
  if (!mapping || !handle) {
    send();
    return;
  }
  PendingActivation() = new ActivateOnExpose(handle, send);
}

}  // namespace

void BringForward(QWidget* window, QWidget* focusTarget, const ForwardRequest& request) {
  if (!window) return;
  // A Wayland window comes to the front with the desktop's activation token, which the toolkit
  // takes from the environment when it asks for the activation.
  if (!request.activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
    qputenv("XDG_ACTIVATION_TOKEN", request.activationToken.toUtf8());
  const bool mapping = !window->isVisible() || window->isMinimized();
  detail::ShowRaiseActivate(window);
  RequestActivation(window, mapping, request);
  detail::GiveFocusAfterForward(window, focusTarget);
}

}  // namespace pv
