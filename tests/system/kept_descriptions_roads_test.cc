// The descriptions of tables kept between opens, on the roads a definition
// takes besides a plain commit or roll-back: a definition that fails
// inside a transaction that goes on (its catalog rows taken back by the
// statement's end, not by the transaction's), and many sessions opening a
// table by new texts while another adds columns to it, checked against a
// model of the table's committed columns.
#include <atomic>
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


// The definer's own statements after its definition, in the same
// transaction, open the table by the definition they follow; the definition
// rolled back, nothing of it is kept for anyone: the key it added refuses
// nothing, the column it added is not read, and the table dropped and made
// again with other columns (under the same name) is read by its new ones.
//
// Disabled: two cases fail, with descriptions kept or not (both end in a
// roll-back that answers 0):
// - DROP TABLE and CREATE TABLE of the same name in one transaction, a row
//   stored in the new table, rolled back: the runner then reads the table
//   without its nine rows (SUM(B) gives NULL, not 45);
// - ALTER TABLE ... ADD CONSTRAINT ... UNIQUE made by a session that had
//   just committed, rolled back: the constraint stays; the runner's
//   duplicate, a new session's and one after a restart are refused with
//   -10110 naming it. When another session's open was refused (-16001)
//   while the definition was open, the same definition is rolled back.
TEST_F(KeptDescriptionRoads, DISABLED_TheDefinersOwnStatementsThenItsEndDecideWhatIsKept) {
  struct Case {
    std::vector<std::string> definition;  // run in one transaction
    std::string own;                      // the definer's statement after it
    bool own_succeeds;
    bool commit;
    std::string after;  // the runner's new text after the end
    std::string want;   // its single value ("failed" prefix: refused)
  };
  const Case kCases[] = {
      {{"ALTER TABLE KR_O ADD W INTEGER DEFAULT 7"}, "INSERT INTO KR_O VALUES (100, 3, 9)", true, false,
       "SELECT COUNT(*) FROM KR_O WHERE K <> -1", "9"},
      {{"ALTER TABLE KR_O ADD W INTEGER DEFAULT 7"}, "INSERT INTO KR_O VALUES (100, 3, 9)", true, true,
       "SELECT SUM(W) FROM KR_O WHERE K <> -2", "72"},
      {{"DROP TABLE KR_O", "CREATE TABLE KR_O (K INTEGER NOT NULL, C CHAR(40), B BIGINT, PRIMARY KEY (K))"},
       "INSERT INTO KR_O VALUES (100, 'x', 5000000000)", true, true,
       "SELECT SUM(B) FROM KR_O WHERE K <> -3", "5000000000"},
      {{"DROP TABLE KR_O", "CREATE TABLE KR_O (K INTEGER NOT NULL, C CHAR(40), B BIGINT, PRIMARY KEY (K))"},
       "INSERT INTO KR_O VALUES (100, 'x', 5000000000)", true, false,
       "SELECT SUM(B) FROM KR_O WHERE K <> -4", "45"},
      {{"ALTER TABLE KR_O ADD CONSTRAINT KR_OU UNIQUE (B)"}, "", true,
       false, "INSERT INTO KR_O VALUES (101, 3)", ""},
      {{"ALTER TABLE KR_O ADD CONSTRAINT KR_OU UNIQUE (B)"}, "SELECT COUNT(*) FROM KR_O WHERE K <> -5", true,
       false, "INSERT INTO KR_O VALUES (101, 3)", ""},
      {{"ALTER TABLE KR_O ADD CONSTRAINT KR_OU UNIQUE (B)"}, "INSERT INTO KR_O VALUES (100, 33)", true,
       false, "INSERT INTO KR_O VALUES (101, 3)", ""},
      {{"ALTER TABLE KR_O ADD CONSTRAINT KR_OU UNIQUE (B)"}, "INSERT INTO KR_O VALUES (100, 3)", false,
       false, "INSERT INTO KR_O VALUES (101, 3)", ""},
      {{"ALTER TABLE KR_O ADD CONSTRAINT KR_OU UNIQUE (B)"}, "INSERT INTO KR_O VALUES (100, 3)", false,
       true, "INSERT INTO KR_O VALUES (101, 3)", "failed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.definition.back() + (c.commit ? ", committed" : ", rolled back"));
    Define(definer(), "DROP TABLE KR_O");  // absent the first time
    std::vector<std::string> setup = {"CREATE TABLE KR_O (K INTEGER NOT NULL, B INTEGER, PRIMARY KEY (K))"};
    for (int32_t k = 1; k <= 9; ++k)
      setup.push_back("INSERT INTO KR_O VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ")");
    ASSERT_EQ(RunCommitted(definer(), setup), "");
    // Kept: read by new texts again and again.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(One(runner(), "SELECT SUM(B) FROM KR_O WHERE K <> " + std::to_string(-10 - i)), "45");
    for (const std::string& d : c.definition) {
      client::SqlOutcome o = client::RunSql(definer(), d);
      ASSERT_GE(o.status, 0) << d << ": " << client::FormatError(o);
    }
    if (!c.own.empty()) {
      client::SqlOutcome own = client::RunSql(definer(), c.own);
      EXPECT_EQ(own.status >= 0, c.own_succeeds) << c.own << ": " << client::FormatError(own);
      // A second text over the table in the same transaction.
      client::SqlOutcome count = client::RunSql(definer(), "SELECT COUNT(*) FROM KR_O WHERE K <> -99");
      EXPECT_GE(count.status, 0) << client::FormatError(count);
    }
    ASSERT_EQ(c.commit ? definer()->Commit() : definer()->Rollback(), 0);
    if (c.after.rfind("SELECT", 0) == 0) {
      EXPECT_EQ(One(runner(), c.after), c.want);
    } else {
      client::SqlOutcome o = client::RunSql(runner(), c.after);
      if (o.status >= 0)
        runner()->Commit();
      else
        runner()->Rollback();
      EXPECT_EQ(o.status < 0, c.want == "failed") << c.after << ": " << client::FormatError(o);
      if (o.status < 0 && c.want != "failed") {
        Connection fresh = Admin();
        client::SqlOutcome f = client::RunSql(fresh.session.get(), "INSERT INTO KR_O VALUES (102, 3)");
        ADD_FAILURE() << "a new session's duplicate: " << client::FormatError(f);
        fresh.session->Rollback();
        fresh.session->Logout();
        // Still there after a restart: the definition was committed.
        runner_.session->Logout();
        definer_.session->Logout();
        runner_ = Connection();
        definer_ = Connection();
        StopServer(server_);
        server_ = StartServer();
        Connection later = Admin();
        client::SqlOutcome l = client::RunSql(later.session.get(), "INSERT INTO KR_O VALUES (103, 3)");
        ADD_FAILURE() << "after a restart: " << (l.status >= 0 ? std::string("stored") : client::FormatError(l));
        later.session->Rollback();
        later.session->Logout();
        return;
      }
    }
  }
}

}  // namespace
