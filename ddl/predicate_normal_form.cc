// qrcel2: two passes over the traversal stack. The first tests the shape:
// conditions (AND, OR, comparisons, LIKE, null tests) over operands that
// are a column and a constant; the second builds the normal form bottom up,
// each simple predicate a one-cell list, each AND or OR the append or the
// product of its operands' lists as the form asks. A LIKE's key range (the
// AND the grammar puts beside a LIKE with a literal prefix) stands for its
// LIKE. The emitters walk the result.
#include "ddl/predicate_normal_form.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ddl/definition_nodes.h"
#include "ddl/tree_reader.h"
#include "platform/error_numbers.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"

namespace {

constexpr const char* kReducer = "QRT: qrcel2";
constexpr int32_t kContinue = 1;
constexpr int32_t kCondition = 1;  // a place where a condition stands
constexpr int32_t kOperand = 2;    // an operand of a predicate
constexpr int32_t kSigned = 3;     // an operand under a sign
constexpr int32_t kCombine = 4;    // an AND or OR after its operands

bool IsColumn(int32_t kind) {
  return kind == kExprColumnRef || kind == kExprValueOfDomain;
}
bool IsConstant(int32_t kind) {
  return kind == kExprLiteral || kind == kExprUserValue;
}

// The node a wrapper stands for.
int32_t Through(const ddl::TreeReader& r, int32_t node) {
  for (int32_t steps = 0; node != 0 && steps < 64 && r.Kind(node) == kExprWrapper; ++steps) {
    node = r.Expr(node)[EXN_OPERAND1];
  }
  return node;
}
int32_t KindThrough(const ddl::TreeReader& r, int32_t node) {
  node = Through(r, node);
  return node == 0 ? 0 : r.Kind(node);
}

// The node a condition place holds, a key range read as its LIKE.
int32_t Predicate(const ddl::TreeReader& r, int32_t node) {
  const int32_t kind = r.Kind(node);
  if ((kind == kExprAnd || kind == kExprOr) && r.Expr(node)[EXW_KEY_RANGE_LIKE] != 0) {
    return r.Expr(node)[EXW_KEY_RANGE_LIKE];
  }
  return node;
}

// A condition node reached twice is a damaged tree (the grammar shares
// operands, never conditions): not simple, so the building pass never meets
// a cycle. An operand reached twice is taken once.
bool ShapeIsSimple(SqlCompileCtx* ctx, const ddl::TreeReader& r, int32_t root) {
  ddl::DepthGuard guard(ctx);
  ddl::NodeMarks marks(ctx);
  SqlTravStack& t = ctx->trav;
  auto push = [&](int32_t place, int32_t node) { TravPushOn(t, ctx, kContinue, place, node); };
  TravPushOn(t, ctx, kTravEndOfWalk, 0, 0);
  push(kCondition, root);
  for (;;) {
    const TravFrame f = TravPopFrom(t);
    if (f.routine == kTravEndOfWalk) return true;
    if (f.node == 0) return false;
    if (!marks.Mark(f.node)) {
      if (f.resume == kCondition) return false;
      continue;
    }
    if (f.resume != kCondition) {
      switch (r.Kind(f.node)) {
        case kExprPlusSign:
        case kExprMinusSign:
          push(kSigned, r.Expr(f.node)[EXN_OPERAND1]);
          continue;
        case kExprWrapper:
          push(f.resume, r.Expr(f.node)[EXN_OPERAND1]);
          continue;
        case kExprColumnRef:
        case kExprValueOfDomain:
          if (f.resume == kSigned) return false;
          continue;
        case kExprLiteral:
        case kExprUserValue:
          continue;
        default:
          return false;
      }
    }
    const int32_t node = Predicate(r, f.node);
    const int32_t* n = r.Expr(node);
    switch (n[EXN_KIND]) {
      case kExprAnd:
      case kExprOr:
        push(kCondition, n[EXN_OPERAND2]);
        push(kCondition, n[EXN_OPERAND1]);
        continue;
      case kExprEq:
      case kExprNe:
      case kExprLt:
      case kExprGt:
      case kExprLe:
      case kExprGe: {
        const int32_t ka = KindThrough(r, n[EXN_OPERAND1]);
        const int32_t kb = KindThrough(r, n[EXN_OPERAND2]);
        if ((IsColumn(ka) && IsColumn(kb)) || (IsConstant(ka) && IsConstant(kb))) return false;
        // A predicate is a column's test: without a column on either side
        // (a sign over a constant beside a constant) there is none to keep.
        if (!IsColumn(ka) && !IsColumn(kb)) return false;
        if (kb == kExprNull) {
          // A null test; a NULL written as the operand is a comparison
          // with the null value (unknown), which no row can hold.
          if (!IsColumn(ka) || r.Expr(Through(r, n[EXN_OPERAND2]))[EXN_NULL_WRITTEN] != 0) {
            return false;
          }
          continue;
        }
        push(kOperand, n[EXN_OPERAND2]);
        push(kOperand, n[EXN_OPERAND1]);
        continue;
      }
      case kExprLike:
      case kExprIsNull:
        if (!IsColumn(KindThrough(r, n[EXN_OPERAND1]))) return false;
        // A LIKE is kept as its pattern's text and its flags: a pattern
        // that is no literal has no text, and an escape character has no
        // place in the row.
        if (n[EXN_KIND] == kExprLike &&
            (!IsConstant(KindThrough(r, n[EXW_LIKE_PATTERN])) || n[EXW_LIKE_ESCAPE] != 0)) {
          return false;
        }
        continue;
      default:
        return false;
    }
  }
}

// The second pass; 0 when the form grows too large.
int32_t Build(SqlCompileCtx* ctx, const ddl::TreeReader& r, QrtCellPool* pool, int32_t* head,
              int32_t root, int32_t form) {
  ddl::DepthGuard guard(ctx);
  SqlTravStack& t = ctx->trav;
  qrcinit(pool);
  ctx->qrt_count = 0;
  TravPushOn(t, ctx, kTravEndOfWalk, 0, 0);
  TravPushOn(t, ctx, kContinue, kCondition, root);
  for (;;) {
    const TravFrame f = TravPopFrom(t);
    if (f.routine == kTravEndOfWalk) {
      *head = qrspop(ctx);
      return 1;
    }
    const int32_t node = Predicate(r, f.node);
    const int32_t* n = r.Expr(node);
    const int32_t kind = n[EXN_KIND];
    if (kind == kExprAnd || kind == kExprOr) {
      if (f.resume != kCombine) {
        TravPushOn(t, ctx, kContinue, kCombine, node);
        TravPushOn(t, ctx, kContinue, kCondition, n[EXN_OPERAND2]);
        TravPushOn(t, ctx, kContinue, kCondition, n[EXN_OPERAND1]);
        continue;
      }
      const int32_t second = qrspop(ctx);
      const int32_t first = qrspop(ctx);
      const bool product = (kind == kExprAnd) == (form != kFormConjunctionOfDisjunctions);
      const int32_t result =
          product ? qrcross(pool, first, second) : qrcappend(pool, first, second);
      if (result < 0) return 0;
      qrspush(ctx, result);
      if (pool->in_use >= kQrtCellsInUse) return 0;
      continue;
    }
    if ((kind >= kExprEq && kind <= kExprGe) || kind == kExprLike || kind == kExprIsNull) {
      const int32_t cell = qrcalloc(pool);
      if (cell < 0) return 0;
      if (ctx->qrt_count >= kQrtPending) return 0;
      pool->cells[cell].node = node;
      qrspush(ctx, cell);
      continue;
    }
    qcinterr(ctx, kReducer, ERR_EXPRESSION_KIND_NOT_EXPECTED);
  }
}

bool PredicateNormalFormValid(int32_t cell) {
  return cell >= 0 && cell < kQrtCells;
}

// Every predicate of the normal form to the writer; the writer's first
// status other than 0.
int32_t Emit(SqlCompileCtx* ctx, void* arguments, QrtCellPool* pool, int32_t head,
             QrPredicateWriter writer, bool view) {
  const ddl::TreeReader r(ctx, "QRT: qrpred");
  for (int32_t list = head, ls = 0; PredicateNormalFormValid(list) && ls < kQrtCells;
       list = pool->cells[list].next_list, ++ls) {
    int32_t position = 8;
    for (int32_t m = list, ms = 0; PredicateNormalFormValid(m) && ms < kQrtCells;
         m = pool->cells[m].next_member, ++ms, position = 9) {
      const int32_t node = pool->cells[m].node;
      const int32_t* n = r.Expr(node);
      QrPredicate p;
      p.position = position;
      p.op = n[EXN_KIND];
      QrLiteralText literal;
      int32_t column = Through(r, n[EXN_OPERAND1]);
      if (p.op == 21) {
        p.negated = n[EXN_OPERAND2];
        p.argument = n[EXW_LIKE_FOUR];
        qrlittxt(ctx, n[EXW_LIKE_PATTERN], &literal);
      } else if (p.op == 23) {
        p.op = n[EXN_OPERAND2] != 0 ? 11 : 10;
        literal.length = -1;
      } else if (IsColumn(KindThrough(r, n[EXN_OPERAND1]))) {
        qrlittxt(ctx, n[EXN_OPERAND2], &literal);
      } else {
        // The literal first: the comparison turned round.
        static constexpr int32_t kMirror[] = {10, 11, 13, 12, 15, 14};
        p.op = kMirror[p.op - 10];
        column = Through(r, n[EXN_OPERAND2]);
        qrlittxt(ctx, n[EXN_OPERAND1], &literal);
      }
      p.length = literal.length;
      p.value = literal.text;
      p.column_node = column;
      if (view && column != 0 && r.Kind(column) == kExprColumnRef) {
        const int32_t ref = r.Expr(column)[EXN_TABLE_REF];
        if (ref > 0) p.table_id = r.Record(ref, kTableRefWords)[TRF_TABLE_ID];
        p.column_id = r.Expr(column)[EXN_COLUMN_ID];
      }
      const int32_t status = writer(ctx, arguments, p);
      if (status != 0) return status;
    }
  }
  return 0;
}

}  // namespace

