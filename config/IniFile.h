// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Values of INI files (the settings files sys.ini, dir.ini, folder.ini), read and written one at a
// time.
//
// The files follow the rules of the Windows private-profile functions, so that files written by
// either system read the same on both: section and key names match without regard to case,
// blanks around names and "=" do not count, a value in matching quotes reads without them, a line
// that begins with ";" is a comment (a write never lands on it), and the first of duplicate keys (in the
// first section of that name) wins. A file is in the system code page, or in UTF-8 or UTF-16 with a
// byte-order mark; a value longer than 2047 UTF-16 units reads cut at a character boundary.
//
// A write changes one line (or adds the key, or the section and the key) and keeps every other
// byte of the file; it replaces the file atomically. A value that would not read back as it is
// (surrounding blanks or quotes) is stored in double quotes; text the code page cannot hold turns
// the whole file into UTF-8 with a byte-order mark rather than storing "?".
//
// Strings are UTF-8. Not thread-safe for the same file: the settings are read and written on the
// main thread.
#include <string>

#include "config/ConfigError.h"

namespace pv {

// The value of `key` in `section` of `file`; "" for a missing file, section or key, and for a
// file that cannot be read (that one is noted as a start-up problem). Creates nothing.
std::string ReadIniValue(const std::string& file, const std::string& section, const std::string& key);

// Sets `key` in `section` of `file` to `value`, making the file and the section when they are
// missing. Throws ConfigError("Unable to write to <file>") when the file cannot be read or
// written, and when a name or the value could not be stored as one line that reads back the same
// (a line break or NUL anywhere, "]" in the section, "=" in the key or a key that begins with ";"
// or "[", an empty key).
void WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace pv
