#pragma once
// Shell "open": the one way the program opens documents, folders, web pages and programs.
//
// On Linux (platform/linux/Shell.cpp):
// - a URL ("https:...", "mailto:...") and a document or folder path go to `xdg-open` as its one
//   argument (a path as a percent-encoded file:// URL); file "" with a directory opens that folder;
// - a program is started directly, never through a shell: file is a bare name looked up on PATH,
//   or a path (with params, or an executable binary or "#!" script). It runs as
//   argv = {absolute program path, params[0], params[1], ...}, each parameter one argument exactly
//   as given (blanks, quotes, "$", a leading "-" all arrive unchanged); e.g. the file search runs
//   with file = folder + "/everything" and params = {"-s", text}. Standard input is /dev/null, no
//   other descriptor is inherited, a non-empty directory is its working folder. The call does not
//   wait for it; it is reaped when it ends.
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

struct ShellRequest {
  std::string file;                 // document, folder, URL, program name or path; may be empty
  std::vector<std::string> params;  // program arguments, each passed as one argument
  std::string directory;            // the folder to open when file is empty
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual int open(const ShellRequest& req) = 0;
};

// The platform's shell of this build (platform/<os>/).
Shell& platformShell();

}  // namespace pv
