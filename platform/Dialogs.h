// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message, question, input and folder-chooser boxes, behind one seam so tests can answer them.
// The application installs its Qt implementation at start-up; tests install ScriptedDialogs.
#include <optional>
#include <string>

namespace pv {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A plain message box: no icon, OK button, the application title as caption.
  virtual void Message(const std::string& text) = 0;
  // The error box shown for a failure that a handler did not catch.
  virtual void Error(const std::string& text) = 0;
  // A question box with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // An input box; nullopt on Cancel.
  virtual std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                           const std::string& initial) = 0;
  // A folder chooser for an existing folder (no making of new ones), starting at the desktop
  // folder with nothing selected; nullopt on Cancel.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
};

// The installed implementation. Before one is installed, a silent one answers (No, Cancel).
Dialogs& dialogs();
void SetDialogs(Dialogs* d);
// Whether an implementation is installed (a test's scripted boxes, installed before the
// application's own, are kept).
bool DialogsInstalled();

}  // namespace pv
