#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for a desktop's D-Bus tray (a StatusNotifier watcher with a host), for tests on a
private session bus.

    fake_tray_host.py

Owns org.kde.StatusNotifierWatcher and serves /StatusNotifierWatcher: RegisterStatusNotifierItem,
RegisterStatusNotifierHost and the properties IsStatusNotifierHostRegistered (true),
ProtocolVersion and RegisteredStatusNotifierItems, as the trays of Plasma, GNOME's tray extension
and most other desktops do.

Prints one line per event on standard output: "ready" once it owns its name, "registered" when
an item has registered.
Reads commands on standard input, each for the item registered last, and answers with one line:
  activate       a single click (Activate(x, y)); prints "activated"
  menu           the labels of the item's menu (com.canonical.dbusmenu GetLayout); prints
                 "menu <label>|<label>|..."
  click <label>  a click on the menu item with that label (Event "clicked"); prints "clicked"
Failures print "error <message>".
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
INTROSPECTION = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.items = []  # (service, path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A path alone names an object of the caller; otherwise the item is at the usual path.
        if service.startswith("/"):
            item = (sender, service)
        else:
            item = (service, "/StatusNotifierItem")
        self.items.append(item)
        self.StatusNotifierItemRegistered(item[0] + item[1])
        say("registered")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    def properties(self):
        return {
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array([s + p for s, p in self.items], signature="s"),
        }

    # The description lists the properties too: Qt reads a property only when the description
    # declares it (python-dbus leaves properties out of its own).
    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


def labels(layout, out):
    """The labels of a dbusmenu layout (id, properties, children), depth first."""
    _, props, children = layout
    if "label" in props:
        out.append((str(props["label"]), layout[0]))
    for child in children:
        labels(child, out)
    return out


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    loop = GLib.MainLoop()
    owned = []

    def on_acquired(name):
        if name == WATCHER and not owned:
            owned.append(True)
            say("ready")

    bus.add_signal_receiver(on_acquired, signal_name="NameAcquired", dbus_interface="org.freedesktop.DBus")
    bus.request_name(WATCHER, 0)

    def menu_of(service, path):
        menu_path = bus.call_blocking(service, path, PROPS, "Get", "ss", (ITEM_IFACE, "Menu"))
        revision, layout = bus.call_blocking(service, menu_path, MENU_IFACE, "GetLayout", "iias", (0, -1, []))
        return menu_path, labels(layout, [])

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split(None, 1)
        if not words:
            return True
        if not watcher.items:
            say("error no item")
            return True
        service, path = watcher.items[-1]
        try:
            if words[0] == "activate":
                bus.call_blocking(service, path, ITEM_IFACE, "Activate", "ii", (0, 0))
                say("activated")
            elif words[0] == "menu":
                say("menu " + "|".join(label for label, _ in menu_of(service, path)[1]))
            elif words[0] == "click" and len(words) > 1:
                menu_path, entries = menu_of(service, path)
                ids = [i for label, i in entries if label == words[1].strip()]
                if not ids:
                    say("error no menu item " + words[1].strip())
                else:
                    bus.call_blocking(
                        service, menu_path, MENU_IFACE, "Event", "isvu", (ids[0], "clicked", dbus.Int32(0), 0)
                    )
                    say("clicked")
            else:
                say("error unknown command " + words[0])
        except dbus.DBusException as e:
            say("error " + str(e).replace("\n", " "))
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
