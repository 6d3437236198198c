// The analysis of the built-in functions (string, numeric, datetime and
// EXTRACT) and of a stored function's call (qrfncall): the classes their
// operands must have, their own class, and the EXTRACT field table
// (qrextfld).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ddl/analysis_internal.h"
#include "ddl/definition_nodes.h"
#include "platform/error_numbers.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"

namespace ddl {
namespace {

bool Between(int32_t k, int32_t low, int32_t high) {
  return k >= low && k <= high;
}

// Both ranges include their ends. A kind in neither range gets a false answer from
// FunctionOperands and AnalyseFunction unless a case names it.
bool NumericFunction(int32_t kind) {
  return Between(kind, 64, 70) || Between(kind, 80, 95);
}

// qrnumfnck: the numeric functions' operands and class.
void NumericFunctionCheck(Analysis& a, int32_t node, int32_t kind) {
  // An absent operand (word 0) is not checked. The class word in the error depends on the kind:
  // INTEGER for MOD's first operand and NUMERIC for every other first operand.
  const int32_t first = a.W(node, EXN_OPERAND1);
  const int32_t second = a.W(node, EXN_OPERAND2);
  if (first != 0 && !NumericLike(a.Cls(first))) {
    a.ClassError(first, kind == kExprMod ? "INTEGER" : "NUMERIC");
  }
  // A non-numeric second operand is reported only for ROUND, MOD and TRUNCATE (as INTEGER) and for
  // DATAN2 and DPOWER (as NUMERIC). For any other numeric kind it passes without an error.
  if (second != 0 && !NumericLike(a.Cls(second))) {
    if (kind == kExprRound || kind == kExprMod || kind == kExprTruncate)
      a.ClassError(second, "INTEGER");
    if (kind == kExprDatan2 || kind == kExprDpower) a.ClassError(second, "NUMERIC");
  }
  // The result class does not follow the operands. MOD, FLOOR, CEILING and SIGN give INTEGER, and
  // every other numeric function gives DECIMAL, even of integer operands.
  const bool whole =
      kind == kExprMod || kind == kExprFloor || kind == kExprCeiling || kind == kExprSign;
  a.SetCls(node, whole ? kClsInteger : kClsDecimal);
}

// EXTRACT: the operand's type, its field and the result's class.
void Extract(Analysis& a, int32_t node) {
  const int32_t operand = a.W(node, EXN_OPERAND2);
  const int32_t c = a.Cls(operand);
  // An operand of class none is let through. Any other class that is neither datetime nor interval
  // stops here, with the node's class set to none.
  if (!Datetime(c) && !Interval(c) && c != kClsNone) {
    a.ClassError(operand, "DATETIME or INTERVAL");
    return a.SetCls(node, kClsNone);
  }
  const int32_t field_type = a.W(node, EXN_OPERAND1);
  // Operand word 1 holds a type record whose code names the field. Without that record the field
  // is 0, which qrextfld matches to no field of any type.
  const int32_t field = field_type == 0 ? 0 : a.r.Record(field_type, 4)[TD_CODE];
  int32_t precision = 0;
  int32_t scale = 0;
  // The descriptor's length and scale go to qrextfld as the stored value's precision and scale,
  // and qrextfld overwrites them with the field's.
  const int32_t type = a.Descriptor(operand);
  int32_t code = 0;
  if (type != 0) {
    const int32_t* t = a.r.Record(type, 4);
    code = t[TD_CODE];
    precision = t[TD_LENGTH];
    scale = t[TD_SCALE];
  }
  if (code == 0 && Datetime(c)) code = c;
  // Without a type code (an interval computed, a class-0 operand) the
  // field cannot be judged.
  if (code != 0 && qrextfld(code, field, &precision, &scale) == 0) {
    a.Error(node, ERR_WRONG_ARGUMENT_INTERVAL_OPERATION);
    return a.SetCls(node, kClsNone);
  }
  // The field's scale picks the class. For code 11 with scale 3, SECOND gives precision 5 and
  // scale 3, so DECIMAL, while HOUR gives scale 0, so INTEGER. With no code found, the
  // descriptor's own scale decides.
  a.SetCls(node, scale > 0 ? kClsDecimal : kClsInteger);
}

// The operands of SUBSTRING, TRIM, PASTE, REPEAT, REPLACE and TAIL: strings
// (character-like or binary) and counts (numeric).
void StringArguments(Analysis& a, int32_t node, std::initializer_list<int32_t> strings,
                     std::initializer_list<int32_t> counts) {
  // Every string operand that is present must be character-like or binary, and every count must be
  // numeric. REPLACE passes an empty counts list, so no count is checked for it.
  for (int32_t w : strings) {
    const int32_t operand = a.W(node, w);
    if (operand != 0 && !CharacterLike(a.Cls(operand)) && a.Cls(operand) != kClsBinary) {
      a.ClassError(operand, "CHARACTER");
    }
  }
  for (int32_t w : counts) {
    const int32_t operand = a.W(node, w);
    if (operand != 0 && !NumericLike(a.Cls(operand))) a.ClassError(operand, "INTEGER");
  }
  // The result takes the first string operand's class: BINARY when it is binary, CHARACTER
  // otherwise. The strings list must hold at least one word, since its first word is read, and
  // every caller passes one.
  const int32_t first = a.W(node, *strings.begin());
  a.SetCls(node, first != 0 && a.Cls(first) == kClsBinary ? kClsBinary : kClsCharacter);
}

// The class word a stored function's parameter class is named by.
const char* ParameterClassWord(int32_t cls) {
  switch (cls) {
    case kClsCharacter:
      return "CHARACTER";
    case kClsNumeric:
      return "NUMERIC";
    case kClsDate:
      return "DATE";
    case kClsTime:
      return "TIME";
    case kClsTimestamp:
      return "TIMESTAMP";
    case kClsYearMonth:
      return "LONG INTERVAL";
    case kClsDayTime:
      return "SHORT INTERVAL";
    case kClsBinary:
      return "BINARY";
    case kClsNational:
      return "NCHAR";
    default:
      return "";
  }
}

}  // namespace

// Writes the node words that hold the kind's operands into words, in operand order, and answers
// true. Only as many slots as the list holds are written (at most four of the five). A kind with
// no entry answers false and leaves words untouched. EXTRACT lists only word 2, because word 1
// holds its field's type record.
bool FunctionOperands(int32_t kind, int32_t words[5]) {
  auto set = [&](std::initializer_list<int32_t> list) {
    int32_t i = 0;
    for (int32_t w : list) words[i++] = w;
    return true;
  };
  switch (kind) {
    case kExprLower:
    case kExprUpper:
    case kExprAsciiChar:
    case kExprSoundex:
    case kExprCharLength:
    case kExprAsciiCode:
    case kExprDayOfWeek:
    case kExprDayOfYear:
    case kExprWeek:
    case kExprOctetLength:
    case kExprBitLength:
      return set({EXN_OPERAND1});
    case kExprSubstring:
    case kExprReplace:
      return set({EXN_OPERAND1, EXN_OPERAND2, EXW_THIRD});
    case kExprTrim:
      return set({EXN_OPERAND2, EXW_THIRD});
    case kExprPaste:
      return set({EXN_OPERAND1, EXN_OPERAND2, EXW_THIRD, EXW_FOURTH});
    case kExprRepeat:
    case kExprTail:
    case kExprPosition:
      return set({EXN_OPERAND1, EXN_OPERAND2});
    case kExprExtract:
      return set({EXN_OPERAND2});
    default:
      if (NumericFunction(kind)) return set({EXN_OPERAND1, EXN_OPERAND2});
      return false;
  }
}

// Checks the operands' classes and sets the node's class. The answer says whether the kind is one
// handled here; a false answer leaves the node as it was.
bool AnalyseFunction(Analysis& a, int32_t node, int32_t kind) {
  const int32_t first = a.W(node, EXN_OPERAND1);
  switch (kind) {
    case kExprLower:
    case kExprUpper:
    case kExprSoundex:
      if (!CharacterLike(a.Cls(first))) a.ClassError(first, "CHARACTER");
      a.SetCls(node, kClsCharacter);
      return true;
    case kExprSubstring:
      StringArguments(a, node, {EXN_OPERAND1}, {EXN_OPERAND2, EXW_THIRD});
      return true;
    // TRIM's operands may be absent and must be character-like. Unlike SUBSTRING's, a binary
    // operand here is reported, and the result is always CHARACTER.
    case kExprTrim:
      for (int32_t w : {EXN_OPERAND2, EXW_THIRD}) {
        const int32_t operand = a.W(node, w);
        if (operand != 0 && !CharacterLike(a.Cls(operand))) a.ClassError(operand, "CHARACTER");
      }
      a.SetCls(node, kClsCharacter);
      return true;
    case kExprAsciiChar:
      if (!NumericLike(a.Cls(first))) a.ClassError(first, "INTEGER");
      a.SetCls(node, kClsCharacter);
      return true;
    case kExprPaste:
      StringArguments(a, node, {EXN_OPERAND1, EXW_FOURTH}, {EXN_OPERAND2, EXW_THIRD});
      return true;
    case kExprRepeat:
    case kExprTail:
      StringArguments(a, node, {EXN_OPERAND1}, {EXN_OPERAND2});
      return true;
    case kExprReplace:
      StringArguments(a, node, {EXN_OPERAND1, EXN_OPERAND2, EXW_THIRD}, {});
      return true;
    case kExprCharLength:
    case kExprAsciiCode:
    case kExprOctetLength:
    case kExprBitLength:
      if (!CharacterLike(a.Cls(first)) && a.Cls(first) != kClsBinary) {
        a.ClassError(first, "CHARACTER");
      }
      a.SetCls(node, kClsInteger);
      return true;
    case kExprExtract:
      Extract(a, node);
      return true;
    case kExprPosition: {
      const int32_t second = a.W(node, EXN_OPERAND2);
      // One binary operand makes the search binary, and then both operands must be binary or class
      // none; otherwise both must be character-like. For a binary pattern in a character string,
      // the string is the operand reported, as BINARY.
      const bool binary = a.Cls(first) == kClsBinary || a.Cls(second) == kClsBinary;
      for (int32_t operand : {first, second}) {
        const int32_t c = a.Cls(operand);
        if (binary ? c != kClsBinary && c != kClsNone : !CharacterLike(c)) {
          a.ClassError(operand, binary ? "BINARY" : "CHARACTER");
        }
      }
      a.SetCls(node, kClsInteger);
      return true;
    }
    case kExprDayOfWeek:
    case kExprDayOfYear:
    case kExprWeek: {
      const int32_t c = a.Cls(first);
      if (c != kClsDate && c != kClsTimestamp && c != kClsNone) {
        a.ClassError(first, "DATE or TIMESTAMP");
      }
      a.SetCls(node, kClsInteger);
      return true;
    }
    default:
      if (!NumericFunction(kind)) return false;
      NumericFunctionCheck(a, node, kind);
      return true;
  }
}

// qrfncall: the routine by name; a function that the dictionary lets a
// definition use takes as many arguments as it has parameters, each of a
// compatible class, and has its result's class.
void AnalyseRoutineCall(Analysis& a, int32_t node) {
  SqlCompileCtx* ctx = a.r.ctx();
  const NodeName n = ReadName(a.r, a.W(node, EXW_ROUTINE_NAME));
  SqlQualifiedName name;
  // The qualifier and name are cut to the fixed fields' sizes, with a terminating zero. shown
  // keeps them whole for messages, as schema.name or as the bare name.
  std::snprintf(name.schema, sizeof name.schema, "%.*s", static_cast<int>(n.qualifier.size()),
                n.qualifier.data());
  std::snprintf(name.name, sizeof name.name, "%.*s", static_cast<int>(n.name.size()),
                n.name.data());
  std::string shown(n.qualifier);
  if (!shown.empty()) shown += ".";
  shown += n.name;
  // The class is set to none first, so every early return below leaves the call with no class.
  a.SetCls(node, kClsNone);
  int32_t answer[7] = {};
  const int32_t status = qdgetroutine(ctx, &name, answer);
  if (status < 0) qcfatal(ctx, status);
  if (status > 0) return a.Error(node, ERR_INVOKED_FUNCTION_NOT_FOUND, ParamItem('C', shown));
  if (answer[1] == 4) return a.Error(node, ERR_FUNCTION_IS_PROCEDURE);
  if (answer[6] == 0) return a.Error(node, ERR_USER_VALUE_NOT_ALLOWED);
  std::vector<SqlRoutineParam> params;
  for (int32_t position = 1;; ++position) {
    SqlRoutineParam p;
    const int32_t rc = qdgetparams(ctx, answer[0], position, &p);
    if (rc < 0) qcfatal(ctx, rc);
    if (rc > 0) break;
    params.push_back(p);
  }
  std::vector<int32_t> arguments;
  a.r.ForEach(a.W(node, EXN_OPERAND2), [&](int32_t argument) { arguments.push_back(argument); });
  // A wrong argument count ends the analysis before any class is compared, and the call keeps
  // class none.
  if (arguments.size() != params.size())
    return a.Error(node, ERR_CALL_NUMBER_ARGUMENTS_OTHER, ParamItem('C', shown));
  // Each argument whose class qrclscmp finds incompatible with its parameter's is reported, and
  // the loop goes on. One call can therefore report several arguments, and its result class is
  // still set.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const int32_t want = qrtypcls(params[i].type[TD_CODE]);
    if (qrclscmp(a.Cls(arguments[i]), want) == 0) {
      a.Error(arguments[i], ERR_VALUE_WRONG_CLASS, ParamItem('N', ParameterClassWord(want)));
    }
  }
  SqlRoutineParam result;
  // The result is read as position 1 of the routine's columns; a positive answer leaves the class
  // as none.
  const int32_t rc = qdgetparcols(ctx, answer[0], 1, &result);
  if (rc < 0) qcfatal(ctx, rc);
  if (rc == 0) a.SetCls(node, qrtypcls(result.type[TD_CODE]));
}

}  // namespace ddl

