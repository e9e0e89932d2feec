#!/usr/bin/python3 -Es
"""Runs the program on the demo workspace inside a world started with
`run-world --demo` (tools/run does this).

On a virtual display it waits until the workspace page has loaded, saves a
screenshot into --output, prints its path and closes the program.  On the
person's own display it waits until they close the program.

    demo.py --app PATH --output DIR [-- PROGRAM ARGS...]
"""

import argparse
import os
import shutil
import sys
import time

import worldlib

WORKSPACE_HOST = "tech.quillon.example"
WINDOW_TITLE = "Quillon Technician"
# How long the program may take to show the workspace on a loaded machine.
LOAD_LIMIT_SECONDS = 90
# Time for the page to paint after its load event, before the screenshot.
SETTLE_SECONDS = 1.5
# How long the program gets to end after its window was closed.
CLOSE_LIMIT_SECONDS = 15


def say(text):
    print(f"run: {text}", flush=True)


def wait_for_workspace(w, app):
    """The workspace's load report, or None when the program ended first."""
    def loaded_or_ended():
        reports = w.reports(lambda r: r["host"] == WORKSPACE_HOST
                            and isinstance(r["data"], dict) and r["data"].get("kind") == "load")
        if reports:
            return reports[0]
        if not app.running():
            return "ended"
        return None
    try:
        found = worldlib.wait_for("the demo workspace to load", loaded_or_ended,
                                  timeout=LOAD_LIMIT_SECONDS, poll=0.1)
    except worldlib.WaitTimeout:
        return None
    return None if found == "ended" else found


def show_output(app):
    for name, text in (("output", app.stdout), ("errors", app.stderr)):
        if text.strip():
            say(f"the program's {name}:")
            for line in text.rstrip().splitlines():
                print(f"    {line}")


def close_program(w, app):
    for win in w.find_windows(pid=app.pid):
        try:
            win.close()
        except RuntimeError:
            pass
    try:
        app.wait(CLOSE_LIMIT_SECONDS)
    except worldlib.WaitTimeout:
        app.terminate()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("args", nargs=argparse.REMAINDER)
    args = p.parse_args()
    program_args = args.args[1:] if args.args[:1] == ["--"] else args.args

    w = worldlib.World()
    host_display = os.environ.get("QUILLON_WORLD_DISPLAY") == "host"
    say(f"starting {args.app} in the test world "
        f"({'on your display' if host_display else 'on a virtual display'}); "
        f"the workspace is https://{WORKSPACE_HOST}/session/")
    app = w.launch([args.app, *program_args], extra_env={"QUILLON_DEMO_APP": args.app})

    if host_display:
        say("close the Quillon window to end the demo")
        status = app.proc.wait()
        show_output(app)
        say(f"the program ended with status {status}")
        return 0 if status == 0 else 1

    loaded = wait_for_workspace(w, app)
    if loaded is None:
        if app.running():
            say(f"the workspace did not load within {LOAD_LIMIT_SECONDS} s")
            close_program(w, app)
        else:
            say(f"the program ended with status {app.returncode} before it showed the "
                "workspace; it has no window yet")
        show_output(app)
        return 0 if app.returncode == 0 else 1

    time.sleep(SETTLE_SECONDS)
    os.makedirs(args.output, exist_ok=True)
    shot = w.screenshot()
    dest = os.path.join(os.path.abspath(args.output), "demo-screenshot.png")
    shutil.copyfile(shot, dest)
    native = loaded["data"].get("native")
    say(f"the workspace loaded: {loaded['data'].get('href')}"
        + (f" (shell version {native.get('version')})" if isinstance(native, dict) else ""))
    say(f"screenshot: {dest}")
    close_program(w, app)
    show_output(app)
    return 0


if __name__ == "__main__":
    sys.exit(main())
