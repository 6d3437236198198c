// CREATE INDEX over the started database: an index built over the rows a
// table holds, kept by later changes and described with its tree's
// figures; a unique index over equal values refused with nothing left;
// the statement's user errors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dk/test_points.h"
#include "server/testing/sql_compare.h"
#include "server/testing/started_definition_fixture.h"

namespace {

class StartedCreateIndexTest : public StartedDefinitionsTest {
 protected:
  int32_t IdOf(const std::string& name) {
    const auto rows = Objects(name);
    return rows.empty() ? 0 : std::stoi(rows[0][0]);
  }
  void Refused(const std::string& sql, int32_t code, const std::string& text) {
    SqlRunResult r = Define(sql);
    ASSERT_FALSE(r.codes.empty()) << sql;
    EXPECT_EQ(r.codes[0], code) << sql;
    EXPECT_EQ(r.texts[0], text) << sql;
  }
};

TEST_F(StartedCreateIndexTest, IndexOverTheRowsThereAndItsTreeFigures) {
  ASSERT_EQ(Define("CREATE TABLE IX_T (K INT, A INT, B CHAR(5), PRIMARY KEY (K))").status, 0);
  for (int32_t k = 1; k <= 30; ++k)
    ASSERT_EQ(Data("INSERT INTO IX_T VALUES (" + std::to_string(k) + ", " + std::to_string(k % 7) +
                   ", 'b" + std::to_string(k) + "')")
                  .status,
              0);
  ASSERT_EQ(Define("CREATE INDEX IX_A ON IX_T (A DESC, B)").status, 0);
  const int32_t id = IdOf("IX_A");
  ASSERT_NE(id, 0);
  ASSERT_EQ(Data("INSERT INTO IX_T VALUES (31, 3, 'new')").status, 0);
  SqlRunResult r = Data("SELECT K FROM IX_T WHERE A = 3 ORDER BY K");
  std::vector<std::string> keys;
  for (const auto& row : r.rows) keys.push_back(SqlRunNumber(row[0]));
  EXPECT_EQ(keys, (std::vector<std::string>{"3", "10", "17", "24", "31"}));
  ASSERT_EQ(Begin(admin_), 0);
  DDIndexAttr a{};
  int32_t pb[2] = {1, admin_};
  DDCmpIndexAttr(base_, pb, id, &a);
  EXPECT_EQ(End(admin_, 1), 0);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(a.column_count, 2);
  EXPECT_EQ(a.key_length, 7 + 6 + 7) << "A, B and the table's key K";
  for (int32_t w = 0; w < TABSTATS_WORDS; ++w) EXPECT_NE(a.row_stats[w], -1) << w;
}

// Rows read through an index made by CREATE INDEX, against SQLite's: the
// index's columns lie in its entry in their own order (B before A, A
// descending), not at their places in the row.
TEST_F(StartedCreateIndexTest, RowsReadThroughTheIndexAreTheTablesRows) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::string table = "IX_R (K INT, A INT, C INT, B CHAR(5), PRIMARY KEY (K))";
  ASSERT_EQ(Define("CREATE TABLE " + table).status, 0);
  ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "");
  for (int32_t k = 1; k <= 24; ++k) {
    const std::string row = std::to_string(k) + ", " + std::to_string(k % 5) + ", " +
                            std::to_string(k * 10) + ", 'b" + std::to_string(k % 3) + "'";
    ASSERT_EQ(Both(compare, "INSERT INTO IX_R (K, A, C, B) VALUES (" + row + ")"), "");
  }
  ASSERT_EQ(Define("CREATE INDEX IX_R_BA ON IX_R (B, A DESC)").status, 0);
  ASSERT_EQ(Define("CREATE INDEX IX_R_C ON IX_R (C)").status, 0);
  for (const char* sql : {
           "SELECT B, A FROM IX_R ORDER BY B, A DESC",
           "SELECT B, A, K, C FROM IX_R ORDER BY B, A DESC, K",
           "SELECT B, COUNT(*) FROM IX_R GROUP BY B",
           "SELECT B, A, COUNT(*) FROM IX_R GROUP BY B, A",
           "SELECT C FROM IX_R ORDER BY C",
           "SELECT K, A, C FROM IX_R WHERE B = 'b1'",
           "SELECT K FROM IX_R WHERE B = 'b2' AND A = 3",
           "SELECT K, B FROM IX_R WHERE C = 70",
           "SELECT K, B FROM IX_R WHERE C > 100 AND C < 180",
           "UPDATE IX_R SET C = C + 1 WHERE B = 'b1'",
           "UPDATE IX_R SET A = A + 10 WHERE B = 'b0' AND A = 2",
           "DELETE FROM IX_R WHERE C = 90",
           "SELECT K, A, C, B FROM IX_R ORDER BY K",
           "SELECT B, A, K FROM IX_R ORDER BY B, A DESC, K",
       })
    EXPECT_EQ(Both(compare, sql), "");
  EXPECT_EQ(compare.Ran(), 14 + 24);
}

