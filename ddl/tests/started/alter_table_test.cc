// ALTER TABLE through the client over the created and started database:
// filled tables take new columns, defaults and types and lose columns with
// their rows kept and read back as a model gives them; each refusal names
// the system's code and leaves the table and its rows as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/loopback_server.h"
#include "server/testing/tcp_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class AlterTableTest : public client_test::AdminClientTest {
 protected:
  // The column names of a table in column order, from the catalog.
  Rows Columns(const std::string& table) {
    const Rows rows = Query(
        "SELECT C.COLUMN_ID, C.COLUMN_NAME FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS O WHERE "
        "C.TABLE_ID = O.OBJECT_ID AND O.OBJECT_SCHEMA = 'SYSADM' AND O.OBJECT_TYPE = 'BASE "
        "TABLE' AND O.OBJECT_NAME = '" +
        table + "' AND C.COLUMN_NAME <> 'ZAVOR_ROWID' ORDER BY 1");
    Rows names;
    for (const auto& row : rows) names.push_back({row.at(1)});
    return names;
  }
  // A table of three rows (one with nulls), with or without a primary key.
  void Filled(const std::string& name, bool primary) {
    Ok("CREATE TABLE " + name + " (K INTEGER" + (primary ? " PRIMARY KEY" : "") +
       ", S SMALLINT, V VARCHAR(8), D DATE)");
    Ok("INSERT INTO " + name + " VALUES (1, -32768, 'one', DATE '2001-02-03')");
    Ok("INSERT INTO " + name + " VALUES (2, 32767, NULL, NULL)");
    Ok("INSERT INTO " + name + " VALUES (3, NULL, 'three', DATE '1999-12-31')");
  }
  static std::string Today() {
    char digits[17] = {};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::strftime(digits, sizeof digits, "%Y-%m-%d", &t);
    return digits;
  }
};

// Added columns take their default in every row there (a nullable one
// without default: NULL), the table's own values stay, and rows inserted
// afterwards take the defaults too; with and without a primary key.
TEST_F(AlterTableTest, AddedColumnsFillTheRowsThere) {
  for (bool primary : {true, false}) {
    const std::string t = primary ? "AT_ADD_P" : "AT_ADD_I";
    SCOPED_TRACE(t);
    Filled(t, primary);
    Ok("ALTER TABLE " + t +
       " ADD (N INTEGER DEFAULT -7, C CHAR(4) DEFAULT 'ab', W DATE DEFAULT "
       "CURRENT_DATE, Z DECIMAL(6,2))");
    const std::string today = Today();
    EXPECT_EQ(Query("SELECT K, S, V, D, N, C, W, Z FROM " + t + " ORDER BY K"),
              (Rows{{"1", "-32768", "one", "2001-02-03", "-7", "ab", today, "NULL"},
                    {"2", "32767", "NULL", "NULL", "-7", "ab", today, "NULL"},
                    {"3", "NULL", "three", "1999-12-31", "-7", "ab", today, "NULL"}}));
    EXPECT_EQ(Columns(t), (Rows{{"K"}, {"S"}, {"V"}, {"D"}, {"N"}, {"C"}, {"W"}, {"Z"}}));
    Ok("INSERT INTO " + t + " (K) VALUES (4)");
    Ok("INSERT INTO " + t + " VALUES (5, 5, 'five', NULL, 55, 'cd', NULL, 1.25)");
    EXPECT_EQ(Query("SELECT K, N, C, Z FROM " + t + " WHERE K >= 4 ORDER BY K"),
              (Rows{{"4", "-7", "ab", "NULL"}, {"5", "55", "cd", "1.25"}}));
    // A second alteration over the altered rows.
    Ok("ALTER TABLE " + t + " ADD Y VARCHAR(5) DEFAULT 'yy'");
    EXPECT_EQ(Query("SELECT K, N, Y FROM " + t + " ORDER BY K"), (Rows{{"1", "-7", "yy"},
                                                                       {"2", "-7", "yy"},
                                                                       {"3", "-7", "yy"},
                                                                       {"4", "-7", "yy"},
                                                                       {"5", "55", "yy"}}));
  }
}

// A refused ADD leaves nothing: the first of two columns is undone with
// the second's repeated name, NOT NULL without a default, a default that
// does not fit, the 253rd column of a table.
TEST_F(AlterTableTest, ARefusedAddLeavesTheTableAsItWas) {
  Filled("AT_REF", true);
  const Rows before = Query("SELECT * FROM AT_REF ORDER BY K");
  struct Case {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"ALTER TABLE AT_REF ADD (N INTEGER, N CHAR(2))", -12511},
      {"ALTER TABLE AT_REF ADD (N INTEGER, S INTEGER)", -12511},
      {"ALTER TABLE AT_REF ADD N INTEGER NOT NULL", -12526},
      {"ALTER TABLE AT_REF ADD N SMALLINT DEFAULT 123456", -12577},
      {"ALTER TABLE AT_REF ADD N CHAR(2) DEFAULT 'abc'", -12577},
      {"ALTER TABLE NO_SUCH_TABLE ADD N INTEGER", -12501},
      {"ALTER TABLE SYSTEM.TABLES ADD N INTEGER", -12844},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
    EXPECT_EQ(Columns("AT_REF"), (Rows{{"K"}, {"S"}, {"V"}, {"D"}})) << c.sql;
    EXPECT_EQ(Query("SELECT * FROM AT_REF ORDER BY K"), before) << c.sql;
  }
  // NOT NULL with a default is taken.
  Ok("ALTER TABLE AT_REF ADD N INTEGER DEFAULT 0 NOT NULL");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_REF WHERE N = 0"), (Rows{{"3"}}));
}

// The parenthesised list of ADD takes each column's name, type, collation
// and default only: a constraint or NOT NULL in it is a syntax error
// (-12102, -12103) and the table stays as it was; a column added alone (ADD
// COLUMN) takes them.
TEST_F(AlterTableTest, TheParenthesisedAddTakesNoConstraint) {
  Filled("AT_PAR", false);
  const Rows before = Query("SELECT * FROM AT_PAR ORDER BY K");
  // A keyword the list does not take is -12102, another word -12103.
  struct Case {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"ALTER TABLE AT_PAR ADD (B INTEGER CHECK (B > 0))", -12103},
      {"ALTER TABLE AT_PAR ADD (B INTEGER DEFAULT 1, C INTEGER CHECK (C > 0))", -12103},
      {"ALTER TABLE AT_PAR ADD (B INTEGER DEFAULT 1 NOT NULL)", -12103},
      {"ALTER TABLE AT_PAR ADD (B INTEGER UNIQUE)", -12102},
      {"ALTER TABLE AT_PAR ADD (B INTEGER REFERENCES AT_PAR)", -12103},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
    EXPECT_EQ(Columns("AT_PAR"), (Rows{{"K"}, {"S"}, {"V"}, {"D"}})) << c.sql;
  }
  EXPECT_EQ(Query("SELECT * FROM AT_PAR ORDER BY K"), before);
  Ok("ALTER TABLE AT_PAR ADD (B INTEGER DEFAULT 1, C CHAR(2))");
  Ok("ALTER TABLE AT_PAR ADD COLUMN E INTEGER DEFAULT 2 NOT NULL");
  EXPECT_EQ(Query("SELECT K, B, C, E FROM AT_PAR ORDER BY K"),
            (Rows{{"1", "1", "NULL", "2"}, {"2", "1", "NULL", "2"}, {"3", "1", "NULL", "2"}}));
}

// A column's default comes before its constraints, in ADD as in CREATE
// TABLE: NOT NULL (or another constraint) before DEFAULT is the syntax
// error -12101 at DEFAULT, saying where DEFAULT goes (it was "END_OF_QUERY
// expected"), and nothing is made; written in the order the definition
// takes, the same column is made.
TEST_F(AlterTableTest, AColumnsDefaultComesBeforeItsConstraints) {
  Filled("AT_ORD", false);
  const char* const refused[] = {
      "ALTER TABLE AT_ORD ADD C INT NOT NULL DEFAULT 9",
      "ALTER TABLE AT_ORD ADD COLUMN C INT CHECK (C > 0) DEFAULT 9",
      "CREATE TABLE AT_ORD2 (K INT, C INT NOT NULL DEFAULT 9)",
  };
  for (const char* sql : refused) {
    std::string message;
    EXPECT_EQ(Refused(sql, &message), -12101) << sql << ": " << message;
    EXPECT_NE(message.find("DEFAULT before the column's constraints"), std::string::npos)
        << sql << ": " << message;
    EXPECT_EQ(Columns("AT_ORD"), (Rows{{"K"}, {"S"}, {"V"}, {"D"}})) << sql;
  }
  EXPECT_EQ(Objects("AT_ORD2"), Rows{});
  Ok("ALTER TABLE AT_ORD ADD C INT DEFAULT 9 NOT NULL");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_ORD WHERE C = 9"), (Rows{{"3"}}));
}

// A table of 252 columns of its own takes no more, with or without the
// internal key column.
TEST_F(AlterTableTest, TwoHundredFiftyTwoColumnsTakeNoMore) {
  for (bool primary : {true, false}) {
    const std::string t = primary ? "AT_WIDE_P" : "AT_WIDE_I";
    std::string sql = "CREATE TABLE " + t + " (C1 INTEGER" + (primary ? " PRIMARY KEY" : "");
    for (int k = 2; k <= 251; ++k) sql += ", C" + std::to_string(k) + " SMALLINT";
    Ok(sql + ")");
    Ok("INSERT INTO " + t + " (C1, C251) VALUES (1, 251)");
    Ok("ALTER TABLE " + t + " ADD C252 SMALLINT DEFAULT 252");
    EXPECT_EQ(Refused("ALTER TABLE " + t + " ADD C253 SMALLINT"), -12590) << t;
    EXPECT_EQ(Query("SELECT C1, C251, C252 FROM " + t), (Rows{{"1", "251", "252"}})) << t;
  }
}

// SET and DROP DEFAULT change what later inserts take, not the rows
// there; DROP DEFAULT of a column without one and a column that is not
// there are refused.
TEST_F(AlterTableTest, DefaultsSetAndDropped) {
  Filled("AT_DEF", false);
  Ok("ALTER TABLE AT_DEF ALTER COLUMN S SET DEFAULT 9");
  Ok("INSERT INTO AT_DEF (K) VALUES (4)");
  EXPECT_EQ(Query("SELECT K, S FROM AT_DEF ORDER BY K"),
            (Rows{{"1", "-32768"}, {"2", "32767"}, {"3", "NULL"}, {"4", "9"}}));
  Ok("ALTER TABLE AT_DEF ALTER S SET DEFAULT 10");
  Ok("INSERT INTO AT_DEF (K) VALUES (5)");
  Ok("ALTER TABLE AT_DEF ALTER COLUMN S DROP DEFAULT");
  Ok("INSERT INTO AT_DEF (K) VALUES (6)");
  EXPECT_EQ(Query("SELECT K, S FROM AT_DEF WHERE K >= 4 ORDER BY K"),
            (Rows{{"4", "9"}, {"5", "10"}, {"6", "NULL"}}));
  EXPECT_EQ(Refused("ALTER TABLE AT_DEF ALTER COLUMN S DROP DEFAULT"), -12596);
  EXPECT_EQ(Refused("ALTER TABLE AT_DEF ALTER COLUMN Q SET DEFAULT 1"), -12593);
  EXPECT_EQ(Refused("ALTER TABLE AT_DEF ALTER COLUMN S SET DEFAULT 40000"), -12577);
  EXPECT_EQ(Refused("ALTER TABLE AT_DEF ALTER COLUMN D SET DEFAULT 'no date'"), -12577);
  EXPECT_EQ(Refused("ALTER TABLE AT_DEF ALTER COLUMN V SET DEFAULT 'nine char'"), -12577);
}

// DROP COLUMN takes the column's values out of every row and keeps the
// others; the last column and the internal key column are refused.
TEST_F(AlterTableTest, DroppedColumnsLeaveTheOtherValues) {
  for (bool primary : {true, false}) {
    const std::string t = primary ? "AT_DROP_P" : "AT_DROP_I";
    SCOPED_TRACE(t);
    Filled(t, primary);
    Ok("ALTER TABLE " + t + " DROP COLUMN V RESTRICT");
    EXPECT_EQ(Columns(t), (Rows{{"K"}, {"S"}, {"D"}}));
    EXPECT_EQ(
        Query("SELECT * FROM " + t + " ORDER BY K"),
        (Rows{{"1", "-32768", "2001-02-03"}, {"2", "32767", "NULL"}, {"3", "NULL", "1999-12-31"}}));
    // A column added after a drop comes behind the others.
    Ok("ALTER TABLE " + t + " ADD V2 INTEGER DEFAULT 2");
    Ok("INSERT INTO " + t + " VALUES (4, 4, DATE '2004-04-04', 44)");
    EXPECT_EQ(Query("SELECT * FROM " + t + " WHERE K IN (1, 4) ORDER BY K"),
              (Rows{{"1", "-32768", "2001-02-03", "2"}, {"4", "4", "2004-04-04", "44"}}));
    EXPECT_EQ(Refused("ALTER TABLE " + t + " DROP COLUMN ZAVOR_ROWID RESTRICT"), -12593);
    EXPECT_EQ(Refused("ALTER TABLE " + t + " DROP COLUMN NOPE RESTRICT"), -12593);
  }
  Ok("CREATE TABLE AT_ONE (A INTEGER)");
  EXPECT_EQ(Refused("ALTER TABLE AT_ONE DROP COLUMN A RESTRICT"), -12594);
}

// A column's type changes within its group: SMALLINT to DECIMAL keeps
// every value, a value the new type cannot hold refuses the change with
// nothing changed, DATE to TIMESTAMP is refused.
TEST_F(AlterTableTest, TypesChangeWithinTheirGroup) {
  Filled("AT_TYPE", true);
  Ok("ALTER TABLE AT_TYPE ALTER COLUMN S DECIMAL(10)");
  EXPECT_EQ(Query("SELECT K, S FROM AT_TYPE ORDER BY K"),
            (Rows{{"1", "-32768"}, {"2", "32767"}, {"3", "NULL"}}));
  Ok("INSERT INTO AT_TYPE (K, S) VALUES (4, 1234567890)");
  EXPECT_EQ(Refused("ALTER TABLE AT_TYPE ALTER COLUMN S SMALLINT"), -10312);
  EXPECT_EQ(Query("SELECT K, S FROM AT_TYPE ORDER BY K"),
            (Rows{{"1", "-32768"}, {"2", "32767"}, {"3", "NULL"}, {"4", "1234567890"}}));
  EXPECT_EQ(Refused("ALTER TABLE AT_TYPE ALTER COLUMN D TIMESTAMP"), -12599);
  EXPECT_EQ(Refused("ALTER TABLE AT_TYPE ALTER COLUMN V INTEGER"), -12599);
  Ok("ALTER TABLE AT_TYPE ALTER COLUMN V VARCHAR(12)");
  Ok("INSERT INTO AT_TYPE (K, V) VALUES (5, 'twelve chars')");
  EXPECT_EQ(Query("SELECT K, V, D FROM AT_TYPE ORDER BY K"), (Rows{{"1", "one", "2001-02-03"},
                                                                   {"2", "NULL", "NULL"},
                                                                   {"3", "three", "1999-12-31"},
                                                                   {"4", "NULL", "NULL"},
                                                                   {"5", "twelve chars", "NULL"}}));
}

