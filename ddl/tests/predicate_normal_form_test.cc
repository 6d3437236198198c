// The predicate normal form: the cell pool's operations, the forms of AND
// and OR under both flags, the predicates and literals the emitters hand
// on, conditions that are not simple, and the limits of pending results
// and cells.
#include "ddl/predicate_normal_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/cell_pool.h"
#include "ddl/tests/ddl_fixture.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl_test::OnDefinition;
using ddl_test::Outcome;

TEST(CellPool, AllocationAndFreeing) {
  static QrtCellPool pool;
  qrcinit(&pool);
  std::vector<int32_t> taken;
  for (;;) {
    int32_t c = qrcalloc(&pool);
    if (c < 0) break;
    pool.cells[c].node = 1000 + c;
    taken.push_back(c);
  }
  // Every cell but the last is handed out, in order.
  ASSERT_EQ(taken.size(), static_cast<size_t>(kQrtCells - 1));
  EXPECT_EQ(taken.front(), 0);
  EXPECT_EQ(taken.back(), kQrtCells - 2);
  EXPECT_EQ(pool.in_use, kQrtCells - 1);
  // A freed cell lowers the search position and is handed out next.
  qrcfree1(&pool, 17);
  qrcfree1(&pool, 5);
  EXPECT_EQ(pool.in_use, kQrtCells - 3);
  EXPECT_EQ(qrcalloc(&pool), 5);
  pool.cells[5].node = 1;
  EXPECT_EQ(qrcalloc(&pool), 17);  // the next free cell: 399 follows it
  pool.cells[17].node = 1;
  EXPECT_EQ(qrcalloc(&pool), -1);  // only 399 is free
  qrcinit(&pool);
  EXPECT_EQ(pool.in_use, 0);
  EXPECT_EQ(qrcalloc(&pool), 0);
}

// A member list as text: "(a,b)" of nodes.
std::string Members(const QrtCellPool& pool, int32_t m) {
  std::string s = "(";
  for (; m >= 0; m = pool.cells[m].next_member) {
    if (s.size() > 1) s += ",";
    s += std::to_string(pool.cells[m].node);
  }
  return s + ")";
}
std::string Form(const QrtCellPool& pool, int32_t head) {
  std::string s;
  for (int32_t l = head; l >= 0; l = pool.cells[l].next_list) s += Members(pool, l);
  return s;
}

int32_t Leaf(QrtCellPool* pool, int32_t node) {
  int32_t c = qrcalloc(pool);
  pool->cells[c].node = node;
  return c;
}

TEST(CellPool, AppendJoinCopyAndProduct) {
  static QrtCellPool pool;
  qrcinit(&pool);
  int32_t a = qrcappend(&pool, Leaf(&pool, 1), Leaf(&pool, 2));
  int32_t b = qrcappend(&pool, Leaf(&pool, 3), Leaf(&pool, 4));
  EXPECT_EQ(Form(pool, a), "(1)(2)");
  int32_t p = qrcross(&pool, a, b);
  EXPECT_EQ(Form(pool, p), "(1,3)(1,4)(2,3)(2,4)");
  EXPECT_EQ(pool.in_use, 8);  // the inputs were freed
  int32_t c = qrccopy(&pool, p);
  EXPECT_EQ(Form(pool, c), "(1,3)");
  int32_t j = qrcjoin(&pool, c, Leaf(&pool, 9));
  EXPECT_EQ(Members(pool, j), "(1,3,9)");
  qrcfree(&pool, p);
  qrcfree(&pool, j);
  EXPECT_EQ(pool.in_use, 0);
  // A product that does not fit the pool fails and gives its cells back.
  int32_t x = -1, y = -1;
  for (int32_t i = 0; i < 25; ++i) x = qrcappend(&pool, x, Leaf(&pool, 100 + i));
  for (int32_t i = 0; i < 25; ++i) y = qrcappend(&pool, y, Leaf(&pool, 200 + i));
  EXPECT_EQ(qrcross(&pool, x, y), -1);
  EXPECT_EQ(pool.in_use, 0);
}

// What the reducer and the domain emitter give for a condition written in
// a query's WHERE (held as written).
struct Reduced {
  Outcome run;
  int32_t result = -1;
  std::string form;                     // member lists of the predicates' kinds
  std::vector<std::string> predicates;  // position:op:negated:argument:length:value
};

