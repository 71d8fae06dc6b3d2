// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/GlobalHotkey.h"

#include <poll.h>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "clip/ClipboardWorker.h"
#include "clip/ui/CompositorLock.h"
#include "clip/ui/Forward.h"
#include "clip/ui/PortalShortcut.h"
#include "clip/ui/XcbClipSource.h"
#include "platform/Dialogs.h"
#include "platform/HotkeyTrigger.h"
#include "platform/Session.h"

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

// How long the selection copy of a Wayland session waits for our window to take the focus
// before it reads PRIMARY anyway (some desktops serve it to X11 clients without the focus).
constexpr int kActivationWaitMs = 1000;
// How long to wait for the X server's answer to a time query.
constexpr int kServerTimeWaitMs = 500;

}  // namespace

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

GlobalHotkey::GlobalHotkey(HotkeyHost host, QObject* parent, std::string display, std::string atomName)
    : QObject(parent),
      setPanelText_(std::move(host.setPanelText)),
      window_(host.window),
      command_(host.command),
      appFolder_(std::move(host.appFolder)),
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
  held_.clear();
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
  timeWindow_ = 0;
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

bool GlobalHotkey::Registered() const {
  PortalState portal = portal_ ? portal_->State() : PortalState::NotAsked;
  return RegistrationTook(wayland_, Grabbed(), portal).value_or(false);
}

bool GlobalHotkey::KeepsCompositorLock() const { return compositorLock_ && compositorLock_->Available(); }

bool GlobalHotkey::RegHotkey(const std::string& strMainKey, const std::string& strVK) {
  if (!grabs_.empty() || portal_ || compositorLock_) DeleteHotkey();
  strMainKey_ = strMainKey;
  strVK_ = strVK;
  wayland_ = DetectSession().wayland;
  reported_ = false;
  StartTriggerListener();
  if (Connect()) {
    SetUpKeys();
    GrabKeys();
    if (!notifier_) {
      notifier_ = new QSocketNotifier(xcb_get_file_descriptor(conn_), QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, &GlobalHotkey::OnReadable);
    }
    ScheduleDrain();
  }
  if (wayland_) {
    selectionWatch_ = connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
                              &GlobalHotkey::OnSelectionOwnerChanged);
    // The compositor turns its Caps Lock lock over with the hotkey's key; we put it back.
    compositorLock_ = new CompositorLock(this);
    compositorLock_->SetBeforeNotice(lockNoticeWindow_);
    connect(compositorLock_, &CompositorLock::restored, this, &GlobalHotkey::lockRestored);
    portal_ = new PortalShortcut(QString::fromStdString(atomName_), QString::fromUtf8(kPortalDescription),
                                 QString::fromLatin1(kPortalTrigger), this);
    connect(portal_, &PortalShortcut::finished, this, [this](bool registered) {
      // The compositor now hands the key to the portal; a grab of XWayland's would only double it.
      if (registered) ReleaseGrabs();
      ReportRegistration();
      emit registrationFinished(registered);
    });
    connect(portal_, &PortalShortcut::activated, this,
            [this](const QString& token) { Act(Source::Portal, false, 0, token); });
    portal_->Register();
  }
  ReportRegistration();
  return Registered();
}

void GlobalHotkey::ReportRegistration() {
  if (reported_ || !setPanelText_) return;
  PortalState portal = portal_ ? portal_->State() : PortalState::NotAsked;
  std::optional<bool> took = RegistrationTook(wayland_, Grabbed(), portal);
  if (!took) return;
  reported_ = true;
  setPanelText_(2, *took ? "注册热键成功！" + strMainKey_ + "+" + strVK_ : "注册热键失败！");
}

