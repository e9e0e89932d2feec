#!/usr/bin/python3 -Es
"""Runs the program on the demo workspace inside a world started with
`run-world --demo` (tools/run does this).

On a virtual display it waits until the workspace page has loaded, saves a
screenshot into --output, prints its path and closes the program.  On the
person's own display it waits until they close the program.

    demo.py --app PATH --output DIR [-- PROGRAM ARGS...]
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

import worldlib

WORKSPACE_HOST = "tech.quillon.example"
WINDOW_TITLE = "Quillon Technician"
UPDATE_DIALOG_TITLE = "Quillon Update Available"
# How long the program may take to show the workspace on a loaded machine.
LOAD_LIMIT_SECONDS = 90
# How long the window may take to paint the loaded page on a loaded machine;
# after that the screenshot is taken all the same.
PAINT_LIMIT_SECONDS = 20
# How long a dialog may take to paint; after that it is saved all the same.
DIALOG_PAINT_LIMIT_SECONDS = 10
# The colour of the demo page's header bar, which shows that the window
# paints the workspace rather than the launch page.
HEADER_RGB = (0x1F, 0x3A, 0x5F)
# How long each step of the page's tour may take.
TOUR_LIMIT_SECONDS = 30
# The update check runs three seconds after start; give its dialog this long.
UPDATE_DIALOG_LIMIT_SECONDS = 10
# Download (4 MiB over loopback), verification and the recorded install.
UPDATE_OUTCOME_LIMIT_SECONDS = 60
# How long the program gets to end after its window was closed.
CLOSE_LIMIT_SECONDS = 15


def say(text):
    print(f"run: {text}", flush=True)


def wait_for_workspace(w, app, after):
    """The workspace's load report, or None when the program ended first.
    Only reports after the first `after` count: a world may run the demo
    more than once."""
    def loaded_or_ended():
        reports = [r for r in w.reports()[after:] if r["host"] == WORKSPACE_HOST
                   and isinstance(r["data"], dict) and r["data"].get("kind") == "load"]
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


def demo_report(w, action, after=0):
    return lambda: next((r for r in w.reports()[after:]
                         if isinstance(r["data"], dict) and r["data"].get("kind") == "demo"
                         and r["data"].get("action") == action), None)


def follow_tour(w, after):
    """Waits for the page's tour and says what each step gave."""
    try:
        done = worldlib.wait_for("the demo tour", demo_report(w, "tour-done", after),
                                 timeout=TOUR_LIMIT_SECONDS)
    except worldlib.WaitTimeout:
        say("the demo tour did not finish")
        return
    for action in ("write-text", "read"):
        r = demo_report(w, action, after)()
        if r is None:
            continue
        d = r["data"]
        outcome = (f"ok {json.dumps(d.get('result'))}" if d.get("ok")
                   else f"failed: {d.get('error')}")
        say(f"clipboard {action}: {outcome}")
    if not done["data"].get("signIn"):
        say("sign-in: not tried (the page has no authScheme)")
        return
    try:
        r = worldlib.wait_for("the sign-in result", lambda: next(
            (r for r in w.reports()[after:] if isinstance(r["data"], dict)
             and r["data"].get("action") == "pending-auth"
             and r["data"].get("source") == "event"), None), timeout=TOUR_LIMIT_SECONDS)
        say(f"sign-in: the page received {json.dumps(r['data'].get('pendingAuth'))}")
    except worldlib.WaitTimeout:
        say("sign-in: no result reached the page")


def pixels_digest(png):
    """A digest of a screenshot's pixels (a PNG file's bytes may differ for
    the same picture)."""
    out = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=worldlib.TOOL_TIMEOUT).stdout
    return hashlib.sha256(out).hexdigest()


def settled_screenshot(w, painted=lambda shot: True, limit=PAINT_LIMIT_SECONDS):
    """(path, settled): a screenshot taken once painted(shot) holds and the
    shot before it showed the same pixels, so what was just drawn is on it;
    after `limit` seconds the last one, with settled False."""
    deadline = time.monotonic() + limit
    before = None
    while True:
        shot = w.screenshot()
        now = pixels_digest(shot)
        if now == before and painted(shot):
            return shot, True
        if time.monotonic() > deadline:
            return shot, False
        before = now


def save_dialog_screenshot(w, output, name):
    dest = os.path.join(output, name)
    shot, _ = settled_screenshot(w, limit=DIALOG_PAINT_LIMIT_SECONDS)
    shutil.copyfile(shot, dest)
    return dest


def answer(dialog, *names):
    """Presses the first of the named buttons the dialog has; closes it
    through the window manager when it has none of them."""
    for name in names:
        if name in dialog.buttons:
            dialog.press(name)
            return
    if dialog.window is not None:
        dialog.window.close()


