// A routine body's assignments and values: a value, NULL or one operator
// into a target (arithmetic, datetime arithmetic, concatenation), the
// clock and diagnostics forms, ROW_COUNT, and RETURN.
#include "routines/generate/statement_code_internal.h"

namespace statement_code {

// target := source, the source a value, NULL or one operator's result.
void StatementCode::Pair(int32_t e) {
  const int32_t target = EntrySymbol(rc_, EntryWord(rc_, e, pte::OP1));
  const int32_t source = EntryWord(rc_, e, pte::OP2);
  const int32_t type = EntryTypeOf(rc_, source);
  if (target == 0) return GenFault(status_, "SPGCE3: Unhandled node at assign");
  switch (type) {
    case 0:
    case kPteNull:
      return GenAssign(status_, rc_, gen_, target, 0);
    case kPteReference:
    case kPteUnaryPlus:
      return GenAssign(
          status_, rc_, gen_, target,
          EntrySymbol(rc_, type == kPteReference ? source : EntryWord(rc_, source, 1)));
    case kPteAdd:
    case kPteSubtract:
    case kPteMultiply:
    case kPteDivide:
    case kPteUnaryMinus:
      return Arithmetic(target, source, type);
    case kPteOperator:
      return Concatenation(target, source);
    case kPteRowCount:
      return RowCount(target);
    case kPteInvocation:
      return FunctionCall(target, source);
    case kPteBuiltinValueForm: {
      const int32_t item = EntryWord(rc_, source, pte::OP1);
      const int32_t form = EntryTypeOf(rc_, item);
      if (form == kPteRowCount) return RowCount(target);
      if (form == kPteCurrentDate || form == kPteCurrentTime || form == kPteCurrentTimestamp)
        return CurrentDatetime(target, item);
      if (DiagnosticsItemOf(EntryTypeOf(rc_, item)).item != 0) return Diagnostics(target, item);
      if (EntryTypeOf(rc_, item) == kPteCastTo && CastOfNull(target, source, item)) return;
      return GenFunctionValue(status_, rc_, gen_, target, source, item);
    }
    default:
      return GenFault(status_, "SPGCE3: the assignment from entry type " + std::to_string(type) +
                                   " is not built");
  }
}

// The operator's result in a work area of the largest precision, then
// assigned to the target (checked against its range unless a compiler
// temporary receives it).
void StatementCode::Arithmetic(int32_t target, int32_t source, int32_t type) {
  const int32_t left = EntrySymbol(rc_, EntryWord(rc_, source, pte::OP1));
  const int32_t right =
      type == kPteUnaryMinus ? 0 : EntrySymbol(rc_, EntryWord(rc_, source, pte::OP2));
  const int32_t left_adt = SymbolType(rc_, left);
  const int32_t right_adt = SymbolType(rc_, right);
  if (NullOperand(target, source, type)) return;
  if (left_adt == 0 || (type != kPteUnaryMinus && right_adt == 0)) {
    return GenFault(status_, "SPGCE3: Operand without data type");
  }
  // Dates, times and intervals are not numbers (a decimal ADD over a
  // DATE's digits and an interval's seconds stores an impossible date):
  // they take the instructions a query takes.
  const auto datetime = [&](int32_t adt) {
    const int32_t code = adt == 0 ? 0 : Word(rc_, adt, attr::ADT_CODE);
    return code >= 12 && code <= 27;
  };
  if (datetime(left_adt) || datetime(right_adt)) return DatetimeArithmetic(target, source, type);
  const StorageSlot a = GenSymbolSlot(status_, rc_, gen_, left);
  const StorageSlot b = right == 0 ? StorageSlot{} : GenSymbolSlot(status_, rc_, gen_, right);
  if (status_ < 0) return;
  // The result's type, for a temporary that takes it and for the work
  // area's own description.
  int32_t result = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, result, 0);
  if (result == 0) return;
  if (type == kPteUnaryMinus) {
    // The sign turned round: the type of the value the operand holds.
    int32_t value = ValueType(left, left_adt);
    for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE}) {
      Word(rc_, result, w) = Word(rc_, value, w);
    }
    if (value != left_adt) SPDAT3(rc_, value);
  } else {
    // A temporary's operand is typed as the value it holds now.
    int32_t left_value = ValueType(left, left_adt);
    int32_t right_value = ValueType(right, right_adt);
    int32_t fault = 0;
    SPOperatorResult(rc_, fault, result, left_value, type, right_value);
    if (left_value != left_adt) SPDAT3(rc_, left_value);
    if (right_value != right_adt) SPDAT3(rc_, right_value);
    if (fault < 0) {
      SPDAT3(rc_, result);
      return GenFault(status_, "SPGCE3: Operator result type refused");
    }
  }
  const int32_t result_code = Word(rc_, result, attr::ADT_CODE);
  const int32_t result_length = Word(rc_, result, attr::ADT_LENGTH);
  const int32_t result_scale = Word(rc_, result, attr::ADT_SCALE);
  const StorageSlot w =
      TakeWorkArea(status_, rc_, gen_, (kSqlMaxDecimalDigits + 4) / 2, kSqlMaxDecimalDigits);
  if (status_ >= 0) {
    SPGCI3(status_, rc_, gen_, gop::MVN, {w.offset, w.length, a.offset, a.length});
    if (type == kPteUnaryMinus) {
      SPGCI3(status_, rc_, gen_, gop::SRS, {w.offset, w.length});
    } else {
      const int32_t opcode = gop::ADD + (type == kPteAdd        ? 0
                                         : type == kPteSubtract ? 1
                                         : type == kPteMultiply ? 2
                                                                : 3);
      auto approximate = [&](int32_t adt) {
        const int32_t c = Word(rc_, adt, attr::ADT_CODE);
        return c == 4 || c == 9 || c == 10;
      };
      const int32_t mode = approximate(left_adt) || approximate(right_adt) ? 1 : 2;
      SPGCI3(status_, rc_, gen_, opcode, {mode, w.offset, w.length, b.offset, b.length});
      // A quotient of integers is an integer: its fraction is cut.
      if (opcode == gop::DIV &&
          (result_code == 3 || result_code == 6 || result_code == 7 || result_code == 28)) {
        const StorageSlot zero = GenConstant(status_, rc_, gen_, "0", kConstNumber);
        SPGCI3(status_, rc_, gen_, gop::TRU, {4, w.offset, w.length, 0, zero.offset, zero.length});
      } else if (mode == 2 && (opcode == gop::DIV || result_length == kSqlMaxDecimalDigits) &&
                 result_scale >= 0 && result_scale <= result_length) {
        // An exact quotient (and a result of the longest precision) is cut
        // to its type's digits, as a query computes it: 10.0 / 7 is a
        // DECIMAL(15, 13), whatever target it is given then.
        SPGCI3(status_, rc_, gen_, gop::TRN, {w.offset, w.length, result_length, result_scale});
      }
    }
  }
  // The work area as a value of the result's type (a floating decimal
  // of the largest precision), assigned to the target; a temporary takes
  // the operator's type first.
  if (status_ >= 0) {
    TypeTemporaryLike(target, result);
    if (Word(rc_, target, sym::KIND) == kSymTemporary) {
      // An operator's result is a value of its own: it replaces what the
      // temporary held (the temporary is often the operator's operand).
      gen_.value_types[target] =
          mode_exact(result_code) ? std::array<int32_t, 3>{result_code, result_length, result_scale}
                                  : std::array<int32_t, 3>{0, 0, 0};
    }
    Word(rc_, result, attr::ADT_LENGTH) = kSqlMaxDecimalDigits;
    Word(rc_, result, attr::ADT_SCALE) = -1;
    if (Word(rc_, target, sym::KIND) == kSymTemporary) {
      const StorageSlot t = GenSymbolSlot(status_, rc_, gen_, target);
      if (status_ >= 0)
        SPGCI3(status_, rc_, gen_, gop::MVN, {t.offset, t.length, w.offset, w.length});
    } else {
      GenAssignValue(status_, rc_, gen_, target, result, w);
    }
  }
  SPDAT3(rc_, result);
  GiveWorkArea(gen_, w);
}