void GlobalHotkey::SetUpKeys() {
  myAtom_ = InternAtom(atomName_, false);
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
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < per; ++k) {
        xcb_keycode_t code = codes[mod * per + k];
        if (code == 0) continue;
        if (mod == XCB_MAP_INDEX_CONTROL) controlKeycodes_.push_back(code);
        if (std::find(numLockKeys.begin(), numLockKeys.end(), code) != numLockKeys.end())
          numLockMask_ = static_cast<std::uint16_t>(1u << mod);
      }
  }
  if (numLockMask_ == 0) numLockMask_ = kModMod2;
  if (XPtr<xcb_xkb_use_extension_reply_t> xkb{
          xcb_xkb_use_extension_reply(conn_, xcb_xkb_use_extension(conn_, 1, 0), nullptr)})
    xkb_ = xkb->supported;
  if (XPtr<xcb_test_get_version_reply_t> v{
          xcb_test_get_version_reply(conn_, xcb_test_get_version(conn_, 2, 2), nullptr)};
      !v)
    cKeycode_ = 0;  // without XTest no key strokes can be sent; the window still comes forward
}

bool GlobalHotkey::GrabKeys() {
  if (capsKeycodes_.empty()) return false;
  // Checked grabs: a key combination that another client holds answers BadAccess.
  std::vector<Grab> tried;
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
  if (refused) ReleaseGrabs();  // the grabs that did succeed
  return !refused;
}

void GlobalHotkey::ReleaseGrabs() {
  if (!conn_) return;
  for (const auto& g : grabs_) xcb_ungrab_key(conn_, g.keycode, root_, g.state);
  grabs_.clear();
  xcb_flush(conn_);
}

void GlobalHotkey::DeleteHotkey() {
  ReleaseGrabs();
  if (portal_) {
    portal_->Close();
    portal_->deleteLater();
    portal_ = nullptr;
  }
  delete compositorLock_;
  compositorLock_ = nullptr;
  trigger_.reset();
  if (primary_) primary_->Stop();
  primary_.reset();
  pendingCopy_ = 0;
  pendingHandOver_ = 0;
  disconnect(focusWait_);
  disconnect(selectionWatch_);
  StopFollowingKeys();
}

void GlobalHotkey::StartTriggerListener() {
  if (trigger_ || appFolder_.empty()) return;
  // The listener's thread hands each command to the main thread; the listener is stopped (its
  // thread joined) before this object goes away.
  trigger_ = ListenForTrigger(appFolder_, [this] {
    QMetaObject::invokeMethod(
        this, [this] { Act(Source::Command, false, 0, {}); }, Qt::QueuedConnection);
  });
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
  if (xcb_connection_has_error(conn_) && notifier_) notifier_->setEnabled(false);
}

void GlobalHotkey::Handle(const xcb_generic_event_t* ev) {
  switch (ev->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev);
      if (std::find(capsKeycodes_.begin(), capsKeycodes_.end(), k->detail) != capsKeycodes_.end())
        tracker_.Press(k->detail, k->state);
      break;
    }
    case XCB_KEY_RELEASE: {
      auto* k = reinterpret_cast<const xcb_key_release_event_t*>(ev);
      if (auto lockWasOn = tracker_.Release(k->detail)) Act(Source::Grab, *lockWasOn, k->time, {});
      break;
    }
    default:
      break;
  }
}

void GlobalHotkey::Act(Source source, bool lockWasOn, std::uint32_t time, const QString& token) {
  if (!wayland_ && conn_) {
    // X11 session: every program takes fake key strokes, so the one in front copies its
    // selection itself, before our window takes the focus from it.
    if (source == Source::Grab) RestoreLock(lockWasOn);
    SendCopy();
    BringToFront(time ? time : ServerTime(), token);
  } else {
    // Wayland session: the hotkey's Caps Lock went through the compositor, which turned its lock
    // over (an X grab's key press tells the lock before; the portal's notice does not). A key
    // bound to the trigger command is the desktop's own, and may not be Caps Lock at all.
    if (compositorLock_ && source != Source::Command)
      compositorLock_->Chord(source == Source::Grab ? std::optional<bool>(lockWasOn) : std::nullopt);
    // The selection is served to a focused client, so the window comes first.
    primaryChanged_ = false;
    StopFollowingKeys();
    BringToFront(time ? time : ServerTime(), token);
    FinishOnceActive();
  }
  ScheduleDrain();
  emit hotkeyHandled();
}

