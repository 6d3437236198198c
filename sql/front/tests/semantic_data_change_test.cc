// INSERT, UPDATE, DELETE and LOAD compiled in mode 5 over the dictionary:
// the pairing of columns with values and defaults, the assignments' typing
// and guards, privileges, statement kinds and every code of the analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/trigger_binding.h"
#include "sql/front/analysis/view_definition.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/parse/sql_tree_print.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/tests/semantic_fixture.h"
#include "sql/front/tests/sql_grammar_support.h"
#include "test_paths.h"

namespace {

using Codes = std::vector<int32_t>;

// The assignments of the analysed statement, "COLUMN=value" each, and
// their guards, "COLUMN: range | IS NULL" when present.
std::vector<std::string>* g_assignments = nullptr;
std::vector<std::string>* g_guards = nullptr;

void RecordAssignments(SqlCompileCtx* ctx, int32_t root) {
  int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
  if (top <= 0 || g_assignments == nullptr) return;
  int32_t kind = WsWord(ctx, top, STN_KIND);
  int32_t list = kind == 26                 ? WsWord(ctx, top, INS_ASSIGNMENTS)
                 : kind == 24 || kind == 25 ? WsWord(ctx, top, UPD_SET)
                                            : 0;
  for (int32_t c = list; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t a = WsWord(ctx, c, CELL_VALUE);
    std::string column = SemColumnName(ctx, WsWord(ctx, a, ASG_TARGET));
    g_assignments->push_back(column + "=" + SqlPrintExpression(ctx, WsWord(ctx, a, ASG_VALUE)));
    std::string guard;
    for (int32_t d = WsWord(ctx, a, ASG_DOMAIN_CHECKS); d != 0; d = WsWord(ctx, d, CELL_NEXT)) {
      int32_t check = WsWord(ctx, d, CELL_VALUE);
      guard += "check " + SqlPrintExpression(ctx, check) +
               (WsWord(ctx, check, EXN_TYPE_CLASS) == kClassTruth ? " truth | " : " untyped | ");
    }
    if (WsWord(ctx, a, ASG_RANGE) != 0) guard += SqlPrintExpression(ctx, WsWord(ctx, a, ASG_RANGE));
    if (WsWord(ctx, a, ASG_NULL_TEST) != 0) {
      guard +=
          (guard.empty() ? "" : " | ") + SqlPrintExpression(ctx, WsWord(ctx, a, ASG_NULL_TEST));
    }
    if (!guard.empty()) g_guards->push_back(column + ": " + guard);
  }
}

// The optimizer's two entries a materialized view needs (its query
// planned on its own, its row laid out), faked.
void NoPlan(SqlCompileCtx*, int32_t) {}
int32_t RowOfTens(SqlCompileCtx* ctx, int32_t items, int32_t, int32_t* key_length,
                  int32_t* row_length, int32_t*, int32_t, int32_t) {
  *key_length = 0;
  *row_length = 10 * qqllen(ctx, items);
  return 32000;
}

class SemanticDataChange : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
    // W: K INTEGER NOT NULL, D CHAR(10) DEFAULT 'dflt', N SMALLINT.
    ASSERT_EQ(BegWork(), 0);
    int32_t pb[2] = {0, usr_};
    DDInsObject(base_, pb, 5010, 6, "ADAM", 4, "W", 1);
    ASSERT_EQ(pb[0], 0);
    DDInsTable(base_, pb, 5010, 1, 6, 8, true, 1);
    ASSERT_EQ(pb[0], 0);
    InsColumns(pb, 5010, {{"K", 3, 10, 0, false}, {"D", 1, 10, 0, true, "'dflt'"}, {"N", 6, 5, 0}});
    ASSERT_EQ(pb[0], 0);
    // ADAM may read and change T, R, Q and W (the dictionary keeps a
    // table's INSERT and UPDATE privilege on each of its columns too), and
    // load T. On V he may insert into and update column A only.
    const std::vector<std::pair<int32_t, std::vector<const char*>>> tables = {
        {5001, {"A", "B", "C"}},
        {5003, {"E", "F", "G"}},
        {5100, {"H", "I"}},
        {5010, {"K", "D", "N"}}};
    for (const auto& [table, columns] : tables) {
      for (int32_t privilege : {1, 2, 3, 4}) Grant(table, privilege);
      for (int32_t privilege : {2, 4}) {
        for (const char* column : columns) GrantColumn(table, privilege, column);
      }
    }
    Grant(5001, 6);
    ASSERT_EQ(EndWork(0), 0);
    MakeTable(5011, "V", {{"A", 3, 10, 0}, {"B", 3, 10, 0}});
    ASSERT_EQ(BegWork(), 0);
    for (int32_t privilege : {2, 4}) {
      Grant(5011, privilege);
      GrantColumn(5011, privilege, "A");
    }
    ASSERT_EQ(EndWork(0), 0);
    inspect = RecordAssignments;
    g_assignments = &assignments_;
    g_guards = &guards_;
  }
  void TearDown() override {
    SqlInstallOptimizerServices(nullptr);
    g_assignments = nullptr;
    g_guards = nullptr;
    inspect = nullptr;
    SemanticTest::TearDown();
  }
  void Grant(int32_t table, int32_t privilege) {
    int32_t pb[2] = {0, usr_};
    DDInsTablePriv(base_, pb, table, privilege, "ADAM", 4, "EVE", 3, false, false);
    ASSERT_EQ(pb[0], 0);
  }
  void GrantColumn(int32_t table, int32_t privilege, const char* column) {
    int32_t pb[2] = {0, usr_};
    DDInsColumnPriv(base_, pb, table, privilege, column, static_cast<int32_t>(std::strlen(column)),
                    "ADAM", 4, "EVE", 3, false);
    ASSERT_EQ(pb[0], 0);
  }
  // Views to change, with ADAM's INSERT, UPDATE and DELETE privileges:
  // VA computes X; VD (DISTINCT), VG (grouped), VU (a set operation, so
  // materialized) and VJ (a join) take no change; VV, VVU and VVD read VA,
  // VU and VD.
  void MakeTargetViews() {
    SqlOptimizerServices fake;
    fake.qodrive = NoPlan;
    fake.qoarof = RowOfTens;
    SqlInstallOptimizerServices(&fake);
    const std::vector<TestColumn> ax = {{"A", 3, 10, 0}, {"X", 3, 11, 0}};
    const std::vector<TestColumn> a = {{"A", 3, 10, 0}};
    MakeView(5050, "VA", "SELECT a, b + 1 AS x FROM t WHERE a > 1", ax);
    MakeView(5051, "VD", "SELECT DISTINCT a, b AS x FROM t", ax);
    MakeView(5052, "VG", "SELECT a, COUNT(*) AS x FROM t GROUP BY a", ax);
    MakeView(5053, "VU", "SELECT a FROM t UNION SELECT a FROM s", a);
    MakeView(5054, "VJ", "SELECT u.a, s.d AS x FROM t u JOIN s ON u.a = s.a", ax);
    MakeView(5055, "VV", "SELECT x, a FROM va WHERE x < 9", {{"X", 3, 11, 0}, {"A", 3, 10, 0}});
    MakeView(5056, "VVU", "SELECT a FROM vu", a);
    MakeView(5057, "VVD", "SELECT a, x FROM vd", ax);
    ASSERT_EQ(BegWork(), 0);
    for (int32_t view = 5050; view <= 5057; ++view) {
      for (int32_t privilege : {2, 3, 4}) Grant(view, privilege);
      for (int32_t privilege : {2, 4}) {
        GrantColumn(view, privilege, "A");
        if (view != 5053 && view != 5056) GrantColumn(view, privilege, "X");
      }
    }
    ASSERT_EQ(EndWork(0), 0);
  }
  // WD over W (its N renamed NN, and D; K left out), ADAM's INSERT and
  // UPDATE on it and its columns.
  void MakeViewOfW() {
    MakeView(5062, "WD", "SELECT n AS nn, d FROM w", {{"NN", 3, 10, 0}, {"D", 5, 20, 0}});
    ASSERT_EQ(BegWork(), 0);
    for (int32_t privilege : {2, 4}) {
      Grant(5062, privilege);
      for (const char* column : {"NN", "D"}) GrantColumn(5062, privilege, column);
    }
    ASSERT_EQ(EndWork(0), 0);
  }
  // A trigger row (inside dictionary work) of a body "BEGIN END".
  void InsTrigger(int32_t id, int32_t table, int32_t event, int32_t timing, bool row,
                  const char* old_name = "", const char* new_name = "") {
    std::vector<uint8_t> action3;
    for (char ch : std::string("BEGIN END")) action3.insert(action3.end(), {0, 0, uint8_t(ch)});
    DDTriggerDef t;
    t.id = id;
    t.table_id = table;
    t.event = event;
    t.timing = timing;
    t.row = row;
    t.old_name = old_name;
    t.old_length = static_cast<int32_t>(std::strlen(old_name));
    t.new_name = new_name;
    t.new_length = static_cast<int32_t>(std::strlen(new_name));
    t.action3 = action3.data();
    t.action_length = static_cast<int32_t>(action3.size() / 3);
    int32_t pb[2] = {0, usr_};
    DDInsTrigger(base_, pb, t);
    ASSERT_EQ(pb[0], 0) << id;
  }
  Compiled Run(const std::string& sql, int32_t mode = 5) {
    assignments_.clear();
    guards_.clear();
    return Compile(sql, mode);
  }
  std::vector<std::string> assignments_;
  std::vector<std::string> guards_;
};

