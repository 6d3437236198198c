// A view's query printed in the query form, as CREATE VIEW keeps it, parses
// as a view's query again, is analysed without error and prints the same:
// joins, grouping, unions, subqueries of every kind, set functions, CAST,
// CASE, intervals, special values, national and binary literals, over the
// dictionary's test catalog (tables T, S, R, Q of schema ADAM).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/sql_text_printer.h"
#include "ddl/tests/ddl_fixture.h"
#include "platform/datetime.h"
#include "sql/front/analysis/view_definition.h"
#include "sql/front/compile_services.h"
#include "sql/front/tests/semantic_fixture.h"
#include "sql/front/tests/sql_grammar_support.h"

namespace {

class ViewRoundTrip : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
    MakeTable(5010, "W3", {{"A", 3, 10, 0}, {"B", 3, 10, 0}, {"C", 3, 10, 0}});
    // The record-access value converter the server installs, for the
    // datetime and interval literals.
    SqlKernelServices k = SqlKernel();
    k.call_guarded = datetime_literal_check;
    SqlInstallKernelServices(&k);
  }

  // CREATE VIEW over `query`, analysed; its query printed in the query form.
  std::string PrintView(const std::string& query, Compiled* compiled) {
    std::string text;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      const int32_t view = WsWord(ctx, root, STN_ROOT_TOP);
      if (view <= 0 || WsWord(ctx, view, STN_KIND) != 3) return;
      std::vector<uint8_t> buffer(kPrintBufferBytes + 3);
      int32_t lost = -1;
      const int32_t n = qrprin(ctx, WsWord(ctx, view, VDF_QUERY), kPrintQuery, buffer.data(),
                               kPrintBufferBytes, &lost);
      EXPECT_EQ(lost, 0);
      text = QrNarrow(buffer.data(), n);
    };
    *compiled = Compile("CREATE VIEW VX AS " + query, 2);
    inspect = nullptr;
    return text;
  }

  void RoundTrip(const std::string& query) {
    SCOPED_TRACE(query);
    Compiled first;
    const std::string t1 = PrintView(query, &first);
    ASSERT_TRUE(first.conditions.empty()) << CodesText(first.Codes());
    ASSERT_FALSE(t1.empty());
    Compiled second;
    const std::string t2 = PrintView(t1, &second);
    ASSERT_TRUE(second.conditions.empty()) << t1 << ": " << CodesText(second.Codes());
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(second.printed, PrintedOf(t2)) << "the trees of the two texts differ";
  }

  // The analysed tree of a view's query, as the front end's printer shows it.
  std::string PrintedOf(const std::string& query) {
    Compiled c = Compile("CREATE VIEW VX AS " + query, 2);
    return c.printed;
  }
};

TEST_F(ViewRoundTrip, QueryForms) {
  const char* const kQueries[] = {
      "SELECT A, B FROM T",
      "SELECT DISTINCT A AS X, B + 1 AS Y FROM T WHERE A > 1 AND C LIKE 'a%'",
      "SELECT T.A, S.D FROM T, S WHERE T.A = S.A",
      "SELECT X.A FROM T X JOIN S Y ON X.A = Y.A",
      "SELECT T.A, D FROM T LEFT JOIN S ON T.A = S.A",
      "SELECT T.A, D FROM T RIGHT JOIN S ON T.A = S.A AND S.D > 0",
      "SELECT A, D FROM T NATURAL JOIN S",
      "SELECT A FROM T JOIN S USING (A)",
      "SELECT A, COUNT(*) AS N, SUM(B) AS S1, AVG(B) AS S2, MAX(C) AS S3, MIN(B) AS S4, "
      "COUNT(DISTINCT B) AS S5 FROM T GROUP BY A HAVING COUNT(*) > 1",
      "SELECT T.A, S.D, R.E FROM T JOIN S ON T.A = S.A LEFT JOIN R ON R.E = S.D",
      "SELECT T.A, S.D, R.E FROM T LEFT JOIN (TABLE S JOIN R ON R.E = S.D) ON T.A = S.A",
      "SELECT A FROM T UNION SELECT A FROM S",
      "SELECT A FROM T UNION ALL SELECT A FROM S UNION SELECT E FROM R",
      "SELECT A FROM T WHERE EXISTS (SELECT * FROM S WHERE S.A = T.A)",
      "SELECT A FROM T WHERE NOT EXISTS (SELECT * FROM S WHERE S.A = T.A)",
      "SELECT A FROM T WHERE A IN (SELECT A FROM S)",
      "SELECT A FROM T WHERE A NOT IN (SELECT A FROM S)",
      "SELECT A FROM T WHERE A > ALL (SELECT D FROM S) OR A < ANY (SELECT D FROM S)",
      "SELECT CAST(A AS CHAR(10)) AS X, CAST(C AS VARCHAR(5)) AS Y FROM T",
      "SELECT CASE WHEN A > 1 THEN 'x' WHEN A IS NULL THEN 'n' ELSE C END AS X FROM T",
      "SELECT CASE A WHEN 1 THEN 'one' ELSE 'other' END AS X FROM T",
      "SELECT CURRENT_DATE + INTERVAL '1' DAY AS X, LOCALTIMESTAMP - INTERVAL '1:30' HOUR TO "
      "MINUTE AS Y FROM T",
      "SELECT (CURRENT_DATE - CURRENT_DATE) DAY AS X FROM T",
      "SELECT USER AS U, CURRENT_USER AS V, LOCALTIME AS W FROM T",
      "SELECT H FROM Q WHERE H = N'abc' OR I = 'it''s'",
      "SELECT X'0AFF' AS X, 1.5E2 AS Y, -3 AS Z FROM T",
      "SELECT A FROM T WHERE A BETWEEN 1 AND 5 AND B NOT BETWEEN 2 AND 3",
      "SELECT A FROM T WHERE A IN (1, 2, 3) AND C NOT LIKE 'x_%' ESCAPE '!'",
      "SELECT UPPER(C) AS X, SUBSTRING(C FROM 2 FOR 3) AS Y, TRIM(LEADING 'x' FROM C) AS Z, "
      "CHAR_LENGTH(C) AS W, MOD(A, 3) AS V FROM T",
      "SELECT E, F * 2 AS G FROM R WHERE F > 1.25",
      "SELECT COALESCE(A, B, 0) AS X, NULLIF(A, 1) AS Y FROM T",
      "SELECT A FROM T WHERE A = (SELECT MIN(D) FROM S WHERE S.A = T.A)",
  };
  for (const char* q : kQueries) RoundTrip(q);
}

// Random conditions of the grammar's generator as a view's WHERE.
TEST_F(ViewRoundTrip, RandomConditions) {
  SqlConditionGenerator generator(31);
  for (int i = 0; i < 60; ++i) {
    std::string condition = generator.Condition(1 + i % 3);
    for (char& c : condition) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    RoundTrip("SELECT A FROM W3 WHERE " + condition);
  }
}

}  // namespace
