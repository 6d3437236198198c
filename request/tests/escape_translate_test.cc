// The ODBC escape translator: every clause form and scalar function with
// its translation, in one-byte and three-byte characters alike; the refused
// forms and their numbers; the clause stack's depth, the output's room, the
// end-of-input errors; the arena given back on every path; random texts.
#include "request/escape/escape_translate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interp/request_services.h"
#include "interp/statement_text.h"
#include "kernel/word_storage.h"
#include "request/escape/escape_functions.h"
#include "request/escape/escape_lexer.h"
#include "request/escape/escape_tokens.h"
#include "request/prepare/escape_callbacks.h"
#include "request/sessions/transaction_requests.h"

namespace {

// A translation's status, and its output decoded back to one byte per character.
struct Result {
  int32_t status;
  std::string text;
};

// Width 3 writes each character as three big-endian bytes, two zeros and then the byte; width 1
// copies the bytes unchanged.
std::vector<uint8_t> Encode(const std::string& text, int32_t width) {
  std::vector<uint8_t> bytes;
  for (unsigned char c : text) {
    if (width == 3) {
      bytes.push_back(0);
      bytes.push_back(0);
    }
    bytes.push_back(c);
  }
  return bytes;
}

// n counts characters, not bytes. For width 3 it also checks that each character's two high bytes
// are zero.
std::string Decode(const uint8_t* bytes, int32_t n, int32_t width) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* u = bytes + int64_t{i} * width;
    if (width == 3) {
      EXPECT_EQ(u[0], 0);
      EXPECT_EQ(u[1], 0);
      text.push_back(static_cast<char>(u[2]));
    } else {
      text.push_back(static_cast<char>(u[0]));
    }
  }
  return text;
}

// Fills the output past the room; any guard byte that changes shows the translator wrote beyond
// its room.
constexpr uint8_t kGuard = 0xA5;

// Translates `text` with room for `room` characters (default: plenty);
// the bytes past the room must stay as they were.
Result Translate(const std::string& text, int32_t width = 1, int32_t room = 4000,
                 int32_t* base = nullptr) {
  const std::vector<uint8_t> in = Encode(text, width);
  // Leaves 16 characters of guard past the room.
  std::vector<uint8_t> out((static_cast<size_t>(room) + 16) * width, kGuard);
  // Seeded with values the translator must overwrite; the length check below catches a length left
  // at -1.
  int32_t status = 7, length = -1;
  // The output and input offsets are 0, and the room and input length are counted in characters.
  // base is passed through unchanged; only the arena test gives it a pool.
  EscTranslate(&status, out.data(), 0, room, &length, in.data(), 0,
               static_cast<int32_t>(text.size()), width == 3 ? ESC_FLAG_WIDE : 0, base);
  EXPECT_GE(length, 0);
  EXPECT_LE(length, room);
  for (size_t i = static_cast<size_t>(room) * width; i < out.size(); ++i)
    EXPECT_EQ(out[i], kGuard) << "written past the room: " << text;
  return {status, Decode(out.data(), length, width)};
}

// Both widths give the same translation.
std::string Both(const std::string& text, int32_t status = 0) {
  const Result one = Translate(text, 1);
  const Result three = Translate(text, 3);
  EXPECT_EQ(one.status, status) << text;
  EXPECT_EQ(three.status, status) << text;
  EXPECT_EQ(one.text, three.text) << text;
  return one.text;
}

TEST(EscapeTranslate, TheExamplesInBothWidths) {
  const char* kPi = "3.14159265358979323846264338327950288419716940";
  // Guards the literal itself, so a mistyped digit fails here rather than in the comparison.
  EXPECT_EQ(std::strlen(kPi), 46u);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{fn CONCAT({fn UCASE('a')},'b')}", "((UPPER('a'))||('b'))"},
      {"{fn LEFT(name,3)}", "SUBSTRING(name FROM 1 FOR 3)"},
      {"{d '2001-02-03'}", "DATE '2001-02-03'"},
      {"{guid '01234567-89AB-CDEF-0123-456789ABCDEF'}", "'67452301AB89EFCD0123456789ABCDEF'"},
      {"{fn PI()}", kPi},
      {"SELECT {fn pi()} FROM t", "SELECT 3.14159265358979323846264338327950288419716940 FROM t"},
  };
  // CONCAT wraps each argument in parentheses around "||", and LEFT becomes SUBSTRING from 1. A
  // GUID's first three groups have their byte pairs reversed and its hyphens dropped: "01234567"
  // becomes "67452301", "89AB" becomes "AB89", "CDEF" becomes "EFCD", and the rest is kept.
  for (const Case& c : cases) EXPECT_EQ(Both(c.in), c.out) << c.in;
}

TEST(EscapeTranslate, TextWithoutClausesKeepsItsTokens) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT a, b FROM t WHERE x <> 1 AND y||'z' = 'q''s'",
       "SELECT a,b FROM t WHERE x <> 1 AND y || 'z' = 'q''s'"},
      {"select  t.*  from  \"My T\" t", "select t.* from \"My T\" t"},
      {"SELECT COUNT(*) FROM t WHERE c IN (1,2) ORDER BY 1",
       "SELECT COUNT(*) FROM t WHERE c IN(1,2) ORDER BY 1"},
      {"UPDATE t SET a = ? WHERE b = :h", "UPDATE t SET a = ? WHERE b = :h"},
      {"SELECT 1.5e3, .5, X'0A', N'n', U&'u' -- note\nFROM t",
       "SELECT 1.5e3,.5,X'0A',N'n',U&'u' -- note\nFROM t"},
      {"SELECT d, t, ts, fn, left FROM oj", "SELECT d,t,ts,fn,left FROM oj"},
      {"SELECT a - -1, b*-2 FROM t", "SELECT a - - 1,b * - 2 FROM t"},
      {"", ""},
  };
  // Output is re-spelled from tokens. There is no space around commas or before an opening
  // parenthesis, and one space elsewhere. Unary minus becomes a token of its own ("-1" becomes "-
  // 1"), and a comment keeps its line end. Clause keywords such as d, ts, fn and oj are plain
  // names outside braces.
  for (const Case& c : cases) EXPECT_EQ(Both(c.in), c.out) << c.in;
}

