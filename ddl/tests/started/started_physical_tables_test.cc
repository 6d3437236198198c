// A definition's kernel tables and indexes over the started database: the
// kernel core's table open of the definition request kinds writes each as
// a record of the definition's transaction, which its commit carries out
// and its roll back drops; a table whose long key compresses well is made
// in the compressed form and keeps its rows like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ddl/physical_tables.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "server/testing/started_definition_fixture.h"

namespace {

class StartedPhysicalTablesTest : public StartedDefinitionsTest {
 protected:
  // The kernel's TYPE of table `id` (key and record lengths as made) in
  // databank `lid` as its description gives it (compressed: 100 more), or
  // 0 when it does not open.
  static int32_t KernelType(int32_t lid, int32_t id, int32_t key_length, int32_t record_length) {
    int32_t table = 0;
    if (OpenKernelTable(3, lid, id, key_length, record_length, &table) != 0) return 0;
    int32_t describe[32] = {};
    describe[RQ_DID] = lid;
    describe[RQ_TABLE] = table;
    describe[RQ_TBL] = id;
    DKGTS1(describe);
    int32_t close[CRT_WORDS] = {};
    close[RQ_TABLE] = table;
    close[RQ_TBL] = id;
    DKCLT1(close);
    EXPECT_EQ(describe[RQ_STATUS], 0);
    return describe[RQ_TYPE];
  }
  DDTableAttr Table(const std::string& name) {
    DDTableAttr a{};
    EXPECT_EQ(Begin(admin_), 0);
    EXPECT_EQ(Find(admin_, kStartedAdmin, name, &a), 0) << name;
    EXPECT_EQ(End(admin_, 1), 0);
    return a;
  }
  std::vector<std::string> Texts(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : Data(sql).rows) out.push_back(SqlRunText(row.at(0)));
    return out;
  }
};

TEST_F(StartedPhysicalTablesTest, EachRequestKindIsMadeByTheCommitAndNeverByARollBack) {
  ASSERT_EQ(Define("CREATE TABLE PHYS_HOME (K INT, PRIMARY KEY (K))").status, 0);
  const int32_t lid = Table("PHYS_HOME").logical_id;
  struct Case {
    int32_t kind, mode, key_length, record_length, type;  // type: the kernel's when made
  };
  const Case cases[] = {
      {kRequestTable, 0, 4, 12, 11},         {kRequestCompressedTable, 1, 100, 120, 111},
      {kRequestIndex, 0, 8, 8, 21},          {kRequestCompressedIndex, 2, 90, 90, 121},
      {kRequestLobDirectory, 0, 20, 44, 61},
  };
  for (const Case& c : cases) {
    for (const bool commit : {false, true}) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + (commit ? " committed" : " rolled back"));
      ASSERT_EQ(Begin(admin_), 0);
      int32_t id = 0;
      ASSERT_EQ(NewKernelIds(base_, admin_, 1, &id), 0);
      EXPECT_EQ(
          DDPhysOpenTable(base_, admin_, lid, id, c.kind, c.mode, c.key_length, c.record_length),
          0);
      // Nothing is made before the commit.
      EXPECT_EQ(KernelType(lid, id, c.key_length, c.record_length), 0);
      ASSERT_EQ(End(admin_, commit ? 0 : 1), 0);
      const int32_t type = KernelType(lid, id, c.key_length, c.record_length);
      if (commit)
        EXPECT_EQ(type / 10, c.type / 10) << "made in its form";
      else
        EXPECT_EQ(type, 0) << "a rolled-back request is never made";
    }
  }
  // Another TYPE of a new table is not a definition's request.
  ASSERT_EQ(Begin(admin_), 0);
  int32_t id = 0;
  ASSERT_EQ(NewKernelIds(base_, admin_, 1, &id), 0);
  EXPECT_EQ(DDPhysOpenTable(base_, admin_, lid, id, 31, 0, 4, 4), -19040);
  EXPECT_EQ(End(admin_, 1), 0);
}

