// Character values made by queries over a real socket: numbers cast into
// character and national types exactly as long as their text (only a
// negative value's sign takes a character), and concatenations of every
// pair of character classes (CHAR, VARCHAR, NCHAR, NCHAR VARYING, their
// literals and parameters) with the text and the type of the class rule;
// national characters past Latin-1 one character each; each compared with
// PostgreSQL 15's recorded outcomes where it answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/testing/loopback_admin.h"
#include "server/testing/pg_outcomes.h"
#include "test_paths.h"

namespace {

using client::Value;

class CharacterValuesTest : public LoopbackAdminTest {};

// The casts, concatenations and national lengths of character_values.sql, each statement's
// outcome and a query's rows as PostgreSQL 15 gave them; a number too long
// for its type is refused (PostgreSQL's explicit cast cuts it).
TEST_F(CharacterValuesTest, CastsAndConcatenationsAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  const client_test::PgDifference cut[] = {
      {-10311, "ok", "a number longer than its character type is refused, not cut"}};
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/character_values.sql",
                                             data + "/character_values_pg15.txt", cut),
            29u);
}

// A number into a character type: a text exactly as long as the type is
// given whole, from a literal, a column and a parameter, into CHAR,
// VARCHAR, NCHAR and NCHAR VARYING; one character short is -10311.
TEST_F(CharacterValuesTest, NumbersFillACharacterTypeAsLongAsTheirText) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.EG_CAST (K INT, I INT, D DECIMAL(6,2))"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.EG_CAST VALUES (1, -42, 0.25)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const struct {
    const char* expression;
    std::vector<Value> parameters;
    const char* value;  // nullptr: refused with -10311
  } cases[] = {
      {"CAST(1 AS CHAR(1))", {}, "1"},
      {"CAST(1 AS CHAR(3))", {}, "1"},
      {"CAST(123 AS CHAR(3))", {}, "123"},
      {"CAST(123 AS CHAR(2))", {}, nullptr},
      {"CAST(-1 AS CHAR(2))", {}, "-1"},
      {"CAST(-1 AS CHAR(1))", {}, nullptr},
      {"CAST(1.5 AS CHAR(3))", {}, "1.5"},
      {"CAST(1.5 AS VARCHAR(2))", {}, nullptr},
      {"CAST(I AS CHAR(3))", {}, "-42"},
      {"CAST(I AS VARCHAR(2))", {}, nullptr},
      // A fraction below 1 keeps its "0" where the type has room for it.
      {"CAST(D AS CHAR(4))", {}, "0.25"},
      {"CAST(D AS VARCHAR(4))", {}, "0.25"},
      {"CAST(-D AS CHAR(5))", {}, "-0.25"},
      {"CAST(D AS NCHAR(4))", {}, "0.25"},
      {"CAST(I AS NCHAR VARYING(3))", {}, "-42"},
      {"CAST(7 AS NCHAR(1))", {}, "7"},
      {"CAST(77 AS NCHAR(1))", {}, nullptr},
      {"CAST(CAST(? AS INTEGER) AS CHAR(2))", {Value::Integer(12)}, "12"},
      {"CAST(CAST(? AS INTEGER) AS VARCHAR(1))", {Value::Integer(9)}, "9"},
      {"CAST(CAST(? AS INTEGER) AS VARCHAR(1))", {Value::Integer(10)}, nullptr},
      {"CAST(K + 98 AS CHAR(2))", {}, "99"},
  };
  for (const auto& c : cases) {
    const std::string sql =
        std::string("SELECT ") + c.expression + " FROM SYSADM.EG_CAST WHERE K = 1";
    int32_t status = 0;
    const std::string value = Single(sql, c.parameters, &status);
    if (c.value == nullptr) {
      EXPECT_EQ(status, -10311) << sql;
      EXPECT_EQ(value, "") << sql;
    } else {
      EXPECT_EQ(status, 0) << sql;
      EXPECT_EQ(value, c.value) << sql;
    }
  }
}