TEST_F(SemanticDataChange, InsertPairsColumnsWithValuesAndDefaults) {
  Compiled c = Run("INSERT INTO w (k) VALUES (7)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(c.kind, 3);
  // The named column, then the others' defaults or NULL, in column order.
  ASSERT_EQ(assignments_.size(), 3u);
  EXPECT_EQ(assignments_[0], "K=7");
  EXPECT_EQ(assignments_[1], "D='dflt'");
  EXPECT_EQ(assignments_[2], "N=NULL");
  // Without a column list a first value DEFAULT takes the first column's.
  Compiled d = Run("INSERT INTO w VALUES (1, DEFAULT, 3)");
  EXPECT_TRUE(d.conditions.empty()) << CodesText(d.Codes());
  ASSERT_EQ(assignments_.size(), 3u);
  EXPECT_EQ(assignments_[1], "D='dflt'");
  Compiled e = Run("INSERT INTO w (d, k) VALUES (DEFAULT, 2)");
  EXPECT_TRUE(e.conditions.empty()) << CodesText(e.Codes());
  EXPECT_EQ(assignments_, (std::vector<std::string>{"D='dflt'", "K=2", "N=NULL"}));
}

TEST_F(SemanticDataChange, InsertColumnErrors) {
  struct Case {
    const char* sql;
    Codes codes;
    std::string text;
  } cases[] = {
      {"INSERT INTO t (a, a) VALUES (1, 2)", {-12267}, ""},
      {"INSERT INTO t (a, b) VALUES (1)", {-12233}, ""},
      {"INSERT INTO t (a) VALUES (1, 2)", {-12233}, ""},
      {"INSERT INTO t VALUES (1, 2)", {-12233}, ""},
      {"INSERT INTO t (a, nosuch) VALUES (1, 2)", {-12202}, "E\tNOSUCH"},
      {"INSERT INTO t VALUES (b, 2, 'x')", {-12232}, ""},
      {"INSERT INTO t (a) SELECT a, d FROM s", {-12233}, ""},
  };
  for (const Case& k : cases) {
    Compiled c = Run(k.sql);
    EXPECT_EQ(c.Codes(), k.codes) << k.sql << ": " << CodesText(c.Codes());
    if (!k.text.empty()) {
      EXPECT_EQ(c.TextOf(k.codes[0]), k.text) << k.sql;
    }
  }
}

TEST_F(SemanticDataChange, InsertFromQuery) {
  Compiled c = Run("INSERT INTO t (b, a) SELECT d, a FROM s WHERE d > 0");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(c.kind, 4);
  ASSERT_EQ(assignments_.size(), 3u);
  EXPECT_EQ(assignments_[2], "C=NULL");
  // A parenthesised query as the source, alone and leading a union.
  Compiled paren = Run("INSERT INTO t (b, a) (SELECT d, a FROM s WHERE d > 0)");
  EXPECT_TRUE(paren.conditions.empty()) << CodesText(paren.Codes());
  EXPECT_EQ(assignments_[2], "C=NULL");
  Compiled leading = Run("INSERT INTO t (a) (SELECT a FROM s) UNION (SELECT a FROM t)");
  EXPECT_TRUE(leading.conditions.empty()) << CodesText(leading.Codes());
  Run("INSERT INTO q (i, h) SELECT h, i FROM q");
  EXPECT_EQ(assignments_, (std::vector<std::string>{"I=CAST(H AS T)", "H=CAST(I AS T)"}));
  Run("INSERT INTO q VALUES ('ab', 'cd')");
  EXPECT_EQ(assignments_, (std::vector<std::string>{"H=CAST('ab' AS T)", "I='cd'"}));
  // CHAR under NCHAR and back is converted; CLOB from character accepted.
  for (const char* ok :
       {"INSERT INTO q (i, h) SELECT h, i FROM q", "INSERT INTO q VALUES ('ab', 'cd')",
        "INSERT INTO r (g) VALUES ('text')", "UPDATE q SET i = h, h = i"}) {
    Compiled k = Run(ok);
    EXPECT_TRUE(k.conditions.empty()) << ok << ": " << CodesText(k.Codes());
  }
}

TEST_F(SemanticDataChange, InsertPrivileges) {
  Compiled c = Run("INSERT INTO s VALUES (1, 2)");
  ASSERT_EQ(c.Codes(), Codes{-12270});
  EXPECT_EQ(c.TextOf(-12270),
            "I\tADAM\xffM\tINSERT\xff"
            "A\tS");
  // INSERT and UPDATE of a column without its privilege.
  EXPECT_TRUE(Run("INSERT INTO v (a) VALUES (1)").conditions.empty());
  Compiled col = Run("INSERT INTO v (a, b) VALUES (1, 2)");
  ASSERT_EQ(col.Codes(), Codes{-12270});
  EXPECT_EQ(col.TextOf(-12270),
            "I\tADAM\xffM\tINSERT\xff"
            "E\tB\xff"
            "A\tV");
  // Without a column list every column is a target.
  EXPECT_EQ(Run("INSERT INTO v VALUES (1, 2)").Codes(), Codes{-12270});
  EXPECT_TRUE(Run("UPDATE v SET a = 1").conditions.empty());
  Compiled upd = Run("UPDATE v SET a = 1, b = 2");
  ASSERT_EQ(upd.Codes(), Codes{-12270});
  EXPECT_EQ(upd.TextOf(-12270),
            "I\tADAM\xffM\tUPDATE\xff"
            "E\tB\xff"
            "A\tV");
  // Mode 9 tests no privilege.
  EXPECT_FALSE(Run("INSERT INTO s VALUES (1, 2)", 9).Has(-12270));
}

TEST_F(SemanticDataChange, AssignmentClasses) {
  Compiled i = Run("INSERT INTO t (a) VALUES ('x')");
  ASSERT_EQ(i.Codes(), Codes{-12234});
  EXPECT_EQ(i.TextOf(-12234).substr(0, 2), "E\t");
  EXPECT_NE(i.TextOf(-12234).find('A'), std::string::npos);
  EXPECT_EQ(Run("UPDATE t SET a = 'x'").Codes(), Codes{-12216});
  EXPECT_EQ(Run("UPDATE t SET c = 1").Codes(), Codes{-12216});
  // A CLOB value that is no host variable.
  EXPECT_EQ(Run("INSERT INTO r (g) SELECT g FROM r").Codes(), Codes{-12643});
  EXPECT_EQ(Run("UPDATE r SET g = g").Codes(), Codes{-12643});
  // A CLOB from a host variable (a marker) is taken.
  Compiled marker = Run("UPDATE r SET g = ?");
  EXPECT_TRUE(marker.conditions.empty()) << CodesText(marker.Codes());
  // NULL goes anywhere.
  EXPECT_TRUE(Run("UPDATE t SET a = NULL, c = NULL").conditions.empty());
  // BLOB from binary is taken, binary from a BLOB column or BLOB from a
  // number is not.
  MakeTable(5012, "BT", {{"BL", 31, 1000, 0}, {"BI", 29, 4, 0}});
  ASSERT_EQ(BegWork(), 0);
  for (int32_t privilege : {1, 2, 4}) Grant(5012, privilege);
  for (const char* column : {"BL", "BI"}) {
    for (int32_t privilege : {2, 4}) GrantColumn(5012, privilege, column);
  }
  ASSERT_EQ(EndWork(0), 0);
  struct Case {
    const char* sql;
    Codes codes;
  } cases[] = {
      {"INSERT INTO bt (bl) VALUES (X'ABCD')", {}},
      {"UPDATE bt SET bl = bi", {}},
      {"UPDATE bt SET bl = ?", {}},
      {"UPDATE bt SET bl = 1", {-12216}},
      {"INSERT INTO bt (bl) VALUES (1)", {-12234}},
      {"UPDATE bt SET bl = bl", {-12643}},
      {"UPDATE bt SET bi = 'x'", {-12216}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Run(k.sql).Codes(), k.codes) << k.sql;
  }
}

TEST_F(SemanticDataChange, AssignmentGuards) {
  Compiled c = Run("INSERT INTO w VALUES (1, 'x', 2)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  ASSERT_EQ(guards_.size(), 2u);
  // The IS NULL test (kind 23) over the target column.
  EXPECT_EQ(guards_[0], "K: F23(W.K)");
  // The range reads the column as the row stores it, not the value written.
  EXPECT_EQ(guards_[1], "N: ((W.N < -32768) OR (W.N > 32767))");
  Compiled u = Run("UPDATE w SET n = k");
  EXPECT_TRUE(u.conditions.empty()) << CodesText(u.Codes());
  ASSERT_EQ(guards_.size(), 1u);
  EXPECT_EQ(guards_[0], "N: ((N < -32768) OR (N > 32767))");
}

TEST_F(SemanticDataChange, UpdateAndDeleteKindsAndErrors) {
  struct Case {
    const char* sql;
    int32_t kind;
    Codes codes;
  } cases[] = {
      {"UPDATE t SET a = 1", 7, {}},
      {"UPDATE t SET a = 1 WHERE b = 2", 6, {}},
      {"UPDATE t SET a = 1, b = 2, a = 3", 7, {-12268}},
      {"UPDATE t SET a = b + 1 WHERE c = 'x'", 6, {}},
      {"UPDATE t SET nosuch = 1", 7, {-12202}},
      {"UPDATE w SET d = DEFAULT", 7, {}},
      {"DELETE FROM t", 10, {}},
      {"DELETE FROM t WHERE a = 1", 9, {}},
      {"DELETE FROM t WHERE nosuch = 1", 9, {-12202}},
      {"DELETE FROM s", 10, {-12270}},
      {"UPDATE s SET a = 1", 7, {-12270}},
      {"DELETE FROM nope", 10, {-12200}},
      {"UPDATE t SET a = 1 WHERE CURRENT OF c1", 5, {}},
      {"UPDATE t SET a = 'x' WHERE CURRENT OF c1", 5, {-12216}},
      {"DELETE FROM t WHERE CURRENT OF c1", 8, {}},
  };
  for (const Case& k : cases) {
    Compiled c = Run(k.sql);
    EXPECT_EQ(c.Codes(), k.codes) << k.sql << ": " << CodesText(c.Codes());
    if (k.codes.empty()) {
      EXPECT_EQ(c.kind, k.kind) << k.sql;
    }
    EXPECT_TRUE(c.analysed) << k.sql;
    EXPECT_EQ(c.depth_after, 0) << k.sql;
  }
  Run("UPDATE w SET d = DEFAULT");
  EXPECT_EQ(assignments_, (std::vector<std::string>{"D='dflt'"}));
  EXPECT_EQ(Run("DELETE FROM s").TextOf(-12270),
            "I\tADAM\xffM\tDELETE\xff"
            "A\tS");
  EXPECT_EQ(Run("UPDATE s SET a = 1").TextOf(-12270),
            "I\tADAM\xffM\tUPDATE\xff"
            "A\tS");
}

TEST_F(SemanticDataChange, Load) {
  EXPECT_TRUE(Run("START LOAD FOR t").conditions.empty());
  Compiled missing = Run("COMMIT LOAD FOR nope");
  ASSERT_EQ(missing.Codes(), Codes{-12200});
  EXPECT_EQ(missing.TextOf(-12200), "A\tNOPE");
  Compiled denied = Run("ROLLBACK LOAD FOR s");
  ASSERT_EQ(denied.Codes(), Codes{-12270});
  EXPECT_EQ(denied.TextOf(-12270),
            "I\tADAM\xffM\tLOAD\xff"
            "A\tS");
  // Compile mode 9 (a routine's statement compiled into its program)
  // refuses an absent table as well: no program can be built over it.
  Compiled nine = Run("START LOAD FOR nope", 9);
  ASSERT_EQ(nine.Codes(), Codes{-12200});
  EXPECT_EQ(nine.TextOf(-12200), "A\tNOPE");
}

// PostgreSQL 15's outcome of the same statements over the same tables and
// privileges (tests/data/data_change_pg15.txt, written by
// tests/scripts/data_change_pg15.sh): "ok", or the SQLSTATE our first code
// stands for.
TEST_F(SemanticDataChange, OutcomesAgreeWithPostgreSql) {
  static const std::map<int32_t, std::string> states = {
      {-12200, "42P01"}, {-12202, "42703"}, {-12232, "42703"}, {-12233, "42601"},
      {-12234, "42804"}, {-12216, "42804"}, {-12267, "42701"}, {-12268, "42601"},
      {-12270, "42501"}, {-12258, "55000"}, {-12261, "0A000"}, {-12238, "0A000"}};
  MakeTargetViews();
  // Store assignment of SQL-92: a number does not go into a character
  // column (PostgreSQL casts it).
  static const std::map<std::string, int32_t> by_design = {
      {"INSERT INTO t (c) SELECT a FROM t", -12234}, {"UPDATE t SET c = a", -12216}};
  std::ifstream in(std::string(HARBOUND_TEST_DATA) + "/data_change_pg15.txt");
  std::string line;
  int32_t cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string sql = line.substr(0, tab);
    std::string pg = line.substr(tab + 1);
    ++cases;
    Compiled c = Run(sql);
    auto design = by_design.find(sql);
    if (design != by_design.end()) {
      EXPECT_EQ(pg, "ok") << sql;
      EXPECT_EQ(c.Codes(), Codes{design->second}) << sql;
      continue;
    }
    std::string ours = "ok";
    if (!c.conditions.empty()) {
      auto it = states.find(c.conditions[0].code);
      ours = it == states.end() ? "ours " + std::to_string(c.conditions[0].code) : it->second;
    }
    EXPECT_EQ(ours, pg) << sql << ": " << CodesText(c.Codes());
  }
  EXPECT_GE(cases, 30);
}

// W's check conditions, as the dictionary gives them one by one (the
// check behind the previous one, 0 for the first), and their stored trees;
// every other look-up is the dictionary's own.
SqlDictionaryServices g_real;
std::map<int32_t, std::string> g_check_images;  // stored tree by check id
std::vector<std::string>* g_checks = nullptr;

int32_t CheckOfW(int32_t session, int32_t table, int32_t domain, int32_t* value) {
  if (table != 5010) return g_real.pair_value(session, table, domain, value);
  auto it = g_check_images.upper_bound(*value);
  if (it == g_check_images.end()) return 1;
  *value = it->first;
  return 0;
}

int32_t CheckInfo(int32_t session, int32_t id, int32_t item, int32_t* total) {
  auto it = g_check_images.find(id);
  if (it == g_check_images.end()) return g_real.source_info(session, id, item, total);
  *total = static_cast<int32_t>(it->second.size());
  return 0;
}

int32_t CheckRead(int32_t session, int32_t id, int32_t item, uint8_t* buffer, int32_t capacity,
                  int32_t* length) {
  auto it = g_check_images.find(id);
  if (it == g_check_images.end()) {
    return g_real.source_read(session, id, item, buffer, capacity, length);
  }
  int32_t n = std::min(capacity, static_cast<int32_t>(it->second.size()));
  std::memcpy(buffer, it->second.data(), static_cast<size_t>(n));
  *length = n;
  return 0;
}

void RecordChecks(SqlCompileCtx* ctx, int32_t root) {
  int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
  int32_t kind = WsWord(ctx, top, STN_KIND);
  int32_t list = kind == 26   ? WsWord(ctx, top, INS_CHECKS)
                 : kind == 24 ? WsWord(ctx, top, UPD_CHECKS)
                              : 0;
  for (int32_t c = list; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t check = WsWord(ctx, c, CELL_VALUE);
    // Analysed: typed as a truth value, its columns bound to the target.
    std::string bound = WsWord(ctx, check, EXN_TYPE_CLASS) == kClassTruth ? "truth" : "untyped";
    g_checks->push_back(SqlPrintExpression(ctx, check) + " " + bound);
  }
}

TEST_F(SemanticDataChange, CheckConditionsAreAttachedAndAnalysed) {
  std::string printed;
  g_check_images[901] = ParsedTreeImage("SELECT k FROM w WHERE k > 0", true, &printed);
  g_check_images[902] = ParsedTreeImage("SELECT k FROM w WHERE n < k OR d IS NULL", true, &printed);
  SqlDictionaryServices none;
  g_real = SqlInstallDictionaryServices(&none);
  SqlDictionaryServices mine = g_real;
  mine.pair_value = CheckOfW;
  mine.source_info = CheckInfo;
  mine.source_read = CheckRead;
  SqlInstallDictionaryServices(&mine);
  std::vector<std::string> checks;
  g_checks = &checks;
  inspect = RecordChecks;
  Compiled c = Run("INSERT INTO w (k) VALUES (1)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(checks, (std::vector<std::string>{"(K > 0) truth", "((N < K) OR (D IS NULL)) truth"}));
  checks.clear();
  c = Run("UPDATE w SET n = 2 WHERE k = 1");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(checks.size(), 2u);
  // Another table has none.
  checks.clear();
  EXPECT_TRUE(Run("INSERT INTO t VALUES (1, 2, 'x')").conditions.empty());
  EXPECT_TRUE(checks.empty());
  // Through a view (and a view of it), W's checks, over W's columns
  // whether the view shows them or not, under their own names.
  SqlInstallDictionaryServices(&g_real);
  MakeView(5060, "WV", "SELECT k AS kk, n FROM w WHERE n > 0", {{"KK", 3, 10, 0}, {"N", 6, 5, 0}});
  MakeView(5061, "WVV", "SELECT kk AS k3 FROM wv", {{"K3", 3, 10, 0}});
  ASSERT_EQ(BegWork(), 0);
  for (int32_t view : {5060, 5061}) {
    for (int32_t privilege : {2, 4}) {
      Grant(view, privilege);
      GrantColumn(view, privilege, view == 5060 ? "KK" : "K3");
    }
  }
  ASSERT_EQ(EndWork(0), 0);
  SqlInstallDictionaryServices(&mine);
  for (const char* sql : {"INSERT INTO wv (kk) VALUES (1)", "UPDATE wv SET kk = 2 WHERE n = 1",
                          "INSERT INTO wvv VALUES (1)", "UPDATE wvv SET k3 = k3 + 1"}) {
    checks.clear();
    c = Run(sql);
    EXPECT_TRUE(c.conditions.empty()) << sql << ": " << CodesText(c.Codes());
    EXPECT_EQ(checks, (std::vector<std::string>{"(K > 0) truth", "((N < K) OR (D IS NULL)) truth"}))
        << sql;
    EXPECT_EQ(c.depth_after, 0) << sql;
  }
  // A damaged stored check (its root past its end) is the fetch's internal
  // error, nothing read outside it.
  g_check_images[903] = std::string(32, '\0');
  int32_t far = 1 << 20;
  std::memcpy(g_check_images[903].data() + 8, &far, 4);
  c = Run("INSERT INTO w (k) VALUES (1)");
  ASSERT_FALSE(c.conditions.empty());
  EXPECT_EQ(c.conditions.back().severity, 5);
  EXPECT_EQ(c.conditions.back().text, "N\tQST: qmfetchtree");
  SqlInstallDictionaryServices(&g_real);
  g_check_images.clear();
  g_checks = nullptr;
  inspect = RecordAssignments;
}

// W.N's domain (77) and its two checks, as the dictionary gives them; a
// check names the value VALUE.
int32_t DomainOfN(int32_t session, int32_t table, int32_t column_id, const char* name,
                  int32_t name_length, SqlDictColumn* out, uint8_t* default3,
                  int32_t* default_length) {
  int32_t status =
      g_real.columns(session, table, column_id, name, name_length, out, default3, default_length);
  if (status == 0 && table == 5010 && std::string(out->name) == "N") out->domain_id = 77;
  return status;
}

int32_t ChecksOfDomain(int32_t session, int32_t table, int32_t domain, int32_t* value) {
  if (table != 0 || domain != 77) return g_real.pair_value(session, table, domain, value);
  int32_t next = *value == 0 ? 911 : *value == 911 ? 912 : 0;
  if (next == 0) return 1;
  *value = next;
  return 0;
}

TEST_F(SemanticDataChange, DomainChecksGuardTheAssignment) {
  std::string printed;
  g_check_images[911] = ParsedTreeImage("SELECT k FROM w WHERE \"VALUE\" > 0", true, &printed);
  g_check_images[912] =
      ParsedTreeImage("SELECT k FROM w WHERE \"VALUE\" <> 5 OR \"VALUE\" IS NULL", true, &printed);
  SqlDictionaryServices none;
  g_real = SqlInstallDictionaryServices(&none);
  SqlDictionaryServices mine = g_real;
  mine.columns = DomainOfN;
  mine.pair_value = ChecksOfDomain;
  mine.source_info = CheckInfo;
  mine.source_read = CheckRead;
  SqlInstallDictionaryServices(&mine);
  Compiled c = Run("INSERT INTO w VALUES (1, 'x', 2)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  // The checks and the range read the column as the row stores it.
  EXPECT_EQ(guards_, (std::vector<std::string>{
                         "K: F23(W.K)",
                         "N: check (W.N > 0) truth | check ((W.N <> 5) OR (W.N IS NULL)) truth | "
                         "((W.N < -32768) OR (W.N > 32767))"}));
  c = Run("UPDATE w SET n = k + 1");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(guards_,
            (std::vector<std::string>{"N: check (N > 0) truth | check ((N <> 5) OR (N IS NULL)) "
                                      "truth | ((N < -32768) OR (N > 32767))"}));
  SqlInstallDictionaryServices(&g_real);
  g_check_images.clear();
}

// A view as the target of a change, its stored definition missing: the
// view merge's fetch ends the compilation as a missing object (status 1,
// the view in request word 2: compile it first; no crash, nothing made
// up).
TEST_F(SemanticDataChange, ViewTargetsWithoutDefinitionEndTheCompilation) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  DDInsObject(base_, pb, 5020, 7, "ADAM", 4, "VW", 2);
  ASSERT_EQ(pb[0], 0);
  DDInsTable(base_, pb, 5020, 2, 6, 8, true, 1);
  ASSERT_EQ(pb[0], 0);
  for (int32_t privilege : {1, 2, 3, 4}) Grant(5020, privilege);
  ASSERT_EQ(EndWork(0), 0);
  for (const char* sql : {"INSERT INTO vw VALUES (1)", "UPDATE vw SET a = 1", "DELETE FROM vw"}) {
    Compiled c = Run(sql);
    EXPECT_TRUE(c.conditions.empty()) << sql << ": " << CodesText(c.Codes());
    EXPECT_EQ(c.status, 1) << sql;
    EXPECT_EQ(c.version, 5020) << sql;
  }
  // LOAD takes base tables only.
  EXPECT_EQ(Run("START LOAD FOR vw").Codes(), Codes{-12260});
}

// The triggers of the changed table, collected for its event only.
std::vector<std::string>* g_triggers = nullptr;

TEST_F(SemanticDataChange, TriggersOfTheChangedTable) {
  ASSERT_EQ(BegWork(), 0);
  for (int32_t id : {6001, 6002, 6003}) {
    // Two on DELETE, one on INSERT.
    InsTrigger(id, 5010, id == 6003 ? 1 : 3, id == 6001 ? 1 : 3, id != 6002);
  }
  ASSERT_EQ(EndWork(0), 0);
  std::vector<std::string> triggers;
  g_triggers = &triggers;
  inspect = [](SqlCompileCtx* ctx, int32_t root) {
    for (int32_t c = WsWord(ctx, root, ROOT_TRIGGERS); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      int32_t t = WsWord(ctx, c, CELL_VALUE);
      g_triggers->push_back(std::to_string(WsWord(ctx, t, TRG_ID)) + " timing " +
                            std::to_string(WsWord(ctx, t, TRG_TIMING)) + " level " +
                            std::to_string(WsWord(ctx, t, TRG_LEVEL)) + " event " +
                            std::to_string(WsWord(ctx, t, TRG_EVENT)) + " table " +
                            std::to_string(WsWord(ctx, t, TRG_TABLE)));
    }
  };
  Compiled d = Run("DELETE FROM w WHERE k = 1");
  EXPECT_TRUE(d.conditions.empty()) << CodesText(d.Codes());
  EXPECT_EQ(triggers, (std::vector<std::string>{"6001 timing 1 level 1 event 3 table 5010",
                                                "6002 timing 3 level 0 event 3 table 5010"}));
  triggers.clear();
  Run("INSERT INTO w (k) VALUES (1)");
  EXPECT_EQ(triggers, (std::vector<std::string>{"6003 timing 3 level 1 event 1 table 5010"}));
  triggers.clear();
  Run("UPDATE w SET k = 2");
  EXPECT_TRUE(triggers.empty());
  // A query reading the table fires nothing.
  Run("SELECT k FROM w");
  EXPECT_TRUE(triggers.empty());
  // Nor does a table a data change only reads.
  Run("INSERT INTO t (a) SELECT k FROM w");
  EXPECT_TRUE(triggers.empty());
  inspect = RecordAssignments;
  g_triggers = nullptr;
}

// A trigger that keeps an old transition name reads the deleted rows: a
// DELETE of its table without WHERE is then kind 9 (the rows are read one
// by one), and its transition words point at the statement's old
// transition table (a statement trigger) or at the changed table (a row
// trigger). A trigger that keeps only a new name leaves the kind alone.
std::vector<std::string>* g_transitions = nullptr;

TEST_F(SemanticDataChange, TriggersReadingTheOldRows) {
  EXPECT_EQ(Run("DELETE FROM t").kind, 10);
  ASSERT_EQ(BegWork(), 0);
  InsTrigger(6101, 5001, 3, 3, false, "OLD_TABLE");
  InsTrigger(6102, 5001, 3, 3, true, "O");
  InsTrigger(6103, 5001, 3, 3, false, "OT");
  InsTrigger(6104, 5003, 3, 3, false, "", "N");
  InsTrigger(6105, 5003, 2, 3, false, "", "NT");
  ASSERT_EQ(EndWork(0), 0);
  std::vector<std::string> seen;
  g_transitions = &seen;
  inspect = [](SqlCompileCtx* ctx, int32_t) {
    const QueryBlockState& q = ctx->query;
    std::string line = "mark " + std::to_string(q.transition_mark);
    int32_t tables = 0;
    for (int32_t c = q.transition_tables; c != 0; c = WsWord(ctx, c, CELL_NEXT)) ++tables;
    line += " tables " + std::to_string(tables);
    g_transitions->push_back(line);
    for (int32_t c = q.triggers; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      int32_t t = WsWord(ctx, c, CELL_VALUE);
      auto word = [&](int32_t w) {
        int32_t ref = WsWord(ctx, t, w);
        if (ref == 0) return std::string("-");
        return WsWord(ctx, ref, TRF_TABLE_ID) == -1
                   ? "transition " + std::to_string(WsWord(ctx, ref, TRF_TRANSITION))
                   : "target";
      };
      g_transitions->push_back(std::to_string(WsWord(ctx, t, TRG_ID)) + " " + word(TRG_OLD_TABLE) +
                               "," + word(TRG_NEW_TABLE) + "," + word(TRG_OLD_ROW) + "," +
                               word(TRG_NEW_ROW));
    }
  };
  Compiled d = Run("DELETE FROM t");
  EXPECT_TRUE(d.conditions.empty()) << CodesText(d.Codes());
  EXPECT_EQ(d.kind, 9);
  // Both statement triggers share one old transition table.
  EXPECT_EQ(seen, (std::vector<std::string>{"mark 1 tables 1", "6101 transition 1,-,-,-",
                                            "6102 -,-,target,-", "6103 transition 1,-,-,-"}));
  seen.clear();
  Compiled r = Run("DELETE FROM r");
  EXPECT_EQ(r.kind, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"mark 0 tables 1", "6104 -,transition 2,-,-"}));
  seen.clear();
  Run("UPDATE r SET e = 1");
  EXPECT_EQ(seen, (std::vector<std::string>{"mark 0 tables 1", "6105 -,transition 2,-,-"}));
  inspect = RecordAssignments;
  g_transitions = nullptr;
}

