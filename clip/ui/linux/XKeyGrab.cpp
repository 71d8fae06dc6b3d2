// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/linux/XKeyGrab.h"

#include <poll.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>

// X11 headers last: they define macros that clash with C++ and Qt names. xkb.h has a field named
// "explicit", a C++ keyword.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
// The macro renames the field only while xkb.h is read, and the #undef must follow at once, or the
// constructors declared explicit further down would break.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace pv::clip {
namespace {

// How long to wait for the X server's answer to a time query.
constexpr int kServerTimeWaitMs = 500;

// An empty display name means the application's own display, and that is an X display only when Qt
// runs on its xcb platform plugin.
bool UsesX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

XKeyGrab::XKeyGrab(std::string display, std::string atomName, QObject* parent)
    : QObject(parent), display_(std::move(display)), atomName_(std::move(atomName)) {}

// Release comes first because ungrabbing needs the connection that Disconnect closes.
XKeyGrab::~XKeyGrab() {
  Release();
  Disconnect();
}

bool XKeyGrab::Connect() {
  // A second call reuses the open connection. One that has failed is not opened anew here; it
  // answers false.
  if (conn_) return !xcb_connection_has_error(conn_);
  if (display_.empty() && !UsesX11()) return false;
  conn_ = ConnectWithRoot(display_, &root_);
  if (!conn_) {
    Disconnect();
    return false;
  }
  return true;
}

// The notifier goes before the connection because it watches the socket that xcb_disconnect
// closes. timeWindow_ is an id of the closed connection, so it is zeroed and ServerTime makes a
// new window on the next one.
void XKeyGrab::Disconnect() {
  delete notifier_;
  notifier_ = nullptr;
  held_.clear();
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
  timeWindow_ = 0;
}

std::uint32_t XKeyGrab::InternAtom(const std::string& name, bool onlyIfExists) {
  XPtr<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, onlyIfExists, name.size(), name.c_str()), nullptr));
  return r ? r->atom : std::uint32_t(XCB_ATOM_NONE);
}

bool XKeyGrab::AtomExists() { return (conn_ || Connect()) && InternAtom(atomName_, true) != XCB_ATOM_NONE; }

// A keysym can sit on several keys, so all its key codes are returned. The list from xcb ends with
// XCB_NO_SYMBOL; the result is empty when no key carries the keysym.
std::vector<std::uint8_t> XKeyGrab::Keycodes(std::uint32_t keysym) {
  std::vector<std::uint8_t> out;
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn_);
  if (!syms) return out;
  if (XPtr<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(syms, keysym)})
    for (xcb_keycode_t* k = codes.get(); *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
  xcb_key_symbols_free(syms);
  return out;
}

// Grab calls this before it grabs, since the key codes and the NumLock mask decide which
// combinations are asked for. It waits for several server replies.
void XKeyGrab::SetUpKeys() {
  atom_ = InternAtom(atomName_, false);
  capsKeycodes_ = Keycodes(XK_Caps_Lock);
  auto cKeys = Keycodes(XK_c);
  cKeycode_ = cKeys.empty() ? 0 : cKeys.front();
  controlKeycodes_.clear();
  numLockMask_ = 0;
  auto numLockKeys = Keycodes(XK_Num_Lock);
  if (XPtr<xcb_get_modifier_mapping_reply_t> map{
          xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr)}) {
    int per = map->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    // The reply is one flat table of 8 rows, one per modifier, each with `per` key codes. With per
    // = 4, the second key of Control (row 2) is codes[2 * 4 + 1] = codes[9]. A code of 0 is an
    // unused slot.
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < per; ++k) {
        xcb_keycode_t code = codes[mod * per + k];
        if (code == 0) continue;
        if (mod == XCB_MAP_INDEX_CONTROL) controlKeycodes_.push_back(code);
        // NumLock has no fixed modifier, so its row gives the bit: found in row 4, the mask is 1
        // << 4 = 0x10, which is Mod2.
        if (std::find(numLockKeys.begin(), numLockKeys.end(), code) != numLockKeys.end())
          numLockMask_ = static_cast<std::uint16_t>(1u << mod);
      }
  }
  // Without a NumLock key in the table, or without a reply, the customary Mod2 is taken.
  if (numLockMask_ == 0) numLockMask_ = kModMod2;
  // A client has to announce its use of XKB before other XKB requests are accepted. KeepLock does
  // nothing while xkb_ is false.
  if (XPtr<xcb_xkb_use_extension_reply_t> xkb{
          xcb_xkb_use_extension_reply(conn_, xcb_xkb_use_extension(conn_, 1, 0), nullptr)})
    xkb_ = xkb->supported;
  if (XPtr<xcb_test_get_version_reply_t> v{
          xcb_test_get_version_reply(conn_, xcb_test_get_version(conn_, 2, 2), nullptr)};
      !v)
    cKeycode_ = 0;  // without XTest no key strokes can be sent; the window still comes forward
}

