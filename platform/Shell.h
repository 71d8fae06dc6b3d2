#pragma once
// Shell "open": the one way the program opens documents, folders, web pages and programs.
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
