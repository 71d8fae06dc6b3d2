// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Caps Lock lock of the compositor of a Wayland session, over a Wayland connection of its
// own. The compositor applies the hotkey's Caps Lock to its own lock before it hands the hotkey
// on, and neither XWayland nor the X key strokes of an X11 session can reach that lock. KDE's
// compositor reports the lock (keystate protocol) and takes key presses (fake-input protocol);
// it offers both to programs whose installed desktop entry asks for them
// (X-KDE-Wayland-Interfaces). Where either is missing, Available() stays false and the lock is
// left as the compositor set it.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>

#include "clip/HotkeyRules.h"
#include "clip/ui/HotkeyAction.h"

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct org_kde_kwin_keystate;
struct org_kde_kwin_fake_input;

namespace pv::clip {

class CompositorLock : public QObject, public LockKeeping {
  Q_OBJECT

 public:
  // Connects to $WAYLAND_DISPLAY; without a compositor the object does nothing.
  explicit CompositorLock(QObject* parent = nullptr);
  ~CompositorLock() override;

  // The lock is known and a key can be pressed.
  bool Available() const;
  // The hotkey chord went to the compositor. wasOn: the lock before the chord, where the caller
  // saw it; else it is found from the changes the compositor reported.
  void Chord(std::optional<bool> wasOn = std::nullopt);
  void KeepLock(std::optional<bool> wasOn) override { Chord(wasOn); }
  // The chord's keys are up again (or can no longer be followed): the lock can be put back.
  void KeysUp();
  // A chord is being followed.
  bool Following() const { return keeper_.Following(); }
  // How long before the hotkey's notice a change of the lock still counts as the chord's.
  void SetBeforeNotice(std::chrono::milliseconds window) {
    beforeNotice_ = window;
    keeper_.SetBeforeNotice(window);
  }

 signals:
  // Caps Lock was pressed and released to put the lock back as it was before the chord.
  void restored();

 private:
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void OnState(void* data, org_kde_kwin_keystate* keystate, std::uint32_t key, std::uint32_t state);
  void ReadEvents();
  void Apply();
  void Close();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_keystate* keystate_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  std::uint32_t keystateName_ = 0;
  std::uint32_t fakeInputName_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  void ForgetLock();

  LockKeeper keeper_;
  std::chrono::milliseconds beforeNotice_ = LockKeeper::kBeforeNotice;
};

}  // namespace pv::clip
