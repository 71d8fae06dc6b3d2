// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/HotkeyRules.h"

#include <algorithm>

namespace pv::clip {

std::vector<std::uint16_t> GrabModifierStates(std::uint16_t numLockMask) {
  std::vector<std::uint16_t> out;
  for (std::uint16_t extra :
       {std::uint16_t(0), kModLock, numLockMask, std::uint16_t(kModLock | numLockMask)}) {
    std::uint16_t state = kModControl | extra;
    if (std::find(out.begin(), out.end(), state) == out.end()) out.push_back(state);
  }
  return out;
}

std::vector<FakeKey> CopyChord(const std::vector<std::uint8_t>& controlKeycodes,
                               const std::vector<std::uint8_t>& controlsDown, std::uint8_t cKeycode) {
  std::vector<FakeKey> out;
  std::uint8_t control = 0;
  for (auto k : controlKeycodes)
    if (k != 0 && std::find(controlsDown.begin(), controlsDown.end(), k) == controlsDown.end()) {
      control = k;
      break;
    }
  if (control == 0)
    for (auto k : controlKeycodes)
      if (k != 0) {
        control = k;
        break;
      }
  if (control == 0 || cKeycode == 0) return out;
  for (auto k : controlsDown)
    if (k != 0) out.push_back({false, k});
  out.push_back({true, control});
  out.push_back({true, cKeycode});
  out.push_back({false, cKeycode});
  out.push_back({false, control});
  return out;
}

void HotkeyTracker::Press(std::uint8_t keycode, std::uint16_t state) {
  if (keycode_ != 0) return;
  keycode_ = keycode;
  lockWasOn_ = (state & kModLock) != 0;
}

std::optional<bool> HotkeyTracker::Release(std::uint8_t keycode) {
  if (keycode_ == 0 || keycode != keycode_) return std::nullopt;
  keycode_ = 0;
  return lockWasOn_;
}

void LockKeeper::Reported(bool on, Clock::time_point at) {
  if (known_ && on == on_) return;
  const bool first = !known_;
  known_ = true;
  on_ = on;
  if (first) return;  // the lock as it stands, no change
  changes_.push_back({at, on});
  if (changes_.size() > kChangesKept) changes_.erase(changes_.begin());
}

void LockKeeper::Chord(Clock::time_point at, std::optional<bool> wasOn) {
  if (!known_) return;
  if (phase_ != Phase::Idle && at > until_) phase_ = Phase::Idle;
  if (phase_ == Phase::Idle || wasOn) wasOn_ = wasOn;
  if (phase_ == Phase::Idle) notice_ = at;  // a repeated notice of the same chord keeps the first
  phase_ = Phase::Held;
  until_ = at + kHeldFor;
}

void LockKeeper::KeysUp(Clock::time_point at) {
  if (phase_ != Phase::Held) return;
  if (at > until_) {
    phase_ = Phase::Idle;  // held too long: no longer followed
    return;
  }
  phase_ = Phase::Settling;
  until_ = at + kSettle;
}

bool LockKeeper::TapDue(Clock::time_point now) {
  if (phase_ == Phase::Idle) return false;
  if (now > until_) {
    phase_ = Phase::Idle;
    return false;
  }
  if (phase_ != Phase::Settling) return false;
  // The lock before the chord: as the caller saw it, else as it was before the first change
  // reported since shortly before the notice (each change turns the lock over).
  bool before = on_;
  if (wasOn_) {
    before = *wasOn_;
  } else {
    for (const Change& c : changes_)
      if (c.at + beforeNotice_ >= notice_) {
        before = !c.on;
        break;
      }
  }
  if (on_ == before) return false;  // nothing to put back (yet: the release's change may follow)
  phase_ = Phase::Idle;             // one tap per chord
  return true;
}

std::optional<bool> RegistrationTook(bool waylandSession, bool xGrabbed, PortalState portal) {
  if (!waylandSession) return xGrabbed;
  switch (portal) {
    case PortalState::Registered:
      return true;
    case PortalState::Refused:
    case PortalState::Unavailable:
      return false;
    case PortalState::NotAsked:
    case PortalState::Pending:
      break;
  }
  return std::nullopt;
}

bool PortalNeedsBind(unsigned interfaceVersion, bool listed) { return interfaceVersion >= 2 || !listed; }

bool RepeatFilter::Accept(Clock::time_point at) {
  if (last_ && at >= *last_ && at - *last_ < kWindow) return false;
  last_ = at;
  return true;
}

}  // namespace pv::clip
