// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"

namespace pv::win32 {
namespace {

// The Run key opened with full access and created when missing; null when that fails.
class RunKey {
 public:
  RunKey() {
    // An existing key is opened and a missing one created, so even a plain query through RunKey
    // can create it. After a failure the handle is null, which get() and the destructor test for.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~RunKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool RunValueExists() {
  RunKey key;
  if (!key.get()) return false;
  return RegQueryValueExW(key.get(), kRunValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string SetRunValue(bool on, const std::string& folder) {
  RunKey key;
  if (!key.get()) return "";
  LONG r;
  if (on) {
    // Quoted: the system splits an unquoted command line at its first blank and would try
    // "C:\Program.exe" for "C:\Program Files\...".
    const std::wstring data = L"\"" + Widen(folder + kRunProgram) + L"\"";
    // The size is in bytes and includes the closing null: 20 characters make 42 bytes.
    r = RegSetValueExW(key.get(), kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else {
    r = RegDeleteValueW(key.get(), kRunValue);
    if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
  }
  if (r == ERROR_SUCCESS) return "";
  return "Failed to set data for '" + Narrow(kRunValue) + "': " + ErrorText(static_cast<DWORD>(r));
}

std::optional<std::string> RunValueData() {
  RunKey key;
  if (!key.get()) return std::nullopt;
  DWORD type = 0, size = 0;
  // Without a buffer this call yields just the size in bytes.
  if (RegQueryValueExW(key.get(), kRunValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The extra unit also covers an odd size: 5 bytes give 3 units, that is 6 bytes. A value that
  // outgrows the buffer before the second call fails there and gives nullopt.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // size now holds the bytes really read. Stored text may end in nulls or not, so those left at
  // the end are cut off.
  data.resize(size / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  return Narrow(data);
}

}  // namespace pv::win32
