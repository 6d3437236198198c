// The test schema (fixture_schema.h) written once through the dictionary's
// inserts into the program's created and started database, and the fixture
// of the tests that read it: each test's sessions in dictionary work, as a
// compilation's are.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "catalog_gen.h"
#include "dict/row_image.h"
#include "dict/work_block.h"
#include "du/record_access_words.h"
#include "du/record_operations.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "server/testing/started_database.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_context.h"
#include "sql/front/tests/compile_test_support.h"
#include "sql/front/tests/fixture_schema.h"

// Rows of the catalog's tables written and read by record access for one
// session, in its open transaction; each table opened on first use and
// closed at the end.
class CatalogRows {
 public:
  CatalogRows(int32_t* base, int32_t usr) : base_(base), admin_(usr) {}
  ~CatalogRows() {
    for (auto& [table, r] : blocks_) {
      int32_t pb[2] = {0, admin_};
      int32_t close[CLB_WORDS] = {CLOSE_TABLE};
      DSCloseTableRefs(base_, pb, r.data(), close);
    }
  }
  int32_t Insert(int32_t table, const std::vector<uint8_t>& row) {
    std::vector<int32_t>* r = nullptr;
    if (const int32_t rc = Block(table, &r)) return rc;
    std::memcpy(r->data() + DUREC_RECORD, row.data(), row.size());
    (*r)[DUREC_STATUS] = 0;
    DSSetCursorOrder(base_, admin_, DSNextCursorOrder(base_, admin_));
    DUInsertRow(base_, r->data(), admin_);
    return (*r)[DUREC_STATUS];
  }
  // The row whose key the values give: 0, or 100 when there is none.
  int32_t Read(int32_t table, std::span<const CatalogValue> key) {
    const CatalogTable* t = CatalogFindTable(table);
    std::vector<uint8_t> record(static_cast<size_t>(t->record_length));
    const CatalogRow image{table, 0, static_cast<int32_t>(key.size())};
    if (const int32_t rc = DDRowImage(image, key, record)) return rc;
    std::vector<int32_t>* r = nullptr;
    if (const int32_t rc = Block(table, &r)) return rc;
    std::memcpy(r->data() + DUREC_RECORD, record.data(), record.size());
    (*r)[DUREC_STATUS] = 0;
    DSSetCursorOrder(base_, admin_, DSNextCursorOrder(base_, admin_));
    DUReadRowByKey(base_, r->data(), admin_);
    return (*r)[DUREC_STATUS];
  }

 private:
  int32_t Block(int32_t table, std::vector<int32_t>** out) {
    auto it = blocks_.find(table);
    if (it == blocks_.end()) {
      const CatalogTable* t = CatalogFindTable(table);
      std::vector<int32_t> r(static_cast<size_t>(DurecWords(t->record_length)), 0);
      r[DUREC_ACCESS_MODE] = 3;
      r[DUREC_TNAME] = table;
      r[DUREC_KEYLEN] = t->key_length;
      r[DUREC_RECLEN] = t->record_length;
      r[DUREC_TYPE] = 1;
      r[DUREC_LID] = 1;  // the catalog's databank
      int32_t pb[2] = {0, admin_};
      int32_t open[OPB_WORDS] = {OPEN_BASE};
      DSOpenTableDcb(base_, pb, r.data(), open);
      if (pb[0] != 0) return pb[0];
      it = blocks_.emplace(table, std::move(r)).first;
    }
    *out = &it->second;
    return 0;
  }

  int32_t* base_;
  int32_t admin_;
  std::map<int32_t, std::vector<int32_t>> blocks_;
};

// The schema as the program writes it once into the started database:
// owned by its administrator, EVE's part played by its user without
// privileges, ids from a block the dictionary hands out; the compiled tree
// of every check and of the view, and a tree of several pieces.
struct WrittenSchema {
  fixture::Schema schema;
  std::map<int32_t, std::string> printed;  // each stored tree as parsed
  int32_t long_tree = 0;
  std::string failure;
};

// The schema, written on the first call; its failure when it could not be.
const WrittenSchema& TheWrittenSchema(const StartedDatabase& db);

class SchemaFixture : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    const WrittenSchema& w = TheWrittenSchema(TheStartedDatabase());
    ASSERT_TRUE(w.failure.empty()) << w.failure;
    schema_ = &w.schema;
    printed_ = w.printed;
    long_tree_ = w.long_tree;
    // The lookups read in the sessions' transactions, as a compilation's do.
    for (int32_t usr : {admin_, user_}) {
      int32_t pb[2] = {0, usr};
      DDBegWork(base_, pb);
      ASSERT_EQ(pb[0], 0);
      working_.push_back(usr);
    }
  }
  void TearDown() override {
    for (int32_t usr : working_) {
      int32_t pb[2] = {1, usr};
      DDEndWork(base_, pb);
      EXPECT_EQ(pb[0], 0);
    }
  }
  int32_t ReadRow(int32_t table, std::span<const CatalogValue> key) {
    CatalogRows rows(base_, admin_);
    return rows.Read(table, key);
  }

  static SqlQualifiedName Name(const std::string& schema, const std::string& name) {
    SqlQualifiedName n;
    std::strcpy(n.schema, schema.c_str());
    std::strcpy(n.name, name.c_str());
    return n;
  }
  void Compiling(TestContext& tc, int32_t kind, int32_t session = 0) {
    qqwsnewblk(&tc.ctx);
    tc.ctx.statement_kind = kind;
    tc.ctx.session = session != 0 ? session : admin_;
  }

  const fixture::Schema* schema_ = nullptr;
  std::map<int32_t, std::string> printed_;
  int32_t long_tree_ = 0;
  std::vector<int32_t> working_;
};
