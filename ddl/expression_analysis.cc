// qreana's walk over the traversal stack: each node is visited before its
// operands (phase 1: refusals of kinds a definition may not hold, then the
// node again for phase 2 and its operands) and after them (phase 2: the
// class and the checks of operators, predicates, column references,
// literals and CAST). Functions and stored function calls are in
// function_analysis.cc. A node reached twice (the shared operand of
// BETWEEN, IN or a key range) is analysed once.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ddl/analysis_internal.h"
#include "ddl/definition_nodes.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/sql_types.h"

namespace ddl {
namespace {

// Routine number of every frame this walk pushes; Run treats a popped frame with any other
// routine, except the end-of-walk sentinel, as an internal error.
constexpr int32_t kWalkAnalysis = 1;
// Resume values of a frame. kVisit sends the node to Visit (phase 1) and kFinish sends it to
// Finish (phase 2).
constexpr int32_t kVisit = 1;
constexpr int32_t kFinish = 2;

// Relies on kExprEq through kExprGe being consecutive kinds, which are the six comparisons that
// Finish sends to Operators.
bool Comparison(int32_t kind) {
  return kind >= kExprEq && kind <= kExprGe;
}

// Passes a type code in 13..25 through unchanged and turns any other code into 0. Arithmetic's
// DATE rule accepts that 0 like an allowed code.
int32_t IntervalType(int32_t code) {
  return code >= 13 && code <= 25 ? code : 0;
}

}  // namespace

// Node 0 has no descriptor and gives 0. TypeCode and Cast read types through this method.
int32_t Analysis::Descriptor(int32_t node) const {
  if (node == 0) return 0;
  const int32_t type = W(node, EXN_TYPE);
  // A CAST keeps its target's type beside its operand, not as its own.
  if (type == 0 && W(node, EXN_KIND) == kExprCast) return W(node, EXW_CAST_TYPE);
  return type;
}

// The descriptor's code wins when it is nonzero; otherwise the class stands in. Classes 1-4,
// 10-12, 29 and 34 equal a type code that qrtypcls maps back to the same class, so they are
// returned as codes. kClsNumeric (5) becomes kSqlTypeDecimal. Truth and the interval classes give
// 0, as does a node with neither.
int32_t Analysis::TypeCode(int32_t node) const {
  const int32_t type = Descriptor(node);
  if (type != 0) {
    const int32_t code = r.Record(type, 4)[TD_CODE];
    if (code != 0) return code;
  }
  switch (const int32_t c = Cls(node)) {
    case kClsInteger:
    case kClsFloat:
    case kClsDecimal:
      return c;
    case kClsNumeric:
      return kSqlTypeDecimal;
    case kClsCharacter:
    case kClsDate:
    case kClsTime:
    case kClsTimestamp:
    case kClsBinary:
    case kClsNational:
      return c;
    default:
      return 0;
  }
}

void Analysis::Run(int32_t root) {
  SqlCompileCtx* ctx = r.ctx();
  DepthGuard guard(ctx);
  SqlTravStack& t = ctx->trav;
  // The sentinel goes in first, under everything, so popping it means every frame pushed during
  // the walk has been handled.
  TravPushOn(t, ctx, kTravEndOfWalk, 0, 0);
  TravPushOn(t, ctx, kWalkAnalysis, kVisit, root);
  for (;;) {
    const TravFrame f = TravPopFrom(t);
    if (f.routine == kTravEndOfWalk) return;
    if (f.routine != kWalkAnalysis) qcinterr(ctx, kAnalysisRoutine, ERR_WALK_ROUTINE_NOT_DEFINED);
    // Absent operands, such as a LIKE without an escape or zero function words, are pushed as 0
    // and dropped here.
    if (f.node == 0) continue;
    if (f.resume == kVisit) {
      Visit(f.node);
    } else {
      Finish(f.node);
    }
  }
}

// Phase 1: the node's refusals, then itself for phase 2 and its operands.
void Analysis::Visit(int32_t node) {
  SqlCompileCtx* ctx = r.ctx();
  SqlTravStack& t = ctx->trav;
  const int32_t kind = r.Kind(node);
  // Mark fails for a node already reached. Returning before the kFinish push means a shared
  // operand gets neither a second Visit nor a second Finish, and a refused node is reported once.
  if (!marks.Mark(node)) return;
  auto push = [&](int32_t word) { TravPushOn(t, ctx, kWalkAnalysis, kVisit, W(node, word)); };
  // A refused node gets no kFinish frame and no operand pushes, so nothing under it is analysed
  // and its class stays none.
  auto refuse = [&](int32_t code) {
    Error(node, code);
    SetCls(node, kClsNone);
  };
  switch (kind) {
    case kExprCount:
    case kExprAvg:
    case kExprSum:
    case kExprMax:
    case kExprMin:
      return refuse(ERR_SET_FUNCTION_IN_CHECK);
    case kExprExists:
      return refuse(ERR_EXISTS_IN_CHECK);
    case kExprAll:
    case kExprAny:
      return refuse(ERR_QUANTIFIED_COMPARISON_IN_CHECK);
    case kExprSubquery:
      return refuse(ERR_SUBQUERY_IN_CHECK);
    case kExprHostParameter:
      return refuse(ERR_HOST_PARAMETER_IN_CHECK);
    default:
      break;
  }
  // This frame is pushed under the operands, and the stack is last-in-first-out. Finish therefore
  // runs only after every operand subtree has been finished and classed.
  TravPushOn(t, ctx, kWalkAnalysis, kFinish, node);
  // FunctionOperands fills up to five operand words for function kinds; zero entries are skipped.
  int32_t words[5] = {};
  if ((kind == kExprAnd || kind == kExprOr) && W(node, EXW_KEY_RANGE_LIKE) != 0) {
    // A LIKE's key range stands for the LIKE: the LIKE is what was written.
    push(EXW_KEY_RANGE_LIKE);
  } else if ((kind >= kExprAdd && kind <= kExprConcat) || (kind >= kExprAnd && kind <= kExprGe)) {
    // Operand 2 is pushed first so operand 1 is popped, visited and reported first, in written
    // order.
    push(EXN_OPERAND2);
    push(EXN_OPERAND1);
  } else if (kind == kExprPlusSign || kind == kExprMinusSign || kind == kExprIsNull ||
             kind == kExprWrapper || kind == kExprCast) {
    push(EXN_OPERAND1);
  } else if (kind == kExprLike) {
    push(EXW_LIKE_ESCAPE);
    push(EXW_LIKE_PATTERN);
    push(EXN_OPERAND1);
  } else if (kind == kExprCase) {
    // The WHEN arms, then the operand (the arms' tests read it through the
    // wrapper of word 19).
    r.ForEach(W(node, EXN_OPERAND1), [&](int32_t arm) { r.Expr(arm); });
    int32_t count = 0;
    qbworklist(ctx, kWalkAnalysis, kVisit, W(node, EXN_OPERAND1), &count);
    push(EXN_OPERAND2);
  } else if (kind == kExprWhen) {
    push(EXN_OPERAND2);
    push(EXN_OPERAND1);
  } else if (kind == kExprOverlaps) {
    // Pushed from 26 down so that word 23 is popped first.
    for (int32_t w : {26, 25, 24, 23}) push(w);
  } else if (kind == kExprRoutineCall) {
    r.ForEach(W(node, EXN_OPERAND2), [&](int32_t argument) { r.Expr(argument); });
    int32_t count = 0;
    qbworklist(ctx, kWalkAnalysis, kVisit, W(node, EXN_OPERAND2), &count);
  } else if (FunctionOperands(kind, words)) {
    // Reverse order again, so words[0] is visited first.
    for (int32_t i = 4; i >= 0; --i) {
      if (words[i] != 0) push(words[i]);
    }
  }
}

// Phase 2: the node's class and checks, its operands analysed.
void Analysis::Finish(int32_t node) {
  const int32_t kind = r.Kind(node);
  switch (kind) {
    case kExprAdd:
    case kExprSubtract:
    case kExprMultiply:
    case kExprDivide:
    case kExprConcat:
    case kExprAnd:
    case kExprOr:
    case kExprEq:
    case kExprNe:
    case kExprLt:
    case kExprGt:
    case kExprLe:
    case kExprGe:
      return Operators(node, kind);
    case kExprPlusSign:
    case kExprMinusSign: {
      // A sign keeps its operand's class: a numeric-like class, or an interval class, passes
      // through.
      const int32_t c = Cls(W(node, EXN_OPERAND1));
      if (NumericLike(c) || Interval(c)) return SetCls(node, c);
      ClassError(W(node, EXN_OPERAND1), "NUMERIC");
      return SetCls(node, kClsNone);
    }
    case kExprLike: {
      // The escape character too, when there is one: any expression may
      // stand there.
      for (int32_t w : {EXN_OPERAND1, EXW_LIKE_PATTERN, EXW_LIKE_ESCAPE}) {
        if (w == EXW_LIKE_ESCAPE && W(node, w) == 0) continue;
        if (!CharacterLike(Cls(W(node, w)))) ClassError(W(node, w), "CHARACTER");
      }
      return SetCls(node, kClsTruth);
    }
    case kExprIsNull:
    case kExprOverlaps:
      return SetCls(node, kClsTruth);
    case kExprColumnRef:
    case kExprValueOfDomain:
      return ColumnReference(node);
    case kExprLiteral:
      return Literal(node);
    case kExprUserValue:
      // USER, the CURRENT_ values and the sequence are accepted only in a default value. In a
      // CHECK they are errors with class none.
      if (mode == kAnalyseDefault) return SetCls(node, kClsCharacter);
      Error(node, ERR_USER_VALUE_NOT_ALLOWED);
      return SetCls(node, kClsNone);
    case kExprNull:
      return;
    case kExprWrapper:
      // The wrapper only relays its operand's class, which is how the CASE arms' tests see the
      // CASE operand.
      return SetCls(node, Cls(W(node, EXN_OPERAND1)));
    case kExprCast:
      return Cast(node);
    case kExprCase:
    case kExprWhen:
      return;
    case kExprCurrentDate:
    case kExprCurrentTime:
    case kExprCurrentTimestamp:
      // Relies on the three CURRENT_ kinds being consecutive in the order of kClsDate, kClsTime
      // and kClsTimestamp (10, 11, 12). For example, CURRENT_TIME gives 10 + 1 = 11, kClsTime.
      if (mode == kAnalyseDefault) return SetCls(node, kClsDate + (kind - kExprCurrentDate));
      Error(node, ERR_USER_VALUE_NOT_ALLOWED);
      return SetCls(node, kClsNone);
    case kExprSequence:
      if (mode == kAnalyseDefault) return SetCls(node, kClsInteger);
      Error(node, ERR_SYNTAX_STATES_POPPED);
      return SetCls(node, kClsNone);
    case kExprRoutineCall:
      return AnalyseRoutineCall(*this, node);
    default:
      // Kinds not listed here are functions. A false return means a kind no part of the analysis
      // knows, which is an internal error.
      if (!AnalyseFunction(*this, node, kind))
        qcinterr(r.ctx(), kAnalysisRoutine, ERR_EXPRESSION_KIND_NOT_EXPECTED);
      return;
  }
}

void Analysis::Operators(int32_t node, int32_t kind) {
  const int32_t a = W(node, EXN_OPERAND1);
  const int32_t b = W(node, EXN_OPERAND2);
  // A subtraction carrying its own type is a datetime difference. It skips the class-none shortcut
  // below so that Arithmetic judges its operands itself.
  const bool own_type = kind == kExprSubtract && W(node, EXN_TYPE) != 0;
  // A comparison with the null value is the IS [NOT] NULL test.
  if (Comparison(kind) && b != 0 && r.Kind(b) == kExprNull) return SetCls(node, kClsTruth);
  if (kind == kExprAnd || kind == kExprOr) {
    const int32_t like = W(node, EXW_KEY_RANGE_LIKE);
    // The key range takes the class that the LIKE's own Finish gave it, truth or none.
    if (like != 0) return SetCls(node, Cls(like));
  }
  // An operand of class none has either already been reported or has no class, as a column in a
  // default value does. The none is passed up without a second error.
  if (!own_type && (Cls(a) == kClsNone || Cls(b) == kClsNone)) return SetCls(node, kClsNone);
  if (kind == kExprAnd || kind == kExprOr) return SetCls(node, kClsTruth);
  if (Comparison(kind)) {
    // qrclscmp gives 0 only for two known classes that differ after folding. INTEGER against
    // DECIMAL passes, CHARACTER against DATE is reported, and the comparison is still classed
    // truth.
    if (qrclscmp(Cls(a), Cls(b)) == 0) Error(node, ERR_INTERVAL_CLASS_MISMATCH);
    return SetCls(node, kClsTruth);
  }
  if (kind == kExprConcat) {
    // A binary left side fixes the result. The right side must be binary too, or none, which
    // carries its own error.
    if (Cls(a) == kClsBinary) {
      if (Cls(b) != kClsBinary && Cls(b) != kClsNone) {
        ClassError(b, "BINARY");
        return SetCls(node, kClsNone);
      }
      return SetCls(node, kClsBinary);
    }
    for (int32_t operand : {a, b}) {
      if (!CharacterLike(Cls(operand))) {
        ClassError(operand, "CHARACTER");
        return SetCls(node, kClsNone);
      }
    }
    return SetCls(node, kClsCharacter);
  }
  Arithmetic(node, kind);
}

void Analysis::Arithmetic(int32_t node, int32_t kind) {
  int32_t a = W(node, EXN_OPERAND1);
  int32_t b = W(node, EXN_OPERAND2);
  if (kind == kExprSubtract && W(node, EXN_TYPE) != 0) {
    // A datetime difference with its interval qualifier.
    for (int32_t operand : {a, b}) {
      if (!Datetime(Cls(operand))) {
        ClassError(operand, "DATETIME");
        return SetCls(node, kClsNone);
      }
    }
    // Both sides must be the same datetime class; DATE minus TIME is refused.
    if (Cls(a) != Cls(b)) {
      Error(node, ERR_INTERVAL_CLASS_MISMATCH);
      return SetCls(node, kClsNone);
    }
    const int32_t result = r.Record(W(node, EXN_TYPE), 4)[TD_CODE];
    // A difference of two TIME values cannot be qualified by a year-month interval.
    if (Cls(a) == kClsTime && qrtypcls(result) == kClsYearMonth) {
      ClassError(node, "SHORT INTERVAL");
      return SetCls(node, kClsNone);
    }
    return SetCls(node, qrtypcls(result));
  }
  // An interval plus a datetime is the datetime plus the interval; a
  // number times an interval the interval times the number.
  if ((kind == kExprAdd && Interval(Cls(a)) && Datetime(Cls(b))) ||
      (kind == kExprMultiply && NumericLike(Cls(a)) && Interval(Cls(b)))) {
    // Both the tree words and the locals are swapped, so the checks below and anything reading the
    // node later see the datetime or number side second. For example, INTERVAL + DATE becomes DATE
    // + INTERVAL. Subtraction is never swapped, so INTERVAL - DATE fails below.
    std::swap(Word(node, EXN_OPERAND1), Word(node, EXN_OPERAND2));
    std::swap(a, b);
  }
  const int32_t ca = Cls(a);
  const int32_t cb = Cls(b);
  if ((kind == kExprAdd || kind == kExprSubtract) && Datetime(ca)) {
    if (!Interval(cb)) {
      ClassError(b, "INTERVAL");
      return SetCls(node, kClsNone);
    }
    // TIMESTAMP takes any interval. DATE takes a year-month interval, an interval coded 15, or one
    // whose code falls outside 13..25. TIME takes a day-time interval other than code 15. For
    // example, DATE plus a day-time interval coded 17 is refused.
    const int32_t code = IntervalType(TypeCode(b));
    bool takes = ca == kClsTimestamp;
    if (ca == kClsDate) takes = cb == kClsYearMonth || code == 15 || code == 0;
    if (ca == kClsTime) takes = cb == kClsDayTime && code != 15;
    if (!takes) {
      Error(node, ERR_INTERVAL_CLASS_MISMATCH);
      return SetCls(node, kClsNone);
    }
    return SetCls(node, ca);
  }
  if ((kind == kExprAdd || kind == kExprSubtract) && Interval(ca)) {
    if (!Interval(cb)) {
      ClassError(b, "INTERVAL");
      return SetCls(node, kClsNone);
    }
    if (ca != cb) {
      Error(node, ERR_INTERVAL_CLASS_MISMATCH);
      return SetCls(node, kClsNone);
    }
    return SetCls(node, ca);
  }
  // An interval multiplied or divided by a number keeps its class. A number divided by an interval
  // falls through to the numeric test and is refused.
  if ((kind == kExprMultiply || kind == kExprDivide) && Interval(ca)) {
    if (!NumericLike(cb)) {
      ClassError(b, "NUMERIC");
      return SetCls(node, kClsNone);
    }
    return SetCls(node, ca);
  }
  for (int32_t operand : {a, b}) {
    if (!NumericLike(Cls(operand))) {
      ClassError(operand, "NUMERIC");
      return SetCls(node, kClsNone);
    }
  }
  // FLOAT dominates, and INTEGER results only from two INTEGER sides. Anything else is DECIMAL,
  // including a column's kClsNumeric: INTEGER plus such a column gives DECIMAL.
  if (ca == kClsFloat || cb == kClsFloat) return SetCls(node, kClsFloat);
  if (ca == kClsInteger && cb == kClsInteger) return SetCls(node, kClsInteger);
  SetCls(node, kClsDecimal);
}

void Analysis::ColumnReference(int32_t node) {
  const NodeName name = ReadName(r, W(node, EXN_OPERAND1));
  // The qualifier is reported but the name is still resolved, so the node can get a class.
  if (name.qualified) Error(node, ERR_QUALIFIED_COLUMN_IN_CHECK, ParamItem('E', name.name));
  Resolve(node, name);
}

// A new descriptor for the node, copied from a type (code, length, scale,
// variant), and its class.
namespace {
void TakeType(Analysis& a, int32_t node, const int32_t* type) {
  // A fresh four-word record replaces the node's type word, and the class follows from its code.
  const int32_t copy = TreeRecord(a.r.ctx(), 4, type);
  a.Word(node, EXN_TYPE) = copy;
  a.SetCls(node, qrtypcls(type[TD_CODE]));
}

// The type of a domain named by a qualified-name node: 0 found, 1 not
// found; a failed lookup ends the compilation.
int32_t DomainType(Analysis& a, int32_t name_node, int32_t type[4]) {
  // The %.*s copies are bounded by each buffer and always terminated, so an over-long part is cut
  // short. A negative status from qdgetdomain is fatal; any positive status counts as not found.
  const NodeName n = ReadName(a.r, name_node);
  SqlQualifiedName q;
  std::snprintf(q.schema, sizeof q.schema, "%.*s", static_cast<int>(n.qualifier.size()),
                n.qualifier.data());
  std::snprintf(q.name, sizeof q.name, "%.*s", static_cast<int>(n.name.size()), n.name.data());
  int32_t id = 0;
  const int32_t status = qdgetdomain(a.r.ctx(), &q, &id, type);
  if (status < 0) qcfatal(a.r.ctx(), status);
  return status == 0 ? 0 : 1;
}
}  // namespace

void Analysis::Resolve(int32_t node, const NodeName& name) {
  SqlCompileCtx* ctx = r.ctx();
  const std::string plain(name.name);
  switch (mode) {
    case kAnalyseDefault:
      // A default value can name no column. The node is classed none without an error, so the
      // expressions built on it are also classed none without errors.
      Word(node, 23) = 0;
      Word(node, 24) = 0;
      return SetCls(node, kClsNone);
    case kAnalyseNewTable: {
      // `target` is the new table's column record list, searched by exact name.
      const int32_t column = qrcolfind(ctx, plain.c_str(), target);
      if (column == 0) {
        Error(node, ERR_CHECK_COLUMN_NOT_FOUND, ParamItem('E', plain));
        return SetCls(node, kClsNone);
      }
      const int32_t* record = r.Record(column, kColumnRecordWords);
      int32_t type[4] = {};
      int32_t own = record[CDR_TYPE];
      // A column typed by a domain takes the domain's type. If the domain is not found, the column
      // falls back to its own type, and with neither it gets class none.
      if (record[CDR_TYPE_NAME] != 0 && DomainType(*this, record[CDR_TYPE_NAME], type) == 0) {
        return TakeType(*this, node, type);
      }
      if (own == 0) return SetCls(node, kClsNone);
      std::memcpy(type, r.Record(own, 4), sizeof type);
      return TakeType(*this, node, type);
    }
    case kAnalyseDomain: {
      // The kind is rewritten before the name test, so the node is a VALUE reference even when the
      // test fails. Finish routes both kinds here.
      Word(node, EXN_KIND) = kExprValueOfDomain;
      if (plain != "VALUE") {
        Error(node, ERR_DOMAIN_CHECK_NOT_VALUE);
        return SetCls(node, kClsNone);
      }
      // `target` is the domain definition node; a missing node or type gives class none.
      const int32_t type = target == 0 ? 0 : r.Record(target, 10)[DDF_TYPE];
      if (type == 0) return SetCls(node, kClsNone);
      int32_t copy[4];
      std::memcpy(copy, r.Record(type, 4), sizeof copy);
      return TakeType(*this, node, copy);
    }
    default: {
      // The table is looked up on the first column reference only, and the result is cached for
      // the rest of this analysis. A result of 0 means the table was not found, so every later
      // column is reported as not found.
      if (table_id_ < 0) {
        const NodeName table = ReadName(r, target);
        SqlQualifiedName q;
        std::snprintf(q.schema, sizeof q.schema, "%.*s", static_cast<int>(table.qualifier.size()),
                      table.qualifier.data());
        std::snprintf(q.name, sizeof q.name, "%.*s", static_cast<int>(table.name.size()),
                      table.name.data());
        int32_t kind = 0;
        int32_t attrs[kObjectAttrWords] = {};
        const int32_t status = qdgetobject(ctx, &q, &kind, attrs, 1);
        if (status < 0) qcfatal(ctx, status);
        table_id_ = status == 0 ? attrs[0] : 0;
      }
      SqlColumnDesc desc;
      const int32_t status =
          table_id_ == 0 ? 1 : qdgetcolumn(ctx, 0, table_id_, plain.c_str(), -1, &desc);
      if (status < 0) qcfatal(ctx, status);
      if (status != 0) {
        Error(node, ERR_CHECK_COLUMN_NOT_FOUND, ParamItem('E', plain));
        return SetCls(node, kClsNone);
      }
      // The catalog's code, length, scale and variant become the node's own descriptor.
      const int32_t type[4] = {desc.type_code, desc.length, desc.scale, desc.variant};
      return TakeType(*this, node, type);
    }
  }
}

void Analysis::Literal(int32_t node) {
  SqlCompileCtx* ctx = r.ctx();
  const int32_t code = W(node, EXN_LITERAL_TYPE);
  const int32_t record = W(node, EXN_OPERAND1);
  const std::string_view text = r.Counted(record);
  const int32_t length = static_cast<int32_t>(text.size());
  // Codes 1-3 are numeric literals, classed by their code. qcnumchk's status wins when it is
  // nonzero and qclitscan's is used otherwise. The scale passed is clamped to
  // 0..kSqlMaxDecimalDigits.
  if (code >= 1 && code <= 3) {
    SetCls(node, code);
    uint8_t value[64] = {};
    int32_t converted = 0;
    int32_t digits = 0;
    int32_t scale = 0;
    int32_t scanned = 0;
    qclitscan(&scanned, &digits, &scale, text.data(), length);
    qcnumchk(value, &converted, kSqlMaxDecimalDigits, std::clamp(scale, 0, kSqlMaxDecimalDigits),
             text.data(), length);
    const int32_t status = converted != 0 ? converted : scanned;
    if (status == -5 || status == -1) Error(node, ERR_DEFAULT_NOT_CONVERTIBLE);
    if (status == -3 || status == -2) Error(node, ERR_DEFAULT_DIGITS_LOST);
    // The flag is set for text that is empty or does not begin with '-'.
    if (length == 0 || text[0] != '-') Word(node, EXN_TYPE_FLAG) = 1;
    return;
  }
  if (code >= kSqlTypeDate && code <= kSqlTypeIntervalLast) {
    const bool interval = code >= kSqlTypeIntervalFirst;
    // A literal whose text is gone (a damaged tree) has nothing to convert.
    int32_t status = interval ? ERR_INVALID_INTERVAL_LITERAL : ERR_INVALID_DATETIME_LITERAL;
    if (record != 0) {
      const int32_t descriptor = W(node, EXN_TYPE);
      const int32_t* type = descriptor != 0 ? r.Record(descriptor, 4) : nullptr;
      // Length and scale come from the literal's descriptor when it has one, and are 0 otherwise.
      status = qclitdatetime(reinterpret_cast<const uint8_t*>(qqwsadr(ctx, record)), code,
                             type ? type[TD_LENGTH] : 0, type ? type[TD_SCALE] : 0);
    }
    if (status == ERR_INVALID_DATETIME_LITERAL || status == ERR_INVALID_INTERVAL_LITERAL) {
      Error(node, status);
      return SetCls(node, kClsNone);
    }
    // Any other negative status is an internal error, not a user error.
    if (status < 0) qcinterr(ctx, "QRT: qraval", status);
    if (!interval) return SetCls(node, code);
    // Mirrors qrtypcls's year-month codes 13, 14 and 19; every other interval code is day-time.
    return SetCls(node, code == 13 || code == 14 || code == 19 ? kClsYearMonth : kClsDayTime);
  }
  SetCls(node, qrtypcls(code));
}

// CAST: the class of the target type (the descriptor, or the named
// domain's), so that a comparison with the CAST is judged by what it
// gives; the operand must convert to that type.
void Analysis::Cast(int32_t node) {
  int32_t type[4] = {};
  // With neither a descriptor nor a domain, the code stays 0. The conversion test is then skipped
  // and the class becomes none.
  const int32_t descriptor = W(node, EXW_CAST_TYPE);
  if (descriptor != 0) {
    std::memcpy(type, r.Record(descriptor, 4), sizeof type);
  } else if (W(node, EXW_CAST_DOMAIN) != 0) {
    if (DomainType(*this, W(node, EXW_CAST_DOMAIN), type) != 0) {
      const NodeName n = ReadName(r, W(node, EXW_CAST_DOMAIN));
      std::string shown(n.qualifier);
      if (!shown.empty()) shown += ".";
      shown += n.name;
      Error(node, ERR_OBJECT_NOT_EXIST, ParamItem('G', shown));
      return SetCls(node, kClsNone);
    }
  }
  // May be 0 when the operand's class has no type code.
  const int32_t source = TypeCode(W(node, EXN_OPERAND1));
  if (type[TD_CODE] != 0 && qmcnvchk(type[TD_CODE], source) == 0) {
    Error(node, ERR_INVALID_CAST);
    return SetCls(node, kClsNone);
  }
  SetCls(node, qrtypcls(type[TD_CODE]));
}

}  // namespace ddl

