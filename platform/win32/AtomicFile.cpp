// Atomic replacement of a file on Windows: a unique file beside it, flushed, then moved over it.
#include "config/AtomicFile.h"

#include <atomic>
#include <cerrno>

#include "config/Public.h"
#include "platform/win32/WinText.h"

namespace pv {
namespace {

[[noreturn]] void Fail(const std::string& path, DWORD error) {
  throw ConfigError("Cannot create file \"" + path + "\". " + win32::ErrorText(error));
}

std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) Fail(path, ERROR_PATH_NOT_FOUND);
  const std::wstring target = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    Fail(path, ERROR_ACCESS_DENIED);

  static std::atomic<unsigned> counter{0};
  const auto cut = LastSeparator(path);
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string base = path.substr(cut == std::string::npos ? 0 : cut + 1);
  if (base.size() > 150) base.resize(150);
  std::wstring temp;
  win32::UniqueHandle file;
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp = win32::Widen(folder + "~" + base + "." + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(counter.fetch_add(1)) + "-" +
                        std::to_string(GetTickCount() % 1000000) + ".tmp");
    file.reset(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) Fail(path, GetLastError());
  }
  if (!file.valid()) Fail(path, ERROR_FILE_EXISTS);
  DWORD error = ERROR_SUCCESS;
  if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get())) error = GetLastError();
  file.reset();
  if (error == ERROR_SUCCESS &&
      !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error != ERROR_SUCCESS) {
    DeleteFileW(temp.c_str());
    Fail(path, error);
  }
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  win32::UniqueHandle file(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      errno = ErrnoOf(GetLastError());
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return true;
}

}  // namespace pv