// A change through a view changes the table the view reads, so that
// table's triggers for the event are the change's (through a view of a
// view too); a DELETE through a view of a table whose trigger reads the
// old rows is kind 9. A view that refuses the change collects none.
TEST_F(SemanticDataChange, TriggersOfTheTableAViewChanges) {
  MakeTargetViews();
  MakeView(5066, "TV", "SELECT a, b FROM t", {{"A", 3, 10, 0}, {"B", 3, 10, 0}});
  MakeView(5067, "TVV", "SELECT b FROM tv", {{"B", 3, 10, 0}});
  ASSERT_EQ(BegWork(), 0);
  for (int32_t view : {5066, 5067}) {
    for (int32_t privilege : {2, 3, 4}) Grant(view, privilege);
    for (int32_t privilege : {2, 4}) {
      GrantColumn(view, privilege, "B");
      if (view == 5066) GrantColumn(view, privilege, "A");
    }
  }
  InsTrigger(6201, 5001, 3, 3, true, "O");
  InsTrigger(6202, 5001, 1, 1, true);
  InsTrigger(6203, 5001, 2, 3, false);
  ASSERT_EQ(EndWork(0), 0);
  std::vector<std::string> seen;
  g_triggers = &seen;
  inspect = [](SqlCompileCtx* ctx, int32_t) {
    for (int32_t c = ctx->query.triggers; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      int32_t t = WsWord(ctx, c, CELL_VALUE);
      int32_t row = WsWord(ctx, t, TRG_OLD_ROW);
      g_triggers->push_back(std::to_string(WsWord(ctx, t, TRG_ID)) +
                            (row > 0
                                 ? " old row of " + std::to_string(WsWord(ctx, row, TRF_TABLE_ID))
                                 : std::string()));
    }
  };
  struct Case {
    const char* sql;
    int32_t kind;
    std::vector<std::string> triggers;
  } cases[] = {
      {"DELETE FROM tv", 9, {"6201 old row of 5001"}},
      {"DELETE FROM tvv WHERE b = 1", 9, {"6201 old row of 5001"}},
      {"INSERT INTO tv VALUES (1, 2)", 3, {"6202"}},
      {"INSERT INTO tvv VALUES (2)", 3, {"6202"}},
      {"UPDATE tv SET b = 2", 7, {"6203"}},
      {"UPDATE va SET a = 2", 6, {"6203"}},
  };
  for (const Case& k : cases) {
    seen.clear();
    Compiled c = Run(k.sql);
    EXPECT_TRUE(c.conditions.empty()) << k.sql << ": " << CodesText(c.Codes());
    EXPECT_EQ(c.kind, k.kind) << k.sql;
    EXPECT_EQ(seen, k.triggers) << k.sql;
  }
  seen.clear();
  EXPECT_EQ(Run("DELETE FROM vd").Codes(), Codes{-12258});
  EXPECT_TRUE(seen.empty());
  inspect = RecordAssignments;
  g_triggers = nullptr;
}

