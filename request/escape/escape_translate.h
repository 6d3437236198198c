// The ODBC escape clause translator: a client's SQL text with escape clauses
// ({fn ...}, {d '...'}, {call ...}, ...) rewritten into the server's own
// SQL before it is compiled. Grammar-driven on the generic scanner and
// parser engines (escape_tokens.lex, escape.grammar); see request/doc/prepare.md,
// "ODBC escape translation".
#pragma once

#include <cstdint>

// The flags word: three bytes a character (the code point most significant
// byte first) when set, else one.
inline constexpr int32_t ESC_FLAG_WIDE = 256;

// Results of a translation.
inline constexpr int32_t ESC_SYNTAX = -155;         // syntax, second call, bad GUID
inline constexpr int32_t ESC_NO_ROOM = -168;        // the translation does not fit
inline constexpr int32_t ESC_UNKNOWN_FN = -172;     // {fn name(...)} of no ODBC function
inline constexpr int32_t ESC_ARG_COUNT = -174;      // a function with another argument count
inline constexpr int32_t ESC_UNTERM_STRING = -175;  // a string the input ends in
inline constexpr int32_t ESC_UNTERM_QUOTED = -176;  // a delimited name the input ends in
inline constexpr int32_t ESC_PREMATURE_END = -177;  // the input ends inside a clause
inline constexpr int32_t ESC_CONVERT_TYPE = -178;   // CONVERT to no ODBC type of the table
inline constexpr int32_t ESC_BAD_START = -179;      // refused at the first token / bad unit
inline constexpr int32_t ESC_NOT_LITERAL = -180;    // a clause value that must be a string
inline constexpr int32_t ESC_FOREIGN = -191;        // a vendor clause of another vendor
inline constexpr int32_t ESC_NO_NAME = -192;        // {fn} or {call} without a name
inline constexpr int32_t ESC_TOO_DEEP = -235;       // more than 24 nested clauses
inline constexpr int32_t ESC_NO_DATABASE = -1;      // DATABASE() without a name provider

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
// ESC_SYNTAX unless the text is 32 hexadecimal digits and dashes.
int32_t EscGuidText(char* output, const char* input, int32_t length);

// The request service the statement runtime's text preparation calls
// (interp's RequestServiceTable::escape_translate).
int32_t EscTranslateService(int32_t* base, int32_t* pb, uint8_t* text, int32_t start,
                            int32_t capacity, int32_t* length, const uint8_t* work, int32_t count,
                            int32_t highest);