int32_t qrcel2(SqlCompileCtx* ctx, QrtCellPool* pool, int32_t* head, int32_t root, int32_t form) {
  const ddl::TreeReader r(ctx, kReducer);
  *head = -1;
  if (root == 0 || !ShapeIsSimple(ctx, r, root)) return 0;
  return Build(ctx, r, pool, head, root, form);
}

void qrspush(SqlCompileCtx* ctx, int32_t value) {
  if (ctx->qrt_count < 0 || ctx->qrt_count >= kQrtStackSlots)
    qcinterr(ctx, "QRT: qrspush", ERR_INTERNAL_ERROR_QRSPUSH);
  ctx->qrt_stack[ctx->qrt_count++] = value;
}

int32_t qrspop(SqlCompileCtx* ctx) {
  if (ctx->qrt_count <= 0 || ctx->qrt_count > kQrtStackSlots)
    qcinterr(ctx, "QRT: qrspop", ERR_INTERNAL_ERROR_QRSPUSH);
  return ctx->qrt_stack[--ctx->qrt_count];
}

void qrdompred(SqlCompileCtx* ctx, int32_t* status, void* arguments, QrtCellPool* pool,
               int32_t head, QrPredicateWriter writer) {
  *status = Emit(ctx, arguments, pool, head, writer, false);
  if (*status < 0) qcfatal(ctx, *status);
}

