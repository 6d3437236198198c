// The expression kinds' table: every kind it holds goes through the tree copy
// and the printer with each operand word filled, and comes out printed as it
// went in with every operand copied; a kind it does not hold is refused.
#include "sql/front/expression_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "sql/front/compile_diag.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/parse/sql_tree_print.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/tests/sql_grammar_support.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/parse/tree_copy.h"

namespace {

// The nodes of one kind, made in the block of a parsed query "SELECT a FROM t"
// whose query block stands for a sub-query.
struct KindBench {
  SqlCompileCtx* ctx;
  int32_t source;
  int32_t query;
  int32_t at[2] = {1, 1};
  int32_t literals = 0;
  int32_t copy_block = 0;
  KindBench(SqlCompileCtx* c, int32_t root)
      : ctx(c), source(qqwscur(c)), query(WsWord(c, WsWord(c, root, STN_ROOT_TOP), QST_QUERY)) {}

  int32_t Literal() {
    const std::string text = std::to_string(++literals);
    return ExprLiteral(ctx, at, 1,
                       TreeCountedCopy(ctx, text.data(), static_cast<int32_t>(text.size())), 0);
  }
  int32_t Text(const char* text) {
    return TreeTextCopy(ctx, text, static_cast<int32_t>(std::strlen(text)));
  }
  // A record of the reference kind `ref` for an operand word; 0 for the
  // records only a walk of a statement makes (a bound table, a domain's pair).
  int32_t Operand(int32_t kind, int32_t ref) {
    switch (ref) {
      case kRefExpression:
        return Literal();
      case kRefExpressionList:
        if (kind == kExprCase) {  // its arms: a WHEN and an ELSE
          int32_t when = ExprOfKind(ctx, kExprWhen, at, Literal(), Literal());
          int32_t otherwise = ExprOfKind(ctx, kExprWhen, at, 0, Literal());
          return qqlcons(ctx, qqlcons(ctx, 0, otherwise), when);
        }
        return qqlcons(ctx, qqlcons(ctx, 0, Literal()), Literal());
      case kRefType: {
        const int32_t year[4] = {13, 0, 0, 0};
        return TreeRecord(ctx, 4, year);
      }
      case kRefQualifiedName:
        return QualifiedNameNode(ctx, at, NamePart(ctx, at, Text("n"), 0), 0);
      case kRefStatement:
        return query;
      case kRefCounted:
        return TreeCountedCopy(ctx, "7", 1);
      case kRefText:
        return Text("h");
      case kRefDoubles:
        return TreeDoubleRecord(ctx);
      case kRefRecord15: {
        const int32_t thirteen[13] = {};
        return TreeRecord15(ctx, thirteen);
      }
      default:
        return 0;
    }
  }
  // A node of `kind` with every operand word of the table filled.
  int32_t Node(int32_t kind) {
    int32_t node = ExprGeneric(ctx, at, 0, 0);
    WsWord(ctx, node, EXN_KIND) = kind;
    if (const ExprKindInfo* k = ExprKindOf(kind)) {
      for (int32_t i = 0; i < k->operand_count; ++i) {
        WsWord(ctx, node, k->operand[i].word) = Operand(kind, k->operand[i].kind);
      }
    }
    return node;
  }
  // The copy of `node` in a new block (current afterwards), or the error.
  int32_t Copy(int32_t node, int32_t* error) {
    int32_t result = 0;
    FakeKernel::conditions.clear();
    *error = 0;
    try {
      copy_block = qqwsnewblk(ctx);
      qqcrel(ctx, copy_block, source, kRefExpression, node, &result);
    } catch (const CompileJump&) {
      *error = FakeKernel::conditions.empty() ? 1 : FakeKernel::conditions.back().code;
    }
    return result;
  }
};

// Runs `f` on a KindBench in the context of a parsed query.
template <typename F>
void InParsedQuery(F f) {
  ParseOptions options;
  bool ran = false;
  options.inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    KindBench b(ctx, root);
    f(b);
    ran = true;
  };
  ParseSql("SELECT a FROM t", options);
  ASSERT_TRUE(ran);
}

// The printed expression operands of a node, in table order.
std::string PrintedOperands(SqlCompileCtx* ctx, const ExprKindInfo& k, int32_t node) {
  std::string out;
  for (int32_t j = 0; j < k.operand_count; ++j) {
    const int32_t value = WsWord(ctx, node, k.operand[j].word);
    if (k.operand[j].kind == kRefExpression && value != 0) {
      out += SqlPrintExpression(ctx, value) + ",";
    }
  }
  return out;
}

