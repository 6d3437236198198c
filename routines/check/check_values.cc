// The check pass over values: the types of expressions, built-in and
// stored function arguments, RETURN, and the compiler temporaries a
// value settles.
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/check/check_pass_internal.h"

namespace check_pass {

int32_t Checker::Count(int32_t e) const {
  int32_t a = FindEntryAttribute(rc_, e, kAttrArgumentCount);
  return a == 0 ? 0 : W(a, attr::VALUE);
}

// Operators and assignments: their operands' types by the type rules.
bool Checker::Typed(int32_t type) {
  return (type >= kPteLess && type <= kPteNotEqual) || type == kPteMatch || type == kPteNotMatch ||
         type == kPteOperator || type == kPteAdd || type == kPteSubtract || type == kPteMultiply ||
         type == kPteDivide || type == kPtePair || type == kPteOverlaps;
}

// The type of a value entry, 0 when it is not known here: a reference's
// symbol's (a temporary's as its assignment gave it), an operator's
// result. An operator whose operands the rules refuse is reported once,
// at the operator, and its value is of no type after it.
int32_t Checker::TypeOf(int32_t e) {
  if (e == 0 || status_ < 0) return 0;
  if (auto known = entry_types_.find(e); known != entry_types_.end()) return known->second;
  int32_t t = 0;
  const int32_t type = W(e, pte::TYPE);
  if (type == kPteReference) {
    const int32_t s = EntrySymbol(rc_, e);
    if (Kind(s) == kSymTemporary) {
      auto temporary = temporary_types_.find(s);
      t = temporary != temporary_types_.end() ? temporary->second : 0;
    } else if (s != 0) {
      t = FindSymbolAttribute(rc_, s, kAttrAdt);
    }
  } else if (type == kPteNull) {
    // NULL is typed by its context.
    t = Scratch(tcode::FROM_CONTEXT);
    if (t != 0) nulls_.push_back(t);
  } else if (type == kPtePair) {
    const int32_t target = W(e, pte::OP1);
    const int32_t value = TypeOf(W(e, pte::OP2));
    const int32_t s = target == 0 ? 0 : EntrySymbol(rc_, target);
    if (Kind(s) == kSymTemporary) {
      // A temporary takes the type of what it is given, merged with the
      // types of its other values.
      // The NULL a subquery's temporary starts with (its deduction 0)
      // is followed by the embedded statement that types it.
      const int32_t deduction = FindEntryAttribute(rc_, target, kAttrTypeDeduction);
      if (value != 0 && IsNull(value)) {
        if (deduction != 0 && W(deduction, attr::VALUE) == 0) {
          statement_filled_.insert(s);
        } else if (null_given_at_.count(s) == 0) {
          null_given_at_[s] = W(e, pte::OFFSET);
        }
      }
      Given(s, value);
    } else {
      t = Result(e, TypeOf(target), type, value);
    }
  } else if (Typed(type)) {
    t = Result(e, TypeOf(W(e, pte::OP1)), type, TypeOf(W(e, pte::OP2)));
  } else if (type == kPteUnaryPlus || type == kPteUnaryMinus) {
    t = Signed(e, TypeOf(W(e, pte::OP1)));
  } else if (type == kCheckInvocation) {
    t = InvocationResult(e);
  } else if (type == kCheckBuiltinValue) {
    t = BuiltinValue(e);
  }
  entry_types_[e] = t;
  return t;
}

// A built-in function's value is of the type the generator computes it
// in, so that an operator over it, its assignment and its RETURN are
// checked at the definition (a pair the rules refuse passed and failed
// each call, -19301). Its arguments are the top of the argument stack
// (the value is typed where it is used, before its own entry pops them);
// NULL takes the type the function gives it; with another argument of no
// type known here, the value has none either. A temporary
// given such a value is still typed by the generator.
int32_t Checker::BuiltinValue(int32_t e) {
  const int32_t item = W(e, pte::OP1);
  const size_t n = static_cast<size_t>(std::max(Count(e), 0));
  if (item == 0 || n > arguments_.size()) return 0;
  std::vector<::ValueType> types;
  for (size_t k = arguments_.size() - n; k < arguments_.size(); ++k) {
    const int32_t s = EntrySymbol(rc_, arguments_[k]);
    const int32_t adt = s == 0 ? 0 : SymbolTypeOf(s);
    if (Known(adt)) {
      types.push_back({W(adt, attr::ADT_CODE), W(adt, attr::ADT_LENGTH), W(adt, attr::ADT_SCALE)});
      continue;
    }
    // NULL, or a marker its context types, is of the type the function
    // gives it (CAST's target type): CAST(NULL AS INTEGER) is an INTEGER
    // here as where it is computed.
    const bool null = s == 0 && W(arguments_[k], pte::ATTRIBUTES) == 0;
    const bool marker = adt != 0 && W(adt, attr::ADT_CODE) == tcode::FROM_CONTEXT;
    CalledParameter given;
    if (!(null || marker) ||
        !ArgumentType(e, static_cast<int32_t>(k - (arguments_.size() - n)) + 1, &given))
      return 0;
    types.push_back({given.code, given.length, given.scale});
  }
  ::ValueType t;
  if (!BuiltinValueType(rc_, item, types, &t)) return 0;
  const int32_t adt = Scratch(t.code);
  if (adt == 0) return 0;
  Word(rc_, adt, attr::ADT_LENGTH) = t.length;
  Word(rc_, adt, attr::ADT_SCALE) = t.scale;
  builtin_values_.insert(adt);
  return adt;
}

// The function symbol an invocation entry names, or 0.
int32_t Checker::Invoked(int32_t e) const {
  const int32_t ref = W(e, pte::ATTRIBUTES);
  return ref == 0 || W(ref, attr::TYPE) != kAttrAsy ? 0 : W(ref, attr::ASY_SYMBOL);
}

// The dictionary's description of the stored function `f`: 0 when
// found, else not known (a failed look-up recorded).
int32_t Checker::Described(int32_t f, CalledRoutine* d) {
  if (W(f, sym::Q1) <= 0) return 1;
  const int32_t found = SPDescribeRoutine(rc_, W(f, sym::Q1), true, d);
  if (found < 0) status_ = found;
  return found;
}

// A stored function's call passes as many arguments as the function the
// name found has parameters (a function of this text by its own
// declaration): else -12735 with their count, at the call. A name finds
// its function by the name alone, so a namesake of the count given
// elsewhere on the path does not stand in.
void Checker::InvocationCount(int32_t e) {
  const int32_t f = Invoked(e);
  if (f == 0) return;
  int32_t parameters = 0;
  if (DeclaredInText(rc_, f)) {
    parameters = static_cast<int32_t>(References(W(f, sym::ATTRIBUTES), kSymParameter).size());
  } else {
    CalledRoutine d;
    if (Described(f, &d) != 0) return;
    // A client's block runs no function its sender holds no EXECUTE on,
    // as it calls no such procedure (check_calls.cc): it is unknown.
    if (!d.executable && Desc(rc_, rcd::ANONYMOUS) != 0)
      return Diag(ERR_INVOKED_FUNCTION_NOT_FOUND, SymbolName(rc_, f));
    parameters = static_cast<int32_t>(d.parameters.size());
  }
  if (Count(e) != parameters) Diag(ERR_CALL_NUMBER_ARGUMENTS_OTHER, ThreeDigits(parameters));
}

// The value of a stored function's call: its result's type (a function
// of this text by its own declaration), 0 when it is not known.
int32_t Checker::InvocationResult(int32_t e) {
  const int32_t f = Invoked(e);
  if (f == 0) return 0;
  if (DeclaredInText(rc_, f)) return FindSymbolAttribute(rc_, f, kAttrAdt);
  CalledRoutine d;
  if (Described(f, &d) != 0 || d.value.code == 0) return 0;
  const CalledParameter& r = d.value;
  const int32_t adt = Scratch(r.code);
  if (adt != 0) {
    Word(rc_, adt, attr::ADT_LENGTH) = r.length;
    Word(rc_, adt, attr::ADT_SCALE) = r.scale;
  }
  return adt;
}

// A scratch type record of `code`, given back at the end.
int32_t Checker::Scratch(int32_t code) {
  int32_t adt = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, adt, code);
  if (adt != 0) scratch_.push_back(adt);
  return adt;
}

