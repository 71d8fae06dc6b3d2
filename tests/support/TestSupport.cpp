// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pv::test {

// Gives tests throwaway folders, simple file access, polling with a deadline and fake programs on
// PATH. RecordingPrograms builds on the rest: its scripts and log live in a TempDir, calls()
// parses the log through ReadFile, and WaitForCalls repeats that parse through WaitFor. ScopedEnv
// and RecordingPrograms change the environment of the whole process and put back the value they
// found, so objects that touch the same variable must be destroyed in reverse order of creation.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp fills in the X characters in place, hence a writable string. An empty TMPDIR counts as
  // unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pvtest.XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders left by permission tests removable again.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The chmod runs before the increment that enters the folder, so a locked folder is opened in
    // time to be walked. Links are left out because chmod follows them and would change a folder
    // outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied, because a later setenv may invalidate the pointer from getenv. An unset variable
  // leaves old_ empty, and the destructor then unsets it again.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int FolderEntries(const std::string& folder) {
  // On "/proc/self/fd" the count includes the descriptor that this opendir itself holds.
  DIR* d = opendir(folder.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
  closedir(d);
  return n;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link exists too.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }
void RemoveAll(const std::string& path) { fs::remove_all(path); }

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  std::mutex mu;
  std::condition_variable cv;  // never notified: a timed wait between checks
  std::unique_lock lock(mu);
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    // One last check, since pred may have come true during the final wait.
    if (std::chrono::steady_clock::now() >= end) return pred();
    cv.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

RecordingPrograms::RecordingPrograms(std::vector<std::string> names) {
  fs::create_directories(dir());
  for (const auto& n : names) {
    std::string script = dir() + "/" + n;
    std::ofstream f(script);
    // Each record: "CALL <count>\n", then <count> NUL-terminated arguments (argv[0] first).
    f << "#!/bin/sh\n"
         "{ printf 'CALL %d\\n' $(($# + 1)); printf '%s\\0' \"$(basename \"$0\")\"; "
         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> '"
      << log() << "'\n";
    // Closed before anyone can run it: the text must be flushed, and Linux refuses to execute a
    // file still open for writing.
    f.close();
    chmod(script.c_str(), 0755);
  }
  const char* p = std::getenv("PATH");
  oldPath_ = p ? p : "";
  setenv("PATH", (dir() + ":" + oldPath_).c_str(), 1);
}

RecordingPrograms::~RecordingPrograms() { setenv("PATH", oldPath_.c_str(), 1); }

std::vector<std::vector<std::string>> RecordingPrograms::calls() const {
  std::vector<std::vector<std::string>> out;
  std::string data = ReadFile(log());
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t nl = data.find('\n', i);
    // "CALL 2\n", "xdg-open\0", "a.pdf\0" gives {"xdg-open", "a.pdf"}. The count and the NUL bytes
    // delimit a record, so an argument may itself hold newlines.
    if (data.compare(i, 5, "CALL ") != 0 || nl == std::string::npos) break;
    int count = std::atoi(data.substr(i + 5, nl - i - 5).c_str());
    i = nl + 1;
    std::vector<std::string> rec;
    for (int k = 0; k < count; ++k) {
      std::size_t z = data.find('\0', i);
      if (z == std::string::npos) return out;  // a record still being written
      rec.push_back(data.substr(i, z - i));
      i = z + 1;
    }
    out.push_back(std::move(rec));
  }
  return out;
}

bool RecordingPrograms::WaitForCalls(std::size_t n, std::chrono::milliseconds deadline) const {
  return WaitFor([&] { return calls().size() >= n; }, deadline);
}

}  // namespace pv::test
