// Stands in for a program the quick tools start (copied as everything.exe): writes its arguments,
// one per line in UTF-8 as "[argument]", to its own path + ".args.txt".
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/win32/WinText.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 1;
  std::string text;
  for (int i = 1; i < argc; ++i) text += "[" + pv::win32::Narrow(argv[i]) + "]\n";
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 2;
  const std::wstring out = std::wstring(self) + L".args.txt";
  const std::wstring part = out + L".part";
  HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  // Appears whole, so the test never reads half of it.
  return MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
