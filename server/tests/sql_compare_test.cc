// The SQL road against SQLite: scripts of data changes and queries, and
// generated queries over random rows, run on both and compared (the
// fixture server/testing/sql_compare).
#include "server/testing/sql_compare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "du/transactions.h"
#include "kernel/record_access_services.h"
#include "request/sessions/transaction_requests.h"
#include "server/testing/started_work_fixture.h"

namespace {

// Each test's tables made by the dictionary's work of their own, then the
// statements run in a transaction of the administrator's, rolled back at
// the test's end.
using SqlCompareTest = StartedAdminTransactionTest;

const std::vector<UserColumn> kScriptColumns = {
    {"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "CHAR(10)"}, {"D", "DECIMAL(7,2)"}};

TEST_F(SqlCompareTest, AScriptOfChangesGivesSqlitesRows) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Table("CMP_S1", kScriptColumns), "");
  BeginTransaction();
  const std::vector<std::string> script = {
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (1, 10, 'one', 1.5)",
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (2, -5, 'two', -20.25)",
      "INSERT INTO SYSADM.CMP_S1 (A, B) VALUES (3, 7)",
      "INSERT INTO SYSADM.CMP_S1 (A, C, D) VALUES (4, 'four', 0)",
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (5, 10, 'five', 99999.99)",
      // A second row of key 1: refused by both, nothing changed.
      "INSERT INTO SYSADM.CMP_S1 (A, B, C) VALUES (1, 0, 'again')",
      "SELECT A, B, C, D FROM SYSADM.CMP_S1",
      "SELECT A, D FROM SYSADM.CMP_S1 WHERE D > 0 ORDER BY A",
      // An OR over the key read first, the other conjunct after it: a row
      // of the OR's first branch still meets the second conjunct.
      "SELECT A, B FROM SYSADM.CMP_S1 WHERE A IN (1, 2, 5) AND B < 0",
      "SELECT A, B FROM SYSADM.CMP_S1 WHERE (A = 1 OR A = 5) AND B > 10",
      // Nulls ordered, a varying value (its length a field of its own), a
      // quotient's digits.
      "SELECT A, B FROM SYSADM.CMP_S1 ORDER BY B DESC, A",
      "SELECT A, C FROM SYSADM.CMP_S1 ORDER BY C, A",
      "SELECT A, TRIM(C), B FROM SYSADM.CMP_S1",
      "SELECT A, D / 3, B * D FROM SYSADM.CMP_S1",
      "UPDATE SYSADM.CMP_S1 SET B = B + 100 WHERE B > 0",
      "UPDATE SYSADM.CMP_S1 SET D = D * 2, C = 'changed' WHERE A IN (2, 4)",
      // A shorter value over a longer one and over a null: the rest of the
      // column is blanks.
      "UPDATE SYSADM.CMP_S1 SET C = 'ab' WHERE A IN (2, 3)",
      "SELECT A, C FROM SYSADM.CMP_S1 WHERE C = 'ab'",
      "SELECT A, B, C, D FROM SYSADM.CMP_S1",
      "DELETE FROM SYSADM.CMP_S1 WHERE B IS NULL OR B < 0",
      "SELECT A, B, C, D FROM SYSADM.CMP_S1 ORDER BY A DESC",
      "INSERT INTO SYSADM.CMP_S1 (A, B, C, D) VALUES (6, NULL, NULL, NULL)",
      "SELECT A FROM SYSADM.CMP_S1 WHERE C IS NULL AND D IS NULL",
      "DELETE FROM SYSADM.CMP_S1",
      "SELECT A FROM SYSADM.CMP_S1",
  };
  EXPECT_EQ(compare.Script(script), "");
}

// The fixture tells a difference: a row SQLite alone holds, a refusal of
// one side only, rows in another order where the statement orders them.
TEST_F(SqlCompareTest, ADifferenceIsReported) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Table("CMP_S2", kScriptColumns), "");
  BeginTransaction();
  EXPECT_EQ(compare.Compare("INSERT INTO SYSADM.CMP_S2 (A, B) VALUES (1, 1)"), "");
  EXPECT_EQ(compare.Sqlite("INSERT INTO SYSADM.CMP_S2 (A, B) VALUES (2, 2)").state_class, "");
  EXPECT_NE(compare.Compare("SELECT A, B FROM SYSADM.CMP_S2"), "");
  // Refused by SQLite alone; then both hold (2, 2) again.
  EXPECT_NE(compare.Compare("INSERT INTO SYSADM.CMP_S2 (A, B) VALUES (2, 3)"), "");
  EXPECT_EQ(compare.Harbound("UPDATE SYSADM.CMP_S2 SET B = 2 WHERE A = 2").state_class, "");
  EXPECT_EQ(compare.Compare("SELECT A, B FROM SYSADM.CMP_S2 ORDER BY A DESC"), "");

  SqlOutcome one, two;
  one.rows = {{"1"}, {"2"}};
  two.rows = {{"2"}, {"1"}};
  EXPECT_EQ(SqlCompare::Difference(one, two, false), "");
  EXPECT_NE(SqlCompare::Difference(one, two, true), "");
  EXPECT_TRUE(SqlCompare::Ordered("SELECT A FROM T ORDER BY A"));
  EXPECT_FALSE(SqlCompare::Ordered("SELECT A FROM T WHERE A IN (SELECT B FROM S ORDER BY B)"));
  EXPECT_FALSE(SqlCompare::Ordered("SELECT A FROM T WHERE C = 'x ORDER BY y'"));
  EXPECT_EQ(SqlCompare::SqliteText("SELECT A FROM T WHERE C = 'ORDER BY' ORDER BY A, F(B, C) DESC"),
            "SELECT A FROM T WHERE C = 'ORDER BY' ORDER BY A NULLS LAST, F(B, C) DESC NULLS FIRST");
  EXPECT_EQ(SqlCompare::SqliteText("SELECT A FROM T"), "SELECT A FROM T");
}

