// Collation rules of expressions and the reference checks semantic analysis
// shares: display names, comparisons of column references, grouping checks
// and sequence references.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_stack.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"

using typing::Class;
using typing::Derivation;
using typing::Kind;
using typing::NameOf;
using typing::SetType;
using typing::Type;
using typing::UserErrorNamed;
using walk_words::W;

namespace {

// A missing operand (node 0) reads as level 0 and collation 0, so qmcoll can treat an absent
// second operand like one with no collation.
int32_t Level(SqlCompileCtx* ctx, int32_t node) {
  return node == 0 ? 0 : W(ctx, node, EXN_COLLATION_LEVEL);
}
int32_t Collation(SqlCompileCtx* ctx, int32_t node) {
  return node == 0 ? 0 : W(ctx, node, EXN_COLLATION);
}
// Level and collation are always written as a pair, so a node never carries one without the other.
void Give(SqlCompileCtx* ctx, int32_t node, int32_t level, int32_t collation) {
  W(ctx, node, EXN_COLLATION_LEVEL) = level;
  W(ctx, node, EXN_COLLATION) = collation;
}

// The text at a reference; a plain name is cut at 128 bytes in place.
std::string TextAt(SqlCompileCtx* ctx, int32_t reference, bool cut) {
  // With `cut`, the 0 is written into the workspace text itself, so every later read of the same
  // reference also sees the name shortened to kSqlMaxNameBytes bytes.
  if (reference == 0) return std::string();
  char* text = qqwsadr(ctx, reference);
  if (cut && std::strlen(text) > static_cast<size_t>(kSqlMaxNameBytes)) text[kSqlMaxNameBytes] = 0;
  return std::string(text);
}

// A name part: its text, and before it its qualifier and a dot.
std::string PartText(SqlCompileCtx* ctx, int32_t part) {
  // Word 2 of a part is its name and word 3 its qualifier; for example, name "C" with qualifier
  // "T" gives "T.C", and no qualifier gives just "C".
  if (part == 0) return std::string();
  std::string name = TextAt(ctx, W(ctx, part, 2), false);
  std::string qualifier = TextAt(ctx, W(ctx, part, 3), false);
  return qualifier.empty() ? name : qualifier + "." + name;
}

// snprintf keeps at most kRefNameBytes - 1 bytes and always ends the text with 0, so a long
// display name is cut rather than overflowing `out`.
void Put(char out[kRefNameBytes], const std::string& text) {
  std::snprintf(out, kRefNameBytes, "%s", text.c_str());
}

// The plain name of a column reference (its name part's own text).
std::string PlainName(SqlCompileCtx* ctx, int32_t column) {
  // The path is column, then qualified name (EXN_OPERAND1), then name part (word 2), then text
  // (word 2). The result is empty when a link is missing, and the qualifier is ignored.
  int32_t qualified = W(ctx, column, EXN_OPERAND1);
  if (qualified == 0) return std::string();
  int32_t part = W(ctx, qualified, 2);
  return part == 0 ? std::string() : TextAt(ctx, W(ctx, part, 2), false);
}

// Walks the cells at word 14 of the query's workspace record, which the check below treats as its
// GROUP BY list. Only column-reference items can match, so a grouped expression never counts as
// grouping the column. With no query, the result is false.
bool GroupedBy(SqlCompileCtx* ctx, int32_t column, int32_t query) {
  if (query == 0) return false;
  for (int32_t c = WsWord(ctx, query, 11); c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t item = W(ctx, c, CELL_VALUE);
    if (Kind(ctx, item) == kExprColumnRef && qmsamecol(ctx, column, item) != 0) return true;
  }
  return false;
}

}  // namespace

