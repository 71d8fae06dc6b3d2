// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text at the Windows API boundary: the core's UTF-8 strings against the system's UTF-16.
//
// Windows names are sequences of UTF-16 code units that need not be valid UTF-16. An unpaired
// surrogate is carried through UTF-8 as its own three-byte sequence, so a name read from the
// system converts back to the same code units and the file can still be opened.
#include <windows.h>

#include <string>
#include <string_view>

namespace pv::win32 {

std::wstring Widen(std::string_view utf8);
// Decodes the UTF-8 character at s[i] (surrogates allowed): its length, or 0 when the bytes there
// are not one (overlong, above U+10FFFF, truncated).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp);
// Appends cp as UTF-16 code units.
void AppendUtf16(std::wstring& out, char32_t cp);
std::string Narrow(std::wstring_view utf16);
// Narrow() of the first `units` code units at `text` (a name that is not terminated).
std::string NarrowUnits(const wchar_t* text, std::size_t units);

// The system's text for an error code, without the trailing line break.
std::string ErrorText(DWORD error);

// Owns one kernel handle (a handle that is null or INVALID_HANDLE_VALUE is not closed).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace pv::win32
