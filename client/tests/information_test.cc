// The client's diagnostics texts (46), code messages (53), server
// information (70) and escape-clause prepares (flag bit 7) against the
// started database through the in-process transport.
#include "client/information.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace {

using client::Statement;
using client::Value;
using Rows = std::vector<std::vector<std::string>>;

class ClientInformationTest : public client_test::AdminClientTest {
 protected:
  // The rows of `sql` prepared with `options`; the status of the first
  // step that failed.
  int32_t Rows(const std::string& sql, const client::PrepareOptions& options, ::Rows* rows) {
    Statement s(&session());
    int32_t rc = s.Prepare(sql, options);
    if (rc < 0) return rc;
    std::vector<std::vector<Value>> fetched;
    rc = s.FetchAll(200, &fetched);
    *rows = AsText(fetched);
    return rc == ERR_NO_DATA ? 0 : rc;
  }
};

// The severity words of code 46's and 53's first lines, by severity 1 to 6.
std::string SeverityWord(int32_t severity) {
  static const char* const kWords[] = {"message ",     "warning ",        "error ",
                                       "fatal error ", "internal error ", "code "};
  return severity >= 1 && severity <= 6 ? kWords[severity - 1] : "?";
}

TEST_F(ClientInformationTest, RecordTextsAndACodesMessageAfterAFailedPrepare) {
  Statement s(&session());
  const int32_t status = s.Prepare("SELECT NO_SUCH_COLUMN FROM SYSTEM.TABLES");
  ASSERT_LT(status, 0);
  std::vector<client::RecordText> records;
  ASSERT_EQ(client::RecordTexts(&session(), &records), 0);
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records[0].code, status);
  // Code 53 tells the same code with the same severity.
  client::CodeMessage m;
  ASSERT_EQ(client::MessageOf(&session(), status, &m), 0);
  EXPECT_EQ(m.code, status);
  EXPECT_EQ(records[0].severity, m.severity);
  const std::string& text = records[0].text;
  EXPECT_EQ(text.substr(0, 6), "ZAVOR/");
  const std::string first = text.substr(0, text.find(client::kLineSeparator));
  EXPECT_EQ(first.substr(9), SeverityWord(m.severity) + std::to_string(status));
  EXPECT_EQ(text.back(), client::kLineSeparator);
  // The diagnostics stay the failed prepare's: a second read gives them again.
  std::vector<client::RecordText> again;
  ASSERT_EQ(client::RecordTexts(&session(), &again), 0);
  ASSERT_EQ(again.size(), records.size());
  EXPECT_EQ(again[0].text, text);

  // A code with its message: the severity word, the code, the lines behind
  // nine blanks.
  ASSERT_EQ(client::MessageOf(&session(), -16142, &m), 0);
  EXPECT_EQ(m.severity, 3);
  EXPECT_EQ(m.text.substr(0, 6), "ZAVOR/");
  EXPECT_NE(m.text.find(" error -16142"), std::string::npos) << m.text;
  EXPECT_EQ(m.text.substr(m.text.find('\xFF') + 1),
            "         Databank <%>, file <%> not found\xFF");
  EXPECT_FALSE(m.cut);
  // A code below -2^30 carries a packed SQLSTATE: shown as -14043 and the
  // state in quotes after the first line ("HY000": H 17, Y 34, 0, 0, 0).
  const int32_t packed = static_cast<int32_t>(0x80000000u | 17u | (34u << 6));
  ASSERT_EQ(client::MessageOf(&session(), packed, &m), 0);
  EXPECT_NE(m.text.find("-14043"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("'HY000'"), std::string::npos) << m.text;
}