TEST_F(StartedPhysicalTablesTest, ALongWellCompressedKeyMakesACompressedTableThatKeepsItsRows) {
  // Two 60-byte key columns: the key's estimate (30 + 30 of 120) is below
  // three quarters, so the table and its unique index on the long column
  // are compressed; the short key's table is not.
  ASSERT_EQ(Define("CREATE TABLE PHYS_LONG (A CHAR(60), B CHAR(60), V INT, "
                   "PRIMARY KEY (A, B), UNIQUE (V))")
                .status,
            0);
  ASSERT_EQ(Define("CREATE TABLE PHYS_SHORT (A CHAR(60), V INT, PRIMARY KEY (V))").status, 0);
  const DDTableAttr l = Table("PHYS_LONG"), s = Table("PHYS_SHORT");
  EXPECT_EQ(KernelType(l.logical_id, l.id, l.key_length, l.record_length) / 10, 11);
  EXPECT_EQ(KernelType(s.logical_id, s.id, s.key_length, s.record_length) / 10, 1);
  std::vector<std::string> want;
  for (int k = 0; k < 40; ++k) {
    const std::string a = "PREFIX SHARED BY EVERY ROW " + std::to_string(k % 4);
    const std::string b = "SECOND PART " + std::to_string(100 + k);
    ASSERT_EQ(
        Data("INSERT INTO PHYS_LONG VALUES ('" + a + "', '" + b + "', " + std::to_string(k) + ")")
            .status,
        0);
  }
  for (int k = 0; k < 40; ++k) want.push_back("SECOND PART " + std::to_string(100 + k));
  std::sort(want.begin(), want.end());
  auto read = [&] { return Texts("SELECT B FROM PHYS_LONG ORDER BY B"); };
  EXPECT_EQ(read(), want);
  EXPECT_LT(Data("INSERT INTO PHYS_LONG VALUES ('PREFIX SHARED BY EVERY ROW 1', 'SECOND PART "
                 "101', 99)")
                .status,
            0)
      << "the primary key holds";
  EXPECT_LT(Data("INSERT INTO PHYS_LONG VALUES ('X', 'Y', 7)").status, 0) << "the unique key holds";
  ASSERT_EQ(Data("DELETE FROM PHYS_LONG WHERE V >= 20").status, 0);
  want.resize(20);
  EXPECT_EQ(read(), want);
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  EXPECT_EQ(read(), want);
  EXPECT_EQ(Texts("SELECT B FROM PHYS_LONG WHERE V = 7"),
            (std::vector<std::string>{"SECOND PART 107"}));
}

TEST_F(StartedPhysicalTablesTest, ASchemasTableAndIndexAreMadeByItsCommit) {
  // The index of a table new in the same work cannot be built from the
  // table's kernel rows (there is no kernel table before the commit): it
  // is a request of the work as well, and holds once made.
  const std::string admin = kStartedAdmin;
  ASSERT_EQ(Define("CREATE SCHEMA PHYS_SC AUTHORIZATION " + admin +
                   " CREATE UNIQUE INDEX PHYS_SC_U ON T (B) "
                   "CREATE TABLE T (A INTEGER PRIMARY KEY, B INTEGER)")
                .status,
            0);
  const auto index = Objects("PHYS_SC_U");
  ASSERT_EQ(index.size(), 1u);
  DDTableAttr t{};
  ASSERT_EQ(Begin(admin_), 0);
  ASSERT_EQ(Find(admin_, "PHYS_SC", "T", &t), 0);
  ASSERT_EQ(End(admin_, 1), 0);
  EXPECT_EQ(DKFindRootEntry(t.logical_id, t.id, -1), 0);
  EXPECT_EQ(DKFindRootEntry(t.logical_id, std::stoi(index[0][0]), -1), 0);
  EXPECT_EQ(Data("INSERT INTO PHYS_SC.T VALUES (1, 5)").status, 0);
  EXPECT_LT(Data("INSERT INTO PHYS_SC.T VALUES (2, 5)").status, 0) << "the unique index holds";
  EXPECT_EQ(Data("INSERT INTO PHYS_SC.T VALUES (2, 6)").status, 0);
  EXPECT_EQ(Texts("SELECT CAST(A AS CHAR(4)) FROM PHYS_SC.T WHERE B = 6"),
            (std::vector<std::string>{"2"}));
}

}  // namespace
