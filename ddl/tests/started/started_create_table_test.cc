// CREATE TABLE over the started database, as a client's prepare compiles
// it: the row layout (primary key first), the internal key, the names it
// makes up, the limits and the user errors with nothing left behind, the
// texts and trees of checks, IN databank, and the rows SQL then keeps in
// the new tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ddl/create_table.h"
#include "ddl/generated_texts.h"
#include "ddl/physical_tables.h"
#include "ddl/usage_records.h"
#include "kernel/control_blocks.h"
#include "kernel/word_storage.h"
#include "server/testing/sql_compare.h"
#include "server/testing/started_definition_fixture.h"

namespace {

class StartedCreateTableTest : public StartedDefinitionsTest {
 protected:
  // The id of the table (kind TABLE) named `name`; 0 when none.
  int32_t TableId(const std::string& name) {
    for (const auto& row : Objects(name))
      if (row[1] == "TABLE" || row[1] == "BASE TABLE") return std::stoi(row[0]);
    return 0;
  }
  // A column's offset and byte length in the rows of table `id`.
  std::pair<int32_t, int32_t> Place(int32_t id, const std::string& column) {
    EXPECT_EQ(Begin(admin_), 0);
    DDColumnRow c{};
    int32_t pb[2] = {0, admin_};
    DDGetColumn(base_, pb, id, 0, 0, column.data(), static_cast<int32_t>(column.size()), &c,
                nullptr, 0);
    EXPECT_EQ(pb[0], 0) << column;
    EXPECT_EQ(End(admin_, 1), 0);
    return {c.offset, c.byte_length};
  }
  // The first column of the rows: numbers, or texts when `text`.
  std::vector<std::string> Column(const std::string& sql, bool text = false) {
    SqlRunResult r = Data(sql);
    EXPECT_EQ(r.compile_status, 0) << sql;
    std::vector<std::string> out;
    for (const auto& row : r.rows)
      out.push_back(text ? SqlRunText(row.at(0)) : SqlRunNumber(row.at(0)));
    return out;
  }
  void ExpectRefused(const std::string& sql, int32_t code, const std::string& text,
                     const std::string& table, int32_t usr = 0) {
    SqlRunResult r = Define(sql, usr);
    ASSERT_FALSE(r.codes.empty()) << sql;
    EXPECT_EQ(r.codes[0], code) << sql;
    EXPECT_EQ(r.texts[0], text) << sql;
    EXPECT_EQ(TableId(table), 0) << "nothing of " << table << " is left";
  }
  // Each statement of `script` on both sides, harbound's work committed or,
  // when the statement failed, rolled back; every outcome must agree.
  void ExpectScriptAgrees(SqlCompare& compare, const std::vector<std::string>& script) {
    for (const std::string& sql : script) {
      EXPECT_EQ(Begin(admin_), 0);
      const SqlOutcome ours = compare.Harbound(sql);
      EXPECT_EQ(End(admin_, ours.state_class.empty() ? 0 : 1), 0) << sql;
      EXPECT_EQ(SqlCompare::Difference(ours, compare.Sqlite(SqlCompare::SqliteText(sql)),
                                       SqlCompare::Ordered(sql)),
                "")
          << sql;
    }
  }
  static std::string Columns(int32_t n, bool primary) {
    std::string sql;
    for (int32_t k = 1; k <= n; ++k) sql += (k > 1 ? ", C" : "C") + std::to_string(k) + " INT";
    if (primary) sql += ", PRIMARY KEY (C1)";
    return sql;
  }
};

TEST_F(StartedCreateTableTest, PrimaryKeyColumnsLeadTheRowAndTheTableTakesRows) {
  ASSERT_EQ(Define("CREATE TABLE KEY_LAST (A INT, B INT, PRIMARY KEY (B))").status, 0);
  const int32_t id = TableId("KEY_LAST");
  ASSERT_NE(id, 0);
  EXPECT_EQ(Place(id, "B"), std::make_pair(0, 7));
  EXPECT_EQ(Place(id, "A"), std::make_pair(7, 7));
  SqlRunResult ins = Data("INSERT INTO KEY_LAST VALUES (1, 10)");
  ASSERT_EQ(ins.compile_status, 0);
  EXPECT_EQ(ins.status, 0);
  ASSERT_EQ(Data("INSERT INTO KEY_LAST (A, B) VALUES (2, 20)").status, 0);
  EXPECT_EQ(Column("SELECT A FROM KEY_LAST ORDER BY A"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column("SELECT B FROM KEY_LAST WHERE A = 2"), (std::vector<std::string>{"20"}));
  // The key refuses a second row of its value.
  EXPECT_LT(Data("INSERT INTO KEY_LAST VALUES (3, 10)").status, 0);
}

TEST_F(StartedCreateTableTest, TableWithoutPrimaryKeyGetsTheInternalKey) {
  ASSERT_EQ(Define("CREATE TABLE NO_KEY (A INT, B CHAR(5))").status, 0);
  const int32_t id = TableId("NO_KEY");
  ASSERT_NE(id, 0);
  EXPECT_EQ(Place(id, "ZAVOR_ROWID"), std::make_pair(0, 12));
  EXPECT_EQ(Place(id, "A").first, 12);
  const auto key = Objects("SQL_INTERNAL_KEY_" + std::to_string(id + 1));
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(std::stoi(key[0][0]), id + 1);
}

// The rows of a table without a primary key, against SQLite's: every
// insert gets a key of its own (equal rows included), and no statement
// sees the key column.
TEST_F(StartedCreateTableTest, RowsOfATableWithoutPrimaryKey) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::string table = "NO_KEY_ROWS (A INT, B CHAR(5), C DECIMAL(7,2))";
  ASSERT_EQ(Define("CREATE TABLE " + table).status, 0);
  ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "");
  const std::vector<std::string> script = {
      "INSERT INTO NO_KEY_ROWS VALUES (1, 'one', 1.5)",
      "INSERT INTO NO_KEY_ROWS VALUES (1, 'one', 1.5)",
      "INSERT INTO NO_KEY_ROWS (B, A) VALUES ('two', 2)",
      "INSERT INTO NO_KEY_ROWS (C) VALUES (3.25)",
      "INSERT INTO NO_KEY_ROWS SELECT A + 10, B, C FROM NO_KEY_ROWS WHERE A IS NOT NULL",
      "SELECT * FROM NO_KEY_ROWS",
      "SELECT A, COUNT(*) FROM NO_KEY_ROWS GROUP BY A",
      "UPDATE NO_KEY_ROWS SET C = 9 WHERE A = 1",
      "DELETE FROM NO_KEY_ROWS WHERE A = 12",
      "SELECT A, B, C FROM NO_KEY_ROWS ORDER BY A, B, C",
      "SELECT COUNT(*) FROM NO_KEY_ROWS",
  };
  ExpectScriptAgrees(compare, script);
  // The key column is there, but a statement names it in vain.
  EXPECT_EQ(Place(TableId("NO_KEY_ROWS"), "ZAVOR_ROWID"), std::make_pair(0, 12));
  EXPECT_LT(Data("INSERT INTO NO_KEY_ROWS (ZAVOR_ROWID, A) VALUES (1, 1)").compile_status, 0);
}

