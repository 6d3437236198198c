// The check pass over INTO lists, cursors, FETCH and positioned changes.
#include "platform/error_numbers.h"
#include "routines/check/check_pass_internal.h"

namespace check_pass {

// The variables and parameters an attribute list names as targets.
std::vector<int32_t> Checker::Targets(int32_t list) const {
  std::vector<int32_t> refs;
  for (int32_t a = list; a != 0; a = W(a, attr::NEXT)) {
    if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefTarget) continue;
    const int32_t kind = Kind(W(a, attr::ASY_SYMBOL));
    if (kind == kSymParameter || kind == kSymVariable || kind == kSymVariable20) refs.push_back(a);
  }
  // In the order written: a SELECT INTO keeps its references after its
  // record last first (its x, y were matched with the columns as y, x).
  std::stable_sort(refs.begin(), refs.end(),
                   [&](int32_t x, int32_t y) { return W(x, attr::OWNER) < W(y, attr::OWNER); });
  std::vector<int32_t> out;
  for (int32_t a : refs) out.push_back(W(a, attr::ASY_SYMBOL));
  return out;
}

// The result columns of a compiled query (its description's count), -1
// when it has none (not compiled, or refused).
int32_t Checker::Columns(int32_t ads) const {
  const int32_t d = ads == 0 ? 0 : W(ads, attr::ADS_DESCRIPTION);
  return d <= 0 ? -1 : W(d, kDescHeaderWords + 3);
}

// The data type of result column `n` (from 0) of a compiled query, as
// its description gives it (the client's code, length, scale), in a
// scratch record; 0 when it has no type the routine language knows.
int32_t Checker::ColumnType(int32_t ads, int32_t n) {
  return DescribedType(W(ads, attr::ADS_DESCRIPTION), n);
}

// The same of column `n` of the description `d`.
int32_t Checker::DescribedType(int32_t d, int32_t n) {
  const int32_t at = kDescHeaderWords + kDescStatementWords + n * kDescRecordWords;
  const int32_t client = std::abs(W(d, at));
  const int32_t code = client >= 1 && client <= 41 ? SPDTT3(client, 1) : 0;
  if (code == 0 || code == tcode::UNDECIDED) return 0;
  int32_t adt = 0;
  SPBAT3(status_, rc_, 0, kAttrAdt, adt, 0);
  if (adt == 0) return 0;
  scratch_.push_back(adt);
  Word(rc_, adt, attr::ADT_CODE) = code;
  Word(rc_, adt, attr::ADT_LENGTH) = W(d, at + 1);
  Word(rc_, adt, attr::ADT_SCALE) = W(d, at + 2);
  Word(rc_, adt, attr::ADT_ORIGIN) = kOriginCatalog;
  return adt;
}

// The INTO list of a SELECT INTO or a FETCH against the columns of the
// query (its record `ads`), a row target counting its fields; when the
// counts agree, each column's type against its target's as an
// assignment into the target (a row target field by field).
void Checker::IntoList(const std::vector<int32_t>& targets, int32_t ads, bool cursor) {
  const int32_t columns = Columns(ads);
  if (columns < 0 || targets.empty()) return;
  int32_t count = 0;
  std::vector<int32_t> target_types;
  for (int32_t t : targets) {
    const int32_t adt = FindSymbolAttribute(rc_, t, kAttrAdt);
    const bool row = adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode;
    const int32_t fields = row ? RowFields(adt) : 1;
    // A row whose fields are not known here is not counted.
    if (fields == 0) return;
    if (row && targets.size() == 1 && fields != columns) {
      // The message names the SQL construct the row was matched against.
      Diag(ERR_ROW_TARGET_FIELDS_NOT_MATCH,
           SymbolName(rc_, t) + (cursor ? " cursor query" : " SELECT INTO query"));
      return;
    }
    count += fields;
    AppendTargetTypes(adt, row, &target_types);
  }
  if (columns > count) return Diag(cursor ? ERR_FETCH_MORE_COLUMNS : ERR_SELECT_INTO_MORE_COLUMNS);
  if (columns < count) return Diag(cursor ? ERR_FETCH_MORE_TARGETS : ERR_SELECT_INTO_MORE_TARGETS);
  for (int32_t n = 0; n < columns && n < static_cast<int32_t>(target_types.size()); ++n) {
    const int32_t target = target_types[static_cast<size_t>(n)];
    if (target == 0 || status_ < 0) continue;
    const int32_t code = W(target, attr::ADT_CODE);
    if (code <= 0 || code == tcode::NONE || code == tcode::UNDECIDED || code == tcode::FROM_CONTEXT)
      continue;
    const int32_t column = ColumnType(ads, n);
    if (column == 0) continue;
    int32_t refused = 0;
    SPOperatorResult(rc_, refused, 0, target, kPtePair, column);
    if (refused < 0) Diag(refused);
  }
}

