// Temporary rows and the rewrites that make them: the row layout against
// the kernel's limit, where varying lengths go, and a view that must be
// materialized running through the optimizer the server installs.
#include "sql/back/opt_rewrites.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/back/opt_driver.h"
#include "sql/back/opt_tree_words.h"
#include "sql/back/tests/optimizer_fixture.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

class OptRewrites : public OptimizerTest {
 protected:
  void SetUp() override {
    OptimizerTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
  }
  struct Layout {
    int32_t limit = 0, key = 0, row = 0, row_number = 0;
    std::vector<int32_t> offsets, length_fields;
    Compiled c;
  };
  // The layout of the select list of `sql` (one SELECT block).
  Layout LayOut(const std::string& sql, int32_t key_count, int32_t varying_last) {
    Layout out;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      int32_t query = WsWord(ctx, WsWord(ctx, root, STN_ROOT_TOP), QST_QUERY);
      int32_t items = WsWord(ctx, query, QSP_SELECT);
      out.limit =
          qoarof(ctx, items, key_count, &out.key, &out.row, &out.row_number, varying_last, 0);
      for (int32_t c = items; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
        int32_t item = WsWord(ctx, c, CELL_VALUE);
        out.offsets.push_back(WsWord(ctx, item, ITM_OFFSET));
        out.length_fields.push_back(WsWord(ctx, item, ITM_LENGTH_FIELD));
      }
    };
    out.c = Compile(sql);
    inspect = nullptr;
    return out;
  }
};

TEST_F(OptRewrites, ARowOfTheKernelsLimitPassesOneByteMoreIsRecorded) {
  // A INTEGER (7 bytes of packed decimal) and C CHAR(10) (11 bytes).
  kernel_limit = 18;
  Layout fits = LayOut("SELECT A, C FROM T", 1, 0);
  EXPECT_TRUE(fits.c.conditions.empty()) << CodesText(fits.c.Codes());
  EXPECT_EQ(fits.row, 18);
  EXPECT_EQ(fits.key, 7);
  EXPECT_EQ(fits.limit, 18);
  kernel_limit = 17;
  Layout over = LayOut("SELECT A, C FROM T", 1, 0);
  ASSERT_EQ(over.c.Codes(), std::vector<int32_t>{-11114});
  EXPECT_EQ(over.c.conditions[0].severity, 3);
  EXPECT_EQ(over.c.conditions[0].text, std::string("L\t18\xffM\t17"));
  EXPECT_EQ(over.limit, 17);
}

TEST_F(OptRewrites, VaryingLengthFieldsFollowTheirItemOrComeLast) {
  // Q (H NCHAR(5), I VARCHAR(30)): 16 bytes, then 31 bytes and its length.
  Layout inline_fields = LayOut("SELECT I, H FROM Q", 2, 0);
  ASSERT_TRUE(inline_fields.c.conditions.empty()) << CodesText(inline_fields.c.Codes());
  EXPECT_EQ(inline_fields.offsets, (std::vector<int32_t>{0, 34}));
  EXPECT_EQ(inline_fields.length_fields, (std::vector<int32_t>{31, -1}));
  EXPECT_EQ(inline_fields.row, 50);
  // Asked to put the length fields last, a VARCHAR's stays behind its
  // bytes, in the key: its trailing blanks are its own ('t5' and 't5 ' are
  // two keys, as a stored table's unique key holds them).
  Layout last = LayOut("SELECT I, H FROM Q", 2, 1);
  EXPECT_EQ(last.offsets, inline_fields.offsets);
  EXPECT_EQ(last.length_fields, inline_fields.length_fields);
  EXPECT_EQ(last.key, 50);
  EXPECT_EQ(last.row, 50);
}

TEST_F(OptRewrites, AnItemLaidOutTwiceIsAnInternalError) {
  std::string code;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    int32_t query = WsWord(ctx, WsWord(ctx, root, STN_ROOT_TOP), QST_QUERY);
    int32_t items = WsWord(ctx, query, QSP_SELECT);
    int32_t key = 0, row = 0, number = 0;
    qoarof(ctx, items, 0, &key, &row, &number, 0, 0);
    qoarof(ctx, items, 0, &key, &row, &number, 0, 0);
  };
  Compiled c = Compile("SELECT A FROM T");
  inspect = nullptr;
  EXPECT_EQ(c.Codes(), std::vector<int32_t>{-19221});
  EXPECT_EQ(c.TextOf(-19221), "N\tQOP: qoarof");
}

// A view over a UNION cannot be merged: it is materialized through the
// optimizer's own entries, which the laying fake used to stand for. Its
// plan keys the operation's rows on its result columns: the reading block
// reads the table both operands fill (in the view's place), the
// condition on its rows.
TEST_F(OptRewrites, AViewOverAUnionCompilesMaterializedThroughTheOptimizer) {
  MakeView(5300, "VU", "SELECT A FROM T UNION SELECT A FROM S", {{"A", 3, 10, 0}});
  std::string plan;
  Compiled c = Optimize("SELECT * FROM VU WHERE A > 2", &plan);
  EXPECT_TRUE(c.conditions.empty())
      << CodesText(c.Codes()) << " " << (c.conditions.empty() ? "" : c.conditions[0].text);
  EXPECT_EQ(plan.find("VU #0"), std::string::npos) << plan;
  EXPECT_EQ(plan.rfind("block 0\n  <temp> #0 path -1", 0), 0u) << plan;
  EXPECT_NE(plan.find(" > 2)"), std::string::npos) << plan;
  size_t fills = 0;
  for (size_t at = plan.find("fills temp mode 1"); at != std::string::npos;
       at = plan.find("fills temp mode 1", at + 1))
    ++fills;
  EXPECT_EQ(fills, 2u) << plan;
}

}  // namespace
