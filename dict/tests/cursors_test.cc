// The definition statements' cursors: privileges held, objects of a name,
// the keys and uses of a column, dependents with their check texts gone, a
// databank's rows dropped with everything of it; the view usage insert.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dict/compiler_lookups.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/tests/lookup_fixture.h"
#include "platform/sql_limits.h"

namespace {

// Fixture that adds a cursor walker and a table-privilege insert to the lookup fixture.
class CursorsTest : public LookupTest {
 protected:
  // Every row of a walk: `step` runs one call with pb and appends what it
  // got; the walk's last status must be 1.
  template <typename Step>
  int32_t Walk(int32_t mode, Step step) {
    // The first call carries mode in pb's first word and every later call carries 0, so mode
    // chooses how the walk opens. rows counts the calls that answered 0.
    int32_t pb[2] = {mode, usr_}, rows = 0;
    for (;; pb[0] = 0, pb[1] = usr_, ++rows) {
      step(pb);
      // Stopping once more than 50 rows have come keeps a walk that never ends from hanging the
      // test. The check below then fails, because the status is still 0.
      if (pb[0] != 0 || rows > 50) break;
    }
    EXPECT_EQ(pb[0], 1);
    return rows;
  }
  // Every grant written here has ADAM as grantor. grantable becomes the G mark the walks below
  // report.
  void TablePriv(int32_t table, int32_t privilege, const std::string& grantee, bool grantable) {
    int32_t pb[2] = {0, usr_};
    DDInsTablePriv(base_, pb, table, privilege, grantee.data(),
                   static_cast<int32_t>(grantee.size()), "ADAM", 4, grantable, false);
    ASSERT_EQ(pb[0], 0);
  }
};

TEST_F(CursorsTest, TablePrivilegesHeldByAGrantee) {
  ASSERT_EQ(BegWork(), 0);
  TablePriv(960, 1, "EVE", true);
  TablePriv(960, 4, "EVE", false);
  TablePriv(961, 2, "EVE", false);
  TablePriv(960, 3, "PUBLIC", false);
  TablePriv(960, 5, "CAIN", false);
  auto held = [&](int32_t table, bool with_public) {
    std::vector<std::string> got;
    Walk(1, [&](int32_t* pb) {
      int32_t privilege = 0, grantable = 0;
      DDCurTablePrivs(base_, pb, "EVE", 3, table, with_public, &privilege, &grantable);
      if (pb[0] == 0) got.push_back(std::to_string(privilege) + (grantable ? "G" : ""));
    });
    return got;
  };
  // Without PUBLIC, EVE holds 1 (grantable) and 4 on table 960. CAIN's 5 and PUBLIC's 3 are left
  // out.
  EXPECT_EQ(held(960, false), (std::vector<std::string>{"1G", "4"}));
  EXPECT_EQ(held(960, true), (std::vector<std::string>{"1G", "4", "3"}));
  // Table id 0 walks EVE's grants on every table, adding 2 on 961, still without PUBLIC.
  EXPECT_EQ(held(0, false), (std::vector<std::string>{"1G", "4", "2"}));
  int32_t pb[2] = {1, usr_}, privilege = 0, grantable = 0;
  // An empty grantee is rejected with the parameter error on the opening call.
  DDCurTablePrivs(base_, pb, "", 0, 0, false, &privilege, &grantable);
  EXPECT_EQ(pb[0], ERR_INVALID_PARAMETER_VALUE);
  ASSERT_EQ(EndWork(1), 0);
}

TEST_F(CursorsTest, ObjectsOfANameInEverySchema) {
  ASSERT_EQ(BegWork(), 0);
  ASSERT_EQ(InsObject(970, 6, "ADAM", "T"), 0);
  ASSERT_EQ(InsObject(971, 14, "EVE", "T"), 0);
  ASSERT_EQ(InsObject(972, 6, "EVE", "U"), 0);
  std::vector<std::string> got;
  Walk(1, [&](int32_t* pb) {
    DDObjectText o{};
    // Name T matches 970 in ADAM and 971 in EVE, whatever their kinds. 972 is named U and is not
    // returned.
    DDCurObjText(base_, pb, "T", 1, &o);
    if (pb[0] == 0)
      got.push_back(std::to_string(o.id) + std::string(o.schema, o.schema_length) + ":" +
                    std::to_string(o.kind));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"970ADAM:6", "971EVE:14"}));
  ASSERT_EQ(EndWork(1), 0);
}

