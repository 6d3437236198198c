// The table handles of a statement that a large-object request may use
// (and the level path a routine call sets):
// for a write the first handle of a table the statement writes, for a read
// the handle of the table the object belongs to.
#pragma once

#include <cstdint>

// The handle (its storage index), or -19078 when the statement's active
// section has none.
int32_t DSLobChkPut(int32_t* base, int32_t stm);
int32_t DSLobChkGet(int32_t* base, int32_t stm, int32_t table);

// The objects a statement delivered to its client: the identifiers (three
// words) of the large objects its rows carried, and of a parameter object
// it was sent in pieces. A piece read through the statement serves only
// these: an identifier is not a right to read, whoever names it. Kept by
// database and statement block for the statement's run: forgotten when
// the run's work ends, when the block is freed and whenever a block is
// made; at most LOB_MOST_DELIVERED a statement, the oldest forgotten first.
inline constexpr int32_t LOB_MOST_DELIVERED = 1 << 16;
void DSLobDelivered(const int32_t* base, int32_t stm, const int32_t* identifier);
bool DSLobWasDelivered(const int32_t* base, int32_t stm, const int32_t* identifier);
// The block's sets, its run's and those its saved runs keep (a block freed
// or made).
void DSLobForgetDelivered(const int32_t* base, int32_t stm);
// The run's set alone (its work ended; the saved runs keep theirs).
void DSLobEndRun(const int32_t* base, int32_t stm);
// A run saved (STM PUSH) keeps its set, and a run restored (the pop) has
// it again in place of the set of the runs between.
void DSLobSaveDelivered(const int32_t* base, int32_t stm);
void DSLobRestoreDelivered(const int32_t* base, int32_t stm);

// The objects a session was handed (a row's locator any of its statements
// delivered) or wrote itself (a first piece): the only ones a large-object
// parameter of its statements may name. An identifier is not a right to
// an object, and a statement's run forgets its own set while the object
// lives on in the session's hands (written, then given to a row by another
// statement). Kept by database and session block until the logout; at most
// LOB_MOST_DELIVERED a session, the oldest forgotten first.
void DSLobHanded(const int32_t* base, int32_t usr, const int32_t* identifier);
bool DSLobWasHanded(const int32_t* base, int32_t usr, const int32_t* identifier);
void DSLobForgetHanded(const int32_t* base, int32_t usr);

// DSSetLevelPath: the 387 bytes of `path` into the PATH of the session's
// current level; 0, or -19078 without a level.
int32_t DSSetLevelPath(int32_t* base, int32_t usr, const uint8_t* path);
