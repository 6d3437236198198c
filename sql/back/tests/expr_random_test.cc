// Random expressions of the SQL grammar's condition generator over
// literals and typed NULLs (arithmetic, CASE, NULLIF, COALESCE, and as
// CASE WHEN p THEN 1 WHEN NOT (p) THEN 0 END the conditions: comparisons,
// IS NULL, BETWEEN, IN, NOT, AND, OR), compiled the whole way and run: the
// program is the same word for word when the storage takes a new buffer at
// every reservation (no address of the storage kept across a growth), it
// passes the program check, and its value is SQLite's for SELECT expr.
#include <sqlite3.h>

#include <set>

#include "sql/back/program_builder.h"
#include "sql/back/tests/expr_fixture.h"
#include "sql/front/tests/sql_grammar_support.h"

namespace {

// The generator's columns a, b and c (lower-case words of their own; the
// generator's keywords are upper case) become a typed NULL and two numbers.
std::string OverLiterals(const std::string& text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alone = (i == 0 || !letter(text[i - 1])) && (i + 1 == text.size() || !letter(text[i + 1]));
    if (alone && c == 'a') {
      out += "CAST(NULL AS INTEGER)";
    } else if (alone && c == 'b') {
      out += "7";
    } else if (alone && c == 'c') {
      out += "(0 - 2)";
    } else {
      out += c;
    }
  }
  return out;
}

std::string SqliteValue(sqlite3* db, const std::string& expr) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, ("SELECT " + expr).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return "<sqlite refused>";
  }
  std::string value = "<no row>";
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    value = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                ? "null"
                : reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return value;
}

class ExprRandomTest : public ExprTest {
 protected:
  void TearDown() override {
    QbeForceStorageGrowth(false);
    ExprTest::TearDown();
  }
};

TEST_F(ExprRandomTest, RandomExpressionsAgreeWithSqliteUnderForcedGrowth) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  SqlConditionGenerator gen(4401);
  int32_t compared = 0;
  for (int32_t round = 0; round < 300; ++round) {
    bool condition = round % 2 == 1;
    std::string text = OverLiterals(condition ? gen.Condition(3) : gen.Value(3));
    std::string expr =
        condition ? "CASE WHEN " + text + " THEN 1 WHEN NOT (" + text + ") THEN 0 END" : text;
    QbeForceStorageGrowth(false);
    ExprResult r = Evaluate(expr);
    QbeForceStorageGrowth(true);
    ExprResult g = Evaluate(expr);
    QbeForceStorageGrowth(false);
    ASSERT_EQ(r.built, g.built) << expr;
    if (!r.built) {
      // Refused by the analysis (typing rules a random tree may break) or
      // a capacity of the compiler: the codes of those ranges only.
      ASSERT_FALSE(r.conditions.empty()) << expr;
      for (const SemCondition& c : r.conditions) {
        EXPECT_TRUE((c.code <= -12101 && c.code >= -12843) ||
                    (c.code <= -11100 && c.code >= -11118))
            << expr << ": " << c.code << " " << c.text;
      }
      continue;
    }
    EXPECT_EQ(r.program, g.program) << expr;
    EXPECT_EQ(r.check, 0) << expr;
    EXPECT_EQ(r.status, 1) << expr << "\n" << r.code;
    EXPECT_EQ(g.status, 1) << expr;
    EXPECT_EQ(r.text, g.text) << expr;
    std::string theirs = SqliteValue(db, expr);
    EXPECT_EQ(r.text, theirs) << expr << "\n" << r.code;
    ++compared;
  }
  sqlite3_close(db);
  EXPECT_GT(compared, 200);
}

std::string Nested(const std::string& open, const std::string& inner, const std::string& close,
                   int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += open;
  s += inner;
  for (int32_t i = 0; i < n; ++i) s += close;
  return s;
}

std::string Repeated(const std::string& first, const std::string& more, int32_t n) {
  std::string s = first;
  for (int32_t i = 0; i < n; ++i) s += more;
  return s;
}

TEST_F(ExprRandomTest, OversizedInputEndsWithItsCodesUnderForcedGrowth) {
  std::string branches = "CASE";
  for (int32_t i = 0; i < 1100; ++i) branches += " WHEN 1 = 2 THEN " + std::to_string(i);
  struct Case {
    std::string expr;
    int32_t code;  // the refusal's code, 0 built
    int32_t status;
  };
  const Case cases[] = {
      {"'" + std::string(15000, 'x') + "'", 0, 1},
      {"CHAR_LENGTH('" + std::string(15000, 'x') + "')", 0, 1},
      {"'" + std::string(15001, 'x') + "'", -12121, 0},
      {"N'" + std::string(12000, 'q') + "'", -12121, 0},
      {Nested("CASE WHEN 1 = 1 THEN ", "7", " ELSE 0 END", 10), 0, 1},
      {Nested("CASE WHEN 1 = 1 THEN ", "7", " ELSE 0 END", 100), -11113, 0},
      {Nested("COALESCE(CAST(NULL AS INTEGER), ", "3", ")", 100), -11113, 0},
      {Nested("1 + (", "1", ")", 200), -11113, 0},
      {"CASE WHEN " + Repeated("1 = 2", " OR 1 = 2", 3000) + " THEN 1 ELSE 0 END", -11107, 0},
      {"CASE WHEN " + Repeated("1 = 1", " AND 1 = 1", 3000) + " THEN 1 ELSE 0 END", -11107, 0},
      {Repeated("1", " + 1", 5000), -11107, 0},
      {branches + " ELSE 9 END", -11106, 0},
      {"REPEAT('ab', 100000)", 0, -10311},
      {"CAST(99999 AS DECIMAL(3,1))", 0, -10312},
  };
  for (const Case& c : cases) {
    std::string shown = c.expr.substr(0, 60);
    for (bool grow : {false, true}) {
      QbeForceStorageGrowth(grow);
      ExprResult r = Evaluate(c.expr);
      QbeForceStorageGrowth(false);
      if (c.code != 0) {
        EXPECT_FALSE(r.built) << shown;
        ASSERT_FALSE(r.conditions.empty()) << shown;
        EXPECT_EQ(r.conditions.back().code, c.code) << shown;
        continue;
      }
      ASSERT_TRUE(r.built) << shown << " " << (r.conditions.empty() ? 0 : r.conditions[0].code);
      EXPECT_EQ(r.check, 0) << shown;
      EXPECT_EQ(r.status, c.status) << shown;
    }
  }
}

}  // namespace
