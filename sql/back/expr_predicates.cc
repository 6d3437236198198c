// Predicates: comparisons (branches of a condition, search conditions of the
// accessed table, key values for positioning), AND and OR over the saved
// condition triples, null tests, LIKE, and the subqueries that EXISTS tests
// and a scalar subquery gives. A condition jumps to the true label when its
// sense is set and it holds, to the false label when the sense is clear and
// it does not hold, and otherwise falls through.
#include <algorithm>
#include <iterator>
#include <utility>

#include "du/pattern_programs.h"
#include "platform/error_numbers.h"
#include "sql/back/expr_support.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/expression_kinds.h"

namespace qbe {
namespace {

// Comparison codes of the interpreter by kind 10 to 15 (=, <>, <, >, <=, >=).
constexpr int32_t kCompareCode[] = {1, 6, 5, 4, 3, 2};
constexpr int32_t kLikeMatches = 1;
constexpr int32_t kLikeFails = 2;

int32_t Mirror(int32_t kind) {
  switch (kind) {
    case kExprLt:
      return 13;
    case kExprGt:
      return 12;
    case kExprLe:
      return 15;
    case kExprGe:
      return 14;
    default:
      return kind;
  }
}

// Whether the node is a column of the table the current table level reads.
bool ColumnOfAccessedTable(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0 || KindOf(ctx, node) != kExprColumnRef) return false;
  int32_t table = Qbe(ctx)->table.table_ref;
  return table != 0 && N(ctx, node, EXN_TABLE_REF) == table;
}

// Whether comparison code c (1 =, 6 <>, 5 <, 4 >, 3 <=, 2 >=) holds for a
// first value below (`less`) or above the second.
bool HoldsFor(int32_t c, bool less) {
  return c == 6 || (less ? (c == 5 || c == 3) : (c == 4 || c == 2));
}

// National values whose lengths count, in the order of their keys: the
// blank-extended compare decides, and between values equal that way (one
// is the other with trailing blanks) the lengths do, under the same
// operator.
void NationalByLength(SqlCompileCtx* ctx, int32_t c, QbeValue a, QbeValue b) {
  const bool on_true = Frame(ctx).sense != 0;
  a.length_field = LengthFieldOf(ctx, a);
  b.length_field = LengthFieldOf(ctx, b);
  const int32_t outcome[2] = {qblabnew(ctx), qblabnew(ctx)}, end = qblabnew(ctx);
  for (int32_t k = 0; k < 2; ++k) {
    qbfixup(ctx, outcome[k],
            qbemit(ctx, kOpCUT, k == 0 ? 5 : 4, a.offset, a.length, a.length_field, b.offset,
                   b.length, b.length_field, 0),
            8);
  }
  BranchTo(ctx,
           qbemit(ctx, on_true ? kOpCNT : kOpCNF, c, a.length_field, QbeLengthFieldDigits(a.length),
                  b.length_field, QbeLengthFieldDigits(b.length), 0),
           6);
  qbfixup(ctx, end, qbemit2(ctx, kOpJMP, 0), 1);
  for (int32_t k = 0; k < 2; ++k) {
    qblabset(ctx, outcome[k], qbcodepos(ctx));
    // The outcome leaves for the condition's label where the sense asks.
    const bool holds = HoldsFor(c, k == 0);
    qbfixup(ctx,
            on_true == holds ? (on_true ? Frame(ctx).true_label : Frame(ctx).false_label) : end,
            qbemit2(ctx, kOpJMP, 0), 1);
  }
  qblabset(ctx, end, qbcodepos(ctx));
}

// The branching compare of a (first operand, of type code `code`) with b;
// `exact` compares characters by their lengths too (trailing blanks count).
void BranchingCompare(SqlCompileCtx* ctx, int32_t kind, int32_t code, QbeValue a, QbeValue b,
                      bool exact) {
  bool on_true = Frame(ctx).sense != 0;
  int32_t c = kCompareCode[kind - kExprEq];
  if ((code == 4 || code == 8) && exact) code = 30;
  if ((code == 34 || code == 35) && exact) return NationalByLength(ctx, c, a, b);
  switch (code) {
    case 4:
    case 8:
      BranchTo(ctx,
               qbemit(ctx, on_true ? kOpCCT : kOpCCF, c, a.offset, a.length, b.offset, b.length, 0),
               6);
      return;
    case 29:
    case 30:
    case 34:
    case 35: {
      bool wide = code == 34 || code == 35;
      int32_t op = wide ? (on_true ? kOpCUT : kOpCUF) : (on_true ? kOpCPT : kOpCPF);
      a.length_field = LengthFieldOf(ctx, a);
      b.length_field = LengthFieldOf(ctx, b);
      BranchTo(ctx,
               qbemit(ctx, op, c, a.offset, a.length, a.length_field, b.offset, b.length,
                      b.length_field, 0),
               8);
      return;
    }
    default:
      BranchTo(ctx,
               qbemit(ctx, on_true ? kOpCNT : kOpCNF, c, a.offset, a.length, b.offset, b.length, 0),
               6);
  }
}

// A varying character value's trailing blanks are its own, as its key
// holds its length: compared with another varying value or a literal, the
// lengths count (the unique check and a lookup by key see 't5' and 't5  '
// as two values, and so does every compare). A CHAR value's trailing
// blanks are padding: compared with a varying value it is read without
// them ('t5' in a CHAR(4) column equals the VARCHAR 't5', as a lookup of
// a VARCHAR key by it finds), and two CHAR values compare blank-extended.
// National values (35 varying, 34 fixed) alike.
struct CharacterCompare {
  bool exact = false;
  bool wide = false;
  bool trim[2] = {false, false};  // an operand that is a padded CHAR
};

// The bound of the key range a LIKE with a literal prefix stands beside:
// the prefix padded to the column's length with the lowest or the highest
// byte.
bool LikeRangeBound(SqlCompileCtx* ctx, int32_t node) {
  return KindOf(ctx, node) == kExprLiteral && N(ctx, node, EXN_KEY_RANGE_MARK) == 1;
}

CharacterCompare CompareOf(SqlCompileCtx* ctx, int32_t first, int32_t second) {
  const int32_t nodes[2] = {first, second};
  const int32_t codes[2] = {TypeOf(ctx, first).code, TypeOf(ctx, second).code};
  // Such a bound is compared blank-extended: counted by lengths, the
  // varying value that is the prefix itself ('a' LIKE 'a%', '' LIKE '%')
  // would be shorter than its low bound, and below it.
  if (LikeRangeBound(ctx, first) || LikeRangeBound(ctx, second)) return {};
  constexpr int32_t kVaryingAndFixed[2][2] = {{8, 4}, {35, 34}};
  CharacterCompare c;
  for (const auto& [varying, fixed] : kVaryingAndFixed) {
    if (codes[0] != varying && codes[1] != varying) continue;
    if ((codes[0] != varying && codes[0] != fixed) || (codes[1] != varying && codes[1] != fixed))
      continue;
    c.exact = true;
    c.wide = varying == 35;
    for (int32_t k = 0; k < 2; ++k) c.trim[k] = PaddedFixed(ctx, nodes[k], varying);
  }
  return c;
}

// Character, binary and national values: the key columns whose shorter
// place keeps only the leading part of a value.
bool IsStringCode(int32_t code) {
  return code == 4 || code == 8 || code == 29 || code == 30 || code == 34 || code == 35;
}

// The key column a holds only the leading part of b: the check that the
// whole of b matches waits until the key was used.
void RememberKeyCheck(SqlCompileCtx* ctx, int32_t code, const QbeValue& a, const QbeValue& b) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->key_check_count >= kQbeKeyChecks) qcinterr(ctx, "QBE: qbeexp", ERR_BUILDER_LABEL_UNSET);
  int32_t* k = w->key_checks[w->key_check_count++];
  const int32_t words[] = {Frame(ctx).level, code,     a.offset,       a.length_field,
                           a.length,         b.offset, b.length_field, b.length};
  std::copy(std::begin(words), std::end(words), k);
}

