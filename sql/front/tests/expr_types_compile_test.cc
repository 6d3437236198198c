// Expression typing inside whole compilations: statements compiled in mode
// 5 (stop after analysis) over tables in the dictionary, the semantic walk
// handing every expression to the type checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sql/front/analysis/expr_types.h"
#include "sql/front/tests/semantic_fixture.h"
#include "sql/front/tests/sql_grammar_support.h"

namespace {

// Holds what the inspect hook read during one compilation: the first select item's code, length
// and scale, its class and domain, the kind of its left operand, and one Host per marker in the
// order of ctx->parameter_list. cls and left_kind start at -1, so a test can tell a value the hook
// never wrote from a 0 it read.
struct Seen {
  int32_t code = 0, length = 0, scale = 0, cls = -1;
  int32_t left_kind = -1;
  int32_t domain = 0;
  // One marker's three type words and its EXN_NULLABLE word; the type words stay 0 when the marker
  // has no type record.
  struct Host {
    int32_t code, length, scale, nullable;
  };
  std::vector<Host> hosts;
};

// The inspect lambda captures nothing, so it reaches the Seen of the compilation in progress
// through this pointer. Run points it at a local only while Compile runs, and the hook does
// nothing while it is null.
Seen* g_seen = nullptr;

class ExprTypesCompile : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    // A fatal failure in the base setup leaves no dictionary to add tables to, so the rest of the
    // setup is skipped.
    if (HasFatalFailure()) return;
    MakeFixtureTables();
    // Dictionary types: 2 NUMERIC, 5 VARCHAR, 12 DATE, 14 TIMESTAMP, 18
    // INTERVAL HOUR.
    MakeTable(5006, "TY",
              {{"PRICE", 2, 10, 2},
               {"N30", 2, 30, 0},
               {"N2019", 2, 20, 19},
               {"N3010", 2, 30, 10},
               {"N402", 2, 40, 2},
               {"V6000", 5, 6000, 0},
               {"D", 12, 8, 0},
               {"TS3", 14, 17, 3},
               {"H", 18, 2, 0}});
    // Runs inside the compilation with its context and tree root. Markers are recorded before any
    // shape check, so they are captured for any statement; the select item is read only from the
    // tree shape checked below.
    inspect = [](SqlCompileCtx* ctx, int32_t root) {
      if (g_seen == nullptr) return;
      // Each cell of the list holds one marker node. A marker left without a type record gives
      // zeros for its three type words, but its nullable word is read either way.
      for (int32_t c = ctx->parameter_list; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
        int32_t h = WsWord(ctx, c, CELL_VALUE);
        int32_t t = WsWord(ctx, h, EXN_TYPE);
        g_seen->hosts.push_back({t != 0 ? WsWord(ctx, t, 0) : 0, t != 0 ? WsWord(ctx, t, 1) : 0,
                                 t != 0 ? WsWord(ctx, t, 2) : 0, WsWord(ctx, h, EXN_NULLABLE)});
      }
      int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
      // Only a statement of kind 21 whose query is of kind 28 is read further; any other shape
      // keeps the defaults, code 0 and cls -1.
      if (top <= 0 || WsWord(ctx, top, STN_KIND) != 21) return;
      int32_t query = WsWord(ctx, top, QST_QUERY);
      if (query <= 0 || WsWord(ctx, query, STN_KIND) != 28) return;
      // Only the first cell of the select list is read, and only an item of form 2; the expression
      // typed is the first operand of the item's value node.
      int32_t item = WsWord(ctx, WsWord(ctx, query, QSP_SELECT), CELL_VALUE);
      if (WsWord(ctx, item, SLI_FORM) != 2) return;
      int32_t value = WsWord(ctx, WsWord(ctx, item, SLI_VALUE), EXN_OPERAND1);
      int32_t t = WsWord(ctx, value, EXN_TYPE);
      // A type record's words 0, 1 and 2 are code, length and scale. Without a record these three
      // stay 0, but class and domain are still read.
      if (t != 0) {
        g_seen->code = WsWord(ctx, t, 0);
        g_seen->length = WsWord(ctx, t, 1);
        g_seen->scale = WsWord(ctx, t, 2);
      }
      g_seen->cls = WsWord(ctx, value, EXN_TYPE_CLASS);
      g_seen->domain = WsWord(ctx, value, EXN_DOMAIN);
      int32_t left = WsWord(ctx, value, EXN_OPERAND1);
      // The left operand's kind is kept only for a kind-5 node that has a left operand. The
      // concatenation check below uses it to see that the character literal beside a national one
      // was wrapped in a cast.
      if (WsWord(ctx, value, EXN_KIND) == 5 && left > 0) {
        g_seen->left_kind = WsWord(ctx, left, EXN_KIND);
      }
    };
  }

  // Compiles sql in mode 5 unless told otherwise and returns what the hook saw. The Compiled
  // result goes into the caller's object, so one object can serve many runs, each run replacing
  // its contents.
  Seen Run(const std::string& sql, Compiled* compiled, int32_t mode = 5) {
    Seen seen;
    g_seen = &seen;
    *compiled = Compile(sql, mode);
    // Cleared before the local goes out of scope, so no later compilation writes through a
    // dangling pointer.
    g_seen = nullptr;
    return seen;
  }
};

