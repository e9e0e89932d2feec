"""Self-test of the test world, run inside one world:

    tests/world/run-world -- /usr/bin/python3 -m unittest -v test_inside
"""

import hashlib
import http.client
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

import worldlib

HERE = os.path.dirname(os.path.abspath(__file__))
WORLD_SOURCE = os.path.dirname(HERE)
# The title of the churn app's steady window (churn_app.py).
CHURN_STEADY_TITLE = 'World Steady "ü" \\ …'
HOSTS = ["tech.quillon.example", "quillon.example", "other.quillon.example",
         "downloads.quillon.example", "elsewhere.test"]


def fetch(host, path, method="GET", body=None, timeout=10, headers=None):
    """(status, headers, body) of one request over TLS that trusts only the
    world's CA and checks the host name."""
    ctx = ssl.create_default_context(cafile=os.environ["QUILLON_WORLD_CA"])
    conn = http.client.HTTPSConnection(host, 443, context=ctx, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, dict(resp.getheaders()), resp.read()
    finally:
        conn.close()


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def processes_with_argument(arg):
    """Pids of this world's processes that have `arg` among their arguments;
    a process that ends while it is looked at is passed over."""
    return [p.pid for p in worldlib.processes(lambda p: arg in p.argv)]


class WorldInside(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.w = worldlib.World()

    def test_a_bare_web_view_loads_the_workspace_over_tls_and_reports_back(self):
        before = len(self.w.reports())
        view = self.w.launch([sys.executable, os.path.join(WORLD_SOURCE, "webview.py"),
                              "https://tech.quillon.example/"])
        try:
            report = self.w.wait_page_load("https://tech.quillon.example/", after=before,
                                           timeout=60)
            self.assertEqual(report["data"]["href"], "https://tech.quillon.example/")
            self.assertEqual(report["origin"], "https://tech.quillon.example")
            first = self.w.wait_request("tech.quillon.example", "/")
            self.assertEqual(first["sni"], "tech.quillon.example")
            self.assertEqual(self.w.tls_errors(), [])

            window = self.w.wait_window("World Web View", pid=view.pid)
            window.minimize()
            worldlib.wait_for("the view to be minimised", window.is_minimized)
            png = self.w.screenshot()
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            window.close()
            self.assertEqual(view.wait(), 0, view.stderr)
        finally:
            view.terminate()

    def test_every_host_answers_with_a_certificate_the_world_trusts(self):
        for host in HOSTS:
            with self.subTest(host=host):
                status, _, body = fetch(host, "/")
                self.assertEqual(status, 200)
                self.assertIn(b"<", body)

    def test_names_outside_the_world_do_not_resolve(self):
        with self.assertRaises(socket.gaierror):
            socket.getaddrinfo("example.com", 443)

    def test_the_server_follows_scripted_routes(self):
        host = "other.quillon.example"
        cases = [
            ("/status", dict(status=503, body="busy"), 503, b"busy"),
            ("/json", dict(json={"a": [1, 2]}), 200, b'{"a": [1, 2]}'),
            ("/moved", dict(redirect="https://elsewhere.test/"), 302, b""),
            ("/delayed", dict(delay=0.2, body="late"), 200, b"late"),
            ("/paused", dict(delay_body={"after": 3, "seconds": 0.2}, body="abcdef"), 200, b"abcdef"),
        ]
        for path, spec, status, body in cases:
            with self.subTest(path=path):
                self.w.route(host, path, **spec)
                got_status, headers, got_body = fetch(host, path)
                self.assertEqual((got_status, got_body), (status, body))
        _, headers, _ = fetch(host, "/moved")
        self.assertEqual(headers["Location"], "https://elsewhere.test/")

    def test_a_chunked_route_sends_its_body_without_a_length(self):
        self.w.route("downloads.quillon.example", "/unmeasured", package={"size": 200000, "seed": "u"},
                     chunked=True)
        status, headers, body = fetch("downloads.quillon.example", "/unmeasured")
        self.assertEqual(status, 200)
        self.assertNotIn("Content-Length", headers)
        self.assertEqual(headers["Transfer-Encoding"], "chunked")
        self.assertEqual(body, worldlib.package_bytes(200000, "u"))

    def test_a_route_with_times_falls_back_to_the_older_answer(self):
        self.w.route("quillon.example", "/once", body="older")
        self.w.route("quillon.example", "/once", body="newer", times=1)
        self.assertEqual(fetch("quillon.example", "/once")[2], b"newer")
        self.assertEqual(fetch("quillon.example", "/once")[2], b"older")

    def test_a_route_unless_header_passes_over_a_request_with_those_headers(self):
        self.w.route("quillon.example", "/guarded", body="inside")
        self.w.route("quillon.example", "/guarded", status=401, body="refused",
                     unless_header={"Authorization": "Basic dGVjaDpwdw=="})
        for sent, status in [(None, 401), ({"Authorization": "Basic dGVjaDp4"}, 401),
                             ({"Authorization": "Basic dGVjaDpwdw=="}, 200)]:
            with self.subTest(sent=sent):
                self.assertEqual(fetch("quillon.example", "/guarded", headers=sent)[0], status)

    def test_a_published_release_serves_its_package_with_the_published_digest(self):
        release = self.w.offer_release("0.1.77", size=3 * 1024 * 1024 + 5, fmt="deb")
        status, _, body = fetch("downloads.quillon.example", worldlib.MANIFEST_PATH)
        manifest = json.loads(body)
        artifact = manifest["platforms"]["linux"]["primaryArtifact"]
        self.assertEqual((status, manifest["version"], artifact["format"]), (200, "0.1.77", "deb"))
        status, headers, package = fetch("downloads.quillon.example", release["path"])
        self.assertEqual(status, 200)
        self.assertEqual(len(package), release["size"])
        self.assertEqual(hashlib.sha256(package).hexdigest(), artifact["sha256"])
        self.assertEqual(package, worldlib.package_bytes(release["size"], release["seed"]))

    def test_a_connection_closed_mid_body_is_seen_as_an_incomplete_body(self):
        self.w.route("downloads.quillon.example", "/cut", package={"size": 100000, "seed": "cut"},
                     close_after=40000)
        with self.assertRaises(http.client.IncompleteRead) as caught:
            fetch("downloads.quillon.example", "/cut")
        self.assertEqual(len(caught.exception.partial), 40000)

    def test_pages_report_json_to_any_host(self):
        before = len(self.w.reports())
        status, _, _ = fetch("elsewhere.test", "/__report", method="POST",
                             body=json.dumps({"kind": "probe", "n": 3}))
        self.assertEqual(status, 204)
        report = self.w.wait_report(lambda r: r["data"].get("kind") == "probe", after=before)
        self.assertEqual((report["host"], report["data"]["n"]), ("elsewhere.test", 3))

    def test_a_recording_standin_records_its_call_and_exits_with_the_chosen_code(self):
        cases = [("xdg-open", ["https://quillon.example/a?b=c"], 0),
                 ("gio", ["open", "https://quillon.example/"], 4),
                 ("gnome-open", ["https://quillon.example/"], 1),
                 ("kde-open", ["--", "https://quillon.example/"], 0),
                 ("rpm", ["-U", "/nonexistent.rpm"], 2)]
        with tempfile.TemporaryDirectory() as cwd:
            for tool, args, code in cases:
                with self.subTest(tool=tool):
                    before = len(self.w.records(tool))
                    self.w.set_standin(tool, exit=code)
                    rc = subprocess.run([tool] + args, cwd=cwd).returncode
                    record = self.w.records(tool)[before]
                    self.assertEqual(rc, code)
                    self.assertEqual((record["argv"], record["cwd"]), (args, cwd))
                    self.assertEqual(record["env"]["USER"], os.environ["USER"])

    def test_pkexec_runs_the_package_tool_through_path_which_records_the_file(self):
        with tempfile.NamedTemporaryFile(suffix=".deb", dir=os.environ["TMPDIR"]) as pkg:
            pkg.write(b"package bytes")
            pkg.flush()
            before_pk, before_dpkg = len(self.w.records("pkexec")), len(self.w.records("dpkg"))
            self.w.set_standin("dpkg", exit=3)
            rc = subprocess.run(["pkexec", "dpkg", "-i", pkg.name]).returncode
            self.assertEqual(rc, 3)
            pk = self.w.records("pkexec")[before_pk]
            dpkg = self.w.records("dpkg")[before_dpkg]
            self.assertEqual(pk["argv"], ["dpkg", "-i", pkg.name])
            self.assertEqual(dpkg["argv"], ["-i", pkg.name])
            expected = {"path": pkg.name, "size": 13,
                        "sha256": hashlib.sha256(b"package bytes").hexdigest()}
            self.assertEqual(pk["files"], [expected])
            self.assertEqual(dpkg["files"], [expected])

            self.w.set_standin("pkexec", passthrough=False, exit=126)
            rc = subprocess.run(["pkexec", "dpkg", "-i", pkg.name]).returncode
            self.assertEqual(rc, 126)
            self.assertEqual(len(self.w.records("dpkg")), before_dpkg + 1)
        self.w.set_standin("pkexec")
        self.w.set_standin("dpkg")

    def test_a_program_sees_the_usr_bin_it_is_given_and_keeps_its_process_id(self):
        rpm = self.w.path("bin", "rpm")
        script = ("test -e /usr/bin/dpkg && echo dpkg; readlink /usr/bin/rpm; /usr/bin/python3 -c 'print(6 * 7)'; "
                  "exec sleep 60")
        program = self.w.launch(["/bin/sh", "-c", script], usr_bin={"dpkg": None, "rpm": rpm}, name="usr-bin")
        try:
            worldlib.wait_for("the program's findings", lambda: "42" in program.stdout.split())
            self.assertEqual(program.stdout.split(), [rpm, "42"])
            # The shell became the sleep, in the process that was started.
            worldlib.wait_for("the sleep", lambda: worldlib.Process(program.pid).argv == ["sleep", "60"])
            # Outside that program, /usr/bin is the machine's.
            self.assertTrue(os.path.exists("/usr/bin/dpkg"))
            self.assertNotEqual(os.path.realpath("/usr/bin/rpm"), os.path.realpath(rpm))
        finally:
            program.terminate()

    def test_processes_are_read_from_proc_and_answer_as_gone_once_they_have_ended(self):
        child = subprocess.Popen(["sleep", "60"])
        try:
            # Until the child has exec'd, /proc shows this program in it; and
            # while the kernel is in the middle of the exec, the new name
            # shows before the new arguments do. So wait for both.
            found = worldlib.wait_for("the child to run sleep", lambda: [
                p for p in worldlib.processes(lambda p: p.pid == child.pid)
                if p.comm == "sleep" and p.argv == ["sleep", "60"]])
            self.assertEqual([(p.pid, p.argv, p.name, p.comm, p.ppid, p.ended()) for p in found],
                             [(child.pid, ["sleep", "60"], "sleep", "sleep", os.getpid(), False)])
            self.assertEqual(found[0].exe, os.path.realpath(subprocess.check_output(["which", "sleep"],
                                                                                     text=True).strip()))
            child.kill()
            # Not yet reaped: a zombie, which shows no arguments.
            worldlib.wait_for("the zombie", lambda: worldlib.Process(child.pid).state == "Z")
            self.assertEqual((found[0].argv, found[0].ended()), ([], True))
        finally:
            child.kill()
            child.wait()
        gone = worldlib.Process(child.pid)
        self.assertEqual((gone.argv, gone.state, gone.ppid, gone.exe, gone.read("stat")), ([], None, None, None, None))
        self.assertTrue(gone.ended())
        self.assertEqual(worldlib.processes(lambda p: p.pid == child.pid), [])

    def test_the_clipboard_helpers_round_trip_text_and_png_through_x11(self):
        self.w.set_clipboard_text("grüße\nzwei Zeilen")
        self.assertEqual(self.w.clipboard_text(), "grüße\nzwei Zeilen")
        png = subprocess.run(["convert", "-size", "3x2", "xc:#1f3a5f", "png:-"],
                             stdout=subprocess.PIPE, check=True, timeout=30).stdout
        self.w.set_clipboard_png(png)
        self.assertIn("image/png", self.w.clipboard_targets())
        self.assertEqual(self.w.clipboard_png(), png)
        self.assertIsNone(self.w.clipboard_text())

    def test_the_session_bus_answers(self):
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
             "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
            stdout=subprocess.PIPE, text=True, timeout=10, check=True).stdout
        self.assertIn("'org.freedesktop.DBus'", out)

    def test_the_demo_browser_finishes_a_sign_in_through_the_registered_url_handler(self):
        # A stand-in for the program, registered for quillon: URLs the way
        # the program registers itself: a desktop entry plus xdg-mime.
        apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        calls = os.path.join(os.environ["TMPDIR"], "handler-calls")
        handler = os.path.join(os.environ["TMPDIR"], "handler.sh")
        with open(handler, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {calls}\n')
        os.chmod(handler, 0o755)
        with open(os.path.join(apps, "world-handler.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Handler\n"
                    f'Exec="{handler}" %u\nTerminal=false\n'
                    "MimeType=x-scheme-handler/quillon\nNoDisplay=true\n")
        subprocess.run(["update-desktop-database", apps], check=True, timeout=30)
        subprocess.run(["xdg-mime", "default", "world-handler.desktop", "x-scheme-handler/quillon"],
                       check=True, timeout=30)

        self.w.set_standin("xdg-open", demo_sign_in=True)
        try:
            start = "https://tech.quillon.example/api/auth/supabase/native-start?scheme=quillon"
            self.assertEqual(subprocess.run(["xdg-open", start], timeout=30).returncode, 0)
            opened = worldlib.wait_for("the handler to be started",
                                       lambda: read_text(calls))
            self.assertRegex(opened.strip(), r"^quillon://auth/callback\?code=demo-[0-9a-f]{12}$")
            # Any other URL is only recorded: the browser leaves nothing
            # behind to finish a sign-in (what would open the handler later
            # is a copy of the browser, still carrying the URL it was given).
            other = "https://elsewhere.test/"
            self.assertEqual(subprocess.run(["xdg-open", other], timeout=30).returncode, 0)
            self.assertEqual(self.w.records("xdg-open")[-1]["argv"], [other])
            self.assertEqual(processes_with_argument(other), [])
            self.assertEqual(len(read_text(calls).splitlines()), 1)
        finally:
            self.w.set_standin("xdg-open")

    def test_a_menu_item_is_found_through_atspi_and_clicked(self):
        app = self.w.launch([sys.executable, os.path.join(HERE, "menu_app.py")])
        try:
            self.w.wait_window("World Menu", pid=app.pid, timeout=30)
            self.w.activate_menu_item(app.pid, ["Tools", "Say Hello…"])
            self.assertEqual(app.wait(), 0, app.stderr)
            self.assertEqual(app.stdout.strip(), "hello")
            # Clicked as a person would: the toolkit saw nothing unusual.
            self.assertNotRegex(app.stderr, "CRITICAL|WARNING")
        finally:
            app.terminate()

    def test_a_path_without_a_program_cannot_start_it_but_keeps_the_others(self):
        path = self.w.path_without("xdg-open", "gio")
        env = dict(os.environ, PATH=path)
        for tool in ("xdg-open", "gio"):
            with self.subTest(tool=tool), self.assertRaises(FileNotFoundError):
                subprocess.run([tool, "https://quillon.example/"], env=env)
        out = subprocess.run(["xdg-mime", "--version"], env=env, stdout=subprocess.PIPE,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0)

    def test_a_dialog_is_read_and_pressed_through_atspi(self):
        app = self.w.launch([sys.executable, os.path.join(HERE, "dialog_app.py")])
        try:
            dialog = self.w.wait_dialog("World Dialog", pid=app.pid, timeout=30)
            self.assertEqual(dialog.text, "An update is available.\n\nWould you like to install the update now?")
            self.assertEqual(sorted(b for b in dialog.buttons if b), ["Install Update", "Later"])
            dialog.press("Later")
            self.assertEqual(app.wait(), 0, app.stderr)
            self.assertEqual(app.stdout.strip(), "later")
            self.assertNotRegex(app.stderr, "CRITICAL|WARNING")
        finally:
            app.terminate()


    def start_churn(self, count):
        """The churn app (churn_app.py) with its steady window and dialog up."""
        app = self.w.launch([sys.executable, os.path.join(HERE, "churn_app.py"), str(count)])
        self.addCleanup(app.terminate)
        steady = self.w.wait_window(CHURN_STEADY_TITLE, pid=app.pid, timeout=30)
        self.w.wait_dialog("World Steady Dialog", pid=app.pid, timeout=30)
        return app, steady

    def test_listings_pass_over_windows_and_dialogs_that_close_while_they_are_read(self):
        app, steady = self.start_churn(400)
        self.assertEqual(steady.pid, app.pid)
        rounds = []

        def one_round():
            # Every round sees what stays, whatever went meanwhile; the
            # rounds end with the app's own count of windows closed.
            titles = [w.title for w in self.w.find_windows(pid=app.pid)]
            self.assertIn(CHURN_STEADY_TITLE, titles)
            dialogs = {d.title: d for d in self.w.dialogs(pid=app.pid)}
            self.assertIn("World Steady Dialog", dialogs)
            self.assertEqual(dialogs["World Steady Dialog"].text, "Stays open")
            self.assertTrue(app.running(), app.stderr)
            rounds.append(len(titles))
            return "done" in app.stdout
        worldlib.wait_for("the churn app to close its 400 windows", one_round, timeout=180, poll=0)
        self.assertTrue(rounds)
        self.assertNotRegex(app.stderr, "CRITICAL|WARNING")

    def test_a_window_is_cut_out_of_the_screen_and_once_closed_answers_queries_with_nothing(self):
        app, steady = self.start_churn(0)
        _, _, width, height = steady.geometry()
        shot = self.w.screenshot(window=steady)
        size = subprocess.run(["identify", "-format", "%wx%h", shot], stdout=subprocess.PIPE,
                              text=True, check=True, timeout=30).stdout
        self.assertEqual(size, f"{width}x{height}")
        app.terminate()
        self.w.wait_no_window(CHURN_STEADY_TITLE, pid=app.pid)
        self.assertFalse(steady.exists())
        self.assertIsNone(steady.geometry())
        self.assertIsNone(self.w.screenshot(window=steady))
        self.assertEqual((steady.states(), steady.is_minimized(), steady.property("WM_NAME")),
                         (set(), False, ""))
        self.assertEqual((steady.close(), steady.minimize(), steady.activate()), (False, False, False))


if __name__ == "__main__":
    unittest.main()
