// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trigger command `Parvanel --hotkey`: a second start of the program, bound to a key in the
// desktop's own keyboard settings, tells the running copy that keeps its settings in the same
// folder to act as if the hotkey had been pressed. Desktops that give a program no global hotkey
// of its own (or an X grab that sees keys only while an X11 window has the focus) still run a
// command on a key. Only processes of the same user reach the running copy.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace pv {

// Where the running copy of the settings folder appFolder listens: one address per folder (the
// same folder however it is spelt), private to the user. Empty, with *why set, when the system
// offers no private place for it.
std::string TriggerAddress(const std::string& appFolder, std::string* why = nullptr);

class TriggerListener {
 public:
  virtual ~TriggerListener() = default;  // stops listening; onTrigger is not called afterwards
};

// Starts listening for trigger commands for appFolder. onTrigger runs on a thread of the
// listener's own, once per command; it should hand the work to the main thread and return.
// Returns null, with *why set, when it cannot listen: no private runtime folder, or another
// running copy of the same folder listens already.
std::unique_ptr<TriggerListener> ListenForTrigger(const std::string& appFolder,
                                                  std::function<void()> onTrigger,
                                                  std::string* why = nullptr);

enum class TriggerResult {
  Told,         // the running copy took the command
  NoneRunning,  // no copy of that folder runs
  Failed,       // the command could not be delivered (message says why)
};

// Tells the running copy for appFolder to act as on the hotkey; waits up to `deadline` for it to
// take the command. *message gets a one-line reason when it was not told.
TriggerResult SendTrigger(const std::string& appFolder, std::string* message,
                          std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace pv
