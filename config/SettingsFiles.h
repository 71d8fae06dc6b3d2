// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings files as a whole: their names, how a failure to read one is worded and told, and
// the clean-up of what interrupted writes left behind.
//
// A broken settings file costs only what it holds, and the user hears of it once. Problems found
// while the program starts are gathered, each text once, and told together after the main window
// is shown, so that no broken file holds the window back. At other times a problem met by an
// action is told at once.
#include <string>
#include <vector>

#include "platform/AtomicFile.h"

namespace pv {

// The files of the application folder that the program writes.
const std::vector<std::string>& SettingsFileNames();

// "无法读取设置文件“<path>”：<reason>"
std::string ReadFailureText(const std::string& path, const ReadResult& result);

// Tells a problem: gathered while start-up runs, otherwise shown in the error box at once.
void ReportProblem(const std::string& text);
// A problem met by a read that no one asked for (a profile value read in passing): gathered while
// start-up runs, otherwise dropped; whatever then needs the file tells its own failure.
void NoteProblem(const std::string& text);

// Gathers the problems reported during its lifetime (the start-up), each text once, in the order
// they were first reported. One gathering at a time; main thread only.
class StartupProblems {
 public:
  StartupProblems();
  ~StartupProblems();
  StartupProblems(const StartupProblems&) = delete;
  StartupProblems& operator=(const StartupProblems&) = delete;

  // What was gathered so far; gathering goes on.
  const std::vector<std::string>& Gathered() const { return texts_; }
  // Ends the gathering and hands over what was gathered.
  std::vector<std::string> Finish();

 private:
  friend void ReportProblem(const std::string& text);
  friend void NoteProblem(const std::string& text);
  void Add(const std::string& text);
  std::vector<std::string> texts_;
};

// Tells the gathered start-up problems in one error box (nothing when there are none).
void TellProblems(const std::vector<std::string>& texts);

// Removes the temporary files that interrupted writes of the settings files in `appPath` (and of
// the autostart entry) left behind. Called at start, before anything is written.
void CleanUpSettingsFolder(const std::string& appPath);

}  // namespace pv
