// The predicate normal form of a domain's CHECK or a view's WHERE condition:
// qrcel2 reduces the condition to a list of lists of simple predicates (a
// column compared with a literal or USER, a LIKE of a column with a literal
// pattern and no escape, a null test of a column), kept in a cell pool, with
// the QRT work stack of the compile context for partial results; the
// emitters walk the normal form and hand each predicate with its literal to
// the executor's dictionary writer, so that a value or row can be tested
// without compiling the condition.
#pragma once

#include <cstdint>

#include "ddl/cell_pool.h"

struct SqlCompileCtx;

// Form flags of qrcel2: 0 member lists are disjunctions joined by AND (a
// view's condition); any other value member lists are conjunctions joined
// by OR (a domain's, flag 2).
constexpr int32_t kFormConjunctionOfDisjunctions = 0;
constexpr int32_t kFormDisjunctionOfConjunctions = 2;
// Most partial results the reducer keeps pending, and most cells in use.
constexpr int32_t kQrtPending = 20;
constexpr int32_t kQrtCellsInUse = 200;

// qrcel2: 1 and the normal form's head in *head, or 0 when the condition is
// not simple or too large (nothing is reported). A node other than AND, OR
// or a simple predicate in the building pass is internal error -19207.
int32_t qrcel2(SqlCompileCtx* ctx, QrtCellPool* pool, int32_t* head, int32_t root, int32_t form);

// qrspush and qrspop: the QRT work stack of the compile context. A pop of
// the empty stack (and a push on the full one) is internal error -19243.
void qrspush(SqlCompileCtx* ctx, int32_t value);
int32_t qrspop(SqlCompileCtx* ctx);

// One simple predicate as the emitters hand it on.
struct QrPredicate {
  int32_t position = 8;  // 8 the first member of a list, 9 a following one
  int32_t op = 0;        // 10-15 the comparison with the column first, 21 LIKE
  int32_t negated = 0;   // LIKE: NOT LIKE
  int32_t argument = 0;  // LIKE: its word 24 (the LIKE4 form)
  int32_t length = 0;    // the literal's bytes; -1 the null value, -2 USER
  const char* value = "";
  int32_t table_id = 0;  // a view's column: its table and column
  int32_t column_id = 0;
  int32_t column_node = 0;  // the column's reference (its name at operand 1)
};
// The executor's dictionary writer: 0 written, positive a refusal the
// executor reports, negative a failure.
using QrPredicateWriter = int32_t (*)(SqlCompileCtx* ctx, void* arguments, const QrPredicate& p);

// qrdompred: a domain's predicates (the column is its VALUE); stops at a
// positive status, which *status receives; a negative one is fatal.
void qrdompred(SqlCompileCtx* ctx, int32_t* status, void* arguments, QrtCellPool* pool,
               int32_t head, QrPredicateWriter writer);
// qrvwpred: a view's predicates, with the columns' table and column
// identifiers; stops at any status but 0, which *status receives.
void qrvwpred(SqlCompileCtx* ctx, int32_t* status, void* arguments, QrtCellPool* pool, int32_t head,
              QrPredicateWriter writer);

// qrlittxt: the literal of a predicate: signs in front of it folded into
// its text; USER -2 and the null value -1 as its length. A text longer than
// 64 bytes is cut to 64 when the literal's word 23 is set, else kept whole.
struct QrLiteralText {
  int32_t length = 0;
  char text[15008];
};
void qrlittxt(SqlCompileCtx* ctx, int32_t node, QrLiteralText* out);
