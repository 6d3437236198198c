// The ODBC escape clause translator: a client's SQL text with escape clauses
// ({fn ...}, {d '...'}, {call ...}, ...) rewritten into the server's own
// SQL before it is compiled. Grammar-driven on the generic scanner and
// parser engines (escape_tokens.lex, escape.grammar); see request/doc/prepare.md,
// "ODBC escape translation".
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// The flags word: three bytes a character (the code point most significant
// byte first) when set, else one.
inline constexpr int32_t ESC_FLAG_WIDE = 256;

// Results of a translation: 0, one of the ERR_ESCAPE_... codes (their
// lines in platform/error_numbers.def), or this for DATABASE() without a
// name provider.
inline constexpr int32_t ESC_NO_DATABASE = -1;

// The most clauses open at once (every escape clause, braces of no clause).
inline constexpr int32_t kEscMaxFrames = 24;
// Bytes of each of the translator's arena chunks.
inline constexpr int32_t kEscArenaChunkBytes = 16386;

// Translates input[input_offset ..] (input_length characters) into
// output[output_offset ..], at most `capacity` characters; *length the
// characters written (also after a failure: what was written so far).
// Characters are of the width the flags give, input and output alike; the
// two must not overlap. `base` is the kernel word storage the translator's
// arena takes its chunks from (null: the arena's local storage). *status 0
// or one of the results above (-11002 when the arena gets no storage).
void EscTranslate(int32_t* status, uint8_t* output, int32_t output_offset, int32_t capacity,
                  int32_t* length, const uint8_t* input, int32_t input_offset, int32_t input_length,
                  int32_t flags, int32_t* base);

// The GUID literal conversion: the `length` characters of `input` (at most
// 100 taken) without their "-", the first eight hexadecimal digits, the
// next four and the next four each in reversed byte-pair order, the rest
// as they stand. The length written to output (32 bytes of room), or
// ERR_ESCAPE_SYNTAX unless the text is 32 hexadecimal digits and dashes.
int32_t EscGuidText(char* output, const char* input, int32_t length);

// The request service the statement runtime's text preparation calls
// (interp's RequestServiceTable::escape_translate).
int32_t EscTranslateService(int32_t* base, int32_t* pb, uint8_t* text, int32_t start,
                            int32_t capacity, int32_t* length, const uint8_t* work, int32_t count,
                            int32_t highest);