// A search condition on the accessed table: a compare of the column with a
// value that the optimizer tied to the table's access (word 25 set) becomes
// a key-range compare with the level's key descriptor; any other is marked
// as not used for the search (word 25 -1) and emits nothing.
void SearchCompare(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t code, QbeValue a,
                   QbeValue b) {
  int32_t column = N(ctx, node, EXN_OPERAND1);
  if (N(ctx, node, 25) != 1 || !ColumnOfAccessedTable(ctx, column)) {
    N(ctx, node, 25) = -1;
    return;
  }
  bool on_true = Frame(ctx).sense != 0;
  int32_t key = Qbe(ctx)->table.key_descriptor;
  int32_t c = kCompareCode[kind - kExprEq];
  if (a.flag == kValueDescendingKey) c = -c;
  if (KindOf(ctx, N(ctx, node, EXN_OPERAND2)) == kExprNull) {
    BranchTo(ctx, qbemit(ctx, on_true ? kOpSBT : kOpSBF, c, a.offset, b.offset, a.length, 0, key),
             5);
    return;
  }
  switch (code) {
    case 8:
      // A varying key is stored blank-filled, its length behind: compared
      // blank-extended, the values that differ from the bound only in
      // trailing blanks lie next to it. A strict bound is searched as the
      // one that takes them, so that the scan never passes them; the
      // level tests the row's value as its predicate does.
      if (c == 5) c = 3;
      if (c == 4) c = 2;
      if (c == -5) c = -3;
      if (c == -4) c = -2;
      [[fallthrough]];
    case 4:
    case 34:
    case 35: {
      bool wide = code == 34 || code == 35;
      int32_t op = wide ? (on_true ? kOpSUT : kOpSUF) : (on_true ? kOpSCT : kOpSCF);
      BranchTo(ctx, qbemit(ctx, op, c, a.offset, a.length, b.offset, b.length, 0, key), 6);
      return;
    }
    case 29:
    case 30:
      BranchTo(ctx,
               qbemit(ctx, on_true ? kOpSPT : kOpSPF, c, a.offset, a.length, LengthFieldOf(ctx, a),
                      b.offset, b.length, LengthFieldOf(ctx, b), 0, key),
               8);
      return;
    default:
      BranchTo(
          ctx,
          qbemit(ctx, on_true ? kOpSNT : kOpSNF, c, a.offset, a.length, b.offset, b.length, 0, key),
          6);
  }
}

}  // namespace

