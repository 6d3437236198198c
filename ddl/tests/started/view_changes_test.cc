// Changes through views end to end: INSERT, UPDATE and DELETE through
// updatable views (a view's condition, its columns in another order, views
// of views, a table without a primary key), WITH CHECK OPTION refusing a
// row the view would not show, and views that take no change refused, run
// by the client on the created and started database statement by
// statement; after each, the outcome and the rows of the three tables are
// PostgreSQL 15's (tests/data/view_changes_pg15.txt, written by
// tests/scripts/view_changes_pg15.sh from tests/data/view_changes.sql).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

// The SQLSTATE our first condition stands for in PostgreSQL's terms.
const std::map<int32_t, std::string>& States() {
  static const std::map<int32_t, std::string> states = {{-10104, "44000"}, {-12258, "55000"}};
  return states;
}

class ViewChangesTest : public client_test::AdminClientTest {
 protected:
  // The rows as "v|v|v" lines, each prefixed by `tag` and a tab.
  std::vector<std::string> Lines(const std::string& sql, const std::string& tag) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    std::vector<std::string> out;
    for (const auto& row : o.rows) out.push_back(client_test::RowLine(tag, row));
    return out;
  }
};

TEST_F(ViewChangesTest, ChangesThroughViewsAreThoseOfPostgreSql) {
  std::ifstream script(std::string(HARBOUND_TEST_DATA) + "/view_changes.sql");
  std::ifstream expected(std::string(HARBOUND_TEST_DATA) + "/view_changes_pg15.txt");
  ASSERT_TRUE(script && expected) << "view_changes.sql or view_changes_pg15.txt missing";
  // Their lines, one block per compared statement: S, R and the rows.
  std::vector<std::vector<std::string>> theirs;
  ASSERT_NO_FATAL_FAILURE(client_test::ReadStatementBlocks(expected, &theirs));
  bool definitions = true;
  size_t n = 0;
  for (std::string text; std::getline(script, text);) {
    if (text.rfind("--", 0) == 0) continue;
    if (text.empty()) {
      definitions = false;
      ASSERT_EQ(session().Commit(), 0);
      continue;
    }
    if (definitions) {
      const client::SqlOutcome o = Run(text);
      ASSERT_EQ(o.status, 0) << text << ": " << client::FormatError(o);
      ASSERT_EQ(session().Commit(), 0);  // a definition needs no open transaction
      continue;
    }
    SCOPED_TRACE(text);
    ASSERT_LT(n, theirs.size());
    std::vector<std::string> ours{"S\t" + text};
    if (text.rfind("SELECT", 0) == 0) {
      ours.push_back("R\tok");
      for (const std::string& l : Lines(text + " ORDER BY 1, 2", "Q")) ours.push_back(l);
    } else {
      const client::SqlOutcome o = Run(text);
      std::string outcome = "ok";
      if (o.status != 0) {
        const int32_t code = o.conditions.empty() ? o.status : o.conditions[0].native_error;
        const auto it = States().find(code);
        outcome = it == States().end()
                      ? "ours " + std::to_string(code) + ": " + client::FormatError(o)
                      : it->second;
      }
      ours.push_back("R\t" + outcome);
      EXPECT_EQ(session().Commit(), 0);
      for (const std::string& l : Lines("SELECT A, B, C FROM SYSADM.VCH_T ORDER BY A", "T"))
        ours.push_back(l);
      for (const std::string& l : Lines("SELECT X, Y FROM SYSADM.VCH_N ORDER BY X, Y", "N"))
        ours.push_back(l);
      for (const std::string& l : Lines("SELECT A, B, C FROM SYSADM.VCH_F ORDER BY A", "F"))
        ours.push_back(l);
    }
    EXPECT_EQ(ours, theirs[n]);
    ASSERT_EQ(session().Commit(), 0);
    ++n;
  }
  EXPECT_EQ(n, theirs.size());
  EXPECT_GE(n, 50u);
}

