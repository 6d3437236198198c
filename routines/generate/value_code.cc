// The code generator's helpers: storage and values of symbols and
// constants, SQLSTATE words, jumps to labels, and the assignment of one
// value to another by their types with a numeric target's range check
// (code_generator.h).
#include <algorithm>
#include <cstring>
#include <utility>

#include "interp/opcode_table.h"
#include "platform/char_format.h"
#include "platform/datetime.h"
#include "platform/decimal_text.h"
#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/sql_types.h"

int32_t DatetimeQualifier(int32_t code) {
  return code >= 12 && code <= 27 ? code - 11 : 0;
}

namespace {

ByteSpan GenStorageSpan(const RoutineCompile& rc, const CodeGen& gen) {
  return ByteSpan(StorageBytes(rc, gen, 0), static_cast<size_t>(gen.storage_capacity));
}

int32_t ValueTypeCode(const RoutineCompile& rc, int32_t adt) {
  return adt == 0 ? 0 : Word(rc, adt, attr::ADT_CODE);
}

bool SingleByteCharacter(int32_t code) {
  return code == 1 || code == 5 || code == 29 || code == 30;
}
bool NationalCode(int32_t code) {
  return code == 34 || code == 35;
}
// The bytes SNV nulls for a value of type `adt` in `slot`: a character
// value's indicator and data; any other value's whole storage.
int32_t NullBytes(const RoutineCompile& rc, int32_t adt, const StorageSlot& slot) {
  return SingleByteCharacter(ValueTypeCode(rc, adt)) ? slot.length + 1 : slot.bytes;
}

// Writes a literal's value into its storage.
void StoreLiteral(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t symbol,
                  int32_t adt, const StorageSlot& slot) {
  const std::string text = SymbolName(rc, symbol);
  ByteSpan area = GenStorageSpan(rc, gen);
  switch (Word(rc, symbol, sym::KIND)) {
    case kSymIntLiteral:
    case kSymDecLiteral:
    case kSymFloatLiteral: {
      // Converted as a statement's literal is (digits past its precision
      // or scale cut as there); an exact one at the scale of its type. A
      // value outside the range was refused where it was read, -12230.
      const bool floating = Word(rc, symbol, sym::KIND) == kSymFloatLiteral;
      if (qclitvalue(area, slot.offset, floating ? kSqlTypeFloat : kSqlTypeDecimal, slot.length,
                     std::max(0, Word(rc, adt, attr::ADT_SCALE)), text.data(),
                     static_cast<int32_t>(text.size())) != 0) {
        GenFault(status, "SPGCE3: Constant conversion failed, " + text);
      }
      break;
    }
    case kSymCharLiteral: {
      const std::string value = LiteralValueText(text);
      uint8_t* at = StorageBytes(rc, gen, slot.offset);
      at[0] = 0;
      std::memset(at + 1, ' ', static_cast<size_t>(slot.length));
      std::memcpy(at + 1, value.data(), std::min<size_t>(value.size(), slot.length));
      break;
    }
    case kSymNationalLiteral: {
      // Its characters in three bytes each, as a national column holds
      // them, blank padded to the type's length.
      const std::string value = LiteralValueText(text, 3);
      uint8_t* at = StorageBytes(rc, gen, slot.offset);
      at[0] = 0;
      charenc_fill(area, slot.offset + 1, slot.length, ' ', kCharFormatUnits3);
      std::memcpy(at + 1, value.data(),
                  std::min<size_t>(value.size(), 3 * static_cast<size_t>(slot.length)));
      break;
    }
    case kSymHexLiteral: {
      // Its bytes (the type's length is their count); the rest of the
      // storage X'00'.
      std::string bytes;
      uint8_t* at = StorageBytes(rc, gen, slot.offset);
      at[0] = 0;
      std::memset(at + 1, 0, static_cast<size_t>(slot.length));
      if (!HexLiteralBytes(text, &bytes) || bytes.size() > static_cast<size_t>(slot.length)) {
        GenFault(status, "SPGCE3: Constant conversion failed, " + text);
        break;
      }
      std::memcpy(at + 1, bytes.data(), bytes.size());
      break;
    }
    case kSymDateLiteral:
    case kSymTimeLiteral:
    case kSymTimestampLiteral: {
      // The text between the quotes read as a value of the literal's own
      // type (one that is no value of it was refused where it was read,
      // -12280).
      const std::string value = LiteralValueText(text);
      const int32_t type = kTypeDate + Word(rc, symbol, sym::KIND) - kSymDateLiteral;
      const value_descriptor d{slot.offset, slot.length, Word(rc, adt, attr::ADT_SCALE), type};
      const int32_t n = static_cast<int32_t>(value.size());
      const int32_t rc_text = datetime_from_text(
          area, d, ConstByteSpan(reinterpret_cast<const uint8_t*>(value.data()), value.size()), 0,
          n, type, nullptr);
      if (rc_text < 0 || rc_text == 1)
        GenFault(status, "SPGCE3: Constant conversion failed, " + text);
      break;
    }
    case kSymTypedLiteral: {
      // An interval's text read by its qualifier's format into its months
      // or seconds.
      const int32_t code = Word(rc, adt, attr::ADT_CODE);
      const std::string value = LiteralValueText(text);
      DateTimeFields fields;
      const int32_t fraction = std::max(Word(rc, adt, attr::ADT_SCALE), 0);
      const value_descriptor d{slot.offset, slot.length, TypeClass(code) == 17 ? 0 : fraction,
                               TypeClass(code) == 17 ? kTypeYearMonth : kTypeDayTime};
      if (code < 15 || code > 27 ||
          format_program_parse(code - 11, 9, reinterpret_cast<const uint8_t*>(value.data()),
                               static_cast<int32_t>(value.size()), &fields) < 0 ||
          interval_from_fields(area, d, code - 11, fields) < 0)
        GenFault(status, "SPGCE3: Constant conversion failed, " + text);
      break;
    }
    default:
      GenFault(status,
               "SPGCE3: Unexpected constant kind " + std::to_string(Word(rc, symbol, sym::KIND)));
      break;
  }
}

// A DATE, TIME or TIMESTAMP value moved to a target of its own type (the
// type rules refuse any other pair): its digits moved as they are when the
// two agree in precision, else the value cast in a work area to the
// target's fraction digits (DTT: a TIME's fraction is cut by its fields,
// which a cut of the packed digits would not do for a time below one
// second) and moved from there.
void DatetimeMove(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                  const StorageSlot& to, int32_t source_adt, const StorageSlot& from) {
  static const char* const kMismatch[] = {"", "SPSAD2: DATE datatype mismatch",
                                          "SPSAD2: TIME datatype mismatch",
                                          "SPSAD2: TIMESTAMP datatype mismatch"};
  const int32_t tq = DatetimeQualifier(Word(rc, target_adt, attr::ADT_CODE));
  const int32_t sq = DatetimeQualifier(Word(rc, source_adt, attr::ADT_CODE));
  // Intervals of one family (both held in months, or both in seconds).
  const int32_t tfamily = TypeClass(tq + 11), sfamily = TypeClass(sq + 11);
  if ((tq > 3 || sq > 3) && (tq <= 3 || sq <= 3 || tfamily != sfamily))
    return GenFault(status, "SPSAD2: INTERVAL datatype mismatch");
  if (tq <= 3 && tq != sq) return GenFault(status, kMismatch[tq]);
  const int32_t tscale = Word(rc, target_adt, attr::ADT_SCALE);
  if (tq == sq && to.length == from.length && tscale == Word(rc, source_adt, attr::ADT_SCALE)) {
    SPGCI3(status, rc, gen, gop::MVN, {to.offset, to.length, from.offset, from.length});
    return;
  }
  const StorageSlot w =
      TakeWorkArea(status, rc, gen, decimal_bytes(std::max(to.length, from.length)), from.length);
  if (status < 0) return;
  SPGCI3(status, rc, gen, gop::MVN, {w.offset, from.length, from.offset, from.length});
  SPGCI3(status, rc, gen, gop::DTT, {w.offset, from.length, to.length, tscale, tq});
  SPGCI3(status, rc, gen, gop::MVN, {to.offset, to.length, w.offset, to.length});
  GiveWorkArea(gen, w);
}

void RangeCheck(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                const StorageSlot& source);

// Conversions between texts (CHAR, VARCHAR; a national text through a
// CHAR of its length, a national target through a VARCHAR of its length)
// and numbers, dates, times, time stamps and intervals, with the
// instructions a query's CAST takes: CNC and CCN, TCD and TDC, CCU. A number read from a text is
// checked against its target's range when `checked`. False for another pair, nothing emitted.
bool TextConversion(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                    const StorageSlot& to, bool checked, int32_t source_adt,
                    const StorageSlot& from) {
  const int32_t tcode = ValueTypeCode(rc, target_adt), scode = ValueTypeCode(rc, source_adt);
  const bool ttext = tcode == tcode::CHAR || tcode == tcode::VARCHAR;
  const bool stext = scode == tcode::CHAR || scode == tcode::VARCHAR || NationalCode(scode);
  const int32_t tclass = TypeClass(tcode), sclass = TypeClass(scode);
  const bool tdatetime = DatetimeQualifier(tcode) != 0, sdatetime = DatetimeQualifier(scode) != 0;
  const int32_t tfield = tcode == tcode::VARCHAR ? to.offset + to.length + 1 : -1;
  if (NationalCode(tcode) && (sclass == 6 || sdatetime)) {
    // Through a VARCHAR of the target's length, as a query's CAST: its
    // text made national characters (CCU).
    int32_t text = 0;
    SPBAT3(status, rc, 0, kAttrAdt, text, 0);
    if (text == 0) return true;
    Word(rc, text, attr::ADT_CODE) = tcode::VARCHAR;
    Word(rc, text, attr::ADT_LENGTH) = to.length;
    const StorageSlot w = TakeWorkArea(status, rc, gen, SPGSD2(rc, text), to.length);
    if (status >= 0) TextConversion(status, rc, gen, text, w, checked, source_adt, from);
    SPDAT3(rc, text);
    if (status >= 0)
      SPGCI3(status, rc, gen, gop::CCU,
             {to.offset, to.length, tcode == tcode::NVARCHAR ? to.offset + 3 * to.length + 1 : -1,
              w.offset, w.length, w.offset + w.length + 1});
    GiveWorkArea(gen, w);
    return true;
  }
  if (ttext && (sclass == 6 || sdatetime)) {
    if (sdatetime) {
      SPGCI3(status, rc, gen, gop::TCD,
             {DatetimeQualifier(scode), to.offset, to.length, tfield,
              std::max(Word(rc, source_adt, attr::ADT_SCALE), 0), from.offset, from.length});
      return true;
    }
    // A declared floating number (DOUBLE PRECISION, REAL, FLOAT: codes 9
    // and 10) shown with its 15 significant digits; a floating literal
    // with the digits it was written with, as a query shows it (cut to 15
    // in an area of its own few digits, 1.5E3 was "1.E+003"); a floating
    // result of arithmetic (FLOAT(p), code 4) with the digits of its type,
    // as a query shows its expression's (f / 3 of a DOUBLE PRECISION f has
    // 16; cut to 15 it was shown otherwise than a SELECT shows it).
    const int32_t scale = FloatingCode(scode) ? -1 : Word(rc, source_adt, attr::ADT_SCALE);
    StorageSlot source = from, w;
    if ((scode == 9 || scode == 10) && Word(rc, source_adt, attr::ADT_ORIGIN) != kOriginLiteral) {
      const int32_t digits = std::max(from.length, 2);
      w = TakeWorkArea(status, rc, gen, decimal_bytes(digits), digits);
      if (status < 0) return true;
      const int32_t fifteen = GenIntegerConstant(status, rc, gen, 15);
      SPGCI3(status, rc, gen, gop::MVN, {w.offset, w.length, from.offset, from.length});
      SPGCI3(status, rc, gen, gop::TRU, {1, w.offset, w.length, scale, fifteen, 2});
      source = w;
      source.length = w.length - 1;
    }
    SPGCI3(status, rc, gen, gop::CNC,
           {to.offset, to.length, tfield, scale, source.offset, source.length});
    if (w.bytes > 0) GiveWorkArea(gen, w);
    return true;
  }
  if (!stext || (tclass != 6 && !tdatetime)) return false;
  // A national or a varying text is read as a CHAR of its length.
  StorageSlot text = from, w;
  if (scode != tcode::CHAR && tclass == 6) {
    int32_t adt = 0;
    SPBAT3(status, rc, 0, kAttrAdt, adt, 0);
    if (adt == 0) return true;
    Word(rc, adt, attr::ADT_CODE) = tcode::CHAR;
    Word(rc, adt, attr::ADT_LENGTH) = from.length;
    w = TakeWorkArea(status, rc, gen, from.length + 1, from.length);
    if (status >= 0) GenAssignArea(status, rc, gen, adt, w, false, source_adt, from);
    SPDAT3(rc, adt);
    text = w;
  } else if (NationalCode(scode)) {
    int32_t adt = 0;
    SPBAT3(status, rc, 0, kAttrAdt, adt, 0);
    if (adt == 0) return true;
    Word(rc, adt, attr::ADT_CODE) = tcode::VARCHAR;
    Word(rc, adt, attr::ADT_LENGTH) = from.length;
    w = TakeWorkArea(status, rc, gen, SPGSD2(rc, adt), from.length);
    if (status >= 0) GenAssignArea(status, rc, gen, adt, w, false, source_adt, from);
    SPDAT3(rc, adt);
    text = w;
  }
  if (status < 0) return true;
  const int32_t tscale = Word(rc, target_adt, attr::ADT_SCALE);
  if (tdatetime) {
    const int32_t field = text.offset == from.offset
                              ? (scode == tcode::VARCHAR ? from.offset + from.length + 1 : -1)
                              : text.offset + text.length + 1;
    SPGCI3(status, rc, gen, gop::TDC,
           {DatetimeQualifier(tcode), to.offset, to.length, std::max(tscale, 0), text.offset,
            text.length, field});
  } else {
    SPGCI3(status, rc, gen, gop::CCN,
           {to.offset, to.length, FloatingCode(tcode) ? -1 : tscale, text.offset, text.length});
    if (checked) RangeCheck(status, rc, gen, target_adt, to);
  }
  if (w.bytes > 0) GiveWorkArea(gen, w);
  return true;
}

bool IsLiteralKind(int32_t kind) {
  return kind >= kSymCharLiteral && kind <= kSymTypedLiteral;
}

// The numeric limits of a range check: the values a target holds lie
// between `lower` and `upper`, taken by comparison `below` and `above`
// (3 at most, 2 at least; an exact number's bounds, 5 less than and 4
// greater than, are the first values past its precision).
struct Limits {
  std::string upper;
  std::string lower;
  int32_t above = 3;
  int32_t below = 2;
  int32_t error = ERR_VALUE_OUT_RANGE_TARGET;
};
bool RangeLimits(const RoutineCompile& rc, int32_t target_adt, Limits* limits) {
  const int32_t code = ValueTypeCode(rc, target_adt);
  switch (code) {
    case tcode::SMALLINT:
      *limits = {"32767", "-32768"};
      return true;
    case tcode::INTEGER:
      *limits = {"2147483647", "-2147483648"};
      return true;
    case tcode::BIGINT:
      *limits = {"9223372036854775807", "-9223372036854775808"};
      return true;
    case tcode::DOUBLE:
      // REAL holds 16 digits here, but no magnitude past a REAL
      // column's (1E+38; INSERT refuses one, -10109).
      if (Word(rc, target_adt, attr::ADT_REAL) != 1) return false;
      *limits = {"1E+38", "-1E+38", 3, 2, ERR_VALUE_LIES_OUTSIDE_RANGE};
      return true;
    case 9:
      // FLOAT (a field of a FLOAT column's row type): its magnitude, so
      // zero and the negatives within it pass.
      *limits = {"10E+38", "-10E+38"};
      return true;
    case tcode::DEC:
    case tcode::NUMERIC: {
      // DECIMAL(p, s) holds less than 10 ** (p - s) in magnitude, as a
      // column of it does; the digits past its scale are cut after. Of
      // the longest decimals' whole digits every value is held (and their
      // bound is no decimal).
      const int32_t whole = Word(rc, target_adt, attr::ADT_LENGTH) -
                            std::max(Word(rc, target_adt, attr::ADT_SCALE), 0);
      if (whole < 0 || whole >= kSqlMaxDecimalDigits) return false;
      const std::string bound = "1" + std::string(static_cast<size_t>(whole), '0');
      *limits = {bound, "-" + bound, 5, 4};
      return true;
    }
    default:
      return false;
  }
}

// The run-time range check of `source` against the numeric target type:
// a null source passes, a value outside the limits raises -10312.
void RangeCheck(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                const StorageSlot& source) {
  Limits limits{};
  if (!RangeLimits(rc, target_adt, &limits)) return;
  const StorageSlot upper = GenConstant(status, rc, gen, limits.upper, kConstNumber);
  const StorageSlot lower = GenConstant(status, rc, gen, limits.lower, kConstNumber);
  const StorageSlot error = GenConstant(status, rc, gen, std::to_string(limits.error), kConstWord);
  if (status < 0) return;
  const ForwardJump null = GenJumpAhead(status, rc, gen, gop::TVT, {1, source.offset, 0});
  const ForwardJump above =
      GenJumpAhead(status, rc, gen, gop::CNF,
                   {limits.above, source.offset, source.length, upper.offset, upper.length, 0});
  const ForwardJump below =
      GenJumpAhead(status, rc, gen, gop::CNF,
                   {limits.below, source.offset, source.length, lower.offset, lower.length, 0});
  const ForwardJump over = GenJumpAhead(status, rc, gen, gop::JMP, {0});
  if (status < 0) return;
  GenPatchHere(rc, gen, above);
  GenPatchHere(rc, gen, below);
  SPGCI3(status, rc, gen, gop::SEE, {0, error.offset / 4});
  GenPatchHere(rc, gen, null);
  GenPatchHere(rc, gen, over);
}

}  // namespace

