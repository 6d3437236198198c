// Plans of whole statements: compiled over the dictionary, optimized by
// qodrive, the annotated tree printed and compared with the plan expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dict/dictionary_services.h"
#include "sql/back/opt_driver.h"
#include "sql/back/opt_rewrites.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/opt_work_area.h"
#include "sql/back/tests/optimizer_fixture.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/parse/sql_tree_print.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

class OptPlan : public OptimizerTest {
 protected:
  void SetUp() override {
    OptimizerTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
    GrantChanges(5001, {"A", "B", "C"});
    // T (A, B, C): primary key A, index (B, C); S (A, D): index A.
    Index(5001, {1, 7001, {"A"}});
    Index(5001, {2, 7002, {"B", "C"}});
    Index(5002, {2, 7003, {"A"}});
    Rows(5001, 1000);
    Rows(5002, 100);
    Stats(5001, "B", {50, 10, 110});
  }
  std::string Plan(const std::string& sql) {
    std::string plan;
    Compiled c = Optimize(sql, &plan);
    EXPECT_TRUE(c.conditions.empty()) << sql << ": " << CodesText(c.Codes()) << " "
                                      << (c.conditions.empty() ? "" : c.conditions[0].text);
    return plan;
  }
};

TEST_F(OptPlan, AccessPathsOfOneTable) {
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      // The whole primary key bound by an equality: one row.
      {"SELECT * FROM T WHERE A = 5",
       "block 0\n  T #0 path 5001 dir 0 unique 1 key (A = 5) range - residual -\n"
       "order by none\ntemporary 0\n"},
      // The index's leading column bounds the key; the rest is residual.
      {"SELECT * FROM T WHERE B = 5 AND A > 900",
       "block 0\n  T #0 path 7002 dir 0 unique 0 key (B = 5) range (B = 5) residual (A > 900)\n"
       "order by none\ntemporary 0\n"},
      // No conjunct bounds the index's leading column; one on its second
      // column is tested on the index's entries (its range), and the
      // index read so is the path taken.
      {"SELECT * FROM T WHERE C = 'X'",
       "block 0\n  T #0 path 7002 dir 0 unique 0 key - range (C = 'X') residual -\n"
       "order by none\ntemporary 0\n"},
      // A lower and an upper bound on one column merge into a range of
      // 0.1 of the rows: 100 rows through the index at 1.5 pages each cost
      // more than reading the table's 23 pages; the cheaper-ranked
      // conjunct is evaluated first.
      {"SELECT A FROM T WHERE B > 20 AND B < 30",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual ((B < 30) AND (B > 20))\n"
       "order by none\ntemporary 0\n"},
      // At 0.02 (one value of 50) the index wins.
      {"SELECT A FROM T WHERE B = 20 AND B < 30",
       "block 0\n  T #0 path 7002 dir 0 unique 0 key (B = 20) range ((B = 20) AND (B < 30)) "
       "residual -\norder by none\ntemporary 0\n"},
      // The index on A has neither key nor range conjuncts: passed over.
      {"SELECT * FROM S WHERE D = 4",
       "block 0\n  S #0 path -1 dir 0 unique 0 key - range - residual (D = 4)\n"
       "order by none\ntemporary 0\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(Plan(k.sql), k.plan) << k.sql;
}

// A conjunct of several predicates bounds no key, whatever kind of
// predicate comes first: an OR of an equality on the primary key and a
// LIKE or a subquery is no key of one row. Its key tables
// are the last predicate's, so with the equality last it narrows the key's
// range only.
TEST_F(OptPlan, AConjunctOfSeveralPredicatesBoundsNoKey) {
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      {"SELECT * FROM T WHERE A = 5 OR C LIKE '%a'",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual ((A = 5) OR (C LIKE "
       "'%a'))\n"
       "order by none\ntemporary 0\n"},
      {"SELECT * FROM T WHERE C LIKE '%a' OR A = 5",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range ((C LIKE '%a') OR (A = 5)) residual "
       "-\n"
       "order by none\ntemporary 0\n"},
      {"SELECT * FROM T WHERE A = 5 OR EXISTS (SELECT * FROM S)",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual ((A = 5) OR EXISTS (SELECT "
       "1 "
       "FROM S))\nblock 1\n  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 0\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(Plan(k.sql), k.plan) << k.sql;
}

TEST_F(OptPlan, JoinOrderAndTheJoinPredicateAsAKey) {
  EXPECT_EQ(Plan("SELECT * FROM S, T WHERE T.A = S.A AND T.B < 30"),
            "block 0\n"
            "  T #1 path 5001 dir 0 unique 0 key - range - residual (T.B < 30)\n"
            "  S #0 path 7003 dir 0 unique 0 key (T.A = S.A) range (T.A = S.A) residual -\n"
            "order by none\ntemporary 0\n");
}

TEST_F(OptPlan, OrderingGroupingAndTheirTemporaryTables) {
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      // DISTINCT: a sorted table keyed on the whole row (no counter), also
      // where the primary key delivers the ORDER BY.
      {"SELECT DISTINCT B FROM T",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 1\n"},
      {"SELECT DISTINCT A, B FROM T ORDER BY A",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by kept\ntemporary 1\n"},
      // The primary key delivers the order: no sort, the ORDER BY dropped.
      {"SELECT A, B FROM T ORDER BY A",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 0\n"},
      // An index (B, C) delivers ORDER BY B, C.
      {"SELECT B, C FROM T WHERE A > 1 ORDER BY B, C",
       "block 0\n  T #0 path 7002 dir 0 unique 0 key - range - residual (A > 1)\n"
       "order by none\ntemporary 0\n"},
      // An order that goes back to a table gets no ordered plan: a sort.
      {"SELECT T.A, S.D, T.B FROM T, S ORDER BY T.A, S.D, T.B",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\ntemporary 1\n"},
      // One row: nothing to order.
      {"SELECT COUNT(*) FROM T ORDER BY 1",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 0\n"},
      // The grouping table delivers the order: no sort behind it. The
      // grouping block reads its rows sorted by their group from a table
      // of their own.
      {"SELECT A, COUNT(*) FROM T GROUP BY A ORDER BY A",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 0 grouped in order\n"
       "  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 2\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(Plan(k.sql), k.plan) << k.sql;
}

TEST_F(OptPlan, QuantifiedComparisonsBecomeSubqueryPredicates) {
  std::string printed;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    qodrive(ctx, root);
    printed = SqlPrintStatement(ctx, root);
  };
  Compiled c = Compile("SELECT A FROM T WHERE A > ALL (SELECT D FROM S)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_NE(printed.find("NOT EXISTS (SELECT D FROM S WHERE (((A <= D) OR F23(D)) OR F23(A)))"),
            std::string::npos)
      << printed;
  c = Compile("SELECT A FROM T WHERE A = ANY (SELECT D FROM S)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_NE(printed.find("EXISTS (SELECT D FROM S WHERE (A = D))"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("NOT EXISTS"), std::string::npos) << printed;
  // Over a set operation each operand block tests its own item (these
  // ended with the internal error -19250, the quantified node left).
  c = Compile("SELECT A FROM T WHERE A IN (SELECT A FROM S UNION SELECT D FROM S)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_NE(printed.find("WHERE EXISTS ((SELECT A FROM S WHERE (A = A) UNION "
                         "SELECT D FROM S WHERE (A = D)))"),
            std::string::npos)
      << printed;
  c = Compile("SELECT A FROM T WHERE A > ALL (SELECT A FROM S UNION ALL SELECT D FROM S)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_NE(printed.find("WHERE NOT EXISTS ((SELECT A FROM S WHERE (((A <= A) OR F23(A)) OR "
                         "F23(A)) UNION ALL SELECT D FROM S WHERE (((A <= D) OR F23(D)) OR "
                         "F23(A))))"),
            std::string::npos)
      << printed;
  // A grouped operand (the condition goes to its HAVING) plans as well.
  c = Compile("SELECT A FROM T WHERE A IN (SELECT A FROM S UNION SELECT B FROM T X GROUP BY B)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  inspect = nullptr;
}

// A quantified comparison in a collation of its own compares the outer
// operand and the item in it; two collations of their own clash (-12637).
TEST_F(OptPlan, AQuantifiedComparisonKeepsItsCollation) {
  std::string printed;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    qodrive(ctx, root);
    printed = SqlPrintStatement(ctx, root);
  };
  Compiled c = Compile("SELECT A FROM T WHERE C COLLATE GERMAN > ALL (SELECT C FROM T X)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  // F100 is a collation node; the IS NULL tests (F23) keep their operands.
  EXPECT_NE(printed.find("NOT EXISTS (SELECT C FROM T X WHERE "
                         "(((F100(C) <= F100(C)) OR F23(C)) OR F23(C)))"),
            std::string::npos)
      << printed;
  c = Compile("SELECT A FROM T WHERE C = ANY (SELECT C FROM T X)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_NE(printed.find("EXISTS (SELECT C FROM T X WHERE (C = C))"), std::string::npos) << printed;
  c = Compile("SELECT A FROM T WHERE C COLLATE GERMAN = ANY (SELECT C COLLATE FRENCH FROM T X)");
  EXPECT_EQ(c.Codes(), std::vector<int32_t>{-12637});
  inspect = nullptr;
}

TEST_F(OptPlan, DataChangesPlanTheirTarget) {
  EXPECT_EQ(Plan("DELETE FROM T WHERE A = 3"),
            "change 22\n  T #0 path 5001 dir 0 unique 1 key (A = 3) range - residual -\n"
            "temporary 0\n");
  // The index (B, C) holds a column the UPDATE changes: it is not used.
  EXPECT_EQ(Plan("UPDATE T SET B = 1 WHERE B = 3"),
            "change 24\n  T #0 path 5001 dir 0 unique 0 key - range - residual (B = 3)\n"
            "temporary 0\n");
  // A changes the table's own key: its rows are copied into a temporary
  // table first; read by that key itself, its one row is not.
  EXPECT_EQ(Plan("UPDATE T SET A = 7 WHERE B = 3"),
            "change 24\n  T #0 path 7002 dir 0 unique 0 key (B = 3) range (B = 3) residual -\n"
            "temporary 1\n");
  EXPECT_EQ(Plan("UPDATE T SET A = 7 WHERE A = 3"),
            "change 24\n  T #0 path 5001 dir 0 unique 1 key (A = 3) range - residual -\n"
            "temporary 0\n");
}

TEST_F(OptPlan, EqualCostsKeepTheEarlierPath) {
  Index(5002, {2, 7004, {"A"}});
  EXPECT_EQ(Plan("SELECT D FROM S WHERE A = 4"),
            "block 0\n  S #0 path 7003 dir 0 unique 0 key (A = 4) range (A = 4) residual -\n"
            "order by none\ntemporary 0\n");
}

TEST_F(OptPlan, TwentyFiveIndexesLoadInThreeBatches) {
  MakeTable(5010, "W", {{"K", 3, 10, 0}, {"V", 3, 10, 0}});
  Index(5010, {1, 7100, {"K"}});
  for (int32_t i = 1; i < 25; ++i) Index(5010, {2, 7100 + i, {"V"}});
  keys_calls = 0;
  Plan("SELECT K FROM W WHERE V = 3");
  EXPECT_EQ(keys_calls, 3);
}

TEST_F(OptPlan, AFullPathTableDoublesAndTheStatementCompilesAgain) {
  std::string sql = "SELECT * FROM ";
  for (int32_t t = 0; t < 6; ++t) {
    std::string name = "X" + std::to_string(t);
    MakeTable(5020 + t, name, {{"K", 3, 10, 0}});
    Index(5020 + t, {1, 7200 + 10 * t, {"K"}});
    for (int32_t i = 1; i < 10; ++i) Index(5020 + t, {2, 7200 + 10 * t + i, {"K"}});
    sql += (t == 0 ? "" : ", ") + name;
  }
  int32_t attempts = 0;
  int32_t capacity = 0;
  std::string plan;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    ++attempts;
    capacity = ctx->optimizer_sizes[0];
    qodrive(ctx, root);
    plan = PrintPlan(ctx, root);
  };
  Compiled c = Compile(sql + " WHERE X0.K = 1");
  inspect = nullptr;
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(capacity, 100);
  EXPECT_NE(plan.find("X0 #"), std::string::npos) << plan;
}

TEST_F(OptPlan, SixTablesTryEveryOrderAndSevenGoPairwise) {
  for (int32_t n : {6, 7}) {
    std::string sql = "SELECT * FROM ";
    for (int32_t t = 0; t < n; ++t) {
      std::string name = "Y" + std::to_string(n) + std::to_string(t);
      MakeTable(5200 + 10 * n + t, name, {{"K", 3, 10, 0}});
      Rows(5200 + 10 * n + t, 10 + 7 * t);
      sql += (t == 0 ? "" : ", ") + name;
    }
    int32_t evaluated = 0, failures = -1;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      qodrive(ctx, root);
      evaluated = Opt(ctx).orders_evaluated;
      failures = Opt(ctx).longest_failures;
    };
    Compiled c = Compile(sql);
    inspect = nullptr;
    EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
    if (n == 6) {
      EXPECT_EQ(evaluated, 720);
    } else {
      EXPECT_GT(evaluated, 1);
      EXPECT_LE(failures, 21);
      EXPECT_GE(failures, 1);
    }
  }
}

// Thirty tables without statistics joined in one chain, FROM shuffled: every
// order's estimate passes the point where costs stop accumulating, so the
// costs no longer tell a connected order from one with cross products; every
// table after the first is still joined by a restriction to one before it.
TEST_F(OptPlan, AShuffledChainWithoutStatisticsMakesNoCrossProduct) {
  constexpr int32_t kTables = 30;
  std::vector<int32_t> from(kTables);
  for (int32_t t = 0; t < kTables; ++t) {
    from[t] = t + 1;
    MakeTable(5300 + t + 1, "CH" + std::to_string(t + 1), {{"A", 3, 10, 0}, {"B", 3, 10, 0}});
    Index(5300 + t + 1, {1, 8300 + t + 1, {"A"}});
  }
  std::mt19937 random(99);
  for (int32_t round = 0; round < 4; ++round) {
    std::shuffle(from.begin(), from.end(), random);
    std::string sql = "SELECT CH1.A FROM ";
    for (int32_t t = 0; t < kTables; ++t) sql += (t == 0 ? "CH" : ", CH") + std::to_string(from[t]);
    for (int32_t t = 1; t < kTables; ++t) {
      sql += (t == 1 ? " WHERE CH" : " AND CH") + std::to_string(t) + ".B = CH" +
             std::to_string(t + 1) + ".A";
    }
    const std::string plan = Plan(sql);
    // The plan's levels in order: "  CHn #k path ...".
    std::vector<int32_t> levels;
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  CH", 0) == 0) levels.push_back(std::stoi(line.substr(4)));
    }
    ASSERT_EQ(levels.size(), static_cast<size_t>(kTables)) << plan;
    for (size_t i = 1; i < levels.size(); ++i) {
      const auto before = levels.begin() + static_cast<std::ptrdiff_t>(i);
      const bool joined = std::find(levels.begin(), before, levels[i] - 1) != before ||
                          std::find(levels.begin(), before, levels[i] + 1) != before;
      EXPECT_TRUE(joined) << "CH" << levels[i] << " at level " << i << " round " << round << "\n"
                          << plan;
    }
  }
}

TEST_F(OptPlan, AnOuterJoinIsOneGroupAndKeepsItsOrder) {
  Rows(5003, 5);
  EXPECT_EQ(Plan("SELECT * FROM T LEFT JOIN S ON T.A = S.A LEFT JOIN R ON R.E = S.D"),
            "block 0\n"
            "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "  S #1 path 7003 dir 0 unique 0 key (T.A = S.A) range (T.A = S.A) residual -\n"
            "  R #2 path -1 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
  // The analysis dissolves an inner join into FROM items of their own: its
  // tables are ordered like those of a comma list.
  EXPECT_EQ(Plan("SELECT * FROM S JOIN T ON T.A = S.A AND T.B < 30"),
            "block 0\n"
            "  T #1 path 5001 dir 0 unique 0 key - range - residual (T.B < 30)\n"
            "  S #0 path 7003 dir 0 unique 0 key (T.A = S.A) range (T.A = S.A) residual -\n"
            "order by none\ntemporary 0\n");
}

}  // namespace

namespace {

// With 41 tables (40 div 41 is 0) the ordered plan is never taken: the
// ORDER BY the primary key would deliver is sorted.
TEST_F(OptPlan, FortyOneTablesNeverTakeTheOrderedPlan) {
  for (int32_t n : {1, 41}) {
    std::string sql = "SELECT X0.A FROM T X0";
    for (int32_t k = 1; k < n; ++k) sql += ", S X" + std::to_string(k);
    const std::string plan = Plan(sql + " ORDER BY X0.A");
    const bool sorted = plan.find("order by kept") != std::string::npos;
    EXPECT_EQ(sorted, n == 41) << plan;
    EXPECT_EQ(plan.find("temporary 1") != std::string::npos, n == 41) << plan;
  }
}

// A comparison in a SET list is not analysed: it makes no conjunct.
TEST_F(OptPlan, ASetListComparisonIsNoConjunct) {
  EXPECT_EQ(Plan("UPDATE T SET B = CASE WHEN A = 1 THEN 1 ELSE 2 END"),
            "change 24\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "temporary 0\n");
}

}  // namespace

namespace {

// Every parameter marker has its own entry on the parameter list (the
// analysis enters each marker node), and planning keeps them.
TEST_F(OptPlan, TwoMarkersHaveTwoParameterEntries) {
  std::vector<int32_t> markers;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    qodrive(ctx, root);
    for (int32_t c = ctx->parameter_list; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      markers.push_back(WsWord(ctx, c, CELL_VALUE));
    }
  };
  Compiled c = Compile("SELECT A FROM T WHERE A = ? AND B = ?");
  inspect = nullptr;
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_NE(markers[0], markers[1]);
}

}  // namespace

namespace {

// The dictionary's key list hands out a batch from any entry: the paths of
// a table's 11th key on are loaded (a batch after the first answered none).
TEST_F(OptPlan, TheDictionaryHandsOutKeysFromAnyEntry) {
  MakeTable(5400, "K12", {{"K", 3, 10, 0}, {"V", 3, 10, 0}});
  ASSERT_EQ(BegWork(), 0);
  for (int32_t i = 0; i < 12; ++i) {
    int32_t pb[2] = {0, usr_};
    DDInsConstraint(base_, pb, 7400 + i, i == 0 ? 1 : 2, 5400, 6, 1, 6, 0, 0);
    ASSERT_EQ(pb[0], 0);
    DDInsKey(base_, pb, 7400 + i, 5400, 1, i == 0 ? "K" : "V", 1, i == 0 ? 1 : 2, 1,
             i == 0 ? 1 : 2);
    ASSERT_EQ(pb[0], 0);
  }
  ASSERT_EQ(EndWork(0), 0);
  SqlDictionaryServices s = SqlInstallDictionaryServices(nullptr);
  SqlInstallDictionaryServices(&s);
  std::vector<int32_t> entries(10 * 44);
  int32_t count = 0;
  EXPECT_EQ(s.keys(usr_, 5400, 0, 10, entries.data(), &count), 0);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(s.keys(usr_, 5400, 10, 10, entries.data(), &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(entries[1], 7410);
  EXPECT_EQ(entries[44 + 1], 7411);
  EXPECT_EQ(s.keys(usr_, 5400, 20, 10, entries.data(), &count), 1);
  EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

struct Estimate {
  float join = -1.0f;
  float rows = -1.0f;
  int32_t valid = -1;
};

class OptEstimatePlan : public OptPlan {
 protected:
  Estimate Estimated(const std::string& sql) {
    Estimate e;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      qodrive(ctx, root);
      e.join = Opt(ctx).last_join_rows;
      e.rows = Opt(ctx).last_block_rows;
      e.valid = Opt(ctx).last_block_valid;
    };
    Compiled c = Compile(sql);
    inspect = nullptr;
    EXPECT_TRUE(c.conditions.empty()) << sql << ": " << CodesText(c.Codes());
    return e;
  }
};

// An OR is one estimate node of its own, s1 + s2 - s1 x s2, tied to no
// column: it multiplies with a bound on the column it tests instead of
// merging with it.
TEST_F(OptEstimatePlan, AnOrIsOneNodeOfItsOwn) {
  // B: 50 distinct values over 10..110; T has 1000 rows.
  EXPECT_NEAR(Estimated("SELECT A FROM T WHERE B = 50").join, 1000 * 0.02, 1e-3);
  EXPECT_NEAR(Estimated("SELECT A FROM T WHERE B = 50 OR B = 70").join,
              1000 * (0.02 + 0.02 - 0.02 * 0.02), 1e-3);
  EXPECT_NEAR(Estimated("SELECT A FROM T WHERE B = 50 OR B < 30").join,
              1000 * (0.02 + 0.2 - 0.02 * 0.2), 1e-3);
  EXPECT_NEAR(Estimated("SELECT A FROM T WHERE (B = 50 OR B = 70) AND B < 30").join,
              1000 * 0.0396 * 0.2, 1e-3);
  // Two bounds on B merge into one range node instead.
  EXPECT_NEAR(Estimated("SELECT A FROM T WHERE B > 20 AND B < 30").join, 1000 * 0.1, 1e-3);
}

// GROUP BY a column of 40 distinct values without WHERE: min(J, 40) rows.
TEST_F(OptEstimatePlan, GroupedRowsAreTheJoinsRowsAtMostTheGroups) {
  Stats(5001, "B", {40, 10, 110});
  Estimate e = Estimated("SELECT B, COUNT(*) FROM T GROUP BY B");
  EXPECT_FLOAT_EQ(e.join, 1000.0f);
  EXPECT_FLOAT_EQ(e.rows, 40.0f);
  EXPECT_EQ(e.valid, 1);
  Rows(5002, 30);
  Stats(5002, "D", {40, 0, 100});
  e = Estimated("SELECT D, COUNT(*) FROM S GROUP BY D");
  EXPECT_FLOAT_EQ(e.join, 30.0f);
  EXPECT_FLOAT_EQ(e.rows, 30.0f);
  EXPECT_EQ(e.valid, 1);
  // Without statistics a column counts 1000 groups.
  e = Estimated("SELECT A, COUNT(*) FROM T GROUP BY A");
  EXPECT_FLOAT_EQ(e.rows, 1000.0f);
  // Set functions without GROUP BY: one group; a plain block keeps the
  // join's rows and no valid estimate.
  e = Estimated("SELECT COUNT(*) FROM T");
  EXPECT_FLOAT_EQ(e.rows, 1.0f);
  EXPECT_EQ(e.valid, 1);
  e = Estimated("SELECT A FROM T");
  EXPECT_FLOAT_EQ(e.rows, 1000.0f);
  EXPECT_EQ(e.valid, 0);
}

}  // namespace

namespace {

// MIN and MAX over the leading column of a key read the table along it,
// from the end they want: each gets a running value and a condition that
// passes only rows improving it, and the statement stops early.
TEST_F(OptPlan, MinAndMaxReadAlongAKey) {
  Index(5002, {2, 7004, {"A"}});
  Index(5002, {2, 7005, {"-D"}});
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      // The primary key leads with A; MIN reads it forwards.
      {"SELECT MIN(A) FROM T",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - "
       "residual ((A < MIN(A)) OR F23(MIN(A)))\norder by none\ntemporary 0\nearly stop 2\n"},
      // MAX reads the index (B, C) backwards.
      {"SELECT MAX(B) FROM T",
       "block 0\n  T #0 path 7002 dir 1 unique 0 key - range - "
       "residual ((B > MAX(B)) OR F23(MAX(B)))\norder by none\ntemporary 0\nearly stop 2\n"},
      // Both ends of one column, a column not leading its key, another
      // set function over the table, a grouped block: no rewrite.
      {"SELECT MIN(B), MAX(B) FROM T",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 0\n"},
      {"SELECT MIN(C) FROM T",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 0\n"},
      {"SELECT MIN(A), COUNT(*) FROM T",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 0\n"},
      // A set function over another column must see every row.
      {"SELECT SUM(B) + COUNT(*), MIN(A) FROM T WHERE C > 'a'",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual (C > 'a')\n"
       "order by none\ntemporary 0\n"},
      {"SELECT MIN(B) FROM T GROUP BY C",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 0 grouped in order\n"
       "  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "order by none\ntemporary 2\n"},
      // A descending key: MIN reads it backwards, MAX (under an arithmetic
      // operation with a literal) forwards.
      {"SELECT MIN(D) FROM S",
       "block 0\n  S #0 path 7005 dir 1 unique 0 key - range - "
       "residual ((D < MIN(D)) OR F23(MIN(D)))\norder by none\ntemporary 0\nearly stop 2\n"},
      {"SELECT MAX(D) + 1 FROM S",
       "block 0\n  S #0 path 7005 dir 0 unique 0 key - range - "
       "residual ((D > MAX(D)) OR F23(MAX(D)))\norder by none\ntemporary 0\nearly stop 2\n"},
      // Two indexes lead with A: the later one is taken.
      {"SELECT MIN(A) FROM S",
       "block 0\n  S #0 path 7004 dir 0 unique 0 key - range - "
       "residual ((A < MIN(A)) OR F23(MIN(A)))\norder by none\ntemporary 0\nearly stop 2\n"},
      // The path stays fixed although the index on B would serve the WHERE.
      {"SELECT MIN(A) FROM T WHERE B = 5",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - "
       "residual ((B = 5) AND ((A < MIN(A)) OR F23(MIN(A))))\norder by none\ntemporary 0\n"
       "early stop 2\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(Plan(k.sql), k.plan) << k.sql;
}

// The rewrite's path entry is kept whatever its number: a table whose
// identifier equals that number (here entry 1, the index on B, of table 1)
// is still read along it, not along the cheaper primary key, where the
// early stop would take the B of the lowest A.
TEST_F(OptPlan, AFixedPathNumberedLikeItsTableIsKept) {
  MakeTable(1, "Z", {{"A", 3, 10, 0}, {"B", 3, 10, 0}});
  Index(1, {1, 7501, {"A"}});
  Index(1, {2, 7502, {"B"}});
  Rows(1, 1000);
  EXPECT_EQ(Plan("SELECT MIN(B) FROM Z"),
            "block 0\n  Z #0 path 7502 dir 0 unique 0 key - range - "
            "residual ((B < MIN(B)) OR F23(MIN(B)))\norder by none\ntemporary 0\nearly stop 2\n");
}

// Beside the ascending primary key on A, an index keeps A descending: the
// ordered plan reads the path it takes in that path's own direction, so
// ORDER BY A reads the primary key forwards and ORDER BY A DESC backwards
// (the other index's direction reversed both orders).
TEST_F(OptPlan, TheOrderedPlanReadsItsPathInThatPathsDirection) {
  Index(5001, {2, 7009, {"-A"}});
  EXPECT_EQ(Plan("SELECT A FROM T ORDER BY A"),
            "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
  EXPECT_EQ(Plan("SELECT A FROM T ORDER BY A DESC"),
            "block 0\n  T #0 path 5001 dir 1 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
  EXPECT_EQ(Plan("SELECT A, COUNT(*) FROM T GROUP BY A ORDER BY A"),
            "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 0 grouped in order\n"
            "  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 1 counter 3\n"
            "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 2\n");
}

// A unique index the key list names but the dictionary no longer finds:
// the table is read in its stored order with every condition tested, never
// by a unique get of its own key, which D = 5 does not bound.
TEST_F(OptPlan, AnIndexTheDictionaryNoLongerFindsIsNoUniqueAccess) {
  Index(5002, {4, 7004, {"D"}});
  unknown_indexes.insert(7004);
  EXPECT_EQ(Plan("SELECT * FROM S WHERE D = 5"),
            "block 0\n  S #0 path -1 dir 0 unique 0 key (D = 5) range - residual -\n"
            "order by none\ntemporary 0\n");
}

// COUNT(DISTINCT T.A) needs no table of its own only where T's rows come
// in the order of A for the whole block: T read first along its primary
// key. Read inside S, by the key T.A = S.A, the values of A follow S's rows
// and equal ones need not meet.
TEST_F(OptPlan, ADistinctSetFunctionOverAnInnerTableHasItsOwnTable) {
  EXPECT_EQ(Plan("SELECT COUNT(DISTINCT T.A) FROM T, S WHERE T.A = S.A"),
            "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "  S #1 path 7003 dir 0 unique 0 key (T.A = S.A) range (T.A = S.A) residual -\n"
            "order by none\ntemporary 0\n");
  EXPECT_EQ(Plan("SELECT COUNT(DISTINCT T.A) FROM T, S WHERE T.A = S.A AND S.D = 4"),
            "block 0\n  S #1 path -1 dir 0 unique 0 key - range - residual (S.D = 4)\n"
            "  T #0 path 5001 dir 0 unique 1 key (T.A = S.A) range - residual -\n"
            "order by none\ntemporary 1\n");
}

// An order over two tables is delivered by their keys only when the first
// table gives each value of its items one row: along the primary key A the
// rows of S follow each T row in order of S.A; along the index (B, C),
// which may hold a pair twice, S's rows would start again after each of
// the pair's rows, so the rows are sorted.
TEST_F(OptPlan, AnOrderPassesOnFromATableOfOneRowAValue) {
  EXPECT_EQ(Plan("SELECT T.A, S.A FROM T, S ORDER BY T.A, S.A"),
            "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "  S #1 path 7003 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
  EXPECT_EQ(Plan("SELECT T.B, T.C, S.A FROM T, S ORDER BY T.B, T.C, S.A"),
            "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 1 counter 3\n"
            "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
            "order by kept\ntemporary 1\n");
}

// An ORDER BY on the null-supplying side of an outer join is no order its
// key can deliver: the join's tables keep their written order, so T is read
// inside S along the ON condition and the rows are sorted (read first, T
// had the condition applied nowhere).
TEST_F(OptPlan, TheOrderedPlanKeepsAnOuterJoinInItsOrder) {
  EXPECT_EQ(Plan("SELECT S.D, T.A FROM S LEFT JOIN T ON S.D = T.A ORDER BY T.A"),
            "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 1 counter 3\n"
            "  S #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "  T #1 path 5001 dir 0 unique 0 key (S.D = T.A) range (S.D = T.A) residual -\n"
            "order by kept\ntemporary 1\n");
}

// A subquery that is not charged to an enclosing level (run once, or once
// per row of the level just outside it) is a value on either side of a
// comparison: on the left it was the internal error -19236.
TEST_F(OptPlan, ASubqueryOnTheLeftOfAComparisonIsAValue) {
  EXPECT_EQ(Plan("SELECT * FROM T WHERE (SELECT MAX(D) FROM S) = T.A"),
            "block 0\n  T #0 path 5001 dir 0 unique 1 key ((SELECT MAX(D) FROM S) = T.A) range - "
            "residual -\nblock 1\n  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
  EXPECT_EQ(Plan("SELECT * FROM T WHERE (SELECT COUNT(*) FROM S WHERE S.D = T.B) > 2"),
            "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual ((SELECT COUNT(*) "
            "FROM S WHERE (S.D = T.B)) > 2)\nblock 1\n  S #1 path -1 dir 0 unique 0 key - range - "
            "residual (S.D = T.B)\norder by none\ntemporary 0\n");
}

// Duplicates are found in a column's own collation: an ORDER BY of a UNION
// in another is -12638; under UNION ALL it is a key of its own, the value
// kept beside it.
TEST_F(OptPlan, ASetKeyInAnotherCollation) {
  std::string plan;
  Compiled c = Optimize("SELECT C FROM T UNION SELECT C FROM T X ORDER BY 1 COLLATE GERMAN", &plan);
  EXPECT_EQ(c.Codes(), std::vector<int32_t>{-12638});
  EXPECT_EQ(c.TextOf(-12638), "");
  EXPECT_EQ(Plan("SELECT C FROM T UNION ALL SELECT C FROM T X ORDER BY 1 COLLATE GERMAN"),
            "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 1 counter 3\n"
            "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 1 counter 3\n"
            "  X #1 path 5001 dir 0 unique 0 key - range - residual -\n"
            "order by kept\nset keys F100(C)@0 C@11\ntemporary 1\n");
  // A key of no character type in a collation of its own: one -12636
  // however many blocks fill the table.
  c = Optimize("SELECT A FROM T UNION ALL SELECT A FROM S ORDER BY 1 COLLATE GERMAN", &plan);
  EXPECT_EQ(c.Codes(), std::vector<int32_t>{-12636});
}

}  // namespace

namespace {

// A block that refers only to a level two or more above it is evaluated
// once per row of that level: it is marked (word 21) and linked into the
// chain of the level just inside the one it refers to.
TEST_F(OptPlan, ACorrelatedBlockIsLinkedIntoTheChainOfItsReceivingLevel) {
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      {"SELECT A FROM T WHERE EXISTS (SELECT D FROM S WHERE EXISTS "
       "(SELECT E FROM R WHERE R.E = T.A))",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual EXISTS (SELECT D FROM S "
       "WHERE EXISTS (SELECT E FROM R WHERE (R.E = T.A)))\n"
       "block 1\n  S #1 path -1 dir 0 unique 0 key - range - residual EXISTS (SELECT E FROM R "
       "WHERE (R.E = T.A))\n  then correlated block of R\n"
       "block 2 correlated\n  R #2 path -1 dir 0 unique 0 key - range - residual (R.E = T.A)\n"
       "order by none\ntemporary 0\n"},
      // A block one level inside the one it refers to is not linked.
      {"SELECT A FROM T WHERE EXISTS (SELECT D FROM S WHERE S.D = T.B)",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual EXISTS (SELECT D FROM S "
       "WHERE (S.D = T.B))\n"
       "block 1\n  S #1 path -1 dir 0 unique 0 key - range - residual (S.D = T.B)\n"
       "order by none\ntemporary 0\n"},
      // Two blocks that refer to level 0, one inside the other: the outer
      // goes before the inner, so no block's chain reaches one around it.
      {"SELECT A FROM T WHERE EXISTS (SELECT D FROM S WHERE EXISTS "
       "(SELECT E FROM R WHERE R.E = T.A AND EXISTS (SELECT D FROM S S2 WHERE S2.D = T.B)))",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual EXISTS (SELECT D FROM S "
       "WHERE EXISTS (SELECT E FROM R WHERE ((R.E = T.A) AND EXISTS (SELECT D FROM S S2 WHERE "
       "(S2.D = T.B)))))\n"
       "block 1\n  S #1 path -1 dir 0 unique 0 key - range - residual EXISTS (SELECT E FROM R "
       "WHERE ((R.E = T.A) AND EXISTS (SELECT D FROM S S2 WHERE (S2.D = T.B))))\n"
       "  then correlated block of R\n  then correlated block of S2\n"
       "block 2 correlated\n  R #2 path -1 dir 0 unique 0 key - range - residual ((R.E = T.A) "
       "AND EXISTS (SELECT D FROM S S2 WHERE (S2.D = T.B)))\n  then correlated block of S2\n"
       "block 3 correlated\n  S2 #3 path -1 dir 0 unique 0 key - range - residual (S2.D = T.B)\n"
       "order by none\ntemporary 0\n"},
      // The receiving block is grouped: the link goes with the query that
      // fills the grouping table.
      {"SELECT A FROM T WHERE EXISTS (SELECT D, COUNT(*) FROM S WHERE EXISTS "
       "(SELECT E FROM R WHERE R.E = T.A) GROUP BY D)",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual EXISTS (SELECT ,  FROM )\n"
       "block 1\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 1 fills temp mode 0 grouped in order\n"
       "  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 1 fills temp mode 1 counter 3\n"
       "  S #1 path -1 dir 0 unique 0 key - range - residual EXISTS "
       "(SELECT E FROM R WHERE (R.E = T.A))\n"
       "block 2 correlated\n  R #2 path -1 dir 0 unique 0 key - range - residual (R.E = T.A)\n"
       "  then correlated block of R\norder by none\ntemporary 2\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(Plan(k.sql), k.plan) << k.sql;
}

}  // namespace

namespace {

// The INSERT's columns take the items of the source's select list as the
// source delivers them after planning: from the temporary table its rows
// are read into when the source says DISTINCT.
TEST_F(OptPlan, InsertColumnsTakeTheSourcesItems) {
  for (const bool distinct : {false, true}) {
    std::vector<std::string> read;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      qodrive(ctx, root);
      const int32_t insert = WsWord(ctx, root, STN_ROOT_TOP);
      for (int32_t a = WsWord(ctx, insert, INS_ASSIGNMENTS); a != 0;
           a = WsWord(ctx, a, CELL_NEXT)) {
        int32_t value = WsWord(ctx, WsWord(ctx, a, CELL_VALUE), ASG_VALUE);
        while (value > 0 && WsWord(ctx, value, EXN_KIND) == 34)
          value = WsWord(ctx, value, EXN_OPERAND1);
        const int32_t ref = value > 0 && WsWord(ctx, value, EXN_KIND) == kExprColumnRef
                                ? WsWord(ctx, value, EXN_TABLE_REF)
                                : 0;
        if (ref <= 0) {
          read.push_back("-");
        } else if (WsWord(ctx, ref, TRF_TEMP_KIND) == 4) {
          read.push_back("temp." + std::to_string(WsWord(ctx, value, EXN_COLUMN_ID)));
        } else {
          read.push_back(std::string(qqwsadr(ctx, WsWord(ctx, ref, TRF_EXPOSED))) + "." +
                         std::to_string(WsWord(ctx, value, EXN_COLUMN_ID)));
        }
      }
    };
    Compiled c = Compile(std::string("INSERT INTO T (B, A) SELECT ") +
                         (distinct ? "DISTINCT " : "") + "D, A FROM S");
    inspect = nullptr;
    EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
    // The third assignment is C's default.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], distinct ? "temp.1" : "S.2");
    EXPECT_EQ(read[1], distinct ? "temp.2" : "S.1");
    EXPECT_EQ(read[2], "-");
  }
}

}  // namespace

namespace {

// The rows of a set operation meet in one temporary table keyed on its
// result columns (ORDER BY columns first), read by a block in the
// statement's place; UNION ALL needs the table only for an order, with a
// counter keeping equal rows apart.
TEST_F(OptPlan, SetOperationsMeetInATableKeyedOnTheirColumns) {
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      // UNION: every block fills the table, whose key drops duplicates.
      {"SELECT A FROM T UNION SELECT A FROM S",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\nset keys A@0\ntemporary 1\n"},
      // UNION ALL without an order: the rows go out as they come.
      {"SELECT A FROM T UNION ALL SELECT A FROM S",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0\n  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\nset keys A@0\ntemporary 0\n"},
      // With ORDER BY 2: the key is B, then A, and a counter keeps equal
      // rows.
      {"SELECT A, B FROM T UNION ALL SELECT A, D FROM S ORDER BY 2",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\nset keys B@0 A@7\ntemporary 1\n"},
      // A UNION under a UNION ALL fills a table of its own; a block in its
      // place reads it (into the first table, when there is one).
      {"SELECT A FROM T UNION ALL (SELECT A FROM S UNION SELECT D FROM S)",
       "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  S #2 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\nset keys A@0\ntemporary 1\n"},
      {"SELECT B FROM T UNION ALL (SELECT A FROM T UNION SELECT A FROM S) ORDER BY 1",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1 counter 3\n"
       "  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  T #1 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  S #2 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\nset keys B@0\ntemporary 2\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(Plan(k.sql), k.plan) << k.sql;
}

}  // namespace

namespace {

// The request's second option word asks for a result the cursor moves
// about in: the query's rows are numbered into a temporary table.
TEST_F(OptPlan, AMaterializedResultNumbersItsRows) {
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      {"SELECT A, B FROM T",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 2 counter 5\n"
       "  T #0 path 5001 dir 0 unique 0 key - range - residual -\norder by none\ntemporary 1\n"},
      // The index delivers the order, which the numbering keeps.
      {"SELECT A, B FROM T ORDER BY B",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 2 counter 5\n"
       "  T #0 path 7002 dir 0 unique 0 key - range - residual -\norder by none\ntemporary 1\n"},
      // The rows of a set operation are numbered as its table gives them.
      {"SELECT A FROM T UNION SELECT A FROM S",
       "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 2 counter 5\n"
       "  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
       "block 0 fills temp mode 1\n  S #1 path -1 dir 0 unique 0 key - range - residual -\n"
       "order by kept\nset keys A@0\ntemporary 2\n"},
  };
  for (const Case& k : cases) {
    std::string plan;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      qodrive(ctx, root);
      plan = PrintPlan(ctx, root);
    };
    Compiled c = Compile(k.sql, 5, {0, 1});
    inspect = nullptr;
    EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
    EXPECT_EQ(plan, k.plan) << k.sql;
  }
  // Without the option word nothing is numbered.
  EXPECT_EQ(Plan("SELECT A, B FROM T"),
            "block 0\n  T #0 path 5001 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
}

}  // namespace

namespace {

// A sort key in a collation of its own is compared through a collation
// node over the value; the value itself follows in the row, where the
// reading block takes it. A key of no character type is -12636.
TEST_F(OptPlan, AnOrderByKeyInACollationOfItsOwn) {
  std::string row;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    qodrive(ctx, root);
    const int32_t statement = WsWord(ctx, root, STN_ROOT_TOP);
    const int32_t filling = WsWord(ctx, WsWord(ctx, statement, QST_QUERY), QSP_NEXT);
    row.clear();
    if (filling <= 0) return;
    for (int32_t c = WsWord(ctx, filling, QSP_SELECT); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      const int32_t item = WsWord(ctx, c, CELL_VALUE);
      if (WsWord(ctx, item, ITM_KIND) == 3) {
        row += "counter@" + std::to_string(WsWord(ctx, item, ITM_COUNTER_OFFSET)) + " ";
        continue;
      }
      row += SqlPrintExpression(ctx, WsWord(ctx, item, ITM_EXPRESSION)) + "@" +
             std::to_string(WsWord(ctx, item, ITM_OFFSET)) + " ";
    }
  };
  Compiled c = Compile("SELECT A, C FROM T ORDER BY C COLLATE GERMAN");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  // The key: the collated value, then a counter that keeps equal ones.
  EXPECT_EQ(row, "F100(C)@0 counter@11 A@18 C@25 ");
  // The primary key on A keeps no order of another collation.
  c = Compile("SELECT A, C FROM T ORDER BY A COLLATE GERMAN");
  EXPECT_EQ(c.Codes(), std::vector<int32_t>{-12636}) << row;
  inspect = nullptr;
  // An index on C delivers its column's own order only.
  Index(5001, {2, 7005, {"C"}});
  EXPECT_EQ(Plan("SELECT C FROM T ORDER BY C"),
            "block 0\n  T #0 path 7005 dir 0 unique 0 key - range - residual -\n"
            "order by none\ntemporary 0\n");
  EXPECT_EQ(Plan("SELECT C FROM T ORDER BY C COLLATE GERMAN"),
            "block 0\n  <temp> #0 path -1 dir 0 unique 0 key - range - residual -\n"
            "block 0 fills temp mode 1 counter 3\n  T #0 path 5001 dir 0 unique 0 key - range - "
            "residual -\n"
            "order by kept\ntemporary 1\n");
}

}  // namespace

namespace {

// A block that refers to two enclosing levels changes with the nearer
// one's rows: it is linked into the chain of the level inside that one,
// and only when that level lies two or more above it; what a block inside
// another refers to above the outer one counts for the outer one too.
TEST_F(OptPlan, ACorrelatedBlockIsComputedPerRowOfTheNearestLevelItRefersTo) {
  const std::string near = Plan(
      "SELECT A FROM T WHERE EXISTS (SELECT D FROM S WHERE EXISTS (SELECT E FROM R WHERE R.E = "
      "T.A AND R.E = S.D))");
  EXPECT_EQ(near.find("correlated"), std::string::npos) << near;
  const std::string inner = Plan(
      "SELECT A FROM T WHERE EXISTS (SELECT D FROM S WHERE EXISTS (SELECT E FROM R WHERE R.E = "
      "T.A AND EXISTS (SELECT D FROM S S2 WHERE S2.D = S.D)))");
  // R depends on S through S2: it runs for each row of S; S2, which refers
  // to S alone, once per row of S, before R's rows.
  EXPECT_EQ(inner.find("block 2 correlated"), std::string::npos) << inner;
  EXPECT_NE(inner.find("block 3 correlated"), std::string::npos) << inner;
}

}  // namespace
