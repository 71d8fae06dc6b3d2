#pragma once
// Facts about the running process.
#include <string>

namespace pv {

// Full path of the running executable, "" when the system cannot tell.
std::string ExecutablePath();

}  // namespace pv
