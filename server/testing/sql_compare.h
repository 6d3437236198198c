// SQLite as the outside reference of the SQL road (sql_run.h): the same
// statements run over the started database and over an in-memory SQLite
// database holding the same tables, their outcomes compared. Rows compare
// as a multiset, in order when the statement ends with ORDER BY; values
// compare as text (numbers in their shortest exact form, characters
// without trailing blanks, "NULL"; a column SQLite gives as text is
// harbound's text, any other is its number when its bytes are one); a refusal compares by its
// SQLSTATE class alone.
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

#include "server/testing/user_table.h"

struct sqlite3;

struct SqlOutcome {
  // "" when the statement ran; else the first two characters of its
  // SQLSTATE.
  std::string state_class;
  std::string error;  // the refusal's code or message
  std::vector<std::vector<std::string>> rows;
};

class SqlCompare {
 public:
  // Statements run for session `usr` of the started database `db`.
  SqlCompare(const StartedDatabase& db, int32_t usr);
  ~SqlCompare();
  SqlCompare(const SqlCompare&) = delete;
  SqlCompare& operator=(const SqlCompare&) = delete;

  // Table SYSADM.<name> of `columns` on both sides; "" or what failed.
  std::string Table(const std::string& name, const std::vector<UserColumn>& columns);
  // Runs `sql` on both sides; "" when they agree.
  std::string Compare(const std::string& sql);
  // Each statement in turn; the differences found, one a line ("" none).
  std::string Script(const std::vector<std::string>& statements);

  // How many statements Compare() ran that neither side refused.
  int Ran() const { return ran_; }

  // Each side alone.
  SqlOutcome Harbound(const std::string& sql);
  SqlOutcome Sqlite(const std::string& sql);

  // Whether the rows must come in their order: `sql` ends with an ORDER BY
  // of its own (outside parentheses and quotes).
  static bool Ordered(const std::string& sql);
  // The text SQLite runs: an own ORDER BY's keys with NULLS LAST (NULLS
  // FIRST when descending), where harbound places its nulls.
  static std::string SqliteText(const std::string& sql);
  // The outcomes, side by side; "" when they agree.
  static std::string Difference(const SqlOutcome& harbound, const SqlOutcome& sqlite, bool ordered);

 private:
  const StartedDatabase& db_;
  int32_t usr_;
  // Where the statement's own ORDER BY starts, npos for none.
  static size_t OrderBy(const std::string& sql);
  // Harbound's rows written with SQLite's value kinds of each column
  // (SQLITE_TEXT, ...; none: by their bytes).
  std::vector<std::vector<std::string>> Rendered(const std::vector<int>& kinds) const;

  sqlite3* sqlite_ = nullptr;
  std::vector<std::vector<std::vector<uint8_t>>> raw_rows_;  // harbound's last rows
  std::vector<int> sqlite_kinds_;
  int ran_ = 0;  // the kind of SQLite's first non-null value of each column
};