TEST_F(CursorsTest, TheKeysAndUsesOfAColumn) {
  ASSERT_EQ(BegWork(), 0);
  struct Key {
    int32_t id, kind;
    std::vector<std::string> columns;
  } keys[] = {{980, 1, {"A"}}, {981, 2, {"B", "A"}}, {982, 5, {"B"}}};
  for (const Key& k : keys) {
    int32_t pb[2] = {0, usr_};
    DDInsConstraint(base_, pb, k.id, k.kind, 975, 0, 1, 0, 0, 0);
    ASSERT_EQ(pb[0], 0);
    for (size_t n = 0; n < k.columns.size(); ++n) {
      DDInsKey(base_, pb, k.id, 975, static_cast<int32_t>(n + 1), k.columns[n].data(), 1, k.kind, 1,
               static_cast<int32_t>(n + 1));
      ASSERT_EQ(pb[0], 0);
    }
  }
  // A privilege-usage row of view 990 on column A of table 975. The column walk reports it with
  // kind 0 beside the keys.
  const CatalogValue use[] = {{PRIVILEGE_USAGE_OBJECT_ID, 0, 990, nullptr},
                              {PRIVILEGE_USAGE_OBJECT_NAME, 1, 0, "A"},
                              {PRIVILEGE_USAGE_TABLE_ID, 0, 975, nullptr},
                              {PRIVILEGE_USAGE_OBJECT_TYPE, 1, 0, "VIEW"},
                              {PRIVILEGE_USAGE_PRIVILEGE_TYPE, 1, 0, "SELECT"}};
  ASSERT_EQ(InsertValues(39, use), 0);
  auto of = [&](const std::string& column) {
    std::vector<std::string> got;
    Walk(1, [&](int32_t* pb) {
      int32_t id = 0, kind = -1;
      DDCurTableKeyKinds(base_, pb, 975, column.data(), 1, &id, &kind);
      if (pb[0] == 0) got.push_back(std::to_string(id) + ":" + std::to_string(kind));
    });
    return got;
  };
  // Column A yields both keys on it plus the view's use. Column C has neither and gives an empty
  // walk.
  EXPECT_EQ(of("A"), (std::vector<std::string>{"980:1", "981:2", "990:0"}));
  EXPECT_EQ(of("B"), (std::vector<std::string>{"981:2", "982:5"}));
  EXPECT_TRUE(of("C").empty());
  ASSERT_EQ(EndWork(1), 0);
}

