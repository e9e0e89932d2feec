#!/usr/bin/python3
"""Checks the files the packages describe the program with, as configured in
the build folder: the software-centre metadata, the menu entry and the
manual page, with the desktop's own checkers and against the build settings.

Usage: test_metadata.py PACKAGING_BUILD_DIR APP_ID VERSION DOWNLOADS_BASE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR, APP_ID, VERSION, DOWNLOADS_BASE = sys.argv[1:5]
del sys.argv[1:5]

PACKAGE = "quillon-native-app"
METAINFO = os.path.join(BUILD_DIR, f"{APP_ID}.metainfo.xml")
DESKTOP_ENTRY = os.path.join(BUILD_DIR, f"{PACKAGE}.desktop")
MANUAL_PAGE = os.path.join(BUILD_DIR, "doc", f"{PACKAGE}.1")
# The scheme whose URLs end a sign-in; the program registers itself as its
# handler at every start.
SCHEME_MEDIA_TYPE = "x-scheme-handler/quillon"


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def appstream_issues(path, *options):
    """The validator's exit status and its issue lines ("E: ...", "W: ...",
    "I: ...", "P: ..."); --no-net, so the screenshot is not fetched."""
    result = run("appstreamcli", "validate", "--no-net", "--explain", *options, path)
    issues = re.findall(r"^\s*([EWIP]: .*)$", result.stdout + result.stderr, re.M)
    return result.returncode, issues


def desktop_entry_complaints(path):
    result = run("desktop-file-validate", path)
    return result.returncode, (result.stdout + result.stderr).strip()


def manual_page(path):
    """The page as man renders it for an 80-column terminal, and man's and
    groff's warnings."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", path], capture_output=True, text=True, env=env)
    return result.returncode, result.stdout, result.stderr


class Metadata(unittest.TestCase):
    def setUp(self):
        self.tree = ET.parse(METAINFO).getroot()

    def text(self, path):
        element = self.tree.find(path)
        self.assertIsNotNone(element, f"{path} missing from {METAINFO}")
        return element.text

    def test_metainfo_passes_the_validator_without_any_remark(self):
        status, issues = appstream_issues(METAINFO)
        self.assertEqual((status, issues), (0, []))

    def test_metainfo_passes_the_pedantic_validator_without_errors_or_warnings(self):
        status, issues = appstream_issues(METAINFO, "--pedantic")
        print("\nappstreamcli --pedantic:", issues or "no remarks", file=sys.stderr)
        self.assertEqual(status, 0, issues)
        self.assertEqual([i for i in issues if i[0] in "EW"], [])

    def test_desktop_entry_passes_its_validator_silently(self):
        self.assertEqual(desktop_entry_complaints(DESKTOP_ENTRY), (0, ""))

    def test_metainfo_names_the_program_by_the_build_settings(self):
        self.assertEqual(self.tree.get("type"), "desktop-application")
        self.assertEqual(self.text("id"), APP_ID)
        self.assertEqual(self.text("launchable[@type='desktop-id']"), os.path.basename(DESKTOP_ENTRY))
        self.assertEqual(self.text("provides/binary"), PACKAGE)
        with open(DESKTOP_ENTRY) as f:
            name = re.search(r"^Name=(.*)$", f.read(), re.M).group(1)
        self.assertEqual(self.text("name"), name)

    def test_metainfo_declares_the_url_scheme_the_program_handles(self):
        media_types = [e.text for e in self.tree.findall("provides/mediatype")]
        self.assertEqual(media_types, [SCHEME_MEDIA_TYPE])

    def test_metainfo_lists_this_version_as_its_latest_release_with_a_day(self):
        releases = self.tree.findall("releases/release")
        self.assertGreaterEqual(len(releases), 1)
        self.assertEqual(releases[0].get("version"), VERSION)
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")

    def test_metainfo_carries_licences_rating_and_a_screenshot_on_the_download_host(self):
        self.assertEqual(self.text("metadata_license"), "FSFAP")
        self.assertEqual(self.text("project_license"), "LicenseRef-proprietary")
        self.assertEqual(self.tree.find("content_rating").get("type"), "oars-1.1")
        image = self.text("screenshots/screenshot[@type='default']/image")
        self.assertTrue(image.startswith(DOWNLOADS_BASE + "/") and image.endswith(".png"), image)

    def test_manual_page_renders_without_warnings_and_names_this_version(self):
        status, text, warnings = manual_page(MANUAL_PAGE)
        self.assertEqual((status, warnings), (0, ""))
        page = " ".join(text.split())
        self.assertIn(f"NAME {PACKAGE} - the Quillon technician workspace", page)
        self.assertRegex(page, rf"Quillon {re.escape(VERSION)} \d{{4}}-\d{{2}}-\d{{2}} QUILLON-NATIVE-APP\(1\)$")


class CheckersSeeFaults(unittest.TestCase):
    """The checks above pass only on clean files: small broken copies of the
    shipped files must draw remarks."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillon-metadata-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def broken_copy(self, source, name, pattern, replacement):
        with open(source) as f:
            text, count = re.subn(pattern, replacement, f.read(), flags=re.M)
        self.assertEqual(count, 1, f"{pattern} not found in {source}")
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_broken_metainfo_draws_remarks(self):
        cases = [
            ("a day that does not exist", r'date="[^"]*"', 'date="2024-13-45"', "invalid-iso8601-date"),
            ("no launchable desktop entry", r"<launchable[^>]*>[^<]*</launchable>", "", "launchable-missing"),
            ("a licence that is not SPDX", r"LicenseRef-proprietary", "Proprietary", "spdx-license-unknown"),
            ("a summary ending in a dot", r"<summary>([^<]*)</summary>", r"<summary>\1.</summary>", "dot-suffix"),
        ]
        for what, pattern, replacement, remark in cases:
            with self.subTest(what):
                path = self.broken_copy(METAINFO, f"{APP_ID}.metainfo.xml", pattern, replacement)
                _, issues = appstream_issues(path)
                self.assertTrue(any(remark in issue for issue in issues), issues)

    def test_manual_page_with_an_unknown_request_draws_a_warning(self):
        path = self.broken_copy(MANUAL_PAGE, f"{PACKAGE}.1", r"^\.SH OPTIONS$", ".SH OPTIONS\n.XY nothing")
        _, _, warnings = manual_page(path)
        self.assertIn("warning", warnings)

    def test_menu_entry_in_two_main_categories_draws_a_remark(self):
        path = self.broken_copy(DESKTOP_ENTRY, f"{PACKAGE}.desktop", r"^Categories=.*$", "Categories=Network;Office;")
        status, complaints = desktop_entry_complaints(path)
        self.assertIn("more than one main category", complaints)


if __name__ == "__main__":
    unittest.main(verbosity=2)
