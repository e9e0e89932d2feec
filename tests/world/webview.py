#!/usr/bin/python3 -Es
"""A bare GTK 3 window with one WebKitGTK 4.1 view that loads the URL given
on its command line; for tests that need a plain browser page in the world.

    webview.py URL [--title TITLE]
"""

import argparse
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("url")
    p.add_argument("--title", default="World Web View")
    args = p.parse_args()
    win = Gtk.Window(title=args.title)
    win.set_default_size(1000, 700)
    win.connect("destroy", Gtk.main_quit)
    view = WebKit2.WebView()

    def failed(_view, _event, uri, error):
        print(f"load failed: {uri}: {error.message}", file=sys.stderr, flush=True)
        return False
    view.connect("load-failed", failed)
    win.add(view)
    view.load_uri(args.url)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