def follow_update(w, app, output, wait):
    """The demo's download host offers the release after the running one:
    accepts the start-up check's offer, lets the download, verification and
    the recording pkexec run, and says what each step gave."""
    try:
        offer = w.wait_dialog(UPDATE_DIALOG_TITLE, pid=app.pid, timeout=wait)
    except worldlib.WaitTimeout:
        say("no update offer appeared (the update check may not be built yet)")
        return
    shot = save_dialog_screenshot(w, output, "demo-update-offer.png")
    say(f"update offer: {offer.text!r}; screenshot: {shot}")
    before = len(w.records("pkexec"))
    answer(offer, "Install Update")
    outcome_titles = ("Update Ready", "Update Download Failed", "Update Installation Failed")
    try:
        outcome = worldlib.wait_for("the update's outcome", lambda: next(
            (d for d in w.dialogs(app.pid) if d.title in outcome_titles), None),
            timeout=UPDATE_OUTCOME_LIMIT_SECONDS, poll=0.3)
    except worldlib.WaitTimeout:
        say("the update gave no outcome in time")
        return
    for record in w.records("pkexec")[before:]:
        files = ", ".join(f"{f['path']} ({f['size']} bytes, sha256 {f['sha256']})"
                          for f in record["files"])
        say(f"pkexec (recording only) was called with {record['argv']}: {files}")
    shot = save_dialog_screenshot(w, output, "demo-update-outcome.png")
    say(f"{outcome.title}: {outcome.text!r}; screenshot: {shot}")
    answer(outcome, "Later", "OK", "_OK")


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         timeout=worldlib.TOOL_TIMEOUT).stdout
    m = re.search(r"#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})", out)
    return tuple(int(g, 16) for g in m.groups()) if m else None


def screenshot_when_painted(w, app):
    """(path, painted): a screenshot once the window shows the workspace
    page (its header colour near the top of the web view) and its picture
    has settled, or after PAINT_LIMIT_SECONDS with painted False."""
    windows = w.find_windows(title=WINDOW_TITLE, pid=app.pid) or w.find_windows(pid=app.pid)
    if not windows:
        return w.screenshot(), False

    def shows_workspace(shot):
        area = windows[0].geometry()
        if area is None:
            return False
        x, y, width, _ = area
        # Probe below the menu bar, inside the page's header, left and right.
        probes = [(x + 12, y + dy) for dy in (40, 60)] + [(x + width - 12, y + 50)]
        return all(pixel(shot, px, py) == HEADER_RGB for px, py in probes)
    return settled_screenshot(w, painted=shows_workspace)


def instances_of(path):
    """Pids of the world's processes that run the executable at path."""
    real = os.path.realpath(path)
    return [p.pid for p in worldlib.processes(lambda p: p.exe == real)]


def show_output(app):
    for name, text in (("output", app.stdout), ("messages", app.stderr)):
        if text.strip():
            say(f"the program's {name}:")
            for line in text.rstrip().splitlines():
                print(f"    {line}")


def close_program(w, app):
    # A window that closes by itself meanwhile (a dialog just answered) is
    # left out of the listing or closed as nothing.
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
    p.add_argument("--update-wait", type=float, default=UPDATE_DIALOG_LIMIT_SECONDS,
                   help="seconds to wait for the update offer (default %(default)s)")
    p.add_argument("args", nargs=argparse.REMAINDER)
    args = p.parse_args()
    program_args = args.args[1:] if args.args[:1] == ["--"] else args.args

    w = worldlib.World()
    host_display = os.environ.get("QUILLON_WORLD_DISPLAY") == "host"
    if not host_display:
        # On a virtual display nobody clicks: the page tries each feature.
        w.route(WORKSPACE_HOST, "/", redirect="/session/?tour=1")
    say(f"starting {args.app} in the test world "
        f"({'on your display' if host_display else 'on a virtual display'}); "
        f"the workspace is https://{WORKSPACE_HOST}/session/")
    reports_before = len(w.reports())
    app = w.launch([args.app, *program_args], extra_env={"QUILLON_DEMO_APP": args.app})

    if host_display:
        say("close the Quillon window to end the demo")
        status = app.proc.wait()
        # A restart after an update, or a launch through the URL handler,
        # leaves the program running as another process: wait for it too.
        while instances_of(args.app):
            time.sleep(0.5)
        show_output(app)
        say(f"the program ended with status {status}")
        return 0 if status == 0 else 1

    loaded = wait_for_workspace(w, app, reports_before)
    if loaded is None:
        if app.running():
            say(f"the workspace did not load within {LOAD_LIMIT_SECONDS} s")
            close_program(w, app)
        else:
            say(f"the program ended with status {app.returncode} before it showed the "
                "workspace; it has no window yet")
        show_output(app)
        return 0 if app.returncode == 0 else 1

    native = loaded["data"].get("native")
    say(f"the workspace loaded: {loaded['data'].get('href')}"
        + (f" (shell version {native.get('version')})" if isinstance(native, dict) else ""))
    follow_tour(w, reports_before)
    os.makedirs(args.output, exist_ok=True)
    dest = os.path.join(os.path.abspath(args.output), "demo-screenshot.png")
    shot, painted = screenshot_when_painted(w, app)
    shutil.copyfile(shot, dest)
    say(f"screenshot: {dest}" + ("" if painted else " (the workspace was not seen painted)"))

    follow_update(w, app, os.path.abspath(args.output), args.update_wait)
    close_program(w, app)
    show_output(app)
    return 0


if __name__ == "__main__":
    sys.exit(main())