// REAL, FLOAT and DOUBLE: approximate numbers, no scale to cut to.
bool FloatingCode(int32_t code) {
  return code == 4 || code == 9 || code == 10;
}

bool SettledTemporary(const RoutineCompile& rc, int32_t symbol) {
  const int32_t adt = SymbolType(rc, symbol);
  return adt != 0 && Word(rc, symbol, sym::KIND) == kSymTemporary &&
         Word(rc, adt, attr::ADT_ORIGIN) == kOriginTemporary;
}

namespace {

// Gives a compiler temporary the type of what it receives, unless the
// check pass settled its type from all of its values.
void TypeTemporary(const RoutineCompile& rc, int32_t target, int32_t source_adt) {
  if (Word(rc, target, sym::KIND) != kSymTemporary || source_adt == 0) return;
  const int32_t adt = SymbolType(rc, target);
  if (adt == 0 || SettledTemporary(rc, target)) return;
  for (int32_t w : {attr::ADT_CODE, attr::ADT_LENGTH, attr::ADT_SCALE}) {
    Word(rc, adt, w) = Word(rc, source_adt, w);
  }
}

}  // namespace

bool VaryingCode(int32_t code) {
  return code == 5 || code == 30;
}
bool BinaryCode(int32_t code) {
  return code == 29 || code == 30;
}

