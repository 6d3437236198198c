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
  // The case name is streamed into the failure message so a mismatch points at its case; EXPECT_EQ
  // does not stop the loop, so every case is checked in one run.
  for (const Case& c : cases) EXPECT_EQ(SplitStatements(c.text), c.statements) << c.name;
}

// Inside a routine's, trigger's or module's CREATE, or an anonymous block with or without a label,
// a semicolon ends the statement only once every BEGIN, IF, LOOP, WHILE, REPEAT, FOR or CASE
// opened has met its END. Some words open nothing: a transaction's BEGIN, a keyword inside a
// longer word, literal, quoted name or comment, a cursor's FOR, FOR UPDATE, and a handler's FOR.
TEST(SqlScriptTest, ARoutinesBodyEndsAtTheSemicolonAfterItsOutermostEnd) {
  struct Case {
    const char* name;
    std::string text;
    Texts statements;
  };
  const Case cases[] = {
      {"a procedure with two statements",
       "CREATE PROCEDURE p () BEGIN INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); END; "
       "CALL p",
       {"CREATE PROCEDURE p () BEGIN INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); END",
        "CALL p"}},
      {"lower case, the last without a semicolon",
       "create function f (a int) returns int begin return a; end",
       {"create function f (a int) returns int begin return a; end"}},
      {"a trigger's atomic block",
       "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM u; "
       "END;SELECT 1",
       {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM u; END",
        "SELECT 1"}},
      {"nested blocks, IF, LOOP, WHILE, REPEAT, FOR and a CASE statement",
       "CREATE PROCEDURE p () BEGIN IF a THEN BEGIN SET x = 1; END; END IF; "
       "l: LOOP LEAVE l; END LOOP l; WHILE a DO SET x = 2; END WHILE; "
       "REPEAT SET x = 3; UNTIL a END REPEAT; FOR r AS SELECT 1 FROM t DO SET x = 4; END FOR; "
       "CASE x WHEN 1 THEN SET x = 5; ELSE SET x = 6; END CASE; END; SELECT 2",
       {"CREATE PROCEDURE p () BEGIN IF a THEN BEGIN SET x = 1; END; END IF; "
        "l: LOOP LEAVE l; END LOOP l; WHILE a DO SET x = 2; END WHILE; "
        "REPEAT SET x = 3; UNTIL a END REPEAT; FOR r AS SELECT 1 FROM t DO SET x = 4; END FOR; "
        "CASE x WHEN 1 THEN SET x = 5; ELSE SET x = 6; END CASE; END",
        "SELECT 2"}},
      {"a CASE expression's END closes the CASE",
       "CREATE PROCEDURE p () BEGIN SET x = CASE WHEN a THEN 1 ELSE 2 END; SET y = 1; END; "
       "SELECT 3",
       {"CREATE PROCEDURE p () BEGIN SET x = CASE WHEN a THEN 1 ELSE 2 END; SET y = 1; END",
        "SELECT 3"}},
      {"a labelled block",
       "CREATE PROCEDURE p () l1: BEGIN SET x = 1; END l1; SELECT 4",
       {"CREATE PROCEDURE p () l1: BEGIN SET x = 1; END l1", "SELECT 4"}},
      {"keywords in literals, names and comments are no keywords",
       "CREATE PROCEDURE p () BEGIN SET x = 'END'; SET \"END\" = 1; -- END\n"
       "/* END; */ SET y = 2; END; SELECT 5",
       {"CREATE PROCEDURE p () BEGIN SET x = 'END'; SET \"END\" = 1; \n  SET y = 2; END",
        "SELECT 5"}},
      {"words that only hold a keyword",
       "CREATE PROCEDURE p () BEGIN SET BEGINS = 1; SET x_end = 2; END; SELECT 6",
       {"CREATE PROCEDURE p () BEGIN SET BEGINS = 1; SET x_end = 2; END", "SELECT 6"}},
      {"a body without a block",
       "CREATE FUNCTION f (a INT) RETURNS INT RETURN a * 3; SELECT 7",
       {"CREATE FUNCTION f (a INT) RETURNS INT RETURN a * 3", "SELECT 7"}},
      {"a body that is one IF, its branches' statements kept",
       "CREATE PROCEDURE p (IN a INT) IF a > 1 THEN INSERT INTO t VALUES (1); "
       "ELSEIF a < 0 THEN SET a = 0; ELSE INSERT INTO t VALUES (2); END IF; SELECT 11",
       {"CREATE PROCEDURE p (IN a INT) IF a > 1 THEN INSERT INTO t VALUES (1); "
        "ELSEIF a < 0 THEN SET a = 0; ELSE INSERT INTO t VALUES (2); END IF",
        "SELECT 11"}},
      {"bodies that are one loop (REPEAT the function inside is no loop)",
       "CREATE PROCEDURE p () l: LOOP SET x = 1; LEAVE l; END LOOP l; "
       "CREATE PROCEDURE q () WHILE x < 3 DO SET x = x + 1; END WHILE; "
       "CREATE PROCEDURE r () REPEAT SET x = REPEAT('a', 2); UNTIL x = 'aa' END REPEAT; "
       "SELECT 12",
       {"CREATE PROCEDURE p () l: LOOP SET x = 1; LEAVE l; END LOOP l",
        "CREATE PROCEDURE q () WHILE x < 3 DO SET x = x + 1; END WHILE",
        "CREATE PROCEDURE r () REPEAT SET x = REPEAT('a', 2); UNTIL x = 'aa' END REPEAT",
        "SELECT 12"}},
      {"a body that is one FOR; a cursor's FOR, FOR UPDATE and a handler's FOR open nothing",
       "CREATE PROCEDURE p () FOR r AS c CURSOR FOR SELECT a AS b FROM t DO SET x = r.b; "
       "END FOR; CREATE PROCEDURE q () BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 1; "
       "DECLARE c CURSOR FOR SELECT a AS b FROM t FOR UPDATE OF a; SET y = 2; END; SELECT 13",
       {"CREATE PROCEDURE p () FOR r AS c CURSOR FOR SELECT a AS b FROM t DO SET x = r.b; "
        "END FOR",
        "CREATE PROCEDURE q () BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 1; "
        "DECLARE c CURSOR FOR SELECT a AS b FROM t FOR UPDATE OF a; SET y = 2; END",
        "SELECT 13"}},
      {"an anonymous block",
       "BEGIN DECLARE x INT DEFAULT 1; INSERT INTO t VALUES (x); END; SELECT 8",
       {"BEGIN DECLARE x INT DEFAULT 1; INSERT INTO t VALUES (x); END", "SELECT 8"}},
      {"a labelled anonymous block",
       "L1: BEGIN SET x = 2; END L1; SELECT 9",
       {"L1: BEGIN SET x = 2; END L1", "SELECT 9"}},
      {"a module's routines",
       "CREATE MODULE m DECLARE PROCEDURE p1 () BEGIN SET x = 1; END; "
       "DECLARE PROCEDURE p2 () BEGIN END; END MODULE; SELECT 10",
       {"CREATE MODULE m DECLARE PROCEDURE p1 () BEGIN SET x = 1; END; "
        "DECLARE PROCEDURE p2 () BEGIN END; END MODULE",
        "SELECT 10"}},
      {"a block left open runs to the end",
       "CREATE PROCEDURE p () BEGIN SET x = 1; SELECT 11",
       {"CREATE PROCEDURE p () BEGIN SET x = 1; SELECT 11"}},
      {"a transaction's BEGIN is no block",
       "BEGIN; SELECT 12; BEGIN WORK; SELECT 13",
       {"BEGIN", "SELECT 12", "BEGIN WORK", "SELECT 13"}},
      {"BEGIN and END in other statements count for nothing",
       "SELECT CASE WHEN a THEN 1 END FROM t; CREATE TABLE t2 (\"BEGIN\" INT, b INT); "
       "SELECT 14",
       {"SELECT CASE WHEN a THEN 1 END FROM t", "CREATE TABLE t2 (\"BEGIN\" INT, b INT)",
        "SELECT 14"}},
      {"a stray END in a routine's definition ends nothing more",
       "CREATE FUNCTION f () RETURNS INT RETURN 1 END; SELECT 15",
       {"CREATE FUNCTION f () RETURNS INT RETURN 1 END", "SELECT 15"}},
  };
  // This is the same comparison as the plain splitting cases; a block never closed yields one
  // statement running to the text's end rather than an error.
  for (const Case& c : cases) EXPECT_EQ(SplitStatements(c.text), c.statements) << c.name;
}

