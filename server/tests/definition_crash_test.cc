// Definitions and the rows they hold when the server dies: a child process
// starts a database of its own and runs a script of definitions and changes
// (a databank, tables with keys, a foreign key, a check and defaults in it
// and in the default databank, an index, inserts, an update, a delete),
// telling the parent each step as it is committed; the parent kills it at a
// random point after a random number of steps, starts the database again
// and finds exactly what the committed steps made, with or without the step
// under way: every table whole (its rows, its keys, its check and defaults
// still at work) or absent. The worlds of earlier rounds stay as they were.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ddl/physical_tables.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "dk/background_threads.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "dk/test_points.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "request/sessions/transaction_requests.h"
#include "server/database_run.h"
#include "server/testing/log_watch.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "test_paths.h"

namespace {

constexpr char kCrashName[] = "CRASHDB";
constexpr char kAdmin[] = "SYSADM";
constexpr char kPassword[] = "crash-pw";
constexpr int kRounds = 3;
constexpr int kPairs = 8;  // 73 steps

struct Step {
  bool definition;
  std::string sql;
};

// The script of a round: a databank, then for each pair k a parent table in
// it, a child table in the default databank, an index, and changes.
std::vector<Step> Script(int round) {
  const std::string r = std::to_string(round);
  std::vector<Step> steps = {{true, "CREATE DATABANK CB" + r}};
  for (int k = 0; k < kPairs; ++k) {
    const std::string d = "D" + r + "_" + std::to_string(k);
    const std::string e = "E" + r + "_" + std::to_string(k);
    steps.push_back({true, "CREATE TABLE " + d +
                               " (ID INT NOT NULL, NAME CHAR(10) NOT NULL, PRIMARY KEY (ID), "
                               "UNIQUE (NAME)) IN CB" +
                               r});
    steps.push_back({true, "CREATE TABLE " + e +
                               " (ID INT NOT NULL, DEPT INT, SALARY INT DEFAULT 100, GRADE "
                               "CHAR(1) DEFAULT 'C', PRIMARY KEY (ID), FOREIGN KEY (DEPT) "
                               "REFERENCES " +
                               d + " (ID), CHECK (SALARY > 0))"});
    steps.push_back(
        {true, "CREATE INDEX X" + r + "_" + std::to_string(k) + " ON " + e + " (SALARY)"});
    steps.push_back({false, "INSERT INTO " + d + " VALUES (1, 'SALES')"});
    steps.push_back({false, "INSERT INTO " + d + " VALUES (2, 'RD')"});
    steps.push_back({false, "INSERT INTO " + e + " (ID, DEPT, SALARY) VALUES (10, 1, 500)"});
    steps.push_back({false, "INSERT INTO " + e + " (ID, DEPT) VALUES (11, 2)"});
    steps.push_back({false, "UPDATE " + e + " SET SALARY = SALARY + 10 WHERE ID = 10"});
    steps.push_back({false, "DELETE FROM " + e + " WHERE ID = 11"});
  }
  return steps;
}

// What the first `n` steps of a round's script leave: each object's name
// with its rows ("absent" when it was not made; an index and the databank
// as "made").
using World = std::map<std::string, std::string>;
World WorldAfter(int round, int n) {
  World w;
  const std::string r = std::to_string(round);
  w["CB" + r] = n >= 1 ? "made" : "absent";
  for (int k = 0; k < kPairs; ++k) {
    const int at = 1 + 9 * k;  // the pair's first step
    const int done = n - at;   // its steps done
    const std::string s = r + "_" + std::to_string(k);
    std::string d = done >= 1 ? "" : "absent";
    if (done >= 4) d += "1 SALES;";
    if (done >= 5) d += "2 RD;";
    std::string e = done >= 2 ? "" : "absent";
    if (done >= 6) e += done >= 8 ? "10 1 510 C;" : "10 1 500 C;";
    if (done >= 7 && done < 9) e += "11 2 100 C;";
    w["D" + s] = d;
    w["E" + s] = e;
    w["X" + s] = done >= 3 ? "made" : "absent";
  }
  return w;
}

class DefinitionCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The databank kernel, the ENQ/DEQ area and the service tables are one
    // a process: the program's started database, which other tests of the
    // program may have left running, stops before this test starts its own
    // (a later test that asks for it gets a new one).
    StopTheStartedDatabase();
    char dir[] = "/tmp/definition_crash_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    home_ = dir_ + "/home";
    setenv("ZAVOR_REGISTRY", (dir_ + "/registry").c_str(), 1);
    {
      std::ofstream pw(dir_ + "/pw");
      pw << kPassword << "\n";
    }
    const std::string command = std::string("'" HBCREATE_PROGRAM "' --home '") + home_ +
                                "' --admin " + kAdmin + " --password-file '" + dir_ + "/pw' " +
                                kCrashName + " > '" + dir_ + "/create.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Started with the administrator logged in; false when it was not.
  bool Start(ServerDatabase* db, int32_t* usr) {
    if (ServerStartDatabase(home_, kCrashName, 1, db) != 0) return false;
    const int32_t cha = ServerNewChannel(db, 1);
    return cha != 0 && ServerLogin(db, cha, kAdmin, kPassword, usr) == 0;
  }

