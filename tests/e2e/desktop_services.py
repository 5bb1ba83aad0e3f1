#!/usr/bin/env python3
"""Stand-ins for the desktop's notification service and file manager, for the end-to-end tests only.

Owns org.freedesktop.Notifications and org.freedesktop.FileManager1 on the session bus named by
DBUS_SESSION_BUS_ADDRESS (a private bus the test started), answers their methods as the real
services would, and appends every call to --record as one JSON line. --ready is written once both
names are owned. With --without-notifications the notification service's name is left to another
(or to nobody).
"""
import argparse
import json
import signal

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NOTIFICATIONS = "org.freedesktop.Notifications"
FILE_MANAGER = "org.freedesktop.FileManager1"

INTERFACES = """<node>
<interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
    <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
    <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
    <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
    <arg name="id" type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg name="name" type="s" direction="out"/><arg name="vendor" type="s" direction="out"/>
    <arg name="version" type="s" direction="out"/><arg name="spec_version" type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
  <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
</interface>
<interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
  <method name="ShowItems"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
</interface>
</node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--without-notifications", action="store_true")
    args = parser.parse_args()

    record_file = open(args.record, "a", encoding="utf-8")

    def record(entry):
        record_file.write(json.dumps(entry) + "\n")
        record_file.flush()

    next_id = [0]

    def on_call(_connection, _sender, _path, interface, method, parameters, invocation):
        values = parameters.unpack()
        if interface == NOTIFICATIONS:
            if method == "Notify":
                app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout = values
                record({"service": "notifications", "method": method, "app_name": app_name, "replaces_id": replaces_id,
                        "app_icon": app_icon, "summary": summary, "body": body, "actions": actions, "hints": hints,
                        "expire_timeout": expire_timeout})
                next_id[0] += 1
                invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
            elif method == "GetCapabilities":
                invocation.return_value(GLib.Variant("(as)", (["body"],)))
            elif method == "GetServerInformation":
                invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "ovix-tests", "1.0", "1.2")))
            else:
                record({"service": "notifications", "method": method, "id": values[0]})
                invocation.return_value(None)
        else:
            uris, startup_id = values
            record({"service": "file-manager", "method": method, "uris": uris, "startup_id": startup_id})
            invocation.return_value(None)

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    connection.register_object("/org/freedesktop/Notifications", node.lookup_interface(NOTIFICATIONS), on_call)
    connection.register_object("/org/freedesktop/FileManager1", node.lookup_interface(FILE_MANAGER), on_call)
    for name in (FILE_MANAGER,) if args.without_notifications else (NOTIFICATIONS, FILE_MANAGER):
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                                     Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] != 1:
            raise SystemExit("could not own " + name)

    with open(args.ready, "w", encoding="utf-8") as ready:
        ready.write("ready\n")

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
