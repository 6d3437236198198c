// DROP on the started database: RESTRICT refuses an object something
// rests on and removes nothing; CASCADE takes the views over it (stacked
// ones too) with their rows and privileges; the catalog's own objects are
// refused; a dropped table's tree goes with the commit, and its name can
// be made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/physical_tables.h"
#include "dict/compiler_lookups.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "kernel/control_blocks.h"
#include "request/stored_statement_services.h"
#include "server/testing/started_definition_fixture.h"

namespace {

class StartedDropTest : public StartedDefinitionsTest {
 protected:
  // ASSERT_EQ in a void helper returns only from this helper, so a failed definition is reported
  // but the calling test goes on to its next line.
  void Made(const std::string& sql) { ASSERT_EQ(Define(sql).status, 0) << sql; }
  // The first code and text of a refused definition.
  std::pair<int32_t, std::string> Refused(const std::string& sql) {
    // A definition that raises no code gives {0, ""}, so comparing .first with a negative code
    // fails when the DROP was unexpectedly accepted.
    SqlRunResult r = Define(sql);
    if (r.codes.empty()) return {0, ""};
    // The text is taken only when present, so a code without text still compares as the code with
    // an empty string.
    return {r.codes[0], r.texts.empty() ? "" : r.texts[0]};
  }
  // Gives 0 when Objects finds no row, which is why the tests read 0 as gone; otherwise the first
  // column of the first row is parsed with std::stoi.
  int32_t Id(const std::string& name) {
    auto rows = Objects(name);
    return rows.empty() ? 0 : std::stoi(rows[0][0]);
  }
  // The column is both selected and filtered, so the row count is how many catalog rows carry that
  // id; Count("OBJECT_USAGE", "USED_ID", 7) runs SELECT USED_ID FROM SYSTEM.OBJECT_USAGE WHERE
  // USED_ID = 7.
  size_t Count(const std::string& table, const std::string& column, int32_t id) {
    return Rows("SELECT " + column + " FROM SYSTEM." + table + " WHERE " + column + " = " +
                std::to_string(id))
        .size();
  }
  // The table's attributes as the dictionary gives them.
  DDTableAttr Attr(const std::string& name) {
    // The lookup runs in its own work, which ends with 1 rather than the 0 the stored-statement
    // test uses to keep its rows, so reading attributes leaves nothing behind.
    EXPECT_EQ(Begin(admin_), 0);
    DDTableAttr a{};
    DDTableName n;
    n.schema = kStartedAdmin;
    n.schema_length = static_cast<int32_t>(std::string(kStartedAdmin).size());
    // The name's characters are borrowed from the caller's string, which outlives the
    // DDCmpTableAttr call.
    n.name = name.data();
    n.name_length = static_cast<int32_t>(name.size());
    // Word 0 is the status the call writes back and word 1 the user, the same layout used for
    // every dictionary call in these files.
    int32_t pb[2] = {0, admin_};
    DDCmpTableAttr(base_, pb, n, false, &a);
    EXPECT_EQ(pb[0], 0) << name;
    EXPECT_EQ(End(admin_, 1), 0);
    // On a failed lookup the zero-initialised attributes are returned, after the EXPECT has
    // recorded the failure.
    return a;
  }
  // A failed open means no kernel table with that id, key and record length in the databank; a
  // successful open is closed again at once so no handle stays open across the DROP or restart
  // that follows.
  bool KernelTableThere(int32_t lid, int32_t id, int32_t key, int32_t record) {
    EXPECT_EQ(OpenKernelDatabank(base_, lid), 0);
    int32_t table = 0;
    if (OpenKernelTable(3, lid, id, key, record, &table) != 0) return false;
    int32_t close[CRT_WORDS] = {};
    close[RQ_TABLE] = table;
    close[RQ_TBL] = id;
    DKCLT1(close);
    return true;
  }
};

// Both the explicit RESTRICT and the bare DROP are refused with the same code, and after each one
// the table, the view and the row read through the view are all still there.
TEST_F(StartedDropTest, RestrictOfATableAViewUsesRemovesNothing) {
  Made("CREATE TABLE DR_BASE (K INT, V INT, PRIMARY KEY (K))");
  Made("CREATE VIEW DR_OVER AS SELECT K, V FROM DR_BASE");
  ASSERT_EQ(Data("INSERT INTO DR_BASE VALUES (1, 10)").status, 0);
  for (const char* sql : {"DROP TABLE DR_BASE RESTRICT", "DROP TABLE DR_BASE"}) {
    EXPECT_EQ(Refused(sql).first, -12592) << sql;
    EXPECT_NE(Id("DR_BASE"), 0) << sql;
    EXPECT_NE(Id("DR_OVER"), 0) << sql;
    SqlRunResult r = Data("SELECT V FROM DR_OVER");
    ASSERT_EQ(r.rows.size(), 1u) << sql;
  }
  // A view nothing rests on goes under RESTRICT; then the table does.
  Made("DROP VIEW DR_OVER RESTRICT");
  EXPECT_EQ(Id("DR_OVER"), 0);
  Made("DROP TABLE DR_BASE RESTRICT");
  EXPECT_EQ(Id("DR_BASE"), 0);
}

TEST_F(StartedDropTest, CascadeTakesTheViewsTheirRowsAndPrivileges) {
  Made("CREATE TABLE DCS_BASE (K INT, V INT, PRIMARY KEY (K))");
  Made("CREATE VIEW DCS_ONE AS SELECT K, V FROM DCS_BASE WHERE V > 0");
  Made("CREATE VIEW DCS_TWO AS SELECT K FROM DCS_ONE");
  Made("CREATE TABLE DCS_OTHER (K INT, PRIMARY KEY (K))");
  // The ids are read before the DROP because Id returns 0 afterwards, and the catalog counts below
  // need the numbers.
  const int32_t one = Id("DCS_ONE"), two = Id("DCS_TWO"), base = Id("DCS_BASE");
  ASSERT_NE(one, 0);
  ASSERT_NE(two, 0);
  // A privilege row must exist before the DROP, so the zero count afterwards shows a removal
  // rather than a row that was never written.
  ASSERT_GT(Count("TABLE_PRIVILEGES", "TABLE_ID", one), 0u);
  Made("DROP TABLE DCS_BASE CASCADE");
  // The base table and both stacked views are checked in every catalog table, with OBJECT_USAGE
  // checked from both the used side and the using side.
  for (int32_t id : {base, one, two}) {
    EXPECT_EQ(Count("OBJECTS", "OBJECT_ID", id), 0u) << id;
    EXPECT_EQ(Count("TABLES", "TABLE_ID", id), 0u) << id;
    EXPECT_EQ(Count("COLUMNS", "TABLE_ID", id), 0u) << id;
    EXPECT_EQ(Count("TABLE_PRIVILEGES", "TABLE_ID", id), 0u) << id;
    EXPECT_EQ(Count("OBJECT_USAGE", "USED_ID", id), 0u) << id;
    EXPECT_EQ(Count("OBJECT_USAGE", "USER_ID", id), 0u) << id;
  }
  EXPECT_NE(Id("DCS_OTHER"), 0) << "what does not rest on the table stays";
  // A negative compile status shows that the view's name no longer resolves.
  EXPECT_LT(Data("SELECT K FROM DCS_TWO").compile_status, 0);
}

// A foreign key of another table is no usage row: the parent is refused
// under CASCADE too, until the child is gone; the child's rows check on.
TEST_F(StartedDropTest, ATableAForeignKeyRefersToStays) {
  Made("CREATE TABLE DF_PARENT (K INT, PRIMARY KEY (K))");
  Made(
      "CREATE TABLE DF_CHILD (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) REFERENCES "
      "DF_PARENT)");
  ASSERT_EQ(Data("INSERT INTO DF_PARENT VALUES (1)").status, 0);
  // CASCADE is refused with the same code as RESTRICT while the child's foreign key refers to the
  // parent.
  for (const char* sql : {"DROP TABLE DF_PARENT CASCADE", "DROP TABLE DF_PARENT RESTRICT"})
    EXPECT_EQ(Refused(sql).first, -12592) << sql;
  // The child's foreign key is still checked after the refusals: parent 1 exists, parent 2 does
  // not.
  EXPECT_EQ(Data("INSERT INTO DF_CHILD VALUES (10, 1)").status, 0);
  EXPECT_LT(Data("INSERT INTO DF_CHILD VALUES (11, 2)").status, 0) << "no parent 2";
  Made("DROP TABLE DF_CHILD");
  Made("DROP TABLE DF_PARENT");
  EXPECT_EQ(Id("DF_PARENT"), 0);
  EXPECT_EQ(Id("DF_CHILD"), 0);
}

// An index goes with its key rows; the table, its rows and its other
// index stay, and the name can be made again.
TEST_F(StartedDropTest, AnIndexGoesAndItsNameCanBeMadeAgain) {
  Made("CREATE TABLE DI_T (K INT, V INT, W INT, PRIMARY KEY (K))");
  Made("CREATE INDEX DI_V ON DI_T (V)");
  Made("CREATE UNIQUE INDEX DI_W ON DI_T (W)");
  // For k = 1..3 the rows are (1,1,1), (2,0,2) and (3,1,3), so V = 1 matches two rows and every W
  // is taken once.
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(Data("INSERT INTO DI_T VALUES (" + std::to_string(k) + ", " + std::to_string(k % 2) +
                   ", " + std::to_string(k) + ")")
                  .status,
              0);
  const int32_t index = Id("DI_V");
  ASSERT_NE(index, 0);
  // The refusal text is a tag, a tab and the name as written.
  EXPECT_EQ(Refused("DROP INDEX DI_NOWHERE"), std::make_pair(-12517, std::string("A\tDI_NOWHERE")));
  // Qualifying the name with SYSTEM is refused with the same code, even though DI_V exists in the
  // administrator's schema.
  EXPECT_EQ(Refused("DROP INDEX SYSTEM.DI_V").first, -12517);
  Made("DROP INDEX DI_V");
  EXPECT_EQ(Id("DI_V"), 0);
  EXPECT_EQ(Count("OBJECTS", "OBJECT_ID", index), 0u);
  EXPECT_EQ(Count("TABLE_CONSTRAINTS", "CONSTRAINT_ID", index), 0u);
  EXPECT_EQ(Count("INDEXCOL", "CONSTRAINT_ID", index), 0u);
  // Rows k = 1 and k = 3 are still found by V after the index is gone.
  EXPECT_EQ(Data("SELECT K FROM DI_T WHERE V = 1").rows.size(), 2u);
  // W = 3 is already held by row 3, so the unique index DI_W refuses this row; W = 4 is then
  // accepted.
  EXPECT_LT(Data("INSERT INTO DI_T VALUES (4, 0, 3)").status, 0) << "the unique index holds";
  ASSERT_EQ(Data("INSERT INTO DI_T VALUES (4, 0, 4)").status, 0);
  Made("CREATE INDEX DI_V ON DI_T (V)");
  // V = 0 now matches row 2 and the new row 4 through the recreated index.
  EXPECT_EQ(Data("SELECT K FROM DI_T WHERE V = 0").rows.size(), 2u);
  // Dropping the table takes its remaining index along with it, as the two Id checks show.
  Made("DROP TABLE DI_T");
  EXPECT_EQ(Id("DI_V"), 0);
  EXPECT_EQ(Id("DI_W"), 0);
}

// A shadow needs the SHADOW privilege before its name is looked at; no
// databank of the name, or one that is no shadow, is an unknown shadow.
TEST_F(StartedDropTest, ShadowsArePrivilegedAndUnknownOnesRefused) {
  EXPECT_EQ(Refused("DROP SHADOW DR_NO_SHADOW"),
            std::make_pair(-12563, std::string("J\tDR_NO_SHADOW")));
  // An unprivileged user is refused with another code; rfind(prefix, 0) == 0 checks that the text
  // starts with the tag, a tab and the user's name.
  SqlRunResult r = Define("DROP SHADOW DR_NO_SHADOW", user_);
  ASSERT_FALSE(r.codes.empty());
  EXPECT_EQ(r.codes[0], -12502);
  EXPECT_EQ(r.texts[0].rfind(std::string("I\t") + kStartedUser, 0), 0u) << r.texts[0];
  const auto banks = Rows("SELECT DATABANK_NAME FROM SYSTEM.DATABANKS");
  ASSERT_FALSE(banks.empty());
  // A real databank that is no shadow is refused as an unknown shadow, and the list of databanks
  // is compared afterwards to show that nothing changed.
  EXPECT_EQ(Refused("DROP SHADOW " + banks[0][0]).first, -12563);
  EXPECT_EQ(Rows("SELECT DATABANK_NAME FROM SYSTEM.DATABANKS"), banks);
}

// A stored statement goes by its name, its rows with it.
TEST_F(StartedDropTest, AStoredStatementGoes) {
  // The statement is registered directly and committed with End(admin_, 0) so that the DROP
  // STATEMENT issued later can see it.
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_}, id = 0;
  // The empty schema has length 0, and 9 is the length of DR_STORED.
  DSRegisterStatement(base_, pb, "", 0, "DR_STORED", 9, &id);
  ASSERT_EQ(pb[0], 0);
  const std::string text = "SELECT 1 FROM SYSTEM.TABLES";
  const std::vector<int32_t> items = {11, 0};
  DSDescribeStatement(base_, pb, 0, id, 1, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size()), items.data(), 1);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(End(admin_, 0), 0);
  // Id finds the statement under the id its registration returned, so Objects covers stored
  // statements too.
  ASSERT_EQ(Id("DR_STORED"), id);
  EXPECT_EQ(Refused("DROP STATEMENT DR_STORED_NOT"),
            std::make_pair(-12517, std::string("A\tDR_STORED_NOT")));
  Made("DROP STATEMENT DR_STORED");
  EXPECT_EQ(Id("DR_STORED"), 0);
  EXPECT_EQ(Count("STATEMENTS", "STATEMENT_ID", id), 0u);
}

