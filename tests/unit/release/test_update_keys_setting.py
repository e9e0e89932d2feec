#!/usr/bin/python3
"""The configure step's check of QUILLON_UPDATE_PUBLIC_KEYS, run as a CMake
script so that no whole configure is needed.

Usage: test_update_keys_setting.py CMAKE SCRIPT
"""
import base64
import subprocess
import sys
import unittest

CMAKE, SCRIPT = sys.argv[1:3]
del sys.argv[1:3]


def key(first_byte, length=32):
    return base64.b64encode(bytes([first_byte]) + bytes(range(1, length))).decode()


A, B, C = key(1), key(2), key(3)


class UpdateKeysSetting(unittest.TestCase):
    def configure(self, value):
        return subprocess.run([CMAKE, f"-DQUILLON_UPDATE_PUBLIC_KEYS={value}", "-P", SCRIPT],
                              capture_output=True, text=True)

    def test_accepts_no_key_one_key_or_a_rotation_pair(self):
        for value in ["", A, f"{A},{B}"]:
            with self.subTest(value=value):
                result = self.configure(value)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_stops_the_configure_step_on_a_value_no_build_could_use(self):
        not_a_key = "is not the Base64 of a 32-byte Ed25519 public key"
        cases = [
            (f"{A},{B},{C}", "at most two keys"),
            (f"{A},{A}", "the same key is given twice"),
            (f"{A}, {B}", "without spaces"),
            (f"{A};{B}", "without spaces"),
            (f"{A},", "an empty key"),
            (key(1, 31), not_a_key),
            (key(1, 33), not_a_key),
            (A[:42] + "B=", not_a_key),  # bits set past the key's last byte
            (A.rstrip("="), not_a_key),
            ("-" * 43 + "=", "without spaces"),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                result = self.configure(value)
                self.assertNotEqual(result.returncode, 0)
                # CMake wraps long messages; compare the words only.
                words = " ".join(result.stderr.split())
                self.assertIn("QUILLON_UPDATE_PUBLIC_KEYS=", words)
                self.assertIn(message, words)


if __name__ == "__main__":
    unittest.main(verbosity=2)