TEST_F(StartedCreateTableTest, UnnamedConstraintsAreNamedByTheirIds) {
  ASSERT_EQ(Define("CREATE TABLE NAMED_UP (A INT, B INT, C INT, PRIMARY KEY (A), UNIQUE (B), "
                   "UNIQUE (C), CHECK (B > 0))")
                .status,
            0);
  const int32_t t = TableId("NAMED_UP");
  ASSERT_NE(t, 0);
  for (const auto& [name, id] : {std::pair<std::string, int32_t>{"SQL_PRIMARY_KEY_", t + 1},
                                 {"SQL_UNIQUE_", t + 2},
                                 {"SQL_UNIQUE_", t + 3},
                                 {"SQL_TABLE_CHECK_", t + 4}}) {
    const auto rows = Objects(name + std::to_string(id));
    ASSERT_EQ(rows.size(), 1u) << name << id;
    EXPECT_EQ(std::stoi(rows[0][0]), id);
  }
  // The unique constraints and the check hold for the rows SQL writes.
  ASSERT_EQ(Data("INSERT INTO NAMED_UP VALUES (1, 1, 1)").status, 0);
  EXPECT_LT(Data("INSERT INTO NAMED_UP VALUES (2, 1, 2)").status, 0) << "B is unique";
  EXPECT_LT(Data("INSERT INTO NAMED_UP VALUES (3, 3, 1)").status, 0) << "C is unique";
  SqlRunResult broken = Data("INSERT INTO NAMED_UP VALUES (4, -4, 4)");
  EXPECT_EQ(broken.status, -10103) << "the check";
  ASSERT_EQ(Data("INSERT INTO NAMED_UP VALUES (5, 5, 5)").status, 0);
  EXPECT_EQ(Column("SELECT A FROM NAMED_UP ORDER BY A"), (std::vector<std::string>{"1", "5"}));
}

TEST_F(StartedCreateTableTest, ColumnLimitIs252WithOrWithoutPrimaryKey) {
  ASSERT_EQ(Define("CREATE TABLE WIDE_KEYED (" + Columns(252, true) + ")").status, 0);
  ASSERT_EQ(Define("CREATE TABLE WIDE_PLAIN (" + Columns(252, false) + ")").status, 0);
  EXPECT_NE(TableId("WIDE_PLAIN"), 0);
  ExpectRefused("CREATE TABLE TOO_WIDE (" + Columns(253, true) + ")", -12544, "N\tCREATE TABLE",
                "TOO_WIDE");
}

