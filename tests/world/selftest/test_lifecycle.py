"""Self-test of the test world's life cycle, run from outside any world:

    /usr/bin/python3 -m unittest -v test_lifecycle
"""

import os
import random
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_WORLD = os.path.join(os.path.dirname(HERE), "run-world")
# A world that hangs in setup or teardown must not hang the test run.
WORLD_LIMIT_SECONDS = 120


def run_world(*args, cmd, **kw):
    return subprocess.run([RUN_WORLD, *args, "--", *cmd], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=WORLD_LIMIT_SECONDS, **kw)


def processes_matching(text):
    out = subprocess.run(["ps", "-eo", "pid=,args="], stdout=subprocess.PIPE, text=True).stdout
    return [line for line in out.splitlines() if text in line and "ps -eo" not in line]


def wait_for_file(path, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                text = f.read()
            if text.endswith("\n"):
                return text
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise AssertionError(f"{path} did not appear within {timeout} s")


class WorldLifecycle(unittest.TestCase):
    def test_a_world_ends_every_process_it_started_even_a_daemon_that_ignores_sigterm(self):
        marker = f"{random.randrange(10**6, 10**7)}"
        r = run_world(cmd=["bash", "-c",
                           f"setsid -f sleep {marker}.25 </dev/null >/dev/null 2>&1; "
                           f"setsid -f bash -c 'trap \"\" TERM; sleep {marker}.5' "
                           "</dev/null >/dev/null 2>&1; "
                           f"pgrep -f 'sleep {marker}' >/dev/null || exit 9; "
                           "echo $QUILLON_WORLD_DIR"])
        self.assertEqual(r.returncode, 0, r.stderr)
        world_dir = r.stdout.strip().splitlines()[-1]
        self.assertEqual(processes_matching(f"sleep {marker}"), [])
        self.assertEqual(processes_matching(world_dir), [])
        self.assertFalse(os.path.exists(world_dir), "the world folder was left behind")

    def test_sigterm_to_the_world_ends_it_in_order(self):
        marker = f"{random.randrange(10**6, 10**7)}.75"
        with tempfile.TemporaryDirectory() as flags:
            proc = subprocess.Popen(
                [RUN_WORLD, "--", "bash", "-c",
                 f"echo $QUILLON_WORLD_DIR > {flags}/dir; sleep {marker}"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                world_dir = wait_for_file(f"{flags}/dir", WORLD_LIMIT_SECONDS).strip()
                proc.terminate()
                _, err = proc.communicate(timeout=WORLD_LIMIT_SECONDS)
            finally:
                proc.kill()
        self.assertEqual(proc.returncode, 128 + 15, err)
        self.assertIn("stopped by signal 15", err)
        self.assertEqual(processes_matching(f"sleep {marker}"), [])
        self.assertFalse(os.path.exists(world_dir), "the world folder was left behind")

    def test_the_command_exit_status_is_passed_through(self):
        r = run_world(cmd=["sh", "-c", "exit 7"])
        self.assertEqual(r.returncode, 7, r.stderr)

    def test_a_world_that_runs_out_of_time_ends_with_status_124(self):
        marker = f"{random.randrange(10**6, 10**7)}.5"
        r = run_world("--timeout", "3", cmd=["sleep", marker])
        self.assertEqual(r.returncode, 124, r.stderr)
        self.assertIn("time is up", r.stderr)
        self.assertEqual(processes_matching(f"sleep {marker}"), [])

    def test_a_failed_world_is_kept_when_asked(self):
        with tempfile.TemporaryDirectory() as base:
            r = run_world("--keep", "on-failure", "--base", base,
                          cmd=["sh", "-c", "touch $QUILLON_WORLD_DIR/evidence; exit 3"])
            self.assertEqual(r.returncode, 3)
            kept = [d for d in os.listdir(base) if d.startswith("quillon-world.")]
            self.assertEqual(len(kept), 1)
            self.assertTrue(os.path.exists(os.path.join(base, kept[0], "evidence")))
            self.assertIn("world folder kept at", r.stderr)

    def test_a_fault_that_a_sanitizer_reports_in_any_process_fails_the_world(self):
        # Each case: a C program built with AddressSanitizer, started in the
        # background by a command that itself succeeds, what the world must
        # answer, and what its report must name.
        cases = [
            ("clean", "char *p = malloc(8); p[0] = 1; free(p); return 0;", 0, None),
            ("use after free", "char *p = malloc(8); free(p); return p[0];", 1, "heap-use-after-free"),
            ("leak", "leaked = malloc(24); leaked = 0; return 0;", 1, "detected memory leaks"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name, body, status, report in cases:
                with self.subTest(name):
                    source = os.path.join(folder, "program.c")
                    program = os.path.join(folder, name.replace(" ", "-"))
                    with open(source, "w") as f:
                        f.write("#include <stdlib.h>\nvoid *volatile leaked;\n"
                                f"int main(void) {{ {body} }}\n")
                    subprocess.run(["cc", "-g", "-fsanitize=address", "-o", program, source], check=True)
                    r = run_world(cmd=["sh", "-c", f"{program} & wait; exit 0"])
                    self.assertEqual(r.returncode, status, r.stderr)
                    if report:
                        self.assertIn("a sanitizer reported a fault", r.stderr)
                        self.assertIn(report, r.stderr)

    def test_two_worlds_run_at_once_and_the_machine_is_unchanged(self):
        with open("/etc/hosts") as f:
            hosts_before = f.read()
        results = {}
        with tempfile.TemporaryDirectory() as flags:
            def one(name):
                # Each world serves, shows a display and waits until both are
                # up, so they certainly overlap.
                results[name] = run_world(cmd=["bash", "-c",
                    "curl -sSf https://tech.quillon.example/ >/dev/null && "
                    "xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null && "
                    f"touch {flags}/{name} && "
                    f"for i in $(seq 200); do [ -e {flags}/a ] && [ -e {flags}/b ] && exit 0; "
                    "sleep 0.1; done; exit 8"])
            threads = [threading.Thread(target=one, args=(n,)) for n in ("a", "b")]
            for t in threads:
                t.start()
            # While both run, the machine's own files are unchanged.
            deadline = time.monotonic() + WORLD_LIMIT_SECONDS
            while not (os.path.exists(f"{flags}/a") and os.path.exists(f"{flags}/b")):
                if time.monotonic() > deadline or not any(t.is_alive() for t in threads):
                    break
                time.sleep(0.05)
            with open("/etc/hosts") as f:
                self.assertEqual(f.read(), hosts_before)
            for t in threads:
                t.join()
        for name in ("a", "b"):
            self.assertEqual(results[name].returncode, 0, results[name].stderr)


if __name__ == "__main__":
    unittest.main()
