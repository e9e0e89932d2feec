"""Runs a program as an ordinary user in a user namespace of its own, and
with --refuse-namespaces where the kernel refuses it new namespaces, without
touching the machine's own settings:

    in_user_namespace.py [--refuse-namespaces] UID PROGRAM [ARGS...]

The program runs as the user UID, without capabilities, in a new user
namespace that maps the caller's first 65536 users. --refuse-namespaces sets
that namespace's limit of further user namespaces (user.max_user_namespaces,
which the kernel keeps per user namespace) to 0. Where the caller cannot map
that many users (a world that itself runs in a user namespace mapping only
one), the program runs as root of the new namespace instead, with every
capability dropped under --refuse-namespaces, which the kernel refuses
namespaces as well. The caller must be root. Exits with 125 when the
namespace cannot be made."""

import ctypes
import os
import sys

CLONE_NEWUSER = 0x10000000
# The users and groups mapped into the namespace, from 0 up.
MAPPED_IDS = 65536


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    args = sys.argv[1:]
    refuse = args[0] == "--refuse-namespaces"
    if refuse:
        args = args[1:]
    uid, argv = int(args[0]), args[1:]
    ready_r, ready_w = os.pipe()
    mapped_r, mapped_w = os.pipe()
    helper = os.fork()
    if helper == 0:
        # Still outside, with the caller's rights: map the new namespace's
        # users, which only a process outside it may do for more than one.
        os.close(ready_w)
        os.close(mapped_r)
        os.read(ready_r, 1)
        target = os.getppid()
        span = MAPPED_IDS
        try:
            write(f"/proc/{target}/uid_map", f"0 0 {span}\n")
        except OSError:
            span = 1
            write(f"/proc/{target}/uid_map", "0 0 1\n")
        write(f"/proc/{target}/setgroups", "deny\n" if span == 1 else "allow\n")
        write(f"/proc/{target}/gid_map", f"0 0 {span}\n")
        os.write(mapped_w, str(span).encode())
        os._exit(0)
    os.close(ready_r)
    os.close(mapped_w)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWUSER) != 0:
        print(f"in_user_namespace: unshare: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
        sys.exit(125)
    os.write(ready_w, b"x")
    span = int(os.read(mapped_r, 16) or b"0")
    os.waitpid(helper, 0)
    if span == 0:
        print("in_user_namespace: the namespace could not be mapped", file=sys.stderr)
        sys.exit(125)
    if refuse:
        write("/proc/sys/user/max_user_namespaces", "0\n")
    if span > uid:
        os.setgroups([])
        os.setresgid(uid, uid, uid)
        os.setresuid(uid, uid, uid)
        os.execvp(argv[0], argv)
    if not refuse:
        os.execvp(argv[0], argv)
    # Root of the namespace, without the capabilities that make namespaces.
    os.execvp("setpriv", ["setpriv", "--bounding-set=-all", "--inh-caps=-all", "--", *argv])


if __name__ == "__main__":
    main()
