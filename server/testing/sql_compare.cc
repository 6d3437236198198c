// The SQL road compared with SQLite (sql_compare.h).
#include "server/testing/sql_compare.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/decimal_text.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "request/info/sql_state.h"
#include "server/testing/sql_run.h"

namespace {

// A packed number as exact text: its digits with as many fraction digits
// as it has, without trailing zeros; "" when the bytes are no number.
std::string NumberText(const std::vector<uint8_t>& value) {
  if (value.empty() || value[0] == 255) return "NULL";
  value_descriptor d;
  d.precision = std::clamp(2 * static_cast<int32_t>(value.size()) - 3, 1, kSqlMaxDecimalDigits);
  char text[120];
  if (decimal_to_text(ByteSpan(reinterpret_cast<uint8_t*>(text), sizeof text), 0, sizeof text, 30,
                      ConstByteSpan(value.data(), value.size()), d) != 0)
    return "";
  std::string s(text, sizeof text);
  s.erase(0, s.find_first_not_of(' '));
  return s.empty() ? "0" : SqliteReference::ComparedNumber(s);
}

// How a column of harbound's rows is written: as text, as a number, or
// (unknown) as a number when its bytes are one.
enum class Render { kUnknown, kText, kNumber };

std::string HarboundValue(const std::vector<uint8_t>& value, Render render) {
  if (render == Render::kText) return SqlRunText(value);
  const std::string number = NumberText(value);
  if (render == Render::kNumber) return number.empty() ? "<bad number>" : number;
  return number.empty() ? SqlRunText(value) : number;
}

std::string SqliteType(const std::string& type) {
  if (type.rfind("DECIMAL", 0) == 0) return "REAL";
  return type;
}

}  // namespace

SqlCompare::SqlCompare(const StartedDatabase& db, int32_t usr) : db_(db), usr_(usr) {}

SqlCompare::~SqlCompare() = default;

std::string SqlCompare::Table(const std::string& name, const std::vector<UserColumn>& columns) {
  const std::string made = MakeTestTable(db_, name, columns);
  if (!made.empty()) return made;
  std::string create = "CREATE TABLE SYSADM." + name + " (";
  for (const UserColumn& c : columns)
    create += c.name + " " + SqliteType(c.type) + (&c == &columns[0] ? " NOT NULL, " : ", ");
  create += "PRIMARY KEY (" + columns[0].name + "))";
  return sqlite_.Exec(create);
}

SqlOutcome SqlCompare::Harbound(const std::string& sql) {
  SqlOutcome out;
  SqlRunResult r;
  raw_rows_.clear();
  auto refuse = [&](int32_t code) {
    char state[6] = {};
    DSSqlState(code, 0, 0, state);
    out.state_class = std::string(state, 2);
    out.error = std::to_string(code) + (r.texts.empty() ? "" : " " + r.texts[0]);
  };
  const int32_t stm = SqlPrepare(db_.base, usr_, sql, &r);
  if (stm == 0) {
    refuse(r.codes.empty() ? r.status : r.codes[0]);
    return out;
  }
  SqlRunStatement(db_.base, usr_, stm, &r);
  SqlClose(db_.base, usr_, stm);
  if (r.status < 0) {
    refuse(r.codes.empty() ? r.status : r.codes[0]);
    return out;
  }
  raw_rows_ = std::move(r.rows);
  out.rows = Rendered({});
  return out;
}

SqlOutcome SqlCompare::Sqlite(const std::string& sql) {
  return sqlite_.Run(sql);
}

namespace {

// The length a varying value's second field holds, -1 when it holds none
// that fits the value field `value`.
long VaryingLength(const std::vector<uint8_t>& value, const std::vector<uint8_t>& length) {
  if (value.empty() || value[0] == 255) return -1;
  const std::string text = NumberText(length);
  char* end = nullptr;
  const long n = text.empty() ? -1 : std::strtol(text.c_str(), &end, 10);
  return end != nullptr && *end == 0 && n >= 0 && static_cast<size_t>(n) < value.size() ? n : -1;
}

// Which of SQLite's columns harbound gives as a varying value, with its
// length in a field of its own: where harbound's rows have more fields
// than SQLite's columns, a text column whose next field, in a row where
// the value is not null, is a length within the value.
std::vector<bool> VaryingColumns(const std::vector<std::vector<std::vector<uint8_t>>>& rows,
                                 const std::vector<int>& kinds) {
  std::vector<bool> varying(kinds.size(), false);
  if (rows.empty() || rows[0].size() <= kinds.size()) return varying;
  size_t extra = rows[0].size() - kinds.size();
  std::vector<bool> decided(kinds.size(), false);
  for (const auto& row : rows) {
    for (size_t k = 0, c = 0; c < kinds.size() && k < row.size() && extra > 0; ++k, ++c) {
      if (decided[c]) {
        if (varying[c]) ++k;
        continue;
      }
      if (kinds[c] != SQLITE_TEXT) {
        decided[c] = true;
        continue;
      }
      if (row[k].empty() || row[k][0] == 255) break;  // undecided here: the next row
      decided[c] = true;
      if (k + 1 < row.size() && VaryingLength(row[k], row[k + 1]) >= 0) {
        varying[c] = true;
        --extra;
        ++k;
      }
    }
    if (extra == 0) break;
  }
  return varying;
}

}  // namespace

std::vector<std::vector<std::string>> SqlCompare::Rendered(const std::vector<int>& kinds) const {
  const std::vector<bool> varying = VaryingColumns(raw_rows_, kinds);
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : raw_rows_) {
    std::vector<std::string> values;
    for (size_t k = 0, c = 0; k < row.size(); ++k, ++c) {
      const int kind = c < kinds.size() ? kinds[c] : 0;
      if (c < varying.size() && varying[c] && k + 1 < row.size()) {
        const long n = VaryingLength(row[k], row[k + 1]);
        values.push_back(n < 0 ? "NULL" : std::string(row[k].begin() + 1, row[k].begin() + 1 + n));
        ++k;
        continue;
      }
      values.push_back(HarboundValue(row[k], kind == SQLITE_TEXT ? Render::kText
                                             : kind == SQLITE_INTEGER || kind == SQLITE_FLOAT
                                                 ? Render::kNumber
                                                 : Render::kUnknown));
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

std::string SqlCompare::Compare(const std::string& sql, const std::string& sqlite_sql) {
  // SQLite's values tell how harbound's columns are written: a column
  // whose values SQLite gives as text is harbound's text.
  const SqlOutcome sqlite = Sqlite(SqliteText(sqlite_sql.empty() ? sql : sqlite_sql));
  SqlOutcome harbound = Harbound(sql);
  if (harbound.state_class.empty()) harbound.rows = Rendered(sqlite_.Kinds());
  if (harbound.state_class.empty() && sqlite.state_class.empty()) ++ran_;
  const std::string d = Difference(harbound, sqlite, Ordered(sql));
  return d.empty() ? "" : sql + "\n" + d;
}

std::string SqlCompare::Script(const std::vector<std::string>& statements) {
  std::string differences;
  for (const std::string& sql : statements) differences += Compare(sql);
  return differences;
}
