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
#include "client/statement.h"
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
// The same for text that goes on: only the statements ended by their ";"
// are answered, and `*rest` is where the unfinished text begins (a
// statement of comments or blanks alone counts as ended).
std::vector<std::string> SplitStatements(const std::string& text, size_t* rest);

struct SqlOutcome {
  int32_t status = 0;                    // 0, or the failing request's status
  bool query = false;                    // the statement has result columns
  std::vector<std::string> columns;      // their names
  std::vector<std::vector<Value>> rows;  // a query's rows
  std::vector<Condition> conditions;     // the server's, when it failed
  bool changed = false;                  // a change that counted its rows
  int64_t rows_changed = 0;              // the rows it inserted, updated or deleted
  std::string notice;                    // what the user is told beside the outcome
  std::string statement;                 // the statement's text as it was sent
  // Its escape clauses were translated by the server: the conditions'
  // positions are in the translation, which the client does not see.
  bool translated = false;
};

// Runs one statement: prepare, then fetch a query's rows to the end or
// execute anything else (a definition does its work at its prepare and
// has no program to execute: its execute's -14201 is no failure). COMMIT and ROLLBACK (alone, any
// case) end the session's transaction by their requests. On failure the conditions the server
// recorded are read.
// With `lob_contents` a large object's value is its content as a user
// reads it (text, or hexadecimal for a binary object, cut at 60 characters
// with the whole length after), not its locator.
SqlOutcome RunSql(Session* session, const std::string& statement, bool lob_contents = false);
// The same on the statement `on`: the prepare names its handle, so that the
// server closes the statement it ran before in the same request, and the
// statement stays open after it, to be closed by the next prepare on it or
// by its own end. A script of many statements so takes no close request
// for each.
SqlOutcome RunSql(Statement* on, const std::string& statement, bool lob_contents = false);

// The rows as a table: a header of the column names, a rule, the values
// left-aligned (numbers right-aligned) in columns as wide as their widest
// value, and "(N rows)" (one row: "(1 row)"). With `utf8` the table is
// UTF-8 (the columns as wide in characters), a national value's characters
// past Latin-1 among them; else Latin-1, with '?' for those.
std::string FormatTable(const SqlOutcome& outcome, bool utf8 = false);

// What a statement without rows did: "N rows changed" ("1 row changed")
// for a change, else "OK".
std::string FormatDone(const SqlOutcome& outcome);

// "ERROR <code> (SQLSTATE <state>): <text>" for each condition (the code's
// text from the client's message table, messages.h, with the condition's
// values), then the objects it names ("DETAIL: table S.T, column C,
// constraint S.K") and, where it names a position, the statement's line
// ("LINE n: ...") with a "^" under that position; "ERROR <status>: <text>"
// when the server recorded none.
std::string FormatError(const SqlOutcome& outcome);

}  // namespace client