// Views as the target of a change. A view takes the change when its query
// is a SELECT block over one table (directly, or through views that take
// it) without DISTINCT, grouping or set functions; then a column it
// computes takes no value (-12261 in INSERT, -12238 in UPDATE), the others
// do. Other views refuse every change (-12258 with the statement's name).
TEST_F(SemanticDataChange, ViewTargets) {
  MakeTargetViews();
  struct Case {
    const char* sql;
    Codes codes;
    const char* text;  // the first condition's parameters
  } cases[] = {
      {"INSERT INTO va (a) VALUES (1)", {}, ""},
      {"INSERT INTO va (a, x) VALUES (1, 2)", {-12261}, "E\tX"},
      {"INSERT INTO va VALUES (1, 2)", {-12261}, "E\tX"},
      {"INSERT INTO va (a) SELECT a FROM s", {}, ""},
      {"INSERT INTO va SELECT a, d FROM s", {-12261}, "E\tX"},
      {"UPDATE va SET x = 1 WHERE CURRENT OF c1", {-12238}, "E\tX"},
      {"DELETE FROM vg WHERE CURRENT OF c1", {-12258}, "N\tDELETE"},
      {"UPDATE va SET a = 1 WHERE a = 2", {}, ""},
      {"UPDATE va SET x = 1", {-12238}, "E\tX"},
      {"UPDATE va SET a = 2, x = 1", {-12238}, "E\tX"},
      {"DELETE FROM va", {}, ""},
      {"DELETE FROM vd", {-12258}, "N\tDELETE"},
      {"UPDATE vd SET a = 1", {-12258}, "N\tUPDATE"},
      {"INSERT INTO vd (a) VALUES (1)", {-12258}, "N\tINSERT"},
      {"DELETE FROM vg WHERE a = 1", {-12258}, "N\tDELETE"},
      {"UPDATE vg SET a = 1", {-12258}, "N\tUPDATE"},
      {"INSERT INTO vu VALUES (1)", {-12258}, "N\tINSERT"},
      {"DELETE FROM vu", {-12258}, "N\tDELETE"},
      {"UPDATE vj SET a = 1", {-12258}, "N\tUPDATE"},
      // Views of views.
      {"INSERT INTO vv (a) VALUES (1)", {}, ""},
      {"INSERT INTO vv (x, a) VALUES (1, 2)", {-12261}, "E\tX"},
      {"UPDATE vv SET x = 1", {-12238}, "E\tX"},
      {"UPDATE vv SET a = 1", {}, ""},
      {"DELETE FROM vv WHERE a = 3", {}, ""},
      {"DELETE FROM vvu", {-12258}, "N\tDELETE"},
      {"INSERT INTO vvd VALUES (1, 2)", {-12258}, "N\tINSERT"},
  };
  for (const Case& k : cases) {
    Compiled c = Run(k.sql);
    EXPECT_EQ(c.Codes(), k.codes) << k.sql << ": " << CodesText(c.Codes());
    EXPECT_EQ(c.depth_after, 0) << k.sql;
    if (!k.codes.empty() && !c.conditions.empty()) {
      EXPECT_EQ(c.conditions[0].text, k.text) << k.sql;
    }
  }
}