// Kinds 10 to 15.
void Comparison(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t kind = KindOf(ctx, node);
  if (resume == kResumeFirst) {
    int32_t mode = Mode(ctx);
    if ((mode == kEvalKeyMatch || mode == kEvalSearch) &&
        ColumnOfAccessedTable(ctx, N(ctx, node, EXN_OPERAND2))) {
      std::swap(N(ctx, node, EXN_OPERAND1), N(ctx, node, EXN_OPERAND2));
      N(ctx, node, EXN_KIND) = Mirror(kind);
    }
  }
  QbeValue a, b;
  if (!OperandsInTurn(ctx, node, resume, &a, &b)) return;
  int32_t first = N(ctx, node, EXN_OPERAND1);
  int32_t code = TypeOf(ctx, first).code;
  bool null_second = KindOf(ctx, N(ctx, node, EXN_OPERAND2)) == kExprNull;
  int32_t mode = Mode(ctx);
  if (mode == kEvalBranch || mode == kEvalGroupRow) {
    if (null_second) {
      bool on_true = Frame(ctx).sense != 0;
      BranchTo(ctx, qbemit(ctx, on_true ? kOpTVT : kOpTVF, kind == kExprEq ? 1 : 2, a.offset, 0),
               3);
    } else {
      const CharacterCompare c = CompareOf(ctx, first, N(ctx, node, EXN_OPERAND2));
      if (c.trim[0]) a = TrimmedFixed(ctx, a, c.wide);
      if (c.trim[1]) b = TrimmedFixed(ctx, b, c.wide);
      BranchingCompare(ctx, kind, code, a, b, c.exact);
    }
    return;
  }
  if (mode == kEvalSearch) {
    SearchCompare(ctx, node, kind, code, a, b);
    return;
  }
  // A key for positioning: the value moved into the key column's place.
  if (null_second || IsNullValue(b)) {
    qbemit4(ctx, kOpMVB, a.offset, NullValue(ctx).offset, 2);
    return;
  }
  // A padded CHAR value looks a varying key up without its padding.
  if (CompareOf(ctx, first, N(ctx, node, EXN_OPERAND2)).trim[1])
    b = TrimmedFixed(ctx, b, code == 35);
  QbeMoveByType(ctx, code, a.offset, a.length, a.length_field, b.offset, b.length, b.length_field);
  if (a.length < b.length && IsStringCode(code)) RememberKeyCheck(ctx, code, a, b);
}

