// The readers of literals, at the SQL level through a login: a statement's
// lexer and a routine's scanner given text no client should send
// (literals left open, lengths far past the limits, a byte 0 inside a
// literal or a name, digit strings of every length, exponents past any
// range) answer with the system's own codes, never an internal one, and a
// routine's literal answers as the same literal does in a statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class LiteralReadersTest : public client_test::AdminClientTest {
 protected:
  // A statement's first condition's code (0 when it ran) and its rows.
  std::pair<int32_t, Rows> Outcome(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    const int32_t code = Refused(o);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0) << client::FormatError(o);
    return {code, AsText(o.rows)};
  }
};

const std::string kOneRow = " FROM information_schema.ext_onerow";

// A SELECT of each literal: refused with the lexer's or the parser's code,
// or read whole. Zeros that lead a number past 45 digits carry nothing (a
// fraction of 45 digits keeps them all); a literal left open is an unknown
// token; a byte 0 inside a name is -12126, inside a hexadecimal literal no
// digit.
TEST_F(LiteralReadersTest, AStatementsLiteralsAreReadOrRefusedWithTheirCodes) {
  const std::string f45(45, '7');
  const std::string zero(1, '\0');
  const struct {
    std::string literal;
    int32_t code;
    std::string value;  // the row's one value when read
  } cases[] = {
      {"'abc", -12102, ""},
      {"'it''s", -12102, ""},
      {"N'abc", -12102, ""},
      {"X'00", -12102, ""},
      {"'" + std::string(40000, 'a'), -12102, ""},
      {"N'" + std::string(6000, 'a'), -12102, ""},
      {"'" + std::string(15000, 'a') + "'", 0, std::string(15000, 'a')},
      {"'" + std::string(15001, 'a') + "'", -12121, ""},
      {"'" + std::string(40000, 'a') + "'", -12121, ""},
      // The longest binary value in hexadecimal is one literal; a byte more
      // is too long.
      {"X'" + std::string(30000, 'A') + "'", 0, "X'" + std::string(30000, 'A') + "'"},
      {"X'" + std::string(30002, 'A') + "'", -12121, ""},
      {"X'" + std::string(40000, 'A') + "'", -12121, ""},
      {"X'0'", -12124, ""},
      {"X'0" + zero + "'", -12124, ""},
      {"\"A" + zero + "\"", -12126, ""},
      {"1" + zero + "2", -12101, ""},
      {"''''", 0, "'"},
      {std::string(45, '9'), 0, std::string(45, '9')},
      {std::string(46, '9'), -12230, ""},
      {std::string(20000, '9'), -12122, ""},
      {std::string(40000, '9'), -12122, ""},
      {"1E99999999999999999999", -12230, ""},
      {"1E-99999999999999999999", -12230, ""},
      {"1E2147483647", -12230, ""},
      {"1E-2147483648", -12230, ""},
      {"0." + f45, 0, "0." + f45},
      {"-0." + f45, 0, "-0." + f45},
      {"00." + f45, 0, "0." + f45},
      {std::string(60, '0') + "1.5", 0, "1.5"},
      {std::string(60, '0') + "." + f45, 0, "0." + f45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal.substr(0, 60) + " (" + std::to_string(c.literal.size()) + ")");
    const auto [code, rows] = Outcome("SELECT " + c.literal + kOneRow);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(rows, c.code == 0 ? Rows{{c.value}} : Rows{});
  }
}

