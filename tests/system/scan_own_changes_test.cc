// A scan while its own transaction changes the table between its fetches:
// one session opens a cursor over a table of short rows (hundreds on a
// page, so the rows ahead of the cursor lie on the page it reads) and,
// between fetches, updates or deletes the row the cursor stands on
// (WHERE CURRENT OF), inserts rows just ahead of it, and updates or deletes
// rows ahead of it by their key, all in the one transaction. As in
// PostgreSQL, a cursor reads the rows as they were when it was opened (the
// changes of the statements before it, none of the later ones): the scan
// returns exactly those, in key order, none twice. A read after the scan in
// the same transaction sees every change, and so does a read after the
// commit. On the small bufferpool of the kill series.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;

constexpr int32_t kSoRows = 600, kSoKeyStep = 10;

enum class SoChange {
  kPositionedUpdate,
  kPositionedDelete,
  kInsertAhead,
  kUpdateAhead,
  kDeleteAhead
};

struct OwnChangeCase {
  const char* name;
  std::vector<SoChange> changes;  // drawn from between fetches
  bool for_update;                // the cursor FOR UPDATE (needed by the positioned ones)
};

using SoRows = std::map<int32_t, int32_t>;

class ScanOwnChanges : public SystemServer, public testing::WithParamInterface<OwnChangeCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort(kSmallBufferpool));
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    c_ = Admin();
    ASSERT_EQ(c_.status, 0) << Output();
    ASSERT_NO_FATAL_FAILURE(Fill());
  }
  // The table made and filled, committed; the model its rows.
  void Fill() {
    std::vector<std::string> setup = {
        "CREATE TABLE SO_T (ID INT NOT NULL, V INT NOT NULL, PRIMARY KEY (ID))"};
    model_.clear();
    for (int32_t k = 1; k <= kSoRows; ++k) {
      setup.push_back("INSERT INTO SO_T VALUES (" + std::to_string(k * kSoKeyStep) + ", " +
                      std::to_string(k) + ")");
      model_[k * kSoKeyStep] = k;
    }
    ASSERT_EQ(RunCommitted(c_.session.get(), setup), "");
  }
  void TearDown() override {
    if (c_.session) c_.session->Logout();
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }
  void Run(const std::string& sql) {
    client::SqlOutcome o = client::RunSql(c_.session.get(), sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
  }
  void Positioned(client::Statement& cursor, const std::string& sql) {
    client::Statement positioned(c_.session.get());
    ASSERT_EQ(positioned.Prepare(sql), 0) << sql;
    ASSERT_EQ(positioned.ExecuteAtCursor(cursor), 0) << sql;
  }
  // The rows the transaction reads now, without ending it.
  SoRows Read() {
    client::SqlOutcome o = client::RunSql(c_.session.get(), "SELECT ID, V FROM SO_T");
    EXPECT_TRUE(o.status >= 0 || o.status == ERR_NO_DATA) << client::FormatError(o);
    SoRows rows;
    for (const auto& row : o.rows)
      rows[std::stoi(row[0].ToString())] = std::stoi(row[1].ToString());
    return rows;
  }
  // One change of the transaction's own at the row the cursor stands on
  // (`at`) or ahead of it; the model follows.
  void Change(client::Statement& cursor, int32_t at) {
    const std::vector<SoChange>& kinds = GetParam().changes;
    const SoChange kind = kinds[rng_() % kinds.size()];
    auto ahead = model_.upper_bound(at + static_cast<int32_t>(rng_() % 60));
    switch (kind) {
      case SoChange::kPositionedUpdate:
        if (!model_.contains(at)) return;
        ASSERT_NO_FATAL_FAILURE(
            Positioned(cursor, "UPDATE SO_T SET V = V + 100000 WHERE CURRENT OF C1"));
        model_[at] += 100000;
        return;
      case SoChange::kPositionedDelete:
        if (!model_.contains(at) || rng_() % 2 == 0) return;
        ASSERT_NO_FATAL_FAILURE(Positioned(cursor, "DELETE FROM SO_T WHERE CURRENT OF C1"));
        model_.erase(at);
        return;
      case SoChange::kInsertAhead:
        for (int32_t n = 1 + static_cast<int32_t>(rng_() % 3); n > 0; --n) {
          const int32_t id = at + 1 + static_cast<int32_t>(rng_() % 40);
          if (model_.contains(id)) continue;
          ASSERT_NO_FATAL_FAILURE(Run("INSERT INTO SO_T VALUES (" + std::to_string(id) + ", -" +
                                      std::to_string(id) + ")"));
          model_[id] = -id;
        }
        return;
      case SoChange::kUpdateAhead:
        if (ahead == model_.end()) return;
        ASSERT_NO_FATAL_FAILURE(
            Run("UPDATE SO_T SET V = V + 7 WHERE ID = " + std::to_string(ahead->first)));
        ahead->second += 7;
        return;
      case SoChange::kDeleteAhead:
        if (ahead == model_.end()) return;
        ASSERT_NO_FATAL_FAILURE(Run("DELETE FROM SO_T WHERE ID = " + std::to_string(ahead->first)));
        model_.erase(ahead);
        return;
    }
  }

  pid_t server_ = -1;
  Connection c_;
  std::mt19937 rng_;
  SoRows model_;
};