TEST_F(ClientInformationTest, ServerInformationByKind) {
  client::ServerInformation info;
  ASSERT_EQ(client::Information(&session(), 1, &info), 0);
  EXPECT_EQ(info.number(), 28);
  EXPECT_EQ(info.text(), "09.01.0003 ZAVOR/DB 9.1.3   ");
  ASSERT_EQ(client::Information(&session(), 25, &info), 0);
  EXPECT_EQ(info.text(), "ZAVOR/DB 9.1.3   ");
  ASSERT_EQ(client::Information(&session(), 6, &info), 0);
  EXPECT_EQ(info.number(), 32);
  // The item area as it stands: larger than the first request's room, so
  // asked for again with the words the server names.
  ASSERT_EQ(client::Information(&session(), 22, &info), 0);
  EXPECT_GT(info.words.size(), 160u);
  // Kinds it does not serve: -18020.
  EXPECT_EQ(client::Information(&session(), 26, &info), -18020);
  EXPECT_EQ(client::Information(&session(), 30, &info), -18020);
}

// Statements with each escape clause, prepared through the client with
// flag bit 7, give the rows of their plain SQL forms.
TEST_F(ClientInformationTest, EscapedStatementsGiveTheRowsOfTheirPlainForms) {
  struct Case {
    const char* escaped;
    const char* plain;
  } cases[] = {
      {"SELECT TABLE_ID, {fn UCASE(TABLE_TYPE)}, {fn CONCAT({fn LCASE(TABLE_TYPE)}, 'x')}, "
       "{fn LEFT(TABLE_TYPE, 3)}, {fn LENGTH(TABLE_TYPE)} FROM SYSTEM.TABLES WHERE TABLE_ID < 20 "
       "ORDER BY 1",
       "SELECT TABLE_ID, UPPER(TABLE_TYPE), LOWER(TABLE_TYPE) || 'x', "
       "SUBSTRING(TABLE_TYPE FROM 1 FOR 3), CHAR_LENGTH(TRIM(TRAILING FROM TABLE_TYPE)) "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 20 ORDER BY 1"},
      {"SELECT {d '2001-02-03'}, {t '10:11:12'}, {ts '2001-02-03 10:11:12'} "
       "FROM SYSTEM.TABLES WHERE TABLE_ID = 16",
       "SELECT DATE '2001-02-03', TIME '10:11:12', TIMESTAMP '2001-02-03 10:11:12' "
       "FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
      {"SELECT T.TABLE_ID, C.COLUMN_NAME FROM {oj SYSTEM.TABLES T LEFT OUTER JOIN "
       "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID} WHERE T.TABLE_ID < 18 ORDER BY 1, 2",
       "SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T LEFT OUTER JOIN "
       "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID WHERE T.TABLE_ID < 18 ORDER BY 1, 2"},
      {"SELECT COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_NAME LIKE 'TABLE!_%' {escape '!'} "
       "ORDER BY 1",
       "SELECT COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_NAME LIKE 'TABLE!_%' ESCAPE '!' "
       "ORDER BY 1"},
      {"SELECT {d '2001-02-03'} + {interval '3' DAY}, {fn DAYNAME({d '2001-02-03'})}, "
       "{fn QUARTER({d '2001-08-03'})} FROM SYSTEM.TABLES WHERE TABLE_ID = 16",
       "SELECT DATE '2001-02-06', 'Saturday', 3 FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
      // The vendor clause's long form, the text after it on its line kept;
      // another vendor's stays a comment.
      {"SELECT --(*vendor(Microsoft),product(ODBC) fn UCASE('ab')*)-- , "
       "--(*vendor(Microsoft),product(ODBC) d '2001-02-03'*)-- FROM SYSTEM.TABLES "
       "WHERE TABLE_ID = 16",
       "SELECT 'AB', DATE '2001-02-03' FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
      {"SELECT 1 --(*vendor(Other),product(ODBC) fn UCASE('ab')*)--\nFROM SYSTEM.TABLES "
       "WHERE TABLE_ID = 16",
       "SELECT 1 FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
  };
  client::PrepareOptions escapes;
  escapes.escapes = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    ::Rows plain, escaped;
    ASSERT_EQ(Rows(c.plain, {}, &plain), 0);
    EXPECT_FALSE(plain.empty());
    ASSERT_EQ(Rows(c.escaped, escapes, &escaped), 0);
    EXPECT_EQ(escaped, plain);
  }
  // Without the flag the braces are no SQL.
  ::Rows rows;
  EXPECT_LT(Rows(cases[1].escaped, {}, &rows), 0);
  // A refused clause is the translator's number.
  EXPECT_EQ(Rows("SELECT {fn NO_SUCH(1)} FROM SYSTEM.TABLES", escapes, &rows), -172);
}

// A translation far longer than its text: the default room is not enough
// (-168), so the client asks again with more.
TEST_F(ClientInformationTest, ALongTranslationIsGivenMoreRoom) {
  std::string items;
  for (int32_t k = 0; k < 40; ++k) items += std::string(k == 0 ? "" : ", ") + "{fn PI()}";
  const std::string sql = "SELECT " + items + " FROM SYSTEM.TABLES WHERE TABLE_ID = 16";
  client::PrepareOptions escapes;
  escapes.escapes = true;
  escapes.translation_bytes = static_cast<int32_t>(sql.size());
  ::Rows rows;
  ASSERT_EQ(Rows(sql, escapes, &rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 40u);
  EXPECT_EQ(rows[0][0].substr(0, 7), "3.14159");
  // The request as built: the flag and the room behind the text.
  client::Message m = client::PrepareRequest(1, 0, sql, escapes);
  EXPECT_EQ(m.Word(client::kPrepareArea + client::kAreaFlags), 1 | client::kPrepareEscapes);
  escapes.translation_bytes = 0;
  m = client::PrepareRequest(1, 0, sql, escapes);
  EXPECT_EQ(m.Word(client::kPrepareArea + client::kAreaWords),
            client::kAreaHeaderWords + (client::DefaultTranslationBytes(sql) + 3) / 4);
}

// DAYNAME, DAYOFWEEK, DAYOFYEAR, MONTHNAME and QUARTER through the client's
// escaped prepares, of dates spread over 0001 to 9999 (the first and last
// days of years, leap days, seeded days of every month), against Python's
// datetime for the same dates.
TEST_F(ClientInformationTest, DateFunctionsThroughTheClientAgreeWithPythonsDatetime) {
  std::vector<std::string> dates = {"0001-01-01", "9999-12-31", "2000-02-29", "1900-02-28",
                                    "1900-03-01", "1582-10-15", "0004-02-29"};
  std::mt19937 random(48);
  for (int32_t year = 1; year <= 9999; year += 61 + static_cast<int32_t>(random() % 40)) {
    const int32_t month = 1 + static_cast<int32_t>(random() % 12);
    const int32_t day = 1 + static_cast<int32_t>(random() % 28);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    dates.push_back(date);
  }
  std::string script = "import datetime\nfor s in '";
  for (const std::string& d : dates) script += d + " ";
  script +=
      "'.split():\n"
      "  d = datetime.date(int(s[0:4]), int(s[5:7]), int(s[8:10]))\n"
      "  print(s, d.strftime('%A'), d.isoweekday() % 7 + 1, d.timetuple().tm_yday,\n"
      "        d.strftime('%B'), (d.month - 1) // 3 + 1)\n";
  const std::string path = ::testing::TempDir() + "client_escape_dates.py";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("python3 " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> want;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    want.push_back(s);
  }
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(want.size(), dates.size());
  client::PrepareOptions escapes;
  escapes.escapes = true;
  for (size_t i = 0; i < dates.size(); ++i) {
    const std::string d = "{d '" + dates[i] + "'}";
    const std::string sql = "SELECT {fn DAYNAME(" + d + ")}, {fn DAYOFWEEK(" + d +
                            ")}, {fn DAYOFYEAR(" + d + ")}, {fn MONTHNAME(" + d +
                            ")}, {fn QUARTER(" + d + ")} FROM SYSTEM.TABLES WHERE TABLE_ID = 16";
    ::Rows rows;
    ASSERT_EQ(Rows(sql, escapes, &rows), 0) << sql;
    ASSERT_EQ(rows.size(), 1u) << sql;
    std::string got = dates[i];
    for (const std::string& v : rows[0]) got += " " + v;
    EXPECT_EQ(got, want[i]) << sql;
  }
}

}  // namespace