// A condition over a query is asked by a one-row query selecting 1 into
// the condition's temporary: an INTEGER, NULL when the condition is not
// true.
void Checker::ConditionResult(int32_t ads) {
  for (int32_t a = W(ads, attr::NEXT); a != 0; a = W(a, attr::NEXT)) {
    if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefTarget) continue;
    const int32_t s = W(a, attr::ASY_SYMBOL);
    if (Kind(s) != kSymTemporary) continue;
    const int32_t one = Scratch(tcode::INTEGER);
    if (one == 0) return;
    Word(rc_, one, attr::ADT_LENGTH) = 10;
    Given(s, one);
  }
}

// The values a row holds, nested rows by their fields.
int32_t Checker::RowFields(int32_t adt) const {
  RowFieldIterator fields(rc_, adt);
  RowFieldIterator::Field f;
  int32_t n = 0;
  while (fields.Next(f)) {
    if (f.adt == 0 || W(f.adt, attr::ADT_CODE) != kRowTypeCode) ++n;
  }
  return n;
}

// The types of the values a target takes: its own, or a row's fields
// (nested rows by their fields).
void Checker::AppendTargetTypes(int32_t adt, bool row, std::vector<int32_t>* types) const {
  if (!row) {
    types->push_back(adt);
    return;
  }
  RowFieldIterator it(rc_, adt);
  RowFieldIterator::Field f;
  while (it.Next(f)) {
    if (f.adt == 0 || W(f.adt, attr::ADT_CODE) != kRowTypeCode) types->push_back(f.adt);
  }
}

// The query a cursor is declared for: its record, 0 for none (a cursor
// over a call).
int32_t Checker::CursorQuery(int32_t cursor) const {
  const int32_t list = FindSymbolAttribute(rc_, cursor, kAttrStatementList);
  for (int32_t e = list == 0 ? 0 : W(list, attr::VALUE); e != 0; e = W(e, pte::NEXT)) {
    if (W(e, pte::TYPE) == kPteSelect) return FindEntryAttribute(rc_, e, kAttrAds);
  }
  return 0;
}

// The names of the columns an attribute list keeps for the cursor rules.
std::vector<std::string> Checker::UpdateColumns(int32_t list) const {
  std::vector<std::string> out;
  for (int32_t a = list; a != 0; a = W(a, attr::NEXT)) {
    if (W(a, attr::TYPE) == kAttrAsy && W(a, attr::ASY_KIND) == kRefUpdateColumn)
      out.push_back(SymbolName(rc_, W(a, attr::ASY_SYMBOL)));
  }
  return out;
}