bool Checker::IsNull(int32_t adt) const {
  return std::find(nulls_.begin(), nulls_.end(), adt) != nulls_.end();
}

// A value its context types (an anonymous block's marker, NULL) takes
// its type from the other operand of an assignment or an arithmetic or
// concatenation operator; a marker's symbol keeps the type it took.
// One the context leaves untyped is refused (-12756), at the operator;
// NULL given to a target takes the target's type whatever it is.
bool Checker::Contextual(int32_t e, int32_t& side, int32_t type, int32_t other) {
  const bool context = type == kPtePair || type == kPteOperator || type == kPteAdd ||
                       type == kPteSubtract || type == kPteMultiply || type == kPteDivide;
  if (!context || W(side, attr::ADT_CODE) != tcode::FROM_CONTEXT) return true;
  const bool null = IsNull(side);
  if (null && type == kPtePair) {
    side = other;
    return true;
  }
  const int32_t typed = Scratch(tcode::FROM_CONTEXT);
  if (typed == 0) return false;
  if (W(other, attr::ADT_CODE) == tcode::FROM_CONTEXT || !SPContextType(rc_, typed, type, other)) {
    At(W(e, pte::OFFSET));
    Diag(ERR_UNTYPED_ARGUMENT);
    return false;
  }
  if (!null) {
    for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
      Word(rc_, side, w) = W(typed, w);
  }
  side = typed;
  return true;
}

