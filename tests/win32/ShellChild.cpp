// SPDX-License-Identifier: GPL-3.0-or-later
// Started by the shell-open tests: writes its arguments, one per line in UTF-8, to the file
// named by its first argument.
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
  if (!argv || argc < 2) return 1;
  std::string text;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  text += "cwd=" + pv::win32::Narrow(cwd) + "\n";
  for (int i = 2; i < argc; ++i) text += "[" + pv::win32::Narrow(argv[i]) + "]\n";
  const std::wstring out = argv[1];
  return pv::wintest::WriteWholeFile(out, text) ? 0 : 2;
}
