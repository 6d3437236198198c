// The rows the creation writes are the rows the dictionary's inserts write
// for the same values: idents, schemas, objects, privileges, table
// privileges and the id sequence, byte for byte, into catalog tables
// without any other rows.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/statement_functions.h"
#include "dict/tests/lookup_fixture.h"
#include "tools/hbcreate/database_rows.h"

namespace {

// Fixture whose catalog holds only the tables the dictionary's inserts below write; the same six
// numbers filter the comparison further down.
class CreationRowsTest : public CatalogRowsTest {
 protected:
  void SetUp() override {
    SetUpCatalog({11, 13, 14, 25, 27, 32});
    // A fatal failure while the catalog is set up ends SetUp before Protocol runs against it.
    if (HasFatalFailure()) return;
    Protocol(21);
  }
};

TEST_F(CreationRowsTest, TheCreationsRowsAreTheDictionarysInserts) {
  const std::string admin = "ADMIN";
  uint8_t scrambled[kPasswordBytes];
  // A known pattern (200, 201, 202, …) so the scrambled password compared in the ident rows is
  // recognisable.
  for (int32_t k = 0; k < kPasswordBytes; ++k) scrambled[k] = static_cast<uint8_t>(200 + k);
  std::vector<TableRows> rows;
  int32_t failed = 0;
  ASSERT_EQ(NewDatabaseRows(admin, scrambled, &rows, &failed), 0);
  // The ids the creation's rows took, so that each dictionary insert below writes the same ids and
  // its rows can match byte for byte.
  const NewDatabaseIds ids = NewDatabaseIdsTaken();

  ASSERT_EQ(BegWork(), 0);
  // pb[0] is the status each dictionary call reports; ok checks it and resets it to 0, so a
  // failure is charged to the call that made it and not to later ones.
  int32_t pb[2] = {0, usr_};
  auto ok = [&](const char* what) {
    EXPECT_EQ(pb[0], 0) << what;
    pb[0] = 0;
  };
  auto text = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  DDInsIdent(base_, pb, admin.data(), text(admin), ids.admin, 3, scrambled, kPasswordBytes);
  ok("admin");
  // Each group is inserted with kind 1 and no password, unlike the administrator's kind 3 with the
  // scrambled bytes.
  for (const auto& [name, id] : {std::pair<std::string, int32_t>{kAdminGroup, ids.admin_group},
                                 {kPublicGroup, ids.public_group}}) {
    DDInsIdent(base_, pb, name.data(), text(name), id, 1, nullptr, 0);
    ok(name.c_str());
  }
  for (int32_t id : {CATALOG_SCHEMA_ID, ids.admin_schema}) {
    DDInsSchema(base_, pb, id);
    ok("schema");
  }
  DDInsObject(base_, pb, CATALOG_SCHEMA_ID, 15, "", 0, CATALOG_SCHEMA, 6);
  ok("SYSTEM");
  for (int32_t k = 0; k < kCatalogOtherSchemaCount; ++k) {
    const CatalogSchema& o = kCatalogOtherSchemas[k];
    DDInsSchema(base_, pb, o.id);
    ok(o.name);
    DDInsObject(base_, pb, o.id, 15, "", 0, o.name, static_cast<int32_t>(std::strlen(o.name)));
    ok(o.name);
  }
  DDInsObject(base_, pb, ids.admin_schema, 15, "", 0, admin.data(), text(admin));
  ok("admin schema");
  for (const auto& [name, id] : {std::pair<std::string, int32_t>{admin, ids.admin},
                                 {kAdminGroup, ids.admin_group},
                                 {kPublicGroup, ids.public_group}}) {
    DDInsObject(base_, pb, id, 3, "", 0, name.data(), text(name));
    ok(name.c_str());
  }
  for (int32_t k = 0; k < kCatalogTableCount; ++k) {
    const CatalogTable& t = kCatalogTables[k];
    DDInsObject(base_, pb, t.number, 6, t.schema, static_cast<int32_t>(std::strlen(t.schema)),
                t.name, static_cast<int32_t>(std::strlen(t.name)));
    ok(t.name);
    DDInsTablePriv(base_, pb, t.number, 1, kPublicGroup, 6, "SYSTEM", 6, false, false);
    ok(t.name);
  }
  DDInsPrivilege(base_, pb, 4, ids.admin_group, false, admin.data(), text(admin), "SYSTEM", 6);
  ok("member");
  // Six system privileges go to the administrator group; with the membership row that makes the 7
  // privilege rows counted below.
  for (int32_t kind : {1, 2, 10, 11, 12, 13}) {
    DDInsPrivilege(base_, pb, kind, 0, true, kAdminGroup, text(kAdminGroup), "SYSTEM", 6);
    ok("system privilege");
  }
  DDInsSequence(base_, pb, CATALOG_ID_SEQUENCE, nullptr, 1, 1, 2147483647);
  ok("sequence");

  int32_t compared = 0;
  // Only the creation's rows in the six tables set up are compared; each is read back by its key,
  // so a row the creation wrote that the inserts did not fails ReadRecord.
  for (const TableRows& t : rows) {
    if (t.table != 11 && t.table != 13 && t.table != 14 && t.table != 25 && t.table != 27 &&
        t.table != 32)
      continue;
    for (const CatalogRecord& want : t.rows) {
      std::vector<uint8_t> got;
      ASSERT_EQ(ReadRecord(t.table, want, &got), 0) << t.table;
      std::vector<uint8_t> expected = want;
      if (t.table == 32) {
        // The creation's sequence has handed its ids out: its current
        // value and block end are the last one, a new sequence's NULL and 0.
        for (int32_t offset : {SEQUENCES_CURRENT_VALUE, SEQUENCES_BLOCK_END})
          std::memcpy(expected.data() + offset, got.data() + offset, 7);
      }
      EXPECT_EQ(got, expected) << "table " << t.table;
      ++compared;
    }
  }
  // 3 idents, 2 schemas (catalog and admin) plus 5 objects (SYSTEM, admin schema, administrator,
  // two groups), a schema and object per other schema, an object and table privilege per catalog
  // table, 7 privileges and 1 sequence.
  EXPECT_EQ(compared, 3 + 2 + 5 + 2 * kCatalogOtherSchemaCount + 2 * kCatalogTableCount + 7 + 1);
  ASSERT_EQ(EndWork(1), 0);
}

}  // namespace