// FormatTable sizes each column to its widest cell or header. In the first table, ID is 4 wide for
// "-120" and NAME is 6 wide for "(null)". Each dash run is that width plus one, numbers align
// right and text left, and the last column is padded as well.
TEST(SqlScriptTest, RowsPrintAsATableAndFailuresWithTheirConditions) {
  client::SqlOutcome o;
  o.query = true;
  o.columns = {"ID", "NAME"};
  o.rows = {{client::Value::Integer(7), client::Value::Text("seven")},
            {client::Value::Integer(-120), client::Value::Null()}};
  EXPECT_EQ(client::FormatTable(o),
            "ID   | NAME  \n"
            "-----+-------\n"
            "   7 | seven \n"
            "-120 | (null)\n"
            "(2 rows)\n");
  // A string 'NULL' is not the null value.
  o.rows = {{client::Value::Integer(1), client::Value::Text("NULL")}};
  // Here NAME is only 4 wide, taken from the text "NULL", and a single row is counted as "(1 row)"
  // rather than "rows".
  EXPECT_EQ(client::FormatTable(o), "ID | NAME\n---+-----\n 1 | NULL\n(1 row)\n");
  o.rows = {{client::Value::Integer(7), client::Value::Text("seven")}};
  // With "seven" the NAME column is 5 wide, so its header gets one trailing blank, while " 7" is
  // right-aligned under the two-character "ID".
  EXPECT_EQ(client::FormatTable(o), "ID | NAME \n---+------\n 7 | seven\n(1 row)\n");
  // With no conditions, the error line comes from the status alone, without a SQLSTATE and with no
  // object named in the wording.
  client::SqlOutcome failed;
  failed.status = -12200;
  EXPECT_EQ(client::FormatError(failed), "ERROR -12200: Table or view does not exist\n");
  client::Condition c;
  c.native_error = -12200;
  c.sqlstate = "42000";
  c.message = "T";  // the condition's value, as the server sends it
  // A message without a tab is taken whole as the value that fills the code's wording.
  failed.conditions = {c};
  EXPECT_EQ(client::FormatError(failed),
            "ERROR -12200 (SQLSTATE 42000): Table or view T does not exist\n");
  // The objects the condition names, and the position of a statement's
  // second line.
  c.schema = "S";
  c.table = "T";
  c.column = "C";
  c.position = 14;
  failed.conditions = {c};
  failed.statement = "SELECT C\nFROM T";
  EXPECT_EQ(client::FormatError(failed),
            "ERROR -12200 (SQLSTATE 42000): Table or view T does not exist\n"
            "DETAIL: table S.T, column C\n"
            "LINE 2: FROM T\n"
            "             ^\n");
}

