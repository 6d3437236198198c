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
#include <map>
#include <random>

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
    std::vector<std::string> setup = {
        "CREATE TABLE SO_T (ID INT NOT NULL, V INT NOT NULL, PRIMARY KEY (ID))"};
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