// The long form "--(*vendor(Microsoft),product(ODBC) ...*)--" is the clause
// in braces: translated as the braces are, with the text after it on its
// line; another vendor's or product's, or one not ended on its line, stays
// the comment it is.
TEST(EscapeTranslate, TheVendorClausesLongFormIsTranslated) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT --(*vendor(Microsoft),product(ODBC) fn UCASE('a')*)-- FROM t",
       "SELECT UPPER('a') FROM t"},
      {"--(* VENDOR (MICROSOFT) , Product(ODBC) d '2001-02-03' *)--", "DATE '2001-02-03'"},
      {"SELECT --(*vendor(\"Microsoft\"),product(\"ODBC\") fn CONCAT('a',"
       "--(*vendor(Microsoft),product(ODBC) fn LCASE('B')*)--)*)--,x FROM t",
       "SELECT(('a')||(LOWER('B'))),x FROM t"},
      {"--(*vendor(Microsoft),product(ODBC) call p(1)*)--", "CALL p(1)"},
      {"SELECT COUNT(*)-- the count\nFROM t", "SELECT COUNT(*) -- the count\nFROM t"},
      {"SELECT 1 --(*vendor(Other),product(ODBC) fn UCASE('a')*)--\nFROM t",
       "SELECT 1 --(*vendor(Other),product(ODBC) fn UCASE('a')*)--\nFROM t"},
      {"SELECT 1 --(*vendor(Microsoft),product(JDBC) fn X()*)-- y\nFROM t",
       "SELECT 1 --(*vendor(Microsoft),product(JDBC) fn X()*)-- y\nFROM t"},
      {"SELECT 1 --(*vendor(Microsoft),product(ODBC) fn UCASE('a')\n*)-- FROM t",
       "SELECT 1 --(*vendor(Microsoft),product(ODBC) fn UCASE('a')\n*) -- FROM t\n"},
      {"SELECT '--(*vendor(Microsoft),product(ODBC) fn UCASE(x)*)--' FROM t",
       "SELECT '--(*vendor(Microsoft),product(ODBC) fn UCASE(x)*)--' FROM t"},
  };
  // Here vendor and product names match regardless of case or spaces, unlike in braces. A long
  // form left open across a line end stays a comment, and a comment that ends the input is written
  // with a line end.
  for (const Case& c : cases) EXPECT_EQ(Both(c.in), c.out) << c.in;
  // A clause the long form holds badly is refused as the braces' is.
  Both("--(*vendor(Microsoft),product(ODBC) fn UCASE('a'*)--", ERR_ESCAPE_SYNTAX);
}

