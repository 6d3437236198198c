// Built-in functions and CAST in a routine's own expressions: the value
// form (entry 34) over the function's own entry, its arguments on the value
// stack (entries 174, the first deepest). The value is computed into a work
// area of the function's result type by the instructions the SQL program
// builder emits for the same function (sql/back/expr_functions.cc, the same
// operand layouts) and then assigned to the target as any value of that
// type is (code_generator.h).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/sql_limits.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/type_rules.h"
#include "routines/work_records.h"

namespace {

// The function instructions, by name.
namespace fop {
constexpr int32_t MUL = 35, TRL = 63, SUS = 75, CCN = 80, CNC = 81, TRG = 86, TRT = 87, NFC = 88,
                  MOD = 89, ASC = 91, CHR = 92, CHL = 93, POS = 94, REP = 95, RPL = 96, TDC = 99,
                  TCD = 100, TND = 102, DTW = 105, PST = 107, TAL = 108, TRV = 130, SNX = 135,
                  UOP = 145, RAS = 159, RAN = 160, TLU = 186, USU = 187, POU = 189, REU = 190,
                  RPU = 191, PSU = 192, TAU = 193, TVU = 194;
}  // namespace fop

// The special register a user form or CURRENT_PROGRAM reads (UOP's item),
// as the SQL program builder reads it for the same word in a query: the
// current user, the connected ident, and CURRENT_PROGRAM a null (item 4,
// which the interpreter does not serve, has no value a query gives).
int32_t RegisterItem(int32_t form) {
  return form == kPteCurrentUser ? 1 : form == kPteSessionUser ? 2 : 3;
}

// The float functions of one argument and their TRG codes, and of two
// (TRT).
int32_t FloatCode(int32_t form) {
  static constexpr int32_t kOne[] = {51, 52, 53, 57, 58, 59, 61, 62, 64, 65, 66, 67, 60};
  for (int32_t k = 0; k < 13; ++k)
    if (kOne[k] == form) return k + 1;
  if (form == kPteDatan2) return 31;  // DATAN2
  if (form == kPteDpower) return 32;  // DPOWER
  return 0;
}

bool National(int32_t code) {
  return code == tcode::NCHAR || code == tcode::NVARCHAR;
}
bool Varying(int32_t code) {
  return code == tcode::VARCHAR || code == tcode::VARBINARY || code == tcode::NVARCHAR;
}
// The varying type of a character or binary value's family.
int32_t VaryingOf(int32_t code) {
  if (National(code)) return tcode::NVARCHAR;
  if (code == tcode::BINARY || code == tcode::VARBINARY) return tcode::VARBINARY;
  return tcode::VARCHAR;
}

// EXTRACT's field (1 year .. 6 second) from its own data type, 0 none.
int32_t ExtractField(const RoutineCompile& rc, int32_t item) {
  const int32_t own = FindEntryAttribute(rc, item, kAttrAdt);
  const int32_t code = own == 0 ? 0 : Word(rc, own, attr::ADT_CODE);
  return code >= 15 && code <= 20 ? code - 14 : 0;
}

class FunctionCode {
 public:
  FunctionCode(int32_t& status, const RoutineCompile& rc, CodeGen& gen)
      : status_(status), rc_(rc), gen_(gen) {}
  ~FunctionCode() {
    for (const StorageSlot& a : areas_) GiveWorkArea(gen_, a);
    for (int32_t adt : scratch_) SPDAT3(rc_, adt);
  }

