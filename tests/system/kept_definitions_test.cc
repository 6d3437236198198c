// What the server keeps of a table's definition between statements (the
// compiled statements, the compiler's catalog lookups, the table's
// description read for each open) goes stale with any definition that
// changes the table, for every session. One session runs prepared
// statements and new texts over a table again and again, so that all of
// it is kept; another changes the table (a column's type, a unique key,
// a column added). While the first holds its prepared statements the
// definition is refused; once they are given back it is made and held
// UNCOMMITTED, the first session's texts read the table as it was or are
// refused (never by the open definition), and then it is committed or
// rolled back. After a commit the first session's statements, kept texts
// prepared again and new ones, work by the new definition (a value only
// the new type holds is stored and read back whole, a duplicate of the new
// key is refused, the new column is read); after a roll-back by the old.
// A store that kept descriptions past a definition fails here (-16207:
// the table opened with its old lengths).
#include <memory>
#include <string>
#include <vector>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using client::Value;

constexpr int32_t kKdRows = 20;

// Rows as "K:B " each.
std::string Joined(const std::vector<std::vector<Value>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) out += (c ? ":" : "") + row[c].ToString();
    out += " ";
  }
  return out;
}

class KeptDefinitions : public TwoSessionServer {
 protected:
  // The table anew: K 1..kKdRows, B = K * 100 (a SMALLINT).
  void Fill() {
    Define(definer(), "DROP TABLE KD_T");
    std::vector<std::string> setup = {
        "CREATE TABLE KD_T (K INTEGER NOT NULL, B SMALLINT, PRIMARY KEY (K))"};
    for (int32_t k = 1; k <= kKdRows; ++k)
      setup.push_back("INSERT INTO KD_T VALUES (" + std::to_string(k) + ", " +
                      std::to_string(k * 100) + ")");
    ASSERT_EQ(RunCommitted(definer(), setup), "");
  }

  // The rows of a new text (each call's differs) in the runner's session,
  // committed after: "K:B" each, or the failure.
  std::string NewText(const std::string& columns) {
    ++texts_;
    client::SqlOutcome o =
        client::RunSql(runner(), "SELECT " + columns + " FROM KD_T WHERE K <> " +
                                     std::to_string(-texts_) + " ORDER BY K");
    runner()->Commit();
    if (o.status < 0 && o.status != ERR_NO_DATA) return "failed " + client::FormatError(o);
    return Joined(o.rows);
  }
  // The text prepared anew in the runner's session, run (K >= 1) to its
  // end and committed: its rows, or the failure.
  std::string PreparedAgain(const std::string& text, const client::PrepareOptions& markers);

  // The rows the table holds by the old definition.
  static std::string OldRows() {
    std::string out;
    for (int32_t k = 1; k <= kKdRows; ++k)
      out += std::to_string(k) + ":" + std::to_string(k * 100) + " ";
    return out;
  }

  int32_t texts_ = 0;
};

// Runs the prepared query (K >= 1) to its end and commits: its rows as
// NewText gives them.
std::string RunPrepared(client::Statement& q, client::Session* s) {
  std::vector<std::vector<Value>> rows;
  int32_t rc = q.Open({Value::Integer(1)});
  if (rc >= 0) rc = q.FetchAll(1024, &rows);
  s->Commit();
  if (rc < 0 && rc != ERR_NO_DATA) return "failed " + std::to_string(rc);
  return Joined(rows);
}

std::string KeptDefinitions::PreparedAgain(const std::string& text,
                                           const client::PrepareOptions& markers) {
  client::Statement q(runner());
  const int32_t rc = q.Prepare(text, markers);
  if (rc < 0) {
    runner()->Rollback();
    return "failed prepare " + std::to_string(rc);
  }
  return RunPrepared(q, runner());
}

