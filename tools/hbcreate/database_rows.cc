// The rows of a new database, each made into its record by DDRowImage from
// its non-null column values.
#include "tools/hbcreate/database_rows.h"

#include <cstring>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_gen.h"
#include "dict/kind_words.h"
#include "dict/row_image.h"
#include "platform/error_numbers.h"
#include "tools/hbcreate/databank_files.h"

namespace {

constexpr int32_t kSystemPrivileges[] = {1, 2, 10, 11, 12, 13};
constexpr int32_t kMemberPrivilege = 4;
constexpr int32_t kSelectPrivilege = 1;
constexpr int32_t kObjectTable = 6, kObjectIdent = 3, kObjectSchema = 15;
constexpr int32_t kGranteeUser = 3, kGranteeGroup = 1;
constexpr int32_t kSchemaCharacterSet = 135;  // as DDInsSchema stores it

// Copies the word DDWordOf gives for `number` out of `table`; the view starts empty, so a number
// whose word is not set there yields an empty string.
std::string Word(const DDWordTable& table, int32_t number) {
  std::string_view word;
  DDWordOf(table, number, &word);
  return std::string(word);
}

// Builds the rows of one table after another.
class Rows {
 public:
  // Collects one row's column values and turns them into a record on End; `out_` is the caller's
  // list, which this builder only appends to.
  explicit Rows(std::vector<TableRows>* out) : out_(out) {}

  // Opens a new group for `table`. Every End after it adds its row to that group, so Table must
  // come before the first row's End, because End uses `out_->back()`.
  Rows& Table(int32_t table) {
    out_->push_back({table, {}});
    return *this;
  }
  // The value is stored with kind 0 and no text pointer.
  Rows& Int(int32_t offset, int64_t value) {
    values_.push_back({offset, 0, value, nullptr});
    return *this;
  }
  // The deque keeps every string at a fixed address while more are appended, so the pointers
  // stored in `values_` still point at their text when End hands them to DDRowImage. The strings
  // are kept for the builder's whole life.
  Rows& Text(int32_t offset, std::string text) {
    texts_.push_back(std::move(text));
    values_.push_back({offset, 1, 0, texts_.back().c_str()});
    return *this;
  }
  // Ends the row; false when it does not fit its table.
  bool End() {
    // The record gets the table's `record_length` bytes and is filled by DDRowImage from the
    // collected values. It is appended even when the image fails, and `values_` is cleared either
    // way, so the next row starts with no values.
    TableRows& t = out_->back();
    CatalogRecord record(static_cast<size_t>(CatalogFindTable(t.table)->record_length));
    const bool ok = DDRowImage({t.table, 0, 0}, values_, record) == 0;
    values_.clear();
    t.rows.push_back(std::move(record));
    return ok;
  }
  std::vector<TableRows>* out() { return out_; }

 private:
  std::vector<TableRows>* out_;
  std::vector<CatalogValue> values_;
  std::deque<std::string> texts_;
};

// The generated rows of a list, grouped by table in their order.
bool Generated(const CatalogRow* rows, int32_t count, std::vector<TableRows>* out) {
  for (int32_t i = 0; i < count; ++i) {
    const CatalogRow& row = rows[i];
    if (out->empty() || out->back().table != row.table) out->push_back({row.table, {}});
    CatalogRecord record(static_cast<size_t>(CatalogFindTable(row.table)->record_length));
    if (DDRowImage(row, record) != 0) return false;
    out->back().rows.push_back(std::move(record));
  }
  return true;
}

}  // namespace

// Four consecutive ids starting at CATALOG_ID_SEQUENCE_START, so the sequence row below can record
// `ids.admin_schema` as already handed out.
NewDatabaseIds NewDatabaseIdsTaken() {
  const int32_t first = CATALOG_ID_SEQUENCE_START;
  return {first, first + 1, first + 2, first + 3};
}