// Random rows and random queries over them: comparisons, AND, OR, NOT,
// BETWEEN, IN, LIKE and IS NULL over integer, decimal and character
// columns with nulls, arithmetic, IN and EXISTS subqueries (correlated
// now and then), ORDER BY over nullable columns, one table or two joined; at most 2000 queries or
// three seconds, but never fewer than 51, however slow the machine (a
// sanitizer build under load). The seed is HB_SQL_COMPARE_SEED when set; a failure names
// it with the statement. (No pattern lets `_` meet a CHAR value's padding:
// testing/README.md.)
class QueryGenerator {
 public:
  explicit QueryGenerator(uint32_t seed) : random_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Integer() { return std::to_string(Pick(13) - 6); }
  std::string Decimal() {
    const int cents = (Pick(41) - 20) * 25;
    std::string s = std::to_string(std::abs(cents) / 100) + "." +
                    (std::abs(cents) % 100 < 10 ? "0" : "") + std::to_string(std::abs(cents) % 100);
    return (cents < 0 ? "-" : "") + s;
  }
  std::string Text() {
    static const char* const kTexts[] = {"a", "ab", "abc", "b", "ba", "bab", "x", "AB"};
    return std::string("'") + kTexts[Pick(8)] + "'";
  }
  std::string Pattern() {
    static const char* const kPatterns[] = {"a%", "%b%", "_b%", "ab%", "%", "b%", "A%", "%a%"};
    return std::string("'") + kPatterns[Pick(8)] + "'";
  }

  // A row of table `name` with key `key`.
  std::string Insert(const std::string& name, int key) {
    auto orNull = [&](std::string v) { return Chance(20) ? std::string("NULL") : v; };
    return "INSERT INTO SYSADM." + name + " (K, I, D, C) VALUES (" + std::to_string(key) + ", " +
           orNull(Integer()) + ", " + orNull(Decimal()) + ", " + orNull(Text()) + ")";
  }

