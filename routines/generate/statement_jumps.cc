// A routine body's labels, jumps and conditions: comparisons of values
// and rows, null tests, OVERLAPS, and conditions known when compiled.
#include "routines/generate/statement_code_internal.h"

namespace statement_code {

void StatementCode::Label(int32_t e) {
  const int32_t a = FindEntryAttribute(rc_, e, kAttrLabel);
  if (a == 0) return GenFault(status_, "SPGCE3: Label without APO");
  gen_.labels.emplace_back(Word(rc_, a, attr::VALUE), gen_.next);
}

void StatementCode::JumpTo(int32_t e, To to, const Comparison& c, std::vector<ForwardJump>* next,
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
void StatementCode::ComparePair(int32_t e, int32_t subcode, int32_t a, int32_t b, To holds,
                                To fails, std::vector<ForwardJump>* to_end) {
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
bool StatementCode::CountsBlanks(int32_t a, int32_t b) const {
  bool varying = false;
  for (int32_t code : {SymbolCodeOf(rc_, a), SymbolCodeOf(rc_, b)}) {
    if (code != tcode::CHAR && code != tcode::VARCHAR && code != tcode::NCHAR &&
        code != tcode::NVARCHAR)
      return false;
    varying = varying || code == tcode::NVARCHAR || code == tcode::VARCHAR;
  }
  return varying;
}

bool StatementCode::NationalPair(int32_t a, int32_t b) const {
  for (int32_t code : {SymbolCodeOf(rc_, a), SymbolCodeOf(rc_, b)})
    if (code == tcode::NCHAR || code == tcode::NVARCHAR) return true;
  return false;
}

// The value of `s` as national characters, counted: a fixed value's
// trailing blanks cut (TVU) in a varying form, unless it is a literal
// that keeps them (`literal_kept`); one that keeps them is counted by its
// whole length. Work areas taken go to `areas`.
StatementCode::CountedNational StatementCode::VaryingNational(int32_t s, bool literal_kept,
                                                              std::vector<StorageSlot>* areas) {
  const CountedNational w = CountedForm(s, literal_kept, areas);
  if (w.field < 0 && status_ >= 0) {
    return {w.value, GenIntegerConstant(status_, rc_, gen_, w.value.length),
            interp::LengthPrecision(w.value.length)};
  }
  return w;
}

StatementCode::CountedNational StatementCode::CountedForm(int32_t s, bool literal_kept,
                                                          std::vector<StorageSlot>* areas) {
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
    SPGCI3(
        status_, rc_, gen_, gop::TVU,
        {kTrimTrailing, 0, 0, blank.offset, blank.length, blank_field, w.offset, w.length, w.end});
  return counted(w);
}

// Blank padded, the less and the greater value decide; equal so, the
// lengths do (the shorter one is the less). A null value fails.
void StatementCode::ByLength(int32_t e, int32_t subcode, int32_t a, int32_t b, To holds, To fails,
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
    list->push_back(GenJumpAhead(status_, rc_, gen_, gop::CUT,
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
    const bool outcome =
        subcode == 6 || (is_less ? (subcode == 5 || subcode == 3) : (subcode == 4 || subcode == 2));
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
StatementCode::Comparison StatementCode::Compare(int32_t subcode, int32_t a, int32_t b,
                                                 bool on_true) {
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
void StatementCode::ConditionalJump(int32_t e, bool when_true) {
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
void StatementCode::Overlaps(int32_t e, int32_t condition, bool when_true, bool complemented) {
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
  for (const auto& [start, low, high] : {std::tuple{s1, a[0], a[1]}, std::tuple{s2, a[2], a[3]}}) {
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
  const Row rows[9] = {
      {4, 0, 2, false, false, 21, 21}, {5, 0, 3, true, true, 56, 0}, {5, 1, 3, true, true, 49, 0},
      {4, 2, 0, false, false, 21, 21}, {5, 2, 1, true, true, 35, 0}, {5, 3, 1, true, true, 28, 0},
      {1, 0, 2, false, false, 0, 21},  {6, 1, 3, true, true, 14, 0}, {1, 1, 3, false, true, 0, 0}};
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
void StatementCode::NotOverlapping(int32_t e, const int32_t a[4], int32_t length, bool when_true) {
  auto compare = [&](int32_t opcode, int32_t subcode, int32_t first, int32_t second, int32_t jump) {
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
void StatementCode::NullTest(int32_t e, int32_t subcode, std::vector<int32_t> fields,
                             bool when_true) {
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
void StatementCode::Decided(int32_t e, bool holds, bool when_true) {
  if (holds == when_true) SPGPG3(status_, rc_, gen_, e, gop::JMC, {0}, 1);
}

// Rows compare field by field. Equal rows: every pair equal; unequal
// rows: some pair unequal (a conjunction of the pairs' "<>" would call
// (1, 2) <> (1, 3) false). Unknown pairs decide nothing by themselves.
void StatementCode::RowComparison(int32_t e, int32_t subcode, std::vector<int32_t> left,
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

}  // namespace statement_code