TEST_P(ScanOwnChanges, TheCursorReadsTheRowsOfItsOpenAndTheTransactionItsChanges) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_.seed(seed);
    // A change before the cursor opens is in what it reads: a key between
    // the first rows'.
    ASSERT_NO_FATAL_FAILURE(Run("INSERT INTO SO_T VALUES (" + std::to_string(seed) + ", 0)"));
    model_[static_cast<int32_t>(seed)] = 0;
    const SoRows at_open = model_;
    const std::string query =
        std::string("SELECT ID, V FROM SO_T") + (GetParam().for_update ? " FOR UPDATE" : "");
    client::Statement cursor(c_.session.get());
    ASSERT_EQ(cursor.Prepare(query), 0) << query;
    const int32_t one_row = 3 + cursor.description().row_words();
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t fetches = 0;; ++fetches) {
      ASSERT_LE(fetches, static_cast<int32_t>(at_open.size())) << "the scan does not end";
      std::vector<std::vector<client::Value>> rows;
      const int32_t rc = cursor.Fetch(one_row, &rows);
      ASSERT_TRUE(rc == 0 || rc == ERR_NO_DATA) << "fetch " << fetches << ": " << rc;
      for (const auto& row : rows)
        got.emplace_back(std::stoi(row[0].ToString()), std::stoi(row[1].ToString()));
      if (rc == ERR_NO_DATA) break;
      ASSERT_FALSE(got.empty());
      ASSERT_NO_FATAL_FAILURE(Change(cursor, got.back().first));
    }
    cursor.Close();
    for (size_t i = 1; i < got.size(); ++i)
      ASSERT_LT(got[i - 1].first, got[i].first) << "row " << i << ": not in the key's order";
    EXPECT_EQ(SoRows(got.begin(), got.end()), at_open);
    EXPECT_EQ(Read(), model_) << "a read after the scan in its transaction";
    ASSERT_EQ(c_.session->Commit(), 0);
    EXPECT_EQ(Read(), model_) << "a read after the commit";
    ASSERT_EQ(c_.session->Commit(), 0);
    if (HasFailure()) return;
  }
}

// Scans of one table that run side by side in one session, where the rows
// one hands out must never be another's: two cursors fetched in turn, a
// cursor closed half-way and opened again, a statement that fails (its
// changes rolled back) between fetches, another session committing
// changes of the rows ahead, and scans nested in one statement (a
// self-join, a correlated subquery). Each cursor returns the rows of its
// open, in key order; the nested statements the counts the model gives.
class ScanSideBySide : public ScanOwnChanges {
 protected:
  using Cursor = std::unique_ptr<client::Statement>;
  Cursor Open(const std::string& sql = "SELECT ID, V FROM SO_T") {
    auto cursor = std::make_unique<client::Statement>(c_.session.get());
    EXPECT_EQ(cursor->Prepare(sql), 0) << sql;
    return cursor;
  }
  // One row of `cursor` into *got; false at its end.
  bool Next(client::Statement& cursor, std::vector<std::pair<int32_t, int32_t>>* got) {
    std::vector<std::vector<client::Value>> rows;
    const int32_t rc = cursor.Fetch(3 + cursor.description().row_words(), &rows);
    EXPECT_TRUE(rc == 0 || rc == ERR_NO_DATA) << rc;
    for (const auto& row : rows)
      got->emplace_back(std::stoi(row[0].ToString()), std::stoi(row[1].ToString()));
    return rc == 0 && !rows.empty();
  }
  static void ExpectRows(const std::vector<std::pair<int32_t, int32_t>>& got, const SoRows& want,
                         const std::string& what) {
    for (size_t i = 1; i < got.size(); ++i)
      ASSERT_LT(got[i - 1].first, got[i].first) << what << " row " << i << ": out of order";
    EXPECT_EQ(SoRows(got.begin(), got.end()), want) << what;
  }
  int64_t Number(const std::string& sql) {
    client::SqlOutcome o = client::RunSql(c_.session.get(), sql);
    EXPECT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
    return o.rows.empty() ? -1 : std::stoll(o.rows[0][0].ToString());
  }
};

