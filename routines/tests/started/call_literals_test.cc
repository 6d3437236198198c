// Literals in routines through a login: binary, date and time, national
// and long literals, and literals past their precision, each answering as
// the same literal does in a statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/codec.h"
#include "client/statement.h"
#include "kernel/system_block.h"
#include "platform/decimal_text.h"
#include "platform/packed_decimal.h"
#include "routines/tests/started/call_fixture.h"
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/user_rows.h"
#include "test_paths.h"

namespace {

using client::Value;
using client_test::Rows;

// A binary literal that is no string of whole bytes (an odd count of
// digits, a character no hexadecimal digit) is the user's error in a
// routine as in an INSERT of it (the scanner's -12124), at the block's
// prepare and at a procedure's CREATE; whole bytes are taken, in either
// case of digits.
TEST_F(CallTest, ABadBinaryLiteralIsTheUsersErrorInARoutine) {
  Ok("CREATE TABLE CBL_T (N INTEGER, V VARBINARY(4))");
  const struct {
    const char* literal;
    int32_t code;
    const char* value;
  } cases[] = {
      {"X'ABC'", -12124, nullptr},
      {"X'GG'", -12124, nullptr},
      {"X'0A0'", -12124, nullptr},
      {"X'0G'", -12124, nullptr},
      {"X'0a0B'", 0, "X'0A0B'"},
      {"X'0102'", 0, "X'0102'"},
      // A doubled quote among the digits is no digit, as in a statement.
      {"X'0A''0B'", -12124, nullptr},
      {"X''''", -12124, nullptr},
      {"X'0A0B'''", -12124, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string insert = std::string("INSERT INTO CBL_T VALUES (1, ") + c.literal + ")";
    EXPECT_EQ(Refused(insert), c.code);
    const std::string body = std::string("BEGIN DECLARE v VARBINARY(4); SET v = ") + c.literal +
                             "; INSERT INTO CBL_T VALUES (2, v); END";
    EXPECT_EQ(Refused(body), c.code);
    EXPECT_EQ(Refused("CREATE PROCEDURE CBL_P () MODIFIES SQL DATA " + body), c.code);
    EXPECT_EQ(All("CBL_T"), Rows{});
    if (c.code != 0) continue;
    Ok(body);
    EXPECT_EQ(All("CBL_T"), (Rows{{"2", c.value}}));
    Ok("DELETE FROM CBL_T");
  }
}

// A binary literal in every place a routine reads one answers as the same
// literal in a client's INSERT (the model): refused with the INSERT's code,
// or taken with the INSERT's value. Places: SET, a default, RETURN, a
// call's argument, an embedded INSERT.
TEST_F(CallTest, ProbeBinaryLiteralsInEveryPlaceAnswerAsInAnInsert) {
  Ok("CREATE TABLE LT_BT (N INTEGER, V VARBINARY(6))");
  Define(
      "CREATE PROCEDURE LT_BIN (IN b VARBINARY(6)) MODIFIES SQL DATA BEGIN "
      "INSERT INTO LT_BT VALUES (9, b); END");
  const char* literals[] = {
      "X''",    "x'0a0b'", "X'0A 0B'", "X'0A0B0C0D0E0F'", "X'0A0B0C0D0E0F00'", "X'0A''0B'", "X''''",
      "X'0A0'", "X'-1'",   "X'0x'",    "X'  '",           "X'0A0B\xe4'"};
  int k = 0;
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    const std::string l = literal;
    const client::SqlOutcome model = Run("INSERT INTO LT_BT VALUES (1, " + l + ")");
    const int32_t code = Refused(model);
    EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
    const Rows value = All("LT_BT");
    Ok("DELETE FROM LT_BT");
    const std::string places[] = {
        "BEGIN DECLARE v VARBINARY(6); SET v = " + l + "; INSERT INTO LT_BT VALUES (1, v); END",
        "BEGIN DECLARE v VARBINARY(6) DEFAULT " + l + "; INSERT INTO LT_BT VALUES (1, v); END",
        "BEGIN INSERT INTO LT_BT VALUES (1, " + l + "); END",
        "BEGIN CALL lt_bin(" + l + "); END",
    };
    for (const std::string& place : places) {
      SCOPED_TRACE(place);
      const client::SqlOutcome o = Run(place);
      const int32_t got = Refused(o);
      EXPECT_EQ(got < 0 ? session().Rollback() : session().Commit(), 0);
      EXPECT_EQ(got, code) << client::FormatError(o);
      Rows rows = All("LT_BT");
      for (auto& r : rows) r[0] = "1";
      if (code == 0) {
        EXPECT_EQ(rows, value);
      }
      Ok("DELETE FROM LT_BT");
    }
    const std::string f = "LT_BF" + std::to_string(++k);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        "CREATE FUNCTION " + f + " (a INT) RETURNS VARBINARY(6) RETURN " + l);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    // A literal of whole bytes too long for the result is refused at the call.
    if (o.status < 0 || code == 0) {
      EXPECT_EQ(Refused(o), code) << client::FormatError(o);
      continue;
    }
    const client::SqlOutcome called = Run("SELECT " + f + "(1) FROM information_schema.ext_onerow");
    EXPECT_EQ(Refused(called), code) << client::FormatError(called);
    EXPECT_EQ(called.status < 0 ? session().Rollback() : session().Commit(), 0);
  }
}

