// The statement cache of anonymous blocks: a client's block is kept as a
// shared program under its text, so that a session that prepares the same
// block while its program is held takes that program (status 5) instead of
// generating it again. The block's embedded statements go with it: each
// call row of one names the statement's shared program (CALL_SHP), and the
// parse of the new text, which compiles every statement again through the
// SQL statement cache, must find those very programs.
#pragma once

#include <cstdint>
#include <vector>

#include "routines/compile_records.h"

struct BlockCacheEntry {
  int32_t shp = 0;      // the shared program: found ready, or reserved to be published
  int32_t storage = 0;  // found ready: this holder's storage
  bool ready = false;
};

// After the check pass of an anonymous block: looks its text up with the
// key of its kind and of the routines it calls. Ready, with every embedded
// statement of the parse paired with its call row (rc.statements takes
// them): entry->ready. Not there: entry->shp reserved, to be published with
// the program generated now. A ready program this parse's statements do
// not match is given back and the block is generated without the cache;
// so is a block compiled for the debugger or without a statement taker.
// A failing look-up sets status.
void SPBlockCacheLookUp(int32_t& status, const RoutineCompile& rc, const int32_t* control,
                        BlockCacheEntry* entry);

// The embedded statement of `ads` leaves its record for the call row at
// word `row` of the program.
RoutineStatementProgram SPTakeStatementProgram(const RoutineCompile& rc, int32_t row, int32_t ads);

// Gives back what `entry` holds, for a compilation that does not hand it
// to its caller.
void SPBlockCacheRelease(const RoutineCompile& rc, BlockCacheEntry* entry);
