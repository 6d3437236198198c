// SQL text split into statements at the semicolons that end them, and the
// table and error texts of an outcome.
#include "client/sql_script.h"

#include <gtest/gtest.h>

namespace {

using client::SplitStatements;
using Texts = std::vector<std::string>;

TEST(SqlScriptTest, StatementsEndAtSemicolonsOutsideQuotesAndComments) {
  struct Case {
    const char* name;
    std::string text;
    Texts statements;
  };
  const Case cases[] = {
      {"two statements", "SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
      {"the last without a semicolon", "SELECT 1;\n  SELECT 2  \n", {"SELECT 1", "SELECT 2"}},
      {"empty statements left out", ";; SELECT 1 ;;\n;", {"SELECT 1"}},
      {"nothing but blanks", " \n\t ", {}},
      {"a semicolon in a literal",
       "INSERT INTO T VALUES ('a;b'); SELECT 1",
       {"INSERT INTO T VALUES ('a;b')", "SELECT 1"}},
      {"a doubled quote stays inside the literal",
       "SELECT 'it''s; here'; SELECT 2",
       {"SELECT 'it''s; here'", "SELECT 2"}},
      {"a semicolon in a quoted name",
       "SELECT \"A;B\" FROM T; SELECT 2",
       {"SELECT \"A;B\" FROM T", "SELECT 2"}},
      {"a doubled double quote in a name",
       "SELECT \"A\"\";\" FROM T;",
       {"SELECT \"A\"\";\" FROM T"}},
      {"a line comment with a semicolon",
       "SELECT 1 -- one; two\n; SELECT 2",
       {"SELECT 1", "SELECT 2"}},
      {"a block comment with a semicolon",
       "SELECT /* a; b */ 1; SELECT 2",
       {"SELECT   1", "SELECT 2"}},
      {"a statement of comments only", "-- nothing\n/* here; */ ;SELECT 1", {"SELECT 1"}},
      {"a quote inside a comment", "-- it's\nSELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"a comment mark inside a literal",
       "SELECT '--;/*'; SELECT 2",
       {"SELECT '--;/*'", "SELECT 2"}},
      {"a literal left open runs to the end", "SELECT 'a; b", {"SELECT 'a; b"}},
      {"a block comment left open runs to the end", "SELECT 1 /* ; SELECT 2", {"SELECT 1"}},
      {"a minus and a slash are no comment",
       "SELECT 4 - 1 / 2; SELECT -1",
       {"SELECT 4 - 1 / 2", "SELECT -1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitStatements(c.text), c.statements) << c.name;
}

TEST(SqlScriptTest, RowsPrintAsATableAndFailuresWithTheirConditions) {
  client::SqlOutcome o;
  o.query = true;
  o.columns = {"ID", "NAME"};
  o.rows = {{client::Value::Integer(7), client::Value::Text("seven")},
            {client::Value::Integer(-120), client::Value::Null()}};
  EXPECT_EQ(client::FormatTable(o),
            "ID   | NAME \n"
            "-----+------\n"
            "   7 | seven\n"
            "-120 | NULL \n"
            "(2 rows)\n");
  o.rows.resize(1);
  EXPECT_EQ(client::FormatTable(o), "ID | NAME \n---+------\n 7 | seven\n(1 row)\n");
  client::SqlOutcome failed;
  failed.status = -12200;
  EXPECT_EQ(client::FormatError(failed), "ERROR -12200\n");
  client::Condition c;
  c.native_error = -12200;
  c.sqlstate = "42000";
  c.message = "Table T does not exist";
  failed.conditions = {c};
  EXPECT_EQ(client::FormatError(failed), "ERROR -12200 (SQLSTATE 42000): Table T does not exist\n");
}

}  // namespace