  // Runs each step in its own committed work; false at the first failure.
  static bool Steps(int32_t* base, int32_t usr, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      const int32_t status =
          step.definition ? SqlDefine(base, usr, step.sql).status : Change(base, usr, step.sql);
      if (status != 0) {
        ADD_FAILURE() << step.sql << ": " << status;
        return false;
      }
    }
    return true;
  }

  // A second session of the administrator, on channel 2; 0 when none.
  static int32_t SecondSession(ServerDatabase* db) {
    const int32_t cha = ServerNewChannel(db, 2);
    int32_t other = 0;
    if (cha == 0 || ServerLogin(db, cha, kAdmin, kPassword, &other) != 0) return 0;
    return other;
  }

  // A data statement in its own committed work; its status.
  static int32_t Change(int32_t* base, int32_t usr, const std::string& sql) {
    int32_t pb[2] = {0, usr};
    DDBegWork(base, pb);
    SqlRunResult r = SqlRun(base, usr, sql);
    const int32_t status = r.compile_status != 0 ? r.compile_status : r.status;
    int32_t end[2] = {status < 0 ? 1 : 0, usr};
    DDEndWork(base, end);
    return status < 0 ? status : end[0];
  }

  // The child: the round's script, each committed step's number (from 1)
  // written to `fd`; it runs until it is killed.
  [[noreturn]] void RunScript(int round, int fd) {
    ServerDatabase db;
    int32_t usr = 0;
    if (!Start(&db, &usr)) _exit(3);
    const std::vector<Step> steps = Script(round);
    for (size_t s = 0; s < steps.size(); ++s) {
      const int32_t status = steps[s].definition ? SqlDefine(db.base, usr, steps[s].sql).status
                                                 : Change(db.base, usr, steps[s].sql);
      if (status != 0) _exit(4);
      const int step = static_cast<int>(s) + 1;
      if (write(fd, &step, sizeof step) != sizeof step) _exit(5);
    }
    // A script done before the kill waits for it: what the parent checks
    // after a kill holds after the last step too.
    for (;;) pause();
  }

  // Rows of one query, rolled back after: the values of each row joined,
  // as `forms` gives each column (N a number, T a text).
  static std::string Rows(int32_t* base, int32_t usr, const std::string& sql, const char* forms,
                          bool* found) {
    int32_t pb[2] = {0, usr};
    DDBegWork(base, pb);
    SqlRunResult r = SqlRun(base, usr, sql);
    int32_t end[2] = {1, usr};
    DDEndWork(base, end);
    *found = r.compile_status == 0 && r.status >= 0;
    std::string out;
    for (const auto& row : r.rows) {
      for (size_t c = 0; c < row.size() && forms[c] != 0; ++c)
        out += (c > 0 ? " " : "") + (forms[c] == 'T' ? SqlRunText(row[c]) : SqlRunNumber(row[c]));
      out += ";";
    }
    return out;
  }

  // The world the started database shows of a round's objects.
  static World Observe(int32_t* base, int32_t usr, int round) {
    World w;
    bool ok = false;
    auto named = [&](const std::string& name) -> std::string {
      return Rows(base, usr,
                  "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'", "N",
                  &ok)
                     .empty()
                 ? "absent"
                 : "made";
    };
    const std::string r = std::to_string(round);
    w["CB" + r] =
        Rows(base, usr,
             "SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'CB" + r + "'", "N",
             &ok)
                .empty()
            ? "absent"
            : "made";
    for (int k = 0; k < kPairs; ++k) {
      const std::string s = r + "_" + std::to_string(k);
      w["D" + s] = named("D" + s) == "absent"
                       ? "absent"
                       : Rows(base, usr, "SELECT ID, NAME FROM D" + s + " ORDER BY ID", "NT", &ok);
      if (!ok) w["D" + s] = "unreadable";
      w["E" + s] =
          named("E" + s) == "absent"
              ? "absent"
              : Rows(base, usr, "SELECT ID, DEPT, SALARY, GRADE FROM E" + s + " ORDER BY ID",
                     "NNNT", &ok);
      if (!ok) w["E" + s] = "unreadable";
      w["X" + s] = named("X" + s);
    }
    return w;
  }

  // Each table there still keeps its keys, foreign key, check and defaults;
  // nothing of the tries stays.
  static void ExpectWhole(int32_t* base, int32_t usr, const World& world, int round) {
    const std::string r = std::to_string(round);
    for (int k = 0; k < kPairs; ++k) {
      const std::string s = r + "_" + std::to_string(k);
      const std::string d = "D" + s, e = "E" + s;
      if (world.at(d) == "absent") continue;
      int32_t pb[2] = {0, usr};
      DDBegWork(base, pb);
      if (world.at(d).find("1 SALES") != std::string::npos) {
        EXPECT_LT(SqlRun(base, usr, "INSERT INTO " + d + " VALUES (1, 'X')").status, 0) << d;
        EXPECT_LT(SqlRun(base, usr, "INSERT INTO " + d + " VALUES (7, 'SALES')").status, 0) << d;
      }
      EXPECT_EQ(SqlRun(base, usr, "INSERT INTO " + d + " VALUES (8, 'NEW')").status, 0) << d;
      if (world.at(e) != "absent") {
        EXPECT_LT(SqlRun(base, usr, "INSERT INTO " + e + " (ID, DEPT) VALUES (20, 99)").status, 0)
            << e << ": a parent that is not there";
        EXPECT_LT(SqlRun(base, usr, "INSERT INTO " + e + " (ID, SALARY) VALUES (21, -1)").status, 0)
            << e << ": the check";
        EXPECT_EQ(SqlRun(base, usr, "INSERT INTO " + e + " (ID, DEPT) VALUES (22, 8)").status, 0)
            << e;
        SqlRunResult q = SqlRun(base, usr, "SELECT SALARY, GRADE FROM " + e + " WHERE ID = 22");
        ASSERT_EQ(q.rows.size(), 1u) << e;
        EXPECT_EQ(SqlRunNumber(q.rows[0][0]) + " " + SqlRunText(q.rows[0][1]), "100 C")
            << e << ": the defaults";
      }
      int32_t end[2] = {1, usr};
      DDEndWork(base, end);
    }
  }

  std::string dir_, home_;
};

std::string Differences(const World& want, const World& got) {
  std::string out;
  for (const auto& [name, rows] : want)
    if (got.count(name) == 0 || got.at(name) != rows)
      out += name + ": want [" + rows + "] got [" + (got.count(name) ? got.at(name) : "?") + "]\n";
  return out;
}

TEST_F(DefinitionCrashTest, AfterAKillEveryTableIsWholeOrAbsentAndCommittedRowsStay) {
  // A new seed each run, so that runs kill at new points; a failure names
  // its seed, which DEFINITION_CRASH_SEED gives again.
  const char* given = std::getenv("DEFINITION_CRASH_SEED");
  const uint32_t seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                                         : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<World> kept;  // the world each earlier round left
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      RunScript(round, fds[1]);
    }
    close(fds[1]);
    // Killed after a random number of committed steps and a random delay,
    // mid-statement somewhere (a definition, a change or a commit).
    const int target = 1 + static_cast<int>(random() % 45);
    int last = 0;
    while (last < target) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 60000) != 1) break;  // a child that hangs is killed all the same
      int step = 0;
      if (read(fds[0], &step, sizeof step) != sizeof step) break;
      last = step;
    }
    usleep(static_cast<useconds_t>(random() % 150000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (int step = 0; read(fds[0], &step, sizeof step) == sizeof step;) last = step;
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    ASSERT_GE(last, 1) << "no step was committed before the kill";

    ServerDatabase db;
    int32_t usr = 0;
    ASSERT_TRUE(Start(&db, &usr));
    const World got = Observe(db.base, usr, round);
    const World done = WorldAfter(round, last), next = WorldAfter(round, last + 1);
    EXPECT_TRUE(got == done || got == next)
        << "after step " << last << ":\n"
        << Differences(done, got) << "or after step " << last + 1 << ":\n"
        << Differences(next, got);
    for (int before = 0; before < round; ++before)
      EXPECT_EQ(Observe(db.base, usr, before), kept[static_cast<size_t>(before)])
          << "round " << before;
    ExpectWhole(db.base, usr, got, round);
    kept.push_back(got);
    ServerLogout(&db, usr);
    EXPECT_EQ(ServerStopDatabase(&db), 0);
  }
}

