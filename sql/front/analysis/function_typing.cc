// Typing of the expression kinds other than the binary operators: unary
// functions and niladic values, predicates, OVERLAPS, string and numeric
// functions, aggregates, EXTRACT, CASE, CAST and the small kinds;
// qmtypexpr dispatches by kind.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_stack.h"
#include "sql/front/analysis/stored_trees.h"
#include "sql/front/analysis/trigger_binding.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

using namespace typing;

namespace {

// Inclusive at both ends, so a kind equal to `low` or to `high` is in range; the kind tests below
// rely on this, e.g. both kExprCount and kExprMin belong to the set-function range.
bool FunctionTypingInRange(int32_t v, int32_t low, int32_t high) {
  return v >= low && v <= high;
}

// Whether an exact numeric operand's precision is one a numeric type holds.
// Only a host variable's description from the request can say more; its
// derived lengths would leave the 32-bit range, so the node gets -12512.
bool PrecisionFits(SqlCompileCtx* ctx, int32_t node, int32_t operand) {
  // A precision exactly equal to kSqlMaxDecimalDigits still fits. On failure the error goes on the
  // node and the callers set no type for it.
  if (Length(ctx, operand) <= kSqlMaxDecimalDigits) return true;
  UserError(ctx, node, ERR_INVALID_DATA_TYPE);
  return false;
}

// Nullable flag, list of columns and derivation class of a node over its
// one operand.
void FromOperand(SqlCompileCtx* ctx, int32_t node, int32_t operand) {
  // An absent operand (0) gives a node that is not nullable and reads no columns.
  W(ctx, node, EXN_NULLABLE) = operand != 0 ? W(ctx, operand, EXN_NULLABLE) : 0;
  W(ctx, node, EXN_COLUMNS) = operand != 0 ? W(ctx, operand, EXN_COLUMNS) : 0;
  int32_t d = Derivation(ctx, operand);
  // The class goes through qmderclass(d, d), the same fold FromOperands applies to its first
  // operand, so one operand and several get their class by one rule.
  W(ctx, node, EXN_DERIVATION) = qmderclass(d, d);
}

// The same over several operands (0 entries are skipped): nullable when any
// is, the columns of all, the derivation classes folded by the table.
void FromOperands(SqlCompileCtx* ctx, int32_t node, std::initializer_list<int32_t> operands) {
  int32_t nullable = 0;
  int32_t columns = 0;
  // -1 means no operand seen yet. The first non-zero operand's class is folded with itself, each
  // later one with the running class. If every entry is 0, the node gets derivation 3, is not
  // nullable and reads no columns.
  int32_t derivation = -1;
  for (int32_t operand : operands) {
    if (operand == 0) continue;
    nullable |= W(ctx, operand, EXN_NULLABLE) != 0 ? 1 : 0;
    // ConcatLists joins the operands' column lists in operand order, so the node reads the columns
    // of all of them.
    columns = ConcatLists(ctx, columns, W(ctx, operand, EXN_COLUMNS));
    int32_t d = Derivation(ctx, operand);
    derivation = derivation < 0 ? qmderclass(d, d) : qmderclass(derivation, d);
  }
  W(ctx, node, EXN_COLUMNS) = columns;
  W(ctx, node, EXN_NULLABLE) = nullable;
  W(ctx, node, EXN_DERIVATION) = derivation < 0 ? 3 : derivation;
}

// Types an untyped operand from the mode alone.
void Default(SqlCompileCtx* ctx, int32_t op, int32_t operand, int32_t mode) {
  // A 0 operand is skipped, so optional operand words can be passed as they are. qmuntyped gets
  // the operand on both sides, so its type comes from the mode alone and not from another operand.
  if (operand != 0) qmuntyped(ctx, op, operand, operand, mode);
}

// The family of a string class: the variable type code of results.
int32_t VaryingOf(int32_t cls) {
  // Any class that is neither binary nor national maps to 8, a non-string class included; callers
  // test IsString before they use the code.
  return cls == kClassBinary ? 30 : cls == kClassNational ? 35 : 8;
}
const char* FamilyWord(int32_t cls) {
  return cls == kClassBinary ? "BINARY" : cls == kClassNational ? "NCHAR" : "CHARACTER";
}
int64_t FamilyMax(int32_t cls) {
  // Binary strings share the character byte limit; only the national family has a limit of its
  // own.
  return cls == kClassNational ? kSqlMaxNationalCharacters : kSqlMaxCharacterBytes;
}
bool IsString(int32_t cls) {
  return cls == kClassCharacter || cls == kClassNational || cls == kClassBinary;
}

// An integer operand (type code 1) with the untyped default of mode 3.
bool IntegerOperand(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t operand) {
  // An absent operand is accepted, and so is one whose class is still 0 after the default.
  // Otherwise only the code kSqlTypeInt passes; any other numeric code is a mismatch that names
  // INTEGER.
  if (operand == 0) return true;
  Default(ctx, kind, operand, kUntypedInteger);
  if (Class(ctx, operand) == 0) return true;
  if (Code(ctx, operand) == kSqlTypeInt) return true;
  UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "INTEGER");
  return false;
}

void Unary(SqlCompileCtx* ctx, int32_t node, int32_t kind) {
  // These niladic datetime kinds have no operand. The class comes from the kind, the derivation is
  // 3, the value is never null, and typing.leaf is set before the early return.
  if (kind >= kExprCurrentDate && kind <= kExprCurrentTimestamp) {
    W(ctx, node, EXN_TYPE_CLASS) = kind - 28;
    W(ctx, node, EXN_DERIVATION) = 3;
    W(ctx, node, EXN_NULLABLE) = 0;
    W(ctx, node, EXN_NON_NEGATIVE) = 0;
    ctx->typing.leaf = 1;
    return;
  }
  int32_t a = W(ctx, node, EXN_OPERAND1);
  // The untyped default for each kind: numeric for ASCII_CHAR; character for the length, code,
  // case and SOUNDEX kinds; none for the rest, so a sign or ALL/ANY operand left untyped stays
  // untyped here.
  int32_t mode = kUntypedNone;
  if (kind == kExprAsciiChar) mode = kUntypedNumeric;
  if (kind == kExprCharLength || kind == kExprAsciiCode || kind == kExprOctetLength ||
      kind == kExprBitLength || kind == kExprLower || kind == kExprUpper || kind == kExprSoundex) {
    mode = kUntypedCharacter;
  }
  Default(ctx, kind, a, mode);
  FromOperand(ctx, node, a);
  int32_t cls = Class(ctx, a);
  // `known` false means the operand's class is still 0. The class checks are then skipped; cases
  // that leave the switch by break get kClassNone at the end, while those that return keep what
  // ShareType gave them.
  bool known = cls != 0;
  switch (kind) {
    case kExprPlusSign:
    case kExprMinusSign:
      if (known && cls != kClassNumeric && cls != kClassYearMonth && cls != kClassDayTime) {
        UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "NUMERIC");
        return;
      }
      ShareType(ctx, node, a);
      // Both signs keep the operand's type. Plus also keeps its non-negative mark; minus always
      // clears it.
      W(ctx, node, EXN_NON_NEGATIVE) = kind == kExprPlusSign ? W(ctx, a, EXN_NON_NEGATIVE) : 0;
      return;
    case kExprAll:
    case kExprAny:
      ShareType(ctx, node, a);
      return;
    case kExprLower:
    case kExprUpper:
      if (known && cls != kClassCharacter && cls != kClassNational) {
        UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
        return;
      }
      ShareType(ctx, node, a);
      // The result takes the operand's collation through qmcoll under the kExprLower rule; SOUNDEX
      // and SUBSTRING use the same rule.
      qmcoll(ctx, node, kExprLower, a, 0);
      return;
    case kExprAsciiChar:
      if (known && Code(ctx, a) != kSqlTypeInt) {
        UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "INTEGER");
        return;
      }
      // The result is CHAR(1) and is marked nullable even when the integer operand is not.
      SetType(ctx, node, kSqlTypeChar, 1, -1, 0);
      W(ctx, node, EXN_NULLABLE) = 1;
      break;
    case kExprSoundex:
      if (known && cls != kClassCharacter) {
        UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
        return;
      }
      // The result is VARCHAR(6) and carries the operand's collation.
      SetType(ctx, node, kSqlTypeVarchar, 6, -1, 0);
      qmcoll(ctx, node, kExprLower, a, 0);
      break;
    case kExprCharLength:
    case kExprOctetLength:
    case kExprBitLength:
      // The three length kinds accept any string class and also classes 31 and 32. The result is
      // INTEGER(10) with the integer variant, marked non-negative.
      if (known && !IsString(cls) && cls != 31 && cls != 32) {
        UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
        return;
      }
      SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
      W(ctx, node, EXN_NON_NEGATIVE) = 1;
      break;
    case kExprAsciiCode:
      if (known && cls != kClassCharacter && cls != kClassBinary) {
        UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
        return;
      }
      // A three-digit integer, marked nullable and non-negative whatever the operand.
      SetType(ctx, node, kSqlTypeInt, 3, 0, 0);
      W(ctx, node, EXN_NULLABLE) = 1;
      W(ctx, node, EXN_NON_NEGATIVE) = 1;
      break;
    default:  // 72, 73, 74
      if (known && cls != kSqlTypeDate && cls != kSqlTypeTimestamp) {
        UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "DATE or TIMESTAMP");
        return;
      }
      // The digits are 1 for kExprDayOfWeek, 3 for kExprDayOfYear and 2 for the remaining kind;
      // all are marked non-negative.
      SetType(ctx, node, kSqlTypeInt,
              kind == kExprDayOfWeek   ? 1
              : kind == kExprDayOfYear ? 3
                                       : 2,
              0, 0);
      W(ctx, node, EXN_NON_NEGATIVE) = 1;
      break;
  }
  if (!known) W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
}

// Like uses this to decide whether a pattern's fixed type must be left as it is.
bool IsFunctionKind(int32_t kind) {
  return FunctionTypingInRange(kind, kExprCount, kExprMin) ||
         FunctionTypingInRange(kind, kExprLower, kExprDtan) || kind == kExprRoutineCall;
}

