#include "clip/ui/GlobalHotkey.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "clip/ui/XcbConnect.h"
#include "platform/Dialogs.h"

// X11 headers last: they define macros that clash with C++ and Qt names. xkb.h has a field named
// "explicit", a C++ keyword.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace pv::clip {
namespace {

bool UsesX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

GlobalHotkey::GlobalHotkey(HotkeyHost host, QObject* parent, std::string display, std::string atomName)
    : QObject(parent),
      setPanelText_(std::move(host.setPanelText)),
      window_(host.window),
      command_(host.command),
      display_(std::move(display)),
      atomName_(std::move(atomName)) {}

GlobalHotkey::~GlobalHotkey() {
  DeleteHotkey();
  Disconnect();
}

bool GlobalHotkey::Connect() {
  if (conn_) return !xcb_connection_has_error(conn_);
  if (display_.empty() && !UsesX11()) return false;
  conn_ = ConnectWithRoot(display_, &root_);
  if (!conn_) {
    Disconnect();
    return false;
  }
  return true;
}

void GlobalHotkey::Disconnect() {
  delete notifier_;
  notifier_ = nullptr;
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
}

std::uint32_t GlobalHotkey::InternAtom(const std::string& name, bool onlyIfExists) {
  XPtr<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, onlyIfExists, name.size(), name.c_str()), nullptr));
  return r ? r->atom : std::uint32_t(XCB_ATOM_NONE);
}

std::vector<std::uint8_t> GlobalHotkey::Keycodes(std::uint32_t keysym) {
  std::vector<std::uint8_t> out;
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn_);
  if (!syms) return out;
  if (XPtr<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(syms, keysym)})
    for (xcb_keycode_t* k = codes.get(); *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
  xcb_key_symbols_free(syms);
  return out;
}

bool GlobalHotkey::RegHotkey(const std::string& strMainKey, const std::string& strVK) {
  auto fail = [&] {
    if (setPanelText_) setPanelText_(2, "注册热键失败！");
    return false;
  };
  if (!grabs_.empty()) DeleteHotkey();
  if (!Connect()) return fail();
  myAtom_ = InternAtom(atomName_, false);

  capsKeycodes_ = Keycodes(XK_Caps_Lock);
  auto cKeys = Keycodes(XK_c);
  cKeycode_ = cKeys.empty() ? 0 : cKeys.front();
  controlKeycodes_.clear();
  std::uint16_t numLockMask = 0;
  auto numLockKeys = Keycodes(XK_Num_Lock);
  if (XPtr<xcb_get_modifier_mapping_reply_t> map{
          xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr)}) {
    int per = map->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < per; ++k) {
        xcb_keycode_t code = codes[mod * per + k];
        if (code == 0) continue;
        if (mod == XCB_MAP_INDEX_CONTROL) controlKeycodes_.push_back(code);
        if (std::find(numLockKeys.begin(), numLockKeys.end(), code) != numLockKeys.end())
          numLockMask = static_cast<std::uint16_t>(1u << mod);
      }
  }
  if (numLockMask == 0) numLockMask = kModMod2;
  if (capsKeycodes_.empty()) return fail();

  // Checked grabs: a key combination that another client holds answers BadAccess.
  std::vector<Grab> tried;
  std::vector<xcb_void_cookie_t> cookies;
  for (auto keycode : capsKeycodes_)
    for (auto state : GrabModifierStates(numLockMask)) {
      tried.push_back({keycode, state});
      cookies.push_back(
          xcb_grab_key_checked(conn_, 0, root_, state, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  bool refused = false;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if (XPtr<xcb_generic_error_t> err{xcb_request_check(conn_, cookies[i])})
      refused = true;
    else
      grabs_.push_back(tried[i]);
  }
  if (refused) {
    DeleteHotkey();  // releases the grabs that did succeed
    return fail();
  }

  if (XPtr<xcb_xkb_use_extension_reply_t> xkb{
          xcb_xkb_use_extension_reply(conn_, xcb_xkb_use_extension(conn_, 1, 0), nullptr)})
    xkb_ = xkb->supported;
  if (XPtr<xcb_test_get_version_reply_t> v{
          xcb_test_get_version_reply(conn_, xcb_test_get_version(conn_, 2, 2), nullptr)};
      !v)
    cKeycode_ = 0;  // without XTest no key strokes can be sent; the window still comes forward

  if (!notifier_) {
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(conn_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &GlobalHotkey::OnReadable);
  }
  ScheduleDrain();
  if (setPanelText_) setPanelText_(2, "注册热键成功！" + strMainKey + "+" + strVK);
  return true;
}

void GlobalHotkey::DeleteHotkey() {
  if (!conn_) return;
  for (const auto& g : grabs_) xcb_ungrab_key(conn_, g.keycode, root_, g.state);
  grabs_.clear();
  xcb_flush(conn_);
}

void GlobalHotkey::FindHotkey() {
  bool found = false;
  if (conn_ || Connect()) found = InternAtom(atomName_, true) != XCB_ATOM_NONE;
  pv::dialogs().Message(found ? "key found" : "key can not found");
}

void GlobalHotkey::ScheduleDrain() {
  // Replies we waited for may have pulled key events into xcb's queue without the socket showing
  // them again; look at the queue once the current handler has returned.
  if (drainQueued_) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(this, &GlobalHotkey::OnReadable, Qt::QueuedConnection);
}

void GlobalHotkey::OnReadable() {
  drainQueued_ = false;
  if (!conn_) return;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
    Handle(ev);
    std::free(ev);
    if (!conn_) return;
  }
  if (xcb_connection_has_error(conn_) && notifier_) notifier_->setEnabled(false);
}