  // A condition over the columns of the aliases given.
  std::string Condition(const std::vector<std::string>& aliases, int depth) {
    const int kind = depth > 2 ? Pick(6) : Pick(10);
    const std::string a = aliases[Pick(static_cast<int>(aliases.size()))] + ".";
    const int column = Pick(4);  // K, I, D, C
    const std::string name = a + std::string(1, "KIDC"[column]);
    auto literal = [&]() {
      return column == 3 ? Text() : column == 2 && Chance(70) ? Decimal() : Integer();
    };
    static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
    switch (kind) {
      case 0:
      case 1: {
        // With another column of the same kind now and then.
        if (Chance(30) && column != 3) {
          const std::string b = aliases[Pick(static_cast<int>(aliases.size()))] + ".";
          return name + " " + kOps[Pick(6)] + " " + b + std::string(1, "KID"[Pick(3)]);
        }
        // Or an arithmetic of two numbers.
        if (Chance(20) && column != 3)
          return Arithmetic(aliases) + " " + kOps[Pick(6)] + " " + literal();
        return name + " " + kOps[Pick(6)] + " " + literal();
      }
      case 2: {
        std::string low = literal(), high = literal();
        return name + (Chance(25) ? " NOT" : "") + " BETWEEN " + low + " AND " + high;
      }
      case 3: {
        std::string list = literal();
        for (int n = Pick(4); n > 0; --n) list += ", " + (Chance(10) ? "NULL" : literal());
        return name + (Chance(25) ? " NOT" : "") + " IN (" + list + ")";
      }
      case 4:
        return a + "C" + (Chance(25) ? " NOT" : "") + " LIKE " + Pattern();
      case 5:
        return name + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      case 6:
        return "NOT (" + Condition(aliases, depth + 1) + ")";
      case 9:
        if (subqueries_) {
          // A subquery over the second table, correlated now and then.
          const std::string inner =
              "SYSADM.CMP_G2 Z WHERE " +
              (Chance(50) ? "Z.K < " + Integer() + " + 10" : std::string("Z.C = ") + a + "C");
          if (Chance(50))
            return std::string(Chance(30) ? "NOT " : "") + "EXISTS (SELECT Z.K FROM " + inner + ")";
          const std::string column(1, "KI"[Pick(2)]);
          return a + column + (Chance(30) ? " NOT" : "") + " IN (SELECT Z." + column + " FROM " +
                 inner + ")";
        }
        return "(" + Condition(aliases, depth + 1) + " AND " + Condition(aliases, depth + 1) + ")";
      case 7:
        return "(" + Condition(aliases, depth + 1) + " AND " + Condition(aliases, depth + 1) + ")";
      default:
        return "(" + Condition(aliases, depth + 1) + " OR " + Condition(aliases, depth + 1) + ")";
    }
  }

  // A sum, difference or product of a number column with another or a
  // literal.
  std::string Arithmetic(const std::vector<std::string>& aliases) {
    auto number = [&]() {
      return aliases[Pick(static_cast<int>(aliases.size()))] + "." + "KID"[Pick(3)];
    };
    static const char* const kArithmetic[] = {" + ", " - ", " * "};
    return "(" + number() + kArithmetic[Pick(3)] + (Chance(50) ? number() : Integer()) + ")";
  }

  std::string Query() {
    if (Chance(60)) {
      const std::string list =
          Chance(70) ? "X.K, X.I, X.D, X.C" : "X.K, X.I, X.D, X.C, " + Arithmetic({"X"});
      std::string sql = "SELECT " + list + " FROM SYSADM.CMP_G1 X WHERE " + Condition({"X"}, 0);
      // Nulls placed alike on both sides (the fixture's NULLS LAST).
      static const char* const kOrders[] = {" ORDER BY X.K", " ORDER BY X.K DESC",
                                            " ORDER BY X.I, X.K", " ORDER BY X.C DESC, X.K",
                                            " ORDER BY X.D DESC, X.I, X.K"};
      return Chance(30) ? sql + kOrders[Pick(5)] : sql;
    }
    const std::string on = std::string("X.") + "ID"[Pick(2)] + " = Y." + "ID"[Pick(2)];
    const std::string where = Condition({"X", "Y"}, 1);
    if (Chance(50))
      return "SELECT X.K, Y.K, X.C, Y.D FROM SYSADM.CMP_G1 X, SYSADM.CMP_G2 Y WHERE " + on +
             " AND " + where;
    return "SELECT X.K, Y.K, Y.I, X.D FROM SYSADM.CMP_G1 X JOIN SYSADM.CMP_G2 Y ON " + on +
           " WHERE " + where;
  }

