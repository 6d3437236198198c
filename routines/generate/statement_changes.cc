// A routine body's SIGNAL and RESIGNAL, and its embedded INSERT, UPDATE
// and DELETE.
#include "platform/sql_limits.h"
#include "routines/generate/statement_code_internal.h"

namespace statement_code {

// SIGNAL and RESIGNAL of a condition: its name for the diagnostics, then
// the raise of its SQLSTATE, or of a declared condition without one by
// the condition itself.
// A RESIGNAL (only a handler's body keeps one: outside a handler it was
// made a SIGNAL of '0K000') raises its condition again, adding it to the
// diagnostics of the one being handled; written alone it raises the
// handled condition itself.
void StatementCode::Signal(int32_t e) {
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
    name.length = static_cast<int32_t>(std::min<size_t>(text.size(), kSqlMaxNameBytes));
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
  const int32_t kind = first == 1 ? (again ? interp::kRaiseNameAgain : interp::kRaiseConditionName)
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
void StatementCode::DataChange(int32_t e) {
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

}  // namespace statement_code