// Each item is compiled in a SELECT over TY and must be accepted with the listed code, length and
// scale. For example, n3010 * n3010 multiplies NUMERIC(30,10) by itself: the scale is 10 + 10 = 20
// and the length is 45, not 60. AVG over NUMERIC(10,2) gives length 20 and scale 12.
TEST_F(ExprTypesCompile, TypesOfTheSelectList) {
  struct Case {
    const char* item;
    int32_t code, length, scale;
  };
  const Case cases[] = {
      {"1 + 1.5", 3, 3, 1},
      {"1 / 1", 1, 1, 0},
      {"n3010 * n3010", 3, 45, 20},
      {"CAST(1.5 AS VARCHAR(*))", 8, 4, -1},
      {"EXTRACT(SECOND FROM ts3)", 3, 5, 3},
      {"SUM(n402)", 3, 45, 2},
      {"AVG(price)", 3, 20, 12},
      {"'a' || N'b'", 34, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Compiled compiled;
    Seen s = Run(std::string("SELECT ") + c.item + " FROM ty", &compiled);
    EXPECT_TRUE(compiled.conditions.empty()) << CodesText(compiled.Codes());
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.scale, c.scale);
  }
  // Compiled once more on its own, to read the left operand's kind, which the case table does not
  // carry.
  Compiled compiled;
  EXPECT_EQ(Run("SELECT 'a' || N'b' FROM ty", &compiled).left_kind, kExprCast);
}

// Each statement must fail with exactly one code, and that condition must have severity 3. The
// last two run over the fixture table T rather than TY.
TEST_F(ExprTypesCompile, TypeErrors) {
  struct Case {
    const char* sql;
    int32_t code;
  };
  const Case cases[] = {
      {"SELECT n30 / n2019 FROM ty", -12266},
      {"SELECT v6000 || N'b' FROM ty", -12215},
      {"SELECT d + h FROM ty", -12216},
      {"SELECT EXTRACT(HOUR FROM d) FROM ty", -12278},
      {"SELECT CASE WHEN price > 1 THEN NULL ELSE NULL END FROM ty", -12275},
      {"SELECT a FROM t WHERE c = a", -12216},
      {"SELECT SUM(c) FROM t", -12214},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Compiled compiled;
    Run(c.sql, &compiled);
    EXPECT_EQ(compiled.Codes(), std::vector<int32_t>{c.code});
    // Asserted before conditions[0] is read, so a statement that was accepted stops the case
    // instead of indexing an empty vector.
    ASSERT_FALSE(compiled.conditions.empty());
    EXPECT_EQ(compiled.conditions[0].severity, 3);
  }
}

// The same Compiled is reused and each Run overwrites it. When two markers are concatenated, both
// become VARCHAR (code 8), but the left one is 5000 long and the right one 15000. Beside PRICE, a
// marker on the right is typed 45,2 and one on the left 43,2.
TEST_F(ExprTypesCompile, ParameterMarkers) {
  Compiled compiled;
  Run("SELECT a FROM t WHERE ? = ?", &compiled);
  EXPECT_EQ(compiled.Codes(), std::vector<int32_t>{-12262});
  Seen cat = Run("SELECT ? || ? FROM t", &compiled);
  ASSERT_EQ(cat.hosts.size(), 2u);
  EXPECT_EQ(cat.hosts[0].code, 8);
  EXPECT_EQ(cat.hosts[0].length, 5000);
  EXPECT_EQ(cat.hosts[1].length, 15000);
  Seen right = Run("SELECT price FROM ty WHERE price > ?", &compiled);
  ASSERT_EQ(right.hosts.size(), 1u);
  EXPECT_EQ(right.hosts[0].code, 3);
  EXPECT_EQ(right.hosts[0].length, 45);
  EXPECT_EQ(right.hosts[0].scale, 2);
  Seen left = Run("SELECT price FROM ty WHERE ? < price", &compiled);
  ASSERT_EQ(left.hosts.size(), 1u);
  EXPECT_EQ(left.hosts[0].length, 43);
  EXPECT_EQ(left.hosts[0].scale, 2);
  // The named host variable :h is recorded as not nullable and the ? marker as nullable, in the
  // order they are written.
  Seen named = Run("SELECT a FROM t WHERE a = :h OR b = ?", &compiled);
  EXPECT_TRUE(compiled.conditions.empty()) << CodesText(compiled.Codes());
  ASSERT_EQ(named.hosts.size(), 2u);
  EXPECT_EQ(named.hosts[0].nullable, 0);
  EXPECT_EQ(named.hosts[1].nullable, 1);
  // In mode 3 host variables are refused, so the same kind of marker gives -12263.
  Run("SELECT a FROM t WHERE a = ?", &compiled, 3);
  EXPECT_TRUE(compiled.Has(-12263)) << CodesText(compiled.Codes());
}