// A type changed by another session while this one compiles statements
// over the table again and again (what their lookups read is kept): a
// statement compiled after the change commits is compiled over the new
// type (a longer value fits, a column behind a widened one is read at its
// new place), and before the commit over the old one. A statement prepared
// over the table holds it: the change is refused while it stands.
TEST_F(AlterTableTest, AnotherSessionsTypeChangeIsSeenByTheNextCompile) {
  constexpr int32_t kTooLong = -10311;
  Ok("CREATE TABLE AT_SEEN (K INTEGER PRIMARY KEY, S SMALLINT, V VARCHAR(4))");
  Ok("INSERT INTO AT_SEEN VALUES (1, 7, 'abcd')");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& o = *other.session;
  const std::string longer = "INSERT INTO SYSADM.AT_SEEN VALUES (2, 8, 'abcdefgh')";
  const std::string read = "SELECT K, S, V FROM SYSADM.AT_SEEN ORDER BY K";
  // The other session's outcome of `sql`: its first code, its rows.
  auto as_other = [&](const std::string& sql, Rows* rows = nullptr) {
    const client::SqlOutcome out = client::RunSql(&o, sql);
    EXPECT_EQ(out.status == 0 ? o.Commit() : o.Rollback(), 0) << sql;
    if (rows != nullptr) *rows = client_test::AsText(out.rows);
    return Refused(out);
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(as_other(longer), kTooLong) << round;
    Rows rows;
    EXPECT_EQ(as_other(read, &rows), 0);
    EXPECT_EQ(rows, (Rows{{"1", "7", "abcd"}}));
  }
  {
    client::Statement held(&o);
    ASSERT_EQ(held.Prepare(read), 0);
    EXPECT_EQ(Refused("ALTER TABLE AT_SEEN ALTER COLUMN V VARCHAR(12)"), -16001);
  }
  ASSERT_EQ(o.Commit(), 0);
  // Both changes made in one transaction, not yet committed.
  ASSERT_EQ(Run("ALTER TABLE AT_SEEN ALTER COLUMN V VARCHAR(12)").status, 0);
  ASSERT_EQ(Run("ALTER TABLE AT_SEEN ALTER COLUMN S DECIMAL(12)").status, 0);
  // The table is the definition's until it commits: held, as for any
  // statement of another session (not compiled over the old type).
  EXPECT_EQ(as_other(longer), -16001);
  EXPECT_EQ(as_other(read), -16001);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(as_other(longer), 0);
  EXPECT_EQ(as_other("UPDATE SYSADM.AT_SEEN SET S = 123456789012 WHERE K = 1"), 0);
  Rows rows;
  EXPECT_EQ(as_other(read, &rows), 0);
  EXPECT_EQ(rows, (Rows{{"1", "123456789012", "abcd"}, {"2", "8", "abcdefgh"}}));
  EXPECT_EQ(Query("SELECT K, S, V FROM AT_SEEN ORDER BY K"), rows);
  // A table created and not committed: the other session's compile (its
  // answer "no such table" kept before) finds none, this one's own finds
  // it (its next statement commits the definition's work first, as the
  // client's kept transaction does), and then the other's too.
  const std::string fresh = "SELECT K FROM SYSADM.AT_SEEN_NEW";
  EXPECT_EQ(as_other(fresh), -12200);
  ASSERT_EQ(Run("CREATE TABLE AT_SEEN_NEW (K INTEGER)").status, 0);
  EXPECT_EQ(as_other(fresh), -12200);
  EXPECT_EQ(as_other(fresh), -12200);
  EXPECT_EQ(Run(fresh).status, 0);
  EXPECT_EQ(as_other(fresh), 0);
  ASSERT_EQ(session().Commit(), 0);
}

// A key's column changes its type with every index whose entries hold
// it: the primary key's (each entry ends with the table's key), a unique
// key's and an index's. Every row is found through each of them after the
// change and after a restart; a delete and an insert of the same values
// meet no stale entry, and the keys still refuse equal values.
TEST_F(AlterTableTest, AKeyColumnsNewTypeRewritesItsIndexes) {
  Ok("CREATE TABLE AT_KT (K SMALLINT PRIMARY KEY, S SMALLINT, V CHAR(8))");
  Ok("ALTER TABLE AT_KT ADD CONSTRAINT AT_KT_S UNIQUE (S)");
  Ok("CREATE INDEX AT_KT_VS ON AT_KT (V, K)");
  const char* rows[] = {"(1, -32768, 'one')", "(2, 32767, 'two')", "(3, NULL, 'three')",
                        "(-4, 4, NULL)"};
  for (const char* r : rows) Ok(std::string("INSERT INTO AT_KT VALUES ") + r);
  auto found = [&] {
    EXPECT_EQ(Query("SELECT K, S, V FROM AT_KT WHERE K = 2"), (Rows{{"2", "32767", "two"}}));
    EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE S = -32768"), (Rows{{"1"}}));
    EXPECT_EQ(Query("SELECT K, S FROM AT_KT WHERE V = 'three'"), (Rows{{"3", "NULL"}}));
    EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE V = 'one' AND K = 1"), (Rows{{"1"}}));
    EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE K < 100 ORDER BY K"),
              (Rows{{"-4"}, {"1"}, {"2"}, {"3"}}));
  };
  Ok("ALTER TABLE AT_KT ALTER COLUMN K DECIMAL(12)");
  found();
  Ok("ALTER TABLE AT_KT ALTER COLUMN S INTEGER");
  Ok("ALTER TABLE AT_KT ALTER COLUMN V CHAR(20)");
  found();
  // An index of a varying column is made again from the converted rows,
  // for the column's new type and for the primary key's.
  Ok("ALTER TABLE AT_KT ADD W VARCHAR(6)");
  Ok("UPDATE AT_KT SET W = 'wone' WHERE K = 1");
  Ok("UPDATE AT_KT SET W = 'wtwo' WHERE K = 2");
  Ok("UPDATE AT_KT SET W = 'wthree' WHERE K = 3");
  Ok("CREATE INDEX AT_KT_W ON AT_KT (W DESC)");
  Ok("ALTER TABLE AT_KT ALTER COLUMN W VARCHAR(8)");
  Ok("UPDATE AT_KT SET W = 'wthree..' WHERE K = 3");
  Ok("ALTER TABLE AT_KT ALTER COLUMN K DECIMAL(14)");
  found();
  EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE W = 'wthree..'"), (Rows{{"3"}}));
  EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE W = 'wtwo'"), (Rows{{"2"}}));
  EXPECT_EQ(Query("SELECT W FROM AT_KT WHERE W > 'a' ORDER BY W DESC"),
            (Rows{{"wtwo"}, {"wthree.."}, {"wone"}}));
  Ok("DELETE FROM AT_KT WHERE W = 'wtwo'");
  Ok("INSERT INTO AT_KT VALUES (2, 32767, 'two', 'wtwo')");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_KT WHERE W = 'wtwo'"), (Rows{{"1"}}));
  Ok("ALTER TABLE AT_KT DROP COLUMN W RESTRICT");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_KT_W'"),
            (Rows{{"0"}}));
  // Values the old types could not hold.
  Ok("INSERT INTO AT_KT VALUES (123456789012, 2147483647, 'a longer value')");
  EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE V = 'a longer value'"), (Rows{{"123456789012"}}));
  EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE S = 2147483647"), (Rows{{"123456789012"}}));
  EXPECT_NE(Refused("INSERT INTO AT_KT VALUES (2, 5, 'x')"), 0);
  EXPECT_NE(Refused("INSERT INTO AT_KT VALUES (5, 32767, 'x')"), 0);
  // Each index finds the entry of the row it deletes.
  Ok("DELETE FROM AT_KT WHERE K = 2");
  Ok("INSERT INTO AT_KT VALUES (2, 32767, 'two')");
  Ok("UPDATE AT_KT SET V = 'uno' WHERE K = 1");
  EXPECT_EQ(Query("SELECT K FROM AT_KT WHERE V = 'uno'"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_KT WHERE V = 'one'"), (Rows{{"0"}}));
  Ok("UPDATE AT_KT SET V = 'one' WHERE K = 1");
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  found();
  EXPECT_NE(Refused("INSERT INTO AT_KT VALUES (-4, 6, 'y')"), 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_KT"), (Rows{{"5"}}));
}

// A column a foreign key refers to, or a foreign key's own column, keeps
// its type: the two keys' types must stay equal.
TEST_F(AlterTableTest, AForeignKeysColumnsKeepTheirTypes) {
  Ok("CREATE TABLE AT_FKP (K SMALLINT PRIMARY KEY, U SMALLINT)");
  Ok("ALTER TABLE AT_FKP ADD CONSTRAINT AT_FKP_U UNIQUE (U)");
  Ok("CREATE TABLE AT_FKC (C SMALLINT, D SMALLINT, FOREIGN KEY (C) REFERENCES AT_FKP, "
     "FOREIGN KEY (D) REFERENCES AT_FKP (U))");
  Ok("INSERT INTO AT_FKP VALUES (1, 10)");
  Ok("INSERT INTO AT_FKC VALUES (1, 10)");
  for (const char* sql :
       {"ALTER TABLE AT_FKP ALTER COLUMN K INTEGER", "ALTER TABLE AT_FKP ALTER COLUMN U INTEGER",
        "ALTER TABLE AT_FKC ALTER COLUMN C INTEGER", "ALTER TABLE AT_FKC ALTER COLUMN D INTEGER"})
    EXPECT_EQ(Refused(sql), -12600) << sql;
  EXPECT_EQ(Refused("INSERT INTO AT_FKC VALUES (2, 10)"), -10105);
  EXPECT_EQ(Query("SELECT C, D FROM AT_FKC"), (Rows{{"1", "10"}}));
}

// A dropped column takes every key holding it with it: an index, a
// unique key and the foreign keys referring to it, the primary key (the
// internal key column back in front of the rows) and the foreign keys
// referring to that; the rows keep their other values, and the other
// table's rows no longer need a parent.
TEST_F(AlterTableTest, ADroppedColumnTakesItsKeysWithIt) {
  Ok("CREATE TABLE AT_DK (K INTEGER PRIMARY KEY, U SMALLINT, W CHAR(4), X INTEGER)");
  Ok("ALTER TABLE AT_DK ADD CONSTRAINT AT_DK_U UNIQUE (U)");
  Ok("CREATE INDEX AT_DK_W ON AT_DK (W)");
  Ok("CREATE TABLE AT_DKC (C INTEGER, D SMALLINT, CONSTRAINT AT_DKC_C FOREIGN KEY (C) "
     "REFERENCES AT_DK, CONSTRAINT AT_DKC_D FOREIGN KEY (D) REFERENCES AT_DK (U))");
  Ok("INSERT INTO AT_DK VALUES (1, 10, 'a', 100)");
  Ok("INSERT INTO AT_DK VALUES (2, 20, 'b', 200)");
  Ok("INSERT INTO AT_DKC VALUES (1, 10)");
  auto objects = [&] {
    return Query(
        "SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME IN ('AT_DK_U', 'AT_DK_W', "
        "'AT_DKC_C', 'AT_DKC_D') ORDER BY 1");
  };
  Ok("ALTER TABLE AT_DK DROP COLUMN U RESTRICT");
  EXPECT_EQ(objects(), (Rows{{"AT_DKC_C"}, {"AT_DK_W"}}));
  Ok("INSERT INTO AT_DKC VALUES (2, 99)");
  Ok("ALTER TABLE AT_DK DROP COLUMN W RESTRICT");
  EXPECT_EQ(objects(), (Rows{{"AT_DKC_C"}}));
  EXPECT_EQ(Refused("INSERT INTO AT_DKC VALUES (3, 0)"), -10105);
  EXPECT_EQ(Refused("INSERT INTO AT_DK VALUES (1, 101)"), -10101);
  Ok("ALTER TABLE AT_DK DROP COLUMN K RESTRICT");
  EXPECT_EQ(objects(), (Rows{}));
  EXPECT_EQ(Columns("AT_DK"), (Rows{{"X"}}));
  EXPECT_EQ(Query("SELECT C.COLUMN_ID, C.COLUMN_NAME FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS O "
                  "WHERE C.TABLE_ID = O.OBJECT_ID AND O.OBJECT_TYPE = 'BASE TABLE' AND "
                  "O.OBJECT_NAME = 'AT_DK' ORDER BY 1"),
            (Rows{{"1", "X"}, {"2", "ZAVOR_ROWID"}}));
  Ok("INSERT INTO AT_DKC VALUES (3, 0)");
  Ok("INSERT INTO AT_DK VALUES (100)");
  EXPECT_EQ(Query("SELECT X FROM AT_DK ORDER BY X"), (Rows{{"100"}, {"100"}, {"200"}}));
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Query("SELECT X FROM AT_DK ORDER BY X"), (Rows{{"100"}, {"100"}, {"200"}}));
  Ok("DELETE FROM AT_DK WHERE X = 200");
  EXPECT_EQ(Query("SELECT C, D FROM AT_DKC ORDER BY C"),
            (Rows{{"1", "10"}, {"2", "99"}, {"3", "0"}}));
}

// Every index's entries end with the table's key: a primary key put in
// the internal key's place, the primary key dropped and its column dropped
// make each index that stays anew from the rows (a unique key's, a foreign
// key's, a plain and a descending one). Each finds its rows, meets no
// stale entry on a delete and an update, and still refuses equal values,
// before and after a restart.
TEST_F(AlterTableTest, IndexesFollowTheTableKeyThatChanges) {
  Ok("CREATE TABLE AT_IXP (P CHAR(2) PRIMARY KEY)");
  Ok("INSERT INTO AT_IXP VALUES ('p1')");
  Ok("INSERT INTO AT_IXP VALUES ('p2')");
  Ok("CREATE TABLE AT_IX (K INTEGER, S SMALLINT, V VARCHAR(8), C CHAR(4), F CHAR(2), "
     "CONSTRAINT AT_IX_FK FOREIGN KEY (F) REFERENCES AT_IXP)");
  Ok("CREATE INDEX AT_IX_S ON AT_IX (S)");
  Ok("CREATE INDEX AT_IX_V ON AT_IX (V DESC, S)");
  Ok("ALTER TABLE AT_IX ADD CONSTRAINT AT_IX_C UNIQUE (C)");
  const char* rows[] = {"(3, 30, 'three', 'c3', 'p1')", "(1, 10, 'one', 'c1', 'p2')",
                        "(2, NULL, NULL, NULL, NULL)", "(4, 10, 'four', 'c4', 'p1')"};
  for (const char* r : rows) Ok(std::string("INSERT INTO AT_IX VALUES ") + r);
  auto found = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Query("SELECT K FROM AT_IX WHERE S = 10 ORDER BY K"), (Rows{{"1"}, {"4"}}));
    EXPECT_EQ(Query("SELECT K, S FROM AT_IX WHERE V = 'three'"), (Rows{{"3", "30"}}));
    EXPECT_EQ(Query("SELECT V FROM AT_IX WHERE V > 'a' ORDER BY V DESC"),
              (Rows{{"three"}, {"one"}, {"four"}}));
    EXPECT_EQ(Query("SELECT K FROM AT_IX WHERE C = 'c4'"), (Rows{{"4"}}));
    EXPECT_EQ(Query("SELECT K FROM AT_IX WHERE F = 'p1' ORDER BY K"), (Rows{{"3"}, {"4"}}));
    EXPECT_EQ(Refused("INSERT INTO AT_IX VALUES (9, 9, 'x', 'c1', NULL)"), -10110);
    EXPECT_EQ(Refused("INSERT INTO AT_IX VALUES (9, 9, 'x', 'c9', 'p9')"), -10105);
    EXPECT_EQ(Refused("DELETE FROM AT_IXP WHERE P = 'p2'"), -10106);
    // An entry of each index is found, taken away and put back.
    Ok("DELETE FROM AT_IX WHERE C = 'c1'");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_IX WHERE S = 10 OR V = 'one' OR F = 'p2'"),
              (Rows{{"1"}}));
    Ok("INSERT INTO AT_IX VALUES (1, 10, 'one', 'c1', 'p2')");
    Ok("UPDATE AT_IX SET V = 'uno', S = 11 WHERE K = 1");
    EXPECT_EQ(Query("SELECT K FROM AT_IX WHERE V = 'uno' AND S = 11"), (Rows{{"1"}}));
    Ok("UPDATE AT_IX SET V = 'one', S = 10 WHERE V = 'uno'");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_IX"), (Rows{{"4"}}));
  };
  found("internal key");
  Ok("ALTER TABLE AT_IX ADD CONSTRAINT AT_IX_PK PRIMARY KEY (K)");
  found("primary key added");
  EXPECT_EQ(Refused("INSERT INTO AT_IX (K) VALUES (3)"), -10101);
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  found("after a restart");
  Ok("ALTER TABLE AT_IX DROP CONSTRAINT AT_IX_PK");
  found("primary key dropped");
  Ok("INSERT INTO AT_IX (K) VALUES (3)");
  // Two rows of one key: no primary key over them, nothing changed.
  EXPECT_EQ(Refused("ALTER TABLE AT_IX ADD PRIMARY KEY (K)"), -12624);
  Ok("DELETE FROM AT_IX WHERE K = 3 AND S IS NULL");
  found("refused primary key");
  // A null in a key column: refused as PostgreSQL refuses it (class 23).
  EXPECT_EQ(Refused("ALTER TABLE AT_IX ADD PRIMARY KEY (K, S)"), -10100);
  Ok("DELETE FROM AT_IX WHERE K = 2");
  Ok("ALTER TABLE AT_IX ADD CONSTRAINT AT_IX_PK PRIMARY KEY (K, S)");
  EXPECT_EQ(Refused("ALTER TABLE AT_IX ADD PRIMARY KEY (K)"), -12623);
  Ok("INSERT INTO AT_IX VALUES (2, 20, NULL, NULL, NULL)");
  found("two-column key");
  // Its column dropped: the other indexes end with the internal key.
  Ok("ALTER TABLE AT_IX DROP COLUMN K RESTRICT");
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Query("SELECT S, V, C, F FROM AT_IX WHERE C = 'c3'"),
            (Rows{{"30", "three", "c3", "p1"}}));
  EXPECT_EQ(Query("SELECT C FROM AT_IX WHERE S = 10 ORDER BY C"), (Rows{{"c1"}, {"c4"}}));
  Ok("DELETE FROM AT_IX WHERE V = 'four'");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_IX WHERE S = 10 OR C = 'c4' OR F = 'p1'"),
            (Rows{{"2"}}));
  EXPECT_EQ(Refused("INSERT INTO AT_IX VALUES (9, 'x', 'c1', NULL)"), -10110);
}

