// The SQL road compared with SQLite (sql_compare.h).
#include "server/testing/sql_compare.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/decimal_text.h"
#include "platform/packed_decimal.h"
#include "request/sql_state.h"
#include "server/testing/sql_run.h"

namespace {

// A packed number as exact text: its digits with as many fraction digits
// as it has, without trailing zeros; "" when the bytes are no number.
std::string NumberText(const std::vector<uint8_t>& value) {
  if (value.empty() || value[0] == 255) return "NULL";
  value_descriptor d;
  d.precision = std::clamp(2 * static_cast<int32_t>(value.size()) - 3, 1, kDecimalMaxPrecision);
  char text[120];
  if (decimal_to_text(ByteSpan(reinterpret_cast<uint8_t*>(text), sizeof text), 0, sizeof text, 30,
                      ConstByteSpan(value.data(), value.size()), d) != 0)
    return "";
  std::string s(text, sizeof text);
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

// A number's text with at most nine fraction digits, rounded: harbound's
// quotients keep the digits of their type's scale, SQLite's doubles
// fifteen significant digits.
std::string Rounded(const std::string& number) {
  const size_t point = number.find('.');
  if (point == std::string::npos || number.size() - point - 1 <= 9 ||
      number.find_first_of("eE") != std::string::npos)
    return number;
  char text[80];
  std::snprintf(text, sizeof text, "%.9Lf", std::strtold(number.c_str(), nullptr));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// How a column of harbound's rows is written: as text, as a number, or
// (unknown) as a number when its bytes are one.
enum class Render { kUnknown, kText, kNumber };

std::string HarboundValue(const std::vector<uint8_t>& value, Render render) {
  if (render == Render::kText) return SqlRunText(value);
  const std::string number = NumberText(value);
  if (render == Render::kNumber) return number.empty() ? "<bad number>" : Rounded(number);
  return number.empty() ? SqlRunText(value) : Rounded(number);
}

// SQLite's refusal as an SQLSTATE class: a violated constraint "23",
// a value out of range "22", anything else a syntax or access rule ("42").
std::string SqliteClass(int extended) {
  if ((extended & 0xff) == SQLITE_CONSTRAINT) return "23";
  if ((extended & 0xff) == SQLITE_TOOBIG || (extended & 0xff) == SQLITE_MISMATCH) return "22";
  return "42";
}

std::string SqliteValue(sqlite3_stmt* s, int n) {
  switch (sqlite3_column_type(s, n)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(s, n));
    case SQLITE_FLOAT: {
      // The fewest digits that read back as the same double: 15 keep
      // every value of up to 15 digits as written, a 16- or 17-digit
      // value needs them all.
      const double x = sqlite3_column_double(s, n);
      char text[40];
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) break;
      }
      return std::string(text) == "-0" ? "0" : Rounded(text);
    }
    default: {
      std::string t(reinterpret_cast<const char*>(sqlite3_column_text(s, n)),
                    static_cast<size_t>(sqlite3_column_bytes(s, n)));
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    }
  }
}

std::string SqliteType(const std::string& type) {
  if (type.rfind("DECIMAL", 0) == 0) return "REAL";
  return type;
}

std::string RowsText(const std::vector<std::vector<std::string>>& rows) {
  std::string s;
  for (const auto& row : rows) {
    s += "  (";
    for (size_t k = 0; k < row.size(); ++k) s += (k ? ", " : "") + row[k];
    s += ")\n";
  }
  return s;
}

std::string OutcomeText(const SqlOutcome& o) {
  if (!o.state_class.empty()) return "refused, class " + o.state_class + " (" + o.error + ")\n";
  return std::to_string(o.rows.size()) + " rows\n" + RowsText(o.rows);
}

}  // namespace

SqlCompare::SqlCompare(const StartedDatabase& db, int32_t usr) : db_(db), usr_(usr) {
  sqlite3_open(":memory:", &sqlite_);
  // The tables are named SYSADM.<name> on both sides; LIKE tells cases
  // apart as SQL's does.
  sqlite3_exec(sqlite_, "ATTACH ':memory:' AS SYSADM; PRAGMA case_sensitive_like = ON", nullptr,
               nullptr, nullptr);
}

SqlCompare::~SqlCompare() {
  sqlite3_close(sqlite_);
}

