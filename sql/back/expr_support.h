// What the files of the expression code share: node words and types, the
// value descriptor and the node's result place, the operand frames, and the
// kinds' entry points that the dispatcher (expr_code.cc) calls.
#pragma once

#include <cstdint>

#include "sql/back/builder_stacks.h"
#include "sql/back/expr_code.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace qbe {

inline int32_t& N(SqlCompileCtx* ctx, int32_t node, int32_t word) {
  return WsWord(ctx, node, word);
}
inline int32_t KindOf(SqlCompileCtx* ctx, int32_t node) {
  return N(ctx, node, EXN_KIND);
}

// A node's type: code, length, scale, variant (zeros without a descriptor).
struct Type {
  int32_t code = 0, length = 0, scale = 0, variant = 0;
};
Type TypeOf(SqlCompileCtx* ctx, int32_t node);
// The fraction digits the value routines take for a value of the type: -1
// for a float, 0 for a DATE and for an interval without seconds (whose
// descriptor keeps the default seconds precision), else the scale.
int32_t ValueScale(const Type& t);
inline int32_t ClassOf(SqlCompileCtx* ctx, int32_t node) {
  return N(ctx, node, EXN_TYPE_CLASS);
}
inline bool Datetime(int32_t cls) {
  return cls == 10 || cls == 11 || cls == 12;
}
inline bool Interval(int32_t cls) {
  return cls == 26 || cls == 27;
}
// The collation a string function compares by: the node's, 0 for the
// built-in ones.
inline int32_t CollationOf(SqlCompileCtx* ctx, int32_t node) {
  int32_t id = N(ctx, node, EXN_COLLATION);
  return id == 136 || id == 138 || id == 140 ? 0 : id;
}

inline QueryBlockFrame& Frame(SqlCompileCtx* ctx) {
  return Qbe(ctx)->query;
}
inline int32_t Mode(SqlCompileCtx* ctx) {
  return Frame(ctx).eval_mode;
}
inline QbeValue& Value(SqlCompileCtx* ctx) {
  return Qbe(ctx)->value;
}

// Frames: the node again at a later resume point, an operand from its start.
inline void Again(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  TravPush(ctx, kQbeRoutineExpression, resume, node);
}
inline void Operand(SqlCompileCtx* ctx, int32_t node) {
  TravPush(ctx, kQbeRoutineExpression, kResumeFirst, node);
}

// The node's place (words 16 to 18) when it has one.
bool HasPlace(SqlCompileCtx* ctx, int32_t node);
QbeValue PlaceValue(SqlCompileCtx* ctx, int32_t node);
// The result-place rule: the node's place, or a new one (the target's row
// area under target kind 4, else storage of the type's length with a length
// field for the varying types). The descriptor names it (flag 0).
QbeValue Place(SqlCompileCtx* ctx, int32_t node);
// A new place of the type, not recorded in any node.
QbeValue NewPlace(SqlCompileCtx* ctx, const Type& t);
// The descriptor into the node's words 16 to 18.
void Record(SqlCompileCtx* ctx, int32_t node);
// Modes 0 and 10 at the first visit: the node's place is all there is to
// do (0), or its place is the value (10). True when the node is done.
bool PlaceOnlyDone(SqlCompileCtx* ctx, int32_t node);
// The two-operand pattern up to resume 27: the first operand's frame, its
// value kept on the operand stack while the second's runs, then true with
// both values there (the first in *a).
bool OperandsInTurn(SqlCompileCtx* ctx, int32_t node, int32_t resume, QbeValue* a, QbeValue* b);

// A value without a length field gets its declared length as an integer
// constant, to stand as one.
int32_t LengthFieldOf(SqlCompileCtx* ctx, const QbeValue& v);