  // A change of table CMP_G1 or CMP_G2: an INSERT of a key that may be
  // there (refused by both, class 23), an INSERT ... SELECT of the other
  // table's rows under new keys that may meet old ones (refused whole), an
  // UPDATE of the columns other than the key, or a DELETE, each under a
  // random condition.
  std::string Change() {
    const std::string table = Chance(50) ? "CMP_G1" : "CMP_G2";
    const std::string other = table == "CMP_G1" ? "CMP_G2" : "CMP_G1";
    switch (Pick(5)) {
      case 0:
        return Insert(table, 1 + Pick(60));
      case 1:
        return "INSERT INTO SYSADM." + table + " (K, I, D, C) SELECT X.K + " +
               std::to_string(30 + Pick(40)) + ", X.I, X.D, X.C FROM SYSADM." + other +
               " X WHERE " + Condition({"X"}, 1);
      case 2:
      case 3: {
        static const char* const kSets[] = {"I = I + 1", "D = D + 1.25",    "C = 'set'", "I = NULL",
                                            "D = -D",    "I = K, C = NULL", "D = I * 2"};
        return "UPDATE SYSADM." + table + " SET " + kSets[Pick(7)] + " WHERE " +
               Unqualified(Condition({"X"}, 1));
      }
      default:
        return "DELETE FROM SYSADM." + table + " WHERE " + Unqualified(Condition({"X"}, 2));
    }
  }
  // A condition over alias X with its columns named alone.
  static std::string Unqualified(std::string condition) {
    for (size_t at; (at = condition.find("X.")) != std::string::npos;) condition.erase(at, 2);
    return condition;
  }

  // A grouped query over CMP_G1 (alias X): one or two grouping columns of
  // I, D and C, the grouping columns and expressions over them, set
  // functions over columns and expressions (COUNT(DISTINCT) among them),
  // arithmetic over set functions and grouping columns in the select list, a HAVING over both now
  // and then, a WHERE with subqueries, and grouped subqueries over CMP_G2 (alias Z) under IN,
  // EXISTS and as one value.
  std::string Grouped() {
    static const char* const kKeys[][2] = {{"X.I", ""},    {"X.C", ""},    {"X.D", ""},
                                           {"X.I", "X.C"}, {"X.C", "X.D"}, {"X.I", "X.D"}};
    const auto& keys = kKeys[Pick(6)];
    std::vector<std::string> items, groups;
    for (const char* k : keys) {
      if (*k == '\0') continue;
      groups.push_back(k);
      const std::string column(k);
      if (column == "X.C" || Chance(60)) {
        items.push_back(column);
      } else {
        static const char* const kShapes[] = {" + 1", " * 2"};
        items.push_back(column + kShapes[Pick(2)]);
      }
    }
    bool distinct = true;
    for (int n = 1 + Pick(3); n > 0; --n) items.push_back(SetFunction("X", &distinct));
    // A grouping column and a set function in one expression.
    if (groups[0] != "X.C" && Chance(25))
      items.push_back(groups[0] + " * 2 + " + SetFunction("X", nullptr, true));
    if (Chance(30))
      items.push_back(SetFunction("X", nullptr, true) + (Chance(50) ? " + " : " * ") +
                      SetFunction("X", nullptr, true));
    std::string sql = "SELECT ";
    for (size_t k = 0; k < items.size(); ++k) sql += (k ? ", " : "") + items[k];
    sql += " FROM SYSADM.CMP_G1 X";
    if (Chance(70)) sql += " WHERE " + Condition({"X"}, 1);
    sql += " GROUP BY ";
    for (size_t k = 0; k < groups.size(); ++k) sql += (k ? ", " : "") + groups[k];
    if (Chance(50)) {
      static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
      std::string having = SetFunction("X", nullptr, true) + " " + kOps[Pick(6)] + " " + Integer();
      if (Chance(40)) having += (Chance(50) ? " AND " : " OR ") + groups[0] + " IS NOT NULL";
      sql += " HAVING " + having;
    }
    return sql;
  }