// Kernel tables of definitions made inside a transaction the client keeps
// and then rolled back must not come back after a kill: the index CREATE
// INDEX builds at once is dropped by the roll back (its root entry marked
// dropped, then cleared and written by the close), and a table's is a
// record of the transaction that its roll back drops. The child makes
// both, rolls each back, tells the parent their ids and waits to be
// killed.
class KeptRollBackCrashTest : public DefinitionCrashTest {
 protected:
  struct Made {
    int32_t lid, index, table;
  };
  // The id of `name` of object `kind` as the open work of the kept
  // transaction sees it; 0 when none.
  static int32_t IdInside(int32_t* base, int32_t usr, const char* name, int32_t kind) {
    const int32_t tp = Wd(base, usr, USR_TP);
    Wd(base, tp, TP_TRANSACTION_SCOPE) = DD_SCOPE_DICTIONARY;
    int32_t pb[2] = {0, usr};
    DDCreUcom(base, pb);
    int32_t id = 0;
    DDSelObject(base, pb, kAdmin, static_cast<int32_t>(std::strlen(kAdmin)), name,
                static_cast<int32_t>(std::strlen(name)), kind, &id);
    const bool found = pb[0] == 0;
    DDDelUcom(base, pb);
    Wd(base, tp, TP_TRANSACTION_SCOPE) = DD_SCOPE_USER;
    return found ? id : 0;
  }
  // One definition in a transaction the client keeps, rolled back unless
  // `left_open`; the id it had (0 when it failed).
  static int32_t MadeInKeptTransaction(int32_t* base, int32_t usr, const std::string& sql,
                                       const char* name, int32_t kind, bool left_open = false) {
    const int32_t cha = Wd(base, usr, USR_CHA);
    const int32_t protocol = Wd(base, cha, CHA_PROTOCOL_VERSION);
    const int32_t autocommit = Wd(base, usr, USR_TRANSACTION_AUTOCOMMIT);
    Wd(base, cha, CHA_PROTOCOL_VERSION) = DD_PROTOCOL_OWN_TRANSACTION;
    Wd(base, usr, USR_TRANSACTION_AUTOCOMMIT) = NO_AUTOMATIC_END;
    int32_t id = 0;
    if (SqlDefine(base, usr, sql).status == 0) id = IdInside(base, usr, name, kind);
    if (left_open) return id;
    int32_t end[8] = {0, 0, 0, 1, usr};  // the client's roll back
    if (DSTransEndReq(base, end) != 0) id = 0;
    Wd(base, cha, CHA_PROTOCOL_VERSION) = protocol;
    Wd(base, usr, USR_TRANSACTION_AUTOCOMMIT) = autocommit;
    return id;
  }
  static int32_t MadeAndRolledBack(int32_t* base, int32_t usr, const std::string& sql,
                                   const char* name, int32_t kind) {
    return MadeInKeptTransaction(base, usr, sql, name, kind);
  }
  [[noreturn]] void MakeAndRollBack(int fd) {
    constexpr int32_t kObjectTable = 6, kObjectIndex = 4;
    ServerDatabase db;
    int32_t usr = 0;
    if (!Start(&db, &usr)) _exit(3);
    int32_t* base = db.base;
    if (SqlDefine(base, usr, "CREATE TABLE KEPT (K INT, NAME CHAR(40), PRIMARY KEY (K))").status !=
            0 ||
        Change(base, usr, "INSERT INTO KEPT VALUES (1, 'ONE')") != 0)
      _exit(4);
    Made m{};
    m.index =
        MadeAndRolledBack(base, usr, "CREATE INDEX KEPT_X ON KEPT (NAME)", "KEPT_X", kObjectIndex);
    m.table =
        MadeAndRolledBack(base, usr, "CREATE TABLE KEPT2 (K INT, NAME CHAR(40), PRIMARY KEY (K))",
                          "KEPT2", kObjectTable);
    bool found = false;
    const std::string lid = Rows(base, usr,
                                 "SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME "
                                 "= 'USERDB'",
                                 "N", &found);
    m.lid = found ? std::atoi(lid.c_str()) : 0;
    if (write(fd, &m, sizeof m) != sizeof m) _exit(7);
    pause();
    _exit(0);
  }
  // The database started again after the kill and the killed child's
  // databank opened in the kernel: the index it made has no root entry.
  void RestartAfterKill(const Made& m, ServerDatabase* db, int32_t* usr) {
    ASSERT_TRUE(Start(db, usr));
    ASSERT_EQ(OpenKernelDatabank(db->base, m.lid), 0);
    EXPECT_EQ(DKFindRootEntry(m.lid, m.index, -1), -50) << "kernel index " << m.index;
  }
  // Runs `make` (which writes a Made to the descriptor and waits) in a
  // child, reads what it made and kills it; the child's status when it
  // ended before telling.
  template <typename Make>
  static bool KilledAfter(Make make, Made* m, int* status) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      close(fds[0]);
      make(fds[1]);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    const bool told = poll(&p, 1, 60000) == 1 && read(fds[0], m, sizeof *m) == sizeof *m;
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    close(fds[0]);
    return told;
  }
};

TEST_F(KeptRollBackCrashTest, RolledBackKernelTablesDoNotComeBackAfterAKill) {
  Made m{};
  int status = 0;
  ASSERT_TRUE(KilledAfter([this](int fd) { MakeAndRollBack(fd); }, &m, &status))
      << "the child ended before its roll backs: " << WEXITSTATUS(status);
  ASSERT_NE(m.index, 0) << "the index was not made";
  ASSERT_NE(m.table, 0) << "the table was not made";
  ASSERT_NE(m.lid, 0);

  ServerDatabase db;
  int32_t usr = 0;
  ASSERT_NO_FATAL_FAILURE(RestartAfterKill(m, &db, &usr));
  EXPECT_EQ(DKFindRootEntry(m.lid, m.table, -1), -50) << "kernel table " << m.table;
  // The names are free: made again, they work.
  EXPECT_EQ(SqlDefine(db.base, usr, "CREATE INDEX KEPT_X ON KEPT (NAME)").status, 0);
  EXPECT_EQ(
      SqlDefine(db.base, usr, "CREATE TABLE KEPT2 (K INT, NAME CHAR(40), PRIMARY KEY (K))").status,
      0);
  EXPECT_EQ(Change(db.base, usr, "INSERT INTO KEPT2 VALUES (1, 'ONE')"), 0);
  bool found = false;
  EXPECT_EQ(Rows(db.base, usr, "SELECT K, NAME FROM KEPT2", "NT", &found), "1 ONE;");
  EXPECT_EQ(Rows(db.base, usr, "SELECT K FROM KEPT WHERE NAME = 'ONE'", "N", &found), "1;");
  ServerLogout(&db, usr);
  EXPECT_EQ(ServerStopDatabase(&db), 0);
}

