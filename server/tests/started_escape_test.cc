// ODBC escape clauses end to end over the started database: each text
// translated by the statement runtime's text preparation (the request
// layer's translator behind its service entry, as the server's start
// installs it), then compiled and run, gives the rows of its plain SQL
// form; the date functions agree with Python's datetime.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interp/exec_stm.h"
#include "interp/statement_text.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/word_storage.h"
#include "request/escape/escape_translate.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_work_fixture.h"

namespace {

// Each test chains the same two steps in the administrator's session: Translate turns escaped text
// into plain SQL, and Run compiles and executes the result as that session.
class StartedEscapeTest : public StartedAdminWorkTest {
 protected:
  // The text translated in a buffer of `room` bytes; *status the result.
  std::string Translate(const std::string& text, int32_t* status, int32_t room = 0) {
    // With no room given, the buffer is four times the text plus 4000 bytes, so a 100-byte text
    // gets 4400. A caller passes a small room to make the translation run out of space.
    if (room == 0) room = static_cast<int32_t>(text.size()) * 4 + 4000;
    // The text is copied to the start of the buffer, so a room smaller than the text would write
    // past the vector's end.
    EXPECT_GE(room, static_cast<int32_t>(text.size()));
    // The buffer is zero-filled and the translation works in place: the result is read back from
    // the start of this same buffer.
    std::vector<uint8_t> buffer(static_cast<size_t>(room), 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    // A new request's diagnostics.
    DSClearDiag(base_, admin_);
    // Only the session word of the exec block is set; every other word stays zero.
    int32_t pb[interp::kExecWords] = {};
    pb[interp::kExecUsr] = admin_;
    int32_t length = 0;
    *status = interp::DSTranslateStmText(base_, pb, buffer.data(), 0, room,
                                         static_cast<int32_t>(text.size()), &length, 1);
    // The result is the first `length` bytes the call reported. An untouched length of 0 gives an
    // empty string.
    return std::string(buffer.begin(), buffer.begin() + length);
  }
  std::string Translate(const std::string& text) {
    // The status starts nonzero, so a call that never writes it fails the check below instead of
    // passing on a leftover 0.
    int32_t status = 7;
    const std::string out = Translate(text, &status);
    EXPECT_EQ(status, 0) << text;
    return out;
  }

  // Both statuses are only checked, not asserted, so the caller still compares rows after a failed
  // expectation and reports every case.
  SqlRunResult Run(const std::string& sql) {
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(r.compile_status, 0) << sql;
    EXPECT_GE(r.status, 0) << sql;
    return r;
  }
};

// Each statement with escape clauses gives the rows of its plain form.
TEST_F(StartedEscapeTest, EscapesGiveTheRowsOfTheirPlainForms) {
  struct Case {
    const char* escaped;
    const char* plain;
  } cases[] = {
      {"SELECT {fn UCASE(TABLE_TYPE)}, {fn CONCAT(TABLE_TYPE, 'x')}, {fn LEFT(TABLE_TYPE, 3)} "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 20",
       "SELECT UPPER(TABLE_TYPE), TABLE_TYPE || 'x', SUBSTRING(TABLE_TYPE FROM 1 FOR 3) "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 20"},
      {"SELECT {fn ABS(0 - TABLE_ID)}, {fn MOD(TABLE_ID, 3)}, {fn IFNULL(COLUMN_COUNT, 0)} "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 30",
       "SELECT ABS(0 - TABLE_ID), MOD(TABLE_ID, 3), COALESCE(COLUMN_COUNT, 0) "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 30"},
      {"SELECT {d '2001-02-03'}, {t '10:11:12'}, {ts '2001-02-03 10:11:12'} "
       "FROM SYSTEM.TABLES WHERE TABLE_ID = 16",
       "SELECT DATE '2001-02-03', TIME '10:11:12', TIMESTAMP '2001-02-03 10:11:12' "
       "FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
      {"SELECT T.TABLE_ID, C.COLUMN_NAME FROM {oj SYSTEM.TABLES T LEFT OUTER JOIN "
       "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID} WHERE T.TABLE_ID < 20",
       "SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T LEFT OUTER JOIN "
       "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID WHERE T.TABLE_ID < 20"},
      {"SELECT COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_NAME LIKE 'TABLE!_%' {escape '!'}",
       "SELECT COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_NAME LIKE 'TABLE!_%' ESCAPE '!'"},
      {"SELECT {d '2001-02-03'} + {interval '3' DAY} FROM SYSTEM.TABLES WHERE TABLE_ID = 16",
       "SELECT DATE '2001-02-03' + INTERVAL '3' DAY FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
  };
  // Each case runs both its translation and its plain form. The plain form must return rows, so
  // that equal results cannot mean two empty answers.
  for (const Case& c : cases) {
    const std::string translated = Translate(c.escaped);
    const SqlRunResult escaped = Run(translated);
    const SqlRunResult plain = Run(c.plain);
    EXPECT_FALSE(plain.rows.empty()) << c.plain;
    EXPECT_EQ(escaped.rows, plain.rows) << c.escaped << "\n -> " << translated;
  }
}

// LENGTH leaves out trailing blanks only; LOCATE with a start answers the
// position in the whole text, 0 when absent.
TEST_F(StartedEscapeTest, TheMendedFunctionsAnswerOdbcsValues) {
  struct Case {
    const char* function;
    const char* value;
  } cases[] = {
      {"LENGTH('  ab   ')", "4"},      {"LOCATE('b', 'abcb')", "2"},
      {"LOCATE('b', 'abcb', 3)", "4"}, {"LOCATE('b', 'abcb', 2)", "2"},
      {"LOCATE('z', 'abcb', 2)", "0"},
  };
  // The one column of the one row is compared as SqlRunNumber's text. For example, LOCATE('b',
  // 'abcb', 3) skips the 'b' at 2 and answers 4, its position in the whole text.
  for (const Case& c : cases) {
    const std::string sql = Translate(std::string("SELECT {fn ") + c.function +
                                      "} FROM SYSTEM.TABLES WHERE TABLE_ID = 16");
    const SqlRunResult r = Run(sql);
    ASSERT_EQ(r.rows.size(), 1u) << sql;
    EXPECT_EQ(SqlRunNumber(r.rows[0][0]), c.value) << sql;
  }
}

// Every scalar function the server's SQL has, run: the row of the table
// is selected only when the translated function answers ODBC's value.
TEST_F(StartedEscapeTest, ScalarFunctionsAnswerOdbcsValues) {
  struct Case {
    const char* function;
    const char* value;
  } cases[] = {
      {"ABS(-2)", "2"},
      {"ASCII('A')", "65"},
      {"BIT_LENGTH('ab')", "16"},
      {"CEILING(1.5)", "2"},
      {"CHAR(65)", "'A'"},
      {"CHARACTER_LENGTH('abc')", "3"},
      {"CHAR_LENGTH('abc ')", "4"},
      {"CONCAT('ab', 'cd')", "'abcd'"},
      {"CONVERT(12, SQL_VARCHAR)", "'12'"},
      {"CONVERT(12, SQL_CHAR)", "'12'"},
      {"CONVERT('2001-02-03', SQL_DATE)", "{d '2001-02-03'}"},
      {"CONVERT('12', SQL_INTEGER)", "12"},
      {"DATABASE()", "'STARTDB'"},
      {"DAYOFMONTH({d '2001-02-03'})", "3"},
      {"DIFFERENCE('Robert', 'Robert')", "0"},
      {"FLOOR(1.5)", "1"},
      {"HOUR({t '10:11:12'})", "10"},
      {"IFNULL(CAST(NULL AS INTEGER), 5)", "5"},
      {"INSERT('abcd', 2, 1, 'xy')", "'axycd'"},
      {"LCASE('AB')", "'ab'"},
      {"LEFT('abcd', 2)", "'ab'"},
      {"LOG10(100)", "2"},
      {"LTRIM('  a')", "'a'"},
      {"MINUTE({t '10:11:12'})", "11"},
      {"MOD(7, 3)", "1"},
      {"MONTH({d '2001-02-03'})", "2"},
      {"OCTET_LENGTH('abc')", "3"},
      {"POSITION('c' IN 'abc')", "3"},
      {"POWER(2, 3)", "8"},
      {"REPEAT('ab', 3)", "'ababab'"},
      {"REPLACE('abc', 'b', 'x')", "'axc'"},
      {"RIGHT('abcd', 2)", "'cd'"},
      {"ROUND(1.25, 1)", "1.3"},
      {"RTRIM('a  ')", "'a'"},
      {"SECOND({t '10:11:12'})", "12"},
      {"SIGN(-3)", "-1"},
      {"SPACE(3)", "'   '"},
      {"SQRT(4)", "2"},
      {"SUBSTRING('abcdef', 2, 3)", "'bcd'"},
      {"SUBSTRING('abcdef', 3)", "'cdef'"},
      {"TIMESTAMPADD(SQL_TSI_DAY, 3, {ts '2001-02-03 10:00:00'})", "{ts '2001-02-06 10:00:00'}"},
      {"TIMESTAMPADD(SQL_TSI_MONTH, 2, {ts '2001-02-03 10:00:00'})", "{ts '2001-04-03 10:00:00'}"},
      // By how much the second timestamp is greater than the first.
      {"TIMESTAMPDIFF(SQL_TSI_DAY, {ts '2001-01-03 10:00:00'}, {ts '2001-02-03 10:00:00'})", "31"},
      {"TIMESTAMPDIFF(SQL_TSI_HOUR, {ts '2001-01-03 12:00:00'}, {ts '2001-01-03 10:00:00'})", "-2"},
      {"TRUNCATE(1.25, 1)", "1.2"},
      {"UCASE('ab')", "'AB'"},
      {"USER()", "'SYSADM'"},
      {"YEAR({d '2001-02-03'})", "2001"},
  };
  // The function sits in the WHERE clause beside TABLE_ID = 16. A wrong answer therefore drops the
  // row and shows as 0 rows, since the mismatched value itself is never fetched.
  for (const Case& c : cases) {
    const std::string sql =
        Translate(std::string("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 16 AND {fn ") +
                  c.function + "} = " + c.value);
    const SqlRunResult r = Run(sql);
    EXPECT_EQ(r.rows.size(), 1u) << sql;
  }
}

// A translation that fails ends the text's preparation with its number in
// the session's diagnostics.
TEST_F(StartedEscapeTest, ATranslationFailureIsTheSessionsCondition) {
  // Twenty-five nested {fn ABS( escapes around one literal, deep enough that the translator
  // refuses the text.
  std::string nested;
  for (int32_t i = 0; i < 25; ++i) nested += "{fn ABS(";
  nested += "1";
  for (int32_t i = 0; i < 25; ++i) nested += ")}";
  // The second case's text is 58 bytes. A room of 60 holds the text but not its translation, so it
  // must fail for lack of room.
  struct Case {
    std::string text;
    int32_t room, status;
  } cases[] = {
      {"SELECT " + nested + " FROM SYSTEM.TABLES", 0, ERR_ESCAPE_TOO_DEEP},
      {"SELECT {fn DAYOFWEEK({d '2001-01-01'})} FROM SYSTEM.TABLES", 60, ERR_ESCAPE_NO_ROOM},
  };
  for (const Case& c : cases) {
    int32_t status = 0;
    Translate(c.text, &status, c.room);
    EXPECT_EQ(status, c.status) << c.text;
    // DSClearDiag ran at the start of Translate, so the native code in the session's next
    // diagnostics record can only come from this translation.
    EXPECT_EQ(sqlpool_word(base_, admin_ + USR_DIA_NEXT + DIAREC_NATIVE), c.status) << c.text;
  }
}

// DAYNAME, DAYOFWEEK, DAYOFYEAR, MONTHNAME and QUARTER of dates from 0001 to
// 9999, run by the server, against Python's datetime for the same dates.
TEST_F(StartedEscapeTest, DateFunctionsAgreeWithPythonsDatetime) {
  // There are twenty years times seven month-days, and 02-29 is skipped in years that are not leap
  // years.
  std::vector<std::string> dates;
  for (int32_t year : {1,    2,    4,    100,  400,  1582, 1600, 1700, 1899, 1900,
                       1970, 1999, 2000, 2001, 2024, 2100, 4000, 7777, 9998, 9999}) {
    for (const char* md : {"01-01", "02-28", "02-29", "03-01", "06-30", "09-15", "12-31"}) {
      // Gregorian rule: 2000 and 4 are leap years, while 1900 and 1 are not. 1582 and earlier
      // follow the same rule, as Python's dates do.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      if (std::string(md) == "02-29" && !leap) continue;
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%s", year, md);
      dates.push_back(date);
    }
  }
  // For each date, Python prints one line: the ISO text, the weekday name, isoweekday % 7 + 1
  // (Sunday 1 through Saturday 7, so Monday's 1 becomes 2), the day of the year, the month name
  // and the quarter. The quarter of June is (6 - 1) // 3 + 1 = 2.
  std::string script =
      "import datetime\n"
      "for s in '";
  for (const std::string& d : dates) script += d + " ";
  script +=
      "'.split():\n"
      "  d = datetime.date.fromisoformat(s)\n"
      "  print(s, d.strftime('%A'), d.isoweekday() % 7 + 1, d.timetuple().tm_yday,\n"
      "        d.strftime('%B'), (d.month - 1) // 3 + 1)\n";
  // The script goes to the test temporary directory and runs under python3 through popen. Its exit
  // status must be 0, and it must print one line per date.
  const std::string path = ::testing::TempDir() + "escape_dates.py";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("python3 " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> want;
  char line[256];
  // The English day and month names: the server's texts.
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    want.push_back(s);
  }
  ASSERT_EQ(pclose(p), 0);
  // A count mismatch would misalign each date with its expected line, so it stops the test.
  ASSERT_EQ(want.size(), dates.size());
  for (size_t i = 0; i < dates.size(); ++i) {
    const std::string d = "{d '" + dates[i] + "'}";
    const std::string sql =
        Translate("SELECT {fn DAYNAME(" + d + ")}, {fn DAYOFWEEK(" + d + ")}, {fn DAYOFYEAR(" + d +
                  ")}, {fn MONTHNAME(" + d + ")}, {fn QUARTER(" + d +
                  ")} FROM SYSTEM.TABLES WHERE TABLE_ID = 16");
    const SqlRunResult r = Run(sql);
    ASSERT_EQ(r.rows.size(), 1u) << sql;
    // A varying text's value is followed by its length.
    const auto& row = r.rows[0];
    // There are seven columns for five functions because DAYNAME (0) and MONTHNAME (4) are each
    // followed by a length column. DAYOFWEEK, DAYOFYEAR and QUARTER are at 2, 3 and 6.
    ASSERT_EQ(row.size(), 7u) << sql;
    // The columns are joined with single spaces in the order Python prints them, so the whole line
    // is compared at once.
    const std::string got = dates[i] + " " + SqlRunText(row[0]) + " " + SqlRunNumber(row[2]) + " " +
                            SqlRunNumber(row[3]) + " " + SqlRunText(row[4]) + " " +
                            SqlRunNumber(row[6]);
    EXPECT_EQ(got, want[i]) << sql;
  }
}

}  // namespace