// A one-character trim value of blanks, in storage of its own.
QbeValue Blank(SqlCompileCtx* ctx, bool wide);
// A fixed character value (CHAR, national CHAR) read as the varying value
// its characters make without the trailing blanks that pad it: moved into
// a varying work place of its length and trimmed there.
QbeValue TrimmedFixed(SqlCompileCtx* ctx, const QbeValue& v, bool wide);
// Whether the value of `node` leaves its padding behind where it meets a
// varying value of type code `varying` (8, national 35): a CHAR (national
// CHAR) value that is not a literal, whose trailing blanks only pad it (a
// literal's blanks are the ones written).
bool PaddedFixed(SqlCompileCtx* ctx, int32_t node, int32_t varying);
// The trailing blanks of the varying value in place `v` cut off, its
// length field shortened.
void DropTrailingBlanks(SqlCompileCtx* ctx, const QbeValue& v, bool wide);

// The shared null value (its bytes 255 in the image).
QbeValue NullValue(SqlCompileCtx* ctx);
bool IsNullValue(const QbeValue& v);
// A null fill over a place and its length field.
void FillNull(SqlCompileCtx* ctx, const QbeValue& place, const Type& t);

// A condition branch: the operand of instruction `at` jumps to the true
// label when the sense is set, else to the false label.
void BranchTo(SqlCompileCtx* ctx, int32_t at, int32_t operand);

// The collation whose table a value is read through: that of the collation
// conversion (kind 100) the node is, 0 for any other node and for a column
// the conversion passes over (ComparedAsStored).
int32_t TranslationOf(SqlCompileCtx* ctx, int32_t node);

[[noreturn]] void KindError(SqlCompileCtx* ctx);

// Kinds, by file.
void Arithmetic(SqlCompileCtx* ctx, int32_t node, int32_t resume);       // 1-4
void Concatenation(SqlCompileCtx* ctx, int32_t node, int32_t resume);    // 5
void Negation(SqlCompileCtx* ctx, int32_t node, int32_t resume);         // 7
void Comparison(SqlCompileCtx* ctx, int32_t node, int32_t resume);       // 10-15
void Conjunction(SqlCompileCtx* ctx, int32_t node, int32_t resume);      // 8, 9
void NullTest(SqlCompileCtx* ctx, int32_t node, int32_t resume);         // 23
void Exists(SqlCompileCtx* ctx, int32_t node, int32_t resume);           // 22
void Subquery(SqlCompileCtx* ctx, int32_t node, int32_t resume);         // 26
void Like(SqlCompileCtx* ctx, int32_t node, int32_t resume);             // 21
void Literal(SqlCompileCtx* ctx, int32_t node, int32_t resume);          // 29
void ColumnRef(SqlCompileCtx* ctx, int32_t node, int32_t resume);        // 27
void Parameter(SqlCompileCtx* ctx, int32_t node, int32_t resume);        // 30
void SpecialRegister(SqlCompileCtx* ctx, int32_t node, int32_t resume);  // 31
void NullLiteral(SqlCompileCtx* ctx, int32_t node, int32_t resume);      // 32
void Standing(SqlCompileCtx* ctx, int32_t node, int32_t resume);         // 34
void Case(SqlCompileCtx* ctx, int32_t node, int32_t resume);             // 36
void When(SqlCompileCtx* ctx, int32_t node, int32_t resume);             // 37
void Collation(SqlCompileCtx* ctx, int32_t node, int32_t resume);        // 100
void Conversion(SqlCompileCtx* ctx, int32_t node, int32_t resume);       // 35
void Store(SqlCompileCtx* ctx, int32_t node, int32_t resume);            // 0
void RoutineCall(SqlCompileCtx* ctx, int32_t node, int32_t resume);      // 98
void SetFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume);      // 16-20
// A set function's accumulator (placed when it has none): its offset, and
// as its length every byte it takes (value, length field, row counter).
QbeValue SetFunctionAccumulator(SqlCompileCtx* ctx, int32_t node);
void StringFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume);   // 43, 44, 49-52, 63
void CurrentValue(SqlCompileCtx* ctx, int32_t node, int32_t resume);     // 38-40, 75
void NumericFunction(SqlCompileCtx* ctx, int32_t node, int32_t resume);  // 64-70, 80-95
void CharFunction(SqlCompileCtx* ctx, int32_t node,
                  int32_t resume);  // 41, 42, 48, 53, 61, 71-74, 76, 77
void Extract(SqlCompileCtx* ctx, int32_t node, int32_t resume);  // 62

}  // namespace qbe
