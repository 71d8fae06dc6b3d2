// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system code page: the locale's character set (normally UTF-8), converted through iconv.
// Tests may set another one ("CP1252", "GBK").
#include <optional>
#include <string>

namespace pv {

// Name of the current system code page as iconv knows it ("UTF-8", "CP1252", ...).
std::string SystemCodePage();
// Sets the code page for this process; "" returns to the locale's own (read again).
// Throws std::invalid_argument for a name iconv does not know.
void SetSystemCodePage(const std::string& name);
bool SystemCodePageIsUtf8();
// UTF-8 -> code page; characters it cannot represent become '?' and set *lossy.
std::string Utf8ToCodePage(const std::string& utf8, bool* lossy = nullptr);
// Code page -> UTF-8.
std::string CodePageToUtf8(const std::string& bytes);
// Upper-casing per character (locale-aware for non-ASCII letters), on UTF-8 text.
std::string UpperCase(const std::string& utf8);

}  // namespace pv
