// The optimizer's test fixture (optimizer_fixture.h).
#include "sql/back/tests/optimizer_fixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "sql/back/opt_driver.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/engine/statement_prescan.h"
#include "sql/front/parse/sql_tree_print.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

namespace {

// g_real holds the dictionary services in place before SetUp; each model function falls back to
// them, and TearDown installs them again. The three maps hold the model's indexes per table id,
// row counts per table id, and column statistics per table id and column name. All three are
// cleared at each SetUp.
SqlDictionaryServices g_real;
std::map<int32_t, std::vector<ModelIndex>> g_indexes;
std::map<int32_t, int32_t> g_rows;
std::map<std::pair<int32_t, std::string>, ModelStats> g_stats;

// Looks a column up by name through the real service, passing column id -1, and returns -1 when
// the lookup fails.
int32_t ColumnId(int32_t session, int32_t table, const std::string& name) {
  SqlDictColumn c{};
  std::vector<uint8_t> text(kDefaultBufferBytes);
  int32_t length = 0;
  if (g_real.columns(session, table, -1, name.data(), static_cast<int32_t>(name.size()), &c,
                     text.data(), &length) != 0) {
    return -1;
  }
  return c.column_id;
}

// Tables without model indexes go to the real service. Starting at `start`, each model index fills
// one 44-word entry, until `capacity` entries are written. The words are: kind; id; column count;
// a word that is 0 for kinds 1, 4 and 5 and 1 otherwise. Then come four ten-word arrays indexed by
// column: its id, 4 times its position, -4 for a name written with a leading '-' (4 otherwise),
// and position plus one. The status is 1 when no entry was written.
int32_t ModelKeys(int32_t session, int32_t table, int32_t start, int32_t capacity, int32_t* entries,
                  int32_t* count) {
  ++OptimizerTest::keys_calls;
  auto it = g_indexes.find(table);
  if (it == g_indexes.end()) return g_real.keys(session, table, start, capacity, entries, count);
  *count = 0;
  const std::vector<ModelIndex>& list = it->second;
  for (int32_t i = start; i < static_cast<int32_t>(list.size()) && *count < capacity; ++i) {
    const ModelIndex& m = list[static_cast<size_t>(i)];
    int32_t* e = entries + static_cast<size_t>(*count) * 44;
    std::memset(e, 0, 44 * 4);
    e[0] = m.kind;
    e[1] = m.id;
    e[2] = static_cast<int32_t>(m.columns.size());
    e[3] = m.kind == 1 || m.kind == 4 || m.kind == 5 ? 0 : 1;
    for (size_t j = 0; j < m.columns.size() && j < 10; ++j) {
      bool descending = m.columns[j][0] == '-';
      std::string name = descending ? m.columns[j].substr(1) : m.columns[j];
      e[4 + j] = ColumnId(session, table, name);
      e[14 + j] = static_cast<int32_t>(j) * 4;
      e[24 + j] = descending ? -4 : 4;
      e[34 + j] = static_cast<int32_t>(j) + 1;
    }
    ++*count;
  }
  return *count == 0 ? 1 : 0;
}

// Keys listed in unknown_indexes answer status 1. A model index answers six words. For two columns
// these are kind, owning table, 12, 3, then 12 if the index is in keyed_entry_indexes or 16
// otherwise, and 0. Other keys go to the real service.
int32_t ModelIndexAttr(int32_t session, int32_t key, int32_t request, int32_t* answer) {
  if (OptimizerTest::unknown_indexes.count(key) != 0) return 1;
  for (const auto& [table, list] : g_indexes) {
    for (const ModelIndex& m : list) {
      if (m.id != key) continue;
      const int32_t words[6] = {m.kind,
                                table,
                                4 * static_cast<int32_t>(m.columns.size()) + 4,
                                static_cast<int32_t>(m.columns.size()) + 1,
                                4 * static_cast<int32_t>(m.columns.size()) +
                                    (OptimizerTest::keyed_entry_indexes.count(key) != 0 ? 4 : 8),
                                0};
      std::memcpy(answer, words, sizeof words);
      return 0;
    }
  }
  return g_real.index_attr(session, key, request, answer);
}

// The real answer comes first. When it succeeds and figures are asked for, a table whose id
// (attrs[0]) has a model row count gets its eight figures replaced: 2048, 2048, -1, attrs[2],
// attrs[3], then the row count three times.
int32_t ModelTableAttr(int32_t session, bool test, char* schema, int32_t* schema_length, char* name,
                       int32_t* name_length, int32_t* kind, int32_t* attrs, int32_t* figures) {
  int32_t status = g_real.table_attr(session, test, schema, schema_length, name, name_length, kind,
                                     attrs, figures);
  if (status == 0 && figures != nullptr) {
    auto it = g_rows.find(attrs[0]);
    if (it != g_rows.end()) {
      const int32_t model[8] = {2048,     2048,       -1,         attrs[2],
                                attrs[3], it->second, it->second, it->second};
      std::memcpy(figures, model, sizeof model);
    }
  }
  return status;
}

int32_t ModelColumns(int32_t session, int32_t table, int32_t column_id, const char* name,
                     int32_t name_length, SqlDictColumn* out, uint8_t* default3,
                     int32_t* default_length) {
  int32_t status =
      g_real.columns(session, table, column_id, name, name_length, out, default3, default_length);
  if (status != 0) return status;
  auto it = g_stats.find({table, std::string(out->name)});
  if (it != g_stats.end()) {
    out->statistics_count = it->second.distinct;
    std::snprintf(reinterpret_cast<char*>(out->low), 16, "%.6g", it->second.low);
    std::snprintf(reinterpret_cast<char*>(out->high), 16, "%.6g", it->second.high);
  }
  return 0;
}

// Two collations of the model's own beside the catalog's.
int32_t ModelCollation(int32_t session, char* schema, int32_t* schema_length, char* name,
                       int32_t* name_length, int32_t* id) {
  // A negative name length counts as empty. GERMAN gets id 2001 and FRENCH gets 2002, without
  // reaching the catalog.
  const std::string text(name, static_cast<size_t>(std::max(*name_length, 0)));
  if (text == "GERMAN" || text == "FRENCH") {
    *id = text == "GERMAN" ? 2001 : 2002;
    return 0;
  }
  return g_real.collation(session, schema, schema_length, name, name_length, id);
}

// Selectors 1 and 2 both answer the limit the test sets, which is 32000 unless changed. Any other
// selector answers -1.
int32_t Limit(int32_t selector) {
  return selector == 2 || selector == 1 ? OptimizerTest::kernel_limit : -1;
}

int32_t& W(SqlCompileCtx* ctx, int32_t node, int32_t word) {
  return WsWord(ctx, node, word);
}

// A tree of 0 means no conjuncts and prints as '-'.
std::string Conjuncts(SqlCompileCtx* ctx, int32_t tree) {
  return tree == 0 ? "-" : SqlPrintExpression(ctx, tree);
}

void PrintBlock(SqlCompileCtx* ctx, int32_t query, int32_t level, std::ostringstream& out,
                bool chain = true);

// A kind-27 node prints its two operands in order at the same level, and a kind-28 node prints as
// a block. Other kinds, and node 0, print nothing.
void PrintStatement(SqlCompileCtx* ctx, int32_t node, int32_t level, std::ostringstream& out) {
  if (node <= 0) return;
  switch (W(ctx, node, STN_KIND)) {
    case 27:
      PrintStatement(ctx, W(ctx, node, SOP_FIRST), level, out);
      PrintStatement(ctx, W(ctx, node, SOP_SECOND), level, out);
      break;
    case 28:
      PrintBlock(ctx, node, level, out);
      break;
    default:
      break;
  }
}

// A kind-26 expression's first operand is a statement, printed one level deeper. Other kinds from
// 0 to 100 are walked through the children that TreeExprChildren lists, both single expressions
// and expression lists. Kinds outside that range are not walked.
void PrintSubqueries(SqlCompileCtx* ctx, int32_t expr, int32_t level, std::ostringstream& out) {
  if (expr <= 0) return;
  int32_t kind = W(ctx, expr, EXN_KIND);
  if (kind == 26) {
    PrintStatement(ctx, W(ctx, expr, EXN_OPERAND1), level + 1, out);
    return;
  }
  if (kind < 0 || kind > 100) return;
  TreeChild child[kMaxExprChildren];
  int32_t n = TreeExprChildren(kind, child);
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = W(ctx, expr, child[i].word);
    if (v <= 0) continue;
    if (child[i].kind == kRefExpression) PrintSubqueries(ctx, v, level, out);
    if (child[i].kind == kRefExpressionList) {
      for (int32_t c = v; c != 0; c = W(ctx, c, CELL_NEXT)) {
        PrintSubqueries(ctx, W(ctx, c, CELL_VALUE), level, out);
      }
    }
  }
}

