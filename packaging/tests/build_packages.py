#!/usr/bin/python3
"""Builds the Debian and RPM packages of a finished build into an empty
folder, for the packaging tests that read them.

Usage: build_packages.py BUILD_DIR OUTPUT_DIR
"""
import os
import shutil
import subprocess
import sys

build_dir, output = sys.argv[1:3]
# Packages of an earlier run, perhaps of another version, must not be
# mistaken for this build's.
shutil.rmtree(output, ignore_errors=True)
os.makedirs(output)
result = subprocess.run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", output],
                        capture_output=True, text=True)
if result.returncode != 0:
    sys.exit("cpack failed:\n" + result.stdout + result.stderr)
# CPack's working folder is no package.
shutil.rmtree(os.path.join(output, "_CPack_Packages"), ignore_errors=True)
print("\n".join(sorted(os.listdir(output))))