void Like(SqlCompileCtx* ctx, int32_t node) {
  W(ctx, node, EXN_DERIVATION) = 8;
  int32_t pattern = W(ctx, node, 25);
  int32_t pattern_kind = Kind(ctx, pattern);
  int32_t t = Type(ctx, pattern);
  // A subquery's (kind 26) type is its select item's, the column's own
  // when it selects one: made varying, the fixed column was read as a
  // varying one and its length field never written (an internal error
  // at run time).
  if (t != 0 && pattern_kind != kExprColumnRef && pattern_kind != kExprCast &&
      pattern_kind != kExprSubquery && !IsFunctionKind(pattern_kind)) {
    // Only the code of the pattern's own descriptor changes. A fixed CHAR or BINARY pattern from
    // any other kind, such as a literal, becomes varying with its length kept.
    if (W(ctx, t, TD_CODE) == kSqlTypeChar) W(ctx, t, TD_CODE) = kSqlTypeVarchar;
    if (W(ctx, t, TD_CODE) == kSqlTypeBinary) W(ctx, t, TD_CODE) = kSqlTypeVarbinary;
  }
  // The value (word 22) and the pattern type each other when one of them is untyped, with
  // character as the fallback. The optional escape (word 26) is typed alone.
  qmuntyped(ctx, 21, W(ctx, node, 22), pattern, kUntypedCharacter);
  if (W(ctx, node, 26) != 0) Default(ctx, 21, W(ctx, node, 26), kUntypedCharacter);
  WrapNational(ctx, node, 22, 25);
  if (W(ctx, node, 26) != 0) WrapNational(ctx, node, 22, 26);
  // The operand words are read again here because WrapNational may have put new nodes into words
  // 22, 25 and 26.
  int32_t value = W(ctx, node, 22);
  pattern = W(ctx, node, 25);
  int32_t escape = W(ctx, node, 26);
  W(ctx, node, EXN_NULLABLE) = W(ctx, value, EXN_NULLABLE) | W(ctx, pattern, EXN_NULLABLE);
  W(ctx, node, EXN_COLUMNS) = ConcatColumns(ctx, value, pattern);
  int32_t cls = Class(ctx, value);
  bool bad = false;
  if (cls != 0 && !IsString(cls)) {
    UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "CHARACTER");
    bad = true;
  }
  // The pattern and the escape must belong to the value's string family. An absent escape, or an
  // operand whose class is still 0, passes.
  for (int32_t operand : {pattern, escape}) {
    int32_t c = Class(ctx, operand);
    if (operand != 0 && cls != 0 && IsString(cls) && c != 0 && c != cls) {
      UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, FamilyWord(cls));
      bad = true;
    }
  }
  // The truth class and the like_list entry are set even after an error, so every LIKE node is
  // recorded.
  W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
  ctx->typing.like_list = qqlcons(ctx, ctx->typing.like_list, node);
  if (bad) return;
  // The escape's collation folds into the pattern first; the node then takes the collation of the
  // value with that pattern.
  if (escape != 0) qmcoll(ctx, pattern, kExprLike, pattern, escape);
  qmcoll(ctx, node, kExprLike, value, pattern);
  int32_t collation = W(ctx, node, EXN_COLLATION);
  // With a collation that is not built in, the value is wrapped in a collation node at the node's
  // collation level.
  if (!IsBuiltInCollation(collation)) {
    W(ctx, node, 22) = CollationNode(ctx, value, W(ctx, node, EXN_COLLATION_LEVEL), collation);
  }
}

// The string operand words and the integer operand words of kinds 49 to 52.
struct StringForm {
  int32_t strings[3];
  int32_t integers[2];
};
StringForm FormOf(int32_t kind) {
  // Each list names operand words, with 0 meaning no such operand. The default case serves TAIL
  // and any other kind that reaches here.
  switch (kind) {
    case kExprPaste:  // PASTE(string, start, length, string)
      return {{22, 25, 0}, {23, 24}};
    case kExprRepeat:  // REPEAT(string, count)
      return {{22, 0, 0}, {23, 0}};
    case kExprReplace:  // REPLACE(string, searched, replacement)
      return {{22, 23, 24}, {0, 0}};
    default:  // 52 TAIL(string, count)
      return {{22, 0, 0}, {23, 0}};
  }
}

// The count of REPEAT when it is an integer literal, else -1.
int64_t LiteralCount(SqlCompileCtx* ctx, int32_t operand) {
  // Only a literal yields a count; for anything else -1 is returned, and REPEAT then takes the
  // family's longest length.
  if (Kind(ctx, operand) != kExprLiteral) return -1;
  int32_t record = W(ctx, operand, EXN_OPERAND1);
  if (record == 0) return -1;
  int32_t status = 0;
  int32_t value = 0;
  // The literal's text is read from its record, whose word 0 gives the text's length; a conversion
  // failure yields -1.
  qctxtint(&status, &value, qqwsadr(ctx, record) + 4, W(ctx, record, 0));
  if (status != 0) return -1;
  // A count of zero or below is read as 1, so REPEAT(s, 0) is typed as one copy of s.
  return std::max(value, 1);
}

void PasteRepeatReplaceTail(SqlCompileCtx* ctx, int32_t node, int32_t kind) {
  StringForm form = FormOf(kind);
  for (int32_t word : form.strings) {
    if (word != 0) Default(ctx, kind, W(ctx, node, word), kUntypedCharacter);
  }
  // The second and third strings are made national together with the first when their families
  // differ.
  if (form.strings[1] != 0) WrapNational(ctx, node, form.strings[0], form.strings[1]);
  if (form.strings[2] != 0) WrapNational(ctx, node, form.strings[0], form.strings[2]);
  int32_t a = W(ctx, node, 22);
  int32_t b = form.strings[1] != 0 ? W(ctx, node, form.strings[1]) : 0;
  int32_t c = form.strings[2] != 0 ? W(ctx, node, form.strings[2]) : 0;
  int32_t n1 = form.integers[0] != 0 ? W(ctx, node, form.integers[0]) : 0;
  int32_t n2 = form.integers[1] != 0 ? W(ctx, node, form.integers[1]) : 0;
  // Absent operands (0) are skipped, so REPEAT folds only the string and its count.
  FromOperands(ctx, node, {a, b, c, n1, n2});
  bool ok = IntegerOperand(ctx, node, kind, n1);
  // The second check is called before the `&&`, so it runs even after the first has failed and
  // both integer operands report their errors.
  ok = IntegerOperand(ctx, node, kind, n2) && ok;
  for (int32_t s : {a, b, c}) {
    int32_t cls = Class(ctx, s);
    if (s != 0 && cls != 0 && !IsString(cls)) {
      UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
      ok = false;
    }
  }
  int32_t cls = Class(ctx, a);
  // After any error, or when the first string's class is not a string class (class 0 included),
  // the node gets no type.
  if (!ok || !IsString(cls)) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  int64_t limit = FamilyMax(cls);
  int64_t length = Length(ctx, a);
  switch (kind) {
    case kExprPaste:
      // PASTE adds both strings' lengths: lengths 10 and 5 give 15.
      length += Length(ctx, b);
      qmcoll(ctx, node, kExprPaste, a, b);
      break;
    case kExprRepeat: {
      // n copies of a string of length L: computed in 64 bits and held to
      // the longest value, so that a large count cannot wrap the length.
      int64_t n = LiteralCount(ctx, n1);
      if (n < 0) {
        length = limit;
      } else {
        // Example: length 10 with a count of 3 gives 30. A string of length 0 or 1 gives the count
        // itself. The result is then held to the family limit.
        length = length > 1 ? n * length : n;
      }
      length = std::min(length, limit);
      qmcoll(ctx, node, kExprRepeat, a, 0);
      break;
    }
    case kExprReplace: {
      int64_t m = Length(ctx, c);
      // REPLACE: the string's length, taken as at least 1, is multiplied by the replacement's
      // length when that exceeds 1. Lengths 20 and 3 give 60, held to the limit. The replacement's
      // collation folds into the searched string, and the node takes that of the string with the
      // searched one.
      length = std::max<int64_t>(length, 1);
      if (m > 1) length *= m;
      length = std::min(length, limit);
      W(ctx, node, EXN_NULLABLE) = 1;
      qmcoll(ctx, b, kExprEq, b, c);
      qmcoll(ctx, node, kExprEq, a, b);
      break;
    }
    default:
      // TAIL keeps the first string's length and is marked nullable.
      W(ctx, node, EXN_NULLABLE) = 1;
      qmcoll(ctx, node, kExprTail, a, 0);
      break;
  }
  // The result always has the family's varying code. The 64-bit length is clamped to INT32_MAX to
  // fit the 32-bit length word.
  SetType(ctx, node, VaryingOf(cls), static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)), -1,
          0);
}

void Substring(SqlCompileCtx* ctx, int32_t node) {
  int32_t s = W(ctx, node, 22);
  Default(ctx, 43, s, kUntypedCharacter);
  FromOperands(ctx, node, {s, W(ctx, node, 23), W(ctx, node, 24)});
  // Nullability comes from the string alone and overwrites what FromOperands folded from the two
  // integer operands.
  W(ctx, node, EXN_NULLABLE) = W(ctx, s, EXN_NULLABLE);
  bool ok = IntegerOperand(ctx, node, 43, W(ctx, node, 23));
  ok = IntegerOperand(ctx, node, 43, W(ctx, node, 24)) && ok;
  int32_t cls = Class(ctx, s);
  if (cls != 0 && !IsString(cls)) {
    UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
    return;
  }
  // An error in an integer operand, or a string whose class is still 0, leaves no type. Otherwise
  // the result keeps the source's full length in the varying code of its family.
  if (!ok || cls == 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  SetType(ctx, node, VaryingOf(cls), Length(ctx, s), -1, 0);
  qmcoll(ctx, node, kExprLower, s, 0);
}

void Trim(SqlCompileCtx* ctx, int32_t node) {
  // Word 24 is the source and word 23 holds the optional trim characters. When they are absent,
  // typing.trim_default is set and the source is typed alone.
  Default(ctx, 44, W(ctx, node, 24), kUntypedCharacter);
  if (W(ctx, node, 23) != 0) {
    Default(ctx, 44, W(ctx, node, 23), kUntypedCharacter);
    WrapNational(ctx, node, 24, 23);
  } else {
    ctx->typing.trim_default = 1;
  }
  int32_t s = W(ctx, node, 24);
  int32_t t = W(ctx, node, 23);
  FromOperands(ctx, node, {s, t});
  int32_t cls = Class(ctx, s);
  if (cls != 0 && !IsString(cls)) {
    UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "CHARACTER");
    return;
  }
  // Trim characters of another string family are an error that names the source's family.
  if (t != 0 && cls != 0 && Class(ctx, t) != 0 && Class(ctx, t) != cls) {
    UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, FamilyWord(cls));
    return;
  }
  if (cls == 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  SetType(ctx, node, VaryingOf(cls), Length(ctx, s), -1, 0);
  // The trim characters' collation folds in first (kExprEq rule), then the kExprRepeat rule
  // applies to the source alone.
  if (t != 0) qmcoll(ctx, node, kExprEq, s, t);
  qmcoll(ctx, node, kExprRepeat, s, 0);
}