// The objects using an object lose their compiled trees (number 59, a
// piece beyond 2400 bytes and the header) and keep their texts (number 0),
// so that each can be compiled again and its tree stored anew.
TEST_F(CursorsTest, DependentsLoseTheirTreesAndKeepTheirTexts) {
  ASSERT_EQ(BegWork(), 0);
  const std::vector<uint8_t> text(30, 'T'), tree(2500, 7);
  // 1001 and 1002 use 1000, and 1003 uses 999. Each user gets a 30-byte text and a 2500-byte tree.
  for (auto [user, used] : {std::pair{1001, 1000}, {1002, 1000}, {1003, 999}}) {
    int32_t pb[2] = {0, usr_};
    DDInsObjUsage(base_, pb, user, 7, used, 6);
    ASSERT_EQ(pb[0], 0);
    DDStoreDefinition(base_, pb, user, 0, DD_DEFINITION_TEXT, text.data(), 30);
    ASSERT_EQ(pb[0], 0);
    DDStoreDefinition(base_, pb, user, 0, DD_DEFINITION_TREE, tree.data(), 2500);
    ASSERT_EQ(pb[0], 0);
  }
  // The length of definition `number` of `user`, -1 when it is not stored.
  auto stored = [&](int32_t user, int32_t number) {
    int32_t pb[2] = {0, usr_}, total = 0;
    DDCmpDefinitionInfo(base_, pb, user, number, &total);
    return pb[0] == 0 ? total : -1;
  };
  std::vector<int32_t> got;
  // Mode 1 with object 1000 yields its dependents and drops their trees as it goes.
  Walk(1, [&](int32_t* pb) {
    int32_t dependent = 0;
    DDCurDeps(base_, pb, 1000, &dependent);
    if (pb[0] == 0) got.push_back(dependent);
  });
  EXPECT_EQ(got, (std::vector<int32_t>{1001, 1002}));
  // After the walk, each dependent's tree reads -1 while its text keeps its 30 bytes, and a new
  // 100-byte tree can then be stored.
  for (int32_t user : {1001, 1002}) {
    EXPECT_EQ(stored(user, DD_DEFINITION_TREE), -1) << user;
    EXPECT_EQ(stored(user, DD_DEFINITION_TEXT), 30) << user;
    // Its tree is stored again.
    int32_t pb[2] = {0, usr_};
    DDStoreDefinition(base_, pb, user, 0, DD_DEFINITION_TREE, tree.data(), 100);
    EXPECT_EQ(pb[0], 0) << user;
    EXPECT_EQ(stored(user, DD_DEFINITION_TREE), 100) << user;
  }
  // 1003 uses 999, not 1000, so its tree is untouched by the first walk.
  EXPECT_EQ(stored(1003, DD_DEFINITION_TREE), 2500);
  got.clear();
  // Mode 2 with object 0 walks every usage row, three here, and drops 1003's tree as well.
  Walk(2, [&](int32_t* pb) {
    int32_t dependent = 0;
    DDCurDeps(base_, pb, 0, &dependent);
    if (pb[0] == 0) got.push_back(dependent);
  });
  EXPECT_EQ(got.size(), 3u) << "every usage row";
  EXPECT_EQ(stored(1003, DD_DEFINITION_TREE), -1);
  EXPECT_EQ(stored(1003, DD_DEFINITION_TEXT), 30);
  ASSERT_EQ(EndWork(1), 0);
}