int32_t ValueRowBytes(int32_t code, int32_t length, int32_t bytes) {
  const int32_t value = code == 5 || code == 30 ? length + 1 : code == 35 ? 3 * length + 1 : bytes;
  return std::min(value, bytes);
}

int32_t SymbolType(const RoutineCompile& rc, int32_t symbol) {
  return symbol == 0 ? 0 : FindSymbolAttribute(rc, symbol, kAttrAdt);
}

namespace {

// How deep rows may nest in one another: a deeper one is a damaged type.
constexpr int32_t kRowNesting = 64;

// A row's storage: its fields one after another, in order (a row field's
// own fields in its place), so that the row as a whole is one area that a
// single move copies and a single SNV nulls.
StorageSlot RowSlot(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t symbol,
                    int32_t adt, int32_t depth) {
  if (auto known = gen.slots.find(symbol); known != gen.slots.end()) return known->second;
  if (depth > kRowNesting) {
    GenFault(status, "SPGCE3: Rows nested too deep in " + SymbolName(rc, symbol));
    return {};
  }
  StorageSlot row;
  row.length = Word(rc, adt, attr::ADT_LENGTH);
  for (int32_t f = Word(rc, adt, attr::ADT_FIELDS); f != 0 && status >= 0;
       f = Word(rc, f, attr::NEXT)) {
    const int32_t field = Word(rc, f, attr::ASY_SYMBOL);
    if (Word(rc, f, attr::TYPE) != kAttrAsy || field == 0) continue;
    const int32_t type = SymbolType(rc, field);
    const StorageSlot s = type != 0 && Word(rc, type, attr::ADT_CODE) == kRowTypeCode
                              ? RowSlot(status, rc, gen, field, type, depth + 1)
                              : GenSymbolSlot(status, rc, gen, field);
    if (status < 0) return {};
    if (row.offset < 0) row.offset = s.offset;
    row.bytes += s.bytes;
  }
  if (row.offset < 0 || row.bytes <= 0) {
    GenFault(status, "SPGCE3: No data type for " + SymbolName(rc, symbol));
    return {};
  }
  gen.slots[symbol] = row;
  return row;
}

}  // namespace