// UPDATE and DELETE CURRENT: the cursor must let its rows be changed,
// through its own table, and an UPDATE set only the columns it names.
void Checker::Positioned(int32_t e, bool update) {
  const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
  if (ads == 0) return;
  std::vector<int32_t> cursors = References(W(ads, attr::NEXT), kSymCursor);
  if (cursors.empty()) return;
  const int32_t cursor = cursors.front();
  const int32_t ca = FindSymbolAttribute(rc_, cursor, kAttrCursor);
  if (ca == 0) return;
  if (W(ca, 4) == 2) return Diag(ERR_CURSOR_NOT_UPDATABLE, SymbolName(rc_, cursor));
  if (W(ca, 6) == 1) return Diag(ERR_CURSOR_READ_ONLY, SymbolName(rc_, cursor));
  const int32_t query = CursorQuery(cursor);
  const int32_t table = W(ads, attr::ADS_TABLE);
  const int32_t cursor_table = query == 0 ? 0 : W(query, attr::ADS_TABLE);
  if (table > 0 && cursor_table > 0 && table != cursor_table) {
    return Diag(ERR_UPDATE_DELETE_CURRENT_ANOTHER, update ? "UPDATE CURRENT" : "DELETE CURRENT");
  }
  if (!update || W(ca, 6) != 3 || query == 0) return;
  const std::vector<std::string> allowed = UpdateColumns(W(query, attr::NEXT));
  for (const std::string& column : UpdateColumns(W(ads, attr::NEXT))) {
    if (std::find(allowed.begin(), allowed.end(), column) == allowed.end()) {
      Diag(ERR_UPDATE_CURRENT_COLUMN_NOT_CURSOR, column);
    }
  }
}

// SPSFS3: the cursor a FETCH names and its orientation.
void Checker::Fetch(int32_t e) {
  std::vector<int32_t> cursors = References(W(e, pte::ATTRIBUTES), kSymCursor);
  if (cursors.empty()) {
    SPInternalMessage("ASY mismatch SPSFS3");
    Diag(ERR_POSITIVE_ANSWER_ROUTINE_COMPILER);
    return;
  }
  int32_t cursor = cursors.front();
  int32_t ca = FindSymbolAttribute(rc_, cursor, kAttrCursor);
  int32_t orientation = FindEntryAttribute(rc_, e, kAttrFetch);
  if (ca != 0 && Access() < W(ca, 10)) Diag(ERR_STATEMENT_CALL_NEEDS_MORE, "reads SQL data");
  if (orientation != 0 && W(orientation, attr::VALUE) != 1 && ca != 0 && W(ca, attr::VALUE) == 0) {
    Diag(ERR_FETCH_ORIENTATION_OTHER_NEXT, SymbolName(rc_, cursor));
  }
  // ABSOLUTE and RELATIVE take an integer position.
  const int32_t how = orientation == 0 ? 1 : W(orientation, attr::VALUE);
  if (how == 5 || how == 6) {
    for (int32_t a = W(e, pte::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefValue) continue;
      const int32_t adt = SymbolTypeOf(W(a, attr::ASY_SYMBOL));
      const int32_t code = adt == 0 ? 0 : W(adt, attr::ADT_CODE);
      if (code != 0 && code != tcode::INT_P && code != tcode::INTEGER)
        Diag(ERR_ABSOLUTE_RELATIVE_VALUE_NOT_INTEGER, SymbolName(rc_, cursor));
      break;
    }
  }
  const int32_t query = CursorQuery(cursor);
  if (query != 0 || ca == 0 || W(ca, 4) != 2) {
    IntoList(Targets(W(e, pte::ATTRIBUTES)), query, true);
    return;
  }
  // A cursor over a call: the targets against the procedure's result
  // columns, by count, then each column's type as a value given to its
  // target.
  int32_t count = 0;
  std::vector<int32_t> target_types;
  for (int32_t t : Targets(W(e, pte::ATTRIBUTES))) {
    const int32_t adt = FindSymbolAttribute(rc_, t, kAttrAdt);
    const bool row = adt != 0 && W(adt, attr::ADT_CODE) == kRowTypeCode;
    const int32_t fields = row ? RowFields(adt) : 1;
    if (fields == 0) return;
    count += fields;
    AppendTargetTypes(adt, row, &target_types);
  }
  const int32_t called = CalledByCursor(cursor);
  // Not found: refused where it was read (a module's name at its end).
  if (called != 0 && W(called, sym::Q1) == -2) return;
  // A routine of this text (the routine itself, another of its module):
  // its own result columns. The cursor's count was taken at its
  // declaration, before a routine the module declares after it had
  // declared any.
  const bool in_text = DeclaredInText(rc_, called);
  std::vector<int32_t> own_columns;
  for (int32_t a = in_text ? W(called, sym::ATTRIBUTES) : 0; a != 0; a = W(a, attr::NEXT)) {
    if (W(a, attr::TYPE) == kAttrAdt) own_columns.push_back(a);
  }
  const int32_t columns = in_text ? static_cast<int32_t>(own_columns.size()) : W(ca, 8);
  if (columns > count) return Diag(ERR_FETCH_MORE_COLUMNS);
  if (columns < count) return Diag(ERR_FETCH_MORE_TARGETS);
  if (in_text) {
    for (size_t n = 0; n < own_columns.size() && n < target_types.size(); ++n)
      ColumnToTarget(target_types[n], own_columns[n]);
    return;
  }
  if (called == 0 || called == Desc(rc_, rcd::ROUTINE_SYMBOL) || W(called, sym::Q1) <= 0) return;
  CalledRoutine d;
  const int32_t found = SPDescribeRoutine(rc_, W(called, sym::Q1), false, &d);
  if (found < 0) status_ = found;
  if (found != 0) return;
  for (size_t n = 0; n < d.result_columns.size() && n < target_types.size(); ++n) {
    const CalledParameter& c = d.result_columns[n];
    if (target_types[n] == 0 || c.code <= 0 || status_ < 0) continue;
    const int32_t column = Scratch(c.code);
    if (column == 0) return;
    Word(rc_, column, attr::ADT_LENGTH) = c.length;
    Word(rc_, column, attr::ADT_SCALE) = c.scale;
    ColumnToTarget(target_types[n], column);
  }
}

