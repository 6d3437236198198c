// CREATE INDEX: its columns checked against the statement, then in one
// dictionary transaction DDCreIndex: the schema, the table, each column, the
// index's object, constraint and key rows, and the databank kernel's index
// built from the table's rows (its entries the index's columns and the
// table's key), a unique index refused when two rows share its values.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/alter_rows.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/stored_statements.h"
#include "ddl/tree_reader.h"
#include "ddl/type_codes.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dk/background_threads.h"
#include "dk/index_create.h"
#include "dk/request.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "du/record_operations.h"
#include "du/tables.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl::TreeReader;

constexpr int32_t kConstraintIndex = 2, kConstraintIndexUnique = 4;

// Node words of CREATE INDEX (kind 2).
constexpr int32_t IXN_NAME = 3, IXN_TABLE = 4, IXN_UNIQUE = 5, IXN_COLUMNS = 6;
// A sort item's words as the index's column: the value, its ordering (1
// DESC), its collation's name.
constexpr int32_t IXC_VALUE = 0, IXC_ORDERING = 1, IXC_COLLATE = 3;

struct IndexColumn {
  std::string name;
  const int32_t* at = nullptr;
  bool descending = false;
  // A collation written for the column: its schema (may be empty), its
  // name and both as written.
  std::string collation_schema, collation, collation_shown;
};

struct IndexStatement {
  std::string schema, name, table_schema, table;
  const int32_t* at = nullptr;
  bool unique = false;
  std::vector<IndexColumn> columns;
};

// The statuses of DDCreIndex the executor maps.
enum : int32_t {
  kIndexExists = 1,
  kCreateIndexNoTable = 2,
  kCreateIndexNoColumn = 3,
  kCreateIndexKeyTooLong = 4,
  kCreateIndexTooManyColumns = 5,
  kCreateIndexDuplicateValues = 6,
  kNotBaseTable = 7,
  kCreateIndexOtherSchema = 8,
  kNotOwnSchema = 9,
  kLargeObject = 10,
  kCollationMisfit = 11,
  kNoCollation = 12,
};

// Work of one run kept for the mapping of a status.
struct IndexWork {
  std::vector<size_t> missing;  // the columns of status 3, in the index's order
  size_t collation_at = 0;      // the column of status 11 or 12
  std::string schema;           // the table's schema as found
};

// The index's storage form by its columns and the table's key.
StorageForm IndexForm(const std::vector<DDColumnRow>& rows, int32_t entry, int32_t table_key) {
  std::vector<int32_t> lengths;
  bool national = false;
  for (const DDColumnRow& row : rows) {
    lengths.push_back(row.byte_length);
    national = national || IsNationalType(row.type);
  }
  lengths.push_back(table_key);
  return ChooseStorage(true, entry, lengths, national);
}

IndexStatement ReadIndex(SqlCompileCtx* ctx, int32_t node) {
  TreeReader r(ctx, "QRT: qrcrind");
  const int32_t* n = r.Record(node, IXN_COLUMNS + 1);
  IndexStatement s;
  s.at = &n[STN_LINE];
  QualifiedName q;
  r.Record(n[IXN_NAME], 4);
  qqnamget(ctx, n[IXN_NAME], &q);
  s.name = q.name[0];
  s.schema = q.name[1];
  r.Record(n[IXN_TABLE], 4);
  qqnamget(ctx, n[IXN_TABLE], &q);
  s.table = q.name[0];
  s.table_schema = q.name[1];
  s.unique = n[IXN_UNIQUE] != 0;
  r.ForEach(n[IXN_COLUMNS], [&](int32_t item) {
    const int32_t* i = r.Record(item, 6);
    IndexColumn c;
    const ddl::NodeName name = ddl::ReadName(r, r.Expr(i[IXC_VALUE])[EXN_OPERAND1]);
    c.name = name.name;
    c.at = &r.Expr(i[IXC_VALUE])[1];
    c.descending = i[IXC_ORDERING] == 1;
    if (i[IXC_COLLATE] != 0) {
      QualifiedName cq;
      r.Record(i[IXC_COLLATE], 4);
      qqnamget(ctx, i[IXC_COLLATE], &cq);
      c.collation = cq.name[0];
      c.collation_schema = cq.name[1];
      c.collation_shown =
          c.collation_schema.empty() ? c.collation : c.collation_schema + "." + c.collation;
    }
    s.columns.push_back(c);
  });
  return s;
}