// Arithmetic of dates, times and intervals, by the instructions the SQL
// program builder emits for the same operator
// (interp/datetime_arithmetic.h): the datetime first in a sum and the
// interval first in a product (the operands turned round), the value
// computed in a work area of the result's type and digits as a query's
// is (a datetime's own; an interval times a number one digit more, by a
// number its own; a sum of intervals the longer integer part, the longer
// fraction and one digit), then assigned to the target as any value of
// that type is (an interval cast to the target's qualifier, its leading
// field checked). A unary minus turns the interval's sign round.
void StatementCode::DatetimeArithmetic(int32_t target, int32_t source, int32_t type) {
  int32_t left = EntrySymbol(rc_, EntryWord(rc_, source, pte::OP1));
  int32_t right = type == kPteUnaryMinus ? 0 : EntrySymbol(rc_, EntryWord(rc_, source, pte::OP2));
  const int32_t op = type == kPteAdd        ? 1
                     : type == kPteSubtract ? 2
                     : type == kPteMultiply ? 3
                     : type == kPteDivide   ? 4
                                            : 0;
  // The platform's type of a value (0 for a number).
  const auto platform_type = [&](int32_t symbol) {
    switch (symbol == 0 ? 0 : TypeClass(SymbolCodeOf(rc_, symbol))) {
      case 13:
        return kTypeDate;
      case 14:
        return kTypeTime;
      case 15:
        return kTypeTimestamp;
      case 16:
        return kTypeDayTime;
      case 17:
        return kTypeYearMonth;
      default:
        return 0;
    }
  };
  const auto is_interval = [&](int32_t symbol) {
    return platform_type(symbol) == kTypeYearMonth || platform_type(symbol) == kTypeDayTime;
  };
  if ((op == 1 && is_interval(left) && !is_interval(right)) ||
      (op == 3 && platform_type(left) == 0))
    std::swap(left, right);
  const int32_t left_adt = SymbolType(rc_, left);
  const int32_t right_adt = SymbolType(rc_, right);
  const int32_t left_type = platform_type(left), right_type = platform_type(right);
  // The difference has no qualifier of its own: the interval's form
  // around it ("(a - b) DAY") computes it from the operands it keeps.
  if (op == 2 && left_type >= kTypeDate && left_type <= kTypeTimestamp && right_type == left_type)
    return GenDifferenceOperands(status_, rc_, gen_, target, left_type, left, right);
  int32_t result = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, result, 0);
  if (result == 0) return;
  for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
    Word(rc_, result, w) = Word(rc_, left_adt, w);
  if (op == 1 || op == 2) {
    int32_t fault = 0;
    SPOperatorResult(rc_, fault, result, left_adt, type, right_adt);
    if (fault < 0 ||
        TypeClass(Word(rc_, result, attr::ADT_CODE)) != TypeClass(SymbolCodeOf(rc_, left))) {
      SPDAT3(rc_, result);
      return GenFault(status_, "SPGCE3: Operator result type refused");
    }
  }
  const StorageSlot a = GenSymbolSlot(status_, rc_, gen_, left);
  const StorageSlot b = right == 0 ? StorageSlot{} : GenSymbolSlot(status_, rc_, gen_, right);
  // The result's digits and fraction digits, as a query's.
  const auto fraction = [&](int32_t adt) {
    const int32_t code = Word(rc_, adt, attr::ADT_CODE);
    return code >= 15 && code <= 27 && interval_has_seconds(code - 11)
               ? std::max(Word(rc_, adt, attr::ADT_SCALE), 0)
               : 0;
  };
  int32_t digits = a.length;
  int32_t scale = fraction(result);
  if (op == 3) {
    digits = std::min(a.length + 1, kSqlMaxDecimalDigits);
  } else if (right_type == left_type && left_type >= kTypeYearMonth) {
    scale = std::max(fraction(left_adt), fraction(right_adt));
    digits = std::min(
        std::max(a.length - fraction(left_adt), b.length - fraction(right_adt)) + scale + 1,
        kSqlMaxDecimalDigits);
  }
  const StorageSlot w =
      status_ < 0 ? StorageSlot{} : TakeWorkArea(status_, rc_, gen_, decimal_bytes(digits), digits);
  if (status_ >= 0 && op == 0) {
    SPGCI3(status_, rc_, gen_, gop::MVN, {w.offset, w.length, a.offset, a.length});
    SPGCI3(status_, rc_, gen_, gop::SRS, {w.offset, w.length});
  } else if (status_ >= 0) {
    const interp::DatetimeOperand r{w.offset, w.length, left_type, scale,
                                    DatetimeQualifier(Word(rc_, result, attr::ADT_CODE))};
    const interp::DatetimeSteps steps = interp::DatetimeArithmeticSteps(
        op, r, {a.offset, a.length, left_type}, {b.offset, b.length, right_type});
    GenDatetimeSteps(status_, rc_, gen_, steps);
  }
  if (status_ >= 0) {
    TypeTemporaryLike(target, result);
    GenAssignValue(status_, rc_, gen_, target, result, w);
  }
  SPDAT3(rc_, result);
  if (w.bytes > 0) GiveWorkArea(gen_, w);
}

