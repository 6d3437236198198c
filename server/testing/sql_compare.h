// SQLite as the outside reference of the SQL road (sql_run.h): the same
// statements run over the started database and over an in-memory SQLite
// database holding the same tables, their outcomes compared by the rules
// of sqlite_reference.h. Harbound's values carry no type here: a column
// SQLite gives as text is harbound's text, any other is its number when
// its bytes are one.
//
// Use: make the tables with Table() (the harbound table through the test
// table fixture, the SQLite one by CREATE TABLE), then run the script's
// statements with Compare(); each answers "" when both sides agree, else a
// description of the difference with the statement. The caller begins
// and ends the session's transaction; SQLite's changes stay until the
// object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/testing/sqlite_reference.h"
#include "server/testing/user_table.h"

class SqlCompare {
 public:
  // Statements run for session `usr` of the started database `db`.
  SqlCompare(const StartedDatabase& db, int32_t usr);
  ~SqlCompare();
  SqlCompare(const SqlCompare&) = delete;
  SqlCompare& operator=(const SqlCompare&) = delete;

  // Table SYSADM.<name> of `columns` on both sides; "" or what failed.
  std::string Table(const std::string& name, const std::vector<UserColumn>& columns);
  // Runs `sql` on both sides; "" when they agree. `sqlite_sql`: SQLite's
  // own text of the same question where it has not harbound's form (a
  // quantified comparison, say).
  std::string Compare(const std::string& sql, const std::string& sqlite_sql = "");
  // Each statement in turn; the differences found, one a line ("" none).
  std::string Script(const std::vector<std::string>& statements);

  // How many statements Compare() ran that neither side refused.
  int Ran() const { return ran_; }

  // Each side alone.
  SqlOutcome Harbound(const std::string& sql);
  SqlOutcome Sqlite(const std::string& sql);

  // The comparison's rules (sqlite_reference.h).
  static bool Ordered(const std::string& sql) { return SqliteReference::Ordered(sql); }
  static std::string SqliteText(const std::string& sql) {
    return SqliteReference::OrderedText(sql);
  }
  static std::string Difference(const SqlOutcome& harbound, const SqlOutcome& sqlite,
                                bool ordered) {
    return SqliteReference::Difference(harbound, sqlite, ordered);
  }

 private:
  const StartedDatabase& db_;
  int32_t usr_;
  // Harbound's rows written with SQLite's value kinds of each column
  // (SQLITE_TEXT, ...; none: by their bytes).
  std::vector<std::vector<std::string>> Rendered(const std::vector<int>& kinds) const;

  SqliteReference sqlite_;
  std::vector<std::vector<std::vector<uint8_t>>> raw_rows_;  // harbound's last rows
  int ran_ = 0;
};