// Character and binary literals in a routine answer as the same literal
// does in a statement's INSERT into a column of the variable's type (a
// byte 0 inside a character literal kept as a statement keeps it); one
// left open is refused with the routine's own codes, never an internal one.
TEST_F(LiteralReadersTest, ARoutinesCharacterLiteralsAnswerAsAStatements) {
  const std::string zero(1, '\0');
  const struct {
    const char* type;
    std::string literal;
  } cases[] = {
      {"VARCHAR(10)", "'a" + zero + "b'"}, {"VARCHAR(10)", "'" + zero + "'"},
      {"VARCHAR(10)", "'it''s'"},          {"VARCHAR(10)", "''''"},
      {"VARBINARY(10)", "X'0'"},           {"VARBINARY(10)", "X'0" + zero + "'"},
      {"VARBINARY(10)", "X'0A0B'"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.literal);
    const std::string table = "AV_LC" + std::to_string(++k);
    Ok("CREATE TABLE " + table + " (V " + c.type + ")");
    const auto model = Outcome("INSERT INTO " + table + " VALUES (" + c.literal + ")");
    const Rows stored = Query("SELECT V FROM " + table);
    Ok("DELETE FROM " + table);
    const auto block = Outcome("BEGIN DECLARE v " + std::string(c.type) + "; SET v = " + c.literal +
                               "; INSERT INTO " + table + " VALUES (v); END");
    EXPECT_EQ(block.first, model.first);
    EXPECT_EQ(Query("SELECT V FROM " + table), stored);
    Ok("DROP TABLE " + table);
  }
  // Left open, a literal runs to the next quote or the end: the syntax
  // error, or what the text it took is (too long, no hexadecimal digits).
  const struct {
    std::string open;
    int32_t code;
  } open[] = {
      {"'abc", -12740},
      {"N'abc", -12740},
      {"'" + std::string(40000, 'a'), -12121},
      {"X'00", -12124},
  };
  for (const auto& o : open) {
    SCOPED_TRACE(o.open.substr(0, 20));
    EXPECT_EQ(
        Outcome("BEGIN DECLARE v VARCHAR(10); SET v = " + o.open + "; SET v = 'x'; END").first,
        o.code);
  }
}

// A routine's number literal answers as an INSERT of it into a column of
// the variable's type: read whole (zeros that lead its whole part, 45
// fraction digits and more) or refused (past 45 digits, an exponent past
// any range), in an anonymous block at its prepare, in a procedure at its
// definition (nothing stored), never an internal error at a run.
TEST_F(LiteralReadersTest, ARoutinesNumberLiteralAnswersAsAnInsertOfIt) {
  const std::string f45(45, '7');
  const struct {
    const char* type;
    std::string literal;
  } cases[] = {
      {"DEC(45,0)", std::string(45, '9')},
      {"DEC(45,0)", std::string(46, '9')},
      {"DEC(45,0)", std::string(20000, '9')},
      {"DEC(45,45)", "0." + f45},
      {"DEC(45,45)", "00." + f45},
      {"DEC(45,45)", "0." + f45 + "77777"},
      {"DEC(45,2)", std::string(46, '9') + ".5"},
      {"DEC(10,1)", std::string(60, '0') + "1.5"},
      {"DEC(45,45)", std::string(60, '0') + "." + f45},
      {"DOUBLE PRECISION", "1E99999999999999999999"},
      {"DOUBLE PRECISION", "1E-99999999999999999999"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.literal.substr(0, 60) + " (" +
                 std::to_string(c.literal.size()) + ")");
    const std::string table = "ED_NL" + std::to_string(++k);
    Ok("CREATE TABLE " + table + " (V " + c.type + ")");
    const auto model = Outcome("INSERT INTO " + table + " VALUES (" + c.literal + ")");
    const Rows stored = Query("SELECT V FROM " + table);
    Ok("DELETE FROM " + table);
    const std::string body = "BEGIN DECLARE v " + std::string(c.type) + "; SET v = " + c.literal +
                             "; INSERT INTO " + table + " VALUES (v); END";
    const auto block = Outcome(body);
    EXPECT_EQ(block.first, model.first) << "block";
    EXPECT_EQ(Query("SELECT V FROM " + table), stored) << "block";
    Ok("DELETE FROM " + table);
    const std::string p = "ED_NLP" + std::to_string(k);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE " + p + " () MODIFIES SQL DATA " + body);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    if (Refused(o) < 0) {
      EXPECT_EQ(Refused(o), model.first) << "definition: " << client::FormatError(o);
      continue;
    }
    const auto call = Outcome("CALL " + p + "()");
    EXPECT_EQ(call.first, model.first) << "call";
    EXPECT_EQ(Query("SELECT V FROM " + table), stored) << "call";
  }
}

}  // namespace

