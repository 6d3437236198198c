"""Checks a bufferpool dump file: the 152-byte header (the id padded with
NUL bytes, "L", "006", the version, the machine type, the time stamp), then
the area's words, little-endian; word BP_SIZE (73) of the area names the
area's words, so the file holds exactly that many after the header."""
import struct
import sys

BP_SIZE = 73

data = open(sys.argv[1], "rb").read()
file_id, order, version = struct.unpack_from("<20s1s3s", data, 0)
assert file_id == b"BUFFERPOOLDUMP".ljust(20, b"\0"), file_id
assert order == b"L", order
assert version == b"006", version
machine = struct.unpack_from("<16s", data, 116)[0]
assert machine.rstrip(b"\0") == b"Windows", machine
stamp = struct.unpack_from("<20s", data, 132)[0].rstrip(b"\0")
assert len(stamp) == 16 and stamp.isdigit(), stamp
words = (len(data) - 152) // 4
assert (len(data) - 152) % 4 == 0, len(data)
(size,) = struct.unpack_from("<i", data, 152 + 4 * BP_SIZE)
assert size == words, (size, words)
print("ok", words)