TEST_F(StartedDropTest, UnknownObjectsAndTheCatalogsOwnAreRefusedNothingChanged) {
  EXPECT_EQ(Refused("DROP TABLE DR_NOWHERE"), std::make_pair(-12517, std::string("A\tDR_NOWHERE")));
  EXPECT_EQ(Refused("DROP VIEW SYSADM.DR_NOWHERE CASCADE"),
            std::make_pair(-12517, std::string("A\tSYSADM.DR_NOWHERE")));
  // Each of the catalog's own tables is refused with the same code as an unknown name, and
  // SYSTEM.TABLES can still be read afterwards.
  for (const char* sql : {"DROP TABLE SYSTEM.TABLES CASCADE", "DROP TABLE SYSTEM.OBJECTS",
                          "DROP VIEW SYSTEM.TABLES"}) {
    EXPECT_EQ(Refused(sql).first, -12517) << sql;
  }
  EXPECT_FALSE(Rows("SELECT TABLE_ID FROM SYSTEM.TABLES").empty());
  // A table is no view and a view no table.
  Made("CREATE TABLE DR_KIND (K INT, PRIMARY KEY (K))");
  // A VIEW drop of a table is refused with the unknown-name code and leaves the table in place.
  EXPECT_EQ(Refused("DROP VIEW DR_KIND").first, -12517);
  EXPECT_NE(Id("DR_KIND"), 0);
  Made("DROP TABLE DR_KIND");
}

