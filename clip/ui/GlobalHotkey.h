#pragma once
// The global hotkey Control + Caps Lock on X11: a key grab on the root window over an X
// connection of its own. On the hotkey the program in front is sent Ctrl+C (its selection goes to
// the clipboard, where the clipboard viewer picks it up) and the main window comes to the front
// with the focus in its command box.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clip/HotkeyRules.h"

class QSocketNotifier;
struct xcb_connection_t;

namespace pv::clip {

struct HotkeyHost {
  // Writes status panel i, UTF-8 (2: the registration result).
  std::function<void(int, const std::string&)> setPanelText;
  QWidget* window = nullptr;   // the main window
  QWidget* command = nullptr;  // edtCommand, which gets the focus
};

class GlobalHotkey : public QObject {
  Q_OBJECT

 public:
  // display: the X display to grab on (empty: the application's). atomName: the name the hotkey
  // is known by ("MyKey"; tests pass others).
  explicit GlobalHotkey(HotkeyHost host, QObject* parent = nullptr, std::string display = {},
                        std::string atomName = "MyKey");
  ~GlobalHotkey() override;

  // Adds the atom, grabs Control+Caps Lock in every Lock/NumLock state and writes the result to
  // panel 2: "注册热键成功！" + strMainKey + "+" + strVK, or "注册热键失败！" when any grab is refused
  // (another program holds the key) or there is no X11 display.
  bool RegHotkey(const std::string& strMainKey, const std::string& strVK);
  // Releases the grabs (also when registration failed: then there are none).
  void DeleteHotkey();
  // Tells in a message box whether the hotkey's atom exists: "key found" / "key can not found".
  void FindHotkey();

  bool Registered() const { return !grabs_.empty(); }
  std::uint32_t Atom() const { return myAtom_; }

 signals:
  // The hotkey was handled: Ctrl+C sent and the main window brought to the front.
  void hotkeyHandled();

 private:
  struct Grab {
    std::uint8_t keycode;
    std::uint16_t state;
  };
  bool Connect();
  void Disconnect();
  void OnReadable();
  void ScheduleDrain();
  // ev is an xcb_generic_event_t.
  void Handle(const void* ev);
  void OnHotkey(bool lockWasOn, std::uint32_t time);
  void RestoreLock(bool on);
  void SendCopy();
  void BringToFront(std::uint32_t time);
  void RequestActivation(QWidget* w, std::uint32_t time);
  std::vector<std::uint8_t> Keycodes(std::uint32_t keysym);
  std::uint32_t InternAtom(const std::string& name, bool onlyIfExists);

  std::function<void(int, const std::string&)> setPanelText_;
  QPointer<QWidget> window_;
  QPointer<QWidget> command_;
  std::string display_;
  std::string atomName_;
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  std::uint32_t myAtom_ = 0;
  std::vector<Grab> grabs_;
  std::vector<std::uint8_t> capsKeycodes_;
  std::vector<std::uint8_t> controlKeycodes_;
  std::uint8_t cKeycode_ = 0;
  bool xkb_ = false;
  HotkeyTracker tracker_;
  bool drainQueued_ = false;
};

}  // namespace pv::clip
