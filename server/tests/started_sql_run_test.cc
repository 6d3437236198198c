// SQL run end to end over the started database: statements compiled by the
// compiler the server's start installed (parse, analysis, optimizer,
// builder), their statements made and set up by the request layer and run
// by the statement runtime, rows read at each row exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog_gen.h"
#include "du/transactions.h"
#include "kernel/record_access_services.h"
#include "kernel/table_description.h"
#include "kernel/word_storage.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"
#include "server/testing/user_table.h"

namespace {

class StartedSqlRunTest : public StartedWorkTest {
 protected:
  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Begin(admin_), 0);
    begun_ = true;
  }
  void TearDown() override {
    if (begun_) {
      EXPECT_EQ(End(admin_, 1), 0);
    }
  }
  bool begun_ = false;
};

TEST_F(StartedSqlRunTest, CatalogSelectGivesTheRowsOfItsTable) {
  SqlRunResult r =
      SqlRun(base_, admin_, "SELECT TABLE_ID, TABLE_TYPE FROM SYSTEM.TABLES WHERE TABLE_ID < 20");
  ASSERT_EQ(r.compile_status, 0);
  EXPECT_EQ(r.status, 1);
  std::set<std::string> ids;
  for (const auto& row : r.rows) {
    ASSERT_EQ(row.size(), 2u);
    ids.insert(SqlRunNumber(row[0]));
    EXPECT_EQ(SqlRunText(row[1]).empty(), false);
  }
  for (const char* id : {"11", "12", "13", "14", "15", "16", "17", "19"})
    EXPECT_TRUE(ids.count(id)) << id;
  for (const std::string& id : ids) EXPECT_LT(std::stoi(id), 20);
}

TEST_F(StartedSqlRunTest, UnknownTableLeavesItsCodeInTheDiagnostics) {
  SqlRunResult r = SqlRun(base_, admin_, "SELECT A FROM SYSTEM.NO_SUCH_TABLE");
  EXPECT_NE(r.compile_status, 0);
  EXPECT_NE(std::find(r.codes.begin(), r.codes.end(), -12200), r.codes.end());
}

TEST_F(StartedSqlRunTest, TheSameTextAgainIsFoundInTheCacheAndGivesTheSameRows) {
  const std::string sql = "SELECT OWNER_ID, TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID >= 20";
  SqlRunResult first, second;
  const int32_t held = SqlPrepare(base_, admin_, sql, &first);
  ASSERT_NE(held, 0) << first.status;
  EXPECT_EQ(first.compile_status, 0);
  SqlRunStatement(base_, admin_, held, &first);
  const int32_t again = SqlPrepare(base_, admin_, sql, &second);
  ASSERT_NE(again, 0) << second.status;
  EXPECT_EQ(second.compile_status, 5);
  SqlRunStatement(base_, admin_, again, &second);
  EXPECT_EQ(first.rows, second.rows);
  EXPECT_FALSE(first.rows.empty());
  EXPECT_EQ(second.status, 1);
  SqlClose(base_, admin_, again);
  SqlClose(base_, admin_, held);
}

// The catalog's own description of its tables is the reference: the
// COLUMNS rows of a catalog table, joined to its TABLES row, name the
// generator's columns of that table in their order.
TEST_F(StartedSqlRunTest, JoinOfTablesAndColumnsGivesTheGeneratorsColumns) {
  // Written with JOIN ... ON, the same rows.
  SqlRunResult on = SqlRun(base_, admin_,
                           "SELECT C.COLUMN_NAME FROM SYSTEM.TABLES T JOIN SYSTEM.COLUMNS C ON "
                           "T.TABLE_ID = C.TABLE_ID WHERE T.TABLE_ID = 16");
  ASSERT_EQ(on.compile_status, 0);
  std::set<std::string> on_names;
  for (const auto& row : on.rows) on_names.insert(SqlRunText(row[0]));
  std::set<std::string> tables_names;
  for (int32_t t = 0; t < kCatalogTableCount; ++t) {
    if (kCatalogTables[t].number != 16) continue;
    for (int32_t k = 0; k < kCatalogTables[t].column_count; ++k)
      tables_names.insert(kCatalogColumns[kCatalogTables[t].first_column + k].name);
  }
  EXPECT_EQ(on_names, tables_names);

  for (int32_t t = 0; t < kCatalogTableCount; t += 5) {
    const CatalogTable& table = kCatalogTables[t];
    SqlRunResult r = SqlRun(base_, admin_,
                            "SELECT C.ORDINAL_POSITION, C.COLUMN_NAME, T.RECORD_LENGTH "
                            "FROM SYSTEM.TABLES T, SYSTEM.COLUMNS C "
                            "WHERE T.TABLE_ID = C.TABLE_ID AND T.TABLE_ID = " +
                                std::to_string(table.number));
    ASSERT_EQ(r.compile_status, 0) << table.name;
    EXPECT_EQ(r.status, 1) << table.name;
    std::map<int32_t, std::string> got;
    for (const auto& row : r.rows) {
      ASSERT_EQ(row.size(), 3u);
      got[std::stoi(SqlRunNumber(row[0]))] = SqlRunText(row[1]);
      EXPECT_EQ(SqlRunNumber(row[2]), std::to_string(table.record_length)) << table.name;
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(table.column_count)) << table.name;
    for (int32_t k = 0; k < table.column_count; ++k)
      EXPECT_EQ(got[k + 1], kCatalogColumns[table.first_column + k].name) << table.name;
  }
}

