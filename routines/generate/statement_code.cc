// SPGCE3: the code of one parse-tree entry of a routine body. The rewriting
// of conditions left a flat list: assignments (a value, NULL, or one
// operator over two values into a target), labels, jumps on one comparison
// or null test, compound statements, LEAVE and RETURN; an entry reads its
// operands from its own operand words.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

#include "interp/conditions.h"
#include "interp/program_layout.h"
#include "interp/varying.h"
#include "platform/decimal_text.h"
#include "platform/interval.h"
#include "platform/packed_decimal.h"
#include "routines/check/embedded_statements.h"
#include "routines/check/embedded_text.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/stmt_description.h"

namespace {

// Type records a call's generation makes for its parameters and
// arguments, released whichever way the generation leaves.
struct ScratchRecords {
  explicit ScratchRecords(const RoutineCompile& compile) : rc(compile) {}
  ScratchRecords(const ScratchRecords&) = delete;
  ScratchRecords& operator=(const ScratchRecords&) = delete;
  const RoutineCompile& rc;
  std::vector<int32_t> records;
  ~ScratchRecords() {
    for (int32_t& r : records) SPDAT3(rc, r);
  }
};

// A work area holds any intermediate number: the largest precision.
constexpr int32_t kWorkPrecision = 45;
// A call's CSDSTG area, a transition area, a parameter row of a call.
constexpr int32_t kCallStorageBytes = 32;
constexpr int32_t kTransitionAreaBytes = 116;
constexpr int32_t kCallParameterWords = 3;
// The machine-state byte holding what the last call left (a change's row
// count).
constexpr int32_t kCallResultByte = 40;
constexpr int32_t kRowNumberDigits = 10;
// TVU's side: the trailing characters.
constexpr int32_t kTrimTrailing = 2;
// GET DIAGNOSTICS' ROW_COUNT item, and the digits of an INTEGER.
constexpr int32_t kPteRowCountItem = 119;
constexpr int32_t kValueFormEntry = 34;
constexpr int32_t kIntegerDigits = 10;
// The statement's shared date and time: a null indicator and 26 characters.
constexpr int32_t kClockBytes = 27;
// The value forms CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP.
constexpr int32_t kPteCurrentDate = 45, kPteCurrentTime = 46, kPteCurrentTimestamp = 50;

// The interpreter's GET DIAGNOSTICS item of each item entry, by the
// keyword the entry stands for (the entry types follow the grammar's order
// of the keywords, not the order of the interpreter's items): a number
// (GDI) or a text (GDC). The statement items are 88 to 92, the condition
// items 93 to 118 (CONDITION_NUMBER, 96, has no item of the interpreter's).
struct DiagnosticsItem {
  int32_t item = 0;
  bool numeric = false;
};
DiagnosticsItem DiagnosticsItemOf(int32_t type) {
  switch (type) {
    case kPteTransactionActive:
      return {30, true};
    case kPteDiagnosticsNumber:  // NUMBER
      return {32, true};
    case kPteDiagnosticsMore:  // MORE
      return {31, false};
    case kPteCommandFunction:
      return {26, false};
    case kPteDynamicFunction:
      return {27, false};
    case kPteConditionNumber:
      return {8, true};
    case kPteNativeError:
      return {33, true};
    case kPteMessageLength:
    case kPteMessageOctetLength:
      return {37, true};
    default:
      break;
  }
  // The condition items of a text, from CLASS_ORIGIN (93) on.
  static constexpr int32_t kTextItems[] = {
      34,  // CLASS_ORIGIN
      35,  // SUBCLASS_ORIGIN
      38,  // RETURNED_SQLSTATE
      0,   // CONDITION_NUMBER (a number)
      29,  // SERVER_NAME
      28,  // CONNECTION_NAME
      23,  // CONSTRAINT_CATALOG
      0,   // NATIVE_ERROR (a number)
      24,  // CONSTRAINT_SCHEMA
      25,  // CONSTRAINT_NAME
      11,  // CATALOG_NAME
      12,  // SCHEMA_NAME
      13,  // TABLE_NAME
      14,  // COLUMN_NAME
      10,  // CURSOR_NAME
      0,   // MESSAGE_LENGTH (a number)
      36,  // MESSAGE_TEXT
      9,   // CONDITION_IDENTIFIER
      22,  // PARAMETER_NAME
      18,  // ROUTINE_CATALOG
      19,  // ROUTINE_SCHEMA
      20,  // ROUTINE_NAME
      21,  // SPECIFIC_NAME
      15,  // TRIGGER_CATALOG
      16,  // TRIGGER_SCHEMA
  };
  if (type >= 93 && type < 93 + static_cast<int32_t>(std::size(kTextItems))) {
    return {kTextItems[type - 93], false};
  }
  return {};
}

int32_t EntryWord(const RoutineCompile& rc, int32_t entry, int32_t k) {
  return Word(rc, entry, k);
}
int32_t EntryTypeOf(const RoutineCompile& rc, int32_t entry) {
  return entry == 0 ? 0 : Word(rc, entry, pte::TYPE);
}
int32_t SymbolCodeOf(const RoutineCompile& rc, int32_t symbol) {
  const int32_t adt = SymbolType(rc, symbol);
  return adt == 0 ? 0 : Word(rc, adt, attr::ADT_CODE);
}

// The comparison entries' sub-codes.
int32_t CompareSubcode(int32_t type) {
  switch (type) {
    case kPteEqual:
      return 1;
    case kPteGreaterEqual:
      return 2;
    case kPteLessEqual:
      return 3;
    case kPteGreater:
      return 4;
    case kPteLess:
      return 5;
    case kPteNotEqual:
      return 6;
    default:
      return 0;
  }
}

// The value operands of a comparison: the fields of a row (0 for a row
// value's NULL item), or the value.
std::vector<int32_t> ComparedFields(const RoutineCompile& rc, int32_t symbol) {
  return GenRowValues(rc, symbol);
}

class StatementCode {
 public:
  StatementCode(int32_t& status, const RoutineCompile& rc, CodeGen& gen)
      : status_(status), rc_(rc), gen_(gen) {}

  void Entry(int32_t e) {
    const int32_t type = EntryTypeOf(rc_, e);
    gen_.current_type = type;
    if (gen_.debug && EntryWord(rc_, e, pte::LINE) != 0) gen_.line = EntryWord(rc_, e, pte::LINE);
    switch (type) {
      case kPteLabel:
        return Label(e);
      case kPteJumpUnlessTrue:
      case kPteJumpIfTrue:
        return ConditionalJump(e, type == kPteJumpIfTrue);
      case kPteJump:
        SPGPG3(status_, rc_, gen_, e, gop::JMC, {0}, 1);
        return;
      case kPtePair:
        return Pair(e);
      case kPteReturn:
        return Return(e);
      case kPteBlockBegin:
        return CompoundBegin(e);
      case kPteBlockEnd:
        return CompoundEnd();
      case kPteAtomicBegin: {
        const int32_t p = SPGCI3(status_, rc_, gen_, gop::SCA, {gen_.compound_stack, 0});
        gen_.block_markers.push_back(p);
        return;
      }
      case kPteAtomicEnd: {
        if (gen_.block_markers.empty()) return GenFault(status_, "SPGCE3: Block mismatch");
        const int32_t p = gen_.block_markers.back();
        gen_.block_markers.pop_back();
        ProgramWord(rc_, gen_, p + 2) = gen_.next - p;
        return;
      }
      case kPteLoopEnd: {
        const int32_t label = FindEntryAttribute(rc_, e, kAttrLabel);
        SPGCI3(status_, rc_, gen_, gop::LEA, {label == 0 ? 0 : Word(rc_, label, attr::VALUE)});
        return;
      }
      case kPteRowReference: {
        const StorageSlot s = GenSymbolSlot(status_, rc_, gen_, EntrySymbol(rc_, e));
        if (status_ >= 0) SPGCI3(status_, rc_, gen_, gop::SNV, {s.offset, s.bytes});
        return;
      }
      case kPteSignal:
      case kPteResignal:
        return Signal(e);
      case kPteInsert:
      case kPteUpdate:
      case kPteDelete:
        return DataChange(e);
      case kPteOpen:
        return Open(e);
      case kPteFetch:
        return Fetch(e);
      case kPteClose:
        return Close(e);
      case kPteSelect:
        return CursorFetch(e);
      case kPteSelectInto:
        return SelectInto(e);
      case kPteUpdateCurrent:
      case kPteDeleteCurrent:
        return DataChange(e);
      case kPteCall:
        return Call(e);
      case kPteResultProcedure:
        // The query of a cursor over a call, read by a FETCH; else a
        // client's block's call read by its cursor.
        return gen_.fetch_entry != 0 ? CursorCallFetch(e) : ResultCall(e);
      case kPteUndoMarker:
        return Undo();
      case kPteArgument:
        // A function's argument, taken by the call that follows (0: NULL).
        gen_.value_stack.push_back(EntrySymbol(rc_, e));
        return;
      case kPteStatementMarker36:
        // The statement's date and time, taken once: every CURRENT_DATE,
        // CURRENT_TIME and CURRENT_TIMESTAMP of the statement reads it.
        gen_.clock = GenReserve(status_, rc_, gen_, kClockBytes, kStorageBlock, kAlignByte);
        if (status_ >= 0) SPGCI3(status_, rc_, gen_, gop::SDT, {gen_.clock, kClockBytes - 1});
        return;
      case kPteMarker176: {
        const StorageSlot zero = GenConstant(status_, rc_, gen_, "0", kConstWord);
        SPGCI3(status_, rc_, gen_, gop::MVB, {44, zero.offset, 4});
        SPGCI3(status_, rc_, gen_, gop::MVB, {40, zero.offset, 4});
        return;
      }
      case kPteExists:
      case kPteQuantifiedAny:
      case kPteQuantifiedAll:
      case kPteSubqueryComparison:
      case kPteInSubquery:
      case kPteNotInSubquery:
      case kPteMarker131:
      case kPteLoopStartMarker:  // the markers of a loop's start and of its LEAVE and ITERATE
      case kPteLoopExitMarker:
        return;
      default:
        break;
    }
    static const std::map<int32_t, const char*> kRewritten = {
        {12, "PTE_NOT"},         {13, "PTE_AND"},        {14, "PTE_OR"},
        {20, "PTE_NULL_IF"},     {21, "PTE_COALESCE"},   {22, "PTE_SEARCHED_CASE"},
        {23, "PTE_IN"},          {24, "PTE_NOT_IN"},     {25, "PTE_BETWEEN"},
        {26, "PTE_NOT_BETWEEN"}, {27, "PTE_SIMPLE_CASE"}};
    if (auto r = kRewritten.find(type); r != kRewritten.end()) {
      SPInternalMessage((std::string("SPGCE3: ") + r->second + ", should not occur").c_str());
      return;
    }
    if (type == 3 || type == 47 || type == 142 || type < 1 || type > 185) {
      return GenFault(status_, "SPGCE3: Unexpected PTE entry, PTE=" + std::to_string(type));
    }
    GenFault(status_, "SPGCE3: the code of entry type " + std::to_string(type) + " is not built");
  }

 private:
  void Label(int32_t e) {
    const int32_t a = FindEntryAttribute(rc_, e, kAttrLabel);
    if (a == 0) return GenFault(status_, "SPGCE3: Label without APO");
    gen_.labels.emplace_back(Word(rc_, a, attr::VALUE), gen_.next);
  }