  // A set function over the alias's columns: DISTINCT now and then while
  // `*distinct` (the analysis takes one DISTINCT set function a block),
  // of a number when `number`.
  std::string SetFunction(const std::string& alias, bool* distinct, bool number = false) {
    std::string column = alias + "." + "IDC"[Pick(number ? 2 : 3)];
    const bool numeric = column.back() != 'C';
    // Over an expression of the row now and then.
    if (numeric && Chance(25))
      column = "(" + column + (Chance(50) ? " * 2" : " + " + alias + ".K") + ")";
    auto once = [&](int percent) {
      if (distinct == nullptr || !*distinct || !Chance(percent)) return false;
      *distinct = false;
      return true;
    };
    switch (Pick(numeric ? 5 : 3)) {
      case 0:
        return "COUNT(*)";
      case 1:
        return (once(40) ? "COUNT(DISTINCT " : "COUNT(") + column + ")";
      case 2:
        return std::string(Chance(50) ? "MIN(" : "MAX(") + column + ")";
      case 3:
        return (once(30) ? "SUM(DISTINCT " : "SUM(") + column + ")";
      default:
        return std::string(Chance(50) ? "MAX(" : "MIN(") + column + ")";
    }
  }

  // A query whose WHERE holds a grouped subquery over CMP_G2: IN over a
  // grouping column or a set function, EXISTS under a HAVING, IN over a
  // DISTINCT block, IN and EXISTS over a UNION, correlated now and then;
  // or a grouped query whose WHERE holds one.
  std::string NestedGrouping() {
    const std::string correlated = Chance(50) ? " WHERE Z.C = X.C" : "";
    const std::string having = " HAVING COUNT(*) " + std::string(Chance(50) ? ">" : "<=") + " " +
                               std::to_string(1 + Pick(2));
    std::string condition;
    switch (Pick(6)) {
      case 4:
        condition = std::string("X.I") + (Chance(30) ? " NOT" : "") +
                    " IN (SELECT DISTINCT Z.I FROM SYSADM.CMP_G2 Z" + correlated + ")";
        break;
      case 5:
        condition = std::string(Chance(50) ? "X.I IN (" : "EXISTS (") +
                    "SELECT Z.I FROM SYSADM.CMP_G2 Z WHERE Z.D > X.D UNION" +
                    (Chance(50) ? " ALL" : "") + " SELECT Z.K FROM SYSADM.CMP_G2 Z" + correlated +
                    ")";
        break;
      case 0:
        condition = std::string("X.I") + (Chance(30) ? " NOT" : "") +
                    " IN (SELECT Z.I FROM SYSADM.CMP_G2 Z" + correlated + " GROUP BY Z.I" +
                    (Chance(60) ? having : "") + ")";
        break;
      case 1:
        condition = "X.K IN (SELECT " + std::string(Chance(50) ? "MAX(Z.K)" : "COUNT(*)") +
                    " FROM SYSADM.CMP_G2 Z" + correlated + " GROUP BY Z." + "IDC"[Pick(3)] + ")";
        break;
      case 2:
        condition = std::string(Chance(30) ? "NOT " : "") +
                    "EXISTS (SELECT Z.C FROM SYSADM.CMP_G2 Z WHERE Z.I = X.I GROUP BY Z.C" +
                    having + ")";
        break;
      default:
        condition = "X.I IN (SELECT MAX(Z.I) FROM SYSADM.CMP_G2 Z" + correlated + ")";
        break;
    }
    if (Chance(50)) return "SELECT X.K, X.I FROM SYSADM.CMP_G1 X WHERE " + condition;
    return "SELECT X.C, COUNT(*), SUM(X.I) FROM SYSADM.CMP_G1 X WHERE " + condition +
           " GROUP BY X.C";
  }

