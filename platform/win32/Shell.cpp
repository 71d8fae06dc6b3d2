// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Shell.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"

namespace pv {
namespace win32 {

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only in front of a quote, which itself gets one more.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out += L'"';
  return out;
}

std::wstring CommandLine(const std::vector<std::string>& params) {
  std::wstring line;
  for (const auto& p : params) {
    if (!line.empty()) line += L' ';
    line += QuoteArgument(Widen(p));
  }
  return line;
}

int ShellOpen(HWND owner, const std::string& fileUtf8, const std::vector<std::string>& paramList,
              const std::string& directoryUtf8) {
  const std::wstring file = Widen(fileUtf8);
  const std::wstring params = CommandLine(paramList);
  const std::wstring directory = Widen(directoryUtf8);
  SetLastError(ERROR_SUCCESS);
  const INT_PTR r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                    directory.empty() ? nullptr : directory.c_str(), SW_SHOWNORMAL));
  if (r == SE_ERR_FNF || r == SE_ERR_PNF) {
    // Some shells answer "file not found" for a missing folder as well; the thread's last
    // error still tells the two apart.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return static_cast<int>(error);
  }
  return static_cast<int>(r);
}

}  // namespace win32

namespace {

// Both requests are the shell's "open" verb: a document, folder or web page is shown by its type
// (the file's association decides; it carries no parameters), a program is started with its
// parameters on its command line.
class Win32Shell : public Shell {
 public:
  int open(const OpenRequest& req) override { return win32::ShellOpen(nullptr, req.file, {}, req.directory); }
  int start(const StartRequest& req) override {
    if (req.program.empty()) return kShellFileNotFound;  // "" would open the working folder
    return win32::ShellOpen(nullptr, req.program, req.params, req.directory);
  }
};

}  // namespace

Shell& platformShell() {
  static Win32Shell shell;
  return shell;
}

}  // namespace pv
