"""Gives the compositor's seat a keyboard, as a desktop session has one.

    keyboard.py        (inside a compositor world; prints "ready", then stays)

A headless compositor starts with a seat that has no keyboard, and a Wayland
client that needs keyboard focus (a clipboard client, for one) gets none.
The compositor's remote-desktop interface on the session bus makes a virtual
keyboard: a session is created and started, and the compositor adds the
keyboard to the seat at its first key, a press and release of Shift that no
application acts on.  The session lasts as long as the bus connection that
made it, so this process stays until it is ended (the world ends it).
"""

import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"
# Bound of one call to the compositor; it answers at once unless stuck.
CALL_TIMEOUT_MS = 10_000
# The evdev code of the left Shift key.
KEY_LEFTSHIFT = 42


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(SERVICE, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession",
                   reply="(o)").unpack()[0]
    interface = SERVICE + ".Session"
    call(session, interface, "Start")
    for pressed in (True, False):
        call(session, interface, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEY_LEFTSHIFT, pressed)))
    print("ready", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