// The higher collation level wins outright; for example, a at level 2 with collation 5 and b at
// level 1 with collation 7 give the node level 2 and collation 5. Only for equal levels do the
// collations themselves matter.
void qmcoll(SqlCompileCtx* ctx, int32_t node, int32_t op, int32_t a, int32_t b) {
  int32_t la = Level(ctx, a);
  int32_t lb = Level(ctx, b);
  int32_t ca = Collation(ctx, a);
  int32_t cb = Collation(ctx, b);
  switch (op) {
    case -15:
    case kExprEq:
    case kExprLike:
      if (la > lb) {
        Give(ctx, node, la, ca);
      } else if (lb > la) {
        Give(ctx, node, lb, cb);
      } else if (ca == cb) {
        Give(ctx, node, la, ca);
      } else if (b != 0 && Class(ctx, a) != 0 && Class(ctx, a) == Class(ctx, b)) {
        char text[kParamTextBytes];
        BuildParamText(text, nullptr);
        // Op -15 reports ERR_STATEMENT_NOT_QRT in place of the collations-differ error, with a
        // parameter text built from no values.
        qcerrec(ctx, &W(ctx, node, EXN_LINE), "QME",
                op == -15 ? ERR_STATEMENT_NOT_QRT : ERR_COLLATIONS_DIFFER, kSevSqlError, text);
      }
      break;
    // A node that already has a level keeps it. Equal levels with different collations leave the
    // result at level 0 and collation 0, without an error.
    case kExprConcat:
    case kExprPaste:
      if (Level(ctx, node) != 0) break;
      if (lb > la) {
        Give(ctx, node, lb, cb);
      } else if (lb < la) {
        Give(ctx, node, la, ca);
      } else if (ca == cb) {
        Give(ctx, node, lb, cb);
      } else {
        Give(ctx, node, 0, 0);
      }
      break;
    // These take the first operand's level and collation, unless the node already has a level.
    case kExprMax:
    case kExprLower:
    case kExprRepeat:
    case kExprTail:
      if (Level(ctx, node) == 0) Give(ctx, node, la, ca);
      break;
    default:
      qcinterr(ctx, "QME: qmcoll", ERR_INTERNAL_ERROR_QMCOLL);
  }
}

void qmnamefmt(SqlCompileCtx* ctx, char out[kRefNameBytes], int32_t name) {
  Put(out, PartText(ctx, name));
}

// Modes: 0 gives the text at word 2, cut to 128 bytes; 1 gives a name part; 2 gives object (word
// 2) and schema (word 3) parts; 3 gives a column reference. Any other mode leaves `out` empty.
void qmrefname(SqlCompileCtx* ctx, int32_t mode, int32_t link, char out[kRefNameBytes]) {
  out[0] = 0;
  if (link == 0) return;
  switch (mode) {
    case 0:
      Put(out, TextAt(ctx, W(ctx, link, 2), true));
      break;
    case 1:
      qmnamefmt(ctx, out, link);
      break;
    case 2: {
      std::string object = PartText(ctx, W(ctx, link, 2));
      std::string schema = PartText(ctx, W(ctx, link, 3));
      Put(out, schema.empty() ? object : schema + "." + object);
      break;
    }
    case 3: {
      int32_t qualified = W(ctx, link, EXN_OPERAND1);
      if (qualified == 0) return;
      int32_t part = W(ctx, qualified, 2);
      std::string qualifier = part == 0 ? std::string() : TextAt(ctx, W(ctx, part, 3), false);
      std::string schema = PartText(ctx, W(ctx, qualified, 3));
      // For example, schema part "S", qualifier "T" and name "C" give "S.T.C"; with no qualifier
      // the result is "S.C".
      if (!schema.empty()) qualifier = qualifier.empty() ? schema : schema + "." + qualifier;
      std::string name = part == 0 ? std::string() : TextAt(ctx, W(ctx, part, 2), true);
      Put(out, qualifier.empty() ? name : qualifier + "." + name);
      break;
    }
    default:
      break;
  }
}

// Qualifiers are not compared, so "T.C" and "C" match when both refer to the same table reference.
int32_t qmsamecol(SqlCompileCtx* ctx, int32_t a, int32_t b) {
  if (W(ctx, a, EXN_TABLE_REF) != W(ctx, b, EXN_TABLE_REF)) return 0;
  return PlainName(ctx, a) == PlainName(ctx, b) ? 1 : 0;
}

// Only a reference with no qualifier on either level can match, and the name comparison is exact
// byte equality.
int32_t qmcolname(SqlCompileCtx* ctx, int32_t column, const char* name) {
  int32_t qualified = W(ctx, column, EXN_OPERAND1);
  if (qualified == 0 || W(ctx, qualified, 3) != 0) return 0;
  int32_t part = W(ctx, qualified, 2);
  if (part == 0 || W(ctx, part, 3) != 0) return 0;
  return PlainName(ctx, column) == name ? 1 : 0;
}