// Conditions against a model: the rows of every TABLES row read once,
// filtered by the same predicate in C++.
TEST_F(StartedSqlRunTest, ConditionsSelectTheRowsTheModelSelects) {
  SqlRunResult all =
      SqlRun(base_, admin_, "SELECT TABLE_ID, TABLE_TYPE, COLUMN_COUNT FROM SYSTEM.TABLES");
  ASSERT_EQ(all.compile_status, 0);
  ASSERT_GT(all.rows.size(), 20u);
  // Rows other tests added may hold NULLs: a comparison with one is
  // unknown, and the row is not selected.
  struct Row {
    int64_t id;
    std::optional<int64_t> columns;
    std::string type;  // "NULL" for a null
  };
  auto number = [](const std::vector<uint8_t>& v) -> std::optional<int64_t> {
    const std::string text = SqlRunNumber(v);
    if (text == "NULL") return std::nullopt;
    return std::stoll(text);
  };
  std::vector<Row> rows;
  for (const auto& row : all.rows)
    rows.push_back({*number(row[0]), number(row[2]), SqlRunText(row[1])});
  struct Case {
    const char* where;
    std::function<bool(const Row&)> holds;
  };
  const Case cases[] = {
      {"TABLE_ID > 20 AND COLUMN_COUNT < 10",
       [](const Row& r) { return r.id > 20 && r.columns && *r.columns < 10; }},
      {"TABLE_ID = 16 OR COLUMN_COUNT >= 20",
       [](const Row& r) { return r.id == 16 || (r.columns && *r.columns >= 20); }},
      {"NOT (TABLE_ID <> 22)", [](const Row& r) { return r.id == 22; }},
      {"TABLE_ID BETWEEN 14 AND 18", [](const Row& r) { return r.id >= 14 && r.id <= 18; }},
      {"TABLE_ID IN (11, 13, 40, 1000)",
       [](const Row& r) { return r.id == 11 || r.id == 13 || r.id == 40; }},
      {"TABLE_TYPE LIKE 'SYS%'",
       [](const Row& r) { return r.type != "NULL" && r.type.rfind("SYS", 0) == 0; }},
      {"TABLE_TYPE IS NULL", [](const Row& r) { return r.type == "NULL"; }},
      {"COLUMN_COUNT IS NOT NULL AND TABLE_ID + COLUMN_COUNT * 2 > 40",
       [](const Row& r) { return r.columns && r.id + *r.columns * 2 > 40; }},
      // A comparison with a written NULL is unknown, never the null test:
      // on the key and off it, negated, in IN and BETWEEN lists.
      {"TABLE_ID = NULL", [](const Row&) { return false; }},
      {"NULL = TABLE_ID", [](const Row&) { return false; }},
      {"TABLE_ID <> NULL", [](const Row&) { return false; }},
      {"NOT (TABLE_ID = NULL)", [](const Row&) { return false; }},
      {"COLUMN_COUNT < NULL", [](const Row&) { return false; }},
      {"TABLE_ID IN (NULL, 11, 13)", [](const Row& r) { return r.id == 11 || r.id == 13; }},
      {"TABLE_ID NOT IN (NULL, 11)", [](const Row&) { return false; }},
      {"TABLE_ID BETWEEN NULL AND 18", [](const Row&) { return false; }},
      {"TABLE_ID + NULL > 0", [](const Row&) { return false; }},
      {"TABLE_TYPE || NULL IS NULL", [](const Row&) { return true; }},
      {"TABLE_ID = NULL OR TABLE_ID = 16", [](const Row& r) { return r.id == 16; }},
  };
  for (const Case& c : cases) {
    SqlRunResult r =
        SqlRun(base_, admin_, std::string("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE ") + c.where);
    ASSERT_EQ(r.compile_status, 0) << c.where;
    EXPECT_GE(r.status, 0) << c.where;
    std::multiset<int64_t> got, want;
    for (const auto& row : r.rows) got.insert(std::stoll(SqlRunNumber(row[0])));
    for (const Row& row : rows)
      if (c.holds(row)) want.insert(row.id);
    EXPECT_EQ(got, want) << c.where;
  }
}