// Binary, DATE, TIME, TIMESTAMP and INTERVAL literals in a routine are
// read as a statement reads the same text (the model: an INSERT of it into a column
// of the type, or of a date moved by it): one that is no value of its type
// is refused with the statement's code where a block holding it is
// prepared and where a procedure holding it is defined, and nothing is
// stored; a good one gives the INSERT's value, in a block and in a call of
// the procedure.
TEST_F(CallTest, DatetimeLiteralsInARoutineAreReadAsAStatementReadsThem) {
  const struct {
    const char* type;
    const char* value;  // the literal, or an expression over it
  } cases[] = {
      {"DATE", "DATE '2024-02-29'"},
      {"DATE", "DATE '2023-02-29'"},
      {"DATE", "DATE '2024-04-31'"},
      {"DATE", "DATE '2024-00-10'"},
      {"DATE", "DATE 'yesterday'"},
      {"DATE", "DATE ''"},
      {"DATE", "DATE '2024-1-5'"},
      {"TIME(0)", "TIME '00:00:00'"},
      {"TIME(0)", "TIME '12:61:00'"},
      {"TIME(0)", "TIME '12:00:60'"},
      {"TIME(3)", "TIME '12:00:00.123'"},
      {"TIME(3)", "TIME '12:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-12-31 23:59:59'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-12-32 00:00:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-12-31 24:00:00'"},
      {"TIMESTAMP(3)", "TIMESTAMP '2024-06-01 10:00:00.5'"},
      {"DATE", "DATE '2024-01-31' + INTERVAL 'x' DAY"},
      {"DATE", "DATE '2024-01-31' - INTERVAL '1-' YEAR TO MONTH"},
      // At the edges of what a statement reads, binary literals too.
      {"VARBINARY(4)", "X''"},
      {"VARBINARY(4)", "X'0a0B'"},
      {"VARBINARY(4)", "X'0A 0B'"},
      {"VARBINARY(4)", "X' 0A'"},
      {"VARBINARY(4)", "X'G0'"},
      {"VARBINARY(4)", "X'0A0'"},
      {"BINARY(3)", "X''''"},
      {"DATE", "DATE '0001-01-01'"},
      {"DATE", "DATE '9999-12-31'"},
      {"DATE", "DATE '2024-02-30'"},
      {"DATE", "DATE '2024-13-01'"},
      {"DATE", "DATE '24-01-01'"},
      {"DATE", "DATE '2024-01-01 10:00:00'"},
      {"TIME(0)", "TIME '23:59:59'"},
      {"TIME(0)", "TIME '-1:00:00'"},
      {"TIME(3)", "TIME '12:00:00.1234'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-02-29 00:00:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2023-02-29 00:00:00'"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-01'"},
      {"TIMESTAMP(6)", "TIMESTAMP '2024-01-01 00:00:00.9999999'"},
      {"TIME(9)", "TIME '12:00:00.123456789'"},
      {"TIMESTAMP(9)", "TIMESTAMP '2024-01-01 12:00:00.123456789'"},
      {"DATE", "DATE '2024-01-31' + INTERVAL '' DAY"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '1 25' DAY TO HOUR"},
      {"DATE", "DATE '2024-01-31' + INTERVAL '1-12' YEAR TO MONTH"},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '10:60' HOUR TO MINUTE"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.value);
    const std::string t = "LT_DL" + std::to_string(++k), p = "LT_DLP" + std::to_string(k);
    Ok("CREATE TABLE " + t + " (N INTEGER, V " + c.type + ")");
    auto outcome = [&](const std::string& statement, const std::string& n) {
      const client::SqlOutcome o = Run(statement);
      const int32_t code = Refused(o);
      EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0);
      Rows rows = All(t);
      Ok("DELETE FROM " + t);
      for (auto& r : rows) {
        EXPECT_EQ(r[0], n);
        r[0] = "1";
      }
      return std::make_pair(code, rows);
    };
    const auto model = outcome("INSERT INTO " + t + " VALUES (1, " + c.value + ")", "1");
    const std::string body = std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + c.value +
                             "; INSERT INTO " + t + " VALUES (2, v); END";
    EXPECT_EQ(outcome(body, "2"), model) << body;
    const client::SqlOutcome defined = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE " + p + " () MODIFIES SQL DATA " + body);
    EXPECT_EQ(defined.status < 0 ? session().Rollback() : session().Commit(), 0);
    if (model.first != 0) {
      EXPECT_EQ(Refused(defined), model.first) << client::FormatError(defined);
      EXPECT_EQ(Objects(p), Rows{});
      continue;
    }
    EXPECT_EQ(Refused(defined), 0) << client::FormatError(defined);
    EXPECT_EQ(outcome("CALL " + p + "()", "2"), model);
  }
}

// A literal past the precision its type can hold (a TIME or TIMESTAMP of
// ten fraction digits; an interval whose leading field its qualifier's
// default precision of two does not hold, positive or negative) is the
// user's error, as an INSERT of it answers: where a block holding it is
// prepared and where a procedure holding it is defined, nothing stored.
TEST_F(CallTest, ALiteralPastItsPrecisionIsTheUsersError) {
  const struct {
    const char* type;
    const char* value;
    int32_t code;
  } cases[] = {
      {"TIME(9)", "TIME '12:00:00.1234567891'", -12280},
      {"TIMESTAMP(9)", "TIMESTAMP '2024-01-01 12:00:00.1234567891'", -12280},
      {"TIMESTAMP(9)", "TIMESTAMP '2024-01-01 12:00:00.123456789012'", -12280},
      {"DATE", "DATE '2024-01-31' + INTERVAL '999' DAY", -12281},
      {"DATE", "DATE '2024-01-31' - INTERVAL '-100' DAY", -12281},
      {"DATE", "DATE '2024-01-31' + INTERVAL '100-0' YEAR TO MONTH", -12281},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '100 01' DAY TO HOUR", -12281},
      {"TIMESTAMP(0)", "TIMESTAMP '2024-01-31 00:00:00' + INTERVAL '100:00' HOUR TO MINUTE",
       -12281},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string t = "CZ_PL" + std::to_string(++k), p = "CZ_PLP" + std::to_string(k);
    Ok("CREATE TABLE " + t + " (N INTEGER, V " + c.type + ")");
    EXPECT_EQ(Refused("INSERT INTO " + t + " VALUES (1, " + c.value + ")"), c.code);
    const std::string body = std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + c.value +
                             "; INSERT INTO " + t + " VALUES (2, v); END";
    EXPECT_EQ(Refused(body), c.code);
    const client::SqlOutcome defined = client_test::DefiningRoutines(session())(
        "CREATE PROCEDURE " + p + " () MODIFIES SQL DATA " + body);
    EXPECT_EQ(defined.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(defined), c.code) << client::FormatError(defined);
    EXPECT_EQ(Objects(p), Rows{});
    EXPECT_EQ(All(t), Rows{});
    // As a column's default: one that does not fit its column (-12636).
    EXPECT_EQ(
        Refused("CREATE TABLE " + t + "D (N INTEGER, V " + c.type + " DEFAULT " + c.value + ")"),
        -12636);
  }
  // At the edge: nine fraction digits.
  Ok("CREATE TABLE CZ_PLE (N INTEGER, V TIME(9) DEFAULT TIME '12:00:00.123456789')");
  Ok("INSERT INTO CZ_PLE (N) VALUES (1)");
  EXPECT_EQ(All("CZ_PLE"), (Rows{{"1", "12:00:00.123456789"}}));
}

// The same literals in statements (INSERT, a query's condition, CAST),
// against PostgreSQL 15's outcomes: what both hold agrees; a value no type
// holds is refused by both, PostgreSQL in class 22 (22008, 22015), we with
// the literal's own error of class 42; and a fraction past nine digits or
// an interval past its qualifier's leading precision, which PostgreSQL
// takes (it rounds the one and gives intervals no leading precision), is
// our refusal.
TEST_F(CallTest, LiteralsPastTheirPrecisionInStatementsAnswerAsPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  const client_test::PgDifference differences[] = {
      {-12280, "22", "a datetime literal no date or time holds: our class 42"},
      {-12281, "22", "an interval literal no interval holds: our class 42"},
      {-12280, "ok", "ten fraction digits: PostgreSQL rounds them to six"},
      {-12281, "ok", "a leading field past its qualifier's precision: none in PostgreSQL"},
  };
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/literal_precision.sql",
                                             data + "/literal_precision_pg15.txt", differences),
            21u);
}

