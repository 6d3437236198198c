// Large-object transfer: function code 115 writes a piece of a large-object
// parameter of a prepared statement, code 116 (DSGetLob3) reads a piece of
// the object a value of a statement's result column names. Request words
// (numbered from 1): 4 the session, 5 the statement, 6 (out) the reply's
// words after word 6, 8 the request's words after word 5 less one (14 plus
// its data or room words), 9-10, 12-13 and 14-15 64-bit values high word
// first, 16 the parameter or column (from 1), 17-19 the object's
// identifier, the piece's bytes from word 20.
//   115: 9-10 the object's length, 12-13 the piece's first position (from
//        1), 14-15 the piece's length; the first piece (position 1) makes
//        the object and answers its identifier in 17-19, a later one names
//        it there and continues where the last one ended.
//   116: 9-10 the first position wanted, 12-13 the bytes wanted (cut to the
//        request's room) in, the wanted bytes still to come out; 14 (out)
//        0, 15 (out) the bytes of this reply.
// After a failure word 6 is 14 and no data is sent (116: 12-13 are 0); a
// request shorter than 19 words is -16183 with word 6 0.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// `block` is the request from word 1, `words` the words received, `usr`
// the session the dispatcher found.
void DSPutLob3(int32_t* base, int32_t* block, int32_t words, int32_t usr);
void DSGetLob3(int32_t* base, int32_t* block, int32_t words, int32_t usr);

// A piece read serves only an object the statement delivered: every row
// handed to the client passes here, its large-object columns' identifiers
// noted for the statement and for its session `usr` (kernel/lob_checks.h).
// The statement's output fields as they stand now:
void NoteDeliveredObjects(int32_t* base, int32_t usr, int32_t stm);
// `rows` rows of `row_words` words each laid out by DSMoveRowAt from word
// `at` of `area` (an array execution's reply, whose earlier sets' runs
// ended before the later ones ran).
void NoteDeliveredRows(int32_t* base, int32_t usr, int32_t stm, const int32_t* area, int32_t at,
                       int32_t row_words, int32_t rows);
// Whether the large-object parameters the statement holds now (its input
// fields, as DSMoveParams fills them) name only objects the session `usr`
// was handed or wrote: 0, or ERR_LOB_NOT_FOUND_NO_EXTENT (-19115) for the first that
// names another. A null or empty locator names none.
int32_t CheckParameterObjects(int32_t* base, int32_t usr, int32_t stm);