namespace {

class LiteralPlacesTest : public LiteralReadersTest {};

// A number literal of every shape answers in every place a routine holds
// one (a declaration's default, SET, CASE, a sign before it, an embedded
// statement, a function's RETURN, a trigger's body) as an INSERT of the
// same expression into a column of the target's type does: the same code,
// and when it runs the same value stored. A refused definition stores
// nothing: its CALL or its table's INSERT answers as before it.
TEST_F(LiteralPlacesTest, ANumberLiteralAnswersAsAnInsertWhereverARoutineHoldsIt) {
  const std::string f45(45, '7');
  struct Shape {
    std::string type;
    std::string literal;
  };
  std::vector<Shape> shapes;
  const int kDigitLengths[] = {1, 9, 10, 18, 19, 38, 44, 45, 46, 47, 59, 60};
  for (int n : kDigitLengths) shapes.push_back({"DEC(45,0)", std::string(n, '9')});
  const size_t digit_shapes = shapes.size();
  const std::vector<Shape> others = {
      {"INTEGER", "2147483647"},
      {"INTEGER", "007"},
      {"DEC(10,1)", std::string(44, '0') + "7"},
      {"DEC(10,1)", std::string(46, '0') + "7"},
      {"DEC(10,1)", std::string(60, '0') + "1.5"},
      {"DEC(10,1)", "000.5"},
      {"DEC(5,2)", ".5"},
      {"DEC(5,2)", "5."},
      {"DEC(5,2)", "123.456"},
      {"DEC(5,2)", "1234.5"},
      {"DEC(45,45)", "." + f45},
      {"DEC(45,45)", "." + f45 + "7"},
      {"DEC(45,45)", "0." + f45},
      {"DEC(45,2)", std::string(45, '9') + ".5"},
      {"DEC(45,2)", std::string(46, '9') + ".5"},
      {"DOUBLE PRECISION", "1.5E-3"},
      {"DOUBLE PRECISION", "1.E5"},
      {"DOUBLE PRECISION", ".5e1"},
      {"DOUBLE PRECISION", "1E+5"},
      {"DOUBLE PRECISION", "1E999"},
      {"DOUBLE PRECISION", "1E1000"},
      {"DOUBLE PRECISION", "1E1001"},
      {"DOUBLE PRECISION", "9.99E1000"},
      {"DOUBLE PRECISION", "1E1045"},
      {"DOUBLE PRECISION", "1E-998"},
      {"DOUBLE PRECISION", "1E-999"},
      {"DOUBLE PRECISION", "1E-1043"},
      {"DOUBLE PRECISION", "1E-1045"},
      {"DOUBLE PRECISION", "0E99999"},
      {"DOUBLE PRECISION", std::string(60, '9') + "E0"},
      {"DOUBLE PRECISION", "0." + std::string(60, '0') + "1E-990"},
      {"DOUBLE PRECISION", "1E99999999999999999999"},
  };
  shapes.insert(shapes.end(), others.begin(), others.end());
  // $T the type, $E the expression, $X the table written, $Y a table whose
  // INSERT fires a trigger, $N a routine's name.
  struct Place {
    const char* name;
    const char* definition;  // empty: the block below is the statement
    const char* run;
    int expressions;  // the expressions tried here, bits by their order below
  };
  const Place places[] = {
      {"set", "", "BEGIN DECLARE v $T; SET v = $E; INSERT INTO $X VALUES (v); END", 7},
      {"default", "", "BEGIN DECLARE v $T DEFAULT $E; INSERT INTO $X VALUES (v); END", 9},
      {"embedded", "", "BEGIN INSERT INTO $X VALUES ($E); END", 1},
      {"procedure",
       "CREATE PROCEDURE $N () MODIFIES SQL DATA BEGIN DECLARE v $T DEFAULT 0; "
       "IF 1 = 1 THEN\n  SET v = $E;\nEND IF; INSERT INTO $X VALUES (v); END",
       "CALL $N()", 1},
      {"function", "CREATE FUNCTION $N () RETURNS $T RETURN $E",
       "INSERT INTO $X SELECT $N() FROM information_schema.ext_onerow", 3},
      {"trigger",
       "CREATE TRIGGER $N AFTER INSERT ON $Y BEGIN ATOMIC DECLARE v $T; SET v = $E; "
       "INSERT INTO $X VALUES (v); END",
       "INSERT INTO $Y VALUES (1)", 3},
  };
  const char* const expressions[] = {"$L", "-$L", "+$L", "CASE WHEN 1 = 1 THEN $L ELSE $L END"};
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  };
  Ok("CREATE TABLE FB_LY (K INTEGER)");
  int k = 0;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    const bool digits_only = i < digit_shapes;
    const std::string table = "FB_LX" + std::to_string(i);
    Ok("CREATE TABLE " + table + " (V " + s.type + ")");
    for (int x = 0; x < 4; ++x) {
      // The digit strings alone; the other shapes with either sign and
      // in CASE too.
      if (digits_only && x > 0) continue;
      const char* e = expressions[x];
      const std::string expr = replace(e, "$L", s.literal);
      // CASE over the literal answers as the literal does (a statement's
      // CASE over one out of range answers -12275 before the literal's own
      // -12230).
      const auto model = Outcome("INSERT INTO " + table + " VALUES (" +
                                 (x == 3 ? s.literal : expr) + ")");
      const Rows stored = Query("SELECT V FROM " + table);
      Ok("DELETE FROM " + table);
      for (const Place& p : places) {
        if ((p.expressions & (1 << x)) == 0 || (digits_only && !*p.definition && x == 0 &&
                                                std::string(p.name) != "default"))
          continue;
        const std::string name = "FB_LR" + std::to_string(++k);
        auto fill = [&](std::string t) {
          t = replace(t, "$T", s.type);
          t = replace(t, "$E", expr);
          t = replace(t, "$X", table);
          t = replace(t, "$Y", "FB_LY");
          return replace(t, "$N", name);
        };
        SCOPED_TRACE(std::string(p.name) + ": " + s.type + " " + expr.substr(0, 70) + " (" +
                     std::to_string(s.literal.size()) + ")");
        const std::string before = *p.definition ? fill(p.run) : "";
        const int32_t before_code = *p.definition ? Outcome(before).first : 0;
        Ok("DELETE FROM " + table);
        if (*p.definition) {
          const client::SqlOutcome o =
              client_test::DefiningRoutines(session())(fill(p.definition));
          EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
          if (Refused(o) < 0) {
            EXPECT_EQ(Refused(o), model.first) << "definition: " << client::FormatError(o);
            EXPECT_EQ(Outcome(before).first, before_code) << "stored after a refusal";
            Ok("DELETE FROM " + table);
            continue;
          }
        }
        const auto run = Outcome(fill(p.run));
        EXPECT_EQ(run.first, model.first) << "run";
        EXPECT_EQ(Query("SELECT V FROM " + table), model.first == 0 ? stored : Rows{}) << "run";
        Ok("DELETE FROM " + table);
        if (std::string(p.name) == "trigger") Ok("DROP TRIGGER " + name);
        Ok("DELETE FROM FB_LY");
      }
    }
  }
}

}  // namespace

