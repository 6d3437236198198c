// The statistics request (code 71, DSMemInfo): the databank kernel's and
// the kernel's figures for a list of item codes.
#pragma once

#include <cstdint>

// `block` is the request from word 1 (block[k - 1] word k): word 3 must be
// 0; word 4 the session (0: none, else one of the channel `cha`); word 5
// the used length in words from word 5 (4 to 259), word 7 the capacity
// from word 5, the item codes from word 8 to word 5 + used length - 1.
// The answers replace the codes in order, as the databank kernel gives
// them (status 1 and the value, or a negative status alone); the kernel's
// own items (1, 29 added to the databank kernel's, 30 to 50, 52 to 54) get
// status 1 and the kernel's value. Then 4 cleared words follow: word 6 =
// the answers' used length, word 5 = it + 4. Statuses: 0, -16183 (word 3
// not 0; also in the session's or the system's RVEC_RCODE), -19053 (a used
// length outside 4 to 259 or past the capacity, or answers that do not
// fit: word 7 the used length, word 5 the capacity), -19039 (a session not
// the channel's), a databank kernel failure r as r - 16140.
void DSMemInfo(int32_t* base, int32_t cha, int32_t* block);
