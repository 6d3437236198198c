// A scan while another session changes its table: one session reads a
// table a row a fetch (in its own key's order, or through an index), and
// between its fetches the other inserts rows on the page the scan stands
// on, inserts runs that split pages, deletes rows ahead of and behind the
// scan, commits, rolls back or keeps its changes uncommitted. On a small
// bufferpool, so that pages swap out under the scan. The model is the
// committed states the writer made: at read committed as at repeatable
// read a transaction reads the rows committed when it began, so the scan
// returns exactly those (no uncommitted row, none committed or deleted
// after, none twice, in the scan's order), a second read in the same
// transaction the same again, and the reader commits. The session
// attribute takes no serializable level (read uncommitted to repeatable
// read), so none is tried.
#include <map>
#include <optional>
#include <random>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;

constexpr int32_t kScIsolationAttribute = 11, kScReadCommitted = 8, kScRepeatableRead = 9;
// The first rows' keys, spaced so that runs of new rows fit between them.
constexpr int32_t kScFirstRows = 60, kScKeyStep = 100, kScPadLength = 180;
// Index order is the reverse of key order: V falls as the key rises.
constexpr int32_t kScValueTop = 1000000;
// The writer changes the table between the scan's first fetches only, so
// that a scan chasing rows inserted ahead of it ends.
constexpr int32_t kScWritingFetches = 150;

struct ScanCase {
  const char* name;
  int32_t level;
  bool by_index;  // through SC_V's index, else the table's own key
};

// The key -> value rows of one committed (or one session's) state.
using ScRows = std::map<int32_t, int32_t>;

class ScanIsolation : public SystemServer, public testing::WithParamInterface<ScanCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateOnPort(kSmallBufferpool));
    server_ = StartServer();
    ASSERT_GT(server_, 0);
    reader_ = Admin();
    writer_ = Admin();
    ASSERT_EQ(reader_.status, 0) << Output();
    ASSERT_EQ(writer_.status, 0) << Output();
    ASSERT_EQ(reader_.session->SetAttributes({{kScIsolationAttribute, GetParam().level}}), 0);
    ASSERT_EQ(writer_.session->SetAttributes({{kScIsolationAttribute, kScReadCommitted}}), 0);
    ASSERT_EQ(RunCommitted(writer_.session.get(),
                           {"CREATE TABLE SC_T (ID INT NOT NULL, V INT NOT NULL, PAD "
                            "VARCHAR(200), PRIMARY KEY (ID))",
                            "CREATE INDEX SC_V ON SC_T (V)"}),
              "");
  }
  void TearDown() override {
    for (Connection* c : {&reader_, &writer_})
      if (c->session) c->session->Logout();
    if (server_ > 0) StopServer(server_);
    SystemServer::TearDown();
  }

  // A row's padding: letters drawn from the test's generator, so that no
  // compression folds the rows and a page holds few of them.
  std::string Pad() {
    std::string pad(kScPadLength, ' ');
    for (char& c : pad) c = static_cast<char>('a' + rng_() % 26);
    return pad;
  }
  void Insert(int32_t id) {
    const std::string sql = "INSERT INTO SC_T VALUES (" + std::to_string(id) + ", " +
                            std::to_string(kScValueTop - id) + ", '" + Pad() + "')";
    client::SqlOutcome o = client::RunSql(writer_.session.get(), sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
    pending_[id] = kScValueTop - id;
  }
  void Delete(int32_t id) {
    const std::string sql = "DELETE FROM SC_T WHERE ID = " + std::to_string(id);
    client::SqlOutcome o = client::RunSql(writer_.session.get(), sql);
    ASSERT_GE(o.status, 0) << sql << ": " << client::FormatError(o);
    pending_.erase(id);
  }
  // The writer's transaction ended; the committed state the scan lives
  // through changes with a commit.
  void EndWriter(bool commit) {
    if (commit) {
      ASSERT_EQ(writer_.session->Commit(), 0);
      committed_ = pending_;
      ++commits_during_scan_;
    } else {
      ASSERT_EQ(writer_.session->Rollback(), 0);
      pending_ = committed_;
    }
  }
  // A free key in the writer's view at `from` or within `span` after it.
  std::optional<int32_t> FreeKey(int32_t from, int32_t span) {
    for (int32_t tries = 0; tries < 8; ++tries) {
      const int32_t id = from + static_cast<int32_t>(rng_() % span);
      if (id > 0 && !pending_.contains(id)) return id;
    }
    return std::nullopt;
  }
  // One change of the writer's between two fetches of the reader's, near
  // the key the scan last returned (`at`).
  void WriterStep(int32_t at) {
    const uint32_t pick = rng_() % 100;
    if (pick < 35) {  // a row or three on the scan's page, mostly ahead of it
      for (uint32_t n = 1 + rng_() % 3; n > 0; --n) {
        const int32_t from = rng_() % 4 == 0 ? at - 20 : at + 1;
        if (const auto id = FreeKey(from, 20)) {
          ASSERT_NO_FATAL_FAILURE(Insert(*id));
        }
      }
    } else if (pick < 41) {  // a run that splits the page ahead
      const int32_t base = (at / kScKeyStep + 1 + static_cast<int32_t>(rng_() % 3)) * kScKeyStep;
      for (int32_t k = 1; k <= 25; ++k)
        if (!pending_.contains(base + k)) {
          ASSERT_NO_FATAL_FAILURE(Insert(base + k));
        }
    } else if (pick < 65 && !pending_.empty()) {  // a row ahead, at or behind the scan
      auto it = pending_.lower_bound(at - 30 + static_cast<int32_t>(rng_() % 120));
      if (it == pending_.end()) it = pending_.begin();
      ASSERT_NO_FATAL_FAILURE(Delete(it->first));
    } else if (pick < 82) {
      ASSERT_NO_FATAL_FAILURE(EndWriter(true));
    } else if (pick < 87) {
      ASSERT_NO_FATAL_FAILURE(EndWriter(false));
    }
  }

  // One scan of the reader's, a row a fetch, the writer changing the
  // table between fetches; the reader's rows in *got and its commit's
  // status in *commit_status.
  void ScanWhileWriting(std::vector<std::pair<int32_t, int32_t>>* got, int32_t* commit_status) {
    start_ = committed_;
    commits_during_scan_ = 0;
    const std::string query = GetParam().by_index ? "SELECT ID, V, PAD FROM SC_T ORDER BY V"
                                                  : "SELECT ID, V, PAD FROM SC_T";
    client::Statement scan(reader_.session.get());
    ASSERT_EQ(scan.Prepare(query), 0) << query;
    const int32_t one_row = 3 + scan.description().row_words();
    int32_t at = GetParam().by_index ? kScValueTop : 0;
    for (int32_t fetches = 0;; ++fetches) {
      ASSERT_LT(fetches, 5000) << "the scan does not end";
      std::vector<std::vector<client::Value>> rows;
      const int32_t rc = scan.Fetch(one_row, &rows);
      ASSERT_TRUE(rc == 0 || rc == ERR_NO_DATA) << "fetch " << fetches << ": " << rc;
      for (const auto& row : rows) {
        const int32_t id = std::stoi(row[0].ToString()), v = std::stoi(row[1].ToString());
        EXPECT_EQ(row[2].ToString().size(), static_cast<size_t>(kScPadLength)) << id;
        got->emplace_back(id, v);
        at = id;
      }
      if (rc == ERR_NO_DATA) break;
      if (fetches < kScWritingFetches) {
        ASSERT_NO_FATAL_FAILURE(WriterStep(at));
      }
    }
    scan.Close();
    // A second read in the reader's same transaction, after the writer's
    // commits.
    {
      client::SqlOutcome o = client::RunSql(reader_.session.get(), "SELECT ID, V FROM SC_T");
      ASSERT_TRUE(o.status >= 0 || o.status == ERR_NO_DATA) << client::FormatError(o);
      again_.clear();
      for (const auto& row : o.rows)
        again_[std::stoi(row[0].ToString())] = std::stoi(row[1].ToString());
    }
    *commit_status = reader_.session->Commit();
  }

  // The rows of the table in a fresh read.
  ScRows Table() {
    std::string error;
    ScRows rows;
    for (const auto& row : Rows(reader_.session.get(), "SELECT ID, V FROM SC_T", &error))
      rows[std::stoi(row[0])] = std::stoi(row[1]);
    EXPECT_EQ(error, "");
    return rows;
  }

  pid_t server_ = -1;
  Connection reader_, writer_;
  std::mt19937 rng_;
  ScRows committed_, pending_;
  // The committed rows when the scan opened; the writer's commits while
  // it ran; the reader's second read in its transaction.
  ScRows start_;
  int32_t commits_during_scan_ = 0;
  ScRows again_;
};

