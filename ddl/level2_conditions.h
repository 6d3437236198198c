// Level-2 search condition rows: the simple predicates of a domain's CHECK,
// stored one a row (connective, operator code, value) so that a value can
// be tested without the SQL compiler. The adapter turns the emitter's
// position and node kinds into the row's codes; DDLv2Cond checks, numbers
// and writes the row while the user's dictionary work records conditions
// for the object.
#pragma once

#include <cstdint>

#include "ddl/predicate_normal_form.h"

struct SqlCompileCtx;

// Dictionary work block words of the recording (DDUCOM).
constexpr int32_t DDUCOM_LV2_OBJECT = 130;     // the object whose conditions are recorded
constexpr int32_t DDUCOM_LV2_RECORDING = 131;  // 1 while recording
constexpr int32_t DDUCOM_LV2_COUNTER = 132;    // the last condition number given

// Statuses of DDLv2Cond.
constexpr int32_t kLv2Recorded = 0;
constexpr int32_t kLv2Exists = 1;
constexpr int32_t kLv2NotRecording = 3;
constexpr int32_t kLv2BadCode = 4;
constexpr int32_t kLv2BadLength = 5;

// DDLv2Cond (pb: status, USR): one condition row of object `id`:
// connective 1 AND, 2 OR; operator 1-10 of EQ NE LT LE GE GT L4 N4 L5 N5;
// the value's length (-2 USER, -1 a null test: operator 1 becomes NU,
// another NN) and text. Statuses above; -19075 without a work block,
// -19089 for an object other than the one being recorded.
void DDLv2Cond(int32_t* base, int32_t* pb, int32_t id, int32_t connective, int32_t op,
               int32_t length, const char* value);
// Starts and ends the recording of object `id`'s conditions in the user's
// work block (pb: status, USR; -19075 without a work block).
void DDLv2CondBegin(int32_t* base, int32_t* pb, int32_t id);
void DDLv2CondEnd(int32_t* base, int32_t* pb);

// The adapter: the emitter's position code (8 AND, 9 OR), the negation
// flag and node kind of the predicate and its argument (LIKE's LIKE4 flag)
// as the row's connective and operator; a status 3 (not recording) is 0.
// The predicates are a domain's CHECK as held (complemented): each row is
// turned back to the test as written, a LIKE's NOT flag as a comparison.
void qrlv2cond(SqlCompileCtx* ctx, int32_t* status, int32_t id, int32_t position, int32_t negated,
               int32_t kind, int32_t argument, int32_t length, const char* value);
// The adapter as the domain emitter's writer; `arguments` points at the
// object identifier.
int32_t QrLevel2Writer(SqlCompileCtx* ctx, void* arguments, const QrPredicate& p);
