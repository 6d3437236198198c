// The descriptions of tables kept between opens, on the roads a definition
// takes besides a plain commit or roll-back: a definition that fails
// inside a transaction that goes on (its catalog rows taken back by the
// statement's end, not by the transaction's), and many sessions opening a
// table by new texts while another adds columns to it, checked against a
// model of the table's committed columns; and definitions in a transaction
// the client keeps, each committed by the session's next statement or
// definition, a ROLLBACK taking back only the last one none followed.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using client::Value;

class KeptDescriptionRoads : public TwoSessionServer {
 protected:
  // A statement's status, or its first condition's code when it failed.
  static int32_t Code(const client::SqlOutcome& o) {
    if (o.status >= 0) return o.status;
    return o.conditions.empty() ? o.status : o.conditions[0].native_error;
  }
  // A single number a query gives in the session, its transaction committed
  // ("failed ..." when it failed).
  std::string One(client::Session* s, const std::string& sql) {
    std::string error;
    const auto rows = Rows(s, sql, &error);
    if (!error.empty()) return "failed " + error;
    if (rows.size() != 1 || rows[0].size() != 1) return "not one value";
    return rows[0][0];
  }

  // What a statement gives in the session, its transaction rolled back
  // after it: a query's single value, "done" for another statement that
  // ran, "failed <code>" when it was refused.
  std::string Try(client::Session* s, const std::string& sql) {
    client::SqlOutcome o = client::RunSql(s, sql);
    s->Rollback();
    if (o.status < 0 && o.status != ERR_NO_DATA) return "failed " + std::to_string(Code(o));
    if (sql.rfind("SELECT", 0) != 0) return "done";
    if (o.rows.size() != 1 || o.rows[0].size() != 1) return "not one value";
    return o.rows[0][0].ToString();
  }
  // A statement and what it must give ("failed" alone: refused by any code).
  struct Probe {
    std::string sql;
    std::string want;
  };
  void Expect(client::Session* s, const std::vector<Probe>& probes, const std::string& who) {
    for (const Probe& p : probes) {
      const std::string got = Try(s, p.sql);
      if (p.want == "failed")
        EXPECT_EQ(got.rfind("failed", 0), 0u) << who << ": " << p.sql << " gave " << got;
      else
        EXPECT_EQ(got, p.want) << who << ": " << p.sql;
    }
  }
  // The probes give what they must to the runner, to a session logged in
  // now and to the runner after a restart of the server.
  void ExpectEverywhere(const std::vector<Probe>& probes) {
    Expect(runner(), probes, "the runner");
    Connection fresh = Admin();
    ASSERT_EQ(fresh.status, 0);
    Expect(fresh.session.get(), probes, "a new session");
    fresh.session->Logout();
    ASSERT_NO_FATAL_FAILURE(Restart());
    Expect(runner(), probes, "after a restart");
  }
  void Restart() {
    runner_.session->Logout();
    definer_.session->Logout();
    runner_ = Connection();
    definer_ = Connection();
    StopServer(server_);
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    runner_ = Admin();
    ASSERT_EQ(runner_.status, 0);
    definer_ = Admin();
    ASSERT_EQ(definer_.status, 0);
  }
  // The table made anew with nine rows (K, B) = (k, k), committed.
  void NineRows(const std::string& table) {
    Define(definer(), "DROP TABLE " + table);  // absent the first time
    std::vector<std::string> setup = {"CREATE TABLE " + table +
                                      " (K INTEGER NOT NULL, B INTEGER, PRIMARY KEY (K))"};
    for (int32_t k = 1; k <= 9; ++k)
      setup.push_back("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " +
                      std::to_string(k) + ")");
    ASSERT_EQ(RunCommitted(definer(), setup), "");
    ASSERT_EQ(One(runner(), "SELECT SUM(B) FROM " + table + " WHERE K <> -100"), "45");
  }
};