// A result column's type (`column`, an ADT) given to a FETCH target's
// (`target`) as a value: what the assignment refuses.
void Checker::ColumnToTarget(int32_t target, int32_t column) {
  if (target == 0 || column == 0 || W(column, attr::ADT_CODE) <= 0 || status_ < 0) return;
  const int32_t code = W(target, attr::ADT_CODE);
  if (code <= 0 || code == tcode::NONE || code == tcode::UNDECIDED || code == tcode::FROM_CONTEXT)
    return;
  int32_t refused = 0;
  SPOperatorResult(rc_, refused, 0, target, kPtePair, column);
  if (refused < 0) Diag(refused);
}

// The procedure a cursor over a call calls.
int32_t Checker::CalledByCursor(int32_t cursor) const {
  const int32_t list = FindSymbolAttribute(rc_, cursor, kAttrStatementList);
  for (int32_t e = list == 0 ? 0 : W(list, attr::VALUE); e != 0; e = W(e, pte::NEXT)) {
    const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
    for (int32_t a = ads == 0 ? 0 : W(ads, attr::NEXT); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) == kAttrAsy && Kind(W(a, attr::ASY_SYMBOL)) == kSymProcedure)
        return W(a, attr::ASY_SYMBOL);
    }
  }
  return 0;
}

// SELECT INTO, FETCH and the positioned changes; false for another
// family's entry.
bool Checker::CursorEntry(int32_t e, int32_t type) {
  switch (type) {
    case kPteSelectInto: {
      if (Access() < kReadsSqlData) Diag(ERR_SELECT_ROUTINE_WITHOUT_READS, "A SELECT INTO");
      if (Deterministic()) Diag(ERR_DETERMINISTIC_ROUTINE_READS_DATA);
      const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
      if (ads != 0 && W(ads, attr::ADS_FORM) != 0) {
        ConditionResult(ads);
      } else if (ads != 0) {
        IntoList(Targets(W(ads, attr::NEXT)), ads, false);
      }
      break;
    }
    case kPteUpdateCurrent:
    case kPteDeleteCurrent:
      if (Access() < kModifiesSqlData) {
        Diag(ERR_DATA_CHANGE_ROUTINE_WITHOUT_MODIFIES,
             type == kPteUpdateCurrent ? "UPDATE CURRENT" : "DELETE CURRENT");
      } else {
        Positioned(e, type == kPteUpdateCurrent);
        if (BeforeTrigger())
          Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, type == kPteUpdateCurrent
                                                     ? "An update current statement"
                                                     : "A delete current statement");
      }
      break;
    case kPteFetch:
      Fetch(e);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace check_pass