void Position(SqlCompileCtx* ctx, int32_t node) {
  Default(ctx, 63, W(ctx, node, 22), kUntypedCharacter);
  Default(ctx, 63, W(ctx, node, 23), kUntypedCharacter);
  WrapNational(ctx, node, 22, 23);
  int32_t a = W(ctx, node, 22);
  int32_t b = W(ctx, node, 23);
  FromOperands(ctx, node, {a, b});
  int32_t ca = Class(ctx, a);
  int32_t cb = Class(ctx, b);
  // A non-string operand, or two known families that differ, gives one error naming the first
  // operand's family, or the second's when the first is unknown.
  if ((ca != 0 && !IsString(ca)) || (cb != 0 && !IsString(cb)) ||
      (ca != 0 && cb != 0 && ca != cb)) {
    UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, FamilyWord(ca != 0 ? ca : cb));
    return;
  }
  // The result is an integer with as many digits as qcdigits gives for the second operand's
  // length; a negative length is taken as 0.
  SetType(ctx, node, kSqlTypeInt, qcdigits(std::max(Length(ctx, b), 0)), 0, 0);
  // The collation is folded onto the first operand. When it is not built in, both operands are
  // wrapped in collation nodes at the first operand's level.
  qmcoll(ctx, a, kExprEq, a, b);
  int32_t collation = W(ctx, a, EXN_COLLATION);
  if (!IsBuiltInCollation(collation)) {
    int32_t level = W(ctx, a, EXN_COLLATION_LEVEL);
    W(ctx, node, 22) = CollationNode(ctx, a, level, collation);
    W(ctx, node, 23) = CollationNode(ctx, b, level, collation);
  }
}

// The first operand of a numeric function: integer (MOD, IRAND) or numeric
// (ABS also an interval); false after an error.
bool NumericOperand(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t operand, bool integer,
                    bool interval) {
  // In integer mode the check is IntegerOperand's alone. Otherwise the operand gets the numeric
  // default, and a class still 0 passes.
  if (integer) return IntegerOperand(ctx, node, kind, operand);
  Default(ctx, kind, operand, kUntypedNumeric);
  int32_t cls = Class(ctx, operand);
  if (cls == 0 || cls == kClassNumeric) return true;
  if (interval && (cls == kClassYearMonth || cls == kClassDayTime)) return true;
  UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "NUMERIC");
  return false;
}