// A bare NULL where nothing gives it a type is the untyped operand's user
// error, not an internal error of the program builder (-19215).
TEST_F(StartedSqlRunTest, ABareNullWithoutATypeIsRefusedAsUntyped) {
  for (const char* sql :
       {"SELECT COUNT(NULL) FROM SYSTEM.TABLES", "SELECT MAX(NULL) FROM SYSTEM.TABLES",
        "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE NULL = NULL"}) {
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_NE(r.compile_status, 0) << sql;
    EXPECT_EQ(r.codes, std::vector<int32_t>{-12262}) << sql;
  }
}

TEST_F(StartedSqlRunTest, SubqueriesRunInsideTheirConditions) {
  SqlRunResult r = SqlRun(base_, admin_,
                          "SELECT T.TABLE_ID FROM SYSTEM.TABLES T WHERE EXISTS "
                          "(SELECT C.COLUMN_ID FROM SYSTEM.COLUMNS C WHERE C.TABLE_ID = T.TABLE_ID "
                          "AND C.COLUMN_NAME = 'TABLE_ID')");
  ASSERT_EQ(r.compile_status, 0);
  std::set<std::string> ids;
  for (const auto& row : r.rows) ids.insert(SqlRunNumber(row[0]));
  std::set<std::string> want;
  for (int32_t t = 0; t < kCatalogTableCount; ++t) {
    const CatalogTable& table = kCatalogTables[t];
    for (int32_t k = 0; k < table.column_count; ++k)
      if (std::string(kCatalogColumns[table.first_column + k].name) == "TABLE_ID")
        want.insert(std::to_string(table.number));
  }
  for (const std::string& id : want) EXPECT_TRUE(ids.count(id)) << id;

  SqlRunResult one = SqlRun(base_, admin_,
                            "SELECT TABLE_ID, (SELECT RECORD_LENGTH FROM SYSTEM.TABLES S "
                            "WHERE S.TABLE_ID = 16) FROM SYSTEM.TABLES WHERE TABLE_ID = 11");
  ASSERT_EQ(one.compile_status, 0)
      << (one.codes.empty() ? 0 : one.codes[0]) << " " << (one.texts.empty() ? "" : one.texts[0]);
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(SqlRunNumber(one.rows[0][1]), "78");

  SqlRunResult two = SqlRun(base_, admin_,
                            "SELECT TABLE_ID, (SELECT RECORD_LENGTH FROM SYSTEM.TABLES S "
                            "WHERE S.TABLE_ID < 20) FROM SYSTEM.TABLES WHERE TABLE_ID = 11");
  ASSERT_EQ(two.compile_status, 0);
  EXPECT_EQ(two.status, -10107);
}

// A data change on the catalog's own tables is refused for want of the
// privilege, before anything runs.
TEST_F(StartedSqlRunTest, AChangeOfACatalogTableIsRefusedByItsPrivilege) {
  SqlRunResult ins = SqlRun(base_, admin_,
                            "INSERT INTO SYSTEM.OBJECT_LINKS (OBJECT_ID, BASE_OBJECT_ID) "
                            "VALUES (990001, 7)");
  EXPECT_NE(ins.compile_status, 0);
  EXPECT_NE(std::find(ins.codes.begin(), ins.codes.end(), -12270), ins.codes.end());
  EXPECT_TRUE(ins.rows.empty());
}

