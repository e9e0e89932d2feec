#!/usr/bin/python3
"""Runs Debian's package checker, lintian, on the built Debian packages (by
build_packages.py). No package may draw an error; a warning is accepted only
when packaging/README.md lists its tag, with the reason, under "Lintian
warnings we keep".

Usage: test_lintian.py PACKAGES_DIR PACKAGING_README
"""
import os
import re
import subprocess
import sys
import unittest

PACKAGES_DIR, README = sys.argv[1:3]
del sys.argv[1:3]


def kept_warnings(readme_text):
    """The tags listed in the README's section of kept warnings: the first
    cell of each table row, in backquotes."""
    section = re.search(r"^## Lintian warnings we keep\n(.*?)(?=^## |\Z)", readme_text, re.M | re.S)
    assert section, "packaging/README.md has no section 'Lintian warnings we keep'"
    return set(re.findall(r"^\| `([a-z0-9-]+)` \|", section.group(1), re.M))


def lintian_tags(package):
    """(severity letter, package, tag, details) for every tag lintian shows,
    informational and pedantic ones included."""
    result = subprocess.run(["lintian", "--display-info", "--pedantic", package], capture_output=True, text=True)
    # lintian exits with 2 when it shows an error tag; anything else non-zero
    # means it could not check the package at all.
    assert result.returncode in (0, 2), result.stdout + result.stderr
    return re.findall(r"^([EWIPX]): ([^:]+): (\S+) ?(.*)$", result.stdout, re.M)


class Lintian(unittest.TestCase):
    def test_debian_packages_have_no_errors_and_only_the_listed_warnings(self):
        with open(README) as f:
            allowed = kept_warnings(f.read())
        packages = sorted(name for name in os.listdir(PACKAGES_DIR) if name.endswith((".deb", ".ddeb")))
        self.assertTrue(packages, f"no Debian package in {PACKAGES_DIR}")
        for name in packages:
            with self.subTest(name):
                tags = lintian_tags(os.path.join(PACKAGES_DIR, name))
                for tag in tags:
                    print(f"{name}: {' '.join(tag)}", file=sys.stderr)
                self.assertEqual([t for t in tags if t[0] == "E"], [])
                self.assertEqual([t for t in tags if t[0] == "W" and t[2] not in allowed], [])


class KeptWarnings(unittest.TestCase):
    def test_reads_the_tags_of_the_table_and_nothing_else(self):
        readme = ("# Packages\n| `not-this-one` | elsewhere |\n"
                  "## Lintian warnings we keep\n\n| Tag | Why |\n|---|---|\n"
                  "| `some-tag` | a reason |\n| `other-tag` | another |\nText `third-tag`.\n"
                  "## Next\n| `nor-this-one` | after |\n")
        self.assertEqual(kept_warnings(readme), {"some-tag", "other-tag"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
