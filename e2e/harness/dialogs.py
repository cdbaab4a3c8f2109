#!/usr/bin/python3
"""Reads and answers the message boxes of a program through the accessibility bus.

    dialogs.py read <name>            -> one JSON line: the open boxes of the program <name>
    dialogs.py answer <name> <json>   -> answers the newest box: {"text": "...", "accept": true}

<name> is the program's name on the accessibility bus (its GLib program name).

A box is {"texts": [...], "buttons": [...], "entries": [...]}: the texts of its labels, the
names of its buttons in order, the contents of its text fields. "answer" writes "text" (when
given) into the first text field and presses the last button to accept, the first otherwise.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BOX_ROLES = {Atspi.Role.ALERT, Atspi.Role.DIALOG}


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def boxes(app):
    found = []
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is not None and child.get_role() in BOX_ROLES:
            found.append(child)
    return found


def parts(node, out):
    role = node.get_role()
    if role == Atspi.Role.LABEL:
        out["texts"].append(node.get_name())
    elif role == Atspi.Role.PUSH_BUTTON:
        out["buttons"].append(node)
    elif role in (Atspi.Role.TEXT, Atspi.Role.ENTRY):
        out["entries"].append(node)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            parts(child, out)
    return out


def read_box(box):
    return parts(box, {"texts": [], "buttons": [], "entries": []})


def text_of(entry):
    text = entry.get_text_iface()
    return text.get_text(0, text.get_character_count())


def main():
    command, name = sys.argv[1], sys.argv[2]
    app = application(name)
    found = [read_box(b) for b in boxes(app)] if app is not None else []
    if command == "read":
        print(json.dumps([
            {
                "texts": [t for t in b["texts"] if t],
                "buttons": [n.get_name() for n in b["buttons"]],
                "entries": [text_of(e) for e in b["entries"]],
            }
            for b in found
        ], ensure_ascii=False))
    elif command == "answer":
        if not found:
            sys.exit("no box is open")
        answer = json.loads(sys.argv[3])
        box = found[-1]
        if "text" in answer:
            box["entries"][0].get_editable_text_iface().set_text_contents(answer["text"])
        button = box["buttons"][-1 if answer.get("accept") else 0]
        button.get_action_iface().do_action(0)
        print("{}")
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