// Constraint actions refused before or by the dictionary, each with the
// table's constraints as they were: DROP CONSTRAINT of an index or of the
// internal key (-12517; the internal key's was an internal error, -19007),
// a UNIQUE of 33 columns (-12581), a UNIQUE over
// equal values (-12624, its name left free). Two unnamed checks of one
// statement take consecutive numbers. The primary key dropped takes the
// foreign key that refers to it, and the table has its internal key again.
TEST_F(AlterTableTest, ConstraintActionsRefusedNumberedAndDropped) {
  const auto constraints = [&](const std::string& table) {
    return Query(
        "SELECT O.OBJECT_NAME FROM SYSTEM.OBJECTS O, SYSTEM.TABLE_CONSTRAINTS T, SYSTEM.OBJECTS "
        "B WHERE O.OBJECT_ID = T.CONSTRAINT_ID AND T.TABLE_ID = B.OBJECT_ID AND B.OBJECT_TYPE "
        "= 'BASE TABLE' AND B.OBJECT_NAME = '" +
        table + "' ORDER BY 1");
  };
  const auto numbered = [&](const std::string& prefix) {
    std::vector<int32_t> numbers;
    for (const auto& row : constraints("AT_CN"))
      if (row.at(0).rfind(prefix, 0) == 0)
        numbers.push_back(std::stoi(row[0].substr(prefix.size())));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  std::string columns, names;
  for (int32_t k = 1; k <= 33; ++k) {
    columns += ", C" + std::to_string(k) + " SMALLINT";
    names += (k == 1 ? "C" : ", C") + std::to_string(k);
  }
  Ok("CREATE TABLE AT_CN (K INTEGER" + columns + ")");
  Ok("CREATE INDEX AT_CN_X ON AT_CN (C1)");
  Ok("INSERT INTO AT_CN (K, C1) VALUES (1, 5)");
  Ok("INSERT INTO AT_CN (K, C1) VALUES (2, 5)");
  const Rows before = constraints("AT_CN");
  ASSERT_EQ(numbered("SQL_INTERNAL_KEY_").size(), 1u);
  const std::string internal =
      "SQL_INTERNAL_KEY_" + std::to_string(numbered("SQL_INTERNAL_KEY_")[0]);
  const struct {
    std::string sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_CN DROP CONSTRAINT AT_CN_X", -12517},
      {"ALTER TABLE AT_CN DROP CONSTRAINT " + internal, -12517},
      {"ALTER TABLE AT_CN ADD CONSTRAINT AT_CN_U UNIQUE (" + names + ")", -12581},
      {"ALTER TABLE AT_CN ADD CONSTRAINT AT_CN_U UNIQUE (C1)", -12624},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Refused(c.sql), c.code) << c.sql;
    EXPECT_EQ(constraints("AT_CN"), before) << c.sql;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_CN_U'"),
            (Rows{{"0"}}));
  Ok("ALTER TABLE AT_CN ADD D INTEGER DEFAULT 3 CHECK (D > 0) CHECK (D < 10)");
  const std::vector<int32_t> checks = numbered("SQL_TABLE_CHECK_");
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[1], checks[0] + 1);
  EXPECT_EQ(Refused("INSERT INTO AT_CN (K, D) VALUES (3, 10)"), -10103);
  // The primary key and a foreign key that refers to it; both dropped with it.
  Ok("DELETE FROM AT_CN WHERE K = 2");
  Ok("ALTER TABLE AT_CN ADD CONSTRAINT AT_CN_PK PRIMARY KEY (K)");
  EXPECT_TRUE(numbered("SQL_INTERNAL_KEY_").empty());
  Ok("CREATE TABLE AT_CNF (F INTEGER, CONSTRAINT AT_CNF_F FOREIGN KEY (F) REFERENCES AT_CN)");
  Ok("INSERT INTO AT_CNF VALUES (1)");
  EXPECT_EQ(Refused("INSERT INTO AT_CNF VALUES (7)"), -10105);
  Ok("ALTER TABLE AT_CN DROP CONSTRAINT AT_CN_PK");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME IN ('AT_CN_PK', "
                  "'AT_CNF_F')"),
            (Rows{{"0"}}));
  EXPECT_EQ(numbered("SQL_INTERNAL_KEY_").size(), 1u);
  EXPECT_EQ(numbered("SQL_TABLE_CHECK_"), checks);
  Ok("INSERT INTO AT_CNF VALUES (7)");
  Ok("INSERT INTO AT_CN (K, C1) VALUES (1, 6)");
  EXPECT_EQ(Query("SELECT K, C1, D FROM AT_CN ORDER BY C1"),
            (Rows{{"1", "5", "3"}, {"1", "6", "3"}}));
}

// ADD FOREIGN KEY referring to a parent's UNIQUE key, not its primary key:
// the rows there are looked up through the unique key's index. A value no
// parent row has refuses the key (-12625) with nothing left of it; one
// there, or a null, passes; the key then holds for the rows to come, and
// the parent's rows it refers to stay.
TEST_F(AlterTableTest, AForeignKeyOverRowsFindsItsParentThroughAUniqueKey) {
  Ok("CREATE TABLE AT_UP (K INTEGER PRIMARY KEY, U CHAR(3) NOT NULL, V INTEGER, "
     "CONSTRAINT AT_UP_U UNIQUE (U, V))");
  Ok("INSERT INTO AT_UP VALUES (1, 'abc', 1)");
  Ok("INSERT INTO AT_UP VALUES (2, 'abd', 1)");
  Ok("INSERT INTO AT_UP VALUES (3, 'abc', 2)");
  Ok("CREATE TABLE AT_UC (C INTEGER, X CHAR(3), Y INTEGER)");
  Ok("INSERT INTO AT_UC VALUES (1, 'abc', 2)");
  Ok("INSERT INTO AT_UC VALUES (2, 'abd', NULL)");
  Ok("INSERT INTO AT_UC VALUES (3, 'abd', 2)");
  const std::string add =
      "ALTER TABLE AT_UC ADD CONSTRAINT AT_UC_F FOREIGN KEY (X, Y) REFERENCES AT_UP (U, V)";
  const auto kept = [&] {
    return Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_UC_F'");
  };
  // ('abd', 2): the first key column is a parent's, the pair is not.
  EXPECT_EQ(Refused(add), -12625);
  EXPECT_EQ(kept(), (Rows{{"0"}}));
  Ok("INSERT INTO AT_UC VALUES (4, 'zzz', 9)");
  Ok("UPDATE AT_UC SET Y = 1 WHERE C = 3");
  EXPECT_EQ(Refused(add), -12625);
  Ok("DELETE FROM AT_UC WHERE C = 4");
  Ok(add);
  EXPECT_EQ(kept(), (Rows{{"1"}}));
  EXPECT_EQ(Refused("INSERT INTO AT_UC VALUES (5, 'abc', 3)"), -10105);
  Ok("INSERT INTO AT_UC VALUES (5, 'abc', 1)");
  EXPECT_NE(Refused("DELETE FROM AT_UP WHERE K = 3"), 0);
  EXPECT_NE(Refused("DELETE FROM AT_UP WHERE K = 2"), 0);
  Ok("INSERT INTO AT_UP VALUES (4, 'abc', 3)");
  Ok("DELETE FROM AT_UP WHERE K = 4");
  EXPECT_EQ(Query("SELECT C, X, Y FROM AT_UC ORDER BY C"),
            (Rows{{"1", "abc", "2"}, {"2", "abd", "NULL"}, {"3", "abd", "1"}, {"5", "abc", "1"}}));
}

// ADD FOREIGN KEY over filled tables, through the parent's primary key and
// through a unique key of it, the parent of many rows: values that all
// have their parent row pass, a null skips its row, one value without its
// parent refuses the key (-12625) with nothing of it left. A parent
// another session holds open refuses the key (-16003) until that session
// lets it go; the key then holds for the rows to come. A table referring
// to itself finds its parents among its own rows.
TEST_F(AlterTableTest, ForeignKeysOverRowsFindTheirParentsByTheKeyOrAUniqueKey) {
  Ok("CREATE TABLE AT_MP (K INTEGER PRIMARY KEY, U INTEGER, CONSTRAINT AT_MP_U UNIQUE (U))");
  // 512 rows of U = 10000 - K, each tenth of fifty without a U.
  Ok("INSERT INTO AT_MP VALUES (1, 9999)");
  for (int n = 1; n < 512; n *= 2)
    Ok("INSERT INTO AT_MP SELECT K + " + std::to_string(n) + ", U - " + std::to_string(n) +
       " FROM AT_MP");
  Ok("UPDATE AT_MP SET U = NULL WHERE K IN (50, 100, 150, 200, 250, 300, 350, 400, 450, 500)");
  EXPECT_EQ(Query("SELECT COUNT(*), COUNT(U), MIN(U), MAX(K) FROM AT_MP"),
            (Rows{{"512", "502", "9488", "512"}}));
  Ok("CREATE TABLE AT_MC (C INTEGER PRIMARY KEY, P INTEGER, Q INTEGER)");
  Ok("INSERT INTO AT_MC VALUES (1, 1, 9999)");
  Ok("INSERT INTO AT_MC VALUES (2, 512, 9601)");
  Ok("INSERT INTO AT_MC VALUES (3, NULL, NULL)");
  Ok("INSERT INTO AT_MC VALUES (4, 237, 9763)");
  const auto kept = [&](const std::string& name) {
    return Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
  };
  struct Case {
    const char* name;
    std::string add, orphan, mend;
  };
  const std::vector<Case> cases = {
      {"AT_MC_P", "ALTER TABLE AT_MC ADD CONSTRAINT AT_MC_P FOREIGN KEY (P) REFERENCES AT_MP",
       "INSERT INTO AT_MC VALUES (5, 601, NULL)", "UPDATE AT_MC SET P = 50 WHERE C = 5"},
      {"AT_MC_Q", "ALTER TABLE AT_MC ADD CONSTRAINT AT_MC_Q FOREIGN KEY (Q) REFERENCES AT_MP (U)",
       // 9950: the row of key 50 has a null there, no 9950.
       "INSERT INTO AT_MC VALUES (6, NULL, 9950)", "UPDATE AT_MC SET Q = 9951 WHERE C = 6"},
  };
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ok(c.orphan);
    EXPECT_EQ(Refused(c.add), -12625);
    EXPECT_EQ(kept(c.name), (Rows{{"0"}}));
    Ok(c.mend);
    {
      client::Statement read(other.session.get());
      ASSERT_EQ(read.Prepare("DELETE FROM SYSADM.AT_MP WHERE K = 1000"), 0);
      EXPECT_EQ(Refused(c.add), -16003);
      EXPECT_EQ(kept(c.name), (Rows{{"0"}}));
    }
    ASSERT_EQ(other.session->Commit(), 0);
    Ok(c.add);
    EXPECT_EQ(kept(c.name), (Rows{{"1"}}));
  }
  EXPECT_EQ(Refused("INSERT INTO AT_MC VALUES (7, 601, NULL)"), -10105);
  EXPECT_EQ(Refused("INSERT INTO AT_MC VALUES (7, NULL, 9950)"), -10105);
  Ok("INSERT INTO AT_MC VALUES (7, 2, 9998)");
  EXPECT_EQ(Query("SELECT C, P, Q FROM AT_MC ORDER BY C"), (Rows{{"1", "1", "9999"},
                                                                 {"2", "512", "9601"},
                                                                 {"3", "NULL", "NULL"},
                                                                 {"4", "237", "9763"},
                                                                 {"5", "50", "NULL"},
                                                                 {"6", "NULL", "9951"},
                                                                 {"7", "2", "9998"}}));
  // A table referring to itself: its own rows are the parents.
  Ok("CREATE TABLE AT_MS (K INTEGER PRIMARY KEY, P INTEGER)");
  Ok("INSERT INTO AT_MS VALUES (1, NULL)");
  Ok("INSERT INTO AT_MS VALUES (2, 1)");
  Ok("INSERT INTO AT_MS VALUES (3, 4)");
  EXPECT_EQ(Refused("ALTER TABLE AT_MS ADD FOREIGN KEY (P) REFERENCES AT_MS"), -12625);
  Ok("UPDATE AT_MS SET P = 2 WHERE K = 3");
  Ok("ALTER TABLE AT_MS ADD FOREIGN KEY (P) REFERENCES AT_MS");
  EXPECT_EQ(Refused("INSERT INTO AT_MS VALUES (4, 9)"), -10105);
  Ok("INSERT INTO AT_MS VALUES (4, 3)");
}

}  // namespace

