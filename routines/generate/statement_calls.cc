// A routine body's calls: CALL of a procedure (and of a result procedure
// for a client's block), a stored function's value, and the call status
// rows and inputs every call of a compiled statement names.
#include "routines/generate/statement_code_internal.h"

namespace statement_code {

// The called routine's parameters in order, and a function's result
// type (`result`, when asked): a routine of this text (the routine
// itself) by its own parameter symbols and declaration, any other as
// the dictionary describes it (type records of `scratch`, which the
// caller gives back).
bool StatementCode::CalledParameters(int32_t called, std::vector<CallParameter>* out,
                                     std::vector<int32_t>* scratch, int32_t* result) {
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
bool StatementCode::SameType(int32_t a, int32_t b) const {
  return a != 0 && b != 0 && Word(rc_, a, attr::ADT_CODE) == Word(rc_, b, attr::ADT_CODE) &&
         Word(rc_, a, attr::ADT_LENGTH) == Word(rc_, b, attr::ADT_LENGTH) &&
         Word(rc_, a, attr::ADT_SCALE) == Word(rc_, b, attr::ADT_SCALE);
}

// A work area holding a value of type `adt` (its storage bytes).
StorageSlot StatementCode::TypedArea(int32_t adt) {
  const int32_t bytes = SPGSD2(rc_, adt);
  StorageSlot slot = TakeWorkArea(status_, rc_, gen_, bytes, Word(rc_, adt, attr::ADT_LENGTH));
  slot.bytes = bytes;
  return slot;
}

// A literal argument as a constant of its own type, its type in a new
// record of `scratch`; false when the argument is no literal.
bool StatementCode::LiteralArgument(const CallArgument& a, std::vector<int32_t>* scratch,
                                    int32_t* adt, StorageSlot* slot) {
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
bool StatementCode::ComputedArgument(const CallArgument& a, const std::vector<int32_t>& refs,
                                     std::vector<int32_t>* scratch, int32_t* adt,
                                     StorageSlot* slot) {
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

bool StatementCode::PassArguments(const std::vector<CallParameter>& parameters,
                                  const std::vector<CallArgument>& arguments,
                                  const std::vector<int32_t>& refs, std::vector<int32_t>* scratch,
                                  PassedArguments* out) {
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
        StorageSlot rounded;
        const StorageSlot given =
            GenRoundedArgument(status_, rc_, gen_, p.adt, value_adt, value, &rounded);
        GenAssignArea(status_, rc_, gen_, p.adt, slot, true, value_adt, given);
        if (rounded.bytes > 0) GiveWorkArea(gen_, rounded);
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
int32_t StatementCode::CalledProcedure(int32_t ads) {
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
void StatementCode::Call(int32_t e) {
  ScratchRecords scratch(rc_);
  CallSite site;
  if (!ReadCallSite(e, &site, &scratch)) return;
  const auto& [ads, called, refs, parameters] = site;
  PassedArguments passed;
  if (!PassArguments(parameters, SPCallArguments(rc_, ads, refs), refs, &scratch.records, &passed))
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

// Reads the CALL of entry `e`, the parameters' scratch records kept in
// `scratch`; false when something is missing (a fault recorded for an
// entry without its statement record).
bool StatementCode::ReadCallSite(int32_t e, CallSite* site, ScratchRecords* scratch) {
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
void StatementCode::ResultCall(int32_t e) {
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
    if (c.code != Word(rc_, adt, attr::ADT_CODE) || c.length != Word(rc_, adt, attr::ADT_LENGTH) ||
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
  if (!PassArguments(parameters, SPCallArguments(rc_, ads, refs), refs, &scratch.records, &passed))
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
void StatementCode::FunctionCall(int32_t target, int32_t e) {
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
      StorageSlot rounded;
      const StorageSlot given =
          s == 0 ? value : GenRoundedArgument(status_, rc_, gen_, p.adt, sadt, value, &rounded);
      GenAssignArea(status_, rc_, gen_, p.adt, slot, true, s == 0 ? 0 : sadt, given);
      if (rounded.bytes > 0) GiveWorkArea(gen_, rounded);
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

StorageSlot StatementCode::NoDataState() {
  int32_t packed = 0;
  PackSqlstate("02000", &packed);
  return GenConstant(status_, rc_, gen_, std::to_string(packed), kConstWord);
}

// What a compiled statement reads, in the order of its program's inputs:
// the transition areas it names (OLD TABLE's, then NEW TABLE's), then
// the values its markers read, in the markers' order. (offset, bytes).
// `cursor` non-zero: the variables' values are those the cursor's OPEN
// copied (CursorInputCopies), not the variables' own.
bool StatementCode::StatementInputs(int32_t ads, std::vector<std::pair<int32_t, int32_t>>* inputs,
                                    int32_t cursor) {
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
const std::vector<CodeGen::CursorInput>* StatementCode::CursorInputCopies(int32_t cursor,
                                                                          int32_t ads) {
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
int32_t StatementCode::ParameterList(const std::vector<std::pair<int32_t, int32_t>>& rows) {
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

// One call row a domain, made at its first check: its query reads the
// check area and writes it back (the value the cast gives is the same).
const CodeGen::DomainCheck* StatementCode::DomainCheckCall(int32_t adt) {
  const int32_t domain = Word(rc_, adt, attr::ADT_DOMAIN);
  if (const auto known = gen_.domain_checks.find(domain); known != gen_.domain_checks.end())
    return &known->second;
  std::string type;
  if (!CastTypeTextOf(rc_, adt, &type)) {
    GenFault(status_, "SPGCE3: a domain's value of no type");
    return nullptr;
  }
  const int32_t q = SchemaQualifier(rc_, domain);
  const std::string named = (q == 0 ? std::string() : "\"" + SymbolName(rc_, q) + "\".") + "\"" +
                            SymbolName(rc_, domain) + "\"";
  int32_t ads = 0;
  const int32_t result = SPCompileQueryProgram(
      status_, rc_, "select cast(cast(?as " + type + ") as " + named + ") from " + kOneRowTable,
      &ads);
  if (status_ < 0) return nullptr;
  if (ads == 0) {
    GenFault(status_, "SPGCE3: a domain's check did not compile (" + std::to_string(result) + ")");
    return nullptr;
  }
  gen_.value_records.push_back(ads);
  CodeGen::DomainCheck check;
  const StorageSlot shape = GenValueShape(rc_, adt);
  check.area = TakeWorkArea(status_, rc_, gen_, shape.bytes, shape.length);
  check.area.bytes = shape.bytes;
  std::vector<std::pair<int32_t, int32_t>> outputs;
  OutputRows(check.area, Word(rc_, adt, attr::ADT_CODE), &outputs);
  check.storage = GenReserve(status_, rc_, gen_, kCallStorageBytes, kStorageBlock, kAlignWord);
  check.row = status_ < 0 ? -1
                          : CallRow(interp::kCsdCursor, check.storage,
                                    {{check.area.offset, check.area.bytes}}, outputs);
  if (check.row < 0) return nullptr;
  const int32_t begins = kOpenModeBegins;
  std::memcpy(StorageBytes(rc_, gen_, 4 * (check.storage + kOpenModeWord)), &begins, 4);
  gen_.statements.emplace_back(check.row, ads);
  return &gen_.domain_checks.emplace(domain, check).first->second;
}

void StatementCode::DomainCheck(int32_t adt, const StorageSlot& slot) {
  const CodeGen::DomainCheck* check = DomainCheckCall(adt);
  if (check == nullptr) return;
  if (slot.offset != check->area.offset)
    SPGCI3(status_, rc_, gen_, gop::MVB,
           {check->area.offset, slot.offset, std::min(slot.bytes, check->area.bytes)});
  SPGCI3(status_, rc_, gen_, gop::OPN, {check->storage});
  SPGCI3(status_, rc_, gen_, gop::CAL, {check->row});
  SPGCI3(status_, rc_, gen_, gop::CLO, {check->storage});
}

// The next call status descriptor row: its position, -1 on a fault.
int32_t StatementCode::CallRow(int32_t type, int32_t storage,
                               const std::vector<std::pair<int32_t, int32_t>>& inputs,
                               const std::vector<std::pair<int32_t, int32_t>>& outputs,
                               int32_t current) {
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

}  // namespace statement_code

void GenDomainCheck(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t adt,
                    const StorageSlot& slot) {
  if (status < 0 || adt == 0 || Word(rc, adt, attr::ADT_DOMAIN) == 0) return;
  statement_code::StatementCode(status, rc, gen).DomainCheck(adt, slot);
}

StorageSlot GenDomainCheckArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                               int32_t adt) {
  if (status < 0 || adt == 0 || Word(rc, adt, attr::ADT_DOMAIN) == 0) return {};
  const CodeGen::DomainCheck* check =
      statement_code::StatementCode(status, rc, gen).DomainCheckCall(adt);
  return check == nullptr ? StorageSlot{} : check->area;
}