int32_t Record(SqlCompileCtx*, void* arguments, const QrPredicate& p) {
  auto* out = static_cast<std::vector<std::string>*>(arguments);
  out->push_back(std::to_string(p.position) + ":" + std::to_string(p.op) + ":" +
                 std::to_string(p.negated) + ":" + std::to_string(p.argument) + ":" +
                 std::to_string(p.length) + ":" +
                 (p.length > 0 ? std::string(p.value, p.length) : std::string()));
  return 0;
}

Reduced Reduce(const std::string& condition, int32_t form) {
  Reduced out;
  out.run =
      OnDefinition("SELECT * FROM T WHERE " + condition, [&](SqlCompileCtx* ctx, int32_t top) {
        int32_t where = WsWord(ctx, WsWord(ctx, top, 3), 8);
        static QrtCellPool pool;
        int32_t head = -2;
        ctx->trav.depth = 5;
        out.result = qrcel2(ctx, &pool, &head, where, form);
        EXPECT_EQ(ctx->trav.depth, 5);
        if (out.result != 1) return;
        for (int32_t l = head; l >= 0; l = pool.cells[l].next_list) {
          out.form += "(";
          for (int32_t m = l; m >= 0; m = pool.cells[m].next_member) {
            if (m != l) out.form += ",";
            out.form += std::to_string(WsWord(ctx, pool.cells[m].node, EXN_KIND));
          }
          out.form += ")";
        }
        int32_t status = -7;
        qrdompred(ctx, &status, &out.predicates, &pool, head, Record);
        EXPECT_EQ(status, 0);
      });
  EXPECT_TRUE(out.run.parse.empty()) << condition;
  return out;
}

TEST(PredicateNormalForm, FormsOfAndAndOr) {
  Reduced r = Reduce("A = 1 OR A = 2", kFormDisjunctionOfConjunctions);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.form, "(10)(10)");
  EXPECT_EQ(r.predicates, (std::vector<std::string>{"8:10:0:0:1:1", "8:10:0:0:1:2"}));
  r = Reduce("A = 1 OR A = 2", kFormConjunctionOfDisjunctions);
  EXPECT_EQ(r.form, "(10,10)");
  EXPECT_EQ(r.predicates, (std::vector<std::string>{"8:10:0:0:1:1", "9:10:0:0:1:2"}));
  r = Reduce("(A = 1 OR A = 2) AND (B = 3 OR B = 4)", kFormDisjunctionOfConjunctions);
  EXPECT_EQ(r.predicates, (std::vector<std::string>{"8:10:0:0:1:1", "9:10:0:0:1:3", "8:10:0:0:1:1",
                                                    "9:10:0:0:1:4", "8:10:0:0:1:2", "9:10:0:0:1:3",
                                                    "8:10:0:0:1:2", "9:10:0:0:1:4"}));
  r = Reduce("(A = 1 OR A = 2) AND (B = 3 OR B = 4)", kFormConjunctionOfDisjunctions);
  EXPECT_EQ(r.form, "(10,10)(10,10)");
}

TEST(PredicateNormalForm, PredicatesAndLiterals) {
  struct Case {
    const char* condition;
    const char* predicate;
  } kCases[] = {
      {"1 < A", "8:13:0:0:1:1"},
      {"1 <= A", "8:15:0:0:1:1"},
      {"A = -(-5)", "8:10:0:0:1:5"},
      {"A = -5", "8:10:0:0:2:-5"},
      {"A = - - - 5", "8:10:0:0:2:-5"},
      {"A = 'x''y'", "8:10:0:0:3:x'y"},
      {"A = USER", "8:10:0:0:-2:"},
      {"A IS NULL", "8:10:0:0:-1:"},
      {"A IS NOT NULL", "8:11:0:0:-1:"},
      {"A LIKE 'a%'", "8:21:0:0:2:a%"},
      {"A NOT LIKE 'a_'", "8:21:1:0:2:a_"},
      {"A LIKE4 'a%'", "8:21:0:1:2:a%"},
      {"A >= 1.5", "8:15:0:0:3:1.5"},
  };
  for (const Case& c : kCases) {
    Reduced r = Reduce(c.condition, kFormDisjunctionOfConjunctions);
    ASSERT_EQ(r.result, 1) << c.condition;
    EXPECT_EQ(r.predicates, std::vector<std::string>{c.predicate}) << c.condition;
  }
  // A literal longer than 64 bytes is handed on whole.
  Reduced r = Reduce("A = '" + std::string(70, 'z') + "'", 2);
  EXPECT_EQ(r.predicates, std::vector<std::string>{"8:10:0:0:70:" + std::string(70, 'z')});
}