// A sign takes a number or an interval and gives its type; a value its
// context types becomes a floating one.
int32_t Checker::Signed(int32_t e, int32_t operand) {
  if (operand == 0) return 0;
  const int32_t code = W(operand, attr::ADT_CODE);
  if (code == tcode::FROM_CONTEXT) {
    const int32_t typed = Scratch(tcode::FROM_CONTEXT);
    if (typed == 0) return 0;
    SPContextType(rc_, typed, W(e, pte::TYPE), 0);
    NullTemporaryTakes(operand, typed);
    if (!IsNull(operand)) {
      for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
        Word(rc_, operand, w) = W(typed, w);
    }
    return typed;
  }
  if (code == 0 || code == tcode::NONE || code == tcode::UNDECIDED) return 0;
  const int32_t cls = TypeClass(code);
  if (cls == 6 || cls == 8 || cls == 16 || cls == 17) return operand;
  At(W(e, pte::OFFSET));
  SPClassCheck(rc_, 28, operand);  // -12736 "NUMERIC or INTERVAL"
  return 0;
}

int32_t Checker::Result(int32_t e, int32_t left, int32_t type, int32_t right) {
  if (left == 0 || right == 0) return 0;
  NullTemporaryTakes(left, right);
  NullTemporaryTakes(right, left);
  if (!Contextual(e, left, type, right) || !Contextual(e, right, type, left)) return 0;
  // A value already refused, or one its context types, is passed over.
  for (int32_t side : {left, right}) {
    const int32_t code = W(side, attr::ADT_CODE);
    if (code == tcode::NONE || code == tcode::UNDECIDED || code == tcode::FROM_CONTEXT || code == 0)
      return 0;
  }
  const int32_t result = Scratch(0);
  if (result == 0) return 0;
  int32_t code = 0;
  SPOperatorResult(rc_, code, result, left, type, right);
  if (code < 0) {
    At(W(e, pte::OFFSET));
    Diag(code);
    return 0;
  }
  return result;
}

