// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Process.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pv {

std::string ExecutablePath() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    // readlink cuts a long path without an error and adds no NUL, so a result that fills the
    // buffer may be incomplete: 256 bytes read into 256 means another try with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Raises the soft limit to the hard one, which needs no privilege; on failure the old limit stays.
void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool IsRunnableFile(const std::string& path) {
  struct stat st;
  // The execute bit alone is not enough, since on a folder it means permission to enter.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    const std::string entry =
        path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry means the current folder: "/usr/bin::/bin" tries "./name" second.
    const std::string dir = entry.empty() ? std::string(".") : entry;
    const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
    if (IsRunnableFile(candidate)) return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

}  // namespace pv