// Clears `out`, then adds the generated self and seed rows and the hand-built tables in a fixed
// order. Returns 0, or ERR_INVALID_PARAMETER_VALUE with `*table` set to the first table whose rows
// did not fit.
int32_t NewDatabaseRows(const std::string& admin, const uint8_t scrambled[kPasswordBytes],
                        std::vector<TableRows>* out, int32_t* table) {
  out->clear();
  if (!Generated(kCatalogSelfRows, kCatalogSelfRowCount, out) ||
      !Generated(kCatalogSeedRows, kCatalogSeedRowCount, out)) {
    *table = out->empty() ? 0 : out->back().table;
    return ERR_INVALID_PARAMETER_VALUE;
  }
  const NewDatabaseIds ids = NewDatabaseIdsTaken();
  const std::string grantor(DD_GRANTOR_SYSTEM_STORED), yes(DD_YES), no(DD_NO);
  Rows r(out);
  bool ok = true;
  // Every hand-built table reports its failure through this, with that table's number.
  auto fail = [&](int32_t t) {
    *table = t;
    return ERR_INVALID_PARAMETER_VALUE;
  };

  r.Table(CAT_DATABANKS);
  // Each row is built before `&& ok` is tested, so all four rows are made even after one fails;
  // `ok` stays false once any has failed. Both the id and the logical id are the file's `lid`.
  for (const DatabankFile& f : kDatabankFiles)
    ok = r.Int(DATABANKS_DATABANK_ID, f.lid)
             .Int(DATABANKS_SEQUENCE_NO, 1)
             .Int(DATABANKS_LOGICAL_ID, f.lid)
             .Text(DATABANKS_DATABANK_NAME, f.name)
             .Text(DATABANKS_DATABANK_OWNER, grantor)
             .Text(DATABANKS_FILE_NAME, f.file)
             .Text(DATABANKS_DATABANK_TYPE, std::string(1, f.letter))
             .Text(DATABANKS_SECOND_FLAG, "N")
             .Text(DATABANKS_OFFLINE_FLAG, "N")
             .End() &&
         ok;
  if (!ok) return fail(CAT_DATABANKS);

  // The sequence's current value is the last id handed out.
  r.Table(CAT_SEQUENCES);
  if (!r.Int(SEQUENCES_SEQUENCE_ID, CATALOG_ID_SEQUENCE)
           .Int(SEQUENCES_INCREMENT, 1)
           .Int(SEQUENCES_CURRENT_VALUE, ids.admin_schema)
           .Int(SEQUENCES_MINIMUM_VALUE, 1)
           .Int(SEQUENCES_MAXIMUM_VALUE, 2147483647)
           .Text(SEQUENCES_CYCLE_OPTION, no)
           .Int(SEQUENCES_BLOCK_END, ids.admin_schema)
           .End())
    return fail(CAT_SEQUENCES);

  // Each row holds what the dictionary's insert of the same values writes
  // (DDInsIdent, DDInsSchema, DDInsObject, DDInsPrivilege, DDInsTablePriv,
  // DDInsSequence), so that both sort and read alike.
  r.Table(CAT_IDENTS);
  // The password is not one of the values here; it is written into the finished record below.
  ok = r.Int(IDENTS_IDENT_ID, ids.admin)
           .Text(IDENTS_IDENT_NAME, admin)
           .Text(IDENTS_IDENT_TYPE, Word(kDDGranteeWords, kGranteeUser))
           .Int(IDENTS_INT_176, 0)
           .End();
  // The row exists even when its image failed, but the patch is made only on success. It writes a
  // 0 byte and then the kPasswordBytes scrambled bytes, so the field must hold kPasswordBytes + 1
  // bytes from IDENTS_PASSWORD.
  if (ok) {
    // The password field holds the scrambled bytes as they are.
    uint8_t* field = out->back().rows.back().data() + IDENTS_PASSWORD;
    field[0] = 0;
    std::memcpy(field + 1, scrambled, kPasswordBytes);
  }
  // The two groups get their ids from the same NewDatabaseIds as the objects and privileges below,
  // so the rows agree.
  for (const auto& [name, id] : {std::pair<std::string, int32_t>{kAdminGroup, ids.admin_group},
                                 {kPublicGroup, ids.public_group}})
    ok = r.Int(IDENTS_IDENT_ID, id)
             .Text(IDENTS_IDENT_NAME, name)
             .Text(IDENTS_IDENT_TYPE, Word(kDDGranteeWords, kGranteeGroup))
             .Int(IDENTS_INT_176, 0)
             .End() &&
         ok;
  if (!ok) return fail(CAT_IDENTS);

  // The system's schemas and the administrator's, each a row here and an
  // object below.
  std::vector<std::pair<std::string, int32_t>> schemas = {{CATALOG_SCHEMA, CATALOG_SCHEMA_ID}};
  // The order is the catalog schema, the other system schemas and then the administrator's schema.
  // The same list yields both the schemata rows and the schema objects.
  for (int32_t i = 0; i < kCatalogOtherSchemaCount; ++i)
    schemas.emplace_back(kCatalogOtherSchemas[i].name, kCatalogOtherSchemas[i].id);
  schemas.emplace_back(admin, ids.admin_schema);
  r.Table(CAT_SCHEMATA);
  // A schemata row holds only the id and the character set; the schema's name lives in its object
  // row.
  for (const auto& [name, id] : schemas)
    ok = r.Int(SCHEMATA_SCHEMA_ID, id)
             .Int(SCHEMATA_DEFAULT_CHARACTER_SET_ID, kSchemaCharacterSet)
             .End() &&
         ok;
  if (!ok) return fail(CAT_SCHEMATA);

  r.Table(CAT_OBJECTS);
  const std::string schema_word = Word(kDDObjectWords, kObjectSchema);
  for (const auto& [name, id] : schemas)
    ok = r.Int(OBJECTS_OBJECT_ID, id)
             .Text(OBJECTS_OBJECT_NAME, name)
             .Text(OBJECTS_OBJECT_TYPE, schema_word)
             .End() &&
         ok;
  // One ident object each for the administrator and the two groups, with the same ids as their
  // ident rows.
  for (const auto& [name, id] : {std::pair<std::string, int32_t>{admin, ids.admin},
                                 {kAdminGroup, ids.admin_group},
                                 {kPublicGroup, ids.public_group}})
    ok = r.Int(OBJECTS_OBJECT_ID, id)
             .Text(OBJECTS_OBJECT_NAME, name)
             .Text(OBJECTS_OBJECT_TYPE, Word(kDDObjectWords, kObjectIdent))
             .End() &&
         ok;
  const std::string table_word = Word(kDDObjectWords, kObjectTable);
  // The object id of each catalog table is its table number, the same number the table-privilege
  // rows use.
  for (int32_t i = 0; i < kCatalogTableCount; ++i)
    ok = r.Int(OBJECTS_OBJECT_ID, kCatalogTables[i].number)
             .Text(OBJECTS_OBJECT_SCHEMA, kCatalogTables[i].schema)
             .Text(OBJECTS_OBJECT_NAME, kCatalogTables[i].name)
             .Text(OBJECTS_OBJECT_TYPE, table_word)
             .End() &&
         ok;
  if (!ok) return fail(CAT_OBJECTS);

  r.Table(CAT_PRIVILEGES);
  // Makes the administrator a member of the admin group: the privilege's object is the group's id,
  // and it is not grantable.
  ok = r.Int(PRIVILEGES_OBJECT_ID, ids.admin_group)
           .Text(PRIVILEGES_PRIVILEGE_TYPE, Word(kDDPrivKindWords, kMemberPrivilege))
           .Text(PRIVILEGES_GRANTEE, admin)
           .Text(PRIVILEGES_GRANTOR, grantor)
           .Text(PRIVILEGES_IS_GRANTABLE, no)
           .End();
  // One grantable row for each of the six kinds in kSystemPrivileges, all given to the admin group
  // with object id 0.
  for (int32_t kind : kSystemPrivileges)
    ok = r.Int(PRIVILEGES_OBJECT_ID, 0)
             .Text(PRIVILEGES_PRIVILEGE_TYPE, Word(kDDPrivKindWords, kind))
             .Text(PRIVILEGES_GRANTEE, kAdminGroup)
             .Text(PRIVILEGES_GRANTOR, grantor)
             .Text(PRIVILEGES_IS_GRANTABLE, yes)
             .End() &&
         ok;
  if (!ok) return fail(CAT_PRIVILEGES);

  r.Table(CAT_TABLE_PRIVILEGES);
  const std::string select = Word(kDDTablePrivWords, kSelectPrivilege);
  // PUBLIC gets the select privilege on every catalog table, not grantable.
  for (int32_t i = 0; i < kCatalogTableCount; ++i)
    ok = r.Int(TABLE_PRIVILEGES_TABLE_ID, kCatalogTables[i].number)
             .Text(TABLE_PRIVILEGES_PRIVILEGE_TYPE, select)
             .Text(TABLE_PRIVILEGES_GRANTEE, kPublicGroup)
             .Text(TABLE_PRIVILEGES_GRANTOR, grantor)
             .Text(TABLE_PRIVILEGES_IS_GRANTABLE, no)
             .Text(TABLE_PRIVILEGES_CHAR_290, no)
             .Text(TABLE_PRIVILEGES_CHAR_294, no)
             .End() &&
         ok;
  if (!ok) return fail(CAT_TABLE_PRIVILEGES);
  return 0;
}
