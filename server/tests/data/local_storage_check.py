#!/usr/bin/env python3
"""Reads buffer 0 of a server's local communication storage as any other
program would: the shared memory object mapped, its words unpacked.
Usage: local_storage_check.py OBJECT-NAME BUFFERS. Exits 0 when the
header is that of a ready storage of layout 2 with BUFFERS client buffers."""
import mmap
import os
import struct
import sys

name, buffers = sys.argv[1], int(sys.argv[2])
fd = os.open("/dev/shm/" + name, os.O_RDONLY)
size = os.fstat(fd).st_size
m = mmap.mmap(fd, size, prot=mmap.PROT_READ)
v, state, minv, in_use, mutex_at, request_at, response_at, record_at, req_size = \
    struct.unpack_from("<9i", m, 0)
reserved = m[36:76]
bufsize = size // (buffers + 1)


def name_at(offset, length):
    raw = m[offset:offset + length]
    return raw[:raw.index(b"\0")].decode()


problems = []
for what, got, want in [("V", v, 2), ("state", state, 3), ("MinV", minv, 2),
                        ("MutexInUse", in_use, 0), ("mutex name offset", mutex_at, 76),
                        ("request event offset", request_at, 254),
                        ("response event offset", response_at, 432),
                        ("record offset", record_at, 612), ("ReqSize", req_size, 204),
                        ("buffer size multiple of the page", bufsize % mmap.PAGESIZE, 0),
                        ("whole buffers", size % (buffers + 1), 0)]:
    if got != want:
        problems.append("%s %d, not %d" % (what, got, want))
if reserved != bytes(40):
    problems.append("reserved words not zero")
suffix = name[len("ZAVOR8-CommShmem-"):]
for offset, length, kind in [(76, 178, "CommMutex"), (254, 178, "CommRequestEvent"),
                             (432, 180, "CommResponseEvent")]:
    if name_at(offset, length) != "ZAVOR8-%s-%s" % (kind, suffix):
        problems.append("name at %d is %r" % (offset, name_at(offset, length)))
for k in range(1, buffers + 1):
    if struct.unpack_from("<i", m, k * bufsize + 4)[0] != 1:
        problems.append("buffer %d not free" % k)
print("; ".join(problems) or "ok")
sys.exit(1 if problems else 0)