// Kinds 8 (AND: both must hold) and 9 (OR: either may). The first operand
// is compiled with the sense that ends the test early (AND jumps away when
// it fails, OR when it holds) and a new label for the other outcome, bound
// behind it; the second operand in the condition the node was given.
void Conjunction(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  bool both = KindOf(ctx, node) == kExprAnd;
  QueryBlockFrame& f = Frame(ctx);
  switch (resume) {
    case kResumeFirst:
      // An OR whose truth falls through (sense 0) leaves on its first
      // operand's truth to a label of its own behind it: the given true
      // label may lie past the tests that follow it (a table level's
      // conjuncts share one, bound behind the last).
      if (!both && f.sense == 0 && Mode(ctx) == kEvalBranch) {
        QbeSaveCondition(ctx);
        f.true_label = qblabnew(ctx);
      }
      QbeSaveCondition(ctx);
      if (both) {
        f.sense = 0;
        f.true_label = qblabnew(ctx);
      } else {
        f.sense = 1;
        f.false_label = qblabnew(ctx);
      }
      Again(ctx, node, kResumeOperandDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND1));
      return;
    case kResumeOperandDone:
      qblabset(ctx, both ? f.true_label : f.false_label, qbcodepos(ctx));
      QbeRestoreCondition(ctx);
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, N(ctx, node, EXN_OPERAND2));
      return;
    case kResumeAllDone:
      if (both && (Mode(ctx) == kEvalBranch || Mode(ctx) == kEvalSearch) && f.true_label != 0) {
        qblabset(ctx, f.true_label, qbcodepos(ctx));
      }
      if (!both && f.sense == 0 && Mode(ctx) == kEvalBranch) {
        qblabset(ctx, f.true_label, qbcodepos(ctx));
        QbeRestoreCondition(ctx);
      }
      return;
    default:
      return;
  }
}

// Kind 23: the operand's null indicator tested (word 23 set: IS NOT NULL);
// a large object's is its length's first byte, behind the identifier.
void NullTest(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  if (resume == kResumeFirst) {
    Again(ctx, node, kResumeAllDone);
    Operand(ctx, N(ctx, node, EXN_OPERAND1));
    return;
  }
  if (resume != kResumeAllDone) return;
  bool on_true = Frame(ctx).sense != 0;
  int32_t mode = N(ctx, node, EXN_OPERAND2) != 0 ? 2 : 1;
  // The running value of a MIN or MAX read along a key (the optimizer's
  // wrapper over the function) is null until a value is fed: its count of
  // values is 0. Its accumulator is no null value before (MAX starts it at
  // the lowest bytes).
  const int32_t operand = N(ctx, node, EXN_OPERAND1);
  const int32_t function = KindOf(ctx, operand) == kExprWrapper ? N(ctx, operand, EXN_OPERAND1) : 0;
  if (function > 0 && N(ctx, function, EXN_SF_RUNNING) == operand) {
    BranchTo(
        ctx,
        qbemit(ctx, on_true ? kOpCNT : kOpCNF, mode == 1 ? 1 : 6,
               QbeSetFunctionCounter(ctx, function), kQbeCounterDigits, qbintcon(ctx, 0), 1, 0),
        6);
    return;
  }
  const int32_t at =
      QbeNullIndicator(TypeOf(ctx, N(ctx, node, EXN_OPERAND1)).code, Value(ctx).offset);
  BranchTo(ctx, qbemit(ctx, on_true ? kOpTVT : kOpTVF, mode, at, 0), 3);
}

