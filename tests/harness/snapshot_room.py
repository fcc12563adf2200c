#!/usr/bin/env python3
"""The start snapshot's room in a tav program file: `offset` prints the room's file offset, `size`
its size, `span`
the zone span its header records, `flip N` inverts the byte N bytes into the room, `set-segments N`
and `set-tables N` make the header's segment count or tables size N, `maps PROGRAM MAPS` prints the
program's load address and the first address of the zone pages mapped from the room, as
/proc/<pid>/maps shows them, `relocated-pages` the number of the zone's saved pages that hold words
a start relocates, beside the number of its saved pages, and `set-room-size N` makes the room's
size the program reads N (the room itself stays)."""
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


def symbol_offset(data, name):
    """The file offset of a symbol's bytes, from the section headers and the symbol table."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, _ = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    for s in sections:
        if s[1] != 2:  # SHT_SYMTAB
            continue
        strings = sections[s[6]][4]
        for at in range(s[4], s[4] + s[5], 24):
            name_at, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", data, at)
            if data[strings + name_at:data.index(b"\0", strings + name_at)] != name:
                continue
            for t in sections:
                if t[3] <= value < t[3] + t[5] and t[1] != 8:  # not SHT_NOBITS
                    return t[4] + value - t[3]
    sys.exit("no symbol %s in the program" % name.decode())


def relocated_pages(data, offset):
    """Zone pages holding words to relocate, and the zone's saved pages."""
    magic_size, build_id_room, page = 8, 64, 4096
    at = offset + magic_size + build_id_room
    _, segment_count = struct.unpack_from("<II", data, at)
    at += 8
    fields = struct.unpack_from("<7Q4Q2Q", data, at)
    run_count, counts = fields[6], fields[7:11]
    at += 8 * 13
    segments = [struct.unpack_from("<QQQQii", data, at + 40 * i) for i in range(segment_count)]
    at += 40 * segment_count
    runs = [struct.unpack_from("<QQ", data, at + 16 * i) for i in range(run_count)]
    at += 16 * run_count + sum(r[1] for r in runs)
    pages = set()
    for count in counts[:2]:  # the zone's words that point into the zone or into the program
        pages.update(w * 8 // page for w in struct.unpack_from("<%dI" % count, data, at))
        at += 4 * count
    return len(pages), sum(s[2] // page for s in segments)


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
    elif command == "size":
        print(size)
    elif command == "span":
        print(struct.unpack_from("<Q", data, span_at)[0])
    elif command == "flip":
        at = offset + int(sys.argv[3])
        patch(path, at, bytes([data[at] ^ 0xFF]))
    elif command == "set-segments":
        patch(path, offset + magic_size + build_id_room + 4, struct.pack("<I", int(sys.argv[3])))
    elif command == "set-tables":
        patch(path, tables_at, struct.pack("<Q", int(sys.argv[3])))
    elif command == "relocated-pages":
        print("%d %d" % relocated_pages(data, offset))
    elif command == "set-room-size":
        patch(path, symbol_offset(data, b"tav_snapshot_room_size"), struct.pack("<Q", int(sys.argv[3])))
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