// A table's description as DSConstrText loads it from the catalog rows
// (the road of every table outside the catalog's generated lists) is the
// generated description of that table, word for word.
TEST_F(StartedSqlRunTest, TheLoadedDescriptionOfACatalogTableIsItsGeneratedOne) {
  for (int32_t number : {16, 20, 22}) {
    int32_t words = 0;
    const int32_t* generated = CatalogDescription(number, &words);
    ASSERT_NE(generated, nullptr) << number;
    // As the catalog's rows state it: indexes 73 and 77 keep their UNIQUE
    // kind (only the catalog's own registration makes them plain).
    const std::vector<int32_t> want(generated, generated + words);
    int32_t open[OPEN_WORDS] = {};
    open[OPEN_TABLE] = number;
    ASSERT_EQ(DSConstrText(base_, admin_, open), 0) << number;
    int32_t block = open[OPEN_DESCRIPTION];
    ASSERT_NE(block, 0);
    std::vector<int32_t> got(&sqlpool_word(base_, block), &sqlpool_word(base_, block) + words);
    DSGetMem(base_, &block, 0);
    EXPECT_EQ(got, want) << number;
  }
}

// The catalog read by the user without privileges gives the same rows.
TEST_F(StartedSqlRunTest, TheCatalogReadsTheSameForAUserWithoutPrivileges) {
  const std::string sql = "SELECT TABLE_ID, TABLE_TYPE FROM SYSTEM.TABLES WHERE TABLE_ID < 30";
  SqlRunResult admin = SqlRun(base_, admin_, sql);
  ASSERT_EQ(Begin(user_), 0);
  SqlRunResult user = SqlRun(base_, user_, sql);
  EXPECT_EQ(End(user_, 1), 0);
  ASSERT_EQ(user.compile_status, 0) << (user.codes.empty() ? 0 : user.codes[0]);
  EXPECT_EQ(user.rows, admin.rows);
  EXPECT_FALSE(user.rows.empty());
}

// LEFT JOIN: every outer row once with its matches, or once with nulls;
// the WHERE tests the joined row (an IS NULL keeps the unmatched ones).
TEST_F(StartedSqlRunTest, LeftJoinKeepsEveryOuterRow) {
  std::map<std::string, bool> has_table_id;  // catalog table number: a TABLE_ID column
  for (int32_t t = 0; t < kCatalogTableCount; ++t) {
    const CatalogTable& table = kCatalogTables[t];
    bool has = false;
    for (int32_t k = 0; k < table.column_count; ++k)
      has = has || std::string(kCatalogColumns[table.first_column + k].name) == "TABLE_ID";
    if (table.number < 30) has_table_id[std::to_string(table.number)] = has;
  }
  SqlRunResult r = SqlRun(base_, admin_,
                          "SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T LEFT JOIN "
                          "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID AND C.COLUMN_NAME = "
                          "'TABLE_ID' WHERE T.TABLE_ID < 30");
  ASSERT_EQ(r.compile_status, 0) << (r.texts.empty() ? "" : r.texts[0]);
  EXPECT_EQ(r.status, 1);
  std::map<std::string, std::string> got;
  for (const auto& row : r.rows) {
    const std::string id = SqlRunNumber(row[0]);
    EXPECT_EQ(got.count(id), 0u) << id << " twice";
    got[id] = SqlRunText(row[1]);
  }
  ASSERT_EQ(got.size(), has_table_id.size());
  for (const auto& [id, has] : has_table_id) EXPECT_EQ(got[id], has ? "TABLE_ID" : "NULL") << id;

  SqlRunResult unmatched = SqlRun(base_, admin_,
                                  "SELECT T.TABLE_ID FROM SYSTEM.TABLES T LEFT JOIN "
                                  "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID AND "
                                  "C.COLUMN_NAME = 'TABLE_ID' WHERE T.TABLE_ID < 30 AND "
                                  "C.COLUMN_NAME IS NULL");
  ASSERT_EQ(unmatched.compile_status, 0);
  std::set<std::string> ids, want;
  for (const auto& row : unmatched.rows) ids.insert(SqlRunNumber(row[0]));
  for (const auto& [id, has] : has_table_id)
    if (!has) want.insert(id);
  EXPECT_EQ(ids, want);
}

