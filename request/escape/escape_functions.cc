// The escape translator's function, type and unit texts (escape_functions.h).
#include "request/escape/escape_functions.h"

#include "request/escape/escape_tokens.h"

namespace esc {
namespace {

// Close text of the DAYNAME entry. It closes the casts and takes the day difference from
// DATE'0001-01-01' as an integer. MOD(...+1,7)+1 reduces that to a number from 1 to 7, and the
// CASE turns the number into a name, with 1 giving Sunday and 2 Monday. The DAYOFWEEK entry
// computes the same number but leaves out the names.
constexpr const char* kDayName =
    "AS DATE)-DATE'0001-01-01') DAY(7) AS INTEGER)+1,7)+1) WHEN 2 THEN 'Monday' WHEN 3 THEN "
    "'Tuesday' WHEN 4 THEN 'Wednesday' WHEN 5 THEN 'Thursday' WHEN 6 THEN 'Friday' WHEN 7 THEN "
    "'Saturday' WHEN 1 THEN 'Sunday' END)";
// Close text of the MONTHNAME entry. The argument's CAST and EXTRACT end first. Then the CASE maps
// month numbers 1 to 12 to names, and the last parenthesis closes the TRIM begun in the entry's
// open text.
constexpr const char* kMonthName =
    "AS DATE)) WHEN 1 THEN 'January' WHEN 2 THEN 'February' WHEN 3 THEN 'March' WHEN 4 THEN "
    "'April' WHEN 5 THEN 'May' WHEN 6 THEN 'June' WHEN 7 THEN 'July' WHEN 8 THEN 'August' WHEN 9 "
    "THEN 'September' WHEN 10 THEN 'October' WHEN 11 THEN 'November' WHEN 12 THEN 'December' "
    "END)";

// LOCATE's third argument and the text around it are written by the
// translator itself (the start is needed twice); its entries here are the
// two-argument form.
constexpr FunctionText kFunctions[] = {
    {kAbs, "ABS(", {}, ")"},
    {kAcos, "DACOS(", {}, ")"},
    {kAscii, "ASCII_CODE(", {}, ")"},
    {kAsin, "DASIN(", {}, ")"},
    {kAtan, "DATAN(", {}, ")"},
    {kAtan2, "DATAN2(", {","}, ")"},
    {kBitLength, "OCTET_LENGTH(", {}, ")*8"},
    {kCeiling, "CEILING(", {}, ")"},
    {kChar, "ASCII_CHAR(", {}, ")"},
    {kCharacterLength, "CHAR_LENGTH(", {}, ")"},
    {kCharLength, "CHAR_LENGTH(", {}, ")"},
    {kConcat, "((", {")||("}, "))"},
    {kConvert, "CAST(", {}, nullptr},
    {kCos, "DCOS(", {}, ")"},
    {kCot, "DCOT(", {}, ")"},
    {kCurdate, "CURRENT_DATE", {}, ""},
    {kCurrentDate, "CURRENT_DATE", {}, ""},
    {kCurtime, "LOCALTIME", {}, ""},
    {kCurrentTime, "LOCALTIME", {}, ""},
    {kCurrentTimestamp, "LOCALTIMESTAMP", {}, ""},
    {kNow, "CAST(LOCALTIMESTAMP AS TIMESTAMP(9))", {}, ""},
    {kDatabase, nullptr, {}, ""},
    {kUser, "TRIM(USER)", {}, ""},
    {kDayname, "TRIM(CASE(MOD(CAST((CAST(", {}, kDayName},
    {kDayofmonth, "EXTRACT(DAY FROM CAST(", {}, "AS DATE))"},
    {kDayofweek, "(MOD(CAST(((CAST(", {}, "AS DATE)-DATE'0001-01-01') DAY(7)) AS INTEGER)+1,7)+1)"},
    {kDayofyear, "DAYOFYEAR(CAST(", {}, "AS DATE))"},
    {kDegrees, "DDEGREES(", {}, ")"},
    {kDifference, "(CAST(SOUNDEX(", {") AS INTEGER(6))-CAST(SOUNDEX("}, ") AS INTEGER(6)))"},
    {kExp, "DEXP(", {}, ")"},
    {kExtract, "EXTRACT(", {}, ")"},
    {kFloor, "FLOOR(", {}, ")"},
    {kHour, "EXTRACT(HOUR FROM CAST(", {}, "AS TIME(0)))"},
    {kMinute, "EXTRACT(MINUTE FROM CAST(", {}, "AS TIME(0)))"},
    {kSecond, "CAST(EXTRACT(SECOND FROM CAST(", {}, "AS TIME(0))) AS INTEGER)"},
    {kMonth, "EXTRACT(MONTH FROM CAST(", {}, "AS DATE))"},
    {kMonthname, "TRIM(CASE EXTRACT(MONTH FROM CAST(", {}, kMonthName},
    {kQuarter, "((EXTRACT(MONTH FROM CAST(", {}, "AS DATE))-1)/3+1)"},
    {kWeek, "WEEK(CAST(", {}, "AS DATE))"},
    {kYear, "EXTRACT(YEAR FROM CAST(", {}, "AS DATE))"},
    {kIfnull, "COALESCE(", {","}, ")"},
    {kInsert, "PASTE(", {",", ",", ","}, ")"},
    {kLcase, "LOWER(", {}, ")"},
    {kUcase, "UPPER(", {}, ")"},
    {kLeft, "SUBSTRING(", {"FROM 1 FOR"}, ")"},
    {kRight, "TAIL(", {","}, ")"},
    // Trailing blanks alone are not counted: leading ones are characters.
    {kLength, "CHAR_LENGTH(TRIM(TRAILING FROM", {}, "))"},
    {kLocate, "POSITION(", {"IN", "FROM"}, ")"},
    {kPosition, "POSITION(", {"IN"}, ")"},
    {kLog, "DLOG(", {}, ")"},
    {kLog10, "DLOG10(", {}, ")"},
    {kLtrim, "TRIM(LEADING FROM", {}, ")"},
    {kRtrim, "TRIM(TRAILING FROM", {}, ")"},
    {kMod, "MOD(", {","}, ")"},
    {kOctetLength, "OCTET_LENGTH(", {}, ")"},
    {kPi, "3.14159265358979323846264338327950288419716940", {}, ""},
    {kPower, "DPOWER(", {","}, ")"},
    {kRadians, "DRADIANS(", {}, ")"},
    {kRand, "cast(IRAND(", {}, ")/2147483648e0 AS DOUBLE PRECISION)"},
    {kRepeat, "REPEAT(", {","}, ")"},
    {kReplace, "REPLACE(", {",", ","}, ")"},
    {kRound, "ROUND(", {","}, ")"},
    {kSign, "SIGN(", {}, ")"},
    {kSin, "DSIN(", {}, ")"},
    {kSqrt, "DSQRT(", {}, ")"},
    {kTan, "DTAN(", {}, ")"},
    {kSoundex, "SOUNDEX(", {}, ")"},
    {kSpace, "REPEAT(' ',", {}, ")"},
    {kSubstring, "SUBSTRING(", {"FROM", "FOR"}, ")"},
    {kTruncate, "TRUNCATE(", {","}, ")"},
    // The unit's text stands for the separator (TIMESTAMPADD) or the close
    // (TIMESTAMPDIFF).
    {kTimestampadd, "(CAST((", {nullptr}, "AS TIMESTAMP(*)))"},
    {kTimestampdiff, "CAST(((CAST(", {"AS TIMESTAMP(9))-CAST("}, nullptr},
};

// "(*)": a type of any length (a timestamp of any precision), the value's
// own.
struct TokenText {
  // Find compares this with the token it is asked for. When a table holds a token twice, only the
  // first of those entries is ever returned.
  int32_t token;
  // The lookups return this pointer as it is. It names a string literal, so it stays valid for the
  // whole program.
  const char* text;
};

// Target types for CONVERT, whose function entry has a null close text; ConvertTypeText reads
// them. Several tokens share a text: both date tokens give DATE, both timestamp tokens give
// TIMESTAMP(9), and the long national character token gives the same text as the varying one.
constexpr TokenText kConvertTypes[] = {
    {kSqlChar, "CHARACTER(*)"},
    {kSqlNumeric, "NUMERIC(15,0)"},
    {kSqlDecimal, "DECIMAL(15,0)"},
    {kSqlInteger, "INTEGER"},
    {kSqlSmallint, "SMALLINT"},
    {kSqlFloat, "FLOAT"},
    {kSqlReal, "REAL"},
    {kSqlDouble, "DOUBLE PRECISION"},
    {kSqlVarchar, "CHARACTER VARYING(*)"},
    {kSqlBigint, "BIGINT"},
    {kSqlTinyint, "ODBC.TINYINT"},
    {kSqlDate, "DATE"},
    {kSqlTypeDate, "DATE"},
    {kSqlTime, "TIME(0)"},
    {kSqlTypeTime, "TIME(0)"},
    {kSqlTimestamp, "TIMESTAMP(9)"},
    {kSqlTypeTimestamp, "TIMESTAMP(9)"},
    {kSqlIntervalYear, "INTERVAL YEAR(7)"},
    {kSqlIntervalMonth, "INTERVAL MONTH(7)"},
    {kSqlIntervalYearToMonth, "INTERVAL YEAR(7) TO MONTH"},
    {kSqlIntervalDay, "INTERVAL DAY(7)"},
    {kSqlIntervalHour, "INTERVAL HOUR(8)"},
    {kSqlIntervalMinute, "INTERVAL MINUTE(10)"},
    {kSqlIntervalSecond, "INTERVAL SECOND(12,9)"},
    {kSqlIntervalDayToHour, "INTERVAL DAY(7) TO HOUR"},
    {kSqlIntervalDayToMinute, "INTERVAL DAY(7) TO MINUTE"},
    {kSqlIntervalDayToSecond, "INTERVAL DAY(7) TO SECOND(9)"},
    {kSqlIntervalHourToMinute, "INTERVAL HOUR(8) TO MINUTE"},
    {kSqlIntervalHourToSecond, "INTERVAL HOUR(8) TO SECOND(9)"},
    {kSqlIntervalMinuteToSecond, "INTERVAL MINUTE(10) TO SECOND(9)"},
    {kSqlBinary, "BINARY(*)"},
    {kSqlVarbinary, "BINARY VARYING(*)"},
    {kSqlLongvarbinary, "BINARY LARGE OBJECT"},
    {kSqlLongvarchar, "CHARACTER LARGE OBJECT"},
    {kSqlBit, "ODBC.BIT"},
    {kSqlWchar, "NATIONAL CHARACTER(*)"},
    {kSqlWvarchar, "NATIONAL CHARACTER VARYING(*)"},
    {kSqlWlongvarchar, "NATIONAL CHARACTER VARYING(*)"},
};

// Each text closes the amount's cast and opens the CAST of the timestamp. For a week the pieces
// join as "(CAST((" amount ")*7.0 AS INTERVAL DAY(7))+CAST(" timestamp "AS TIMESTAMP(*)))". So 2
// weeks become a 14-day interval added to the timestamp. Quarters multiply by 3.0 months, and
// fractions of a second are divided by 1000000000.0.
constexpr TokenText kAddUnits[] = {
    {kSqlTsiFracSecond, ")/1000000000.0 AS INTERVAL SECOND(12,9))+CAST("},
    {kSqlTsiSecond, ") AS INTERVAL SECOND(12,0))+CAST("},
    {kSqlTsiMinute, ") AS INTERVAL MINUTE(10))+CAST("},
    {kSqlTsiHour, ") AS INTERVAL HOUR(8))+CAST("},
    {kSqlTsiDay, ") AS INTERVAL DAY(7))+CAST("},
    {kSqlTsiWeek, ")*7.0 AS INTERVAL DAY(7))+CAST("},
    {kSqlTsiMonth, ") AS INTERVAL MONTH(6))+CAST("},
    {kSqlTsiQuarter, ")*3.0 AS INTERVAL MONTH(6))+CAST("},
    {kSqlTsiYear, ") AS INTERVAL YEAR(4))+CAST("},
};

// Each text ends the second timestamp's cast, sets the interval unit of the difference and casts
// the result to INTEGER. The TIMESTAMPDIFF entry writes the first timestamp and then subtracts the
// second, in that order. With the week unit, a 15-day difference becomes 15/7 and is then cast to
// INTEGER. Quarters divide months by 3, and fractions of a second multiply seconds by 1000000000.
constexpr TokenText kDiffUnits[] = {
    {kSqlTsiFracSecond, "AS TIMESTAMP(9))) SECOND(12,9))*1000000000 AS INTEGER)"},
    {kSqlTsiSecond, "AS TIMESTAMP(9))) SECOND(12,0)) AS INTEGER)"},
    {kSqlTsiMinute, "AS TIMESTAMP(9))) MINUTE(10)) AS INTEGER)"},
    {kSqlTsiHour, "AS TIMESTAMP(9))) HOUR(8)) AS INTEGER)"},
    {kSqlTsiDay, "AS TIMESTAMP(9))) DAY(7)) AS INTEGER)"},
    {kSqlTsiWeek, "AS TIMESTAMP(9))) DAY(7))/7 AS INTEGER)"},
    {kSqlTsiMonth, "AS TIMESTAMP(9))) MONTH(6)) AS INTEGER)"},
    {kSqlTsiQuarter, "AS TIMESTAMP(9))) MONTH(6))/3 AS INTEGER)"},
    {kSqlTsiYear, "AS TIMESTAMP(9))) YEAR(4)) AS INTEGER)"},
};

// Linear search over a small constant table in its written order. It returns the first entry whose
// token matches, or nullptr when none does. T only needs a token field that compares with int32_t.
template <typename T, int N>
const T* Find(const T (&table)[N], int32_t token) {
  for (const T& e : table)
    if (e.token == token) return &e;
  return nullptr;
}

}  // namespace

// Returns a pointer into kFunctions, or nullptr when the token has no entry. Some entries hold
// null texts: DATABASE has no open text, CONVERT and TIMESTAMPDIFF have no close text, and
// TIMESTAMPADD has a null separator. A caller must therefore test each text before it writes it.
const FunctionText* FunctionFor(int32_t token) {
  return Find(kFunctions, token);
}

// Returns nullptr both for an unknown token and for an interval unit token, since those live in
// the unit tables.
const char* ConvertTypeText(int32_t token) {
  const TokenText* e = Find(kConvertTypes, token);
  return e != nullptr ? e->text : nullptr;
}

// Covers the same nine unit tokens as TimestampDiffUnit. Its text takes the place of
// TIMESTAMPADD's separator.
const char* TimestampAddUnit(int32_t token) {
  const TokenText* e = Find(kAddUnits, token);
  return e != nullptr ? e->text : nullptr;
}

// Its text takes the place of TIMESTAMPDIFF's close. It returns nullptr for a token that is not
// one of the nine units.
const char* TimestampDiffUnit(int32_t token) {
  const TokenText* e = Find(kDiffUnits, token);
  return e != nullptr ? e->text : nullptr;
}

}  // namespace esc