// A national literal (N'...') in every place a routine reads one gives
// what an INSERT of the same literal into a column of the type gives (the
// model): SET, a default, a call's argument, a function's RETURN, an
// embedded INSERT; a value too long for the type answers the INSERT's
// code.
TEST_F(CallTest, NationalLiteralsInARoutineAnswerAsInAnInsert) {
  Ok("CREATE TABLE LT_NL (N INTEGER, V NCHAR VARYING(6))");
  Define(
      "CREATE PROCEDURE LT_NLIN (IN b NCHAR VARYING(6)) MODIFIES SQL DATA BEGIN "
      "INSERT INTO LT_NL VALUES (9, b); END");
  const char* literals[] = {
      "N''",       "N'abc'",     "n'abc   '", "N'it''s'", "N'\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80'",
      "N'abcdef'", "N'abcdefg'", "N''''"};
  int k = 0;
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    const std::string l = literal;
    auto outcome = [&](const std::string& statement) {
      const client::SqlOutcome o = Run(statement);
      const int32_t code = Refused(o);
      EXPECT_EQ(code < 0 ? session().Rollback() : session().Commit(), 0) << client::FormatError(o);
      Rows rows = All("LT_NL");
      Ok("DELETE FROM LT_NL");
      for (auto& r : rows) r[0] = "1";
      return std::make_pair(code, rows);
    };
    const auto model = outcome("INSERT INTO LT_NL VALUES (1, " + l + ")");
    const std::string places[] = {
        "BEGIN DECLARE v NCHAR VARYING(6); SET v = " + l + "; INSERT INTO LT_NL VALUES (1, v); END",
        "BEGIN DECLARE v NCHAR VARYING(6) DEFAULT " + l + "; INSERT INTO LT_NL VALUES (1, v); END",
        "BEGIN INSERT INTO LT_NL VALUES (1, " + l + "); END",
        "BEGIN CALL lt_nlin(" + l + "); END",
    };
    for (const std::string& place : places) EXPECT_EQ(outcome(place), model) << place;
    if (model.first != 0) continue;
    const std::string f = "LT_NLF" + std::to_string(++k);
    Define("CREATE FUNCTION " + f + " (a INT) RETURNS NCHAR VARYING(6) RETURN " + l);
    EXPECT_EQ(
        outcome("INSERT INTO LT_NL SELECT 1, " + f + "(1) FROM information_schema.ext_onerow"),
        model);
  }
}

