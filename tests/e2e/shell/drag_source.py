#!/usr/bin/python3 -Es
"""A small window whose one button offers a file for dragging, as a file
manager does (text/uri-list), and records what becomes of each drag.

    drag_source.py FILE LOG

Each event is one JSON line in LOG: {"event": "begin" | "data" | "end"}.
"""

import json
import pathlib
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

TITLE = "Drag Source"


def main():
    path, log_path = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    log = open(log_path, "a", buffering=1)

    def note(event):
        log.write(json.dumps({"event": event}) + "\n")

    win = Gtk.Window(title=TITLE)
    win.set_default_size(160, 80)
    win.connect("destroy", Gtk.main_quit)
    button = Gtk.Button(label=path.name)
    button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    button.drag_source_add_uri_targets()
    button.connect("drag-begin", lambda *_: note("begin"))

    def data_get(_widget, _context, data, _info, _time):
        data.set_uris([path.as_uri()])
        note("data")
    button.connect("drag-data-get", data_get)
    button.connect("drag-end", lambda *_: note("end"))
    win.add(button)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
