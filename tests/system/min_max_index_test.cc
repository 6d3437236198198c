// MIN and MAX read along a key or an index, which stop at the first row
// that decides them, over a real server and two sessions, against SQLite
// holding the same rows: an empty table (NULL), columns with NULLs (the
// NULLs skipped), a WHERE on another column (the first entry along the
// index need not pass it), an index in descending order, and a second
// session's uncommitted inserts of a new minimum and maximum and delete of
// the current ones (not seen by the first session, seen by the second
// itself, seen by both after its commit).
#include <map>

#include "server/testing/sqlite_reference.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;

const std::vector<std::string> kMmQueries = {
    "SELECT MIN(K) FROM SYSADM.MM_T",
    "SELECT MAX(K) FROM SYSADM.MM_T",
    "SELECT MIN(N) FROM SYSADM.MM_T",
    "SELECT MAX(N) FROM SYSADM.MM_T",
    "SELECT MIN(N), MAX(N) FROM SYSADM.MM_T",
    "SELECT MIN(V) FROM SYSADM.MM_T",
    "SELECT MAX(V) FROM SYSADM.MM_T",
    "SELECT MIN(D) FROM SYSADM.MM_T",
    "SELECT MAX(D) FROM SYSADM.MM_T",
    "SELECT MIN(N) FROM SYSADM.MM_T WHERE G = 2",
    "SELECT MAX(N) FROM SYSADM.MM_T WHERE G = 2",
    "SELECT MAX(D) FROM SYSADM.MM_T WHERE G = 1",
    "SELECT MIN(K) FROM SYSADM.MM_T WHERE N > 40",
    "SELECT MAX(K) FROM SYSADM.MM_T WHERE N IS NULL",
    "SELECT MIN(N) + 1 FROM SYSADM.MM_T",
    "SELECT COUNT(*), MAX(N) FROM SYSADM.MM_T",
};

const std::vector<std::string> kMmSchema = {
    "CREATE TABLE SYSADM.MM_T (K INT NOT NULL, N INT, V VARCHAR(8), D INT, G INT, "
    "PRIMARY KEY (K))",
    "CREATE INDEX SYSADM.MM_N ON SYSADM.MM_T (N)",
    "CREATE INDEX SYSADM.MM_V ON SYSADM.MM_T (V)",
    "CREATE INDEX SYSADM.MM_D ON SYSADM.MM_T (D DESC)",
};

// SQLite's forms of the definitions (an index's schema on its name only).
const std::vector<std::string> kMmLiteSchema = {
    "CREATE TABLE SYSADM.MM_T (K INT NOT NULL, N INT, V VARCHAR(8), D INT, G INT, "
    "PRIMARY KEY (K))",
    "CREATE INDEX SYSADM.MM_N ON MM_T (N)",
    "CREATE INDEX SYSADM.MM_V ON MM_T (V)",
    "CREATE INDEX SYSADM.MM_D ON MM_T (D DESC)",
};

std::string Trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

class MinMaxAlongIndex : public SystemServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartWithSessions(&server_, {&a_, &b_}));
    ASSERT_EQ(RunCommitted(a_.session.get(), kMmSchema), "");
    for (SqliteReference* lite : {&committed_, &b_view_})
      for (const std::string& sql : kMmLiteSchema) ASSERT_EQ(lite->Exec(sql), "") << sql;
  }
  void TearDown() override {
    StopWithSessions(server_, {&a_, &b_});
    SystemServer::TearDown();
  }
  // Runs `sql` in the session's open transaction, leaving it open, and in
  // the SQLite databases given.
  static void Change(Connection& c, const std::string& sql,
                     const std::vector<SqliteReference*>& lites) {
    client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
    for (SqliteReference* lite : lites) ASSERT_EQ(lite->Exec(sql), "") << sql;
  }
  // Every query in the session's open transaction (left open) against
  // `lite`; the differences, "" when none.
  static std::string Differences(Connection& c, SqliteReference& lite, const std::string& when) {
    std::string out;
    for (const std::string& sql : kMmQueries) {
      client::SqlOutcome o = client::RunSql(c.session.get(), sql);
      SqlOutcome ours;
      if (o.status < 0 && o.status != ERR_NO_DATA) {
        ours.state_class = "!!";
        ours.error = client::FormatError(o);
      }
      for (const auto& row : o.rows) {
        std::vector<std::string> r;
        for (const client::Value& v : row)
          r.push_back(v.kind() == client::Value::kNull      ? "NULL"
                      : v.kind() == client::Value::kInteger ? std::to_string(v.integer())
                      : v.kind() == client::Value::kDecimal ? SqliteReference::ComparedNumber(v.text())
                                                            : Trimmed(v.text()));
        ours.rows.push_back(std::move(r));
      }
      const std::string d = SqliteReference::Difference(ours, lite.Run(sql), false);
      if (!d.empty()) out += when + ": " + sql + "\n" + d + "\n";
    }
    return out;
  }

  pid_t server_ = 0;
  Connection a_, b_;
  // The committed rows, and the rows as session B sees them.
  SqliteReference committed_, b_view_;
};