TEST_F(ScanSideBySide, TwoCursorsFetchedInTurnReadEachTheRowsOfItsOpen) {
  const SoRows first_open = model_;
  Cursor a = Open();
  std::vector<std::pair<int32_t, int32_t>> got_a, got_b;
  ASSERT_TRUE(Next(*a, &got_a));
  // A row inserted ahead of both, after the first opened: the second reads
  // it, the first does not.
  ASSERT_NO_FATAL_FAILURE(Run("INSERT INTO SO_T VALUES (3005, -1)"));
  model_[3005] = -1;
  const SoRows second_open = model_;
  Cursor b = Open();
  bool more_a = true, more_b = true;
  for (int32_t turn = 0; more_a || more_b; ++turn) {
    ASSERT_LT(turn, 2000);
    // Unequal strides, so that the cursors stand on different leaves.
    if (more_a) more_a = Next(*a, &got_a);
    for (int i = 0; i < 3 && more_b; ++i) more_b = Next(*b, &got_b);
  }
  ExpectRows(got_a, first_open, "the first cursor");
  ExpectRows(got_b, second_open, "the second cursor");
  ASSERT_EQ(c_.session->Commit(), 0);
}

TEST_F(ScanSideBySide, ACursorClosedHalfWayAndOpenedAgainReadsFromItsStart) {
  std::vector<std::pair<int32_t, int32_t>> got;
  {
    Cursor a = Open();
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(Next(*a, &got));
    a->Close();
  }
  // Changes behind, at and ahead of where it stopped.
  ASSERT_NO_FATAL_FAILURE(Run("UPDATE SO_T SET V = V + 1 WHERE ID IN (2500, 2510, 2520, 10)"));
  for (int32_t id : {2500, 2510, 2520, 10}) model_[id] += 1;
  ASSERT_NO_FATAL_FAILURE(Run("DELETE FROM SO_T WHERE ID = 2530"));
  model_.erase(2530);
  got.clear();
  Cursor a = Open();
  while (Next(*a, &got)) {
  }
  ExpectRows(got, model_, "the cursor opened again");
  ASSERT_EQ(c_.session->Commit(), 0);
}

TEST_F(ScanSideBySide, AStatementThatFailsBetweenFetchesLeavesTheScanItsRows) {
  const SoRows at_open = model_;
  Cursor a = Open();
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Next(*a, &got));
  // Rows ahead inserted, then a duplicate key: the statement fails and
  // takes its inserts back, so the transaction's changes end where they
  // ended when the cursor took its rows.
  const int32_t at = got.back().first;
  const std::string failing = "INSERT INTO SO_T SELECT CASE WHEN ID < " + std::to_string(at + 80) +
                              " THEN ID + 5 ELSE ID END, V FROM SO_T WHERE ID > " +
                              std::to_string(at) + " AND ID < " + std::to_string(at + 200);
  client::SqlOutcome o = client::RunSql(c_.session.get(), failing);
  ASSERT_LT(o.status, 0) << failing << " did not fail";
  while (Next(*a, &got)) {
  }
  ExpectRows(got, at_open, "the cursor");
  EXPECT_EQ(Read(), model_) << "the failed statement left a row";
  ASSERT_EQ(c_.session->Commit(), 0);
}

