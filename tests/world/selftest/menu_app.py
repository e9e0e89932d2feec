#!/usr/bin/python3 -Es
"""A window with a menu bar "Tools" > "Say Hello…"; prints "hello" when the
item is activated and then quits. Used by the self-test of the AT-SPI menu
helper."""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

win = Gtk.Window(title="World Menu")
win.set_default_size(400, 200)
win.connect("destroy", Gtk.main_quit)
bar = Gtk.MenuBar()
tools = Gtk.MenuItem(label="Tools")
menu = Gtk.Menu()
item = Gtk.MenuItem(label="Say Hello…")


def activated(_item):
    print("hello", flush=True)
    Gtk.main_quit()


item.connect("activate", activated)
menu.append(item)
tools.set_submenu(menu)
bar.append(tools)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.pack_start(bar, False, False, 0)
win.add(box)
win.show_all()
Gtk.main()
