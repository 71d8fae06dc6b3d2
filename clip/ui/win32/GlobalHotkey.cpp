// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/win32/GlobalHotkey.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "clip/ui/Forward.h"
#include "platform/Dialogs.h"
#include "platform/win32/WinText.h"

namespace pv::clip {

GlobalHotkey::GlobalHotkey(HotkeyHost host, QObject* parent, std::string atomName)
    : QObject(parent),
      setPanelText_(std::move(host.setPanelText)),
      window_(host.window),
      command_(host.command),
      atomName_(win32::Widen(atomName)) {}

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
  disconnect(copyWait_);
  if (copyDeadline_) copyDeadline_->stop();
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
  // The program in front copies its selection before our window takes the keyboard from it.
  SendKey(VK_CONTROL, 'C');
  BringToFrontAfterTheCopy();
}

void GlobalHotkey::BringToFrontAfterTheCopy() {
  // The strokes go to the program that is in front when the system hands them out, which it does
  // after this call has returned: were our window in front by then, it would get them itself.
  // So it comes forward when the clipboard has changed, or when nothing was copied in time.
  disconnect(copyWait_);
  if (!copyDeadline_) {
    copyDeadline_ = new QTimer(this);
    copyDeadline_->setSingleShot(true);
    connect(copyDeadline_, &QTimer::timeout, this, [this] {
      disconnect(copyWait_);
      BringToFront();
      emit hotkeyHandled();
    });
  }
  copyWait_ = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    disconnect(copyWait_);
    copyDeadline_->stop();
    BringToFront();
    emit hotkeyHandled();
  });
  copyDeadline_->start(kCopyWaitMs);
}

void GlobalHotkey::SendKey(int VKMAIN, char VK) {
  const auto key = [](int vk, DWORD flags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(vk & 0xFF);
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(in.ki.wVk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = flags;
    return in;
  };
  // One call: no other input comes between the four strokes.
  INPUT chord[4] = {key(VKMAIN, 0), key(static_cast<unsigned char>(VK), 0),
                    key(static_cast<unsigned char>(VK), KEYEVENTF_KEYUP), key(VKMAIN, KEYEVENTF_KEYUP)};
  SendInput(4, chord, sizeof(INPUT));
}

void GlobalHotkey::BringToFront() {
  QWidget* w = window_.data();
  if (!w) return;
  if (w->isMinimized())
    w->showNormal();
  else
    w->show();
  w->raise();
  w->activateWindow();
  // At the top of the window order, where it stands and at its size, and active.
  const HWND hwnd = WindowHandle();
  RECT r;
  if (hwnd && GetWindowRect(hwnd, &r))
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
  FocusBroughtForward(w, command_.data());
}

}  // namespace pv::clip
