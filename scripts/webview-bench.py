#!/usr/bin/python3
"""Runs a bundled benchmark inside a WebKitGTK 4.1 web view (the engine the desktop program
embeds) and prints its result as one JSON line: the bundle defines VelmoraBench.FUNCTION(RUNS,
engine), which answers a promise of the result. Started by scripts/webview-bench.
usage: webview-bench.py BUNDLE.js RUNS FUNCTION"""
import json
import os
import sys
import tempfile

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

bundle, runs, function = sys.argv[1], int(sys.argv[2]), sys.argv[3]
folder = tempfile.mkdtemp(prefix="velmora-bench-")
with open(os.path.join(folder, "bench.js"), "w") as out, open(bundle) as src:
    out.write(src.read())
with open(os.path.join(folder, "index.html"), "w") as out:
    out.write(
        "<!doctype html><html><head><script src='bench.js'></script></head><body><script>"
        "VelmoraBench.%s(%d, 'webkitgtk ' + navigator.userAgent.match(/AppleWebKit\\/[\\d.]+/)[0])"
        ".then(r => { document.title = 'BENCH:' + JSON.stringify(r); })"
        ".catch(e => { document.title = 'BENCHERR:' + String(e); });"
        "</script></body></html>" % (function, runs)
    )

result = {"code": 1}


def on_title(view, _param):
    title = view.get_title() or ""
    if title.startswith("BENCH:"):
        print(title[len("BENCH:"):])
        result["code"] = 0
        Gtk.main_quit()
    elif title.startswith("BENCHERR:"):
        print(title, file=sys.stderr)
        Gtk.main_quit()


def on_timeout():
    print("web-view benchmark timed out", file=sys.stderr)
    Gtk.main_quit()
    return False


window = Gtk.OffscreenWindow()
view = WebKit2.WebView()
view.get_settings().set_allow_file_access_from_file_urls(True)
view.connect("notify::title", on_title)
window.add(view)
window.show_all()
view.load_uri("file://" + os.path.join(folder, "index.html"))
GLib.timeout_add_seconds(600, on_timeout)
Gtk.main()
sys.exit(result["code"])