int32_t DatetimeWorkDigits(int32_t code) {
  return code == tcode::DATE ? 8 : code == tcode::TIME ? 15 : code == tcode::TIMESTAMP ? 23 : 0;
}

// A difference keeps each operand in the digits of its type's longest
// value, the second where a TIMESTAMP's first would end.
constexpr int32_t kDifferenceDigits = 23;

StorageSlot GenValueShape(const RoutineCompile& rc, int32_t adt) {
  StorageSlot shape;
  if (adt == 0) return shape;
  const int32_t code = Word(rc, adt, attr::ADT_CODE);
  if (code == tcode::DATE_DIFFERENCE || code == tcode::TIME_DIFFERENCE) {
    shape.length = kDifferenceDigits;
    shape.bytes = 2 * decimal_bytes(kDifferenceDigits);
    return shape;
  }
  shape.bytes = SPGSD2(rc, adt);
  shape.length = Word(rc, adt, attr::ADT_LENGTH);
  if (code >= 15 && code <= 27) {
    // An interval's type holds its leading field's precision; its value is
    // the months or seconds (and fraction digits) that precision asks for.
    int32_t fraction = std::max(Word(rc, adt, attr::ADT_SCALE), 0), leading = shape.length;
    int32_t precision = -1, scale = -1;
    if (interval_precision(code - 11, &fraction, &leading, &precision, &scale) == 0) {
      shape.length = std::min(precision, kSqlMaxDecimalDigits);
      shape.bytes = decimal_bytes(shape.length);
    }
  }
  return shape;
}

StorageSlot GenSymbolSlot(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t symbol) {
  const int32_t adt = SymbolType(rc, symbol);
  if (adt != 0 && Word(rc, adt, attr::ADT_CODE) == kRowTypeCode)
    return RowSlot(status, rc, gen, symbol, adt, 0);
  const StorageSlot shape = GenValueShape(rc, adt);
  const int32_t bytes = shape.bytes;
  const int32_t length = shape.length;
  auto known = gen.slots.find(symbol);
  // A temporary takes a larger work area when it is given a larger type.
  if (known != gen.slots.end() && known->second.bytes >= bytes) {
    known->second.length = length;
    return known->second;
  }
  if (adt == 0 || bytes <= 0) {
    GenFault(status, "SPGCE3: No data type for " + SymbolName(rc, symbol));
    return {};
  }
  StorageSlot slot;
  slot.offset = GenReserve(status, rc, gen, bytes, kStorageBlock, kAlignByte);
  slot.bytes = bytes;
  slot.length = length;
  if (status < 0) return {};
  gen.slots[symbol] = slot;
  if (auto nulls = gen.untyped_nulls.find(symbol); nulls != gen.untyped_nulls.end()) {
    for (int32_t p : nulls->second) {
      ProgramWord(rc, gen, p + 1) = slot.offset;
      ProgramWord(rc, gen, p + 2) = NullBytes(rc, adt, slot);
    }
  }
  const int32_t kind = Word(rc, symbol, sym::KIND);
  if (IsLiteralKind(kind)) StoreLiteral(status, rc, gen, symbol, adt, slot);
  if (gen.debug && (kind == kSymParameter || kind == kSymVariable || kind == kSymVariable20)) {
    CodeGen::DebugVariable v;
    v.compound = kind == kSymParameter || gen.current_compound == 0
                     ? 0
                     : Word(rc, gen.current_compound, ach::ID);
    v.code = Word(rc, adt, attr::ADT_CODE);
    v.length = length;
    v.scale = Word(rc, adt, attr::ADT_SCALE);
    v.offset = slot.offset;
    v.bytes = bytes;
    v.name = SymbolName(rc, symbol);
    gen.debug_variables.push_back(std::move(v));
  }
  return slot;
}