// A unique key that the committed rows refuse fails as the first
// statement of a transaction that goes on after it: the key is refused for
// the duplicates (-12624, not the -14017 of a definition behind other
// work), its catalog rows are taken back with the statement, and the
// transaction still counts as one that changed the catalog. Opens of the
// table in that transaction and in another session after it must take the
// table as it stands: a duplicate of the key that never came is stored, by
// the definer's transaction and by a new text of the runner's after its
// commit, and no constraint of the key's name is left.
TEST_F(KeptDescriptionRoads, AUniqueKeyThatFailsInsideATransactionLeavesNoKey) {
  constexpr int32_t kKeyOverDuplicates = -12624;  // duplicate values in the column
  std::vector<std::string> setup = {"CREATE TABLE KR_T (K INTEGER NOT NULL, B INTEGER, PRIMARY KEY (K))"};
  for (int32_t k = 1; k <= 20; ++k)
    setup.push_back("INSERT INTO KR_T VALUES (" + std::to_string(k) + ", " + std::to_string(k % 5) +
                    ")");
  ASSERT_EQ(RunCommitted(definer(), setup), "");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Read again and again: every description kept.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(One(runner(), "SELECT COUNT(*) FROM KR_T WHERE K <> " + std::to_string(-i - 100 * round)),
                std::to_string(20 + 2 * round));
    const int32_t base = 1000 + 10 * round;
    const std::string name = "KR_U" + std::to_string(round);
    // The definer's transaction holds nothing: the key is tried over the
    // committed duplicates of B and refused for them.
    client::SqlOutcome key =
        client::RunSql(definer(), "ALTER TABLE KR_T ADD CONSTRAINT " + name + " UNIQUE (B)");
    ASSERT_FALSE(key.conditions.empty()) << "a unique key over duplicates made";
    EXPECT_EQ(key.conditions[0].native_error, kKeyOverDuplicates) << client::FormatError(key);
    // The transaction goes on after the statement's failure.
    client::SqlOutcome after =
        client::RunSql(definer(), "INSERT INTO KR_T VALUES (" + std::to_string(base) + ", 1)");
    EXPECT_GE(after.status, 0) << "a duplicate refused by a key that failed: "
                               << client::FormatError(after);
    client::SqlOutcome again = client::RunSql(
        definer(), "SELECT COUNT(*) FROM KR_T WHERE B = 1 AND K <> " + std::to_string(-7 - round));
    EXPECT_GE(again.status, 0) << client::FormatError(again);
    ASSERT_EQ(definer()->Commit(), 0);
    EXPECT_EQ(One(runner(), "SELECT COUNT(*) FROM KR_T WHERE K = " + std::to_string(base)), "1");
    EXPECT_EQ(One(runner(), "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'"),
              "0");
    EXPECT_EQ(One(runner(), "SELECT COUNT(*) FROM SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.OBJECTS O "
                            "WHERE K.TABLE_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'KR_T' AND "
                            "K.CONSTRAINT_TYPE = 'UNIQUE'"),
              "0");
    // A new text of the runner's opens the table anew: a duplicate of B is
    // no key's.
    ASSERT_EQ(RunCommitted(runner(), {"INSERT INTO KR_T VALUES (" + std::to_string(base + 1) + ", 1)"}),
              "")
        << "the runner's duplicate refused";
    // The table is whole: every row read by its key as by a scan.
    EXPECT_EQ(One(runner(), "SELECT COUNT(*) FROM KR_T WHERE B = 1"),
              One(runner(), "SELECT COUNT(*) FROM KR_T WHERE B = 1 AND K > 0"));
    if (HasFailure()) return;
  }
}