// The type a function gives its argument `n` (from 1) when the argument
// has none of its own: a stored function its parameter's, a built-in by
// its operator code. False when it gives none.
bool Checker::ArgumentType(int32_t e, int32_t n, CalledParameter* to) {
  auto give = [&](int32_t code, int32_t length, int32_t scale) {
    to->code = code, to->length = length, to->scale = scale;
    return true;
  };
  if (W(e, pte::TYPE) == kCheckInvocation) {
    const int32_t f = Invoked(e);
    if (f == 0) return false;
    if (f == Desc(rc_, rcd::ROUTINE_SYMBOL)) {
      const std::vector<int32_t> own = References(W(f, sym::ATTRIBUTES), kSymParameter);
      const int32_t adt = n > static_cast<int32_t>(own.size())
                              ? 0
                              : FindSymbolAttribute(rc_, own[static_cast<size_t>(n - 1)], kAttrAdt);
      return adt != 0 &&
             give(W(adt, attr::ADT_CODE), W(adt, attr::ADT_LENGTH), W(adt, attr::ADT_SCALE));
    }
    CalledRoutine d;
    if (Described(f, &d) != 0 || n > static_cast<int32_t>(d.parameters.size())) return false;
    *to = d.parameters[static_cast<size_t>(n - 1)];
    return to->code != 0;
  }
  const int32_t form = W(e, pte::OP1);
  switch (form == 0 ? 0 : W(form, pte::TYPE)) {
    case kPteAbs:
    case kPteCeiling:
    case kPteDdegrees:
    case kPteDradians:
    case kPteFloor:
    case kPteSign:
      return give(tcode::DEC, kSqlMaxDecimalDigits, 0);
    case kPteAsciiChar:
    case kPteIrand:
    case kPteMod:
      return give(tcode::INTEGER, 10, 0);
    case kPteAsciiCode:
      return give(tcode::CHAR, 1, 0);
    case kPteBitLength:
    case kPteCharLength:
    case kPteLower:
    case kPteOctetLength:
    case kPtePosition:
    case kPteReplace:
    case kPteSoundex:
    case kPteUpper:
      return give(tcode::VARCHAR, 1024, 0);
    case kPteDacos:
    case kPteDasin:
    case kPteDatan:
    case kPteDatan2:
    case kPteDcos:
    case kPteDcot:
    case kPteDexp:
    case kPteDlog:
    case kPteDlog10:
    case kPteDsin:
    case kPteDsqrt:
    case kPteDtan:  // the floating functions
      return give(tcode::FLOAT_P, kSqlMaxDecimalDigits, 0);
    case kPteDpower:
    case kPteRound:
    case kPteTruncate:
      return n == 1 ? give(tcode::DEC, kSqlMaxDecimalDigits, 0) : give(tcode::INTEGER, 10, 0);
    case kPtePaste:
      return n == 1 || n == 4 ? give(tcode::VARCHAR, 1024, 0) : give(tcode::INTEGER, 10, 0);
    case kPteRepeat:
    case kPteTail:
    case kPteSubstring:
      return n == 1 ? give(tcode::VARCHAR, 1024, 0) : give(tcode::INTEGER, 10, 0);
    case kPteTrim:  // TRIM: the trimmed text; the others are the characters trimmed
      return n == 2 ? give(tcode::VARCHAR, 1024, 0) : give(tcode::CHAR, 1, 0);
    case kPteCastTo: {  // CAST: its own target type
      const int32_t adt = FindEntryAttribute(rc_, form, kAttrAdt);
      return adt != 0 &&
             give(W(adt, attr::ADT_CODE), W(adt, attr::ADT_LENGTH), W(adt, attr::ADT_SCALE));
    }
    default:
      return false;
  }
}

// A CAST's argument must be of a class its target type takes (a number
// is no binary value, a date no number), else -12277 at the CAST, as a
// query's CAST is refused where it is compiled.
void Checker::CastArgument(int32_t e, const std::vector<int32_t>& arguments) {
  const int32_t form = W(e, pte::OP1);
  if (form == 0 || W(form, pte::TYPE) != kPteCastTo || arguments.size() != 1) return;
  const int32_t target = FindEntryAttribute(rc_, form, kAttrAdt);
  const int32_t s = EntrySymbol(rc_, arguments[0]);
  if (target == 0 || s == 0) return;
  const int32_t code = W(target, attr::ADT_CODE);
  const int32_t family = TypeClass(code);
  const int32_t required = family == 3                ? 29
                           : family == 6              ? 18
                           : family == 4              ? 19
                           : code == tcode::DATE      ? 21
                           : code == tcode::TIME      ? 22
                           : code == tcode::TIMESTAMP ? 23
                           : family == 17             ? 25
                           : family == 16             ? 24
                                                      : 29;
  At(W(e, pte::OFFSET));
  SPClassCheck(rc_, required, FindSymbolAttribute(rc_, s, kAttrAdt));
}

// An interval qualifier after a value, "(v) DAY", takes the difference
// of two datetimes, or an interval of the qualifier's own family, whose
// units it gives again; over any other value (a number, a text, a date)
// it is refused where it is written, -12283, as a query refuses it.
void Checker::IntervalArgument(int32_t e, const std::vector<int32_t>& arguments) {
  const int32_t form = W(e, pte::OP1);
  if (form == 0 || W(form, pte::TYPE) != kPteIntervalOf || arguments.size() != 1) return;
  const int32_t s = EntrySymbol(rc_, arguments[0]);
  const int32_t adt = s == 0 ? 0 : SymbolTypeOf(s);
  const int32_t own = FindEntryAttribute(rc_, form, kAttrAdt);
  if (adt == 0 || own == 0) return;
  const int32_t code = W(adt, attr::ADT_CODE);
  if (code == tcode::DATE_DIFFERENCE || code == tcode::TIME_DIFFERENCE ||
      code == tcode::FROM_CONTEXT || code == tcode::UNDECIDED || code == tcode::NONE)
    return;
  const int32_t family = TypeClass(code);
  if ((family == 16 || family == 17) && family == TypeClass(W(own, attr::ADT_CODE))) return;
  At(W(e, pte::OFFSET));
  Diag(ERR_INTERVAL_ARGUMENT_EXPECTED);
}

