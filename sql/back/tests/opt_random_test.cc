// Random queries over the fixture's tables (joins of up to 256 tables,
// nested subqueries, up to 512 conjuncts, the grammar generator's
// conditions, grouping, ordering, set operations nested either way and in
// subqueries, materialized results, and outer joins) end with no condition or with the codes the
// compiler's limits and the analysis give: never an internal error, and
// under the sanitizers never a fault.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "sql/back/tests/optimizer_fixture.h"
#include "sql/front/tests/sql_grammar_support.h"

namespace {

class OptRandom : public OptimizerTest {
 protected:
  void SetUp() override {
    OptimizerTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
    Index(5001, {1, 7001, {"A"}});
    Index(5001, {2, 7002, {"B", "C"}});
    Index(5002, {2, 7003, {"A"}});
    Index(5002, {5, 7004, {"-D", "A"}});
    Rows(5001, 1000);
    Rows(5002, 0);
    Stats(5001, "B", {50, 10, 110});
    Stats(5002, "D", {0, 5, 5});
  }
  std::mt19937 rng_{4545};
  SqlConditionGenerator generator_{4546};
  int32_t Pick(int32_t n) { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)); }

  // A condition over the correlation names in scope (each table has A).
  std::string Condition(const std::vector<std::string>& names, int32_t depth, int32_t* budget) {
    const std::string& x = names[static_cast<size_t>(Pick(static_cast<int32_t>(names.size())))];
    const std::string& y = names[static_cast<size_t>(Pick(static_cast<int32_t>(names.size())))];
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    --*budget;
    switch (Pick(depth > 0 ? 10 : 7)) {
      case 0:
        return x + ".A " + kOps[Pick(6)] + " " + std::to_string(Pick(200) - 50);
      case 1:
        return x + ".A " + kOps[Pick(6)] + " " + y + ".A";
      case 2:
        return "(" + Condition(names, depth, budget) + " OR " + Condition(names, depth, budget) +
               ")";
      case 3:
        return x + ".A IS NULL";
      case 4:
        return x + ".A BETWEEN 3 AND " + std::to_string(Pick(100));
      case 5:
        return x + ".A + 1 > " + y + ".A * 2";
      case 6:
        return "(" + OverColumns(generator_.Condition(2), x, y) + ")";
      case 7:
        return "EXISTS (" + Subquery(depth - 1, budget, names, false) + ")";
      case 8:
        return x + ".A " + kOps[Pick(6)] + (Pick(2) == 0 ? " ALL (" : " ANY (") +
               Subquery(depth - 1, budget, names, true) + ")";
      default:
        return x + ".A IN (" + Subquery(depth - 1, budget, names, true) + ")";
    }
  }

  // A subquery, at times a set operation.
  std::string Subquery(int32_t depth, int32_t* budget, const std::vector<std::string>& names,
                       bool one_column) {
    std::string q = Query(depth, budget, names, one_column);
    if (Pick(4) == 0) {
      q += (Pick(2) == 0 ? " UNION " : " UNION ALL ") + Query(depth, budget, names, one_column);
    }
    return q;
  }

  // The grammar generator's columns a, b and c (lower-case words of their
  // own; its keywords are upper case) become columns of two tables in scope.
  static std::string OverColumns(const std::string& text, const std::string& x,
                                 const std::string& y) {
    auto letter = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool alone =
          (i == 0 || !letter(text[i - 1])) && (i + 1 == text.size() || !letter(text[i + 1]));
      if (alone && c == 'a') {
        out += x + ".A";
      } else if (alone && c == 'b') {
        out += y + ".A";
      } else if (alone && c == 'c') {
        out += "(" + x + ".A - " + y + ".A)";
      } else {
        out += c;
      }
    }
    return out;
  }

  std::string Query(int32_t depth, int32_t* budget, std::vector<std::string> outer,
                    bool one_column = false) {
    static const char* const kTables[] = {"T", "S"};
    const int32_t n = 1 + Pick(Pick(4) == 0 ? 12 : 4);
    std::string from;
    std::vector<std::string> names = outer;
    for (int32_t k = 0; k < n; ++k) {
      std::string name =
          "X" + std::to_string(depth) + "_" + std::to_string(k) + "_" + std::to_string(Pick(1000));
      std::string item = std::string(kTables[Pick(2)]) + " " + name;
      if (k > 0 && Pick(5) == 0) {
        from += " LEFT JOIN " + item + " ON " + names.back() + ".A = " + name + ".A";
      } else {
        from += (k == 0 ? " FROM " : ", ") + item;
      }
      names.push_back(name);
    }
    std::string where;
    int32_t conjuncts = Pick(6);
    for (int32_t c = 0; c<conjuncts&& * budget> 0; ++c) {
      where += (c == 0 ? " WHERE " : " AND ") + Condition(names, depth, budget);
    }
    const std::string& first = names[outer.size()];
    std::string q = std::string("SELECT ") + (Pick(4) == 0 ? "DISTINCT " : "") + first + ".A";
    if (!one_column) q += ", COUNT(*)";
    q += from + where;
    if (!one_column || Pick(3) == 0) {
      q += " GROUP BY " + first + ".A";
      if (Pick(3) == 0) q += " HAVING COUNT(*) > " + std::to_string(Pick(3));
    }
    return q;
  }
};

