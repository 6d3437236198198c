// Soak: many clients at once for a while, over TCP/IP and the local
// channel, each mixing point reads, range scans, inserts, updates,
// deletes, transactions of several changes committed or rolled back,
// procedure calls and definitions of tables of its own, on one shared
// table. Each client owns a range of its keys and keeps a model of them:
// every read it makes is checked against the model, and at the end the
// table holds exactly the rows of all models together. The only
// refusals allowed are a lost write conflict and the privilege errors a
// user without UPDATE or DELETE gets on purpose. The server's word
// storage and resident memory at the end stay within a bound of their
// level after the warm-up, and the server stops cleanly.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "diag/tests/console_request.h"
#include "server/database_entry.h"
#include "tests/system/system_server.h"

namespace soak {

using namespace system_test;

constexpr char kOwner[] = "SOAK_OWNER";    // owns the table and the procedure
constexpr char kReader[] = "SOAK_READER";  // may read and insert, not change
constexpr char kPassword[] = "soaksecret";
constexpr int32_t kKeysPerClient = 1000;
constexpr int32_t kLostConflict = -10001, kNoPrivilege = -12270;

// HB_SOAK_CLIENTS clients (64) for HB_SOAK_SECONDS seconds (60),
// HB_SOAK_SEED.
int32_t Setting(const char* name, int32_t fallback) {
  const std::string text = Env(name);
  return text.empty() ? fallback : std::atoi(text.c_str());
}

// The code a failed statement gives: its first condition's, or its status.
int32_t CodeOf(const client::SqlOutcome& o) {
  return o.conditions.empty() ? o.status : o.conditions[0].native_error;
}

// What the server's process holds in memory now: its resident set, and
// the word storage in use as the console's report gives it.
struct MemoryLevel {
  int64_t resident_kb = -1, storage_kb = -1;
};

int64_t ResidentKb(pid_t pid) {
  std::istringstream status(harbound_test::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

int64_t StorageKb(client::Session& admin) {
  const std::string report = ConsoleOutput(admin, "REPORT PSQLPOOL");
  const std::string label = "SQL pool memory used      (KB):";
  const size_t at = report.find(label);
  return at == std::string::npos ? -1 : std::atoll(report.c_str() + at + label.size());
}

// What every client counts, summed at the end.
struct Figures {
  std::atomic<int64_t> statements{0}, commits{0}, rollbacks{0}, conflicts{0}, refused{0}, calls{0},
      definitions{0}, checks{0};
};

// One client: its session, its keys and their model (key -> value, text).
class SoakClient {
 public:
  SoakClient(int32_t number, bool reader, uint32_t seed, Figures* figures)
      : number_(number),
        reader_(reader),
        random_(seed),
        figures_(figures),
        table_(reader ? std::string(kOwner) + ".SOAK_T" : "SOAK_T") {}

  // Runs until `stop`; false after the first fault (described in error()).
  bool Run(client::Session* s, const std::atomic<bool>& stop) {
    s_ = s;
    while (!stop.load() && error_.empty()) {
      const int32_t pick = Uniform(0, 99);
      if (pick < 25)
        PointRead();
      else if (pick < 35)
        RangeScan();
      else if (pick < 55)
        Insert();
      else if (pick < 67)
        Change(false);
      else if (pick < 75)
        Change(true);
      else if (pick < 85)
        Transaction();
      else if (pick < 92)
        Call();
      else if (pick < 96)
        PrivateTable();
      else
        PointRead();
    }
    return error_.empty();
  }

  const std::string& error() const { return error_; }
  const std::map<int32_t, std::pair<int32_t, std::string>>& model() const { return model_; }

 private:
  using Model = std::map<int32_t, std::pair<int32_t, std::string>>;

  int32_t Uniform(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random_);
  }
  int32_t Key() { return number_ * kKeysPerClient + Uniform(0, kKeysPerClient - 1); }
  // A key of the model, or -1 when it holds none.
  int32_t KnownKey() {
    if (model_.empty()) return -1;
    auto at = model_.lower_bound(Key());
    return at == model_.end() ? model_.begin()->first : at->first;
  }
  std::string Text() {
    return "c" + std::to_string(number_) + "v" + std::to_string(Uniform(0, 99999));
  }

  void Fail(const std::string& what) {
    if (!error_.empty()) return;
    error_ = "client " + std::to_string(number_) + ": " + what + "\nits last statements:";
    for (const std::string& line : recent_) error_ += "\n  " + line;
  }
  void Note(const std::string& line) {
    recent_.push_back(line);
    if (recent_.size() > 40) recent_.erase(recent_.begin());
  }

  // Runs `sql` in the open transaction: true when it ran; a lost conflict
  // rolls the transaction back (counted), any other refusal is a fault
  // unless it is `allowed`.
  bool Statement(const std::string& sql, client::SqlOutcome* out = nullptr, int32_t allowed = 0) {
    ++figures_->statements;
    client::SqlOutcome o = client::RunSql(s_, sql);
    Note(sql + " -> " + std::to_string(o.status < 0 ? CodeOf(o) : o.status));
    if (o.status < 0 && o.status != ERR_NO_DATA) {
      const int32_t code = CodeOf(o);
      s_->Rollback();
      ++figures_->rollbacks;
      if (code == kLostConflict)
        ++figures_->conflicts;
      else if (allowed != 0 && code == allowed)
        ++figures_->refused;
      else
        Fail(sql + ": " + client::FormatError(o));
      return false;
    }
    if (out != nullptr) *out = std::move(o);
    return true;
  }
  // Commits: true when the transaction stands (its changes go into the
  // model); a lost conflict leaves the model as it was.
  bool Commit() {
    const int32_t rc = s_->Commit();
    Note("commit -> " + std::to_string(rc));
    if (rc == 0) {
      ++figures_->commits;
      return true;
    }
    if (rc == kLostConflict)
      ++figures_->conflicts;
    else
      Fail("commit " + std::to_string(rc));
    return false;
  }

  void PointRead() {
    const int32_t k = Uniform(0, 1) == 0 ? Key() : KnownKey();
    if (k < 0) return;
    client::SqlOutcome o;
    if (!Statement("SELECT V, S FROM " + table_ + " WHERE K = " + std::to_string(k), &o)) return;
    s_->Commit();
    ++figures_->checks;
    const auto at = model_.find(k);
    std::string got, want;
    for (const auto& row : o.rows) got += row[0].ToString() + "/" + row[1].ToString() + " ";
    if (at != model_.end()) want = std::to_string(at->second.first) + "/" + at->second.second + " ";
    if (got != want)
      Fail("key " + std::to_string(k) + " reads '" + got + "', the model '" + want + "'");
  }

  void RangeScan() {
    const int32_t low = Key(),
                  high = std::min(low + Uniform(0, 200), (number_ + 1) * kKeysPerClient - 1);
    client::SqlOutcome o;
    if (!Statement("SELECT K, V FROM " + table_ + " WHERE K BETWEEN " + std::to_string(low) +
                       " AND " + std::to_string(high) + " ORDER BY K",
                   &o))
      return;
    s_->Commit();
    ++figures_->checks;
    std::string got, want;
    for (const auto& row : o.rows) got += row[0].ToString() + "=" + row[1].ToString() + " ";
    for (auto at = model_.lower_bound(low); at != model_.end() && at->first <= high; ++at)
      want += std::to_string(at->first) + "=" + std::to_string(at->second.first) + " ";
    if (got != want)
      Fail("keys " + std::to_string(low) + "-" + std::to_string(high) + " read '" + got +
           "', the model '" + want + "'");
  }

  // The changes of one transaction, applied to `pending` (a copy of the
  // model) as they run; false when the transaction was refused.
  bool InsertIn(Model* pending) {
    int32_t k = Key();
    for (int32_t tries = 0; pending->count(k) != 0 && tries < 8; ++tries) k = Key();
    if (pending->count(k) != 0) return true;
    const int32_t v = Uniform(-1000, 1000);
    const std::string text = Text();
    if (!Statement("INSERT INTO " + table_ + " VALUES (" + std::to_string(k) + ", " +
                   std::to_string(v) + ", '" + text + "')"))
      return false;
    (*pending)[k] = {v, text};
    return true;
  }
  // An UPDATE or DELETE of a key of the model (or, at times, of a key not
  // there, which changes nothing). A reader is refused both.
  bool ChangeIn(Model* pending, bool remove) {
    const int32_t k = Uniform(0, 3) == 0 ? Key() : KnownKey();
    if (k < 0) return true;
    const int32_t d = Uniform(1, 50);
    const std::string text = Text();
    const std::string sql = remove ? "DELETE FROM " + table_ + " WHERE K = " + std::to_string(k)
                                   : "UPDATE " + table_ + " SET V = V + " + std::to_string(d) +
                                         ", S = '" + text + "' WHERE K = " + std::to_string(k);
    if (!Statement(sql, nullptr, reader_ ? kNoPrivilege : 0)) return false;
    if (reader_) {
      Fail(sql + ": a user without the privilege changed a row");
      return false;
    }
    const auto at = pending->find(k);
    if (at == pending->end()) return true;
    if (remove)
      pending->erase(at);
    else
      at->second = {at->second.first + d, text};
    return true;
  }

  void Insert() {
    Model pending = model_;
    if (InsertIn(&pending) && Commit()) model_ = std::move(pending);
  }
  void Change(bool remove) {
    Model pending = model_;
    if (ChangeIn(&pending, remove) && Commit()) model_ = std::move(pending);
  }
  // Two to five changes, then a commit, or (one in four) a rollback that
  // leaves the model as it was.
  void Transaction() {
    Model pending = model_;
    const int32_t n = Uniform(2, 5);
    for (int32_t i = 0; i < n; ++i) {
      const bool ran = reader_ || Uniform(0, 1) == 0 ? InsertIn(&pending)
                                                     : ChangeIn(&pending, Uniform(0, 2) == 0);
      if (!ran) return;
    }
    if (Uniform(0, 3) == 0) {
      Note("rollback");
      s_->Rollback();
      ++figures_->rollbacks;
      return;
    }
    if (Commit()) model_ = std::move(pending);
  }
  // The owner's procedure adds to a row's value; a reader reads instead.
  void Call() {
    const int32_t k = KnownKey();
    if (reader_ || k < 0) return PointRead();
    const int32_t d = Uniform(1, 9);
    if (!Statement("CALL SOAK_BUMP(" + std::to_string(k) + ", " + std::to_string(d) + ")")) return;
    ++figures_->calls;
    if (Commit()) model_[k].first += d;
  }
  // A table of the client's own: made, filled, counted and dropped.
  void PrivateTable() {
    const std::string name = "P" + std::to_string(number_) + "_" + std::to_string(++tables_);
    client::SqlOutcome o;
    const bool ran =
        Statement("CREATE TABLE " + name + " (A INT NOT NULL, B VARCHAR(8), PRIMARY KEY (A))") &&
        Commit() && Statement("INSERT INTO " + name + " VALUES (1, 'one')") &&
        Statement("INSERT INTO " + name + " VALUES (2, 'two')") && Commit() &&
        Statement("SELECT COUNT(*) FROM " + name, &o) && Commit();
    if (ran && (o.rows.size() != 1 || o.rows[0][0].ToString() != "2"))
      Fail(name + " counts " + (o.rows.empty() ? "nothing" : o.rows[0][0].ToString()));
    if (ran) ++figures_->definitions;
    // Dropped whatever happened above (a table made and then refused
    // its rows stays otherwise); one that was never made answers -12200.
    if (Statement("DROP TABLE " + name, nullptr, -12200)) Commit();
  }

  const int32_t number_;
  const bool reader_;
  std::mt19937 random_;
  Figures* figures_;
  const std::string table_;
  client::Session* s_ = nullptr;
  Model model_;
  int32_t tables_ = 0;
  std::string error_;
  std::vector<std::string> recent_;
};

class Soak : public SystemServer {
 protected:
  void TearDown() override {
    if (server_ > 0 && admin_.session) admin_.session->Logout();
    SystemServer::TearDown();
  }

  pid_t server_ = -1;
  Connection admin_;
};

TEST_F(Soak, ManyClientsKeepTheirRowsAndTheServerItsMemory) {
  const int32_t clients = std::clamp(Setting("HB_SOAK_CLIENTS", 64), 2, 200);
  const int32_t seconds = std::clamp(Setting("HB_SOAK_SECONDS", 60), 5, 3600);
  const uint32_t seed = static_cast<uint32_t>(Setting("HB_SOAK_SEED", 6217));
  ASSERT_NO_FATAL_FAILURE(
      CreateOnPort("SharedMemoryId=dword:" + std::to_string(harbound_test::FreshSharedMemoryId()) +
                   "\nUsers=dword:" + std::to_string(clients + 16) + "\n"));
  server_ = StartServer();
  ASSERT_GT(server_, 0);
  admin_ = Admin();
  ASSERT_EQ(admin_.status, 0) << Output();
  for (const char* ident : {kOwner, kReader})
    ASSERT_EQ(RunCommitted(admin_.session.get(),
                           {std::string("CREATE IDENT ") + ident + " AS USER IDENTIFIED '" +
                                kPassword + "' WITH SCHEMA",
                            std::string("GRANT TABLE ON DATABANK USERDB TO ") + ident}),
              "");
  {
    Connection owner = Connect(port_, kOwner, kPassword);
    ASSERT_EQ(owner.status, 0);
    ASSERT_EQ(RunCommitted(owner.session.get(),
                           {"CREATE TABLE SOAK_T (K INT NOT NULL, V INT, S VARCHAR(20), "
                            "PRIMARY KEY (K))",
                            "CREATE INDEX SOAK_V ON SOAK_T (V)",
                            std::string("GRANT SELECT, INSERT ON SOAK_T TO ") + kReader}),
              "");
    client::Statement define(owner.session.get());
    client::PrepareOptions routine;
    routine.kind = 3;
    ASSERT_EQ(define.Prepare(
                  "CREATE PROCEDURE SOAK_BUMP (IN p_key INT, IN p_delta INT) MODIFIES SQL DATA "
                  "BEGIN UPDATE SOAK_T SET V = V + p_delta WHERE K = p_key; END",
                  routine),
              0);
    ASSERT_EQ(owner.session->Commit(), 0);
    owner.session->Logout();
  }
  const int32_t local_id = ReadSharedMemoryId(kDb);

  // One client in four over the local channel, one in eight as the reader.
  Figures figures;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> logged_in{0};
  std::vector<std::unique_ptr<SoakClient>> soak;
  std::vector<std::string> faults(clients);
  std::vector<std::thread> threads;
  // Every client is made before any thread starts: a thread reads its
  // client from the vector, which a later push_back would move.
  for (int32_t c = 0; c < clients; ++c)
    soak.push_back(std::make_unique<SoakClient>(c, c % 8 == 7, seed * 1000 + c, &figures));
  for (int32_t c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const char* ident = c % 8 == 7 ? kReader : kOwner;
      Connection connection = c % 4 == 1 ? OpenLocal(local_id, kDb, ident, kPassword)
                                         : Connect(port_, ident, kPassword);
      if (connection.status != 0) {
        faults[c] = "client " + std::to_string(c) + ": login " + std::to_string(connection.status);
        return;
      }
      ++logged_in;
      if (!soak[c]->Run(connection.session.get(), stop)) faults[c] = soak[c]->error();
      connection.session->Logout();
    });
  }