// An index whose long columns make its entry worth compressing is built
// by the commit in the compressed form from the rows there: read through
// it, the rows are SQLite's; a unique one over equal long values is
// refused and leaves nothing.
TEST_F(StartedCreateIndexTest, ACompressedIndexOverTheRowsThere) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::string table = "IX_L (K INT, P CHAR(60), Q CHAR(60), PRIMARY KEY (K))";
  ASSERT_EQ(Define("CREATE TABLE " + table).status, 0);
  ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "");
  for (int32_t k = 1; k <= 30; ++k) {
    const std::string row =
        std::to_string(k) + ", 'p" + std::to_string(k % 4) + "', 'q" + std::to_string(k % 7) + "'";
    ASSERT_EQ(Both(compare, "INSERT INTO IX_L (K, P, Q) VALUES (" + row + ")"), "");
  }
  Refused("CREATE UNIQUE INDEX IX_L_PQ ON IX_L (P, Q)", -12591, "");
  EXPECT_EQ(IdOf("IX_L_PQ"), 0);
  ASSERT_EQ(Define("CREATE INDEX IX_L_QP ON IX_L (Q, P DESC)").status, 0);
  for (const char* sql : {
           "SELECT Q, P, K FROM IX_L ORDER BY Q, P DESC, K",
           "SELECT K FROM IX_L WHERE Q = 'q3' AND P = 'p1'",
           "INSERT INTO IX_L (K, P, Q) VALUES (31, 'p9', 'q3')",
           "DELETE FROM IX_L WHERE Q = 'q5'",
           "SELECT K, P FROM IX_L WHERE Q = 'q3' ORDER BY K",
       })
    EXPECT_EQ(Both(compare, sql), "");
}

TEST_F(StartedCreateIndexTest, UniqueIndexOverEqualValuesLeavesNothing) {
  ASSERT_EQ(Define("CREATE TABLE IX_U (K INT, A INT, PRIMARY KEY (K))").status, 0);
  ASSERT_EQ(Data("INSERT INTO IX_U VALUES (1, 5)").status, 0);
  ASSERT_EQ(Data("INSERT INTO IX_U VALUES (2, 5)").status, 0);
  ASSERT_EQ(Data("INSERT INTO IX_U (K) VALUES (3)").status, 0);
  ASSERT_EQ(Data("INSERT INTO IX_U (K) VALUES (4)").status, 0);
  Refused("CREATE UNIQUE INDEX IX_U_A ON IX_U (A)", -12591, "");
  EXPECT_EQ(IdOf("IX_U_A"), 0);
  ASSERT_EQ(Data("INSERT INTO IX_U VALUES (5, 5)").status, 0) << "no index stands in the way";
  ASSERT_EQ(Data("DELETE FROM IX_U WHERE A = 5").status, 0);
  // To a unique index a null is a value like any other (its inserts refuse
  // a second one), and the build reads the rows so: two without a value
  // refuse it as well.
  Refused("CREATE UNIQUE INDEX IX_U_A ON IX_U (A)", -12591, "");
  ASSERT_EQ(Data("DELETE FROM IX_U WHERE K = 4").status, 0);
  ASSERT_EQ(Define("CREATE UNIQUE INDEX IX_U_A ON IX_U (A)").status, 0);
  EXPECT_LT(Data("INSERT INTO IX_U (K) VALUES (8)").status, 0) << "a second null";
  ASSERT_EQ(Data("INSERT INTO IX_U VALUES (6, 6)").status, 0);
  EXPECT_LT(Data("INSERT INTO IX_U VALUES (7, 6)").status, 0) << "the unique index refuses";
}

