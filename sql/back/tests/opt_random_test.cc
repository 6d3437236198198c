// Random queries over the fixture's tables (joins of up to 256 tables,
// nested subqueries, up to 512 conjuncts, grouping, ordering, set
// operations and outer joins) end with no condition or with the codes the
// compiler's limits and the analysis give: never an internal error, and
// under the sanitizers never a fault.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "sql/back/tests/optimizer_fixture.h"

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
  int32_t Pick(int32_t n) { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)); }

  // A condition over the correlation names in scope (each table has A).
  std::string Condition(const std::vector<std::string>& names, int32_t depth, int32_t* budget) {
    const std::string& x = names[static_cast<size_t>(Pick(static_cast<int32_t>(names.size())))];
    const std::string& y = names[static_cast<size_t>(Pick(static_cast<int32_t>(names.size())))];
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    --*budget;
    switch (Pick(depth > 0 ? 9 : 6)) {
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
        return "EXISTS (" + Query(depth - 1, budget, names) + ")";
      case 7:
        return x + ".A " + kOps[Pick(6)] + (Pick(2) == 0 ? " ALL (" : " ANY (") +
               Query(depth - 1, budget, names, true) + ")";
      default:
        return x + ".A IN (" + Query(depth - 1, budget, names, true) + ")";
    }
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
  for (int32_t round = 0; round < 120; ++round) {
    int32_t budget = round % 10 == 0 ? 600 : 40;
    std::string sql = Query(round % 4, &budget, {});
    if (Pick(3) == 0) sql += " UNION " + Query(1, &budget, {});
    if (Pick(2) == 0) sql += " ORDER BY 1";
    std::string plan;
    Compiled c = Optimize(sql, &plan);
    for (const SemCondition& k : c.conditions) {
      const bool analysis = k.code <= -12100 && k.code >= -12999;
      EXPECT_TRUE(analysis || allowed.count(k.code) != 0) << k.code << " " << k.text << "\n" << sql;
    }
  }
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