  // One compare instruction, its jump operand (by its index) 0.
  struct Comparison {
    int32_t opcode = 0;
    std::vector<int32_t> operands;
    int32_t jump = 0;  // the index of the jump operand
  };
  // Where a comparison goes when it holds and when it does not: the
  // entry's label, the code right after it, or the end of the enclosing
  // row comparison (the caller patches those jumps).
  enum class To { kLabel, kNext, kEnd };
  void JumpTo(int32_t e, To to, const Comparison& c, std::vector<ForwardJump>* next,
              std::vector<ForwardJump>* to_end) {
    if (to == To::kLabel) {
      SPGPG3(status_, rc_, gen_, e, c.opcode, c.operands, c.jump);
      return;
    }
    const ForwardJump j = GenJumpAhead(status_, rc_, gen_, c.opcode, c.operands);
    (to == To::kNext ? next : to_end)->push_back(j);
  }
  // The pair (a, b) under `subcode`: to `holds` when it holds, to `fails`
  // when it does not (false or unknown); one of the two is kNext.
  void ComparePair(int32_t e, int32_t subcode, int32_t a, int32_t b, To holds, To fails,
                   std::vector<ForwardJump>* to_end) {
    std::vector<ForwardJump> next;
    if (CountsBlanks(a, b)) {
      ByLength(e, subcode, a, b, holds, fails, &next, to_end);
    } else {
      const bool on_true = holds != To::kNext;
      const Comparison c = Compare(subcode, a, b, on_true);
      if (status_ >= 0) JumpTo(e, on_true ? holds : fails, c, &next, to_end);
    }
    for (const ForwardJump& j : next) GenPatchHere(rc_, gen_, j);
  }
  // A character compare in which a varying value takes part (VARCHAR or
  // NCHAR VARYING): its trailing blanks are its own, as a query over
  // columns counts them (a varying column's key holds its length), so 'a'
  // and 'a ' are two values. Both operands are read as national characters
  // (a single-byte value made so by CCU keeps its order). A fixed value's
  // trailing blanks are padding, read without them, a CHAR literal's too
  // where a national value takes part (a query converts it to national
  // characters first); a national literal keeps its own, and so does a
  // CHAR literal against a single-byte varying value. Two fixed values
  // compare blank padded.
  bool CountsBlanks(int32_t a, int32_t b) const {
    bool varying = false;
    for (int32_t code : {SymbolCodeOf(rc_, a), SymbolCodeOf(rc_, b)}) {
      if (code != tcode::CHAR && code != tcode::VARCHAR && code != tcode::NCHAR &&
          code != tcode::NVARCHAR)
        return false;
      varying = varying || code == tcode::NVARCHAR || code == tcode::VARCHAR;
    }
    return varying;
  }
  bool NationalPair(int32_t a, int32_t b) const {
    for (int32_t code : {SymbolCodeOf(rc_, a), SymbolCodeOf(rc_, b)})
      if (code == tcode::NCHAR || code == tcode::NVARCHAR) return true;
    return false;
  }
  // A national value and its length: the length field (a packed decimal
  // of `digits` digits) of a varying value, or a constant's.
  struct CountedNational {
    WideValue value;
    int32_t field = -1, digits = 0;
  };
  // The value of `s` as national characters, counted: a fixed value's
  // trailing blanks cut (TVU) in a varying form, unless it is a literal
  // that keeps them (`literal_kept`); one that keeps them is counted by its
  // whole length. Work areas taken go to `areas`.
  CountedNational VaryingNational(int32_t s, bool literal_kept, std::vector<StorageSlot>* areas) {
    const CountedNational w = CountedForm(s, literal_kept, areas);
    if (w.field < 0 && status_ >= 0) {
      return {w.value, GenIntegerConstant(status_, rc_, gen_, w.value.length),
              interp::LengthPrecision(w.value.length)};
    }
    return w;
  }
  CountedNational CountedForm(int32_t s, bool literal_kept, std::vector<StorageSlot>* areas) {
    auto counted = [](const WideValue& v) {
      return CountedNational{v, v.end, v.end < 0 ? 0 : interp::LengthPrecision(v.length)};
    };
    const int32_t code = SymbolCodeOf(rc_, s);
    const StorageSlot x = GenSymbolSlot(status_, rc_, gen_, s);
    if (status_ < 0) return {};
    StorageSlot area;
    WideValue w = GenNationalValue(status_, rc_, gen_, SymbolType(rc_, s), x, &area);
    if (area.bytes > 0) areas->push_back(area);
    const int32_t kind = Word(rc_, s, sym::KIND);
    const bool fixed = code == tcode::NCHAR || code == tcode::CHAR;
    const bool kept = kind == kSymNationalLiteral || (literal_kept && kind == kSymCharLiteral);
    if (status_ < 0 || !fixed || kept) return counted(w);
    if (code == tcode::NCHAR) {
      // Into a varying work area first: the blanks are cut there.
      const WideValue v = GenNationalArea(status_, rc_, gen_, w.length, &area);
      if (status_ < 0) return {};
      areas->push_back(area);
      SPGCI3(status_, rc_, gen_, gop::MTU, {v.offset, v.length, v.end, w.offset, w.length, -1});
      w = v;
    }
    const StorageSlot blank = GenBlank(status_, rc_, gen_, true);
    const int32_t blank_field = GenIntegerConstant(status_, rc_, gen_, 1);
    if (status_ >= 0)
      SPGCI3(status_, rc_, gen_, gop::TVU,
             {kTrimTrailing, 0, 0, blank.offset, blank.length, blank_field, w.offset, w.length,
              w.end});
    return counted(w);
  }
  // Blank padded, the less and the greater value decide; equal so, the
  // lengths do (the shorter one is the less). A null value fails.
  void ByLength(int32_t e, int32_t subcode, int32_t a, int32_t b, To holds, To fails,
                std::vector<ForwardJump>* next, std::vector<ForwardJump>* to_end) {
    std::vector<StorageSlot> areas;
    const bool literal_kept = !NationalPair(a, b);
    const CountedNational cu = VaryingNational(a, literal_kept, &areas);
    const CountedNational cv = VaryingNational(b, literal_kept, &areas);
    for (const StorageSlot& w : areas) GiveWorkArea(gen_, w);
    if (status_ < 0) return;
    const WideValue &u = cu.value, &v = cv.value;
    auto to = [&](bool outcome) { return outcome ? holds : fails; };
    auto jump = [&](To where, const Comparison& c) {
      // A jump to the code after the pair leaves the whole sequence.
      JumpTo(e, where, c, next, to_end);
    };
    jump(fails, {gop::TVT, {1, u.offset, 0}, 3});
    jump(fails, {gop::TVT, {1, v.offset, 0}, 3});
    std::vector<ForwardJump> less, greater;
    for (auto [code, list] : {std::pair{5, &less}, std::pair{4, &greater}}) {
      list->push_back(
          GenJumpAhead(status_, rc_, gen_, gop::CUT,
                       {code, u.offset, u.length, u.end, v.offset, v.length, v.end, 0}));
    }
    const Comparison lengths{gop::CNT, {subcode, cu.field, cu.digits, cv.field, cv.digits, 0}, 6};
    if (holds != To::kNext) {
      jump(holds, lengths);
      jump(fails, {gop::JMP, {0}, 1});
    } else {
      jump(fails, {gop::CNF, lengths.operands, 6});
      jump(To::kNext, {gop::JMP, {0}, 1});
    }
    for (auto [list, is_less] : {std::pair{&less, true}, std::pair{&greater, false}}) {
      for (const ForwardJump& j : *list) GenPatchHere(rc_, gen_, j);
      const bool outcome = subcode == 6 || (is_less ? (subcode == 5 || subcode == 3)
                                                    : (subcode == 4 || subcode == 2));
      jump(to(outcome), {gop::JMP, {0}, 1});
    }
  }
  // One comparison of two scalar values under `subcode`, its jump (the
  // last operand) 0, to be patched through the label or to a later place.
  // Two binary values compare as SQL compares them: their bytes, then
  // their lengths (CPT, CPF), a varying value by its length field and a
  // fixed one (end word -1) by its whole length; X'0A0B' is less than
  // X'0A0B00'. (Compared as characters, CCF and CCT, they were read over
  // their whole storage, a varying value's X'00' padding too: X'0A0B' in
  // a VARBINARY(6) equalled X'0A0B00'.)
  Comparison Compare(int32_t subcode, int32_t a, int32_t b, bool on_true) {
    const int32_t code = SymbolCodeOf(rc_, a);
    const int32_t other = SymbolCodeOf(rc_, b);
    const StorageSlot x = GenSymbolSlot(status_, rc_, gen_, a);
    const StorageSlot y = GenSymbolSlot(status_, rc_, gen_, b);
    if (status_ < 0) return {};
    // Fixed national values compare by their characters, blank padded
    // (CUF, CUT; a CHAR operand first made national characters). One
    // that is varying is CountsBlanks'.
    if (code == 34 || code == 35 || other == 34 || other == 35) {
      StorageSlot areas[2];
      const WideValue u = GenNationalValue(status_, rc_, gen_, SymbolType(rc_, a), x, &areas[0]);
      const WideValue v = GenNationalValue(status_, rc_, gen_, SymbolType(rc_, b), y, &areas[1]);
      // Read by the compare that follows at once.
      for (const StorageSlot& w : areas)
        if (w.bytes > 0) GiveWorkArea(gen_, w);
      if (status_ < 0) return {};
      return {on_true ? gop::CUT : gop::CUF,
              {subcode, u.offset, u.length, u.end, v.offset, v.length, v.end, 0},
              8};
    }
    if (BinaryCode(code) && BinaryCode(other)) {
      auto end = [](const StorageSlot& s, int32_t c) {
        return VaryingCode(c) ? s.offset + s.length + 1 : -1;
      };
      return {on_true ? gop::CPT : gop::CPF,
              {subcode, x.offset, x.length, end(x, code), y.offset, y.length, end(y, other), 0},
              8};
    }
    const bool character = code == 1 || code == 5 || code == 29 || code == 30;
    const int32_t opcode =
        character ? (on_true ? gop::CCT : gop::CCF) : (on_true ? gop::CNT : gop::CNF);
    return {opcode, {subcode, x.offset, x.length, y.offset, y.length, 0}, 6};
  }

  // 128 jumps to its label unless the condition is true, 129 when it is.
  void ConditionalJump(int32_t e, bool when_true) {
    const int32_t condition = EntryWord(rc_, e, pte::OP1);
    const int32_t type = EntryTypeOf(rc_, condition);
    // A NULL literal operand decides the test here: a comparison with it
    // is unknown (never true), a null test of it knows.
    const bool null_test = type == kPteIsNull || type == kPteIsNotNull;
    const bool compared = CompareSubcode(type) != 0;
    const bool null_left = NullLiteral(EntryWord(rc_, condition, pte::OP1));
    if ((null_test && null_left) ||
        (compared && (null_left || NullLiteral(EntryWord(rc_, condition, pte::OP2))))) {
      const bool holds = type == kPteIsNull;
      if (holds == when_true) SPGPG3(status_, rc_, gen_, e, gop::JMC, {0}, 1);
      return;
    }
    if (type == kPteIsNull || type == kPteIsNotNull)
      return NullTest(e, type == kPteIsNull ? 1 : 2,
                      ComparedFields(rc_, EntrySymbol(rc_, EntryWord(rc_, condition, pte::OP1))),
                      when_true);
    if (type == kPteOverlaps || type == kPteNotOverlaps)
      return Overlaps(e, condition, when_true, type == kPteNotOverlaps);
    const int32_t subcode = CompareSubcode(type);
    if (subcode == 0) {
      return GenFault(status_,
                      "SPGCE3: the jump on entry type " + std::to_string(type) + " is not built");
    }
    const std::vector<int32_t> left =
        ComparedFields(rc_, EntrySymbol(rc_, EntryWord(rc_, condition, pte::OP1)));
    const std::vector<int32_t> right =
        ComparedFields(rc_, EntrySymbol(rc_, EntryWord(rc_, condition, pte::OP2)));
    if (left.size() != right.size() || left.empty()) {
      return GenFault(status_, "SPGCE3: Unmatched numbers");
    }
    if (left.size() == 1 && left[0] != 0 && right[0] != 0) {
      return ComparePair(e, subcode, left[0], right[0], when_true ? To::kLabel : To::kNext,
                         when_true ? To::kNext : To::kLabel, nullptr);
    }
    RowComparison(e, subcode, left, right, when_true);
  }

  // (S1, X1) OVERLAPS (S2, X2) of datetime pairs whose second values are
  // ends: each pair ordered into two work areas (A0, A1 and A2, A3, each
  // of the start's work length), then nine comparisons. 128 goes to the
  // label when the pairs do not overlap, 129 when they do; a number is a
  // jump distance in words from the comparison's own position (each
  // comparison is 7 words, so 21 skips three, 56 from the second passes
  // the last). Complemented (under NOT) the test is whether the pairs are
  // known not to overlap, so that an unknown OVERLAPS leaves NOT unknown.
  void Overlaps(int32_t e, int32_t condition, bool when_true, bool complemented) {
    const std::vector<int32_t> one =
        ComparedFields(rc_, EntrySymbol(rc_, EntryWord(rc_, condition, pte::OP1)));
    const std::vector<int32_t> two =
        ComparedFields(rc_, EntrySymbol(rc_, EntryWord(rc_, condition, pte::OP2)));
    if (one.size() != 2 || two.size() != 2) return GenFault(status_, "SPGCE3: Unmatched numbers");
    const int32_t start_code = SymbolCodeOf(rc_, one[0]);
    const int32_t length = DatetimeWorkDigits(start_code);
    if (length == 0) return GenFault(status_, "SPGCE3: OVERLAPS of a non-datetime start");
    const int32_t w = length / 2 + 2;
    const int32_t b = GenReserve(status_, rc_, gen_, 4 * w, kStorageBlock, kAlignByte);
    const StorageSlot s1 = GenSymbolSlot(status_, rc_, gen_, one[0]);
    const StorageSlot x1 = GenSymbolSlot(status_, rc_, gen_, one[1]);
    const StorageSlot s2 = GenSymbolSlot(status_, rc_, gen_, two[0]);
    const StorageSlot x2 = GenSymbolSlot(status_, rc_, gen_, two[1]);
    if (status_ < 0) return;
    const int32_t a[4] = {b, b + w, b + 2 * w, b + 3 * w};
    gen_.clear_pending = false;
    // The ends, then each pair in order, as SQL orders it: a pair whose
    // start is null or after its end is swapped. (The ordering block as
    // first laid out, TVT (2, S, 23) and CNT (4, S, X, 19), swapped only a
    // null start, so (10, 1) OVERLAPS (20, 5) was false; the same block
    // with TVF (2, S, 11) and CNF swaps as it must.)
    // A second value that is an interval is a length: the end is the start
    // plus it (DTA, as a query adds an interval to a datetime).
    for (const auto& [start, x, end, symbol] :
         {std::tuple{s1, x1, a[1], one[1]}, std::tuple{s2, x2, a[3], two[1]}}) {
      const int32_t class_of = TypeClass(SymbolCodeOf(rc_, symbol));
      if (class_of != 16 && class_of != 17) {
        SPGCI3(status_, rc_, gen_, gop::MVN, {end, length, x.offset, x.length});
        continue;
      }
      const int32_t mode =
          interp::DtaModeOf(start_code - tcode::DATE + kTypeDate,
                            class_of == 17 ? kTypeYearMonth : kTypeDayTime, kIntervalAdd);
      if (mode == 0) return GenFault(status_, "SPDTA3: Unexpected class for DTA");
      SPGCI3(status_, rc_, gen_, gop::MVN, {end, length, start.offset, start.length});
      SPGCI3(status_, rc_, gen_, gop::DTA, {mode, end, length, x.offset, x.length});
    }
    for (const auto& [start, low, high] :
         {std::tuple{s1, a[0], a[1]}, std::tuple{s2, a[2], a[3]}}) {
      SPGCI3(status_, rc_, gen_, gop::TVF, {2, start.offset, 11});
      SPGCI3(status_, rc_, gen_, gop::CNF, {4, start.offset, start.length, high, length, 19});
      SPGCI3(status_, rc_, gen_, gop::MVN, {low, length, high, length});
      SPGCI3(status_, rc_, gen_, gop::MVN, {high, length, start.offset, start.length});
      SPGCI3(status_, rc_, gen_, gop::JMC, {7});
      SPGCI3(status_, rc_, gen_, gop::MVN, {low, length, start.offset, start.length});
    }
    if (complemented) {
      NotOverlapping(e, a, length, when_true);
      gen_.clear_pending = true;
      return;
    }
    // (sub-code, first area, second area, 128's jump, 129's jump): a jump
    // 0 goes to the label; the opcode is CNF where the jump is taken on a
    // false comparison.
    struct Row {
      int32_t subcode, first, second;
      bool on_true_128, on_true_129;
      int32_t jump_128, jump_129;
    };
    const Row rows[9] = {{4, 0, 2, false, false, 21, 21}, {5, 0, 3, true, true, 56, 0},
                         {5, 1, 3, true, true, 49, 0},    {4, 2, 0, false, false, 21, 21},
                         {5, 2, 1, true, true, 35, 0},    {5, 3, 1, true, true, 28, 0},
                         {1, 0, 2, false, false, 0, 21},  {6, 1, 3, true, true, 14, 0},
                         {1, 1, 3, false, true, 0, 0}};
    for (const Row& r : rows) {
      const bool on_true = when_true ? r.on_true_129 : r.on_true_128;
      const int32_t jump = when_true ? r.jump_129 : r.jump_128;
      const std::vector<int32_t> ops = {r.subcode, a[r.first], length, a[r.second], length, jump};
      const int32_t opcode = on_true ? gop::CNT : gop::CNF;
      if (jump == 0)
        SPGPG3(status_, rc_, gen_, e, opcode, ops, 6);
      else
        SPGCI3(status_, rc_, gen_, opcode, ops);
    }
    gen_.clear_pending = true;
  }

