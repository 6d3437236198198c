// Statements compiled by the compile driver over the dictionary's own
// lookups (the front end's semantic fixture), then optimized by qodrive; the
// keys, statistics and tree figures of the tables come from a model the
// test sets, which the dictionary's lookups answer with. The annotated tree
// is printed block by block for comparison with expected plans.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sql/front/tests/semantic_fixture.h"

// One key or index of a model table: kind (1 primary key, 2 index, 4 unique
// index, 5 unique), its identifier and its columns (names; "-" before a name
// marks a descending column).
struct ModelIndex {
  int32_t kind;
  int32_t id;
  std::vector<std::string> columns;
};

// A column's statistics: distinct values, lowest and highest value.
struct ModelStats {
  int32_t distinct;
  double low;
  double high;
};

class OptimizerTest : public SemanticTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The model: indexes of a table (by identifier), its row count (-1 none),
  // and a column's statistics.
  static void Index(int32_t table, ModelIndex index);
  static void Rows(int32_t table, int32_t rows);
  static void Stats(int32_t table, const std::string& column, ModelStats stats);

  // Compiles and optimizes; the annotated plan in `plan` (empty when the
  // optimizer did not run).
  // `options` the request's two option words (the second asks for a
  // materialized result).
  Compiled Optimize(const std::string& sql, std::string* plan,
                    std::pair<int32_t, int32_t> options = {});

 public:
  static inline int32_t kernel_limit = 32000;
  static inline int32_t keys_calls = 0;
  // Indexes the key list names but whose attributes the dictionary no
  // longer finds.
  static inline std::set<int32_t> unknown_indexes;
  // Indexes whose entries are their key alone, as a user table's are (the
  // model's others carry a trailing part behind the key, as some catalog
  // tables' do).
  static inline std::set<int32_t> keyed_entry_indexes;
};

// The annotated tree of a statement: per query block (in walk order) its
// tables in FROM order with their path, direction, unique flag and key,
// range and residual conjuncts; then the temporary tables and the query
// statement's ORDER BY.
std::string PrintPlan(SqlCompileCtx* ctx, int32_t root);