TEST_F(ScanSideBySide, AnotherSessionsCommitsAheadOfTheScanAreNotRead) {
  Connection other = Admin();
  ASSERT_EQ(other.status, 0);
  // The reader's transaction begins with its first read.
  ASSERT_EQ(Number("SELECT COUNT(*) FROM SO_T"), static_cast<int64_t>(model_.size()));
  const SoRows at_begin = model_;
  Cursor a = Open();
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int32_t fetches = 0; Next(*a, &got); ++fetches) {
    if (fetches % 7 != 3 || fetches > 500) continue;
    // On the leaf the cursor reads from: the next rows changed, one gone,
    // one new, committed.
    const int32_t at = got.back().first;
    const std::string a1 = std::to_string(at + 10), a2 = std::to_string(at + 20),
                      a3 = std::to_string(at + 3);
    for (const std::string& sql :
         {"UPDATE SO_T SET V = V + 1000 WHERE ID = " + a1, "DELETE FROM SO_T WHERE ID = " + a2,
          "INSERT INTO SO_T VALUES (" + a3 + ", 7)"}) {
      client::SqlOutcome w = client::RunSql(other.session.get(), sql);
      ASSERT_GE(w.status, 0) << sql << ": " << client::FormatError(w);
    }
    ASSERT_EQ(other.session->Commit(), 0);
  }
  ExpectRows(got, at_begin, "the scan at read committed");
  ASSERT_EQ(c_.session->Commit(), 0);
  other.session->Logout();
}

TEST_F(ScanSideBySide, ScansNestedInOneStatementCountAsTheModel) {
  // Own uncommitted changes, so that every scan merges the write set.
  ASSERT_NO_FATAL_FAILURE(Run("INSERT INTO SO_T VALUES (15, 2)"));
  model_[15] = 2;
  ASSERT_NO_FATAL_FAILURE(Run("DELETE FROM SO_T WHERE ID = 40"));
  model_.erase(40);
  int64_t pairs = 0, ranks = 0, rank = 0;
  for (const auto& [id, v] : model_) {
    for (const auto& [id2, v2] : model_) pairs += v == v2 ? 1 : 0;
    ranks += ++rank;
  }
  EXPECT_EQ(Number("SELECT COUNT(*) FROM SO_T A, SO_T B WHERE A.V = B.V"), pairs);
  EXPECT_EQ(Number("SELECT SUM((SELECT COUNT(*) FROM SO_T B WHERE B.ID <= A.ID)) FROM SO_T A"),
            ranks);
  ASSERT_EQ(c_.session->Commit(), 0);
}

// A definition of another session between two fetches of a scan that
// takes a leaf's rows under one get: the table dropped, a column added, a
// column's type changed. The definition either waits for the scanning
// transaction or is refused; the scan hands out the rows of its open, or
// ends with an error, never a row the table did not hold nor one read in
// the wrong form; the server goes on serving, and after the scan's commit
// the table holds the rows under the new definition.
TEST_F(ScanSideBySide, AnotherSessionsDefinitionBetweenFetches) {
  struct Case {
    const char* definition;
    const char* after;  // the rows read afterwards (nullptr: the table is gone)
  };
  const Case kCases[] = {
      {"DROP TABLE SO_T", nullptr},
      {"ALTER TABLE SO_T ADD W INTEGER DEFAULT 5", "SELECT ID, V + W - 5 FROM SO_T"},
      {"ALTER TABLE SO_T ALTER COLUMN V DECIMAL(12)", "SELECT ID, CAST(V AS INTEGER) FROM SO_T"},
  };
  Connection other = Admin();
  ASSERT_EQ(other.status, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.definition);
    const SoRows at_open = model_;
    Cursor a = Open();
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(Next(*a, &got));
    // The definition runs beside the scan; when it waits for the scan's
    // transaction, the scan goes on and its commit lets it through.
    std::atomic<bool> done{false};
    int32_t defined = 1;
    std::thread definer([&] {
      defined = Define(other.session.get(), c.definition);
      done = true;
    });
    for (int i = 0; i < 200 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int32_t rc = 0;
    for (int32_t fetches = 0; rc == 0; ++fetches) {
      ASSERT_LE(fetches, static_cast<int32_t>(at_open.size())) << "the scan does not end";
      std::vector<std::vector<client::Value>> rows;
      rc = a->Fetch(3 + a->description().row_words(), &rows);
      for (const auto& row : rows)
        got.emplace_back(std::stoi(row[0].ToString()), std::stoi(row[1].ToString()));
    }
    a->Close();
    c_.session->Commit();
    definer.join();
    for (size_t i = 1; i < got.size(); ++i)
      ASSERT_LT(got[i - 1].first, got[i].first) << "row " << i << ": out of order";
    for (const auto& [id, v] : got) {
      ASSERT_TRUE(at_open.contains(id)) << "a row the table never held: " << id;
      ASSERT_EQ(v, at_open.at(id)) << "row " << id;
    }
    if (rc == ERR_NO_DATA)
      EXPECT_EQ(got.size(), at_open.size()) << "rows lost";
    else
      EXPECT_LT(rc, 0) << "the scan ended with " << rc;
    // The server serves both sessions on.
    ASSERT_GT(Number("SELECT COUNT(*) FROM SYSTEM.TABLES"), 0);
    if (defined < 0) {  // refused: the table stands as it was
      EXPECT_EQ(Read(), model_);
    } else if (c.after == nullptr) {
      client::SqlOutcome o = client::RunSql(c_.session.get(), "SELECT ID FROM SO_T");
      EXPECT_LT(o.status, 0) << "the dropped table is read";
    } else {
      client::SqlOutcome o = client::RunSql(c_.session.get(), c.after);
      ASSERT_GE(o.status, 0) << client::FormatError(o);
      SoRows after;
      for (const auto& row : o.rows)
        after[std::stoi(row[0].ToString())] = std::stoi(row[1].ToString());
      EXPECT_EQ(after, model_) << c.after;
    }
    c_.session->Commit();
    // The next case scans the table as set up, anew.
    Define(c_.session.get(), "DROP TABLE SO_T");
    ASSERT_NO_FATAL_FAILURE(Fill());
    if (HasFailure()) return;
  }
  other.session->Logout();
}