  // The ordered pairs (S1, T1) in a[0], a[1] and (S2, T2) in a[2], a[3] do
  // not overlap, in SQL's three-valued rule, exactly when one of
  //   S1 < S2 and S2 >= T1 and T2 >= T1
  //   S1 > S2 and S1 >= T2 and T1 >= T2
  // holds (a comparison with a null never holds). 129 goes to the label
  // when one does, 128 when none does; jumps count words as above.
  void NotOverlapping(int32_t e, const int32_t a[4], int32_t length, bool when_true) {
    auto compare = [&](int32_t opcode, int32_t subcode, int32_t first, int32_t second,
                       int32_t jump) {
      const std::vector<int32_t> ops = {subcode, a[first], length, a[second], length, jump};
      if (jump == 0)
        SPGPG3(status_, rc_, gen_, e, opcode, ops, 6);
      else
        SPGCI3(status_, rc_, gen_, opcode, ops);
    };
    if (when_true) {
      compare(gop::CNF, 5, 0, 2, 21);  // S1 < S2 fails: try the other
      compare(gop::CNF, 2, 2, 1, 14);
      compare(gop::CNT, 2, 3, 1, 0);
      compare(gop::CNF, 4, 0, 2, 21);  // S1 > S2 fails: past the end
      compare(gop::CNF, 2, 0, 3, 14);
      compare(gop::CNT, 2, 1, 3, 0);
      return;
    }
    compare(gop::CNT, 4, 0, 2, 30);  // S1 > S2: the second alternative
    compare(gop::CNF, 5, 0, 2, 0);   // equal or unknown starts
    compare(gop::CNF, 2, 2, 1, 0);
    compare(gop::CNF, 2, 3, 1, 0);
    SPGCI3(status_, rc_, gen_, gop::JMC, {16});  // known not to overlap: past the end
    compare(gop::CNF, 2, 0, 3, 0);
    compare(gop::CNF, 2, 1, 3, 0);
  }

  // A null test (TVF/TVT sub-code 1 null, 2 not null) of a value or of a
  // row's fields: a row is null when every field is, not null when no
  // field is, so each field's test must hold. 128 goes to the label at
  // the first field whose test fails; 129 passes over to the end there,
  // and the last field's test decides.
  void NullTest(int32_t e, int32_t subcode, std::vector<int32_t> fields, bool when_true) {
    // A row value's NULL item (0) is null: it fails the test of not null,
    // and passes the test of null, which then rests on the other fields.
    const bool null_item = std::find(fields.begin(), fields.end(), 0) != fields.end();
    if (subcode == 2 && null_item) return Decided(e, false, when_true);
    fields.erase(std::remove(fields.begin(), fields.end(), 0), fields.end());
    if (fields.empty()) return Decided(e, true, when_true);
    gen_.clear_pending = false;
    std::vector<ForwardJump> to_end;
    for (size_t k = 0; k < fields.size() && status_ >= 0; ++k) {
      const StorageSlot x = GenSymbolSlot(status_, rc_, gen_, fields[k]);
      if (status_ < 0) break;
      const bool last = k + 1 == fields.size();
      if (when_true && !last) {
        to_end.push_back(GenJumpAhead(status_, rc_, gen_, gop::TVF, {subcode, x.offset, 0}));
      } else {
        SPGPG3(status_, rc_, gen_, e, when_true ? gop::TVT : gop::TVF, {subcode, x.offset, 0}, 3);
      }
    }
    for (const ForwardJump& j : to_end) GenPatchHere(rc_, gen_, j);
    gen_.clear_pending = true;
  }

  // A condition known where it is compiled: 128 goes to the label when it
  // does not hold, 129 when it does; else nothing.
  void Decided(int32_t e, bool holds, bool when_true) {
    if (holds == when_true) SPGPG3(status_, rc_, gen_, e, gop::JMC, {0}, 1);
  }