// A reference with temp kind 4 prints as '<temp>' in place of its exposed name. The rewrites test
// looks for '<temp> #0 path -1' on the line right after 'block 0'.
void PrintTable(SqlCompileCtx* ctx, int32_t ref, std::ostringstream& out) {
  const char* name =
      W(ctx, ref, TRF_TEMP_KIND) == 4 ? "<temp>" : qqwsadr(ctx, W(ctx, ref, TRF_EXPOSED));
  out << "  " << name << " #" << W(ctx, ref, TRF_NUMBER) << " path " << W(ctx, ref, TRF_PATH)
      << " dir " << W(ctx, ref, TRF_DIRECTION) << " unique " << W(ctx, ref, TRF_UNIQUE);
  if (W(ctx, ref, TRF_INDEX_ONLY) != 0) out << " index-only";
  out << " key " << Conjuncts(ctx, W(ctx, ref, TRF_KEY_CONJUNCTS)) << " range "
      << Conjuncts(ctx, W(ctx, ref, TRF_RANGE_CONJUNCTS)) << " residual "
      << Conjuncts(ctx, W(ctx, ref, TRF_RESIDUAL)) << "\n";
}

// A form-1 item is walked through FRM_CORRELATION and then FRM_RIGHT. Any other form prints its
// bound table reference, when it has one.
void PrintFrom(SqlCompileCtx* ctx, int32_t item, std::ostringstream& out) {
  if (item <= 0) return;
  if (W(ctx, item, FRM_FORM) == 1) {
    PrintFrom(ctx, W(ctx, item, FRM_CORRELATION), out);
    PrintFrom(ctx, W(ctx, item, FRM_RIGHT), out);
    return;
  }
  if (W(ctx, item, FRM_BOUND) > 0) PrintTable(ctx, W(ctx, item, FRM_BOUND), out);
}

