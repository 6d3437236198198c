// A domain's checks and a table's check see the value a change stores: the
// value brought to the column's type (a DECIMAL(5,2) cut to two places, a
// VARCHAR or CHAR value's blanks beyond its length cut), by every road a
// change takes (INSERT with values, INSERT from a query, UPDATE). The
// outcomes are PostgreSQL 15's for the same statements (a domain's or a
// table's check broken is 23514 there). Before, a domain's check read the
// value as written: 100.004 kept CHECK (VALUE <> 100.00) and was stored as
// 100.00, and 'abc ' broke CHECK (VALUE NOT LIKE '% ') though 'abc' was
// what a VARCHAR(3) stored.
#include <gtest/gtest.h>

#include <string>

#include "server/testing/loopback_admin.h"

namespace {

class StoredValueCheckTest : public LoopbackAdminTest {};

TEST_F(StoredValueCheckTest, ACheckSeesTheValueAsTheColumnStoresIt) {
  Define("CREATE DOMAIN SYSADM.SV_P AS DECIMAL(5,2) CHECK (VALUE <> 100.00)");
  Define("CREATE DOMAIN SYSADM.SV_V AS VARCHAR(3) CHECK (VALUE NOT LIKE '% ')");
  Define("CREATE TABLE SYSADM.SV_SRC (K INTEGER, D DECIMAL(6,3), C VARCHAR(6))");
  Ok("INSERT INTO SYSADM.SV_SRC VALUES (1, 100.004, 'abc ')");
  Ok("INSERT INTO SYSADM.SV_SRC VALUES (2, 100.01, 'ab')");
  struct Column {
    const char* name;
    const char* type;
    int32_t breaks;       // the condition of a broken check
    const char* written;  // a value the check refuses once stored
    const char* source;   // the same value's column of SV_SRC
    const char* kept;     // a value the check keeps, stored as `stored`
    const char* stored;
  };
  constexpr int32_t kDomain = -10102, kTable = -10103;
  const Column columns[] = {
      {"SV_DP", "SYSADM.SV_P", kDomain, "100.004", "D", "100.01", "100.01"},
      {"SV_TP", "DECIMAL(5,2) CHECK (E <> 100.00)", kTable, "100.004", "D", "100.01", "100.01"},
      // The VARCHAR's check refuses no value once its blanks are cut: 'abc '
      // is kept as 'abc'; 'ab ' keeps its blank and is refused.
      {"SV_DV", "SYSADM.SV_V", 0, "'abc '", "C", "'ab'", "ab"},
  };
  for (const Column& c : columns) {
    const std::string t = std::string("SYSADM.") + c.name;
    Define("CREATE TABLE " + t + " (K INTEGER, E " + c.type + ")");
    const struct {
      std::string sql;
      int32_t status;
    } cases[] = {
        {"INSERT INTO " + t + " (K, E) VALUES (1, " + c.written + ")", c.breaks},
        {"INSERT INTO " + t + " (K, E) SELECT 2, " + c.source + " FROM SYSADM.SV_SRC WHERE K = 1",
         c.breaks},
        {"INSERT INTO " + t + " (K, E) VALUES (3, " + c.kept + ")", 0},
        {"UPDATE " + t + " SET E = " + c.written + " WHERE K = 3", c.breaks},
        {"UPDATE " + t + " SET E = (SELECT " + c.source + " FROM SYSADM.SV_SRC WHERE K = 1)" +
             " WHERE K = 3",
         c.breaks},
    };
    for (const auto& k : cases) EXPECT_EQ(Outcome(k.sql).first, k.status) << k.sql;
    // Every row it holds keeps the check.
    int32_t status = 0;
    const std::string broken = c.breaks == kDomain || c.breaks == kTable ? "100.00" : "";
    if (!broken.empty()) {
      EXPECT_EQ(Single("SELECT COUNT(*) FROM " + t + " WHERE E = " + broken, {}, &status), "0")
          << t;
      EXPECT_EQ(status, 0);
      EXPECT_EQ(Single("SELECT E FROM " + t + " WHERE K = 3", {}, &status), c.stored) << t;
    } else {
      EXPECT_EQ(Single("SELECT COUNT(*) FROM " + t + " WHERE E = 'abc'", {}, &status), "3") << t;
    }
    EXPECT_EQ(status, 0);
  }
}

// A VARCHAR value keeps the blanks its length holds, a CHAR value is cut to
// its length, a domain's default is stored as the column's type stores it
// and then checked, a change through a view is checked as the table's, and
// a null keeps every check (PostgreSQL 15 alike).
TEST_F(StoredValueCheckTest, BlanksDefaultsAndNullsAreCheckedAsStored) {
  Define("CREATE DOMAIN SYSADM.SB_V AS VARCHAR(3) CHECK (VALUE NOT LIKE '% ')");
  Define("CREATE DOMAIN SYSADM.SB_C AS CHAR(3) CHECK (VALUE <> 'abc')");
  Define("CREATE DOMAIN SYSADM.SB_N AS DECIMAL(5,2) DEFAULT 100.004 CHECK (VALUE <> 100.00)");
  Define("CREATE TABLE SYSADM.SB_X (K INTEGER, V SYSADM.SB_V, C SYSADM.SB_C)");
  Define("CREATE TABLE SYSADM.SB_Y (K INTEGER, N SYSADM.SB_N)");
  Define("CREATE VIEW SYSADM.SB_YV AS SELECT K, N FROM SYSADM.SB_Y");
  constexpr int32_t kDomain = -10102;
  const struct {
    const char* sql;
    int32_t status;
  } cases[] = {
      {"INSERT INTO SYSADM.SB_X (K, V) VALUES (1, 'ab ')", kDomain},
      {"INSERT INTO SYSADM.SB_X (K, C) VALUES (2, 'abc ')", kDomain},
      {"INSERT INTO SYSADM.SB_X (K, C) VALUES (3, 'ab ')", 0},
      {"INSERT INTO SYSADM.SB_X (K, V) VALUES (4, 'ab')", 0},
      {"INSERT INTO SYSADM.SB_Y (K) VALUES (5)", kDomain},
      {"INSERT INTO SYSADM.SB_Y (K, N) VALUES (6, NULL)", 0},
      {"INSERT INTO SYSADM.SB_YV (K, N) VALUES (7, 100.004)", kDomain},
      {"UPDATE SYSADM.SB_YV SET N = 100.004 WHERE K = 6", kDomain},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.sql).first, c.status) << c.sql;
  EXPECT_EQ(Query("SELECT K, V, C FROM SYSADM.SB_X ORDER BY K"),
            (ClientTextRows{{"3", "NULL", "ab"}, {"4", "ab", "NULL"}}));
  EXPECT_EQ(Query("SELECT K, N FROM SYSADM.SB_Y ORDER BY K"), (ClientTextRows{{"6", "NULL"}}));
}

}  // namespace