// Kind 21: the pattern compiled into a block a storage word names (once for
// a constant pattern, on every run for any other), the value tested
// against it. LIKE4 (word 24 set) is LIKE without an escape: "%" and "_",
// as the record interface's L4 and L5 rows and searches read patterns.
void Like(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t value = N(ctx, node, EXN_OPERAND1);
  int32_t pattern = N(ctx, node, 25);
  int32_t escape = N(ctx, node, 26);
  switch (resume) {
    case kResumeFirst:
      Again(ctx, node, 34);
      Operand(ctx, value);
      return;
    case 34:
      qbgpush(ctx, Value(ctx));
      Again(ctx, node, escape != 0 ? 35 : kResumeAllDone);
      Operand(ctx, pattern);
      return;
    case 35:
      qbgpush(ctx, Value(ctx));
      Again(ctx, node, kResumeAllDone);
      Operand(ctx, escape);
      return;
    case kResumeAllDone:
      break;
    default:
      return;
  }
  QbeValue e{-1, -1, 0, 0, 0}, p, v;
  if (escape != 0) {
    e = Value(ctx);
    qbgpop(ctx, &p);
  } else {
    p = Value(ctx);
  }
  qbgpop(ctx, &v);
  bool wide = TypeOf(ctx, pattern).code == 34 || TypeOf(ctx, pattern).code == 35;
  int32_t word = qbworkword(ctx);
  int32_t mode = escape != 0 ? PAT_MODE_LIKE_ESCAPE : PAT_MODE_LIKE;
  bool constant =
      KindOf(ctx, pattern) == kExprLiteral && (escape == 0 || KindOf(ctx, escape) == kExprLiteral);
  int32_t compile = wide ? (constant ? kOpIMU : kOpRMU) : (constant ? kOpIMV : kOpRMV);
  int32_t escape_field = escape == 0 ? -1 : LengthFieldOf(ctx, e);
  // A value read through its collation's table is matched against the
  // pattern translated by the same table (its literal characters only, so
  // the wildcards and the escape stay what they are).
  int32_t translation = wide ? 0 : TranslationOf(ctx, value);
  qbemit(ctx, compile, mode, word, translation, p.offset, p.length, LengthFieldOf(ctx, p), e.offset,
         e.length, escape_field);
  bool on_true = Frame(ctx).sense != 0;
  int32_t test = N(ctx, node, EXN_OPERAND2) != 0 ? kLikeFails : kLikeMatches;
  int32_t code = TypeOf(ctx, value).code;
  int32_t op = code == 34 || code == 35 ? (on_true ? kOpMUT : kOpMUF) : (on_true ? kOpMVT : kOpMVF);
  BranchTo(ctx, qbemit(ctx, op, test, v.offset, v.length, v.length_field, word, 0), 6);
}

// Kind 26: a scalar subquery. Its query runs under frames of its own (a
// subquery's query-block frame of target kind 5) before the value is used;
// a subquery whose value has a place already gives that place.
void Subquery(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t query = N(ctx, node, EXN_OPERAND1);
  if (resume == kResumeFirst) {
    if (const QbeComputed* c = QbeComputedOf(Qbe(ctx), query); c != nullptr && c->truth == 0) {
      // Computed before the rows of its block. The node keeps the place,
      // so that what stands for it (an INSERT's value of the select item)
      // reads the value there, not a place of its own never written.
      Value(ctx) = QbeValue{c->offset, c->field, c->length, kValueConstant, 0};
      Record(ctx, node);
      return;
    }
    if (HasPlace(ctx, node)) {
      Value(ctx) = PlaceValue(ctx, node);
      Value(ctx).flag = kValueConstant;
      return;
    }
    Again(ctx, node, kResumeAllDone);
    int32_t false_label = Frame(ctx).false_label;
    qbspush(ctx);
    qbqpush(ctx);
    QueryBlockFrame& f = Frame(ctx);
    f.target_kind = kTargetOneValue;
    f.exit_label = false_label;
    f.second_label = qblabnew(ctx);
    TravPush(ctx, kQbeRoutineStatement, kResumeFirst, query);
    return;
  }
  if (resume != kResumeAllDone) return;
  QbeValue v{Frame(ctx).value_place[0], Frame(ctx).value_place[1], Frame(ctx).value_place[2],
             kValueConstant, 0};
  qbqpop(ctx);
  qbspop(ctx);
  Value(ctx) = v;
  Record(ctx, node);
}

