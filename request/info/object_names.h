// The escape request (code 112, DSEscapeReq): kind 26 names catalog objects
// by internal id for a client (DSObjectNames); kinds 27 and 30 hand a text
// to the ODBC escape translation.
#pragma once

#include <cstdint>

// `block` is the request from word 1 (block[k - 1] word k): word 3 the kind
// in, the status out; word 4 the session; word 5 the used length of the
// data area in words from word 5 (the reply is word 5 + 4 words), word 6
// out, word 7 the capacity from word 5; the items from word 8. The caller
// guarantees words 1 to word 7 + 4 lie inside the request. Any kind but
// 26, 27 and 30: -18020 with the kind in the session's RVEC_OPCODE.
void DSEscapeReq(int32_t* base, int32_t usr, int32_t* block);

// Kind 26. Each item is a header word (bits 16 on: the argument words that
// follow it; 12 to 15: its result slots; 0 to 11: the item number) and its
// arguments. The slots of all items stand from word 8 on, the names' text
// area behind them; each slot receives the end offset in bytes of the text
// written so far, -1 for a look-up that failed or a name that did not fit.
// 0 (word 6 = 3 + slots, word 5 = the words up to the last text word), or
// -19053: the item list or its slots do not fit the used length or the
// capacity, or the names together do not fit (word 7 the words needed).
void DSObjectNames(int32_t* base, int32_t usr, int32_t* block);

// The statement runtime's catalog name look-up (the object_name entry of
// interp's request services): a parameter (kind -6) by its routine `id`
// and position `second` through the dictionary's DDCmpParams, a column
// (-5) by its table and number, any other kind by `id` through the
// kernel's DSGetObjectName. 0 found, 1 none, or the failure; the first
// name at names[0], the second at names[128] (384 bytes, blank padded).
inline constexpr int32_t OBJECT_LOOKUP_COLUMN = -5;
inline constexpr int32_t OBJECT_LOOKUP_PARAMETER = -6;
int32_t RequestObjectName(int32_t* base, int32_t usr, int32_t kind, int32_t id, int32_t second,
                          char* names);