TEST_F(KeptDefinitions, ADefinitionHeldUncommittedThenEndedMakesWhatIsKeptStale) {
  struct Case {
    const char* definition;
    bool commit;
    // After the end: a row the INSERT stores, and what the runner's reads
    // of it give ("": the insert is refused).
    int64_t b;
    const char* read_back;
  };
  const Case kCases[] = {
      // Only a BIGINT holds 5,000,000,000.
      {"ALTER TABLE KD_T ALTER COLUMN B BIGINT", true, 5000000000LL, "5000000000"},
      {"ALTER TABLE KD_T ALTER COLUMN B BIGINT", false, 5000000000LL, ""},
      // The new key refuses a second B of 300.
      {"ALTER TABLE KD_T ADD CONSTRAINT KD_U UNIQUE (B)", true, 300, ""},
      {"ALTER TABLE KD_T ADD CONSTRAINT KD_U UNIQUE (B)", false, 300, "300"},
  };
  const std::string kQuery = "SELECT K, B FROM KD_T WHERE K >= ? ORDER BY K";
  const std::string kInsert = "INSERT INTO KD_T VALUES (?, ?)";
  client::PrepareOptions markers;
  markers.kind = 2;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.definition) + (c.commit ? ", committed" : ", rolled back"));
    ASSERT_NO_FATAL_FAILURE(Fill());
    auto query = std::make_unique<client::Statement>(runner());
    auto insert = std::make_unique<client::Statement>(runner());
    ASSERT_EQ(query->Prepare(kQuery, markers), 0);
    ASSERT_EQ(insert->Prepare(kInsert, markers), 0);
    ASSERT_EQ(runner()->Commit(), 0);
    // Everything kept: the statements run, new texts read the table.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(RunPrepared(*query, runner()), OldRows());
      ASSERT_EQ(NewText("K, B"), OldRows());
    }
    // While the runner holds its prepared statements the table is in use:
    // the definition is refused and the statements run on.
    const int32_t refused = CodeOf(definer(), c.definition);
    EXPECT_EQ(refused, -16001) << "a definition of a table whose statements are held";
    ASSERT_EQ(RunPrepared(*query, runner()), OldRows());

    // The statements given back (their programs stay kept by their
    // texts), the definition is made and left open.
    query.reset();
    insert.reset();
    client::SqlOutcome defined = client::RunSql(definer(), c.definition);
    ASSERT_GE(defined.status, 0) << client::FormatError(defined);
    // Uncommitted: the runner's texts, the kept ones prepared again and
    // new ones, read the table as it was or are refused while the
    // definition holds it; never by the definition not yet committed.
    for (int i = 0; i < 2; ++i) {
      const std::string kept = PreparedAgain(kQuery, markers);
      const std::string fresh = NewText("K, B");
      for (const std::string& got : {kept, fresh})
        EXPECT_TRUE(got == OldRows() || got.find("-16001") != std::string::npos)
            << "the definition still open: " << got;
    }
    ASSERT_EQ(c.commit ? definer()->Commit() : definer()->Rollback(), 0);

    // Ended: the kept texts prepared again and new texts work by the
    // definition that stands.
    EXPECT_EQ(PreparedAgain(kQuery, markers), OldRows());
    EXPECT_EQ(NewText("K, B"), OldRows());
    client::Statement again(runner());
    ASSERT_EQ(again.Prepare(kInsert, markers), 0);
    const int32_t stored = again.Execute({{Value::Integer(kKdRows + 1), Value::Integer(c.b)}});
    if (stored >= 0)
      runner()->Commit();
    else
      runner()->Rollback();
    if (*c.read_back == 0) {
      EXPECT_LT(stored, 0) << "the insert is taken against the definition that stands";
      EXPECT_EQ(PreparedAgain(kQuery, markers), OldRows());
    } else {
      ASSERT_GE(stored, 0) << "the insert is refused by a definition gone";
      const std::string row = std::to_string(kKdRows + 1) + ":" + std::string(c.read_back) + " ";
      EXPECT_EQ(PreparedAgain(kQuery, markers), OldRows() + row);
      EXPECT_EQ(NewText("K, B"), OldRows() + row);
    }
    if (HasFailure()) return;
  }
}

// A column added by another session, held uncommitted, then committed: the
// runner's new texts read it at once after the commit, and not before;
// `SELECT *` prepared before the definition reads the columns it was
// compiled with or is compiled again, never a row cut short.
TEST_F(KeptDefinitions, AColumnAddedByAnotherSessionIsReadOnlyOnceCommitted) {
  ASSERT_NO_FATAL_FAILURE(Fill());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(NewText("K, B"), OldRows());
  client::SqlOutcome defined = client::RunSql(definer(), "ALTER TABLE KD_T ADD W INTEGER DEFAULT 7");
  ASSERT_GE(defined.status, 0) << client::FormatError(defined);
  const std::string old_columns = NewText("K, B");
  EXPECT_TRUE(old_columns == OldRows() || old_columns.find("-16001") != std::string::npos)
      << old_columns;
  EXPECT_EQ(NewText("K, W").rfind("failed", 0), 0u) << "an uncommitted column is read";
  ASSERT_EQ(definer()->Commit(), 0);
  std::string with_w;
  for (int32_t k = 1; k <= kKdRows; ++k) with_w += std::to_string(k) + ":7 ";
  EXPECT_EQ(NewText("K, W"), with_w);
  EXPECT_EQ(NewText("K, B"), OldRows());
}

}  // namespace