class CreateIndex {
 public:
  // `in_schema`: inside CREATE SCHEMA, whose tables are new in its work.
  CreateIndex(int32_t* base, int32_t usr, bool in_schema, const IndexStatement& s)
      : in_schema_(in_schema), s_(s), base_(base), usr_(usr) {}
  int32_t Run(IndexWork* w);

 private:
  // The collation a column names: of its schema, else the index's, else
  // INFORMATION_SCHEMA's; its id into *id, or kNoCollation.
  int32_t FindCollation(const IndexColumn& column, const std::string& schema, int32_t* id) {
    auto find = [&](const std::string& in) {
      int32_t pb[2] = {0, usr_};
      DDSelObject(base_, pb, in.data(), Len(in), column.collation.data(), Len(column.collation),
                  kObjectKindCollation, id);
      return pb[0];
    };
    int32_t st = find(column.collation_schema.empty() ? schema : column.collation_schema);
    if (st == 1 && column.collation_schema.empty()) st = find("INFORMATION_SCHEMA");
    if (st < 0) return st;
    return st == 0 ? 0 : kNoCollation;
  }

  bool in_schema_;
  const IndexStatement& s_;
  int32_t* base_;
  int32_t usr_;
};

int32_t CreateIndex::Run(IndexWork* w) {
  *w = IndexWork{};
  // The schema: the table's (written, or the current one).
  char schema[kSqlMaxNameBytes + 1] = {};
  int32_t length = std::min<int32_t>(Len(s_.table_schema), kSqlMaxNameBytes);
  std::memcpy(schema, s_.table_schema.data(), static_cast<size_t>(length));
  int32_t c[2] = {0, usr_};
  DDChkSchema(base_, c, schema, &length);
  if (c[0] < 0) return c[0];
  const std::string table_schema(schema, static_cast<size_t>(length));
  w->schema = table_schema;
  if (!s_.schema.empty() && s_.schema != table_schema) return kCreateIndexOtherSchema;
  if (c[0] == 1 && !s_.table_schema.empty()) return kNotOwnSchema;
  if (s_.columns.size() > static_cast<size_t>(kSqlMaxKeyColumns)) return kCreateIndexTooManyColumns;
  int32_t id = 0;
  if (int32_t st = NewKernelIds(base_, usr_, 1, &id); st != 0) return st;
  DDTableAttr a{};
  DDTableName tn;
  tn.schema = table_schema.data();
  tn.schema_length = Len(table_schema);
  tn.name = s_.table.data();
  tn.name_length = Len(s_.table);
  int32_t t[2] = {0, usr_};
  DDCmpTableAttr(base_, t, tn, false, &a);
  if (t[0] < 0) return t[0];
  if (t[0] > 0) return kCreateIndexNoTable;
  if (a.kind != 1) return kNotBaseTable;
  // The entry: the index's columns, then the table's key.
  std::vector<int32_t> parts;  // the index's columns: offset, length, flag
  std::vector<DDColumnRow> rows;
  std::vector<int32_t> collations;  // each column's, 0 for none
  int32_t entry = a.key_length;
  for (size_t k = 0; k < s_.columns.size(); ++k) {
    DDColumnRow row{};
    int32_t g[2] = {0, usr_};
    const std::string& name = s_.columns[k].name;
    DDGetColumn(base_, g, a.id, 0, 0, name.data(), Len(name), &row, nullptr, 0);
    if (g[0] < 0) return g[0];
    if (g[0] > 0) {
      // Every column the table lacks is named, not only the first.
      for (size_t j = k; j < s_.columns.size(); ++j) {
        const std::string& other = s_.columns[j].name;
        int32_t m[2] = {0, usr_};
        DDColumnRow there{};
        if (j > k) DDGetColumn(base_, m, a.id, 0, 0, other.data(), Len(other), &there, nullptr, 0);
        if (m[0] < 0) return m[0];
        if (j == k || m[0] > 0) w->missing.push_back(j);
      }
      return kCreateIndexNoColumn;
    }
    if (row.type >= 31 && row.type <= 33) return kLargeObject;
    // A collation orders the index's entries by its weights: the kernel
    // takes its id as the key part's marker (negated: descending).
    int32_t collation = 0;
    if (!s_.columns[k].collation.empty()) {
      w->collation_at = k;
      const int32_t st = FindCollation(s_.columns[k], table_schema, &collation);
      if (st != 0) return st;
      if (!IsCharacterType(row.type)) return kCollationMisfit;
    }
    collations.push_back(collation);
    entry += row.byte_length;
    parts.insert(parts.end(),
                 {row.offset, row.byte_length, KeyPartMarker(collation, s_.columns[k].descending)});
    rows.push_back(row);
  }
  if (entry > DSGetKernelSetting(1)) return kCreateIndexKeyTooLong;
  int32_t found[2] = {0, usr_}, existing = 0;
  DDSelObject(base_, found, table_schema.data(), Len(table_schema), s_.name.data(), Len(s_.name),
              kObjectIndex, &existing);
  if (found[0] == 0) return kIndexExists;
  if (found[0] < 0) return found[0];
  c[0] = 0;
  DdlInsObject(base_, c, id, kObjectIndex, table_schema, s_.name);
  if (c[0] != 0) return c[0] == 2 ? kIndexExists : c[0];
  const int32_t kind = s_.unique ? kConstraintIndexUnique : kConstraintIndex;
  c[0] = 0;
  DDInsConstraint(base_, c, id, kind, a.id, entry, static_cast<int32_t>(rows.size()), entry, 0,
                  a.databank_id);
  if (c[0] != 0) return c[0];
  for (size_t k = 0; k < rows.size(); ++k) {
    c[0] = 0;
    const std::string& name = s_.columns[k].name;
    DDInsKey(base_, c, id, a.id, static_cast<int32_t>(k) + 1, name.data(), Len(name), kind,
             s_.columns[k].descending ? -1 : 1, rows[k].number);
    if (c[0] != 0) return c[0];
    if (collations[k] == 0) continue;
    // The key row has no place for it: the type usage row of the index's
    // column keeps it (the table's description reads it from there), and
    // the object usage row is what a drop of the collation finds.
    DDInsTypeUse(base_, c, kObjectKindCollation, collations[k], id, name.data(), Len(name));
    if (c[0] == 2) c[0] = 0;
    if (c[0] != 0) return c[0];
    DDInsObjUsage(base_, c, id, kObjectIndex, collations[k], kObjectKindCollation);
    if (c[0] == 2) c[0] = 0;
    if (c[0] != 0) return c[0];
  }
  // Inside CREATE SCHEMA the table is new in this work, its kernel table
  // a record the commit makes: the index is one too, as empty as its table.
  const StorageForm form = IndexForm(rows, entry, a.key_length);
  if (in_schema_)
    return DDPhysOpenTable(base_, usr_, a.databank_id, id, form.kind, form.mode, entry, entry);
  const int32_t built =
      IndexTableRows(base_, usr_, a.id, a.databank_id, a.key_length, a.record_length, id,
                     s_.unique ? kIndexMarkUnique : kIndexMarkPlain, form, entry, parts);
  return built == ERR_DUPLICATE_VALUE_UNIQUE_INDEX ? kCreateIndexDuplicateValues : built;
}

}  // namespace

