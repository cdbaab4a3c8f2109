"""The harness's helper programs take commands on stdin and end when it closes."""

import sys

from gi.repository import GLib


def watch_stdin(on_line, on_end):
    """Calls on_line for each non-empty line of stdin, and on_end once stdin closes."""

    def on_stdin(channel, condition):
        if condition & GLib.IOCondition.IN:
            line = channel.readline()
            if line:
                if line.strip():
                    on_line(line)
                return True
        on_end()
        return False

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
