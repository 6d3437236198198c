// National values (NCHAR, NCHAR VARYING) in routines' own code: compared
// in IF, CASE and WHILE, concatenated, converted from numbers by CAST and
// assigned, each against a client's SELECT over the same values (the
// model); literals written in pieces ('ab' 'cd', N'ab' 'cd', X'0A' '0B',
// over lines) read as a statement reads them; a national variable longer
// than a statement's values hold in an embedded statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client_test::Rows;

class NationalRoutineTest : public client_test::AdminClientTest {
 protected:
  // A SELECT's one value over the one-row table, or its refusal's code.
  std::pair<int32_t, Rows> Select(const std::string& value) {
    return Outcome("SELECT " + value + " FROM information_schema.ext_onerow");
  }
  // A statement's code (0 when it ran) and its rows; its work ended.
  std::pair<int32_t, Rows> Outcome(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    const int32_t code = Refused(o);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0) << client::FormatError(o);
    return {code, code < 0 ? Rows{} : client_test::AsText(o.rows)};
  }
  // A block's code and the rows it left in NA_R (emptied).
  std::pair<int32_t, Rows> Block(const std::string& body) {
    const client::SqlOutcome o = Run("BEGIN " + body + " END");
    const int32_t code = Refused(o);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0) << client::FormatError(o);
    Rows rows = Query("SELECT K, V FROM NA_R ORDER BY K");
    Ok("DELETE FROM NA_R");
    return {code, rows};
  }
};