// The concatenation of two character (or two binary) values: the left
// one moved into a work area of the operator's type (a varying value of
// both lengths, at most 15000), the right one appended to it (ACV: a
// null on either side makes the value null, more than 15000 bytes fail
// -10201), and the work area assigned to the target as any varying
// value is (a VARCHAR target shorter than the value fails -10311 unless
// only blanks are lost). A NULL operand makes the value null.
void StatementCode::Concatenation(int32_t target, int32_t source) {
  const int32_t left = EntrySymbol(rc_, EntryWord(rc_, source, pte::OP1));
  const int32_t right = EntrySymbol(rc_, EntryWord(rc_, source, pte::OP2));
  const int32_t left_adt = SymbolType(rc_, left);
  const int32_t right_adt = SymbolType(rc_, right);
  if (NullOperand(target, source, kPteOperator)) return;
  if (left_adt == 0 || right_adt == 0)
    return GenFault(status_, "SPGCE3: Operand without data type");
  int32_t result = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, result, 0);
  if (result == 0) return;
  int32_t fault = 0;
  SPOperatorResult(rc_, fault, result, left_adt, kPteOperator, right_adt);
  // Two fixed operands make a fixed value of both lengths, every blank
  // of each kept: built in a varying work area of that length, which it
  // fills exactly, and assigned from there as a varying value.
  int32_t code = Word(rc_, result, attr::ADT_CODE);
  if (code == tcode::CHAR || code == tcode::BINARY || code == tcode::NCHAR) {
    code = code == tcode::CHAR     ? tcode::VARCHAR
           : code == tcode::BINARY ? tcode::VARBINARY
                                   : tcode::NVARCHAR;
    Word(rc_, result, attr::ADT_CODE) = code;
  }
  const int32_t right_code = Word(rc_, right_adt, attr::ADT_CODE);
  if (fault < 0 ||
      (code != tcode::VARCHAR && code != tcode::VARBINARY && code != tcode::NVARCHAR)) {
    SPDAT3(rc_, result);
    return GenFault(status_,
                    "SPGCE3: the concatenation of type " + std::to_string(code) + " is not built");
  }
  const StorageSlot a = GenSymbolSlot(status_, rc_, gen_, left);
  const StorageSlot b = GenSymbolSlot(status_, rc_, gen_, right);
  const int32_t length = Word(rc_, result, attr::ADT_LENGTH);
  const StorageSlot w =
      status_ < 0 ? StorageSlot{} : TakeWorkArea(status_, rc_, gen_, SPGSD2(rc_, result), length);
  GenAssignArea(status_, rc_, gen_, result, w, false, left_adt, a);
  if (status_ >= 0 && code == tcode::NVARCHAR) {
    // National characters appended (AUV), a single-byte right operand
    // made national first; past 5000 characters -10201.
    StorageSlot area;
    const WideValue v = GenNationalValue(status_, rc_, gen_, right_adt, b, &area);
    if (status_ >= 0)
      SPGCI3(status_, rc_, gen_, gop::AUV,
             {w.offset, w.length, w.offset + 3 * w.length + 1, v.offset, v.length, v.end});
    if (area.bytes > 0) GiveWorkArea(gen_, area);
  } else if (status_ >= 0) {
    const int32_t right_end = right_code == tcode::VARCHAR || right_code == tcode::VARBINARY
                                  ? b.offset + b.length + 1
                                  : GenIntegerConstant(status_, rc_, gen_, b.length);
    SPGCI3(status_, rc_, gen_, gop::ACV,
           {w.offset, w.length, w.offset + w.length + 1, b.offset, b.length, right_end});
  }
  GenAssignValue(status_, rc_, gen_, target, result, w);
  SPDAT3(rc_, result);
  if (w.bytes > 0) GiveWorkArea(gen_, w);
}

