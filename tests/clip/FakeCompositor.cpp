// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for a Wayland compositor's Caps Lock, for the tests of the hotkey in a Wayland
// session: it offers KDE's keystate protocol (the lock, told on request and on every change) and
// fake-input protocol (key presses), and holds a Caps Lock that behaves as the usual keymap's:
// a press locks, the release unlocks when the lock was on before that press. The user's key and
// the fake one are the same key.
//
//   pv_fake_compositor SOCKET [--locked]
//
// SOCKET is a name in $XDG_RUNTIME_DIR. Prints "ready" once clients can connect, "caps on" /
// "caps off" on every change of the lock, "fake <key> <pressed>" for each fake key. Reads
// commands on standard input: "press" and "release" of the user's Caps Lock; it ends at the end
// of its input.
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake-input-server.h"
#include "keystate-server.h"

namespace {

struct Compositor {
  wl_display* display = nullptr;
  bool locked = false;
  std::vector<wl_resource*> keystates;
  bool down = false;       // the Caps Lock key is down
  bool wasLocked = false;  // the lock was on at its press
  std::string input;

  void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void Set(bool on) {
    if (on == locked) return;
    locked = on;
    for (auto* r : keystates)
      org_kde_kwin_keystate_send_stateChanged(
          r, ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK,
          on ? ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED : ORG_KDE_KWIN_KEYSTATE_STATE_UNLOCKED);
    wl_display_flush_clients(display);
    Say(on ? "caps on" : "caps off");
  }
  // One Caps Lock key, whoever presses it: a press of the key while it is down is ignored, and so
  // is a release while it is up (as KDE's compositor does with its fake input).
  void Press() {
    if (down) return;
    down = true;
    wasLocked = locked;
    Set(true);
  }
  void Release() {
    if (!down) return;
    down = false;
    if (wasLocked) Set(false);
  }
};

Compositor g;

void FetchStates(wl_client*, wl_resource* r) {
  org_kde_kwin_keystate_send_stateChanged(
      r, ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK,
      g.locked ? ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED : ORG_KDE_KWIN_KEYSTATE_STATE_UNLOCKED);
  org_kde_kwin_keystate_send_stateChanged(r, ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK,
                                          ORG_KDE_KWIN_KEYSTATE_STATE_UNLOCKED);
}
void DestroyResource(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct org_kde_kwin_keystate_interface kKeystate = {FetchStates, DestroyResource};

void UnbindKeystate(wl_resource* r) { std::erase(g.keystates, r); }
void BindKeystate(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* r =
      wl_resource_create(client, &org_kde_kwin_keystate_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(r, &kKeystate, nullptr, UnbindKeystate);
  g.keystates.push_back(r);
}

void Authenticate(wl_client*, wl_resource*, const char*, const char*) { g.Say("authenticated"); }
void PointerMotion(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t) {}
void Button(wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {}
void Axis(wl_client*, wl_resource*, std::uint32_t, wl_fixed_t) {}
void TouchDown(wl_client*, wl_resource*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void TouchUp(wl_client*, wl_resource*, std::uint32_t) {}
void TouchNone(wl_client*, wl_resource*) {}
void KeyboardKey(wl_client*, wl_resource*, std::uint32_t key, std::uint32_t state) {
  g.Say("fake " + std::to_string(key) + " " + std::to_string(state));
  if (key != KEY_CAPSLOCK) return;
  if (state)
    g.Press();
  else
    g.Release();
}
const struct org_kde_kwin_fake_input_interface kFakeInput = {
    Authenticate, PointerMotion, Button,    Axis,          TouchDown,  TouchDown,
    TouchUp,      TouchNone,     TouchNone, PointerMotion, KeyboardKey};
void BindFakeInput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* r =
      wl_resource_create(client, &org_kde_kwin_fake_input_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(r, &kFakeInput, nullptr, nullptr);
}

int ReadCommands(int fd, std::uint32_t, void*) {
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    wl_display_terminate(g.display);
    return 0;
  }
  g.input.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = g.input.find('\n')) != std::string::npos;) {
    std::string line = g.input.substr(0, nl);
    g.input.erase(0, nl + 1);
    if (line == "press")
      g.Press();
    else if (line == "release")
      g.Release();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SOCKET [--locked]\n", argv[0]);
    return 2;
  }
  g.locked = argc > 2 && std::strcmp(argv[2], "--locked") == 0;
  g.display = wl_display_create();
  if (!g.display || wl_display_add_socket(g.display, argv[1]) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", argv[1]);
    return 1;
  }
  wl_global_create(g.display, &org_kde_kwin_keystate_interface, 1, nullptr, BindKeystate);
  wl_global_create(g.display, &org_kde_kwin_fake_input_interface, 4, nullptr, BindFakeInput);
  wl_event_loop_add_fd(wl_display_get_event_loop(g.display), STDIN_FILENO, WL_EVENT_READABLE, ReadCommands,
                       nullptr);
  g.Say("ready");
  wl_display_run(g.display);
  wl_display_destroy(g.display);
  return 0;
}
