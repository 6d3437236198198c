#!/usr/bin/env python3
"""A client of nothing but socket and struct against a running harbound:
the connection handshake as the wire carries it (ten big-endian words and
the database name).

usage: tcp_handshake_check.py PORT DATABASE
Exit 0 when every check holds, else 1 with the failures on standard error.
"""
import socket
import struct
import sys

MARKER = b"\xff\xff\xff\xe0"
TIMEOUT = 10.0


def handshake(name, marker=MARKER):
    words = struct.pack(">8i", 0, 8, 32, 913, 0, 16000, 0, len(name))
    return struct.pack(">i", 40 + len(name)) + marker + words + name


def exchange(port, packet):
    """Sends the packet; returns (reply bytes, closed) once the server has
    closed the connection or the reply is whole and nothing follows."""
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    s.sendall(packet)
    data = b""
    closed = False
    while True:
        if len(data) >= 4 and len(data) >= struct.unpack(">i", data[:4])[0]:
            s.settimeout(0.5)
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            break
        except ConnectionResetError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        data += chunk
    s.close()
    return data, closed


def main():
    port = int(sys.argv[1])
    database = sys.argv[2].encode()
    failures = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    # Accepted: the server's levels, version and packet size, the name upper-cased.
    reply, closed = exchange(port, handshake(database.lower()))
    check(len(reply) >= 40, "accepted: a reply of %d bytes" % len(reply))
    if len(reply) >= 40:
        words = struct.unpack(">10i", reply[:40])
        check(words[1] == -32, "accepted: marker %d" % words[1])
        check(words[2] == 0, "accepted: result %d" % words[2])
        check(list(words[3:8]) == [8, 32, 913, 0, 16000], "accepted: words %s" % (words[3:8],))
        name = reply[40:40 + words[9]]
        check(name == database.upper(), "accepted: name %r" % name)
    check(not closed, "accepted: the connection was closed")

    # Another database's name: -18501, then the server closes.
    reply, closed = exchange(port, handshake(b"NOSUCHDB"))
    check(len(reply) >= 12 and struct.unpack(">i", reply[8:12])[0] == -18501,
          "wrong name: reply %r" % reply[:12])
    check(closed, "wrong name: the connection stayed open")

    # The marker in the wrong byte order: no handshake, no reply, closed.
    reply, closed = exchange(port, handshake(database, b"\xe0\xff\xff\xff"))
    check(reply == b"", "reversed marker: reply %r" % reply)
    check(closed, "reversed marker: the connection stayed open")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
