#!/usr/bin/python3
"""Another program's window on the test display: it takes the keyboard focus when asked.

Prints its X window id once it is on the screen; ends when stdin closes.
"""

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402,F401  (GdkX11 gives get_xid)

from stdin_commands import watch_stdin  # noqa: E402


def main():
    window = Gtk.Window(title="Another program")
    window.set_default_size(160, 80)
    window.move(1100, 700)

    def on_mapped(widget, _event):
        print(widget.get_window().get_xid(), flush=True)
        return False

    window.connect("map-event", on_mapped)
    window.show_all()

    watch_stdin(lambda _line: None, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
