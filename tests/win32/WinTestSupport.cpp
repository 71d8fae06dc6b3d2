// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/win32/WinTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win32/WinText.h"

namespace fs = std::filesystem;

namespace pv::wintest {
namespace {

// Gives the Windows tests scratch folders, files, timeouts and calls into a Wine host. Windows
// paths are taken as UTF-8 strings and widened just before the system call that needs them.
// SeenWatching joins the parts: it makes a probe file, blocks in the watch's Read, and relies on a
// Deadline's thread to wake that read.
fs::path P(const std::string& utf8) { return fs::path(win32::Widen(utf8)); }

}  // namespace

namespace {

std::string TempBase() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("GetTempPath failed");
  // n leaves out the terminator, so the view holds exactly the path.
  return win32::Narrow(std::wstring_view(base, n));
}

}  // namespace

TempDir::TempDir() : TempDir(TempBase()) {}

TempDir::TempDir(const std::string& base) {
  std::wstring root = win32::Widen(base);
  // "C:\" becomes "C:", so the join below gives "C:\pv-..." with a single backslash.
  if (!root.empty() && root.back() == L'\\') root.pop_back();
  static unsigned counter = 0;
  for (;;) {
    std::wstring candidate =
        root + L"\\pv-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    // This call fails on a taken name, so success proves the folder is new and may be removed
    // whole by the destructor. Any error but a taken name throws, as retrying it could loop
    // forever.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = win32::Narrow(candidate);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temporary folder");
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(P(path_), ec);
}

bool SeenWatching(DirectoryWatch& watch, const std::string& folder) {
  using namespace std::chrono_literals;
  auto wake = WakeSignal::Create();
  // The record of a probe named `name` ("probeN", or "...\\probeN" below the watched folder).
  auto names = [](const DirectoryRecord& r, const std::string& name) {
    // For "sub\probe3" (10 characters) and "probe3" (6) the compare starts at 10 - 6 - 1 = 3, the
    // backslash. The size test keeps that subtraction from wrapping.
    return r.name == name ||
           (r.name.size() > name.size() &&
            r.name.compare(r.name.size() - name.size() - 1, std::string::npos, "\\" + name) == 0);
  };
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string name = "probe" + std::to_string(attempt);
    const std::string path = folder + "\\" + name;
    WriteFile(path, "");
    Deadline deadline(500ms, [&] { wake->Wake(); });
    DirectoryBatch batch;
    bool seen = false;
    while (!seen && watch.Read(batch, *wake) == DirectoryWatch::ReadResult::Batch)
      for (const auto& r : batch.records) seen = seen || (r.kind == ChangeKind::Added && names(r, name));
    if (!seen) {
      wake->Consume();
      continue;
    }
    // The probe goes again, and so does the record of its going: the tree is as it was.
    DeleteFileW(win32::Widen(path).c_str());
    Deadline gone(5s, [&] { wake->Wake(); });
    bool removed = false;
    while (!removed && watch.Read(batch, *wake) == DirectoryWatch::ReadResult::Batch)
      for (const auto& r : batch.records)
        removed = removed || (r.kind == ChangeKind::Removed && names(r, name));
    wake->Consume();
    return removed;
  }
  return false;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(P(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed and the write does nothing, so this one check covers
  // both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(P(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeDirs(const std::string& path) { fs::create_directories(P(path)); }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(P(path), ec);
}

void TouchTree(const std::string& path) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(P(path), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
  }
}

Deadline::Deadline(std::chrono::milliseconds after, std::function<void()> onExpiry) {
  thread_ = std::thread([this, after, onExpiry = std::move(onExpiry)] {
    std::unique_lock lock(mu_);
    // The predicate is tested before sleeping and after each wake-up, so an early dismissal is
    // noticed and a spurious wake-up is not taken for one.
    if (cv_.wait_for(lock, after, [this] { return dismissed_; })) return;
    expired_ = true;
    // mu_ is not recursive: onExpiry could not call expired() while it is held.
    lock.unlock();
    onExpiry();
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard lock(mu_);
    dismissed_ = true;
  }
  cv_.notify_all();
  // Waits for an onExpiry already running, so what it captured by reference may go once the
  // destructor returns. Hence onExpiry must not destroy its own Deadline.
  thread_.join();
}

bool Deadline::expired() const {
  std::lock_guard lock(mu_);
  return expired_;
}

bool RunHostProgram(const std::vector<std::string>& args) {
  using Spawn = long(__cdecl*)(char* const*, int);
  auto spawn = reinterpret_cast<Spawn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
  if (!spawn) return false;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  // The pointers lead into the strings of `copy`, which must stay unchanged and alive until spawn
  // returns.
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

bool HostProgramsRun() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp"); }

std::string HostPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(win32::Widen(path).c_str());
  if (!name) return {};
  std::string result = name;
  // The name was allocated on the process heap for the caller, so it is freed here, after the
  // copy.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

}  // namespace pv::wintest