TEST_F(StartedCreateTableTest, UserErrorsLeaveNothing) {
  ExpectRefused("CREATE TABLE NO_COL (A INT, PRIMARY KEY (X))", -12536, "E\tX", "NO_COL");
  std::string cols, names;
  for (int32_t k = 1; k <= 33; ++k) {
    cols += ", U" + std::to_string(k) + " INT";
    names += std::string(k > 1 ? ", U" : "U") + std::to_string(k);
  }
  ExpectRefused("CREATE TABLE LONG_UNIQUE (A INT" + cols + ", UNIQUE (" + names + "))", -12581, "",
                "LONG_UNIQUE");
  ExpectRefused("CREATE TABLE UNDEF_UNIQUE (A INT, UNIQUE (Z))", -12540, "E\tZ", "UNDEF_UNIQUE");
  ASSERT_EQ(Define("CREATE TABLE TAKEN (A INT)").status, 0);
  SqlRunResult again = Define("CREATE TABLE TAKEN (B INT)");
  ASSERT_EQ(again.codes.size(), 1u);
  EXPECT_EQ(again.codes[0], -12560);
  EXPECT_EQ(again.texts[0], std::string("A\t") + kStartedAdmin + ".TAKEN");
  ExpectRefused("CREATE TABLE BY_PLAIN (A INT)", -12507,
                std::string("I\t") + kStartedUser + kSep + "M\tTABLE" + kSep + "A\t" +
                    kStartedUser + ".BY_PLAIN",
                "BY_PLAIN", user_);
  ExpectRefused("CREATE TABLE IN_NOWHERE (A INT) IN NO_SUCH_BANK", -12523, "J\tNO_SUCH_BANK",
                "IN_NOWHERE");
  // A column's collation, whether or not there is one of the name: no
  // column row keeps one, and its comparisons would go on without it.
  ExpectRefused("CREATE TABLE COLLATED (A CHAR(5) COLLATE NO_SUCH_ORDER)", -12632,
                "O\tNO_SUCH_ORDER", "COLLATED");
  ExpectRefused("CREATE TABLE COLLATED (K INT, A CHAR(5) COLLATE INFORMATION_SCHEMA.SQL_TEXT)",
                -12632, "O\tINFORMATION_SCHEMA.SQL_TEXT", "COLLATED");
  SqlRunResult added = Define("ALTER TABLE TAKEN ADD B CHAR(5) COLLATE NO_SUCH_ORDER");
  ASSERT_EQ(added.codes.size(), 1u);
  EXPECT_EQ(added.codes[0], -12632);
  EXPECT_EQ(added.texts[0], "O\tNO_SUCH_ORDER");
  EXPECT_LT(Data("SELECT B FROM TAKEN").compile_status, 0) << "no column B was added";
}