int32_t IndexColumnMarker(int32_t* base, int32_t usr, int32_t index, const char* column,
                          int32_t column_length, bool descending, int32_t* marker) {
  int32_t pb[2] = {0, usr}, collation = 0;
  DDGetIndexCollation(base, pb, index, column, column_length, &collation);
  if (pb[0] < 0) return pb[0];
  *marker = KeyPartMarker(pb[0] == 0 ? collation : 0, descending);
  return 0;
}

int32_t IndexTableRows(int32_t* base, int32_t usr, int32_t table, int32_t lid, int32_t key_length,
                       int32_t record_length, int32_t index, int32_t mark, StorageForm form,
                       int32_t entry, std::vector<int32_t> parts) {
  // A table a statement holds open keeps the indexes it was opened with,
  // and one opened before the index commits would write rows the index
  // lacks: the table opens for nobody until the work ends. The index is
  // built from the table's own records: rows committed just before must
  // be there (else a unique index was refused over rows just deleted, or
  // built over equal values just inserted), and a change not yet
  // committed keeps the table in use.
  int32_t opened = 0;
  if (int32_t rc = OpenTableAlone(base, usr, lid, table, key_length, record_length, &opened);
      rc != 0)
    return rc == ERR_TABLE_LOCKED ? ERR_TABLE_LOCKED : rc;
  // The commit builds the index on this open entry of the table: it stays
  // open until the session's transaction has ended either way.
  auto close = [opened, table] { CloseKernelTable(opened, table); };
  OnDefinitionRollback(usr, close);
  OnDefinitionCommit(usr, [close] {
    AwaitAppliedCommits();
    close();
  });
  parts.insert(parts.end(), {0, key_length, 0});
  return DDPhysIndexOnTable(base, usr, {lid, opened, table, key_length, record_length}, index, form,
                            entry, parts, mark);
}