// Every clause form and every scalar function of the table, with ODBC's
// argument counts.
TEST(EscapeTranslate, EveryClauseFormAndFunction) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{t '10:11:12'}", "TIME '10:11:12'"},
      {"{ts '2001-02-03 10:11:12'}", "TIMESTAMP '2001-02-03 10:11:12'"},
      {"{interval '3' DAY}", "INTERVAL '3' DAY"},
      {"x LIKE 'a\\%' {escape '\\'}", "x LIKE 'a\\%' ESCAPE '\\'"},
      {"{call p(1, 'a')}", "CALL p(1,'a')"},
      {"{call s.p}", "CALL s.p()"},
      {"{?= call p(?)}", "SET ? = p(?)"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
       "SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k"},
      {"{vendor(Microsoft),product(ODBC) fn ABS(x)}", "ABS(x)"},
      {"{vendor(\"Microsoft\"),product(\"ODBC\") d '2001-01-01'}", "DATE '2001-01-01'"},
      {"{fn ABS(x)}", "ABS(x)"},
      {"{fn ACOS(x)}", "DACOS(x)"},
      {"{fn ASCII(x)}", "ASCII_CODE(x)"},
      {"{fn ASIN(x)}", "DASIN(x)"},
      {"{fn ATAN(x)}", "DATAN(x)"},
      {"{fn ATAN2(x, y)}", "DATAN2(x,y)"},
      {"{fn BIT_LENGTH(x)}", "OCTET_LENGTH(x)*8"},
      {"{fn CEILING(x)}", "CEILING(x)"},
      {"{fn CHAR(x)}", "ASCII_CHAR(x)"},
      {"{fn CHARACTER_LENGTH(x)}", "CHAR_LENGTH(x)"},
      {"{fn CHAR_LENGTH(x)}", "CHAR_LENGTH(x)"},
      {"{fn CONVERT(x, SQL_INTEGER)}", "CAST(x AS INTEGER)"},
      {"{fn CONVERT(x, SQL_INTERVAL_DAY_TO_SECOND)}", "CAST(x AS INTERVAL DAY(7) TO SECOND(9))"},
      {"{fn CONVERT(x, SQL_VARCHAR)}", "CAST(x AS CHARACTER VARYING(*))"},
      {"{fn CONVERT(x, SQL_WCHAR)}", "CAST(x AS NATIONAL CHARACTER(*))"},
      {"{fn COS(x)}", "DCOS(x)"},
      {"{fn COT(x)}", "DCOT(x)"},
      {"{fn CURDATE()}", "CURRENT_DATE"},
      {"{fn CURRENT_DATE()}", "CURRENT_DATE"},
      {"{fn CURTIME()}", "LOCALTIME"},
      {"{fn CURRENT_TIME()}", "LOCALTIME"},
      {"{fn CURRENT_TIMESTAMP()}", "LOCALTIMESTAMP"},
      {"{fn NOW()}", "CAST(LOCALTIMESTAMP AS TIMESTAMP(9))"},
      {"{fn USER()}", "TRIM(USER)"},
      {"{fn DAYNAME(x)}",
       "TRIM(CASE(MOD(CAST((CAST(x AS DATE)-DATE'0001-01-01') DAY(7) AS INTEGER)+1,7)+1) WHEN 2 "
       "THEN 'Monday' WHEN 3 THEN 'Tuesday' WHEN 4 THEN 'Wednesday' WHEN 5 THEN 'Thursday' WHEN 6 "
       "THEN 'Friday' WHEN 7 THEN 'Saturday' WHEN 1 THEN 'Sunday' END)"},
      {"{fn DAYOFMONTH(x)}", "EXTRACT(DAY FROM CAST(x AS DATE))"},
      {"{fn DAYOFWEEK(x)}",
       "(MOD(CAST(((CAST(x AS DATE)-DATE'0001-01-01') DAY(7)) AS INTEGER)+1,7)+1)"},
      {"{fn DAYOFYEAR(x)}", "DAYOFYEAR(CAST(x AS DATE))"},
      {"{fn DEGREES(x)}", "DDEGREES(x)"},
      {"{fn DIFFERENCE(x, y)}", "(CAST(SOUNDEX(x) AS INTEGER(6))-CAST(SOUNDEX(y) AS INTEGER(6)))"},
      {"{fn EXP(x)}", "DEXP(x)"},
      {"{fn EXTRACT(YEAR FROM x)}", "EXTRACT(YEAR FROM x)"},
      {"{fn FLOOR(x)}", "FLOOR(x)"},
      {"{fn HOUR(x)}", "EXTRACT(HOUR FROM CAST(x AS TIME(0)))"},
      {"{fn MINUTE(x)}", "EXTRACT(MINUTE FROM CAST(x AS TIME(0)))"},
      {"{fn SECOND(x)}", "CAST(EXTRACT(SECOND FROM CAST(x AS TIME(0))) AS INTEGER)"},
      {"{fn MONTH(x)}", "EXTRACT(MONTH FROM CAST(x AS DATE))"},
      {"{fn MONTHNAME(x)}",
       "TRIM(CASE EXTRACT(MONTH FROM CAST(x AS DATE)) WHEN 1 THEN 'January' WHEN 2 THEN "
       "'February' WHEN 3 THEN 'March' WHEN 4 THEN 'April' WHEN 5 THEN 'May' WHEN 6 THEN 'June' "
       "WHEN 7 THEN 'July' WHEN 8 THEN 'August' WHEN 9 THEN 'September' WHEN 10 THEN 'October' "
       "WHEN 11 THEN 'November' WHEN 12 THEN 'December' END)"},
      {"{fn QUARTER(x)}", "((EXTRACT(MONTH FROM CAST(x AS DATE))-1)/3+1)"},
      {"{fn WEEK(x)}", "WEEK(CAST(x AS DATE))"},
      {"{fn YEAR(x)}", "EXTRACT(YEAR FROM CAST(x AS DATE))"},
      {"{fn IFNULL(x, 0)}", "COALESCE(x,0)"},
      {"{fn INSERT(s, 2, 3, 'ab')}", "PASTE(s,2,3,'ab')"},
      {"{fn LCASE(x)}", "LOWER(x)"},
      {"{fn RIGHT(s, 2)}", "TAIL(s,2)"},
      {"{fn LOCATE('b', s)}", "POSITION('b' IN s)"},
      {"{fn POSITION('b' IN s)}", "POSITION('b' IN s)"},
      {"{fn LOG(x)}", "DLOG(x)"},
      {"{fn LOG10(x)}", "DLOG10(x)"},
      {"{fn LTRIM(x)}", "TRIM(LEADING FROM x)"},
      {"{fn RTRIM(x)}", "TRIM(TRAILING FROM x)"},
      {"{fn MOD(x, 3)}", "MOD(x,3)"},
      {"{fn OCTET_LENGTH(x)}", "OCTET_LENGTH(x)"},
      {"{fn POWER(x, 2)}", "DPOWER(x,2)"},
      {"{fn RADIANS(x)}", "DRADIANS(x)"},
      {"{fn RAND(7)}", "cast(IRAND(7)/2147483648e0 AS DOUBLE PRECISION)"},
      {"{fn REPEAT(s, 3)}", "REPEAT(s,3)"},
      {"{fn REPLACE(s, 'a', 'b')}", "REPLACE(s,'a','b')"},
      {"{fn ROUND(x, 2)}", "ROUND(x,2)"},
      {"{fn SIGN(x)}", "SIGN(x)"},
      {"{fn SIN(x)}", "DSIN(x)"},
      {"{fn SQRT(x)}", "DSQRT(x)"},
      {"{fn TAN(x)}", "DTAN(x)"},
      {"{fn SOUNDEX(x)}", "SOUNDEX(x)"},
      {"{fn SPACE(4)}", "REPEAT(' ',4)"},
      {"{fn SUBSTRING(s, 2)}", "SUBSTRING(s FROM 2)"},
      {"{fn SUBSTRING(s, 2, 3)}", "SUBSTRING(s FROM 2 FOR 3)"},
      {"{fn TRUNCATE(x, 1)}", "TRUNCATE(x,1)"},
      {"{fn TIMESTAMPADD(SQL_TSI_DAY, 3, ts)}",
       "(CAST((3) AS INTERVAL DAY(7))+CAST(ts AS TIMESTAMP(*)))"},
      {"{fn TIMESTAMPADD(SQL_TSI_FRAC_SECOND, n, ts)}",
       "(CAST((n)/1000000000.0 AS INTERVAL SECOND(12,9))+CAST(ts AS TIMESTAMP(*)))"},
      // By how much the second is greater than the first.
      {"{fn TIMESTAMPDIFF(SQL_TSI_MONTH, a, b)}",
       "CAST(((CAST(b AS TIMESTAMP(9))-CAST(a AS TIMESTAMP(9))) MONTH(6)) AS INTEGER)"},
      {"{fn TIMESTAMPDIFF(SQL_TSI_WEEK, {fn UCASE(a)}, b + 1)}",
       "CAST(((CAST(b + 1 AS TIMESTAMP(9))-CAST(UPPER(a) AS TIMESTAMP(9))) DAY(7))/7 AS INTEGER)"},
      // Arguments hold expressions, parentheses with commas, nested clauses.
      {"{fn ABS((a+b)*MOD(c,2))}", "ABS((a + b) * MOD(c,2))"},
      {"{fn IFNULL({fn ABS(x)}, {d '2001-01-01'})}", "COALESCE(ABS(x),DATE '2001-01-01')"},
      {"{fn ucase(x)} in, index, order", "UPPER(x) IN,INDEX,ORDER"},
      // A brace of no clause stays.
      {"a { b } c", "a{b} c"},
  };
  // A call without arguments gets "()", and "?=" becomes SET. Words the lexer knows as keywords
  // ("in", "index", "order") come out in capitals, while plain names keep their case.
  for (const Case& c : cases) EXPECT_EQ(Both(c.in), c.out) << c.in;
}