// A change through a view changes its table's columns: their guards (NOT
// NULL, the SMALLINT range) hold whatever the view's column rows say, and
// an INSERT gives the table's columns the view leaves out (or the INSERT
// does) the table's defaults.
TEST_F(SemanticDataChange, ViewTargetsChangeTheTablesColumns) {
  MakeView(5062, "WD", "SELECT n AS nn, d FROM w", {{"NN", 3, 10, 0}, {"D", 5, 20, 0}});
  MakeView(5063, "WDD", "SELECT nn AS n3 FROM wd", {{"N3", 3, 10, 0}});
  ASSERT_EQ(BegWork(), 0);
  for (int32_t view : {5062, 5063}) {
    for (int32_t privilege : {2, 4}) {
      Grant(view, privilege);
      for (const char* column : {"NN", "D", "N3"}) GrantColumn(view, privilege, column);
    }
  }
  ASSERT_EQ(EndWork(0), 0);
  Compiled c = Run("INSERT INTO wd (nn) VALUES (7)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(assignments_, (std::vector<std::string>{"NN=7", "K=NULL", "D='dflt'"}));
  EXPECT_EQ(guards_,
            (std::vector<std::string>{"NN: ((N < -32768) OR (N > 32767))", "K: F23(W.K)"}));
  c = Run("INSERT INTO wd VALUES (1, 'x')");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(assignments_, (std::vector<std::string>{"NN=1", "D='x'", "K=NULL"}));
  c = Run("INSERT INTO wdd VALUES (2)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(assignments_, (std::vector<std::string>{"N3=2", "K=NULL", "D='dflt'"}));
  EXPECT_EQ(guards_,
            (std::vector<std::string>{"N3: ((N < -32768) OR (N > 32767))", "K: F23(W.K)"}));
  c = Run("UPDATE wdd SET n3 = 40000");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(guards_, (std::vector<std::string>{"N3: ((N < -32768) OR (N > 32767))"}));
}

// Each bound table reference of the statement, in binding order: its
// exposed name, ":" and its query-only mark.
std::vector<std::string> QueryOnlyMarks(SqlCompileCtx* ctx) {
  std::vector<std::string> marks;
  for (int32_t c = ctx->query.table_refs; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t ref = WsWord(ctx, c, CELL_VALUE);
    marks.push_back(std::string(qqwsadr(ctx, WsWord(ctx, ref, TRF_EXPOSED))) + ":" +
                    std::to_string(WsWord(ctx, ref, TRF_QUERY_ONLY)));
  }
  return marks;
}

// Every reference is built query-only; a change's target, and through a
// view the references down to the table it changes, are not.
TEST_F(SemanticDataChange, TheChangedTableLosesItsQueryOnlyMark) {
  MakeTargetViews();
  using Marks = std::vector<std::string>;
  struct Case {
    const char* sql;
    Marks marks;
  } cases[] = {
      {"SELECT * FROM t, s x", {"T:1", "X:1"}},
      {"INSERT INTO t (a) SELECT a FROM t x WHERE x.b > 1", {"T:0", "X:1"}},
      {"INSERT INTO t (a) VALUES ((SELECT MAX(d) FROM s))", {"T:0", "S:1"}},
      {"UPDATE t SET a = (SELECT MAX(d) FROM s) WHERE b IN (SELECT a FROM t u)",
       {"T:0", "S:1", "U:1"}},
      {"DELETE FROM t WHERE EXISTS (SELECT * FROM s WHERE s.a = t.a)", {"T:0", "S:1"}},
      {"DELETE FROM t WHERE CURRENT OF c1", {"T:0"}},
      {"UPDATE q SET h = i WHERE CURRENT OF c1", {"Q:0"}},
      // Through a view (and a view of a view) the table it reads is the
      // changed one; the same view read in a subquery is only read. The
      // view a view reads was merged into its query when it was made: it
      // stands in no FROM list the change goes down, and keeps its mark.
      {"UPDATE va SET a = 1 WHERE a IN (SELECT a FROM va z)", {"VA:0", "T:0", "Z:1", "T:1"}},
      {"DELETE FROM vv WHERE a = 3", {"VV:0", "VA:1", "T:0"}},
      {"INSERT INTO vv (a) VALUES (1)", {"VV:0", "VA:1", "T:0"}},
      // A view kept a view reference under a searched change (its
      // condition holds a subquery): its query runs first, over the table
      // the change reaches.
      {"DELETE FROM va WHERE a IN (SELECT a FROM s)", {"VA:0", "T:0", "S:1"}},
      {"UPDATE va SET a = 1 WHERE EXISTS (SELECT * FROM va z WHERE z.a > va.a)",
       {"VA:0", "T:0", "Z:1", "T:1"}},
      // A view that takes no change: the target is marked all the same,
      // the tables it reads are not changed.
      {"DELETE FROM vd", {"VD:0", "T:1"}},
  };
  for (const Case& k : cases) {
    Marks marks;
    inspect = [&](SqlCompileCtx* ctx, int32_t) { marks = QueryOnlyMarks(ctx); };
    Run(k.sql);
    EXPECT_EQ(marks, k.marks) << k.sql;
  }
}

// A NOT NULL test reads the column reference its table reference keeps
// for that column: one list cell a column up to the highest tested, made
// at the first test, shared by every test of the column.
TEST_F(SemanticDataChange, NotNullTestsReadTheReferenceTheirTableKeeps) {
  MakeViewOfW();
  // WN: A INTEGER, B INTEGER NOT NULL, C CHAR(5) NOT NULL.
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  DDInsObject(base_, pb, 5013, 6, "ADAM", 4, "WN", 2);
  ASSERT_EQ(pb[0], 0);
  DDInsTable(base_, pb, 5013, 1, 6, 8, true, 1);
  InsColumns(pb, 5013, {{"A", 3, 10, 0}, {"B", 3, 10, 0, false}, {"C", 1, 5, 0, false}});
  ASSERT_EQ(pb[0], 0);
  for (int32_t privilege : {1, 2, 4}) Grant(5013, privilege);
  for (int32_t privilege : {2, 4}) {
    for (const char* column : {"A", "B", "C"}) GrantColumn(5013, privilege, column);
  }
  ASSERT_EQ(EndWork(0), 0);
  struct Case {
    const char* sql;
    const char* table;          // the exposed name of the reference that keeps them
    std::vector<int32_t> kept;  // 1 for each column with a kept reference
  } cases[] = {
      {"INSERT INTO w VALUES (1, 'x', 2)", "W", {1}},
      {"INSERT INTO w (d) VALUES ('y')", "W", {1}},
      {"UPDATE w SET k = 3, n = 4", "W", {1}},
      {"UPDATE w SET k = 3, k = 4", "W", {1}},
      {"UPDATE w SET n = 4", "W", {}},
      {"INSERT INTO t VALUES (1, 2, 'x')", "T", {}},
      {"INSERT INTO wn VALUES (1, 2, 'x')", "WN", {0, 1, 1}},
      {"UPDATE wn SET b = 3", "WN", {0, 1}},
      {"UPDATE wn SET c = 'y', a = 2, b = 3, c = 'z'", "WN", {0, 1, 1}},
      // Through a view, the table's reference in the view's query.
      {"INSERT INTO wd (nn) VALUES (7)", "W", {1}},
  };
  for (const Case& k : cases) {
    std::vector<int32_t> kept;
    int32_t count = -1;
    int32_t tests = 0;
    int32_t unshared = 0;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      int32_t ref = 0;
      for (int32_t c = ctx->query.table_refs; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
        int32_t r = WsWord(ctx, c, CELL_VALUE);
        if (std::string(qqwsadr(ctx, WsWord(ctx, r, TRF_EXPOSED))) == k.table) ref = r;
      }
      if (ref == 0) return;
      count = WsWord(ctx, ref, TRF_NULL_TEST_COUNT);
      std::vector<int32_t> cells;
      for (int32_t c = WsWord(ctx, ref, TRF_NULL_TESTS); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
        cells.push_back(WsWord(ctx, c, CELL_VALUE));
        kept.push_back(cells.back() != 0 ? 1 : 0);
      }
      // Every NOT NULL test reads the kept reference of its column.
      int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
      int32_t list = WsWord(ctx, top, STN_KIND) == 26 ? WsWord(ctx, top, INS_ASSIGNMENTS)
                                                      : WsWord(ctx, top, UPD_SET);
      for (int32_t c = list; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
        int32_t test = WsWord(ctx, WsWord(ctx, c, CELL_VALUE), ASG_NULL_TEST);
        if (test == 0) continue;
        ++tests;
        int32_t column = WsWord(ctx, test, EXN_OPERAND1);
        size_t at = static_cast<size_t>(WsWord(ctx, column, EXN_COLUMN_ID) - 1);
        if (WsWord(ctx, column, EXN_TABLE_REF) != ref || at >= cells.size() ||
            cells[at] != column) {
          ++unshared;
        }
      }
    };
    Compiled c = Run(k.sql);
    EXPECT_TRUE(c.conditions.empty() || c.Has(-12268)) << k.sql << ": " << CodesText(c.Codes());
    EXPECT_EQ(count, 3) << k.sql;
    EXPECT_EQ(kept, k.kept) << k.sql;
    EXPECT_EQ(unshared, 0) << k.sql;
    EXPECT_EQ(tests > 0, !k.kept.empty()) << k.sql;
  }
}

// A view keeps its table's reference as it was when the view was made: a
// column the table gained since is no column of that reference, yet an
// INSERT through the view gives it its default (NULL) and, as it takes no
// NULL, the NOT NULL test, over a reference of its own (its number is past
// the count the reference keeps).
TEST_F(SemanticDataChange, ColumnsATableGainedAfterItsViewGetTheirDefaults) {
  MakeViewOfW();
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  DDColumnDef z;
  z.name = "Z";
  z.name_length = 1;
  z.number = 4;
  z.type = 3;
  z.length = 10;
  z.nullable = false;
  z.offset = 40;
  z.byte_length = 11;
  DDInsColumn(base_, pb, 5010, z, nullptr, 0);
  ASSERT_EQ(pb[0], 0);
  DDUpdTableInts(base_, pb, 5010, 8, 51, 51, 4);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(EndWork(0), 0);
  int32_t count = -1;
  std::vector<int32_t> kept;
  bool z_test_kept = true;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    RecordAssignments(ctx, root);
    int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
    for (int32_t c = WsWord(ctx, top, INS_ASSIGNMENTS); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      int32_t test = WsWord(ctx, WsWord(ctx, c, CELL_VALUE), ASG_NULL_TEST);
      if (test == 0) continue;
      int32_t column = WsWord(ctx, test, EXN_OPERAND1);
      if (SemColumnName(ctx, column) != "Z") continue;
      int32_t ref = WsWord(ctx, column, EXN_TABLE_REF);
      count = WsWord(ctx, ref, TRF_NULL_TEST_COUNT);
      z_test_kept = false;
      for (int32_t k = WsWord(ctx, ref, TRF_NULL_TESTS); k != 0; k = WsWord(ctx, k, CELL_NEXT)) {
        kept.push_back(WsWord(ctx, k, CELL_VALUE) != 0 ? 1 : 0);
        z_test_kept = z_test_kept || WsWord(ctx, k, CELL_VALUE) == column;
      }
    }
  };
  Compiled c = Run("INSERT INTO wd (nn) VALUES (7)");
  EXPECT_TRUE(c.conditions.empty()) << CodesText(c.Codes());
  EXPECT_EQ(assignments_, (std::vector<std::string>{"NN=7", "K=NULL", "D='dflt'", "Z=NULL"}));
  EXPECT_EQ(guards_, (std::vector<std::string>{"NN: ((N < -32768) OR (N > 32767))", "K: F23(W.K)",
                                               "Z: F23(W.Z)"}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(kept, (std::vector<int32_t>{1}));
  EXPECT_FALSE(z_test_kept);
  // The table itself knows the column.
  inspect = RecordAssignments;
  Run("INSERT INTO w (k) VALUES (7)");
  EXPECT_EQ(assignments_, (std::vector<std::string>{"K=7", "D='dflt'", "N=NULL", "Z=NULL"}));
}

// Many values and columns set many times: the codes, no crash.
TEST_F(SemanticDataChange, LargeStatements) {
  std::string values = "INSERT INTO t VALUES (1, 2, 'x'";
  for (int i = 3; i < 2000; ++i) values += ", " + std::to_string(i);
  values += ")";
  EXPECT_EQ(Run(values).Codes(), Codes{-12233});
  std::string set = "UPDATE t SET a = 1, b = 2, c = 'x'";
  for (int i = 0; i < 3; ++i) set += ", a = 1, b = 2, c = 'y'";
  EXPECT_EQ(Run(set).Codes(), Codes(9, -12268));
  // Through a chain of twelve views of views over T, each taking the
  // change, and through one view that computes a column.
  const std::vector<TestColumn> ab = {{"A", 3, 10, 0}, {"B", 3, 10, 0}};
  MakeView(5070, "VC0", "SELECT a, b FROM t WHERE a > 0", ab);
  for (int32_t i = 1; i < 12; ++i) {
    MakeView(5070 + i, "VC" + std::to_string(i),
             "SELECT a, b FROM vc" + std::to_string(i - 1) + " WHERE b < " + std::to_string(i), ab);
  }
  MakeView(5082, "VCX", "SELECT a, b * 2 AS b FROM vc11", ab);
  ASSERT_EQ(BegWork(), 0);
  for (int32_t view = 5070; view <= 5082; ++view) {
    for (int32_t privilege : {2, 3, 4}) Grant(view, privilege);
    for (int32_t privilege : {2, 4}) {
      GrantColumn(view, privilege, "A");
      GrantColumn(view, privilege, "B");
    }
  }
  ASSERT_EQ(EndWork(0), 0);
  values = "INSERT INTO vc11 VALUES (1, 2";
  for (int i = 3; i < 2000; ++i) values += ", " + std::to_string(i);
  values += ")";
  EXPECT_EQ(Run(values).Codes(), Codes{-12233});
  EXPECT_TRUE(Run("INSERT INTO vc11 VALUES (1, 2)").conditions.empty());
  set = "UPDATE vc11 SET a = 1, b = 2";
  for (int i = 0; i < 5; ++i) set += ", a = 1, b = 2";
  EXPECT_EQ(Run(set).Codes(), Codes(10, -12268));
  Compiled d = Run("DELETE FROM vc11 WHERE a = 1");
  EXPECT_TRUE(d.conditions.empty()) << CodesText(d.Codes());
  EXPECT_EQ(d.kind, 9);
  EXPECT_EQ(Run("UPDATE vcx SET a = 1, b = 2, b = 3").Codes(), (Codes{-12238, -12238, -12268}));
  EXPECT_EQ(Run("INSERT INTO vcx VALUES (1, 2)").Codes(), Codes{-12261});
}

}  // namespace

namespace {

// CREATE VIEW (compile mode 2: analysed, not run): the view's column names
// and the rules on them.
class SemanticViewDefinition : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
  }
};

