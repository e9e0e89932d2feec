"""Installs the built Debian package, with its debug package, the way dpkg
installs it, and starts the installed program in the test world until the
workspace has loaded.

The world shares the machine's file system, so dpkg must not touch the
machine's /usr or its package database: it installs into a scratch root
(--instdir) inside the world folder and keeps its records in a scratch copy
of the machine's database (--admindir). The copy lets dpkg check the
package's dependencies, and its files against other packages' files, with
what the machine really has installed. It holds the packages' states and
file lists only: no maintainer scripts and no trigger interests, so no other
package's script can run (and --no-triggers holds back any trigger).

Environment: QUILLON_PACKAGES (the folder build_packages.py filled),
QUILLON_VERSION, QUILLON_APP_ID.
"""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET

import worldlib

PACKAGES = os.environ["QUILLON_PACKAGES"]
VERSION = os.environ["QUILLON_VERSION"]
APP_ID = os.environ["QUILLON_APP_ID"]
MACHINE_DATABASE = "/var/lib/dpkg"
# The real dpkg: the world's PATH starts with a recording stand-in of it.
DPKG = "/usr/bin/dpkg"
TITLE = "Quillon Technician"
WORKSPACE_HOST = "tech.quillon.example"
LIBRARY = "usr/lib/quillon-native-app/libquillon-app.so"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def machine_state():
    """What installing must leave alone: the machine's package database and
    its copy of the program's files (none, unless a developer installed the
    package for real)."""
    return {"status": digest(os.path.join(MACHINE_DATABASE, "status")),
            "program": os.path.exists("/usr/bin/quillon-native-app") and digest("/usr/bin/quillon-native-app")}


def read_entry(path):
    """The desktop entry's text once it is complete, else None."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return text if "\nMimeType=" in text and text.endswith("\n") else None


class InstalledPackage(unittest.TestCase):
    def setUp(self):
        self.w = worldlib.World()
        self.root = self.w.path("installed", "root")
        self.database = self.w.path("installed", "dpkg")
        os.makedirs(self.root)
        os.makedirs(os.path.join(self.database, "updates"))
        shutil.copy2(os.path.join(MACHINE_DATABASE, "status"), self.database)
        info = os.path.join(self.database, "info")
        os.makedirs(info)
        for name in os.listdir(os.path.join(MACHINE_DATABASE, "info")):
            if name.endswith(".list") or name == "format":
                shutil.copy2(os.path.join(MACHINE_DATABASE, "info", name), info)
        self.before = machine_state()

    def dpkg(self, *args):
        return subprocess.run([DPKG, f"--admindir={self.database}", f"--instdir={self.root}", "--no-triggers", *args],
                              capture_output=True, text=True, timeout=120)

    def test_installed_package_starts_to_the_loaded_workspace(self):
        [program_package] = glob.glob(os.path.join(PACKAGES, f"quillon-native-app_{VERSION}_*.deb"))
        debug_packages = glob.glob(os.path.join(PACKAGES, f"quillon-native-app-dbgsym_{VERSION}_*.ddeb"))
        installed = self.dpkg("--install", program_package, *debug_packages)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = self.dpkg("--status", "quillon-native-app")
        self.assertIn("Status: install ok installed", status.stdout)
        self.assertIn(f"Version: {VERSION}", status.stdout)

        program = os.path.join(self.root, "usr/bin/quillon-native-app")
        after = self.w.last_seq()
        reports = len(self.w.reports())
        app = self.w.launch([program])
        try:
            self.w.wait_window(TITLE, pid=app.pid, timeout=60)
            self.w.wait_request(WORKSPACE_HOST, "/", method="GET", after=after, timeout=60)
            self.w.wait_page_load(f"https://{WORKSPACE_HOST}/", after=reports, timeout=60)
            self.assertTrue(app.running(), app.stderr)

            # The program runs the packaged library, not one from the build.
            with open(f"/proc/{app.pid}/maps") as f:
                mapped = set(re.findall(r"\s(/\S+\.so)$", f.read(), re.M))
            self.assertIn(os.path.join(self.root, LIBRARY), mapped)

            # It registers itself, at its installed path, as the handler of
            # the scheme its software-centre entry declares.
            metainfo = ET.parse(os.path.join(self.root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()
            declared = [e.text for e in metainfo.findall("provides/mediatype")]
            entry_path = os.path.join(os.environ["XDG_DATA_HOME"], "applications",
                                      "quillon-native-app-handler.desktop")
            entry = worldlib.wait_for("the scheme handler's desktop entry", lambda: read_entry(entry_path))
            self.assertIn(f'\nExec="{program}" %u\n', entry)
            self.assertEqual(re.search(r"^MimeType=(.*)$", entry, re.M).group(1).rstrip(";").split(";"), declared)
        finally:
            app.terminate()

        if debug_packages:
            # The debug file of the running library is where debuggers look.
            notes = subprocess.run(["readelf", "-n", os.path.join(self.root, LIBRARY)],
                                   capture_output=True, text=True).stdout
            identity = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
            self.assertTrue(os.path.isfile(os.path.join(
                self.root, "usr/lib/debug/.build-id", identity[:2], identity[2:] + ".debug")))

        self.assertEqual(machine_state(), self.before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