StorageSlot GenConstant(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                        const std::string& text, int32_t kind) {
  const std::string key = std::to_string(kind) + ":" + text;
  if (auto known = gen.constants.find(key); known != gen.constants.end()) {
    return gen.slots[known->second];
  }
  StorageSlot slot;
  if (kind == kConstNumber) {
    // A number written with an exponent keeps its digits floating (scale
    // -1): as an integer it would need the exponent's digits too.
    const size_t exponent = text.find_first_of("Ee");
    const int32_t digits = static_cast<int32_t>(std::count_if(
        text.begin(), exponent == std::string::npos ? text.end() : text.begin() + exponent,
        [](char c) { return c >= '0' && c <= '9'; }));
    slot.length = std::max(digits, 1);
    slot.bytes = decimal_bytes(slot.length);
    slot.offset = GenReserve(status, rc, gen, slot.bytes, kStorageBlock, kAlignByte);
    if (status < 0) return {};
    ConstByteSpan t(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const int32_t scale = exponent == std::string::npos ? 0 : -1;
    text_to_decimal(GenStorageSpan(rc, gen), value_descriptor{slot.offset, slot.length, scale}, t,
                    0, static_cast<int32_t>(text.size()));
  } else {
    int32_t value = 0;
    if (kind == kConstState) {
      if (!PackSqlstate(text, &value)) {
        GenFault(status, "SPGIS3: SQLSTATE conversion failed");
        return {};
      }
    } else {
      value = std::stoi(text);
    }
    slot.length = slot.bytes = 4;
    slot.offset = 4 * GenReserve(status, rc, gen, 4, kStorageBlock, kAlignWord);
    if (status < 0) return {};
    std::memcpy(StorageBytes(rc, gen, slot.offset), &value, 4);
  }
  // Constants are kept by negative keys beside the symbols' slots.
  const int32_t id = -static_cast<int32_t>(gen.constants.size()) - 1;
  gen.constants[key] = id;
  gen.slots[id] = slot;
  return slot;
}

bool PackSqlstate(const std::string& state, int32_t* packed) {
  if (state.size() != 5) return false;
  uint32_t word = 2;
  for (int k = 4; k >= 0; --k) {
    const char c = state[static_cast<size_t>(k)];
    uint32_t v = 0;
    if (c >= '0' && c <= '9') {
      v = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
      v = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'z') {
      v = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    word = (word << 6) + v;
  }
  *packed = static_cast<int32_t>(word);
  return true;
}

void SPGIS3(int32_t& status, const RoutineCompile& rc, int32_t condition, int32_t* first,
            int32_t* second) {
  int32_t literal = condition;
  if (Word(rc, condition, sym::KIND) == kSymCondition) {
    const int32_t ref = FindSymbolAttribute(rc, condition, kAttrAsy);
    if (ref == 0 || Word(rc, ref, attr::ASY_SYMBOL) == 0) {
      *first = 1;
      *second = condition;
      return;
    }
    literal = Word(rc, ref, attr::ASY_SYMBOL);
  } else if (Word(rc, condition, sym::KIND) != kSymCharLiteral) {
    return GenFault(status, "SPGIS3: Invalid SQLSTATE type");
  }
  if (Word(rc, literal, sym::KIND) != kSymCharLiteral) {
    return GenFault(
        status, "SPGIS3: Invalid SYMTYP type = " + std::to_string(Word(rc, literal, sym::KIND)));
  }
  std::string text = LiteralValueText(SymbolName(rc, literal));
  text.erase(0, text.find_first_not_of(' '));
  int32_t packed = 0;
  if (!PackSqlstate(text.substr(0, 5), &packed)) {
    return GenFault(status, "SPGIS3: SQLSTATE conversion failed");
  }
  *first = 0;
  *second = packed;
}

int32_t SPGPG3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t entry,
               int32_t opcode, std::vector<int32_t> operands, int32_t index) {
  const int32_t apo = FindEntryAttribute(rc, entry, kAttrLabel);
  if (apo == 0) {
    GenFault(status, "SPGPG3: Invalid APO");
    return 0;
  }
  const int32_t label = Word(rc, apo, attr::VALUE);
  operands[static_cast<size_t>(index - 1)] = 0;
  const int32_t p = SPGCI3(status, rc, gen, opcode, operands);
  if (status < 0) return 0;
  for (const auto& [id, position] : gen.labels) {
    if (id == label) {
      ProgramWord(rc, gen, p + index) = position - p;
      return p;
    }
  }
  gen.jumps.push_back({label, p, p + index});
  return p;
}

ForwardJump GenJumpAhead(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
                         std::vector<int32_t> operands) {
  const int32_t branch = interp::kOpcodes[opcode].branch;
  const int32_t p = SPGCI3(status, rc, gen, opcode, operands);
  return {p + branch, p};
}

StorageSlot TakeWorkArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t bytes,
                         int32_t length) {
  for (auto it = gen.free_areas.begin(); it != gen.free_areas.end(); ++it) {
    if (it->bytes >= bytes) {
      StorageSlot s = *it;
      gen.free_areas.erase(it);
      s.length = length;
      return s;
    }
  }
  StorageSlot s;
  s.offset = GenReserve(status, rc, gen, bytes, kStorageBlock, kAlignByte);
  s.bytes = bytes;
  s.length = length;
  return s;
}
void GiveWorkArea(CodeGen& gen, const StorageSlot& area) {
  gen.free_areas.push_back(area);
}

void GenPatchHere(const RoutineCompile& rc, CodeGen& gen, const ForwardJump& jump) {
  if (jump.operand == 0) return;
  ProgramWord(rc, gen, jump.operand) = gen.next - jump.at;
}

std::vector<int32_t> GenRowValues(const RoutineCompile& rc, int32_t symbol) {
  const int32_t adt = SymbolType(rc, symbol);
  if (adt == 0 || Word(rc, adt, attr::ADT_CODE) != kRowTypeCode) return {symbol};
  std::vector<int32_t> out;
  for (int32_t a = Word(rc, adt, attr::ADT_FIELDS); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t field = Word(rc, a, attr::ASY_SYMBOL);
    if (field == 0) {
      out.push_back(0);
      continue;
    }
    for (int32_t f : GenRowValues(rc, field)) out.push_back(f);
  }
  return out;
}