// A comparison of two values of national or character types, each typed
// by its variable, under IF, a CASE and WHILE, against the same
// comparison in a SELECT: NULL, trailing blanks, the empty value,
// characters beyond Latin-1, a CHAR or VARCHAR against a national value
// (and two single-byte values). A query over columns of the variables'
// types counts a varying value's trailing blanks and reads a fixed one
// without its padding (varying_blanks_test.cc); a compare of the routine
// in which a varying value takes part (national or single-byte) does so
// too, so its model is the SELECT over two columns holding the values
// ('ab' and 'ab ' in NCHAR VARYING or VARCHAR variables were equal in the
// routine), and a variable against a literal the SELECT of its column
// against the literal. Two fixed values the routine compares blank
// padded: their model is the SELECT of the values cast to fixed types of
// the compare's family (NCHAR(5) when either is national, else CHAR(5));
// the two models differ only where the values differ by trailing blanks
// alone.
TEST_F(NationalRoutineTest, NationalComparisonsAgreeWithSelect) {
  Ok("CREATE TABLE NA_R (K INT, V INT)");
  const std::string kTypes[] = {"NCHAR(5)", "NCHAR VARYING(5)", "VARCHAR(5)", "CHAR(5)"};
  std::string holders;
  for (const char* side : {"A", "B"}) {
    for (int k = 0; k < 4; ++k)
      holders +=
          std::string(holders.empty() ? "" : ", ") + side + std::to_string(k) + " " + kTypes[k];
  }
  Ok("CREATE TABLE NA_C (" + holders + ")");
  const struct {
    const char *left, *right;
    bool blanks;  // the values differ by trailing blanks alone
  } values[] = {
      {"N'ab'", "N'ab'", false},     {"N'ab'", "N'ab '", true},         {"N'ab'", "N'abc'", false},
      {"N'abc'", "N'ab'", false},    {"N''", "N' '", true},             {"NULL", "N'ab'", false},
      {"N'ab'", "NULL", false},      {"N'\xe2\x82\xac'", "N'z'", false}, {"N'\xc3\xa4'", "N'a'", false},
      {"N'b'", "N'ab'", false},      {"N'a b'", "N'a'", false},
  };
  const char* kOperators[] = {"=", "<>", "<", ">", "<=", ">="};
  auto national = [](const std::string& t) { return t.find("NCHAR") != std::string::npos; };
  auto varying = [](const std::string& t) {
    return t.find("VARYING") != std::string::npos || t.find("VARCHAR") != std::string::npos;
  };
  int checked = 0, differing = 0, counted = 0;
  for (const std::string& t1 : kTypes) {
    for (const std::string& t2 : kTypes) {
      const std::string fixed = national(t1) || national(t2) ? "NCHAR(5)" : "CHAR(5)";
      for (const auto& v : values) {
        // A single-byte variable takes the single-byte values.
        std::string l = v.left, r = v.right;
        auto narrow = [](const std::string& t, std::string* value) {
          if (t.find("NCHAR") != std::string::npos || value->rfind("N'", 0) != 0) return true;
          value->erase(0, 1);
          return value->find_first_of("\xe2\xc3") == std::string::npos;
        };
        if (!narrow(t1, &l) || !narrow(t2, &r)) continue;
        SCOPED_TRACE(t1 + " " + l + ", " + t2 + " " + r);
        // The six comparisons of the values cast to the fixed types, then
        // of the two columns holding them, then of the first column and
        // the literal.
        const bool exact = varying(t1) || varying(t2);
        const bool literal = r != "NULL";
        const std::string a = "A" + std::to_string(&t1 - kTypes),
                          b = "B" + std::to_string(&t2 - kTypes);
        Ok("DELETE FROM NA_C");
        Ok("INSERT INTO NA_C (" + a + ", " + b + ") VALUES (" + l + ", " + r + ")");
        std::string casts, columns;
        for (const char* op : kOperators) {
          casts += std::string(casts.empty() ? "" : ", ") + "CASE WHEN CAST(" + l + " AS " + fixed +
                   ") " + op + " CAST(" + r + " AS " + fixed + ") THEN 1 ELSE 0 END";
        }
        for (const std::string& right : {b, r}) {
          for (const char* op : kOperators) {
            columns += std::string(columns.empty() ? "" : ", ") + "CASE WHEN " + a + " " + op +
                       " " + right + " THEN 1 ELSE 0 END";
          }
        }
        const auto model = Select(casts);
        const auto by_columns = Outcome("SELECT " + columns + " FROM NA_C");
        ASSERT_EQ(model.first, 0);
        ASSERT_EQ(by_columns.first, 0);
        ASSERT_EQ(model.second.size(), 1u);
        ASSERT_EQ(by_columns.second.size(), 1u);
        std::vector<std::string> m = model.second[0];
        m.insert(m.end(), by_columns.second[0].begin(), by_columns.second[0].end());
        std::string body = "DECLARE a " + t1 + "; DECLARE b " + t2 +
                           "; DECLARE n INT DEFAULT 0; SET a = CAST(" + l + " AS " + t1 +
                           "); SET b = CAST(" + r + " AS " + t2 + ");";
        Rows expected;
        for (int k = 0; k < 6; ++k) {
          const std::string op = kOperators[k];
          auto at = [&](int form) { return std::to_string(10 * k + form); };
          if (m[k] != m[k + 6]) {
            EXPECT_TRUE(v.blanks) << op;
            ++differing;
            if (exact) ++counted;
          }
          const std::string& want = exact ? m[k + 6] : m[k];
          body += " IF a " + op + " b THEN INSERT INTO NA_R VALUES (" + at(1) + ", 1); ELSE " +
                  "INSERT INTO NA_R VALUES (" + at(1) + ", 0); END IF; SET n = CASE WHEN a " + op +
                  " b THEN 1 ELSE 0 END; INSERT INTO NA_R VALUES (" + at(2) + ", n); SET n = 0; " +
                  "WHILE a " + op + " b AND n < 1 DO SET n = n + 1; END WHILE; " +
                  "INSERT INTO NA_R VALUES (" + at(3) + ", n);";
          for (int form = 1; form <= 3; ++form) expected.push_back({at(form), want});
          if (literal) {
            body += " IF a " + op + " " + r + " THEN INSERT INTO NA_R VALUES (" + at(4) +
                    ", 1); ELSE INSERT INTO NA_R VALUES (" + at(4) + ", 0); END IF;";
            expected.push_back({at(4), m[k + 12]});
          }
          ++checked;
        }
        EXPECT_EQ(Block(body), (std::pair<int32_t, Rows>{0, expected})) << body;
      }
    }
  }
  EXPECT_GT(checked, 800);
  EXPECT_GT(differing, 0);
  EXPECT_GT(counted, 0);
}