void qrvwpred(SqlCompileCtx* ctx, int32_t* status, void* arguments, QrtCellPool* pool, int32_t head,
              QrPredicateWriter writer) {
  *status = Emit(ctx, arguments, pool, head, writer, true);
}

void qrlittxt(SqlCompileCtx* ctx, int32_t node, QrLiteralText* out) {
  const ddl::TreeReader r(ctx, "QRT: qrlittxt");
  int32_t minus = 0;
  for (int32_t steps = 0; node != 0 && steps < 256; ++steps) {
    const int32_t kind = r.Kind(node);
    if (kind != kExprPlusSign && kind != kExprMinusSign && kind != kExprWrapper) break;
    if (kind == kExprMinusSign) ++minus;
    node = r.Expr(node)[EXN_OPERAND1];
  }
  out->length = 0;
  out->text[0] = 0;
  if (node == 0) return;
  const int32_t* n = r.Expr(node);
  if (n[EXN_KIND] == kExprUserValue) {
    out->length = -2;
    return;
  }
  if (n[EXN_KIND] == kExprNull) {
    out->length = -1;
    return;
  }
  std::string_view text = r.Counted(n[EXN_OPERAND1]);
  // The sign the grammar folded into a number's text counts with the signs
  // in front of it.
  if (n[EXN_KIND] == kExprLiteral && n[EXN_LITERAL_TYPE] >= 1 && n[EXN_LITERAL_TYPE] <= 3 &&
      !text.empty() && (text[0] == '-' || text[0] == '+')) {
    if (text[0] == '-') ++minus;
    text.remove_prefix(1);
  }
  std::string value = minus % 2 != 0 ? "-" : "";
  value.append(text.data(), text.size());
  if (value.size() > 64 && n[EXN_OPERAND2] != 0) value.resize(64);
  value.resize(std::min(value.size(), sizeof out->text - 1));
  std::memcpy(out->text, value.data(), value.size());
  out->text[value.size()] = 0;
  out->length = static_cast<int32_t>(value.size());
}