namespace {

bool RowSymbol(const RoutineCompile& rc, int32_t symbol) {
  const int32_t adt = SymbolType(rc, symbol);
  return adt != 0 && Word(rc, adt, attr::ADT_CODE) == kRowTypeCode;
}

// A row given a row, a value or NULL: field by field, a row value's NULL
// item nulling its field (a row's fields need not lie one after another
// in storage, so no single move serves). A value given to a row goes to
// its first field, a row given to a value gives its first field.
void RowAssign(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
               int32_t source) {
  const std::vector<int32_t> to = GenRowValues(rc, target);
  const std::vector<int32_t> from =
      source == 0 ? std::vector<int32_t>(to.size(), 0) : GenRowValues(rc, source);
  const bool both = RowSymbol(rc, target) && (source == 0 || RowSymbol(rc, source));
  if (both && to.size() != from.size())
    return GenFault(status, to.size() < from.size() ? "SPSAD3: Unmatched numbers (1)"
                                                    : "SPSAD3: Unmatched numbers (2)");
  if (to.empty() || from.empty()) return GenFault(status, "SPSAD3: Unmatched numbers (1)");
  const size_t n = both ? to.size() : 1;
  for (size_t k = 0; k < n && status >= 0; ++k) GenAssign(status, rc, gen, to[k], from[k]);
}

}  // namespace

void GenAssign(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
               int32_t source) {
  if (status < 0) return;
  if (RowSymbol(rc, target) || RowSymbol(rc, source))
    return RowAssign(status, rc, gen, target, source);
  const int32_t source_adt = SymbolType(rc, source);
  if (source != 0 && source_adt == 0)
    return GenFault(status, "SPSAD3: Expected a source ADT value");
  const StorageSlot from = source == 0 ? StorageSlot{} : GenSymbolSlot(status, rc, gen, source);
  if (status < 0) return;
  if (GenDifferenceCopy(status, rc, gen, target, source)) return;
  // Another temporary's value (a CASE's arm computed apart) is of the type
  // it has now, not of that temporary's type settled over all its values.
  const auto held = source == 0 ? gen.value_types.end() : gen.value_types.find(source);
  if (held != gen.value_types.end() && held->second[0] != 0) {
    const std::array<int32_t, 3> type = held->second;
    return GenAssignValue(status, rc, gen, target, source_adt, from, &type);
  }
  GenAssignValue(status, rc, gen, target, source_adt, from);
}

void GenAssignValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                    int32_t source_adt, const StorageSlot& from,
                    const std::array<int32_t, 3>* held) {
  if (status < 0) return;
  TypeTemporary(rc, target, source_adt);
  if (Word(rc, target, sym::KIND) == kSymTemporary && source_adt != 0 && held != nullptr) {
    gen.GiveValueType(target, *held);
  } else if (Word(rc, target, sym::KIND) == kSymTemporary && source_adt != 0) {
    // The value's own numeric type, which an operator over the temporary
    // and a CAST of it read (statement_code.cc, function_code.cc); any
    // other value leaves none. A NULL (a
    // CASE's NULL arm) is a value of every type and changes nothing.
    const int32_t code = Word(rc, source_adt, attr::ADT_CODE);
    const bool exact = code == 2 || code == 3 || code == 11 || code == 6 || code == 7 ||
                       code == 28 || FloatingCode(code);
    gen.GiveValueType(target,
                      exact ? std::array<int32_t, 3>{code, Word(rc, source_adt, attr::ADT_LENGTH),
                                                     Word(rc, source_adt, attr::ADT_SCALE)}
                            : std::array<int32_t, 3>{0, 0, 0});
  }
  const int32_t target_adt = SymbolType(rc, target);
  if (target_adt == 0) return GenFault(status, "SPSAD3: Missing target ADT value");
  if (source_adt == 0 && Word(rc, target, sym::KIND) == kSymTemporary &&
      gen.slots.count(target) == 0 && Word(rc, target_adt, attr::ADT_CODE) == tcode::UNDECIDED) {
    // A NULL before the temporary's first typed value (a CASE's NULL
    // branch ahead of the others): it takes the storage the others give it.
    gen.untyped_nulls[target].push_back(SPGCI3(status, rc, gen, gop::SNV, {0, 0}));
    return;
  }
  const StorageSlot to = GenSymbolSlot(status, rc, gen, target);
  if (status < 0) return;
  // Only a compiler temporary takes a number unchecked.
  GenAssignArea(status, rc, gen, target_adt, to, Word(rc, target, sym::KIND) != kSymTemporary,
                source_adt, from);
}

WideValue GenNationalArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t length,
                          StorageSlot* area) {
  int32_t wide = 0;
  SPBAT3(status, rc, 0, kAttrAdt, wide, 0);
  if (wide == 0) return {};
  Word(rc, wide, attr::ADT_CODE) = 35;
  Word(rc, wide, attr::ADT_LENGTH) = length;
  *area = TakeWorkArea(status, rc, gen, SPGSD2(rc, wide), length);
  SPDAT3(rc, wide);
  if (status < 0) return {};
  return {area->offset, length, area->offset + 3 * length + 1};
}

StorageSlot GenBlank(int32_t& status, const RoutineCompile& rc, CodeGen& gen, bool wide) {
  StorageSlot s;
  s.bytes = wide ? 4 : 2;
  s.length = 1;
  s.offset = GenReserve(status, rc, gen, s.bytes, kStorageBlock, kAlignByte);
  if (status < 0) return s;
  uint8_t* p = StorageBytes(rc, gen, s.offset);
  p[0] = 0;
  for (int32_t k = 1; k < s.bytes; ++k) p[k] = wide && k % 3 != 0 ? 0 : ' ';
  return s;
}

WideValue GenNationalValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t adt,
                           const StorageSlot& from, StorageSlot* area) {
  const int32_t code = ValueTypeCode(rc, adt);
  *area = StorageSlot{};
  if (NationalCode(code))
    return {from.offset, from.length, code == 35 ? from.offset + 3 * from.length + 1 : -1};
  if (code != tcode::CHAR && code != tcode::VARCHAR) {
    GenFault(status, "SPGCE3: National value from type " + std::to_string(code));
    return {};
  }
  const WideValue w = GenNationalArea(status, rc, gen, std::max(from.length, 1), area);
  if (status < 0) return {};
  SPGCI3(status, rc, gen, gop::CCU,
         {w.offset, w.length, w.end, from.offset, from.length,
          code == tcode::VARCHAR ? from.offset + from.length + 1 : -1});
  return w;
}