// Defaults no insert could take are refused with the table; what the
// inserts take is kept.
TEST_F(StartedCreateTableTest, DefaultsTheColumnCannotHoldAreRefused) {
  ExpectRefused("CREATE TABLE DEF_SMALL (A SMALLINT DEFAULT 99999)", -12636, "", "DEF_SMALL");
  ExpectRefused("CREATE TABLE DEF_INT (A INT DEFAULT -2147483649)", -12636, "", "DEF_INT");
  ExpectRefused("CREATE TABLE DEF_TS (A TIMESTAMP DEFAULT CURRENT_DATE)", -12577, "", "DEF_TS");
  ExpectRefused("CREATE TABLE DEF_DATE (A DATE DEFAULT CURRENT_TIME)", -12577, "", "DEF_DATE");
  ExpectRefused("CREATE TABLE DEF_NUM (A INT DEFAULT CURRENT_DATE)", -12577, "", "DEF_NUM");
  // Approximate numbers: a text that is no number, a value outside the
  // range an insert holds the subtype to (each failed every insert of the
  // default before).
  for (const std::string column :
       {"A FLOAT DEFAULT 'x'", "A REAL DEFAULT 2.5E38", "A REAL DEFAULT -1E39",
        "A REAL DEFAULT 1E-39", "A DOUBLE PRECISION DEFAULT -1E309", "A FLOAT DEFAULT 1E-309"})
    ExpectRefused("CREATE TABLE DEF_FLOAT (" + column + ")", -12636, "", "DEF_FLOAT");
  // A domain (none can be defined yet) is named by its name.
  ExpectRefused("CREATE TABLE DEF_DOM (A SYSADM.NO_DOMAIN)", -12561, "G\tSYSADM.NO_DOMAIN",
                "DEF_DOM");
  ASSERT_EQ(Define("CREATE TABLE DEF_KEPT (K INT, S SMALLINT DEFAULT -32768, "
                   "D DATE DEFAULT CURRENT_DATE, T TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                   "C CHAR(3) DEFAULT 5, N INT DEFAULT '7', R REAL DEFAULT 1E38, "
                   "F DOUBLE PRECISION DEFAULT -1.5E300, Z REAL DEFAULT 0, PRIMARY KEY (K))")
                .status,
            0);
  SqlRunResult ins = Data("INSERT INTO DEF_KEPT (K) VALUES (1)");
  ASSERT_EQ(ins.compile_status, 0);
  EXPECT_EQ(ins.status, 0);
  EXPECT_EQ(Column("SELECT S FROM DEF_KEPT"), (std::vector<std::string>{"-32768"}));
  EXPECT_EQ(Column("SELECT N FROM DEF_KEPT"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(Column("SELECT K FROM DEF_KEPT WHERE R > 0.9E38 AND F < -1.4E300 AND Z = 0"),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(Column("SELECT K FROM DEF_KEPT WHERE D IS NOT NULL AND T IS NOT NULL"),
            (std::vector<std::string>{"1"}));
}

TEST_F(StartedCreateTableTest, InDatabankPutsTheTableThere) {
  ASSERT_EQ(Define("CREATE DATABANK TABLE_BANK").status, 0);
  ASSERT_EQ(Define("CREATE TABLE BANKED (K INT, V CHAR(10), PRIMARY KEY (K)) IN TABLE_BANK").status,
            0);
  const int32_t id = TableId("BANKED");
  ASSERT_NE(id, 0);
  int32_t bank = 0, option = 0;
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_};
  DDGetDatabankOpt(base_, pb, "TABLE_BANK", 10, &bank, &option);
  EXPECT_EQ(pb[0], 0);
  DDTableAttr a{};
  EXPECT_EQ(Find(admin_, kStartedAdmin, "BANKED", &a), 0);
  EXPECT_EQ(End(admin_, 1), 0);
  EXPECT_EQ(a.databank_id, bank);
  ASSERT_EQ(Data("INSERT INTO BANKED VALUES (7, 'seven')").status, 0);
  EXPECT_EQ(Column("SELECT V FROM BANKED WHERE K = 7", true), (std::vector<std::string>{"seven"}));
}

TEST_F(StartedCreateTableTest, CheckTextIsStoredOnceAsAlterTable) {
  ASSERT_EQ(Define("CREATE TABLE CHECKED (K INT, A INT, B INT, PRIMARY KEY (K), CONSTRAINT "
                   "POSITIVE CHECK (A > 0 AND B < 10))")
                .status,
            0);
  const auto check = Objects("POSITIVE");
  ASSERT_EQ(check.size(), 1u);
  const int32_t id = std::stoi(check[0][0]);
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_};
  int32_t total = 0, length = 0;
  std::vector<uint8_t> text3(3 * 400);
  DDCmpDefinitionInfo(base_, pb, id, 0, &total);
  EXPECT_EQ(pb[0], 0);
  pb[0] = 0;
  pb[1] = admin_;  // the lookups run as the thread's own user
  DDCmpDefinitionRead(base_, pb, id, 0, text3.data(), static_cast<int32_t>(text3.size()), &length);
  EXPECT_EQ(End(admin_, 1), 0);
  std::string text;
  for (int32_t k = 2; k < length; k += 3) text += static_cast<char>(text3[k]);
  EXPECT_EQ(text, std::string("alter table \"") + kStartedAdmin +
                      "\".\"CHECKED\" add check((\"A\" > 0 and \"B\" < 10))");
  EXPECT_EQ(total, static_cast<int32_t>(text.size()) * 3);
  // The tree is what an INSERT tests.
  EXPECT_EQ(Data("INSERT INTO CHECKED VALUES (1, 1, 2)").status, 0);
  EXPECT_EQ(Data("INSERT INTO CHECKED VALUES (2, 0, 2)").status, -10103);
  EXPECT_EQ(Data("INSERT INTO CHECKED VALUES (3, 1, 10)").status, -10103);
  EXPECT_EQ(Data("INSERT INTO CHECKED (K, B) VALUES (4, 3)").status, 0) << "unknown passes";
  EXPECT_EQ(Column("SELECT K FROM CHECKED ORDER BY K"), (std::vector<std::string>{"1", "4"}));
}

// A failed CHECK names its constraint for the session's diagnostics, each
// table's its own; an UPDATE's as an INSERT's.
TEST_F(StartedCreateTableTest, AFailedCheckNamesItsConstraint) {
  ASSERT_EQ(Define("CREATE TABLE CHECK_ONE (K INT, A INT, PRIMARY KEY (K), CONSTRAINT ONE_POSITIVE "
                   "CHECK (A > 0))")
                .status,
            0);
  ASSERT_EQ(Define("CREATE TABLE CHECK_TWO (K INT, B INT, PRIMARY KEY (K), CONSTRAINT TWO_SMALL "
                   "CHECK (B < 10))")
                .status,
            0);
  const auto positive = Objects("ONE_POSITIVE"), small = Objects("TWO_SMALL");
  ASSERT_EQ(positive.size(), 1u);
  ASSERT_EQ(small.size(), 1u);
  const int32_t positive_id = std::stoi(positive[0][0]), small_id = std::stoi(small[0][0]);
  ASSERT_NE(positive_id, small_id);
  // The constraint the failed statement named: the session's current
  // constraint, which the condition's diagnostics record takes.
  auto failed_constraint = [&](const std::string& sql) {
    Wd(base_, admin_, USR_CURRENT_CONSTRAINT_SYSID) = 0;
    EXPECT_EQ(Data(sql).status, -10103) << sql;
    return Wd(base_, admin_, USR_CURRENT_CONSTRAINT_SYSID);
  };
  EXPECT_EQ(failed_constraint("INSERT INTO CHECK_TWO VALUES (1, 20)"), small_id);
  EXPECT_EQ(failed_constraint("INSERT INTO CHECK_ONE VALUES (2, -5)"), positive_id);
  ASSERT_EQ(Data("INSERT INTO CHECK_TWO VALUES (3, 1)").status, 0);
  ASSERT_EQ(Data("INSERT INTO CHECK_ONE VALUES (3, 1)").status, 0);
  EXPECT_EQ(failed_constraint("UPDATE CHECK_TWO SET B = B + 100"), small_id);
  EXPECT_EQ(failed_constraint("UPDATE CHECK_ONE SET A = 0 WHERE K = 3"), positive_id);
}

// Two and three checks on one table, named and unnamed, at the table and
// at a column: each its own name and id (the unnamed ones by their ids,
// counted after the keys), and each one holds for INSERT and UPDATE, the
// rows as SQLite's under the same checks.
TEST_F(StartedCreateTableTest, SeveralChecksOnOneTableEachHold) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::vector<std::string> tables = {
      "CHECK_PAIR (K INT, A INT, B INT, PRIMARY KEY (K), CHECK (A > 0), CHECK (B < 10))",
      "CHECK_THREE (K INT, A INT CHECK (A >= 0), B INT, C INT, PRIMARY KEY (K), UNIQUE (C), "
      "CONSTRAINT SMALL_B CHECK (B < 100), CHECK (A + B <> 50))",
  };
  for (const std::string& table : tables) {
    const SqlRunResult made = Define("CREATE TABLE " + table);
    ASSERT_EQ(made.status, 0) << table << ": " << (made.codes.empty() ? 0 : made.codes[0]);
    ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "") << table;
  }
  const int32_t pair = TableId("CHECK_PAIR"), three = TableId("CHECK_THREE");
  ASSERT_NE(pair, 0);
  ASSERT_NE(three, 0);
  for (const auto& [name, id] : {std::pair<std::string, int32_t>{"SQL_TABLE_CHECK_", pair + 2},
                                 {"SQL_TABLE_CHECK_", pair + 3},
                                 {"SQL_UNIQUE_", three + 2},
                                 {"SQL_TABLE_CHECK_", three + 3},
                                 {"SQL_TABLE_CHECK_", three + 5}}) {
    const auto rows = Objects(name + std::to_string(id));
    ASSERT_EQ(rows.size(), 1u) << name << id;
    EXPECT_EQ(std::stoi(rows[0][0]), id);
  }
  const auto small = Objects("SMALL_B");
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(std::stoi(small[0][0]), three + 4);
  const std::vector<std::string> script = {
      "INSERT INTO CHECK_PAIR VALUES (1, 1, 1)",
      "INSERT INTO CHECK_PAIR VALUES (2, 0, 1)",
      "INSERT INTO CHECK_PAIR VALUES (3, 1, 10)",
      "INSERT INTO CHECK_PAIR VALUES (4, 5, 9)",
      "INSERT INTO CHECK_PAIR (K, B) VALUES (5, 3)",
      "UPDATE CHECK_PAIR SET A = A - 1 WHERE K = 1",
      "UPDATE CHECK_PAIR SET B = B + 5",
      "UPDATE CHECK_PAIR SET B = B + 1 WHERE K = 1",
      "SELECT K, A, B FROM CHECK_PAIR",
      "INSERT INTO CHECK_THREE VALUES (1, 0, 99, 1)",
      "INSERT INTO CHECK_THREE VALUES (2, -1, 5, 2)",
      "INSERT INTO CHECK_THREE VALUES (3, 1, 100, 3)",
      "INSERT INTO CHECK_THREE VALUES (4, 20, 30, 4)",
      "INSERT INTO CHECK_THREE VALUES (5, 20, 31, 5)",
      "UPDATE CHECK_THREE SET B = 30 WHERE K = 5",
      "UPDATE CHECK_THREE SET A = A - 1",
      "UPDATE CHECK_THREE SET B = B + 1 WHERE K = 5",
      "UPDATE CHECK_THREE SET B = 200 WHERE K = 1",
      "SELECT K, A, B, C FROM CHECK_THREE",
  };
  ExpectScriptAgrees(compare, script);
  // The failures are the checks' own.
  EXPECT_EQ(Data("INSERT INTO CHECK_PAIR VALUES (9, 0, 0)").status, -10103);
  EXPECT_EQ(Data("INSERT INTO CHECK_PAIR VALUES (9, 1, 10)").status, -10103);
  EXPECT_EQ(Data("INSERT INTO CHECK_THREE VALUES (9, -1, 0, 9)").status, -10103);
  EXPECT_EQ(Data("INSERT INTO CHECK_THREE VALUES (9, 1, 100, 9)").status, -10103);
  EXPECT_EQ(Data("INSERT INTO CHECK_THREE VALUES (9, 25, 25, 9)").status, -10103);
}