// The header line carries the level, the correlated mark, and word 1 of any fill target after
// 'fills temp mode'. It then adds the counters, in-order grouping and the HAVING conjuncts,
// followed by one line per table of the FROM list.
void PrintBlock(SqlCompileCtx* ctx, int32_t query, int32_t level, std::ostringstream& out,
                bool chain) {
  out << "block " << level;
  if (W(ctx, query, QSP_CORRELATED) != 0) out << " correlated";
  int32_t target = W(ctx, query, QSP_TARGET);
  if (target > 0) out << " fills temp mode " << W(ctx, target, 1);
  // Counters the row carries (3 keeps equal keys apart, 4 after a DISTINCT
  // set function, 5 numbers the rows).
  for (int32_t c = W(ctx, query, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    const int32_t kind = W(ctx, W(ctx, c, CELL_VALUE), 0);
    if (kind >= 3 && kind <= 5) out << " counter " << kind;
  }
  if (W(ctx, query, QSP_GROUP_IN_ORDER) != 0) out << " grouped in order";
  if (W(ctx, query, QSP_HAVING) != 0)
    out << " having " << Conjuncts(ctx, W(ctx, query, QSP_HAVING));
  out << "\n";
  for (int32_t c = W(ctx, query, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT)) {
    PrintFrom(ctx, W(ctx, c, CELL_VALUE), out);
  }
  // The queries chained before the block's rows: a correlated block is
  // named (it is printed where it stands), the others printed.
  int32_t n = 0;
  // The walk stops at 0, on coming back to the block itself, or after 1000 steps, so a chain that
  // loops cannot hang the print. Blocks met on the way print with chain set to false, so the rest
  // of this chain is not printed again under each of them.
  for (int32_t next = chain ? W(ctx, query, QSP_NEXT) : 0; next > 0 && next != query && n < 1000;
       next = W(ctx, next, QSP_NEXT), ++n) {
    if (W(ctx, next, STN_KIND) == 28 && W(ctx, next, QSP_CORRELATED) == 1) {
      // Named by its first table.
      const int32_t from = W(ctx, next, QSP_FROM);
      const int32_t item = from != 0 ? W(ctx, from, CELL_VALUE) : 0;
      const int32_t ref = item > 0 && W(ctx, item, FRM_FORM) == 0 ? W(ctx, item, FRM_BOUND) : 0;
      out << "  then correlated block of "
          << (ref > 0 ? qqwsadr(ctx, W(ctx, ref, TRF_EXPOSED)) : "?") << "\n";
    } else if (W(ctx, next, STN_KIND) == 28) {
      PrintBlock(ctx, next, level, out, false);
    } else {
      PrintStatement(ctx, next, level, out);
    }
  }
  // Subqueries come last: those in each select item's expression (word 3 of the item), then those
  // in each table's key, range and residual conjuncts, each one level deeper.
  for (int32_t c = W(ctx, query, QSP_SELECT); c != 0; c = W(ctx, c, CELL_NEXT)) {
    PrintSubqueries(ctx, W(ctx, W(ctx, c, CELL_VALUE), 3), level, out);
  }
  for (int32_t c = W(ctx, query, QSP_FROM); c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t ref = W(ctx, W(ctx, c, CELL_VALUE), FRM_BOUND);
    if (ref <= 0) continue;
    for (int32_t w : {TRF_KEY_CONJUNCTS, TRF_RANGE_CONJUNCTS, TRF_RESIDUAL}) {
      PrintSubqueries(ctx, W(ctx, ref, w), level, out);
    }
  }
}

}  // namespace