void GlobalHotkey::RestoreLock(bool on) {
  if (!xkb_) return;
  xcb_xkb_latch_lock_state(conn_, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, on ? XCB_MOD_MASK_LOCK : 0, 0,
                           0, 0, 0, 0);
}

void GlobalHotkey::SendCopy() {
  if (!conn_ || cKeycode_ == 0) return;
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

std::uint32_t GlobalHotkey::ServerTime() {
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
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
      XPtr<xcb_generic_event_t> owned(ev);
      if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (p->window == timeWindow_ && p->atom == prop) return p->time;
      }
      held_.push_back(std::move(owned));
    }
    if (xcb_connection_has_error(conn_)) return 0;
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) return 0;
    pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
    poll(&p, 1, left);
  }
}

void GlobalHotkey::BringToFront(std::uint32_t time, const QString& token) {
  QWidget* w = window_.data();
  if (!w) return;
  // A Wayland window comes to the front with the desktop's activation token, which the toolkit
  // takes from the environment when it asks for the activation.
  if (!token.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
    qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
  const bool mapping = !w->isVisible() || w->isMinimized();
  if (w->isMinimized())
    w->showNormal();
  else
    w->show();
  w->raise();
  w->activateWindow();
  RequestActivation(w, mapping, time, token);
  FocusBroughtForward(w, command_.data());
}

void GlobalHotkey::RequestActivation(QWidget* w, bool mapping, std::uint32_t time, const QString& token) {
  // With a window manager, activation is a request to it (_NET_ACTIVE_WINDOW). It goes through
  // the toolkit's own connection so it follows the map request of show(). Source 2 (a pager, on
  // the user's behalf) is obeyed by KDE's window manager, time 0 by GNOME's; the X server's
  // current time is sent where it is known.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !conn_) return;
  xcb_connection_t* qc = x11->connection();
  const auto window = static_cast<xcb_window_t>(w->winId());
  if (!token.isEmpty()) {
    // An activation token of the desktop's, offered as the window's startup id: a window manager
    // that knows the token lets the window take the focus.
    std::uint32_t startupId = InternAtom("_NET_STARTUP_ID", false);
    std::uint32_t utf8 = InternAtom("UTF8_STRING", false);
    QByteArray bytes = token.toUtf8();
    xcb_change_property(qc, XCB_PROP_MODE_REPLACE, window, startupId, utf8, 8, bytes.size(),
                        bytes.constData());
    xcb_flush(qc);
  }
  std::uint32_t check = InternAtom("_NET_SUPPORTING_WM_CHECK", true);
  std::uint32_t active = InternAtom("_NET_ACTIVE_WINDOW", true);
  if (check == XCB_ATOM_NONE || active == XCB_ATOM_NONE) return;
  XPtr<xcb_get_property_reply_t> wm{xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr)};
  if (!wm || xcb_get_property_value_length(wm.get()) < 4) return;

  const std::uint32_t root = root_;
  auto send = [qc, window, active, root, time] {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = active;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = time;
    ev.data.data32[2] = 0;
    xcb_send_event(qc, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(qc);
  };
  // A window that was hidden is not managed again until the window manager has mapped it; a
  // request before that is ignored, so it waits for the window's expose.
  delete activateOnExpose_;
  QWindow* handle = w->windowHandle();
  if (!mapping || !handle) {
    send();
    return;
  }
  activateOnExpose_ = new ActivateOnExpose(handle, send);
}

void GlobalHotkey::FinishOnceActive() {
  // Some compositors hand the selection to XWayland only while an X11 window has the focus, and
  // XWayland knows the keys held only then: wait (not longer than kActivationWaitMs) until one of
  // ours has it.
  const unsigned seq = ++copySeq_;
  disconnect(focusWait_);
  pendingCopy_ = 0;
  pendingHandOver_ = 0;
  if (QGuiApplication::focusWindow()) {
    OnActive(true);
    return;
  }
  pendingCopy_ = seq;
  focusWait_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (focus) StartPendingCopy(true);
  });
  QTimer::singleShot(kActivationWaitMs, this, [this, seq] {
    if (pendingCopy_ == seq) StartPendingCopy(false);
  });
}

