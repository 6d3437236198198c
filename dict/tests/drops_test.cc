// Drops that walk what they remove: a table's rows in every table that
// holds them, by databank, owner or name; other tables untouched.
#include <string>
#include <vector>

#include "dict/dictionary_cursors.h"
#include "dict/level2.h"
#include "dict/tests/lookup_fixture.h"

namespace {

// Fixture that builds tables with a full set of dependent rows, drives the DDDelTableRows cursor
// and reports which of those rows remain.
class DropsTest : public LookupTest {
 protected:
  // A table with an object row, a column, a primary key, privileges, a
  // usage row, a type usage row and a source text.
  void Table(int32_t id, const std::string& name, int32_t owner, int32_t databank) {
    // Object row of kind 6 in schema ADAM; Rows looks it up by id in catalog table 11.
    ASSERT_EQ(InsObject(id, 6, "ADAM", name), 0);
    int32_t pb[2] = {0, usr_};
    // owner and databank are what drop modes 2 and 1 select on, and what the cursor hands back in
    // out[1] and out[2].
    DDInsTable(base_, pb, id, 1, owner, 7, true, databank);
    ASSERT_EQ(pb[0], 0);
    DDColumnDef c;
    c.name = "A";
    c.name_length = 1;
    c.number = 1;
    c.type = 7;
    c.length = 11;
    DDInsColumn(base_, pb, id, c, nullptr, 0);
    ASSERT_EQ(pb[0], 0);
    // The constraint gets id + 1, which comes back as out[3]; table 1340 therefore yields
    // "1340/53/9/1341".
    DDInsConstraint(base_, pb, id + 1, 1, id, 7, 1, 7, 0, 0);
    ASSERT_EQ(pb[0], 0);
    DDInsTablePriv(base_, pb, id, 1, "EVE", 3, "ADAM", 4, false, false);
    ASSERT_EQ(pb[0], 0);
    DDInsColumnPriv(base_, pb, id, 4, "A", 1, "EVE", 3, "ADAM", 4, false);
    ASSERT_EQ(pb[0], 0);
    // Usage row with this table as the used object and id + 2, kind 7, as its user; Rows looks for
    // it under used type "BASE TABLE" and user type "VIEW".
    DDInsObjUsage(base_, pb, id + 2, 7, id, 6);
    ASSERT_EQ(pb[0], 0);
    // Type usage row of object 777 naming column A of this table; Rows finds it under object type
    // DOMAIN.
    DDInsTypeUse(base_, pb, 2, 777, id, "A", 1);
    ASSERT_EQ(pb[0], 0);
    // Source text is passed as three-byte characters: this single character is two zero bytes,
    // then 'x'.
    const uint8_t text[3] = {0, 0, 'x'};
    // Empty name and kind 1; Rows finds the row under object name " ", source type ROUTINE and
    // piece 1.
    DDInsSource(base_, pb, id, "", 0, 1, text, 1);
    ASSERT_EQ(pb[0], 0);
  }
  // Which of a table's rows are there.
  std::string Rows(int32_t id) {
    // One letter per row kind, in the fixed order O T C P Q U Y S, and '-' for a missing row:
    // "OTCPQUYS" means all eight are there, "--------" none. Each lookup gives a full key, so a
    // hit means exactly the row Table wrote.
    std::vector<uint8_t> row;
    std::string s;
    const CatalogValue object[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
    s += ReadRow(11, object, &row) == 0 ? "O" : "-";
    const CatalogValue table[] = {{TABLES_TABLE_ID, 0, id, nullptr}};
    s += ReadRow(16, table, &row) == 0 ? "T" : "-";
    const CatalogValue column[] = {{COLUMNS_TABLE_ID, 0, id, nullptr},
                                   {COLUMNS_COLUMN_NAME, 1, 0, "A"}};
    s += ReadRow(22, column, &row) == 0 ? "C" : "-";
    // The privilege given to DDInsTablePriv as 1 is read here as SELECT, and the column privilege
    // 4 as UPDATE.
    const CatalogValue priv[] = {{TABLE_PRIVILEGES_TABLE_ID, 0, id, nullptr},
                                 {TABLE_PRIVILEGES_PRIVILEGE_TYPE, 1, 0, "SELECT"},
                                 {TABLE_PRIVILEGES_GRANTEE, 1, 0, "EVE"},
                                 {TABLE_PRIVILEGES_GRANTOR, 1, 0, "ADAM"}};
    s += ReadRow(25, priv, &row) == 0 ? "P" : "-";
    const CatalogValue colpriv[] = {{COLUMN_PRIVILEGES_TABLE_ID, 0, id, nullptr},
                                    {COLUMN_PRIVILEGES_COLUMN_NAME, 1, 0, "A"},
                                    {COLUMN_PRIVILEGES_PRIVILEGE_TYPE, 1, 0, "UPDATE"},
                                    {COLUMN_PRIVILEGES_GRANTEE, 1, 0, "EVE"},
                                    {COLUMN_PRIVILEGES_GRANTOR, 1, 0, "ADAM"}};
    s += ReadRow(26, colpriv, &row) == 0 ? "Q" : "-";
    const CatalogValue usage[] = {{OBJECT_USAGE_USED_ID, 0, id, nullptr},
                                  {OBJECT_USAGE_USED_TYPE, 1, 0, "BASE TABLE"},
                                  {OBJECT_USAGE_USER_ID, 0, id + 2, nullptr},
                                  {OBJECT_USAGE_USER_TYPE, 1, 0, "VIEW"}};
    s += ReadRow(38, usage, &row) == 0 ? "U" : "-";
    const CatalogValue type[] = {{TYPE_USAGE_OBJECT_TYPE, 1, 0, "DOMAIN"},
                                 {TYPE_USAGE_OBJECT_ID, 0, 777, nullptr},
                                 {TYPE_USAGE_TABLE_ID, 0, id, nullptr},
                                 {TYPE_USAGE_COLUMN_NAME, 1, 0, "A"}};
    s += ReadRow(40, type, &row) == 0 ? "Y" : "-";
    const CatalogValue source[] = {{SOURCES_OBJECT_ID, 0, id, nullptr},
                                   {SOURCES_OBJECT_NAME, 1, 0, " "},
                                   {SOURCES_SOURCE_TYPE, 1, 0, "ROUTINE"},
                                   {SOURCES_PIECE_NO, 0, 1, nullptr}};
    s += ReadRow(41, source, &row) == 0 ? "S" : "-";
    return s;
  }
  // The mode goes in pb[0] on the first call only; later calls pass 0. Calls stop at the first
  // nonzero status or after 20 rows. Each row handed back is recorded as
  // "table/owner/databank/constraint", and the cursor must finish with 1, not an error.
  std::vector<std::string> Drop(int32_t mode, int32_t value, const std::string& name) {
    std::vector<std::string> got;
    int32_t pb[2] = {mode, usr_};
    for (int32_t n = 0; n < 20; ++n, pb[0] = 0) {
      int32_t out[4] = {};
      DDDelTableRows(base_, pb, value, name.data(), static_cast<int32_t>(name.size()), out);
      if (pb[0] != 0) break;
      got.push_back(std::to_string(out[0]) + "/" + std::to_string(out[1]) + "/" +
                    std::to_string(out[2]) + "/" + std::to_string(out[3]));
    }
    EXPECT_EQ(pb[0], 1);
    return got;
  }
};

TEST_F(DropsTest, ATablesRowsGoEverywhereByDatabankOwnerOrName) {
  ASSERT_EQ(BegWork(), 0);
  // 1300, 1330 and 1340 share the name T1; 1300 and 1320 share owner 50; 1300 and 1310 share
  // databank 7; so each mode below has a neighbour it must leave alone.
  Table(1300, "T1", 50, 7);
  Table(1310, "T2", 51, 7);
  Table(1320, "T3", 50, 8);
  Table(1330, "T1", 52, 9);
  Table(1340, "T1", 53, 9);
  ASSERT_EQ(Rows(1300), "OTCPQUYS");
  // By id: that table alone, not the others of its name.
  EXPECT_EQ(Drop(4, 1340, ""), (std::vector<std::string>{"1340/53/9/1341"}));
  EXPECT_EQ(Rows(1340), "--------");
  EXPECT_EQ(Rows(1330), "OTCPQUYS");
  // A second drop by the same id finds nothing, so the rows were deleted and not just skipped.
  EXPECT_TRUE(Drop(4, 1340, "").empty());
  // Mode 3 by name takes the two remaining T1 tables, 1300 and then 1330, and leaves T2.
  EXPECT_EQ(Drop(3, 0, "T1"), (std::vector<std::string>{"1300/50/7/1301", "1330/52/9/1331"}));
  EXPECT_EQ(Rows(1300), "--------");
  EXPECT_EQ(Rows(1330), "--------");
  EXPECT_EQ(Rows(1310), "OTCPQUYS");
  // Mode 2 by owner 50: 1300 went by name already, so only 1320 is left to hand back.
  EXPECT_EQ(Drop(2, 50, ""), (std::vector<std::string>{"1320/50/8/1321"}));
  EXPECT_EQ(Rows(1320), "--------");
  // Mode 1 by databank 7: only 1310 is left there.
  EXPECT_EQ(Drop(1, 7, ""), (std::vector<std::string>{"1310/51/7/1311"}));
  EXPECT_EQ(Rows(1310), "--------");
  EXPECT_TRUE(Drop(1, 7, "").empty());
  // Mode 3 with an empty name is refused with ERR_INVALID_PARAMETER_VALUE instead of matching
  // nothing.
  int32_t pb[2] = {3, usr_}, out[4];
  DDDelTableRows(base_, pb, 0, "", 0, out);
  EXPECT_EQ(pb[0], ERR_INVALID_PARAMETER_VALUE);
  ASSERT_EQ(EndWork(1), 0);
}

// A view's rows go from every table that holds them, by id or by name;
// another view of another name stays.
TEST_F(DropsTest, AViewsRowsGoFromEveryTable) {
  ASSERT_EQ(BegWork(), 0);
  const uint8_t text[3] = {0, 0, 'V'};
  // 1500 and 1520 are both named V, in schemas ADAM and EVE; 1510 is named W and must survive a
  // drop by name V.
  for (int32_t id : {1500, 1510, 1520}) {
    const std::string name = id == 1510 ? "W" : "V";
    ASSERT_EQ(InsObject(id, 7, id == 1520 ? "EVE" : "ADAM", name), 0);
    int32_t pb[2] = {0, usr_};
    DDInsTable(base_, pb, id, 2, 5, 7, false, 1);
    ASSERT_EQ(pb[0], 0);
    DDInsView(base_, pb, id, false, true, text, 1);
    ASSERT_EQ(pb[0], 0);
    DDInsViewTableUse(base_, pb, id, 1, 16, 0);
    ASSERT_EQ(pb[0], 0);
    DDInsLv2Cond2(base_, pb, id, 1, 1, 2, 3, 1, "X", 1);
    ASSERT_EQ(pb[0], 0);
    DDInsObjUsage(base_, pb, id, 7, 16, 6);
    ASSERT_EQ(pb[0], 0);
    DDInsSource(base_, pb, id, "", 0, 2, text, 1);
    ASSERT_EQ(pb[0], 0);
    DDInsTablePriv(base_, pb, id, 1, "EVE", 3, "ADAM", 4, false, false);
    ASSERT_EQ(pb[0], 0);
    // The check text row is written with InsertValues as plain key values into catalog table 42.
    const CatalogValue check[] = {{CHECK_TEXTS_INT_0, 0, id, nullptr},
                                  {CHECK_TEXTS_INT_7, 0, 1, nullptr},
                                  {CHECK_TEXTS_INT_14, 0, 1, nullptr},
                                  {CHECK_TEXTS_INT_21, 0, 1, nullptr}};
    ASSERT_EQ(InsertValues(42, check), 0);
  }
  // Same scheme as Rows, with letters O T V W N U S P H; the single id key also serves tables 16
  // and 17.
  auto there = [&](int32_t id) {
    std::vector<uint8_t> row;
    std::string s;
    const CatalogValue one[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
    s += ReadRow(11, one, &row) == 0 ? "O" : "-";
    s += ReadRow(16, one, &row) == 0 ? "T" : "-";
    s += ReadRow(17, one, &row) == 0 ? "V" : "-";
    const CatalogValue use[] = {{VIEW_TABLE_USAGE_VIEW_ID, 0, id, nullptr},
                                {VIEW_TABLE_USAGE_POSITION, 0, 1, nullptr}};
    s += ReadRow(55, use, &row) == 0 ? "W" : "-";
    const CatalogValue cond[] = {{LV2_CONDITIONS2_OBJECT_ID, 0, id, nullptr},
                                 {LV2_CONDITIONS2_POSITION, 0, 1, nullptr}};
    s += ReadRow(56, cond, &row) == 0 ? "N" : "-";
    const CatalogValue usage[] = {{OBJECT_USAGE_USED_ID, 0, 16, nullptr},
                                  {OBJECT_USAGE_USED_TYPE, 1, 0, "BASE TABLE"},
                                  {OBJECT_USAGE_USER_ID, 0, id, nullptr},
                                  {OBJECT_USAGE_USER_TYPE, 1, 0, "VIEW"}};
    s += ReadRow(38, usage, &row) == 0 ? "U" : "-";
    const CatalogValue source[] = {{SOURCES_OBJECT_ID, 0, id, nullptr},
                                   {SOURCES_OBJECT_NAME, 1, 0, " "},
                                   {SOURCES_SOURCE_TYPE, 1, 0, "VIEW"},
                                   {SOURCES_PIECE_NO, 0, 1, nullptr}};
    s += ReadRow(41, source, &row) == 0 ? "S" : "-";
    const CatalogValue priv[] = {{TABLE_PRIVILEGES_TABLE_ID, 0, id, nullptr},
                                 {TABLE_PRIVILEGES_PRIVILEGE_TYPE, 1, 0, "SELECT"},
                                 {TABLE_PRIVILEGES_GRANTEE, 1, 0, "EVE"},
                                 {TABLE_PRIVILEGES_GRANTOR, 1, 0, "ADAM"}};
    s += ReadRow(25, priv, &row) == 0 ? "P" : "-";
    const CatalogValue check[] = {{CHECK_TEXTS_INT_0, 0, id, nullptr},
                                  {CHECK_TEXTS_INT_7, 0, 1, nullptr},
                                  {CHECK_TEXTS_INT_14, 0, 1, nullptr},
                                  {CHECK_TEXTS_INT_21, 0, 1, nullptr}};
    s += ReadRow(42, check, &row) == 0 ? "H" : "-";
    return s;
  };
  ASSERT_EQ(there(1500), "OTVWNUSPH");
  auto drop = [&](int32_t id, const std::string& name) {
    std::vector<int32_t> got;
    // Mode 1 in pb[0] on the first call, 0 afterwards; at most 10 views, and the cursor must end
    // with 1.
    int32_t pb[2] = {1, usr_};
    for (int32_t n = 0; n < 10; ++n, pb[0] = 0) {
      int32_t view = 0;
      DDDelViews(base_, pb, id, name.data(), static_cast<int32_t>(name.size()), &view);
      if (pb[0] != 0) break;
      got.push_back(view);
    }
    EXPECT_EQ(pb[0], 1);
    return got;
  };
  // Id 0 with name V: both views named V go, across schemas, 1500 before 1520; W keeps all its
  // rows.
  EXPECT_EQ(drop(0, "V"), (std::vector<int32_t>{1500, 1520}));
  EXPECT_EQ(there(1500), "---------");
  EXPECT_EQ(there(1520), "---------");
  EXPECT_EQ(there(1510), "OTVWNUSPH");
  // A nonzero id with an empty name selects that view alone.
  EXPECT_EQ(drop(1510, ""), (std::vector<int32_t>{1510}));
  EXPECT_EQ(there(1510), "---------");
  EXPECT_TRUE(drop(1510, "").empty());
  ASSERT_EQ(InsObject(1530, 6, "ADAM", "V"), 0);
  // 1530 has only an object row, of kind 6 and with no view row, so the view cursor returns
  // nothing for it.
  EXPECT_TRUE(drop(1530, "").empty()) << "a base table is no view";
  ASSERT_EQ(EndWork(1), 0);
}

}  // namespace
