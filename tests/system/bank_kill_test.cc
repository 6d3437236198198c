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
// HB_KILL_KEEP keeps the files each kill left).
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "diag/tests/console_request.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using std::chrono::milliseconds;

// The log's entries that report something corrupt. One is no fault: a kill
// can cut the write of a log-table page short (a fatal signal may end a
// write between memory pages), and the restart then ends the log table at
// its first unsound record, reporting the page at information level. The
// records behind it belong to commits never secured, which the restart
// hands to the log again.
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
               line.find("Databank LOGDB, corrupt data page") == std::string::npos) {
      other = true;
    }
    entry += line + "\n";
  }
  close_entry();
  return found;
}

// The log check passes the torn log page's information and nothing else
// that names something corrupt, whatever entries stand around it.
TEST(BankKillLog, OnlyATornLogPageIsPassed) {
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
      {error + other + info + torn + info + other, true},
      {error + torn, false},  // the same page as an error is a fault
      {info + "Databank USERDB, corrupt data page, pageid = 7\n\n", false},
      {info + torn + error + "Databank USERDB corrupt\n\n", false},
      {info + torn + "Zavor Server Internal Error 1110\n corrupt linkage\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CorruptReports(c.log).empty(), c.passed) << c.log;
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
};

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
    if (st <= client::kClientNoReply) return;
    if (const int32_t back = s->Rollback(); back <= client::kClientNoReply) return;
    Say("R " + std::to_string(id) + " " + std::to_string(st));
  }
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
          corrupt = 0;  // committed memos whose object is gone or reads wrong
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

  // One round: `clients` processes transfer until the server is killed, at
  // a random moment after every client logged in and the round's first
  // acknowledgement came. The lines they said go into transfers_.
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
    std::vector<std::string> lines;
    const milliseconds delay(random_() % 600);
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    Clock::time_point first_ack{};
    size_t seen = 0;
    int32_t logged_in = 0;
    bool acknowledged = false;
    while (Clock::now() < give_up) {
      processes.Read(milliseconds(5), &lines);
      for (; seen < lines.size(); ++seen) {
        logged_in += lines[seen][0] == 'L';
        acknowledged = acknowledged || lines[seen][0] == 'A';
        if (lines[seen][0] == 'X') give_up = Clock::now();
      }
      if (first_ack == Clock::time_point{}) {
        if (acknowledged && logged_in == clients) first_ack = Clock::now();
      } else if (Clock::now() >= first_ack + delay) {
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
      } else if (kind != 'L') {
        const std::string log = Log();
        ADD_FAILURE() << "round " << round << ": " << line << "\n"
                      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
      }
    }
  }

  // What the restarted server holds against what the clients of `round`
  // were told, and the history's rows against every balance.
  void CheckRound(int32_t round, const Mix& mix) {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    client::Session* s = c.session.get();
    std::string error;
    const auto sums = Rows(s, "SELECT SUM(BAL), COUNT(*) FROM ACCT", &error);
    ASSERT_EQ(error, "") << "round " << round << "\n" << Log();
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
    // The checks of the databanks the kill left open found nothing.
    const std::string servers = ConsoleOutput(*s, "ZAVSERV");
    EXPECT_NE(servers.find("Databank verification count"), std::string::npos) << servers;
    EXPECT_EQ(servers.find("Databank verification failures"), std::string::npos) << servers;
    EXPECT_EQ(CorruptReports(Log()), "") << "round " << round << "\n" << Log();
    s->Logout();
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
    ASSERT_TRUE(got == 0 || got == client::kNoMoreRows) << got;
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
    const int32_t seconds = std::atoi(Env("HB_KILL_SECONDS", "0").c_str());
    ASSERT_NO_FATAL_FAILURE(
        CreateOnPort("BackgroundThreads=dword:" + std::to_string(mix.background) + "\n"));
    pid_t server = StartServer();
    ASSERT_GT(server, 0);
    ASSERT_NO_FATAL_FAILURE(MakeBank());
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    for (int32_t round = 1; round <= kills; ++round) {
      if (seconds > 0 && Clock::now() > end) break;
      transfers_.clear();
      ASSERT_NO_FATAL_FAILURE(RunRound(server, round, clients, mix));
      KeepFiles(round);
      if (random_() % 5 == 0) {
        StartAndKillEarly(milliseconds(random_() % 400));
        ++figures_.restart_kills;
      }
      server = StartServer();
      ASSERT_GT(server, 0) << "round " << round;
      ASSERT_NO_FATAL_FAILURE(CheckRound(round, mix));
      if (HasFailure()) break;
    }
    StopServer(server);
    std::printf(
        "[ figures ] %s, %s, %d background threads, seed %u, clients %d: kills %lld (and %lld in a "
        "restart), "
        "acknowledged %lld, refused %lld, in flight %lld (of which committed %lld), "
        "committed %lld, lost %lld, half-visible %lld, memos corrupt %lld\n",
        mix.large_objects ? "transfers with large objects" : "transfers",
        mix.level == kReadCommitted ? "read committed" : "repeatable read", mix.background, seed_,
        clients, static_cast<long long>(figures_.kills),
        static_cast<long long>(figures_.restart_kills),
        static_cast<long long>(figures_.acknowledged), static_cast<long long>(figures_.refused),
        static_cast<long long>(figures_.in_flight),
        static_cast<long long>(figures_.in_flight_committed),
        static_cast<long long>(figures_.committed), static_cast<long long>(figures_.lost),
        static_cast<long long>(figures_.half_visible), static_cast<long long>(figures_.corrupt));
    EXPECT_GT(figures_.acknowledged, 0);
    EXPECT_EQ(figures_.lost, 0);
    EXPECT_EQ(figures_.half_visible, 0);
    EXPECT_EQ(figures_.corrupt, 0);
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

  static int32_t KillsOr(int32_t fallback) {
    const int32_t n = std::atoi(Env("HB_KILLS", "0").c_str());
    return n > 0 ? n : fallback;
  }

  uint32_t seed_ = 62;
  std::mt19937 random_;
  std::map<int32_t, Transfer> transfers_;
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

}  // namespace