namespace {

// A statement another session holds the table with refuses the alteration
// with nothing changed (its rows would no longer be what it reads and
// writes); once it lets the table go the alteration runs.
TEST_F(AlterTableTest, ATableAnotherSessionHoldsIsNotAltered) {
  Filled("AT_HELD", true);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  {
    client::Statement del(other.session.get());
    ASSERT_EQ(del.Prepare("DELETE FROM SYSADM.AT_HELD WHERE K = 1"), 0);
    EXPECT_EQ(Refused("ALTER TABLE AT_HELD ADD N INTEGER DEFAULT 1"), -16001);
    EXPECT_EQ(Refused("ALTER TABLE AT_HELD DROP COLUMN V RESTRICT"), -16001);
    EXPECT_EQ(Refused("ALTER TABLE AT_HELD ADD UNIQUE (V)"), -16001);
    EXPECT_EQ(Refused("ALTER TABLE AT_HELD ADD CHECK (K > 0)"), -16001);
  }
  ASSERT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Columns("AT_HELD"), (Rows{{"K"}, {"S"}, {"V"}, {"D"}}));
  Ok("ALTER TABLE AT_HELD ADD N INTEGER DEFAULT 1");
  const client::SqlOutcome o =
      client::RunSql(other.session.get(), "SELECT K, N FROM SYSADM.AT_HELD");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(client_test::AsText(o.rows), (Rows{{"1", "1"}, {"2", "1"}, {"3", "1"}}));
  EXPECT_EQ(other.session->Commit(), 0);
}

// An added check holds its table against every other session until its
// work ends, but not against its own: in a transaction the client keeps,
// the check's own update and the session's next statement over the table
// go on, while another session's insert (made without the check, which
// is not committed) is refused at once, as a definition's held table is,
// instead of writing a row that breaks the check once it commits. After
// the commit the other session's rows are tested against the check;
// after a roll back the table is free and without it.
TEST_F(AlterTableTest, AnAddedCheckHoldsItsTableAgainstOtherSessions) {
  Filled("AT_CHOLD", true);
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  auto by_other = [&](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(other.session.get(), sql);
    if (o.status == 0)
      EXPECT_EQ(other.session->Commit(), 0) << sql;
    else
      EXPECT_EQ(other.session->Rollback(), 0) << sql;
    return o.status;
  };
  ASSERT_EQ(session().SetAttributes({{10, 88}}), 0);
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    client::SqlOutcome o = Run("ALTER TABLE AT_CHOLD ADD CHECK (K < 100)");
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(by_other("INSERT INTO SYSADM.AT_CHOLD (K) VALUES (100)"), -16001);
    EXPECT_EQ(by_other("SELECT K FROM SYSADM.AT_CHOLD"), -16001);
    if (commit) {
      o = Run("SELECT COUNT(*) FROM AT_CHOLD");
      EXPECT_EQ(o.status, 0) << client::FormatError(o);
      ASSERT_EQ(session().Commit(), 0);
      EXPECT_EQ(by_other("INSERT INTO SYSADM.AT_CHOLD (K) VALUES (100)"), -10103);
    } else {
      ASSERT_EQ(session().Rollback(), 0);
      EXPECT_EQ(by_other("INSERT INTO SYSADM.AT_CHOLD (K) VALUES (100)"), 0);
      EXPECT_EQ(by_other("DELETE FROM SYSADM.AT_CHOLD WHERE K = 100"), 0);
    }
  }
  EXPECT_EQ(by_other("INSERT INTO SYSADM.AT_CHOLD (K) VALUES (50)"), 0);
  EXPECT_EQ(Query("SELECT K FROM AT_CHOLD ORDER BY K"), (Rows{{"1"}, {"2"}, {"3"}, {"50"}}));
  ASSERT_EQ(session().Commit(), 0);
}

// The rows of altered tables are on disk as the catalog describes them:
// after a restart they read as before it.
TEST_F(AlterTableTest, AlteredRowsStayAcrossARestart) {
  Filled("AT_RST_P", true);
  Filled("AT_RST_I", false);
  Ok("ALTER TABLE AT_RST_P ADD N INTEGER DEFAULT 5");
  Ok("ALTER TABLE AT_RST_P DROP COLUMN V RESTRICT");
  Ok("ALTER TABLE AT_RST_P ALTER COLUMN S DECIMAL(9)");
  Ok("ALTER TABLE AT_RST_I ADD PRIMARY KEY (K)");
  Ok("ALTER TABLE AT_RST_I ADD W CHAR(3) DEFAULT 'w'");
  const Rows p = Query("SELECT * FROM AT_RST_P ORDER BY K");
  const Rows i = Query("SELECT * FROM AT_RST_I ORDER BY K");
  EXPECT_EQ(p, (Rows{{"1", "-32768", "2001-02-03", "5"},
                     {"2", "32767", "NULL", "5"},
                     {"3", "NULL", "1999-12-31", "5"}}));
  EXPECT_EQ(i.size(), 3u);
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Query("SELECT * FROM AT_RST_P ORDER BY K"), p);
  EXPECT_EQ(Query("SELECT * FROM AT_RST_I ORDER BY K"), i);
  EXPECT_EQ(Refused("INSERT INTO AT_RST_I (K) VALUES (1)"), -10101);
}

// Inside a transaction the client keeps, an alteration's rows follow the
// transaction: its roll back leaves the table and its rows as they were,
// its commit gives every row the new column.
TEST_F(AlterTableTest, AnAlterationFollowsTheTransactionItIsIn) {
  Filled("AT_KEPT", true);
  ASSERT_EQ(session().SetAttributes({{10, 88}}), 0);
  client::SqlOutcome o = Run("ALTER TABLE AT_KEPT ADD N INTEGER DEFAULT 3");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT * FROM AT_KEPT ORDER BY K"),
            (Rows{{"1", "-32768", "one", "2001-02-03"},
                  {"2", "32767", "NULL", "NULL"},
                  {"3", "NULL", "three", "1999-12-31"}}));
  o = Run("ALTER TABLE AT_KEPT ADD N INTEGER DEFAULT 3");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Query("SELECT K, N FROM AT_KEPT ORDER BY K"),
            (Rows{{"1", "3"}, {"2", "3"}, {"3", "3"}}));
}

// An added check is tested against every row there in the alteration's
// work: rows that pass (a null passes, as the check is not false) keep it,
// and later changes meet it; one row that breaks it refuses the whole
// alteration with the check's code (class 23, as PostgreSQL's 23514),
// nothing of it left: no check, its name free, the rows as they were.
TEST_F(AlterTableTest, AnAddedCheckIsTestedAgainstTheRowsThere) {
  Filled("AT_CHK", true);
  const Rows before = Query("SELECT * FROM AT_CHK ORDER BY K");
  std::string message;
  EXPECT_EQ(Refused("ALTER TABLE AT_CHK ADD CONSTRAINT CK_POS CHECK (S > 0)", &message), -10103)
      << message;
  EXPECT_EQ(Query("SELECT * FROM AT_CHK ORDER BY K"), before);
  Ok("INSERT INTO AT_CHK (K, S) VALUES (4, -1)");
  Ok("DELETE FROM AT_CHK WHERE K = 4");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'CK_POS'"),
            (Rows{{"0"}}));
  // -32768, 32767 and NULL all pass this one.
  Ok("ALTER TABLE AT_CHK ADD CONSTRAINT CK_POS CHECK (S BETWEEN -32768 AND 32767)");
  Ok("ALTER TABLE AT_CHK ADD CHECK (K < 10)");
  EXPECT_EQ(Query("SELECT * FROM AT_CHK ORDER BY K"), before);
  EXPECT_EQ(Refused("INSERT INTO AT_CHK (K) VALUES (10)"), -10103);
  EXPECT_EQ(Refused("UPDATE AT_CHK SET K = 11 WHERE K = 1"), -10103);
  Ok("INSERT INTO AT_CHK (K, S) VALUES (9, 9)");
  EXPECT_EQ(Refused("ALTER TABLE AT_CHK ADD CONSTRAINT CK_POS CHECK (K > 0)"), -12848);
  // A table whose only column is its key.
  Ok("CREATE TABLE AT_CHK1 (K INTEGER PRIMARY KEY)");
  Ok("INSERT INTO AT_CHK1 VALUES (5)");
  EXPECT_EQ(Refused("ALTER TABLE AT_CHK1 ADD CHECK (K > 5)"), -10103);
  Ok("ALTER TABLE AT_CHK1 ADD CHECK (K >= 5)");
  EXPECT_EQ(Refused("INSERT INTO AT_CHK1 VALUES (4)"), -10103);
  // The checks stay across a restart.
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Refused("INSERT INTO AT_CHK (K) VALUES (12)"), -10103);
  EXPECT_EQ(Refused("INSERT INTO AT_CHK1 VALUES (1)"), -10103);
  EXPECT_EQ(Query("SELECT K FROM AT_CHK1"), (Rows{{"5"}}));
}

// An added check that casts to a domain uses the domain, as a check
// CREATE TABLE makes does: DROP DOMAIN RESTRICT finds it, CASCADE takes
// the check with it.
TEST_F(AlterTableTest, AnAddedCheckUsesTheDomainItCastsTo) {
  Filled("AT_CKD", true);
  Ok("CREATE DOMAIN AT_CKDD AS INTEGER");
  Ok("ALTER TABLE AT_CKD ADD CONSTRAINT AT_CKDC CHECK (CAST(K AS AT_CKDD) > 0)");
  EXPECT_EQ(Refused("INSERT INTO AT_CKD (K) VALUES (0)"), -10103);
  EXPECT_EQ(Refused("DROP DOMAIN AT_CKDD RESTRICT"), -12592);
  Ok("DROP DOMAIN AT_CKDD CASCADE");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_CKDC'"),
            (Rows{{"0"}}));
  Ok("INSERT INTO AT_CKD (K) VALUES (0)");
}

// Inside a transaction the client keeps, an added check follows it: its
// roll back takes the check away, its commit keeps it; a check that a
// row breaks is refused there too.
TEST_F(AlterTableTest, AnAddedCheckFollowsTheTransactionItIsIn) {
  Filled("AT_KCHK", true);
  ASSERT_EQ(session().SetAttributes({{10, 88}}), 0);
  client::SqlOutcome o = Run("ALTER TABLE AT_KCHK ADD CHECK (K < 100)");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Rollback(), 0);
  o = Run("INSERT INTO AT_KCHK (K) VALUES (100)");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Run("ALTER TABLE AT_KCHK ADD CHECK (K < 100)").status, -10103);
  ASSERT_EQ(session().Rollback(), 0);
  o = Run("DELETE FROM AT_KCHK WHERE K = 100");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Commit(), 0);
  o = Run("ALTER TABLE AT_KCHK ADD CHECK (K < 100)");
  ASSERT_EQ(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Run("INSERT INTO AT_KCHK (K) VALUES (100)").status, -10103);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Query("SELECT K FROM AT_KCHK ORDER BY K"), (Rows{{"1"}, {"2"}, {"3"}}));
}

