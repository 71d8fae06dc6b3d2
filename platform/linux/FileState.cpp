#include "platform/FileState.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace pv {

WriteState FileWriteState(const std::string&) { return WriteState::Unknown; }

long long FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool HasEntryStartingWith(const std::string& folder, const std::string& prefix) {
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::size_t len = std::strlen(e->d_name);
    if (len > prefix.size() && std::memcmp(e->d_name, prefix.data(), prefix.size()) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace pv
