// Kills: client processes run bank transfers over TCP/IP against a real
// harbound, which is killed (SIGKILL) at random moments, now and then in
// the middle of its own restart. After each restart every transfer whose
// commit was acknowledged is there, none whose commit was refused is, none
// is half there (the balances are what the history rows make of the
// opening balances, so their sum never moves), the history holds exactly
// the transfers committed, and the databank checks of the restart found
// nothing corrupt.
//
// The short form runs in the suite; scripts/system_kill_series.sh runs the
// long one (HB_KILLS kills a mix, HB_KILL_SECONDS at most, HB_KILL_SEED;
// HB_KILL_KEEP keeps the files each kill left, HB_KILL_LOB and
// HB_KILL_POOL set a mix's large objects and bufferpool; the files of a
// failed round's kill are kept in HB_KILL_FAILED or under /tmp).
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "diag/tests/console_request.h"
#include "platform/error_numbers.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using std::chrono::milliseconds;

// The log's entries that report something corrupt. Two are no fault: a
// kill can cut the write of a log-table page or of a commit-set page short
// (a fatal signal may end a write between memory pages), and the restart
// then ends the log table or the commit set at its first unsound record,
// reporting the page at information level. The records behind it belong
// to commits never secured (the log), which the restart hands to the log
// again, or to commits never reported done (the commit set).
std::string CorruptReports(const std::string& log) {
  std::string found;
  std::istringstream in(log);
  std::string line, entry;
  bool information = false, other = false;  // the entry's kind; a line naming other corruption
  auto close_entry = [&] {
    if (other || (!information && entry.find("corrupt") != std::string::npos)) found += entry;
    entry.clear();
    information = other = false;
  };
  while (std::getline(in, line)) {
    // Each entry begins with its time and severity: "YYYY-MM-DD hh:mm:ss.ff   <Kind>".
    if (line.size() > 24 && line[4] == '-' && line[7] == '-' && line[13] == ':' &&
        line.find("   <") != std::string::npos) {
      close_entry();
      information = line.find("<Information>") != std::string::npos;
    } else if (line.find("corrupt") != std::string::npos &&
               line.find("Databank LOGDB, corrupt data page") == std::string::npos &&
               line.find("Databank TRANSDB, corrupt data page") == std::string::npos) {
      other = true;
    }
    entry += line + "\n";
  }
  close_entry();
  return found;
}

