#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the desktop portal's GlobalShortcuts interface, for tests on a private session bus.

    fake_portal.py [--version N] [--plasma] [--refuse] [--unlisted] [--remembered]

Owns org.freedesktop.portal.Desktop and serves /org/freedesktop/portal/desktop with
org.freedesktop.portal.GlobalShortcuts (CreateSession, ListShortcuts, BindShortcuts; the
Activated signal), the properties interface (version) and the host registry. Every method answers
through a Request object whose Response signal follows the method's reply; sessions are
Session objects with Close.

Switches:
  --version N    the interface version it reports (default 2)
  --plasma       behaves as Plasma 5.27 with portal 1.16: version 1, the shortcuts given in
                 CreateSession's options are registered at once, BindShortcuts only "opens the
                 system settings" and binds nothing
  --refuse       BindShortcuts answers 1 (the user cancelled)
  --unlisted     BindShortcuts answers 0 but lists no shortcut
  --remembered   ListShortcuts lists the shortcut before it is bound (a binding of an earlier
                 session) although it is not active yet

Prints one line per event on standard output: "ready", "Register <app id>",
"CreateSession token=<session token> shortcuts=<id>:<preferred trigger>,...",
"ListShortcuts", "BindShortcuts <id>,...", "SettingsOpened", "SessionClosed".
Reads commands on standard input: "activate <id> [<activation token>]" emits Activated for the
last session; it prints "activated".
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.GlobalShortcuts"
REQUEST_IFACE = "org.freedesktop.portal.Request"
SESSION_IFACE = "org.freedesktop.portal.Session"
REGISTRY_IFACE = "org.freedesktop.host.portal.Registry"


def say(line):
    print(line, flush=True)


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal(REQUEST_IFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST_IFACE, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.shortcuts = []  # bound (id, properties)

    @dbus.service.method(SESSION_IFACE, in_signature="", out_signature="")
    def Close(self):
        say("SessionClosed")
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PATH)
        self.bus = bus
        self.options = options
        self.session = None
        self.session_path = None

    def answer(self, sender, options, response, results):
        token = str(options.get("handle_token", "t"))
        path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        # The reply to the method goes out first, the Response after it.
        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    @staticmethod
    def listing(shortcuts):
        return dbus.Array(
            [dbus.Struct((sid, dbus.Dictionary(props, signature="sv"))) for sid, props in shortcuts],
            signature="(sa{sv})",
        )

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == IFACE and name == "version":
            return dbus.UInt32(self.options["version"])
        raise dbus.exceptions.DBusException(
            "no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == IFACE:
            return {"version": dbus.UInt32(self.options["version"])}
        return dbus.Dictionary({}, signature="sv")

    @dbus.service.method(REGISTRY_IFACE, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        say("Register %s" % app_id)

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", ""))
        given = [(str(sid), dict(props)) for sid, props in options.get("shortcuts", [])]
        say("CreateSession token=%s shortcuts=%s" % (token, ",".join(
            "%s:%s" % (sid, props.get("preferred_trigger", "")) for sid, props in given)))
        self.session_path = "%s/session/%s/%s" % (PATH, sender_part(sender), token)
        self.session = Session(self.bus, self.session_path)
        if self.options["plasma"]:
            self.session.shortcuts = given
        # Portal 1.16 answers the session handle as a string.
        return self.answer(sender, options, 0, {"session_handle": dbus.String(self.session_path)})

    @dbus.service.method(IFACE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session_handle, options, sender=None):
        say("ListShortcuts")
        shortcuts = list(self.session.shortcuts) if self.session else []
        if self.options["remembered"] and not shortcuts:
            shortcuts = [("MyKey", {"description": "remembered"})]
        return self.answer(sender, options, 0, {"shortcuts": self.listing(shortcuts)})

    @dbus.service.method(IFACE, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        given = [(str(sid), dict(props)) for sid, props in shortcuts]
        say("BindShortcuts %s" % ",".join(sid for sid, _ in given))
        if self.options["plasma"]:
            say("SettingsOpened")
            return self.answer(sender, options, 0, {"shortcuts": self.listing(self.session.shortcuts)})
        if self.options["refuse"]:
            return self.answer(sender, options, 1, {})
        if self.options["unlisted"]:
            return self.answer(sender, options, 0, {"shortcuts": self.listing([])})
        bound = [(sid, dict(props, trigger_description="Ctrl+Caps Lock")) for sid, props in given]
        self.session.shortcuts = bound
        return self.answer(sender, options, 0, {"shortcuts": self.listing(bound)})

    @dbus.service.signal(IFACE, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass


def main():
    options = {"version": 2, "plasma": False, "refuse": False, "unlisted": False, "remembered": False}
    args = sys.argv[1:]
    while args:
        a = args.pop(0)
        if a == "--version":
            options["version"] = int(args.pop(0))
        elif a in ("--plasma", "--refuse", "--unlisted", "--remembered"):
            options[a[2:]] = True
        else:
            sys.exit("unknown switch " + a)
    if options["plasma"]:
        options["version"] = 1

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, options)
    loop = GLib.MainLoop()
    # The name may still be held by a stand-in that is just ending: wait in the queue for it.
    owned = []

    def on_acquired(name):
        if name == BUS_NAME and not owned:
            owned.append(True)
            say("ready")

    bus.add_signal_receiver(on_acquired, signal_name="NameAcquired", dbus_interface="org.freedesktop.DBus")
    bus.request_name(BUS_NAME, 0)

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words and words[0] == "activate" and portal.session_path:
            token = words[2] if len(words) > 2 else None
            extra = dbus.Dictionary({"activation_token": token} if token else {}, signature="sv")
            portal.Activated(dbus.ObjectPath(portal.session_path), words[1], dbus.UInt64(0), extra)
            say("activated")
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