// Statements with wrong names, types and nesting end with their codes in
// the analysis's ranges, run nothing and leave the session usable.
TEST_F(StartedSqlRunTest, BadStatementsEndWithTheirCodes) {
  const char* bad[] = {
      "SELECT NO_SUCH_COLUMN FROM SYSTEM.TABLES",
      "SELECT TABLE_ID FROM SYSTEM.NO_SUCH_TABLE",
      "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_TYPE > 5",
      "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 'x' || 1",
      "SELECT T.TABLE_ID FROM SYSTEM.TABLES T, SYSTEM.TABLES T",
      "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE EXISTS (SELECT * FROM)",
      "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID IN (SELECT TABLE_ID, OWNER_ID FROM "
      "SYSTEM.TABLES)",
      "SELECT (SELECT TABLE_ID, OWNER_ID FROM SYSTEM.TABLES) FROM SYSTEM.TABLES",
      "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE ((((TABLE_ID = 1)))",
      "UPDATE SYSTEM.NO_SUCH_TABLE SET A = 1",
      "DELETE FROM SYSTEM.TABLES WHERE NO_SUCH = 1",
  };
  for (const char* sql : bad) {
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_NE(r.compile_status, 0) << sql;
    EXPECT_NE(r.compile_status, 5) << sql;
    EXPECT_TRUE(r.rows.empty()) << sql;
    ASSERT_FALSE(r.codes.empty()) << sql;
    for (int32_t code : r.codes) {
      const bool analysis = code <= -12101 && code >= -12843;
      const bool capacity = code <= -11100 && code >= -11118;
      EXPECT_TRUE(analysis || capacity) << sql << ": " << code;
    }
  }
  SqlRunResult after =
      SqlRun(base_, admin_, "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 16");
  ASSERT_EQ(after.rows.size(), 1u);
}