// Every pair of character classes concatenated: the text of both values,
// and the type of the class rule: national when either side is, fixed when
// both are, its length the sum of both.
TEST_F(CharacterValuesTest, ConcatenationsOfEveryClassPairKeepTextAndType) {
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.EG_CAT (C CHAR(3), V VARCHAR(5), NC NCHAR(3), "
                "NV NCHAR VARYING(5))"),
            0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.EG_CAT VALUES ('abc', 'de', N'fgh', N'ij')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const struct {
    const char* spelling;
    const char* text;
    bool national, fixed;
    int32_t length;
  } operands[] = {
      {"C", "abc", false, true, 3},
      {"V", "de", false, false, 5},
      {"NC", "fgh", true, true, 3},
      {"NV", "ij", true, false, 5},
      {"'xy'", "xy", false, true, 2},
      {"N'zw'", "zw", true, true, 2},
      {"CAST(? AS VARCHAR(4))", "pq", false, false, 4},
      {"CAST(? AS NCHAR VARYING(4))", "rs", true, false, 4},
  };
  int checked = 0;
  for (const auto& a : operands) {
    for (const auto& b : operands) {
      const std::string sql =
          std::string("SELECT ") + a.spelling + " || " + b.spelling + " FROM SYSADM.EG_CAT";
      std::vector<Value> parameters;
      for (const auto* o : {&a, &b})
        if (std::string(o->spelling).find('?') != std::string::npos)
          parameters.push_back(Value::Text(o->text));
      int32_t status = 0;
      client::ItemType type;
      EXPECT_EQ(Single(sql, parameters, &status, &type), std::string(a.text) + b.text) << sql;
      EXPECT_EQ(status, 0) << sql;
      const bool national = a.national || b.national, fixed = a.fixed && b.fixed;
      const int32_t code = national ? (fixed ? client::kClientNchar : client::kClientNcharVarying)
                                    : (fixed ? client::kClientChar : client::kClientVarchar);
      EXPECT_EQ(type.code, code) << sql;
      EXPECT_EQ(type.length, a.length + b.length) << sql;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 64);
}

// The edges of fd_character_edges.sql against PostgreSQL 15: every number
// class and sign into a character or national type just long enough, one
// short and one longer; negative zero; concatenations of nulls and empty
// values of every class; national characters of one to four UTF-8 bytes in
// columns, literals, LIKE, SUBSTRING, POSITION, CHAR_LENGTH and comparisons.
TEST_F(CharacterValuesTest, EdgesOfCastsConcatenationsAndNationalCharactersAgreeWithPostgreSql) {
  const std::string data = HARBOUND_TEST_DATA;
  const client_test::PgDifference cut[] = {
      {-10311, "ok", "a number longer than its character type is refused, not cut"}};
  EXPECT_EQ(client_test::CompareWithPostgres(session(), data + "/fd_character_edges.sql",
                                             data + "/fd_character_edges_pg15.txt", cut),
            48u);
}

// Parameters on either side of a concatenation: a null makes a null, an
// empty text adds nothing, national characters past ASCII are one
// character each; the class rule types the result.
TEST_F(CharacterValuesTest, ConcatenatedParametersKeepNullsEmptyTextsAndWideCharacters) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.FD_PAR (V VARCHAR(4), NV NCHAR VARYING(4))"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.FD_PAR VALUES ('ab', U&'\\00E9\\00FC')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  // The client's texts are ISO 8859-1: e acute, u umlaut.
  const std::string wide = "a\xE9\xFC";
  const struct {
    const char* expression;
    std::vector<Value> parameters;
    const char* value;  // nullptr: a null
    const char* length;
  } cases[] = {
      {"V || CAST(? AS VARCHAR(3))", {Value::Null()}, nullptr, nullptr},
      {"CAST(? AS NCHAR VARYING(3)) || V", {Value::Null()}, nullptr, nullptr},
      {"NV || CAST(? AS NCHAR VARYING(3))", {Value::Null()}, nullptr, nullptr},
      {"V || CAST(? AS VARCHAR(3))", {Value::Text("")}, "ab", "2"},
      {"NV || CAST(? AS VARCHAR(3))", {Value::Text("")}, "\xE9\xFC", "2"},
      {"CAST(? AS NCHAR VARYING(3)) || NV", {Value::Text("")}, "\xE9\xFC", "2"},
      {"NV || CAST(? AS NCHAR VARYING(4))", {Value::Text(wide)}, "\xE9\xFC" "a\xE9\xFC", "5"},
      {"CAST(? AS NCHAR VARYING(4)) || V", {Value::Text(wide)}, "a\xE9\xFC" "ab", "5"},
      {"V || CAST(? AS NCHAR VARYING(4))", {Value::Text(wide)}, "ab" "a\xE9\xFC", "5"},
      {"CAST(? AS NCHAR VARYING(4)) || CAST(? AS VARCHAR(2))", {Value::Text(wide), Value::Text("z")}, "a\xE9\xFC" "z", "4"},
  };
  for (const auto& c : cases) {
    for (const bool length : {false, true}) {
      const std::string sql = std::string("SELECT ") +
                              (length ? std::string("CHAR_LENGTH(") + c.expression + ")"
                                      : std::string(c.expression)) +
                              " FROM SYSADM.FD_PAR";
      int32_t status = 0;
      const std::string value = Single(sql, c.parameters, &status);
      EXPECT_EQ(status, 0) << sql;
      const char* expected = length ? c.length : c.value;
      EXPECT_EQ(value, expected == nullptr ? Value::Null().ToString() : expected) << sql;
    }
  }
}

// Concatenations of long values: a varying result past 15000 bytes or 5000
// national characters is refused, never cut or garbled; one just at the
// limit is whole.
TEST_F(CharacterValuesTest, ConcatenationsPastTheLongestValueAreRefused) {
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.FD_ONE (K INTEGER)"), 0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.FD_ONE VALUES (1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const struct {
    const char* sql;
    int32_t status;
    const char* length;
  } cases[] = {
      {"SELECT CHAR_LENGTH(REPEAT('a', 7500) || REPEAT('b', 7500)) FROM SYSADM.FD_ONE", 0, "15000"},
      {"SELECT CHAR_LENGTH(REPEAT('a', 7500) || REPEAT('b', 7501)) FROM SYSADM.FD_ONE", -10201, ""},
      {"SELECT CHAR_LENGTH(REPEAT('a', 15000) || 'x') FROM SYSADM.FD_ONE", -10201, ""},
      {"SELECT CHAR_LENGTH(REPEAT(U&'\\+01F600', 2500) || REPEAT(U&'\\20AC', 2500)) "
       "FROM SYSADM.FD_ONE", 0, "5000"},
      {"SELECT CHAR_LENGTH(REPEAT(U&'\\+01F600', 2500) || REPEAT(U&'\\20AC', 2501)) "
       "FROM SYSADM.FD_ONE", -10201, ""},
      {"SELECT CHAR_LENGTH(REPEAT(U&'\\+01F600', 5000) || 'x') FROM SYSADM.FD_ONE", -10201, ""},
      {"SELECT CHAR_LENGTH(REPEAT(U&'\\+01F600', 5000) || N'x') FROM SYSADM.FD_ONE", -10201, ""},
  };
  for (const auto& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(Single(c.sql, {}, &status), c.length) << c.sql;
    EXPECT_EQ(status, c.status) << c.sql;
  }
}

}  // namespace