void GenInputToItsType(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t adt,
                       const StorageSlot& slot) {
  if (status < 0 || adt == 0) return;
  const int32_t code = ValueTypeCode(rc, adt);
  const int32_t scale = Word(rc, adt, attr::ADT_SCALE);
  if (TypeClass(code) != 6) return;
  if (FloatingCode(code)) {
    if (code == tcode::DOUBLE) RangeCheck(status, rc, gen, adt, slot);  // a REAL's range
    return;
  }
  if (scale < 0) return;
  RangeCheck(status, rc, gen, adt, slot);
  SPGCI3(status, rc, gen, gop::TRN, {slot.offset, slot.length, slot.length, scale});
}

StorageSlot GenRoundedArgument(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                               int32_t parameter_adt, int32_t source_adt, const StorageSlot& from,
                               StorageSlot* area) {
  *area = StorageSlot{};
  if (status < 0 || parameter_adt == 0 || source_adt == 0) return from;
  const int32_t tcode = ValueTypeCode(rc, parameter_adt), scode = ValueTypeCode(rc, source_adt);
  const int32_t tscale = Word(rc, parameter_adt, attr::ADT_SCALE);
  if (TypeClass(tcode) != 6 || TypeClass(scode) != 6 || FloatingCode(tcode) ||
      FloatingCode(scode) || tscale < 0 || Word(rc, source_adt, attr::ADT_SCALE) <= tscale)
    return from;
  const StorageSlot shape = GenValueShape(rc, source_adt);
  *area = TakeWorkArea(status, rc, gen, shape.bytes, shape.length);
  const int32_t places = GenIntegerConstant(status, rc, gen, tscale);
  SPGCI3(status, rc, gen, gop::MVN, {area->offset, area->length, from.offset, from.length});
  SPGCI3(status, rc, gen, gop::TRU,
         {3, area->offset, area->length, 0, places, IntegerDigits(tscale)});
  return *area;
}

namespace {

void AssignArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                const StorageSlot& to, bool checked, int32_t source_adt, const StorageSlot& from) {
  if (status < 0) return;
  const int32_t tcode = ValueTypeCode(rc, target_adt);
  const int32_t tclass = TypeClass(tcode);
  if (source_adt == 0) {
    SPGCI3(status, rc, gen, gop::SNV, {to.offset, NullBytes(rc, target_adt, to)});
    return;
  }
  const int32_t scode = ValueTypeCode(rc, source_adt);
  const int32_t sclass = TypeClass(scode);
  if (tcode == kRowTypeCode || scode == kRowTypeCode) {
    return GenFault(status, "SPSAD3: Row assignment not generated");
  }
  if (tclass == 6 && sclass == 6) {
    if (checked) RangeCheck(status, rc, gen, target_adt, from);
    SPGCI3(status, rc, gen, gop::MVN, {to.offset, to.length, from.offset, from.length});
    const int32_t tscale = Word(rc, target_adt, attr::ADT_SCALE);
    const int32_t sscale = Word(rc, source_adt, attr::ADT_SCALE);
    if (tscale >= 0 && (sscale > tscale || sscale < 0) && !FloatingCode(tcode)) {
      SPGCI3(status, rc, gen, gop::TRN, {to.offset, to.length, to.length, tscale});
    }
    return;
  }
  const bool plain = gen.current_type == kPtePair || gen.current_type == kPteReturn ||
                     gen.current_type == kPteCall || gen.current_type == kPteInvocation;
  if (SingleByteCharacter(tcode) && SingleByteCharacter(scode)) {
    // A binary target is padded with X'00' and loses no byte (the binary
    // moves); a character target is padded with blanks and loses only
    // blanks. Decision: a call's argument takes the failing forms for a
    // binary parameter too, as for a character one: the warning forms cut
    // a longer argument and the call went on as if nothing was lost.
    const bool binary = BinaryCode(tcode);
    const bool plain_move = plain;
    if (!VaryingCode(tcode) && !VaryingCode(scode)) {
      const int32_t opcode =
          binary ? (plain_move ? gop::MTP : gop::MTW) : (plain_move ? gop::MTC : gop::MCW);
      SPGCI3(status, rc, gen, opcode, {to.offset, to.length, from.offset, from.length});
      return;
    }
    auto end = [&](const StorageSlot& s, int32_t code) {
      return VaryingCode(code) ? s.offset + s.length + 1
                               : GenIntegerConstant(status, rc, gen, s.length);
    };
    const int32_t target_end = end(to, tcode);
    const int32_t source_end = end(from, scode);
    const int32_t opcode =
        binary ? (plain_move ? gop::MPV : gop::MPW) : (plain_move ? gop::MTV : gop::MVW);
    SPGCI3(status, rc, gen, opcode,
           {to.offset, to.length, target_end, from.offset, from.length, source_end});
    return;
  }
  // National values (three bytes a character) to and from each other and
  // the single-byte ones: a varying value's end word is its length field,
  // a fixed one's -1 (the fixed target padded with blanks; only blanks may
  // be lost, else -10311).
  const bool tnational = NationalCode(tcode), snational = NationalCode(scode);
  if ((tnational || SingleByteCharacter(tcode)) && (snational || SingleByteCharacter(scode)) &&
      (tnational || snational)) {
    auto end = [](const StorageSlot& s, int32_t code) {
      return code == 35          ? s.offset + 3 * s.length + 1
             : VaryingCode(code) ? s.offset + s.length + 1
                                 : -1;
    };
    int32_t opcode = 0;
    if (tnational && snational) {
      opcode = plain ? gop::MTU : gop::MUV;
    } else if (tnational) {
      // From binary values only the plain conversion.
      opcode = plain || scode == 29 || scode == 30 ? gop::CCU : gop::CCW;
    } else {
      opcode = plain ? gop::CUC : gop::CUW;
    }
    SPGCI3(status, rc, gen, opcode,
           {to.offset, to.length, end(to, tcode), from.offset, from.length, end(from, scode)});
    return;
  }
  if (DatetimeQualifier(tcode) != 0 && DatetimeQualifier(scode) != 0)
    return DatetimeMove(status, rc, gen, target_adt, to, source_adt, from);
  if (TextConversion(status, rc, gen, target_adt, to, checked, source_adt, from)) return;
  GenFault(status, "SPSAD2: Unexpected source datatype class " + std::to_string(sclass) +
                       " for target class " + std::to_string(tclass));
}

}  // namespace

