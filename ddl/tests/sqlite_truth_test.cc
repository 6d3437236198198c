// A CHECK's printed text means what the condition as written means: on
// random rows with NULLs, random conditions of the grammar's generator and
// their texts printed in the expression form (from the complemented tree a
// CHECK is held as) give the same truth value, true, false or null, in
// SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "ddl/tests/printer_support.h"

namespace {

class SqliteTruth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Exec("CREATE TABLE t (a INT, b INT, c INT)");
    std::mt19937 rng(97);
    for (int i = 0; i < 40; ++i) {
      std::string row;
      for (int k = 0; k < 3; ++k) {
        const int v = static_cast<int>(rng() % 7);
        row += (k == 0 ? "" : ",") + (v == 6 ? std::string("NULL") : std::to_string(v - 2));
      }
      Exec("INSERT INTO t VALUES (" + row + ")");
    }
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error != nullptr ? error : "");
  }

  // The condition's truth value on every row: "1", "0" or "n".
  bool Truth(const std::string& condition, std::string* out) {
    const std::string sql = "SELECT CASE WHEN (" + condition + ") THEN '1' WHEN NOT (" + condition +
                            ") THEN '0' ELSE 'n' END FROM t ORDER BY rowid";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    out->clear();
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      *out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return true;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(SqliteTruth, PrintedChecksGiveTheSameTruthValues) {
  SqlConditionGenerator generator(2024);
  int compared = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string condition = generator.Condition(1 + i % 4);
    std::string want;
    ASSERT_TRUE(Truth(condition, &want)) << condition;
    ddl_test::Printed p = ddl_test::PrintCheck(condition, 90009, "A INT, B INT, C INT");
    ASSERT_TRUE(p.run.conditions.empty()) << condition << " " << p.run.Texts();
    ASSERT_EQ(p.lost, 0);
    std::string got;
    ASSERT_TRUE(Truth(p.text, &got)) << p.text << ": " << sqlite3_errmsg(db_);
    EXPECT_EQ(got, want) << condition << "\nprinted: " << p.text;
    ++compared;
  }
  EXPECT_EQ(compared, 400);
}

// A NULL written as an operand is compared with (unknown), not tested for.
TEST_F(SqliteTruth, WrittenNullComparisons) {
  for (const char* condition : {"A = NULL", "NOT (A <> NULL)", "A IS NULL OR B < NULL",
                                "A IN (1, NULL)", "A NOT IN (1, NULL)", "A BETWEEN NULL AND 2",
                                "A NOT BETWEEN 1 AND NULL", "NOT (A >= NULL OR B IS NOT NULL)"}) {
    std::string want;
    ASSERT_TRUE(Truth(condition, &want)) << condition;
    ddl_test::Printed p = ddl_test::PrintCheck(condition, 90009, "A INT, B INT, C INT");
    ASSERT_TRUE(p.run.conditions.empty()) << condition << " " << p.run.Texts();
    std::string got;
    ASSERT_TRUE(Truth(p.text, &got)) << p.text << ": " << sqlite3_errmsg(db_);
    EXPECT_EQ(got, want) << condition << "\nprinted: " << p.text;
  }
}

}  // namespace