// A routine's cursor over a table while the routine itself inserts,
// updates and deletes rows ahead of it on the leaf the cursor reads, and
// logs every row it fetches. The counts and sums are PostgreSQL 15's for
// the same procedure in PL/pgSQL (a cursor reads the rows of its open):
// the log's COUNT(*), SUM(ID), SUM(V), SUM(N * V) (the fetch order), the
// table's COUNT(*), SUM(ID), SUM(V). An UPDATE or DELETE that finds no row
// raises NOT FOUND too, so the loop's flag is cleared before each FETCH.
TEST_F(ScanSideBySide, ARoutinesCursorOverRowsItChangesAheadReadsAsPostgreSQL) {
  ASSERT_EQ(c_.session->Commit(), 0);
  ASSERT_EQ(Define(c_.session.get(), "CREATE TABLE SO_LOG (N INT, ID INT, V INT)"), 0);
  ASSERT_EQ(Define(c_.session.get(),
                   "CREATE MODULE SYSADM.SO_M DECLARE PROCEDURE SO_WALK () MODIFIES SQL DATA "
                   "BEGIN DECLARE i INT; DECLARE x INT; DECLARE n INT DEFAULT 0; "
                   "DECLARE done INT DEFAULT 0; "
                   "DECLARE c CURSOR FOR SELECT ID, V FROM SO_T ORDER BY ID; "
                   "DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
                   "OPEN c; FETCH c INTO i, x; "
                   "WHILE done = 0 DO SET n = n + 1; INSERT INTO SO_LOG VALUES (n, i, x); "
                   "IF MOD(i, 30) = 0 THEN INSERT INTO SO_T VALUES (i + 5, -i); END IF; "
                   "IF MOD(i, 70) = 0 THEN UPDATE SO_T SET V = V + 1000 WHERE ID = i + 20; "
                   "END IF; "
                   "IF MOD(i, 110) = 0 THEN DELETE FROM SO_T WHERE ID = i + 30; END IF; "
                   "SET done = 0; FETCH c INTO i, x; END WHILE; CLOSE c; END; END MODULE"),
            0);
  // Twice: in the transaction of the call, and read again after its commit.
  ASSERT_NO_FATAL_FAILURE(Run("CALL SO_WALK()"));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "before the commit" : "after the commit");
    EXPECT_EQ(Number("SELECT COUNT(*) FROM SO_LOG"), 600);
    EXPECT_EQ(Number("SELECT SUM(ID) FROM SO_LOG"), 1803000);
    EXPECT_EQ(Number("SELECT SUM(V) FROM SO_LOG"), 180300);
    EXPECT_EQ(Number("SELECT SUM(N * V) FROM SO_LOG"), 72180100);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM SO_T"), 746);
    EXPECT_EQ(Number("SELECT SUM(ID) FROM SO_T"), 2242030);
    EXPECT_EQ(Number("SELECT SUM(V) FROM SO_T"), -362197);
    ASSERT_EQ(c_.session->Commit(), 0);
  }
}