TEST(ExpressionKinds, EveryKindCopiesAndPrintsAsItWasBuilt) {
  int32_t count = 0;
  const ExprKindInfo* table = ExprKindTable(&count);
  ASSERT_GT(count, 80);
  for (int32_t i = 0; i < count; ++i) {
    const ExprKindInfo& k = table[i];
    SCOPED_TRACE(k.name);
    InParsedQuery([&](KindBench& b) {
      const int32_t node = b.Node(k.kind);
      const std::string printed = SqlPrintExpression(b.ctx, node);
      const std::string operands = PrintedOperands(b.ctx, k, node);
      int32_t error = 0;
      const int32_t copy = b.Copy(node, &error);
      ASSERT_EQ(error, 0);
      ASSERT_NE(copy, 0);
      EXPECT_EQ(WsWord(b.ctx, copy, EXN_KIND), k.kind);
      // Every operand of the copy is a copy of the original's.
      for (int32_t j = 0; j < k.operand_count; ++j) {
        EXPECT_EQ(WsWord(b.ctx, copy, k.operand[j].word) != 0,
                  k.operand[j].kind == kRefExpression || k.operand[j].kind == kRefStatement ||
                      k.operand[j].kind == kRefExpressionList ||
                      k.operand[j].kind == kRefQualifiedName || k.operand[j].kind == kRefType ||
                      k.operand[j].kind == kRefCounted || k.operand[j].kind == kRefText ||
                      k.operand[j].kind == kRefDoubles || k.operand[j].kind == kRefRecord15)
            << "word " << k.operand[j].word;
      }
      EXPECT_EQ(PrintedOperands(b.ctx, k, copy), operands);
      EXPECT_EQ(SqlPrintExpression(b.ctx, copy), printed);
    });
  }
}

TEST(ExpressionKinds, KindsOutsideTheTableAreRefusedByTheCopy) {
  std::set<int32_t> held;
  int32_t count = 0;
  const ExprKindInfo* table = ExprKindTable(&count);
  for (int32_t i = 0; i < count; ++i) held.insert(table[i].kind);
  for (int32_t kind : {-1, 45, 46, 47, 54, 60, 78, 79, 99, 101, 400}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(held.count(kind), 0u);
    EXPECT_EQ(ExprKindOf(kind), nullptr);
    EXPECT_STREQ(ExprKindName(kind), "?");
    InParsedQuery([&](KindBench& b) {
      int32_t error = 0;
      b.Copy(b.Node(kind), &error);
      EXPECT_EQ(error, -19207);
    });
  }
}

// The names the rest of the compiler and its tests rely on, and the
// families the code generator dispatches by.
TEST(ExpressionKinds, NamesFamiliesAndOperandsAgreeWithTheirUses) {
  struct Case {
    int32_t kind;
    const char* name;
    ExprFamily family;
    int32_t operands;
  };
  const Case cases[] = {
      {kExprAssign, "Assign", ExprFamily::kStore, 2},
      {kExprDivide, "Divide", ExprFamily::kArithmetic, 2},
      {kExprGe, "Ge", ExprFamily::kComparison, 2},
      {kExprMin, "Min", ExprFamily::kSetFunction, 1},
      {kExprLike, "Like", ExprFamily::kPredicate, 3},
      {kExprColumnRef, "ColumnRef", ExprFamily::kValue, 4},
      {kExprCast, "Cast", ExprFamily::kCast, 7},
      {kExprSoundex, "Soundex", ExprFamily::kCharFunction, 2},
      {kExprTail, "Tail", ExprFamily::kStringFunction, 4},
      {kExprDtan, "Dtan", ExprFamily::kNumericFunction, 2},
      {kExprOverlaps, "Overlaps", ExprFamily::kPredicate, 4},
      {kExprDefault, "Default", ExprFamily::kValue, 0},
      {kExprConversion, "Conversion", ExprFamily::kConversion, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExprKindInfo* k = ExprKindOf(c.kind);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->name, c.name);
    EXPECT_STREQ(ExprKindName(c.kind), c.name);
    EXPECT_TRUE(ExprKindIn(c.kind, c.family));
    EXPECT_EQ(k->operand_count, c.operands);
    TreeChild children[kMaxExprChildren];
    EXPECT_EQ(TreeExprChildren(c.kind, children), c.operands);
  }
  // The code generator's numeric functions: 64 to 70 and 80 to 95.
  for (int32_t kind = 0; kind <= kExprKindLast; ++kind) {
    const bool numeric = (kind >= 64 && kind <= 70) || (kind >= 80 && kind <= 95);
    EXPECT_EQ(ExprKindIn(kind, ExprFamily::kNumericFunction), numeric) << kind;
  }
}

}  // namespace