TEST_F(SemanticViewDefinition, ColumnNamesAndRules) {
  struct Case {
    const char* sql;
    Codes codes;
  } cases[] = {
      {"CREATE VIEW v1 AS SELECT a, b FROM t", {}},
      {"CREATE VIEW v1 (x, y) AS SELECT a, b + 1 FROM t", {}},
      {"CREATE VIEW v1 AS SELECT a, b + 1 AS bb FROM t", {}},
      {"CREATE VIEW v1 (x, x) AS SELECT a, b FROM t", {-12269}},
      {"CREATE VIEW v1 AS SELECT a, b + 1 FROM t", {-12251}},
      {"CREATE VIEW v1 AS SELECT t.a, s.a FROM t, s", {-12252}},
      {"CREATE VIEW v1 (x) AS SELECT a, b FROM t", {-12253}},
      {"CREATE VIEW v1 (x, y, z) AS SELECT a, b FROM t", {-12253}},
      {"CREATE VIEW v1 AS SELECT a, b FROM t WITH CHECK OPTION", {}},
      {"CREATE VIEW v1 AS SELECT DISTINCT a FROM t WITH CHECK OPTION", {-12254}},
      {"CREATE VIEW v1 AS SELECT a FROM t GROUP BY a WITH CHECK OPTION", {-12254}},
      {"CREATE VIEW v1 AS SELECT t.a, d FROM t, s WITH CHECK OPTION", {-12254}},
      {"CREATE VIEW v1 AS SELECT a, b + 1 AS c FROM t WITH CHECK OPTION", {-12254}},
      {"CREATE VIEW v1 AS SELECT a FROM t UNION SELECT a FROM s", {}},
      {"CREATE VIEW v1 AS SELECT a FROM t UNION SELECT a FROM s WITH CHECK OPTION", {-12254}},
      {"CREATE VIEW v1 AS (SELECT a FROM t) UNION (SELECT a FROM s)", {}},
      {"CREATE VIEW v1 AS (SELECT a, b FROM t) WITH CHECK OPTION", {}},
  };
  for (const Case& k : cases) {
    Compiled c = Compile(k.sql, 2);  // analysed, not run
    EXPECT_EQ(c.Codes(), k.codes) << k.sql << ": " << CodesText(c.Codes());
    EXPECT_TRUE(c.analysed) << k.sql;
    EXPECT_EQ(c.depth_after, 0) << k.sql;
  }
}

// The names the view's columns get, and its updatability.
std::vector<std::string>* g_view_names = nullptr;
int32_t g_updatable = -1;

TEST_F(SemanticViewDefinition, NamesAndUpdatability) {
  std::vector<std::string> names;
  g_view_names = &names;
  inspect = [](SqlCompileCtx* ctx, int32_t root) {
    int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
    if (top <= 0 || WsWord(ctx, top, STN_KIND) != 3) return;
    g_updatable = WsWord(ctx, top, VDF_UPDATABLE);
    for (int32_t c = WsWord(ctx, top, VDF_NAMES); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
      int32_t text = WsWord(ctx, c, CELL_VALUE);
      g_view_names->push_back(std::string(qqwsadr(ctx, text) + 4, WsWord(ctx, text, 0)));
    }
  };
  Compile("CREATE VIEW v1 AS SELECT a, b + 1 AS bb FROM t", 2);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "BB"}));
  EXPECT_EQ(g_updatable, 0);
  names.clear();
  Compile("CREATE VIEW v1 (x, y) AS SELECT b, a FROM t WHERE c = 'z'", 2);
  EXPECT_EQ(names, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(g_updatable, 1);
  inspect = nullptr;
  g_view_names = nullptr;
}

}  // namespace