// Arguments whose type is not known yet (an anonymous block's marker,
// NULL) take the type the receiving function gives them; a marker's
// symbol keeps it. One left untyped is -12756, at the function. The
// rewriting put a function's arguments before it, each an argument entry
// over the value's symbol (none for NULL), in order.
void Checker::Arguments(int32_t e) {
  const size_t n = static_cast<size_t>(std::max(Count(e), 0));
  if (n == 0 || n > arguments_.size()) {
    arguments_.clear();
    return;
  }
  const std::vector<int32_t> mine(arguments_.end() - static_cast<std::ptrdiff_t>(n),
                                  arguments_.end());
  arguments_.resize(arguments_.size() - n);
  CastArgument(e, mine);
  IntervalArgument(e, mine);
  for (size_t k = 0; k < n && status_ >= 0; ++k) {
    const int32_t s = EntrySymbol(rc_, mine[k]);
    if (s != 0 && Kind(s) == kSymTemporary) {
      NullTemporaryArgument(e, static_cast<int32_t>(k) + 1, s);
      continue;
    }
    const int32_t adt =
        s == 0 || Kind(s) == kSymTemporary ? 0 : FindSymbolAttribute(rc_, s, kAttrAdt);
    const bool null = s == 0 && W(mine[k], pte::ATTRIBUTES) == 0;
    const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
    if (!null && code != tcode::FROM_CONTEXT) continue;
    CalledParameter given;
    if (!ArgumentType(e, static_cast<int32_t>(k) + 1, &given)) {
      if (status_ < 0) return;
      At(W(e, pte::OFFSET));
      Diag(ERR_UNTYPED_ARGUMENT);
      return;
    }
    if (adt != 0) {
      Word(rc_, adt, attr::ADT_CODE) = given.code;
      Word(rc_, adt, attr::ADT_LENGTH) = given.length;
      Word(rc_, adt, attr::ADT_SCALE) = given.scale;
    }
  }
}

// RETURN assigns its value to the routine's result (a function's value,
// a result procedure's columns, a row's fields one to a column): each
// pair is checked as a SET of the result's type is.
void Checker::Returned(int32_t e, int32_t value, int32_t row) {
  std::vector<int32_t> results;
  for (int32_t a = routine_ == 0 ? 0 : W(routine_, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT))
    if (W(a, attr::TYPE) == kAttrAdt) results.push_back(a);
  std::vector<int32_t> values;
  if (row != 0) {
    AppendTargetTypes(row, true, &values);
  } else {
    values.push_back(TypeOf(value));
  }
  for (size_t k = 0; k < results.size() && k < values.size() && status_ >= 0; ++k) {
    if (Checkable(results[k])) Result(e, results[k], kPtePair, values[k]);
  }
}

bool Checker::Known(int32_t adt) const {
  const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
  return code != 0 && code != tcode::UNDECIDED && code != tcode::FROM_CONTEXT &&
         code != tcode::NONE && code != kRowTypeCode;
}

void Checker::Given(int32_t s, int32_t value) {
  if (builtin_values_.count(value) != 0) unsettled_.insert(s);
  auto earlier = temporary_types_.find(s);
  if (earlier == temporary_types_.end()) {
    temporary_types_[s] = value;
    if (value != 0 && IsNull(value)) null_temporaries_[value] = s;
    if (value != 0 && !IsNull(value) && !Known(value)) unsettled_.insert(s);
    if (value == 0) unsettled_.insert(s);
    return;
  }
  if (value != 0 && IsNull(value)) return;
  if (value == 0 || !Known(value)) {
    unsettled_.insert(s);
    earlier->second = value;
    return;
  }
  const int32_t before = earlier->second;
  if (before == 0 || IsNull(before) || !Known(before)) {
    if (before != 0 && IsNull(before)) null_temporaries_.erase(before);
    earlier->second = value;
    return;
  }
  const int32_t merged = Scratch(0);
  if (merged == 0) return;
  int32_t refused = 0;
  SPOperatorResult(rc_, refused, merged, before, kPteEqual, value);
  if (refused < 0 || !Known(merged)) {
    unsettled_.insert(s);
    earlier->second = value;
    return;
  }
  // Binary values of two lengths merge into a varying value of the
  // longer one, which holds each as it is, as SQL's CASE describes its
  // result: a fixed BINARY of the longer length refused the shorter
  // value (-10307), where SELECT gives it.
  if (W(merged, attr::ADT_CODE) == tcode::BINARY &&
      W(before, attr::ADT_LENGTH) != W(value, attr::ADT_LENGTH))
    Word(rc_, merged, attr::ADT_CODE) = tcode::VARBINARY;
  const int32_t scale = W(merged, attr::ADT_SCALE);
  if (TypeClass(W(merged, attr::ADT_CODE)) == 6 && scale >= 0) {
    int32_t digits = 0;
    for (int32_t t : {before, value})
      digits = std::max(digits, W(t, attr::ADT_LENGTH) - std::max(W(t, attr::ADT_SCALE), 0));
    Word(rc_, merged, attr::ADT_LENGTH) =
        std::min(std::max(W(merged, attr::ADT_LENGTH), digits + scale), kSqlMaxDecimalDigits);
  }
  earlier->second = merged;
}

