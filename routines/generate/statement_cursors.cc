// A routine body's cursors: OPEN, CLOSE, FETCH (of a query, a scrollable
// query or a result procedure) and SELECT INTO.
#include "platform/sql_limits.h"
#include "routines/generate/statement_code_internal.h"

namespace statement_code {

// --- Cursors ---------------------------------------------------------
// The cursor an OPEN, FETCH or CLOSE names.
int32_t StatementCode::CursorOf(int32_t e) {
  const int32_t ref = FindReferenceToKind(rc_, Word(rc_, e, pte::ATTRIBUTES), kSymCursor);
  return ref == 0 ? 0 : Word(rc_, ref, attr::ASY_SYMBOL);
}

// Its CSDSTG: 32 bytes, then its name, on first use (storage word offset).
int32_t StatementCode::CursorStorage(int32_t cursor, int32_t* name_length) {
  const std::string name = SymbolName(rc_, cursor);
  *name_length = static_cast<int32_t>(std::min<size_t>(name.size(), kSqlMaxNameBytes));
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
int32_t StatementCode::CursorQueryList(int32_t cursor) {
  const int32_t list = FindSymbolAttribute(rc_, cursor, kAttrStatementList);
  return list == 0 ? 0 : Word(rc_, list, attr::VALUE);
}

int32_t StatementCode::CursorAttribute(int32_t e, const char* what) {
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
void StatementCode::Open(int32_t e) {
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

void StatementCode::Close(int32_t e) {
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
void StatementCode::Fetch(int32_t e) {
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
std::vector<int32_t> StatementCode::FetchTargets(int32_t e) {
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

std::vector<int32_t> StatementCode::ScalarFields(int32_t symbol) {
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
void StatementCode::OutputRows(const StorageSlot& to, int32_t code,
                               std::vector<std::pair<int32_t, int32_t>>* rows) {
  const int32_t value = ValueRowBytes(code, to.length, to.bytes);
  rows->emplace_back(to.offset, value);
  if (to.bytes > value) rows->emplace_back(to.offset + value, to.bytes - value);
}

bool StatementCode::Scrollable(int32_t cursor) {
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
void StatementCode::CursorFetch(int32_t q) {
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
      scroll ? TakeWorkArea(status_, rc_, gen_, kRowNumberBytes, kRowNumberDigits) : StorageSlot{};
  if (scroll) inputs.emplace_back(number.offset, kRowNumberBytes);
  if (status_ < 0 || !StatementInputs(ads, &inputs, cursor)) return;
  std::vector<Converted> converted;
  if (!FetchOutputs(QueryColumns(ads), FetchTargets(fetch), "PTE_DML_SELECT", &outputs, &converted))
    return;
  auto release = [&] {
    ReleaseConverted(converted);
    if (scroll) GiveWorkArea(gen_, number);
  };
  const int32_t row =
      status_ < 0
          ? -1
          : CallRow(scroll ? interp::kCsdScrollableCursor : interp::kCsdCursor, k, inputs, outputs);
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
void StatementCode::CursorCallFetch(int32_t q) {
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
  if (PassArguments(parameters, SPCallArguments(rc_, ads, refs), refs, &scratch.records, &passed) &&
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

void StatementCode::ReleaseConverted(std::vector<Converted>& converted) {
  for (Converted& c : converted) SPDAT3(rc_, c.adt);
}

void StatementCode::AssignConverted(const std::vector<Converted>& converted) {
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
void StatementCode::ScrollFetch(int32_t fetch, int32_t k, int32_t name_length, int32_t row,
                                const StorageSlot& number,
                                const std::vector<Converted>& converted) {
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
  if (positioned) null_position = GenJumpAhead(status_, rc_, gen_, gop::TVT, {1, value.offset, 0});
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
int32_t StatementCode::FindReferenceToKindOf(int32_t e, int32_t kind) {
  for (int32_t a = Word(rc_, e, pte::ATTRIBUTES); a != 0; a = Word(rc_, a, attr::NEXT)) {
    if (Word(rc_, a, attr::TYPE) == kAttrAsy && Word(rc_, a, attr::ASY_KIND) == kind)
      return Word(rc_, a, attr::ASY_SYMBOL);
  }
  return 0;
}

// The result columns' types of a compiled query (its description), in
// the routine compiler's codes (0: a client code it has none for);
// empty without a description.
std::vector<CalledParameter> StatementCode::QueryColumns(int32_t ads) {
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
bool StatementCode::FetchOutputs(const std::vector<CalledParameter>& types,
                                 const std::vector<int32_t>& targets, const char* what,
                                 std::vector<std::pair<int32_t, int32_t>>* outputs,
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
    // A target whose type a domain names takes the row through its check.
    if (code == Word(rc_, tadt, attr::ADT_CODE) && length == Word(rc_, tadt, attr::ADT_LENGTH) &&
        scale == Word(rc_, tadt, attr::ADT_SCALE) && Word(rc_, tadt, attr::ADT_DOMAIN) == 0) {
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
std::vector<int32_t> StatementCode::IntoTargets(int32_t ads) {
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
void StatementCode::SelectInto(int32_t e) {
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
  const StorageSlot too_many = GenConstant(status_, rc_, gen_, std::to_string(packed), kConstWord);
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
void StatementCode::ConditionQuery(int32_t k, int32_t row, std::vector<Converted>& converted) {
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

}  // namespace statement_code
