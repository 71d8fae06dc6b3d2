// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and atomic replacement on Windows: a unique file beside the target, flushed,
// then moved over it.
#include "platform/AtomicFile.h"

#include <algorithm>
#include <atomic>

#include "platform/win32/WinText.h"

namespace pv {
namespace {

// Reads whole files up to a size limit, and replaces files by filling a temporary one and moving
// it over the target. Reading reports failures in a ReadResult, while writing throws FileError
// through Fail. WriteFileAtomically and RemoveStaleTemporaryFiles both go through WriteTarget and
// TempStem, so the cleanup looks for the names that a write makes. It spares files whose process,
// read from the name by TempOwner, still runs, but not those of its own process, so it must not
// run alongside a write of the same file.
[[noreturn]] void Fail(const std::string& path, DWORD error) {
  throw FileError("Cannot create file \"" + path + "\". " + win32::ErrorText(error));
}

// `attributes` describe the path itself, without following a link, which is how a missing file is
// told from a link with a missing target.
ReadResult ReadFailure(DWORD error, DWORD attributes) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      // A link that exists itself but leads nowhere.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {ReadFault::DanglingLink, win32::ErrorText(error)};
      return {ReadFault::Missing, win32::ErrorText(error)};
    case ERROR_CANT_RESOLVE_FILENAME:
      return {ReadFault::LinkLoop, win32::ErrorText(error)};
    case ERROR_ACCESS_DENIED:
      return {ReadFault::Denied, win32::ErrorText(error)};
    default:
      return {ReadFault::Failed, win32::ErrorText(error)};
  }
}