// When type `code` has field `field`, answers 1 and overwrites *precision and *scale with the
// field's digits and fraction. Otherwise answers 0 and leaves both as they were.
int32_t qrextfld(int32_t code, int32_t field, int32_t* precision, int32_t* scale) {
  constexpr int32_t kY = 13, kMo = 14, kD = 15, kH = 16, kMi = 17, kS = 18;
  // In 64 bits: a damaged descriptor's words must not overflow; the result
  // is held to the words' range.
  const int64_t p = *precision;
  const int64_t s = *scale;
  auto give = [&](int64_t rp, int64_t rs) {
    *precision = static_cast<int32_t>(std::clamp<int64_t>(rp, INT32_MIN, INT32_MAX));
    *scale = static_cast<int32_t>(std::clamp<int64_t>(rs, INT32_MIN, INT32_MAX));
    return 1;
  };
  switch (code) {
    case 10:
      if (field == kY) return give(4, 0);
      if (field == kMo || field == kD) return give(2, 0);
      return 0;
    case 11:
      if (field == kH || field == kMi) return give(2, 0);
      if (field == kS) return give(s + 2, s);
      return 0;
    case 12:
      if (field == kY) return give(4, 0);
      if (field >= kMo && field <= kMi) return give(2, 0);
      if (field == kS) return give(s + 2, s);
      return 0;
    case 18:
      return field == kS ? give(p, s) : 0;
    default:
      break;
  }
  // Codes 13 to 25 index the 13 qualifiers below in order; any other code not handled above has no
  // fields.
  if (code < 13 || code > 25) return 0;
  // Interval qualifiers: leading and trailing field, and the digits the
  // later fields add to the stored length.
  struct Qualifier {
    int32_t leading, trailing, extra;
  };
  static constexpr Qualifier kQualifiers[] = {
      {kY, kY, 2},  {kMo, kMo, 0}, {kD, kD, 5}, {kH, kH, 4},  {kMi, kMi, 2},
      {kS, kS, 0},  {kY, kMo, 2},  {kD, kH, 5}, {kD, kMi, 5}, {kD, kS, 5},
      {kH, kMi, 4}, {kH, kS, 4},   {kMi, kS, 2}};
  const Qualifier& q = kQualifiers[code - 13];
  if (field < q.leading || field > q.trailing) return 0;
  // The leading field gets the stored length less the later fields' digits, and less the fraction
  // digits when seconds end the qualifier. Code 22 (DAY to SECOND, extra 5) with length 14 and
  // scale 3 gives DAY 14 - 5 - 3 = 6 digits, HOUR 2, and SECOND 5 with scale 3. Code 19 (YEAR to
  // MONTH) with length 6 gives YEAR 4 and MONTH 2.
  if (field == q.leading) return give(p - q.extra - (q.trailing == kS ? s : 0), 0);
  if (field == kS) return give(s + 2, s);
  return give(2, 0);
}