// A character or national literal in a routine holds what a statement's
// literal holds (15000 bytes, a national one's characters three bytes
// each): the longest is taken, one character more is the statement's
// -12121 where a block holding it is prepared and a procedure holding it is
// defined (the model: a SELECT of it), and nothing is stored.
TEST_F(CallTest, LongLiteralsInARoutineAreHeldToAStatementsLength) {
  const struct {
    const char* type;
    std::string literal;
    int32_t code;  // the statement's answer
  } cases[] = {
      {"VARCHAR(15000)", "'" + std::string(15000, 'a') + "'", 0},
      {"VARCHAR(15000)", "'" + std::string(15001, 'a') + "'", -12121},
      {"VARCHAR(15000)", "'" + std::string(14999, 'a') + "'''", 0},
      {"NCHAR VARYING(5000)", "N'" + std::string(5000, 'a') + "'", 0},
      {"NCHAR VARYING(5000)", "N'" + std::string(5001, 'a') + "'", -12121},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.literal.size()));
    const int32_t model = Refused("SELECT " + c.literal + " FROM information_schema.ext_onerow");
    EXPECT_EQ(model, c.code);
    const std::string body =
        std::string("BEGIN DECLARE v ") + c.type + "; SET v = " + c.literal + "; END";
    EXPECT_EQ(Refused(body), model);
    const std::string p = "LT_LLP" + std::to_string(++k);
    const client::SqlOutcome o =
        client_test::DefiningRoutines(session())("CREATE PROCEDURE " + p + " () " + body);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    EXPECT_EQ(Refused(o), model) << client::FormatError(o);
    EXPECT_EQ(Objects(p), model == 0 ? (Rows{{"SYSADM", "PROCEDURE"}}) : Rows{});
  }
}