// Readers in sessions of their own open the table by new texts all the
// time while the definer adds columns one by one, each committed: a reader
// never sees a column before its definition's commit, and once it has seen
// a column (or the definer's commit has been told) every later text of the
// reader reads all the columns committed by then, with their defaults.
TEST_F(KeptDescriptionRoads, ReadersOpeningWhileColumnsAreAddedReadWhatIsCommitted) {
  ASSERT_EQ(RunCommitted(definer(), {"CREATE TABLE KR_C (K INTEGER NOT NULL, PRIMARY KEY (K))",
                                     "INSERT INTO KR_C VALUES (1)", "INSERT INTO KR_C VALUES (2)"}),
            "");
  constexpr int kColumns = 12;
  constexpr int kReaders = 3;
  std::atomic<int> committed{0};  // columns C1..Cn committed and told
  std::atomic<bool> done{false};
  std::vector<std::string> faults(kReaders);
  std::vector<int> reads(kReaders, 0);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      Connection c = Admin();
      if (c.status != 0) {
        faults[r] = "no login";
        return;
      }
      int text = 0;
      while (!done.load() && faults[r].empty()) {
        const int known = committed.load();
        // The newest column told committed, read by a text never seen.
        const std::string sql = known == 0 ? "SELECT COUNT(*) FROM KR_C WHERE K <> " +
                                                 std::to_string(-(++text) - 1000 * r)
                                           : "SELECT SUM(C" + std::to_string(known) +
                                                 ") FROM KR_C WHERE K <> " +
                                                 std::to_string(-(++text) - 1000 * r);
        client::SqlOutcome o = client::RunSql(c.session.get(), sql);
        c.session->Commit();
        ++reads[r];
        if (o.status < 0 && Code(o) != -16001 && o.status != ERR_NO_DATA) {
          faults[r] = sql + ": " + client::FormatError(o) + " (" + std::to_string(known) + " told)";
          break;
        }
        if (o.status >= 0 && known > 0) {
          const std::string want = std::to_string(2 * known);
          if (o.rows.size() != 1 || o.rows[0].size() != 1 || o.rows[0][0].ToString() != want) {
            faults[r] = sql + " gave " + (o.rows.empty() ? std::string("no row") : o.rows[0][0].ToString()) +
                        ", not " + want;
            break;
          }
        }
        // A column not yet committed is never read.
        const int next = committed.load() + 2;
        client::SqlOutcome early = client::RunSql(
            c.session.get(), "SELECT C" + std::to_string(next) + " FROM KR_C WHERE K <> " +
                                 std::to_string(-(++text) - 1000 * r));
        c.session->Rollback();
        if (early.status >= 0 && next <= kColumns + 1 && committed.load() + 2 <= next) {
          faults[r] = "column C" + std::to_string(next) + " read before its commit";
          break;
        }
      }
      c.session->Logout();
    });
  }
  std::string definer_fault;
  for (int n = 1; n <= kColumns && definer_fault.empty(); ++n) {
    // Refused while a reader holds the table: tried again.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      client::SqlOutcome o = client::RunSql(
          definer(), "ALTER TABLE KR_C ADD C" + std::to_string(n) + " INTEGER DEFAULT " + std::to_string(n));
      if (o.status >= 0) {
        if (definer()->Commit() == 0) {
          committed.store(n);
          break;
        }
      } else {
        definer()->Rollback();
        if (Code(o) != -16001) {
          definer_fault = "C" + std::to_string(n) + ": " + client::FormatError(o);
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (committed.load() != n && definer_fault.empty()) definer_fault = "C" + std::to_string(n) + " never made";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  done.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(definer_fault, "");
  for (int r = 0; r < kReaders; ++r) {
    EXPECT_EQ(faults[r], "") << "reader " << r;
    EXPECT_GT(reads[r], 0) << "reader " << r;
  }
  // Afterwards every column reads its default on both rows.
  std::string all = "SELECT SUM(C1)";
  for (int n = 2; n <= kColumns; ++n) all += " + SUM(C" + std::to_string(n) + ")";
  EXPECT_EQ(One(runner(), all + " FROM KR_C"), std::to_string(kColumns * (kColumns + 1)));
}

// A definition in a transaction the client keeps is committed by the
// session's next statement (its prepare or start) or next definition; a
// ROLLBACK takes back only the last definition no statement has followed.
// The definer's own statement after its definition opens the table by it
// and commits it, refused or not; the end of the transaction then decides
// only what came after. Each definition is wholly there (catalog, kernel
// table, index, rows) or wholly gone, for the runner, a new session and
// after a restart, whether or not the runner tried to open the table while
// the definition was open.
TEST_F(KeptDescriptionRoads, TheDefinersNextStatementCommitsItsDefinition) {
  // How the runner opens the table while the definition is open: not at
  // all, by a new text, by a new text its transaction left open, by a text
  // it ran before.
  enum During { kNone, kNewText, kLeftOpen, kKeptText };
  struct Case {
    std::vector<std::string> definitions;  // run in one transaction
    std::string own;                       // the definer's statement after them
    bool own_succeeds;
    During runner_during;  // the runner opens the table while the last is open
    bool commit;
    std::vector<Probe> probes;
  };
  const std::string add_w = "ALTER TABLE KR_O ADD W INTEGER DEFAULT 7";
  const std::string unique = "ALTER TABLE KR_O ADD CONSTRAINT KR_OU UNIQUE (B)";
  const std::vector<std::string> remake = {
      "DROP TABLE KR_O",
      "CREATE TABLE KR_O (K INTEGER NOT NULL, C CHAR(40), B BIGINT, PRIMARY KEY (K))"};
  const std::vector<Probe> key_kept = {{"INSERT INTO KR_O VALUES (101, 3)", "failed -10110"},
                                       {"SELECT COUNT(*) FROM KR_O WHERE B = 3", "1"},
                                       {"SELECT COUNT(*) FROM KR_O", "9"}};
  const std::vector<Probe> no_key = {{"INSERT INTO KR_O VALUES (101, 3)", "done"},
                                     {"SELECT COUNT(*) FROM KR_O WHERE B = 3", "1"},
                                     {"SELECT COUNT(*) FROM KR_O", "9"}};
  const Case kCases[] = {
      // PostgreSQL: no column W.
      {{add_w},
       "INSERT INTO KR_O VALUES (100, 3, 9)",
       true,
       kNone,
       false,
       {{"SELECT COUNT(*) FROM KR_O", "9"}, {"SELECT SUM(W) FROM KR_O", "63"}}},
      {{add_w},
       "INSERT INTO KR_O VALUES (100, 3, 9)",
       true,
       kKeptText,
       false,
       {{"SELECT COUNT(*) FROM KR_O", "9"}, {"SELECT SUM(W) FROM KR_O", "63"}}},
      {{add_w},
       "INSERT INTO KR_O VALUES (100, 3, 9)",
       true,
       kNone,
       true,
       {{"SELECT COUNT(*) FROM KR_O", "10"}, {"SELECT SUM(W) FROM KR_O", "72"}}},
      {{add_w},
       "INSERT INTO KR_O VALUES (100, 3, 9)",
       true,
       kLeftOpen,
       true,
       {{"SELECT COUNT(*) FROM KR_O", "10"}, {"SELECT SUM(W) FROM KR_O", "72"}}},
      {remake,
       "INSERT INTO KR_O VALUES (100, 'x', 5000000000)",
       true,
       kNone,
       true,
       {{"SELECT SUM(B) FROM KR_O", "5000000000"}, {"SELECT COUNT(C) FROM KR_O", "1"}}},
      // PostgreSQL: the first table, its nine rows (SUM(B) 45; the same below).
      {remake,
       "INSERT INTO KR_O VALUES (100, 'x', 5000000000)",
       true,
       kNone,
       false,
       {{"SELECT COUNT(*) FROM KR_O", "0"},
        {"SELECT COUNT(C) FROM KR_O", "0"},
        {"INSERT INTO KR_O VALUES (100, 'x', 5000000000)", "done"}}},
      {remake,
       "INSERT INTO KR_O VALUES (100, 'x', 5000000000)",
       true,
       kKeptText,
       false,
       {{"SELECT COUNT(*) FROM KR_O", "0"}, {"SELECT COUNT(C) FROM KR_O", "0"}}},
      {{unique}, "", true, kNone, false, no_key},
      {{unique}, "", true, kNewText, false, no_key},
      {{unique}, "", true, kLeftOpen, false, no_key},
      {{unique}, "", true, kKeptText, false, no_key},
      // PostgreSQL: no key, the duplicate stored (the same below).
      {{unique}, "SELECT COUNT(*) FROM KR_O WHERE K <> -5", true, kNone, false, key_kept},
      {{unique}, "SELECT COUNT(*) FROM KR_O WHERE K <> -6", true, kNewText, false, key_kept},
      {{unique}, "SELECT COUNT(*) FROM KR_O WHERE K <> -7", true, kLeftOpen, false, key_kept},
      {{unique}, "SELECT COUNT(*) FROM KR_O WHERE K <> -8", true, kKeptText, false, key_kept},
      {{unique}, "INSERT INTO KR_O VALUES (100, 33)", true, kNone, false, key_kept},
      {{unique}, "INSERT INTO KR_O VALUES (100, 33)", true, kNewText, false, key_kept},
      {{unique}, "INSERT INTO KR_O VALUES (100, 3)", false, kNone, false, key_kept},
      {{unique}, "INSERT INTO KR_O VALUES (100, 3)", false, kLeftOpen, false, key_kept},
      {{unique}, "INSERT INTO KR_O VALUES (100, 3)", false, kKeptText, true, key_kept},
  };
  int text = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.definitions.back() + ", then " + (c.own.empty() ? "nothing" : c.own) +
                 ", the runner's open " + std::to_string(c.runner_during) +
                 (c.commit ? ", committed" : ", rolled back"));
    ASSERT_NO_FATAL_FAILURE(NineRows("KR_O"));
    for (const std::string& d : c.definitions) {
      client::SqlOutcome o = client::RunSql(definer(), d);
      ASSERT_GE(o.status, 0) << d << ": " << client::FormatError(o);
    }
    // The runner's open while the definition is open: refused (-16001)
    // while the definition holds the table; it changes nothing of the
    // definition's end, the runner's transaction ended at once or left open
    // until the definer's end.
    client::SqlOutcome during;
    if (c.runner_during != kNone) {
      const std::string sql =
          c.runner_during == kKeptText
              ? "SELECT SUM(B) FROM KR_O WHERE K <> -100"
              : "SELECT COUNT(*) FROM KR_O WHERE K <> " + std::to_string(-1000 - ++text);
      during = client::RunSql(runner(), sql);
      if (c.runner_during != kLeftOpen) runner()->Rollback();
      // A drop the create committed leaves no table to open.
      const int32_t refused = c.definitions.front() == "DROP TABLE KR_O" ? -12200 : -16001;
      EXPECT_EQ(Code(during), refused) << client::FormatError(during);
    }
    if (!c.own.empty()) {
      client::SqlOutcome own = client::RunSql(definer(), c.own);
      EXPECT_EQ(own.status >= 0, c.own_succeeds) << c.own << ": " << client::FormatError(own);
      // A second text over the table in the same transaction.
      client::SqlOutcome count = client::RunSql(definer(), "SELECT COUNT(*) FROM KR_O WHERE K <> -99");
      EXPECT_GE(count.status, 0) << client::FormatError(count);
    }
    ASSERT_EQ(c.commit ? definer()->Commit() : definer()->Rollback(), 0);
    if (c.runner_during == kLeftOpen) runner()->Rollback();
    ASSERT_NO_FATAL_FAILURE(ExpectEverywhere(c.probes));
    if (HasFailure()) return;
  }
}

