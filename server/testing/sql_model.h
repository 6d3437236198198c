// SQLite in memory as the model a session's rows are compared with: the
// same statements run on both, each query's rows as texts (NULL for null).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "client/sql_script.h"

using TextRows = std::vector<std::vector<std::string>>;

class SqliteModel {
 public:
  SqliteModel() { sqlite3_open(":memory:", &db_); }
  ~SqliteModel() { sqlite3_close(db_); }
  SqliteModel(const SqliteModel&) = delete;
  SqliteModel& operator=(const SqliteModel&) = delete;

  // The statement's rows; *ok false when SQLite refused it.
  TextRows Run(const std::string& sql, bool* ok) {
    TextRows out;
    sqlite3_stmt* stmt = nullptr;
    *ok = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (*ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
        const unsigned char* t = sqlite3_column_text(stmt, k);
        row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
      }
      out.push_back(std::move(row));
    }
    if (*ok && rc != SQLITE_DONE) *ok = false;
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

inline TextRows AsText(const client::SqlOutcome& o) {
  TextRows out;
  for (const auto& row : o.rows) {
    std::vector<std::string> r;
    for (const client::Value& v : row) r.push_back(v.ToString());
    out.push_back(std::move(r));
  }
  return out;
}