TEST_F(StartedCreateIndexTest, AUniqueIndexRightAfterCommitsSeesTheirRows) {
  // The background threads take their time over every transaction's
  // records, so the rows committed just before still wait to be applied.
  struct SlowApply {
    SlowApply() {
      DKInstallTestHook([](DKTestPoint point, int32_t) {
        if (point == DKTestPoint::kUnitBegun)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      });
    }
    ~SlowApply() { DKInstallTestHook(nullptr); }
  } slow;
  ASSERT_EQ(Define("CREATE TABLE IX_W (K INT, A INT, PRIMARY KEY (K))").status, 0);
  ASSERT_EQ(Data("INSERT INTO IX_W VALUES (1, 7)").status, 0);
  ASSERT_EQ(Data("INSERT INTO IX_W VALUES (2, 7)").status, 0);
  Refused("CREATE UNIQUE INDEX IX_W_A ON IX_W (A)", -12591, "");
  ASSERT_EQ(Data("DELETE FROM IX_W WHERE K = 2").status, 0);
  ASSERT_EQ(Define("CREATE UNIQUE INDEX IX_W_A ON IX_W (A)").status, 0) << "the row is deleted";
  EXPECT_LT(Data("INSERT INTO IX_W VALUES (3, 7)").status, 0) << "the unique index refuses";
}

TEST_F(StartedCreateIndexTest, UserErrorsOfTheStatement) {
  ASSERT_EQ(Define("CREATE TABLE IX_E (K INT, A INT, PRIMARY KEY (K))").status, 0);
  std::string columns;
  for (int32_t k = 0; k < 33; ++k) columns += std::string(k > 0 ? ", " : "") + "A";
  SqlRunResult many = Define("CREATE INDEX IX_33 ON IX_E (" + columns + ")");
  ASSERT_FALSE(many.codes.empty());
  EXPECT_EQ(many.codes[0], -12544);
  EXPECT_EQ(many.texts[0], "N\tCREATE INDEX");
  Refused("CREATE INDEX OTHER.IX_S ON IX_E (A)", -12622, "");
  Refused("CREATE INDEX IX_Z ON IX_E (Z)", -12540, "E\tZ");
  // Every column the table lacks is named, each at its place.
  SqlRunResult lacking = Define("CREATE INDEX IX_YZ ON IX_E (Y, A, Z)");
  EXPECT_EQ(lacking.codes, (std::vector<int32_t>{-12540, -12540}));
  EXPECT_EQ(lacking.texts, (std::vector<std::string>{"E\tY", "E\tZ"}));
  Refused("CREATE INDEX IX_N ON NO_TABLE (A)", -12501,
          std::string("A\t") + kStartedAdmin + ".NO_TABLE");
  ASSERT_EQ(Define("CREATE INDEX IX_TWICE ON IX_E (A)").status, 0);
  Refused("CREATE INDEX IX_TWICE ON IX_E (K)", -12559,
          std::string("L\t") + kStartedAdmin + ".IX_TWICE");
  // A view (its object and table rows, as a view is kept) takes no index.
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_}, id = 0;
  DDNewIds(base_, pb, 1, &id);
  DDInsObject(base_, pb, id, 7, kStartedAdmin, static_cast<int32_t>(std::strlen(kStartedAdmin)),
              "IX_VIEW", 7);
  ASSERT_EQ(pb[0], 0);
  DDInsTable(base_, pb, id, 2, Wd(base_, admin_, USR_USERID), 0, false, 1);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(End(admin_, 0), 0);
  Refused("CREATE INDEX IX_V ON IX_VIEW (A)", -12550,
          std::string("A\t") + kStartedAdmin + ".IX_VIEW");
}

}  // namespace
