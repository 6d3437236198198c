#!/usr/bin/env python3
"""Reads a running server's shared control area as any other program would:
the shared memory object mapped, its words unpacked.
Usage: control_area_check.py OBJECT-NAME PID DATABASE. Exits 0 when the
area is a running server's of version "ZCS V821 area": word 32 2000, word
30 120, word 11 2, word 9 PID, the database name at byte 2388, mode 0600."""
import mmap
import os
import stat
import struct
import sys

name, pid, database = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fd = os.open("/dev/shm/" + name, os.O_RDONLY)
info = os.fstat(fd)
m = mmap.mmap(fd, info.st_size, prot=mmap.PROT_READ)
words = struct.unpack_from("<634i", m, 0)
version = m[0:16]
problems = []
if info.st_size != 2536:
    problems.append("size %d, not 2536" % info.st_size)
if stat.S_IMODE(info.st_mode) != 0o600:
    problems.append("mode %o, not 600" % stat.S_IMODE(info.st_mode))
if version[:version.index(b"\0")] != b"ZCS V821 area":
    problems.append("version %r" % version)
start = m[16:32]
if not start.isdigit():
    problems.append("start time %r" % start)
for what, word, want in [("message capacity", 32, 2000), ("stop time-out", 30, 120),
                         ("state", 11, 2), ("process id", 9, pid), ("begin result", 15, 0),
                         ("dump OS status", 20, -1), ("cancel OS status", 24, -1),
                         ("login mode", 27, 0), ("control request", 13, 0)]:
    if words[word] != want:
        problems.append("%s (word %d) %d, not %d" % (what, word, words[word], want))
if not 0 <= words[31] <= 2000:
    problems.append("message bytes used %d" % words[31])
raw = m[2388:2516]
if raw[:raw.index(b"\0")].decode() != database:
    problems.append("database %r" % raw)
print("; ".join(problems) or "ok")
sys.exit(1 if problems else 0)
