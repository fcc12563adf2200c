// The room the tav program keeps for its start snapshot (runtime/start_snapshot.hpp): zeros when
// linked, filled when the build writes the program again. A loaded section of its own, so that
// strip, objcopy and install -s keep it; defined in assembly so that the compiler takes nothing
// for granted about its bytes.
#include <cstdint>

#ifndef TAV_SNAPSHOT_ROOM
#define TAV_SNAPSHOT_ROOM 6291456
#endif
#define TAV_ROOM_TEXT(x) #x
#define TAV_ROOM_NUMBER(x) TAV_ROOM_TEXT(x)

asm(".pushsection .tav_snapshot,\"a\",@progbits\n"
    ".balign 4096\n"
    ".globl tav_snapshot_room\n"
    ".type tav_snapshot_room,@object\n"
    "tav_snapshot_room:\n"
    ".zero " TAV_ROOM_NUMBER(TAV_SNAPSHOT_ROOM) "\n"
    ".size tav_snapshot_room," TAV_ROOM_NUMBER(TAV_SNAPSHOT_ROOM) "\n"
    ".popsection\n");

extern "C" const uint64_t tav_snapshot_room_size = TAV_SNAPSHOT_ROOM;