// CAST(NULL AS type): a null of the cast's type (its one argument, which
// the rewriting put on the value stack, is NULL). False for any other
// cast, its argument left on the stack.
bool StatementCode::CastOfNull(int32_t target, int32_t source, int32_t cast) {
  const int32_t count = FindEntryAttribute(rc_, source, kAttrArgumentCount);
  if (count == 0 || Word(rc_, count, attr::VALUE) != 1 || gen_.value_stack.empty() ||
      gen_.value_stack.back() != 0)
    return false;
  gen_.value_stack.pop_back();
  TypeTemporaryLike(target, FindEntryAttribute(rc_, cast, kAttrAdt));
  GenAssign(status_, rc_, gen_, target, 0);
  return true;
}

// A NULL operand (a literal NULL, which the rewriting leaves where it
// stands) makes an operator's value null: the target is nulled, a
// temporary typed like the other operand first. False when there is none.
bool StatementCode::NullOperand(int32_t target, int32_t source, int32_t type) {
  bool null = false;
  int32_t other = 0;
  for (int32_t word : {pte::OP1, pte::OP2}) {
    if (word == pte::OP2 && type == kPteUnaryMinus) break;
    const int32_t entry = EntryWord(rc_, source, word);
    if (NullLiteral(entry)) {
      null = true;
    } else if (other == 0) {
      other = SymbolType(rc_, EntrySymbol(rc_, entry));
    }
  }
  if (!null) return false;
  TypeTemporaryLike(target, other);
  GenAssign(status_, rc_, gen_, target, 0);
  return true;
}