  void Generate(int32_t target, int32_t form_entry, int32_t item) {
    form_ = Word(rc_, item, pte::TYPE);
    item_ = item;
    const int32_t count = FindEntryAttribute(rc_, form_entry, kAttrArgumentCount);
    const int32_t n = count == 0 ? 0 : Word(rc_, count, attr::VALUE);
    if (n < 0 || static_cast<size_t>(n) > gen_.value_stack.size())
      return GenFault(
          status_, "SPGCE3: the arguments of entry type " + std::to_string(form_) + " are missing");
    arguments_.assign(gen_.value_stack.end() - n, gen_.value_stack.end());
    gen_.value_stack.resize(gen_.value_stack.size() - static_cast<size_t>(n));
    ValueType result;
    if (!ResultType(&result)) {
      if (status_ >= 0)
        GenFault(status_,
                 "SPGCE3: the function of entry type " + std::to_string(form_) + " is not built");
      return;
    }
    const int32_t adt = Scratch(result);
    if (adt == 0) return;
    // A NULL argument makes the value null (a TRIM without its characters
    // has no argument there, not a NULL).
    const bool null = std::find(arguments_.begin(), arguments_.end(), 0) != arguments_.end();
    for (int32_t a : arguments_) {
      if (a != 0 && SymbolType(rc_, a) == 0)
        return GenFault(status_, "SPGCE3: Operand without data type");
    }
    const StorageSlot r = Area(result);
    if (status_ < 0) return;
    if (null) {
      GenAssignArea(status_, rc_, gen_, adt, r, false, 0, StorageSlot{});
    } else {
      Emit(result, r);
    }
    GenAssignValue(status_, rc_, gen_, target, adt, r);
  }

 private:
  ValueType ArgType(size_t k) const {
    ValueType t;
    const int32_t adt = k < arguments_.size() ? SymbolType(rc_, arguments_[k]) : 0;
    if (adt == 0) return t;
    t.code = Word(rc_, adt, attr::ADT_CODE);
    t.length = Word(rc_, adt, attr::ADT_LENGTH);
    t.scale = Word(rc_, adt, attr::ADT_SCALE);
    return t;
  }
  bool ResultType(ValueType* t) {
    std::vector<ValueType> types;
    for (size_t k = 0; k < arguments_.size(); ++k) types.push_back(ArgType(k));
    if (form_ == kPteExtract && Field() == 0) {
      GenFault(status_, "SPGCE3: Unexpected extract datatype");
      return false;
    }
    return BuiltinValueType(rc_, item_, types, t);
  }
  // EXTRACT's field (1 year .. 6 second) from its own data type, 0 none.
  int32_t Field() const { return ExtractField(rc_, item_); }

  int32_t Scratch(const ValueType& t) {
    int32_t adt = 0;
    SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
    if (adt == 0) return 0;
    scratch_.push_back(adt);
    Word(rc_, adt, attr::ADT_CODE) = t.code;
    Word(rc_, adt, attr::ADT_LENGTH) = t.length;
    Word(rc_, adt, attr::ADT_SCALE) = t.scale;
    return adt;
  }
  // A work area of the type's storage, given back at the end.
  StorageSlot Area(const ValueType& t) {
    const int32_t adt = Scratch(t);
    if (adt == 0) return StorageSlot{};
    const StorageSlot shape = GenValueShape(rc_, adt);
    const StorageSlot s = TakeWorkArea(status_, rc_, gen_, shape.bytes, shape.length);
    if (status_ >= 0) areas_.push_back(s);
    return s;
  }
  StorageSlot Slot(size_t k) { return GenSymbolSlot(status_, rc_, gen_, arguments_[k]); }
  // A character value's length field: a varying value's own, a fixed
  // value's length as an integer constant.
  int32_t Field(const StorageSlot& s, int32_t code) {
    if (code == tcode::NVARCHAR) return s.offset + 3 * s.length + 1;
    if (Varying(code)) return s.offset + s.length + 1;
    return GenIntegerConstant(status_, rc_, gen_, s.length);
  }
  void Op(int32_t opcode, std::vector<int32_t> operands) {
    if (status_ >= 0) SPGCI3(status_, rc_, gen_, opcode, operands);
  }
  // (r) := the argument k moved as a value of r's type.
  void MoveInto(const ValueType& t, const StorageSlot& r, size_t k) {
    const StorageSlot s = Slot(k);
    if (status_ < 0) return;
    const int32_t adt = Scratch(t);
    if (adt == 0) return;
    GenAssignArea(status_, rc_, gen_, adt, r, false, SymbolType(rc_, arguments_[k]), s);
  }

