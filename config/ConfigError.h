// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error of the configuration store.
//
// Raised by reads and writes of settings files that fail; what() is the message shown to the user
// ("Unable to write to <file>", "Cannot delete file ..."). It is the same type as the file layer's
// own error (platform/AtomicFile.h), so one handler catches both.
#include "platform/AtomicFile.h"

namespace pv {

using ConfigError = FileError;

}  // namespace pv
