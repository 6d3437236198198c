// Table load begin and end: a session loads one table in bulk between a
// START LOAD and a COMMIT or ROLLBACK LOAD. The begin holds the table for
// the session (USR LOCKED_TCB, the table's locking word) and makes the
// load's own tables; the session's inserts go there (du's DUInsertLoad);
// the end moves them into the table in one transaction, or drops them.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

inline constexpr int32_t LOAD_IDENTIFIER_SEQUENCE = 141;

// End modes: 0 the rows kept, -1 abandoned (ROLLBACK LOAD); 1 the kernel's
// clean-up, for whatever table the session holds.
inline constexpr int32_t LOAD_END_KEEP = 0;
inline constexpr int32_t LOAD_END_ABANDON = -1;
inline constexpr int32_t LOAD_END_CLEANUP = 1;

// DSLoadBegin: the load of table `table` begun for session `usr`: 0, or the
// failure (also in RVEC_RCODE), nothing of the load left.
int32_t DSLoadBegin(int32_t* base, int32_t usr, int32_t table);
// DSLoadEnd: the session's load ended by `mode` (above); for a mode below 1
// `table` must be the one loaded. 0 or the failure (also in RVEC_RCODE,
// with the loaded table in RVEC_TNAME). Whatever the answer, once a load
// was found nothing of it stays: the table is as the rows moved left it
// (or as before the load), unlocked.
int32_t DSLoadEnd(int32_t* base, int32_t usr, int32_t mode, int32_t table);
// DSLockTables: mode 1 (the kernel's clean-up of a session that goes) ends
// the session's load, abandoned. Other modes answer 0.
int32_t DSLockTables(int32_t* base, int32_t usr, int32_t mode);