// A session killed while its client's transaction holds a CREATE INDEX of
// a table with rows: the index is built by the commit, so nothing of it is
// there after the restart (no root entry, hence no pages taken, no catalog
// row), and the name makes a working index again. Built at once, the index
// came back after the kill without catalog rows, its pages taken for good.
TEST_F(KeptRollBackCrashTest, AnIndexOfATransactionCutByAKillLeavesNothing) {
  constexpr int32_t kObjectIndex = 4;
  auto make = [this](int fd) {
    ServerDatabase db;
    int32_t usr = 0;
    if (!Start(&db, &usr)) _exit(3);
    if (SqlDefine(db.base, usr, "CREATE TABLE CUT (K INT, NAME CHAR(40), PRIMARY KEY (K))")
                .status != 0 ||
        Change(db.base, usr, "INSERT INTO CUT VALUES (1, 'ONE')") != 0 ||
        Change(db.base, usr, "INSERT INTO CUT VALUES (2, 'TWO')") != 0)
      _exit(4);
    bool found = false;
    Made m{};
    m.lid = std::atoi(Rows(db.base, usr,
                           "SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME "
                           "= 'USERDB'",
                           "N", &found)
                          .c_str());
    m.index = MadeInKeptTransaction(db.base, usr, "CREATE INDEX CUT_X ON CUT (NAME)", "CUT_X",
                                    kObjectIndex, true);
    if (write(fd, &m, sizeof m) != sizeof m) _exit(7);
    pause();
    _exit(0);
  };
  Made m{};
  int status = 0;
  ASSERT_TRUE(KilledAfter(make, &m, &status))
      << "the child ended before its definition: " << WEXITSTATUS(status);
  ASSERT_NE(m.index, 0) << "the index was not defined";
  ASSERT_NE(m.lid, 0);

  ServerDatabase db;
  int32_t usr = 0;
  ASSERT_NO_FATAL_FAILURE(RestartAfterKill(m, &db, &usr));
  bool found = false;
  EXPECT_EQ(Rows(db.base, usr, "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'CUT_X'",
                 "N", &found),
            "0;");
  EXPECT_EQ(SqlDefine(db.base, usr, "CREATE INDEX CUT_X ON CUT (NAME)").status, 0);
  EXPECT_EQ(Change(db.base, usr, "INSERT INTO CUT VALUES (3, 'THREE')"), 0);
  EXPECT_EQ(Rows(db.base, usr, "SELECT K FROM CUT WHERE NAME = 'TWO'", "N", &found), "2;");
  ServerLogout(&db, usr);
  EXPECT_EQ(ServerStopDatabase(&db), 0);
}

// An alteration killed after its commit, before the databank kernel has
// rewritten the table's rows: the rewrite is a record of the alteration's
// transaction, so the restart carries it out and every row reads in the
// layout the committed catalog gives. The child fills a table, alters it
// and kills itself the moment the committed rewrite is about to be
// applied; before, a restart read the old rows under the new catalog.
// An alteration killed before one of its committed records is applied,
// and what the restarted database then holds.
struct KilledAlteration {
  const char* alter;
  const char* columns;  // the catalog's columns after it, in order
  const char* select;
  const char* forms;
  const char* rows;
};

