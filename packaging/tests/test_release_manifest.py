#!/usr/bin/python3
"""The release manifest tool on small package files of its own: what it
writes, and the program's messages for manifests that must be refused.

Usage: test_release_manifest.py RELEASE_MANIFEST_TOOL DOWNLOADS_BASE
with QUILLON_VERSION set to this build's version (CTest sets it).
"""
import copy
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL, BASE = sys.argv[1:3]
del sys.argv[1:3]
NOT_VERIFIED = "The release download could not be verified."
# This build's version, the release after it and the one after that.
INSTALLED = os.environ["QUILLON_VERSION"]


def release_after(version):
    major, minor, patch = version.split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


RELEASE = release_after(INSTALLED)
LATER = release_after(RELEASE)


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


class ReleaseManifest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-release-")
        self.packages = self.make_packages(RELEASE)

    def make_packages(self, version):
        """An AppImage, a Debian and an RPM package of `version`, named as
        the build names them."""
        paths = []
        for name, body in [(f"quillon-native-app-{version}-x86_64.AppImage", b"appimage"),
                           (f"quillon-native-app_{version}_amd64.deb", b"deb"),
                           (f"quillon-native-app-{version}-1.x86_64.rpm", b"rpm")]:
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(body)
            paths.append(path)
        return paths

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, *args):
        out = os.path.join(self.dir, "download-manifest.json")
        result = run(TOOL, "write", "--output", out, *args)
        return result, out

    def check(self, manifest, installed=INSTALLED):
        """The check of `manifest` for an installation of `installed` (None:
        the tool's default)."""
        path = os.path.join(self.dir, "checked.json")
        with open(path, "w") as f:
            json.dump(manifest, f)
        return run(TOOL, "check", *(["--installed", installed] if installed else []), path)

    def written(self):
        result, out = self.write("--version", RELEASE, "--downloads-base", BASE, *reversed(self.packages))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out) as f:
            return json.load(f)

    def test_writes_the_manifest_format_with_the_appimage_as_primary(self):
        m = self.written()
        self.assertEqual(list(m), ["appId", "channel", "version", "platforms"])
        self.assertEqual((m["appId"], m["channel"], m["version"]), ("quillon-native-app", "stable", RELEASE))
        linux = m["platforms"]["linux"]
        self.assertEqual(list(linux), ["primaryArtifact", "artifacts"])
        kinds = [linux["primaryArtifact"]] + linux["artifacts"]
        self.assertEqual([a["format"] for a in kinds], ["AppImage", "deb", "rpm"])
        for artifact, path, body in zip(kinds, self.packages, [b"appimage", b"deb", b"rpm"]):
            self.assertEqual(list(artifact), ["versionedUrl", "architecture", "sha256", "format"])
            self.assertEqual(artifact["versionedUrl"],
                             f"{BASE}/native/stable/releases/{RELEASE}/linux/{os.path.basename(path)}")
            self.assertEqual(artifact["architecture"], "x86_64")
            self.assertEqual(artifact["sha256"], hashlib.sha256(body).hexdigest())

    def test_check_offers_each_kind_its_own_package(self):
        result = self.check(self.written())
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.splitlines()
        for line, kind, ext in zip(lines[1:], ["AppImage", "deb", "rpm"], ["AppImage", "deb", "rpm"]):
            self.assertTrue(line.startswith(f"{kind}: offers {RELEASE}: {BASE}/native/stable/releases/{RELEASE}/linux/"),
                            line)
            self.assertIn(f'(format "{ext}", sha256 ', line)

    def test_check_refuses_manifests_the_program_would_refuse_with_its_messages(self):
        good = self.written()

        def primary(m):
            return m["platforms"]["linux"]["primaryArtifact"]

        def everywhere(change):
            def apply(m):
                linux = m["platforms"]["linux"]
                for a in [linux["primaryArtifact"]] + linux["artifacts"]:
                    change(a)
            return apply

        host = BASE.split("://")[1]
        cases = [
            ("wrong host", everywhere(lambda a: a.update(
                versionedUrl=a["versionedUrl"].replace(host, "mirror.example.net"))), NOT_VERIFIED),
            ("wrong platform in the path", everywhere(lambda a: a.update(
                versionedUrl=a["versionedUrl"].replace("/linux/", "/windows/"))), NOT_VERIFIED),
            ("wrong version in the path", everywhere(lambda a: a.update(
                versionedUrl=a["versionedUrl"].replace(f"/{RELEASE}/", f"/{LATER}/"))), NOT_VERIFIED),
            ("digest one digit short", everywhere(lambda a: a.update(sha256=a["sha256"][:63])), NOT_VERIFIED),
            ("digest with a letter beyond f", everywhere(lambda a: a.update(sha256="g" + a["sha256"][1:])),
             NOT_VERIFIED),
            ("pre-release version", lambda m: m.update(version=f"{RELEASE}-rc.1"),
             "The stable release service returned a preview version."),
            ("another channel", lambda m: m.update(channel="beta"),
             "The release service returned an unexpected application or channel."),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                m = copy.deepcopy(good)
                change(m)
                result = self.check(m)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines()[1:],
                                 [f"{kind}: fails: {message}" for kind in ["AppImage", "deb", "rpm"]])

        # A format preference that finds nothing speaks before evaluation.
        m = copy.deepcopy(good)
        m["platforms"]["linux"]["artifacts"] = []
        result = self.check(m)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines()[1:], [
            f"AppImage: offers {RELEASE}: " + primary(good)["versionedUrl"]
            + f' (format "AppImage", sha256 {primary(good)["sha256"]})',
            "deb: fails: No update is published for this package format yet.",
            "rpm: fails: No update is published for this package format yet."])

        result = run(TOOL, "check", os.path.join(self.dir, f"quillon-native-app_{RELEASE}_amd64.deb"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "every kind: The release service returned invalid update information.\n")

    def test_write_takes_a_package_only_when_its_version_field_is_exactly_the_version(self):
        # Names and versions of an example release line of their own (4.1.x).
        cases = [
            # (file name, --version, taken)
            ("quillon-native-app_4.1.50_amd64.deb", "4.1.50", True),
            ("quillon-native-app_4.1.50-1_amd64.deb", "4.1.50", True),  # a Debian revision
            ("quillon-native-app_4.1.50+build.7_amd64.deb", "4.1.50+build.7", True),
            ("quillon-native-app_4.1.50_amd64.deb", "4.1.5", False),
            ("quillon-native-app_4.1.50_amd64.deb", "4.1.500", False),
            ("quillon-native-app_14.1.50_amd64.deb", "4.1.50", False),
            ("quillon-native-app_4.1.50+build.7_amd64.deb", "4.1.50", False),
            ("quillon-native-app-4.1.50_4.1.49_amd64.deb", "4.1.50", False),  # only in the name
            ("quillon-native-app_amd64.deb", "4.1.50", False),
            ("quillon-native-app-4.1.50-1.x86_64.rpm", "4.1.50", True),
            ("quillon-native-app-4.1.50-1.el9.x86_64.rpm", "4.1.50", True),
            ("quillon-native-app-4.1.50-1.x86_64.rpm", "4.1.5", False),
            ("quillon-native-app-4.1.5-4.1.50.x86_64.rpm", "4.1.50", False),  # only in the release
            ("quillon-native-app-4.1.50.x86_64.rpm", "4.1.50", False),
            ("quillon-native-app-4.1.50-x86_64.AppImage", "4.1.50", True),
            ("quillon-native-app-4.1.50-x86_64.AppImage", "4.1.5", False),
            ("quillon-native-app-4.1.500-x86_64.AppImage", "4.1.50", False),
            ("quillon-native-app-x86_64.AppImage", "4.1.50", False),
        ]
        for name, version, taken in cases:
            with self.subTest(name=name, version=version):
                path = os.path.join(self.dir, name)
                with open(path, "wb") as f:
                    f.write(b"package")
                result, out = self.write("--version", version, "--downloads-base", BASE, path)
                os.unlink(path)
                if taken:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(out) as f:
                        self.assertTrue(json.load(f)["platforms"]["linux"]["primaryArtifact"]["versionedUrl"]
                                        .endswith(f"/releases/{version}/linux/{name}"))
                else:
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(f"{name}: the file name does not carry the version {version}", result.stderr)

    def test_write_refuses_what_no_installation_would_accept(self):
        cases = [
            (["--version", f"{RELEASE}-rc.1"], "pre-release"),
            (["--version", f"v{RELEASE}"], "not a Semantic Versioning 2.0.0 version"),
            (["--version", RELEASE, "--downloads-base", "http://downloads.example"], "https origin"),
            (["--version", RELEASE, "--downloads-base", BASE + "/sub"], "https origin"),
            (["--version", LATER], f"does not carry the version {LATER}"),
        ]
        for args, text in cases:
            with self.subTest(args):
                result, _ = self.write(*args, *self.packages)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(text, result.stderr)
        result, _ = self.write("--version", RELEASE, os.path.join(self.dir, "notes.txt"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not a package", result.stderr)

    def test_write_and_check_default_to_this_builds_version(self):
        # Packages of this very build: written without --version, their
        # manifest names this build's version, and checked without
        # --installed, an installation of this build finds it up to date.
        result, out = self.write("--downloads-base", BASE, *self.make_packages(INSTALLED))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out) as f:
            m = json.load(f)
        self.assertEqual(m["version"], INSTALLED)
        result = self.check(m, installed=None)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.splitlines(), [f"installed version {INSTALLED}"]
                         + [f"{kind}: up to date" for kind in ["AppImage", "deb", "rpm"]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