// An operand that is a NULL literal (an entry naming no symbol).
bool StatementCode::NullLiteral(int32_t entry) const {
  return EntrySymbol(rc_, entry) == 0 && (entry == 0 || EntryTypeOf(rc_, entry) == kPteNull);
}

// A compiler temporary takes the type of the value it is given (an
// operator's result; for a null, the type of the value's other operand).
bool StatementCode::mode_exact(int32_t code) {
  return code == 2 || code == 3 || code == 11 || FloatingCode(code);
}

// The type of the value `symbol` holds: a temporary's last exact value's
// (a scratch type the caller gives back), else its own `adt`.
int32_t StatementCode::ValueType(int32_t symbol, int32_t adt) {
  const auto known = gen_.value_types.find(symbol);
  if (symbol == 0 || known == gen_.value_types.end() || known->second[0] == 0) return adt;
  int32_t scratch = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, scratch, 0);
  if (scratch == 0) return adt;
  Word(rc_, scratch, attr::ADT_CODE) = known->second[0];
  Word(rc_, scratch, attr::ADT_LENGTH) = known->second[1];
  Word(rc_, scratch, attr::ADT_SCALE) = known->second[2];
  return scratch;
}

void StatementCode::TypeTemporaryLike(int32_t target, int32_t adt) {
  const int32_t tadt = SymbolType(rc_, target);
  if (adt == 0 || tadt == 0 || Word(rc_, target, sym::KIND) != kSymTemporary ||
      SettledTemporary(rc_, target))
    return;
  for (int32_t k : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE})
    Word(rc_, tadt, k) = Word(rc_, adt, k);
}

// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP: the statement's date
// and time (entry 36 took it) read by DTC into a work area of the value's
// type (a DATE; a TIME or TIMESTAMP of the form's own fraction digits),
// then assigned to the target.
void StatementCode::CurrentDatetime(int32_t target, int32_t item) {
  if (gen_.clock < 0) return GenFault(status_, "SPGCE3: No date set, as expected");
  const int32_t form = EntryTypeOf(rc_, item);
  const int32_t own = FindEntryAttribute(rc_, item, kAttrAdt);
  if (form != kPteCurrentDate && own == 0)
    return GenFault(status_, "SPGCE3: No data type for the current time");
  int32_t adt = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
  if (adt == 0) return;
  Word(rc_, adt, attr::ADT_CODE) =
      form == kPteCurrentDate ? tcode::DATE : Word(rc_, own, attr::ADT_CODE);
  Word(rc_, adt, attr::ADT_LENGTH) = form == kPteCurrentDate ? 8 : Word(rc_, own, attr::ADT_LENGTH);
  Word(rc_, adt, attr::ADT_SCALE) = form == kPteCurrentDate ? 0 : Word(rc_, own, attr::ADT_SCALE);
  const int32_t kind = form == kPteCurrentDate ? 1 : form == kPteCurrentTime ? 2 : 3;
  const int32_t length = Word(rc_, adt, attr::ADT_LENGTH);
  const StorageSlot w = TakeWorkArea(status_, rc_, gen_, SPGSD2(rc_, adt), length);
  if (status_ >= 0)
    SPGCI3(status_, rc_, gen_, gop::DTC, {kind, w.offset, w.length, gen_.clock, kClockBytes - 1});
  GenAssignValue(status_, rc_, gen_, target, adt, w);
  GiveWorkArea(gen_, w);
  SPDAT3(rc_, adt);
}

// GET DIAGNOSTICS ... = ROW_COUNT: the rows the last statement changed
// or fetched, which its call left in machine-state byte 40 (a FETCH 1
// or 0), as an INTEGER assigned to the target.
void StatementCode::RowCount(int32_t target) {
  int32_t adt = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
  if (adt == 0) return;
  Word(rc_, adt, attr::ADT_CODE) = tcode::INTEGER;
  Word(rc_, adt, attr::ADT_LENGTH) = kIntegerDigits;
  Word(rc_, adt, attr::ADT_SCALE) = 0;
  const StorageSlot w = TakeWorkArea(status_, rc_, gen_, SPGSD2(rc_, adt), kIntegerDigits);
  if (status_ >= 0) SPGCI3(status_, rc_, gen_, gop::CIN, {w.offset, w.length, kCallResultByte / 4});
  GenAssignValue(status_, rc_, gen_, target, adt, w);
  GiveWorkArea(gen_, w);
  SPDAT3(rc_, adt);
}

