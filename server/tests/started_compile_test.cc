// The SQL compiler as the server's start installs it, over the started
// database: the parse and semantic phases and the datetime literal
// converter are in place, so a query with datetime and interval literals
// compiles to the end of analysis, and a literal naming a day that does not
// exist is the user's error, not an internal one. The stop takes them away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict/work_block.h"
#include "server/start_services.h"
#include "server/testing/started_compiler.h"
#include "server/testing/started_database.h"
#include "sql/front/compile_services.h"

namespace {

class StartedCompileTest : public StartedDatabaseTest {
 protected:
  // Compiles `sql` in mode 5 (stop after analysis) for the administrator,
  // inside dictionary work; the conditions' codes go to codes_.
  std::pair<int32_t, int32_t> Compile(const std::string& sql) {
    StartedCompiler compiler(base_);
    int32_t pb[2] = {0, admin_};
    DDBegWork(base_, pb);
    EXPECT_EQ(pb[0], 0);
    const StartedCompilation c = compiler.Compile(admin_, sql);
    pb[0] = 1;
    DDEndWork(base_, pb);
    codes_ = c.codes;
    return {c.status, c.kind};
  }

  std::vector<int32_t> codes_;
};

TEST_F(StartedCompileTest, TheStartInstallsTheParseAndSemanticPhasesAndTheConverter) {
  EXPECT_NE(SqlPhases().parse, nullptr);
  EXPECT_NE(SqlPhases().semantic, nullptr);
  EXPECT_NE(SqlKernel().call_guarded, nullptr);
}

TEST_F(StartedCompileTest, ASelectWithDatetimeLiteralsCompilesToAnalysis) {
  const char* ok[] = {
      "SELECT DATE '2024-02-29' FROM SYSTEM.TABLES",
      "SELECT TIME '23:59:59.25', TIMESTAMP '2020-01-31 00:00:00' FROM SYSTEM.TABLES",
      "SELECT DATE '2024-02-29' + INTERVAL '3' DAY FROM SYSTEM.TABLES",
      "SELECT INTERVAL '1-6' YEAR TO MONTH FROM SYSTEM.TABLES",
  };
  for (const char* sql : ok) {
    const auto [status, kind] = Compile(sql);
    EXPECT_EQ(status, 0) << sql;
    EXPECT_TRUE(kind == 1 || kind == 2) << sql << " kind " << kind;
    EXPECT_TRUE(codes_.empty()) << sql << " first code " << codes_.front();
  }
}

TEST_F(StartedCompileTest, ABadDatetimeLiteralIsTheUsersError) {
  struct Case {
    const char* sql;
    int32_t code;
  };
  const Case cases[] = {
      {"SELECT DATE '2023-02-29' FROM SYSTEM.TABLES", -12280},
      {"SELECT TIME '24:61:00' FROM SYSTEM.TABLES", -12280},
      {"SELECT DATE 'today' FROM SYSTEM.TABLES", -12280},
      {"SELECT INTERVAL '1-13' YEAR TO MONTH FROM SYSTEM.TABLES", -12281},
  };
  for (const Case& c : cases) {
    const auto [status, kind] = Compile(c.sql);
    EXPECT_NE(status, 0) << c.sql;
    ASSERT_FALSE(codes_.empty()) << c.sql;
    EXPECT_EQ(codes_.front(), c.code) << c.sql;
    for (int32_t code : codes_) EXPECT_NE(code, -19280) << c.sql;
  }
}

}  // namespace