  // The level after the warm-up (a fifth of the time), and at the end
  // with every client still at work.
  const auto start = Clock::now();
  auto wait_until = [&](Clock::time_point t) {
    while (Clock::now() < t && std::all_of(faults.begin(), faults.end(),
                                           [](const std::string& f) { return f.empty(); }))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  wait_until(start + std::chrono::seconds(seconds) / 5);
  const MemoryLevel warm{ResidentKb(server_), StorageKb(*admin_.session)};
  wait_until(start + std::chrono::seconds(seconds));
  const MemoryLevel end{ResidentKb(server_), StorageKb(*admin_.session)};
  stop = true;
  for (std::thread& t : threads) t.join();
  const MemoryLevel after{ResidentKb(server_), StorageKb(*admin_.session)};

  for (const std::string& f : faults) EXPECT_EQ(f, "");
  EXPECT_EQ(logged_in.load(), clients);

  // The table holds every model's rows, and nothing else.
  std::map<int32_t, std::pair<int32_t, std::string>> all;
  for (const auto& c : soak) all.insert(c->model().begin(), c->model().end());
  Connection owner = Connect(port_, kOwner, kPassword);
  ASSERT_EQ(owner.status, 0);
  std::string error;
  const auto rows = Rows(owner.session.get(), "SELECT K, V, S FROM SOAK_T ORDER BY K", &error);
  ASSERT_EQ(error, "");
  size_t matching = 0;
  auto want = all.begin();
  for (const auto& row : rows) {
    if (want == all.end() || row[0] != std::to_string(want->first)) {
      ADD_FAILURE() << "row " << row[0] << " is no model's (or a model's row before it is lost)";
      break;
    }
    EXPECT_EQ(row[1] + "/" + row[2], std::to_string(want->second.first) + "/" + want->second.second)
        << "key " << row[0];
    ++matching;
    ++want;
  }
  EXPECT_EQ(rows.size(), all.size());
  // The index answers as the table does.
  const auto by_value =
      Rows(owner.session.get(), "SELECT COUNT(*) FROM SOAK_T WHERE V BETWEEN -100000 AND 100000",
           &error);
  owner.session->Logout();
  EXPECT_EQ(by_value, (std::vector<std::vector<std::string>>{{std::to_string(all.size())}}));

  std::printf(
      "[ figures  ] soak: %d clients, %d s, %lld statements, %lld commits, %lld rollbacks, %lld "
      "conflicts, %lld privilege refusals, %lld calls, %lld private tables, %lld reads checked, "
      "%zu rows; resident KB %lld/%lld/%lld, word storage KB %lld/%lld/%lld (warm/end/after)\n",
      clients, seconds, static_cast<long long>(figures.statements.load()),
      static_cast<long long>(figures.commits.load()),
      static_cast<long long>(figures.rollbacks.load()),
      static_cast<long long>(figures.conflicts.load()),
      static_cast<long long>(figures.refused.load()), static_cast<long long>(figures.calls.load()),
      static_cast<long long>(figures.definitions.load()),
      static_cast<long long>(figures.checks.load()), all.size(),
      static_cast<long long>(warm.resident_kb), static_cast<long long>(end.resident_kb),
      static_cast<long long>(after.resident_kb), static_cast<long long>(warm.storage_kb),
      static_cast<long long>(end.storage_kb), static_cast<long long>(after.storage_kb));
  EXPECT_GT(figures.commits.load(), clients);
  EXPECT_GT(figures.refused.load(), 0) << "the readers were never refused a change";

  // Memory: the word storage in use at the end within a quarter (and 1 MB)
  // of its level after the warm-up, and no higher once the clients left;
  // the resident set within a quarter and 16 MB.
  ASSERT_GT(warm.storage_kb, 0);
  EXPECT_LE(end.storage_kb, warm.storage_kb * 5 / 4 + 1024);
  EXPECT_LE(after.storage_kb, warm.storage_kb);
  EXPECT_LE(end.resident_kb, warm.resident_kb * 5 / 4 + 16384);

  admin_.session->Logout();
  admin_.session.reset();
  StopServer(server_);
  server_ = -1;
}

}  // namespace soak