void NumericFunction(SqlCompileCtx* ctx, int32_t node, int32_t kind) {
  int32_t a = W(ctx, node, 22);
  int32_t b = W(ctx, node, 23);
  // Without a first operand the niladic form yields INTEGER(10), never null, derivation 3; only
  // IRAND is marked non-negative.
  if (a == 0) {
    SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
    W(ctx, node, EXN_DERIVATION) = 3;
    W(ctx, node, EXN_NULLABLE) = 0;
    W(ctx, node, EXN_NON_NEGATIVE) = kind == kExprIrand ? 1 : 0;
    return;
  }
  bool ok =
      NumericOperand(ctx, node, kind, a, kind == kExprMod || kind == kExprIrand, kind == kExprAbs);
  if (b != 0) {
    // A second operand must be numeric for DATAN2 and integer for every other kind.
    if (kind == kExprDatan2) {
      ok = NumericOperand(ctx, node, kind, b, false, false) && ok;
    } else {
      ok = IntegerOperand(ctx, node, kind, b) && ok;
    }
  }
  FromOperands(ctx, node, {a, b});
  if (!ok || Class(ctx, a) == 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  int32_t code = Code(ctx, a);
  int32_t p = Length(ctx, a);
  int32_t s = std::max(TypeWord(ctx, a, TD_SCALE), 0);
  switch (kind) {
    case kExprRound:
    case kExprTruncate:
      // A float keeps its type. An exact operand gets one more digit, capped, with the same scale:
      // DECIMAL(7,2) gives DECIMAL(8,2). A precision over the limit leaves only the error.
      if (code == kSqlTypeFloat) {
        ShareType(ctx, node, a);
      } else if (PrecisionFits(ctx, node, a)) {
        SetType(ctx, node, code,
                static_cast<int32_t>(std::min<int64_t>(int64_t{p} + 1, kSqlMaxDecimalDigits)),
                TypeWord(ctx, a, TD_SCALE), 0);
      }
      break;
    case kExprMod:
      ShareType(ctx, node, a);
      break;
    case kExprAbs:
      ShareType(ctx, node, a);
      W(ctx, node, EXN_NON_NEGATIVE) = 1;
      break;
    case kExprFloor:
    case kExprCeiling:
      SetType(ctx, node, kSqlTypeInt,
              code == kSqlTypeFloat ? kSqlMaxDecimalDigits : std::max(p - s, 1), 0, 0);
      break;
    case kExprSign:
      SetType(ctx, node, kSqlTypeInt, 1, 0, 0);
      break;
    case kExprIrand:
      SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
      W(ctx, node, EXN_NON_NEGATIVE) = 1;
      break;
    default:
      // Every other kind in the numeric range gives a double-variant FLOAT(16).
      SetType(ctx, node, kSqlTypeFloat, 16, -1, kVariantDouble);
      break;
  }
}

// The query level of an outer reference: that of the first column it reads.
int32_t LevelOf(SqlCompileCtx* ctx, int32_t operand) {
  int32_t columns = W(ctx, operand, EXN_COLUMNS);
  // -1 when the operand reads no column; SetFunction passes the result to qmqget as the level.
  if (columns == 0) return -1;
  return W(ctx, W(ctx, columns, CELL_VALUE), EXN_LEVEL);
}

void SetFunction(SqlCompileCtx* ctx, int32_t node, int32_t kind, SemContext* sem) {
  W(ctx, node, EXN_DERIVATION) = 1;
  bool distinct = W(ctx, node, EXN_OPERAND1) == 1;
  int32_t a = W(ctx, node, EXN_OPERAND2);
  // A set function is allowed only where the context has flag 7, 2 or 3 set. Otherwise the error
  // is reported, but checking goes on so the argument's errors are also raised.
  bool placed = qmflagtst(sem, 7) != 0 || qmflagtst(sem, 2) != 0 || qmflagtst(sem, 3) != 0;
  bool failed = false;
  if (!placed) {
    UserError(ctx, node, ERR_SET_FUNCTION_OUT_OF_PLACE);
    failed = true;
  }
  if (a != 0) {
    Default(ctx, kind, a, kUntypedNone);
    W(ctx, node, EXN_COLUMNS) = W(ctx, a, EXN_COLUMNS);
    int32_t d = Derivation(ctx, a);
    // Derivation 1 or 2 means a nested set function, and 7 has its own error. Derivation 5 needs
    // flag 7 or 2 in the current block. Derivation 6 needs flag 2 in the outer block at the
    // operand's level. A DISTINCT is counted in the block that accepts the argument.
    if (d == 1 || d == 2) {
      UserError(ctx, node, ERR_NESTED_SET_FUNCTION);
      failed = true;
    } else if (d == 7) {
      UserError(ctx, node, ERR_SET_FUNCTION_ARGUMENT_CLASS_7);
      failed = true;
    } else if (placed && d == 5) {
      if (qmflagtst(sem, 7) == 0 && qmflagtst(sem, 2) == 0) {
        UserError(ctx, node, ERR_OUTER_COLUMN_IN_SET_FUNCTION);
        failed = true;
      } else if (distinct) {
        ++sem->w[SEM_DISTINCT];
      }
    } else if (placed && d == 6) {
      int32_t level = LevelOf(ctx, a);
      SemContext outer;
      // qmqget fills a local copy of the outer block's context. qmqput writes the raised DISTINCT
      // count back; without it the increment would stay in the copy.
      qmqget(ctx, &outer, level);
      if (qmflagtst(&outer, 2) == 0) {
        UserError(ctx, node, ERR_OUTER_COLUMN_IN_SET_FUNCTION);
        failed = true;
      } else if (distinct) {
        ++outer.w[SEM_DISTINCT];
        qmqput(ctx, &outer, level);
      }
    }
  }
  int32_t cls = Class(ctx, a);
  // Kind 16 is INTEGER(10), never null and non-negative, whatever the argument's class. Only
  // DISTINCT over classes 31 to 33 is refused, and an earlier failure turns the class to
  // kClassNone after the type is set.
  if (kind == 16) {
    if (distinct && (cls == 31 || cls == 32 || cls == 33)) {
      UserError(ctx, node, ERR_DISTINCT_SET_FUNCTION_KIND);
      return;
    }
    SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
    W(ctx, node, EXN_NULLABLE) = 0;
    W(ctx, node, EXN_NON_NEGATIVE) = 1;
    if (failed) W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  // All the other set functions are nullable. A failure, an absent argument or an unknown class
  // gives no type.
  W(ctx, node, EXN_NULLABLE) = 1;
  if (failed || a == 0 || cls == 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  if (kind == 19 || kind == 20) {
    // Kinds 19 and 20 accept any class, take the argument's type, and fold its collation under the
    // kExprMax rule.
    ShareType(ctx, node, a);
    qmcoll(ctx, node, kExprMax, a, 0);
    return;
  }
  if (cls == kClassYearMonth || cls == kClassDayTime) {
    ShareType(ctx, node, a);
    return;
  }
  if (cls != kClassNumeric) {
    UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "NUMERIC or INTERVAL");
    return;
  }
  int32_t code = Code(ctx, a);
  int64_t p = Length(ctx, a);
  int64_t s = std::max(TypeWord(ctx, a, TD_SCALE), 0);
  if (code == kSqlTypeFloat) {
    // A float gives FLOAT with a precision of at least 15. For kind 17, an integer code keeps its
    // precision. Other exact codes widen by 10 digits, capped; kind 17 puts the added digits into
    // the scale. Example: DECIMAL(12,2) gives DECIMAL(22,12) for kind 17, and DECIMAL(22,2) for
    // the others.
    SetType(ctx, node, kSqlTypeFloat, static_cast<int32_t>(std::max<int64_t>(p, 15)), -1, 0);
  } else if (!PrecisionFits(ctx, node, a)) {
    return;
  } else if (kind == 17 && code == kSqlTypeInt) {
    SetType(ctx, node, kSqlTypeInt, static_cast<int32_t>(p), 0, 0);
  } else if (kind == 17) {
    int64_t wide = std::min<int64_t>(p + 10, kSqlMaxDecimalDigits);
    SetType(ctx, node, code, static_cast<int32_t>(wide), static_cast<int32_t>(s + wide - p), 0);
  } else {
    SetType(ctx, node, code, static_cast<int32_t>(std::min<int64_t>(p + 10, kSqlMaxDecimalDigits)),
            static_cast<int32_t>(s), 0);
  }
}

// Whether an interval of the code holds the field (13 YEAR .. 18 SECOND);
// its leading field goes to *leading.
bool IntervalHolds(int32_t code, int32_t field, int32_t* leading) {
  static const int8_t kStart[] = {13, 14, 15, 16, 17, 18, 13, 15, 15, 15, 16, 16, 17};
  static const int8_t kEnd[] = {13, 14, 15, 16, 17, 18, 14, 16, 17, 18, 17, 18, 18};
  // Codes outside 13..25 hold no field and leave *leading unset. Example: code 19 is index 6,
  // covering fields 13 to 14 with leading field 13.
  if (code < 13 || code > 25) return false;
  *leading = kStart[code - 13];
  return field >= kStart[code - 13] && field <= kEnd[code - 13];
}

// The leading precision of an interval whose descriptor holds its stored
// digits: the leading field's digits, then the digits the later fields add
// (YEAR TO MONTH 2, DAY 5, HOUR 4, MINUTE 2) and the fraction of one with
// seconds. At least 1.
int32_t LeadingPrecision(int32_t code, int32_t length, int32_t scale) {
  const int32_t qualifier = code - 9;  // interval codes 13..25 are qualifiers 4..16
  // The stored length less the digits of the later fields, less the fraction digits when seconds
  // are present, but never below 1.
  int32_t leading = length - interval_digits_after_leading(qualifier);
  if (interval_has_seconds(qualifier)) leading -= scale;
  return std::max(leading, 1);
}

void Extract(SqlCompileCtx* ctx, int32_t node) {
  int32_t field_type = W(ctx, node, 22);
  // The field code is read from the type record in word 22, and the operand is in word 23. An
  // operand whose class stays 0 returns with no type and no error.
  int32_t field = field_type != 0 ? W(ctx, field_type, TD_CODE) : 0;
  int32_t a = W(ctx, node, 23);
  Default(ctx, 62, a, kUntypedNone);
  FromOperand(ctx, node, a);
  int32_t cls = Class(ctx, a);
  if (cls == 0) return;
  int32_t code = Code(ctx, a);
  int32_t scale = std::max(TypeWord(ctx, a, TD_SCALE), 0);
  int32_t digits = 2;
  bool holds = false;
  if (cls >= 10 && cls <= 12) {
    // For classes 10 to 12, DATE holds fields 13 to 15, TIME holds 16 to 18, and TIMESTAMP holds
    // 13 to 18. Field 13 has four digits; the others have two.
    holds = (code == kSqlTypeDate && field >= 13 && field <= 15) ||
            (code == kSqlTypeTime && field >= 16 && field <= 18) ||
            (code == kSqlTypeTimestamp && field >= 13 && field <= 18);
    if (field == 13) digits = 4;
  } else if (cls == kClassYearMonth || cls == kClassDayTime) {
    int32_t leading = 0;
    holds = IntervalHolds(code, field, &leading);
    // For an interval, only the leading field takes its digits from the interval's length; later
    // fields keep 2.
    if (field == leading) digits = LeadingPrecision(code, Length(ctx, a), scale);
  } else {
    UserError(ctx, node, ERR_OPERAND_TYPE_MISMATCH_EXPECTED, "DATETIME or INTERVAL");
    return;
  }
  if (!holds) {
    UserError(ctx, node, ERR_WRONG_ARGUMENT_INTERVAL_OPERATION);
    return;
  }
  // Only field 18 keeps the operand's fraction. For example, field 18 of a TIMESTAMP with scale 6
  // gets 2 + 6 = 8 digits, typed DECIMAL(8,6). Every other field drops the scale.
  if (field == 18) {
    digits += scale;
  } else {
    scale = 0;
  }
  if (scale > 0) {
    SetType(ctx, node, kSqlTypeDecimal, digits, scale, 0);
  } else if (digits < 5) {
    SetType(ctx, node, kSqlTypeInt, 5, 0, kVariantSmallint);
  } else if (digits < 10) {
    SetType(ctx, node, kSqlTypeInt, 10, 0, kVariantInteger);
  } else if (digits >= 19) {
    SetType(ctx, node, kSqlTypeInt, digits, 0, 0);
  } else {
    SetType(ctx, node, kSqlTypeInt, 19, 0, kVariantBigint);
  }
}

// Whether a typed CASE result is laid down at its own type wherever the
// CASE stands: all but a literal, a parameter and a null, which take the
// type they are given.
bool KeepsItsOwnPlace(SqlCompileCtx* ctx, int32_t result) {
  const int32_t k = Kind(ctx, result);
  // An untyped result also fails here, since it has Type 0.
  return Type(ctx, result) != 0 && k != kExprLiteral && k != kExprHostParameter &&
         !IsNullLiteral(ctx, result);
}

// Whether two descriptors lay a value down alike (code, length, scale).
bool SameStorage(SqlCompileCtx* ctx, int32_t a, int32_t b) {
  // The variant is not compared; two descriptors with equal code, length and scale count as alike.
  for (int32_t word : {TD_CODE, TD_LENGTH, TD_SCALE})
    if (W(ctx, a, word) != W(ctx, b, word)) return false;
  return true;
}

void Case(SqlCompileCtx* ctx, int32_t node) {
  // The arms list sits at OPERAND1, and each arm's result at the arm's OPERAND2. A first pass only
  // finds out whether any result is national.
  int32_t arms = W(ctx, node, EXN_OPERAND1);
  bool national = false;
  for (int32_t c = arms; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t arm = W(ctx, c, CELL_VALUE);
    if (arm != 0 && Class(ctx, W(ctx, arm, EXN_OPERAND2)) == kClassNational) national = true;
  }
  int32_t type = 0;
  int32_t cls = 0;
  int32_t nullable = 0;
  int32_t derivation = -1;
  int32_t count = 0;
  bool incompatible = false;
  for (int32_t c = arms; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t arm = W(ctx, c, CELL_VALUE);
    if (arm == 0) continue;
    ++count;
    int32_t result = W(ctx, arm, EXN_OPERAND2);
    // When some result is national, each character result is cast to national and its arm shares
    // the new type, so the type fold sees one family.
    if (national && Class(ctx, result) == kClassCharacter) {
      result = qmnchcast(ctx, result);
      W(ctx, arm, EXN_OPERAND2) = result;
      ShareType(ctx, arm, result);
    }
    int32_t d = Derivation(ctx, arm);
    derivation = derivation < 0 ? d : qmderclass(derivation, d);
    if (W(ctx, result, EXN_NULLABLE) != 0) nullable = 1;
    // A null literal makes the CASE nullable but adds no type. Untyped results are likewise
    // skipped for the type, though their derivation is already folded.
    if (IsNullLiteral(ctx, result)) {
      nullable = 1;
      continue;
    }
    if (IsUntyped(ctx, result) || Type(ctx, result) == 0) continue;
    int32_t rc = Class(ctx, result);
    if (type == 0) {
      // The first typed result's type is copied into a new descriptor, so that qmcommontype can
      // widen it without changing that result's own type.
      int32_t t = Type(ctx, result);
      type = NewType(ctx, W(ctx, t, TD_CODE), W(ctx, t, TD_LENGTH), W(ctx, t, TD_SCALE),
                     W(ctx, t, TD_VARIANT));
      cls = rc;
    } else if (rc == 31 || rc == 32 || cls == 31 || cls == 32 ||
               (rc != cls && rc != 0 && cls != 0)) {
      incompatible = true;
    } else if (rc != 0 && cls != 0) {
      qmcommontype(ctx, type, Type(ctx, result), &type, &cls, 0);
    }
  }
  W(ctx, node, EXN_NULLABLE) = nullable;
  W(ctx, node, EXN_DERIVATION) = derivation < 0 ? 3 : derivation;
  // With no arm, or with every result null or untyped, the CASE has no type to take.
  if (count == 0 || type == 0) {
    UserError(ctx, node, ERR_CASE_WITHOUT_TYPED_RESULT);
    return;
  }
  if (incompatible) {
    UserError(ctx, node, ERR_CASE_RESULTS_INCOMPATIBLE);
    return;
  }
  W(ctx, node, EXN_TYPE) = type;
  W(ctx, node, EXN_TYPE_CLASS) = cls;
  int32_t level = 3;
  int32_t collation = -1;
  bool mixed = false;
  for (int32_t c = arms; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t arm = W(ctx, c, CELL_VALUE);
    if (arm == 0) continue;
    int32_t result = W(ctx, arm, EXN_OPERAND2);
    // Second pass: untyped results are typed from the CASE node through qmuntyped. Every result
    // and its arm then carry the CASE's type and class.
    if (IsUntyped(ctx, result)) {
      qmuntyped(ctx, 36, result, node, kUntypedNone);
    } else if (KeepsItsOwnPlace(ctx, result) && !SameStorage(ctx, Type(ctx, result), type)) {
      // Its value is laid down at its own type (a column in its row, a
      // function's result, an arm computed at its type): converted, not
      // read at the CASE's.
      result = qmcastto(ctx, result, type);
      // The cast that converts the result is marked analysed and replaces the result in its arm.
      W(ctx, result, EXN_ANALYSED) = 1;
      W(ctx, arm, EXN_OPERAND2) = result;
    }
    W(ctx, result, EXN_TYPE) = type;
    W(ctx, result, EXN_TYPE_CLASS) = cls;
    ShareType(ctx, arm, result);
    if (IsNullLiteral(ctx, result)) continue;
    int32_t result_level = W(ctx, result, EXN_COLLATION_LEVEL);
    // The level is the lowest over the non-null results. The collation is that of the first result
    // with a non-zero level, and any result with a different one sets `mixed`.
    level = std::min(level, result_level);
    // Only a result that carries a collation has one to share: a literal's
    // level 0 takes the others'.
    if (result_level == 0) continue;
    int32_t rc = W(ctx, result, EXN_COLLATION);
    if (collation < 0) collation = rc;
    if (rc != collation) mixed = true;
  }
  if (mixed) {
    UserError(ctx, node, ERR_CASE_COLLATIONS_DIFFER);
    // After the collation error the common class is written again, so the node keeps its type
    // class.
    W(ctx, node, EXN_TYPE_CLASS) = cls;
    return;
  }
  W(ctx, node, EXN_COLLATION_LEVEL) = level;
  // When no result carries a collation, the node gets collation 0, with its level left at 3 or at
  // the lowest level found.
  W(ctx, node, EXN_COLLATION) = collation < 0 ? 0 : collation;
}

// The length of a CAST's target left open, from the operand's type (in 64
// bits: a host variable's length comes from the request and may be near the
// 32-bit limit); false for a combination that has none.
bool CastLength(int32_t target, int32_t code, int64_t length, int32_t scale, int64_t* out_length,
                int32_t* out_scale, int32_t* out_variant) {
  *out_scale = -1;
  *out_variant = -1;
  // A positive scale means a fraction. For targets 4, 8, 34 and 35, an operand with no length
  // (negative) gives 254.
  bool fraction = scale > 0;
  if (target == 4 || target == 8 || target == 34 || target == 35) {
    if (length < 0) {
      *out_length = 254;
      return true;
    }
    switch (code) {
      // Examples: code 1 of length 10 gives 11; code 2 adds 7 and code 3 adds 2; the string codes
      // keep their length; code 10 gives 10; code 11 gives 8, or 9 plus the scale; code 12 gives
      // 19, or 20 plus the scale, so scale 6 gives 26.
      case 1:
        *out_length = length + 1;
        return true;
      case 2:
        *out_length = length + 7;
        return true;
      case 3:
        *out_length = length + 2;
        return true;
      case 4:
      case 8:
      case 29:
      case 30:
      case 31:
      case 32:
      case 33:
      case 34:
      case 35:
        *out_length = length;
        return true;
      case 10:
        *out_length = 10;
        return true;
      case 11:
        *out_length = fraction ? 9 + int64_t{scale} : 8;
        return true;
      case 12:
        *out_length = fraction ? 20 + int64_t{scale} : 19;
        return true;
      default:
        break;
    }
    static const int8_t kAdd[] = {-1, 1, -4, -3, -1, 1, 2, -1, 2, 5, 0, 3, 2};
    static const int8_t kWithFraction[] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1};
    // Codes 13 to 25 take the two tables indexed by code - 13, the second added only with a
    // fraction. Any other code has no length, and false is returned.
    if (code >= 13 && code <= 25) {
      *out_length = length + kAdd[code - 13] + (fraction ? kWithFraction[code - 13] : 0);
      return true;
    }
    return false;
  }
  if (target == 29 || target == 30) {
    // Targets 29 and 30 take a length only from codes 4, 8 and 29 to 32, keeping it, or 254 when
    // it is unknown.
    if (code == 4 || code == 8 || code == 29 || code == 30 || code == 31 || code == 32) {
      *out_length = length < 0 ? 254 : length;
      return true;
    }
    return false;
  }
  if (target == 11) {
    *out_variant = 0;
    if (length < 0) {
      *out_length = 6;
      *out_scale = 0;
      return true;
    }
    if (code == 11) {
      *out_length = length;
      *out_scale = scale;
      return true;
    }
    if (code == 12) {
      *out_length = length - 8;
      *out_scale = scale;
      return true;
    }
    return false;
  }
  if (target == 12) {
    *out_variant = 0;
    if (length < 0 || code == 10) {
      *out_length = 20;
      *out_scale = 6;
      return true;
    }
    if (code == 12 || code == 11) {
      *out_length = code == 12 ? length : length + 8;
      *out_scale = scale;
      return true;
    }
    return false;
  }
  // Any other target has no derived length, so a CAST to it with the length left open is an
  // invalid cast.
  return false;
}

// The longest length a CAST may give its target: what a statement may spell
// for the character, national and binary types, else what a type's length
// word holds.
int64_t CastLengthLimit(int32_t target) {
  switch (target) {
    case kSqlTypeChar:
    case kSqlTypeVarchar:
    case kSqlTypeBinary:
    case kSqlTypeVarbinary:
      return kSqlMaxCharacterBytes;
    case kSqlTypeNchar:
    case kSqlTypeNcharVarying:
      return kSqlMaxNationalCharacters;
    // For the other targets only the 32-bit length word bounds the value.
    default:
      return INT32_MAX;
  }
}

void CastCollation(SqlCompileCtx* ctx, int32_t node, int32_t target) {
  // The collation name is in word 29; without one nothing changes. Only targets 4, 8 and 34 accept
  // COLLATE.
  int32_t name = W(ctx, node, 29);
  if (name == 0) return;
  if (target != 4 && target != 8 && target != 34) {
    UserError(ctx, node, ERR_COLLATE_ORDERING_ITEM_NOT_TYPE, nullptr);
    return;
  }
  SqlQualifiedName q = NameOf(ctx, name);
  int32_t id = 0;
  int32_t status = qdgetcollation(ctx, &q, &id);
  if (status < 0) qcfatal(ctx, status);
  if (status > 0) {
    char shown[kRefNameBytes];
    qmrefname(ctx, 2, name, shown);
    // The class is saved before UserErrorNamed and put back after it, so the node keeps its type
    // class despite the error.
    int32_t cls = Class(ctx, node);
    UserErrorNamed(ctx, node, ERR_COLLATION_DOES_NOT_EXIST, 'O', shown);
    W(ctx, node, EXN_TYPE_CLASS) = cls;
    return;
  }
  // The collation is set at level 2 only when the current level is below 3; a built-in collation
  // is stored as 0.
  if (W(ctx, node, EXN_COLLATION_LEVEL) < 3) {
    W(ctx, node, EXN_COLLATION_LEVEL) = 2;
    W(ctx, node, EXN_COLLATION) = IsBuiltInCollation(id) ? 0 : id;
  }
}

// The run-time guards of a CAST: the range condition of the target's
// numeric variant (word 28) and the domain's check conditions (word 27),
// built over a placeholder (kind 34) of the target type that stands for the
// converted value.
void CastGuards(SqlCompileCtx* ctx, int32_t node, int32_t domain) {
  int32_t type = W(ctx, node, EXN_TYPE);
  // The placeholder stands at the node's line and is given the node's type and class, so both
  // guard conditions are built over a value of the target type.
  int32_t placeholder = ExprOfKind(ctx, kExprWrapper, &W(ctx, node, EXN_LINE), 0, 0);
  W(ctx, placeholder, EXN_TYPE) = type;
  W(ctx, placeholder, EXN_TYPE_CLASS) = W(ctx, node, EXN_TYPE_CLASS);
  W(ctx, node, EXN_CAST_PLACEHOLDER) = placeholder;
  W(ctx, node, EXN_CAST_RANGE) =
      qmrangecond(ctx, domain, type != 0 ? W(ctx, type, TD_VARIANT) : 0, placeholder);
  if (domain <= 0) return;
  // Each stored check condition holds when the value breaks that check:
  // the value breaks the domain when any of them holds. They stay a list,
  // each naming its check, so that the failure names the one it broke.
  int32_t checks = 0;
  int32_t check = 0;
  // qdgetcc is asked again and again until it returns a positive status or a non-positive check,
  // at most 4096 times. A check that yields no condition (0) is skipped, and the list keeps the
  // order of the answers.
  for (int32_t guard = 0; guard < 4096; ++guard) {
    int32_t status = qdgetcc(ctx, 0, domain, &check);
    if (status < 0) qcfatal(ctx, status);
    if (status > 0 || check <= 0) break;
    const int32_t condition = qmcheckcond(ctx, domain, check, placeholder);
    if (condition == 0) continue;
    W(ctx, condition, EXN_CHECK_ID) = check;
    checks = qqlcat(ctx, checks, qqlcons(ctx, 0, condition));
  }
  W(ctx, node, EXN_CAST_CHECKS) = checks;
}

// The ODBC types the translation of CONVERT names as domains of schema
// ODBC (ODBC.TINYINT, ODBC.BIT): a SMALLINT of a narrower range, taken when
// the catalog holds no domain of that name.
struct OdbcType {
  const char* name;
  const char* low;
  const char* high;
};
constexpr OdbcType kOdbcTypes[] = {{"TINYINT", "0", "255"}, {"BIT", "0", "1"}};

const OdbcType* OdbcTypeNamed(const SqlQualifiedName& q) {
  // The schema must be exactly "ODBC", and the name one of the two table entries.
  if (std::strcmp(q.schema, "ODBC") != 0) return nullptr;
  for (const OdbcType& t : kOdbcTypes)
    if (std::strcmp(q.name, t.name) == 0) return &t;
  return nullptr;
}

void Cast(SqlCompileCtx* ctx, int32_t node) {
  int32_t operand = W(ctx, node, EXN_OPERAND1);
  const OdbcType* odbc = nullptr;
  int32_t spelled = W(ctx, node, 24);
  // By default the code is 0, the length -1 (left open), the scale -1 and the variant 0. A spelled
  // type replaces them with its record's words 0 to 3.
  int32_t target[4] = {0, -1, -1, 0};
  if (spelled != 0) {
    for (int32_t i = 0; i < 4; ++i) target[i] = W(ctx, spelled, i);
    // DECIMAL(p) and INT(p) spelled without a scale have none: 0 fraction
    // digits, as a column of that type gets.
    target[2] = ReadScale(target[0], target[2]);
  }
  int32_t domain_name = W(ctx, node, 25);
  if (domain_name != 0) {
    SqlQualifiedName q = NameOf(ctx, domain_name);
    int32_t id = 0;
    int32_t type[4] = {0, 0, 0, 0};
    SqlDomainData data;
    int32_t status = qdgetdomain(ctx, &q, &id, type, &data);
    if (status < 0) qcfatal(ctx, status);
    // A domain that is found replaces the target with its four type words, records its id, and
    // sets its collation at level 2 when that collation is not built in.
    if (status == 0) {
      std::copy(type, type + 4, target);
      W(ctx, node, EXN_DOMAIN) = id;
      if (!IsBuiltInCollation(data.collation)) {
        W(ctx, node, EXN_COLLATION_LEVEL) = 2;
        W(ctx, node, EXN_COLLATION) = data.collation;
      }
    } else if ((odbc = OdbcTypeNamed(q)) != nullptr) {
      // An ODBC type is a SMALLINT. Its narrower range replaces the range condition at the end.
      const int32_t smallint[4] = {kSqlTypeInt, 5, 0, kVariantSmallint};
      std::copy(smallint, smallint + 4, target);
    } else if (!(spelled != 0 && q.schema[0] == 0)) {
      FromOperand(ctx, node, operand);
      if (ctx->compile_mode == 9) {  // a domain not there yet is taken
        W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
        return;
      }
      char shown[kRefNameBytes];
      qmrefname(ctx, 2, domain_name, shown);
      UserErrorNamed(ctx, node, ERR_OBJECT_NOT_EXIST, 'G', shown);
      return;
    }
  }
  FromOperand(ctx, node, operand);
  // Nullability and derivation are copied straight from the operand, over the values FromOperand
  // set.
  W(ctx, node, EXN_NULLABLE) = W(ctx, operand, EXN_NULLABLE);
  W(ctx, node, EXN_DERIVATION) = Derivation(ctx, operand);
  bool null_operand = IsNullLiteral(ctx, operand);
  // The node gets the target type first, so an untyped operand can take it through qmuntyped.
  if (IsUntyped(ctx, operand)) {
    SetType(ctx, node, target[0], target[1], target[2], target[3]);
    qmuntyped(ctx, 35, operand, node, kUntypedNone);
  }
  // A length left open is derived unless the operand is a null literal. No derivation gives an
  // invalid cast; a length over the target's limit gives an invalid data type. Both clear the
  // node's type.
  if (target[1] == -1 && !null_operand) {
    int64_t length = 0;
    int32_t scale = 0;
    int32_t variant = 0;
    if (!CastLength(target[0], Code(ctx, operand), Length(ctx, operand),
                    TypeWord(ctx, operand, TD_SCALE), &length, &scale, &variant)) {
      SetType(ctx, node, 0, 0, 0, 0);
      UserError(ctx, node, ERR_INVALID_CAST);
      return;
    }
    if (length > CastLengthLimit(target[0])) {
      SetType(ctx, node, 0, 0, 0, 0);
      UserError(ctx, node, ERR_INVALID_DATA_TYPE);
      return;
    }
    target[1] = static_cast<int32_t>(length);
    // Only targets 11 and 12 take the derived scale. The variant always comes from CastLength: -1
    // for the string targets and 0 for 11 and 12.
    if (target[0] == 11 || target[0] == 12) target[2] = scale;
    target[3] = variant;
  }
  SetType(ctx, node, target[0], target[1], target[2], target[3]);
  if (null_operand) {
    // A CAST of a null literal records null_cast and the target's length in the typing state.
    ctx->typing.null_cast = 1;
    ctx->typing.null_cast_length = target[1];
  }
  CastCollation(ctx, node, target[0]);
  // A conversion that qmcnvchk refuses clears the type's code before the error is reported.
  if (!null_operand && qmcnvchk(target[0], Code(ctx, operand)) == 0) {
    W(ctx, W(ctx, node, EXN_TYPE), TD_CODE) = 0;
    UserError(ctx, node, ERR_INVALID_CAST);
    return;
  }
  // A CAST from TIME to TIMESTAMP sets typing.needs_date.
  if (target[0] == kSqlTypeTimestamp && Code(ctx, operand) == kSqlTypeTime) {
    ctx->typing.needs_date = 1;
  }
  CastGuards(ctx, node, W(ctx, node, EXN_DOMAIN));
  // For an ODBC type the range condition is replaced by one that holds outside the low and high
  // bounds; this is skipped for a null operand.
  if (odbc != nullptr && !null_operand) {
    W(ctx, node, EXN_CAST_RANGE) =
        qmoutsidecond(ctx, odbc->low, odbc->high, W(ctx, node, EXN_CAST_PLACEHOLDER));
  }
}

void SmallKind(SqlCompileCtx* ctx, int32_t node, int32_t kind) {
  W(ctx, node, EXN_DERIVATION) = 3;
  switch (kind) {
    case kExprUserValue: {
      // The result is VARCHAR of kSqlMaxNameBytes and is not nullable, except for selector 4.
      // Selectors 0 and 1 set mark 0, and 2 to 4 set marks 1 to 3; for example selector 3 sets
      // mark 2.
      SetType(ctx, node, kSqlTypeVarchar, kSqlMaxNameBytes, -1, 0);
      W(ctx, node, EXN_NULLABLE) = 0;
      int32_t selector = W(ctx, node, EXN_OPERAND1);
      int32_t mark = selector <= 1 ? 0 : selector - 1;
      if (mark >= 0 && mark < 4) ctx->typing.register_marks[mark] = 1;
      if (selector == 4) W(ctx, node, EXN_NULLABLE) = 1;
      break;
    }
    case kExprSubquery: {
      int32_t query = W(ctx, node, EXN_OPERAND1);
      // A set operation takes its first operand's select list.
      for (int32_t guard = 0; query != 0 && WsWord(ctx, query, STN_KIND) == 27 && guard < 4096;
           ++guard) {
        query = WsWord(ctx, query, 6);
      }
      int32_t items = query != 0 ? WsWord(ctx, query, 4) : 0;
      int32_t item = items != 0 ? W(ctx, items, CELL_VALUE) : 0;
      int32_t value = item != 0 && WsWord(ctx, item, 0) == 2 ? WsWord(ctx, item, 3) : 0;
      if (value == 0) {
        W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
        break;
      }
      ShareType(ctx, node, value);
      W(ctx, node, EXN_DERIVATION) = Derivation(ctx, value);
      W(ctx, node, EXN_NULLABLE) = 1;
      break;
    }
    default:  // 32, 97: the null literal and DEFAULT
      // The null literal and DEFAULT get no class and are nullable; their type comes from where
      // they stand.
      W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
      W(ctx, node, EXN_NULLABLE) = 1;
      break;
  }
}

// OVERLAPS rewritten: comparisons over the four operands, to be typed by the
// walk. `dual` builds the complement of each term (for NOT OVERLAPS).
class OverlapsBuilder {
 public:
  OverlapsBuilder(SqlCompileCtx* ctx, int32_t node, bool dual)
      : ctx_(ctx), at_(&W(ctx, node, EXN_LINE)), dual_(dual) {}

  int32_t Term(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Term(a, b, c, d): each pair passes a kind-14 comparison or has a null second member. One of
    // three things must also hold: a is past c (kind 13) and a or b is before d (kind 12); the
    // mirror of that; or a equals c (kind 10) with both second members not null.
    int32_t first = Or(Cmp(14, a, b), IsNull(b));
    int32_t second = Or(Cmp(14, c, d), IsNull(d));
    int32_t late_a = And(Cmp(13, a, c), Or(Cmp(12, a, d), Cmp(12, b, d)));
    int32_t late_c = And(Cmp(13, c, a), Or(Cmp(12, c, b), Cmp(12, d, b)));
    int32_t same = And(And(Cmp(10, a, c), IsNotNull(b)), IsNotNull(d));
    return And(And(first, second), Or(Or(late_a, late_c), same));
  }
  int32_t Join(int32_t a, int32_t b) { return Or(a, b); }

 private:
  int32_t Node(int32_t kind, int32_t a, int32_t b) { return qqcbix(ctx_, kind, at_, a, b, 0, 0); }
  int32_t Cmp(int32_t kind, int32_t a, int32_t b) {
    // Under `dual`, comparisons are swapped by the table (10 and 11, 12 and 15, 13 and 14), and
    // AND and OR are exchanged. Every term therefore becomes its negation, as NOT OVERLAPS needs.
    static const int32_t kComplement[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 10, 15, 14, 13, 12};
    return Node(dual_ ? kComplement[kind] : kind, a, b);
  }
  int32_t And(int32_t a, int32_t b) { return Node(dual_ ? kExprOr : kExprAnd, a, b); }
  int32_t Or(int32_t a, int32_t b) { return Node(dual_ ? kExprAnd : kExprOr, a, b); }
  int32_t Null() { return ExprOfKind(ctx_, kExprNull, at_, 0, 0); }
  // The null tests compare against a fresh null node with kinds 10 and 11, which are also
  // complemented under `dual`.
  int32_t IsNull(int32_t a) { return Cmp(10, a, Null()); }
  int32_t IsNotNull(int32_t a) { return Cmp(11, a, Null()); }

  SqlCompileCtx* ctx_;
  const int32_t* at_;
  bool dual_;
};

int32_t Overlaps(SqlCompileCtx* ctx, int32_t node) {
  int32_t s1 = W(ctx, node, 23);
  int32_t t1 = W(ctx, node, 24);
  int32_t s2 = W(ctx, node, 25);
  int32_t t2 = W(ctx, node, 26);
  // The four operands type one another: each start with its end, and the two starts and the two
  // ends with each other.
  qmuntyped(ctx, 10, s1, t1, kUntypedNone);
  qmuntyped(ctx, 10, s2, t2, kUntypedNone);
  qmuntyped(ctx, 10, s1, s2, kUntypedNone);
  qmuntyped(ctx, 10, t1, t2, kUntypedNone);
  FromOperands(ctx, node, {s1, t1, s2, t2});
  W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
  int32_t c1 = Class(ctx, s1);
  int32_t c2 = Class(ctx, s2);
  bool ok = true;
  for (int32_t c : {c1, c2}) {
    // Both starts must be of a class from 10 to 12, and of the same class.
    if (c != 0 && (c < 10 || c > 12)) {
      UserError(ctx, node, ERR_INVALID_OPERAND_TYPE_EXPECTED, "DATETIME");
      ok = false;
    }
  }
  if (ok && c1 != 0 && c2 != 0 && c1 != c2) {
    UserError(ctx, node, ERR_INCOMPATIBLE_OPERANDS);
    ok = false;
  }
  // Each end: a datetime of its start's class, or an interval that fits it.
  bool sum[2] = {false, false};
  const int32_t starts[2] = {s1, s2};
  const int32_t ends[2] = {t1, t2};
  for (int32_t i = 0; ok && i < 2; ++i) {
    int32_t cs = Class(ctx, starts[i]);
    int32_t ct = Class(ctx, ends[i]);
    if (cs == 0 || ct == 0 || ct == cs) continue;
    int32_t code = Code(ctx, ends[i]);
    // An end of another class than its start must be an interval that fits: a DATE start takes a
    // year-month interval or a day-time one of code 15; a TIME start takes a day-time interval of
    // any other code; a TIMESTAMP start takes any interval. Such an end becomes start + interval,
    // so the terms compare datetimes.
    bool fits = (ct == kClassYearMonth || ct == kClassDayTime) &&
                ((cs == 10 && (ct == kClassYearMonth || code == 15)) ||
                 (cs == 11 && ct == kClassDayTime && code != 15) || cs == 12);
    if (!fits) {
      UserError(ctx, node, ERR_INCOMPATIBLE_OPERANDS);
      ok = false;
    }
    sum[i] = true;
  }
  if (!ok) {
    // On failure the node's kind becomes 0, and 0 is returned to qmtypexpr.
    W(ctx, node, EXN_KIND) = 0;
    return 0;
  }
  if (sum[0]) t1 = ExprOfKind(ctx, kExprAdd, &W(ctx, node, EXN_LINE), s1, t1);
  if (sum[1]) t2 = ExprOfKind(ctx, kExprAdd, &W(ctx, node, EXN_LINE), s2, t2);
  bool negated = W(ctx, node, 22) != 0;
  OverlapsBuilder b(ctx, node, negated);
  // The four terms swap start and end on each side, so either order of a period is covered. The
  // node becomes the OR of the two pairs, or their AND when negated. Words 24 to 26 and the type
  // are cleared, so the walk types the new operands.
  int32_t left = b.Join(b.Term(s1, t1, s2, t2), b.Term(t1, s1, s2, t2));
  int32_t right = b.Join(b.Term(s1, t1, t2, s2), b.Term(t1, s1, t2, s2));
  int32_t kind = negated ? kExprAnd : kExprOr;
  W(ctx, node, EXN_KIND) = kind;
  W(ctx, node, EXN_OPERAND1) = left;
  W(ctx, node, EXN_OPERAND2) = right;
  for (int32_t w = 24; w <= 26; ++w) W(ctx, node, w) = 0;
  W(ctx, node, EXN_TYPE) = 0;
  return kind;
}

// The class word a routine's parameter of the class is named by.
const char* ParameterWord(int32_t cls) {
  switch (cls) {
    case kClassNumeric:
      return "NUMERIC";
    case 10:
      return "DATE";
    case 11:
      return "TIME";
    case 12:
      return "TIMESTAMP";
    case kClassYearMonth:
      return "LONG INTERVAL";
    case kClassDayTime:
      return "SHORT INTERVAL";
    case kClassBinary:
      return "BINARY";
    default:
      // Every other class, national included, is named CHARACTER.
      return "CHARACTER";
  }
}

// A CAST of an argument to its parameter's type.
int32_t ArgumentCast(SqlCompileCtx* ctx, int32_t argument, const int32_t* type) {
  int32_t cast = ExprOfKind(ctx, kExprCast, &W(ctx, argument, EXN_LINE), argument, 0);
  // The target is spelled in word 24 and is also the node's type, so a CAST walked again types the
  // same. Nullability, derivation and columns are copied from the argument.
  W(ctx, cast, 24) = NewType(ctx, type[0], type[1], type[2], type[3]);
  W(ctx, cast, EXN_TYPE) = W(ctx, cast, 24);
  W(ctx, cast, EXN_TYPE_CLASS) = qmtypcls(type[0]);
  W(ctx, cast, EXN_NULLABLE) = W(ctx, argument, EXN_NULLABLE);
  W(ctx, cast, EXN_DERIVATION) = Derivation(ctx, argument);
  W(ctx, cast, EXN_COLUMNS) = W(ctx, argument, EXN_COLUMNS);
  return cast;
}

void RoutineCall(SqlCompileCtx* ctx, int32_t node) {
  int32_t qualified = W(ctx, node, EXN_OPERAND1);
  SqlQualifiedName name = NameOf(ctx, qualified);
  int32_t answer[7] = {0, 0, 0, 0, 0, 0, 0};
  int32_t status = qdgetroutine(ctx, &name, answer);
  if (status < 0) qcfatal(ctx, status);
  char shown[kRefNameBytes];
  // An unknown name gives the not-found error. A routine whose answer[1] is not 1 gives the
  // is-a-procedure error.
  if (status > 0 || answer[1] != 1) {
    qmrefname(ctx, 2, qualified, shown);
    UserErrorNamed(ctx, node,
                   status > 0 ? ERR_INVOKED_FUNCTION_NOT_FOUND : ERR_FUNCTION_IS_PROCEDURE, 'C',
                   shown);
    return;
  }
  int32_t routine = answer[0];
  std::vector<SqlRoutineParam> params;
  // Parameters are read from position 1 until the catalog answers a positive status. Their number
  // must equal the argument count, and the error names the expected count.
  for (int32_t position = 1;; ++position) {
    SqlRoutineParam p;
    int32_t rc = qdgetparams(ctx, routine, position, &p);
    if (rc < 0) qcfatal(ctx, rc);
    if (rc > 0) break;
    params.push_back(p);
  }
  int32_t count = qqllen(ctx, W(ctx, node, EXN_OPERAND2));
  if (count != static_cast<int32_t>(params.size())) {
    UserErrorNamed(ctx, node, ERR_CALL_NUMBER_ARGUMENTS_OTHER, 'C',
                   std::to_string(params.size()).c_str());
    return;
  }
  bool ok = true;
  int32_t i = 0;
  for (int32_t c = W(ctx, node, EXN_OPERAND2); c != 0; c = W(ctx, c, CELL_NEXT), ++i) {
    int32_t argument = W(ctx, c, CELL_VALUE);
    const int32_t* type = params[static_cast<size_t>(i)].type;
    int32_t want = qmtypcls(type[0]);
    // In compile mode 1, a host parameter whose class is not the parameter's is retyped to the
    // parameter's type, so the checks below see that class.
    if (ctx->compile_mode == 1 && Kind(ctx, argument) == kExprHostParameter &&
        Class(ctx, argument) != want) {
      SetType(ctx, argument, type[0], type[1], type[2], type[3]);
    }
    int32_t cls = Class(ctx, argument);
    // An untyped argument, or one of unknown class, takes the parameter's type directly. A like
    // class, or character against national either way, is wrapped in a CAST to it. Anything else
    // is an error that names the expected class.
    if (cls == kClassUntyped || cls == 0) {
      SetType(ctx, argument, type[0], type[1], type[2], type[3]);
    } else if (qmsamecls(cls, want) != 0 || (cls == kClassCharacter && want == kClassNational) ||
               (cls == kClassNational && want == kClassCharacter)) {
      W(ctx, c, CELL_VALUE) = ArgumentCast(ctx, argument, type);
    } else {
      UserError(ctx, node, ERR_VALUE_WRONG_CLASS, ParameterWord(want));
      ok = false;
    }
  }
  // The derivation, nullability and routine id are set even after argument errors, but then no
  // call element is made.
  W(ctx, node, EXN_DERIVATION) = 3;
  W(ctx, node, EXN_NULLABLE) = 1;
  W(ctx, node, EXN_ROUTINE_ID) = routine;
  if (!ok) return;
  // The call's element: the program calls the routine's statement through
  // a descriptor entry of the atomic kind (a routine's section id sets the
  // session's current routine), its result out and one input a parameter.
  // A node typed again keeps the element it has.
  if (W(ctx, node, EXN_CALL_ELEMENT) == 0) {
    int32_t call = TreeRecord(ctx, kCallStatusElementWords, nullptr);
    W(ctx, call, CSE_KIND) = 0;
    W(ctx, call, CSE_ATOMIC) = 1;
    W(ctx, call, CSE_SYSID) = routine;
    W(ctx, call, CSE_PARAMETERS) = static_cast<int32_t>(params.size());
    W(ctx, node, EXN_CALL_ELEMENT) = call;
    ctx->query.call_status = qqlcat(ctx, ctx->query.call_status, qqlcons(ctx, 0, call));
  }
  // A function's returned value is its result row numbered 0 (a result
  // procedure's columns are numbered from 1).
  SqlRoutineParam result;
  // Without a result row 0, the node gets no type.
  int32_t rc = qdgetparcols(ctx, routine, 0, &result);
  if (rc < 0) qcfatal(ctx, rc);
  if (rc > 0) {
    W(ctx, node, EXN_TYPE_CLASS) = kClassNone;
    return;
  }
  SetType(ctx, node, result.type[0], result.type[1], result.type[2], result.type[3]);
}

}  // namespace