class AlterCrashTest : public DefinitionCrashTest {
 protected:
  static std::atomic<int> report_fd;
  static std::atomic<int> kill_point;
  static void KillAtThePoint(DKTestPoint point, int32_t) {
    if (static_cast<int>(point) != kill_point.load()) return;
    const char reached = 'R';
    if (write(report_fd.load(), &reached, 1) != 1) _exit(8);
    kill(getpid(), SIGKILL);
  }
  // A child fills T (`create` its definition) with three rows and an
  // index on V, makes the sequence TQ (7, 12, ...), runs `alter` and is killed the moment the
  // committed record of `point` is about to be applied; an empty text, or what went wrong.
  // `securing_wait` (microseconds, -1 the default) is how long the child's
  // background waits for more commits before it writes those it applied.
  // `before` runs after those, each step committed on its own, the last
  // one right before `alter`.
  std::string KilledAt(DKTestPoint point, const std::string& create, const std::string& alter,
                       int32_t securing_wait = -1, const std::vector<Step>& before = {}) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
      close(fds[0]);
      ServerDatabase db;
      int32_t usr = 0;
      if (!Start(&db, &usr)) _exit(3);
      if (securing_wait >= 0) DKSetSecuringWait(securing_wait);
      if (SqlDefine(db.base, usr, create).status != 0 ||
          SqlDefine(db.base, usr, "CREATE INDEX TV ON T (V)").status != 0 ||
          SqlDefine(db.base, usr, "CREATE SEQUENCE TQ INITIAL_VALUE = 7 INCREMENT = 5").status !=
              0 ||
          Change(db.base, usr, "INSERT INTO T VALUES (1, -5, 'one')") != 0 ||
          Change(db.base, usr, "INSERT INTO T VALUES (2, NULL, NULL)") != 0 ||
          Change(db.base, usr, "INSERT INTO T VALUES (3, 300, 'three')") != 0)
        _exit(4);
      for (const Step& s : before)
        if ((s.definition ? SqlDefine(db.base, usr, s.sql).status : Change(db.base, usr, s.sql)) !=
            0)
          _exit(6);
      report_fd = fds[1];
      kill_point = static_cast<int>(point);
      DKInstallTestHook(KillAtThePoint);
      SqlDefine(db.base, usr, alter);
      _exit(5);  // the point was never reached
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char reached = 0;
    const bool told = poll(&p, 1, 60000) == 1 && read(fds[0], &reached, 1) == 1;
    int status = 0;
    if (!told) kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(fds[0]);
    if (told) return "";
    return "the child did not reach the point: " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // T's catalog columns in order, each followed by a space.
  static std::string Columns(int32_t* base, int32_t usr, bool* found) {
    std::string columns = Rows(base, usr,
                               "SELECT C.COLUMN_NAME, C.COLUMN_ID FROM SYSTEM.COLUMNS C, "
                               "SYSTEM.OBJECTS O WHERE C.TABLE_ID = O.OBJECT_ID AND "
                               "O.OBJECT_TYPE = 'BASE TABLE' AND O.OBJECT_NAME = 'T' AND "
                               "C.COLUMN_NAME <> 'ZAVOR_ROWID' ORDER BY 2",
                               "T", found);
    std::replace(columns.begin(), columns.end(), ';', ' ');
    return columns;
  }
  // After the restart: T's catalog columns and what `select` reads; the
  // rows take changes in their new layout, and the index on V finds each.
  void RestartedRowsAre(const KilledAlteration& c) {
    ServerDatabase db;
    int32_t usr = 0;
    ASSERT_TRUE(Start(&db, &usr));
    bool found = false;
    const std::string columns = Columns(db.base, usr, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(columns, std::string(c.columns) + " ") << "the alteration was committed";
    EXPECT_EQ(Rows(db.base, usr, c.select, c.forms, &found), c.rows);
    EXPECT_TRUE(found);
    EXPECT_EQ(Change(db.base, usr, "INSERT INTO T (K, V) VALUES (4, 'four')"), 0);
    EXPECT_EQ(Change(db.base, usr, "UPDATE T SET V = 'uno' WHERE K = 1"), 0);
    EXPECT_EQ(Rows(db.base, usr, "SELECT K, V FROM T ORDER BY K", "NT", &found),
              "1 uno;2 NULL;3 three;4 four;");
    EXPECT_EQ(Rows(db.base, usr, "SELECT K, V FROM T WHERE V >= 'four' ORDER BY V", "NT", &found),
              "4 four;3 three;1 uno;");
    EXPECT_EQ(Change(db.base, usr, "DELETE FROM T WHERE V = 'three'"), 0);
    EXPECT_EQ(Rows(db.base, usr, "SELECT K FROM T WHERE V >= 'a' ORDER BY K", "N", &found), "1;4;");
    ServerLogout(&db, usr);
    EXPECT_EQ(ServerStopDatabase(&db), 0);
  }
};
std::atomic<int> AlterCrashTest::report_fd{-1};
std::atomic<int> AlterCrashTest::kill_point{0};

TEST_F(AlterCrashTest, AKillBeforeTheRowsAreRewrittenLeavesThemToTheRestart) {
  const KilledAlteration cases[] = {
      {"ALTER TABLE T ADD N INTEGER DEFAULT 7", "K S V N", "SELECT K, S, V, N FROM T ORDER BY K",
       "NNTN", "1 -5 one 7;2 NULL NULL 7;3 300 three 7;"},
      {"ALTER TABLE T DROP COLUMN S RESTRICT", "K V", "SELECT * FROM T ORDER BY K", "NT",
       "1 one;2 NULL;3 three;"},
      {"ALTER TABLE T ALTER COLUMN S DECIMAL(9)", "K S V", "SELECT K, S * 2, V FROM T ORDER BY K",
       "NNT", "1 -10 one;2 NULL NULL;3 600 three;"},
      {"ALTER TABLE T ADD PRIMARY KEY (K)", "K S V", "SELECT * FROM T ORDER BY K", "NNT",
       "1 -5 one;2 NULL NULL;3 300 three;"},
      // The replay numbers the rows as the rewrite the kill stopped would
      // have.
      {"ALTER TABLE T ADD N INTEGER DEFAULT NEXT_VALUE OF TQ", "K S V N",
       "SELECT K, V, N FROM T ORDER BY K", "NTN", "1 one 7;2 NULL 12;3 three 17;"},
  };
  for (const KilledAlteration& c : cases) {
    SCOPED_TRACE(c.alter);
    TearDown();
    SetUp();
    ASSERT_EQ(KilledAt(DKTestPoint::kTableRewriteApplying,
                       "CREATE TABLE T (K INT NOT NULL, S SMALLINT, V CHAR(8))", c.alter),
              "");
    RestartedRowsAre(c);
  }
}

// A committed index rebuild the kill stops before its apply is carried out
// by the restart, also when it keeps the entries' length: a primary key of
// the internal key's 12 bytes, the table's rows rewritten already. Before,
// the replay took the index's unchanged lengths for a rebuild done and the
// index kept the internal keys the rows had lost: no row was found by V.
TEST_F(AlterCrashTest, AKillBeforeAnIndexIsRebuiltLeavesItToTheRestart) {
  const KilledAlteration cases[] = {
      {"ALTER TABLE T ADD PRIMARY KEY (K)", "K S V", "SELECT * FROM T ORDER BY K", "NNT",
       "1 -5 one;2 NULL NULL;3 300 three;"},
  };
  // DECIMAL(20): the null byte and 11 packed, the internal key's 12 bytes;
  // INT: 5.
  for (const char* key : {"DECIMAL(20)", "INT"}) {
    for (const KilledAlteration& c : cases) {
      SCOPED_TRACE(std::string(c.alter) + " over " + key);
      TearDown();
      SetUp();
      ASSERT_EQ(
          KilledAt(DKTestPoint::kIndexRebuildApplying,
                   std::string("CREATE TABLE T (K ") + key + " NOT NULL, S SMALLINT, V CHAR(8))",
                   c.alter),
          "");
      RestartedRowsAre(c);
    }
  }
}

// The rows, the index and the sequence are applied but not yet written
// when the alteration commits: the background keeps them for a batch (a
// securing wait far longer than the script). The alteration's rewrite may
// reach disk before its index rebuild; the restart must then replay none of
// the definitions and rows before it over the rewritten table. Before, the
// restart's stamp on disk was older than the index's creation, whose replay
// met the rewritten table's lengths (-67 at DKCRX1) and left T unreadable.
// Where the last commits before the alteration change T's rows in place
// (each row's values written again, so the rows read as before), the
// restart must not replay them, made in the table's old form, over the
// rows the alteration rewrote either: an update carries the whole old
// record.
TEST_F(AlterCrashTest, ARewriteOnDiskIsNotFollowedByReplaysOfWhatCameBeforeIt) {
  constexpr int32_t kLongWait = 20'000'000;
  const KilledAlteration primary_key = {"ALTER TABLE T ADD PRIMARY KEY (K)", "K S V",
                                        "SELECT * FROM T ORDER BY K", "NNT",
                                        "1 -5 one;2 NULL NULL;3 300 three;"};
  const KilledAlteration drop_s = {"ALTER TABLE T DROP COLUMN S RESTRICT", "K V",
                                   "SELECT * FROM T ORDER BY K", "NT", "1 one;2 NULL;3 three;"};
  const std::vector<Step> none;
  const std::vector<Step> one_update = {{false, "UPDATE T SET V = 'three' WHERE K = 3"}};
  const std::vector<Step> updates = {{false, "UPDATE T SET S = S WHERE K = 1"},
                                     {false, "UPDATE T SET V = V WHERE K = 2"},
                                     {false, "UPDATE T SET V = 'three' WHERE K = 3"}};
  const struct {
    DKTestPoint point;
    const char* key;
    const KilledAlteration* alteration;
    const std::vector<Step>* before;
  } cases[] = {
      {DKTestPoint::kIndexRebuildApplying, "DECIMAL(20)", &primary_key, &none},
      {DKTestPoint::kIndexRebuildApplying, "INT", &primary_key, &none},
      {DKTestPoint::kTableRewriteApplying, "INT", &primary_key, &none},
      {DKTestPoint::kTableRewriteApplying, "INT", &drop_s, &none},
      {DKTestPoint::kIndexRebuildApplying, "DECIMAL(20)", &primary_key, &one_update},
      {DKTestPoint::kIndexRebuildApplying, "INT", &primary_key, &updates},
      {DKTestPoint::kTableRewriteApplying, "INT", &drop_s, &one_update},
      {DKTestPoint::kTableRewriteApplying, "DECIMAL(20)", &drop_s, &updates},
      {DKTestPoint::kTableRewriteApplying, "INT", &primary_key, &updates},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alteration->alter) + " over " + c.key + " at point " +
                 std::to_string(static_cast<int>(c.point)) + " after " +
                 std::to_string(c.before->size()) + " update(s)");
    TearDown();
    SetUp();
    ASSERT_EQ(KilledAt(c.point,
                       std::string("CREATE TABLE T (K ") + c.key +
                           " NOT NULL, S SMALLINT, V CHAR(8))",
                       c.alteration->alter, kLongWait, *c.before),
              "");
    RestartedRowsAre(*c.alteration);
  }
}

