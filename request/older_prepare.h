// The older prepare layouts: code 69 (DSPrepareInReq), optionally in the
// context of an open cursor statement, and code 66 (DSPrepareOldReq), code
// 69's prepare on code 85's layout with fewer statement kinds. Both check
// their request and then hand it to the prepare's text step.
#pragma once

#include <cstdint>

// Code 69. `block` is the request from word 1 (block[k - 1] word k),
// `words` long: word 3 the prepare flags in, the status out; word 4 the
// session; word 5 a context statement or 0; word 9 the reply's data count
// (the reply is 11 + word 9 words); the old prepare area from word 12 (its
// count word, the text's position, its length). Statuses: -16183 (an area
// of 3 words or fewer, or longer than the request), -19039 (a context
// statement that is not an open statement of the session), -14401 (a
// context statement that is no query: kinds 1, 2, 16, 57, 58, 59 are),
// -19040 (the prepare's text step is not built).
void DSPrepareInReq(int32_t* base, int32_t usr, int32_t* block, int32_t words);

// Code 66: the prepare area from word 10 (its count word, the text's
// position, its length), the reply's data count in word 7 (the reply is
// 9 + word 7 words). -16183 for an area of 3 words or fewer or longer than
// the request, else -19040 (the prepare's text step is not built).
void DSPrepareOldReq(int32_t* base, int32_t usr, int32_t* block, int32_t words);
