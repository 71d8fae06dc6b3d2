// SPDX-License-Identifier: GPL-3.0-or-later
// The shell on Linux.
//
// open:
// - A URL ("scheme:...", a scheme of two or more characters) goes to `xdg-open` unchanged.
// - A document or folder path goes to `xdg-open` as one argument: a file:// URL of the absolute
//   path, every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded, so blanks, "#", "%", "?" and
//   names that are not UTF-8 arrive intact and nothing can read as an option. What the file holds
//   and its mode bits do not matter: an executable binary or "#!" script is a document here too.
// - An empty file with a directory opens that folder the same way; an empty directory as well
//   opens nothing and gives 2.
// start:
// - The program is started directly with posix_spawn, never through a shell: a bare name (no
//   "/") is looked up on PATH, anything else is a path. argv is {program path, params...}, each
//   parameter one argument as it is; standard input is /dev/null, output and error are shared;
//   no other descriptor is inherited; the program gets a session of its own and the default
//   signal dispositions; a non-empty directory becomes its working folder.
// The calls never wait for what they started; a detached thread reaps it so no zombie stays.
//
// Results keep the Windows meaning: 42 (above 32) success, 2 the file (document or program) does
// not exist, 3 its folder does not exist, 5 it cannot be run (no permission, a folder),
// 8 out of resources, 11 not a program format, 31 no opener (xdg-open missing).
#include "platform/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Process.h"

extern char** environ;

namespace pv {
namespace {

constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kBadFormat = 11;
constexpr int kNoAssociation = 31;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsUrl(const std::string& s) {
  if (s.empty() || !IsAlpha(s[0])) return false;
  std::size_t i = 1;
  while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  return i >= 2 && i < s.size() && s[i] == ':';
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(4096, '\0');
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return "/" + path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return (cwd == "/" ? "" : cwd) + "/" + path;
}

std::string FileUrl(const std::string& absolutePath) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolutePath) {
    if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
        c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The code for a path that does not exist: 2 when its folder is there, else 3.
int MissingCode(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  return IsDir(folder) ? kShellFileNotFound : kShellPathNotFound;
}

int CodeForSpawnError(int err) {
  switch (err) {
    case ENOENT:
      return kShellFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kShellPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case ENOEXEC:
    case ELIBBAD:
      return kBadFormat;
    case ENOMEM:
    case EAGAIN:
      return kOutOfMemory;
    default:
      return 0;
  }
}

void Reap(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child is reaped by a later attempt or when we exit.
    waitpid(pid, nullptr, WNOHANG);
  }
}

int Spawn(const std::string& path, const std::vector<std::string>& params, const std::string& workdir) {
  const std::string program = Absolute(path);  // stays right when the working folder changes
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& p : params) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  const int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return CodeForSpawnError(err);
  Reap(pid);
  return kShellOk;
}

int OpenWithDesktop(const std::string& target) {
  const std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) return kNoAssociation;
  return Spawn(opener, {target}, "");
}

class LinuxShell : public Shell {
 public:
  int open(const OpenRequest& req) override {
    if (req.file.empty()) {
      if (req.directory.empty()) return kShellFileNotFound;
      if (access(req.directory.c_str(), F_OK) != 0) return MissingCode(req.directory);
      return OpenWithDesktop(FileUrl(Absolute(req.directory)));
    }
    if (IsUrl(req.file)) return OpenWithDesktop(req.file);
    if (access(req.file.c_str(), F_OK) != 0) return MissingCode(req.file);
    return OpenWithDesktop(FileUrl(Absolute(req.file)));
  }

  int start(const StartRequest& req) override {
    if (req.program.empty()) return kShellFileNotFound;
    if (req.program.find('/') == std::string::npos) {
      const std::string program = FindOnPath(req.program);
      if (program.empty()) return kShellFileNotFound;
      return Spawn(program, req.params, req.directory);
    }
    if (access(req.program.c_str(), F_OK) != 0) return MissingCode(req.program);
    return Spawn(req.program, req.params, req.directory);
  }
};

}  // namespace

Shell& platformShell() {
  static LinuxShell shell;
  return shell;
}

}  // namespace pv