// Two alterations of T one after the other: the first's rewrite applied,
// its tree on disk, its commit secured or (a long securing wait) not, so
// that the restart meets its record again; the kill stops the second's
// rewrite before its apply. The restart must leave the first as done and
// carry out the second, whose record was written over the first's tree:
// the rows then read in the layout the committed catalog gives.
TEST_F(AlterCrashTest, AKillBeforeTheSecondOfTwoRewritesLeavesItToTheRestart) {
  const struct {
    const char* first;
    KilledAlteration second;
  } cases[] = {
      {"ALTER TABLE T ADD N INTEGER DEFAULT 7",
       {"ALTER TABLE T ADD M INTEGER DEFAULT 9", "K S V N M",
        "SELECT K, S, V, N, M FROM T ORDER BY K", "NNTNN",
        "1 -5 one 7 9;2 NULL NULL 7 9;3 300 three 7 9;"}},
      {"ALTER TABLE T ALTER COLUMN S INTEGER",
       {"ALTER TABLE T ALTER COLUMN S DECIMAL(9)", "K S V", "SELECT K, S * 2, V FROM T ORDER BY K",
        "NNT", "1 -10 one;2 NULL NULL;3 600 three;"}},
      {"ALTER TABLE T ADD PRIMARY KEY (K)",
       {"ALTER TABLE T DROP COLUMN S RESTRICT", "K V", "SELECT * FROM T ORDER BY K", "NT",
        "1 one;2 NULL;3 three;"}},
  };
  for (const auto& c : cases) {
    for (int32_t securing_wait : {-1, 20'000'000}) {
      SCOPED_TRACE(std::string(c.first) + ", then " + c.second.alter + ", securing wait " +
                   std::to_string(securing_wait));
      TearDown();
      SetUp();
      ASSERT_EQ(KilledAt(DKTestPoint::kTableRewriteApplying,
                         "CREATE TABLE T (K INT NOT NULL, S SMALLINT, V CHAR(8))", c.second.alter,
                         securing_wait, {{true, c.first}}),
                "");
      RestartedRowsAre(c.second);
    }
  }
}

// T's rows as the test knows them: K, then S and V (empty: NULL).
struct ModelRow {
  int k;
  std::optional<int> s;
  std::optional<std::string> v;
};
using Model = std::vector<ModelRow>;

// The commit just before a redefinition is of the same table: an index made
// or dropped, rows inserted, updated or deleted. The kill comes as the
// redefinition's rewrite or index rebuild is applied, the commits before it
// applied and secured, the rewrite perhaps on disk; the securing wait of
// 20 s keeps them queued until the redefinition secures them. Before, the
// restart's stamp was the secured number less one, so the restart replayed
// the last commit or two before the redefinition after it, in the table's
// old form: an index made just before met the rewritten rows (-16207 at
// DKCRX1 and DKRSD1) and T could not be opened again (-16207 at DKOPT1).
struct RedefinedAfter {
  std::vector<Step> before;
  const char* alter;
  const char* columns;                 // the catalog's columns after it, in order
  std::vector<const char*> index;      // T's indexes after it: TV on V, TS on S
  Model rows;                          // T after it
  bool rebuilds = true;                // the alteration rebuilds T's indexes
  int32_t securing_wait = 20'000'000;  // microseconds; -1 the default
};