// A temporary given only NULLs (a CASE whose every result is NULL)
// passed to a function takes the type the function gives such an
// argument: CAST's own target type, a called routine's parameter's.
// (It had none, and the call failed -19301 "No data type for _n".)
void Checker::NullTemporaryArgument(int32_t e, int32_t n, int32_t s) {
  auto t = temporary_types_.find(s);
  if (t == temporary_types_.end() || t->second == 0 || !IsNull(t->second)) return;
  CalledParameter given;
  if (!ArgumentType(e, n, &given)) return;
  const int32_t typed = Scratch(given.code);
  if (typed == 0) return;
  Word(rc_, typed, attr::ADT_LENGTH) = given.length;
  Word(rc_, typed, attr::ADT_SCALE) = given.scale;
  NullTemporaryTakes(t->second, typed);
}

// A NULL-only temporary's type `null` meets a typed `other`.
void Checker::NullTemporaryTakes(int32_t null, int32_t other) {
  auto t = null_temporaries_.find(null);
  if (t == null_temporaries_.end() || !Known(other)) return;
  temporary_types_[t->second] = other;
  null_temporaries_.erase(t);
}

// The temporaries' types the pass settled are written into their own
// type records (origin 6), so that the generator gives every value of a
// temporary, NULL among them, the one storage of its settled type.
void Checker::SettleTemporaries() {
  if (status_ < 0) return;
  // One given only NULLs that no typed value met (a null test of a CASE
  // whose every result is NULL) has no type the routine could hold it
  // in: refused where the routine is defined, as a value its context
  // leaves untyped, at its first NULL (its call failed -19301 "No data
  // type for _n").
  for (const auto& [s, t] : temporary_types_) {
    auto at = null_given_at_.find(s);
    if (t == 0 || !IsNull(t) || unsettled_.count(s) != 0 || at == null_given_at_.end() ||
        statement_filled_.count(s) != 0)
      continue;
    At(at->second);
    Diag(ERR_UNTYPED_ARGUMENT);
    break;
  }
  for (const auto& [s, t] : temporary_types_) {
    if (unsettled_.count(s) != 0 || !Known(t)) continue;
    const int32_t adt = FindSymbolAttribute(rc_, s, kAttrAdt);
    if (adt == 0 || W(adt, attr::ADT_CODE) != tcode::UNDECIDED) continue;
    for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
      Word(rc_, adt, w) = W(t, w);
    Word(rc_, adt, attr::ADT_ORIGIN) = kOriginTemporary;
  }
}

// A client's block's marker that neither the client nor its context in
// the block typed (read only by a comparison or by an SQL statement) is
// refused at its place, -12756 (its block failed when its program was
// made, -19301 "No data type").
void Checker::UntypedMarkers() {
  if (status_ < 0 || Desc(rc_, rcd::ANONYMOUS) == 0 || untyped_reported_) return;
  for (int32_t a = Desc(rc_, rcd::MARKER_SYMBOLS); a != 0; a = W(a, attr::NEXT)) {
    const int32_t s = W(a, attr::TYPE) == kAttrAsy ? W(a, attr::ASY_SYMBOL) : 0;
    if (Kind(s) != kSymAnonymousIn) continue;
    const int32_t adt = FindSymbolAttribute(rc_, s, kAttrAdt);
    if (adt == 0 || W(adt, attr::ADT_CODE) != tcode::FROM_CONTEXT) continue;
    At(W(a, attr::OWNER));
    Diag(ERR_UNTYPED_ARGUMENT);
    return;
  }
}

