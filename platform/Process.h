// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Facts about the running process, and finding programs to start.
#include <string>

namespace pv {

// Full path of the running executable, "" when the system cannot tell.
std::string ExecutablePath();
// Raises the process's limit of open files to the most the system allows it (nothing to do where
// there is no such limit).
void RaiseOpenFileLimit();

#ifndef _WIN32
// Whether `path` is a regular file this process may run.
bool IsRunnableFile(const std::string& path);
// Finds a bare program name the way execvp does (an empty entry of PATH is the working folder);
// "" when no folder of PATH holds it.
std::string FindOnPath(const std::string& name);
#endif

}  // namespace pv