void qmunary(SqlCompileCtx* ctx, int32_t node) {
  Unary(ctx, node, Kind(ctx, node));
}

void qmpredicate(SqlCompileCtx* ctx, int32_t node) {
  switch (Kind(ctx, node)) {
    case kExprLike:
      Like(ctx, node);
      break;
    case kExprExists:
      W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
      W(ctx, node, EXN_DERIVATION) = 8;
      W(ctx, node, EXN_NULLABLE) = 0;
      break;
    default: {  // 23
      int32_t a = W(ctx, node, EXN_OPERAND1);
      Default(ctx, 23, a, kUntypedNone);
      FromOperand(ctx, node, a);
      W(ctx, node, EXN_NULLABLE) = 0;
      W(ctx, node, EXN_TYPE_CLASS) = kClassTruth;
      break;
    }
  }
}

int32_t qmoverlaps(SqlCompileCtx* ctx, int32_t node) {
  return Overlaps(ctx, node);
}

void qmstrfunc(SqlCompileCtx* ctx, int32_t node) {
  int32_t kind = Kind(ctx, node);
  switch (kind) {
    case kExprSubstring:
      Substring(ctx, node);
      break;
    case kExprTrim:
      Trim(ctx, node);
      break;
    case kExprPosition:
      Position(ctx, node);
      break;
    default:
      PasteRepeatReplaceTail(ctx, node, kind);
      break;
  }
}

