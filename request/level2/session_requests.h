// The record interface's small requests on the session and the kernel's
// lists: each takes the request from word 1 (`block`), the words received
// and the session the dispatcher found (0 for the codes that name none);
// word 3 answers the level-2 reply code (error_codes.h).
//   11: word 3 a kernel number in, its reply code out.
//   15: word 4 a databank's logical id, or 0 and an 18-byte name in words
//       7-11: the open databank found in the kernel's list (1 when none);
//       by id its name (the first 18 bytes) out in words 7-11, by name its
//       id in word 4; word 12 its access as a letter of "XXSR" (access 1-4)
//       in the first byte, blanks behind; words 5 and 6 0.
//   16: word 14 the session; words 4-8 its name (18 bytes), and when the
//       current level is another ident's, that level's name in words 9-13
//       and reply 1 (else blanks there and 0). Word 3 711 in asks for the
//       system's mode instead, answered in word 3.
//   17: word 4 the session: the reply is its transaction state.
//   29: word 3 the session, 4 a selector, 6 a value: selector 3 answers the
//       session's digits-in-exponent setting in word 5 and sets it (1 for a
//       value not 0, else 0); other selectors do nothing.
#pragma once

#include <cstdint>

void DSLv2MapError(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2FindDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2UserNames(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2TransState(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSLv2UserSetting(int32_t* base, int32_t* block, int32_t words, int32_t usr);