class RedefinitionCrashTest : public AlterCrashTest {
 protected:
  static std::string Text(const ModelRow& r) {
    return std::to_string(r.k) + " " + (r.s ? std::to_string(*r.s) : "NULL") + " " +
           (r.v ? *r.v : "NULL") + ";";
  }
  static std::string Keys(const Model& m, const std::function<bool(const ModelRow&)>& which) {
    std::string out;
    for (const ModelRow& r : m)
      if (which(r)) out += std::to_string(r.k) + ";";
    return out;
  }
  // T reads as the model says, whole and through each index: every value
  // finds its rows by equality and the range from the lowest finds all.
  static void ReadsAs(int32_t* base, int32_t usr, const Model& m,
                      const std::vector<const char*>& index, const std::string& when) {
    SCOPED_TRACE(when);
    bool found = false;
    std::string all;
    for (const ModelRow& r : m) all += Text(r);
    EXPECT_EQ(Rows(base, usr, "SELECT K, S, V FROM T ORDER BY K", "NNT", &found), all);
    EXPECT_TRUE(found);
    for (const char* name : index) {
      const bool on_s = std::string(name) == "TS";
      EXPECT_EQ(Rows(base, usr,
                     "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" +
                         std::string(name) + "'",
                     "N", &found)
                    .empty(),
                false)
          << name;
      EXPECT_EQ(
          Rows(base, usr,
               on_s ? "SELECT K FROM T WHERE S >= -32768 ORDER BY K"
                    : "SELECT K FROM T WHERE V >= ' ' ORDER BY K",
               "N", &found),
          Keys(m, [&](const ModelRow& r) { return on_s ? r.s.has_value() : r.v.has_value(); }))
          << name;
      for (const ModelRow& x : m) {
        if (on_s ? !x.s : !x.v) continue;
        const std::string where = on_s ? "S = " + std::to_string(*x.s) : "V = '" + *x.v + "'";
        EXPECT_EQ(Rows(base, usr, "SELECT K FROM T WHERE " + where + " ORDER BY K", "N", &found),
                  Keys(m, [&](const ModelRow& r) { return on_s ? r.s == x.s : r.v == x.v; }))
            << name << " " << where;
      }
    }
  }
  // After the restart (which logs no error): the catalog, the rows and the
  // indexes as the model says, and again after changes in the new layout.
  void RestartedAs(const RedefinedAfter& c) {
    ServerDatabase db;
    int32_t usr = 0;
    LogWatch watch;
    ASSERT_TRUE(Start(&db, &usr));
    bool found = false;
    const std::string columns = Columns(db.base, usr, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(columns, std::string(c.columns) + " ") << "the alteration was committed";
    Model m = c.rows;
    ReadsAs(db.base, usr, m, c.index, "as restarted");
    EXPECT_EQ(Change(db.base, usr, "INSERT INTO T (K, S, V) VALUES (9, 90, 'nine')"), 0);
    EXPECT_EQ(Change(db.base, usr, "UPDATE T SET S = 11, V = 'uno' WHERE K = 1"), 0);
    EXPECT_EQ(Change(db.base, usr, "DELETE FROM T WHERE K = 3"), 0);
    m.push_back({9, 90, "nine"});
    for (ModelRow& r : m)
      if (r.k == 1) r.s = 11, r.v = "uno";
    std::erase_if(m, [](const ModelRow& r) { return r.k == 3; });
    ReadsAs(db.base, usr, m, c.index, "changed after the restart");
    // Only the notes of the check an unclosed databank gets.
    std::string errors;
    for (size_t at = 0, end; (end = watch.Lines().find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = watch.Lines().substr(at, end - at);
      if (line.find("error") != std::string::npos && line.find("-16211") == std::string::npos)
        errors += line + "\n";
    }
    EXPECT_EQ(errors, "") << watch.Lines();
    ServerLogout(&db, usr);
    EXPECT_EQ(ServerStopDatabase(&db), 0);
  }
};

TEST_F(RedefinitionCrashTest, TheCommitJustBeforeARedefinitionIsNotReplayedAfterIt) {
  const Model three = {{1, -5, "one"}, {2, {}, {}}, {3, 300, "three"}};
  const char* const add_key = "ALTER TABLE T ADD PRIMARY KEY (K)";
  const char* const to_decimal = "ALTER TABLE T ALTER COLUMN S DECIMAL(9)";
  const RedefinedAfter cases[] = {
      {{{true, "CREATE INDEX TS ON T (S)"}}, add_key, "K S V", {"TV", "TS"}, three},
      {{{true, "CREATE INDEX TS ON T (S)"}}, to_decimal, "K S V", {"TV", "TS"}, three, false},
      {{{true, "CREATE INDEX TS ON T (S)"}}, add_key, "K S V", {"TV", "TS"}, three, true, -1},
      {{{false, "INSERT INTO T VALUES (4, 40, 'four')"},
        {false, "UPDATE T SET S = 301, V = 'tres' WHERE K = 3"}},
       add_key,
       "K S V",
       {"TV"},
       {{1, -5, "one"}, {2, {}, {}}, {3, 301, "tres"}, {4, 40, "four"}}},
      {{{false, "INSERT INTO T VALUES (5, 50, 'five')"}, {false, "DELETE FROM T WHERE K = 2"}},
       to_decimal,
       "K S V",
       {"TV"},
       {{1, -5, "one"}, {3, 300, "three"}, {5, 50, "five"}},
       false},
      {{{true, "CREATE INDEX TS ON T (S)"},
        {false, "UPDATE T SET V = 'eins' WHERE K = 1"},
        {true, "DROP INDEX TV"}},
       add_key,
       "K S V",
       {"TS"},
       {{1, -5, "eins"}, {2, {}, {}}, {3, 300, "three"}}},
  };
  for (const RedefinedAfter& c : cases) {
    for (DKTestPoint point :
         {DKTestPoint::kTableRewriteApplying, DKTestPoint::kIndexRebuildApplying}) {
      if (point == DKTestPoint::kIndexRebuildApplying && !c.rebuilds) continue;
      SCOPED_TRACE(c.before.back().sql + ", then " + c.alter + ", killed at point " +
                   std::to_string(static_cast<int>(point)) + ", securing wait " +
                   std::to_string(c.securing_wait));
      TearDown();
      SetUp();
      ASSERT_EQ(KilledAt(point, "CREATE TABLE T (K INT NOT NULL, S SMALLINT, V CHAR(8))", c.alter,
                         c.securing_wait, c.before),
                "");
      RestartedAs(c);
    }
  }
}

// Two sessions: one holds uncommitted changes to T (a new row and a row
// changed) while the other alters T; then the first commits. The table in
// use refuses the alteration, which goes through after the commit; whether
// that commit goes through or is refused, T then reads whole in its new
// layout, the committed rows only, both before and after a stop and start
// of the database (whose restart replays what was not yet secured).
TEST_F(AlterCrashTest, AnAlterationWhileAnotherSessionHoldsChangesToTheTable) {
  const struct {
    const char* alter;
    const char* select;
    const char* forms;
    const char* kept;     // the rows when the held changes are refused
    const char* changed;  // the rows when they are committed
  } cases[] = {
      {"ALTER TABLE T ADD N INTEGER DEFAULT 7", "SELECT K, S, V, N FROM T ORDER BY K", "NNTN",
       "1 -5 one 7;2 NULL NULL 7;3 300 three 7;",
       "1 -5 uno 7;2 NULL NULL 7;3 300 three 7;4 40 four 7;"},
      {"ALTER TABLE T DROP COLUMN S RESTRICT", "SELECT * FROM T ORDER BY K", "NT",
       "1 one;2 NULL;3 three;", "1 uno;2 NULL;3 three;4 four;"},
      {"ALTER TABLE T ADD PRIMARY KEY (K)", "SELECT * FROM T ORDER BY K", "NNT",
       "1 -5 one;2 NULL NULL;3 300 three;", "1 -5 uno;2 NULL NULL;3 300 three;4 40 four;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alter);
    TearDown();
    SetUp();
    std::string expected;
    {
      ServerDatabase db;
      int32_t usr = 0;
      ASSERT_TRUE(Start(&db, &usr));
      ASSERT_TRUE(Steps(db.base, usr,
                        {{true, "CREATE TABLE T (K INT NOT NULL, S SMALLINT, V CHAR(8))"},
                         {true, "CREATE INDEX TV ON T (V)"},
                         {false, "INSERT INTO T VALUES (1, -5, 'one')"},
                         {false, "INSERT INTO T VALUES (2, NULL, NULL)"},
                         {false, "INSERT INTO T VALUES (3, 300, 'three')"}}));
      const int32_t other = SecondSession(&db);
      ASSERT_NE(other, 0);
      int32_t pb[2] = {0, other};
      DDBegWork(db.base, pb);
      ASSERT_EQ(pb[0], 0);
      SqlRunResult r = SqlRun(db.base, other, "INSERT INTO T VALUES (4, 40, 'four')");
      EXPECT_EQ(r.compile_status, 0);
      EXPECT_GE(r.status, 0);
      r = SqlRun(db.base, other, "UPDATE T SET V = 'uno' WHERE K = 1");
      EXPECT_EQ(r.compile_status, 0);
      EXPECT_GE(r.status, 0);
      const SqlRunResult altered = SqlDefine(db.base, usr, c.alter);
      std::string said;
      for (size_t i = 0; i < altered.codes.size(); ++i)
        said += " " + std::to_string(altered.codes[i]) +
                (i < altered.texts.size() ? " '" + altered.texts[i] + "'" : "");
      int32_t end[2] = {0, other};
      DDEndWork(db.base, end);
      const bool committed = end[0] >= 0;
      // The table in use (-16001) refuses the alteration beside them; it
      // goes through once they have ended.
      if (altered.status != 0) {
        EXPECT_NE(std::find(altered.codes.begin(), altered.codes.end(), -16001),
                  altered.codes.end())
            << "the alteration beside the held changes:" << said;
        EXPECT_EQ(SqlDefine(db.base, usr, c.alter).status, 0) << "after the held changes";
      }
      expected = committed ? c.changed : c.kept;
      bool found = false;
      EXPECT_EQ(Rows(db.base, usr, c.select, c.forms, &found), expected)
          << "the held changes " << (committed ? "committed" : "refused: ") << end[0];
      EXPECT_TRUE(found);
      EXPECT_EQ(Rows(db.base, other, c.select, c.forms, &found), expected);
      EXPECT_TRUE(found);
      ServerLogout(&db, other);
      ServerLogout(&db, usr);
      EXPECT_EQ(ServerStopDatabase(&db), 0);
    }
    ServerDatabase db;
    int32_t usr = 0;
    ASSERT_TRUE(Start(&db, &usr));
    bool found = false;
    EXPECT_EQ(Rows(db.base, usr, c.select, c.forms, &found), expected) << "after a restart";
    EXPECT_TRUE(found);
    EXPECT_EQ(Rows(db.base, usr, "SELECT K FROM T WHERE V >= 'a' ORDER BY K", "N", &found),
              std::string(expected == c.kept ? "1;3;" : "1;3;4;"));
    ServerLogout(&db, usr);
    EXPECT_EQ(ServerStopDatabase(&db), 0);
  }
}

// A securing wait far longer than the test: definitions and changes are
// answered, two sessions see each other's commits, and the stop of the
// database does not wait for the securing wait but writes what was applied
// and not yet secured, so a start finds every commit.
TEST_F(DefinitionCrashTest, AStopDuringALongSecuringWaitWritesWhatWasApplied) {
  constexpr int32_t kLongWait = 600'000'000;
  {
    ServerDatabase db;
    int32_t usr = 0;
    ASSERT_TRUE(Start(&db, &usr));
    DKSetSecuringWait(kLongWait);
    EXPECT_TRUE(Steps(db.base, usr,
                      {{true, "CREATE TABLE W (K INT NOT NULL, V CHAR(8), PRIMARY KEY (K))"},
                       {true, "CREATE INDEX WV ON W (V)"},
                       {false, "INSERT INTO W VALUES (1, 'one')"},
                       {false, "INSERT INTO W VALUES (2, 'two')"}}));
    const int32_t other = SecondSession(&db);
    ASSERT_NE(other, 0);
    EXPECT_EQ(Change(db.base, other, "UPDATE W SET V = 'uno' WHERE K = 1"), 0);
    EXPECT_EQ(Change(db.base, other, "DELETE FROM W WHERE K = 2"), 0);
    EXPECT_EQ(Change(db.base, usr, "INSERT INTO W VALUES (3, 'three')"), 0);
    bool found = false;
    EXPECT_EQ(Rows(db.base, usr, "SELECT K, V FROM W ORDER BY K", "NT", &found), "1 uno;3 three;");
    EXPECT_EQ(Rows(db.base, other, "SELECT K FROM W WHERE V = 'three'", "N", &found), "3;");
    EXPECT_EQ(Rows(db.base, usr, "SELECT K, V FROM W WHERE V >= 'a' ORDER BY V", "NT", &found),
              "3 three;1 uno;");
    EXPECT_TRUE(found);
    ServerLogout(&db, other);
    ServerLogout(&db, usr);
    auto stopped = std::async(std::launch::async, [&db] { return ServerStopDatabase(&db); });
    const bool ended = stopped.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    DKSetSecuringWait(kDefaultSecuringWaitMicroseconds);
    if (!ended) {
      // The stop still runs: the program cannot go on to other tests.
      ADD_FAILURE() << "the stop waits for the securing wait";
      std::fflush(stdout);
      _exit(1);
    }
    EXPECT_EQ(stopped.get(), 0);
  }
  ServerDatabase db;
  int32_t usr = 0;
  ASSERT_TRUE(Start(&db, &usr));
  bool found = false;
  EXPECT_EQ(Rows(db.base, usr, "SELECT K, V FROM W ORDER BY K", "NT", &found), "1 uno;3 three;");
  EXPECT_EQ(Rows(db.base, usr, "SELECT K, V FROM W WHERE V >= 'a' ORDER BY V", "NT", &found),
              "3 three;1 uno;");
  EXPECT_TRUE(found);
  EXPECT_EQ(Rows(db.base, usr, "SELECT K FROM W WHERE V = 'uno'", "N", &found), "1;");
  EXPECT_EQ(Rows(db.base, usr, "SELECT K FROM W WHERE K = 3", "N", &found), "3;");
  ServerLogout(&db, usr);
  EXPECT_EQ(ServerStopDatabase(&db), 0);
}

}  // namespace