TEST_F(MinMaxAlongIndex, EmptyTableGivesNull) {
  EXPECT_EQ(Differences(a_, committed_, "empty"), "");
  ASSERT_EQ(a_.session->Commit(), 0);
  // Only NULLs in the indexed columns: MIN and MAX over them are NULL too.
  for (const char* sql : {"INSERT INTO SYSADM.MM_T VALUES (1, NULL, NULL, NULL, 1)",
                          "INSERT INTO SYSADM.MM_T VALUES (2, NULL, NULL, NULL, 2)"})
    Change(a_, sql, {&committed_, &b_view_});
  ASSERT_EQ(a_.session->Commit(), 0);
  EXPECT_EQ(Differences(a_, committed_, "only nulls"), "");
  ASSERT_EQ(a_.session->Commit(), 0);
}

TEST_F(MinMaxAlongIndex, UncommittedNewEndsSeenOnlyByTheirSession) {
  // Rows 10..50 with NULLs among N, V and D at both ends of the keys; the
  // lowest and highest N and D lie in rows of G 1, so WHERE G = 2 must
  // read past them.
  for (int k = 10; k <= 50; ++k) {
    const std::string n = k % 7 == 0 ? "NULL" : std::to_string(100 - k);
    const std::string v = k % 5 == 0 ? "NULL" : "'v" + std::to_string(k) + "'";
    const std::string d = k % 6 == 0 ? "NULL" : std::to_string(k * 3);
    const std::string g = k == 11 || k == 50 || k == 12 || k == 49 ? "1" : std::to_string(k % 3);
    Change(a_,
           "INSERT INTO SYSADM.MM_T VALUES (" + std::to_string(k) + ", " + n + ", " + v + ", " + d +
               ", " + g + ")",
           {&committed_, &b_view_});
  }
  Change(a_, "INSERT INTO SYSADM.MM_T VALUES (9, NULL, NULL, NULL, 2)", {&committed_, &b_view_});
  Change(a_, "INSERT INTO SYSADM.MM_T VALUES (51, NULL, NULL, NULL, 2)", {&committed_, &b_view_});
  // The writer's own uncommitted rows are seen by it.
  EXPECT_EQ(Differences(a_, committed_, "own uncommitted load"), "");
  ASSERT_EQ(a_.session->Commit(), 0);
  EXPECT_EQ(Differences(a_, committed_, "committed"), "");
  ASSERT_EQ(a_.session->Commit(), 0);

  // B, uncommitted: new ends of every column, and the current highest N's
  // and lowest K's rows deleted.
  for (const char* sql : {"INSERT INTO SYSADM.MM_T VALUES (1, 500, 'zz', 900, 2)",
                          "INSERT INTO SYSADM.MM_T VALUES (90, -5, 'a', -9, 2)",
                          "DELETE FROM SYSADM.MM_T WHERE K = 10",
                          "DELETE FROM SYSADM.MM_T WHERE K = 9"})
    Change(b_, sql, {&b_view_});
  EXPECT_EQ(Differences(b_, b_view_, "B's own uncommitted"), "");
  EXPECT_EQ(Differences(a_, committed_, "A beside B's uncommitted"), "");
  ASSERT_EQ(a_.session->Commit(), 0);
  EXPECT_EQ(Differences(b_, b_view_, "B again after A's reads"), "");
  ASSERT_EQ(b_.session->Commit(), 0);
  EXPECT_EQ(Differences(a_, b_view_, "A after B's commit"), "");
  ASSERT_EQ(a_.session->Commit(), 0);

  // B rolls back new ends: nobody sees them.
  for (const char* sql : {"INSERT INTO SYSADM.MM_T VALUES (0, 700, 'zzz', 950, 2)",
                          "INSERT INTO SYSADM.MM_T VALUES (99, -50, '0', -90, 2)"})
    Change(b_, sql, {});
  ASSERT_EQ(b_.session->Rollback(), 0);
  EXPECT_EQ(Differences(a_, b_view_, "A after B's rollback"), "");
  EXPECT_EQ(Differences(b_, b_view_, "B after its rollback"), "");
  ASSERT_EQ(a_.session->Commit(), 0);
  ASSERT_EQ(b_.session->Commit(), 0);
}

}  // namespace