TEST(EscapeTranslate, EveryOdbcTypeAndUnitHasItsText) {
  // The type codes run contiguously from SQL_BIGINT to SQL_WVARCHAR, with the TSI units inside
  // that run. Each code has either a CONVERT text or the two unit texts, never both.
  for (int32_t code = esc::kSqlBigint; code <= esc::kSqlWvarchar; ++code) {
    const bool unit = code >= esc::kSqlTsiDay && code <= esc::kSqlTsiYear;
    EXPECT_EQ(esc::ConvertTypeText(code) != nullptr, !unit) << code;
    EXPECT_EQ(esc::TimestampAddUnit(code) != nullptr, unit) << code;
    EXPECT_EQ(esc::TimestampDiffUnit(code) != nullptr, unit) << code;
  }
}

// The mended functions: LENGTH drops trailing blanks only; LOCATE with a
// start answers the position in the whole text (0 when absent); {oj}
// drops its braces and keyword.
TEST(EscapeTranslate, TheMendedFunctions) {
  EXPECT_EQ(Both("{fn LENGTH(x)}"), "CHAR_LENGTH(TRIM(TRAILING FROM x))");
  // NULLIF turns "not found" into NULL so the start offset is added only to a hit, and COALESCE
  // then gives 0 back. For example, LOCATE('b','abcb',3): the SUBSTRING is 'cb', the POSITION is
  // 2, and 2+3-1 gives 4.
  EXPECT_EQ(Both("{fn LOCATE('b', s, 3)}"),
            "COALESCE(NULLIF(POSITION('b' IN SUBSTRING(s FROM 3)),0)+(3)-1,0)");
  EXPECT_EQ(Both("SELECT {fn LOCATE({fn LCASE(a)}, b, c + 1)} FROM t"),
            "SELECT COALESCE(NULLIF(POSITION(LOWER(a) IN SUBSTRING(b FROM c + 1)),0)+(c + 1)-1,0) "
            "FROM t");
  EXPECT_EQ(Both("SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}"),
            "SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k");
}

// An argument whose translation is empty (an empty {oj}) begins where the
// output stands: LOCATE and TIMESTAMPDIFF, which copy and move their
// arguments' texts, stay inside the output (the text is the compiler's to
// refuse).
TEST(EscapeTranslate, AnArgumentThatWritesNothing) {
  struct Case {
    const char* in;
    const char* holds;
  } cases[] = {
      {"{fn TIMESTAMPDIFF(SQL_TSI_DAY, a, {oj})}", "CAST(((CAST( AS TIMESTAMP(9))-CAST(a"},
      {"{fn TIMESTAMPDIFF(SQL_TSI_DAY, {oj}, b)}", "CAST(((CAST(b"},
      {"{fn LOCATE(a, {oj}, c)}", "SUBSTRING("},
      {"{fn LOCATE(a, b, {oj})}", "COALESCE(NULLIF(POSITION(a IN SUBSTRING(b FROM)),0)+()-1,0)"},
      {"{fn LOCATE({oj}, {oj}, {oj})}", "+()-1,0)"},
  };
  // Only a fragment is checked; these texts are what an empty argument produces, not valid SQL.
  for (const Case& c : cases) {
    const std::string out = Both(c.in);
    EXPECT_NE(out.find(c.holds), std::string::npos) << c.in << " -> " << out;
  }
}

