// SPDX-License-Identifier: GPL-3.0-or-later
// The system code page on Windows: the ANSI code page (GetACP) unless a test sets another one;
// conversions with WideCharToMultiByte / MultiByteToWideChar, upper-casing with CharUpperBuffW.
#include "platform/CodePage.h"

#include <mutex>
#include <stdexcept>

#include "platform/win32/WinText.h"

namespace pv {
namespace {

struct State {
  std::mutex mu;
  UINT overridden = 0;  // 0 = the system's own
};

State& state() {
  static State* s = new State;
  return *s;
}

UINT Current() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.overridden ? s.overridden : GetACP();
}

std::string Folded(const std::string& name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return folded;
}

// A code page number for the names iconv uses ("CP1252", "WINDOWS-1252", "GBK", "UTF-8", ...);
// 0 when the name means none.
UINT CodePageNumber(const std::string& name) {
  const std::string f = Folded(name);
  static const struct {
    const char* name;
    UINT cp;
  } kAliases[] = {{"UTF8", CP_UTF8},  {"GBK", 936},        {"GB2312", 936},   {"EUCCN", 936},
                  {"GB18030", 54936}, {"BIG5", 950},       {"SHIFTJIS", 932}, {"SJIS", 932},
                  {"EUCKR", 949},     {"ISO88591", 28591}, {"LATIN1", 28591}, {"ASCII", 20127},
                  {"USASCII", 20127}};
  for (const auto& a : kAliases)
    if (f == a.name) return a.cp;
  std::string digits;
  for (const char* prefix : {"CP", "WINDOWS", "IBM"})
    if (f.rfind(prefix, 0) == 0) digits = f.substr(std::char_traits<char>::length(prefix));
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<UINT>(std::stoul(digits));
}

std::string Name(UINT cp) { return cp == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(cp); }

}  // namespace

std::string SystemCodePage() { return Name(Current()); }

void SetSystemCodePage(const std::string& name) {
  UINT cp = 0;
  if (!name.empty()) {
    cp = CodePageNumber(name);
    if (cp == 0 || !IsValidCodePage(cp)) throw std::invalid_argument("unknown code page: " + name);
  }
  State& s = state();
  std::lock_guard lock(s.mu);
  s.overridden = cp;
}

bool SystemCodePageIsUtf8() { return Current() == CP_UTF8; }

std::string Utf8ToCodePage(const std::string& utf8, bool* lossy) {
  if (lossy) *lossy = false;
  const UINT cp = Current();
  if (cp == CP_UTF8) return utf8;
  // A byte that is not UTF-8 has no character to convert: it counts as one that does not fit.
  std::wstring wide;
  bool bad = false;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t len = win32::DecodeUtf8(utf8, i, c);
    if (len == 0 || (c >= 0xD800 && c <= 0xDFFF)) bad = true;
    win32::AppendUtf16(wide, len == 0 ? U'?' : c);
    i += len ? len : 1;
  }
  if (wide.empty()) return std::string();
  // No best-fit mapping: a character the code page lacks becomes its default character ("?"),
  // never a look-alike.
  BOOL usedDefault = FALSE;
  const int wlen = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, nullptr, 0, nullptr, &usedDefault);
  std::string out(static_cast<std::size_t>(n), '\0');
  n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, out.data(), n, nullptr, &usedDefault);
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  if (lossy) *lossy = bad || usedDefault;
  return out;
}

std::string CodePageToUtf8(const std::string& bytes) {
  const UINT cp = Current();
  if (cp == CP_UTF8 || bytes.empty()) return bytes;
  const int blen = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(cp, 0, bytes.data(), blen, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  n = MultiByteToWideChar(cp, 0, bytes.data(), blen, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return win32::Narrow(wide);
}

std::string UpperCase(const std::string& utf8) {
  // Runs of well-formed characters go through the system's upper-casing; a byte that is not
  // UTF-8 is kept as it is.
  std::string out;
  out.reserve(utf8.size());
  std::wstring run;
  auto flush = [&] {
    if (run.empty()) return;
    CharUpperBuffW(run.data(), static_cast<DWORD>(run.size()));
    out += win32::Narrow(run);
    run.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t len = win32::DecodeUtf8(utf8, i, c);
    if (len == 0) {
      flush();
      out += utf8[i++];
      continue;
    }
    win32::AppendUtf16(run, c);
    i += len;
  }
  flush();
  return out;
}

}  // namespace pv