void GlobalHotkey::StartPendingCopy(bool focused) {
  if (!pendingCopy_) return;
  pendingCopy_ = 0;
  disconnect(focusWait_);
  OnActive(focused);
}

void GlobalHotkey::OnActive(bool focused) {
  FollowChordKeys(focused);
  // The selection the user made in a Wayland window reaches PRIMARY only when the compositor
  // hands it over, which it may do only now that an X11 window is active: a PRIMARY that has
  // not changed since the hotkey may still be an older one of an X11 program. Wait a little for
  // the hand-over, then take what there is.
  if (primaryChanged_) {
    CopyPrimary();
    return;
  }
  const unsigned seq = copySeq_;
  pendingHandOver_ = seq;
  QTimer::singleShot(handOverWait_, this, [this, seq] {
    if (pendingHandOver_ != seq) return;
    pendingHandOver_ = 0;
    CopyPrimary();
  });
}

void GlobalHotkey::OnSelectionOwnerChanged() {
  primaryChanged_ = true;
  if (!pendingHandOver_) return;
  pendingHandOver_ = 0;
  CopyPrimary();
}

bool GlobalHotkey::ChordKeysDown() {
  if (!conn_ || xcb_connection_has_error(conn_)) return false;
  XPtr<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr)};
  ScheduleDrain();  // the reply may have pulled key events into the queue
  if (!keys) return false;
  for (const auto* codes : {&controlKeycodes_, &capsKeycodes_})
    for (auto code : *codes)
      if (keys->keys[code / 8] & (1u << (code % 8))) return true;
  return false;
}

void GlobalHotkey::FollowChordKeys(bool focused) {
  if (!compositorLock_ || !compositorLock_->Following()) return;
  // The X server sees the keys held only while one of its windows has the focus; the Caps Lock
  // of the chord may not reach it at all (the compositor keeps it for the shortcut), its Control
  // does. Without the focus the chord is taken as over.
  if (focused && ChordKeysDown()) {
    if (!followingKeys_) qApp->installEventFilter(this);
    followingKeys_ = true;
    return;
  }
  StopFollowingKeys();
  compositorLock_->KeysUp();
}

void GlobalHotkey::StopFollowingKeys() {
  if (followingKeys_) qApp->removeEventFilter(this);
  followingKeys_ = false;
}

bool GlobalHotkey::eventFilter(QObject* watched, QEvent* event) {
  if (followingKeys_ && event->type() == QEvent::KeyRelease && !ChordKeysDown()) {
    StopFollowingKeys();
    if (compositorLock_) compositorLock_->KeysUp();
  }
  return QObject::eventFilter(watched, event);
}

void GlobalHotkey::CopyPrimary() {
  if (!UsesX11()) {
    PutOnClipboard(QGuiApplication::clipboard()->text(QClipboard::Selection));
    return;
  }
  // Read on a worker thread like the clipboard itself: the selection's owner may be slow or hung.
  if (!primary_) {
    try {
      auto source = std::make_unique<XcbClipSource>(display_, QSize(), "PRIMARY", false);
      primary_ = std::make_unique<ClipboardWorker>(std::move(source), [this](ClipSnapshot s) {
        if (s.secret || !s.text) return;  // a password manager's secret is never copied
        QString text = QString::fromStdString(*s.text);
        QMetaObject::invokeMethod(
            this, [this, text] { PutOnClipboard(text); }, Qt::QueuedConnection);
      });
    } catch (const std::exception&) {
      return;  // no X connection: nothing to copy
    }
  }
  primary_->Request();
}

void GlobalHotkey::PutOnClipboard(const QString& text) {
  if (text.isEmpty()) return;  // nothing selected: Ctrl+C would copy nothing either
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
  emit selectionCopied(text);
}

}  // namespace pv::clip
