// SPGCE3: the code of one parse-tree entry of a routine body. The rewriting
// of conditions left a flat list: assignments (a value, NULL, or one
// operator over two values into a target), labels, jumps on one comparison
// or null test, compound statements, LEAVE and RETURN; an entry reads its
// operands from its own operand words.
#include "routines/entry_types.h"
#include "routines/generate/statement_code_internal.h"

namespace statement_code {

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
  if (type >= kPteClassOrigin &&
      type < kPteClassOrigin + static_cast<int32_t>(std::size(kTextItems))) {
    return {kTextItems[type - kPteClassOrigin], false};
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

void StatementCode::Entry(int32_t e) {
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
      {12, "PTE_NOT"},      {13, "PTE_AND"},           {14, "PTE_OR"},         {20, "PTE_NULL_IF"},
      {21, "PTE_COALESCE"}, {22, "PTE_SEARCHED_CASE"}, {23, "PTE_IN"},         {24, "PTE_NOT_IN"},
      {25, "PTE_BETWEEN"},  {26, "PTE_NOT_BETWEEN"},   {27, "PTE_SIMPLE_CASE"}};
  if (auto r = kRewritten.find(type); r != kRewritten.end()) {
    SPInternalMessage((std::string("SPGCE3: ") + r->second + ", should not occur").c_str());
    return;
  }
  if (type == kPteInsertDefault || type == kPteSystemUser || type == kPteCollate || type < 1 ||
      type > kPteTypeLast) {
    return GenFault(status_, "SPGCE3: Unexpected PTE entry, PTE=" + std::to_string(type));
  }
  GenFault(status_, "SPGCE3: the code of entry type " + std::to_string(type) + " is not built");
}

// An UNDO handler's body rolls back to the savepoint its ATOMIC
// compound statement set.
void StatementCode::Undo() {
  const int32_t owner =
      gen_.current_compound == 0 ? 0 : Word(rc_, gen_.current_compound, ach::OWNER);
  auto csh = gen_.csh_of.find(owner);
  if (csh == gen_.csh_of.end()) return GenFault(status_, "SPGCE3: UNDO outside a handler");
  SPGCI3(status_, rc_, gen_, gop::RMK, {ProgramWord(rc_, gen_, csh->second + 5)});
}

void StatementCode::CompoundBegin(int32_t e) {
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

void StatementCode::CompoundEnd() {
  if (gen_.current_compound == 0) return GenFault(status_, "SPGCE3: Compound end mismatch");
  const int32_t id = Word(rc_, gen_.current_compound, ach::ID);
  ProgramWord(rc_, gen_, gen_.csh_of[id] + 4) = gen_.next;
  SPGCI3(status_, rc_, gen_, gop::ECS, {gen_.compound_stack});
  gen_.current_compound = gen_.enclosing_compounds.back();
  gen_.enclosing_compounds.pop_back();
}

}  // namespace statement_code

using statement_code::StatementCode;

void SPGCE3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t entry) {
  StatementCode(status, rc, gen).Entry(entry);
}