TEST_F(StartedCreateTableTest, TablesKeepTheirRowsAcrossARestart) {
  ASSERT_EQ(Define("CREATE TABLE KEPT (K INT, V CHAR(8), PRIMARY KEY (K), UNIQUE (V))").status, 0);
  ASSERT_EQ(Data("INSERT INTO KEPT VALUES (1, 'one')").status, 0);
  ASSERT_EQ(Data("INSERT INTO KEPT VALUES (2, 'two')").status, 0);
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  EXPECT_EQ(Column("SELECT K FROM KEPT ORDER BY K"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column("SELECT V FROM KEPT WHERE K = 2", true), (std::vector<std::string>{"two"}));
  EXPECT_LT(Data("INSERT INTO KEPT VALUES (3, 'one')").status, 0) << "the unique key holds";
  ASSERT_EQ(Data("INSERT INTO KEPT VALUES (3, 'three')").status, 0);
}

}  // namespace

namespace {

class StartedForeignKeyTest : public StartedCreateTableTest {
 protected:
  // The source text (three-byte characters) of object `id` and `kind`,
  // read back piece by piece, and its pieces' lengths.
  // The source text of kind `kind` of object `id` under `name`, whole.
  std::string SourceText(int32_t id, int32_t kind, std::vector<int32_t>* pieces = nullptr,
                         const std::string& name = "") {
    EXPECT_EQ(Begin(admin_), 0);
    std::vector<uint8_t> text3(3 * 4000);
    int32_t total = 0, length = 0;
    int32_t pb[2] = {0, admin_};
    DDGetSourceInfo(base_, pb, id, name.data(), static_cast<int32_t>(name.size()), kind,
                    text3.data(), 4000, &total, &length);
    EXPECT_EQ(pb[0], 0);
    if (pieces != nullptr) {
      SqlRunResult r =
          SqlRun(base_, admin_,
                 "SELECT PIECE_NO FROM SYSTEM.SOURCES WHERE OBJECT_ID = " + std::to_string(id) +
                     " ORDER BY PIECE_NO");
      for (const auto& row : r.rows) pieces->push_back(std::stoi(SqlRunNumber(row[0])));
    }
    EXPECT_EQ(End(admin_, 1), 0);
    std::string text;
    for (int32_t k = 0; k < length; ++k) text += static_cast<char>(text3[3 * k + 2]);
    EXPECT_EQ(total, length);
    return text;
  }
};

TEST_F(StartedForeignKeyTest, ChildRowsNeedTheirParentAndTheKeyTypesMustAgree) {
  ASSERT_EQ(Define("CREATE TABLE FK_PARENT (ID INT, NAME CHAR(8), PRIMARY KEY (ID))").status, 0);
  ASSERT_EQ(Define("CREATE TABLE FK_CHILD (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) "
                   "REFERENCES FK_PARENT)")
                .status,
            0);
  ASSERT_EQ(Data("INSERT INTO FK_PARENT VALUES (1, 'one')").status, 0);
  EXPECT_EQ(Data("INSERT INTO FK_CHILD VALUES (10, 1)").status, 0);
  EXPECT_LT(Data("INSERT INTO FK_CHILD VALUES (11, 2)").status, 0) << "no parent 2";
  EXPECT_EQ(Data("INSERT INTO FK_CHILD (K) VALUES (12)").status, 0) << "a null refers to nothing";
  EXPECT_LT(Data("DELETE FROM FK_PARENT WHERE ID = 1").status, 0) << "a child refers to it";
  EXPECT_EQ(Column("SELECT K FROM FK_CHILD ORDER BY K"), (std::vector<std::string>{"10", "12"}));
  ExpectRefused(
      "CREATE TABLE FK_BAD_TYPE (K INT, P CHAR(4), PRIMARY KEY (K), FOREIGN KEY (P) "
      "REFERENCES FK_PARENT)",
      -12546, "E\tP", "FK_BAD_TYPE");
  ExpectRefused("CREATE TABLE FK_NO_PARENT (K INT, P INT, FOREIGN KEY (P) REFERENCES NOWHERE)",
                -12200, std::string("A\t") + kStartedAdmin + ".NOWHERE", "FK_NO_PARENT");
  ExpectRefused("CREATE TABLE FK_COUNT (K INT, P INT, FOREIGN KEY (K, P) REFERENCES FK_PARENT)",
                -12547, "", "FK_COUNT");
  ExpectRefused(
      "CREATE TABLE FK_NO_KEY (K INT, P CHAR(8), FOREIGN KEY (P) REFERENCES FK_PARENT "
      "(NAME))",
      -12579, "", "FK_NO_KEY");
}

// Another ident's table is referred to only with REFERENCES on each
// referred column: the plain user, given TABLE on a databank, is refused a
// foreign key to the administrator's table until it holds REFERENCES on the
// key column. The TABLE privilege goes again at the end.
// A row of a table that refers to itself may be its own parent, by the
// primary key or by a unique key, on insert and on update, and goes
// without its own reference keeping it, as in SQLite.
TEST_F(StartedForeignKeyTest, ARowMayReferToItselfAsInSqlite) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Sqlite("PRAGMA foreign_keys = ON").state_class, "");
  for (const std::string table :
       {"SELF_PK (ID INT NOT NULL, BOSS INT, PRIMARY KEY (ID), FOREIGN KEY (BOSS) REFERENCES "
        "SELF_PK)",
        "SELF_UQ (ID INT NOT NULL, U INT, R INT, PRIMARY KEY (ID), UNIQUE (U), FOREIGN KEY (R) "
        "REFERENCES SELF_UQ (U))"}) {
    ASSERT_EQ(Define("CREATE TABLE " + table).status, 0) << table;
    ASSERT_EQ(compare.Sqlite("CREATE TABLE SYSADM." + table).state_class, "") << table;
  }
  ExpectScriptAgrees(compare, {"INSERT INTO SELF_PK VALUES (1, 1)",
                               "INSERT INTO SELF_PK VALUES (2, 1)",
                               "INSERT INTO SELF_PK VALUES (3, 4)",
                               "INSERT INTO SELF_PK VALUES (4, NULL)",
                               "UPDATE SELF_PK SET BOSS = ID WHERE ID >= 2",
                               "UPDATE SELF_PK SET BOSS = 7 WHERE ID = 4",
                               "SELECT ID, BOSS FROM SELF_PK ORDER BY ID",
                               "INSERT INTO SELF_PK VALUES (5, 4)",
                               "DELETE FROM SELF_PK WHERE ID = 4",
                               "DELETE FROM SELF_PK WHERE ID = 2",
                               "UPDATE SELF_PK SET ID = 6, BOSS = 6 WHERE ID = 1",
                               "UPDATE SELF_PK SET ID = 8 WHERE ID = 6",
                               "SELECT ID, BOSS FROM SELF_PK ORDER BY ID",
                               "INSERT INTO SELF_UQ VALUES (1, 10, 10)",
                               "INSERT INTO SELF_UQ VALUES (2, 20, 10)",
                               "INSERT INTO SELF_UQ VALUES (3, 30, 31)",
                               "INSERT INTO SELF_UQ VALUES (4, NULL, NULL)",
                               "INSERT INTO SELF_UQ VALUES (5, NULL, 5)",
                               "UPDATE SELF_UQ SET R = U WHERE ID = 2",
                               "DELETE FROM SELF_UQ WHERE ID = 2",
                               "DELETE FROM SELF_UQ WHERE ID = 1",
                               "SELECT ID, U, R FROM SELF_UQ ORDER BY ID"});
}