  void Emit(const ValueType& t, const StorageSlot& r) {
    const ValueType a = ArgType(0);
    const bool wide = National(a.code);
    if (const int32_t code = FloatCode(form_); code != 0) {
      const StorageSlot x = Slot(0);
      if (code < 31) return Op(fop::TRG, {code, r.offset, r.length, x.offset, x.length});
      const StorageSlot y = Slot(1);
      return Op(fop::TRT, {code, r.offset, r.length, x.offset, x.length, y.offset, y.length});
    }
    switch (form_) {
      case kPteIntervalOf:
        return GenDifferenceValue(status_, rc_, gen_, arguments_[0], Scratch(t), r);
      case kPteAbs:
      case kPteSign: {
        const StorageSlot x = Slot(0);
        Op(gop::MVN, {r.offset, r.length, x.offset, x.length});
        return Op(fop::NFC, {form_ == kPteAbs ? 23 : 24, r.offset, r.length});
      }
      case kPteCeiling:
      case kPteFloor: {
        // Worked in a value of the argument's own precision, then moved.
        const StorageSlot x = Slot(0);
        const StorageSlot w = Area(ValueType{tcode::DEC, std::max(x.length, 1), 0});
        Op(gop::MVN, {w.offset, w.length, x.offset, x.length});
        Op(fop::NFC, {form_ == kPteCeiling ? 21 : 22, w.offset, w.length});
        return Op(gop::MVN, {r.offset, r.length, w.offset, w.length});
      }
      case kPteMod: {
        const StorageSlot x = Slot(0), y = Slot(1);
        Op(gop::MVN, {r.offset, r.length, x.offset, x.length});
        return Op(fop::MOD, {r.offset, r.length, y.offset, y.length});
      }
      case kPteRound:
      case kPteTruncate: {
        const StorageSlot x = Slot(0), y = Slot(1);
        Op(gop::MVN, {r.offset, r.length, x.offset, x.length});
        return Op(gop::TRU,
                  {form_ == kPteRound ? 3 : 4, r.offset, r.length, t.length, y.offset, y.length});
      }
      case kPteSessionUser:
      case kPteCurrentUser:
      case kPteCurrentProgram:
        return Op(fop::UOP, {RegisterItem(form_), r.offset, r.length, Field(r, t.code)});
      case kPteIrand:
        if (!arguments_.empty()) {
          const StorageSlot x = Slot(0);
          Op(fop::RAS, {x.offset, x.length});
        }
        return Op(fop::RAN, {r.offset, r.length});
      case kPteLower:
      case kPteUpper:
        MoveInto(t, r, 0);
        // TLU may lengthen a varying value (its length field); a fixed one
        // has none to write (-1).
        if (wide)
          return Op(fop::TLU, {form_ == kPteUpper ? 4 : 5, r.offset, r.length,
                               t.code == tcode::NVARCHAR ? Field(r, t.code) : -1});
        return Op(fop::TRL, {form_ == kPteUpper ? 2 : 3, r.offset + 1, r.length});
      case kPteAsciiChar: {
        const StorageSlot x = Slot(0);
        return Op(fop::CHR, {r.offset, r.length, -1, x.offset, x.length});
      }
      case kPteAsciiCode: {
        const StorageSlot x = Slot(0);
        return Op(fop::ASC, {r.offset, r.length, x.offset, x.length, Field(x, a.code)});
      }
      case kPteSoundex: {
        const StorageSlot x = Slot(0);
        return Op(fop::SNX,
                  {r.offset, r.length, Field(r, t.code), x.offset, x.length, Field(x, a.code)});
      }
      case kPteBitLength:
      case kPteCharLength:
      case kPteOctetLength: {
        const StorageSlot x = Slot(0);
        Op(fop::CHL, {r.offset, r.length, x.offset, x.length, Field(x, a.code)});
        const auto times = [&](int32_t k) {
          const int32_t c = GenIntegerConstant(status_, rc_, gen_, k);
          Op(fop::MUL, {2, r.offset, r.length, c, IntegerDigits(k)});
        };
        if (form_ == kPteBitLength) times(8);
        if (form_ != kPteCharLength && wide) times(4);
        return;
      }
      case kPteDayOfWeek:
      case kPteDayOfYear:
      case kPteWeek: {
        const StorageSlot x = Slot(0);
        const int32_t code = form_ == kPteDayOfWeek ? 3 : form_ == kPteDayOfYear ? 1 : 2;
        return Op(fop::DTW,
                  {code, a.code == tcode::DATE ? 1 : 3, r.offset, r.length, x.offset, x.length});
      }
      case kPteExtract: {
        const StorageSlot x = Slot(0);
        return Op(fop::TND, {Field(), r.offset, r.length, std::max(t.scale, 0), a.code - 11,
                             x.offset, x.length});
      }
      case kPteSubstring: {
        const StorageSlot s = Slot(0), from = Slot(1);
        const StorageSlot n = arguments_.size() > 2 ? Slot(2) : StorageSlot{-1, 0, -1};
        return Op(wide ? fop::USU : fop::SUS,
                  {r.offset, r.length, Field(r, t.code), s.offset, s.length, Field(s, a.code),
                   from.offset, from.length, n.offset, std::max(n.length, 0)});
      }
      case kPteTrim: {
        // The string moved into the result and trimmed there; without
        // characters of its own a blank is trimmed.
        const size_t string = arguments_.size() - 1;
        const ValueType s = ArgType(string);
        MoveInto(t, r, string);
        StorageSlot c{-1, 0, 0};
        int32_t c_field = 0;
        if (arguments_.size() > 1) {
          c = Slot(0);
          c_field = Field(c, a.code);
        } else {
          c = GenBlank(status_, rc_, gen_, National(s.code));
          c_field = GenIntegerConstant(status_, rc_, gen_, 1);
        }
        const int32_t kind = TrimKind();
        if (kind == 0) return GenFault(status_, "SPGCE3: Unexpected trim type");
        return Op(National(s.code) ? fop::TVU : fop::TRV,
                  {kind, 0, 0, c.offset, c.length, c_field, r.offset, r.length, Field(r, t.code)});
      }
      case kPtePosition: {
        const StorageSlot x = Slot(0), y = Slot(1);
        const ValueType b = ArgType(1);
        return Op(National(b.code) ? fop::POU : fop::POS,
                  {r.offset, r.length, x.offset, x.length, Field(x, a.code), y.offset, y.length,
                   Field(y, b.code)});
      }
      case kPtePaste: {
        const StorageSlot s = Slot(0), from = Slot(1), n = Slot(2), u = Slot(3);
        return Op(wide ? fop::PSU : fop::PST,
                  {r.offset, r.length, Field(r, t.code), s.offset, s.length, Field(s, a.code),
                   from.offset, from.length, n.offset, n.length, u.offset, u.length,
                   Field(u, ArgType(3).code)});
      }
      case kPteRepeat:
      case kPteTail: {
        const StorageSlot s = Slot(0), n = Slot(1);
        const int32_t opcode =
            form_ == kPteRepeat ? (wide ? fop::REU : fop::REP) : (wide ? fop::TAU : fop::TAL);
        return Op(opcode, {r.offset, r.length, Field(r, t.code), s.offset, s.length,
                           Field(s, a.code), n.offset, n.length});
      }
      case kPteReplace: {
        const StorageSlot s = Slot(0), search = Slot(1), by = Slot(2);
        return Op(wide ? fop::RPU : fop::RPL,
                  {0, 0, r.offset, r.length, Field(r, t.code), s.offset, s.length, Field(s, a.code),
                   search.offset, search.length, Field(search, ArgType(1).code), by.offset,
                   by.length, Field(by, ArgType(2).code)});
      }
      case kPteCastTo: {
        StorageSlot x = Slot(0);
        if (status_ < 0) return;
        // A number cast to fewer fraction digits is rounded (half away from
        // zero), as a query's CAST rounds it, before the assignment cuts it
        // to the target's digits.
        const ValueType from = ArgType(0);
        const int32_t places = std::max(t.scale, 0);
        if (TypeClass(from.code) == 6 && TypeClass(t.code) == 6 && !FloatingCode(from.code) &&
            !FloatingCode(t.code) && from.scale > places) {
          const StorageSlot w = Area(from);
          const int32_t count = GenIntegerConstant(status_, rc_, gen_, places);
          Op(gop::MVN, {w.offset, w.length, x.offset, x.length});
          Op(gop::TRU, {3, w.offset, w.length, 0, count, IntegerDigits(places)});
          if (status_ < 0) return;
          x = w;
        }
        // A value longer than the type is cut, as a query's CAST cuts it
        // (the warning forms of the moves), whatever statement holds the
        // CAST; its value then goes to the target by that statement's rule.
        // A temporary holding a floating value is converted as that value
        // is: a declared one's (or a CASE's over floating values) in 15
        // digits, a result of arithmetic in its type's, whichever kind the
        // temporary's settled type names.
        int32_t source_adt = SymbolType(rc_, arguments_[0]);
        const auto held = gen_.value_types.find(arguments_[0]);
        if (held != gen_.value_types.end() && FloatingCode(held->second[0]) &&
            FloatingCode(from.code) && held->second[0] != from.code) {
          ValueType kind = from;
          kind.code = held->second[0];
          source_adt = Scratch(kind);
          if (source_adt == 0) return;
        }
        const int32_t statement = gen_.current_type;
        gen_.current_type = kPteBuiltinValueForm;
        GenAssignArea(status_, rc_, gen_, scratch_.front(), r, true, source_adt, x);
        gen_.current_type = statement;
        // A cast to a domain keeps its checks.
        GenDomainCheck(status_, rc_, gen_, FindEntryAttribute(rc_, item_, kAttrAdt), r);
        return;
      }
      default:
        return GenFault(status_, "SPGCE3: the function of entry type " + std::to_string(form_) +
                                     " is not built");
    }
  }