// LOCATE's start is written twice: its copy keeps three-byte characters
// as they stand, and a "?" is a marker only outside literals and comments.
TEST(EscapeTranslate, LocatesStartIsCopiedInItsOwnCharacters) {
  const std::string head = "{fn LOCATE('a', s, {fn LENGTH('";
  std::vector<int32_t> text(head.begin(), head.end());
  // Low bytes '?' and '\'': cut to one byte they read as a marker and a quote.
  text.push_back(0x013F);
  text.push_back(0x4E27);
  for (char c : std::string("')})}")) text.push_back(c);
  std::vector<uint8_t> in;
  // Three big-endian bytes per character.
  for (int32_t c : text) in.insert(in.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  std::vector<uint8_t> out(600, 0);
  // A room of 200 characters uses exactly the 600 bytes of out at width 3.
  int32_t status = 7, length = 0;
  EscTranslate(&status, out.data(), 0, 200, &length, in.data(), 0,
               static_cast<int32_t>(text.size()), ESC_FLAG_WIDE, nullptr);
  ASSERT_EQ(status, 0);
  std::vector<int32_t> got;
  for (int32_t i = 0; i < length; ++i)
    got.push_back(out[3 * i] << 16 | out[3 * i + 1] << 8 | out[3 * i + 2]);
  std::vector<int32_t> want;
  auto add = [&want](const std::string& t) { want.insert(want.end(), t.begin(), t.end()); };
  add("COALESCE(NULLIF(POSITION('a' IN SUBSTRING(s FROM CHAR_LENGTH(TRIM(TRAILING FROM '");
  want.insert(want.end(), {0x013F, 0x4E27});
  add("')))),0)+(CHAR_LENGTH(TRIM(TRAILING FROM '");
  want.insert(want.end(), {0x013F, 0x4E27});
  add("')))-1,0)");
  EXPECT_EQ(got, want);
  // A "?" inside a comment is not a marker, and the comment is copied with its line end into both
  // places.
  EXPECT_EQ(Both("{fn LOCATE('a', s, c -- why?\n)}"),
            "COALESCE(NULLIF(POSITION('a' IN SUBSTRING(s FROM c -- why?\n)),0)+(c -- why?\n)-1,0)");
  // The quote lies inside the comment, so the "?" after the line end is a marker, and a marker in
  // the start is refused.
  Both("{fn LOCATE('a', s, c -- '\n + ?)}", ERR_ESCAPE_NOT_LITERAL);
}

// Each refused form and its number.
TEST(EscapeTranslate, RefusedForms) {
  struct Case {
    const char* in;
    int32_t status;
  } cases[] = {
      {"{fn NOSUCH(x)}", ERR_ESCAPE_UNKNOWN_FUNCTION},
      {"{fn ABS(x, y)}", ERR_ESCAPE_ARGUMENT_COUNT},
      {"{fn MOD(x)}", ERR_ESCAPE_ARGUMENT_COUNT},
      {"{fn PI(1)}", ERR_ESCAPE_ARGUMENT_COUNT},
      {"{fn INSERT(a, b, c)}", ERR_ESCAPE_ARGUMENT_COUNT},
      {"{fn SUBSTRING(a, b, c, d)}", ERR_ESCAPE_ARGUMENT_COUNT},
      {"{fn CONVERT(x, SQL_NOSUCH)}", ERR_ESCAPE_CONVERT_TYPE},
      {"{fn TIMESTAMPADD(SQL_INTEGER, 1, ts)}", ERR_ESCAPE_BAD_START},
      {"{d 20010203}", ERR_ESCAPE_NOT_LITERAL},
      {"{escape ?}", ERR_ESCAPE_NOT_LITERAL},
      {"{fn LOCATE('a', s, ?)}", ERR_ESCAPE_NOT_LITERAL},
      {"{vendor(Other),product(ODBC) fn ABS(x)}", ERR_ESCAPE_OTHER_VENDOR},
      {"{vendor(Microsoft),product(JDBC) fn ABS(x)}", ERR_ESCAPE_OTHER_VENDOR},
      {"{vendor(microsoft),product(ODBC) fn ABS(x)}", ERR_ESCAPE_OTHER_VENDOR},
      {"{fn 'x'}", ERR_ESCAPE_NO_NAME},
      {"{call 12}", ERR_ESCAPE_NO_NAME},
  };
  // A unit code where a type is expected is refused as a bad start. The {d} and {escape} clauses,
  // and LOCATE's start, refuse anything that is not a literal. In braces, the vendor name must be
  // spelled exactly.
  for (const Case& c : cases) Both(c.in, c.status);
}

TEST(EscapeTranslate, SyntaxAndEndOfInputErrors) {
  struct Case {
    const char* in;
    int32_t status;
  } cases[] = {
      {"{call p({call q})}", ERR_ESCAPE_SYNTAX},
      {"{?= call p({call q})}", ERR_ESCAPE_SYNTAX},
      {"{guid '0123'}", ERR_ESCAPE_SYNTAX},
      {"{guid '01234567-89AB-CDEF-0123-456789ABCDEG'}", ERR_ESCAPE_SYNTAX},
      {"SELECT {fn ABS(x}", ERR_ESCAPE_SYNTAX},
      {"SELECT ) }", ERR_ESCAPE_SYNTAX},
      {"SELECT 'abc", ERR_ESCAPE_UNTERMINATED_STRING},
      {"{d '2001", ERR_ESCAPE_UNTERMINATED_STRING},
      {"SELECT \"ab", ERR_ESCAPE_UNTERMINATED_NAME},
      {"SELECT {fn ABS(x)", ERR_ESCAPE_PREMATURE_END},
      {"{d '2001-01-01'", ERR_ESCAPE_PREMATURE_END},
      {"}", ERR_ESCAPE_BAD_START},
  };
  // A call may not hold another call. A GUID must have the right length and only hex digits, and a
  // stray ")" or "}" is a syntax error.
  for (const Case& c : cases) Both(c.in, c.status);
  // The output keeps what was written before the error.
  EXPECT_EQ(Translate("SELECT a, {fn ABS(x}").text, "SELECT a,ABS(x");
}

// n nested ABS clauses around x, each taking one frame of the clause stack.
std::string Nested(int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) text += "{fn ABS(";
  text += "x";
  for (int32_t i = 0; i < n; ++i) text += ")}";
  return text;
}