// The file a write of `path` replaces: `path` itself, or for a link the existing file it points
// at. A link that leads nowhere is refused.
std::wstring WriteTarget(const std::string& path, const std::wstring& wide, DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set, the reparse bit too, so it is tested first. A file
  // that does not exist yet is written under the name given.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return wide;
  // Opened without access rights, only to learn the final name. The open follows the link and so
  // fails when its target is missing; FILE_FLAG_BACKUP_SEMANTICS lets it open a folder too, which
  // WriteFileAtomically then refuses.
  win32::UniqueHandle file(CreateFileW(wide.c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) Fail(path, GetLastError());
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(file.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) Fail(path, GetLastError());
    // On success n leaves out the terminating null; when the buffer is too small, n is the size
    // needed with it. A path of 300 characters gives 301 at first, the buffer grows to 302, and
    // the second pass gets 300.
    if (n < resolved.size()) {
      resolved.resize(n);
      break;
    }
    resolved.resize(n + 1);
  }
  // "\\?\C:\x" -> "C:\x"; "\\?\UNC\server\share" -> "\\server\share".
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + resolved.substr(7);
  // The UNC form begins with this prefix too, so it has to be tested first.
  if (resolved.rfind(L"\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile counts in a DWORD, which a size_t can exceed, so at most 1 MiB goes in one call:
    // 2.5 MiB takes calls of 1, 1 and 0.5 MiB when each is written in full.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

// "C:\x\app.ini" gives "C:\x\~app.ini.". Staying in the target's folder lets the final move be a
// rename. The name is cut to 150 characters to leave room for the numbers and ".tmp" within the
// usual limit of 255 for a file name.
std::wstring TempStem(const std::wstring& target) {
  const auto cut = target.find_last_of(L"\\/");
  std::wstring base = target.substr(cut == std::wstring::npos ? 0 : cut + 1);
  if (base.size() > 150) base.resize(150);
  return (cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1)) + L"~" + base + L".";
}

// The process id at the start of what follows a temporary file's stem ("1234-5-678.tmp"), or 0
// when the rest of the name is not of that form.
DWORD TempOwner(const std::wstring& rest) {
  static constexpr std::wstring_view kSuffix = L".tmp";
  if (rest.size() <= kSuffix.size() ||
      rest.compare(rest.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return 0;
  const std::wstring_view numbers(rest.data(), rest.size() - kSuffix.size());
  int parts = 0;
  unsigned long long pid = 0;
  std::size_t digits = 0;
  // Runs one step past the end, so that the last number is closed like one before a "-".
  // "1234-5-678" gives three parts and 1234; "1234--5" stops at the empty number, and "12-3" fails
  // below with two parts.
  for (std::size_t i = 0; i <= numbers.size(); ++i) {
    if (i == numbers.size() || numbers[i] == L'-') {
      if (digits == 0) return 0;
      ++parts;
      digits = 0;
      continue;
    }
    // At most 18 digits to a number, so `pid` cannot overflow its 64 bits before the range check.
    if (numbers[i] < L'0' || numbers[i] > L'9' || ++digits > 18) return 0;
    if (parts == 0) pid = pid * 10 + static_cast<unsigned>(numbers[i] - L'0');
  }
  if (parts != 3 || pid == 0 || pid > 0xFFFFFFFFull) return 0;
  return static_cast<DWORD>(pid);
}

// In doubt the answer is true, which keeps the file: a process that exists but may not be opened
// counts as running.
bool ProcessRuns(DWORD pid) {
  win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it; its exit code tells
  // the difference.
  return !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::string& out, std::size_t limit) {
  out.clear();
  if (path.empty()) return {ReadFault::Missing, win32::ErrorText(ERROR_PATH_NOT_FOUND)};
  const std::wstring wide = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReadFailure(GetLastError(), attributes);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {ReadFault::NotRegular, ""};
  win32::UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return ReadFailure(GetLastError(), attributes);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {ReadFault::NotRegular, ""};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return ReadFailure(GetLastError(), attributes);
  if (static_cast<unsigned long long>(size.QuadPart) > limit) return {ReadFault::TooLarge, "", limit};
  // Read straight into `out`; one byte more than the limit tells a file that grew too large.
  out.resize(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got > limit) break;
      // Reached only when the file grew after its size was taken. Otherwise, 100 bytes get a
      // buffer of 101, and the read into the spare byte returns 0 and ends the loop. Growth stops
      // at limit + 1, enough to prove the file too large.
      out.resize(std::min(limit + 1, std::max<std::size_t>(got * 2, 4096)));
    }
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 20));
    DWORD n = 0;
    if (!::ReadFile(file.get(), out.data() + got, chunk, &n, nullptr)) {
      const DWORD error = GetLastError();
      out.clear();
      out.shrink_to_fit();
      return {ReadFault::Failed, win32::ErrorText(error)};
    }
    if (n == 0) break;
    got += n;
  }
  if (got > limit) {
    out.clear();
    out.shrink_to_fit();
    return {ReadFault::TooLarge, "", limit};
  }
  // Cuts off the spare byte, and more if the file shrank meanwhile.
  out.resize(got);
  return {};
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) Fail(path, ERROR_PATH_NOT_FOUND);
  const std::wstring wide = win32::Widen(path);
  const std::wstring target = WriteTarget(path, wide, GetFileAttributesW(wide.c_str()));
  // Asked again for the target, as for a link the first call described the link itself.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) Fail(path, ERROR_ACCESS_DENIED);
    // A file the user made read-only stays as it is, as the system's profile functions leave it.
    if (attributes & FILE_ATTRIBUTE_READONLY) Fail(path, ERROR_ACCESS_DENIED);
  }

  // The counter sets writes within this process apart, and the process id sets processes apart.
  static std::atomic<unsigned> counter{0};
  const std::wstring stem = TempStem(target);
  std::wstring temp;
  win32::UniqueHandle file;
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp = stem +
           win32::Widen(std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1)) +
                        "-" + std::to_string(GetTickCount() % 1000000) + ".tmp");
    // CREATE_NEW never opens an existing file, so a name that is taken only costs another attempt.
    file.reset(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) Fail(path, GetLastError());
  }
  if (!file.valid()) Fail(path, ERROR_FILE_EXISTS);
  DWORD error = ERROR_SUCCESS;
  // Flushed before the move, so that the new name does not lead to data still unwritten. The error
  // is saved before closing the handle, which could change it.
  if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get())) error = GetLastError();
  // The handle was opened without sharing; left open, it would make the move fail.
  file.reset();
  // The replacement keeps the attributes of the file it replaces (hidden, archive, ...).
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (error == ERROR_SUCCESS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKept) &&
      !SetFileAttributesW(temp.c_str(), attributes & kKept))
    error = GetLastError();
  if (error == ERROR_SUCCESS &&
      !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  // `error` is already saved, so a failing cleanup does not change what is reported.
  if (error != ERROR_SUCCESS) {
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temp.c_str());
    Fail(path, error);
  }
}

void RemoveStaleTemporaryFiles(const std::string& path) {
  if (path.empty()) return;
  const std::wstring wide = win32::Widen(path);
  std::wstring target;
  try {
    target = WriteTarget(path, wide, GetFileAttributesW(wide.c_str()));
  } catch (const FileError&) {
    return;  // a write would be refused: nothing of ours can lie there
  }
  const std::wstring stem = TempStem(target);
  // The search returns bare names, so the stem is split into the folder, needed again to delete,
  // and the prefix to compare with.
  const auto cut = stem.find_last_of(L"\\/");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : stem.substr(0, cut + 1);
  const std::wstring prefix = stem.substr(folder.size());
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((stem + L"*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const DWORD self = GetCurrentProcessId();
  do {
    const std::wstring name = found.cFileName;
    // The search pattern can also match a file's short 8.3 name, so the prefix is checked on the
    // long one.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const DWORD owner = TempOwner(name.substr(prefix.size()));
    // A file with this process's own id may also come from an ended process that had the same id.
    if (owner == 0 || (owner != self && ProcessRuns(owner))) continue;
    DeleteFileW((folder + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace pv