// GET DIAGNOSTICS of an item: GDI (a number, through an INTEGER work
// area assigned to the target) or GDC (a text, straight into a character
// target) with the interpreter's item the entry's keyword names. A
// condition item reads the condition its EXCEPTION number names (its
// symbol's storage, operands 2 and 3), without one the first (0, 0).
void StatementCode::Diagnostics(int32_t target, int32_t entry) {
  const DiagnosticsItem d = DiagnosticsItemOf(EntryTypeOf(rc_, entry));
  const int32_t condition = EntrySymbol(rc_, entry);
  const StorageSlot number =
      condition == 0 ? StorageSlot{0, 0, 0} : GenSymbolSlot(status_, rc_, gen_, condition);
  if (status_ < 0) return;
  if (d.numeric) {
    int32_t adt = 0;
    SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
    if (adt == 0) return;
    Word(rc_, adt, attr::ADT_CODE) = tcode::INTEGER;
    Word(rc_, adt, attr::ADT_LENGTH) = kIntegerDigits;
    Word(rc_, adt, attr::ADT_SCALE) = 0;
    const StorageSlot w = TakeWorkArea(status_, rc_, gen_, SPGSD2(rc_, adt), kIntegerDigits);
    if (status_ >= 0) {
      SPGCI3(status_, rc_, gen_, gop::GDI,
             {d.item, number.offset, number.length, w.offset, w.length});
    }
    GenAssignValue(status_, rc_, gen_, target, adt, w);
    GiveWorkArea(gen_, w);
    SPDAT3(rc_, adt);
    return;
  }
  const int32_t code = SymbolCodeOf(rc_, target);
  if (code != 1 && code != 5)
    return GenFault(status_, "SPGCE3: GET DIAGNOSTICS of a text into a target of type " +
                                 std::to_string(code) + " is not built");
  const StorageSlot t = GenSymbolSlot(status_, rc_, gen_, target);
  if (status_ < 0) return;
  SPGCI3(status_, rc_, gen_, gop::GDC,
         {d.item, number.offset, number.length, t.offset, t.length,
          code == 5 ? t.offset + t.length + 1 : -1});
}

void StatementCode::Return(int32_t e) {
  const int32_t routine = gen_.routine;
  const int32_t value = EntrySymbol(rc_, EntryWord(rc_, e, pte::OP1));
  if (!gen_.result.columns.empty()) return ResultReturn(value);
  if (SymbolType(rc_, routine) != 0) GenAssign(status_, rc_, gen_, routine, value);
  if (status_ < 0) return;
  if (gen_.routine_kind == kSymFunction) {
    if (gen_.compound_stack_items) SPGCI3(status_, rc_, gen_, gop::LEA, {0});
    SPGCI3(status_, rc_, gen_, gop::END, {0});
  } else {
    SPGCI3(status_, rc_, gen_, gop::EXI, {2});
  }
}

// RETURN of a procedure with result columns: the value's fields (a row's
// in order, else the value alone) assigned to the columns' places; read
// by a cursor, the row is stored and handed out when it is the one
// asked for, and the body goes on after it at the next fetch that needs
// a later row.
void StatementCode::ResultReturn(int32_t value) {
  const std::vector<int32_t> fields = value == 0 ? std::vector<int32_t>{0} : ValueFields(value);
  if (fields.size() != gen_.result.columns.size())
    return GenFault(status_, "SPGCE3: PTE_RETURN, out parameter mismatch");
  for (size_t k = 0; k < fields.size() && status_ >= 0; ++k) {
    const auto& [adt, to] = gen_.result.columns[k];
    const int32_t f = fields[k];
    const StorageSlot from = f == 0 ? StorageSlot{} : GenSymbolSlot(status_, rc_, gen_, f);
    GenAssignArea(status_, rc_, gen_, adt, to, true, f == 0 ? 0 : SymbolType(rc_, f), from);
  }
  if (status_ < 0) return;
  if (gen_.result.on) return GenStoreResultRow(status_, rc_, gen_, -1);
  SPGCI3(status_, rc_, gen_, gop::EXI, {2});
}

}  // namespace statement_code