// A kind-21 top prints its query, whether ORDER BY was kept, and any set keys as expression@offset
// (words 3 and 6 of each item). Other tops print 'change' with their kind and then the target FROM
// item, taken from word 3 for kind 26 and word 4 otherwise. Every plan ends with the length of the
// temporary list and, when set, the early-stop level.
std::string PrintPlan(SqlCompileCtx* ctx, int32_t root) {
  std::ostringstream out;
  int32_t top = W(ctx, root, STN_ROOT_TOP);
  if (top > 0 && W(ctx, top, STN_KIND) == 21) {
    PrintStatement(ctx, W(ctx, top, QST_QUERY), 0, out);
    out << "order by " << (W(ctx, top, QST_ORDER_BY) != 0 ? "kept" : "none") << "\n";
    // A set operation's key: each item's value at its offset in the row.
    if (W(ctx, top, QST_SET_KEYS) != 0) {
      out << "set keys";
      for (int32_t c = W(ctx, top, QST_SET_KEYS); c != 0; c = W(ctx, c, CELL_NEXT)) {
        const int32_t item = W(ctx, c, CELL_VALUE);
        out << " " << SqlPrintExpression(ctx, W(ctx, item, 3)) << "@" << W(ctx, item, 6);
      }
      out << "\n";
    }
  } else if (top > 0) {
    int32_t kind = W(ctx, top, STN_KIND);
    int32_t target = W(ctx, top, kind == 26 ? 3 : 4);
    out << "change " << kind << "\n";
    PrintFrom(ctx, target, out);
  }
  out << "temporary " << qqllen(ctx, W(ctx, root, ROOT_TEMPORARY)) << "\n";
  if (W(ctx, root, ROOT_EARLY_STOP) != 0) {
    out << "early stop " << W(ctx, root, ROOT_STOP_LEVEL) << "\n";
  }
  return out.str();
}

// The real services are read before the model's are installed, so the model functions' fallbacks
// reach the real ones and not themselves. Only keys, index_attr, table_attr, columns and collation
// are replaced; every other entry stays the real one.
void OptimizerTest::SetUp() {
  SemanticTest::SetUp();
  if (HasFatalFailure()) return;
  g_indexes.clear();
  g_rows.clear();
  g_stats.clear();
  keys_calls = 0;
  unknown_indexes.clear();
  keyed_entry_indexes.clear();
  // Each test starts with a limit of 32000, and the layout tests set their own.
  kernel_limit = 32000;
  g_real = SqlInstallDictionaryServices(nullptr);
  SqlDictionaryServices s = g_real;
  s.keys = ModelKeys;
  s.index_attr = ModelIndexAttr;
  s.table_attr = ModelTableAttr;
  s.columns = ModelColumns;
  s.collation = ModelCollation;
  SqlInstallDictionaryServices(&s);
  SqlInstallKernelSetting(Limit);
  SqlInstallOptimizer();
}

// Undoes SetUp's installs before the base class tears down, so later tests do not run against the
// model dictionary or the limit callback.
void OptimizerTest::TearDown() {
  SqlInstallDictionaryServices(&g_real);
  SqlInstallKernelSetting(nullptr);
  SqlInstallOptimizerServices(nullptr);
  SemanticTest::TearDown();
}

void OptimizerTest::Index(int32_t table, ModelIndex index) {
  g_indexes[table].push_back(std::move(index));
}

void OptimizerTest::Rows(int32_t table, int32_t rows) {
  g_rows[table] = rows;
}

void OptimizerTest::Stats(int32_t table, const std::string& column, ModelStats stats) {
  g_stats[{table, column}] = stats;
}

// The plan is cleared first, so a compile that never runs the driver leaves it empty. The hook
// drives the optimizer only while no condition above severity 2 has been raised, then prints the
// optimized tree into plan. The hook is removed afterwards so later Compile calls run without it.
Compiled OptimizerTest::Optimize(const std::string& sql, std::string* plan,
                                 std::pair<int32_t, int32_t> options) {
  plan->clear();
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    if (ctx->highest_severity > 2) return;
    qodrive(ctx, root);
    *plan = PrintPlan(ctx, root);
  };
  Compiled c = Compile(sql, 5, options);
  inspect = nullptr;
  return c;
}