// A symbol's type; a computed value's temporary is typed by its
// assignment.
int32_t Checker::SymbolTypeOf(int32_t s) {
  if (Kind(s) != kSymTemporary) return FindSymbolAttribute(rc_, s, kAttrAdt);
  const auto computed = temporary_types_.find(s);
  return computed == temporary_types_.end() ? 0 : computed->second;
}

// A scratch type record of a called routine's parameter.
int32_t Checker::ParameterType(const CalledParameter& p) {
  int32_t adt = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
  if (adt == 0) return 0;
  scratch_.push_back(adt);
  Word(rc_, adt, attr::ADT_CODE) = p.code;
  Word(rc_, adt, attr::ADT_LENGTH) = p.length;
  Word(rc_, adt, attr::ADT_SCALE) = p.scale;
  Word(rc_, adt, attr::ADT_ORIGIN) = kOriginCatalog;
  return adt;
}

// Whether a type record names a type the assignment rules can check.
bool Checker::Checkable(int32_t adt) const {
  const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
  return code > 0 && code != tcode::NONE && code != tcode::UNDECIDED &&
         code != tcode::FROM_CONTEXT && code != kRowTypeCode;
}

// An argument's type against its parameter's: the value an IN or INOUT
// argument gives, the target an OUT argument takes.
void Checker::ArgumentType(int32_t parameter_adt, int32_t mode, int32_t variable) {
  const int32_t adt = FindSymbolAttribute(rc_, variable, kAttrAdt);
  if (!Checkable(adt) || !Checkable(parameter_adt)) return;
  int32_t code = 0;
  if (mode == 3) {
    SPOperatorResult(rc_, code, 0, adt, kPtePair, parameter_adt);
  } else {
    SPOperatorResult(rc_, code, 0, parameter_adt, kPtePair, adt);
  }
  if (code < 0) Diag(code);
}

// The type the SQL compiler gives a value written at [from, to) (its
// variables and parameters among `refs`), in a scratch record: 0 when
// it has none the routine language knows. A value the compiler refuses
// is refused with its first condition, at the value.
int32_t Checker::ValueType(int32_t from, int32_t to, const std::vector<int32_t>& refs) {
  std::vector<EmbeddedCondition> conditions;
  std::vector<int32_t> marked;
  int32_t d = 0;
  const int32_t result = SPCompileValue(status_, rc_, from, to, refs, &conditions, &d, &marked);
  int32_t adt = 0;
  if (result < 0) {
    At(from);
    if (conditions.empty()) {
      Diag(result);
    } else {
      Diag(conditions[0].error, conditions[0].text);
    }
  } else if (d > 0 && W(d, kDescHeaderWords + 3) >= 1) {
    adt = DescribedType(d, 0);
    MarkersTypedByTheirValue(d, marked);
  }
  if (d > 0) DSGetMem(rc_.base, &d, 0);
  return adt;
}

// A client's block's marker inside a value the SQL compiler typed takes
// the type the compiler gave it by its context (the query's parameter
// record of its place: the markers are its parameters in `marked`'s
// order, after its one column).
void Checker::MarkersTypedByTheirValue(int32_t d, const std::vector<int32_t>& marked) {
  const int32_t columns = W(d, kDescHeaderWords + 3);
  const int32_t parameters = W(d, kDescHeaderWords + 4);
  for (size_t k = 0; k < marked.size() && static_cast<int32_t>(k) < parameters; ++k) {
    const int32_t s = W(marked[k], attr::ASY_SYMBOL);
    const int32_t adt = Kind(s) == kSymAnonymousIn ? FindSymbolAttribute(rc_, s, kAttrAdt) : 0;
    if (adt == 0 || W(adt, attr::ADT_CODE) != tcode::FROM_CONTEXT) continue;
    const int32_t given = DescribedType(d, columns + static_cast<int32_t>(k));
    if (given == 0) continue;
    for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
      Word(rc_, adt, w) = W(given, w);
  }
}