// A varying column's new type keeps each value's length: widened, its
// length field grown (300 characters need a wider one), a fixed column
// made varying (its trailing blanks not counted, as PostgreSQL's cast of
// char to varchar), single-byte and national; every value compares, joins
// and is found through an index made before or after the change; a
// narrower type that would cut a value is refused (class 22).
TEST_F(AlterTableTest, VaryingColumnsKeepTheirValuesLengths) {
  for (bool indexed_before : {false, true}) {
    const std::string t = indexed_before ? "AT_VAR_B" : "AT_VAR_A";
    SCOPED_TRACE(t);
    Ok("CREATE TABLE " + t +
       " (K SMALLINT PRIMARY KEY, W VARCHAR(4), C CHAR(5), N NCHAR VARYING(3), M NCHAR(4))");
    Ok("INSERT INTO " + t + " VALUES (1, 'wone', 'c1', N'n1', N'm1')");
    Ok("INSERT INTO " + t + " VALUES (2, 'wtwo', 'c2   ', N'n22', N'm2 ')");
    Ok("INSERT INTO " + t + " VALUES (3, NULL, NULL, NULL, NULL)");
    Ok("INSERT INTO " + t + " VALUES (4, '', '', N'', N'')");
    if (indexed_before) Ok("CREATE INDEX " + t + "_W ON " + t + " (W, C)");
    Ok("ALTER TABLE " + t + " ALTER COLUMN W VARCHAR(12)");
    Ok("ALTER TABLE " + t + " ALTER COLUMN C VARCHAR(300)");
    Ok("ALTER TABLE " + t + " ALTER COLUMN N NCHAR VARYING(300)");
    Ok("ALTER TABLE " + t + " ALTER COLUMN M NCHAR VARYING(5)");
    if (!indexed_before) Ok("CREATE INDEX " + t + "_W ON " + t + " (W, C)");
    const Rows model{{"1", "wone|", "c1|", "n1|", "m1|", "4", "2", "2", "2"},
                     {"2", "wtwo|", "c2|", "n22|", "m2|", "4", "2", "3", "2"},
                     {"3", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
                     {"4", "|", "|", "|", "|", "0", "0", "0", "0"}};
    const std::string all =
        "SELECT K, W || '|', C || '|', N || '|', M || '|', CHAR_LENGTH(W), "
        "CHAR_LENGTH(C), CHAR_LENGTH(N), CHAR_LENGTH(M) FROM " +
        t + " ORDER BY K";
    EXPECT_EQ(Query(all), model);
    EXPECT_EQ(Query("SELECT K FROM " + t + " WHERE W = 'wtwo' AND C = 'c2'"), (Rows{{"2"}}));
    EXPECT_EQ(Query("SELECT K, W FROM " + t + " WHERE W > 'a' ORDER BY W"),
              (Rows{{"1", "wone"}, {"2", "wtwo"}}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM " + t + " A, " + t + " B WHERE A.N = B.N"),
              (Rows{{"3"}}));
    EXPECT_EQ(Refused("ALTER TABLE " + t + " ALTER COLUMN W VARCHAR(3)"), -10311);
    EXPECT_EQ(Query(all), model);
    Ok("UPDATE " + t + " SET W = 'a longer one' WHERE K = 1");
    Ok("DELETE FROM " + t + " WHERE W = 'wtwo'");
    EXPECT_EQ(Query("SELECT K, W FROM " + t + " WHERE W IS NOT NULL ORDER BY W"),
              (Rows{{"4", ""}, {"1", "a longer one"}}));
  }
}

// A key of an added column is made over no row (a table with rows would
// give every row the column's one default): refused while the table has
// rows; on an empty table a primary key takes the internal key's place
// (the indexes there made again for it), a unique key gets its index, and
// both hold for the rows inserted after, across a restart. A column's
// reference to two columns is refused before anything is looked up.
TEST_F(AlterTableTest, AnAddedColumnsKeyIsMadeOverNoRow) {
  Ok("CREATE TABLE AT_CK (A INTEGER, B CHAR(4))");
  Ok("CREATE INDEX AT_CK_B ON AT_CK (B)");
  Ok("INSERT INTO AT_CK VALUES (1, 'one')");
  // Whether the table has its internal key column.
  auto rowid = [&] {
    const Rows rows = Query(
        "SELECT C.COLUMN_NAME FROM SYSTEM.COLUMNS C, SYSTEM.OBJECTS O WHERE C.TABLE_ID = "
        "O.OBJECT_ID AND O.OBJECT_TYPE = 'BASE TABLE' AND O.OBJECT_NAME = 'AT_CK' AND "
        "C.COLUMN_NAME <> 'A'");
    return std::find(rows.begin(), rows.end(), std::vector<std::string>{"ZAVOR_ROWID"}) !=
           rows.end();
  };
  struct Case {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_CK ADD C INTEGER PRIMARY KEY", -12631},
      {"ALTER TABLE AT_CK ADD C INTEGER UNIQUE", -12631},
      // The grammar's own code for it (-12547 of the column's definition
      // is never reached).
      {"ALTER TABLE AT_CK ADD C INTEGER REFERENCES AT_CK (A, B)", -12132},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(Refused(c.sql), c.code) << c.sql;
    EXPECT_EQ(Columns("AT_CK"), (Rows{{"A"}, {"B"}})) << c.sql;
  }
  Ok("DELETE FROM AT_CK");
  Ok("ALTER TABLE AT_CK ADD C INTEGER CONSTRAINT AT_CK_PK PRIMARY KEY");
  Ok("ALTER TABLE AT_CK ADD D CHAR(3) UNIQUE");
  EXPECT_EQ(Columns("AT_CK"), (Rows{{"A"}, {"B"}, {"C"}, {"D"}}));
  EXPECT_FALSE(rowid());
  EXPECT_EQ(Refused("ALTER TABLE AT_CK ADD E INTEGER PRIMARY KEY"), -12623);
  EXPECT_EQ(Refused("ALTER TABLE AT_CK ADD E INTEGER CONSTRAINT AT_CK_PK UNIQUE"), -12848);
  auto holds = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Refused("INSERT INTO AT_CK VALUES (9, 'x', 2, 'new')"), -10101);
    EXPECT_EQ(Refused("INSERT INTO AT_CK VALUES (9, 'x', 9, 'two')"), -10110);
    EXPECT_EQ(Query("SELECT C, D FROM AT_CK WHERE B = 'bb'"), (Rows{{"2", "two"}}));
    EXPECT_EQ(Query("SELECT A FROM AT_CK WHERE D = 'one'"), (Rows{{"1"}}));
    EXPECT_EQ(Query("SELECT A, B FROM AT_CK WHERE C = 3"), (Rows{{"3", "cc"}}));
  };
  Ok("INSERT INTO AT_CK VALUES (1, 'aa', 1, 'one')");
  Ok("INSERT INTO AT_CK VALUES (2, 'bb', 2, 'two')");
  Ok("INSERT INTO AT_CK VALUES (3, 'cc', 3, NULL)");
  Ok("INSERT INTO AT_CK VALUES (4, 'dd', 4, NULL)");
  holds("added");
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  holds("after a restart");
  // Its primary key dropped, the internal key comes back.
  Ok("ALTER TABLE AT_CK DROP CONSTRAINT AT_CK_PK");
  EXPECT_TRUE(rowid());
  Ok("INSERT INTO AT_CK VALUES (5, 'ee', 2, NULL)");
  EXPECT_EQ(Query("SELECT A FROM AT_CK WHERE C = 2 ORDER BY A"), (Rows{{"2"}, {"5"}}));
  EXPECT_EQ(Query("SELECT A FROM AT_CK WHERE B = 'ee'"), (Rows{{"5"}}));
}

// A column added with a sequence's value as its default: CURRENT_VALUE OF
// fills the rows there with the session's current value (none taken yet:
// refused), NEXT_VALUE OF gives each row its own (below); the sequence is recorded as used, by SET
// DEFAULT too, so DROP SEQUENCE RESTRICT is refused until no default names it.
TEST_F(AlterTableTest, AnAddedColumnsDefaultTakesASequencesValue) {
  Filled("AT_SQ", true);
  Ok("CREATE TABLE AT_SQE (K INTEGER)");
  Ok("CREATE SEQUENCE AT_Q INITIAL_VALUE = 5 INCREMENT = 3");
  const Rows columns = Columns("AT_SQ");
  struct Case {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_SQ ADD N INTEGER DEFAULT CURRENT_VALUE OF AT_Q", -14721},
      // One sequence numbers the rows of a rewrite.
      {"ALTER TABLE AT_SQ ADD (N INTEGER DEFAULT NEXT_VALUE OF AT_Q, M INTEGER DEFAULT "
       "NEXT_VALUE OF AT_NO_Q)",
       -12834},
      {"ALTER TABLE AT_SQ ADD N CHAR(4) DEFAULT NEXT_VALUE OF AT_Q", -12577},
      {"ALTER TABLE AT_SQ ADD N INTEGER DEFAULT NEXT_VALUE OF AT_NO_Q", -12834},
      {"ALTER TABLE AT_SQ ALTER COLUMN V SET DEFAULT NEXT_VALUE OF AT_Q", -12577},
      {"ALTER TABLE AT_SQ ALTER COLUMN S SET DEFAULT NEXT_VALUE OF AT_NO_Q", -12834},
  };
  for (const Case& c : refused) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
    EXPECT_EQ(Columns("AT_SQ"), columns) << c.sql;
  }
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF AT_Q FROM AT_SQ WHERE K = 1"), (Rows{{"5"}}));
  Ok("ALTER TABLE AT_SQ ADD N INTEGER DEFAULT CURRENT_VALUE OF AT_Q");
  Ok("ALTER TABLE AT_SQE ADD M INTEGER DEFAULT NEXT_VALUE OF AT_Q");
  Ok("INSERT INTO AT_SQE (K) VALUES (1)");
  Ok("INSERT INTO AT_SQE (K) VALUES (2)");
  Ok("INSERT INTO AT_SQ (K) VALUES (4)");
  // The rows there took the value the session had at the alteration; rows
  // inserted later take the sequence's values (an insert currently uses up
  // more than one of them, so they are compared by their order alone).
  EXPECT_EQ(Query("SELECT K, N FROM AT_SQ WHERE K <= 3 ORDER BY K"),
            (Rows{{"1", "5"}, {"2", "5"}, {"3", "5"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_SQ WHERE K = 4 AND N > 5"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_SQE A, AT_SQE B WHERE A.K = 1 AND B.K = 2 AND A.M > 5 "
                  "AND B.M > A.M"),
            (Rows{{"1"}}));
  Ok("ALTER TABLE AT_SQ ALTER COLUMN S SET DEFAULT NEXT_VALUE OF AT_Q");
  Ok("INSERT INTO AT_SQ (K) VALUES (5)");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_SQ A, AT_SQE B WHERE A.K = 5 AND B.K = 2 AND A.S > B.M"),
            (Rows{{"1"}}));
  // Each default that names it holds the sequence.
  for (const char* drop : {"ALTER TABLE AT_SQ ALTER COLUMN N DROP DEFAULT",
                           "ALTER TABLE AT_SQE ALTER COLUMN M SET DEFAULT 0",
                           "ALTER TABLE AT_SQ ALTER COLUMN S DROP DEFAULT"}) {
    EXPECT_EQ(Refused("DROP SEQUENCE AT_Q RESTRICT"), -12592) << drop;
    Ok(drop);
  }
  Ok("DROP SEQUENCE AT_Q RESTRICT");
  EXPECT_EQ(Query("SELECT K, N FROM AT_SQ WHERE K <= 2 ORDER BY K"),
            (Rows{{"1", "5"}, {"2", "5"}}));
}

// A column whose default is a sequence's next value, added over rows:
// each row takes the next value in key order (whatever order the rows came
// in), the sequence goes on after the last, and the values stay across a
// restart; a sequence with fewer values left than rows gives none
// (-14720) and leaves the table and the sequence as they were.
TEST_F(AlterTableTest, AnAddedColumnNumbersTheRowsFromItsSequence) {
  Ok("CREATE TABLE AT_NQ (K INTEGER PRIMARY KEY, V CHAR(3))");
  for (int k : {30, 10, 40, 20}) Ok("INSERT INTO AT_NQ VALUES (" + std::to_string(k) + ", 'v')");
  Ok("CREATE SEQUENCE AT_NQS INITIAL_VALUE = 100 INCREMENT = 10");
  Ok("CREATE SEQUENCE AT_NQX INITIAL_VALUE = 1 MAX_VALUE = 3");
  EXPECT_EQ(Refused("ALTER TABLE AT_NQ ADD X INTEGER DEFAULT NEXT_VALUE OF AT_NQX"), -14720);
  EXPECT_EQ(Columns("AT_NQ"), (Rows{{"K"}, {"V"}}));
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF AT_NQX FROM AT_NQ WHERE K = 10"), (Rows{{"1"}}));
  Ok("ALTER TABLE AT_NQ ADD N INTEGER DEFAULT NEXT_VALUE OF AT_NQS");
  const Rows numbered{{"10", "100"}, {"20", "110"}, {"30", "120"}, {"40", "130"}};
  EXPECT_EQ(Query("SELECT K, N FROM AT_NQ ORDER BY K"), numbered);
  Ok("INSERT INTO AT_NQ (K) VALUES (5)");
  EXPECT_EQ(Query("SELECT N FROM AT_NQ WHERE K = 5"), (Rows{{"140"}}));
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Query("SELECT K, N FROM AT_NQ WHERE K >= 10 ORDER BY K"), numbered);
  Ok("INSERT INTO AT_NQ (K) VALUES (6)");
  EXPECT_EQ(Query("SELECT N FROM AT_NQ WHERE K = 6"), (Rows{{"150"}}));
}

// Two columns numbered from one sequence in one ADD take its values row by
// row in column order (as PostgreSQL's nextval defaults do); the session's
// CURRENT_VALUE OF is the last value the rows took, though it drew none
// before; a SMALLINT column refuses a value past its range whichever
// column takes it, and columns of two sequences are not numbered in one
// rewrite (-19040); each refusal leaves the table as it was.
TEST_F(AlterTableTest, TwoColumnsNumberedFromOneSequenceShareItsValues) {
  Ok("CREATE TABLE AT_N2 (K INTEGER PRIMARY KEY, V CHAR(3))");
  for (int k : {3, 1, 2}) Ok("INSERT INTO AT_N2 VALUES (" + std::to_string(k) + ", 'v')");
  Ok("CREATE SEQUENCE AT_N2S INITIAL_VALUE = 10 INCREMENT = 5");
  Ok("CREATE SEQUENCE AT_N2T INITIAL_VALUE = 1");
  Ok("CREATE SEQUENCE AT_N2B INITIAL_VALUE = 32760");
  struct Case {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_N2 ADD (A INTEGER DEFAULT NEXT_VALUE OF AT_N2S, B INTEGER DEFAULT "
       "NEXT_VALUE OF AT_N2T)",
       -19040},
      // Three rows take 32760..32768: C's last is 32767, D's 32768.
      {"ALTER TABLE AT_N2 ADD (A INTEGER DEFAULT NEXT_VALUE OF AT_N2B, B SMALLINT DEFAULT 0, C "
       "SMALLINT DEFAULT NEXT_VALUE OF AT_N2B, D SMALLINT DEFAULT NEXT_VALUE OF AT_N2B)",
       -10312},
  };
  for (const Case& c : refused) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
    EXPECT_EQ(Columns("AT_N2"), (Rows{{"K"}, {"V"}})) << c.sql;
  }
  EXPECT_EQ(Refused("SELECT CURRENT_VALUE OF AT_N2S FROM AT_N2 WHERE K = 1"), -14721);
  Ok("ALTER TABLE AT_N2 ADD (A INTEGER DEFAULT NEXT_VALUE OF AT_N2S, B CHAR(2) DEFAULT 'b', C "
     "INTEGER DEFAULT NEXT_VALUE OF AT_N2S)");
  const Rows numbered{{"1", "10", "b", "15"}, {"2", "20", "b", "25"}, {"3", "30", "b", "35"}};
  EXPECT_EQ(Query("SELECT K, A, B, C FROM AT_N2 ORDER BY K"), numbered);
  EXPECT_EQ(Query("SELECT CURRENT_VALUE OF AT_N2S FROM AT_N2 WHERE K = 1"), (Rows{{"35"}}));
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF AT_N2S FROM AT_N2 WHERE K = 1"), (Rows{{"40"}}));
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Query("SELECT K, A, B, C FROM AT_N2 ORDER BY K"), numbered);
}