  // TRIM's side as TRV takes it: BOTH 3, LEADING 1, TRAILING 2 (the
  // entry's flag 1, 2, 3); 0 for another.
  int32_t TrimKind() const {
    const int32_t flag = FindEntryAttribute(rc_, item_, kAttrFlag);
    const int32_t side = flag == 0 ? 1 : Word(rc_, flag, attr::VALUE);
    return side == 1 ? 3 : side == 2 ? 1 : side == 3 ? 2 : 0;
  }

  int32_t& status_;
  const RoutineCompile& rc_;
  CodeGen& gen_;
  int32_t form_ = 0;
  int32_t item_ = 0;
  std::vector<int32_t> arguments_;
  std::vector<StorageSlot> areas_;
  std::vector<int32_t> scratch_;
};

}  // namespace

bool BuiltinValueType(const RoutineCompile& rc, int32_t item,
                      const std::vector<ValueType>& arguments, ValueType* t) {
  const auto ArgType = [&](size_t k) { return k < arguments.size() ? arguments[k] : ValueType{}; };
  const int32_t form = Word(rc, item, pte::TYPE);
  const ValueType a = ArgType(0);
  const auto text_limit = [&](int32_t code) {
    return National(code) ? kSqlMaxCharacterBytes / 3 : kSqlMaxCharacterBytes;
  };
  if (FloatCode(form) != 0) {
    *t = {tcode::DOUBLE, 16, -1};
    return true;
  }
  switch (form) {
    case kPteAbs:
    case kPteMod:
    case kPteLower:
    case kPteUpper: {
      const bool text = form == kPteLower || form == kPteUpper;
      *t = a.code != 0 ? a
           : text      ? ValueType{tcode::VARCHAR, 1024, 0}
                       : ValueType{tcode::INTEGER, 10, 0};
      // ABS of an interval is an interval of its type, as a query's.
      const int32_t cls = TypeClass(t->code);
      return cls == (text ? 3 : 6) || (form == kPteAbs && (cls == 16 || cls == 17));
    }
    case kPteRound:
    case kPteTruncate:
      // One more digit, which rounding up may need (9.99 to 10.0).
      *t = a;
      if (a.code != tcode::DOUBLE && a.code != tcode::FLOAT_P && a.code != 9)
        t->length = std::min(a.length + 1, kSqlMaxDecimalDigits);
      if (t->code == tcode::SMALLINT || t->code == tcode::INTEGER || t->code == tcode::BIGINT)
        t->code = tcode::DEC;
      return TypeClass(a.code) == 6;
    case kPteCeiling:
    case kPteFloor: {
      const bool floating =
          a.code == tcode::DOUBLE || a.code == tcode::FLOAT_P || a.code == 9 || a.scale < 0;
      *t = {tcode::INT_P,
            floating ? kSqlMaxDecimalDigits : std::max(a.length - std::max(a.scale, 0), 1), 0};
      return TypeClass(a.code) == 6;
    }
    case kPteSign:
      *t = {tcode::INT_P, 1, 0};
      return true;
    case kPteSessionUser:
    case kPteCurrentUser:
    case kPteCurrentProgram:
      *t = {tcode::VARCHAR, kSqlMaxNameBytes, 0};
      return true;
    case kPteIrand:
    case kPteBitLength:
    case kPteCharLength:
    case kPteOctetLength:
    case kPteDayOfWeek:
    case kPteDayOfYear:
    case kPteWeek:
      *t = {tcode::INTEGER, 10, 0};
      return true;
    case kPteAsciiCode:
      *t = {tcode::INT_P, 3, 0};
      return true;
    case kPteAsciiChar:
      *t = {tcode::CHAR, 1, 0};
      return true;
    case kPteSoundex:
      *t = {tcode::VARCHAR, 6, 0};
      return true;
    case kPtePosition:
      *t = {tcode::INTEGER, 10, 0};
      return true;
    case kPteSubstring:
    case kPteTail:
      *t = {VaryingOf(a.code), std::max(a.length, 1), 0};
      return a.code == 0 || TypeClass(a.code) == 3 || TypeClass(a.code) == 4;
    case kPteTrim: {
      const ValueType s = ArgType(arguments.size() - 1);
      *t = {VaryingOf(s.code), std::max(s.length, 1), 0};
      return s.code == 0 || TypeClass(s.code) == 3 || TypeClass(s.code) == 4;
    }
    case kPteRepeat:
    case kPteReplace:
    case kPtePaste: {
      int64_t length = std::max(a.length, 1);
      if (form == kPtePaste) length += std::max(ArgType(3).length, 0);
      if (form == kPteRepeat) length = text_limit(a.code);
      if (form == kPteReplace) {
        const int32_t m = ArgType(2).length;
        if (m > 1) length *= m;
      }
      *t = {VaryingOf(a.code), static_cast<int32_t>(std::min<int64_t>(length, text_limit(a.code))),
            0};
      return a.code == 0 || TypeClass(a.code) == 3 || TypeClass(a.code) == 4;
    }
    case kPteExtract: {
      const int32_t field = ExtractField(rc, item);
      if (field == 0) return false;
      // Seconds keep the fraction digits of their value.
      const int32_t fraction = field == 6 && a.scale > 0 ? a.scale : 0;
      *t = fraction > 0 ? ValueType{tcode::DEC, 2 + fraction, fraction}
                        : ValueType{tcode::INTEGER, 10, 0};
      return true;
    }
    case kPteCastTo:
    case kPteIntervalOf: {
      const int32_t own = FindEntryAttribute(rc, item, kAttrAdt);
      if (own == 0) return false;
      *t = {Word(rc, own, attr::ADT_CODE), Word(rc, own, attr::ADT_LENGTH),
            Word(rc, own, attr::ADT_SCALE)};
      return true;
    }
    default:
      return false;
  }
}

void GenFunctionValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                      int32_t form_entry, int32_t item) {
  if (status < 0) return;
  FunctionCode(status, rc, gen).Generate(target, form_entry, item);
}