TEST_F(StartedDropTest, TwoHundredViewsStackedOnATableGoByCascade) {
  Made("CREATE TABLE DS_BASE (K INT, PRIMARY KEY (K))");
  Made("CREATE VIEW DS_V0 AS SELECT K FROM DS_BASE");
  // A chain of 50 (the compiler's stack holds views about 57 deep), and
  // 150 more each over one of the chain.
  for (int k = 1; k < 200; ++k) {
    // For k < 50 each view sits on the one before it, building the chain DS_V0..DS_V49; after that
    // view k sits on DS_V(k % 50), so k = 73 sits on DS_V23 and k = 100 on DS_V0.
    const int over = k < 50 ? k - 1 : k % 50;
    Made("CREATE VIEW DS_V" + std::to_string(k) + " AS SELECT K FROM DS_V" + std::to_string(over));
  }
  // RESTRICT on the bottom view is refused because every other view rests on it.
  EXPECT_EQ(Refused("DROP VIEW DS_V0 RESTRICT").first, -12592);
  Made("DROP TABLE DS_BASE CASCADE");
  // The LIKE underscore matches any single character, so the pattern covers at least every DS_V
  // name, and none of them may remain.
  EXPECT_TRUE(Rows("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'DS_V%'").empty());
  Made("CREATE TABLE DS_BASE (K INT, PRIMARY KEY (K))");
  Made("DROP TABLE DS_BASE");
}

