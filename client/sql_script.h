// SQL text as a user types it, run statement by statement over a session:
// the text split at the semicolons that end statements, each statement
// prepared and run (a query's rows fetched to the end), and the outcome
// with the server's conditions when it failed. Used by the command-line
// tool and by the tests that compare a session's rows with a model's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/codec.h"
#include "client/session.h"
#include "client/values.h"

namespace client {

// The statements of `text`: split at each ";" outside a quoted literal
// ('...', with '' inside), a quoted name ("...", with "" inside), a line
// comment (-- to the line's end) and a block comment (/* ... */). The
// comments are left out of the statements (a block comment becomes a
// blank); each statement is trimmed of surrounding blanks, and one of
// blanks only is left out. A quote or comment left open runs to the
// end of the text.
std::vector<std::string> SplitStatements(const std::string& text);

struct SqlOutcome {
  int32_t status = 0;                    // 0, or the failing request's status
  bool query = false;                    // the statement has result columns
  std::vector<std::string> columns;      // their names
  std::vector<std::vector<Value>> rows;  // a query's rows
  std::vector<Condition> conditions;     // the server's, when it failed
};

// Runs one statement: prepare, then fetch a query's rows to the end or
// execute anything else (a definition does its work at its prepare and
// has no program to execute: its execute's -14201 is no failure). COMMIT and ROLLBACK (alone, any
// case) end the session's transaction by their requests. On failure the conditions the server
// recorded are read.
SqlOutcome RunSql(Session* session, const std::string& statement);

// The rows as a table: a header of the column names, a rule, the values
// left-aligned (numbers right-aligned) in columns as wide as their widest
// value, and "(N rows)" (one row: "(1 row)").
std::string FormatTable(const SqlOutcome& outcome);

// "ERROR <code> (SQLSTATE <state>): <text>" for each condition, or
// "ERROR <status>" when the server recorded none.
std::string FormatError(const SqlOutcome& outcome);

}  // namespace client
