// Definitions at and past their limits, as a client sends them: quoted names
// of every character a name may hold, names at their full length, tables
// of more columns than a table may have, and long chains of foreign keys.
// Each is made whole or refused with the system's code, nothing left half
// written, and the rows that go through them are right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/started_clients.h"

namespace {

class DefinitionLimitsTest : public StartedClientsTest {
 protected:
  void SetUp() override { a_ = LoggedIn(kStartedAdmin, kStartedAdminPassword); }
  client::Session& S() { return *a_.session; }
  // `sql` run and its transaction ended: committed when it ran.
  int32_t Do(const std::string& sql) {
    const int32_t rc = Run(S(), sql);
    EXPECT_EQ(rc == 0 ? S().Commit() : S().Rollback(), 0) << sql;
    return rc;
  }
  void Ok(const std::string& sql) { EXPECT_EQ(Do(sql), 0) << sql; }
  ClientTextRows Rows(const std::string& sql) { return QueryRows(S(), sql); }
  size_t ObjectsLike(const std::string& pattern) {
    return Rows("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE '" + pattern + "'")
        .size();
  }

  ClientConnection a_;
};

// A name in double quotes keeps blanks, dots, quotes (doubled), semicolons,
// comment marks, keywords and bytes past ASCII: the table, its columns,
// keys, check, index, a view and a referring table work on them as on
// plain names.
TEST_F(DefinitionLimitsTest, OddQuotedNamesGoThroughEveryDefinition) {
  const std::string t = "SYSADM.\"odd t.\"\"x\"\" ;--\"";
  const std::string c = "SYSADM.\"odd c \xc3\xa9\"";
  const std::string v = "SYSADM.\"odd v \"\"w\"\"\"";
  Ok("CREATE TABLE " + t +
     " (\"x y\" INT, \"select\" INT, \"\xc3\xa9 \xc3\xbc\" CHAR(5), \"a\"\"b\" INT, "
     "PRIMARY KEY (\"x y\"), UNIQUE (\"select\"), "
     "CONSTRAINT \"chk \"\" ;\" CHECK (\"select\" > \"x y\" AND \"a\"\"b\" <> 7))");
  Ok("CREATE INDEX SYSADM.\"odd i.\"\"x\" ON " + t + " (\"\xc3\xa9 \xc3\xbc\", \"a\"\"b\")");
  Ok("CREATE TABLE " + c +
     " (K INT, \"p q\" INT, PRIMARY KEY (K), FOREIGN KEY (\"p q\") REFERENCES " + t + ")");
  Ok("CREATE VIEW " + v + " (\"1st\", \"2nd\") AS SELECT \"x y\", \"a\"\"b\" FROM " + t +
     " WHERE \"select\" > 0");
  Ok("INSERT INTO " + t + " VALUES (1, 10, 'e', 1)");
  Ok("INSERT INTO " + t + " VALUES (2, 20, 'f', 2)");
  constexpr int32_t kCheckBroken = -10103, kUniqueTaken = -10110;
  EXPECT_EQ(Do("INSERT INTO " + t + " VALUES (3, 1, 'g', 3)"), kCheckBroken);
  EXPECT_EQ(Do("INSERT INTO " + t + " VALUES (4, 40, 'h', 7)"), kCheckBroken);
  EXPECT_EQ(Do("INSERT INTO " + t + " VALUES (5, 10, 'i', 5)"), kUniqueTaken);
  Ok("INSERT INTO " + c + " VALUES (100, 1)");
  EXPECT_EQ(Do("INSERT INTO " + c + " VALUES (300, 3)"), -10105);
  EXPECT_EQ(Rows("SELECT \"1st\", \"2nd\" FROM " + v + " ORDER BY 1"),
            (ClientTextRows{{"1", "1"}, {"2", "2"}}));
  EXPECT_EQ(Do("DELETE FROM " + t + " WHERE \"x y\" = 1"), -10106);
  Ok("DELETE FROM " + t + " WHERE \"x y\" = 2");
  EXPECT_EQ(Rows("SELECT \"x y\" FROM " + t + " WHERE \"\xc3\xa9 \xc3\xbc\" = 'e'"),
            (ClientTextRows{{"1"}}));
  Ok("DROP VIEW " + v);
  Ok("DROP TABLE " + c);
  Ok("DROP TABLE " + t);
  EXPECT_EQ(ObjectsLike("odd%"), 0u);
}

// Names of 128 characters, the most a name holds, in every place a check
// prints them: its text runs past the 400 characters the check row keeps
// and is read back whole, so the check still holds after the statement
// that made it.
TEST_F(DefinitionLimitsTest, FullLengthNamesInALongCheck) {
  const std::string q(127, 'Q');
  const std::string col1 = "\"" + q + "1\"", col2 = "\"" + q + "2\"", col3 = "\"" + q + "\"\"\"";
  const std::string t = "SYSADM.\"" + std::string(127, 'T') + "\"\"\"";
  Ok("CREATE TABLE " + t + " (" + col1 + " INT, " + col2 + " INT, " + col3 + " INT, PRIMARY KEY (" +
     col1 + "), CHECK (" + col1 + " < " + col2 + " AND " + col2 + " < " + col3 + " AND " + col3 +
     " <> " + col1 + " + 100))");
  Ok("INSERT INTO " + t + " VALUES (1, 2, 3)");
  constexpr int32_t kCheckBroken = -10103;
  EXPECT_EQ(Do("INSERT INTO " + t + " VALUES (2, 1, 3)"), kCheckBroken);
  EXPECT_EQ(Do("INSERT INTO " + t + " VALUES (2, 3, 102)"), kCheckBroken);
  EXPECT_EQ(Do("UPDATE " + t + " SET " + col3 + " = 0"), kCheckBroken);
  EXPECT_EQ(Rows("SELECT " + col3 + " FROM " + t), (ClientTextRows{{"3"}}));
  Ok("DROP TABLE " + t);
}

// More columns than a table, key or view may have: the refusal's code,
// nothing made; at the limit, the table works.
TEST_F(DefinitionLimitsTest, MoreColumnsThanATableHolds) {
  auto columns = [](int n, const std::string& stem) {
    std::string out;
    for (int k = 0; k < n; ++k) out += (k ? ", " : "") + stem + std::to_string(k) + " INT";
    return out;
  };
  EXPECT_EQ(Do("CREATE TABLE SYSADM.WIDE_X (" + columns(1001, "C") + ")"), -12544);
  EXPECT_EQ(Do("CREATE TABLE SYSADM.WIDE_X (" + columns(5000, "C") + ", PRIMARY KEY (C0))"),
            -12544);
  EXPECT_EQ(ObjectsLike("WIDE_X"), 0u);
  // 252 columns of names 128 characters long.
  const std::string stem(124, 'W');
  Ok("CREATE TABLE SYSADM.WIDE_T (" + columns(252, stem) + ")");
  std::string values, list;
  for (int k = 0; k < 252; ++k) {
    values += (k ? ", " : "") + std::to_string(k);
    list += (k ? ", " : "") + stem + std::to_string(k);
  }
  Ok("INSERT INTO SYSADM.WIDE_T VALUES (" + values + ")");
  EXPECT_EQ(Do("INSERT INTO SYSADM.WIDE_T VALUES (" + values + ", 252)"), -12233);
  std::string index;
  for (int k = 0; k < 1000; ++k) index += (k ? ", " : "") + stem + std::to_string(k % 252);
  EXPECT_EQ(Do("CREATE INDEX SYSADM.WIDE_I ON SYSADM.WIDE_T (" + index + ")"), -12544);
  std::string shown;
  for (int k = 0; k < 1200; ++k)
    shown += (k ? ", " : "") + stem + std::to_string(k % 252) + " AS X" + std::to_string(k);
  EXPECT_EQ(Do("CREATE VIEW SYSADM.WIDE_V AS SELECT " + shown + " FROM SYSADM.WIDE_T"), -12544);
  EXPECT_EQ(ObjectsLike("WIDE_I"), 0u);
  EXPECT_EQ(ObjectsLike("WIDE_V"), 0u);
  const ClientTextRows row = Rows("SELECT " + list + " FROM SYSADM.WIDE_T");
  ASSERT_EQ(row.size(), 1u);
  ASSERT_EQ(row[0].size(), 252u);
  EXPECT_EQ(row[0][251], "251");
  Ok("DROP TABLE SYSADM.WIDE_T");
}

// A chain of tables each referring to the one before it: a row is taken
// only under its parent, a parent row is kept while a child refers to it,
// and the chain empties from its end up and drops the same way.
TEST_F(DefinitionLimitsTest, ALongChainOfForeignKeys) {
  constexpr int kChain = 40;
  auto name = [](int k) { return "SYSADM.CHAIN_" + std::to_string(k); };
  Ok("CREATE TABLE " + name(0) + " (K INT, PRIMARY KEY (K))");
  for (int k = 1; k < kChain; ++k)
    Ok("CREATE TABLE " + name(k) + " (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) REFERENCES " +
       name(k - 1) + ")");
  for (int k = 0; k < kChain; ++k)
    Ok("INSERT INTO " + name(k) + (k == 0 ? " (K) VALUES (1)" : " (K, P) VALUES (1, 1)"));
  EXPECT_EQ(Do("INSERT INTO " + name(kChain - 1) + " (K, P) VALUES (2, 2)"), -10105);
  EXPECT_EQ(Do("DROP TABLE " + name(kChain / 2) + " RESTRICT"), -12592);
  for (int k = 0; k < kChain - 1; ++k) EXPECT_EQ(Do("DELETE FROM " + name(k)), -10106) << name(k);
  for (int k = kChain - 1; k >= 0; --k) {
    Ok("DELETE FROM " + name(k));
    EXPECT_EQ(Rows("SELECT K FROM " + name(k)), ClientTextRows{}) << name(k);
  }
  for (int k = kChain - 1; k >= 0; --k) Ok("DROP TABLE " + name(k));
  EXPECT_EQ(ObjectsLike("CHAIN%"), 0u);
}

}  // namespace
