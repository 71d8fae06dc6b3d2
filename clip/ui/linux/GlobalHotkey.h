// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global hotkey Control + Caps Lock on Linux: which ways lead to it in this session, and what
// each way brings to the hotkey's action (HotkeyAction: copy the selection, bring the window
// forward, keep the Caps Lock lock).
//
// Three ways lead to it:
// - an X key grab on the root window (XKeyGrab; the hotkey of an X11 session; in a Wayland
//   session XWayland accepts the grab but passes keys only while an X11 window has the focus, so
//   there it never counts as a registration);
// - the desktop portal's GlobalShortcuts interface in a Wayland session (PortalShortcut);
// - the trigger command `Parvanel --hotkey` of a second start for the same settings folder,
//   which the user binds to a key in the desktop's keyboard settings (platform/HotkeyTrigger.h).
//
// The selection is copied with fake key strokes in an X11 session and from PRIMARY in a Wayland
// session (SelectionCopy.h). There the compositor has also turned its Caps Lock lock over with the
// hotkey's key; where it lets us, the lock is put back once the keys are up (CompositorLock).
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clip/HotkeyRules.h"
#include "clip/ui/HotkeyAction.h"

namespace pv {
class TriggerListener;
}

namespace pv::clip {

class CompositorLock;
class KeyStrokeCopy;
class PortalShortcut;
class PrimaryCopy;
class XKeyGrab;

class GlobalHotkey : public QObject {
  Q_OBJECT

 public:
  // display: the X display to grab on (empty: the application's). atomName: the name the hotkey
  // is known by ("MyKey"; tests pass others); it is also the portal shortcut's id.
  explicit GlobalHotkey(HotkeyHost host, QObject* parent = nullptr, std::string display = {},
                        std::string atomName = "MyKey");
  ~GlobalHotkey() override;

  // Registers Control+Caps Lock as far as the session allows, starts listening for the trigger
  // command and writes the result to panel 2 once it is known: "注册热键成功！" + strMainKey + "+" +
  // strVK when a registration really took, else "注册热键失败！". In an X11 session the key grab
  // decides at once (every Lock/NumLock state grabbed; refused when another program holds one).
  // In a Wayland session the portal decides, later (registrationFinished); until then panel 2
  // stays as it is. Returns whether the hotkey is registered at return.
  bool RegHotkey(const std::string& strMainKey, const std::string& strVK);
  // Releases the grabs, closes the portal session and stops listening for the trigger command
  // (also when registration failed).
  void DeleteHotkey();
  // Tells in a message box whether the hotkey's atom exists: "key found" / "key can not found".
  void FindHotkey();

  // The registration really took (see RegHotkey).
  bool Registered() const;
  // The X key grab is held (in a Wayland session it is a help while X11 windows have the focus).
  bool Grabbed() const;
  bool WaylandSession() const { return wayland_; }
  // In a Wayland session: the compositor's Caps Lock lock can be put back after the hotkey.
  bool KeepsCompositorLock() const;
  bool TriggerListening() const { return trigger_ != nullptr; }
  std::uint32_t Atom() const;

  // How long the selection copy of a Wayland session waits, once our window is active, for the
  // compositor to hand the selection of the window the user was in to PRIMARY.
  static constexpr std::chrono::milliseconds kHandOverWait{300};
  void SetHandOverWait(std::chrono::milliseconds wait) { handOverWait_ = wait; }
  // How long before the portal's notice a change of the compositor's lock still counts as the
  // chord's (LockKeeper::kBeforeNotice). For tests on a loaded machine.
  void SetLockNoticeWindow(std::chrono::milliseconds window) { lockNoticeWindow_ = window; }
  // The clock that tells a repeated notice of the portal from a new chord (tests: a fake one).
  void SetClock(std::function<HotkeyAction::Clock::time_point()> now);

  // Description of the shortcut shown by the desktop, and its preferred trigger.
  static constexpr const char* kPortalDescription = "复制选中的文字并显示 Parvanel 主界面";
  static constexpr const char* kPortalTrigger = "CTRL+Caps_Lock";

 signals:
  // The hotkey was handled: the copy asked for and the main window brought to the front.
  void hotkeyHandled();
  // A Wayland-session registration has its answer.
  void registrationFinished(bool registered);
  // The PRIMARY selection's text was put on the clipboard (Wayland session).
  void selectionCopied(const QString& text);
  // The compositor's Caps Lock lock, which the hotkey had turned over, was put back.
  void lockRestored();

 protected:
  // Follows key releases while the hotkey chord's keys are held (Wayland session).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartTriggerListener();
  void ReportRegistration();
  void Act(const Chord& chord);
  void FollowChordKeys(bool focused);
  void StopFollowingKeys();

  std::function<void(int, const std::string&)> setPanelText_;
  std::string appFolder_;
  std::string display_;
  std::string atomName_;
  std::string strMainKey_, strVK_;
  bool wayland_ = false;
  bool reported_ = false;
  HotkeyAction* action_ = nullptr;
  XKeyGrab* keys_ = nullptr;
  std::unique_ptr<KeyStrokeCopy> keyStrokeCopy_;
  PrimaryCopy* primaryCopy_ = nullptr;
  PortalShortcut* portal_ = nullptr;
  CompositorLock* compositorLock_ = nullptr;
  std::unique_ptr<TriggerListener> trigger_;
  std::chrono::milliseconds handOverWait_{kHandOverWait};
  std::chrono::milliseconds lockNoticeWindow_{LockKeeper::kBeforeNotice};
  bool followingKeys_ = false;
};

}  // namespace pv::clip