TEST_F(CursorsTest, ADatabanksRowsDroppedWithEverythingOfIt) {
  ASSERT_EQ(BegWork(), 0);
  // Two databanks, each with a databank row, an object row of kind 1, a BACKUP privilege and a
  // file row, so dropping one can be checked against the other.
  for (int32_t id : {1100, 1101}) {
    const std::string name = "DB" + std::to_string(id);
    int32_t pb[2] = {0, usr_};
    DDInsDatabank(base_, pb, id, id, name.data(), 6, "S", 1, "f.dbf", 5, 1, true);
    ASSERT_EQ(pb[0], 0);
    ASSERT_EQ(InsObject(id, 1, "ADAM", name), 0);
    const CatalogValue privilege[] = {{PRIVILEGES_OBJECT_ID, 0, id, nullptr},
                                      {PRIVILEGES_PRIVILEGE_TYPE, 1, 0, "BACKUP"},
                                      {PRIVILEGES_GRANTEE, 1, 0, "EVE"},
                                      {PRIVILEGES_GRANTOR, 1, 0, "ADAM"}};
    ASSERT_EQ(InsertValues(27, privilege), 0);
    DDDbfileRow f{};
    f.name = name.data();
    f.name_length = 6;
    f.date = "20261211";
    f.time = "051500";
    f.code = "BK";
    f.user = "ADAM";
    f.user_length = 4;
    f.text = "copy";
    f.text_length = 4;
    f.sequence = 1;
    DDInsDbfile(base_, pb, f);
    ASSERT_EQ(pb[0], 0);
  }
  // A second databank row for 1100, with sequence 2, so the drop must yield two rows for 1100.
  const CatalogValue second[] = {{DATABANKS_DATABANK_ID, 0, 1100, nullptr},
                                 {DATABANKS_SEQUENCE_NO, 0, 2, nullptr},
                                 {DATABANKS_LOGICAL_ID, 0, 1100, nullptr},
                                 {DATABANKS_DATABANK_NAME, 1, 0, "DB1100"}};
  ASSERT_EQ(InsertValues(15, second), 0);
  // Returns one letter per catalog, O, D or P, when the object, the sequence-1 databank row or the
  // privilege row is found, and - when it is not.
  auto there = [&](int32_t id) {
    std::vector<uint8_t> row;
    std::string s;
    const CatalogValue object[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
    s += ReadRow(11, object, &row) == 0 ? "O" : "-";
    const CatalogValue databank[] = {{DATABANKS_DATABANK_ID, 0, id, nullptr},
                                     {DATABANKS_SEQUENCE_NO, 0, 1, nullptr},
                                     {DATABANKS_LOGICAL_ID, 0, id, nullptr}};
    s += ReadRow(15, databank, &row) == 0 ? "D" : "-";
    const CatalogValue privilege[] = {{PRIVILEGES_OBJECT_ID, 0, id, nullptr},
                                      {PRIVILEGES_PRIVILEGE_TYPE, 1, 0, "BACKUP"},
                                      {PRIVILEGES_GRANTEE, 1, 0, "EVE"},
                                      {PRIVILEGES_GRANTOR, 1, 0, "ADAM"}};
    s += ReadRow(27, privilege, &row) == 0 ? "P" : "-";
    return s;
  };
  ASSERT_EQ(there(1100), "ODP");
  std::vector<std::string> got;
  Walk(1, [&](int32_t* pb) {
    DDDroppedDatabankRow r{};
    // Drops by name. Each call yields one databank row, flagged Y for sequence 1 and N for
    // sequence 2, and the object, privilege and file rows go with them.
    DDDelDatabankRows(base_, pb, 0, "DB1100", 6, &r);
    if (pb[0] == 0)
      got.push_back(std::to_string(r.id) + ":" + std::to_string(r.number) + (r.flag ? "Y" : "N"));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"1100:1Y", "1100:2N"}));
  EXPECT_EQ(there(1100), "---");
  EXPECT_EQ(there(1101), "ODP");
  auto file = [&](const char* name) {
    std::vector<uint8_t> row;
    // The file row is keyed by name, sequence, code, the date string and the time, with the time
    // "051500" held as the integer 51500.
    const CatalogValue key[] = {{DATABANK_FILES_DATABANK_NAME, 1, 0, name},
                                {DATABANK_FILES_INT_129, 0, 1, nullptr},
                                {DATABANK_FILES_CHAR_136, 1, 0, "BK"},
                                {DATABANK_FILES_BYTES_139, 1, 0, "20261211"},
                                {DATABANK_FILES_INT_148, 0, 51500, nullptr}};
    return ReadRow(51, key, &row) == 0;
  };
  EXPECT_FALSE(file("DB1100"));
  EXPECT_TRUE(file("DB1101"));
  // A new walk for DB1100 finds nothing left and answers 1.
  int32_t pb[2] = {1, usr_};
  DDDroppedDatabankRow r{};
  DDDelDatabankRows(base_, pb, 0, "DB1100", 6, &r);
  EXPECT_EQ(pb[0], 1);
  pb[0] = 1;
  pb[1] = usr_;
  // By id 1101 with an empty name, a row is found and the call answers 0.
  DDDelDatabankRows(base_, pb, 1101, "", 0, &r);
  EXPECT_EQ(pb[0], 0);
  pb[0] = 1;
  pb[1] = usr_;
  // Neither an id nor a name gives the parameter error.
  DDDelDatabankRows(base_, pb, 0, "", 0, &r);
  EXPECT_EQ(pb[0], ERR_INVALID_PARAMETER_VALUE);
  ASSERT_EQ(EndWork(1), 0);
}