TEST_F(StartedForeignKeyTest, AnotherIdentsTableNeedsReferencesOnItsColumns) {
  ASSERT_EQ(Define("CREATE DATABANK REF_BANK").status, 0);
  ASSERT_EQ(Define("CREATE TABLE REF_PARENT (ID INT, NAME CHAR(8), PRIMARY KEY (ID))").status, 0);
  const auto banks =
      Rows("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'REF_BANK'");
  ASSERT_EQ(banks.size(), 1u);
  const int32_t bank = std::stoi(banks[0][0]), parent = TableId("REF_PARENT");
  ASSERT_NE(parent, 0);
  const std::string user = kStartedUser;
  const int32_t user_length = static_cast<int32_t>(user.size());
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_};
  DDInsPrivilege(base_, pb, 5, bank, false, user.data(), user_length, "_SYSTEM", 7);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(End(admin_, 0), 0);

  const std::string sql =
      "CREATE TABLE REF_CHILD (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) REFERENCES " +
      std::string(kStartedAdmin) + ".REF_PARENT) IN REF_BANK";
  ExpectRefused(
      sql, -12503,
      "I\t" + user + kSep + "M\tREFERENCES" + kSep + "A\t" + kStartedAdmin + ".REF_PARENT",
      "REF_CHILD", user_);
  ASSERT_EQ(Begin(admin_), 0);
  pb[0] = 0;
  DDInsColumnPriv(base_, pb, parent, 5, "ID", 2, user.data(), user_length, kStartedAdmin,
                  static_cast<int32_t>(std::strlen(kStartedAdmin)), false);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(End(admin_, 0), 0);
  EXPECT_EQ(Define(sql, user_).status, 0);
  EXPECT_NE(TableId("REF_CHILD"), 0);

  ASSERT_EQ(Begin(admin_), 0);
  pb[0] = 1;
  int32_t ident_kind = 0, object = 0, kind = 0;
  char name[128];
  DDDelSysPrivs(base_, pb, 5, bank, user.data(), user_length, "_SYSTEM", 7, &ident_kind, &object,
                &kind, name);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(End(admin_, 0), 0);
}