// The clause stack holds 24 frames.
TEST(EscapeTranslate, TwentyFourNestedClausesAndNoMore) {
  std::string want;
  for (int32_t i = 0; i < 24; ++i) want += "ABS(";
  want += "x" + std::string(24, ')');
  EXPECT_EQ(Both(Nested(24)), want);
  Both(Nested(25), ERR_ESCAPE_TOO_DEEP);
  // Braces of no clause count as clauses.
  Both(std::string(24, '{') + std::string(24, '}'));
  Both(std::string(25, '{') + std::string(25, '}'), ERR_ESCAPE_TOO_DEEP);
  // So does every escape clause: {oj}, {interval}, and {d} inside 24.
  std::string oj;
  for (int32_t i = 0; i < 24; ++i) oj += "{oj ";
  EXPECT_EQ(Both(oj + "x" + std::string(24, '}')), "x");
  // One more {oj} than the 24 makes 25 frames.
  Both("{oj " + oj + "x" + std::string(25, '}'), ERR_ESCAPE_TOO_DEEP);
  std::string interval;
  for (int32_t i = 0; i < 25; ++i) interval += "{interval ";
  Both(interval + "'1' DAY" + std::string(25, '}'), ERR_ESCAPE_TOO_DEEP);
  auto around = [](int32_t n, const std::string& inner) {
    std::string text;
    for (int32_t i = 0; i < n; ++i) text += "{fn ABS(";
    text += inner;
    for (int32_t i = 0; i < n; ++i) text += ")}";
    return text;
  };
  // 23 ABS clauses and one {d} make 24 frames; 24 ABS clauses and the {d} make 25.
  Both(around(23, "{d '2001-01-01'}"));
  Both(around(24, "{d '2001-01-01'}"), ERR_ESCAPE_TOO_DEEP);
  // Frames taken by clauses inside a call and its arguments.
  Both("{call p(" + Nested(23) + ")}");
  Both("{call p(" + Nested(24) + ")}", ERR_ESCAPE_TOO_DEEP);
}

// A clause without a function of its own begins its enclosing function's
// argument: TIMESTAMPDIFF and LOCATE move and copy it whole.
TEST(EscapeTranslate, ClausesAsArgumentsOfFunctionsThatMoveThem) {
  // A clause standing as the whole argument is moved or copied with its translation, as plain text
  // would be.
  EXPECT_EQ(Both("{fn TIMESTAMPDIFF(SQL_TSI_DAY, {ts '2001-01-03 10:00:00'}, {oj b})}"),
            "CAST(((CAST(b AS TIMESTAMP(9))-CAST(TIMESTAMP '2001-01-03 10:00:00' AS "
            "TIMESTAMP(9))) DAY(7)) AS INTEGER)");
  EXPECT_EQ(Both("{fn LOCATE(a, {oj b}, {oj c + 1})}"),
            "COALESCE(NULLIF(POSITION(a IN SUBSTRING(b FROM c + 1)),0)+(c + 1)-1,0)");
  EXPECT_EQ(Both("{fn LOCATE(a, {guid '01234567-89AB-CDEF-0123-456789ABCDEF'}, 2)}"),
            "COALESCE(NULLIF(POSITION(a IN SUBSTRING('67452301AB89EFCD0123456789ABCDEF' FROM "
            "2)),0)+(2)-1,0)");
}

TEST(EscapeTranslate, NoRoomIsRefusedAndNothingPassesTheRoom) {
  const std::string text = "SELECT {fn CONCAT(a, b)} FROM t";
  const std::string want = "SELECT((a)||(b)) FROM t";
  // A room of exactly the output's size succeeds; every smaller room is refused, at both widths,
  // with the guard intact.
  for (int32_t width : {1, 3}) {
    EXPECT_EQ(Translate(text, width, static_cast<int32_t>(want.size())).text, want);
    for (int32_t room = 0; room < static_cast<int32_t>(want.size()); ++room)
      EXPECT_EQ(Translate(text, width, room).status, ERR_ESCAPE_NO_ROOM) << room;
  }
  // LOCATE's insertions need room too.
  const std::string locate = "{fn LOCATE(a, b, c)}";
  // LOCATE writes its start twice, so its need exceeds the input's length; each room below it is
  // refused.
  const int32_t need = static_cast<int32_t>(Translate(locate).text.size());
  for (int32_t room = 0; room < need; ++room)
    EXPECT_EQ(Translate(locate, 1, room).status, ERR_ESCAPE_NO_ROOM) << room;
}

TEST(EscapeTranslate, GuidText) {
  char out[32];
  const std::string guid = "01234567-89ab-CDEF-0123-456789ABCDEF";
  // 32 hex characters out, with the hyphens gone and each digit's case kept as given.
  ASSERT_EQ(EscGuidText(out, guid.data(), static_cast<int32_t>(guid.size())), 32);
  EXPECT_EQ(std::string(out, 32), "67452301ab89EFCD0123456789ABCDEF");
  EXPECT_EQ(EscGuidText(out, "0123", 4), ERR_ESCAPE_SYNTAX);
  // Two characters too many are refused as well as too few.
  const std::string longer = guid + "00";
  EXPECT_EQ(EscGuidText(out, longer.data(), static_cast<int32_t>(longer.size())),
            ERR_ESCAPE_SYNTAX);
  // A national literal keeps its kind.
  EXPECT_EQ(Both("{guid N'01234567-89AB-CDEF-0123-456789ABCDEF'}"),
            "N'67452301AB89EFCD0123456789ABCDEF'");
}

