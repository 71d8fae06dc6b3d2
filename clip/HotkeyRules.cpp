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

}  // namespace pv::clip
