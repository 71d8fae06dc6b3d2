// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global hotkey Control + Caps Lock. On the hotkey the selection of the program in front
// becomes the clipboard's text (where the clipboard viewer picks it up) and the main window comes
// to the front with the focus in its command box.
//
// Three ways lead to it:
// - an X key grab on the root window, over an X connection of its own (the hotkey of an X11
//   session; in a Wayland session XWayland accepts the grab but passes keys only while an X11
//   window has the focus, so there it never counts as a registration);
// - the desktop portal's GlobalShortcuts interface in a Wayland session (PortalShortcut);
// - the trigger command `Parvanel --hotkey` of a second start for the same settings folder,
//   which the user binds to a key in the desktop's keyboard settings (platform/HotkeyTrigger.h).
//
// The selection: in an X11 session the program in front is sent Ctrl+C through XTest. In a
// Wayland session fake key strokes reach X11 programs only, so the window comes forward first
// and the text of the PRIMARY selection (what is selected, served to a focused client) is put
// on the clipboard, as Ctrl+C would have done, once the compositor has handed the selection of
// the window the user was in over to X11 (or a short wait has passed). There the compositor has
// also turned its Caps Lock lock over with the hotkey's key; where it lets us, the lock is put
// back once the keys are up (CompositorLock).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clip/HotkeyRules.h"
#include "clip/ui/XcbConnect.h"

class QSocketNotifier;

namespace pv {
class TriggerListener;
}

namespace pv::clip {

class ActivateOnExpose;
class ClipboardWorker;
class CompositorLock;
class PortalShortcut;

struct HotkeyHost {
  // Writes status panel i, UTF-8 (2: the registration result).
  std::function<void(int, const std::string&)> setPanelText;
  QWidget* window = nullptr;   // the main window
  QWidget* command = nullptr;  // edtCommand, which gets the focus
  // The application (settings) folder: `Parvanel --hotkey` started for the same folder reaches
  // this copy. Empty: no trigger command.
  std::string appFolder;
};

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
  bool Grabbed() const { return !grabs_.empty(); }
  bool WaylandSession() const { return wayland_; }
  // In a Wayland session: the compositor's Caps Lock lock can be put back after the hotkey.
  bool KeepsCompositorLock() const;
  bool TriggerListening() const { return trigger_ != nullptr; }
  std::uint32_t Atom() const { return myAtom_; }

  // How long the selection copy of a Wayland session waits, once our window is active, for the
  // compositor to hand the selection of the window the user was in to PRIMARY.
  static constexpr std::chrono::milliseconds kHandOverWait{300};
  void SetHandOverWait(std::chrono::milliseconds wait) { handOverWait_ = wait; }
  // How long before the portal's notice a change of the compositor's lock still counts as the
  // chord's (LockKeeper::kBeforeNotice). For tests on a loaded machine.
  void SetLockNoticeWindow(std::chrono::milliseconds window) { lockNoticeWindow_ = window; }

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
  struct Grab {
    std::uint8_t keycode;
    std::uint16_t state;
  };
  enum class Source { Grab, Portal, Command };
  bool Connect();
  void Disconnect();
  void SetUpKeys();
  bool GrabKeys();
  void ReleaseGrabs();
  void StartTriggerListener();
  void ReportRegistration();
  void OnReadable();
  void ScheduleDrain();
  void Handle(const xcb_generic_event_t* ev);
  void Act(Source source, bool lockWasOn, std::uint32_t time, const QString& token);
  void RestoreLock(bool on);
  void SendCopy();
  void BringToFront(std::uint32_t time, const QString& token);
  void RequestActivation(QWidget* w, bool mapping, std::uint32_t time, const QString& token);
  std::uint32_t ServerTime();
  void FinishOnceActive();
  void StartPendingCopy(bool focused);
  void OnActive(bool focused);
  void OnSelectionOwnerChanged();
  bool ChordKeysDown();
  void FollowChordKeys(bool focused);
  void StopFollowingKeys();
  void CopyPrimary();
  void PutOnClipboard(const QString& text);
  std::vector<std::uint8_t> Keycodes(std::uint32_t keysym);
  std::uint32_t InternAtom(const std::string& name, bool onlyIfExists);

  std::function<void(int, const std::string&)> setPanelText_;
  QPointer<QWidget> window_;
  QPointer<QWidget> command_;
  std::string appFolder_;
  std::string display_;
  std::string atomName_;
  std::string strMainKey_, strVK_;
  bool wayland_ = false;
  bool reported_ = false;
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  std::uint32_t myAtom_ = 0;
  std::vector<Grab> grabs_;
  std::vector<std::uint8_t> capsKeycodes_;
  std::vector<std::uint8_t> controlKeycodes_;
  std::uint8_t cKeycode_ = 0;
  std::uint16_t numLockMask_ = 0;
  bool xkb_ = false;
  HotkeyTracker tracker_;
  bool drainQueued_ = false;
  std::uint32_t timeWindow_ = 0;
  // Events that arrived while we waited for the server time; handled at the next drain.
  std::vector<XPtr<xcb_generic_event_t>> held_;
  PortalShortcut* portal_ = nullptr;
  CompositorLock* compositorLock_ = nullptr;
  std::unique_ptr<TriggerListener> trigger_;
  std::unique_ptr<ClipboardWorker> primary_;
  unsigned copySeq_ = 0;
  unsigned pendingCopy_ = 0;
  unsigned pendingHandOver_ = 0;
  bool primaryChanged_ = false;  // PRIMARY has a new owner since the hotkey
  std::chrono::milliseconds handOverWait_{kHandOverWait};
  std::chrono::milliseconds lockNoticeWindow_{LockKeeper::kBeforeNotice};
  bool followingKeys_ = false;
  QMetaObject::Connection focusWait_;
  QMetaObject::Connection selectionWatch_;
  QPointer<ActivateOnExpose> activateOnExpose_;
};

}  // namespace pv::clip
