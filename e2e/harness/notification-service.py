#!/usr/bin/python3
"""A desktop notification service that records what it is asked to show.

Owns org.freedesktop.Notifications on the session bus of DBUS_SESSION_BUS_ADDRESS and answers
the interface's methods as a notification daemon would. Every call is written to stdout as one
JSON line; JSON lines on stdin let the test act as the user:

    {"invoke": 3, "action": "default"}   -> the signals ActivationToken(3, "e2e-token-3") and
                                            ActionInvoked(3, "default"), as a daemon sends them

The service ends when stdin closes, so it never outlives the test that started it.
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from stdin_commands import watch_stdin  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities">
      <arg direction="out" type="as"/>
    </method>
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
    <signal name="ActivationToken">
      <arg type="u" name="id"/>
      <arg type="s" name="activation_token"/>
    </signal>
  </interface>
</node>
"""

# The reason of NotificationClosed after CloseNotification.
CLOSED_BY_CALL = 3


def emit(record):
    record["at"] = GLib.DateTime.new_now_utc().format_iso8601()
    sys.stdout.write(json.dumps(record, ensure_ascii=False, default=str) + "\n")
    sys.stdout.flush()


def plain(value):
    """A hint's value as JSON can hold it (image data as its length only)."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, (list, tuple)):
        if len(value) > 64:
            return {"items": len(value)}
        return [plain(v) for v in value]
    return value


class Service:
    def __init__(self, loop):
        self.loop = loop
        self.connection = None
        self.next_id = 1
        self.open = set()

    def signal(self, name, args):
        self.connection.emit_signal(None, PATH, NAME, name, args)

    def on_call(self, _conn, sender, _path, _iface, method, params, invocation):
        if method == "GetCapabilities":
            emit({"event": "capabilities", "sender": sender})
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup", "persistence"],)))
        elif method == "GetServerInformation":
            emit({"event": "server-information", "sender": sender})
            invocation.return_value(GLib.Variant("(ssss)", ("velmora-test", "velmora", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = params.unpack()
            nid = replaces_id if replaces_id in self.open else self.next_id
            if nid == self.next_id:
                self.next_id += 1
            self.open.add(nid)
            emit({
                "event": "notify",
                "id": nid,
                "app_name": app_name,
                "replaces_id": replaces_id,
                "app_icon": app_icon,
                "summary": summary,
                "body": body,
                "actions": actions,
                "hints": {k: plain(v) for k, v in hints.items()},
                "expire_timeout": expire,
            })
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            emit({"event": "close", "id": nid})
            invocation.return_value(None)
            if nid in self.open:
                self.open.discard(nid)
                self.signal("NotificationClosed", GLib.Variant("(uu)", (nid, CLOSED_BY_CALL)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_command(self, line):
        try:
            command = json.loads(line)
            if "invoke" in command:
                nid = int(command["invoke"])
                self.signal("ActivationToken", GLib.Variant("(us)", (nid, f"e2e-token-{nid}")))
                self.signal("ActionInvoked", GLib.Variant("(us)", (nid, command.get("action", "default"))))
                emit({"event": "invoked", "id": nid})
            else:
                emit({"event": "error", "message": "unknown command", "line": line})
        except (ValueError, TypeError) as error:
            emit({"event": "error", "message": str(error), "line": line})

    def on_bus(self, connection, _name):
        self.connection = connection
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        connection.register_object(PATH, node.interfaces[0], self.on_call, None, None)

    def on_name_acquired(self, _connection, _name):
        emit({"event": "ready"})

    def on_name_lost(self, _connection, _name):
        emit({"event": "error", "message": "the name is taken or the bus is gone"})
        self.loop.quit()


def main():
    loop = GLib.MainLoop()
    service = Service(loop)
    Gio.bus_own_name(
        Gio.BusType.SESSION,
        NAME,
        Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
        service.on_bus,
        service.on_name_acquired,
        service.on_name_lost,
    )

    watch_stdin(service.on_command, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
