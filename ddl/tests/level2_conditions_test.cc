// Level-2 condition rows over the dictionary's real insert and cursor: the
// statuses of DDLv2Cond (value lengths, null tests, codes, the object, the
// recording flag, no work block), and a domain's CHECK reduced, emitted and
// stored through the adapter.
#include "ddl/level2_conditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/definition_checks.h"
#include "ddl/predicate_normal_form.h"
#include "ddl/tests/ddl_fixture.h"
#include "dict/level2.h"
#include "dict/tests/lookup_fixture.h"
#include "sql/front/compile_services.h"

namespace {

class Level2ConditionsTest : public LookupTest {
 protected:
  int32_t Cond(int32_t id, int32_t connective, int32_t op, int32_t length, const std::string& v) {
    int32_t pb[2] = {0, usr_};
    DDLv2Cond(base_, pb, id, connective, op, length, v.c_str());
    return pb[0];
  }
  // The rows of object `id`: connective, operator, length and value.
  std::vector<std::string> Rows(int32_t id) {
    std::vector<std::string> rows;
    int32_t flag = 0, reply[2] = {};
    for (;;) {
      DDLv2Condition d{};
      int32_t pb[2] = {0, usr_};
      DDLv2Dre(base_, pb, id, &d, &flag, reply);
      if (flag != 1) break;
      std::string value(d.value, DD_LV2_VALUE);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      rows.push_back(std::to_string(d.connective) + ":" + std::to_string(d.op) + ":" +
                     std::to_string(d.length) + ":" + value);
    }
    EXPECT_EQ(flag, 0);
    return rows;
  }
};

TEST_F(Level2ConditionsTest, StatusesOfTheRows) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  // Offered before any recording: taken silently, nothing stored.
  EXPECT_EQ(Cond(900, 1, 1, 1, "x"), kLv2NotRecording);
  DDLv2CondBegin(base_, pb, 900);
  ASSERT_EQ(pb[0], 0);
  const std::string v64(64, 'v');
  EXPECT_EQ(Cond(900, 1, 1, 64, v64), kLv2Recorded);
  EXPECT_EQ(Cond(900, 2, 3, 65, v64 + "w"), kLv2BadLength);
  EXPECT_EQ(Cond(900, 1, 1, -1, ""), kLv2Recorded);  // NU
  EXPECT_EQ(Cond(900, 2, 4, -1, ""), kLv2Recorded);  // NN
  EXPECT_EQ(Cond(900, 1, 2, -2, ""), kLv2Recorded);  // USER
  EXPECT_EQ(Cond(900, 3, 1, 1, "x"), kLv2BadCode);
  EXPECT_EQ(Cond(900, 1, 11, 1, "x"), kLv2BadCode);
  EXPECT_EQ(Cond(900, 1, 0, 1, "x"), kLv2BadCode);
  EXPECT_EQ(Cond(900, 1, 1, -3, "x"), kLv2BadLength);
  EXPECT_EQ(Cond(901, 1, 1, 1, "x"), -19089);
  DDLv2CondEnd(base_, pb);
  EXPECT_EQ(Cond(900, 1, 1, 1, "y"), kLv2NotRecording);
  EXPECT_EQ(Rows(900),
            (std::vector<std::string>{"1:1:64:" + v64, "1:11:0:", "2:12:0:", "1:2:-2:-USER-"}));
  ASSERT_EQ(EndWork(0), 0);
  EXPECT_EQ(Cond(900, 1, 1, 1, "x"), DD_NO_WORK_BLOCK);
  DDLv2CondBegin(base_, pb, 900);
  EXPECT_EQ(pb[0], DD_NO_WORK_BLOCK);
}

// A domain's CHECK as CREATE DOMAIN stores its predicates: analysed,
// reduced in form 2, each predicate through the adapter into a row.
TEST_F(Level2ConditionsTest, ADomainsPredicatesBecomeRows) {
  struct Case {
    const char* check;
    std::vector<std::string> rows;
  } kCases[] = {
      {"VALUE = 'a' OR VALUE = 'b'", {"1:1:1:a", "2:1:1:b"}},
      {"VALUE <> 'a' AND VALUE > 'b'", {"1:2:1:a", "1:6:1:b"}},
      {"VALUE IS NOT NULL", {"1:12:0:"}},
      {"VALUE IS NULL OR 'x' <= VALUE", {"1:11:0:", "2:5:1:x"}},
      {"VALUE LIKE 'a%'", {"1:10:2:a%"}},
      {"VALUE NOT LIKE4 'a'", {"1:7:1:a"}},
      {"UPPER(VALUE) = 'A'", {}},
  };
  int32_t id = 950;
  for (const Case& c : kCases) {
    ++id;
    ASSERT_EQ(BegWork(), 0);
    int32_t pb[2] = {0, usr_};
    DDLv2CondBegin(base_, pb, id);
    ddl_test::Outcome run = ddl_test::OnDefinition(
        "CREATE DOMAIN D1 CHAR(5) CHECK (" + std::string(c.check) + ")",
        [&](SqlCompileCtx* ctx, int32_t domain) {
          int32_t status = 0;
          qrdomchk(ctx, &status, domain);
          ASSERT_EQ(status, 0);
          SqlKernelServices k = SqlKernel();
          const SqlKernelServices old = k;
          k.pool = base_;
          SqlInstallKernelServices(&k);
          ctx->session = usr_;
          for (int32_t check : ddl_test::DomainCheckConditions(ctx, domain)) {
            static QrtCellPool pool;
            int32_t head = -1;
            if (qrcel2(ctx, &pool, &head, check, kFormDisjunctionOfConjunctions) == 0) continue;
            qrdompred(ctx, &status, &id, &pool, head, QrLevel2Writer);
            EXPECT_EQ(status, 0);
          }
          SqlInstallKernelServices(&old);
        });
    EXPECT_TRUE(run.conditions.empty()) << c.check << " " << run.Texts();
    EXPECT_EQ(Rows(id), c.rows) << c.check;
    ASSERT_EQ(EndWork(0), 0);
  }
}

}  // namespace
