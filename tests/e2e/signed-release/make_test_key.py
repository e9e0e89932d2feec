#!/usr/bin/python3
"""Makes an Ed25519 test key pair with OpenSSL's command, in the form the
release tool's keygen writes: DIR/NAME.key (PKCS#8 PEM, only for its owner)
and DIR/NAME.pub (the Base64 of the raw 32 bytes, one line). The configure
step runs it before any build, since the test build of the program is
compiled with the public keys.

Usage: make_test_key.py DIR NAME
"""
import base64
import os
import subprocess
import sys

# The DER head of an Ed25519 SubjectPublicKeyInfo; the 32 key bytes follow.
ED25519_SPKI_HEAD = bytes.fromhex("302a300506032b6570032100")

directory, name = sys.argv[1:3]
os.makedirs(directory, mode=0o700, exist_ok=True)
key = os.path.join(directory, name + ".key")
os.umask(0o077)
subprocess.run(["openssl", "genpkey", "-algorithm", "ED25519", "-out", key], check=True)
der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                     check=True, capture_output=True).stdout
if len(der) != len(ED25519_SPKI_HEAD) + 32 or not der.startswith(ED25519_SPKI_HEAD):
    sys.exit(f"{key}: OpenSSL wrote no Ed25519 public key")
with open(os.path.join(directory, name + ".pub"), "w") as f:
    f.write(base64.b64encode(der[len(ED25519_SPKI_HEAD):]).decode() + "\n")
