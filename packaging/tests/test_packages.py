#!/usr/bin/python3
"""Checks the Debian and RPM packages built from a finished build (by
build_packages.py): what they hold and declare, the debug packages beside
them, and a round trip of the release manifest tool on them.

Usage: test_packages.py PACKAGES_DIR RELEASE_MANIFEST_TOOL VERSION APP_ID DEBUG_PACKAGES(ON|OFF)
"""
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zlib

PACKAGES_DIR, TOOL, VERSION, APP_ID, DEBUG_PACKAGES = sys.argv[1:6]
del sys.argv[1:6]
DEBUG_PACKAGES = DEBUG_PACKAGES.upper() in ("ON", "1", "TRUE", "YES")

ICON_SIZES = ["16x16", "32x32", "48x48", "64x64", "128x128", "256x256", "512x512"]
PROGRAM = "/usr/bin/quillon-native-app"
LIBRARY = "/usr/lib/quillon-native-app/libquillon-app.so"
EXPECTED_FILES = ([PROGRAM, LIBRARY,
                   "/usr/share/applications/quillon-native-app.desktop",
                   f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                   "/usr/share/man/man1/quillon-native-app.1.gz",
                   "/usr/share/doc/quillon-native-app/copyright",
                   "/usr/share/doc/quillon-native-app/changelog.gz",
                   "/usr/share/icons/hicolor/scalable/apps/quillon-native-app.svg"]
                  + [f"/usr/share/icons/hicolor/{s}/apps/quillon-native-app.png" for s in ICON_SIZES])
# The programs the shell and its web engine start and the GIO modules the
# shell needs (the proxy resolvers), which no tool can find in the binaries.
PROGRAM_PACKAGES = ["xdg-utils", "desktop-file-utils", "glib-networking", "bubblewrap", "xdg-dbus-proxy"]
DEB = f"quillon-native-app_{VERSION}_amd64.deb"
RPM = f"quillon-native-app-{VERSION}-1.x86_64.rpm"
DEB_DEBUG = f"quillon-native-app-dbgsym_{VERSION}_amd64.ddeb"
RPM_DEBUG = f"quillon-native-app-debuginfo-{VERSION}-1.x86_64.rpm"


def run(*cmd, check=True, **kwargs):
    return subprocess.run(cmd, check=check, capture_output=True, text=True, **kwargs)


def path(name):
    return os.path.join(PACKAGES_DIR, name)


def extract(package, folder):
    """Unpacks a .deb, .ddeb or .rpm into folder, as installing it would."""
    os.makedirs(folder, exist_ok=True)
    if package.endswith(".rpm"):
        with open(package, "rb") as f:
            archive = subprocess.run(["rpm2archive", "-"], stdin=f, check=True, capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            tar.extractall(folder)
    else:
        run("dpkg-deb", "-x", package, folder)
    return folder


def sections(elf):
    listing = run("readelf", "-S", "--wide", elf).stdout
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", listing, re.M))


def build_id(elf):
    return re.search(r"Build ID: ([0-9a-f]+)", run("readelf", "-n", elf).stdout).group(1)


def debug_link(elf, scratch):
    """The file name and CRC-32 that the .gnu_debuglink section names."""
    dump = os.path.join(scratch, "debuglink")
    run("objcopy", "--dump-section", f".gnu_debuglink={dump}", elf, os.path.join(scratch, "discard"))
    with open(dump, "rb") as f:
        data = f.read()
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def needed_libraries(elf):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run("readelf", "-d", elf).stdout)


def debian_package_of_library(soname):
    """The installed Debian package that provides a library, as the dynamic
    loader would find it."""
    cache = run("ldconfig", "-p").stdout
    found = re.search(rf"^\s*{re.escape(soname)} \(libc6,x86-64\) => (\S+)$", cache, re.M)
    assert found, f"{soname} is not installed"
    candidates = [found.group(1), os.path.realpath(found.group(1))]
    candidates += ["/usr" + c for c in candidates if not c.startswith("/usr/")]
    for candidate in candidates:
        owner = run("dpkg-query", "-S", candidate, check=False)
        if owner.returncode == 0:
            return owner.stdout.split(":")[0]
    raise AssertionError(f"no package owns {soname} ({candidates})")


