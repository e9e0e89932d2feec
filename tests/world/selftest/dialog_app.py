#!/usr/bin/python3 -Es
"""Shows one GTK message dialog without a parent, as the program's update
dialogs do, and prints the chosen response; used by the self-test to check
the AT-SPI helpers."""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

dialog = Gtk.MessageDialog(message_type=Gtk.MessageType.INFO, buttons=Gtk.ButtonsType.NONE,
                           text="An update is available.\n\n"
                                "Would you like to install the update now?")
dialog.set_title("World Dialog")
dialog.add_buttons("Install Update", Gtk.ResponseType.ACCEPT, "Later", Gtk.ResponseType.CANCEL)
response = dialog.run()
print({Gtk.ResponseType.ACCEPT: "accepted", Gtk.ResponseType.CANCEL: "later"}.get(
    response, f"other {int(response)}"), flush=True)
