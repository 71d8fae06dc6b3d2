// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where and how the program is started at logon. On Linux this is an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/Parvanel.desktop (~/.config/autostart when the variable is unset,
// empty or not an absolute path).
#include <string>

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
