// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global hotkey Control + Caps Lock on Windows. The system reports the hotkey, registered
// for the main window under the global atom "MyKey", as WM_HOTKEY; the hotkey's action
// (HotkeyAction) then has the program in front copy its selection (SelectionCopy.h) and brings
// the main window to the front with the focus in its command box.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "clip/ui/HotkeyAction.h"
#include "clip/ui/win32/SelectionCopy.h"

namespace pv::clip {

class GlobalHotkey : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // How long the main window waits for the program in front to copy before it comes forward
  // anyway.
  static constexpr int kCopyWaitMs = static_cast<int>(KeyStrokeCopy::kCopyWait.count());

  // atomName: the name the hotkey is known by ("MyKey"; tests pass others). The application
  // folder of the host is not needed here: the hotkey reaches the program on every desktop.
  explicit GlobalHotkey(HotkeyHost host, QObject* parent = nullptr, std::string atomName = "MyKey");
  ~GlobalHotkey() override;

  // Adds the atom, registers Control+Caps Lock for the main window with the atom as its id and
  // writes the result to panel 2: "注册热键成功！" + strMainKey + "+" + strVK, or "注册热键失败！"
  // (another program, or another running copy, holds the key). Returns whether it took.
  bool RegHotkey(const std::string& strMainKey, const std::string& strVK);
  // Unregisters the hotkey and deletes the atom (also when the registration failed).
  void DeleteHotkey();
  // Tells in a message box whether the atom exists in the global atom table: "key found" /
  // "key can not found" (any process may have added it).
  void FindHotkey();

  bool Registered() const { return registered_; }
  std::uint16_t Atom() const { return myAtom_; }

  // WMHotkey: a hotkey notice for the main window, with the message's parameters. Only
  // Control + Caps Lock is acted on.
  void WMHotkey(WPARAM wParam, LPARAM lParam);

 signals:
  // The hotkey was handled: the copy asked for and the main window brought to the front (once
  // the copy has reached the clipboard, or kCopyWaitMs after the hotkey).
  void hotkeyHandled();

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  HWND WindowHandle() const;

  std::function<void(int, const std::string&)> setPanelText_;
  QPointer<QWidget> window_;
  std::wstring atomName_;
  ATOM myAtom_ = 0;
  HWND registeredFor_ = nullptr;
  bool registered_ = false;
  bool filtering_ = false;
  KeyStrokeCopy copy_;
  HotkeyAction* action_ = nullptr;
};

}  // namespace pv::clip