  // Whether conditions may hold IN and EXISTS subqueries.
  bool subqueries_ = false;

 private:
  std::mt19937 random_;
};

TEST_F(SqlCompareTest, GeneratedQueriesGiveSqlitesRows) {
  const char* seed_text = std::getenv("HB_SQL_COMPARE_SEED");
  const uint32_t seed =
      seed_text != nullptr ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 46;
  QueryGenerator generate(seed);
  generate.subqueries_ = true;
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::vector<UserColumn> columns = {
      {"K", "INTEGER"}, {"I", "INTEGER"}, {"D", "DECIMAL(7,2)"}, {"C", "CHAR(6)"}};
  std::vector<std::string> rows;
  for (const char* table : {"CMP_G1", "CMP_G2"}) {
    ASSERT_EQ(compare.Table(table, columns), "");
    for (int key = 1; key <= 30; ++key) {
      const std::string insert = generate.Insert(table, key);
      rows.push_back(insert);
    }
  }
  BeginTransaction();
  for (const std::string& insert : rows) ASSERT_EQ(compare.Compare(insert), "") << "seed " << seed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const int loaded = compare.Ran();
  int queries = 0, failures = 0;
  for (; queries < 2000 && failures < 5 &&
         (queries <= 50 || std::chrono::steady_clock::now() < until);
       ++queries) {
    const std::string difference = compare.Compare(generate.Query());
    if (difference.empty()) continue;
    ++failures;
    ADD_FAILURE() << "seed " << seed << ", query " << queries << ":\n" << difference;
  }
  EXPECT_GT(queries, 50);
  EXPECT_GT(compare.Ran() - loaded, queries * 9 / 10) << "nearly every query runs on both sides";
}

// Random groupings over random rows (grouping columns with nulls and
// repeated values, expressions over them, set functions and arithmetic
// over them, COUNT(DISTINCT), HAVING) and grouped subqueries under IN,
// EXISTS and in a grouped query's WHERE: SQLite's groups. At most 600
// queries or three seconds; HB_SQL_COMPARE_SEED chooses the seed.
TEST_F(SqlCompareTest, GeneratedGroupingsGiveSqlitesRows) {
  const char* seed_text = std::getenv("HB_SQL_COMPARE_SEED");
  const uint32_t seed =
      seed_text != nullptr ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 113;
  QueryGenerator generate(seed);
  generate.subqueries_ = true;
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::vector<UserColumn> columns = {
      {"K", "INTEGER"}, {"I", "INTEGER"}, {"D", "DECIMAL(7,2)"}, {"C", "CHAR(6)"}};
  std::vector<std::string> rows;
  for (const char* table : {"CMP_G1", "CMP_G2"}) {
    ASSERT_EQ(compare.Table(table, columns), "");
    for (int key = 1; key <= 30; ++key) rows.push_back(generate.Insert(table, key));
  }
  BeginTransaction();
  for (const std::string& insert : rows) ASSERT_EQ(compare.Compare(insert), "") << "seed " << seed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const int loaded = compare.Ran();
  int queries = 0, failures = 0;
  for (;
       queries < 600 && failures < 5 && (queries <= 50 || std::chrono::steady_clock::now() < until);
       ++queries) {
    const std::string sql = generate.Chance(75) ? generate.Grouped() : generate.NestedGrouping();
    const std::string difference = compare.Compare(sql);
    if (difference.empty()) continue;
    ++failures;
    ADD_FAILURE() << "seed " << seed << ", query " << queries << ":\n" << difference;
  }
  EXPECT_GT(queries, 50);
  EXPECT_GT(compare.Ran() - loaded, queries * 9 / 10) << "nearly every query runs on both sides";
}

