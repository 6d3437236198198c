// Level-2 search condition rows: the simple predicates of a domain's CHECK
// (and of a table's, below), stored one a row (connective, operator code, value) so that a value
// can be tested without the SQL compiler. The adapter turns the emitter's position and node kinds
// into the row's codes; DDLv2Cond checks, numbers and writes the row while the user's dictionary
// work records conditions for the object.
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

// The row's operator (1-10 of EQ NE LT LE GE GT L4 N4 L5 N5) of a predicate
// held complemented (a domain's or table's CHECK, built under NOT): node
// kind 10-15 or 21 with the LIKE's NOT flag and LIKE4 flag; any other kind
// gives `argument`.
int32_t QrComplementedOperator(int32_t negated, int32_t kind, int32_t argument);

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

// The row's operator (1-12 of EQ NE LT LE GE GT L4 N4 L5 N5 NU NN) of a
// predicate as written (a view's WHERE, a table's CHECK); 0 for none.
int32_t QrLevel2Operator(const QrPredicate& p);

// A table's check constraint `check_id` on table `table_id` as condition
// rows of the second form (DDInsLv2Cond2: the column's number as the first
// integer, 0 the second): its condition `condition`, held as
// the condition a row breaking the check meets, in the normal form a
// domain's takes, each test turned back, so that the rows read as a
// domain's do (a row joined by AND starts a clause, one joined by OR is
// another way for it to hold). A condition that is no such form, names USER, compares a value
// longer than a row holds or a column the table lacks gets no row at all:
// the record interface refuses writes it cannot test. 0, or the
// dictionary's status.
int32_t DDTableCheckLevel2Rows(SqlCompileCtx* ctx, int32_t check_id, int32_t table_id,
                               int32_t condition);