void qmnumfunc(SqlCompileCtx* ctx, int32_t node) {
  NumericFunction(ctx, node, Kind(ctx, node));
}

void qmsetfunc(SqlCompileCtx* ctx, int32_t node, SemContext* sem) {
  SetFunction(ctx, node, Kind(ctx, node), sem);
}

void qmextract(SqlCompileCtx* ctx, int32_t node) {
  Extract(ctx, node);
}

void qmcase(SqlCompileCtx* ctx, int32_t node) {
  Case(ctx, node);
}

void qmcast(SqlCompileCtx* ctx, int32_t node) {
  Cast(ctx, node);
}

void qmroutine(SqlCompileCtx* ctx, int32_t node) {
  RoutineCall(ctx, node);
}

void qmcallown(SqlCompileCtx* ctx, int32_t node) {
  // A routine call with an element gets a new element copied from it, appended to call_status, so
  // that it no longer shares its element with the node it was copied from.
  const int32_t element = W(ctx, node, EXN_CALL_ELEMENT);
  if (Kind(ctx, node) != kExprRoutineCall || element <= 0) return;
  int32_t words[kCallStatusElementWords];
  for (int32_t i = 0; i < kCallStatusElementWords; ++i) words[i] = W(ctx, element, i);
  const int32_t call = TreeRecord(ctx, kCallStatusElementWords, words);
  W(ctx, node, EXN_CALL_ELEMENT) = call;
  ctx->query.call_status = qqlcat(ctx, ctx->query.call_status, qqlcons(ctx, 0, call));
}

