// Statement preparation (function codes 85 and 118): the SQL text of the
// request's prepare area is classified, compiled by the compile driver,
// made a statement of the session's current level, and described in the
// reply (from request word 7). A few statement kinds act at prepare time
// (transaction end and start, session settings); kind 7 prepares execute
// the statement at once.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// Request words of the prepare codes (word k is block[k - 1]).
inline constexpr int32_t PRP_STATUS = 3;
inline constexpr int32_t PRP_SESSION = 4;
inline constexpr int32_t PRP_STATEMENT = 5;
inline constexpr int32_t PRP_REPLY_WORDS = 7;  // out: words after word 9
inline constexpr int32_t PRP_DESCRIPTION_WORDS = 8;
inline constexpr int32_t PRP_CAPACITY = 9;  // in: words for the description
inline constexpr int32_t PRP_AREA = 10;     // the prepare area's word 0

// Prepare area words (area word k is request word 10 + k).
inline constexpr int32_t PA_WORDS = 0;
inline constexpr int32_t PA_TEXT_POSITION = 1;  // words from area word 0
inline constexpr int32_t PA_TEXT_LENGTH = 2;    // characters
inline constexpr int32_t PA_KIND_WORD = 3;
inline constexpr int32_t PA_FLAGS = 4;
inline constexpr int32_t PA_HOLD = 5;  // -1, or -4: WITH_HOLD and the section's word 9
inline constexpr int32_t PA_WORD6 = 6;
inline constexpr int32_t PA_WORD7 = 7;
inline constexpr int32_t PA_WORD8 = 8;
inline constexpr int32_t PA_WORD9 = 9;
inline constexpr int32_t PA_STRIP = 10;  // 2: trailing blanks and one ";" dropped
inline constexpr int32_t PA_HOST_VARIABLES = 11;
inline constexpr int32_t PA_HEADER_WORDS = 11;

// Prepare flags (area word 4).
inline constexpr int32_t PF_KIND_MASK = 0x7f;
inline constexpr int32_t PF_ESCAPES = 0x80;
inline constexpr int32_t PF_PREFIX_SHIFT = 8;
inline constexpr int32_t PF_PREFIX_MASK = 3;

// Code 85 (text in single-byte characters) and code 118 (three-byte
// characters): `block` the request from word 1, `words` the words received.
void DSPrepareReq(int32_t* base, int32_t* block, int32_t words);
void DSPrepareReq3(int32_t* base, int32_t* block, int32_t words);