// A column added with REFERENCES: a foreign key whose index holds every
// row there (each takes the column's default) and which holds from then
// on. Over rows a default the referenced key lacks is refused
// (-12625, PostgreSQL 23503), a null one passes; a column of another type
// than the key (-12579), a column that is no key (-12625), an unknown
// table (-12628), a used name (-12848) refuse it, each leaving the table
// as it was.
TEST_F(AlterTableTest, AnAddedColumnsReferencesHoldOverTheRowsThere) {
  Ok("CREATE TABLE AT_RP (K INTEGER PRIMARY KEY, U CHAR(2) NOT NULL UNIQUE, W INTEGER)");
  Ok("INSERT INTO AT_RP VALUES (1, 'a', 0)");
  Ok("INSERT INTO AT_RP VALUES (2, 'b', 0)");
  Ok("CREATE TABLE AT_RC (C INTEGER, V CHAR(3))");
  for (int k : {3, 1, 2}) Ok("INSERT INTO AT_RC VALUES (" + std::to_string(k) + ", 'v')");
  const Rows columns{{"C"}, {"V"}};
  struct Case {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_RC ADD P INTEGER DEFAULT 3 REFERENCES AT_RP", -12625},
      {"ALTER TABLE AT_RC ADD P SMALLINT DEFAULT 1 REFERENCES AT_RP", -12579},
      {"ALTER TABLE AT_RC ADD P INTEGER REFERENCES AT_RP (W)", -12625},
      {"ALTER TABLE AT_RC ADD P INTEGER REFERENCES AT_RP_NONE", -12628},
      {"ALTER TABLE AT_RC ADD P INTEGER CONSTRAINT AT_R_USED REFERENCES AT_RP", -12848},
  };
  Ok("CREATE TABLE AT_RX (A INTEGER, CONSTRAINT AT_R_USED UNIQUE (A))");
  for (const Case& c : refused) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
    EXPECT_EQ(Columns("AT_RC"), columns) << c.sql;
  }
  // A default the key holds, and a column of nulls through the unique key.
  Ok("ALTER TABLE AT_RC ADD P INTEGER DEFAULT 2 REFERENCES AT_RP");
  Ok("ALTER TABLE AT_RC ADD R CHAR(2) CONSTRAINT AT_RC_R REFERENCES AT_RP (U)");
  EXPECT_EQ(Query("SELECT C, P, R FROM AT_RC ORDER BY C"),
            (Rows{{"1", "2", "NULL"}, {"2", "2", "NULL"}, {"3", "2", "NULL"}}));
  // The keys hold for the rows to come and for the rows there.
  EXPECT_EQ(Refused("INSERT INTO AT_RC (C, P) VALUES (4, 9)"), -10105);
  EXPECT_EQ(Refused("INSERT INTO AT_RC (C, R) VALUES (4, 'z')"), -10105);
  Ok("INSERT INTO AT_RC (C, P, R) VALUES (4, 2, 'a')");
  EXPECT_NE(Refused("DELETE FROM AT_RP WHERE K = 2"), 0);
  EXPECT_NE(Refused("DELETE FROM AT_RP WHERE U = 'a'"), 0);
  EXPECT_NE(Refused("UPDATE AT_RC SET P = 7 WHERE C = 1"), 0);
  Ok("DELETE FROM AT_RC WHERE C = 4");
  Ok("DELETE FROM AT_RP WHERE U = 'a'");
  // The foreign keys' indexes hold every row: a search by P finds the
  // rows a scan finds; the named key goes by its name.
  EXPECT_EQ(Query("SELECT C FROM AT_RC WHERE P = 2 ORDER BY C"), (Rows{{"1"}, {"2"}, {"3"}}));
  Ok("ALTER TABLE AT_RC DROP CONSTRAINT AT_RC_R");
  Ok("INSERT INTO AT_RC (C, R) VALUES (4, 'z')");
  Ok("DELETE FROM AT_RC WHERE C = 4");
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  EXPECT_EQ(Query("SELECT C, P, R FROM AT_RC ORDER BY C"),
            (Rows{{"1", "2", "NULL"}, {"2", "2", "NULL"}, {"3", "2", "NULL"}}));
  EXPECT_EQ(Refused("INSERT INTO AT_RC (C, P) VALUES (5, 9)"), -10105);
}

// A column added with CHECK to a table without rows: the check holds for
// the rows to come (unnamed checks numbered, a named one under its name,
// a name in use -12848, a condition over another column -12573).
TEST_F(AlterTableTest, AnAddedColumnsCheckHoldsForTheRowsToCome) {
  Ok("CREATE TABLE AT_CC (A INTEGER)");
  Ok("CREATE TABLE AT_CX (A INTEGER, CONSTRAINT AT_CC_USED UNIQUE (A))");
  struct Case {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_CC ADD B INTEGER CHECK (A > 0)", -12573},
      {"ALTER TABLE AT_CC ADD B INTEGER CONSTRAINT AT_CC_USED CHECK (B > 0)", -12848},
  };
  for (const Case& c : refused) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
  }
  EXPECT_EQ(Columns("AT_CC"), (Rows{{"A"}}));
  Ok("ALTER TABLE AT_CC ADD B INTEGER CHECK (B > 0) CHECK (B < 10)");
  Ok("ALTER TABLE AT_CC ADD C CHAR(2) CHECK (C <> 'x')");
  Ok("ALTER TABLE AT_CC ADD D INTEGER CONSTRAINT AT_CC_D CHECK (D IS NULL OR D <> 0)");
  Ok("INSERT INTO AT_CC VALUES (1, 5, 'a', 1)");
  Ok("INSERT INTO AT_CC (A) VALUES (2)");
  for (const char* bad :
       {"INSERT INTO AT_CC VALUES (3, 0, 'a', 1)", "INSERT INTO AT_CC VALUES (3, 10, 'a', 1)",
        "INSERT INTO AT_CC VALUES (3, 5, 'x', 1)", "INSERT INTO AT_CC VALUES (3, 5, 'a', 0)",
        "UPDATE AT_CC SET B = -1"})
    EXPECT_EQ(Refused(bad), -10103) << bad;
  EXPECT_EQ(Query("SELECT A, B, C, D FROM AT_CC ORDER BY A"),
            (Rows{{"1", "5", "a", "1"}, {"2", "NULL", "NULL", "NULL"}}));
  Ok("ALTER TABLE AT_CC DROP CONSTRAINT AT_CC_D");
  Ok("INSERT INTO AT_CC VALUES (3, 5, 'a', 0)");
}

// A column added with CHECK to a table with rows: every row there takes
// the column's default (a domain's, CURRENT_DATE, none: NULL), so the
// check holds for them all or for none. One that breaks it refuses the
// alteration with the check's code (class 23, as PostgreSQL 15's 23514
// for the same statements), the table, its rows and the check's name as
// they were; one that holds (a null passes) is kept for the rows to come.
TEST_F(AlterTableTest, AnAddedColumnsCheckIsTestedAgainstTheRowsThere) {
  Ok("CREATE TABLE AT_CR (A INTEGER PRIMARY KEY)");
  Ok("INSERT INTO AT_CR VALUES (1)");
  Ok("INSERT INTO AT_CR VALUES (2)");
  Ok("CREATE DOMAIN AT_CRD AS INTEGER DEFAULT 3");
  const char* const refused[] = {
      "ALTER TABLE AT_CR ADD B INTEGER DEFAULT 0 CONSTRAINT AT_CR_B CHECK (B > 0)",
      "ALTER TABLE AT_CR ADD B VARCHAR(4) DEFAULT 'x' CONSTRAINT AT_CR_B CHECK (B <> 'x')",
      "ALTER TABLE AT_CR ADD B INTEGER DEFAULT 5 CHECK (B > 0) CONSTRAINT AT_CR_B CHECK (B < 5)",
      "ALTER TABLE AT_CR ADD B AT_CRD CONSTRAINT AT_CR_B CHECK (B < 3)",
      "ALTER TABLE AT_CR ADD B DATE DEFAULT CURRENT_DATE CONSTRAINT AT_CR_B CHECK (B < DATE "
      "'2000-01-01')",
      "ALTER TABLE AT_CR ADD B CHAR(3) DEFAULT 'ab' CONSTRAINT AT_CR_B CHECK (B NOT IN ('ab', "
      "'cd'))",
  };
  for (const char* sql : refused) {
    std::string message;
    EXPECT_EQ(Refused(sql, &message), -10103) << sql << ": " << message;
    EXPECT_EQ(Columns("AT_CR"), (Rows{{"A"}})) << sql;
    EXPECT_EQ(Query("SELECT * FROM AT_CR ORDER BY A"), (Rows{{"1"}, {"2"}})) << sql;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_CR_B'"),
              (Rows{{"0"}}))
        << sql;
  }
  Ok("ALTER TABLE AT_CR ADD B INTEGER CHECK (B > 0)");
  Ok("ALTER TABLE AT_CR ADD C CHAR(3) DEFAULT 'ab' CONSTRAINT AT_CR_C CHECK (C = 'ab')");
  Ok("ALTER TABLE AT_CR ADD D INTEGER DEFAULT 5 CHECK (D BETWEEN 1 AND 9) CHECK (D <> 4)");
  Ok("ALTER TABLE AT_CR ADD E AT_CRD CHECK (E >= 3)");
  Ok("ALTER TABLE AT_CR ADD F DATE DEFAULT CURRENT_DATE CHECK (F > DATE '2000-01-01')");
  const std::string today = Today();
  EXPECT_EQ(Query("SELECT A, B, C, D, E, F FROM AT_CR ORDER BY A"),
            (Rows{{"1", "NULL", "ab", "5", "3", today}, {"2", "NULL", "ab", "5", "3", today}}));
  for (const char* bad :
       {"INSERT INTO AT_CR (A, B) VALUES (3, 0)", "INSERT INTO AT_CR (A, C) VALUES (3, 'x')",
        "UPDATE AT_CR SET D = 4", "UPDATE AT_CR SET E = 2 WHERE A = 1",
        "INSERT INTO AT_CR (A, F) VALUES (3, DATE '1999-12-31')"})
    EXPECT_EQ(Refused(bad), -10103) << bad;
  Ok("INSERT INTO AT_CR (A, B, D) VALUES (3, 1, 9)");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_CR_C'"),
            (Rows{{"1"}}));
}

// A column numbered from a sequence, added with CHECK to a table with
// rows: each row's own value is tested (the first, one between, the last
// in key order), a breach refusing the alteration with the check's code
// and leaving the table as it was (the values drawn stay drawn, as
// nextval's do); a check every value keeps numbers the rows as without
// one and holds for the rows to come. A column taking the session's
// CURRENT_VALUE OF takes that one value in every row. Decimals written
// without a scale are tested with scale 0 (their CAST failed, -19204).
// Before, each numbered or current-value check over rows was -19040.
TEST_F(AlterTableTest, AnAddedNumberedColumnsCheckIsTestedAgainstEveryRowsValue) {
  Ok("CREATE TABLE AT_NC (K INTEGER PRIMARY KEY)");
  // 25 rows, inserted out of key order: their places take two digits.
  for (int k = 25; k >= 1; --k) Ok("INSERT INTO AT_NC VALUES (" + std::to_string(k * 7 % 26) + ")");
  for (const char* sequence : {"AT_NC1", "AT_NC2", "AT_NC3", "AT_NC4"})
    Ok(std::string("CREATE SEQUENCE ") + sequence + " INITIAL_VALUE = 100 INCREMENT = 10");
  struct Case {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"ALTER TABLE AT_NC ADD N INTEGER DEFAULT NEXT_VALUE OF AT_NC1 CONSTRAINT AT_NC_N CHECK "
       "(N > 100)",
       -10103},
      {"ALTER TABLE AT_NC ADD N INTEGER DEFAULT NEXT_VALUE OF AT_NC2 CONSTRAINT AT_NC_N CHECK "
       "(N <> 230)",
       -10103},
      {"ALTER TABLE AT_NC ADD N SMALLINT DEFAULT NEXT_VALUE OF AT_NC3 CONSTRAINT AT_NC_N CHECK "
       "(N < 340)",
       -10103},
      {"ALTER TABLE AT_NC ADD N DECIMAL(9) DEFAULT NEXT_VALUE OF AT_NC4 CONSTRAINT AT_NC_N CHECK "
       "(N < 300)",
       -10103},
  };
  for (const Case& c : refused) {
    std::string message;
    EXPECT_EQ(Refused(c.sql, &message), c.code) << c.sql << ": " << message;
    EXPECT_EQ(Columns("AT_NC"), (Rows{{"K"}})) << c.sql;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'AT_NC_N'"),
              (Rows{{"0"}}))
        << c.sql;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_NC"), (Rows{{"25"}}));
  Ok("CREATE SEQUENCE AT_NCS INITIAL_VALUE = 100 INCREMENT = 10");
  Ok("ALTER TABLE AT_NC ADD N INTEGER DEFAULT NEXT_VALUE OF AT_NCS CHECK (N BETWEEN 100 AND 340) "
     "CHECK (MOD(N, 10) = 0)");
  Ok("CREATE SEQUENCE AT_NCD INITIAL_VALUE = 7");
  Ok("ALTER TABLE AT_NC ADD D DECIMAL(9) DEFAULT NEXT_VALUE OF AT_NCD CHECK (D >= 7)");
  Rows numbered;
  for (int k = 1; k <= 25; ++k)
    numbered.push_back({std::to_string(k), std::to_string(90 + 10 * k), std::to_string(6 + k)});
  EXPECT_EQ(Query("SELECT K, N, D FROM AT_NC ORDER BY K"), numbered);
  EXPECT_EQ(Refused("INSERT INTO AT_NC (K) VALUES (26)"), -10103) << "N would be 350";
  Ok("INSERT INTO AT_NC (K, N) VALUES (26, 340)");
  EXPECT_EQ(Refused("UPDATE AT_NC SET N = 105 WHERE K = 1"), -10103);
  // The session's current value, one for every row.
  Ok("CREATE SEQUENCE AT_NCC INITIAL_VALUE = 40");
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF AT_NCC FROM AT_NC WHERE K = 1"), (Rows{{"40"}}));
  EXPECT_EQ(Refused("ALTER TABLE AT_NC ADD C INTEGER DEFAULT CURRENT_VALUE OF AT_NCC CHECK (C < "
                    "40)"),
            -10103);
  Ok("ALTER TABLE AT_NC ADD C INTEGER DEFAULT CURRENT_VALUE OF AT_NCC CHECK (C = 40)");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_NC WHERE C = 40"), (Rows{{"26"}}));
  // A decimal without scale, its default the same for every row.
  Ok("ALTER TABLE AT_NC ADD E DECIMAL(12) DEFAULT 5 CHECK (E > 0)");
  EXPECT_EQ(Refused("ALTER TABLE AT_NC ADD F NUMERIC(12) DEFAULT 5 CHECK (F > 5)"), -10103);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_NC WHERE E = 5"), (Rows{{"26"}}));
}

// A table a routine or another table's trigger uses refuses every
// alteration (-12648, nothing changed): their programs know it as it is. A
// view over it does not: the view is compiled again from its text and
// reads the altered table; nor does the table's own trigger.
TEST_F(AlterTableTest, ATableARoutineOrAnotherTablesTriggerUsesIsNotAltered) {
  Filled("AT_USED", true);
  Ok("CREATE TABLE AT_OTHER (K INTEGER PRIMARY KEY, N INTEGER)");
  Ok("CREATE VIEW AT_USED_V AS SELECT K, V FROM AT_USED");
  const Rows columns = Columns("AT_USED");
  const char* const alterations[] = {
      "ALTER TABLE AT_USED ADD X INTEGER",
      "ALTER TABLE AT_USED DROP COLUMN D RESTRICT",
      "ALTER TABLE AT_USED ALTER COLUMN S SET DEFAULT 1",
      "ALTER TABLE AT_USED ALTER COLUMN S DECIMAL(10)",
      "ALTER TABLE AT_USED ADD UNIQUE (V)",
  };
  Define(
      "CREATE PROCEDURE AT_CLEARS () MODIFIES SQL DATA BEGIN DELETE FROM AT_USED WHERE K = 0; "
      "END");
  for (const char* sql : alterations) {
    EXPECT_EQ(Refused(sql), -12648) << sql;
    EXPECT_EQ(Columns("AT_USED"), columns) << sql;
  }
  Ok("DROP PROCEDURE AT_CLEARS");
  Define(
      "CREATE TRIGGER AT_OTHER_TR AFTER INSERT ON AT_OTHER FOR EACH STATEMENT BEGIN ATOMIC "
      "DELETE FROM AT_USED WHERE K = 0; END");
  EXPECT_EQ(Refused(alterations[0]), -12648);
  EXPECT_EQ(Columns("AT_USED"), columns);
  Ok("ALTER TABLE AT_OTHER ADD M INTEGER");
  Ok("INSERT INTO AT_OTHER (K, N) VALUES (1, 1)");
  Ok("DROP TRIGGER AT_OTHER_TR");
  // The view alone: the alteration goes through and the view reads on.
  Ok("ALTER TABLE AT_USED ADD X INTEGER DEFAULT 7");
  Ok("ALTER TABLE AT_USED DROP COLUMN D RESTRICT");
  EXPECT_EQ(Query("SELECT K, V FROM AT_USED_V ORDER BY K"),
            (Rows{{"1", "one"}, {"2", "NULL"}, {"3", "three"}}));
  EXPECT_EQ(Query("SELECT K, X FROM AT_USED ORDER BY K"),
            (Rows{{"1", "7"}, {"2", "7"}, {"3", "7"}}));
}