void ExecuteCreateIndex(SqlCompileCtx* ctx, int32_t node) {
  const IndexStatement stmt = ReadIndex(ctx, node);
  for (size_t k = 0; k < stmt.columns.size(); ++k)
    for (size_t j = 0; j < k; ++j)
      if (stmt.columns[j].name == stmt.columns[k].name)
        qcerrec(ctx, stmt.columns[k].at, "QRT", ERR_COLUMN_NAMED_TWICE, kSevSqlError, nullptr);
  if (ctx->highest_severity >= kSevSqlError) return;
  CreateIndex run(DefinitionBase(), ctx->session, ctx->schema_flag != 0, stmt);
  IndexWork work;
  auto index_name = [&] { return work.schema + "." + stmt.name; };
  auto table_name = [&] { return work.schema + "." + stmt.table; };
  auto error = [&](const int32_t* at, int32_t code, const std::string& params = "") {
    qcerrec(ctx, at, "QRT", code, kSevSqlError, params.empty() ? nullptr : params.c_str());
    return true;
  };
  RunDefinition(
      ctx, node, [&] { return run.Run(&work); },
      [&](int32_t status) {
        switch (status) {
          case kIndexExists:
            return error(stmt.at, ERR_INDEX_EXISTS, ParamItem('L', index_name()));
          case kCreateIndexNoTable:
            return error(stmt.at, ERR_TABLE_DOES_NOT_EXIST, ParamItem('A', table_name()));
          case kCreateIndexNoColumn:
            for (size_t k : work.missing)
              error(stmt.columns[k].at, ERR_COLUMN_NOT_EXIST, ParamItem('E', stmt.columns[k].name));
            return true;
          case kCreateIndexKeyTooLong:
            return error(stmt.at, ERR_KEY_TOO_LONG);
          case kCreateIndexTooManyColumns:
            return error(stmt.at, ERR_TOO_MANY, ParamItem('N', "CREATE INDEX"));
          case kCreateIndexDuplicateValues:
            return error(stmt.at, ERR_UNIQUE_INDEX_OVER_DUPLICATES);
          case kNotBaseTable:
            return error(stmt.at, ERR_NO_CONSTRAINTS, ParamItem('A', table_name()));
          case kCreateIndexOtherSchema:
            return error(stmt.at, ERR_INDEX_SCHEMA_DIFFERS);
          case kNotOwnSchema:
            return error(stmt.at, ERR_PREPARED_OBJECT_ANSWERED_3,
                         ParamItem('I', stmt.table_schema));
          case kLargeObject:
            return error(stmt.at, ERR_LOB_KEY);
          case kCollationMisfit:
            return error(stmt.columns[work.collation_at].at, ERR_COLLATE_ORDERING_ITEM_NOT_TYPE);
          case kNoCollation:
            return error(stmt.columns[work.collation_at].at, ERR_COLLATION_DOES_NOT_EXIST,
                         ParamItem('O', stmt.columns[work.collation_at].collation_shown));
        }
        return false;
      },
      [&](int32_t status) {
        // A table others hold open is the kernel's refusal to the user.
        if (status != ERR_TABLE_LOCKED) return false;
        return error(stmt.at, status, ParamItem('A', table_name()));
      });
}

int32_t Level2CreateIndex(int32_t* base, int32_t usr, const std::string& table,
                          const std::string& index, const std::vector<std::string>& columns) {
  IndexStatement stmt;
  stmt.name = index;
  stmt.table = table;
  for (const std::string& name : columns) {
    for (const IndexColumn& c : stmt.columns)
      if (c.name == name) return kCreateIndexNoColumn;
    IndexColumn column;
    column.name = name;
    stmt.columns.push_back(column);
  }
  CreateIndex run(base, usr, false, stmt);
  IndexWork work;
  int32_t where = 0;
  return DdlRunDefinitionWork(
      base, usr, [&] { return run.Run(&work); }, &where);
}