void GlobalHotkey::Handle(const void* event) {
  auto* ev = static_cast<const xcb_generic_event_t*>(event);
  switch (ev->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev);
      if (std::find(capsKeycodes_.begin(), capsKeycodes_.end(), k->detail) != capsKeycodes_.end())
        tracker_.Press(k->detail, k->state);
      break;
    }
    case XCB_KEY_RELEASE: {
      auto* k = reinterpret_cast<const xcb_key_release_event_t*>(ev);
      if (auto lockWasOn = tracker_.Release(k->detail)) OnHotkey(*lockWasOn, k->time);
      break;
    }
    default:
      break;
  }
}

void GlobalHotkey::OnHotkey(bool lockWasOn, std::uint32_t time) {
  RestoreLock(lockWasOn);
  SendCopy();
  BringToFront(time);
  ScheduleDrain();
  emit hotkeyHandled();
}

void GlobalHotkey::RestoreLock(bool on) {
  if (!xkb_) return;
  xcb_xkb_latch_lock_state(conn_, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, on ? XCB_MOD_MASK_LOCK : 0, 0,
                           0, 0, 0, 0);
}

void GlobalHotkey::SendCopy() {
  std::vector<std::uint8_t> down;
  if (XPtr<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr)})
    for (auto code : controlKeycodes_)
      if (keys->keys[code / 8] & (1u << (code % 8))) down.push_back(code);
  for (const FakeKey& k : CopyChord(controlKeycodes_, down, cKeycode_))
    xcb_test_fake_input(conn_, k.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k.keycode, XCB_CURRENT_TIME, root_,
                        0, 0, 0);
  // A round trip: the strokes have reached the focused program before our window takes the focus.
  XPtr<xcb_get_input_focus_reply_t> focus{
      xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)};
}

void GlobalHotkey::BringToFront(std::uint32_t time) {
  QWidget* w = window_.data();
  if (!w) return;
  if (w->isMinimized())
    w->showNormal();
  else
    w->show();
  w->raise();
  w->activateWindow();
  RequestActivation(w, time);
  // A modal dialog of ours blocks the window: it is what the user must answer, so it comes to the
  // front and keeps the focus (the command box cannot take it now).
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != w) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  QWidget* command = command_.data();
  if (command && w->isEnabled() && command->isEnabled() && command->isVisibleTo(w))
    command->setFocus(Qt::ShortcutFocusReason);
}

void GlobalHotkey::RequestActivation(QWidget* w, std::uint32_t time) {
  // With a window manager, activation is a request to it (_NET_ACTIVE_WINDOW). It goes through
  // the toolkit's own connection so it follows the map request of show(); source 2 says a user
  // action asked for it (the key press, whose time it carries).
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* qc = x11->connection();
  std::uint32_t check = InternAtom("_NET_SUPPORTING_WM_CHECK", true);
  std::uint32_t active = InternAtom("_NET_ACTIVE_WINDOW", true);
  if (check == XCB_ATOM_NONE || active == XCB_ATOM_NONE) return;
  XPtr<xcb_get_property_reply_t> wm{xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr)};
  if (!wm || xcb_get_property_value_length(wm.get()) < 4) return;
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = static_cast<xcb_window_t>(w->winId());
  ev.type = active;
  ev.data.data32[0] = 2;
  ev.data.data32[1] = time;
  ev.data.data32[2] = 0;
  xcb_send_event(qc, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(qc);
}

}  // namespace pv::clip
