// The rows of a test's user table and their model: the table
// SYSADM.<name> (A INTEGER key, B INTEGER, C CHAR(10)) filled through the
// client and committed, the same rows in a table of SQLite in memory, and
// fetched rows as text to compare with SQLite's.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_table.h"

namespace client_test {

// Fetched rows as text: the client tests' one helper.
using Rows = ClientTextRows;
using ::AsText;

// A statement of ours for the model: the schema written before our names
// left out.
inline std::string WithoutSchema(std::string sql) {
  for (size_t p; (p = sql.find("SYSADM.")) != std::string::npos;) sql.erase(p, 7);
  return sql;
}

class SqliteModel {
 public:
  SqliteModel() { sqlite3_open(":memory:", &db_); }
  ~SqliteModel() { sqlite3_close(db_); }
  SqliteModel(const SqliteModel&) = delete;
  SqliteModel& operator=(const SqliteModel&) = delete;
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
  }
  // SQLite's message when it refuses the statement (the statement undone),
  // else empty.
  std::string Refuses(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    std::string message = rc == SQLITE_OK ? "" : (error != nullptr ? error : "refused");
    sqlite3_free(error);
    return message;
  }
  // The rows the last change touched.
  int32_t Changes() { return sqlite3_changes(db_); }
  // Every value as text, NULL as "NULL".
  Rows Query(const std::string& sql) {
    Rows out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
        const unsigned char* t = sqlite3_column_text(stmt, k);
        row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// `s` without its trailing blanks: a CHAR value as the user typed it.
inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A row as a line of a comparison with PostgreSQL's outcomes: `tag`, a
// tab, and the values without trailing blanks, "|" between them.
inline std::string RowLine(const std::string& tag, const std::vector<client::Value>& row) {
  std::string line = tag + "\t";
  for (size_t k = 0; k < row.size(); ++k) line += (k == 0 ? "" : "|") + Trimmed(row[k].ToString());
  return line;
}

// PostgreSQL's lines of a comparison file, one block a statement, each
// begun by its "S\t" line; empty lines and '#' lines are passed over.
inline void ReadStatementBlocks(std::istream& in, std::vector<std::vector<std::string>>* blocks) {
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("S\t", 0) == 0) blocks->emplace_back();
    ASSERT_FALSE(blocks->empty()) << line;
    blocks->back().push_back(line);
  }
}

struct UserRow {
  int32_t a;
  std::optional<int32_t> b;  // none: NULL
  std::string c;
};

// SYSADM.<name> made and holding `rows`, committed by `session`; the same
// rows in the model's table `model_table` (A INTEGER PRIMARY KEY, B, C).
inline void FillUserTable(client::Session& session, const std::string& name,
                          const std::vector<UserRow>& rows, SqliteModel* model,
                          const std::string& model_table) {
  ASSERT_EQ(MakeUserTable(TheStartedDatabase(), name), "");
  model->Exec("CREATE TABLE " + model_table + " (A INTEGER PRIMARY KEY, B INTEGER, C TEXT)");
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(session.Begin(), 0);
  client::Statement insert(&session);
  ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM." + name + " (A, B, C) VALUES (?, ?, ?)", markers),
            0);
  std::vector<std::vector<client::Value>> sets;
  for (const UserRow& r : rows) {
    sets.push_back({client::Value::Integer(r.a),
                    r.b ? client::Value::Integer(*r.b) : client::Value::Null(),
                    client::Value::Text(r.c)});
    model->Exec("INSERT INTO " + model_table + " VALUES (" + std::to_string(r.a) + ", " +
                (r.b ? std::to_string(*r.b) : std::string("NULL")) + ", '" + r.c + "')");
  }
  ASSERT_EQ(insert.Execute(sets), 0);
  ASSERT_EQ(session.Commit(), 0);
}

// A test over the started database with a client connection logged in
// as the administrator.
class AdminClientTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    ASSERT_TRUE(conn_.session->connected());
  }
  // The session the helpers run on: the fixture's own, or one a derived
  // fixture opens over another transport (`over_`).
  client::Session& session() { return over_ != nullptr ? *over_ : *conn_.session; }
  client::SqlOutcome Run(const std::string& sql) { return client::RunSql(&session(), sql); }
  // A query's rows; its transaction ended, as a definition needs.
  Rows Query(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    return AsText(o.rows);
  }
  // The objects of a name as (schema, kind word).
  Rows Objects(const std::string& name) {
    return Query("SELECT OBJECT_SCHEMA, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" +
                 name + "' ORDER BY 1, 2");
  }
  // A statement that must run, its transaction committed.
  void Ok(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
  }
  // A definition prepared as a client defines one (kind 3), committed.
  void Define(const std::string& text) {
    int32_t status = 0;
    {
      client::Statement s(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = s.Prepare(text, options);
    }
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
  }
  // The first condition's code of a statement refused and rolled back,
  // and its message.
  int32_t Refused(const std::string& sql, std::string* message = nullptr) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(session().Rollback(), 0);
    return Refused(o, message);
  }
  // The first condition's code of a refused statement (0 for one that
  // ran), and its message.
  static int32_t Refused(const client::SqlOutcome& o, std::string* message = nullptr) {
    if (o.status == 0 || o.conditions.empty()) return 0;
    if (message != nullptr) *message = o.conditions[0].message;
    return o.conditions[0].native_error;
  }
  ClientConnection conn_;
  client::Session* over_ = nullptr;
};

}  // namespace client_test