// A failure is one ERROR, as its first error condition says it, with a
// marker under its position, the statement's first character too (0);
// the server's further conditions of it follow as DETAIL where their text
// is new, its warnings as WARNING, but none after a syntax error (the
// parser's repairs); -1 names no position, and a statement
// whose escape clauses the server translated shows none (the positions
// are the translation's).
TEST(SqlScriptTest, AFailureIsOneErrorWithItsDetails) {
  // Builds a condition with a fixed SQLSTATE. Its message holds, after a tab, the value
  // FormatError puts into the code's wording. As the cases below show, severity 3 prints as an
  // error and severity 2 as a warning.
  auto condition = [](int32_t code, const std::string& message, int32_t position,
                      int32_t severity) {
    client::Condition c;
    c.native_error = code;
    c.sqlstate = "42000";
    c.message = message;
    c.position = position;
    c.severity = severity;
    return c;
  };
  struct Case {
    const char* name;
    std::vector<client::Condition> conditions;
    bool translated;
    std::string shown;
  };
  // In the further-conditions case the status is the warning -12107, yet the ERROR line shows
  // -12200, the first condition of severity 3. Its duplicate is left out because its text was
  // already shown, and the remaining conditions follow in their order.
  const Case cases[] = {
      {"at the first character",
       {condition(-12102, "N\tSELEC", 0, 3)},
       false,
       "ERROR -12102 (SQLSTATE 42000): Syntax error at SELEC\n"
       "LINE 1: SELEC 1\n"
       "        ^\n"},
      {"no position",
       {condition(-12200, "A\tT", -1, 3)},
       false,
       "ERROR -12200 (SQLSTATE 42000): Table or view T does not exist\n"},
      {"the further conditions and a warning",
       {condition(-12107, "", 6, 2), condition(-12200, "A\tT", 0, 3),
        condition(-12200, "A\tT", 0, 3), condition(-12202, "A\tC", 6, 3)},
       false,
       "ERROR -12200 (SQLSTATE 42000): Table or view T does not exist\n"
       "LINE 1: SELEC 1\n"
       "        ^\n"
       "WARNING -12107: part of the statement was skipped to repair a syntax error\n"
       "DETAIL: Column C does not exist\n"},
      {"a syntax error: none of the parser's repairs",
       {condition(-12101, "N\tIDENTIFIER ", 0, 3), condition(-12101, "N\t'INDEX' ", 3, 3),
        condition(-12103, "'}' 'AS'  'COLLATE'", 4, 3), condition(-12107, "", 6, 2),
        condition(-12561, "A\tD", 5, 3)},
       false,
       "ERROR -12101 (SQLSTATE 42000): Syntax error: IDENTIFIER expected\n"
       "LINE 1: SELEC 1\n"
       "        ^\n"},
      {"translated",
       {condition(-12102, "N\tSELEC", 0, 3)},
       true,
       "ERROR -12102 (SQLSTATE 42000): Syntax error at SELEC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client::SqlOutcome failed;
    // The status is the first condition's code even where that condition is a warning, so the
    // ERROR line has to come from the conditions, not from the status.
    failed.status = c.conditions.front().native_error;
    // A short fixed statement keeps its line whole, so each marker sits after 8 blanks plus the
    // position.
    failed.statement = "SELEC 1";
    failed.conditions = c.conditions;
    failed.translated = c.translated;
    EXPECT_EQ(client::FormatError(failed), c.shown);
  }
}

// A long line shows as psql shows it: a window of 60 characters around
// the position, "..." where it is cut, the marker under the character at
// the position (10 characters before the window's end where the line goes
// on); a short line whole.
TEST(SqlScriptTest, ALongLineShowsAWindowAroundThePosition) {
  // A single line of a million characters shows that the output is cut to a window rather than
  // copying the line.
  const std::string xs(1000000, 'x');
  const std::string big = "SELECT " + xs + " FROM T";  // 1,000,014 characters
  struct Case {
    const char* name;
    std::string statement;
    int32_t position;
    std::string shown;
  };
  const std::string window = "LINE 1: ..." + std::string(60, 'x') + "...\n";
  const Case cases[] = {
      {"near the start: cut on the right only", big, 7,
       "LINE 1: SELECT " + std::string(53, 'x') + "...\n" + std::string(15, ' ') + "^\n"},
      {"in the middle: cut on both sides, the marker 10 from the right", big, 500000,
       window + std::string(11 + 50, ' ') + "^\n"},
      {"at its end: the last 60 characters, the marker after them", big,
       static_cast<int32_t>(big.size()),
       "LINE 1: ..." + xs.substr(0, 53) + " FROM T\n" + std::string(11 + 60, ' ') + "^\n"},
      {"10 before its end: the last 60 characters", big, static_cast<int32_t>(big.size()) - 10,
       "LINE 1: ..." + xs.substr(0, 53) + " FROM T\n" + std::string(11 + 50, ' ') + "^\n"},
      {"of a later line, a tab kept in the marker line",
       "SELECT 1\nFROM T\tWHERE " + xs.substr(0, 100) + " = 1", 9 + 56,
       "LINE 2: ...\tWHERE " + xs.substr(0, 53) + "...\n" + std::string(11, ' ') + "\t" +
           std::string(49, ' ') + "^\n"},
      {"of exactly 60 characters: whole", std::string(60, 'y'), 59,
       "LINE 1: " + std::string(60, 'y') + "\n" + std::string(8 + 59, ' ') + "^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client::Condition condition;
    condition.native_error = -12102;
    condition.sqlstate = "42000";
    condition.message = "N\tx";
    condition.position = c.position;
    client::SqlOutcome failed;
    failed.status = -12102;
    failed.statement = c.statement;
    failed.conditions = {condition};
    const std::string text = client::FormatError(failed);
    // Bounding the whole text means no case can pass while copying the million-character line into
    // the output.
    EXPECT_LT(text.size(), 300u);
    // Skipping past the first newline drops the ERROR line every case shares, so only the LINE
    // text and the marker line are compared.
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.shown);
  }
}

// The statements of a text holding escape clauses: a long form ended on
// its line is text (a ";" inside its quotes stays), one not ended on its
// line is the comment it looks like.
TEST(SqlScriptTest, AnEscapeClausesLongFormIsNoComment) {
  // The long form opens with "--" like a line comment but closes with "*)--" on the same line. The
  // ";" inside its quoted argument must therefore not end the statement.
  const std::string long_form = "--(*vendor(Microsoft),product(ODBC) fn LCASE('A;B')*)--";
  EXPECT_EQ(client::SplitStatements("SELECT " + long_form + " AS L FROM T; SELECT 2;"),
            (std::vector<std::string>{"SELECT " + long_form + " AS L FROM T", "SELECT 2"}));
  // The brace form is kept as written, and the ";" inside its quotes stays inside the statement.
  EXPECT_EQ(client::SplitStatements("SELECT {fn LCASE('A;B')} FROM T;"),
            (std::vector<std::string>{"SELECT {fn LCASE('A;B')} FROM T"}));
  // Not closed on its line, the long form is dropped as a line comment up to the newline, taking
  // its ";" with it. The statement therefore runs on to "FROM T", keeping the blank before the
  // comment.
  EXPECT_EQ(client::SplitStatements("SELECT 1 --(*vendor(Microsoft) no end;\nFROM T;"),
            (std::vector<std::string>{"SELECT 1 \nFROM T"}));
}

}  // namespace