bool XKeyGrab::Grab() {
  if (!Connect()) return false;
  SetUpKeys();
  if (!notifier_) {
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(conn_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &XKeyGrab::OnReadable);
  }
  ScheduleDrain();
  if (capsKeycodes_.empty()) return false;
  // Checked grabs: a key combination that another client holds answers BadAccess.
  std::vector<KeyGrab> tried;
  // All grabs are sent before the first answer is checked, which saves a round trip per
  // combination. cookies[i] belongs to tried[i], so the second loop knows which grabs took.
  std::vector<xcb_void_cookie_t> cookies;
  for (auto keycode : capsKeycodes_)
    for (auto state : GrabModifierStates(numLockMask_)) {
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
  // All or nothing: with some grabs missing, the hotkey would work or fail depending on which
  // locks happen to be on.
  if (refused) Release();  // the grabs that did succeed
  return !refused;
}

void XKeyGrab::Release() {
  if (!conn_) return;
  for (const auto& g : grabs_) xcb_ungrab_key(conn_, g.keycode, root_, g.state);
  grabs_.clear();
  // The ungrab requests only sit in xcb's buffer until flushed.
  xcb_flush(conn_);
}

// Several requests before the next pass of the event loop lead to one drain. OnReadable clears the
// flag at its start, so a request made while it runs queues another pass.
void XKeyGrab::ScheduleDrain() {
  if (drainQueued_) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(this, &XKeyGrab::OnReadable, Qt::QueuedConnection);
}

void XKeyGrab::OnReadable() {
  drainQueued_ = false;
  if (!conn_) return;
  // Held events came in before those still in xcb's queue and are handled first. They are moved to
  // a local list because a slot of chord may call ServerTime, which appends to held_ during the
  // loop.
  auto held = std::move(held_);
  held_.clear();
  for (auto& ev : held) {
    Handle(ev.get());
    if (!conn_) return;
  }
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
    XPtr<xcb_generic_event_t> owned(ev);
    Handle(ev);
    if (!conn_) return;
  }
  // A broken socket stays readable, so the notifier would fire without end if left on.
  if (xcb_connection_has_error(conn_) && notifier_) notifier_->setEnabled(false);
}

void XKeyGrab::Handle(const xcb_generic_event_t* ev) {
  // The top bit marks events sent by another client and is masked off to get the plain type: 0x82
  // & 0x7F is 2, a key press.
  switch (ev->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev);
      // An X key event carries the modifiers as they were just before it, so the state of this
      // press still shows the lock from before the chord.
      if (std::find(capsKeycodes_.begin(), capsKeycodes_.end(), k->detail) != capsKeycodes_.end())
        tracker_.Press(k->detail, k->state);
      break;
    }
    case XCB_KEY_RELEASE: {
      auto* k = reinterpret_cast<const xcb_key_release_event_t*>(ev);
      // The test is whether there is a value, not what it is: a contained false means a complete
      // chord with the lock off before it.
      if (auto lockWasOn = tracker_.Release(k->detail)) emit chord(*lockWasOn, k->time);
      break;
    }
    default:
      break;
  }
}

void XKeyGrab::KeepLock(std::optional<bool> wasOn) {
  if (!wasOn || !conn_ || !xkb_) return;
  // Only the Lock modifier is named as affected, so NumLock, latches and the keyboard group keep
  // their state.
  xcb_xkb_latch_lock_state(conn_, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, *wasOn ? XCB_MOD_MASK_LOCK : 0,
                           0, 0, 0, 0, 0);
}

std::uint32_t XKeyGrab::ServerTime() {
  // A zero-length append to a property of a window of our own makes the server report its
  // current time in the PropertyNotify event. Other events that arrive meanwhile are kept for
  // the next drain. 0 (no time known) when the server does not answer in time.
  if (!conn_ || xcb_connection_has_error(conn_)) return 0;
  const std::uint32_t prop = InternAtom("PV_HOTKEY_TIME", false);
  if (!timeWindow_) {
    timeWindow_ = xcb_generate_id(conn_);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, timeWindow_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  }
  xcb_change_property(conn_, XCB_PROP_MODE_APPEND, timeWindow_, prop, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(conn_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerTimeWaitMs);
  for (;;) {
    // Events already in xcb's memory do not make the socket readable, so the queue is emptied
    // before each poll.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
      XPtr<xcb_generic_event_t> owned(ev);
      if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (p->window == timeWindow_ && p->atom == prop) return p->time;
      }
      held_.push_back(std::move(owned));
    }
    if (xcb_connection_has_error(conn_)) return 0;
    // The wait has one fixed end, however many other events arrive: if one wakes the poll after
    // 120 ms, 380 of the 500 ms are left.
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) return 0;
    pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
    poll(&p, 1, left);
  }
}

bool XKeyGrab::ChordKeysDown() {
  if (!conn_ || xcb_connection_has_error(conn_)) return false;
  XPtr<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr)};
  ScheduleDrain();  // the reply may have pulled key events into the queue
  if (!keys) return false;
  // The keymap is a bitmap of 256 keys in 32 bytes. Key code 66 is bit 66 % 8 = 2 of byte 66 / 8 =
  // 8, so the test is keys[8] & 4.
  for (const auto* codes : {&controlKeycodes_, &capsKeycodes_})
    for (auto code : *codes)
      if (keys->keys[code / 8] & (1u << (code % 8))) return true;
  return false;
}

}  // namespace pv::clip