// The log check passes a torn log or commit-set page's information and
// nothing else that names something corrupt, whatever entries stand around
// it.
TEST(BankKillLog, OnlyATornLogOrCommitSetPageIsPassed) {
  const std::string info = "2026-12-13 10:36:30.87   <Information>\n";
  const std::string error = "2026-12-13 10:36:30.88   <Error>\n";
  const std::string torn = "Databank LOGDB, corrupt data page, pageid = 104\n\n";
  const std::string other = "Databank started\n\n";
  const struct {
    std::string log;
    bool passed;
  } cases[] = {
      {"", true},
      {info + other + error + other, true},
      {info + torn, true},
      {info + "Databank TRANSDB, corrupt data page, pageid = 10184\n\n", true},
      {error + "Databank TRANSDB, corrupt data page, pageid = 10184\n\n", false},
      {error + other + info + torn + info + other, true},
      {error + torn, false},  // the same page as an error is a fault
      {info + "Databank USERDB, corrupt data page, pageid = 7\n\n", false},
      {info + torn + error + "Databank USERDB corrupt\n\n", false},
      {info + torn + "Zavor Server Internal Error 1110\n corrupt linkage\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CorruptReports(c.log).empty(), c.passed) << c.log;
}

// The log's entries that report a wait given up: a page access that found
// no buffer it could take within its bound (the kernel's -55 in DKGET0).
// Such a miss left a restarted server's first query unanswered for a minute.
std::string WaitReports(const std::string& log) {
  std::string found;
  std::istringstream in(log);
  std::string line, entry;
  while (std::getline(in, line)) {
    if (line.find("kernel error -16195 in function DKGET0") != std::string::npos)
      found += entry + line + "\n";
    entry = line + "\n";
  }
  return found;
}

// Whether a restart found a databank corrupt: the log says so (a corrupt
// page, a corrupt databank, a databank disabled) or a query was answered
// with one of those codes. The corruption shows where a page is first
// read, often only at a query after the restart.
bool FoundCorrupt(const std::string& log, const std::string& answers) {
  return !CorruptReports(log).empty() || log.find("has been disabled") != std::string::npos ||
         answers.find("-16182") != std::string::npos || answers.find("-16205") != std::string::npos;
}

// The part of the server's log written since `*read` bytes of it were read
// (all of it when it is shorter: a new file); `*read` then covers it. The
// log grows over every restart of a series, so a round that read all of it
// counted again what an earlier restart reported.
std::string Unread(const std::string& log, size_t* read) {
  const size_t from = *read <= log.size() ? *read : 0;
  *read = log.size();
  return log.substr(from);
}

TEST(BankKillLog, EachRoundReadsOnlyTheLogWrittenSinceTheLast) {
  const std::string first = "Databank USERDB has been disabled\n";
  const std::string second = "Databank started\n";
  size_t read = 0;
  EXPECT_EQ(Unread(first, &read), first);
  EXPECT_EQ(Unread(first + second, &read), second);
  EXPECT_EQ(Unread(first + second, &read), "");
  EXPECT_EQ(Unread(second, &read), second);  // a shorter log is a new one
}

TEST(BankKillLog, AWaitGivenUpAndACorruptDatabankAreFound) {
  const std::string error = "2026-12-13 10:36:30.88   <Error>\n";
  const std::string info = "2026-12-13 10:36:30.87   <Information>\n";
  const std::string wait = "ZAVOR/DB kernel error -16195 in function DKGET0\n";
  const std::string other = "ZAVOR/DB kernel error -16195 in function DKCST0\n";
  const std::string disabled = "Databank USERDB has been disabled\n";
  EXPECT_EQ(WaitReports(""), "");
  EXPECT_EQ(WaitReports(error + other + info), "");
  EXPECT_EQ(WaitReports(info + error + wait + "Internal inconsistency detected\n"), error + wait);
  const struct {
    std::string log, answers;
    bool corrupt;
  } cases[] = {
      {"", "", false},
      {error + other, "ERROR -16195", false},
      {info + "Databank LOGDB, corrupt data page, pageid = 104\n", "", false},
      {error + disabled, "", true},
      {"", "SELECT COUNT(*) FROM ACCT: ERROR -16182 (SQLSTATE 58000): Databank USERDB corrupt",
       true},
      {"", "ERROR -16205 (SQLSTATE 58000): Databank USERDB, corrupt data page", true},
      {error + "Databank USERDB corrupt\n", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FoundCorrupt(c.log, c.answers), c.corrupt) << c.log << c.answers;
}

constexpr int32_t kAccounts = 24;
constexpr int64_t kOpening = 1000;
// A transfer's id: round * 1,000,000 + client * 100,000 + its number.
constexpr int32_t kRoundIds = 1000000, kClientIds = 100000;
// The session setting (code 87's attribute) of the isolation level, and
// the levels the clients run at.
constexpr int32_t kSessionIsolation = 11, kReadCommitted = 8, kRepeatableRead = 9;

// What a round's clients do besides the transfer itself, and the server's
// background threads (which apply committed transactions to the tables).
struct Mix {
  bool large_objects;               // each transfer also writes a memo object
  int32_t background = 3;           // the server's background threads
  int32_t level = kRepeatableRead;  // the clients' isolation level
  bool large_transactions = false;  // a client of batches beside the transfers
  bool small_pool = false;          // the bufferpool just above the smallest the
                                    // parameters allow, so pages swap out all along
};

// The batches: FILL holds kFillRows rows; batch n inserts all of them into
// BIGTX under keys n * kBatchKeys + K (so each batch's keys sort after the
// last batch's: it appends at the tree's right edge) and adds 1 to every
// FILL row's N in the same transaction. So after the restart every batch
// committed has exactly kFillRows rows, no other batch has any, and every
// N is the number of batches committed.
constexpr int32_t kFillRows = 20000, kBatchKeys = 100000;
// A batch's number: round * kRoundBatches + its number in the round (keys
// stay below 2^31 for 2,000 rounds).
constexpr int32_t kRoundBatches = 10;

// --- The client process -------------------------------------------------------

// The memo object of transfer `id`: its number, repeated to some hundreds
// of bytes (a length of its own for each).
std::string MemoOf(int32_t id) {
  std::string text;
  const std::string unit = std::to_string(id) + ";";
  while (text.size() < 200 + static_cast<size_t>(id % 1500)) text += unit;
  return text;
}

// One client's transfers until its connection ends (the server killed) or
// its time runs out. Says "B id from to amount" before a transfer's first
// statement, "A id" once its commit was answered 0 and "R id status" once
// a statement or the commit was refused (the transaction rolled back);
// a transfer the connection ended under is left at its B.
void RunTransfers() {
  const int32_t port = std::atoi(Env("HB_BANK_PORT").c_str());
  const int32_t base = std::atoi(Env("HB_BANK_BASE").c_str());
  const bool lob = Env("HB_BANK_LOB") == "1";
  const int32_t level = std::atoi(Env("HB_BANK_LEVEL", "9").c_str());
  const int32_t seconds = std::atoi(Env("HB_BANK_SECONDS", "60").c_str());
  std::mt19937 random(static_cast<uint32_t>(base) ^ static_cast<uint32_t>(getpid()));
  Connection c = Connect(port, kAdmin, kAdminPassword, 20000);
  if (c.status != 0) {
    Say("X login " + std::to_string(c.status));
    return;
  }
  client::Session* s = c.session.get();
  // At either level, of two transfers that change one balance at once the
  // second to commit loses (-10001): neither change of the balance is lost.
  if (const int32_t st = s->SetAttributes({{kSessionIsolation, level}}); st != 0) {
    Say("X isolation " + std::to_string(st));
    return;
  }
  client::PrepareOptions markers;
  markers.kind = 2;
  client::Statement debit(s), credit(s), history(s), memo(s);
  if (debit.Prepare("UPDATE ACCT SET BAL = BAL - ? WHERE ID = ?", markers) != 0 ||
      credit.Prepare("UPDATE ACCT SET BAL = BAL + ? WHERE ID = ?", markers) != 0 ||
      history.Prepare("INSERT INTO HIST (ID, SRC, DST, AMT) VALUES (?, ?, ?, ?)", markers) != 0 ||
      (lob && memo.Prepare("INSERT INTO MEMO (ID, NOTE) VALUES (?, ?)", markers) != 0)) {
    Say("X prepare");
    return;
  }
  s->Commit();
  Say("L");
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (int32_t n = 0; n < kClientIds && Clock::now() < end; ++n) {
    const int32_t id = base + n;
    const int32_t from = static_cast<int32_t>(random() % kAccounts) + 1;
    const int32_t to = (from + static_cast<int32_t>(random() % (kAccounts - 1))) % kAccounts + 1;
    const int32_t amount = static_cast<int32_t>(random() % 50) + 1;
    Say("B " + std::to_string(id) + " " + std::to_string(from) + " " + std::to_string(to) + " " +
        std::to_string(amount));
    using client::Value;
    int32_t st = debit.Execute({{Value::Integer(amount), Value::Integer(from)}});
    if (st == 0) st = credit.Execute({{Value::Integer(amount), Value::Integer(to)}});
    if (st == 0)
      st = history.Execute(
          {{Value::Integer(id), Value::Integer(from), Value::Integer(to), Value::Integer(amount)}});
    if (st == 0 && lob) {
      Value note;
      st = memo.PutLob(2, MemoOf(id), 700, &note);
      if (st == 0) st = memo.Execute({{Value::Integer(id), note}});
    }
    if (st == 0) st = s->Commit();
    if (st == 0) {
      Say("A " + std::to_string(id));
      continue;
    }
    // The client's own statuses: the connection is gone, the outcome unknown.
    if (st <= ERR_SERVER_NO_REPLY_CONNECTION) return;
    if (const int32_t back = s->Rollback(); back <= ERR_SERVER_NO_REPLY_CONNECTION) return;
    Say("R " + std::to_string(id) + " " + std::to_string(st));
  }
}

// One client's batches until its connection ends or its time runs out. Says
// "g n" before batch n's first statement, "c n" before its commit, "a n"
// once its commit was answered 0 and "r n status" once it was refused;
// now and then (one batch in five) creates the index of FILL's G, or drops
// it when it is there, in a transaction of its own before the batch.
// Its lines are lower case, so that they never mix with a transfer's.
void RunBatches() {
  const int32_t port = std::atoi(Env("HB_BANK_PORT").c_str());
  const int32_t first = std::atoi(Env("HB_BATCH_FIRST").c_str());
  const int32_t seconds = std::atoi(Env("HB_BANK_SECONDS", "60").c_str());
  std::mt19937 random(static_cast<uint32_t>(first) ^ static_cast<uint32_t>(getpid()));
  Connection c = Connect(port, kAdmin, kAdminPassword, 20000);
  if (c.status != 0) {
    Say("X login " + std::to_string(c.status));
    return;
  }
  client::Session* s = c.session.get();
  Say("L");
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (int32_t n = first; n < first + kRoundBatches && Clock::now() < end; ++n) {
    if (random() % 5 == 0) {
      // Either statement may be refused (the index is there, or not).
      client::SqlOutcome o = client::RunSql(s, "DROP INDEX FILL_G");
      if (o.status < 0) {
        s->Rollback();
        o = client::RunSql(s, "CREATE INDEX FILL_G ON FILL (G)");
      }
      if (o.status <= ERR_SERVER_NO_REPLY_CONNECTION) return;
      const int32_t end_status = o.status < 0 ? s->Rollback() : s->Commit();
      if (end_status <= ERR_SERVER_NO_REPLY_CONNECTION) return;
    }
    Say("g " + std::to_string(n));
    int32_t st = client::RunSql(s, "INSERT INTO BIGTX SELECT " + std::to_string(n) + " * " +
                                       std::to_string(kBatchKeys) + " + K, " + std::to_string(n) +
                                       ", V FROM FILL")
                     .status;
    if (st >= 0) st = client::RunSql(s, "UPDATE FILL SET N = N + 1").status;
    if (st >= 0) {
      Say("c " + std::to_string(n));
      st = s->Commit();
    }
    if (st >= 0) {
      Say("a " + std::to_string(n));
      continue;
    }
    if (st <= ERR_SERVER_NO_REPLY_CONNECTION) return;
    if (const int32_t back = s->Rollback(); back <= ERR_SERVER_NO_REPLY_CONNECTION) return;
    Say("r " + std::to_string(n) + " " + std::to_string(st));
  }
}

TEST(BankKillClient, Batches) {
  if (Env("HB_BATCH_FIRST").empty()) GTEST_SKIP() << "a client process of BankKills";
  RunBatches();
}

TEST(BankKillClient, Transfers) {
  if (Env("HB_BANK_PORT").empty()) GTEST_SKIP() << "a client process of BankKills";
  RunTransfers();
}

// --- The driver ----------------------------------------------------------------

struct Transfer {
  int32_t from = 0, to = 0, amount = 0;
  char state = 'B';  // B unknown (in flight at the kill), A acknowledged, R refused
};

struct Figures {
  int64_t kills = 0, restart_kills = 0, acknowledged = 0, refused = 0, in_flight = 0,
          in_flight_committed = 0, lost = 0, half_visible = 0, committed = 0,
          corrupt = 0,  // committed memos whose object is gone or reads wrong
      batches_acknowledged = 0, batches_committed = 0, batches_lost = 0,
          databanks_corrupt = 0,    // restarts that found a databank corrupt
      slowest_first_answer_ms = 0;  // a restart's first login and query
};

class BankKills : public SystemServer {
 protected:
  void SetUp() override {
    seed_ = static_cast<uint32_t>(std::atoi(Env("HB_KILL_SEED", "62").c_str()));
    random_.seed(seed_);
  }

  std::string ClientLog() const { return (registry_.dir() / "clients").string(); }

  // The accounts with their opening balances, the history and the memos.
  void MakeBank() {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    std::vector<std::string> sql = {
        "CREATE TABLE ACCT (ID INT NOT NULL, BAL INT NOT NULL, PRIMARY KEY (ID))",
        "CREATE TABLE HIST (ID INT NOT NULL, SRC INT NOT NULL, DST INT NOT NULL, AMT INT NOT NULL, "
        "PRIMARY KEY (ID))",
        "CREATE TABLE MEMO (ID INT NOT NULL, NOTE BLOB(64K))"};
    for (int32_t k = 1; k <= kAccounts; ++k)
      sql.push_back("INSERT INTO ACCT VALUES (" + std::to_string(k) + ", " +
                    std::to_string(kOpening) + ")");
    ASSERT_EQ(RunCommitted(c.session.get(), sql), "");
    c.session->Logout();
  }

  // FILL's kFillRows rows (doubled by INSERT ... SELECT, then topped up)
  // and the empty BIGTX.
  void MakeBatchTables() {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    std::vector<std::string> sql = {
        "CREATE TABLE FILL (K INTEGER PRIMARY KEY, G INTEGER, N INTEGER, V VARCHAR(60))",
        "CREATE TABLE BIGTX (K INTEGER PRIMARY KEY, BATCH INTEGER, V VARCHAR(60))",
        "INSERT INTO FILL VALUES (1, 1, 0, '" + std::string(46, 'v') + "')"};
    int32_t rows = 1;
    for (; rows * 2 <= kFillRows; rows *= 2)
      sql.push_back("INSERT INTO FILL SELECT K + " + std::to_string(rows) + ", G + " +
                    std::to_string(rows) + ", 0, V FROM FILL");
    sql.push_back("INSERT INTO FILL SELECT K + " + std::to_string(rows) + ", G + " +
                  std::to_string(rows) +
                  ", 0, V FROM FILL WHERE K <= " + std::to_string(kFillRows - rows));
    ASSERT_EQ(RunCommitted(c.session.get(), sql), "");
    std::string error;
    EXPECT_EQ(Rows(c.session.get(), "SELECT COUNT(*), MAX(K) FROM FILL", &error),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(kFillRows), std::to_string(kFillRows)}}))
        << error;
    c.session->Logout();
  }

  // One round: `clients` processes transfer until the server is killed, at
  // a random moment after every client logged in and the round's first
  // acknowledgement came. With large transactions a client of batches runs
  // beside them, and the kill waits besides for a moment of a batch chosen
  // at random: inside its INSERT ... SELECT and UPDATE (up to 3 s after it
  // began), at its commit (up to 0.2 s after it was sent) or while its
  // apply runs (up to 0.4 s after it was acknowledged, the next batch
  // begun). The lines they said go into transfers_ and batches_.
  void RunRound(pid_t server, int32_t round, int32_t clients, const Mix& mix) {
    ClientProcesses processes;
    for (int32_t k = 0; k < clients; ++k) {
      ASSERT_TRUE(
          processes.Start("BankKillClient.Transfers",
                          {"HB_BANK_PORT=" + std::to_string(port_),
                           "HB_BANK_BASE=" + std::to_string(round * kRoundIds + k * kClientIds),
                           std::string("HB_BANK_LOB=") + (mix.large_objects ? "1" : "0"),
                           "HB_BANK_LEVEL=" + std::to_string(mix.level),
                           "HB_BANK_SECONDS=" + Env("HB_BANK_SECONDS", "60")},
                          ClientLog()));
    }
    // The batch event the kill waits for ('g', 'c' or 'a'; 0: none).
    char batch_event = 0;
    milliseconds delay(random_() % 600);
    if (mix.large_transactions) {
      ASSERT_TRUE(processes.Start("BankKillClient.Batches",
                                  {"HB_BANK_PORT=" + std::to_string(port_),
                                   "HB_BATCH_FIRST=" + std::to_string(round * kRoundBatches),
                                   "HB_BANK_SECONDS=" + Env("HB_BANK_SECONDS", "60")},
                                  ClientLog()));
      const int32_t moment = static_cast<int32_t>(random_() % 3);
      batch_event = "gca"[moment];
      delay = milliseconds(random_() % (moment == 0 ? 3000 : moment == 1 ? 200 : 400));
    }
    const int32_t logins = clients + (mix.large_transactions ? 1 : 0);
    std::vector<std::string> lines;
    // A batch of 20,000 rows on a small pool takes seconds under load.
    Clock::time_point give_up =
        Clock::now() + std::chrono::seconds(mix.large_transactions ? 120 : 30);
    Clock::time_point first_ack{};
    size_t seen = 0;
    int32_t logged_in = 0;
    bool acknowledged = false, batch_seen = batch_event == 0;
    while (Clock::now() < give_up) {
      processes.Read(milliseconds(5), &lines);
      for (; seen < lines.size(); ++seen) {
        logged_in += lines[seen][0] == 'L';
        acknowledged = acknowledged || lines[seen][0] == 'A';
        if (!batch_seen && lines[seen][0] == batch_event) {
          batch_seen = true;
          // The delay counts from the batch's moment.
          if (first_ack != Clock::time_point{}) first_ack = Clock::now();
        }
        if (lines[seen][0] == 'X') give_up = Clock::now();
      }
      if (first_ack == Clock::time_point{}) {
        if (acknowledged && logged_in == logins) first_ack = Clock::now();
      } else if (batch_seen && Clock::now() >= first_ack + delay) {
        break;
      }
    }
    EXPECT_NE(first_ack, Clock::time_point{}) << "round " << round << ": no transfer acknowledged\n"
                                              << harbound_test::ReadFile(ClientLog()) << Output();
    KillServer(server);
    ++figures_.kills;
    EXPECT_TRUE(processes.Finish(std::chrono::seconds(30), &lines))
        << "a client did not end after the kill";
    for (const std::string& line : lines) {
      std::istringstream in(line);
      char kind = 0;
      int32_t id = 0;
      in >> kind >> id;
      if (kind == 'B') {
        Transfer& t = transfers_[id];
        in >> t.from >> t.to >> t.amount;
      } else if (kind == 'A' || kind == 'R') {
        transfers_[id].state = kind;
      } else if (kind == 'g' || kind == 'c') {
        batches_[id] = 'g';
      } else if (kind == 'a' || kind == 'r') {
        batches_[id] = kind;
      } else if (kind != 'L') {
        const std::string log = Log();
        ADD_FAILURE() << "round " << round << ": " << line << "\n"
                      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
      }
    }
  }

  // What the restarted server holds against what the clients of `round`
  // were told, and the history's rows against every balance; then whether
  // the restart found a databank corrupt, once the queries have read what
  // they read (however far the checks went).
  void CheckRound(int32_t round, const Mix& mix) {
    answers_.clear();
    VerifyRound(round, mix);
    // Only what this round's server and restart logged: a restart counted
    // once, whatever later rounds follow.
    const std::string log = Unread(Log(), &log_read_);
    if (FoundCorrupt(log, answers_)) ++figures_.databanks_corrupt;
    EXPECT_EQ(WaitReports(log), "") << "round " << round << "\n" << LogTail();
  }

  // The rows of a query, its failure kept among the round's answers.
  std::vector<std::vector<std::string>> Rows(client::Session* s, const std::string& sql,
                                             std::string* error) {
    const std::string before = *error;
    auto rows = system_test::Rows(s, sql, error);
    if (*error != before) answers_ += *error + "\n";
    return rows;
  }

  void VerifyRound(int32_t round, const Mix& mix) {
    // How long the first login and query take is a figure of the series; a
    // wait for them is a failure where it shows: the client's limit
    // reached, or the server's log reporting a wait given up.
    const Clock::time_point login = Clock::now();
    Connection c = Admin();
    ASSERT_NE(c.status, ERR_SERVER_NO_REPLY_CONNECTION)
        << "round " << round << ": the restarted server did not answer the login within the "
        << "client's limit\n"
        << LogTail();
    ASSERT_EQ(c.status, 0) << Output();
    client::Session* s = c.session.get();
    std::string error;
    const auto sums = Rows(s, "SELECT SUM(BAL), COUNT(*) FROM ACCT", &error);
    const int64_t answer_ms =
        std::chrono::duration_cast<milliseconds>(Clock::now() - login).count();
    figures_.slowest_first_answer_ms = std::max(figures_.slowest_first_answer_ms, answer_ms);
    ASSERT_EQ(error.find("ERROR " + std::to_string(ERR_SERVER_NO_REPLY_CONNECTION)),
              std::string::npos)
        << "round " << round << ": the restarted server left its first query unanswered "
        << "within the client's limit\n"
        << LogTail();
    ASSERT_EQ(error, "") << "round " << round << "\n" << LogTail();
    EXPECT_EQ(sums, (std::vector<std::vector<std::string>>{
                        {std::to_string(kAccounts * kOpening), std::to_string(kAccounts)}}))
        << "round " << round;
    const int32_t low = round * kRoundIds;
    const auto rows = Rows(s,
                           "SELECT ID, SRC, DST, AMT FROM HIST WHERE ID >= " + std::to_string(low) +
                               " AND ID < " + std::to_string(low + kRoundIds),
                           &error);
    ASSERT_EQ(error, "");
    std::set<int32_t> present;
    for (const auto& r : rows) {
      const int32_t id = std::stoi(r[0]);
      present.insert(id);
      auto it = transfers_.find(id);
      if (it == transfers_.end()) {
        ADD_FAILURE() << "round " << round << ": transfer " << id << " nobody made";
        ++figures_.half_visible;
        continue;
      }
      const Transfer& t = it->second;
      EXPECT_EQ(
          r[1] + " " + r[2] + " " + r[3],
          std::to_string(t.from) + " " + std::to_string(t.to) + " " + std::to_string(t.amount))
          << "transfer " << id;
      if (t.state == 'R') {
        ADD_FAILURE() << "round " << round << ": transfer " << id << " refused, yet there";
        ++figures_.half_visible;
      }
    }
    for (const auto& [id, t] : transfers_) {
      if (t.state == 'A') {
        ++figures_.acknowledged;
        if (!present.count(id)) {
          ++figures_.lost;
          ADD_FAILURE() << "round " << round << ": acknowledged transfer " << id << " lost";
        }
      } else if (t.state == 'R') {
        ++figures_.refused;
      } else {
        ++figures_.in_flight;
        if (present.count(id)) ++figures_.in_flight_committed;
      }
    }
    figures_.committed += static_cast<int64_t>(present.size());
    // Every transfer of every round is still there, and nothing more.
    const auto count = Rows(s, "SELECT COUNT(*) FROM HIST", &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(count, (std::vector<std::vector<std::string>>{{std::to_string(figures_.committed)}}))
        << "round " << round;
    // Each balance is the opening one less what its account sent and plus
    // what it received by the history's rows: a transfer half applied
    // shows here.
    std::map<int32_t, int64_t> expected;
    for (int32_t k = 1; k <= kAccounts; ++k) expected[k] = kOpening;
    for (const auto& r : Rows(s, "SELECT SRC, SUM(AMT) FROM HIST GROUP BY SRC", &error))
      expected[std::stoi(r[0])] -= std::stoll(r[1]);
    for (const auto& r : Rows(s, "SELECT DST, SUM(AMT) FROM HIST GROUP BY DST", &error))
      expected[std::stoi(r[0])] += std::stoll(r[1]);
    std::map<int32_t, int64_t> balances;
    for (const auto& r : Rows(s, "SELECT ID, BAL FROM ACCT", &error))
      balances[std::stoi(r[0])] = std::stoll(r[1]);
    ASSERT_EQ(error, "");
    if (balances != expected) {
      ++figures_.half_visible;
      ADD_FAILURE() << "round " << round << ": the balances are not the history's";
    }
    if (mix.large_objects) CheckMemos(s, round, present);
    if (mix.large_transactions) CheckBatches(s, round);
    // The checks of the databanks the kill left open found nothing.
    const std::string servers = ConsoleOutput(*s, "ZAVSERV");
    EXPECT_NE(servers.find("Databank verification count"), std::string::npos) << servers;
    EXPECT_EQ(servers.find("Databank verification failures"), std::string::npos) << servers;
    EXPECT_EQ(CorruptReports(Log()), "") << "round " << round << "\n" << LogTail();
    s->Logout();
  }

  // Every batch acknowledged has all its rows, every batch refused none,
  // one in flight at the kill all or none (and keeps that in later
  // rounds), and every N of FILL is the number of batches committed: a
  // batch's UPDATE is there exactly when its rows are. Then the batches of
  // rounds before the last two are deleted (the driver's own transaction),
  // so that BIGTX keeps a bounded size.
  void CheckBatches(client::Session* s, int32_t round) {
    std::string error;
    std::map<int32_t, int64_t> counts;
    for (const auto& r : Rows(s, "SELECT BATCH, COUNT(*) FROM BIGTX GROUP BY BATCH", &error))
      counts[std::stoi(r[0])] = std::stoll(r[1]);
    ASSERT_EQ(error, "") << "round " << round << "\n" << LogTail();
    for (const auto& [batch, count] : counts) {
      if (!batches_.count(batch) || batch < deleted_below_) {
        ++figures_.half_visible;
        ADD_FAILURE() << "round " << round << ": batch " << batch << " nobody made (or deleted), "
                      << count << " rows there";
      }
    }
    for (auto& [batch, state] : batches_) {
      if (batch < deleted_below_) continue;
      const int64_t count = counts.count(batch) ? counts[batch] : 0;
      if (state == 'a' && batch / kRoundBatches == round) ++figures_.batches_acknowledged;
      if (state == 'g') state = count == 0 ? 'n' : 'k';  // decided by this restart
      const bool committed = state == 'a' || state == 'k';
      if (committed && count != kFillRows) {
        ++figures_.batches_lost;
        ++figures_.lost;
        const auto ends = Rows(
            s, "SELECT MIN(K), MAX(K) FROM BIGTX WHERE BATCH = " + std::to_string(batch), &error);
        ADD_FAILURE() << "round " << round << ": batch " << batch << " ("
                      << (state == 'a' ? "acknowledged" : "committed in an earlier round")
                      << ") has " << count << " of its " << kFillRows << " rows, keys "
                      << (ends.empty() ? "none" : ends[0][0] + " to " + ends[0][1]) << "\n"
                      << LogTail();
      } else if (!committed && count != 0) {
        ++figures_.half_visible;
        ADD_FAILURE() << "round " << round << ": batch " << batch << " ("
                      << (state == 'r' ? "refused" : "not committed in an earlier round")
                      << ") has " << count << " rows";
      }
    }
    int64_t committed = 0;
    for (const auto& [batch, state] : batches_) committed += state == 'a' || state == 'k';
    figures_.batches_committed = committed;
    const std::string n = std::to_string(committed);
    const auto fill = Rows(s, "SELECT COUNT(*), MIN(N), MAX(N) FROM FILL", &error);
    ASSERT_EQ(error, "");
    if (fill != std::vector<std::vector<std::string>>{{std::to_string(kFillRows), n, n}}) {
      ++figures_.half_visible;
      ADD_FAILURE() << "round " << round << ": FILL's N after " << committed
                    << " batches committed: "
                    << (fill.empty() ? "no row"
                                     : fill[0][0] + " rows, " + fill[0][1] + " to " + fill[0][2]);
    }
    if (round > 2) {
      deleted_below_ = (round - 1) * kRoundBatches;
      ASSERT_EQ(RunCommitted(s, {"DELETE FROM BIGTX WHERE K < " +
                                 std::to_string(deleted_below_ * kBatchKeys)}),
                "");
    }
  }

  // A memo for every transfer committed and none more; those of the round
  // read back whole.
  void CheckMemos(client::Session* s, int32_t round, const std::set<int32_t>& present) {
    std::string error;
    const auto count = Rows(s, "SELECT COUNT(*) FROM MEMO", &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(count, (std::vector<std::vector<std::string>>{{std::to_string(figures_.committed)}}))
        << "round " << round;
    const int32_t low = round * kRoundIds;
    client::Statement select(s);
    ASSERT_EQ(select.Prepare("SELECT ID, NOTE FROM MEMO WHERE ID >= " + std::to_string(low) +
                             " AND ID < " + std::to_string(low + kRoundIds)),
              0);
    std::vector<std::vector<client::Value>> rows;
    const int32_t got = select.FetchAll(256, &rows);
    ASSERT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    EXPECT_EQ(rows.size(), present.size()) << "round " << round;
    int32_t read = 0;
    for (const auto& row : rows) {
      const int32_t id = static_cast<int32_t>(row[0].integer());
      EXPECT_TRUE(present.count(id)) << "memo " << id << " without its transfer";
      // Every memo a committed transfer wrote names its object, of its
      // length: a null or another length is the databank's loss (the client
      // answers a null locator's read with its own -30003, which says
      // nothing of the server).
      client::LobLocator locator;
      if (!client::DecodeLocator(row[1], &locator) ||
          locator.length != static_cast<int64_t>(MemoOf(id).size())) {
        ++figures_.corrupt;
        ADD_FAILURE() << "round " << round << ": the committed memo " << id << " holds "
                      << (row[1].is_null()
                              ? std::string("no object (null)")
                              : "a locator of length " + std::to_string(locator.length))
                      << ": the databank lost it";
        continue;
      }
      // A few objects a round are read back (each is a request or two).
      if (++read > 8) continue;
      std::string back;
      const int32_t st = select.GetLob(2, row[1], 4096, &back);
      if (st != 0 || back != MemoOf(id)) {
        ++figures_.corrupt;
        const std::string log = Log();
        ADD_FAILURE() << "round " << round << ": the committed memo " << id
                      << (st != 0 ? " cannot be read (" + std::to_string(st) + ")"
                                  : " reads back other bytes")
                      << ": the databank is corrupt\n"
                      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
      }
    }
    s->Commit();
  }

  // `kills` rounds of `clients` clients in `mix`; every fifth round or so
  // the restart itself is killed once first. Bounded by HB_KILL_SECONDS.
  void Series(Mix mix, int32_t kills, int32_t clients) {
    // The long form's script may set the mix itself.
    if (const std::string lob = Env("HB_KILL_LOB"); !lob.empty()) mix.large_objects = lob == "1";
    if (const int32_t n = std::atoi(Env("HB_KILL_BACKGROUND", "0").c_str()); n > 0)
      mix.background = n;
    if (const std::string pool = Env("HB_KILL_POOL"); !pool.empty())
      mix.small_pool = pool == "small";
    const int32_t seconds = std::atoi(Env("HB_KILL_SECONDS", "0").c_str());
    ASSERT_NO_FATAL_FAILURE(
        CreateOnPort("BackgroundThreads=dword:" + std::to_string(mix.background) + "\n" +
                     (mix.small_pool ? kSmallBufferpool : "")));
    pid_t server = StartServer();
    ASSERT_GT(server, 0);
    ASSERT_NO_FATAL_FAILURE(MakeBank());
    if (mix.large_transactions) {
      ASSERT_NO_FATAL_FAILURE(MakeBatchTables());
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    for (int32_t round = 1; round <= kills; ++round) {
      if (seconds > 0 && Clock::now() > end) break;
      transfers_.clear();
      ASSERT_NO_FATAL_FAILURE(RunRound(server, round, clients, mix));
      KeepFiles(round);
      // The last round's files are kept too: the failed round's server
      // started from them.
      for (const char* stage : {"kill", "restart-kill"}) {
        std::error_code error;
        std::filesystem::remove_all(registry_.dir() / ("previous-" + std::string(stage)), error);
        if (std::filesystem::exists(registry_.dir() / stage))
          std::filesystem::rename(registry_.dir() / stage,
                                  registry_.dir() / ("previous-" + std::string(stage)), error);
      }
      SaveKillFiles("kill");
      if (random_() % 5 == 0) {
        StartAndKillEarly(milliseconds(random_() % 400));
        ++figures_.restart_kills;
        SaveKillFiles("restart-kill");
      }
      server = StartServer();
      EXPECT_GT(server, 0) << "round " << round;
      if (server > 0) CheckRound(round, mix);
      if (HasFailure()) {
        KeepFailedKill(round);
        break;
      }
    }
    if (server > 0) StopServer(server);
    std::printf(
        "[ figures ] %s%s%s, %s, %d background threads, seed %u, clients %d: kills %lld (and %lld "
        "in a restart), acknowledged %lld, refused %lld, in flight %lld (of which committed %lld), "
        "committed %lld, lost %lld, half-visible %lld, memos corrupt %lld",
        mix.large_objects ? "transfers with large objects" : "transfers",
        mix.large_transactions ? " and 20,000-row batches" : "",
        mix.small_pool ? " on a small bufferpool" : "",
        mix.level == kReadCommitted ? "read committed" : "repeatable read", mix.background, seed_,
        clients, static_cast<long long>(figures_.kills),
        static_cast<long long>(figures_.restart_kills),
        static_cast<long long>(figures_.acknowledged), static_cast<long long>(figures_.refused),
        static_cast<long long>(figures_.in_flight),
        static_cast<long long>(figures_.in_flight_committed),
        static_cast<long long>(figures_.committed), static_cast<long long>(figures_.lost),
        static_cast<long long>(figures_.half_visible), static_cast<long long>(figures_.corrupt));
    if (mix.large_transactions)
      std::printf(", batches acknowledged %lld, committed %lld, lost %lld",
                  static_cast<long long>(figures_.batches_acknowledged),
                  static_cast<long long>(figures_.batches_committed),
                  static_cast<long long>(figures_.batches_lost));
    std::printf(", databanks corrupt %lld, slowest first answer %lld ms\n",
                static_cast<long long>(figures_.databanks_corrupt),
                static_cast<long long>(figures_.slowest_first_answer_ms));
    EXPECT_GT(figures_.acknowledged, 0);
    EXPECT_EQ(figures_.lost, 0);
    EXPECT_EQ(figures_.half_visible, 0);
    EXPECT_EQ(figures_.corrupt, 0);
    EXPECT_EQ(figures_.databanks_corrupt, 0);
  }

  // HB_KILL_KEEP=dir keeps the database's files as the kill of each round
  // left them (the last two rounds), so that a restart that finds them
  // corrupt can be looked at page by page.
  void KeepFiles(int32_t round) {
    const std::string keep = Env("HB_KILL_KEEP");
    if (keep.empty()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(fs::path(keep) / ("round-" + std::to_string(round - 2)), error);
    fs::copy(Home(), fs::path(keep) / ("round-" + std::to_string(round)),
             fs::copy_options::recursive, error);
  }

  // The database's files as a kill left them ("kill": the round's;
  // "restart-kill": the killed restart's after it; "previous-..." the last
  // round's), so that a round that fails can be replayed: a server started
  // on a copy of them restarts as the round's server did.
  void SaveKillFiles(const std::string& stage) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path to = registry_.dir() / stage;
    fs::remove_all(to, error);
    fs::copy(Home(), to, fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << "the files of the kill not saved: " << error.message();
  }

  // A failed round's saved files go to HB_KILL_FAILED (else a directory of
  // its own under the system's temporary directory), which the failure
  // names.
  void KeepFailedKill(int32_t round) {
    namespace fs = std::filesystem;
    const fs::path to =
        Env("HB_KILL_FAILED").empty()
            ? fs::temp_directory_path() / ("harbound-kill-" + std::to_string(seed_) + "-round-" +
                                           std::to_string(round) + "-" + std::to_string(getpid()))
            : fs::path(Env("HB_KILL_FAILED"));
    std::error_code error;
    fs::create_directories(to, error);
    for (const char* stage : {"kill", "restart-kill", "previous-kill", "previous-restart-kill"})
      if (fs::exists(registry_.dir() / stage))
        fs::copy(registry_.dir() / stage, to / stage, fs::copy_options::recursive, error);
    fs::copy(Home() / "ZAVOR.LOG", to / "ZAVOR.LOG.after", error);
    fs::copy(OutputFile(), to / "output", error);
    std::printf("round %d failed: the files its kill left are in %s\n", round, to.c_str());
  }

  // The log's last lines (a corrupt databank can make it long).
  std::string LogTail() const {
    const std::string log = Log();
    return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  }

  static int32_t KillsOr(int32_t fallback) {
    const int32_t n = std::atoi(Env("HB_KILLS", "0").c_str());
    return n > 0 ? n : fallback;
  }

  uint32_t seed_ = 62;
  std::mt19937 random_;
  std::map<int32_t, Transfer> transfers_;
  // Each batch's state: 'g' in flight at its round's kill, 'a'
  // acknowledged, 'r' refused, and after the restart of its round 'k'
  // committed or 'n' not (for one in flight). Kept over the rounds.
  std::map<int32_t, char> batches_;
  int32_t deleted_below_ = 0;  // the batches before this one are deleted
  std::string answers_;        // the failures the round's queries answered
  size_t log_read_ = 0;        // the bytes of the server's log rounds have read
  Figures figures_;
};

TEST_F(BankKills, TransfersSurviveKills) {
  Series({false, 3}, KillsOr(12), 4);
}

TEST_F(BankKills, TransfersOnOneBackgroundThreadSurviveKills) {
  Series({false, 1, kReadCommitted}, KillsOr(8), 3);
}

// Each transfer writes a large object too: the objects of transfers
// committed but not yet applied at a kill keep their pages through the
// restart (once the pages were left free, and the next objects took them:
// the user databank was corrupt, -16182, within 3 to 9 kills).
TEST_F(BankKills, TransfersWithLargeObjectsSurviveKills) {
  Series({true, 3}, KillsOr(10), 3);
}

// Beside the transfers a client commits 20,000-row batches (each appending
// at BIGTX's right edge, with an UPDATE of every FILL row in the same
// transaction) and now and then creates or drops an index of FILL, on a
// bufferpool so small that pages swap out while the batches and their
// applies run; the kills fall inside a batch, at its commit and in its
// apply. (A kill in the apply lost the tail of a batch committed rounds
// before, and another left a data page corrupt, the databank disabled.)
TEST_F(BankKills, LargeTransactionsOnASmallBufferpoolSurviveKills) {
  Mix mix{false, 3};
  mix.large_transactions = mix.small_pool = true;
  Series(mix, KillsOr(6), 4);
}

// Replays of the files a failed round's kill left (HB_KILL_REPLAY: the
// directory its failure named, then "kill" or "restart-kill"), on the mix's
// bufferpool (HB_KILL_POOL=test: the test-sized one). Both skip without it.
class BankKillReplay : public BankKills {
 protected:
  void SetUp() override {
    BankKills::SetUp();
    from_ = Env("HB_KILL_REPLAY");
    if (from_.empty()) GTEST_SKIP() << "HB_KILL_REPLAY names the files of a failed kill";
    ASSERT_NO_FATAL_FAILURE(
        CreateOnPort(Env("HB_KILL_POOL") == "test" ? "" : std::string(kSmallBufferpool)));
  }
  // A server started on a fresh copy of the saved files.
  pid_t StartOnSavedFiles() {
    for (const auto& file : std::filesystem::directory_iterator(from_))
      std::filesystem::copy_file(file.path(), Home() / file.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    return StartServer();
  }
  // Each batch's row count, printed after `label`.
  std::map<std::string, std::string> Batches(const std::string& label) {
    Connection c = Admin();
    EXPECT_EQ(c.status, 0) << Output();
    if (c.status != 0) return {};
    std::string error;
    std::map<std::string, std::string> counts;
    std::printf("%s:", label.c_str());
    for (const auto& r :
         Rows(c.session.get(), "SELECT BATCH, COUNT(*) FROM BIGTX GROUP BY BATCH", &error)) {
      counts[r[0]] = r[1];
      std::printf(" batch %s %s rows,", r[0].c_str(), r[1].c_str());
    }
    const auto fill = Rows(c.session.get(), "SELECT MIN(N), MAX(N) FROM FILL", &error);
    if (!fill.empty()) std::printf(" FILL's N %s to %s", fill[0][0].c_str(), fill[0][1].c_str());
    std::printf("\n");
    EXPECT_EQ(error, "");
    c.session->Logout();
    return counts;
  }
  std::string from_;
};

// The batches as the restart on the saved files leaves them, and the log's
// reports of anything corrupt; HB_KILL_REPLAY_AGAIN=1 kills that server as
// soon as it answered and restarts once more.
TEST_F(BankKillReplay, SavedFiles) {
  pid_t server = StartOnSavedFiles();
  ASSERT_GT(server, 0);
  const auto first = Batches("restarted");
  EXPECT_EQ(CorruptReports(Log()), "");
  if (Env("HB_KILL_REPLAY_AGAIN") == "1") {
    KillServer(server);
    server = StartServer();
    ASSERT_GT(server, 0);
    EXPECT_EQ(Batches("restarted again"), first);
  }
  StopServer(server);
}

// Again and again (HB_KILL_REPLAY_TIMES): a batch (HB_KILL_REPLAY_BATCH)
// committed on the saved files, the server killed up to
// HB_KILL_REPLAY_DELAY ms after and restarted: every earlier batch keeps
// its rows.
TEST_F(BankKillReplay, SavedFilesWithABatch) {
  const int32_t batch = std::atoi(Env("HB_KILL_REPLAY_BATCH", "130").c_str());
  const int32_t times = std::atoi(Env("HB_KILL_REPLAY_TIMES", "10").c_str());
  const int32_t most = std::max(1, std::atoi(Env("HB_KILL_REPLAY_DELAY", "2000").c_str()));
  for (int32_t time = 0; time < times && !HasFailure(); ++time) {
    pid_t server = StartOnSavedFiles();
    ASSERT_GT(server, 0);
    const auto before = Batches("before");
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    const std::string n = std::to_string(batch);
    const std::string inserted = RunCommitted(
        c.session.get(), {"INSERT INTO BIGTX SELECT " + n + " * " + std::to_string(kBatchKeys) +
                          " + K, " + n + ", V FROM FILL"});
    c.session->Logout();
    const milliseconds delay(random_() % static_cast<uint32_t>(most));
    std::this_thread::sleep_for(delay);
    KillServer(server);
    SaveKillFiles("kill");
    server = StartServer();
    ASSERT_GT(server, 0);
    auto after = Batches("killed " + std::to_string(delay.count()) + " ms after the commit");
    after.erase(n);
    EXPECT_EQ(inserted, "");
    EXPECT_EQ(after, before) << "time " << time;
    KillServer(server);
    if (HasFailure()) KeepFailedKill(time);
  }
}

}  // namespace