TEST_F(StartedDropTest, TheTreeGoesWithTheCommitAndTheNameCanBeMadeAgain) {
  Made("CREATE TABLE DT_ROWS (K INT, V CHAR(8), PRIMARY KEY (K), UNIQUE (V))");
  ASSERT_EQ(Data("INSERT INTO DT_ROWS VALUES (1, 'one')").status, 0);
  ASSERT_EQ(Data("INSERT INTO DT_ROWS VALUES (2, 'two')").status, 0);
  // The kernel coordinates are taken before the DROP, because the dictionary no longer gives them
  // afterwards.
  const DDTableAttr a = Attr("DT_ROWS");
  ASSERT_TRUE(KernelTableThere(a.logical_id, a.id, a.key_length, a.record_length));
  Made("DROP TABLE DT_ROWS");
  EXPECT_FALSE(KernelTableThere(a.logical_id, a.id, a.key_length, a.record_length));
  EXPECT_LT(Data("SELECT K FROM DT_ROWS").compile_status, 0);
  // Reusing the name with a different column gives an empty table; the old rows do not come back.
  Made("CREATE TABLE DT_ROWS (K INT, W INT, PRIMARY KEY (K))");
  EXPECT_TRUE(Data("SELECT K FROM DT_ROWS").rows.empty());
  ASSERT_EQ(Data("INSERT INTO DT_ROWS VALUES (1, 5)").status, 0);
  // An empty string means the restart succeeded; the stored handles are then reloaded from
  // TheStartedDatabase before any helper uses them.
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  // The old kernel table stays gone across the restart, while the new table's committed row
  // survives it.
  EXPECT_FALSE(KernelTableThere(a.logical_id, a.id, a.key_length, a.record_length));
  SqlRunResult r = Data("SELECT W FROM DT_ROWS");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(SqlRunNumber(r.rows[0][0]), "5");
  Made("DROP TABLE DT_ROWS");
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  // The second DROP also holds across a restart.
  EXPECT_EQ(Id("DT_ROWS"), 0);
  EXPECT_LT(Data("SELECT W FROM DT_ROWS").compile_status, 0);
}

}  // namespace