// A view that computes a column is no updatable view: its creator is
// granted SELECT only, so INSERT, UPDATE and DELETE through it are refused
// (-12270), an INSERT or UPDATE naming the computed column with -12261 or
// -12238 as well, and the table keeps its rows. (PostgreSQL changes the
// columns such a view does not compute.)
TEST_F(ViewChangesTest, AViewThatComputesAColumnTakesNoChange) {
  for (const char* sql : {"CREATE TABLE SYSADM.VE_T (A INTEGER PRIMARY KEY, B INTEGER)",
                          "INSERT INTO SYSADM.VE_T VALUES (1, 10)", "COMMIT",
                          "CREATE VIEW SYSADM.VE_V AS SELECT A, B + 1 AS B1 FROM SYSADM.VE_T"}) {
    const client::SqlOutcome o = Run(sql);
    ASSERT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  struct Case {
    const char* sql;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {"INSERT INTO SYSADM.VE_V (A) VALUES (2)", {-12270}},
      {"INSERT INTO SYSADM.VE_V VALUES (2, 3)", {-12270, -12261}},
      {"UPDATE SYSADM.VE_V SET B1 = 3", {-12270, -12238}},
      {"UPDATE SYSADM.VE_V SET A = 3", {-12270}},
      {"DELETE FROM SYSADM.VE_V WHERE A = 1", {-12270}},
  };
  for (const Case& c : cases) {
    const client::SqlOutcome o = Run(c.sql);
    std::vector<int32_t> codes;
    for (const auto& condition : o.conditions) codes.push_back(condition.native_error);
    EXPECT_EQ(codes, c.codes) << c.sql;
  }
  EXPECT_EQ(Lines("SELECT A, B FROM SYSADM.VE_T", "T"), std::vector<std::string>{"T\t1|10"});
  EXPECT_EQ(Lines("SELECT A, B1 FROM SYSADM.VE_V", "V"), std::vector<std::string>{"V\t1|11"});
  ASSERT_EQ(session().Commit(), 0);
}

// DEFAULT through a view is the default of the table column the view's
// column names (renamed by the view's column list here), in INSERT and in
// UPDATE alike. (PostgreSQL gives UPDATE ... SET w = DEFAULT a view
// column's own default, NULL without one.)
TEST_F(ViewChangesTest, ADefaultThroughAViewIsTheTableColumns) {
  for (const char* sql :
       {"CREATE TABLE SYSADM.VDF_T (A INTEGER PRIMARY KEY, B INTEGER DEFAULT 7, C CHAR(4) "
        "DEFAULT 'dc')",
        "COMMIT", "CREATE VIEW SYSADM.VDF_V (K, W) AS SELECT A, B FROM SYSADM.VDF_T WHERE A > 0",
        "COMMIT", "INSERT INTO SYSADM.VDF_V (K) VALUES (1)",
        "INSERT INTO SYSADM.VDF_V VALUES (2, DEFAULT)", "INSERT INTO SYSADM.VDF_V VALUES (3, 30)",
        "UPDATE SYSADM.VDF_V SET W = DEFAULT WHERE K = 3", "COMMIT"}) {
    const client::SqlOutcome o = Run(sql);
    ASSERT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  EXPECT_EQ(Lines("SELECT A, B, C FROM SYSADM.VDF_T ORDER BY A", "T"),
            (std::vector<std::string>{"T\t1|7|dc", "T\t2|7|dc", "T\t3|7|dc"}));
  ASSERT_EQ(session().Commit(), 0);
}

// Another ident changes a table only through the view it was granted
// privileges on: refused (-12270) before the GRANT, then INSERT, UPDATE
// and DELETE through the view work while the table itself stays closed to
// it, the view's WITH CHECK OPTION holds for it too, and a REVOKE takes
// the privilege back.
TEST_F(ViewChangesTest, AnotherIdentChangesThroughTheViewItWasGranted) {
  const auto code = [](const client::SqlOutcome& o) {
    return o.status == 0 || o.conditions.empty() ? o.status : o.conditions[0].native_error;
  };
  const auto as = [&](ClientConnection& c, const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    if (o.status == 0)
      EXPECT_EQ(c.session->Commit(), 0) << sql;
    else
      c.session->Rollback();
    return code(o);
  };
  for (const char* sql :
       {"CREATE TABLE SYSADM.VGR_T (A INTEGER PRIMARY KEY, B INTEGER)", "COMMIT",
        "INSERT INTO SYSADM.VGR_T VALUES (1, 10)", "INSERT INTO SYSADM.VGR_T VALUES (2, 20)",
        "COMMIT",
        "CREATE VIEW SYSADM.VGR_V AS SELECT A, B FROM SYSADM.VGR_T WHERE B > 0 WITH CHECK OPTION",
        "COMMIT", "CREATE IDENT VGR_U AS USER IDENTIFIED 'pw-vgr' WITH SCHEMA", "COMMIT"}) {
    const client::SqlOutcome o = Run(sql);
    ASSERT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  ClientConnection u = LoggedIn("VGR_U", "pw-vgr");
  EXPECT_EQ(as(u, "INSERT INTO SYSADM.VGR_V VALUES (5, 5)"), -12270);
  ASSERT_EQ(code(Run("GRANT SELECT, INSERT, UPDATE, DELETE ON SYSADM.VGR_V TO VGR_U")), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(as(u, "INSERT INTO SYSADM.VGR_V VALUES (5, 5)"), 0);
  EXPECT_EQ(as(u, "INSERT INTO SYSADM.VGR_V VALUES (6, 0)"), -10104);
  EXPECT_EQ(as(u, "UPDATE SYSADM.VGR_V SET B = B + 1 WHERE A = 5"), 0);
  EXPECT_EQ(as(u, "DELETE FROM SYSADM.VGR_V WHERE A = 1"), 0);
  EXPECT_EQ(as(u, "INSERT INTO SYSADM.VGR_T VALUES (7, 7)"), -12270);
  EXPECT_EQ(as(u, "DELETE FROM SYSADM.VGR_T"), -12270);
  ASSERT_EQ(code(Run("REVOKE UPDATE ON SYSADM.VGR_V FROM VGR_U")), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(as(u, "UPDATE SYSADM.VGR_V SET B = 1"), -12270);
  EXPECT_EQ(Lines("SELECT A, B FROM SYSADM.VGR_T ORDER BY A", "T"),
            (std::vector<std::string>{"T\t2|20", "T\t5|6"}));
  ASSERT_EQ(session().Commit(), 0);
}

}  // namespace