TEST(PredicateNormalForm, ConditionsThatAreNotSimple) {
  for (const char* c :
       {"A = B", "1 = 2", "-A > 0", "A + 1 > 0", "UPPER(A) = 'x'", "A = ANY (SELECT A FROM T)",
        "EXISTS (SELECT * FROM T)", "CASE WHEN A = 1 THEN 1 ELSE 0 END = 1", "USER = 'x'",
        "'x' LIKE A", "A = 1 AND (B = C OR A = 2)",
        // A LIKE is kept as its pattern's text and flags: a pattern that is
        // no literal, or an escape character, has no place in the row; a
        // comparison without a column has no column to test.
        "A LIKE B", "A LIKE 'a' || 'b'", "A LIKE UPPER('a')", "A LIKE 'a!%' ESCAPE '!'",
        "-USER = 1", "A = 1 OR 'x' > -USER",
        // A comparison with a written NULL is unknown, no null test.
        "A = NULL", "A <> NULL", "A = 1 OR A > NULL"}) {
    Reduced r = Reduce(c, kFormDisjunctionOfConjunctions);
    EXPECT_EQ(r.result, 0) << c;
    EXPECT_TRUE(r.run.conditions.empty()) << c;
  }
}

// 21 predicates joined by AND nested to the right leave 20 pending when the
// 21st comes: not simple; nested to the left they are reduced.
TEST(PredicateNormalForm, PendingResultsAndCells) {
  std::string left = "A = 0";
  std::string right = "A = 20";
  for (int i = 1; i <= 20; ++i) left += " AND A = " + std::to_string(i);
  for (int i = 19; i >= 0; --i) right = "A = " + std::to_string(i) + " AND (" + right + ")";
  EXPECT_EQ(Reduce(left, 2).result, 1);
  EXPECT_EQ(Reduce(right, 2).result, 0);
  std::string twenty = "A = 1";
  for (int i = 2; i <= 20; ++i) twenty = "A = " + std::to_string(i) + " AND (" + twenty + ")";
  EXPECT_EQ(Reduce(twenty, 2).result, 1);
  // A product past the cells in use: 2^7 lists of 7 members.
  std::string product = "(A = 0 OR A = 1)";
  for (int i = 1; i < 7; ++i) product += " AND (A = 0 OR A = 1)";
  EXPECT_EQ(Reduce(product, 2).result, 0);
  std::string small = "(A = 0 OR A = 1)";
  for (int i = 1; i < 4; ++i) small += " AND (A = 0 OR A = 1)";
  EXPECT_EQ(Reduce(small, 2).result, 1);
}

TEST(PredicateNormalForm, WorkStack) {
  Outcome run = OnDefinition("SELECT * FROM T", [](SqlCompileCtx* ctx, int32_t) {
    ctx->qrt_count = 0;
    qrspush(ctx, 7);
    qrspush(ctx, 8);
    EXPECT_EQ(qrspop(ctx), 8);
    EXPECT_EQ(qrspop(ctx), 7);
    qrspop(ctx);
  });
  EXPECT_TRUE(run.left);
  EXPECT_EQ(run.Texts(), "-19243:N\tQRT: qrspop;");
}

// The domain emitter stops at a positive status and takes a negative one
// as fatal; the view emitter stops at any status.
int32_t Refuse(SqlCompileCtx*, void* arguments, const QrPredicate&) {
  return *static_cast<int32_t*>(arguments);
}

TEST(PredicateNormalForm, EmitterStatuses) {
  for (int32_t answer : {5, -19089}) {
    for (bool view : {false, true}) {
      int32_t status = 0;
      Outcome run = OnDefinition("SELECT * FROM T WHERE A = 1 OR A = 2",
                                 [&](SqlCompileCtx* ctx, int32_t top) {
                                   int32_t where = WsWord(ctx, WsWord(ctx, top, 3), 8);
                                   static QrtCellPool pool;
                                   int32_t head = -1;
                                   ASSERT_EQ(qrcel2(ctx, &pool, &head, where, 2), 1);
                                   int32_t a = answer;
                                   if (view) {
                                     qrvwpred(ctx, &status, &a, &pool, head, Refuse);
                                   } else {
                                     qrdompred(ctx, &status, &a, &pool, head, Refuse);
                                   }
                                 });
      EXPECT_EQ(status, answer);
      EXPECT_EQ(run.left, answer < 0 && !view) << answer << " " << view;
    }
  }
}

}  // namespace
