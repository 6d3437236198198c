// MIN, MAX and COUNT of NCHAR VARYING columns of every length field width (the
// length field holds the digits of the character count, not of the stored
// bytes), with NULLs and groups, over the started database: the rows equal
// SQLite's. VARCHAR and CHAR columns beside them the same.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/char_format.h"
#include "server/testing/started_definition_fixture.h"

namespace {

using RowList = std::vector<std::vector<std::string>>;

struct Column {
  std::string name;
  std::string type;
  int32_t length;  // characters
  bool national;
};

std::vector<Column> Columns() {
  std::vector<Column> c;
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40, 334, 400})
    c.push_back({"CN" + std::to_string(n), "NCHAR VARYING(" + std::to_string(n) + ")", n, true});
  c.push_back({"V9", "VARCHAR(9)", 9, false});
  c.push_back({"V334", "VARCHAR(334)", 334, false});
  c.push_back({"F6", "CHAR(6)", 6, false});
  return c;
}

// Row r's value: its own letter repeated, of a length that differs from row
// to row (so a wrong length field shows), NULL in every fourth row; no value
// is a prefix of another, so blank padding and SQLite's order agree.
std::string Value(int32_t r, const Column& c) {
  if (r % 4 == 3) return "NULL";
  const int32_t want = 1 + (r * 7) % 13 + (c.length > 40 ? r * 31 : 0);
  const int32_t n = c.type == "CHAR(6)" ? c.length : std::min(want, c.length);
  return "'" + std::string(static_cast<size_t>(n), static_cast<char>('A' + r)) + "'";
}

std::string NationalText(const std::vector<uint8_t>& value) {
  if (value.empty() || value[0] == 255) return "NULL";
  std::vector<uint8_t> out(value.size());
  int32_t n = 0;
  const int32_t units = static_cast<int32_t>(value.size() - 1);
  if (charenc_from_units3_len(&n, ByteSpan(out.data(), out.size()), 0,
                              static_cast<int32_t>(out.size()), 1,
                              ConstByteSpan(value.data(), value.size()), 1, units) < 0)
    return "(bad national value)";
  std::string s(out.begin(), out.begin() + n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class StartedNationalSetFunctionsTest : public StartedDefinitionsTest {
 protected:
  void SetUp() override {
    StartedDefinitionsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(lite_);
    StartedDefinitionsTest::TearDown();
  }
  void Lite(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  RowList LiteRows(const std::string& sql) {
    RowList rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lite_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int k = 0; k < sqlite3_column_count(st); ++k) {
        const unsigned char* t = sqlite3_column_text(st, k);
        std::string s = t == nullptr ? "NULL" : reinterpret_cast<const char*>(t);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        row.push_back(s);
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }
  // forms: per column N a number, T a text, U a national text; V and W
  // the same varying, their value followed by its length field (the
  // length the text is cut to).
  RowList OurRows(const std::string& sql, const std::string& forms) {
    EXPECT_EQ(Begin(admin_), 0);
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(End(admin_, 1), 0);
    EXPECT_EQ(r.compile_status, 0) << sql << " codes " << testing::PrintToString(r.codes);
    EXPECT_GE(r.status, 0) << sql;
    RowList rows;
    for (const auto& values : r.rows) {
      std::vector<std::string> row;
      size_t at = 0;
      for (char form : forms) {
        if (at >= values.size()) break;
        const std::vector<uint8_t>& v = values[at++];
        if (form == 'N') {
          row.push_back(SqlRunNumber(v));
          continue;
        }
        std::string text = form == 'U' || form == 'W' ? NationalText(v) : SqlRunText(v);
        if ((form == 'V' || form == 'W') && at < values.size()) {
          const std::string length = SqlRunNumber(values[at++]);
          if (text != "NULL" && length != "NULL")
            text = text.substr(0, std::min(text.size(), static_cast<size_t>(std::stoi(length))));
        }
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  sqlite3* lite_ = nullptr;
};

TEST_F(StartedNationalSetFunctionsTest, MinMaxCountOfEveryLengthFieldWidthAsSqlite) {
  const std::vector<Column> columns = Columns();
  std::string create = "CREATE TABLE NSF_T (G INT";
  for (const Column& c : columns) create += ", " + c.name + " " + c.type;
  create += ")";
  const SqlRunResult made = Define(create);
  ASSERT_EQ(made.status, 0) << create << " codes " << testing::PrintToString(made.codes)
                            << testing::PrintToString(made.texts);
  Lite(create);
  for (int32_t r = 0; r < 12; ++r) {
    std::string insert = "INSERT INTO NSF_T VALUES (" + std::to_string(r % 3);
    for (const Column& c : columns) insert += ", " + Value(r, c);
    insert += ")";
    const SqlRunResult d = Data(insert);
    ASSERT_EQ(d.compile_status, 0) << insert;
    ASSERT_EQ(d.status, 0) << insert;
    Lite(insert);
  }
  for (const Column& c : columns) {
    const std::string form = c.type == "CHAR(6)" ? "T" : c.national ? "W" : "V";
    const std::string min = "MIN(" + c.name + ")", max = "MAX(" + c.name + ")";
    const std::string count = "COUNT(" + c.name + ")";
    // A group row holding both 1201-byte accumulators of NCHAR VARYING(400)
    // passes the row length limit (-11114): MIN and MAX go one at a time.
    std::vector<std::pair<std::string, std::string>> lists;  // functions, forms
    if (c.length > 334) {
      lists = {{min + ", " + count, form + "N"}, {max + ", " + count, form + "N"}};
    } else {
      lists = {{min + ", " + max + ", " + count, form + form + "N"}};
    }
    for (const auto& [f, forms] : lists) {
      const std::string grouped = "SELECT G, " + f + " FROM NSF_T GROUP BY G ORDER BY G";
      EXPECT_EQ(OurRows(grouped, "N" + forms), LiteRows(grouped)) << grouped;
      // A group whose values are all NULL.
      const std::string nulls =
          "SELECT G, " + f + " FROM NSF_T WHERE " + c.name + " IS NULL GROUP BY G ORDER BY G";
      EXPECT_EQ(OurRows(nulls, "N" + forms), LiteRows(nulls)) << nulls;
    }
    const std::string all = "SELECT " + min + ", " + max + ", " + count + " FROM NSF_T";
    EXPECT_EQ(OurRows(all, form + form + "N"), LiteRows(all)) << all;
    // No row: the results null, the count 0.
    const std::string none = all + " WHERE G > 5";
    EXPECT_EQ(OurRows(none, form + form + "N"), LiteRows(none)) << none;
  }
}

}  // namespace