  // Rows compare field by field. Equal rows: every pair equal; unequal
  // rows: some pair unequal (a conjunction of the pairs' "<>" would call
  // (1, 2) <> (1, 3) false). Unknown pairs decide nothing by themselves.
  void RowComparison(int32_t e, int32_t subcode, std::vector<int32_t> left,
                     std::vector<int32_t> right, bool when_true) {
    // Rows in order (<, >, <=, >=, BETWEEN) are refused where the routine
    // is checked (-12781); none reaches here.
    if (subcode != 1 && subcode != 6) return GenFault(status_, "SPGCE3: Row ordering not built");
    // A pair with a row value's NULL item (0) is unknown: rows with one are
    // never equal, and are unequal only by another pair.
    for (size_t k = left.size(); k-- > 0;) {
      if (left[k] != 0 && right[k] != 0) continue;
      if (subcode == 1) return Decided(e, false, when_true);
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
      right.erase(right.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (left.empty()) return Decided(e, false, when_true);
    gen_.clear_pending = false;
    std::vector<ForwardJump> to_end;
    const size_t n = left.size();
    for (size_t k = 0; k < n && status_ >= 0; ++k) {
      const bool last = k + 1 == n;
      // The pair's compare: where it goes when it holds and when not.
      auto pair = [&](int32_t code, To holds, To fails) {
        ComparePair(e, code, left[k], right[k], holds, fails, &to_end);
      };
      if (subcode == 1) {
        // All equal: 128 fails at the first pair that is not equal; 129
        // passes the pairs before the last over to the end when one is not.
        if (!when_true) {
          pair(1, To::kNext, To::kLabel);
        } else {
          pair(1, last ? To::kLabel : To::kNext, last ? To::kNext : To::kEnd);
        }
        continue;
      }
      if (when_true) {
        pair(6, To::kLabel, To::kNext);
      } else {
        pair(6, To::kEnd, To::kNext);
        if (last && status_ >= 0) SPGPG3(status_, rc_, gen_, e, gop::JMP, {0}, 1);
      }
    }
    for (const ForwardJump& j : to_end) GenPatchHere(rc_, gen_, j);
    gen_.clear_pending = true;
  }

  // target := source, the source a value, NULL or one operator's result.
  void Pair(int32_t e) {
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
      case kPteRowCountItem:
        return RowCount(target);
      case kPteInvocation:
        return FunctionCall(target, source);
      case kValueFormEntry: {
        const int32_t item = EntryWord(rc_, source, pte::OP1);
        const int32_t form = EntryTypeOf(rc_, item);
        if (form == kPteRowCountItem) return RowCount(target);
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
  void Arithmetic(int32_t target, int32_t source, int32_t type) {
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
        TakeWorkArea(status_, rc_, gen_, (kWorkPrecision + 4) / 2, kWorkPrecision);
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
          SPGCI3(status_, rc_, gen_, gop::TRU,
                 {4, w.offset, w.length, 0, zero.offset, zero.length});
        } else if (mode == 2 && (opcode == gop::DIV || result_length == kWorkPrecision) &&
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
            mode_exact(result_code)
                ? std::array<int32_t, 3>{result_code, result_length, result_scale}
                : std::array<int32_t, 3>{0, 0, 0};
      }
      Word(rc_, result, attr::ADT_LENGTH) = kWorkPrecision;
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
  void DatetimeArithmetic(int32_t target, int32_t source, int32_t type) {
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
      digits = std::min(a.length + 1, kWorkPrecision);
    } else if (right_type == left_type && left_type >= kTypeYearMonth) {
      scale = std::max(fraction(left_adt), fraction(right_adt));
      digits = std::min(
          std::max(a.length - fraction(left_adt), b.length - fraction(right_adt)) + scale + 1,
          kWorkPrecision);
    }
    const StorageSlot w = status_ < 0
                              ? StorageSlot{}
                              : TakeWorkArea(status_, rc_, gen_, decimal_bytes(digits), digits);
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
  void Concatenation(int32_t target, int32_t source) {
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
      return GenFault(
          status_, "SPGCE3: the concatenation of type " + std::to_string(code) + " is not built");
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
  bool CastOfNull(int32_t target, int32_t source, int32_t cast) {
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
  bool NullOperand(int32_t target, int32_t source, int32_t type) {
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
  bool NullLiteral(int32_t entry) const {
    return EntrySymbol(rc_, entry) == 0 && (entry == 0 || EntryTypeOf(rc_, entry) == kPteNull);
  }
  // A compiler temporary takes the type of the value it is given (an
  // operator's result; for a null, the type of the value's other operand).
  static bool mode_exact(int32_t code) {
    return code == 2 || code == 3 || code == 11 || FloatingCode(code);
  }

  // The type of the value `symbol` holds: a temporary's last exact value's
  // (a scratch type the caller gives back), else its own `adt`.
  int32_t ValueType(int32_t symbol, int32_t adt) {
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

  void TypeTemporaryLike(int32_t target, int32_t adt) {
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
  void CurrentDatetime(int32_t target, int32_t item) {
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
    Word(rc_, adt, attr::ADT_LENGTH) =
        form == kPteCurrentDate ? 8 : Word(rc_, own, attr::ADT_LENGTH);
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
  void RowCount(int32_t target) {
    int32_t adt = 0;
    SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
    if (adt == 0) return;
    Word(rc_, adt, attr::ADT_CODE) = tcode::INTEGER;
    Word(rc_, adt, attr::ADT_LENGTH) = kIntegerDigits;
    Word(rc_, adt, attr::ADT_SCALE) = 0;
    const StorageSlot w = TakeWorkArea(status_, rc_, gen_, SPGSD2(rc_, adt), kIntegerDigits);
    if (status_ >= 0)
      SPGCI3(status_, rc_, gen_, gop::CIN, {w.offset, w.length, kCallResultByte / 4});
    GenAssignValue(status_, rc_, gen_, target, adt, w);
    GiveWorkArea(gen_, w);
    SPDAT3(rc_, adt);
  }

  // GET DIAGNOSTICS of an item: GDI (a number, through an INTEGER work
  // area assigned to the target) or GDC (a text, straight into a character
  // target) with the interpreter's item the entry's keyword names. A
  // condition item reads the condition its EXCEPTION number names (its
  // symbol's storage, operands 2 and 3), without one the first (0, 0).
  void Diagnostics(int32_t target, int32_t entry) {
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

  void Return(int32_t e) {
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
  void ResultReturn(int32_t value) {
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

  // SIGNAL and RESIGNAL of a condition: its name for the diagnostics, then
  // the raise of its SQLSTATE, or of a declared condition without one by
  // the condition itself.
  // A RESIGNAL (only a handler's body keeps one: outside a handler it was
  // made a SIGNAL of '0K000') raises its condition again, adding it to the
  // diagnostics of the one being handled; written alone it raises the
  // handled condition itself.
  void Signal(int32_t e) {
    const bool again = EntryTypeOf(rc_, e) == kPteResignal;
    // The entry may carry other references before its condition's (a
    // trigger's statements take the reference to the trigger's table).
    int32_t condition = 0;
    for (int32_t a = Word(rc_, e, pte::ATTRIBUTES); a != 0 && condition == 0;
         a = Word(rc_, a, attr::NEXT)) {
      if (Word(rc_, a, attr::TYPE) != kAttrAsy) continue;
      const int32_t s = Word(rc_, a, attr::ASY_SYMBOL);
      const int32_t kind = s == 0 ? 0 : Word(rc_, s, sym::KIND);
      if (kind == kSymCharLiteral || kind == kSymCondition) condition = s;
    }
    if (condition == 0 && again) {
      // The raise reads the handled condition, not the word it is given.
      const StorageSlot none = GenConstant(status_, rc_, gen_, "0", kConstWord);
      if (status_ >= 0)
        SPGCI3(status_, rc_, gen_, gop::SEE, {interp::kRaiseHandled, none.offset / 4});
      return;
    }
    if (condition == 0) return GenFault(status_, "SPGCE3: SIGNAL without a condition");
    int32_t first = 0, packed = 0;
    SPGIS3(status_, rc_, condition, &first, &packed);
    if (status_ < 0) return;
    StorageSlot name{0, 0, 0};
    if (Word(rc_, condition, sym::KIND) == kSymCondition) {
      const std::string text = SymbolName(rc_, condition);
      name.length = static_cast<int32_t>(std::min<size_t>(text.size(), 128));
      name.offset =
          GenReserve(status_, rc_, gen_, std::max(name.length, 1), kStorageBlock, kAlignByte);
      if (status_ < 0) return;
      std::memcpy(StorageBytes(rc_, gen_, name.offset), text.data(),
                  static_cast<size_t>(name.length));
    }
    const StorageSlot state = GenConstant(status_, rc_, gen_, std::to_string(packed), kConstWord);
    if (status_ < 0) return;
    SPGCI3(status_, rc_, gen_, gop::SDC, {9, name.offset, name.length});
    // A declared condition without SQLSTATE is raised by its identifier,
    // which the handlers' descriptors name (the raise reports -14044, 45000).
    const int32_t kind = first == 1
                             ? (again ? interp::kRaiseNameAgain : interp::kRaiseConditionName)
                             : (again ? interp::kRaiseStateAgain : interp::kRaiseFailure);
    SPGCI3(status_, rc_, gen_, gop::SEE, {kind, state.offset / 4});
  }

  // An embedded INSERT, UPDATE or DELETE: a call status descriptor row of
  // type 3 whose inputs are the transition areas the statement names and
  // the values its markers read, in their order; CAL runs the statement the
  // run-time link made of its compiled program, and a change of no row
  // raises the completion condition "02000". A positioned UPDATE or DELETE
  // names its cursor's CSDSTG in the row, where the call finds the row the
  // cursor stands on (none: the call fails).
  void DataChange(int32_t e) {
    const int32_t type = EntryTypeOf(rc_, e);
    const bool positioned = type == kPteUpdateCurrent || type == kPteDeleteCurrent;
    const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
    if (ads == 0) return GenFault(status_, "SPGCE3: PTE_DML_X_CURRENT, no statement record");
    int32_t current = -1;
    if (positioned) {
      int32_t ref = FindReferenceToKind(rc_, Word(rc_, e, pte::ATTRIBUTES), kSymCursor);
      if (ref == 0) ref = FindReferenceToKind(rc_, Word(rc_, ads, attr::NEXT), kSymCursor);
      if (ref == 0) return GenFault(status_, "SPGCE3: PTE_DML_X_CURRENT, cursor symbol not found");
      int32_t name_length = 0;
      current = CursorStorage(Word(rc_, ref, attr::ASY_SYMBOL), &name_length);
      if (status_ < 0) return;
    }
    std::vector<std::pair<int32_t, int32_t>> inputs;
    if (!StatementInputs(ads, &inputs)) return;
    const int32_t storage =
        GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
    if (status_ < 0) return;
    const int32_t row = CallRow(interp::kCsdProcedure, storage, inputs, {}, current);
    if (row < 0) return;
    gen_.statements.emplace_back(row, ads);
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    if (positioned) return;
    const StorageSlot zero = GenConstant(status_, rc_, gen_, "0", kConstWord);
    const StorageSlot no_data = NoDataState();
    if (status_ < 0) return;
    // The row count the call left (machine-state byte 40) against 0: CBF
    // skips the SEE (its 6 words and SEE's 3) when rows were changed.
    SPGCI3(status_, rc_, gen_, gop::CBF, {1, kCallResultByte, zero.offset, 4, 9});
    SPGCI3(status_, rc_, gen_, gop::SEE, {0, no_data.offset / 4});
  }

  // --- CALL ------------------------------------------------------------
  // A called procedure's parameter: its mode (1 IN, 2 INOUT, 3 OUT) and
  // type.
  struct CallParameter {
    int32_t mode = 1;
    int32_t adt = 0;
  };
  // The called routine's parameters in order, and a function's result
  // type (`result`, when asked): a routine of this text (the routine
  // itself) by its own parameter symbols and declaration, any other as
  // the dictionary describes it (type records of `scratch`, which the
  // caller gives back).
  bool CalledParameters(int32_t called, std::vector<CallParameter>* out,
                        std::vector<int32_t>* scratch, int32_t* result = nullptr) {
    if (DeclaredInText(rc_, called)) {
      for (int32_t a = Word(rc_, called, sym::ATTRIBUTES); a != 0; a = Word(rc_, a, attr::NEXT)) {
        const int32_t p = Word(rc_, a, attr::TYPE) == kAttrAsy ? Word(rc_, a, attr::ASY_SYMBOL) : 0;
        if (p == 0 || Word(rc_, p, sym::KIND) != kSymParameter) continue;
        const int32_t apt = FindSymbolAttribute(rc_, p, kAttrApt);
        out->push_back({apt == 0 ? 1 : Word(rc_, apt, attr::VALUE), SymbolType(rc_, p)});
      }
      if (result != nullptr) *result = SymbolType(rc_, called);
      return true;
    }
    CalledRoutine d;
    const int32_t found = SPDescribeRoutine(rc_, Word(rc_, called, sym::Q1), result != nullptr, &d);
    if (found != 0) {
      GenFault(status_, "SPGCE3: PTE_CALL, the called routine is not described (" +
                            std::to_string(found) + ")");
      return false;
    }
    auto type_record = [&](const CalledParameter& p) {
      int32_t adt = 0;
      SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
      if (adt == 0) return 0;
      scratch->push_back(adt);
      Word(rc_, adt, attr::ADT_CODE) = p.code;
      Word(rc_, adt, attr::ADT_LENGTH) = p.length;
      Word(rc_, adt, attr::ADT_SCALE) = p.scale;
      return adt;
    };
    for (const CalledParameter& p : d.parameters) {
      const int32_t adt = type_record(p);
      if (adt == 0) return false;
      out->push_back({p.mode, adt});
    }
    if (result != nullptr) {
      *result = d.value.code == 0 ? 0 : type_record(d.value);
      if (status_ < 0) return false;
    }
    return true;
  }

  // Whether a value of type `a` is one of type `b` as it stands (code,
  // length and scale).
  bool SameType(int32_t a, int32_t b) const {
    return a != 0 && b != 0 && Word(rc_, a, attr::ADT_CODE) == Word(rc_, b, attr::ADT_CODE) &&
           Word(rc_, a, attr::ADT_LENGTH) == Word(rc_, b, attr::ADT_LENGTH) &&
           Word(rc_, a, attr::ADT_SCALE) == Word(rc_, b, attr::ADT_SCALE);
  }
  // A work area holding a value of type `adt` (its storage bytes).
  StorageSlot TypedArea(int32_t adt) {
    const int32_t bytes = SPGSD2(rc_, adt);
    StorageSlot slot = TakeWorkArea(status_, rc_, gen_, bytes, Word(rc_, adt, attr::ADT_LENGTH));
    slot.bytes = bytes;
    return slot;
  }

  // A literal argument as a constant of its own type, its type in a new
  // record of `scratch`; false when the argument is no literal.
  bool LiteralArgument(const CallArgument& a, std::vector<int32_t>* scratch, int32_t* adt,
                       StorageSlot* slot) {
    ArgumentLiteral literal;
    if (!SPArgumentLiteral(rc_, a, &literal)) return false;
    SPBAT3(status_, rc_, 0, kAttrAdt, *adt, 0);
    if (*adt == 0) return false;
    scratch->push_back(*adt);
    Word(rc_, *adt, attr::ADT_CODE) = literal.code;
    Word(rc_, *adt, attr::ADT_LENGTH) = literal.length;
    Word(rc_, *adt, attr::ADT_SCALE) = literal.scale;
    slot->bytes = SPGSD2(rc_, *adt);
    slot->length = literal.length;
    slot->offset = GenReserve(status_, rc_, gen_, slot->bytes, kStorageBlock, kAlignByte);
    if (status_ < 0) return false;
    if (literal.code == tcode::CHAR) {
      uint8_t* at = StorageBytes(rc_, gen_, slot->offset);
      at[0] = 0;
      std::memset(at + 1, ' ', static_cast<size_t>(literal.length));
      std::memcpy(at + 1, literal.value.data(), literal.value.size());
      return true;
    }
    ByteSpan area(StorageBytes(rc_, gen_, 0), static_cast<size_t>(gen_.storage_capacity));
    ConstByteSpan t(reinterpret_cast<const uint8_t*>(literal.value.data()), literal.value.size());
    if (text_to_decimal(area, value_descriptor{slot->offset, literal.length, literal.scale}, t, 0,
                        static_cast<int32_t>(literal.value.size())) != 0) {
      GenFault(status_, "SPGCE3: Constant conversion failed, " + literal.value);
      return false;
    }
    return true;
  }

  // An argument computed by an expression: the query computing it
  // (SPCompileValueProgram) runs as a cursor of its own, a call row of
  // type 1 whose inputs are the variables it reads and whose output is its
  // one column, in a work area of the column's type (*slot, its type a
  // record of `scratch`): OPN, CAL, CLO. The caller assigns the area to
  // the parameter's and gives it back.
  bool ComputedArgument(const CallArgument& a, const std::vector<int32_t>& refs,
                        std::vector<int32_t>* scratch, int32_t* adt, StorageSlot* slot) {
    int32_t ads = 0;
    std::vector<int32_t> marked;
    const int32_t result = SPCompileValueProgram(status_, rc_, a.at, a.end, refs, &ads, &marked);
    if (status_ < 0) return false;
    if (ads == 0) {
      GenFault(status_, "SPGCE3: PTE_CALL, an argument's query did not compile (" +
                            std::to_string(result) + ")");
      return false;
    }
    gen_.value_records.push_back(ads);
    const int32_t d = Word(rc_, ads, attr::ADS_DESCRIPTION);
    if (d <= 0 || Word(rc_, d, kDescHeaderWords + 3) != 1) {
      GenFault(status_, "SPGCE3: PTE_CALL, an argument's query without its column");
      return false;
    }
    const int32_t at = kDescHeaderWords + kDescStatementWords;
    const int32_t client = std::abs(Word(rc_, d, at));
    const int32_t code = client >= 1 && client <= 41 ? SPDTT3(client, 1) : 0;
    if (code == 0 || code == tcode::UNDECIDED) {
      GenFault(status_, "SPGCE3: PTE_CALL, an argument's value of no type");
      return false;
    }
    SPBAT3(status_, rc_, 0, kAttrAdt, *adt, 0);
    if (*adt == 0) return false;
    scratch->push_back(*adt);
    Word(rc_, *adt, attr::ADT_CODE) = code;
    Word(rc_, *adt, attr::ADT_LENGTH) = Word(rc_, d, at + 1);
    Word(rc_, *adt, attr::ADT_SCALE) = Word(rc_, d, at + 2);
    const int32_t bytes = SPGSD2(rc_, *adt);
    *slot = TakeWorkArea(status_, rc_, gen_, bytes, Word(rc_, d, at + 1));
    slot->bytes = bytes;
    std::vector<std::pair<int32_t, int32_t>> inputs, outputs;
    for (int32_t r : marked) {
      const StorageSlot v = GenSymbolSlot(status_, rc_, gen_, Word(rc_, r, attr::ASY_SYMBOL));
      if (status_ < 0) return false;
      inputs.emplace_back(v.offset, v.bytes);
    }
    OutputRows(*slot, code, &outputs);
    const int32_t k = GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
    const int32_t row = status_ < 0 ? -1 : CallRow(interp::kCsdCursor, k, inputs, outputs);
    if (row < 0) return false;
    const int32_t begins = kOpenModeBegins;
    std::memcpy(StorageBytes(rc_, gen_, 4 * (k + kOpenModeWord)), &begins, 4);
    gen_.statements.emplace_back(row, ads);
    SPGCI3(status_, rc_, gen_, gop::OPN, {k});
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    SPGCI3(status_, rc_, gen_, gop::CLO, {k});
    return status_ >= 0;
  }

  // CALL: a call status descriptor row of type 3 naming the procedure in
  // its word 6 (the run-time link makes the procedure's program a
  // statement its CSDSTG names), its inputs the IN and INOUT arguments,
  // its outputs the INOUT and OUT ones, in the parameters' order. An
  // argument of its parameter's own type goes in its own storage; any
  // other (another type, NULL, a literal, a value computed by an
  // expression) through a work area of the parameter's type, assigned
  // with the range check of a number, and an INOUT or OUT argument is
  // assigned back from it after the call. A
  // routine calling itself marks its row recursive (word 8): each call
  // runs a copy of the routine's statement.
  // The arguments of a call as its parameters take them: an argument of
  // its parameter's own type in its own storage; any other (another type,
  // NULL, a literal, a value computed by an expression) through a work
  // area of the parameter's type, assigned with the range check of a
  // number, an INOUT or OUT argument assigned back from it after the call
  // (`back`). The rows of the call's inputs and outputs, in the
  // parameters' order; false on a fault.
  struct Back {
    int32_t variable, adt;
    StorageSlot area;
  };
  struct PassedArguments {
    std::vector<std::pair<int32_t, int32_t>> inputs, outputs;
    std::vector<Back> back;
    std::vector<StorageSlot> areas;
  };
  bool PassArguments(const std::vector<CallParameter>& parameters,
                     const std::vector<CallArgument>& arguments, const std::vector<int32_t>& refs,
                     std::vector<int32_t>* scratch, PassedArguments* out) {
    if (arguments.size() != parameters.size()) {
      GenFault(status_, "SPGCE3: PTE_CALL, in-param mismatch");
      return false;
    }
    for (size_t k = 0; k < parameters.size() && status_ >= 0; ++k) {
      const CallParameter& p = parameters[k];
      const CallArgument& a = arguments[k];
      if (p.adt == 0) {
        GenFault(status_, "SPGCE3: PTE_CALL, a parameter without its type");
        return false;
      }
      const int32_t v = a.variable;
      const int32_t vadt = SymbolType(rc_, v);
      StorageSlot slot;
      if (v != 0 && SameType(vadt, p.adt)) {
        slot = GenSymbolSlot(status_, rc_, gen_, v);
      } else {
        slot = TypedArea(p.adt);
        out->areas.push_back(slot);
        if (p.mode != 3) {
          int32_t value_adt = 0;
          StorageSlot value;
          bool computed = false;
          if (v != 0) {
            value = GenSymbolSlot(status_, rc_, gen_, v);
            value_adt = vadt;
          } else if (SPComputedArgument(rc_, a)) {
            if (!ComputedArgument(a, refs, scratch, &value_adt, &value)) return false;
            computed = true;
          } else if (!SPArgumentNull(rc_, a) && !LiteralArgument(a, scratch, &value_adt, &value)) {
            if (status_ >= 0) GenFault(status_, "SPGCE3: PTE_CALL, an argument of no value");
            return false;
          }
          GenAssignArea(status_, rc_, gen_, p.adt, slot, true, value_adt, value);
          if (computed) GiveWorkArea(gen_, value);
        } else {
          GenAssignArea(status_, rc_, gen_, p.adt, slot, true, 0, {});
        }
        if (p.mode != 1) {
          if (v == 0) {
            GenFault(status_, "SPGCE3: PTE_CALL, out-param mismatch");
            return false;
          }
          out->back.push_back({v, p.adt, slot});
        }
      }
      if (status_ < 0) return false;
      if (p.mode != 3) out->inputs.emplace_back(slot.offset, slot.bytes);
      if (p.mode != 1) out->outputs.emplace_back(slot.offset, slot.bytes);
    }
    return status_ >= 0;
  }

  // The procedure a CALL's entry names (0 with the fault logged).
  int32_t CalledProcedure(int32_t ads) {
    const int32_t ref = FindReferenceToKind(rc_, Word(rc_, ads, attr::NEXT), kSymProcedure);
    const int32_t called = ref == 0 ? 0 : Word(rc_, ref, attr::ASY_SYMBOL);
    if (called == 0) {
      GenFault(status_, "SPGCE3: PTE_CALL, no routine symbol");
      return 0;
    }
    if (Word(rc_, called, sym::Q1) <= 0) {
      GenFault(status_, "SPGCE3: PTE_CALL, the called routine has no id");
      return 0;
    }
    return called;
  }

  // CALL: a call status descriptor row of type 3 naming the procedure in
  // its word 6 (the run-time link makes the procedure's program a
  // statement its CSDSTG names), its inputs the IN and INOUT arguments,
  // its outputs the INOUT and OUT ones, in the parameters' order (see
  // PassArguments). A routine calling itself marks its row recursive
  // (word 8): each call runs a copy of the routine's statement.
  void Call(int32_t e) {
    ScratchRecords scratch(rc_);
    CallSite site;
    if (!ReadCallSite(e, &site, &scratch)) return;
    const auto& [ads, called, refs, parameters] = site;
    PassedArguments passed;
    if (!PassArguments(parameters, SPCallArguments(rc_, ads, refs), refs, &scratch.records,
                       &passed))
      return;
    const int32_t storage =
        GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
    if (status_ < 0) return;
    const int32_t row = CallRow(interp::kCsdProcedure, storage, passed.inputs, passed.outputs);
    if (row < 0) return;
    ProgramWord(rc_, gen_, row + interp::kCsdSysId) = Word(rc_, called, sym::Q1);
    ProgramWord(rc_, gen_, row + interp::kCsdRecursive) = called == gen_.routine ? 1 : 0;
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    for (const Back& b : passed.back) GenAssignValue(status_, rc_, gen_, b.variable, b.adt, b.area);
    for (const StorageSlot& area : passed.areas) GiveWorkArea(gen_, area);
  }

  // What a CALL entry names: its statement record, the procedure, the
  // arguments' references and the procedure's parameters.
  struct CallSite {
    int32_t ads = 0;
    int32_t called = 0;
    std::vector<int32_t> refs;
    std::vector<CallParameter> parameters;
  };

  // Reads the CALL of entry `e`, the parameters' scratch records kept in
  // `scratch`; false when something is missing (a fault recorded for an
  // entry without its statement record).
  bool ReadCallSite(int32_t e, CallSite* site, ScratchRecords* scratch) {
    site->ads = FindEntryAttribute(rc_, e, kAttrAds);
    if (site->ads == 0) {
      GenFault(status_, "SPGCE3: PTE_CALL, no statement record");
      return false;
    }
    site->called = CalledProcedure(site->ads);
    if (site->called == 0) return false;
    site->refs = SPCallReferences(rc_, site->ads);
    return CalledParameters(site->called, &site->parameters, &scratch->records);
  }

  // The CALL of a result procedure in a client's block read by a cursor
  // (entry 143): the block's result cursor area is the CSDSTG of a
  // scrollable cursor over the procedure (a call row of type 2 naming it
  // in word 6, whose program the run-time link compiles for a cursor),
  // its inputs the number of the procedure's row asked for and the
  // arguments, its outputs the block's own result columns. The rows are
  // read one after the other, each stored as the block's next row and
  // handed out when it is the one the block was asked for; the next
  // fetch that needs a later row goes on with the procedure's next one.
  void ResultCall(int32_t e) {
    CodeGen::ResultLoop& r = gen_.result;
    if (!r.on || r.area < 0)
      return GenFault(status_, "SPGCE3: PTE_RESULT_PROCEDURE, No current cursor");
    ScratchRecords scratch(rc_);
    CallSite site;
    if (!ReadCallSite(e, &site, &scratch)) return;
    const auto& [ads, called, refs, parameters] = site;
    // The columns the procedure gives must be the block's.
    CalledRoutine d;
    if (SPDescribeRoutine(rc_, Word(rc_, called, sym::Q1), false, &d) != 0 ||
        d.result_columns.size() != r.columns.size())
      return GenFault(status_, "SPGCE3: PTE_RESULT_PROCEDURE, out-par mismatch");
    for (size_t k = 0; k < r.columns.size(); ++k) {
      const int32_t adt = r.columns[k].first;
      const CalledParameter& c = d.result_columns[k];
      if (c.code != Word(rc_, adt, attr::ADT_CODE) ||
          c.length != Word(rc_, adt, attr::ADT_LENGTH) ||
          c.scale != Word(rc_, adt, attr::ADT_SCALE))
        return GenFault(status_, "SPGCE3: PTE_RESULT_PROCEDURE, out-par mismatch");
    }
    for (const CallParameter& p : parameters) {
      if (p.mode != 1)
        return GenFault(status_, "SPGCE3: PTE_RESULT_PROCEDURE, unexpected out parameters");
    }
    PassedArguments passed;
    const StorageSlot number = TakeWorkArea(status_, rc_, gen_, kRowNumberBytes, kRowNumberDigits);
    if (status_ < 0) return;
    passed.inputs.emplace_back(number.offset, kRowNumberBytes);
    if (!PassArguments(parameters, SPCallArguments(rc_, ads, refs), refs, &scratch.records,
                       &passed))
      return;
    std::vector<std::pair<int32_t, int32_t>> outputs;
    for (const auto& [adt, slot] : r.columns)
      OutputRows(slot, Word(rc_, adt, attr::ADT_CODE), &outputs);
    // The block's first call reads through the result cursor area, which
    // the prologue opened; a later one through a cursor of its own, opened
    // here (the loop's words stay in the result cursor area).
    int32_t cursor = r.area;
    if (r.calls++ > 0) {
      cursor = GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
      if (status_ < 0) return;
      const int32_t begins = kOpenModeBegins;
      std::memcpy(StorageBytes(rc_, gen_, 4 * (cursor + kOpenModeWord)), &begins, 4);
      SPGCI3(status_, rc_, gen_, gop::OPN, {cursor});
    }
    const int32_t row = CallRow(interp::kCsdScrollableCursor, cursor, passed.inputs, outputs);
    if (row < 0) return;
    ProgramWord(rc_, gen_, row + interp::kCsdSysId) = Word(rc_, called, sym::Q1);
    const StorageSlot exited = GenConstant(status_, rc_, gen_, "3", kConstWord);
    if (status_ < 0) return;
    // The procedure's rows from its first: the next one asked for at each
    // turn, which is where the block goes on.
    SPGCI3(status_, rc_, gen_, gop::SZV, {number.offset, kRowNumberDigits});
    const int32_t next = gen_.next;
    SPGCI3(status_, rc_, gen_, gop::SIV, {number.offset, kRowNumberDigits});
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    const ForwardJump done =
        GenJumpAhead(status_, rc_, gen_, gop::CBF, {1, kEndKindByte, exited.offset, 4, 0});
    GenStoreResultRow(status_, rc_, gen_, next);
    GenPatchHere(rc_, gen_, done);
    GiveWorkArea(gen_, number);
    for (const StorageSlot& area : passed.areas) GiveWorkArea(gen_, area);
  }

  // A stored function's value (entry 35; its arguments the argument
  // entries before it, on the value stack, the first deepest): a call
  // status descriptor row of type 4 naming the function in its word 6, as
  // a query's call of a function is (the run-time link makes the
  // function's program a statement its CSDSTG names), its inputs the
  // arguments in their parameters' types (another type through a work
  // area of the parameter's, a number's range checked; NULL a null
  // there), its output the function's value in a work area of its result
  // type, assigned to the target after CAL. A function calling itself
  // marks its row recursive.
  void FunctionCall(int32_t target, int32_t e) {
    const int32_t called = EntrySymbol(rc_, e);
    if (called == 0 || Word(rc_, called, sym::KIND) != kSymFunction)
      return GenFault(status_, "SPGCE3: PTE_INVOKE_EXTERNAL, no function symbol");
    const int32_t id = Word(rc_, called, sym::Q1);
    if (id <= 0) return GenFault(status_, "SPGCE3: PTE_INVOKE_EXTERNAL, the function has no id");
    const int32_t count = FindEntryAttribute(rc_, e, kAttrArgumentCount);
    const int32_t n = count == 0 ? 0 : Word(rc_, count, attr::VALUE);
    if (n < 0 || static_cast<size_t>(n) > gen_.value_stack.size())
      return GenFault(status_, "SPGCE3: PTE_INVOKE_EXTERNAL, in-param mismatch");
    const std::vector<int32_t> arguments(gen_.value_stack.end() - n, gen_.value_stack.end());
    gen_.value_stack.resize(gen_.value_stack.size() - static_cast<size_t>(n));
    ScratchRecords scratch(rc_);
    std::vector<CallParameter> parameters;
    int32_t result = 0;
    if (!CalledParameters(called, &parameters, &scratch.records, &result)) return;
    if (parameters.size() != arguments.size())
      return GenFault(status_, "SPGCE3: PTE_INVOKE_EXTERNAL, in-param mismatch");
    if (result == 0)
      return GenFault(status_, "SPGCE3: PTE_INVOKE_EXTERNAL, a function without its result type");
    std::vector<std::pair<int32_t, int32_t>> inputs, outputs;
    std::vector<StorageSlot> areas;
    for (size_t k = 0; k < parameters.size() && status_ >= 0; ++k) {
      const CallParameter& p = parameters[k];
      const int32_t s = arguments[k];
      const int32_t sadt = SymbolType(rc_, s);
      if (p.adt == 0)
        return GenFault(status_, "SPGCE3: PTE_INVOKE_EXTERNAL, a parameter without its type");
      StorageSlot slot;
      if (s != 0 && SameType(sadt, p.adt)) {
        slot = GenSymbolSlot(status_, rc_, gen_, s);
      } else {
        slot = TypedArea(p.adt);
        areas.push_back(slot);
        const StorageSlot value = s == 0 ? StorageSlot{} : GenSymbolSlot(status_, rc_, gen_, s);
        GenAssignArea(status_, rc_, gen_, p.adt, slot, true, s == 0 ? 0 : sadt, value);
      }
      inputs.emplace_back(slot.offset, slot.bytes);
    }
    const StorageSlot value = TypedArea(result);
    areas.push_back(value);
    outputs.emplace_back(value.offset, value.bytes);
    const int32_t storage =
        GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
    if (status_ < 0) return;
    const int32_t row = CallRow(interp::kCsdAtomic, storage, inputs, outputs);
    if (row < 0) return;
    ProgramWord(rc_, gen_, row + interp::kCsdSysId) = id;
    ProgramWord(rc_, gen_, row + interp::kCsdRecursive) = called == gen_.routine ? 1 : 0;
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    GenAssignValue(status_, rc_, gen_, target, result, value);
    for (const StorageSlot& area : areas) GiveWorkArea(gen_, area);
  }

  StorageSlot NoDataState() {
    int32_t packed = 0;
    PackSqlstate("02000", &packed);
    return GenConstant(status_, rc_, gen_, std::to_string(packed), kConstWord);
  }

  // What a compiled statement reads, in the order of its program's inputs:
  // the transition areas it names (OLD TABLE's, then NEW TABLE's), then
  // the values its markers read, in the markers' order. (offset, bytes).
  // `cursor` non-zero: the variables' values are those the cursor's OPEN
  // copied (CursorInputCopies), not the variables' own.
  bool StatementInputs(int32_t ads, std::vector<std::pair<int32_t, int32_t>>* inputs,
                       int32_t cursor = 0) {
    if (cursor != 0) {
      const std::vector<CodeGen::CursorInput>* copies = CursorInputCopies(cursor, ads);
      if (copies == nullptr) return false;
      for (const CodeGen::CursorInput& c : *copies) {
        if (c.to < 0) {
          inputs->emplace_back(c.from, c.bytes);
        } else {
          inputs->emplace_back(c.to, c.bytes);
        }
      }
      return true;
    }
    for (int32_t k = 0; k < 2; ++k) {
      if (Word(rc_, ads, k == 0 ? attr::ADS_OLD_TABLE : attr::ADS_NEW_TABLE) == 0) continue;
      if (gen_.transition_area[k] < 0) {
        GenFault(status_, "SPGCE3: PTE_DML_X_CURRENT, no transition area");
        return false;
      }
      inputs->emplace_back(gen_.transition_area[k], kTransitionAreaBytes);
    }
    for (int32_t ref : MarkedReferences(rc_, ads)) {
      const StorageSlot s = GenSymbolSlot(status_, rc_, gen_, Word(rc_, ref, attr::ASY_SYMBOL));
      if (status_ < 0) return false;
      inputs->emplace_back(s.offset, s.bytes);
    }
    return true;
  }

  // A cursor's inputs are fixed when it is opened: each variable its query
  // reads has a copy in the storage, which OPEN fills and every FETCH
  // passes (passed the variable itself, the query read it at the first
  // FETCH, and a change between OPEN and FETCH changed the rows). The
  // transition tables pass as they are (`to` -1). Made once a cursor, at
  // its OPEN or its first FETCH, whichever the program has first.
  const std::vector<CodeGen::CursorInput>* CursorInputCopies(int32_t cursor, int32_t ads) {
    const auto known = gen_.cursor_inputs.find(cursor);
    if (known != gen_.cursor_inputs.end()) return &known->second;
    std::vector<std::pair<int32_t, int32_t>> own;
    if (!StatementInputs(ads, &own)) return nullptr;
    const size_t tables = own.size() - MarkedReferences(rc_, ads).size();
    std::vector<CodeGen::CursorInput> copies;
    for (size_t k = 0; k < own.size(); ++k) {
      const auto& [from, bytes] = own[k];
      const int32_t to =
          k < tables ? -1 : GenReserve(status_, rc_, gen_, bytes, kStorageBlock, kAlignByte);
      if (status_ < 0) return nullptr;
      copies.push_back({from, to, bytes});
    }
    return &(gen_.cursor_inputs[cursor] = std::move(copies));
  }

  // A parameter list of the call status area (3 words a row: the next
  // row, storage offset, bytes); its first row, -1 for none.
  int32_t ParameterList(const std::vector<std::pair<int32_t, int32_t>>& rows) {
    int32_t first = -1, previous = -1;
    for (const auto& [offset, bytes] : rows) {
      const int32_t p = gen_.next_csd_parameter;
      if (p + kCallParameterWords > gen_.csd_end) {
        GenFault(status_, "SPGCE3: More call parameters than counted");
        return -2;
      }
      ProgramWord(rc_, gen_, p) = -1;
      ProgramWord(rc_, gen_, p + 1) = offset;
      ProgramWord(rc_, gen_, p + 2) = bytes;
      if (previous >= 0) {
        ProgramWord(rc_, gen_, previous) = p;
      } else {
        first = p;
      }
      previous = p;
      gen_.next_csd_parameter += kCallParameterWords;
    }
    return first;
  }

  // The next call status descriptor row: its position, -1 on a fault.
  int32_t CallRow(int32_t type, int32_t storage,
                  const std::vector<std::pair<int32_t, int32_t>>& inputs,
                  const std::vector<std::pair<int32_t, int32_t>>& outputs, int32_t current = -1) {
    const int32_t row = gen_.next_csd;
    // A row past those counted would overwrite the list's end and the
    // parameter lists after it.
    if (gen_.csd_area < 0 || row + interp::kCsdWords > gen_.csd_rows_end) {
      GenFault(status_, "SPGCE3: More call status descriptor rows than counted");
      return -1;
    }
    const int32_t in = ParameterList(inputs);
    const int32_t out = in < -1 ? -2 : ParameterList(outputs);
    if (out < -1) return -1;
    const int32_t words[interp::kCsdWords] = {type, storage, in, out, 0, current, 0, 0, 0};
    for (int32_t k = 0; k < interp::kCsdWords; ++k) ProgramWord(rc_, gen_, row + k) = words[k];
    gen_.next_csd = row + interp::kCsdWords;
    if (ProgramWord(rc_, gen_, gen_.next_csd) == 0) ProgramWord(rc_, gen_, gen_.next_csd) = -1;
    return row;
  }

  // --- Cursors ---------------------------------------------------------
  // The cursor an OPEN, FETCH or CLOSE names.
  int32_t CursorOf(int32_t e) {
    const int32_t ref = FindReferenceToKind(rc_, Word(rc_, e, pte::ATTRIBUTES), kSymCursor);
    return ref == 0 ? 0 : Word(rc_, ref, attr::ASY_SYMBOL);
  }
  // Its CSDSTG: 32 bytes, then its name, on first use (storage word offset).
  int32_t CursorStorage(int32_t cursor, int32_t* name_length) {
    const std::string name = SymbolName(rc_, cursor);
    *name_length = static_cast<int32_t>(std::min<size_t>(name.size(), 128));
    if (auto known = gen_.cursor_storage.find(cursor); known != gen_.cursor_storage.end())
      return known->second;
    const int32_t k =
        GenReserve(status_, rc_, gen_, kCallStorageBytes + *name_length, kStorageBlock, kAlignWord);
    if (status_ < 0) return -1;
    std::memcpy(StorageBytes(rc_, gen_, 4 * k + kCallStorageBytes), name.data(),
                static_cast<size_t>(*name_length));
    // Its OPEN begins a transaction where none runs, as a query's does: a
    // cursor that no FETCH reads has no statement (word 0 -1 once open),
    // and only a running transaction tells its second OPEN that it is
    // open (-14601); without one the second OPEN passed as a first.
    const int32_t begins = kOpenModeBegins;
    std::memcpy(StorageBytes(rc_, gen_, 4 * (k + kOpenModeWord)), &begins, 4);
    gen_.cursor_storage[cursor] = k;
    return k;
  }
  // The entries of the cursor's query (its statement list), 0 for none.
  int32_t CursorQueryList(int32_t cursor) {
    const int32_t list = FindSymbolAttribute(rc_, cursor, kAttrStatementList);
    return list == 0 ? 0 : Word(rc_, list, attr::VALUE);
  }
  int32_t CursorAttribute(int32_t e, const char* what) {
    const int32_t cursor = CursorOf(e);
    const int32_t ca = cursor == 0 ? 0 : FindSymbolAttribute(rc_, cursor, kAttrCursor);
    if (ca == 0) {
      GenFault(status_, std::string("SPGCE3: ") + what + ", invalid ACU");
      return 0;
    }
    return cursor;
  }

  // OPEN: the cursor's name for the diagnostics, OPN, then what its query
  // computes before it runs (its values' temporaries).
  void Open(int32_t e) {
    const int32_t cursor = CursorAttribute(e, "PTE_OPEN");
    if (cursor == 0) return;
    int32_t name_length = 0;
    const int32_t k = CursorStorage(cursor, &name_length);
    if (status_ < 0) return;
    SPGCI3(status_, rc_, gen_, gop::SDC, {10, 4 * k + kCallStorageBytes, name_length});
    SPGCI3(status_, rc_, gen_, gop::OPN, {k});
    SPGCI3(status_, rc_, gen_, gop::SDC, {10, 0, 0});
    for (int32_t q = CursorQueryList(cursor); q != 0 && status_ >= 0; q = Word(rc_, q, pte::NEXT)) {
      const int32_t type = EntryTypeOf(rc_, q);
      if (type != kPteSelect && type != kPteResultProcedure) Entry(q);
    }
    // The query's input values as they stand now.
    for (int32_t q = CursorQueryList(cursor); q != 0 && status_ >= 0; q = Word(rc_, q, pte::NEXT)) {
      const int32_t ads =
          EntryTypeOf(rc_, q) == kPteSelect ? FindEntryAttribute(rc_, q, kAttrAds) : 0;
      const std::vector<CodeGen::CursorInput>* copies =
          ads == 0 ? nullptr : CursorInputCopies(cursor, ads);
      if (copies == nullptr) continue;
      for (const CodeGen::CursorInput& c : *copies) {
        if (c.to >= 0) SPGCI3(status_, rc_, gen_, gop::MVB, {c.to, c.from, c.bytes});
      }
    }
  }

  void Close(int32_t e) {
    const int32_t cursor = CursorAttribute(e, "PTE_CLOSE");
    if (cursor == 0) return;
    int32_t name_length = 0;
    const int32_t k = CursorStorage(cursor, &name_length);
    if (status_ < 0) return;
    SPGCI3(status_, rc_, gen_, gop::SDC, {10, 4 * k + kCallStorageBytes, name_length});
    SPGCI3(status_, rc_, gen_, gop::CLO, {k});
  }

  // FETCH: the fetch is generated with the cursor's query (entry 135, or
  // 143 for a cursor over a call).
  void Fetch(int32_t e) {
    const int32_t cursor = CursorAttribute(e, "PTE_FETCH");
    if (cursor == 0) return;
    const int32_t orientation = FindEntryAttribute(rc_, e, kAttrFetch);
    if (orientation != 0 && Word(rc_, orientation, attr::VALUE) != 1 && !Scrollable(cursor))
      return GenFault(status_, "SPGCE3: a FETCH other than NEXT from a cursor that cannot scroll");
    gen_.fetch_entry = e;
    for (int32_t q = CursorQueryList(cursor); q != 0 && status_ >= 0; q = Word(rc_, q, pte::NEXT)) {
      const int32_t type = EntryTypeOf(rc_, q);
      if (type == kPteSelect || type == kPteResultProcedure) Entry(q);
    }
    gen_.fetch_entry = 0;
  }

  // The scalar targets of a FETCH's INTO list, a row's fields in order.
  std::vector<int32_t> FetchTargets(int32_t e) {
    std::vector<int32_t> out;
    for (int32_t a = Word(rc_, e, pte::ATTRIBUTES); a != 0; a = Word(rc_, a, attr::NEXT)) {
      if (Word(rc_, a, attr::TYPE) != kAttrAsy || Word(rc_, a, attr::ASY_KIND) != kRefTarget)
        continue;
      const int32_t s = Word(rc_, a, attr::ASY_SYMBOL);
      const int32_t kind = s == 0 ? 0 : Word(rc_, s, sym::KIND);
      if (kind != kSymParameter && kind != kSymVariable && kind != kSymVariable20) continue;
      for (int32_t f : ScalarFields(s)) out.push_back(f);
    }
    return out;
  }
  std::vector<int32_t> ValueFields(int32_t symbol) { return GenRowValues(rc_, symbol); }
  std::vector<int32_t> ScalarFields(int32_t symbol) {
    const int32_t adt = SymbolType(rc_, symbol);
    if (adt == 0 || Word(rc_, adt, attr::ADT_CODE) != kRowTypeCode) return {symbol};
    std::vector<int32_t> out;
    RowFieldIterator fields(rc_, adt);
    RowFieldIterator::Field f;
    while (fields.Next(f)) {
      if (f.adt != 0 && Word(rc_, f.adt, attr::ADT_CODE) == kRowTypeCode) continue;
      out.push_back(f.symbol);
    }
    return out;
  }

  // A fetched value's rows of the output list: the value, and a varying
  // value's length field behind it in a row of its own, as the query's
  // program gives them.
  static void OutputRows(const StorageSlot& to, int32_t code,
                         std::vector<std::pair<int32_t, int32_t>>* rows) {
    const int32_t value = ValueRowBytes(code, to.length, to.bytes);
    rows->emplace_back(to.offset, value);
    if (to.bytes > value) rows->emplace_back(to.offset + value, to.bytes - value);
  }

  bool Scrollable(int32_t cursor) {
    const int32_t ca = cursor == 0 ? 0 : FindSymbolAttribute(rc_, cursor, kAttrCursor);
    return ca != 0 && Word(rc_, ca, attr::VALUE) != 0;
  }

  // The fetch of the current FETCH from its cursor's query: a call row of
  // type 1 on the cursor's CSDSTG (inputs as a statement's, outputs the
  // targets, or a temporary of the column's type where the target's type
  // differs), CAL between the cursor's name for the diagnostics, then the
  // state test of what the cursor's program ended with (machine-state
  // byte 44): 1 its last row (END), 2 no row (END 1: "02000"), else a row
  // (EXI). A fetch that delivers no row leaves the row count (byte 40) 0.
  void CursorFetch(int32_t q) {
    const int32_t fetch = gen_.fetch_entry;
    if (fetch == 0) return GenFault(status_, "SPGCE3: PTE_DML_SELECT, No current cursor");
    const int32_t cursor = CursorOf(fetch);
    const int32_t ads = FindEntryAttribute(rc_, q, kAttrAds);
    if (ads == 0) return GenFault(status_, "SPGCE3: PTE_DML_SELECT, No naming descriptor");
    int32_t name_length = 0;
    const int32_t k = CursorStorage(cursor, &name_length);
    std::vector<std::pair<int32_t, int32_t>> inputs, outputs;
    // A scrollable cursor's query reads the row its first input names.
    const bool scroll = Scrollable(cursor);
    const StorageSlot number =
        scroll ? TakeWorkArea(status_, rc_, gen_, kRowNumberBytes, kRowNumberDigits)
               : StorageSlot{};
    if (scroll) inputs.emplace_back(number.offset, kRowNumberBytes);
    if (status_ < 0 || !StatementInputs(ads, &inputs, cursor)) return;
    std::vector<Converted> converted;
    if (!FetchOutputs(QueryColumns(ads), FetchTargets(fetch), "PTE_DML_SELECT", &outputs,
                      &converted))
      return;
    auto release = [&] {
      ReleaseConverted(converted);
      if (scroll) GiveWorkArea(gen_, number);
    };
    const int32_t row = status_ < 0
                            ? -1
                            : CallRow(scroll ? interp::kCsdScrollableCursor : interp::kCsdCursor, k,
                                      inputs, outputs);
    if (row < 0) return release();
    if (std::find(gen_.cursors_linked.begin(), gen_.cursors_linked.end(), cursor) ==
        gen_.cursors_linked.end()) {
      gen_.cursors_linked.push_back(cursor);
      gen_.statements.emplace_back(row, ads);
    }
    const StorageSlot zero = GenConstant(status_, rc_, gen_, "0", kConstWord);
    const StorageSlot one = GenConstant(status_, rc_, gen_, "1", kConstWord);
    const StorageSlot two = GenConstant(status_, rc_, gen_, "2", kConstWord);
    const StorageSlot no_data = NoDataState();
    if (status_ < 0) return release();
    if (scroll) {
      ScrollFetch(fetch, k, name_length, row, number, converted);
      return release();
    }
    SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, zero.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::SDC, {10, 4 * k + kCallStorageBytes, name_length});
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    SPGCI3(status_, rc_, gen_, gop::SDC, {10, 0, 0});
    // CBT (6 words) to the end word's MVB past CBF (6), MVB (4), SEE (3)
    // and JMP (2); CBF to the row flag's MVB, 4 words further.
    SPGCI3(status_, rc_, gen_, gop::CBT, {1, kEndKindByte, one.offset, 4, 21});
    SPGCI3(status_, rc_, gen_, gop::CBF, {1, kEndKindByte, two.offset, 4, 19});
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 12, two.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::SEE, {0, no_data.offset / 4});
    const ForwardJump to_end = GenJumpAhead(status_, rc_, gen_, gop::JMP, {0});
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 12, one.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 16, one.offset, 4});
    AssignConverted(converted);
    GenPatchHere(rc_, gen_, to_end);
    release();
  }

  // The fetch of the current FETCH from a cursor over a call of a result
  // procedure (its query, entry 143): a call row of a scrollable cursor on
  // the cursor's CSDSTG naming the procedure in its word 6 (the run-time
  // link compiles the procedure's program for a cursor, as for a client's
  // block), its inputs the number of the row asked for and the arguments,
  // its outputs the targets (a work area of the column's type where the
  // target's differs). The row number and the states are those of a
  // scrollable query's fetch (ScrollFetch): NEXT asks for the row after
  // the one the cursor stands on, the procedure runs on to it, and one it
  // does not give (its body ended) is NOT FOUND. OPEN opens the CSDSTG
  // (the procedure from its first statement) and CLOSE closes it; the
  // arguments are passed with each FETCH.
  void CursorCallFetch(int32_t q) {
    const int32_t fetch = gen_.fetch_entry;
    const int32_t cursor = CursorOf(fetch);
    ScratchRecords scratch(rc_);
    CallSite site;
    if (!ReadCallSite(q, &site, &scratch)) return;
    const auto& [ads, called, refs, parameters] = site;
    CalledRoutine d;
    if (SPDescribeRoutine(rc_, Word(rc_, called, sym::Q1), false, &d) != 0 || d.results < 1)
      return GenFault(status_, "SPGCE3: PTE_RESULT_PROCEDURE, Invalid ARO");
    for (const CallParameter& p : parameters) {
      if (p.mode != 1)
        return GenFault(status_, "SPGCE3: PTE_RESULT_PROCEDURE, unexpected out parameters");
    }
    int32_t name_length = 0;
    const int32_t k = CursorStorage(cursor, &name_length);
    const StorageSlot number = TakeWorkArea(status_, rc_, gen_, kRowNumberBytes, kRowNumberDigits);
    if (status_ < 0) return;
    PassedArguments passed;
    passed.inputs.emplace_back(number.offset, kRowNumberBytes);
    std::vector<std::pair<int32_t, int32_t>> outputs;
    std::vector<Converted> converted;
    if (PassArguments(parameters, SPCallArguments(rc_, ads, refs), refs, &scratch.records,
                      &passed) &&
        FetchOutputs(d.result_columns, FetchTargets(fetch), "PTE_RESULT_PROCEDURE", &outputs,
                     &converted)) {
      const int32_t row = CallRow(interp::kCsdScrollableCursor, k, passed.inputs, outputs);
      if (row >= 0) {
        ProgramWord(rc_, gen_, row + interp::kCsdSysId) = Word(rc_, called, sym::Q1);
        ScrollFetch(fetch, k, name_length, row, number, converted);
      }
    }
    ReleaseConverted(converted);
    GiveWorkArea(gen_, number);
    for (const StorageSlot& area : passed.areas) GiveWorkArea(gen_, area);
  }

  // A fetched column whose type differs from its target's: the work area
  // of the column's type it comes into, assigned to the target after the
  // call.
  struct Converted {
    int32_t target, adt;
    StorageSlot from;
  };
  void ReleaseConverted(std::vector<Converted>& converted) {
    for (Converted& c : converted) SPDAT3(rc_, c.adt);
  }
  void AssignConverted(const std::vector<Converted>& converted) {
    for (const Converted& c : converted) {
      GenAssignValue(status_, rc_, gen_, c.target, c.adt, c.from);
      GiveWorkArea(gen_, c.from);
    }
  }

  // The fetch from a scrollable cursor (call row `row`, CSDSTG at word k):
  // the row number asked for is computed into `number` by the FETCH's
  // orientation from the position the cursor stands on (CSDSTG word 2: 0
  // before the first row, the number of the row read, or one past the
  // last once the query has told it), then the query reads that row. A
  // null number asks for the last row (LAST); a number below 1 reads
  // nothing: the cursor stands before the first row and "02000" is
  // raised. A null ABSOLUTE or RELATIVE position names no row: it reads
  // nothing as a number below 1 does (it must not become LAST's null). The query hands the number
  // back: the row's (EXI), or one past the last row (EXN: no row there, "02000"), which becomes the
  // position. ABSOLUTE of a negative n counts from the end: the last row is read first (for its
  // number, the count), then the row n - 1 after it. Word 4 is 1 while the cursor stands on a row.
  void ScrollFetch(int32_t fetch, int32_t k, int32_t name_length, int32_t row,
                   const StorageSlot& number, const std::vector<Converted>& converted) {
    const int32_t orientation = FindEntryAttribute(rc_, fetch, kAttrFetch);
    const int32_t how = orientation == 0 ? 1 : Word(rc_, orientation, attr::VALUE);
    StorageSlot value{};
    const bool positioned = how == 5 || how == 6;
    if (positioned) {
      const int32_t ref = FindReferenceToKindOf(fetch, kRefValue);
      if (ref == 0) return GenFault(status_, "SPSPP3: no position for ABSOLUTE or RELATIVE");
      value = GenSymbolSlot(status_, rc_, gen_, ref);
    }
    const StorageSlot zero = GenConstant(status_, rc_, gen_, "0", kConstWord);
    const StorageSlot one = GenConstant(status_, rc_, gen_, "1", kConstWord);
    const StorageSlot exited = GenConstant(status_, rc_, gen_, "3", kConstWord);
    const StorageSlot none = GenConstant(status_, rc_, gen_, "0", kConstNumber);
    const StorageSlot no_data = NoDataState();
    if (status_ < 0) return;
    const int32_t f = number.offset, digits = number.length;
    auto call = [&] {
      SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, zero.offset, 4});
      SPGCI3(status_, rc_, gen_, gop::SDC, {10, 4 * k + kCallStorageBytes, name_length});
      SPGCI3(status_, rc_, gen_, gop::CAL, {row});
      SPGCI3(status_, rc_, gen_, gop::SDC, {10, 0, 0});
    };
    ForwardJump null_position{};
    if (positioned)
      null_position = GenJumpAhead(status_, rc_, gen_, gop::TVT, {1, value.offset, 0});
    switch (how) {
      case 1:  // NEXT
      case 2:  // PRIOR
        SPGCI3(status_, rc_, gen_, gop::CIN, {f, digits, k + 2});
        SPGCI3(status_, rc_, gen_, how == 1 ? gop::SIV : gop::SDV, {f, digits});
        break;
      case 3:  // FIRST
        SPGCI3(status_, rc_, gen_, gop::SZV, {f, digits});
        SPGCI3(status_, rc_, gen_, gop::SIV, {f, digits});
        break;
      case 4:  // LAST
        SPGCI3(status_, rc_, gen_, gop::SNV, {f, kRowNumberBytes});
        break;
      case 5: {  // ABSOLUTE
        const ForwardJump from_end =
            GenJumpAhead(status_, rc_, gen_, gop::CNT,
                         {5, value.offset, value.length, none.offset, none.length, 0});
        SPGCI3(status_, rc_, gen_, gop::MVN, {f, digits, value.offset, value.length});
        const ForwardJump done = GenJumpAhead(status_, rc_, gen_, gop::JMP, {0});
        GenPatchHere(rc_, gen_, from_end);
        SPGCI3(status_, rc_, gen_, gop::SNV, {f, kRowNumberBytes});
        call();
        // A row: its number is the count; no row: the number is one past it.
        const ForwardJump past =
            GenJumpAhead(status_, rc_, gen_, gop::CBF, {1, kEndKindByte, exited.offset, 4, 0});
        SPGCI3(status_, rc_, gen_, gop::SIV, {f, digits});
        GenPatchHere(rc_, gen_, past);
        SPGCI3(status_, rc_, gen_, gop::ADD, {2, f, digits, value.offset, value.length});
        GenPatchHere(rc_, gen_, done);
        break;
      }
      case 6:  // RELATIVE
        SPGCI3(status_, rc_, gen_, gop::CIN, {f, digits, k + 2});
        SPGCI3(status_, rc_, gen_, gop::ADD, {2, f, digits, value.offset, value.length});
        break;
      default:
        return GenFault(status_, "SPSPP3: Unexpected scroll type");
    }
    const ForwardJump last = GenJumpAhead(status_, rc_, gen_, gop::TVT, {1, f, 0});
    const ForwardJump inside =
        GenJumpAhead(status_, rc_, gen_, gop::CNT, {4, f, digits, none.offset, none.length, 0});
    // Before the first row.
    if (positioned) GenPatchHere(rc_, gen_, null_position);
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 8, zero.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 16, zero.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, zero.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::SEE, {0, no_data.offset / 4});
    const ForwardJump before = GenJumpAhead(status_, rc_, gen_, gop::JMP, {0});
    GenPatchHere(rc_, gen_, last);
    GenPatchHere(rc_, gen_, inside);
    call();
    SPGCI3(status_, rc_, gen_, gop::CNI, {k + 2, f, digits});
    const ForwardJump no_row =
        GenJumpAhead(status_, rc_, gen_, gop::CBF, {1, kEndKindByte, exited.offset, 4, 0});
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 16, one.offset, 4});
    AssignConverted(converted);
    const ForwardJump read = GenJumpAhead(status_, rc_, gen_, gop::JMP, {0});
    GenPatchHere(rc_, gen_, no_row);
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * k + 16, zero.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::SEE, {0, no_data.offset / 4});
    GenPatchHere(rc_, gen_, before);
    GenPatchHere(rc_, gen_, read);
  }
  // The symbol of the FETCH's first reference of kind `kind` (0 none).
  int32_t FindReferenceToKindOf(int32_t e, int32_t kind) {
    for (int32_t a = Word(rc_, e, pte::ATTRIBUTES); a != 0; a = Word(rc_, a, attr::NEXT)) {
      if (Word(rc_, a, attr::TYPE) == kAttrAsy && Word(rc_, a, attr::ASY_KIND) == kind)
        return Word(rc_, a, attr::ASY_SYMBOL);
    }
    return 0;
  }

  // The result columns' types of a compiled query (its description), in
  // the routine compiler's codes (0: a client code it has none for);
  // empty without a description.
  std::vector<CalledParameter> QueryColumns(int32_t ads) {
    std::vector<CalledParameter> out;
    const int32_t d = Word(rc_, ads, attr::ADS_DESCRIPTION);
    const int32_t columns = d <= 0 ? 0 : Word(rc_, d, kDescHeaderWords + 3);
    for (int32_t n = 0; n < columns; ++n) {
      const int32_t at = kDescHeaderWords + kDescStatementWords + n * kDescRecordWords;
      const int32_t client = std::abs(Word(rc_, d, at));
      CalledParameter c;
      c.code = client >= 1 && client <= 41 ? SPDTT3(client, 1) : 0;
      c.length = Word(rc_, d, at + 1);
      c.scale = Word(rc_, d, at + 2);
      out.push_back(c);
    }
    return out;
  }

  // The output rows of a call that reads a row (a query's, a result
  // procedure's): each target as the column of its rank gives it, or a
  // work area of the column's type where the target's type differs. False
  // (the fault logged) when the columns do not match the targets.
  bool FetchOutputs(const std::vector<CalledParameter>& types, const std::vector<int32_t>& targets,
                    const char* what, std::vector<std::pair<int32_t, int32_t>>* outputs,
                    std::vector<Converted>* converted) {
    const int32_t columns = static_cast<int32_t>(types.size());
    if (columns == 0 || columns != static_cast<int32_t>(targets.size())) {
      GenFault(status_, std::string("SPGCE3: ") + what + ", out parameter mismatch");
      return false;
    }
    for (int32_t n = 0; n < columns && status_ >= 0; ++n) {
      const int32_t target = targets[static_cast<size_t>(n)];
      const int32_t tadt = SymbolType(rc_, target);
      const StorageSlot to = GenSymbolSlot(status_, rc_, gen_, target);
      if (status_ < 0 || tadt == 0) break;
      const int32_t code = types[static_cast<size_t>(n)].code;
      const int32_t length = types[static_cast<size_t>(n)].length;
      const int32_t scale = types[static_cast<size_t>(n)].scale;
      if (code == Word(rc_, tadt, attr::ADT_CODE) && length == Word(rc_, tadt, attr::ADT_LENGTH) &&
          scale == Word(rc_, tadt, attr::ADT_SCALE)) {
        OutputRows(to, code, outputs);
        continue;
      }
      if (code == 0 || code == tcode::UNDECIDED) {
        ReleaseConverted(*converted);
        converted->clear();
        GenFault(status_, std::string("SPGCE3: ") + what + ", out parameter mismatch");
        return false;
      }
      Converted c{target, 0, {}};
      SPBAT3(status_, rc_, 0, kAttrAdt, c.adt, 0);
      if (c.adt == 0) break;
      Word(rc_, c.adt, attr::ADT_CODE) = code;
      Word(rc_, c.adt, attr::ADT_LENGTH) = length;
      Word(rc_, c.adt, attr::ADT_SCALE) = scale;
      c.from = TakeWorkArea(status_, rc_, gen_, SPGSD2(rc_, c.adt), length);
      converted->push_back(c);
      OutputRows(c.from, code, outputs);
    }
    if (status_ < 0) {
      ReleaseConverted(*converted);
      converted->clear();
      return false;
    }
    return true;
  }

  // The INTO targets of a SELECT INTO (kept after its record), in the
  // order written, a row's fields each.
  std::vector<int32_t> IntoTargets(int32_t ads) {
    std::vector<int32_t> refs;
    for (int32_t a = Word(rc_, ads, attr::NEXT); a != 0; a = Word(rc_, a, attr::NEXT)) {
      if (Word(rc_, a, attr::TYPE) == kAttrAsy && Word(rc_, a, attr::ASY_KIND) == kRefTarget)
        refs.push_back(a);
    }
    std::sort(refs.begin(), refs.end(), [&](int32_t x, int32_t y) {
      return Word(rc_, x, attr::OWNER) < Word(rc_, y, attr::OWNER);
    });
    std::vector<int32_t> out;
    for (int32_t a : refs) {
      for (int32_t f : ScalarFields(Word(rc_, a, attr::ASY_SYMBOL))) out.push_back(f);
    }
    return out;
  }

  // SELECT ... INTO: the query runs as a cursor of its own (a call row of
  // type 1 on a CSDSTG of its own, opened so that it begins a transaction
  // where none runs), fetched once and, when that was not its last row,
  // once more: no row raises "02000" and leaves the targets as they were,
  // a second row "21000"; the cursor is closed on every road out, so that
  // a handler that goes on finds it closed. Byte 40 (ROW_COUNT) is 1 when
  // the targets took the row, else 0.
  void SelectInto(int32_t e) {
    const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
    if (ads == 0) return GenFault(status_, "SPGCE3: PTE_DML_SELECT_INTO, no statement record");
    std::vector<std::pair<int32_t, int32_t>> inputs, outputs;
    if (!StatementInputs(ads, &inputs)) return;
    std::vector<Converted> converted;
    if (!FetchOutputs(QueryColumns(ads), IntoTargets(ads), "PTE_DML_SELECT_INTO", &outputs,
                      &converted))
      return;
    const int32_t k = GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
    const int32_t row = status_ < 0 ? -1 : CallRow(interp::kCsdCursor, k, inputs, outputs);
    if (row < 0) return ReleaseConverted(converted);
    const int32_t begins = kOpenModeBegins;
    std::memcpy(StorageBytes(rc_, gen_, 4 * (k + kOpenModeWord)), &begins, 4);
    gen_.statements.emplace_back(row, ads);
    if (Word(rc_, ads, attr::ADS_FORM) != 0) return ConditionQuery(k, row, converted);
    const StorageSlot zero = GenConstant(status_, rc_, gen_, "0", kConstWord);
    const StorageSlot one = GenConstant(status_, rc_, gen_, "1", kConstWord);
    const StorageSlot two = GenConstant(status_, rc_, gen_, "2", kConstWord);
    const StorageSlot no_data = NoDataState();
    int32_t packed = 0;
    PackSqlstate("21000", &packed);
    const StorageSlot too_many =
        GenConstant(status_, rc_, gen_, std::to_string(packed), kConstWord);
    if (status_ < 0) return ReleaseConverted(converted);
    SPGCI3(status_, rc_, gen_, gop::OPN, {k});
    SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, zero.offset, 4});
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    // The cursor closed, ROW_COUNT 0 and the condition raised; a jump past the
    // row's assignment.
    auto close_raising = [&](const StorageSlot& state) {
      SPGCI3(status_, rc_, gen_, gop::CLO, {k});
      SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, zero.offset, 4});
      SPGCI3(status_, rc_, gen_, gop::SEE, {0, state.offset / 4});
      return GenJumpAhead(status_, rc_, gen_, gop::JMP, {0});
    };
    const ForwardJump found =
        GenJumpAhead(status_, rc_, gen_, gop::CBF, {1, kEndKindByte, two.offset, 4, 0});
    const ForwardJump none_end = close_raising(no_data);
    GenPatchHere(rc_, gen_, found);
    // A row that was its query's last needs no second fetch.
    const ForwardJump last =
        GenJumpAhead(status_, rc_, gen_, gop::CBT, {1, kEndKindByte, one.offset, 4, 0});
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    const ForwardJump single =
        GenJumpAhead(status_, rc_, gen_, gop::CBT, {1, kEndKindByte, two.offset, 4, 0});
    const ForwardJump many_end = close_raising(too_many);
    GenPatchHere(rc_, gen_, last);
    GenPatchHere(rc_, gen_, single);
    SPGCI3(status_, rc_, gen_, gop::CLO, {k});
    SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, one.offset, 4});
    AssignConverted(converted);
    GenPatchHere(rc_, gen_, none_end);
    GenPatchHere(rc_, gen_, many_end);
    ReleaseConverted(converted);
  }

  // A condition's one-row query (cursor storage k, call row `row`): its
  // row gives the condition's temporary its 1; none leaves it NULL and is
  // no condition of the routine's. The routine's row count is the last
  // statement's, as before the test.
  void ConditionQuery(int32_t k, int32_t row, std::vector<Converted>& converted) {
    const int32_t saved = GenReserve(status_, rc_, gen_, 4, kStorageBlock, kAlignWord);
    const StorageSlot two = GenConstant(status_, rc_, gen_, "2", kConstWord);
    if (status_ < 0) return ReleaseConverted(converted);
    SPGCI3(status_, rc_, gen_, gop::MVB, {4 * saved, kCallResultByte, 4});
    SPGCI3(status_, rc_, gen_, gop::OPN, {k});
    SPGCI3(status_, rc_, gen_, gop::CAL, {row});
    const ForwardJump none =
        GenJumpAhead(status_, rc_, gen_, gop::CBT, {1, kEndKindByte, two.offset, 4, 0});
    AssignConverted(converted);
    GenPatchHere(rc_, gen_, none);
    SPGCI3(status_, rc_, gen_, gop::CLO, {k});
    SPGCI3(status_, rc_, gen_, gop::MVB, {kCallResultByte, 4 * saved, 4});
    ReleaseConverted(converted);
  }

  // An UNDO handler's body rolls back to the savepoint its ATOMIC
  // compound statement set.
  void Undo() {
    const int32_t owner =
        gen_.current_compound == 0 ? 0 : Word(rc_, gen_.current_compound, ach::OWNER);
    auto csh = gen_.csh_of.find(owner);
    if (csh == gen_.csh_of.end()) return GenFault(status_, "SPGCE3: UNDO outside a handler");
    SPGCI3(status_, rc_, gen_, gop::RMK, {ProgramWord(rc_, gen_, csh->second + 5)});
  }

  void CompoundBegin(int32_t e) {
    const int32_t ach_attr = FindEntryAttribute(rc_, e, kAttrAch);
    if (ach_attr == 0) return GenFault(status_, "SPGCE3: Compound statement without ACH");
    const int32_t handler = Word(rc_, ach_attr, ach::HANDLER);
    if (handler < 0) return GenFault(status_, "SPGCE3: Unexpected ACH_HANDLER value");
    const int32_t id = Word(rc_, ach_attr, ach::ID);
    const int32_t owner = Word(rc_, ach_attr, ach::OWNER);
    int32_t owner_csh = -1;
    if (owner != 0) {
      auto found = gen_.csh_of.find(owner);
      if (found == gen_.csh_of.end()) return GenFault(status_, "SPGCE3: CSH owner not found");
      owner_csh = found->second;
    }
    const int32_t at = gen_.next_csh;
    if (gen_.csh_area < 0 || at + 6 > gen_.csh_end) {
      return GenFault(status_, "SPGCE3: More compound statements than counted");
    }
    const int32_t savepoint = Word(rc_, ach_attr, ach::SAVEPOINT);
    // A procedure with results runs its blocks as atomic ones.
    const int32_t atomic = savepoint == 0 && !gen_.result.columns.empty() ? -1 : savepoint;
    int32_t entry[6] = {id, handler == 0 ? 1 : 2, owner_csh, -1, 0, 0};
    if (savepoint != 0) {
      entry[5] = GenReserve(status_, rc_, gen_, 4, kStorageBlock, kAlignWord);
    }
    for (int k = 0; k < 6; ++k) ProgramWord(rc_, gen_, at + k) = entry[k];
    ProgramWord(rc_, gen_, at + 6) = -1;
    gen_.csh_of[id] = at;
    gen_.next_csh = at + 6;
    if (gen_.debug) gen_.debug_compounds.push_back(id);
    gen_.enclosing_compounds.push_back(gen_.current_compound);
    gen_.current_compound = ach_attr;
    SPGCI3(status_, rc_, gen_, gop::BCS, {gen_.compound_stack, id, atomic});
    if (savepoint != 0) SPGCI3(status_, rc_, gen_, gop::SMK, {entry[5]});
  }

  void CompoundEnd() {
    if (gen_.current_compound == 0) return GenFault(status_, "SPGCE3: Compound end mismatch");
    const int32_t id = Word(rc_, gen_.current_compound, ach::ID);
    ProgramWord(rc_, gen_, gen_.csh_of[id] + 4) = gen_.next;
    SPGCI3(status_, rc_, gen_, gop::ECS, {gen_.compound_stack});
    gen_.current_compound = gen_.enclosing_compounds.back();
    gen_.enclosing_compounds.pop_back();
  }

  int32_t& status_;
  const RoutineCompile& rc_;
  CodeGen& gen_;
};

}  // namespace

void SPGCE3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t entry) {
  StatementCode(status, rc, gen).Entry(entry);
}
