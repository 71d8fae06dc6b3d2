// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/win32/GlobalHotkey.h"

#include <QCoreApplication>

#include "platform/Dialogs.h"
#include "platform/win32/WinText.h"

namespace pv::clip {

GlobalHotkey::GlobalHotkey(HotkeyHost host, QObject* parent, std::string atomName)
    : QObject(parent),
      setPanelText_(std::move(host.setPanelText)),
      window_(host.window),
      atomName_(win32::Widen(atomName)) {
  action_ = new HotkeyAction(host.window, host.command, this);
  action_->SetCopy(&copy_);
  connect(action_, &HotkeyAction::handled, this, &GlobalHotkey::hotkeyHandled);
}

GlobalHotkey::~GlobalHotkey() { DeleteHotkey(); }

HWND GlobalHotkey::WindowHandle() const {
  return window_ ? reinterpret_cast<HWND>(window_->winId()) : nullptr;
}

bool GlobalHotkey::RegHotkey(const std::string& strMainKey, const std::string& strVK) {
  if (myAtom_) DeleteHotkey();
  const HWND hwnd = WindowHandle();
  // An atom of that name that exists already is reused (its count goes up); the atom is the
  // hotkey's id.
  myAtom_ = GlobalAddAtomW(atomName_.c_str());
  // One notice per press: a key held down does not repeat the copy.
  registered_ = hwnd && RegisterHotKey(hwnd, myAtom_, MOD_CONTROL | MOD_NOREPEAT, VK_CAPITAL);
  registeredFor_ = registered_ ? hwnd : nullptr;
  if (registered_ && !filtering_) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering_ = true;
  }
  if (setPanelText_)
    setPanelText_(2, registered_ ? "注册热键成功！" + strMainKey + "+" + strVK : "注册热键失败！");
  return registered_;
}

void GlobalHotkey::DeleteHotkey() {
  action_->Cancel();
  if (filtering_) {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    filtering_ = false;
  }
  if (registeredFor_) UnregisterHotKey(registeredFor_, myAtom_);
  if (myAtom_) GlobalDeleteAtom(myAtom_);
  registeredFor_ = nullptr;
  myAtom_ = 0;
  registered_ = false;
}

void GlobalHotkey::FindHotkey() {
  pv::dialogs().Message(GlobalFindAtomW(atomName_.c_str()) != 0 ? "key found" : "key can not found");
}

bool GlobalHotkey::nativeEventFilter(const QByteArray&, void* message, qintptr* result) {
  // The notice is posted to the main window: the event loop shows it to its filters before it
  // reaches the window, or a modal loop of the system hands it to the window directly. Either
  // way it is taken once, here.
  const MSG* msg = static_cast<const MSG*>(message);
  if (!msg || msg->message != WM_HOTKEY || !registeredFor_ || msg->hwnd != registeredFor_) return false;
  WMHotkey(msg->wParam, msg->lParam);
  if (result) *result = 0;
  return true;
}

void GlobalHotkey::WMHotkey(WPARAM, LPARAM lParam) {
  // The low word holds the modifiers, the high word the virtual key.
  if ((LOWORD(lParam) & ~MOD_NOREPEAT) != MOD_CONTROL || HIWORD(lParam) != VK_CAPITAL) return;
  action_->Act({ChordSource::Key, std::nullopt, {}});
}

}  // namespace pv::clip