void qmsmall(SqlCompileCtx* ctx, int32_t node) {
  SmallKind(ctx, node, Kind(ctx, node));
}

namespace {

// The operators, set functions and scalar functions whose operands may be a
// written NULL.
bool TakesWrittenNull(int32_t kind) {
  // Every range here is inclusive, as FunctionTypingInRange tests.
  return FunctionTypingInRange(kind, kExprAdd, kExprMinusSign) ||
         FunctionTypingInRange(kind, kExprEq, kExprLike) ||
         FunctionTypingInRange(kind, kExprLower, kExprTrim) ||
         FunctionTypingInRange(kind, kExprAsciiChar, kExprSoundex) ||
         FunctionTypingInRange(kind, kExprCharLength, kExprWeek) || kind == kExprOctetLength ||
         kind == kExprBitLength || FunctionTypingInRange(kind, kExprIrand, kExprDtan);
}

bool IsWrittenNull(SqlCompileCtx* ctx, int32_t node) {
  return Kind(ctx, node) == kExprNull && W(ctx, node, EXN_NULL_WRITTEN) != 0;
}

// A NULL written as an operand has no type of its own, and left bare it
// would be read as a null test (x = NULL compiled as x IS NULL) or reach
// the program builder without a type. It becomes a CAST of the null value
// left untyped, so the operator's typing gives it a type from its context
// as it gives one to a parameter marker (the other operand's type, else the
// position's default, else -12262); the CAST then carries a typed null
// value. The operand of a null test itself (NULL IS NULL) stays as it is.
// Returns the number of wrappers made (at most `room`).
int32_t WrapWrittenNulls(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t* made,
                         int32_t room) {
  if (!TakesWrittenNull(kind)) return 0;
  // An = or <> whose second operand is a null node without the written mark is left alone, keeping
  // that null-test form.
  if ((kind == kExprEq || kind == kExprNe) && Kind(ctx, W(ctx, node, EXN_OPERAND2)) == kExprNull &&
      W(ctx, W(ctx, node, EXN_OPERAND2), EXN_NULL_WRITTEN) == 0) {
    return 0;
  }
  TreeChild child[kMaxExprChildren];
  int32_t n = TreeExprChildren(kind, child);
  int32_t count = 0;
  // Only expression children are looked at, and at most `room` wrappers are made. Each cast is
  // untyped, nullable, copies the null's derivation, and replaces the operand in its word.
  for (int32_t i = 0; i < n && count < room; ++i) {
    if (child[i].kind != kRefExpression) continue;
    int32_t operand = W(ctx, node, child[i].word);
    if (!IsWrittenNull(ctx, operand)) continue;
    int32_t cast = ExprOfKind(ctx, kExprCast, &W(ctx, operand, EXN_LINE), operand, 0);
    W(ctx, cast, EXN_TYPE_CLASS) = kClassUntyped;
    W(ctx, cast, EXN_NULLABLE) = 1;
    W(ctx, cast, EXN_DERIVATION) = Derivation(ctx, operand);
    W(ctx, node, child[i].word) = cast;
    made[count++] = cast;
  }
  return count;
}

// After the operator's typing: a wrapper that got a type keeps it as its
// spelled target (so the CAST types the same when walked again); one its
// context gave no type is the untyped operand's error.
void SettleWrittenNulls(SqlCompileCtx* ctx, const int32_t* made, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t cast = made[i];
    // A wrapper still untyped is the untyped operand's error. A typed one also gets its type
    // spelled in word 24 and sets null_cast with its length.
    if (IsUntyped(ctx, cast)) UserError(ctx, cast, ERR_TYPE_PARAMETER_MARKER_NULL);
    int32_t type = Type(ctx, cast);
    if (Class(ctx, cast) != kClassNone && type != 0) {
      W(ctx, cast, 24) = NewType(ctx, W(ctx, type, TD_CODE), W(ctx, type, TD_LENGTH),
                                 W(ctx, type, TD_SCALE), W(ctx, type, TD_VARIANT));
      ctx->typing.null_cast = 1;
      ctx->typing.null_cast_length = W(ctx, type, TD_LENGTH);
    }
  }
}

