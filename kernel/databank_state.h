// The state of a databank copy for the backup and restore operations of
// record access: its entry in the databank kernel, its error state and its
// sequence number (DSGetDbState).
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Request words.
inline constexpr int32_t DBSTATE_STATUS = 0;  // not written on success
inline constexpr int32_t DBSTATE_USR = 1;
inline constexpr int32_t DBSTATE_LID = 2;
inline constexpr int32_t DBSTATE_ENTRY = 3;  // out
inline constexpr int32_t DBSTATE_SEQNO = 4;  // in: the copy, -1 the first; out its SEQNO for -1
inline constexpr int32_t DBSTATE_WORDS = 5;

void DSGetDbState(int32_t* base, int32_t* request);
