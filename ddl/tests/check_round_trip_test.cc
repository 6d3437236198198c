// CHECK conditions printed in the expression form parse again as a CHECK,
// analyse without error and print the same text, with an equal tree: every
// expression kind a CHECK may hold, names holding a double quote, and
// random conditions of the grammar's generator.
#include <gtest/gtest.h>

#include <string>

#include "ddl/tests/printer_support.h"

namespace {

using ddl_test::PrintCheck;
using ddl_test::Printed;

// Prints `check`, then prints the printed text again: the two texts and
// their trees must be equal. With `canonical` the source's tree must equal
// the printed text's too.
void RoundTrip(const std::string& check, bool canonical) {
  SCOPED_TRACE(check);
  Printed first = PrintCheck(check);
  ASSERT_TRUE(first.run.parse.empty()) << first.run.parse[0].code;
  ASSERT_TRUE(first.run.conditions.empty()) << first.run.Texts();
  ASSERT_EQ(first.lost, 0);
  Printed second = PrintCheck(first.text);
  ASSERT_TRUE(second.run.parse.empty()) << first.text << ": " << second.run.parse[0].code;
  ASSERT_TRUE(second.run.conditions.empty()) << first.text << ": " << second.run.Texts();
  EXPECT_EQ(second.text, first.text);
  Printed third = PrintCheck(second.text);
  EXPECT_EQ(third.dump, second.dump);
  if (canonical) {
    EXPECT_EQ(second.dump, first.dump) << first.text;
  }
}

TEST(CheckRoundTrip, EveryKindOfACheck) {
  const char* const kCanonical[] = {
      "A + 1 > 0",
      "A - 1 > 0",
      "A * 2 > 0",
      "A / 2 > 0",
      "C || 'x' = C",
      "-A > 0",
      "- -A > 0",
      "A = 1 AND B = 2",
      "A = 1 OR B = 2",
      "NOT (A = 1 OR B = 2)",
      "A = 1",
      "A <> 1",
      "A < 1",
      "A > 1",
      "A <= 1",
      "A >= 1",
      "C LIKE 'a%'",
      "C NOT LIKE 'a_b'",
      "C LIKE 'a%' ESCAPE '!'",
      "C LIKE4 'a%'",
      "C NOT LIKE4 'a'",
      "A IS NULL",
      "A IS NOT NULL",
      "A = NULL",
      "A <> NULL OR A IS NULL",
      "\"Q\"\"T\" > 0 AND \"Q\"\"T\" IS NOT NULL",
      "A = 12",
      "B = 1.25",
      "F = 2.5E10",
      "B = -3.5",
      "C = 'O''Brien'",
      "C = ''",
      "X = X'0AFF'",
      "N = N'it''s'",
      "D = DATE '2024-02-29'",
      "T = TIME '10:11:12'",
      "TS = TIMESTAMP '2024-02-29 10:11:12.5'",
      "YM = INTERVAL '1-2' YEAR TO MONTH",
      "YM = INTERVAL '7' YEAR(3)",
      "DS = INTERVAL '3 04:05:06.25' DAY TO SECOND(2)",
      "DS = INTERVAL '-3' DAY",
      "DS = INTERVAL '4:05' HOUR TO MINUTE",
      "DS = INTERVAL '12.5' SECOND(2,1)",
      "CASE WHEN A > 1 THEN 'a' WHEN A > 2 THEN 'b' ELSE C END = C",
      "CASE WHEN A IS NULL THEN NULL ELSE A END > 0",
      "CAST(A AS VARCHAR(5)) = 'a'",
      "CAST(C AS INT) = 1",
      "CAST(C AS DECIMAL(10,2)) = 1",
      "CAST(C AS DATE) = D",
      "CAST(TS AS TIME(2)) = T",
      "CAST(C AS INTERVAL DAY(3) TO SECOND(2)) = DS",
      "LOWER(C) = 'a'",
      "UPPER(C) = 'A'",
      "SOUNDEX(C) = 'A'",
      "ASCII_CHAR(A) = 'a'",
      "CHAR_LENGTH(C) > 1",
      "OCTET_LENGTH(X) > 1",
      "BIT_LENGTH(C) > 1",
      "ASCII_CODE(C) > 1",
      "DAYOFWEEK(D) > 1",
      "DAYOFYEAR(TS) > 1",
      "WEEK(D) > 1",
      "SUBSTRING(C FROM 2) = 'a'",
      "SUBSTRING(C FROM 2 FOR 3) = 'a'",
      "TRIM(C) = 'a'",
      "TRIM(LEADING 'x' FROM C) = 'a'",
      "TRIM(TRAILING FROM C) = 'a'",
      "PASTE(C, 1, 2, 'x') = 'a'",
      "REPEAT(C, 2) = 'a'",
      "REPLACE(C, 'a', 'b') = 'a'",
      "TAIL(C, 2) = 'a'",
      "EXTRACT(YEAR FROM D) > 1",
      "EXTRACT(SECOND FROM DS) > 1",
      "POSITION('a' IN C) > 1",
      "ROUND(B, 1) > 1",
      "MOD(A, 2) = 0",
      "TRUNCATE(B, 1) > 1",
      "DATAN2(F, 1) > 1",
      "DPOWER(F, 2) > 1",
      "ABS(A) > 1",
      "FLOOR(B) > 1",
      "CEILING(B) > 1",
      "SIGN(A) > 0",
      "IRAND(A) > 0",
      "DACOS(F) > 0",
      "DSQRT(F) > 0",
      "DLOG10(F) > 0",
      "(D - D) DAY > INTERVAL '1' DAY",
      "(TS - TS) HOUR TO SECOND > INTERVAL '1' HOUR",
      "D + INTERVAL '1' DAY > D",
      "TS - INTERVAL '1:30' HOUR TO MINUTE > TS",
      "YM * 2 > YM",
      "(D, D + INTERVAL '1' DAY) OVERLAPS (D, D)",
      "NOT ((D, D) OVERLAPS (D, D))",
      "A BETWEEN 1 AND 2",
      "A NOT BETWEEN 1 AND 2",
      "A IN (1, 2, 3)",
      "A NOT IN (1, 2)",
      "(A + B) * (A - B) > A OR NOT C || 'x' LIKE 'x'",
  };
  for (const char* c : kCanonical) RoundTrip(c, true);
  // Sources that print in another spelling of the same tree: CASE with an
  // operand (its tests compare the operand through a wrapper), a sign in
  // front of an interval literal, COALESCE and NULLIF, the keywords of
  // numeric types, and names of routines and domains (printed with their
  // schema).
  const char* const kRespelled[] = {
      "CAST(A AS SHORTNAME) = 'a'",
      "CAST(A AS ZAVOR.INT4) = 1",
      "TWICE(A) > 0",
      "LABEL(C) = 'a'",
      "B = +2",
      "CASE A WHEN 1 THEN 2 WHEN 3 THEN 4 END = 5",
      "YM = INTERVAL -'1-2' YEAR TO MONTH",
      "YM = INTERVAL +'1-2' YEAR TO MONTH",
      "COALESCE(A, B, 1) > 0",
      "NULLIF(A, 1) > 0",
      "CAST(A AS INTEGER) = 1",
      "CAST(A AS REAL) = 1",
      "CAST(A AS DOUBLE PRECISION) = 1",
      "CAST(C AS NUMERIC(5,2)) = 1",
  };
  for (const char* c : kRespelled) RoundTrip(c, false);
}

// Random conditions of the grammar's generator over the nullable columns
// A, B and C.
TEST(CheckRoundTrip, RandomConditions) {
  SqlConditionGenerator generator(4711);
  for (int i = 0; i < 300; ++i) {
    std::string condition = generator.Condition(1 + i % 4);
    Printed first = PrintCheck(condition, 90009, "A INT, B INT, C INT");
    ASSERT_TRUE(first.run.conditions.empty()) << condition << " " << first.run.Texts();
    Printed second = PrintCheck(first.text, 90009, "A INT, B INT, C INT");
    ASSERT_TRUE(second.run.parse.empty()) << first.text;
    ASSERT_EQ(second.text, first.text) << condition;
    EXPECT_EQ(PrintCheck(second.text, 90009, "A INT, B INT, C INT").dump, second.dump);
  }
}

}  // namespace