TEST_F(StartedForeignKeyTest, CascadeStoresItsTriggerTextWordForWord) {
  ASSERT_EQ(Define("CREATE TABLE PARENT (ID INT, PRIMARY KEY (ID))").status, 0);
  ASSERT_EQ(Define("CREATE TABLE CHILD (C1 INT, CONSTRAINT I FOREIGN KEY (C1) REFERENCES "
                   "PARENT (ID) ON DELETE CASCADE)")
                .status,
            0);
  int32_t trigger = 0;
  for (const auto& row : Rows("SELECT OBJECT_ID, OBJECT_NAME FROM SYSTEM.OBJECTS WHERE "
                              "OBJECT_TYPE = 'GENERATED'"))
    trigger = std::max(trigger, std::stoi(row[0]));
  ASSERT_NE(trigger, 0);
  const std::string s = std::string("\"") + kStartedAdmin + "\"";
  const std::string expected =
      "create trigger SQL_SYSTEM_GENERATED_TRIGGER_" + std::to_string(trigger) +
      " after delete on " + s +
      ".\"PARENT\" referencing old table as old_table  begin atomic declare cnt integer "
      "default 0;  declare a cursor for select \"ID\" from old_table; declare \"CHIL\" row as (" +
      s +
      ".\"PARENT\"(\"ID\"));open a;l1: loop fetch a into \"CHIL\"; get diagnostics cnt = "
      "row_count;if cnt = 0 then leave l1; end if; delete from " +
      s + ".\"CHILD\"{index \"I\"} where \"C1\" = \"CHIL\".\"ID\";end loop;close a;end ";
  EXPECT_EQ(SourceText(trigger, kSourceRoutine), expected);
  EXPECT_EQ(Objects("SQL_SYSTEM_GENERATED_TRIGGER_" + std::to_string(trigger)).size(), 1u);
}

TEST_F(StartedForeignKeyTest, LongTextsAreStoredInPiecesOf800) {
  ASSERT_EQ(Begin(admin_), 0);
  int32_t pb[2] = {0, admin_}, id = 0;
  DDNewIds(base_, pb, 1, &id);
  std::string text;
  for (int32_t k = 0; k < 1700; ++k) text += static_cast<char>('a' + k % 26);
  EXPECT_EQ(StoreSourceText(base_, admin_, id, kSourceRoutine, text), 0);
  ASSERT_EQ(End(admin_, 0), 0);
  std::vector<int32_t> pieces;
  // Pieces of 800 characters: the whole text reads back from three.
  EXPECT_EQ(SourceText(id, kSourceRoutine, &pieces), text);
  EXPECT_EQ(pieces, (std::vector<int32_t>{1, 2, 3}));
}