TEST_F(OptRandom, QueriesEndWithTheLimitsAndAnalysisCodes) {
  const std::set<int32_t> allowed = {-11107, -11108, -11109, -11111, -11113, -11114, -11115};
  int32_t planned = 0;
  for (int32_t round = 0; round < 120; ++round) {
    int32_t budget = round % 10 == 0 ? 600 : 40;
    std::string sql = Query(round % 4, &budget, {});
    // Set operations: one or two, nested either way.
    switch (Pick(6)) {
      case 0:
        sql += " UNION " + Query(1, &budget, {});
        break;
      case 1:
        sql += " UNION ALL " + Query(1, &budget, {});
        break;
      case 2:
        sql += " UNION ALL (" + Query(1, &budget, {}) + " UNION " + Query(0, &budget, {}) + ")";
        break;
      case 3:
        sql =
            "(" + sql + " UNION " + Query(1, &budget, {}) + ") UNION ALL " + Query(0, &budget, {});
        break;
      default:
        break;
    }
    switch (Pick(5)) {
      case 0:
        sql += " ORDER BY 1";
        break;
      case 1:
        sql += " ORDER BY 2 DESC, 1";
        break;
      case 2:
        sql += " ORDER BY 1 COLLATE GERMAN";  // a number: -12636
        break;
      default:
        break;
    }
    // At times a materialized result (the request's second option word).
    const std::pair<int32_t, int32_t> options{0, Pick(4) == 0 ? 1 : 0};
    std::string plan;
    Compiled c = Optimize(sql, &plan, options);
    for (const SemCondition& k : c.conditions) {
      const bool analysis = k.code <= -12100 && k.code >= -12999;
      EXPECT_TRUE(analysis || allowed.count(k.code) != 0) << k.code << " " << k.text << "\n" << sql;
    }
    if (!plan.empty()) ++planned;
  }
  // Most statements get as far as the optimizer.
  EXPECT_GT(planned, 60);
}

// 256 tables compile (pairwise interchange over them takes seconds); the
// 257th is refused by the analysis first (-12240).
TEST_F(OptRandom, WideJoinsReachTheTableLimit) {
  for (int32_t n : {40, 256, 257}) {
    std::string sql = "SELECT COUNT(*) FROM T X0";
    std::string where = " WHERE X0.A = 1";
    for (int32_t k = 1; k < n; ++k) {
      sql += ", T X" + std::to_string(k);
      if (k % 3 == 0)
        where += " AND X" + std::to_string(k - 1) + ".A = X" + std::to_string(k) + ".B";
    }
    std::string plan;
    Compiled c = Optimize(sql + where, &plan);
    for (const SemCondition& k : c.conditions) {
      EXPECT_TRUE(k.code == -11108 || k.code == -12240) << n << ": " << k.code << " " << k.text;
    }
    if (n <= 256) {
      EXPECT_TRUE(c.conditions.empty()) << n << ": " << CodesText(c.Codes());
    }
  }
}

}  // namespace