// A cancel that comes while a long statement's scans hand out rows out of
// leaf copies (the table joined three times, each scan continued forward
// through the write set of the session's own uncommitted changes): the
// statement ends with the cancel's code, as one met at a kernel request,
// and leaves no cursor, copy or lock behind, twice in a row. The same
// session then reads its rows and counts a self-join as the model does;
// another session updates rows on every leaf and commits without waiting;
// after the first session's commit it reads the update, and the other
// session adds a column.
TEST_F(ScanSideBySide, ACancelWhileRowsComeOutOfCopiesLeavesNothingBehind) {
  const SoRows committed = model_;
  ASSERT_NO_FATAL_FAILURE(Run("INSERT INTO SO_T VALUES (15, 2)"));
  model_[15] = 2;
  ASSERT_NO_FATAL_FAILURE(Run("DELETE FROM SO_T WHERE ID = 40"));
  model_.erase(40);
  auto pairs = [](const SoRows& rows) {
    std::map<int32_t, int64_t> per_value;
    for (const auto& [id, v] : rows) ++per_value[v];
    int64_t n = 0;
    for (const auto& [v, count] : per_value) n += count * count;
    return n;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    client::SqlOutcome long_run;
    std::atomic<bool> done{false};
    std::thread runner([&] {
      long_run = client::RunSql(
          c_.session.get(), "SELECT COUNT(*) FROM SO_T A, SO_T B, SO_T C WHERE A.V + B.V <> C.V");
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Again when one came before the statement started.
    for (int cancels = 0; cancels < 20 && !done; ++cancels) {
      EXPECT_EQ(c_.transport->Cancel(), 0);
      for (int i = 0; i < 100 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    runner.join();
    EXPECT_EQ(long_run.status, -16229) << client::FormatError(long_run);
    // A cancel that ends the transaction takes its changes back with it.
    const SoRows now = Read();
    if (now == committed) model_ = committed;
    EXPECT_EQ(now, model_);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM SO_T A, SO_T B WHERE A.V = B.V"), pairs(model_));
  }
  Connection other = Admin();
  ASSERT_EQ(other.status, 0);
  client::SqlOutcome o =
      client::RunSql(other.session.get(), "UPDATE SO_T SET V = V + 1 WHERE ID > 100");
  ASSERT_GE(o.status, 0) << client::FormatError(o);
  ASSERT_EQ(other.session->Commit(), 0);
  ASSERT_EQ(c_.session->Commit(), 0);
  for (auto& [id, v] : model_) v += id > 100 ? 1 : 0;
  EXPECT_EQ(Read(), model_);
  ASSERT_EQ(Define(other.session.get(), "ALTER TABLE SO_T ADD W INTEGER DEFAULT 5"), 0);
  ASSERT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Read(), model_);
  EXPECT_EQ(Number("SELECT SUM(W) FROM SO_T"), 5 * static_cast<int64_t>(model_.size()));
  ASSERT_EQ(c_.session->Commit(), 0);
  other.session->Logout();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ScanOwnChanges,
    testing::Values(
        OwnChangeCase{"PositionedUpdate", {SoChange::kPositionedUpdate}, true},
        OwnChangeCase{"PositionedDelete", {SoChange::kPositionedDelete}, true},
        OwnChangeCase{"InsertAhead", {SoChange::kInsertAhead}, false},
        OwnChangeCase{
            "UpdateAndDeleteAhead", {SoChange::kUpdateAhead, SoChange::kDeleteAhead}, false},
        OwnChangeCase{"AllAtACursorForUpdate",
                      {SoChange::kPositionedUpdate, SoChange::kPositionedDelete,
                       SoChange::kInsertAhead, SoChange::kUpdateAhead, SoChange::kDeleteAhead},
                      true}),
    [](const testing::TestParamInfo<OwnChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
