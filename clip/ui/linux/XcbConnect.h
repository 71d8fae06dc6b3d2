// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens an X connection of our own and finds the root window of its screen; owns xcb replies.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace pv::clip {

// An xcb reply (or any malloc'ed block), freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

// Connects to `display` (the default display when empty). On success sets *root and returns the
// connection; on failure returns nullptr, with any half-open connection closed.
inline xcb_connection_t* ConnectWithRoot(const std::string& display, std::uint32_t* root) {
  int screenNum = 0;
  xcb_connection_t* conn = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNum);
  if (!conn) return nullptr;
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return nullptr;
  }
  *root = it.data->root;
  return conn;
}

}  // namespace pv::clip