// Definitions one after another in one transaction the client keeps, then
// its end: each definition is committed when the next one begins, so a
// ROLLBACK takes back only the last, a COMMIT keeps them all. In
// PostgreSQL 15 a ROLLBACK takes back every one of them.
TEST_F(KeptDescriptionRoads, ARollBackTakesBackOnlyTheLastDefinition) {
  struct Case {
    std::vector<std::string> definitions;
    bool commit;
    std::vector<Probe> probes;
  };
  const std::string add_n = "ALTER TABLE KR_D ADD N INTEGER DEFAULT 1";
  const std::string add_m = "ALTER TABLE KR_D ADD M INTEGER DEFAULT 2";
  const Case kCases[] = {
      // PostgreSQL: no N.
      {{add_n, add_m},
       false,
       {{"SELECT SUM(N) FROM KR_D", "9"}, {"SELECT SUM(M) FROM KR_D", "failed -12202"}}},
      {{add_n, add_m}, true, {{"SELECT SUM(N) + SUM(M) FROM KR_D", "27"}}},
      // PostgreSQL: no N.
      {{add_n, "ALTER TABLE KR_D ADD CONSTRAINT KR_DU UNIQUE (B)"},
       false,
       {{"SELECT SUM(N) FROM KR_D", "9"}, {"INSERT INTO KR_D VALUES (100, 3, 1)", "done"}}},
      // PostgreSQL: no check, B = 200 stored.
      {{"ALTER TABLE KR_D ADD CONSTRAINT KR_DC CHECK (B < 100)", add_n},
       false,
       {{"SELECT SUM(N) FROM KR_D", "failed -12202"},
        {"INSERT INTO KR_D VALUES (100, 200)", "failed"},
        {"INSERT INTO KR_D VALUES (100, 99)", "done"}}},
      // PostgreSQL: B with its rows (SUM(B) 45).
      {{"ALTER TABLE KR_D DROP COLUMN B", add_n},
       false,
       {{"SELECT SUM(B) FROM KR_D", "failed -12202"},
        {"SELECT SUM(N) FROM KR_D", "failed -12202"},
        {"SELECT COUNT(*) FROM KR_D", "9"}}},
      // PostgreSQL: no index (made anew here).
      {{"CREATE INDEX KR_DI ON KR_D (B)", add_n},
       false,
       {{"SELECT SUM(N) FROM KR_D", "failed -12202"},
        {"CREATE INDEX KR_DI ON KR_D (K)", "failed"},
        {"SELECT COUNT(*) FROM KR_D WHERE B = 3", "1"},
        {"SELECT COUNT(*) FROM KR_D WHERE B > 4", "5"}}},
      // PostgreSQL: no N, no M.
      {{add_n, add_m, "ALTER TABLE KR_D DROP COLUMN B"},
       false,
       {{"SELECT SUM(B) FROM KR_D", "45"}, {"SELECT SUM(N) + SUM(M) FROM KR_D", "27"}}},
      {{add_n, add_m, "ALTER TABLE KR_D DROP COLUMN B"},
       true,
       {{"SELECT SUM(N) + SUM(M) FROM KR_D", "27"}, {"SELECT SUM(B) FROM KR_D", "failed -12202"}}},
      // PostgreSQL: the table with its nine rows (SUM(B) 45).
      {{"DROP TABLE KR_D", "CREATE TABLE KR_D (K INTEGER NOT NULL, C CHAR(8), PRIMARY KEY (K))"},
       false,
       {{"SELECT COUNT(*) FROM KR_D", "failed -12200"},
        {"CREATE TABLE KR_D (K INTEGER NOT NULL, PRIMARY KEY (K))", "done"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.definitions.front() + " ... " + c.definitions.back() +
                 (c.commit ? ", committed" : ", rolled back"));
    ASSERT_NO_FATAL_FAILURE(NineRows("KR_D"));
    for (const std::string& d : c.definitions) {
      client::SqlOutcome o = client::RunSql(definer(), d);
      ASSERT_GE(o.status, 0) << d << ": " << client::FormatError(o);
    }
    ASSERT_EQ(c.commit ? definer()->Commit() : definer()->Rollback(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectEverywhere(c.probes));
    if (HasFailure()) return;
  }
}

// Rows changed before a definition in the same kept transaction, while
// another session holds rows of its own, uncommitted, in another table: the
// definition is refused (-14017) and made nothing (after a query alone
// too); the transaction goes on
// with its rows, and its end keeps or takes back all of them (a row stored
// after the refusal too). The other session's rows stay its own, kept or
// taken back by its own end. PostgreSQL 15 runs the definition in the
// transaction: a COMMIT keeps it with the rows, a ROLLBACK takes back both.
TEST_F(KeptDescriptionRoads, ADefinitionAfterRowChangesInTheTransactionIsRefused) {
  ASSERT_EQ(RunCommitted(definer(), {"CREATE TABLE KR_H (K INTEGER NOT NULL, PRIMARY KEY (K))"}),
            "");
  struct Case {
    std::vector<std::string> changes;  // the definer's, before the definition
    std::string definition;
    bool commit;
    bool holder_commits;
    std::vector<Probe> probes;
  };
  const std::vector<std::string> two_rows = {"INSERT INTO KR_E VALUES (10, 10)",
                                             "INSERT INTO KR_E VALUES (11, 11)"};
  const std::string add_n = "ALTER TABLE KR_E ADD N INTEGER DEFAULT 1";
  const std::string index = "CREATE INDEX KR_EI ON KR_E (B)";
  const Probe no_n = {"SELECT SUM(N) FROM KR_E", "failed -12202"};
  const Probe no_index = {"CREATE INDEX KR_EI ON KR_E (K)", "done"};
  const Case kCases[] = {
      {two_rows,
       add_n,
       false,
       false,
       {{"SELECT COUNT(*) FROM KR_E", "9"}, {"SELECT SUM(B) FROM KR_E", "45"}, no_n}},
      // PostgreSQL: N too, on every row.
      {two_rows,
       add_n,
       true,
       true,
       {{"SELECT COUNT(*) FROM KR_E", "12"}, {"SELECT SUM(B) FROM KR_E", "78"}, no_n}},
      {two_rows,
       index,
       false,
       true,
       {{"SELECT COUNT(*) FROM KR_E", "9"},
        {"SELECT COUNT(*) FROM KR_E WHERE B = 10", "0"},
        no_index}},
      {{"DELETE FROM KR_E WHERE K <= 3", "UPDATE KR_E SET B = B + 100 WHERE K = 9"},
       add_n,
       false,
       false,
       {{"SELECT COUNT(*) FROM KR_E", "9"}, {"SELECT SUM(B) FROM KR_E", "45"}, no_n}},
      // A query alone before it: refused the same (PostgreSQL: N made).
      {{"SELECT COUNT(*) FROM KR_E WHERE K <> -3"},
       add_n,
       true,
       false,
       {{"SELECT COUNT(*) FROM KR_E", "10"}, no_n}},
      // PostgreSQL: the index too.
      {{"UPDATE KR_E SET B = B + 100", "DELETE FROM KR_E WHERE K = 1"},
       index,
       true,
       false,
       {{"SELECT SUM(B) FROM KR_E", "856"},
        {"SELECT COUNT(*) FROM KR_E WHERE B > 104", "5"},
        no_index}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.changes.front() + " ... " + c.definition +
                 (c.commit ? ", committed" : ", rolled back"));
    ASSERT_NO_FATAL_FAILURE(NineRows("KR_E"));
    ASSERT_EQ(RunCommitted(definer(), {"DELETE FROM KR_H"}), "");
    Connection holder = Admin();
    ASSERT_EQ(holder.status, 0);
    for (int k = 1; k <= 3; ++k) {
      client::SqlOutcome o = client::RunSql(holder.session.get(),
                                            "INSERT INTO KR_H VALUES (" + std::to_string(k) + ")");
      ASSERT_GE(o.status, 0) << client::FormatError(o);
    }
    for (const std::string& change : c.changes) {
      client::SqlOutcome o = client::RunSql(definer(), change);
      ASSERT_GE(o.status, 0) << change << ": " << client::FormatError(o);
    }
    EXPECT_EQ(Code(client::RunSql(definer(), c.definition)), -14017);
    // The transaction goes on after the refusal.
    client::SqlOutcome more = client::RunSql(definer(), "INSERT INTO KR_E VALUES (12, 12)");
    ASSERT_GE(more.status, 0) << client::FormatError(more);
    ASSERT_EQ(c.commit ? definer()->Commit() : definer()->Rollback(), 0);
    // The holder's rows are still its own: its end decides them.
    ASSERT_EQ(c.holder_commits ? holder.session->Commit() : holder.session->Rollback(), 0);
    holder.session->Logout();
    std::vector<Probe> probes = c.probes;
    probes.push_back({"SELECT COUNT(*) FROM KR_H", c.holder_commits ? "3" : "0"});
    ASSERT_NO_FATAL_FAILURE(ExpectEverywhere(probes));
    if (HasFailure()) return;
  }
}

// Another session opens the table again and again, by new texts and by one
// it ran before, while the definer adds a unique key (tried again while the
// opener holds the table), runs its next statement or none, and rolls
// back: the key is kept exactly when a statement followed it, in every
// round, whatever the opener met in between.
TEST_F(KeptDescriptionRoads, AnotherSessionsOpensDoNotDecideADefinitionsEnd) {
  Connection opener = Admin();
  ASSERT_EQ(opener.status, 0);
  int text = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(NineRows("KR_S"));
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, read{0};
    std::string fault;
    std::thread t([&] {
      while (!stop.load()) {
        const std::string sql =
            ++text % 2 == 0 ? "SELECT SUM(B) FROM KR_S WHERE K <> -100"
                            : "SELECT SUM(B) FROM KR_S WHERE K <> " + std::to_string(-1000 - text);
        client::SqlOutcome o = client::RunSql(opener.session.get(), sql);
        opener.session->Rollback();
        if (o.status >= 0)
          ++read;
        else if (Code(o) == -16001)
          ++refused;
        else
          fault = sql + ": " + client::FormatError(o);
        if (!fault.empty()) return;
      }
    });
    client::SqlOutcome key;
    for (int attempt = 0; attempt < 2000; ++attempt) {
      key = client::RunSql(definer(), "ALTER TABLE KR_S ADD CONSTRAINT KR_SU UNIQUE (B)");
      if (key.status >= 0 || Code(key) != -16001) break;
      definer()->Rollback();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let the opener meet the open definition a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
    const int kind = round % 3;  // nothing, a query, a refused duplicate
    client::SqlOutcome own;
    if (kind == 1)
      own = client::RunSql(definer(),
                           "SELECT COUNT(*) FROM KR_S WHERE K <> -" + std::to_string(round));
    if (kind == 2) own = client::RunSql(definer(), "INSERT INTO KR_S VALUES (100, 3)");
    const int32_t end = definer()->Rollback();
    stop.store(true);
    t.join();
    ASSERT_GE(key.status, 0) << client::FormatError(key);
    ASSERT_EQ(fault, "");
    if (kind == 1) {
      EXPECT_GE(own.status, 0) << client::FormatError(own);
    } else if (kind == 2) {
      EXPECT_EQ(Code(own), -10110) << client::FormatError(own);
    }
    ASSERT_EQ(end, 0);
    const std::vector<Probe> probes = {
        {"INSERT INTO KR_S VALUES (101, 3)", kind == 0 ? "done" : "failed -10110"},
        {"SELECT COUNT(*) FROM KR_S WHERE B = 3", "1"},
        {"SELECT SUM(B) FROM KR_S", "45"}};
    Expect(runner(), probes,
           "the runner (opener: " + std::to_string(read.load()) + " read, " +
               std::to_string(refused.load()) + " refused)");
    if (HasFailure()) break;
  }
  opener.session->Logout();
}

}  // namespace
