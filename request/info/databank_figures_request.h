// The databank figures requests: code 101 (DSDbFiguresReq) for a 128-byte
// databank name, code 61 (DSStmReq61) for an 18-byte one, and code 70's
// kind 21 over the same look-up.
#pragma once

#include <cstdint>

inline constexpr int32_t FIGURES_WORDS = 16;

// The figures of the databank named `name` (128 bytes, upper-cased here)
// into first[0..15] and second[0..15], both cleared first: the figures of
// its first copy's file, first[0] the units in use, first[1] the file's
// units, first[2] the highest unit in use; the rest 0. The name is looked for in the catalog, then
// among the open databanks. 0, -18515 (no databank list or no thread work area), -12523 (no such
// databank; also in the session's RVEC_RCODE), the catalog statement's or
// the open's failure (in the session's result vector).
int32_t DSDbFigures(int32_t* base, int32_t usr, const uint8_t* name, int32_t* first,
                    int32_t* second);

// Code 101: `block` from word 1; word 4 the session, the name in words 5
// to 36, the figures in words 37 to 52 and 53 to 68; the status in word 3.
void DSDbFiguresReq(int32_t* base, int32_t usr, int32_t* block);
// Code 61: the 18-byte name of words 5 to 9 padded with blanks; the
// figures in words 10 to 25 and 26 to 41.
void DSStmReq61(int32_t* base, int32_t usr, int32_t* block);