// The identifier sequence passes the kernel's own table number 240 (the
// log databank's large-object directory) soon after the database is made:
// tables, indexes, columns and constraints made on the way pass it over,
// work, and write nothing to the server's log. A suite of its own, so that
// its program's database is new.
class AlterTableNumbersTest : public AlterTableTest {};

TEST_F(AlterTableNumbersTest, DefinitionsAcrossTheKernelsOwnNumbersLogNothing) {
  LogWatch watch;
  const auto last_table = [&] {
    const Rows id = Query("SELECT MAX(TABLE_ID) FROM SYSTEM.TABLES");
    return id.size() == 1 ? std::stoi(id[0].at(0)) : 0;
  };
  if (last_table() >= 200) GTEST_SKIP() << "the identifiers passed 240 in an earlier suite";
  for (int32_t k = 0; last_table() <= 260 && k < 60; ++k) {
    const std::string n = std::to_string(k), table = "SYSADM.AT_PAST" + n;
    Filled(table, k % 2 == 0);
    Ok("CREATE INDEX AT_PAST_X" + n + " ON " + table + " (V, K)");
    Ok("ALTER TABLE " + table + " ADD W INT DEFAULT 7");
    Ok("ALTER TABLE " + table + " ALTER COLUMN S DECIMAL(9)");
    Ok("ALTER TABLE " + table + " ADD CONSTRAINT AT_PAST_U" + n + " UNIQUE (K)");
    Ok("ALTER TABLE " + table + " ADD CHECK (K > 0)");
    Ok("ALTER TABLE " + table + " DROP COLUMN D");
    EXPECT_EQ(Query("SELECT K, S, V, W FROM " + table + " ORDER BY K"),
              Rows({{"1", "-32768", "one", "7"},
                    {"2", "32767", "NULL", "7"},
                    {"3", "NULL", "three", "7"}}))
        << table;
  }
  EXPECT_GT(last_table(), 260);
  EXPECT_EQ(watch.Lines(), "");
}

}  // namespace

namespace {

// The alterations through the client over a real loopback socket: the
// fixture's helpers run on a session of the loopback server, and other
// logins are made there too.
class AlterTableTcpTest : public OverLoopback<AlterTableTest> {
 protected:
  // What the catalog holds of keys: its objects, constraints, triggers and
  // index columns, counted.
  Rows CatalogCounts() {
    return Query(
        "SELECT (SELECT COUNT(*) FROM SYSTEM.OBJECTS), (SELECT COUNT(*) FROM "
        "SYSTEM.TABLE_CONSTRAINTS), (SELECT COUNT(*) FROM SYSTEM.TRIGGERS), (SELECT COUNT(*) "
        "FROM SYSTEM.INDEXCOL) FROM INFORMATION_SCHEMA.EXT_ONEROW");
  }
};

// Adding a foreign key over the rows there answers as inserting those same
// rows under the key does, case by case. Each case's rows go, by one
// INSERT ... SELECT (checked at its end, as a statement's are), into a
// table that took the key while empty (the insert road) and into one that
// takes it over them (the alteration's road), each beside a parent of its
// own with the same rows: both pass, or the insert is refused -10105 where
// the alteration is refused -12625 with the catalog and the rows as they
// were. A key with a null part passes without its parent (no MATCH is
// written: a null part is never looked up); a CHAR value's trailing blanks
// are padding, a VARCHAR value's its own; a table referring to itself
// finds a row's parent among the rows, a later one or the row itself; a
// parent row another login inserted and has not committed is no parent.
// Where the key holds, it then refuses an orphan on both roads alike, and
// a delete of a parent row follows the key's rule on both alike.
TEST_F(AlterTableTcpTest, AForeignKeyOverRowsAnswersAsTheirInsertUnderIt) {
  struct Case {
    const char* name;
    std::string parent;                // the parent's columns ('#' its name); empty: itself
    std::vector<std::string> parents;  // its rows
    std::string child;                 // the table's columns
    std::vector<std::string> rows;     // its rows
    std::string key;                   // '@' the parent's name
    bool holds;                        // the rows meet the key
    std::string orphan = "";           // holding: a row the key then refuses
    std::string gone = "";             // parent rows then deleted
    int32_t deleted = 0;               // the delete's code
    Rows after = {};                   // the table's rows then, by their first column
    std::string pending = "";          // a parent row another login leaves open
  };
  const std::string one = "K INTEGER PRIMARY KEY, U CHAR(4), V INTEGER",
                    two =
                        "K INTEGER PRIMARY KEY, U CHAR(4) NOT NULL, V INTEGER NOT NULL, "
                        "CONSTRAINT #_U UNIQUE (U, V)",
                    varying = "K VARCHAR(6) PRIMARY KEY";
  const std::vector<std::string> parents = {"1, 'a', 10", "2, 'b', 20", "3, 'c', 30"},
                                 texts = {"'ab'", "'cd  '"};
  const std::vector<Case> cases = {
      {"every parent there",
       one,
       parents,
       "C INTEGER, P INTEGER",
       {"1, 1", "2, 3", "3, 3"},
       "FOREIGN KEY (P) REFERENCES @",
       true,
       "4, 4",
       "K = 1",
       -10106,
       {{"1", "1"}, {"2", "3"}, {"3", "3"}}},
      {"one orphan among them",
       one,
       parents,
       "C INTEGER, P INTEGER",
       {"1, 1", "2, 9", "3, 2"},
       "FOREIGN KEY (P) REFERENCES @",
       false},
      {"nulls beside parents",
       one,
       parents,
       "C INTEGER, P INTEGER",
       {"1, NULL", "2, 2", "3, NULL"},
       "FOREIGN KEY (P) REFERENCES @ ON DELETE CASCADE",
       true,
       "4, 5",
       "K = 2",
       0,
       {{"1", "NULL"}, {"3", "NULL"}}},
      {"a unique key of two columns",
       two,
       parents,
       "C INTEGER, X CHAR(4), Y INTEGER",
       {"1, 'a', 10", "2, 'b', 20", "3, 'a', 10"},
       "FOREIGN KEY (X, Y) REFERENCES @ (U, V)",
       true,
       "4, 'a', 20",
       "U = 'b'",
       -10106,
       {{"1", "a", "10"}, {"2", "b", "20"}, {"3", "a", "10"}}},
      {"each column a parent's, the pair none",
       two,
       parents,
       "C INTEGER, X CHAR(4), Y INTEGER",
       {"1, 'a', 10", "2, 'a', 20"},
       "FOREIGN KEY (X, Y) REFERENCES @ (U, V)",
       false},
      {"a null part passes without a parent",
       two,
       parents,
       "C INTEGER, X CHAR(4), Y INTEGER",
       {"1, 'zz', NULL", "2, NULL, 99", "3, 'b', 20"},
       "FOREIGN KEY (X, Y) REFERENCES @ (U, V) ON DELETE SET NULL",
       true,
       "4, 'zz', 99",
       "K = 2",
       0,
       {{"1", "zz", "NULL"}, {"2", "NULL", "99"}, {"3", "NULL", "NULL"}}},
      {"CHAR values pad their trailing blanks",
       two,
       parents,
       "C INTEGER, X CHAR(4), Y INTEGER",
       {"1, 'a', 10", "2, 'b  ', 20", "3, 'c   ', 30"},
       "FOREIGN KEY (X, Y) REFERENCES @ (U, V)",
       true,
       "4, 'c ', 20",
       "K = 3",
       -10106,
       {{"1", "a", "10"}, {"2", "b", "20"}, {"3", "c", "30"}}},
      {"VARCHAR values keep theirs",
       varying,
       texts,
       "C INTEGER, X VARCHAR(6)",
       {"1, 'ab'", "2, 'cd  '"},
       "FOREIGN KEY (X) REFERENCES @",
       true,
       "3, 'ab '",
       "K = 'cd  '",
       -10106,
       {{"1", "ab"}, {"2", "cd  "}}},
      {"a VARCHAR value with a blank more",
       varying,
       texts,
       "C INTEGER, X VARCHAR(6)",
       {"1, 'ab '"},
       "FOREIGN KEY (X) REFERENCES @",
       false},
      {"a row's parent a later row",
       "",
       {},
       "K INTEGER PRIMARY KEY, P INTEGER",
       {"1, 3", "2, 1", "3, NULL", "4, 4"},
       "FOREIGN KEY (P) REFERENCES @ ON DELETE CASCADE",
       true,
       "5, 6",
       "K = 3",
       0,
       {{"4", "4"}}},
      {"a row without parent among its own",
       "",
       {},
       "K INTEGER PRIMARY KEY, P INTEGER",
       {"1, 2", "2, 5"},
       "FOREIGN KEY (P) REFERENCES @",
       false},
      {"a parent another login has not committed",
       one,
       parents,
       "C INTEGER, P INTEGER",
       {"1, 1", "2, 7"},
       "FOREIGN KEY (P) REFERENCES @",
       false,
       "",
       "",
       0,
       {},
       "7, 'g', 70"},
  };
  TcpConnection other = ConnectTcp(link_.server->port());
  ASSERT_EQ(other.status, 0);
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = std::to_string(++n), rows = "AT_FKS" + number;
    Ok("CREATE TABLE " + rows + " (" + c.child + ")");
    for (const std::string& r : c.rows) Ok("INSERT INTO " + rows + " VALUES (" + r + ")");
    struct Road {
      std::string child, parent;
      client::SqlOutcome outcome;
    } roads[2];
    for (int32_t road = 0; road < 2; ++road) {
      Road& r = roads[road];
      r.child = "AT_FKC" + number + (road == 0 ? "I" : "A");
      r.parent = c.parent.empty() ? r.child : "AT_FKP" + number + (road == 0 ? "I" : "A");
      if (!c.parent.empty()) {
        std::string columns = c.parent;
        if (const size_t at = columns.find('#'); at != std::string::npos)
          columns.replace(at, 1, r.parent);
        Ok("CREATE TABLE " + r.parent + " (" + columns + ")");
        for (const std::string& p : c.parents)
          Ok("INSERT INTO " + r.parent + " VALUES (" + p + ")");
      }
      Ok("CREATE TABLE " + r.child + " (" + c.child + ")");
      std::string key = c.key;
      key.replace(key.find('@'), 1, r.parent);
      const std::string add = "ALTER TABLE " + r.child + " ADD CONSTRAINT " + r.child + "_F " + key,
                        fill = "INSERT INTO " + r.child + " SELECT * FROM " + rows;
      if (road == 0)
        Ok(add);
      else
        Ok(fill);
      const Rows catalog = CatalogCounts(), there = Query("SELECT * FROM " + r.child);
      if (!c.pending.empty()) {
        const std::string open = "INSERT INTO SYSADM." + r.parent + " VALUES (" + c.pending + ")";
        const client::SqlOutcome o = client::RunSql(other.session.get(), open);
        EXPECT_EQ(o.status, 0) << open << ": " << client::FormatError(o);
      }
      r.outcome = Run(road == 0 ? fill : add);
      EXPECT_EQ(r.outcome.status == 0 ? session().Commit() : session().Rollback(), 0);
      if (!c.pending.empty()) {
        EXPECT_EQ(other.session->Rollback(), 0);
      }
      if (r.outcome.status != 0) {
        EXPECT_EQ(CatalogCounts(), catalog);
        EXPECT_EQ(Query("SELECT * FROM " + r.child), there);
      }
    }
    EXPECT_EQ(Refused(roads[0].outcome), c.holds ? 0 : -10105)
        << client::FormatError(roads[0].outcome);
    EXPECT_EQ(Refused(roads[1].outcome), c.holds ? 0 : -12625)
        << client::FormatError(roads[1].outcome);
    if (!c.holds) continue;
    // The key holds alike on both roads from now on.
    Rows children[2];
    for (int32_t road = 0; road < 2; ++road) {
      const Road& r = roads[road];
      EXPECT_EQ(Refused("INSERT INTO " + r.child + " VALUES (" + c.orphan + ")"), -10105);
      const client::SqlOutcome o = Run("DELETE FROM " + r.parent + " WHERE " + c.gone);
      EXPECT_EQ(Refused(o), c.deleted) << client::FormatError(o);
      EXPECT_EQ(o.status == 0 ? session().Commit() : session().Rollback(), 0);
      children[road] = Query("SELECT * FROM " + r.child + " ORDER BY 1");
      // CHAR values as written, their padding left out.
      if (c.child.find("CHAR(4)") != std::string::npos)
        for (auto& row : children[road])
          for (std::string& v : row) v = client_test::Trimmed(v);
    }
    EXPECT_EQ(children[0], c.after);
    EXPECT_EQ(children[1], c.after);
  }
}

// The columns a foreign key names of its parent may name one of the
// parent's keys in another order than the key's, as SQLite and PostgreSQL
// take it: (B, A) of UNIQUE (A, B), in ALTER TABLE and CREATE TABLE alike,
// each referring column paired with the column written at its place (X
// with B, Y with A), its types held to that pairing (-12629, nothing
// written); a key of (B, A) added later is the one taken in its order.
TEST_F(AlterTableTcpTest, AReferencedKeysColumnsMayBeNamedInAnotherOrder) {
  Ok("CREATE TABLE AT_FKOP (A INTEGER NOT NULL, B CHAR(2) NOT NULL, CONSTRAINT AT_FKOP_U "
     "UNIQUE (A, B))");
  Ok("INSERT INTO AT_FKOP VALUES (1, 'x')");
  Ok("CREATE TABLE AT_FKOC (X CHAR(2), Y INTEGER)");
  Ok("INSERT INTO AT_FKOC VALUES ('x', 1)");
  const Rows catalog = CatalogCounts();
  EXPECT_EQ(Refused("ALTER TABLE AT_FKOC ADD FOREIGN KEY (Y, X) REFERENCES AT_FKOP (B, A)"),
            -12629);
  EXPECT_EQ(CatalogCounts(), catalog);
  Ok("ALTER TABLE AT_FKOC ADD CONSTRAINT AT_FKOC_BA FOREIGN KEY (X, Y) REFERENCES AT_FKOP (B, A)");
  EXPECT_EQ(Refused("INSERT INTO AT_FKOC VALUES ('x', 2)"), -10105);
  EXPECT_EQ(Refused("INSERT INTO AT_FKOC VALUES ('y', 1)"), -10105);
  Ok("INSERT INTO AT_FKOC VALUES ('x', 1)");
  Ok("CREATE TABLE AT_FKOD (X CHAR(2), Y INTEGER, FOREIGN KEY (X, Y) REFERENCES AT_FKOP (B, A))");
  Ok("INSERT INTO AT_FKOD VALUES ('x', 1)");
  EXPECT_EQ(Refused("INSERT INTO AT_FKOD VALUES ('x', 2)"), -10105);
  Ok("ALTER TABLE AT_FKOC ADD CONSTRAINT AT_FKOC_AB FOREIGN KEY (Y, X) REFERENCES AT_FKOP (A, B)");
  Ok("ALTER TABLE AT_FKOP ADD CONSTRAINT AT_FKOP_BA UNIQUE (B, A)");
  Ok("ALTER TABLE AT_FKOC ADD CONSTRAINT AT_FKOC_BB FOREIGN KEY (X, Y) REFERENCES AT_FKOP (B, A)");
  EXPECT_EQ(Refused("INSERT INTO AT_FKOC VALUES ('x', 2)"), -10105);
  Ok("INSERT INTO AT_FKOC VALUES ('x', 1)");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME IN ('AT_FKOC_AB', "
                  "'AT_FKOC_BA', 'AT_FKOC_BB')"),
            (Rows{{"3"}}));
}

}  // namespace