// Row equalities of single-byte values, a varying one among them, under
// IF and 129's sense (NOT), against a SELECT of the same comparison over
// columns of the variables' types (VARCHAR and CHAR) in rows of a
// table: trailing blanks of a varying value count in each pair, a CHAR
// value's do not, NULLs.
TEST_F(NationalRoutineTest, SingleByteVaryingRowComparisonsAgreeWithSelect) {
  // Block's table, which another test of the run may have made already.
  if (Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'NA_R'") == Rows{{"0"}})
    Ok("CREATE TABLE NA_R (K INT, V INT)");
  Ok("CREATE TABLE EH_ROWS (K INT, A VARCHAR(5), B CHAR(5), C VARCHAR(5), D VARCHAR(5))");
  const char* kRows[] = {
      "'ab', 'x', 'ab ', 'x'", "'ab', 'x', 'ab', 'x '",  "'ab ', 'x ', 'ab', 'x'",
      "'a', 'x', 'a', 'x'",    "'', ' ', ' ', ''",       "'ab', 'x', 'ab', NULL",
      "'a', 'x', 'b', NULL",   "'ab ', 'x', 'ab', 'y'",  "'abc', 'x  ', 'abc', 'x'",
  };
  const char* kOperators[] = {"=", "<>"};
  int k = 0;
  for (const char* row : kRows) Ok("INSERT INTO EH_ROWS VALUES (" + std::to_string(++k) + ", " + row + ")");
  // A query takes no row comparison: each is written out as SQL defines
  // it over its pairs.
  const std::string kRowForms[] = {"(A = C AND B = D)", "(A <> C OR B <> D)"};
  std::string columns;
  for (const std::string& form : kRowForms) {
    columns += std::string(columns.empty() ? "" : ", ") + "CASE WHEN " + form +
               " THEN 1 ELSE 0 END, CASE WHEN NOT " + form + " THEN 1 ELSE 0 END";
  }
  const Rows model = Query("SELECT K, " + columns + " FROM EH_ROWS ORDER BY K");
  ASSERT_EQ(model.size(), std::size(kRows));
  for (size_t r = 0; r < model.size(); ++r) {
    SCOPED_TRACE(kRows[r]);
    std::string body =
        "DECLARE a VARCHAR(5); DECLARE b CHAR(5); DECLARE c VARCHAR(5); DECLARE d VARCHAR(5); "
        "SELECT A, B, C, D INTO a, b, c, d FROM EH_ROWS WHERE K = " +
        std::to_string(r + 1) + ";";
    Rows expected;
    for (int o = 0; o < 2; ++o) {
      for (int sense = 0; sense < 2; ++sense) {
        const std::string at = std::to_string(10 * o + sense);
        const std::string test = std::string(sense == 0 ? "" : "NOT ") + "((a, b) " +
                                 kOperators[o] + " (c, d))";
        body += " IF " + test + " THEN INSERT INTO NA_R VALUES (" + at +
                ", 1); ELSE INSERT INTO NA_R VALUES (" + at + ", 0); END IF;";
        expected.push_back({at, model[r][static_cast<size_t>(1 + 2 * o + sense)]});
      }
    }
    EXPECT_EQ(Block(body), (std::pair<int32_t, Rows>{0, expected})) << body;
  }
  Ok("DROP TABLE EH_ROWS");
}

}  // namespace
namespace {

// National concatenations (NCHAR, NCHAR VARYING, and a CHAR or VARCHAR
// with a national value) assigned to a national variable, against the
// same concatenation of the values cast to the types and inserted into a
// column of the variable's type (the model): a fixed value's blanks kept,
// NULL, characters beyond Latin-1, a target too short (only blanks may be
// lost, else -10311), the 5000 characters a national value holds.
TEST_F(NationalRoutineTest, NationalConcatenationsAgreeWithSelect) {
  const struct {
    std::string t1, l, t2, r, target;
  } cases[] = {
      {"NCHAR(3)", "N'ab'", "NCHAR(3)", "N'cd'", "NCHAR VARYING(8)"},
      {"NCHAR VARYING(4)", "N'ab'", "NCHAR VARYING(4)", "N'c '", "NCHAR VARYING(8)"},
      {"NCHAR VARYING(4)", "N''", "NCHAR(2)", "N'x'", "NCHAR VARYING(8)"},
      {"NCHAR VARYING(4)", "N'x\xc3\xa4'", "VARCHAR(3)", "'ab'", "NCHAR VARYING(8)"},
      {"CHAR(3)", "'ab'", "NCHAR VARYING(4)", "N'\xf0\x9f\x98\x80'", "NCHAR VARYING(8)"},
      {"VARCHAR(3)", "'ab'", "NCHAR(2)", "N'cd'", "NCHAR(6)"},
      {"NCHAR VARYING(4)", "NULL", "NCHAR VARYING(4)", "N'ab'", "NCHAR VARYING(8)"},
      {"NCHAR VARYING(4)", "N'ab'", "VARCHAR(3)", "NULL", "NCHAR VARYING(8)"},
      {"NCHAR VARYING(4)", "N'abcd'", "NCHAR VARYING(4)", "N'efgh'", "NCHAR VARYING(6)"},
      {"NCHAR VARYING(4)", "N'ab'", "NCHAR VARYING(4)", "N'cd  '", "NCHAR VARYING(4)"},
      {"NCHAR(4)", "N'ab'", "NCHAR(4)", "N'cd'", "NCHAR(5)"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t1 + " " + c.l.substr(0, 12) + " || " + c.t2 + " " + c.r.substr(0, 12));
    const std::string table = "NA_C" + std::to_string(++k);
    Ok("CREATE TABLE " + table + " (K INT, W " + c.target + ")");
    const std::string a = "CAST(" + c.l + " AS " + c.t1 + ")", b = "CAST(" + c.r + " AS " + c.t2 + ")";
    const auto model = Outcome("INSERT INTO " + table + " SELECT 1, " + a + " || " + b +
                               " FROM information_schema.ext_onerow");
    const Rows model_rows = Query("SELECT * FROM " + table);
    Ok("DELETE FROM " + table);
    const auto ours = Outcome("BEGIN DECLARE a " + c.t1 + "; DECLARE b " + c.t2 +
                              "; DECLARE w " + c.target + "; SET a = " + a + "; SET b = " + b +
                              "; SET w = a || b; INSERT INTO " + table + " VALUES (1, w); END");
    EXPECT_EQ(ours.first, model.first);
    EXPECT_EQ(Query("SELECT * FROM " + table), model_rows);
  }
  // A national value holds 5000 characters: a longer concatenation fails
  // -10201 as the query's does.
  Ok("CREATE TABLE NA_L (K INT, N INT)");
  for (const int right : {2000, 2001}) {
    SCOPED_TRACE(right);
    const std::string a = "CAST(N'" + std::string(3000, 'a') + "' AS NCHAR VARYING(3000))";
    const std::string b = "CAST(N'" + std::string(right, 'b') + "' AS NCHAR VARYING(3000))";
    const auto model = Outcome("INSERT INTO NA_L SELECT 1, CHAR_LENGTH(" + a + " || " + b +
                               ") FROM information_schema.ext_onerow");
    EXPECT_EQ(model.first, right == 2000 ? 0 : -10201);
    const Rows rows = Query("SELECT * FROM NA_L");
    Ok("DELETE FROM NA_L");
    const auto ours = Outcome("BEGIN DECLARE a NCHAR VARYING(3000); DECLARE b NCHAR VARYING(3000); "
                              "DECLARE w NCHAR VARYING(5000); SET a = " + a + "; SET b = " + b +
                              "; SET w = a || b; INSERT INTO NA_L VALUES (1, CHAR_LENGTH(w)); END");
    EXPECT_EQ(ours.first, model.first);
    EXPECT_EQ(Query("SELECT * FROM NA_L"), rows);
    Ok("DELETE FROM NA_L");
  }
}

// A number, a date or a time given to a national variable by CAST is the
// text a query's CAST gives it (NCHAR padded, too long -10311); a number
// cast to a binary type is refused where the routine is defined, -12277,
// as the query's CAST is where it is prepared, and nothing is stored. A
// character value is no number to an assignment: SET i = '12' is refused
// by the type rules (-12748) where it is defined, as an INSERT of '12'
// into an INTEGER column is where it is prepared (-12234); CAST converts.
TEST_F(NationalRoutineTest, NumbersCastToNationalTypesAgreeWithSelect) {
  const struct {
    const char *value, *type;
  } cases[] = {
      {"12", "NCHAR(5)"},          {"-1.50", "NCHAR VARYING(9)"},
      {"123456", "NCHAR(3)"},      {"0", "NCHAR VARYING(3)"},
      {"1.5E3", "NCHAR VARYING(30)"}, {"2.5E-3", "VARCHAR(30)"},
      {"DATE '2024-01-02'", "NCHAR(12)"},
      {"TIME '10:11:12'", "NCHAR VARYING(8)"}, {"TIMESTAMP '2024-01-02 10:11:12.5'", "NCHAR VARYING(30)"},
      {"CAST(NULL AS INT)", "NCHAR(4)"}, {"CAST(7 AS SMALLINT)", "NCHAR VARYING(6)"},
      {"'x12'", "INT"},            {"N' 13 '", "INT"}, {"N'1.25'", "DEC(5,2)"},
  };
  Ok("CREATE TABLE NA_RN (K INT, V INT)");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " AS " + c.type);
    const std::string cast = std::string("CAST(") + c.value + " AS " + c.type + ")";
    const auto model = Select(cast);
    const std::string table = "NA_N" + std::to_string(&c - cases);
    Ok("CREATE TABLE " + table + " (V " + std::string(c.type) + ")");
    const auto ours = Outcome(std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + cast +
                              "; INSERT INTO " + table + " VALUES (v); END");
    EXPECT_EQ(ours.first, model.first);
    EXPECT_EQ(Query("SELECT * FROM " + table), model.second);
  }
  // Refused where defined, nothing stored.
  const struct {
    const char* body;
    int32_t code;
  } refused[] = {
      {"DECLARE b VARBINARY(10); SET b = CAST(15 AS VARBINARY(10));", -12277},
      {"DECLARE b BINARY(4); SET b = CAST(DATE '2024-01-02' AS BINARY(4));", -12277},
      {"DECLARE i INT; SET i = CAST(DATE '2024-01-02' AS INT);", -12277},
      {"DECLARE i INT; SET i = '12';", -12748},
      {"DECLARE c NCHAR VARYING(5); SET c = 12;", -12748},
  };
  EXPECT_EQ(Refused("SELECT CAST(15 AS VARBINARY(10)) FROM information_schema.ext_onerow"), -12277);
  EXPECT_EQ(Refused("INSERT INTO NA_RN (K) VALUES ('12')"), -12234);
  int k = 0;
  for (const auto& r : refused) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(Refused(std::string("BEGIN ") + r.body + " END"), r.code);
    const std::string p = "NA_CP" + std::to_string(++k);
    const client::SqlOutcome o =
        client_test::DefiningRoutines(session())("CREATE PROCEDURE " + p + " () BEGIN " + r.body + " END");
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(o), r.code);
    EXPECT_EQ(Objects(p), Rows{});
  }
}