std::string SqlCompare::Table(const std::string& name, const std::vector<UserColumn>& columns) {
  const std::string made = MakeTestTable(db_, name, columns);
  if (!made.empty()) return made;
  std::string create = "CREATE TABLE SYSADM." + name + " (";
  for (const UserColumn& c : columns)
    create += c.name + " " + SqliteType(c.type) + (&c == &columns[0] ? " NOT NULL, " : ", ");
  create += "PRIMARY KEY (" + columns[0].name + "))";
  char* message = nullptr;
  if (sqlite3_exec(sqlite_, create.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string failure = std::string("SQLite: ") + (message ? message : "?");
    sqlite3_free(message);
    return failure;
  }
  return "";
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
  SqlOutcome out;
  sqlite3_stmt* s = nullptr;
  sqlite_kinds_.clear();
  int rc = sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &s, nullptr);
  while (rc == SQLITE_OK) {
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) break;
    std::vector<std::string> row;
    sqlite_kinds_.resize(static_cast<size_t>(sqlite3_column_count(s)), SQLITE_NULL);
    for (int n = 0; n < sqlite3_column_count(s); ++n) {
      row.push_back(SqliteValue(s, n));
      if (sqlite_kinds_[n] == SQLITE_NULL) sqlite_kinds_[n] = sqlite3_column_type(s, n);
    }
    out.rows.push_back(std::move(row));
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) {
    out.state_class = SqliteClass(sqlite3_extended_errcode(sqlite_));
    out.error = sqlite3_errmsg(sqlite_);
    out.rows.clear();
  }
  sqlite3_finalize(s);
  return out;
}

bool SqlCompare::Ordered(const std::string& sql) {
  return OrderBy(sql) != std::string::npos;
}

std::string SqlCompare::SqliteText(const std::string& sql) {
  const size_t order = OrderBy(sql);
  if (order == std::string::npos) return sql;
  // The keys, split at the commas outside parentheses and quotes.
  std::vector<std::string> keys(1);
  int depth = 0;
  bool quoted = false;
  for (size_t k = order + 8; k < sql.size(); ++k) {
    const char c = sql[k];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == ',') {
      keys.emplace_back();
      continue;
    }
    keys.back() += c;
  }
  std::string text = sql.substr(0, order + 8);
  for (size_t n = 0; n < keys.size(); ++n) {
    std::string key = keys[n];
    while (!key.empty() && key.back() == ' ') key.pop_back();
    const bool descending = key.size() >= 5 && key.compare(key.size() - 5, 5, " DESC") == 0;
    text += (n ? "," : "") + key + (descending ? " NULLS FIRST" : " NULLS LAST");
  }
  return text;
}

size_t SqlCompare::OrderBy(const std::string& sql) {
  int depth = 0;
  bool quoted = false;
  size_t last_order = std::string::npos;
  for (size_t k = 0; k < sql.size(); ++k) {
    const char c = sql[k];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0 && sql.compare(k, 8, "ORDER BY") == 0) last_order = k;
  }
  return last_order;
}

std::string SqlCompare::Difference(const SqlOutcome& harbound, const SqlOutcome& sqlite,
                                   bool ordered) {
  bool same = harbound.state_class == sqlite.state_class;
  if (same && harbound.state_class.empty()) {
    if (ordered) {
      same = harbound.rows == sqlite.rows;
    } else {
      auto a = harbound.rows, b = sqlite.rows;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      same = a == b;
    }
  }
  if (same) return "";
  return "harbound: " + OutcomeText(harbound) + "SQLite: " + OutcomeText(sqlite);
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

std::string SqlCompare::Compare(const std::string& sql) {
  // SQLite's values tell how harbound's columns are written: a column
  // whose values SQLite gives as text is harbound's text.
  const SqlOutcome sqlite = Sqlite(SqliteText(sql));
  SqlOutcome harbound = Harbound(sql);
  if (harbound.state_class.empty()) harbound.rows = Rendered(sqlite_kinds_);
  if (harbound.state_class.empty() && sqlite.state_class.empty()) ++ran_;
  const std::string d = Difference(harbound, sqlite, Ordered(sql));
  return d.empty() ? "" : sql + "\n" + d;
}

std::string SqlCompare::Script(const std::vector<std::string>& statements) {
  std::string differences;
  for (const std::string& sql : statements) differences += Compare(sql);
  return differences;
}