// Three-byte characters above one byte pass through as they stand, in
// literals and in plain text; a GUID literal cannot hold one.
TEST(EscapeTranslate, WideCharactersPassThroughUnchanged) {
  auto wide = [](const std::vector<int32_t>& points) {
    std::vector<uint8_t> bytes;
    for (int32_t c : points) {
      bytes.push_back(static_cast<uint8_t>(c >> 16));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
      bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
  };
  // A room of 100 characters (300 bytes); length comes back in characters, so the output is cut to
  // length*3 bytes.
  auto translate = [](const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    out->assign(300, 0);
    int32_t status = 7, length = 0;
    EscTranslate(&status, out->data(), 0, 100, &length, in.data(), 0,
                 static_cast<int32_t>(in.size() / 3), ESC_FLAG_WIDE, nullptr);
    out->resize(static_cast<size_t>(length) * 3);
    return status;
  };
  std::vector<int32_t> text;
  for (char c : std::string("{fn UCASE('")) text.push_back(c);
  text.push_back(0x4E2D);
  text.push_back(0x10FFFF);
  for (char c : std::string("')} ")) text.push_back(c);
  text.push_back(0x00E9);
  std::vector<int32_t> want;
  for (char c : std::string("UPPER('")) want.push_back(c);
  want.push_back(0x4E2D);
  want.push_back(0x10FFFF);
  for (char c : std::string("') ")) want.push_back(c);
  want.push_back(0x00E9);
  std::vector<uint8_t> out;
  EXPECT_EQ(translate(wide(text), &out), 0);
  EXPECT_EQ(out, wide(want));
  std::vector<int32_t> guid;
  for (char c : std::string("{guid '01234567-89AB-CDEF-0123-456789ABCDE")) guid.push_back(c);
  guid.push_back(0x0146);
  for (char c : std::string("'}")) guid.push_back(c);
  // A character above one byte inside a GUID literal is not a hex digit and is refused.
  EXPECT_EQ(translate(wide(guid), &out), ERR_ESCAPE_SYNTAX);
}

// A database-name provider. It writes at most `room` bytes of the name at *position and advances
// the position, sets *full to the whole name's byte count, and returns the bytes written.
int32_t FakeName(int32_t* status, uint8_t* buffer, int32_t* position, int32_t room, int32_t* full,
                 int32_t width) {
  const std::string name = "SALES";
  int32_t w = 0;
  for (char c : name) {
    if (w + width > room) break;
    if (width == 3) {
      buffer[*position + w++] = 0;
      buffer[*position + w++] = 0;
    }
    buffer[*position + w++] = static_cast<uint8_t>(c);
  }
  *position += w;
  *full = static_cast<int32_t>(name.size()) * width;
  *status = 0;
  return w;
}

TEST(EscapeTranslate, DatabaseNameFromItsProvider) {
  // The provider is a setting shared by all translations, so the test saves it and puts it back.
  const EscDbNameProvider before = EscapeTranslatorCallbacks().database_name;
  EscSetDbNameProvider(nullptr);
  // Without a provider, DATABASE() is refused with ESC_NO_DATABASE.
  Both("{fn DATABASE()}", ESC_NO_DATABASE);
  EscSetDbNameProvider(FakeName);
  // The provider's name is written as a literal cast to VARCHAR(128).
  EXPECT_EQ(Both("SELECT {fn DATABASE()} FROM t"), "SELECT CAST('SALES'AS VARCHAR(128)) FROM t");
  EscSetDbNameProvider(before);
}

// Token codes of escape_tokens.h name the lexer's tokens.
TEST(EscapeTranslate, TokenCodesAgreeWithTheLexer) {
  CompileArena arena;
  // The scanner's storage comes from this arena, which is released after the scanner is freed.
  ArenaUseLocalStorage(&arena);
  GlxScanner* s = GlxCreate(&arena, &kEscapeLexer);
  auto name = [&](int32_t code) {
    return std::string(GlxTokName(s, code), static_cast<size_t>(GlxTokNameLen(s, code)));
  };
  EXPECT_EQ(name(esc::kAbs), "ABS");
  EXPECT_EQ(name(esc::kD), "D");
  EXPECT_EQ(name(esc::kIn), "IN");
  EXPECT_EQ(name(esc::kSqlBigint), "SQL_BIGINT");
  EXPECT_EQ(name(esc::kSqlTsiDay), "SQL_TSI_DAY");
  EXPECT_EQ(name(esc::kSqlWvarchar), "SQL_WVARCHAR");
  EXPECT_EQ(name(esc::kYear), "YEAR");
  EXPECT_EQ(name(esc::kComment), "comment");
  EXPECT_EQ(name(esc::kUntermHbString), "unterm_hbstring");
  // The lexer's first count equals the number of token codes.
  EXPECT_EQ(kEscapeLexer.counts[0], esc::kTokenCount);
  GlxFree(s);
  ArenaRelease(&arena);
}

// Every way out of a translation gives the arena's chunks back to the word
// storage: success, a refused form, a parse error, no room, too deep.
TEST(EscapeTranslate, TheArenaIsGivenBackOnEveryPath) {
  int32_t* base = SqlPoolCreate(int64_t{1} << 22, 1 << 18);
  ASSERT_NE(base, nullptr);
  int32_t w = 1 << 18;
  DSPoolMem(base, &w, -1, 0);
  // Counters are read before the cases, so only the translator's own allocations are counted.
  const int64_t allocs = DSPoolSize(base, sqlpool::ITEM_ALLOCS);
  const int64_t frees = DSPoolSize(base, sqlpool::ITEM_DEALLOCS);
  struct Case {
    std::string in;
    int32_t room, status;
  } cases[] = {
      {"SELECT {fn ABS(x)} FROM t", 100, 0},
      {"{fn NOSUCH(x)}", 100, ERR_ESCAPE_UNKNOWN_FUNCTION},
      {"SELECT {fn ABS(x}", 100, ERR_ESCAPE_SYNTAX},
      {"SELECT {fn ABS(x)} FROM t", 5, ERR_ESCAPE_NO_ROOM},
      {Nested(25), 1000, ERR_ESCAPE_TOO_DEEP},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.in, 1, c.room, base).status, c.status) << c.in;
  const int64_t taken = DSPoolSize(base, sqlpool::ITEM_ALLOCS) - allocs;
  // A positive count shows the translator drew on the pool; equal frees show every chunk it took
  // went back, on each path.
  EXPECT_GT(taken, 0);
  EXPECT_EQ(DSPoolSize(base, sqlpool::ITEM_DEALLOCS) - frees, taken);
  SqlPoolDestroy(base);
}