// A client's block's marker given to a called procedure's parameter:
// untyped, it takes the parameter's type; given to an OUT or INOUT
// parameter, it becomes an output of the block (its mode, and the
// block's counts of inputs and outputs), whose value the client gets
// back.
void Checker::BlockMarker(int32_t marker, int32_t parameter_adt, int32_t mode) {
  const int32_t adt = FindSymbolAttribute(rc_, marker, kAttrAdt);
  if (adt != 0 && parameter_adt != 0 && W(adt, attr::ADT_CODE) == tcode::FROM_CONTEXT) {
    Word(rc_, adt, attr::ADT_CODE) = W(parameter_adt, attr::ADT_CODE);
    Word(rc_, adt, attr::ADT_LENGTH) = W(parameter_adt, attr::ADT_LENGTH);
    Word(rc_, adt, attr::ADT_SCALE) = W(parameter_adt, attr::ADT_SCALE);
  }
  const int32_t apt = FindSymbolAttribute(rc_, marker, kAttrApt);
  if (mode == 1 || apt == 0 || W(apt, attr::VALUE) != 1) return;
  Word(rc_, apt, attr::VALUE) = mode;
  const int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
  const int32_t aro = routine == 0 ? 0 : FindSymbolAttribute(rc_, routine, kAttrAro);
  if (aro == 0) return;
  Word(rc_, aro, aro::OUT_PARAMETERS) += 1;
  if (mode == 3) Word(rc_, aro, aro::IN_PARAMETERS) -= 1;
}

// A client's block read by a cursor gives the rows of each result
// procedure it calls as one result, whose columns the first call set
// (its type records on the block's symbol): a later call must give
// columns of the same types, in number and each in turn.
bool Checker::BlockColumnsAgree(const CalledRoutine& d) const {
  const int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
  if (Desc(rc_, rcd::ANONYMOUS) == 0 || Desc(rc_, rcd::PASS_FLAGS) == 0 || routine == 0)
    return true;
  size_t k = 0;
  for (int32_t a = W(routine, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
    if (W(a, attr::TYPE) != kAttrAdt) continue;
    if (k >= d.result_columns.size()) return false;
    const CalledParameter& c = d.result_columns[k++];
    if (c.code != W(a, attr::ADT_CODE) || c.length != W(a, attr::ADT_LENGTH) ||
        c.scale != W(a, attr::ADT_SCALE))
      return false;
  }
  return k == d.result_columns.size();
}

// The entries of values: a stored or built-in function's value, RETURN,
// the special values and a condition item's number; false for another
// family's entry.
bool Checker::ValueEntry(int32_t e, int32_t type) {
  switch (type) {
    case kCheckInvocation:
      InvocationCount(e);
      break;
    case kCheckBuiltinValue: {
      // A built-in function's argument count.
      int32_t form = W(e, pte::OP1);
      int32_t code = form == 0 ? 0 : W(form, pte::TYPE);
      for (int32_t n = 1; n <= 42; ++n) {
        if (BuiltinOperatorCode(n) != code || code == 0) continue;
        int32_t got = Count(e);
        int32_t expected = BuiltinExpectedArguments(n, got);
        if (expected != got) Diag(ERR_CALL_NUMBER_ARGUMENTS_OTHER, ThreeDigits(expected));
        break;
      }
      break;
    }
    case kPteSystemUser:
      Diag(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "SYSTEM_USER");
      break;
    case kPteReturn: {
      int32_t results = Aro() == 0 ? 0 : W(Aro(), aro::RESULTS);
      if (results == 0) {
        Diag(ERR_RETURN_ROUTINE_WITHOUT_RESULT, "RETURN");
        break;
      }
      int32_t value = W(e, pte::OP1);
      int32_t s = value == 0 ? 0 : EntrySymbol(rc_, value);
      int32_t adt = s == 0 ? 0 : FindSymbolAttribute(rc_, s, kAttrAdt);
      int32_t n = adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode ? W(adt, attr::ADT_LENGTH)
                                                                     : (value == 0 ? 0 : 1);
      if (n != results) {
        Diag(ERR_RETURN_NUMBER_VALUES_OTHER, ThreeDigits(results));
      } else {
        Returned(e, value, adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode ? adt : 0);
      }
      break;
    }
    case kPteCollate:
      Diag(ERR_DEFINITION_COMPILED_WITHOUT_PROGRAM, "Collate clauses");
      break;
    case kPteNextValue:
    case kPteCurrentValue:
      if (Deterministic()) Diag(ERR_DETERMINISTIC_ROUTINE_READS_DATA);
      break;
    default:
      // A condition item's EXCEPTION number is an integer.
      if (type >= kPteClassOrigin && type <= kPteMessageOctetLength) {
        const int32_t number = EntrySymbol(rc_, e);
        const int32_t adt = number == 0 ? 0 : SymbolTypeOf(number);
        const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
        if (number != 0 && code != 3 && code != 6 && code != 7 && code != 28)
          Diag(ERR_FUNCTION_ARGUMENT_INTEGER);
        return true;
      }
      return false;
  }
  return true;
}

}  // namespace check_pass
