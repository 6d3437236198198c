// Statements of a script run through the client one by one and compared
// with PostgreSQL 15's recorded outcomes (a scripts/*_pg15.sh file's
// output): each succeeds where PostgreSQL's did, with a query's rows
// PostgreSQL's, and fails where PostgreSQL's failed with a SQLSTATE of the
// same class, or of the class a listed difference by design gives.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/user_rows.h"

namespace client_test {

// A refusal whose SQLSTATE class differs from PostgreSQL's by design: our
// native code, the class PostgreSQL gives ("ok" where PostgreSQL runs the
// statement we refuse), and why.
struct PgDifference {
  int32_t code;
  const char* their_class;
  const char* why;
};

// The statements compared (every line of `script` but empty and "--"
// lines; PostgreSQL's spelling after " ||| " is theirs alone), each
// committed when it ran and rolled back when refused. `run` runs a
// statement where RunSql's prepare does not fit it.
using StatementRunner = std::function<client::SqlOutcome(const std::string&)>;

// Runs a procedure's, function's or trigger's definition as a client
// defines one (prepared with kind 3) and any other statement as RunSql does.
inline StatementRunner DefiningRoutines(client::Session& session) {
  return [&session](const std::string& text) {
    if (text.rfind("CREATE PROCEDURE", 0) != 0 && text.rfind("CREATE FUNCTION", 0) != 0 &&
        text.rfind("CREATE TRIGGER", 0) != 0)
      return client::RunSql(&session, text);
    client::SqlOutcome o;
    client::Statement s(&session);
    client::PrepareOptions options;
    options.kind = 3;
    o.status = s.Prepare(text, options);
    if (o.status < 0) session.Diagnostics(&o.conditions);
    if (o.status > 0) o.status = 0;
    return o;
  };
}
inline size_t CompareWithPostgres(client::Session& session, const std::string& script_path,
                                  const std::string& outcomes_path,
                                  std::span<const PgDifference> differences,
                                  const StatementRunner& run = nullptr) {
  std::ifstream script(script_path);
  std::ifstream expected(outcomes_path);
  EXPECT_TRUE(script && expected) << script_path << " or " << outcomes_path << " missing";
  std::vector<std::vector<std::string>> theirs;
  ReadStatementBlocks(expected, &theirs);
  size_t n = 0;
  for (std::string line; std::getline(script, line);) {
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    const std::string text = line.substr(0, line.find(" ||| "));
    SCOPED_TRACE(text);
    if (n >= theirs.size() || theirs[n].size() < 2) {
      ADD_FAILURE() << "no outcome of PostgreSQL's";
      return n;
    }
    const std::vector<std::string>& their = theirs[n++];
    EXPECT_EQ(their[0], "S\t" + text);
    const std::string outcome = their[1].substr(2);
    const client::SqlOutcome o = run ? run(text) : client::RunSql(&session, text);
    if (o.status == 0) {
      std::vector<std::string> ours = {their[0], "R\tok"};
      for (const auto& row : o.rows) ours.push_back(RowLine("Q", row));
      EXPECT_EQ(ours, their);
    } else if (o.conditions.empty()) {
      ADD_FAILURE() << client::FormatError(o);
    } else {
      const client::Condition& c = o.conditions[0];
      const std::string their_class = outcome.substr(0, 2);
      bool listed = false;
      for (const PgDifference& d : differences)
        listed = listed || (d.code == c.native_error && their_class == d.their_class);
      if (!listed) {
        EXPECT_NE(outcome, "ok") << client::FormatError(o);
        EXPECT_EQ(their_class, c.sqlstate.substr(0, 2)) << client::FormatError(o);
      }
    }
    EXPECT_EQ(o.status == 0 ? session.Commit() : session.Rollback(), 0);
  }
  EXPECT_EQ(n, theirs.size());
  return n;
}

}  // namespace client_test