// A checked value given to a type a domain names keeps the domain's
// checks: it is assigned to the check's area, checked there and only then
// moved to its target, which a value that breaks a check leaves as it was.
void GenAssignArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                   const StorageSlot& to, bool checked, int32_t source_adt,
                   const StorageSlot& from) {
  const StorageSlot area =
      checked && source_adt != 0 ? GenDomainCheckArea(status, rc, gen, target_adt) : StorageSlot{};
  if (status < 0) return;
  if (area.offset < 0)
    return AssignArea(status, rc, gen, target_adt, to, checked, source_adt, from);
  StorageSlot into = to;
  into.offset = area.offset;
  into.bytes = std::min(to.bytes, area.bytes);
  AssignArea(status, rc, gen, target_adt, into, checked, source_adt, from);
  GenDomainCheck(status, rc, gen, target_adt, into);
  SPGCI3(status, rc, gen, gop::MVB, {to.offset, area.offset, into.bytes});
}

void GenDifferenceOperands(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                           int32_t type, int32_t left, int32_t right) {
  if (status < 0) return;
  const int32_t adt = SymbolType(rc, target);
  const int32_t code = adt == 0 ? 0 : Word(rc, adt, attr::ADT_CODE);
  // The check pass settles the temporary as the operands' type or as the
  // difference's; it holds the difference.
  const int32_t difference = type == kTypeTime ? tcode::TIME_DIFFERENCE : tcode::DATE_DIFFERENCE;
  if (Word(rc, target, sym::KIND) != kSymTemporary ||
      (code != difference && code != type - kTypeDate + tcode::DATE))
    return GenFault(status, "SPGCE3: the difference of two datetimes into type " +
                                std::to_string(code) + " is not built");
  // The operands first: the rewriting gives the temporary the first
  // operand before it subtracts, in its own type's storage.
  const StorageSlot a = GenSymbolSlot(status, rc, gen, left);
  const StorageSlot b = GenSymbolSlot(status, rc, gen, right);
  if (status < 0) return;
  Word(rc, adt, attr::ADT_CODE) = difference;
  // Both operands are kept as time stamps (a DATE at midnight, a TIME on
  // the statement's day), whose difference in any qualifier is the
  // operands' own: so one temporary may hold differences of two datetime
  // types (a CASE over a DATE and a TIMESTAMP difference, one temporary
  // given both in turn) and its interval's form reads either alike.
  gen.differences[target] = kTypeTimestamp;
  const StorageSlot t = GenSymbolSlot(status, rc, gen, target);
  if (status < 0) return;
  const int32_t digits = DatetimeWorkDigits(tcode::TIMESTAMP);
  int32_t k = 0;
  for (const StorageSlot& operand : {a, b}) {
    const int32_t at = t.offset + k++ * decimal_bytes(kDifferenceDigits);
    if (type == kTypeTimestamp) {
      SPGCI3(status, rc, gen, gop::MVN, {at, digits, operand.offset, operand.length});
    } else {
      SPGCI3(status, rc, gen, gop::TDD,
             {type == kTypeDate ? 3 : 4, at, digits, operand.offset, operand.length});
    }
  }
}

// A difference's operands given to another temporary (a CASE's, a
// COALESCE's): the two time stamps copied as they are.
bool GenDifferenceCopy(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                       int32_t source) {
  if (status < 0 || gen.differences.count(source) == 0) return false;
  const int32_t adt = SymbolType(rc, target);
  if (Word(rc, target, sym::KIND) != kSymTemporary || adt == 0) {
    GenFault(status,
             "SPSAD2: Unexpected source datatype class 26 for a target other than a "
             "temporary");
    return true;
  }
  const StorageSlot from = GenSymbolSlot(status, rc, gen, source);
  Word(rc, adt, attr::ADT_CODE) = tcode::DATE_DIFFERENCE;
  const StorageSlot to = GenSymbolSlot(status, rc, gen, target);
  if (status < 0) return true;
  if (to.bytes < from.bytes) {
    GenFault(status,
             "SPSAD2: a difference given to a temporary of " + std::to_string(to.bytes) + " bytes");
    return true;
  }
  gen.differences[target] = gen.differences[source];
  SPGCI3(status, rc, gen, gop::MVB, {to.offset, from.offset, from.bytes});
  return true;
}

void GenDifferenceValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t difference,
                        int32_t adt, const StorageSlot& to) {
  if (status < 0 || adt == 0) return;
  const auto known = gen.differences.find(difference);
  const int32_t code = Word(rc, adt, attr::ADT_CODE);
  if (difference != 0 && known == gen.differences.end()) {
    // An interval given another qualifier of its own family ((j) HOUR of
    // a DAY TO SECOND j): the value is assigned to the form's type, as a
    // SET of it to a variable of that type is.
    const int32_t source = SymbolType(rc, difference);
    const int32_t source_class = source == 0 ? 0 : TypeClass(Word(rc, source, attr::ADT_CODE));
    if ((source_class == 16 || source_class == 17) && source_class == TypeClass(code)) {
      const StorageSlot from = GenSymbolSlot(status, rc, gen, difference);
      return GenAssignArea(status, rc, gen, adt, to, true, source, from);
    }
  }
  if (difference == 0 || known == gen.differences.end())
    return GenFault(status, "SPGCE3: the interval of a value other than a difference is not built");
  const int32_t family = TypeClass(code) == 17 ? kTypeYearMonth : kTypeDayTime;
  const int32_t scale = family == kTypeDayTime && interval_has_seconds(DatetimeQualifier(code))
                            ? std::max(Word(rc, adt, attr::ADT_SCALE), 0)
                            : 0;
  const StorageSlot t = GenSymbolSlot(status, rc, gen, difference);
  if (status < 0) return;
  const int32_t type = known->second;
  const int32_t digits = DatetimeWorkDigits(type - kTypeDate + tcode::DATE);
  const interp::DatetimeSteps steps = interp::DatetimeArithmeticSteps(
      2, {to.offset, to.length, family, scale, DatetimeQualifier(code)}, {t.offset, digits, type},
      {t.offset + decimal_bytes(kDifferenceDigits), digits, type});
  GenDatetimeSteps(status, rc, gen, steps);
}

void GenDatetimeSteps(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                      const interp::DatetimeSteps& steps) {
  if (status >= 0 && steps.count == 0) GenFault(status, "SPDTA3: Unexpected class for DTA");
  for (int32_t k = 0; k < steps.count && status >= 0; ++k) {
    const interp::DatetimeStep& step = steps.step[k];
    SPGCI3(status, rc, gen, step.opcode, std::vector<int32_t>(step.words, step.words + step.count));
  }
}