TEST_F(CursorsTest, AViewsUsageRowTakesTheUsedTablesKind) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  // 1200 and 1201 are entered so that the usage insert reads 1200 as a table (view 0) and 1201 as
  // a view (view 1). The usage row read back for 1201 carries used type VIEW.
  DDInsTable(base_, pb, 1200, 1, 5, 7, true, 1);
  ASSERT_EQ(pb[0], 0);
  DDInsTable(base_, pb, 1201, 2, 5, 7, false, 1);
  ASSERT_EQ(pb[0], 0);
  int32_t view = -1;
  DDInsViewUse(base_, pb, 1202, 1200, &view);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(view, 0);
  DDInsViewUse(base_, pb, 1202, 1201, &view);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(view, 1);
  // The same usage written again answers 2, and the unknown table 1299 answers 1. pb[0] is reset
  // to 0 after the 2.
  DDInsViewUse(base_, pb, 1202, 1201, &view);
  EXPECT_EQ(pb[0], 2);
  pb[0] = 0;
  DDInsViewUse(base_, pb, 1202, 1299, &view);
  EXPECT_EQ(pb[0], 1);
  std::vector<uint8_t> row;
  const CatalogValue usage[] = {{OBJECT_USAGE_USED_ID, 0, 1201, nullptr},
                                {OBJECT_USAGE_USED_TYPE, 1, 0, "VIEW"},
                                {OBJECT_USAGE_USER_ID, 0, 1202, nullptr},
                                {OBJECT_USAGE_USER_TYPE, 1, 0, "VIEW"}};
  EXPECT_EQ(ReadRow(38, usage, &row), 0);
  ASSERT_EQ(EndWork(1), 0);
}

// The base tables of one schema, or of every schema: views and other
// objects are not tables.
TEST_F(CursorsTest, TheBaseTablesOfASchemaOrOfEverySchema) {
  ASSERT_EQ(BegWork(), 0);
  ASSERT_EQ(InsObject(1930, 6, "ADAM", "T1"), 0);
  ASSERT_EQ(InsObject(1931, 7, "ADAM", "V1"), 0);
  ASSERT_EQ(InsObject(1932, 14, "ADAM", "S1"), 0);
  ASSERT_EQ(InsObject(1933, 6, "EVE", "T2"), 0);
  // Names come back blank-padded in kSqlMaxNameBytes buffers, and the blanks are removed before
  // comparing.
  auto tables = [&](const std::string& schema) {
    std::set<std::string> got;
    // The first call passes 1 and each later call 0. The cap of 100000 only keeps a runaway walk
    // from hanging.
    int32_t pb[2] = {1, usr_};
    for (int32_t n = 0; n < 100000; ++n, pb[0] = 0) {
      char s[kSqlMaxNameBytes], t[kSqlMaxNameBytes];
      DDCurTables(base_, pb, schema.data(), static_cast<int32_t>(schema.size()), s, t);
      if (pb[0] != 0) break;
      std::string name = std::string(s, kSqlMaxNameBytes) + "." + std::string(t, kSqlMaxNameBytes);
      name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
      got.insert(name);
    }
    EXPECT_EQ(pb[0], 1);
    return got;
  };
  EXPECT_EQ(tables("ADAM"), (std::set<std::string>{"ADAM.T1"}));
  EXPECT_EQ(tables("EVE"), (std::set<std::string>{"EVE.T2"}));
  // An empty schema walks every schema. Only the two base tables are checked, since other tables
  // may exist, and V1 and S1 must be absent.
  const std::set<std::string> all = tables("");
  EXPECT_EQ(all.count("ADAM.T1") + all.count("EVE.T2"), 2u);
  EXPECT_EQ(all.count("ADAM.V1") + all.count("ADAM.S1"), 0u);
  int32_t pb[2] = {1, usr_};
  char s[kSqlMaxNameBytes], t[kSqlMaxNameBytes];
  // A schema length one past kSqlMaxNameBytes is rejected with the parameter error.
  DDCurTables(base_, pb, "X", kSqlMaxNameBytes + 1, s, t);
  EXPECT_EQ(pb[0], ERR_INVALID_PARAMETER_VALUE);
  ASSERT_EQ(EndWork(1), 0);
}

}  // namespace