namespace {

// The grammar generator's conditions in the shapes every rewrite starts
// from (MIN and MAX along a key, DISTINCT set functions, grouping, sorts in
// a collation of their own, set operations with and without an order,
// INSERT sources, quantified comparisons over set operations, correlated
// blocks), some with a materialized result: the analysis's codes only.
TEST_F(OptRandom, RewriteShapesEndWithTheAnalysisCodes) {
  const char* const shapes[] = {
      "SELECT MIN(x.A), MAX(x.A) FROM T x, S y WHERE %",
      "SELECT MAX(x.A) FROM T x, S y WHERE % AND x.A = y.A",
      "SELECT COUNT(DISTINCT x.B), x.A FROM T x, S y WHERE % GROUP BY x.A ORDER BY 2 DESC",
      "SELECT x.C FROM T x, S y WHERE % ORDER BY x.C COLLATE GERMAN DESC",
      "SELECT x.C, x.A FROM T x, S y WHERE % UNION SELECT y.C, y.B FROM T y WHERE y.A > 3 "
      "ORDER BY 1 COLLATE GERMAN",
      "SELECT x.C FROM T x, S y WHERE % UNION ALL SELECT y.C FROM T y ORDER BY 1 COLLATE GERMAN "
      "DESC",
      "SELECT x.C, x.B FROM T x, S y WHERE % UNION ALL (SELECT y.C, y.A FROM T y UNION SELECT "
      "z.C, z.B FROM T z) ORDER BY 2 DESC",
      "INSERT INTO S SELECT DISTINCT x.A, x.B FROM T x, S y WHERE %",
      "DELETE FROM S WHERE A IN (SELECT x.A FROM T x, T y WHERE % UNION SELECT w.B FROM T w)",
      "UPDATE S SET D = (SELECT MAX(y.A) FROM T y, T x WHERE y.A = S.A AND %) WHERE A > 3",
      "SELECT x.A FROM T x, S y WHERE x.A > ALL (SELECT z.A FROM S z WHERE z.A = y.A UNION ALL "
      "SELECT w.B FROM T w GROUP BY w.B HAVING COUNT(*) > 1) AND %",
      "SELECT DISTINCT x.B, COUNT(*) FROM T x LEFT JOIN S y ON x.A = y.A WHERE % GROUP BY x.B "
      "HAVING COUNT(*) > 1 ORDER BY 1",
      "SELECT x.B, SUM(DISTINCT y.D), AVG(x.A) FROM T x, S y WHERE % GROUP BY x.B ORDER BY 1 DESC",
      "SELECT x.A, (SELECT COUNT(*) FROM S z WHERE z.A = x.A AND EXISTS (SELECT * FROM T w WHERE "
      "w.A = y.A)) FROM T x, S y WHERE %",
  };
  constexpr int32_t kShapes = static_cast<int32_t>(sizeof shapes / sizeof shapes[0]);
  GrantChanges(5001, {"A", "B", "C"});
  GrantChanges(5002, {"A", "D"});
  const std::set<int32_t> allowed = {-11107, -11108, -11109, -11111, -11113, -11114, -11115};
  int32_t planned = 0;
  for (int32_t round = 0; round < 20 * kShapes; ++round) {
    std::string sql = shapes[round % kShapes];
    for (size_t at; (at = sql.find('%')) != std::string::npos;) {
      sql.replace(at, 1, OverColumns(generator_.Condition(3), "x", "y"));
    }
    std::string plan;
    Compiled c = Optimize(sql, &plan, {0, round % 4 == 0 ? 1 : 0});
    if (!plan.empty()) ++planned;
    for (const SemCondition& k : c.conditions) {
      const bool analysis = k.code <= -12100 && k.code >= -12999;
      EXPECT_TRUE(analysis || allowed.count(k.code) != 0) << k.code << " " << k.text << "\n" << sql;
    }
  }
  EXPECT_GT(planned, 15 * kShapes);
}

}  // namespace

namespace {

// Sixteen nested query blocks (the analysis's limit), each correlated with
// the one around it but the innermost, which refers to level 13 and the
// outermost: every level is planned, the innermost linked into the chain
// of level 14 (the level inside the nearer one it refers to).
TEST_F(OptRandom, SixteenNestedLevelsArePlanned) {
  std::string sql = "SELECT X0.A FROM T X0 WHERE X0.A = 1";
  std::string tail;
  for (int32_t k = 1; k < 16; ++k) {
    const std::string x = "X" + std::to_string(k);
    sql += " AND EXISTS (SELECT " + x + ".A FROM S " + x + " WHERE " + x + ".A = X" +
           std::to_string(k == 15 ? k - 2 : k - 1) + ".A";
    if (k == 15) sql += " AND " + x + ".D > X0.B";
    tail += ")";
  }
  std::string plan;
  Compiled c = Optimize(sql + tail, &plan);
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  for (int32_t level = 0; level < 16; ++level) {
    const std::string line =
        "block " + std::to_string(level) + (level == 15 ? " correlated\n" : "\n");
    EXPECT_NE(plan.find(line), std::string::npos) << line << plan;
  }
}

}  // namespace

namespace {

// A block holds 511 conjuncts; the 512th is the capacity error -11109.
// Conjuncts tied to no column (B <> k) are copied one by one when a set's
// selectivity is merged, so 266 of them fill the 532 estimate nodes and
// the 267th is -11115.
TEST_F(OptRandom, ConjunctsAndEstimateNodesEndAtTheirCapacities) {
  struct Case {
    const char* op;
    int32_t conjuncts;
    int32_t code;  // 0 planned
  } cases[] = {{">", 511, 0}, {">", 512, -11109}, {"<>", 266, 0}, {"<>", 267, -11115}};
  for (const Case& k : cases) {
    std::string sql = "SELECT A FROM T WHERE B " + std::string(k.op) + " 0";
    for (int32_t n = 1; n < k.conjuncts; ++n)
      sql += " AND B " + std::string(k.op) + " " + std::to_string(n);
    std::string plan;
    Compiled c = Optimize(sql, &plan);
    if (k.code == 0) {
      EXPECT_TRUE(c.conditions.empty()) << k.conjuncts << ": " << CodesText(c.Codes());
      EXPECT_FALSE(plan.empty()) << k.conjuncts;
    } else {
      ASSERT_EQ(c.Codes(), std::vector<int32_t>{k.code}) << k.conjuncts;
      EXPECT_EQ(c.conditions[0].severity, 4);
    }
  }
}

}  // namespace
