// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell: the one way the program opens documents, folders and web pages, and starts
// programs. The two are separate requests, so a document can never be started as a program:
//
// - open: a document, a folder or a web page, handed to the desktop to show by its type. Nothing
//   is ever executed, even a file that carries the execute bit or is a binary or a "#!" script.
//   Every path that comes from the file list, the tip, the folder grid or a folder chooser goes
//   this way.
// - start: a program, with its arguments. Only the quick tools start programs (the calculator and
//   the file-search program), by the path they found.
//
// On Linux (platform/linux/Shell.cpp):
// - open: a URL ("https:...", "mailto:...") and a document or folder path go to `xdg-open` as its
//   one argument (a path as a percent-encoded file:// URL); file "" with a directory opens that
//   folder.
// - start: the program is started directly, never through a shell: a bare name is looked up on
//   PATH, anything else is a path. It runs as argv = {absolute program path, params[0],
//   params[1], ...}, each parameter one argument exactly as given (blanks, quotes, "$", a leading
//   "-" all arrive unchanged); e.g. the file search runs with program = folder + "/everything"
//   and params = {"-s", text}. Standard input is /dev/null, no other descriptor is inherited, a
//   non-empty directory is its working folder.
// Neither call waits for what it started; it is reaped when it ends.
// Results: above 32 success; 2 the file or program does not exist (or a bare name is not on
// PATH, or file and directory are both empty); 3 its folder does not exist; 5 it cannot be run;
// 31 no opener (`xdg-open` missing).
#include <string>
#include <vector>

namespace pv {

// Results keep the Windows meaning: above 32 is success.
constexpr int kShellFileNotFound = 2;
constexpr int kShellPathNotFound = 3;
constexpr int kShellOk = 42;

// What to open: a document, a folder or a URL in file; or file empty and the folder in directory.
struct OpenRequest {
  std::string file;
  std::string directory;
  bool operator==(const OpenRequest&) const = default;
};

// What to start: a program by its path (or a bare name looked up on PATH) with its arguments.
struct StartRequest {
  std::string program;
  std::vector<std::string> params;  // each passed as one argument
  std::string directory;            // the working folder; empty: ours
  bool operator==(const StartRequest&) const = default;
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual int open(const OpenRequest& req) = 0;
  virtual int start(const StartRequest& req) = 0;
};

// The platform's shell of this build (platform/<os>/).
Shell& platformShell();

}  // namespace pv
