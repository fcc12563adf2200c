#!/usr/bin/env python3
"""The start snapshot's room in a tav program file: `offset` prints the room's file offset, `span`
the zone span its header records, `flip N` inverts the byte N bytes into the room, `set-segments N`
and `set-tables N` make the header's segment count or tables size N, `maps PROGRAM MAPS` prints the
program's load address and the first address of the zone pages mapped from the room, as
/proc/<pid>/maps shows them."""
import struct
import sys


def room(path):
    with open(path, "rb") as f:
        data = f.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = sections[shstrndx][4]
    for s in sections:
        name = data[names + s[0]:data.index(b"\0", names + s[0])]
        if name == b".tav_snapshot":
            return s[4], s[5], data
    sys.exit("no .tav_snapshot section in " + path)


def patch(path, at, raw):
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(raw)


def main():
    command, path = sys.argv[1], sys.argv[2]
    offset, size, data = room(path)
    magic_size, build_id_room = 8, 64
    # magic, build id, its size, segment count, zone base, zone span, ...
    span_at = offset + magic_size + build_id_room + 4 + 4 + 8
    tables_at = offset + magic_size + build_id_room + 4 + 4 + 8 * 7 + 8 * 4
    if command == "offset":
        print(offset)
    elif command == "span":
        print(struct.unpack_from("<Q", data, span_at)[0])
    elif command == "flip":
        at = offset + int(sys.argv[3])
        patch(path, at, bytes([data[at] ^ 0xFF]))
    elif command == "set-segments":
        patch(path, offset + magic_size + build_id_room + 4, struct.pack("<I", int(sys.argv[3])))
    elif command == "set-tables":
        patch(path, tables_at, struct.pack("<Q", int(sys.argv[3])))
    elif command == "maps":
        base, zone = None, None
        for line in open(sys.argv[3]):
            fields = line.split()
            if len(fields) < 6 or fields[5] != path:
                continue
            low = int(fields[0].split("-")[0], 16)
            file_offset = int(fields[2], 16)
            if file_offset == 0 and base is None:
                base = low
            if file_offset >= offset and file_offset < offset + size and zone is None and "w" in fields[1]:
                zone = low
        print("%x %x" % (base or 0, zone or 0))


main()
