// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a program the quick tools start (copied as everything.exe): writes its arguments,
// one per line in UTF-8 as "[argument]", to its own path + ".args.txt".
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/win32/WinText.h"
#include "tests/win32/WholeFile.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 1;
  std::string text;
  for (int i = 1; i < argc; ++i) text += "[" + pv::win32::Narrow(argv[i]) + "]\n";
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 2;
  const std::wstring out = std::wstring(self) + L".args.txt";
  return pv::wintest::WriteWholeFile(out, text) ? 0 : 3;
}
