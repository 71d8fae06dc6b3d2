// SPDX-License-Identifier: GPL-3.0-or-later
// What the global hotkey does, the same on every system: the selection of the program in front is
// copied to the clipboard (where the clipboard viewer picks it up), the main window comes to the
// front with the focus in its command box, and the Caps Lock lock that the hotkey's key turned
// over is put back. How the chord reaches us, how the copy is asked for and how the lock is put
// back are each system's (ui/linux/, ui/win32/).
#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clip/HotkeyRules.h"
#include "platform/ui/WindowForward.h"

class QTimer;

namespace pv::clip {

struct HotkeyHost {
  // Writes status panel i, UTF-8 (2: the registration result).
  std::function<void(int, const std::string&)> setPanelText;
  QWidget* window = nullptr;   // the main window
  QWidget* command = nullptr;  // the command box, which gets the focus
  // The application (settings) folder: `Parvanel --hotkey` started for the same folder reaches
  // this copy. Empty: no trigger command.
  std::string appFolder;
};

// Where a chord came from.
enum class ChordSource {
  Key,     // the key itself: an X key grab, or the system's hotkey notice
  Portal,  // the desktop portal's notice of its shortcut
  Command  // the trigger command of a second start; the key is the desktop's own, maybe not Caps Lock
};

struct Chord {
  ChordSource source = ChordSource::Key;
  // The Caps Lock lock before the chord, where the key's own event told it.
  std::optional<bool> lockWasOn;
  ForwardRequest forward;
};

// How the selection of the program in front reaches the clipboard.
class SelectionCopy {
 public:
  virtual ~SelectionCopy() = default;
  // True: the program in front copies on fake key strokes, so the copy is asked for while it is
  // still in front, and our window comes forward once the clipboard has changed or ClipboardWait()
  // has passed (zero: at once). False: the selection is served to a focused window only, so the
  // window comes forward first and Copy() runs after.
  virtual bool BeforeForward() const = 0;
  virtual std::chrono::milliseconds ClipboardWait() const { return std::chrono::milliseconds(0); }
  virtual void Copy() = 0;
};

// Puts the Caps Lock lock back as it was before the chord.
class LockKeeping {
 public:
  virtual ~LockKeeping() = default;
  // wasOn: the lock before the chord where the key's event told it; else found by the keeper.
  virtual void KeepLock(std::optional<bool> wasOn) = 0;
};

class HotkeyAction : public QObject {
  Q_OBJECT

 public:
  using Clock = RepeatFilter::Clock;

  HotkeyAction(QWidget* window, QWidget* command, QObject* parent = nullptr);
  ~HotkeyAction() override;

  void SetCopy(SelectionCopy* copy) { copy_ = copy; }
  void SetLock(LockKeeping* lock) { lock_ = lock; }
  // The display's current time, for a chord whose event gave none (0: not known).
  void SetServerTime(std::function<std::uint32_t()> now) { serverTime_ = std::move(now); }
  // The clock that tells a repeated notice from a new chord (tests pass a fake one).
  void SetClock(std::function<Clock::time_point()> now) { clock_ = std::move(now); }

  // Acts on one chord. Returns false for a repeated notice of a chord already acted on.
  bool Act(const Chord& chord);
  // Drops a wait for the clipboard that is still running.
  void Cancel();

 signals:
  // A chord is acted on (a repeated notice is not): nothing of it has been done yet.
  void started();
  // The hotkey was handled: the copy asked for and the main window brought to the front.
  void handled();

 private:
  void Forward(const ForwardRequest& request);
  void ForwardAfterTheCopy(std::chrono::milliseconds wait, const ForwardRequest& request);

  QPointer<QWidget> window_;
  QPointer<QWidget> command_;
  SelectionCopy* copy_ = nullptr;
  LockKeeping* lock_ = nullptr;
  std::function<std::uint32_t()> serverTime_;
  std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };
  RepeatFilter portalRepeats_;
  QMetaObject::Connection clipboardWait_;
  QTimer* copyDeadline_ = nullptr;
};

}  // namespace pv::clip
