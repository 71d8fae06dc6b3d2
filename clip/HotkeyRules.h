// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rules of the global hotkey Control + Caps Lock that need no display: which modifier states to
// grab, when a chord is complete, and which fake key strokes make the program in front copy.
// Key codes and modifier masks are the X11 core protocol's. Also when a registration counts, in an
// X11 and in a Wayland session.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pv::clip {

constexpr std::uint16_t kModShift = 1u << 0;
constexpr std::uint16_t kModLock = 1u << 1;
constexpr std::uint16_t kModControl = 1u << 2;
constexpr std::uint16_t kModMod2 = 1u << 4;  // NumLock on the usual keymaps

// The modifier states to grab so the hotkey works whatever the Caps Lock and Num Lock locks are:
// Control, Control+Lock, Control+NumLock and Control+Lock+NumLock (fewer when numLockMask is 0 or
// the Lock mask itself).
std::vector<std::uint16_t> GrabModifierStates(std::uint16_t numLockMask);

struct FakeKey {
  bool press;
  std::uint8_t keycode;
  bool operator==(const FakeKey&) const = default;
};

// The fake strokes that send Ctrl+C to the focused program. First every Control key that is
// still down (the user's hand on the hotkey) is released, so the program sees a clean chord;
// then a Control key is pressed, C pressed and released, and that Control released again.
// The Control pressed is one that was not down, so a late release of the user's key cannot cut
// the chord short. Empty when no Control or C key code is known.
std::vector<FakeKey> CopyChord(const std::vector<std::uint8_t>& controlKeycodes,
                               const std::vector<std::uint8_t>& controlsDown, std::uint8_t cKeycode);

// Follows one hotkey chord: the grabbed key goes down with Control held, and the chord is
// complete when that key comes up again (only then has the keyboard grab ended, so the fake
// strokes reach the program in front instead of coming back to us).
class HotkeyTracker {
 public:
  // A grabbed press. Auto-repeated presses of a chord in progress are ignored.
  void Press(std::uint8_t keycode, std::uint16_t state);
  // A release; when it completes a chord, gives whether the Caps Lock lock was on before the
  // chord (the chord itself toggles it, and the caller puts it back).
  std::optional<bool> Release(std::uint8_t keycode);
  bool InChord() const { return keycode_ != 0; }

 private:
  std::uint8_t keycode_ = 0;
  bool lockWasOn_ = false;
};

// Keeps the Caps Lock lock as it was before the hotkey chord where the chord's Caps Lock goes to a
// compositor that applies it to its own lock (a Wayland session) and reports that lock to us.
// With the usual keymap the key locks on its press and unlocks on its release when it was locked
// before, so a whole chord turns the lock over once: from off at the press, from on at the
// release. Once the chord's keys are up again, a lock other than before the chord is put back
// with one more press and release of Caps Lock (pressed while the user's Control is still down it
// would be the hotkey again). A compositor that leaves the lock alone reports no change, and
// nothing is pressed.
class LockKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  // Changes reported at most this long before the hotkey's notice are the chord's: the notice
  // takes a longer way to us than the lock, and a quick chord is over before it arrives.
  static constexpr std::chrono::milliseconds kBeforeNotice{250};
  // How long a chord may be held before it is no longer followed.
  static constexpr std::chrono::milliseconds kHeldFor{10000};
  // How long after the keys are up the release's change may still be on its way to us.
  static constexpr std::chrono::milliseconds kSettle{500};

  // The compositor's lock, at start and after each change.
  void Reported(bool on, Clock::time_point at);
  // The hotkey's notice. wasOn: the lock before the chord where the caller saw it (an X grab's
  // key press); else it is found from the changes reported around the notice.
  void Chord(Clock::time_point at, std::optional<bool> wasOn = std::nullopt);
  // The chord's keys are up.
  void KeysUp(Clock::time_point at);
  // Whether Caps Lock is to be pressed and released now to put the lock back; counts that tap.
  bool TapDue(Clock::time_point now);
  bool Known() const { return known_; }
  bool On() const { return on_; }
  bool Following() const { return phase_ != Phase::Idle; }
  // How long before the notice a change still counts as the chord's (kBeforeNotice).
  void SetBeforeNotice(std::chrono::milliseconds window) { beforeNotice_ = window; }

 private:
  enum class Phase { Idle, Held, Settling };
  struct Change {
    Clock::time_point at;
    bool on;
  };
  static constexpr std::size_t kChangesKept = 8;

  bool known_ = false;
  bool on_ = false;
  std::vector<Change> changes_;  // the latest ones, oldest first
  Phase phase_ = Phase::Idle;
  Clock::time_point notice_{};
  Clock::time_point until_{};
  std::optional<bool> wasOn_;
  std::chrono::milliseconds beforeNotice_ = kBeforeNotice;
};

// One action per chord where the desktop repeats its notice of a shortcut: KDE's compositor sends
// the portal's notice two or three times within some 30 ms for one press while a native Wayland
// window has the focus. A notice within kWindow of the last one acted on is taken as a repeat of
// that chord and dropped. The window is measured from the notice acted on, so a stream of repeats
// cannot hold the next real chord off. 150 ms is five times the repeats' spread, and shorter than
// a person takes to release Caps Lock and press it again; should a quick second chord fall inside
// it, it would only have done the same again (copy the same selection, bring the same window).
class RepeatFilter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{150};
  // Whether a notice at `at` starts a new action (and is remembered as the one acted on).
  bool Accept(Clock::time_point at);

 private:
  std::optional<Clock::time_point> last_;
};

// Where the registration through the desktop portal (GlobalShortcuts) stands.
enum class PortalState { NotAsked, Pending, Registered, Refused, Unavailable };

// Whether the hotkey registration really took, for panel 2; nullopt while the portal has not
// answered yet. In an X11 session the key grab decides. In a Wayland session only the portal's
// listing of the shortcut counts: an X grab there sees keys only while an X11 window has the focus.
std::optional<bool> RegistrationTook(bool waylandSession, bool xGrabbed, PortalState portal);

// After the portal has made the session and listed its shortcuts: whether the shortcut must still
// be bound with BindShortcuts. A version-1 portal (Plasma 5.27 with portal 1.16) registers the
// shortcuts given to CreateSession and only opens the system settings on BindShortcuts, so a
// listing there is the registration. Later versions bind with BindShortcuts once per session;
// their listing may name a binding of an earlier session that is not active in this one.
bool PortalNeedsBind(unsigned interfaceVersion, bool listed);

}  // namespace pv::clip