namespace {

// A number refused under a sign gives a routine's definition one
// condition, with the code a SELECT of the same signed number answers,
// wherever the routine holds it: a declaration's default, SET, the
// conditions of IF and WHILE, RETURN, an embedded SELECT's WHERE. The
// definition stores nothing. Before, the signed number was read again
// where the sign folded into it, and reported twice.
TEST_F(LiteralReadersTest, ARefusedNegatedNumberIsOneConditionAsInASelect) {
  Ok("CREATE TABLE GC_LT (C INTEGER)");
  const char* const places[] = {
      "CREATE PROCEDURE $N () BEGIN DECLARE v DEC(10,2) DEFAULT $E; END",
      "CREATE PROCEDURE $N () BEGIN DECLARE v DEC(10,2); SET v = $E; END",
      "CREATE PROCEDURE $N () BEGIN DECLARE v DEC(10,2) DEFAULT 0; "
      "IF v > $E THEN SET v = 1; END IF; END",
      "CREATE PROCEDURE $N () BEGIN DECLARE v DEC(10,2) DEFAULT 0; "
      "WHILE v < $E DO SET v = v + 1; END WHILE; END",
      "CREATE FUNCTION $N () RETURNS DEC(10,2) RETURN $E",
      "CREATE PROCEDURE $N (OUT n INT) READS SQL DATA BEGIN "
      "SELECT COUNT(*) INTO n FROM GC_LT WHERE C > $E; END",
  };
  const std::string literals[] = {std::string(46, '9'), std::string(46, '9') + ".25", "1E1045",
                                  "1E-1045", std::string(15001, '9')};
  int k = 0;
  for (const std::string& literal : literals) {
    for (const char* sign : {"", "-"}) {
      const std::string expression = sign + literal;
      const auto model = Outcome("SELECT " + expression + kOneRow);
      ASSERT_LT(model.first, 0) << expression.substr(0, 50);
      for (const char* place : places) {
        const std::string name = "GC_LN" + std::to_string(++k);
        std::string text = place;
        text.replace(text.find("$N"), 2, name);
        text.replace(text.find("$E"), 2, expression);
        SCOPED_TRACE(std::string(place) + " with " + expression.substr(0, 50));
        const client::SqlOutcome o = client_test::DefiningRoutines(session())(text);
        EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
        ASSERT_LT(o.status, 0);
        ASSERT_EQ(o.conditions.size(), 1u) << client::FormatError(o);
        EXPECT_EQ(o.conditions[0].native_error, model.first);
        EXPECT_EQ(Objects(name), Rows{});
      }
    }
  }
}

}  // namespace
