#!/usr/bin/python3
"""Builds the Debian and RPM packages from a finished build and checks what
they hold and declare, then round-trips the release manifest tool on them.

Usage: test_packages.py BUILD_DIR RELEASE_MANIFEST_TOOL VERSION
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR, TOOL, VERSION = sys.argv[1:4]
del sys.argv[1:4]

# Every library family the program links, by the package that carries it on
# each side. A missing one means the package would install and then fail to
# start.
DEBIAN_LIBRARIES = ["libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libglib2.0-0",
                    "libcurl4", "libssl3", "libspng0", "libxcb1", "libbrotli1", "libidn2-0"]
RPM_PACKAGES = ["gtk3", "webkit2gtk4.1", "glib2", "libcurl", "openssl-libs", "libspng", "libxcb", "brotli",
                "libidn2"]
ICON_SIZES = ["16x16", "32x32", "48x48", "64x64", "128x128", "256x256", "512x512"]
EXPECTED_FILES = (["/usr/bin/quillon-native-app",
                   "/usr/lib/quillon-native-app/libquillon-app.so",
                   "/usr/share/applications/quillon-native-app.desktop",
                   "/usr/share/icons/hicolor/scalable/apps/quillon-native-app.svg"]
                  + [f"/usr/share/icons/hicolor/{s}/apps/quillon-native-app.png" for s in ICON_SIZES])
DEB = f"quillon-native-app_{VERSION}_amd64.deb"
RPM = f"quillon-native-app-{VERSION}-1.x86_64.rpm"


def run(*cmd, check=True):
    return subprocess.run(cmd, check=check, capture_output=True, text=True)


class Packages(unittest.TestCase):
    out = None

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="quillon-packages-")
        result = run("cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.out, check=False)
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.out, name)

    def test_builds_the_two_packages_under_their_usual_names(self):
        for name in (DEB, RPM):
            self.assertTrue(os.path.isfile(self.path(name)), f"{name} missing; got {os.listdir(self.out)}")

    def test_debian_package_declares_its_name_version_and_library_dependencies(self):
        info = run("dpkg-deb", "--info", self.path(DEB)).stdout
        fields = dict(re.findall(r"^ (\w[\w-]*): (.*)$", info, re.M))
        self.assertEqual(fields.get("Package"), "quillon-native-app")
        self.assertEqual(fields.get("Version"), VERSION)
        self.assertEqual(fields.get("Architecture"), "amd64")
        depends = [d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")]
        for package in DEBIAN_LIBRARIES + ["xdg-utils", "desktop-file-utils"]:
            self.assertIn(package, depends, info)

    def test_debian_package_holds_exactly_the_program_its_library_menu_entry_and_icons(self):
        listing = run("dpkg-deb", "--contents", self.path(DEB)).stdout
        files = sorted(line.split()[-1][1:] for line in listing.splitlines() if not line.startswith("d"))
        self.assertEqual(files, sorted(EXPECTED_FILES))
        modes = {line.split()[-1][1:]: line.split()[0] for line in listing.splitlines()}
        self.assertEqual(modes["/usr/bin/quillon-native-app"], "-rwxr-xr-x")

    def test_rpm_declares_its_name_version_and_requirements(self):
        info = run("rpm", "-qpi", self.path(RPM)).stdout
        fields = dict(re.findall(r"^(\w[\w ]*?)\s*: (.*)$", info, re.M))
        self.assertEqual(fields.get("Name"), "quillon-native-app")
        self.assertEqual(fields.get("Version"), VERSION)
        self.assertEqual(fields.get("Release"), "1")
        self.assertEqual(fields.get("Architecture"), "x86_64")
        requires = run("rpm", "-qpR", self.path(RPM)).stdout.split("\n")
        names = {r.split(" ")[0] for r in requires}
        for package in RPM_PACKAGES:
            self.assertIn(package, names, requires)
        self.assertTrue(any(r.startswith("libwebkit2gtk-4.1.so.0") for r in requires), requires)

    def test_rpm_owns_only_the_program_files_not_system_folders(self):
        files = run("rpm", "-qpl", self.path(RPM)).stdout.split()
        self.assertEqual(sorted(files), sorted(EXPECTED_FILES + ["/usr/lib/quillon-native-app"]))

    def test_menu_entry_is_a_valid_desktop_entry_that_launches_quillon(self):
        extracted = os.path.join(self.out, "extracted")
        run("dpkg-deb", "-x", self.path(DEB), extracted)
        entry = os.path.join(extracted, "usr/share/applications/quillon-native-app.desktop")
        result = run("desktop-file-validate", entry, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nName=Quillon\n", text)
        self.assertIn("\nExec=quillon-native-app\n", text)
        self.assertIn("\nIcon=quillon-native-app\n", text)
        self.assertNotIn("NoDisplay", text)

    def test_release_manifest_round_trip_accepts_the_built_packages(self):
        manifest_path = os.path.join(self.out, "download-manifest.json")
        run(TOOL, "write", "--version", VERSION, "--output", manifest_path, self.path(DEB), self.path(RPM))
        with open(manifest_path) as f:
            manifest = json.load(f)
        primary = manifest["platforms"]["linux"]["primaryArtifact"]
        self.assertEqual(primary["format"], "deb")
        self.assertEqual(primary["architecture"], "x86_64")
        self.assertEqual(primary["sha256"], run("sha256sum", self.path(DEB)).stdout.split()[0])
        self.assertTrue(primary["versionedUrl"].endswith(f"/native/stable/releases/{VERSION}/linux/{DEB}"))
        [rpm] = manifest["platforms"]["linux"]["artifacts"]
        self.assertEqual(rpm["format"], "rpm")
        self.assertEqual(rpm["sha256"], run("sha256sum", self.path(RPM)).stdout.split()[0])

        check = run(TOOL, "check", manifest_path, check=False)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout.splitlines()[1:],
                         ["AppImage: up to date", "deb: up to date", "rpm: up to date"])

        # An older installation (0.0.0 is older than every other version)
        # is offered the package of its own kind.
        older = run(TOOL, "check", "--installed", "0.0.0", manifest_path, check=False)
        self.assertEqual(older.returncode, 0, older.stdout + older.stderr)
        lines = older.stdout.splitlines()
        self.assertTrue(lines[2].startswith(f"deb: offers {VERSION}: ") and DEB in lines[2], lines)
        self.assertTrue(lines[3].startswith(f"rpm: offers {VERSION}: ") and RPM in lines[3], lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
