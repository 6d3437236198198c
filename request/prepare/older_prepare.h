// The older prepare layouts: code 69 (DSPrepareInReq), optionally in the
// context of an open cursor statement, and code 66 (DSPrepareOldReq), code
// 69's prepare on code 85's layout with fewer statement kinds. Both
// convert their old area into code 85's, prepare it with the prepare's
// text step and answer a description whose item records are five words.
#pragma once

#include <cstdint>

// Code 69. `block` is the request from word 1 (block[k - 1] word k),
// `words` long: word 3 the prepare flags in (kind, bit 7 escapes, prefix
// mode), the status out; word 4 the session; word 5 a context statement or
// 0 in, the new statement out; word 6 out the statement kind; words 6 to 8
// in area words 5 to 7; word 9 the reply's data count (the reply is 11 +
// word 9 words: the description from word 9, words 10 and 11 its total and
// the capacity kept); word 11 in the words offered for the description;
// the old prepare area from word 12 (its count word, the text's position
// from the area's first word, its length in characters, then the
// host-variable list and the text). Statuses: those of the prepare, and
// -16183 (an area of 3 words or fewer, or longer than the request), -19039
// (a context statement that is not an open statement of the session),
// -14401 (a context statement that is no query: kinds 1, 2, 16, 57, 58,
// 59 are), -19053 (the short description does not fit; its need in
// RVEC_PC).
void DSPrepareInReq(int32_t* base, int32_t usr, int32_t* block, int32_t words);

// Code 66: code 85's words (word 5 a context statement), the old prepare
// area from word 10, the reply's data count in word 7 (the reply is 9 +
// word 7 words, the description from word 7), the kind in word 6: 11 for
// the kinds the layout tells so, -18511 for those it cannot carry.
void DSPrepareOldReq(int32_t* base, int32_t usr, int32_t* block, int32_t words);
