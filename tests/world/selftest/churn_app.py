#!/usr/bin/python3 -Es
"""One window and one dialog that stay, beside windows and dialogs that open
and close one after another without pause, until COUNT have closed; then it
prints "done" and keeps the two that stay until it is ended.  Used by the
self-test of the listings, which must pass over windows that go while they
are read.

    churn_app.py COUNT
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

# Quotes, a backslash and characters beyond ASCII, which a title reader must
# give back exactly.
STEADY_TITLE = 'World Steady "ü" \\ …'
STEADY_DIALOG_TITLE = "World Steady Dialog"
# How long each passing window stays, in milliseconds: short enough that
# many close while a listing reads them.
PASSING_MS = 20

total = int(sys.argv[1])
steady = Gtk.Window(title=STEADY_TITLE)
steady.set_default_size(500, 300)
steady.connect("destroy", Gtk.main_quit)
steady.show_all()
steady_dialog = Gtk.MessageDialog(message_type=Gtk.MessageType.INFO, buttons=Gtk.ButtonsType.NONE,
                                  text="Stays open")
steady_dialog.set_title(STEADY_DIALOG_TITLE)
steady_dialog.add_button("Keep", Gtk.ResponseType.OK)
steady_dialog.show_all()

passing = None
closed = 0


def step():
    global passing, closed
    if passing is not None:
        passing.destroy()
        passing = None
        closed += 1
    if closed >= total:
        print("done", flush=True)
        return GLib.SOURCE_REMOVE
    if closed % 2:
        # Larger than the steady dialog, so the two are never mistaken for
        # each other by their place on the screen.
        passing = Gtk.MessageDialog(message_type=Gtk.MessageType.WARNING,
                                    buttons=Gtk.ButtonsType.OK_CANCEL,
                                    text=f"Passing dialog {closed}\n" + "going soon " * 30)
        passing.set_title(f"World Passing {closed}")
    else:
        passing = Gtk.Window(title=f"World Passing {closed}")
        passing.set_default_size(200, 120)
    passing.show_all()
    return GLib.SOURCE_CONTINUE


GLib.timeout_add(PASSING_MS, step)
Gtk.main()