using ddl::Analysis;
using ddl::TreeReader;

// Classes 10-12 share their type codes, so those codes map to themselves. Unlisted codes outside
// 15..25 and 27 give kClsNone.
int32_t qrtypcls(int32_t code) {
  switch (code) {
    case 4:
    case 8:
      return kClsCharacter;
    case 1:
    case 2:
    case 3:
    case 5:
      return kClsNumeric;
    case 10:
    case 11:
    case 12:
      return code;
    case 13:
    case 14:
    case 19:
    case 26:
      return kClsYearMonth;
    case 29:
    case 30:
      return kClsBinary;
    case 34:
    case 35:
      return kClsNational;
    default:
      return (code >= 15 && code <= 25) || code == 27 ? kClsDayTime : kClsNone;
  }
}

int32_t qrclscmp(int32_t a, int32_t b) {
  // Folds the classes before comparing. INTEGER, FLOAT and DECIMAL count as NUMERIC, and NATIONAL
  // counts as CHARACTER; for example, qrclscmp(kClsFloat, kClsNumeric) is 1.
  auto map = [](int32_t c) {
    if (c >= kClsInteger && c <= kClsDecimal) return kClsNumeric;
    return c == kClsNational ? kClsCharacter : c;
  };
  if (a == kClsNone || b == kClsNone) return 1;
  return map(a) == map(b) ? 1 : 0;
}

int32_t qrcolfind(SqlCompileCtx* ctx, const char* name, int32_t columns) {
  const TreeReader r(ctx, ddl::kAnalysisRoutine);
  int32_t found = 0;
  r.ForEach(columns, [&](int32_t record) {
    // The first exact match wins and later records are skipped. Zero records and records without a
    // name part are passed over.
    if (found != 0 || record == 0) return;
    const int32_t part = r.Record(record, kColumnRecordWords)[CDR_NAME];
    if (part != 0 && r.Text(r.Record(part, 4)[NPT_NAME]) == name) found = record;
  });
  return found;
}

void qreana(SqlCompileCtx* ctx, int32_t root, int32_t mode, int32_t target) {
  // Each call gets a fresh Analysis, so the visited marks and the cached table id last only for
  // this walk.
  Analysis a(ctx, mode, target);
  a.Run(root);
}