// Changes of a user table, each read back, inside a transaction of the
// session that the test rolls back. The table lives in the tests' user
// databank: the rollback leaves none of the test's rows.
class StartedSqlChangeTest : public StartedAdminTransactionTest {
 protected:
  void SetUp() override {
    StartedWorkTest::SetUp();
    if (HasFatalFailure()) return;
    static const std::string made = MakeUserTable(TheStartedDatabase(), "RUN_T2");
    ASSERT_EQ(made, "");
    BeginTransaction();
  }
  std::vector<std::string> Rows(const std::string& where) {
    SqlRunResult r = SqlRun(base_, admin_, "SELECT A, B, C FROM SYSADM.RUN_T2 WHERE " + where);
    EXPECT_EQ(r.compile_status, 0) << Describe(r);
    std::vector<std::string> out;
    for (const auto& row : r.rows) {
      out.push_back(SqlRunNumber(row[0]) + ":" + SqlRunNumber(row[1]) + ":" + SqlRunText(row[2]));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string Describe(const SqlRunResult& r) {
    std::string s = "status " + std::to_string(r.status);
    for (size_t k = 0; k < r.codes.size(); ++k)
      s += "; " + std::to_string(r.codes[k]) + " " + (k < r.texts.size() ? r.texts[k] : "");
    return s;
  }
  int32_t Change(const std::string& sql) {
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(r.compile_status, 0) << sql << ": " << Describe(r);
    return r.status;
  }
};

// A rolled-back INSERT, UPDATE and DELETE leave the table as it was; a
// committed one stays.
TEST_F(StartedSqlChangeTest, ARolledBackChangeLeavesNoTrace) {
  auto end = [&](int32_t code) {
    int32_t pb[8] = {0, 0, 0, code, admin_};
    EXPECT_GE(DSTransEndReq(base_, pb), 0);
    int32_t begin[2] = {1, admin_};
    DSBTR3(base_, begin);
    EXPECT_EQ(begin[0], 0);
  };
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (301, 1, 'kept')"), 0);
  end(0);
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (302, 2, 'gone')"), 0);
  EXPECT_EQ(Change("UPDATE SYSADM.RUN_T2 SET B = 99 WHERE A = 301"), 0);
  EXPECT_EQ(Rows("A > 300 AND A < 400"), (std::vector<std::string>{"301:99:kept", "302:2:gone"}));
  end(1);
  EXPECT_EQ(Rows("A > 300 AND A < 400"), (std::vector<std::string>{"301:1:kept"}));
  EXPECT_EQ(Change("DELETE FROM SYSADM.RUN_T2 WHERE A = 301"), 0);
  EXPECT_EQ(Rows("A > 300 AND A < 400"), (std::vector<std::string>{}));
  end(1);
  EXPECT_EQ(Rows("A > 300 AND A < 400"), (std::vector<std::string>{"301:1:kept"}));
  EXPECT_EQ(Change("DELETE FROM SYSADM.RUN_T2 WHERE A = 301"), 0);
  end(0);
  EXPECT_EQ(Rows("A > 300 AND A < 400"), (std::vector<std::string>{}));
}

TEST_F(StartedSqlChangeTest, InsertUpdateAndDeleteChangeTheRowsTheyName) {
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (1, 10, 'one')"), 0);
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (2, -5, 'two')"), 0);
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B) VALUES (3, 7)"), 0);
  EXPECT_EQ(Rows("A > 0"), (std::vector<std::string>{"1:10:one", "2:-5:two", "3:7:NULL"}));
  // A second row of key 1 is refused.
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (1, 0, 'again')"), -10101);
  EXPECT_EQ(Change("UPDATE SYSADM.RUN_T2 SET B = B + 100 WHERE B > 0"), 0);
  EXPECT_EQ(Rows("A > 0"), (std::vector<std::string>{"1:110:one", "2:-5:two", "3:107:NULL"}));
  EXPECT_EQ(Change("DELETE FROM SYSADM.RUN_T2 WHERE A = 2"), 0);
  EXPECT_EQ(Rows("A > 0"), (std::vector<std::string>{"1:110:one", "3:107:NULL"}));
  EXPECT_EQ(Rows("C IS NULL"), (std::vector<std::string>{"3:107:NULL"}));
}

// A unique key shorter than the value it is compared with: the key holds
// the value's first characters only, so the row found by them is no match.
TEST_F(StartedSqlChangeTest, AKeyValueLongerThanItsCharKeyFindsNoRow) {
  static const std::string made = MakeCharKeyTable(TheStartedDatabase(), "RUN_K3");
  ASSERT_EQ(made, "");
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_K3 (K, V) VALUES ('ABC', 1)"), 0);
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_K3 (K, V) VALUES ('AB', 2)"), 0);
  auto keys = [&](const std::string& where) {
    SqlRunResult r = SqlRun(base_, admin_, "SELECT K, V FROM SYSADM.RUN_K3 WHERE " + where);
    EXPECT_EQ(r.compile_status, 0) << where << ": " << Describe(r);
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(SqlRunText(row[0]) + ":" + SqlRunNumber(row[1]));
    std::sort(out.begin(), out.end());
    return out;
  };
  const struct {
    const char* where;
    std::vector<std::string> rows;
  } cases[] = {
      {"K = 'ABC'", {"ABC:1"}}, {"K = 'ABCDEF'", {}}, {"K = 'ABC   '", {"ABC:1"}},
      {"K = 'AB'", {"AB:2"}},   {"K = 'ABX'", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys(c.where), c.rows) << c.where;
  // The changes by that key leave the row alone.
  EXPECT_EQ(Change("UPDATE SYSADM.RUN_K3 SET V = 9 WHERE K = 'ABCDEF'"), 0);
  EXPECT_EQ(Change("DELETE FROM SYSADM.RUN_K3 WHERE K = 'ABCDEF'"), 0);
  EXPECT_EQ(keys("V > 0"), (std::vector<std::string>{"AB:2", "ABC:1"}));
}

// An UPDATE that changes the table's own key while reading the table in
// that key's order would meet its moved rows again (1 and 2 became 51 and
// 52 for SET A = A + 10 WHERE A < 50): its rows are copied first and each
// changed once; through the key itself it reads one row and changes it.
TEST_F(StartedSqlChangeTest, AChangeOfTheOwnKeyNeverMeetsItsMovedRows) {
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (201, 1, 'x')"), 0);
  EXPECT_EQ(Change("INSERT INTO SYSADM.RUN_T2 (A, B, C) VALUES (202, 2, 'y')"), 0);
  const std::string range = "A > 200 AND A < 300";
  // Through a copy of its rows, each row is moved once.
  EXPECT_EQ(Change("UPDATE SYSADM.RUN_T2 SET A = A + 10 WHERE " + range), 0);
  EXPECT_EQ(Rows(range), (std::vector<std::string>{"211:1:x", "212:2:y"}));
  EXPECT_EQ(Change("UPDATE SYSADM.RUN_T2 SET A = 250, B = B + 1 WHERE A = 211"), 0);
  EXPECT_EQ(Change("UPDATE SYSADM.RUN_T2 SET B = B + 1 WHERE " + range), 0);
  EXPECT_EQ(Rows(range), (std::vector<std::string>{"212:3:y", "250:3:x"}));
  EXPECT_EQ(Change("DELETE FROM SYSADM.RUN_T2 WHERE " + range), 0);
}

}  // namespace