namespace {

// What a dropped column or constraint takes with it, what its drop
// refuses, and the rules a new key keeps, over a real socket with a second
// login reading and writing the table after.
class AlterDependentsTest : public AlterTableTcpTest {
 protected:
  // The id of a schema object of the name, "" when there is none.
  std::string IdOf(const std::string& name) {
    const Rows id =
        Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
    return id.size() == 1 ? id[0].at(0) : "";
  }
  // The catalog's rows under an object's id: its object row, its usage
  // rows as user, its privilege-usage rows, the privileges on it, its
  // check row and its stored text and tree.
  Rows RowsOf(const std::string& id) {
    return Query("SELECT (SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_ID = " + id +
                 "), (SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE WHERE USER_ID = " + id +
                 "), (SELECT COUNT(*) FROM SYSTEM.PRIVILEGE_USAGE WHERE OBJECT_ID = " + id +
                 "), (SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE TABLE_ID = " + id +
                 "), (SELECT COUNT(*) FROM SYSTEM.CHECK_CONSTRAINTS WHERE CONSTRAINT_ID = " + id +
                 "), (SELECT COUNT(*) FROM SYSTEM.CHECK_TEXTS WHERE INT_0 = " + id +
                 "), (SELECT COUNT(*) FROM SYSTEM.CHECK_PIECES WHERE INT_0 = " + id +
                 ") FROM INFORMATION_SCHEMA.EXT_ONEROW");
  }
  static Rows NoRows() { return Rows{{"0", "0", "0", "0", "0", "0", "0"}}; }
  // A statement of another login, committed when it runs (its code).
  int32_t ByOther(TcpConnection& other, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(other.session.get(), sql);
    EXPECT_EQ(o.status == 0 ? other.session->Commit() : other.session->Rollback(), 0) << sql;
    return Refused(o);
  }
};

// ALTER TABLE ... DROP CONSTRAINT of a check removes its stored text and
// tree with its rows, as DROP TABLE does, and another login's insert no
// longer meets the check; before, the text and tree stayed under an id no
// object had.
TEST_F(AlterDependentsTest, ADroppedChecksTextAndTreeGoWithIt) {
  Ok("CREATE TABLE AT_DCT (K INTEGER PRIMARY KEY, A INTEGER, CONSTRAINT AT_DCT_C CHECK (A > 0))");
  Ok("ALTER TABLE AT_DCT ADD CONSTRAINT AT_DCT_D CHECK (A < 10)");
  for (const char* check : {"AT_DCT_C", "AT_DCT_D"}) {
    const std::string id = IdOf(check);
    ASSERT_NE(id, "") << check;
    EXPECT_EQ(
        Query("SELECT DISTINCT INT_7 FROM SYSTEM.CHECK_TEXTS WHERE INT_0 = " + id + " ORDER BY 1"),
        (Rows{{"0"}, {"59"}}))
        << check;
    Ok(std::string("ALTER TABLE AT_DCT DROP CONSTRAINT ") + check);
    EXPECT_EQ(RowsOf(id), NoRows()) << check;
  }
  TcpConnection other = ConnectTcp(link_.server->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(ByOther(other, "INSERT INTO SYSADM.AT_DCT VALUES (1, 20)"), 0);
  EXPECT_EQ(Query("SELECT K, A FROM AT_DCT"), (Rows{{"1", "20"}}));
}

// ON UPDATE takes NO ACTION only, the rule every key has: another action
// is refused (-12104) in CREATE TABLE and ALTER TABLE, before or after the
// delete rule, with nothing made; before, ON UPDATE CASCADE was taken and
// stored as NO ACTION, and the parent's key updates it meant to cascade
// were refused.
TEST_F(AlterDependentsTest, AnUpdateRuleOtherThanNoActionIsRefused) {
  Ok("CREATE TABLE AT_UPP (K INTEGER PRIMARY KEY)");
  Ok("INSERT INTO AT_UPP VALUES (1)");
  Ok("CREATE TABLE AT_UPC (K INTEGER PRIMARY KEY, P INTEGER)");
  const Rows catalog = CatalogCounts();
  for (const char* rule :
       {"ON UPDATE CASCADE", "ON UPDATE SET NULL", "ON UPDATE SET DEFAULT",
        "ON DELETE CASCADE ON UPDATE CASCADE", "ON UPDATE SET NULL ON DELETE NO ACTION"}) {
    const std::string r = rule;
    for (const std::string& sql :
         {"CREATE TABLE AT_UPX (P INTEGER REFERENCES AT_UPP " + r + ")",
          "CREATE TABLE AT_UPX (P INTEGER, FOREIGN KEY (P) REFERENCES AT_UPP " + r + ")",
          "ALTER TABLE AT_UPC ADD FOREIGN KEY (P) REFERENCES AT_UPP " + r,
          "ALTER TABLE AT_UPC ADD Q INTEGER REFERENCES AT_UPP " + r}) {
      EXPECT_EQ(Refused(sql), -12104) << sql;
      EXPECT_EQ(CatalogCounts(), catalog) << sql;
    }
  }
  Ok("ALTER TABLE AT_UPC ADD CONSTRAINT AT_UPC_F FOREIGN KEY (P) REFERENCES AT_UPP ON DELETE "
     "CASCADE ON UPDATE NO ACTION");
  Ok("CREATE TABLE AT_UPD (P INTEGER REFERENCES AT_UPP ON UPDATE NO ACTION)");
  Ok("INSERT INTO AT_UPC VALUES (1, 1)");
  Ok("INSERT INTO AT_UPD VALUES (1)");
  EXPECT_EQ(Query("SELECT UPDATE_RULE, DELETE_RULE FROM SYSTEM.REFERENTIAL_CONSTRAINTS R, "
                  "SYSTEM.OBJECTS O WHERE R.CONSTRAINT_ID = O.OBJECT_ID AND O.OBJECT_NAME = "
                  "'AT_UPC_F'"),
            (Rows{{"NO ACTION", "CASCADE"}}));
  EXPECT_EQ(Refused("UPDATE AT_UPP SET K = 2"), -10106);
  Ok("DELETE FROM AT_UPD");
  Ok("DELETE FROM AT_UPP");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM AT_UPC"), (Rows{{"0"}}));
}

// A column the table's checks name: RESTRICT (written or not) refuses its
// drop (-12595) with the table, its checks and rows as they were; CASCADE
// drops it with every check naming it (one of two columns, a quoted name,
// a name in either case) and keeps the others, which hold on for another
// login's inserts and updates; kept in the client's transaction and rolled
// back it leaves them all. Before, the drop went through and left the
// checks, and every later insert and update failed -12202.
TEST_F(AlterDependentsTest, ChecksNamingTheColumnRefuseRestrictAndGoWithCascade) {
  Ok("CREATE TABLE AT_DCK (K INTEGER PRIMARY KEY, A INTEGER, B INTEGER, \"a\" INTEGER, "
     "S CHAR(2), CONSTRAINT AT_DCK_A CHECK (A > 0), CONSTRAINT AT_DCK_AB CHECK (b > a), "
     "CONSTRAINT AT_DCK_B CHECK (B < 100), CONSTRAINT AT_DCK_Q CHECK (\"a\" <> 7), "
     "CONSTRAINT AT_DCK_L CHECK (S <> 'A'))");
  Ok("INSERT INTO AT_DCK VALUES (1, 1, 5, 0, 'x')");
  Ok("INSERT INTO AT_DCK VALUES (2, 2, 50, 0, 'x')");
  const std::string a = IdOf("AT_DCK_A"), ab = IdOf("AT_DCK_AB"), b = IdOf("AT_DCK_B");
  ASSERT_NE(a, "");
  ASSERT_NE(ab, "");
  EXPECT_NE(RowsOf(a), NoRows());
  const Rows columns = Columns("AT_DCK");
  TcpConnection other = ConnectTcp(link_.server->port());
  ASSERT_EQ(other.status, 0);
  for (const char* sql : {"ALTER TABLE AT_DCK DROP COLUMN A RESTRICT",
                          "ALTER TABLE AT_DCK DROP COLUMN A", "ALTER TABLE AT_DCK DROP \"a\""}) {
    EXPECT_EQ(Refused(sql), -12595) << sql;
    EXPECT_EQ(Columns("AT_DCK"), columns) << sql;
    EXPECT_EQ(ByOther(other, "INSERT INTO SYSADM.AT_DCK VALUES (3, 0, 5, 0, 'x')"), -10103) << sql;
  }
  // CASCADE kept in the client's transaction and rolled back: the checks
  // hold on.
  ASSERT_EQ(session().SetAttributes({{10, 88}}), 0);
  const client::SqlOutcome kept = Run("ALTER TABLE AT_DCK DROP COLUMN A CASCADE");
  ASSERT_EQ(kept.status, 0) << client::FormatError(kept);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Columns("AT_DCK"), columns);
  EXPECT_NE(RowsOf(ab), NoRows());
  EXPECT_EQ(ByOther(other, "INSERT INTO SYSADM.AT_DCK VALUES (3, 4, 2, 0, 'x')"), -10103);
  Ok("ALTER TABLE AT_DCK DROP COLUMN A CASCADE");
  EXPECT_EQ(Columns("AT_DCK"), (Rows{{"K"}, {"B"}, {"a"}, {"S"}}));
  EXPECT_EQ(RowsOf(a), NoRows());
  EXPECT_EQ(RowsOf(ab), NoRows());
  EXPECT_NE(RowsOf(b), NoRows());
  EXPECT_EQ(Query("SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'AT_DCK_%' AND "
                  "OBJECT_TYPE = 'CONSTRAINT' ORDER BY 1"),
            (Rows{{"AT_DCK_B"}, {"AT_DCK_L"}, {"AT_DCK_Q"}}));
  EXPECT_EQ(ByOther(other, "INSERT INTO SYSADM.AT_DCK VALUES (3, 1, 0, 'x')"), 0);
  EXPECT_EQ(ByOther(other, "INSERT INTO SYSADM.AT_DCK VALUES (4, 100, 0, 'x')"), -10103);
  EXPECT_EQ(ByOther(other, "UPDATE SYSADM.AT_DCK SET B = 4 WHERE K = 2"), 0);
  EXPECT_EQ(ByOther(other, "UPDATE SYSADM.AT_DCK SET \"a\" = 7 WHERE K = 2"), -10103);
  Ok("ALTER TABLE AT_DCK DROP \"a\" CASCADE");
  EXPECT_EQ(IdOf("AT_DCK_Q"), "");
  EXPECT_EQ(Query("SELECT K, B FROM AT_DCK ORDER BY K"),
            (Rows{{"1", "5"}, {"2", "4"}, {"3", "1"}}));
}

// DROP COLUMN CASCADE of a column views read (in their columns, in their
// condition, through a view over such a view) takes those views with their
// rows, and keeps the view that reads the table's other columns; RESTRICT
// refuses it (-12595) and changes nothing, and so does CASCADE kept in the
// client's transaction and rolled back. Before, CASCADE was refused as
// RESTRICT.
TEST_F(AlterDependentsTest, CascadeTakesTheViewsReadingTheColumn) {
  Ok("CREATE TABLE AT_DCV (K INTEGER PRIMARY KEY, A INTEGER, B INTEGER)");
  Ok("INSERT INTO AT_DCV VALUES (1, 10, 100)");
  Ok("INSERT INTO AT_DCV VALUES (2, -20, 200)");
  Ok("CREATE VIEW AT_DCV_SHOWS AS SELECT K, A FROM AT_DCV");
  Ok("CREATE VIEW AT_DCV_WHERE AS SELECT K, B FROM AT_DCV WHERE A > 0");
  Ok("CREATE VIEW AT_DCV_OVER AS SELECT K FROM AT_DCV_SHOWS");
  Ok("CREATE VIEW AT_DCV_B AS SELECT K, B FROM AT_DCV");
  const std::vector<std::string> views = {IdOf("AT_DCV_SHOWS"), IdOf("AT_DCV_WHERE"),
                                          IdOf("AT_DCV_OVER")};
  for (const std::string& id : views) ASSERT_NE(id, "");
  TcpConnection other = ConnectTcp(link_.server->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Refused("ALTER TABLE AT_DCV DROP COLUMN A RESTRICT"), -12595);
  EXPECT_EQ(Columns("AT_DCV"), (Rows{{"K"}, {"A"}, {"B"}}));
  EXPECT_EQ(Query("SELECT K FROM AT_DCV_OVER ORDER BY K"), (Rows{{"1"}, {"2"}}));
  // Kept in the client's transaction and rolled back, the drop leaves the
  // column and the views; meanwhile the other login reads them as they
  // were, or finds the table held.
  ASSERT_EQ(session().SetAttributes({{10, 88}}), 0);
  const client::SqlOutcome kept = Run("ALTER TABLE AT_DCV DROP COLUMN A CASCADE");
  ASSERT_EQ(kept.status, 0) << client::FormatError(kept);
  const int32_t during = ByOther(other, "SELECT K FROM SYSADM.AT_DCV_OVER");
  EXPECT_TRUE(during == 0 || during == -16001) << during;
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Columns("AT_DCV"), (Rows{{"K"}, {"A"}, {"B"}}));
  for (const std::string& id : views) EXPECT_NE(RowsOf(id), NoRows()) << id;
  EXPECT_EQ(ByOther(other, "SELECT K FROM SYSADM.AT_DCV_OVER"), 0);
  Ok("ALTER TABLE AT_DCV DROP COLUMN A CASCADE");
  EXPECT_EQ(Columns("AT_DCV"), (Rows{{"K"}, {"B"}}));
  for (const std::string& id : views) EXPECT_EQ(RowsOf(id), NoRows()) << id;
  EXPECT_EQ(ByOther(other, "SELECT K FROM SYSADM.AT_DCV_WHERE"), -12200);
  const client::SqlOutcome o =
      client::RunSql(other.session.get(), "SELECT K, B FROM SYSADM.AT_DCV_B");
  EXPECT_EQ(o.status, 0) << client::FormatError(o);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(client_test::AsText(o.rows), (Rows{{"1", "100"}, {"2", "200"}}));
  EXPECT_EQ(ByOther(other, "INSERT INTO SYSADM.AT_DCV VALUES (3, 300)"), 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE U WHERE NOT EXISTS (SELECT * FROM "
                  "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.USER_ID)"),
            (Rows{{"0"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGE_USAGE U WHERE NOT EXISTS (SELECT * FROM "
                  "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.OBJECT_ID)"),
            (Rows{{"0"}}));
}

}  // namespace
