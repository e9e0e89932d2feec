#!/usr/bin/python3
"""The release manifest tool on small package files of its own: what it
writes, the program's messages for manifests that must be refused, and the
signing keys and signatures it makes and checks (made here, at run time).

Usage: test_release_manifest.py RELEASE_MANIFEST_TOOL DOWNLOADS_BASE
with QUILLON_VERSION set to this build's version (CTest sets it).
"""
import copy
import hashlib
import base64
import json
import os
import shutil
import stat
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


class Signing(unittest.TestCase):
    """keygen, sign and check --public-key, with OpenSSL's own command as a
    second opinion on the files the tool writes."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-signing-")
        self.keys = os.path.join(self.dir, "keys")
        self.manifest = os.path.join(self.dir, "download-manifest.json")
        release = f"{BASE}/native/stable/releases/0.1.50/linux/"

        def artifact(name, fmt):
            return {"versionedUrl": release + name, "architecture": "x86_64", "sha256": "ab" * 32, "format": fmt}
        with open(self.manifest, "w") as f:
            json.dump({"appId": "quillon-native-app", "channel": "stable", "version": "0.1.50",
                       "platforms": {"linux": {
                           "primaryArtifact": artifact("quillon-native-app_0.1.50_amd64.deb", "deb"),
                           "artifacts": [artifact("quillon-native-app-0.1.50-1.x86_64.rpm", "rpm")]}}},
                      f, indent=2)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def keygen(self, name):
        result = run(TOOL, "keygen", "--output-dir", self.keys, "--name", name)
        self.assertEqual(result.returncode, 0, result.stderr)
        return os.path.join(self.keys, name + ".key"), os.path.join(self.keys, name + ".pub")

    def sign(self, key):
        return run(TOOL, "sign", "--key", key, self.manifest)

    def check(self, *pubs):
        args = [a for pub in pubs for a in ("--public-key", pub)]
        return run(TOOL, "check", "--installed", "0.1.49", *args, self.manifest)

    def test_keygen_writes_a_private_key_for_its_owner_only_and_its_public_key(self):
        result = run(TOOL, "keygen", "--output-dir", self.keys)
        self.assertEqual(result.returncode, 0, result.stderr)
        key, pub = (os.path.join(self.keys, "quillon-release" + ext) for ext in (".key", ".pub"))
        self.assertEqual(stat.S_IMODE(os.stat(self.keys).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        with open(key) as f:
            pem = f.read()
        self.assertTrue(pem.startswith("-----BEGIN PRIVATE KEY-----\n"), "unencrypted PKCS#8 PEM")
        with open(pub) as f:
            line = f.read()
        self.assertTrue(line.endswith("\n") and line.count("\n") == 1, repr(line))
        # The public key is the raw 32 bytes that OpenSSL finds in the private key.
        der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                             capture_output=True, check=True).stdout
        self.assertEqual(base64.b64decode(line[:-1], validate=True), der[-32:])
        self.assertIn("public key: " + line.strip(), result.stdout)

    def test_keygen_never_replaces_a_file(self):
        key, pub = self.keygen("release")
        before = {path: open(path, "rb").read() for path in (key, pub)}
        result = run(TOOL, "keygen", "--output-dir", self.keys, "--name", "release")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{key} already exists; keygen never replaces a file", result.stderr)
        self.assertEqual({path: open(path, "rb").read() for path in (key, pub)}, before)
        # A public key left alone stops the pair too: no private key appears.
        os.rename(pub, os.path.join(self.keys, "lonely.pub"))
        result = run(TOOL, "keygen", "--output-dir", self.keys, "--name", "lonely")
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(self.keys, "lonely.key")))

    def test_signs_the_exact_manifest_bytes_and_checks_them(self):
        key, pub = self.keygen("release")
        result = self.sign(key)
        self.assertEqual(result.returncode, 0, result.stderr)
        sig = self.manifest + ".sig"
        with open(sig) as f:
            text = f.read()
        self.assertEqual((len(text), text[-1]), (89, "\n"))
        # OpenSSL verifies it as a plain Ed25519 signature of the file.
        raw = os.path.join(self.dir, "raw.sig")
        with open(raw, "wb") as f:
            f.write(base64.b64decode(text[:-1], validate=True))
        verified = subprocess.run(["openssl", "pkeyutl", "-verify", "-inkey", key, "-rawin", "-in", self.manifest,
                                   "-sigfile", raw], capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

        result = self.check(pub)
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:2], [f"signature: verified with {pub}", "installed version 0.1.49"])
        self.assertTrue(lines[3].startswith("deb: offers 0.1.50: "), lines)

    def test_checks_against_the_current_and_the_rotated_key(self):
        _, current = self.keygen("current")
        successor_key, successor = self.keygen("successor")
        self.assertEqual(self.sign(successor_key).returncode, 0)
        result = self.check(current, successor)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.splitlines()[0], f"signature: verified with {successor}")

    def test_check_refuses_a_missing_or_wrong_signature_before_reading_the_manifest(self):
        key, pub = self.keygen("release")
        stranger_key, _ = self.keygen("stranger")
        sig = self.manifest + ".sig"
        with open(self.manifest, "rb") as f:
            original = f.read()

        def changed_byte():
            with open(self.manifest, "wb") as f:
                f.write(original.replace(b"0.1.50", b"0.1.51", 1))

        def truncated():
            with open(sig, "r+") as f:
                f.truncate(40)

        cases = [
            ("no signature file", lambda: os.remove(sig),
             f"{sig} is missing: sign the manifest (release-manifest sign) and publish the .sig beside it"),
            ("another key's signature", lambda: self.sign(stranger_key),
             f"{sig}: the signature does not match the manifest under the public key"),
            ("one changed byte of the manifest", changed_byte,
             f"{sig}: the signature does not match the manifest under the public key"),
            ("a truncated signature", truncated,
             f"{sig}: the signature file is not the Base64 of a 64-byte Ed25519 signature"),
        ]
        for name, spoil, message in cases:
            with self.subTest(name):
                with open(self.manifest, "wb") as f:
                    f.write(original)
                self.assertEqual(self.sign(key).returncode, 0)
                spoil()
                result = self.check(pub)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, f"signature: fails: {message}\n")

    def test_sign_refuses_a_key_that_is_not_ed25519_and_a_file_that_is_no_manifest(self):
        ec_key = os.path.join(self.dir, "ec.key")
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-out", ec_key], capture_output=True, check=True)
        result = self.sign(ec_key)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"release-manifest: cannot sign with {ec_key}: it is not an Ed25519 private key\n")
        self.assertFalse(os.path.exists(self.manifest + ".sig"))

        key, pub = self.keygen("release")
        with open(self.manifest, "w") as f:
            f.write("{not json")
        result = self.sign(key)
        self.assertEqual(result.returncode, 1)
        self.assertIn("The release service returned invalid update information.", result.stderr)
        self.assertFalse(os.path.exists(self.manifest + ".sig"))

        # Nor is a private key a public key.
        result = self.check(key)
        self.assertEqual(result.returncode, 1)
        self.assertIn("a public key must be the Base64 of the key's 32 raw bytes", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