// The walk stops before `end`, and the column's own node is skipped by identity, so it never
// counts as its own duplicate.
int32_t qmduplcol(SqlCompileCtx* ctx, int32_t list, int32_t end, int32_t column) {
  for (int32_t c = list; c != 0 && c != end; c = W(ctx, c, CELL_NEXT)) {
    int32_t item = W(ctx, c, CELL_VALUE);
    if (item != column && Kind(ctx, item) == kExprColumnRef && qmsamecol(ctx, item, column) != 0) {
      return 1;
    }
  }
  return 0;
}

// The node is typed as a non-nullable INTEGER(10,0) before the lookup, so that type stands even
// when the sequence is missing. A negative status is fatal; a positive one is a user error naming
// the sequence in mode-2 form.
int32_t qmnamchk(SqlCompileCtx* ctx, int32_t node) {
  SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
  W(ctx, node, EXN_DERIVATION) = 3;
  W(ctx, node, EXN_NULLABLE) = 0;
  SqlQualifiedName name = NameOf(ctx, W(ctx, node, 23));
  int32_t id = 0;
  int32_t status = qdgetsequence(ctx, &name, &id);
  if (status < 0) qcfatal(ctx, status);
  if (status == 0) {
    W(ctx, node, EXN_SEQUENCE_ID) = id;
    return 1;
  }
  char shown[kRefNameBytes];
  qmrefname(ctx, 2, W(ctx, node, 23), shown);
  UserErrorNamed(ctx, node, ERR_NO_SEQUENCE, 'H', shown);
  return 0;
}

// A level below the current one marks an outer reference, which turns derivations 5 and 8 into 6
// and 7. A column with a defining column joins the view-column list; otherwise it gets a one-cell
// list of itself.
void qmgroupchk(SqlCompileCtx* ctx, int32_t column, int32_t level, int32_t defining,
                SemContext* sem) {
  W(ctx, column, EXN_LEVEL) = level;
  int32_t current = sem->w[SEM_LEVEL];
  bool outer = level < current;
  if (defining != 0) {
    int32_t d = Derivation(ctx, defining);
    if (outer && d == 5) d = 6;
    if (outer && d == 8) d = 7;
    W(ctx, column, EXN_DERIVATION) = d;
    sem->w[SEM_VIEW_COLUMNS] = qqlcons(ctx, sem->w[SEM_VIEW_COLUMNS], column);
  } else {
    W(ctx, column, EXN_DERIVATION) = outer ? 6 : 5;
    W(ctx, column, EXN_COLUMNS) = qqlcons(ctx, 0, column);
  }
  int32_t type = Type(ctx, column);
  W(ctx, column, EXN_TYPE_CLASS) = type == 0 ? kClassNone : qmtypcls(W(ctx, type, TD_CODE));
  // Flag 1 means the column is inside a set function, which needs no grouping check. The copy
  // `own` lets qmqget move to the outer level without changing the caller's context.
  if (qmflagtst(sem, 1) != 0) return;
  SemContext own = *sem;
  if (outer) qmqget(ctx, &own, level);
  if (qmflagtst(&own, 1) != 0) return;  // inside a set function of the owning level
  int32_t query = own.w[SEM_OWNER];
  char shown[kRefNameBytes];
  if (qmflagtst(&own, 2) != 0) {
    if (!GroupedBy(ctx, column, query)) {
      qmrefname(ctx, 3, column, shown);
      UserErrorNamed(ctx, column, ERR_COLUMN_NOT_GROUPED_OUTER, 'E', shown);
    }
    return;
  }
  // The select list walked is the owning level's: a column of a grouped
  // query read by a subquery in its select list is checked against that
  // query's GROUP BY as the query's own columns are (a subquery in its
  // WHERE runs before the grouping and is not).
  if (qmflagtst(&own, 7) != 0 && query != 0 &&
      (WsWord(ctx, query, 11) != 0 || WsWord(ctx, query, 12) != 0) &&
      !GroupedBy(ctx, column, query)) {
    // Reached only when the query has a list at word 11 or 12. With only word 12 set, GroupedBy
    // finds nothing, so every such column is reported.
    qmrefname(ctx, 3, column, shown);
    UserErrorNamed(ctx, column, ERR_COLUMN_NOT_GROUPED, 'E', shown);
  }
}