// Declared ahead so that qmtypexpr, defined before it, can call it.
int32_t TypeByKind(SqlCompileCtx* ctx, int32_t node, SemContext* sem);

}  // namespace

int32_t qmtypexpr(SqlCompileCtx* ctx, int32_t node, SemContext* sem) {
  int32_t made[kMaxExprChildren];
  // Wrapping comes before typing, so that the operator's typing sees untyped casts; settling comes
  // after, once they may have types.
  int32_t count = WrapWrittenNulls(ctx, node, Kind(ctx, node), made, kMaxExprChildren);
  int32_t kind = TypeByKind(ctx, node, sem);
  SettleWrittenNulls(ctx, made, count);
  return kind;
}

namespace {

int32_t TypeByKind(SqlCompileCtx* ctx, int32_t node, SemContext* sem) {
  int32_t kind = Kind(ctx, node);
  // Each kind goes to its typer. OVERLAPS returns its own result, 0 on failure. A bound column
  // reference is checked against grouping at its level, and an unbound one gets kClassNone. The
  // conversion kind passes untouched, and any other kind is an internal error.
  if (kind == kExprAssign) {
    qmassign(ctx, node, sem);
  } else if (FunctionTypingInRange(kind, kExprAdd, kExprConcat) ||
             FunctionTypingInRange(kind, kExprAnd, kExprGe)) {
    qmbinop(ctx, node);
  } else if (kind == kExprPlusSign || kind == kExprMinusSign || kind == kExprAll ||
             kind == kExprAny || FunctionTypingInRange(kind, kExprCurrentDate, kExprUpper) ||
             kind == kExprAsciiChar || kind == kExprSoundex || kind == kExprCharLength ||
             FunctionTypingInRange(kind, kExprAsciiCode, kExprWeek) || kind == kExprOctetLength ||
             kind == kExprBitLength) {
    qmunary(ctx, node);
  } else if (FunctionTypingInRange(kind, kExprCount, kExprMin)) {
    qmsetfunc(ctx, node, sem);
  } else if (FunctionTypingInRange(kind, kExprLike, kExprIsNull)) {
    qmpredicate(ctx, node);
  } else if (kind == kExprSubquery || kind == kExprUserValue || kind == kExprNull ||
             kind == kExprDefault) {
    qmsmall(ctx, node);
  } else if (kind == kExprLiteral) {
    qmaval(ctx, node);
  } else if (kind == kExprHostParameter) {
    qmahos(ctx, node, sem);
  } else if (kind == kExprColumnRef) {
    if (W(ctx, node, EXN_TABLE_REF) != 0) {
      qmgroupchk(ctx, node, W(ctx, node, EXN_LEVEL), 0, sem);
    } else {
      W(ctx, node, EXN_TYPE_CLASS) = kClassNone;  // unbound: its error is reported
    }
  } else if (kind == kExprCast) {
    qmcast(ctx, node);
  } else if (kind == kExprCase) {
    qmcase(ctx, node);
  } else if (kind == kExprSubstring || kind == kExprTrim ||
             FunctionTypingInRange(kind, kExprPaste, kExprTail) || kind == kExprPosition) {
    qmstrfunc(ctx, node);
  } else if (kind == kExprExtract) {
    qmextract(ctx, node);
  } else if (FunctionTypingInRange(kind, kExprRound, kExprTruncate) ||
             FunctionTypingInRange(kind, kExprIrand, kExprDtan)) {
    qmnumfunc(ctx, node);
  } else if (kind == kExprSequence) {
    qmnamchk(ctx, node);
  } else if (kind == kExprOverlaps) {
    return qmoverlaps(ctx, node);
  } else if (kind == kExprRoutineCall) {
    qmroutine(ctx, node);
  } else if (kind != kExprConversion) {
    qcinterr(ctx, "QME: qmtypexpr", ERR_EXPRESSION_KIND_NOT_EXPECTED);
  }
  // The kind is read again, so a typer that rewrote the node reports the new kind.
  return Kind(ctx, node);
}

}  // namespace