// Kind 22: EXISTS. The subquery runs under a query-block frame of target
// kind 6 that leaves to the true label (word 23 set: NOT EXISTS, the false
// label); one computed before the rows of its block has its truth value in
// a flag.
void Exists(SqlCompileCtx* ctx, int32_t node, int32_t resume) {
  int32_t subquery = N(ctx, node, EXN_OPERAND1);
  bool negated = N(ctx, node, EXN_OPERAND2) != 0;
  QueryBlockFrame& f = Frame(ctx);
  if (resume == kResumeFirst) {
    int32_t query = subquery == 0 ? 0 : N(ctx, subquery, EXN_OPERAND1);
    if (const QbeComputed* c = QbeComputedOf(Qbe(ctx), query); c != nullptr && c->truth != 0) {
      // Computed before the rows of its block: its flag is null when it
      // found no row. EXISTS is the flag's IS NOT NULL, NOT EXISTS its IS
      // NULL, branching by the sense as any null test.
      bool on_true = f.sense != 0;
      BranchTo(ctx, qbemit(ctx, on_true ? kOpTVT : kOpTVF, negated ? 1 : 2, c->offset, 0), 3);
      return;
    }
    Again(ctx, node, kResumeAllDone);
    // NOT EXISTS whose truth falls through (sense 0) leaves on its truth to
    // a label of its own behind it, as an OR does: the given true label may
    // lie past the tests that follow it (a table level's conjuncts, an
    // inner join's ON condition, share one).
    if (negated && f.sense == 0 && Mode(ctx) == kEvalBranch) {
      QbeSaveCondition(ctx);
      f.true_label = qblabnew(ctx);
    }
    int32_t exit = negated ? f.true_label : f.false_label;
    qbspush(ctx);
    qbqpush(ctx);
    Frame(ctx).target_kind = kTargetTruth;
    Frame(ctx).exit_label = exit;
    TravPush(ctx, kQbeRoutineStatement, kResumeFirst, query);
    return;
  }
  if (resume != kResumeAllDone) return;
  qbqpop(ctx);
  qbspop(ctx);
  // A row was found: EXISTS holds, NOT EXISTS fails. Sense 1 jumps to the
  // true label when the predicate holds, sense 0 to the false label when it
  // fails; otherwise the row falls through.
  QueryBlockFrame& g = Frame(ctx);
  if ((g.sense != 0) != negated) {
    int32_t other = g.sense != 0 ? g.true_label : g.false_label;
    qbfixup(ctx, other, qbemit2(ctx, kOpJMP, 0), 1);
  }
  if (negated && g.sense == 0 && Mode(ctx) == kEvalBranch) {
    qblabset(ctx, g.true_label, qbcodepos(ctx));
    QbeRestoreCondition(ctx);
  }
}

}  // namespace qbe

void QbeEmitKeyChecks(SqlCompileCtx* ctx, int32_t exit_label) {
  QbeWorkArea* w = Qbe(ctx);
  QbeSaveCondition(ctx);
  QueryBlockFrame& f = w->query;
  f.sense = 0;
  f.false_label = exit_label;
  // Only the checks of this block's key: a subquery in a value of the key
  // builds and uses keys of its own before the enclosing key is used.
  int32_t kept = 0;
  for (int32_t i = 0; i < w->key_check_count; ++i) {
    const int32_t* k = w->key_checks[i];
    if (k[0] != f.level) {
      if (kept != i) std::copy(k, k + 8, w->key_checks[kept]);
      ++kept;
      continue;
    }
    // A VARCHAR key holds the value's length: the whole value matches the
    // row the key found only with its length.
    qbe::BranchingCompare(ctx, kExprEq, k[1], QbeValue{k[2], k[3], k[4], 0, 0},
                          QbeValue{k[5], k[6], k[7], 0, 0}, k[1] == 8 || k[1] == 35);
  }
  w->key_check_count = kept;
  QbeRestoreCondition(ctx);
}