// The longest binary value written as a hexadecimal literal (X', 30000
// digits, ') is one value of 15000 bytes: a query hands it back whole, and
// an INSERT from a statement or a block stores its length and last bytes
// (the test database's rows are too short for a 15000-byte column); a
// byte more is the statement's -12121 and nothing is stored.
TEST_F(CallTest, TheLongestBinaryValueIsWrittenInHexadecimal) {
  std::string digits;
  for (int32_t i = 0; i < 30000; ++i) digits += "0123456789ABCDEF"[(i * 7 + i / 16) % 16];
  const std::string literal = "X'" + digits + "'";
  EXPECT_EQ(Query("SELECT " + literal + " FROM information_schema.ext_onerow"), (Rows{{literal}}));
  Ok("CREATE TABLE LT_HX (N INTEGER, L INTEGER, V VARBINARY(8))");
  const auto values = [](int n, const std::string& v) {
    return "VALUES (" + std::to_string(n) + ", OCTET_LENGTH(" + v + "), SUBSTRING(" + v +
           " FROM 14993 FOR 8))";
  };
  Ok("INSERT INTO LT_HX " + values(1, literal));
  Ok("BEGIN DECLARE v VARBINARY(15000); SET v = " + literal + "; INSERT INTO LT_HX " +
     values(2, "v") + "; END");
  EXPECT_EQ(Refused("INSERT INTO LT_HX " + values(3, "X'" + digits + "00'")), -12121);
  const std::string last = "X'" + digits.substr(30000 - 16) + "'";
  EXPECT_EQ(All("LT_HX"), (Rows{{"1", "15000", last}, {"2", "15000", last}}));
}

// A function's parameter of a national type is kept in the catalog as a
// column of it is (at most 5000 characters): one longer is refused at the
// CREATE with the longest length, nothing stored; a routine's own
// variable keeps the routine's longer limit and holds its value.
TEST_F(CallTest, ANationalParameterPastTheCatalogsLengthIsRefusedAVariableIsNot) {
  for (const char* type : {"NCHAR(5001)", "NCHAR VARYING(5001)", "NATIONAL CHARACTER(14999)"}) {
    SCOPED_TRACE(type);
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(
        std::string("CREATE FUNCTION AR_NF (a ") + type + ") RETURNS INT RETURN 1");
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    std::string message;
    EXPECT_EQ(Refused(o, &message), -12717) << client::FormatError(o);
    EXPECT_NE(message.find("5000"), std::string::npos) << message;
    EXPECT_EQ(Objects("AR_NF"), Rows{});
  }
  Ok("CREATE TABLE AR_NV (N INTEGER, V NCHAR VARYING(10))");
  Define(
      "CREATE PROCEDURE AR_NP () MODIFIES SQL DATA BEGIN DECLARE v NCHAR VARYING(6000); "
      "DECLARE w NCHAR VARYING(10); SET v = 'ab'; SET w = v; INSERT INTO AR_NV VALUES (1, w); END");
  Ok("CALL AR_NP()");
  EXPECT_EQ(All("AR_NV"), (Rows{{"1", "ab"}}));
}

}  // namespace