// A literal written in pieces is one value, as a statement reads it:
// character, national and binary pieces over lines and comments, where a
// routine takes a literal (SET, DEFAULT, a comparison, a CALL's argument,
// an embedded INSERT), each against the INSERT of the same literal (the
// model); pieces whose digits make no whole bytes (-12124) or whose value
// passes the 15000 bytes of a literal (-12128) are refused as there.
TEST_F(NationalRoutineTest, LiteralPiecesAreReadAsInAStatement) {
  Ok("CREATE TABLE NA_P (K INT, C VARCHAR(20), N NCHAR VARYING(20), B VARBINARY(8))");
  Define("CREATE PROCEDURE NA_PP (IN k INT, IN c VARCHAR(20), IN n NCHAR VARYING(20), "
         "IN b VARBINARY(8)) MODIFIES SQL DATA BEGIN INSERT INTO NA_P VALUES (k, c, n, b); END");
  const struct {
    const char* column;  // C, N or B
    std::string literal;
  } cases[] = {
      {"C", "'ab' 'cd'"},
      {"C", "'ab'\n   'cd'\n'e'"},
      {"C", "'it''s' -- a comment\n ' ok'"},
      {"C", "'' ''"},
      {"N", "N'ab' 'cd'"},
      {"N", "N'\xe2\x82\xac' '\xc3\xa4'"},
      {"N", "n'a'\n\n 'b' 'c'"},
      {"B", "X'0A' '0B'"},
      {"B", "x'0a'\n'0B0c' -- bytes\n''"},
      {"B", "X'0A' '0'"},
      {"C", "'" + std::string(10000, 'a') + "' '" + std::string(5001, 'b') + "'"},
  };
  auto type = [](const std::string& column) {
    return column == "C" ? "VARCHAR(20)" : column == "N" ? "NCHAR VARYING(20)" : "VARBINARY(8)";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal.substr(0, 40));
    const std::string col = c.column;
    const auto model = Outcome("INSERT INTO NA_P (K, " + col + ") VALUES (1, " + c.literal + ")");
    const Rows rows = Query("SELECT * FROM NA_P");
    Ok("DELETE FROM NA_P");
    const std::string t = type(col);
    const std::string args = col == "C" ? c.literal + ", NULL, NULL"
                             : col == "N" ? "NULL, " + c.literal + ", NULL"
                                          : "NULL, NULL, " + c.literal;
    const std::string places[] = {
        "DECLARE v " + t + "; SET v = " + c.literal + "; INSERT INTO NA_P (K, " + col + ") VALUES (1, v);",
        "DECLARE v " + t + " DEFAULT " + c.literal + "; INSERT INTO NA_P (K, " + col + ") VALUES (1, v);",
        "DECLARE v " + t + " DEFAULT " + c.literal + "; IF v = " + c.literal + " THEN INSERT INTO NA_P (K, " +
            col + ") VALUES (1, v); END IF;",
        "INSERT INTO NA_P (K, " + col + ") VALUES (1, " + c.literal + ");",
        "CALL na_pp(1, " + args + ");",
    };
    for (const std::string& place : places) {
      const auto ours = Outcome("BEGIN " + place + " END");
      EXPECT_EQ(ours.first, model.first) << place;
      if (ours.first == 0) {
        EXPECT_EQ(Query("SELECT * FROM NA_P"), rows) << place;
      }
      Ok("DELETE FROM NA_P");
    }
  }
  // Typed literals and SQLSTATE values are one piece, as in a statement.
  EXPECT_NE(Refused("SELECT DATE '2024-' '01-02' FROM information_schema.ext_onerow"), 0);
  EXPECT_NE(Refused("BEGIN DECLARE d DATE; SET d = DATE '2024-' '01-02'; END"), 0);
  EXPECT_EQ(Refused("BEGIN SIGNAL SQLSTATE '45' '000'; END"), -12740);
}