// A marker whose type nothing in the statement gives (no operand of
// another type beside it, no target column, no CAST, no position with a
// default) is -12262 on that marker, whichever road leaves it so, checked
// once the whole statement is analysed; a statement refused already adds
// no second message for it.
TEST_F(ExprTypesCompile, AMarkerNothingTypesIsTheUntypedOperandsError) {
  // Each case lists the codes expected, in order. An empty list means the statement must be
  // accepted, and two untyped markers give the code twice.
  const struct {
    const char* sql;
    std::vector<int32_t> codes;
  } cases[] = {
      {"SELECT ? FROM t", {-12262}},
      {"SELECT a, ? FROM t", {-12262}},
      {"SELECT ?, ? FROM t", {-12262, -12262}},
      {"SELECT DISTINCT ? FROM t", {-12262}},
      {"SELECT ? FROM t UNION SELECT a FROM t", {-12262}},
      {"SELECT (SELECT ? FROM s) FROM t", {-12262}},
      {"SELECT a FROM t WHERE a = (SELECT ? FROM s)", {-12262}},
      {"SELECT a FROM t WHERE EXISTS (SELECT ? FROM s)", {-12262}},
      {"SELECT a FROM t WHERE ? = ?", {-12262}},
      {"SELECT ? + ? FROM t", {-12262}},
      {"SELECT -? FROM t", {-12262}},
      {"SELECT a FROM t WHERE ? IS NULL", {-12262}},
      // The CASE's own error, alone.
      {"SELECT CASE WHEN a = 1 THEN ? ELSE ? END FROM t", {-12275}},
      {"SELECT zz, ? FROM t", {-12202}},
      // Typed by what stands beside them.
      {"SELECT a + ? FROM t", {}},
      {"SELECT ? || ? FROM t", {}},
      {"SELECT UPPER(?) FROM t", {}},
      {"SELECT CAST(? AS INT) FROM t", {}},
      {"SELECT CASE WHEN a = 1 THEN ? ELSE a END FROM t", {}},
      {"SELECT a FROM t WHERE a IN (?, ?)", {}},
      {"SELECT a FROM t WHERE ? BETWEEN a AND b", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Compiled compiled;
    Run(c.sql, &compiled);
    EXPECT_EQ(compiled.Codes(), c.codes) << CodesText(compiled.Codes());
    // Whatever codes come back, each must be an error of severity 3.
    for (const auto& condition : compiled.conditions) EXPECT_EQ(condition.severity, 3);
  }
}

// Each statement must give exactly the listed codes. The two HAVING cases with a nested block
// differ only in whose column SUM takes: D of the inner block, or A of the outer table T.
TEST_F(ExprTypesCompile, SetFunctionsAndGroupingChecks) {
  struct Case {
    const char* sql;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {"SELECT b FROM t GROUP BY b HAVING a > 1", {-12209}},
      {"SELECT a, COUNT(*) FROM t GROUP BY b", {-12205}},
      {"SELECT a FROM t WHERE SUM(b) > 1", {-12213}},
      {"SELECT SUM(DISTINCT a) + 1 FROM t", {-12217}},
      {"SELECT SUM(MAX(a)) FROM t", {-12210}},
      // A set function in a block nested in HAVING: over its own block's
      // columns it is misplaced, over the outer block's it is the outer's.
      {"SELECT b FROM t GROUP BY b HAVING EXISTS (SELECT * FROM s WHERE SUM(d) > 1)", {-12226}},
      {"SELECT b FROM t GROUP BY b HAVING EXISTS (SELECT * FROM s WHERE SUM(t.a) > 1)", {}},
      {"SELECT b, SUM(a) FROM t GROUP BY b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Compiled compiled;
    Run(c.sql, &compiled);
    EXPECT_EQ(compiled.Codes(), c.codes);
  }
  // The grouping error's text is "E", a tab, and the name of the offending column, here A.
  Compiled compiled;
  Run("SELECT b FROM t GROUP BY b HAVING a > 1", &compiled);
  ASSERT_FALSE(compiled.conditions.empty());
  EXPECT_EQ(compiled.conditions[0].text, "E\tA");
}

TEST_F(ExprTypesCompile, CastToADomain) {
  // A domain the dictionary holds: DECIMAL(9,2).
  ASSERT_EQ(BegWork(), 0);
  // The domain is made in its own unit of work: object 830, named D1 under ADAM, then its row
  // inserted into catalog table 23. Each call must return 0, or the test stops.
  ASSERT_EQ(InsObject(830, 2, "ADAM", "D1"), 0);
  const CatalogValue row[] = {
      {DOMAINS_DOMAIN_ID, 0, 830, nullptr},       {DOMAINS_DATA_TYPE, 1, 0, "DECIMAL"},
      {DOMAINS_NUMERIC_PRECISION, 0, 9, nullptr}, {DOMAINS_NUMERIC_SCALE, 0, 2, nullptr},
      {DOMAINS_CHARACTER_SET_ID, 0, 0, nullptr},  {DOMAINS_COLLATION_ID, 0, 136, nullptr}};
  ASSERT_EQ(InsertValues(23, row), 0);
  ASSERT_EQ(EndWork(0), 0);
  Compiled compiled;
  // A cast to the domain takes the domain's type, DECIMAL(9,2), read as code 3, length 9, scale 2,
  // and keeps the domain's id 830 on the node.
  Seen s = Run("SELECT CAST(a AS adam.d1) FROM t", &compiled);
  EXPECT_TRUE(compiled.conditions.empty()) << CodesText(compiled.Codes());
  EXPECT_EQ(s.code, 3);
  EXPECT_EQ(s.length, 9);
  EXPECT_EQ(s.scale, 2);
  EXPECT_EQ(s.domain, 830);
  // A domain name the dictionary lacks gives -12561, with the qualified name in capitals after "G"
  // and a tab.
  Run("SELECT CAST(a AS adam.nosuch) FROM t", &compiled);
  ASSERT_EQ(compiled.Codes(), std::vector<int32_t>{-12561});
  EXPECT_EQ(compiled.conditions[0].text, "G\tADAM.NOSUCH");
  // In mode 9, -12561 must not appear for the same statement. Only its absence is checked; other
  // codes may still come.
  Run("SELECT CAST(a AS adam.nosuch) FROM t", &compiled, 9);  // taken in mode 9
  EXPECT_FALSE(compiled.Has(-12561)) << CodesText(compiled.Codes());
}

// Random conditions of the grammar's generator, and the same with wrong
// column names and markers: only analysis codes of severity 3, and the walk
// back at its depth.
TEST_F(ExprTypesCompile, RandomConditionsGiveTheirCodes) {
  // A fixed seed makes the 300 conditions the same on every run, so a failure can be reproduced
  // from its traced statement.
  SqlConditionGenerator gen(32);
  const std::vector<int32_t> known = {-12202, -12204, -12215, -12216, -12262, -12273, -12275};
  for (int i = 0; i < 300; ++i) {
    std::string condition = gen.Condition(3);
    // In one third of the conditions every 'c' becomes 'z', letters inside keywords and literals
    // included. In another third every 'b' becomes '?', which makes markers. The rest are compiled
    // as generated.
    if (i % 3 == 1) {
      for (char& ch : condition) {
        if (ch == 'c') ch = 'z';
      }
    }
    if (i % 3 == 2) {
      for (char& ch : condition) {
        if (ch == 'b') ch = '?';
      }
    }
    std::string sql = "SELECT a FROM t WHERE " + condition;
    SCOPED_TRACE(sql);
    Compiled compiled;
    Run(sql, &compiled);
    // Even a refused statement must have been analysed, and it must leave the walk's depth at 0.
    EXPECT_TRUE(compiled.analysed);
    EXPECT_EQ(compiled.depth_after, 0);
    for (const SemCondition& c : compiled.conditions) {
      EXPECT_EQ(c.severity, 3) << c.code;
      // Each condition must be a severity-3 error from this list; any other code fails the case.
      EXPECT_NE(std::find(known.begin(), known.end(), c.code), known.end()) << c.code;
    }
  }
}

}  // namespace
