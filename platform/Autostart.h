// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting the program at logon.
//
// Linux: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/Parvanel.desktop (~/.config/autostart
// when the variable is unset, empty or not an absolute path). Windows: the value "Parvanel" under
// the current user's Run key, holding the quoted path of Parvanel.exe.
//
// Strings are UTF-8.
#include <string>

namespace pv {

// Whether the program starts at logon. Linux: the entry exists (its folder is made, for the user's
// eyes only, when missing; a folder that cannot be made reads false). Windows: the Run value
// exists (false when the key cannot be opened).
bool AutostartEnabled();
// Makes the program start at logon from `programFolder` (with its trailing delimiter), or no
// longer. Turning it on writes the entry (atomically) or the value anew, pointing it at this
// folder's program; turning it off deletes it (a missing one is no error). A folder that cannot be
// made, or a Run key that cannot be opened, does nothing. Throws ConfigError
// (platform/AtomicFile.h's FileError) when the entry or the value cannot be written or deleted.
void SetAutostart(bool enabled, const std::string& programFolder);

}  // namespace pv

// The parts of the Linux entry.
namespace pv::autostart {

// The folder that holds the logon entries (not created here).
std::string EntryFolder();
// EntryFolder() + "/Parvanel.desktop".
std::string EntryPath();
// The entry's whole text: a Desktop Entry that starts `program` with no arguments.
std::string EntryText(const std::string& program);
// One argument of an Exec line: double-quoted with ", `, $ and \ escaped, % doubled, then the
// Desktop Entry string escapes applied (\ as \\, line breaks and tabs as \n, \r, \t), so that a
// launcher that first unescapes the value and then splits it gets `arg` back unchanged.
std::string QuoteExecArgument(const std::string& arg);

}  // namespace pv::autostart