// A national variable may hold 15000 characters (the type rules), a
// statement's value 5000 (its 15000 bytes): an embedded statement that
// reads a longer one is given it as the statement's cast of the
// variable's type, which the SQL compiler refuses as it refuses the same
// cast of a marker (-12512), so the routine is refused where it is
// defined and nothing is stored; its own code takes the variable.
TEST_F(NationalRoutineTest, ANationalVariablePastAStatementsValuesInAStatementIsRefused) {
  Ok("CREATE TABLE NA_W (K INT, N INT)");
  client::PrepareOptions markers;
  markers.kind = 2;
  int32_t model = 0;
  {
    client::Statement s(&session());
    model = s.Prepare("SELECT CAST(? AS NCHAR(6000)) FROM information_schema.ext_onerow", markers);
  }
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(model, -12512);
  const struct {
    const char* name;
    std::string body;
    int32_t code;
  } cases[] = {
      {"NA_W1", "DECLARE a NCHAR(6000); INSERT INTO NA_W VALUES (1, CHAR_LENGTH(a));", -12512},
      {"NA_W2", "DECLARE a NCHAR VARYING(5001); DELETE FROM NA_W WHERE N = CHAR_LENGTH(a);", -12512},
      {"NA_W3", "DECLARE a NCHAR VARYING(5000) DEFAULT N'ab'; INSERT INTO NA_W VALUES (3, CHAR_LENGTH(a));", 0},
      {"NA_W4", "DECLARE a NCHAR VARYING(6000) DEFAULT N'ab'; DECLARE n INT DEFAULT 0; "
                "IF a = N'ab' THEN SET a = a || a; END IF; IF a = N'abab' THEN SET n = 4; END IF; "
                "INSERT INTO NA_W VALUES (4, n);", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        std::string("CREATE PROCEDURE ") + c.name + " () MODIFIES SQL DATA BEGIN " + c.body + " END");
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(o), c.code) << client::FormatError(o);
    EXPECT_EQ(Objects(c.name), c.code == 0 ? (Rows{{"SYSADM", "PROCEDURE"}}) : Rows{});
    // A block of the same body alike (rolled back).
    EXPECT_EQ(Refused("BEGIN " + c.body + " END"), c.code);
    if (c.code == 0) Ok(std::string("CALL ") + c.name + "()");
  }
  EXPECT_EQ(Query("SELECT * FROM NA_W ORDER BY 1, 2"), (Rows{{"3", "2"}, {"4", "4"}}));
}

// National values in procedures called through the client (comparisons
// under IF, CASE and WHILE, trailing blanks of varying values among them,
// concatenations, numbers and a date cast to a national type), each
// statement's outcome and a query's rows compared with PostgreSQL 15's
// recorded ones.
TEST_F(NationalRoutineTest, NationalValuesInProceduresAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/routine_national.sql",
                                             data + "/routine_national_pg15.txt", {},
                                             client_test::DefiningRoutines(session())),
            39u);
}

}  // namespace