// Escape texts mutated at random: only the translator's own numbers, never
// a byte past the room (Translate checks the guard), no crash.
TEST(EscapeTranslate, RandomlyMutatedTextsAnswerTheirNumbers) {
  // The success status and the refusal numbers the translator answers; any other status fails the
  // round.
  const std::set<int32_t> allowed = {0,    -1,   -155, -168, -172, -174, -175, -176,
                                     -177, -178, -179, -180, -191, -192, -235};
  const std::string seeds[] = {
      "SELECT {fn CONCAT({fn UCASE(a)}, 'b')}, {d '2001-01-01'} FROM {oj t LEFT OUTER JOIN u ON "
      "t.k = u.k} WHERE c LIKE 'x%' {escape '\\'}",
      "{?= call p({fn LOCATE('a', b, 2)}, {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {ts '2001-01-01 "
      "00:00:00'})})}",
      "{vendor(Microsoft),product(ODBC) fn CONVERT({fn SUBSTRING(s, 1, 2)}, SQL_VARCHAR)} -- c\n"
      "{guid '01234567-89AB-CDEF-0123-456789ABCDEF'} {interval '1' DAY} \"q\"",
  };
  // Characters that open or close clauses, strings, names and comments, plus a few letters and
  // digits.
  const char alphabet[] = "{}(),?='\"-. \nxfnd0123";
  // A fixed seed, so every run mutates the same texts.
  std::mt19937 random(4711);
  EscSetDbNameProvider(FakeName);
  std::set<int32_t> seen;
  for (int32_t round = 0; round < 3000; ++round) {
    std::string text = seeds[round % 3];
    const int32_t edits = 1 + static_cast<int32_t>(random() % 6);
    // Each edit either erases 1 to 4 characters, inserts one character from the alphabet, or
    // replaces one.
    for (int32_t e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text.erase(at, 1 + random() % 4);
          break;
        case 1:
          text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
          break;
        default:
          text[at] = alphabet[random() % (sizeof alphabet - 1)];
      }
    }
    const int32_t width = round % 2 == 0 ? 1 : 3;
    // Rooms of 0 to 399 characters, so many rounds also run out of room.
    const int32_t room = static_cast<int32_t>(random() % 400);
    const Result r = Translate(text, width, room);
    EXPECT_TRUE(allowed.count(r.status)) << r.status << " " << text;
    seen.insert(r.status);
  }
  // The mutations reach translations and many kinds of refusal.
  EXPECT_TRUE(seen.count(0));
  // Requires at least six distinct statuses across all rounds.
  EXPECT_GE(seen.size(), 6u);
}

// The statement runtime's text preparation reaches the translator through
// its request service table, which the request layer fills.
TEST(EscapeTranslate, TheRuntimesTextPreparationTranslatesInPlace) {
  // Fills the runtime's service table, whose escape_translate entry reaches the translator.
  RequestInstallRuntimeServices();
  ASSERT_NE(interp::RequestServices().escape_translate, nullptr);
  for (int32_t width : {1, 3}) {
    const std::string text = "SELECT {fn LEFT(name, 3)} FROM t";
    // A "##" prefix stands before the text, and the translation is written at offset 2*width
    // bytes, after it. The spare room is zeroed.
    std::vector<uint8_t> buffer = Encode("##" + text, width);
    buffer.resize(buffer.size() + 40 * static_cast<size_t>(width), 0);
    int32_t length = 0;
    uint8_t work[64 * 3];
    const std::vector<uint8_t> input = Encode(text, width);
    std::memcpy(work, input.data(), input.size());
    // The room passed is the buffer's size in characters, and the input is read from its copy in
    // work.
    const int32_t rc = interp::RequestServices().escape_translate(
        nullptr, nullptr, buffer.data(), 2 * width, static_cast<int32_t>(buffer.size()) / width,
        &length, work, static_cast<int32_t>(text.size()), width == 3 ? 383 : 127);
    EXPECT_EQ(rc, 0);
    // Decoding 2+length characters checks both that the prefix is unchanged and that the
    // translation follows it.
    EXPECT_EQ(Decode(buffer.data(), 2 + length, width),
              "##SELECT SUBSTRING(name FROM 1 FOR 3) FROM t");
  }
  // Empties the service table again for later tests.
  interp::DAInstallRequestServices(nullptr);
}

}  // namespace