def debian_fields(package):
    info = run("dpkg-deb", "--info", package).stdout
    return info, dict(re.findall(r"^ (\w[\w-]*): (.*)$", info, re.M))


class Packages(unittest.TestCase):
    scratch = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quillon-packages-")
        cls.trees = {name: extract(path(name), os.path.join(cls.scratch, name))
                     for name in ([DEB, RPM] + ([DEB_DEBUG, RPM_DEBUG] if DEBUG_PACKAGES else []))}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def elf_files(self, package):
        tree = self.trees[package]
        return {name: tree + name for name in (PROGRAM, LIBRARY)}

    def test_builds_the_packages_under_their_usual_names(self):
        expected = {DEB, RPM} | ({DEB_DEBUG, RPM_DEBUG} if DEBUG_PACKAGES else set())
        built = {name for name in os.listdir(PACKAGES_DIR) if os.path.isfile(path(name))}
        self.assertEqual(built, expected)

    def test_debian_package_declares_its_name_version_and_computed_dependencies(self):
        info, fields = debian_fields(path(DEB))
        self.assertEqual(fields.get("Package"), "quillon-native-app")
        self.assertEqual(fields.get("Version"), VERSION)
        self.assertEqual(fields.get("Architecture"), "amd64")
        depends = [d.strip() for d in fields.get("Depends", "").split(",")]
        names = [d.split(" ")[0] for d in depends]
        self.assertEqual(len(names), len(set(names)), f"a package is named twice: {depends}")
        for package in PROGRAM_PACKAGES:
            self.assertIn(package, names, info)
        # Every library the program or its library links comes from a
        # package the .deb depends on; dpkg-shlibdeps adds the minimum
        # version where the library's package states one.
        for name, elf in self.elf_files(DEB).items():
            for soname in needed_libraries(elf):
                with self.subTest(binary=name, library=soname):
                    self.assertIn(debian_package_of_library(soname), names, info)
        self.assertRegex(fields["Depends"], r"\blibc6 \(>= [\d.]+\)")
        self.assertRegex(fields["Depends"], r"\blibgtk-3-0 \(>= [\d.]+\)")

    def test_debian_package_holds_exactly_the_program_its_library_metadata_and_documents(self):
        listing = run("dpkg-deb", "--contents", path(DEB)).stdout
        files = sorted(line.split()[-1][1:] for line in listing.splitlines() if not line.startswith("d"))
        self.assertEqual(files, sorted(EXPECTED_FILES))
        modes = {line.split()[-1][1:]: line.split()[0] for line in listing.splitlines()}
        self.assertEqual(modes[PROGRAM], "-rwxr-xr-x")
        # Debian policy: shared libraries are not executable.
        self.assertEqual(modes[LIBRARY], "-rw-r--r--")

    def test_debian_package_runs_no_maintainer_scripts(self):
        with tempfile.TemporaryDirectory(dir=self.scratch) as control:
            run("dpkg-deb", "--control", path(DEB), control)
            self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums"])

    def test_rpm_declares_its_name_version_and_computed_requirements(self):
        info = run("rpm", "-qpi", path(RPM)).stdout
        fields = dict(re.findall(r"^(\w[\w ]*?)\s*: (.*)$", info, re.M))
        self.assertEqual(fields.get("Name"), "quillon-native-app")
        self.assertEqual(fields.get("Version"), VERSION)
        self.assertEqual(fields.get("Release"), "1")
        self.assertEqual(fields.get("Architecture"), "x86_64")
        self.assertIn("Opens the Quillon technician workspace", info)
        requires = run("rpm", "-qpR", path(RPM)).stdout.splitlines()
        for package in PROGRAM_PACKAGES:
            self.assertIn(package, requires)
        for name, elf in self.elf_files(RPM).items():
            for soname in needed_libraries(elf):
                with self.subTest(binary=name, library=soname):
                    self.assertIn(f"{soname}()(64bit)", requires)
        changelog = run("rpm", "-qp", "--changelog", path(RPM)).stdout
        self.assertRegex(changelog.splitlines()[0], rf"^\* \w{{3}} \w{{3}} \d\d \d{{4}} .* - {re.escape(VERSION)}-1$")

    def test_rpm_owns_only_the_program_files_not_system_folders(self):
        files = run("rpm", "-qpl", path(RPM)).stdout.split()
        self.assertEqual(sorted(files), sorted(EXPECTED_FILES + ["/usr/lib/quillon-native-app",
                                                                 "/usr/share/doc/quillon-native-app"]))

    def test_menu_entry_is_a_valid_desktop_entry_that_launches_quillon(self):
        entry = self.trees[DEB] + "/usr/share/applications/quillon-native-app.desktop"
        result = run("desktop-file-validate", entry, check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nName=Quillon\n", text)
        self.assertIn("\nExec=quillon-native-app\n", text)
        self.assertIn("\nIcon=quillon-native-app\n", text)
        self.assertNotIn("NoDisplay", text)

    def test_installed_files_make_a_software_centre_entry(self):
        # The tree check reads the metadata together with the menu entry and
        # the icons it names, as a software centre's indexer does.
        for package in (DEB, RPM):
            with self.subTest(package):
                result = run("appstreamcli", "validate-tree", "--no-net", "--explain", self.trees[package], check=False)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, 0, output)
                self.assertEqual(re.findall(r"^\s*[EWI]: .*$", output, re.M), [])

    def test_program_and_library_are_stripped(self):
        for package in (DEB, RPM):
            for name, elf in self.elf_files(package).items():
                with self.subTest(package=package, binary=name):
                    present = sections(elf)
                    self.assertFalse({".debug_info", ".symtab"} & present, sorted(present))

    def test_debug_packages_hold_the_debug_information_of_exactly_these_files(self):
        if not DEBUG_PACKAGES:
            self.skipTest("this build type carries no debug information")
        for package, debug_package in ((DEB, DEB_DEBUG), (RPM, RPM_DEBUG)):
            for name, elf in self.elf_files(package).items():
                with self.subTest(package=package, binary=name):
                    identity = build_id(elf)
                    # Debuggers find the debug file by the Build ID...
                    by_id = os.path.join(self.trees[debug_package], "usr/lib/debug/.build-id",
                                         identity[:2], identity[2:] + ".debug")
                    self.assertTrue(os.path.isfile(by_id), f"{by_id} missing")
                    self.assertEqual(build_id(by_id), identity)
                    self.assertIn(".debug_info", sections(by_id))
                    # ...and check it against the program's debug link.
                    link_name, link_crc = debug_link(elf, self.scratch)
                    self.assertEqual(os.path.basename(os.path.realpath(by_id)), link_name)
                    with open(by_id, "rb") as f:
                        self.assertEqual(zlib.crc32(f.read()), link_crc)

    def test_debian_debug_package_requires_this_exact_program_package(self):
        if not DEBUG_PACKAGES:
            self.skipTest("this build type carries no debug information")
        info, fields = debian_fields(path(DEB_DEBUG))
        self.assertEqual(fields.get("Package"), "quillon-native-app-dbgsym")
        self.assertEqual(fields.get("Depends"), f"quillon-native-app (= {VERSION})")
        self.assertEqual(fields.get("Section"), "debug")
        ids = {build_id(elf) for elf in self.elf_files(DEB).values()}
        self.assertEqual(set(fields.get("Build-Ids", "").split()), ids)

    def test_release_manifest_round_trip_accepts_the_built_packages(self):
        manifest_path = os.path.join(self.scratch, "download-manifest.json")
        run(TOOL, "write", "--version", VERSION, "--output", manifest_path, path(DEB), path(RPM))
        with open(manifest_path) as f:
            manifest = json.load(f)
        primary = manifest["platforms"]["linux"]["primaryArtifact"]
        self.assertEqual(primary["format"], "deb")
        self.assertEqual(primary["architecture"], "x86_64")
        self.assertEqual(primary["sha256"], run("sha256sum", path(DEB)).stdout.split()[0])
        self.assertTrue(primary["versionedUrl"].endswith(f"/native/stable/releases/{VERSION}/linux/{DEB}"))
        [rpm] = manifest["platforms"]["linux"]["artifacts"]
        self.assertEqual(rpm["format"], "rpm")
        self.assertEqual(rpm["sha256"], run("sha256sum", path(RPM)).stdout.split()[0])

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
