// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/linux/CompositorLock.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

#include "fake-input-client.h"
#include "keystate-client.h"

namespace pv::clip {
namespace {

// The fake-input version that presses keys, and the keystate version we speak.
constexpr std::uint32_t kFakeInputKeys = 4;
constexpr std::uint32_t kKeystateVersion = 1;

}  // namespace

CompositorLock::CompositorLock(QObject* parent) : QObject(parent) {
  // Only the compositor the session names: the library's fallback name could be another one's.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return;
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  static const wl_registry_listener registryListener = {&CompositorLock::OnGlobal,
                                                        &CompositorLock::OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  wl_display_flush(display_);
  // The globals, and the lock once asked for, arrive as events: nothing here waits for them.
  notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CompositorLock::ReadEvents);
}

CompositorLock::~CompositorLock() { Close(); }

void CompositorLock::Close() {
  delete notifier_;
  notifier_ = nullptr;
  if (keystate_) org_kde_kwin_keystate_destroy(keystate_);
  if (fakeInput_) org_kde_kwin_fake_input_destroy(fakeInput_);
  if (registry_) wl_registry_destroy(registry_);
  keystate_ = nullptr;
  fakeInput_ = nullptr;
  registry_ = nullptr;
  if (display_) wl_display_disconnect(display_);
  display_ = nullptr;
  ForgetLock();
}

void CompositorLock::ForgetLock() {
  keeper_ = LockKeeper();
  keeper_.SetBeforeNotice(beforeNotice_);
}

bool CompositorLock::Available() const { return keystate_ && fakeInput_ && keeper_.Known(); }

void CompositorLock::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
  auto* self = static_cast<CompositorLock*>(data);
  if (std::strcmp(interface, org_kde_kwin_keystate_interface.name) == 0 && !self->keystate_) {
    static const org_kde_kwin_keystate_listener keystateListener = {&CompositorLock::OnState};
    self->keystate_ = static_cast<org_kde_kwin_keystate*>(
        wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, kKeystateVersion));
    self->keystateName_ = name;
    org_kde_kwin_keystate_add_listener(self->keystate_, &keystateListener, self);
    org_kde_kwin_keystate_fetchStates(self->keystate_);
  } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !self->fakeInput_ &&
             version >= kFakeInputKeys) {
    self->fakeInput_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kFakeInputKeys));
    self->fakeInputName_ = name;
    org_kde_kwin_fake_input_authenticate(self->fakeInput_, "Parvanel",
                                         "大写锁定键在热键 Ctrl+CapsLock 之后恢复原来的状态");
  }
}

void CompositorLock::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<CompositorLock*>(data);
  if (self->keystate_ && name == self->keystateName_) {
    org_kde_kwin_keystate_destroy(self->keystate_);
    self->keystate_ = nullptr;
    self->ForgetLock();
  }
  if (self->fakeInput_ && name == self->fakeInputName_) {
    org_kde_kwin_fake_input_destroy(self->fakeInput_);
    self->fakeInput_ = nullptr;
  }
}

void CompositorLock::OnState(void* data, org_kde_kwin_keystate*, std::uint32_t key, std::uint32_t state) {
  if (key != ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) return;
  auto* self = static_cast<CompositorLock*>(data);
  // A latched Caps Lock (pressed once under a latching keymap) is no lock.
  self->keeper_.Reported(state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED, LockKeeper::Clock::now());
}

void CompositorLock::ReadEvents() {
  if (!display_) return;
  // Whatever the socket holds now, without waiting for more.
  while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
  wl_display_flush(display_);
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&p, 1, 0) > 0)
    wl_display_read_events(display_);
  else
    wl_display_cancel_read(display_);
  wl_display_dispatch_pending(display_);
  wl_display_flush(display_);
  if (wl_display_get_error(display_)) {
    Close();  // the compositor went away or refused us
    return;
  }
  Apply();
}

void CompositorLock::Chord(std::optional<bool> wasOn) {
  if (!display_) return;
  // A change the compositor has already sent belongs before the chord's notice.
  ReadEvents();
  if (!display_) return;
  keeper_.Chord(LockKeeper::Clock::now(), wasOn);
  Apply();
}

void CompositorLock::KeysUp() {
  if (!display_) return;
  ReadEvents();
  if (!display_) return;
  keeper_.KeysUp(LockKeeper::Clock::now());
  Apply();
}

void CompositorLock::Apply() {
  if (!fakeInput_ || !keeper_.TapDue(LockKeeper::Clock::now())) return;
  // Released first: should the user still hold the chord's Caps Lock, the compositor would ignore
  // a press of it; released, it takes the press (a release of a key that is up does nothing).
  org_kde_kwin_fake_input_keyboard_key(fakeInput_, KEY_CAPSLOCK, WL_KEYBOARD_KEY_STATE_RELEASED);
  org_kde_kwin_fake_input_keyboard_key(fakeInput_, KEY_CAPSLOCK, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(fakeInput_, KEY_CAPSLOCK, WL_KEYBOARD_KEY_STATE_RELEASED);
  wl_display_flush(display_);
  emit restored();
}

}  // namespace pv::clip