// A statement refused after some of its rows takes back only its own
// changes: here it inserted again a row the transaction had deleted (the
// roll back to its mark answered a corrupt write set, and every row of the
// transaction was gone).
TEST_F(SqlCompareTest, ARefusedStatementTakesBackOnlyItsOwnChanges) {
  SqlCompare compare(TheStartedDatabase(), admin_);
  ASSERT_EQ(compare.Table("CMP_R1", kScriptColumns), "");
  ASSERT_EQ(compare.Table("CMP_R2", kScriptColumns), "");
  BeginTransaction();
  const std::vector<std::string> script = {
      "INSERT INTO SYSADM.CMP_R2 (A, B) VALUES (14, 1)",
      "INSERT INTO SYSADM.CMP_R2 (A, B) VALUES (17, 2)",
      "INSERT INTO SYSADM.CMP_R2 (A, B) VALUES (31, 3)",
      "INSERT INTO SYSADM.CMP_R1 (A, B) VALUES (74, 4)",
      "DELETE FROM SYSADM.CMP_R1 WHERE A = 74 OR A > 0",
      "INSERT INTO SYSADM.CMP_R1 (A, B) VALUES (88, 5)",
      // 71 and 74 inserted, then 88 is there already: refused.
      "INSERT INTO SYSADM.CMP_R1 (A, B, C, D) SELECT A + 57, B, C, D FROM SYSADM.CMP_R2",
      "SELECT A, B FROM SYSADM.CMP_R1",
      "SELECT A, B FROM SYSADM.CMP_R2",
      "INSERT INTO SYSADM.CMP_R1 (A, B) VALUES (74, 6)",
      "SELECT A, B FROM SYSADM.CMP_R1",
  };
  EXPECT_EQ(compare.Script(script), "");
}

// Random changes, each followed by both tables read whole: the rows
// equal SQLite's after every statement, a refused statement changing
// nothing on either side.
TEST_F(SqlCompareTest, GeneratedChangesGiveSqlitesRows) {
  const char* seed_text = std::getenv("HB_SQL_COMPARE_SEED");
  const uint32_t seed =
      seed_text != nullptr ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 47;
  QueryGenerator generate(seed);
  SqlCompare compare(TheStartedDatabase(), admin_);
  const std::vector<UserColumn> columns = {
      {"K", "INTEGER"}, {"I", "INTEGER"}, {"D", "DECIMAL(7,2)"}, {"C", "CHAR(6)"}};
  ASSERT_EQ(compare.Table("CMP_C1", columns), "");
  ASSERT_EQ(compare.Table("CMP_C2", columns), "");
  BeginTransaction();
  auto rename = [](std::string sql) {
    for (size_t at; (at = sql.find("CMP_G")) != std::string::npos;) sql[at + 4] = 'C';
    return sql;
  };
  for (int key = 1; key <= 20; ++key) {
    for (const char* t : {"CMP_G1", "CMP_G2"})
      ASSERT_EQ(compare.Compare(rename(generate.Insert(t, key))), "") << "seed " << seed;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int changes = 0, ran = 0;
  for (; changes < 300 && (changes <= 20 || std::chrono::steady_clock::now() < until); ++changes) {
    const std::string change = rename(generate.Change());
    const SqlOutcome sqlite = compare.Sqlite(compare.SqliteText(change));
    const SqlOutcome harbound = compare.Harbound(change);
    if (harbound.state_class.empty() && sqlite.state_class.empty()) ++ran;
    std::string difference = SqlCompare::Difference(harbound, sqlite, false);
    for (const char* table : {"CMP_C1", "CMP_C2"})
      difference +=
          compare.Compare(std::string("SELECT K, I, D, C FROM SYSADM.") + table + " ORDER BY K");
    if (difference.empty()) continue;
    ADD_FAILURE() << "seed " << seed << ", change " << changes << ": " << change << "\n"
                  << difference;
    break;
  }
  EXPECT_GT(changes, 20);
  EXPECT_GT(ran, changes / 2) << "most changes run";
}

}  // namespace
