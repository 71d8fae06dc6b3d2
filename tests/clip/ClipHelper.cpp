// SPDX-License-Identifier: GPL-3.0-or-later
// A second X client for the clipboard and hotkey tests.
//
//   pv_clip_helper editor TEXT       a window with a line edit holding TEXT, all of it selected.
//                                     Prints "ready <window id>", then "focus"/"blur" as its window
//                                     gains or loses the focus. Reads commands from standard input:
//                                     "select TEXT" (new text, all selected; answers "selected"),
//                                     "activate" (asks for the focus).
//   pv_clip_helper serve TARGET=VALUE... [--refuse TARGET]...
//                                     owns CLIPBOARD and answers TARGETS and each TARGET with
//                                     VALUE (or the bytes of file F for VALUE "@F"); a refused
//                                     TARGET is listed but never given. Prints "owned", then
//                                     "request TARGET" for each request; exits when it loses the
//                                     selection.
//   pv_clip_helper hang               owns CLIPBOARD and never answers. Prints "owned".
//   pv_clip_helper grab STATE...      grabs Caps Lock with each modifier STATE (a number) on the
//                                     root window. Prints "grabbed" or "refused".
#include <X11/keysym.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

std::string Name(xcb_connection_t* c, xcb_atom_t a) {
  auto* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
  std::string n = r ? std::string(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : "";
  std::free(r);
  return n;
}

struct Owner {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = 0;
};

bool Own(Owner& o) {
  int screen = 0;
  o.c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(o.c)) return false;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(o.c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  o.window = xcb_generate_id(o.c);
  xcb_create_window(o.c, XCB_COPY_FROM_PARENT, o.window, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  o.clipboard = Atom(o.c, "CLIPBOARD");
  xcb_set_selection_owner(o.c, o.window, o.clipboard, XCB_CURRENT_TIME);
  auto* r = xcb_get_selection_owner_reply(o.c, xcb_get_selection_owner(o.c, o.clipboard), nullptr);
  bool owned = r && r->owner == o.window;
  std::free(r);
  return owned;
}

std::string Value(const std::string& v) {
  if (v.empty() || v[0] != '@') return v;
  std::ifstream f(v.substr(1), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int Serve(int argc, char** argv) {
  Owner o;
  if (!Own(o)) return 1;
  std::map<xcb_atom_t, std::string> data;
  std::set<xcb_atom_t> refused;
  std::vector<xcb_atom_t> targets = {Atom(o.c, "TARGETS")};
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--refuse" && i + 1 < argc) {
      xcb_atom_t a = Atom(o.c, argv[++i]);
      refused.insert(a);
      targets.push_back(a);
      continue;
    }
    auto eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    xcb_atom_t a = Atom(o.c, arg.substr(0, eq));
    data[a] = Value(arg.substr(eq + 1));
    targets.push_back(a);
  }
  Say("owned");
  while (xcb_generic_event_t* ev = xcb_wait_for_event(o.c)) {
    int type = ev->response_type & 0x7F;
    if (type == XCB_SELECTION_CLEAR) return 0;
    if (type == XCB_SELECTION_REQUEST) {
      auto* req = reinterpret_cast<xcb_selection_request_event_t*>(ev);
      Say("request " + Name(o.c, req->target));
      xcb_atom_t property = req->property ? req->property : req->target;
      if (req->target == targets[0]) {
        xcb_change_property(o.c, XCB_PROP_MODE_REPLACE, req->requestor, property, XCB_ATOM_ATOM, 32,
                            targets.size(), targets.data());
      } else if (auto it = data.find(req->target); it != data.end() && !refused.count(req->target)) {
        xcb_change_property(o.c, XCB_PROP_MODE_REPLACE, req->requestor, property, req->target, 8,
                            it->second.size(), it->second.data());
      } else {
        property = XCB_ATOM_NONE;
      }
      xcb_selection_notify_event_t n;
      std::memset(&n, 0, sizeof n);
      n.response_type = XCB_SELECTION_NOTIFY;
      n.time = req->time;
      n.requestor = req->requestor;
      n.selection = req->selection;
      n.target = req->target;
      n.property = property;
      xcb_send_event(o.c, 0, req->requestor, 0, reinterpret_cast<const char*>(&n));
      xcb_flush(o.c);
    }
    std::free(ev);
  }
  return 0;
}

int Hang() {
  Owner o;
  if (!Own(o)) return 1;
  Say("owned");
  // Never look at the X connection again: requests for the clipboard go unanswered.
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}

int Grab(int argc, char** argv) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) return 1;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, XK_Caps_Lock);
  bool ok = codes && codes[0] != XCB_NO_SYMBOL;
  for (int i = 2; ok && i < argc; ++i) {
    auto cookie = xcb_grab_key_checked(c, 0, it.data->root, static_cast<uint16_t>(std::atoi(argv[i])),
                                       codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (auto* err = xcb_request_check(c, cookie)) {
      std::free(err);
      ok = false;
    }
  }
  std::free(codes);
  xcb_key_symbols_free(syms);
  Say(ok ? "grabbed" : "refused");
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  xcb_disconnect(c);
  return 0;
}

int Editor(int argc, char** argv) {
  QApplication app(argc, argv);
  QLineEdit edit;
  edit.setWindowTitle("pv-editor");
  edit.setText(QString::fromUtf8(argc > 2 ? argv[2] : ""));
  edit.selectAll();
  edit.resize(320, 40);
  edit.move(500, 400);
  QObject::connect(&app, &QGuiApplication::focusWindowChanged, [](QWindow* w) { Say(w ? "focus" : "blur"); });
  QSocketNotifier input(0, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[4096];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buf, n);
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.rfind("select ", 0) == 0) {
        edit.setText(QString::fromStdString(line.substr(7)));
        edit.selectAll();
        Say("selected");
      } else if (line == "activate") {
        edit.raise();
        edit.activateWindow();
      }
    }
  });
  edit.show();
  edit.activateWindow();
  Say("ready " + std::to_string(edit.winId()));
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "editor") return Editor(argc, argv);
  if (mode == "serve") return Serve(argc, argv);
  if (mode == "hang") return Hang();
  if (mode == "grab") return Grab(argc, argv);
  std::fprintf(stderr, "usage: pv_clip_helper editor|serve|hang|grab ...\n");
  return 2;
}