TEST_P(ScanIsolation, AScanReturnsTheRowsItsLevelDefines) {
  int32_t commits = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_.seed(seed);
    // Each round starts from the rows the last left committed, first the
    // spaced ones.
    if (committed_.empty()) {
      for (int32_t k = 1; k <= kScFirstRows; ++k) ASSERT_NO_FATAL_FAILURE(Insert(k * kScKeyStep));
      ASSERT_NO_FATAL_FAILURE(EndWriter(true));
    }
    std::vector<std::pair<int32_t, int32_t>> got;
    int32_t commit_status = 0;
    ASSERT_NO_FATAL_FAILURE(ScanWhileWriting(&got, &commit_status));
    // The scan's order: the key's rising, or the index's (V rising).
    for (size_t i = 1; i < got.size(); ++i) {
      if (GetParam().by_index)
        ASSERT_LT(got[i - 1].second, got[i].second) << "row " << i << ": not in V's order";
      else
        ASSERT_LT(got[i - 1].first, got[i].first) << "row " << i << ": not in the key's order";
    }
    ScRows seen;
    for (const auto& [id, v] : got) EXPECT_TRUE(seen.emplace(id, v).second) << id << " twice";
    EXPECT_EQ(seen, start_) << commits_during_scan_ << " commits while it ran";
    EXPECT_EQ(again_, start_) << "the second read of the transaction";
    EXPECT_EQ(commit_status, 0);
    commits += commits_during_scan_;
    // The writer ends its transaction; a fresh read finds what it
    // committed, without the changes it rolled back or kept.
    ASSERT_NO_FATAL_FAILURE(EndWriter(rng_() % 2 == 0));
    EXPECT_EQ(Table(), committed_);
    if (HasFailure()) return;
  }
  // The writer committed under the scans.
  EXPECT_GT(commits, 12);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ScanIsolation,
    testing::Values(ScanCase{"ReadCommittedByKey", kScReadCommitted, false},
                    ScanCase{"ReadCommittedByIndex", kScReadCommitted, true},
                    ScanCase{"RepeatableReadByKey", kScRepeatableRead, false},
                    ScanCase{"RepeatableReadByIndex", kScRepeatableRead, true}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
