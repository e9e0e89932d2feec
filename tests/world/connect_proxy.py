#!/usr/bin/env python3
"""A small recording HTTP proxy for the test world, as a company network
puts one between the desktop and the internet: it tunnels CONNECT requests
(https through a proxy) to the world's hosts and may ask for credentials.

    connect_proxy.py --record FILE --port-file FILE [--user NAME --password PW] [--realm R]

It listens on 127.0.0.1 on a port of its own choosing and writes that port to
--port-file once it takes connections.  Each request it receives appends one
JSON line to --record: `time`, `method`, `target` (host:port for CONNECT),
`user` (the name in a Basic Proxy-Authorization header, else null) and
`status` (200 when the tunnel was opened, 407 when credentials were asked
for, 405 for anything but CONNECT, 502 when the target could not be reached).
With --user, a request without those exact credentials is answered
"407 Proxy Authentication Required" with a Basic challenge for --realm.
worldlib's World.start_proxy starts it and reads its record.
"""

import argparse
import asyncio
import base64
import json
import os
import time

# The longest request head the proxy reads; a client's CONNECT head is a few
# hundred bytes.
MAX_HEAD_BYTES = 16 * 1024
# How long a client may take to send its request head.
HEAD_SECONDS = 30


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--user")
    p.add_argument("--password", default="")
    p.add_argument("--realm", default="Company proxy")
    return p.parse_args()


class Proxy:
    def __init__(self, args):
        self.args = args

    def record(self, **entry):
        entry = {"time": time.time(), **entry}
        with open(self.args.record, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def user_of(self, headers):
        value = headers.get("proxy-authorization", "")
        scheme, _, token = value.partition(" ")
        if scheme.lower() != "basic":
            return None, None
        try:
            user, _, password = base64.b64decode(token.strip(), validate=True).decode().partition(":")
        except ValueError:
            return None, None
        return user, password

    async def serve(self, reader, writer):
        try:
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), HEAD_SECONDS)
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError, ConnectionError):
            writer.close()
            return
        lines = head.decode("latin-1").split("\r\n")
        method, target = (lines[0].split(" ") + ["", ""])[:2]
        headers = {}
        for line in lines[1:]:
            name, sep, value = line.partition(":")
            if sep:
                headers[name.strip().lower()] = value.strip()
        user, password = self.user_of(headers)

        async def answer(status, reason, extra=""):
            self.record(method=method, target=target, user=user, status=status)
            # It closes the connection after every answer but a tunnel, and
            # says so: a client asked for credentials then asks again on a
            # new connection, rather than on this one that is going.
            writer.write(f"HTTP/1.1 {status} {reason}\r\n{extra}Connection: close\r\n"
                         "Content-Length: 0\r\n\r\n".encode())
            await writer.drain()
            writer.close()

        if method != "CONNECT":
            await answer(405, "Method Not Allowed")
            return
        if self.args.user is not None and (user, password) != (self.args.user, self.args.password):
            await answer(407, "Proxy Authentication Required",
                         f'Proxy-Authenticate: Basic realm="{self.args.realm}"\r\n')
            return
        host, _, port = target.rpartition(":")
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection(host, int(port))
        except (OSError, ValueError):
            await answer(502, "Bad Gateway")
            return
        self.record(method=method, target=target, user=user, status=200)
        writer.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
        await writer.drain()
        await asyncio.gather(self.pipe(reader, upstream_writer), self.pipe(upstream_reader, writer))

    @staticmethod
    async def pipe(reader, writer):
        try:
            while True:
                data = await reader.read(64 * 1024)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()


async def main():
    args = parse_args()
    proxy = Proxy(args)
    server = await asyncio.start_server(proxy.serve, "127.0.0.1", 0, limit=MAX_HEAD_BYTES)
    port = server.sockets[0].getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, args.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
