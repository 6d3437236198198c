// SQLite as the outside reference of the SQL tests (sqlite_reference.h).
#include "server/testing/sqlite_reference.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// A number's text with at most nine fraction digits, rounded half away
// from zero on its digits: harbound's quotients and averages keep the
// digits of their type's scale, cut, SQLite's doubles fifteen significant
// digits and PostgreSQL's numerics sixteen or more, rounded. A value cut
// after its tenth digit rounds on its digits as the exact value does (a
// double's binary rounding took 1.4285714285, ten sevenths cut, for less
// than its half and wrote 1.428571428).
std::string Rounded(const std::string& number) {
  const size_t point = number.find('.');
  if (point == std::string::npos || number.size() - point - 1 <= 9 ||
      number.find_first_of("eE") != std::string::npos)
    return number;
  std::string s = number.substr(0, point + 10);
  if (number[point + 10] >= '5') {
    size_t k = s.size();
    while (k > 0 && (s[k - 1] == '9' || s[k - 1] == '.')) {
      if (s[k - 1] == '9') s[k - 1] = '0';
      --k;
    }
    if (k > 0 && std::isdigit(static_cast<unsigned char>(s[k - 1])))
      ++s[k - 1];
    else
      s.insert(k, "1");  // all nines: one more digit, after the sign
  }
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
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
    case SQLITE_FLOAT:
      return SqliteReference::ComparedReal(sqlite3_column_double(s, n));
    default: {
      std::string t(reinterpret_cast<const char*>(sqlite3_column_text(s, n)),
                    static_cast<size_t>(sqlite3_column_bytes(s, n)));
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    }
  }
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

// Where the statement's own ORDER BY starts, npos for none.
size_t OrderBy(const std::string& sql) {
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

}  // namespace

SqliteReference::SqliteReference() {
  sqlite3_open(":memory:", &sqlite_);
  sqlite3_exec(sqlite_, "ATTACH ':memory:' AS SYSADM; PRAGMA case_sensitive_like = ON", nullptr,
               nullptr, nullptr);
}

SqliteReference::~SqliteReference() {
  sqlite3_close(sqlite_);
}

std::string SqliteReference::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
  std::string failure = std::string("SQLite: ") + (message ? message : "?");
  sqlite3_free(message);
  return failure;
}

SqlOutcome SqliteReference::Run(const std::string& sql) {
  SqlOutcome out;
  sqlite3_stmt* s = nullptr;
  kinds_.clear();
  int rc = sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &s, nullptr);
  while (rc == SQLITE_OK) {
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) break;
    std::vector<std::string> row;
    kinds_.resize(static_cast<size_t>(sqlite3_column_count(s)), SQLITE_NULL);
    for (int n = 0; n < sqlite3_column_count(s); ++n) {
      row.push_back(SqliteValue(s, n));
      if (kinds_[n] == SQLITE_NULL) kinds_[n] = sqlite3_column_type(s, n);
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

bool SqliteReference::Ordered(const std::string& sql) {
  return OrderBy(sql) != std::string::npos;
}

std::string SqliteReference::OrderedText(const std::string& sql) {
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

std::string SqliteReference::Difference(const SqlOutcome& harbound, const SqlOutcome& sqlite,
                                        bool ordered, const std::string& reference) {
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
  return "harbound: " + OutcomeText(harbound) + reference + ": " + OutcomeText(sqlite);
}

std::string SqliteReference::ComparedNumber(std::string text) {
  if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return Rounded(text);
}

std::string SqliteReference::ComparedReal(double value) {
  // The fewest digits that read back as the same double: 15 keep every
  // value of up to 15 digits as written, a 16- or 17-digit value needs
  // them all.
  char text[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return std::string(text) == "-0" ? "0" : Rounded(text);
}
