// The field list of a row type, made when its declaration closes: the
// fields written in it (ROW (a INT, b CHAR(3))), or the columns of a table
// (ROW AS t, ROW AS (t (a, b))), each a symbol with its own data type.
#include "routines/parse/row_types.h"

#include <cstring>
#include <string>
#include <vector>

#include "dict/dictionary_services.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/type_rules.h"
#include "routines/routine_store.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// The internal key column a table without a primary key carries: no
// column of the user's.
constexpr std::string_view kInternalKeyColumn = "ZAVOR_ROWID";

// Each field's declaration left a reference to it on the symbol being
// declared (the top of the open-block stack); those of the row's scope move
// to the type's field list, in the order written. Answers their number.
int32_t TakeDeclaredFields(const RoutineCompile& rc, int32_t adt, int32_t scope) {
  int32_t* blocks = DescStack(rc, rcd::OPEN_BLOCK_STACK);
  if (WordCount(rc, blocks) == 0) return 0;
  const int32_t owner = WordPeek(rc, blocks, 0);
  int32_t* link = &Word(rc, owner, sym::ATTRIBUTES);
  int32_t count = 0;
  while (*link != 0) {
    const int32_t a = *link;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    if (Word(rc, a, attr::TYPE) == kAttrAsy && s != 0 && Word(rc, s, sym::KIND) == kSymVariable &&
        Word(rc, s, sym::Q2) == scope) {
      *link = Word(rc, a, attr::NEXT);
      Word(rc, a, attr::NEXT) = 0;
      SPALE3(rc, &Word(rc, adt, attr::ADT_FIELDS), a);
      ++count;
      continue;
    }
    link = &Word(rc, a, attr::NEXT);
  }
  return count;
}

// A field symbol (outside the symbol table: only its row's field list
// holds it) of the column's name and type.
bool AddColumnField(int32_t& status, const RoutineCompile& rc, int32_t adt, int32_t owner,
                    int32_t scope, const TableColumn& c) {
  int32_t s = 0;
  SPCrtSym3(status, rc, s, reinterpret_cast<const uint8_t*>(c.name.data()), 0,
            static_cast<int32_t>(c.name.size()), Desc(rc, rcd::LIST_START), scope, kSymVariable, 1);
  if (s == 0) return false;
  int32_t type = 0;
  BuildAppend(status, rc, owner, &Word(rc, s, sym::ATTRIBUTES), kAttrAdt, c.code, &type);
  int32_t ref = 0;
  if (type != 0) {
    Word(rc, type, attr::ADT_LENGTH) = c.length;
    Word(rc, type, attr::ADT_SCALE) = c.scale;
    Word(rc, type, attr::ADT_ORIGIN) = kOriginCatalog;
    BuildAppend(status, rc, owner, &Word(rc, adt, attr::ADT_FIELDS), kAttrAsy, s, &ref);
  }
  if (ref == 0) {
    int32_t st = 0;
    SPFreeTree(st, rc, s, kWalkSymbol, kReleaseUnused, 0);
    return false;
  }
  return true;
}

// ROW AS t, ROW AS (t (a, b)): the construct's list names the table, then
// the columns chosen (none: every column of the table, in its order).
int32_t TakeColumnFields(int32_t& status, const RoutineCompile& rc, int32_t adt, int32_t scope) {
  int32_t table = 0;
  std::vector<int32_t> chosen;
  for (int32_t a = Desc(rc, rcd::CONSTRUCT_LIST); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t kind = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (kind == kSymTable && table == 0) table = s;
    if (kind == kSymColumn && table != 0) chosen.push_back(s);
  }
  if (table == 0) return 0;
  if (Word(rc, table, sym::Q1) == 0) {
    const int32_t found = SPResolveObj(rc, table, 0);
    if (found < 0) {
      status = found;
      return 0;
    }
  }
  // A table not found is reported where the declaration is checked.
  if (Word(rc, table, sym::Q1) <= 0) return 0;
  std::vector<TableColumn> columns;
  const int32_t described = SPDescribeColumns(rc, Word(rc, table, sym::Q1), &columns);
  if (described < 0) {
    status = described;
    return 0;
  }
  if (described != 0) return 0;
  const int32_t owner = Desc(rc, rcd::OFFSET);
  int32_t count = 0;
  auto add = [&](const TableColumn& c) {
    if (AddColumnField(status, rc, adt, owner, scope, c)) ++count;
  };
  if (chosen.empty()) {
    for (const TableColumn& c : columns) {
      if (c.name != kInternalKeyColumn && status >= 0) add(c);
    }
    return count;
  }
  for (int32_t s : chosen) {
    if (status < 0) break;
    const std::string name = SymbolName(rc, s);
    const TableColumn* found = nullptr;
    for (const TableColumn& c : columns) {
      if (c.name == name) found = &c;
    }
    if (found == nullptr) {
      SPDiagObjectName(rc, ERR_USING_COLUMN_MISSING_OPERAND, s);
      continue;
    }
    add(*found);
  }
  return count;
}

}  // namespace

void SPRowTypeFields(int32_t& status, const RoutineCompile& rc, int32_t adt, int32_t scope) {
  if (adt == 0) return;
  int32_t count = TakeDeclaredFields(rc, adt, scope);
  if (count == 0) count = TakeColumnFields(status, rc, adt, scope);
  Word(rc, adt, attr::ADT_LENGTH) = count;
}

int32_t RoutineDictionaryColumns(const RoutineCompile& rc, int32_t table_id,
                                 std::vector<TableColumn>* out) {
  const int32_t usr = Desc(rc, rcd::USER_BLOCK);
  RoutineLookupWork work(rc);
  if (work.status() != 0) return work.status();
  out->clear();
  // A table never has more columns than a word counts; the bound only
  // keeps a damaged catalog from holding the compile.
  constexpr int32_t kMostColumns = 32767;
  for (int32_t n = 1; n <= kMostColumns; ++n) {
    int32_t pb[2] = {0, usr};
    DDColumnRow row{};
    DDGetColumn(rc.base, pb, table_id, n, 0, nullptr, 0, &row, nullptr, 0);
    if (pb[0] > 0) break;
    if (pb[0] < 0) return pb[0];
    TableColumn c;
    c.name.assign(row.name, static_cast<size_t>(row.name_length));
    c.code = row.type;
    c.length = row.length;
    c.scale = row.scale;
    out->push_back(std::move(c));
  }
  return out->empty() ? 1 : 0;
}