// A default whose text passes 400 characters: the column row keeps none,
// the whole text is the column's source text of kind DEFAULT in pieces of
// 800, it reads back whole and an INSERT without the column takes it. Up
// to 400 characters the column row keeps it and no source is written.
TEST_F(StartedForeignKeyTest, ADefaultOver400CharactersIsKeptAsSourcePieces) {
  struct Case {
    int32_t characters;  // of the value; its text has the two quotes more
    std::vector<int32_t> pieces;
  };
  const Case cases[] = {{398, {}}, {399, {1}}, {798, {1}}, {799, {1, 2}}, {1500, {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    const std::string table = "LONG_DEFAULT_" + std::to_string(c.characters);
    std::string value;
    for (int32_t k = 0; k < c.characters; ++k) value += static_cast<char>('a' + k * 7 % 26);
    ASSERT_EQ(Define("CREATE TABLE " + table + " (K INT, V VARCHAR(2000) DEFAULT '" + value +
                     "', W INT DEFAULT 7, PRIMARY KEY (K))")
                  .status,
              0);
    const int32_t id = TableId(table);
    ASSERT_NE(id, 0);
    const std::string sources =
        "SELECT PIECE_NO FROM SYSTEM.SOURCES WHERE OBJECT_ID = " + std::to_string(id);
    if (c.pieces.empty()) {
      EXPECT_TRUE(Column(sources).empty());
    } else {
      std::vector<int32_t> pieces;
      EXPECT_EQ(SourceText(id, kSourceDefault, &pieces, "V"), "'" + value + "'");
      EXPECT_EQ(pieces, c.pieces);
    }
    EXPECT_EQ(Data("INSERT INTO " + table + " (K) VALUES (1)").status, 0);
    EXPECT_EQ(Column("SELECT V FROM " + table, true), std::vector<std::string>{value});
    EXPECT_EQ(Column("SELECT W FROM " + table), std::vector<std::string>{"7"});
  }
}

}  // namespace

namespace {

class StartedUsageRecordsTest : public StartedCreateTableTest {};

TEST_F(StartedUsageRecordsTest, UsageNeedsThePrivilegeAndIsRecordedOnce) {
  ASSERT_EQ(Define("CREATE TABLE USED_T (K INT, V INT, PRIMARY KEY (K))").status, 0);
  const int32_t table = TableId("USED_T");
  ASSERT_NE(table, 0);
  for (const auto& [usr, expected] : {std::pair<int32_t, int32_t>{admin_, 0}, {user_, 2}}) {
    ASSERT_EQ(Begin(usr), 0);
    int32_t pb[2] = {0, usr}, user_id = 0;
    DDNewIds(base_, pb, 1, &user_id);
    DDUsage u;
    u.user_id = user_id;
    u.user_kind = kUsageConstraint;
    u.used_id = table;
    u.used_kind = kUsageTable;
    u.column = "V";
    u.column_length = 1;
    u.column_number = 2;
    pb[0] = 0;
    DDRegUsage(base_, pb, u);
    EXPECT_EQ(pb[0], expected) << "user " << usr;
    if (expected == 0) {
      DDRegUsage(base_, pb, u);
      EXPECT_EQ(pb[0], 0) << "a second time is no failure";
      pb[0] = 0;
      DDChkUsed(base_, pb, table);
      EXPECT_EQ(pb[0], 1) << "the table is used";
    }
    // A collation needs no privilege.
    u.used_kind = kUsageCollation;
    u.used_id = 999999;
    u.column = nullptr;
    u.column_number = 0;
    pb[0] = 0;
    DDRegUsage(base_, pb, u);
    EXPECT_EQ(pb[0], 0);
    u.used_kind = 3;
    DDRegUsage(base_, pb, u);
    EXPECT_EQ(pb[0], -19089) << "an ident is no used object";
    EXPECT_EQ(End(usr, 1), 0);
  }
}

TEST_F(StartedUsageRecordsTest, AChecksOwnColumnsAreNoUsageAndTheTableDrops) {
  ASSERT_EQ(Define("CREATE TABLE CHECKED_T (K INT, A INT, B INT, PRIMARY KEY (K), "
                   "CHECK (A > 0 AND B < A), CHECK (K <> 7))")
                .status,
            0);
  const int32_t table = TableId("CHECKED_T");
  ASSERT_NE(table, 0);
  // The checks (t+2, t+3) name only their own table's columns: no usage
  // row, so nothing but the table's own checks holds it.
  for (const int32_t check : {table + 2, table + 3})
    EXPECT_TRUE(
        Rows("SELECT USED_ID FROM SYSTEM.OBJECT_USAGE WHERE USER_ID = " + std::to_string(check))
            .empty())
        << "check " << check;
  EXPECT_TRUE(
      Rows("SELECT USER_ID FROM SYSTEM.OBJECT_USAGE WHERE USED_ID = " + std::to_string(table))
          .empty());
  EXPECT_EQ(Define("DROP TABLE CHECKED_T").status, 0) << "its own checks do not hold it";
  EXPECT_EQ(TableId("CHECKED_T"), 0);
}

}  // namespace

namespace {

class StartedKernelNumbersTest : public StartedCreateTableTest {};

// The id sequence passes the kernel's own table number 240 (the log
// databank's large-object directory) soon after a creation: no table,
// index or databank takes it, and every table made on the way works.
TEST_F(StartedKernelNumbersTest, TablesMadeAcrossTheKernelsOwnNumbersWork) {
  int32_t last = 0;
  for (int32_t k = 0; last <= 260 && k < 200; ++k) {
    const std::string name = "PAST_" + std::to_string(k);
    ASSERT_EQ(
        Define("CREATE TABLE " + name + " (K INT, V CHAR(4), PRIMARY KEY (K), UNIQUE (V))").status,
        0)
        << name;
    last = TableId(name);
    EXPECT_FALSE(last <= 240 && 240 <= last + 2) << name << " " << last;
    EXPECT_EQ(Data("INSERT INTO " + name + " VALUES (1, 'a')").status, 0) << name;
    ASSERT_EQ(Define("CREATE INDEX PAST_X" + std::to_string(k) + " ON " + name + " (V)").status, 0);
  }
  EXPECT_GT(last, 260);
  EXPECT_TRUE(KernelNumbersTaken(239, 2));
  EXPECT_TRUE(KernelNumbersTaken(240, 1));
  EXPECT_FALSE(KernelNumbersTaken(241, 5));
  EXPECT_FALSE(KernelNumbersTaken(235, 5));
}

}  // namespace
