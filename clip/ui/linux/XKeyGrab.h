// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hotkey Control + Caps Lock as an X key grab on the root window, over an X connection of its
// own, with every Lock and NumLock state grabbed; a grab that another client holds is refused
// (BadAccess). A chord is reported when its Caps Lock comes up again. The same connection sends
// the XTest key strokes of the copy, tells the X server's time and puts the XKB Caps Lock lock
// back. In a Wayland session XWayland accepts the grab but passes keys only while an X11 window has
// the focus.
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clip/HotkeyRules.h"
#include "clip/ui/HotkeyAction.h"
#include "clip/ui/linux/XcbConnect.h"

class QSocketNotifier;

namespace pv::clip {

class XKeyGrab : public QObject, public LockKeeping {
  Q_OBJECT

 public:
  // display: the X display (empty: the application's, when it runs on X11). atomName: the name
  // the hotkey is known by.
  XKeyGrab(std::string display, std::string atomName, QObject* parent = nullptr);
  ~XKeyGrab() override;

  // Opens the connection; false without an X display.
  bool Connect();
  bool Connected() const { return conn_ != nullptr; }
  // Interns the atom, finds the key codes and grabs the chord in every lock state. Starts reading
  // the connection's events. Returns whether every grab took (none is kept otherwise).
  bool Grab();
  // Releases the grabs (the connection stays).
  void Release();
  bool Grabbed() const { return !grabs_.empty(); }
  std::uint32_t Atom() const { return atom_; }
  // Whether an atom of the hotkey's name exists on the X server.
  bool AtomExists();

  // Puts the XKB Caps Lock lock back (LockKeeping; an X11 session, where the chord's key came
  // through the grab and its event told the lock before).
  void KeepLock(std::optional<bool> wasOn) override;
  // The X server's current time; 0 when it does not answer in time or there is no connection.
  std::uint32_t ServerTime();
  // Whether a Control or Caps Lock key is down, as the X server sees it.
  bool ChordKeysDown();
  // Looks at the event queue once the current handler has returned: replies waited for may have
  // pulled key events into it without the socket showing them again.
  void ScheduleDrain();

  // What the copy's key strokes need: the connection, its root window, the Control key codes and
  // the key code of C (0 without XTest: no strokes can be sent).
  xcb_connection_t* Connection() const { return conn_; }
  std::uint32_t Root() const { return root_; }
  const std::vector<std::uint8_t>& ControlKeycodes() const { return controlKeycodes_; }
  std::uint8_t CopyKeycode() const { return cKeycode_; }

 signals:
  // A chord is complete (its Caps Lock is up): the lock before it and the release's time.
  void chord(bool lockWasOn, std::uint32_t time);

 private:
  struct KeyGrab {
    std::uint8_t keycode;
    std::uint16_t state;
  };
  void Disconnect();
  void SetUpKeys();
  void OnReadable();
  void Handle(const xcb_generic_event_t* ev);
  std::vector<std::uint8_t> Keycodes(std::uint32_t keysym);
  std::uint32_t InternAtom(const std::string& name, bool onlyIfExists);

  std::string display_;
  std::string atomName_;
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  std::uint32_t atom_ = 0;
  std::vector<KeyGrab> grabs_;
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
};

}  // namespace pv::clip
