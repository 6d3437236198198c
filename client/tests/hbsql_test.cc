// The command-line tool hbsql run as users run it, over a real socket to
// the loopback server of the test program: a script read from standard
// input, statements given with -c, the password read from standard input
// or a file, failures with the server's code, SQLSTATE and text, and the
// exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/sql_runner.h"
#include "client/statement.h"
#include "server/testing/loopback_server.h"
#include "server/testing/sql_model.h"
#include "server/testing/started_database.h"
#include "server/testing/tcp_scenarios.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Single quotes around an argument for the shell.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ToolRun {
  int exit_status = -1;
  std::string out, err;
};

// hbsql started on a pseudo-terminal (TERM dumb) against the loopback
// server's database with --password-stdin: the keys typed and the screen
// read back.
struct TerminalRun {
  explicit TerminalRun(int32_t port) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      setenv("TERM", "dumb", 1);
      const std::string p = std::to_string(port);
      execl(HBSQL_PROGRAM, HBSQL_PROGRAM, "--port", p.c_str(), "--password-stdin", kStartedDbName,
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  // Reads the terminal until `text` shows after what was found before (at
  // most `seconds`): whether it did.
  bool Expect(const std::string& text, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const size_t at = screen.find(text, seen);
      if (at != std::string::npos) {
        seen = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > until || !ReadSome()) return false;
    }
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The exit status once the program ended (at most 20 seconds; -1 when
  // it did not end and was killed).
  int Wait() {
    int status = 0;
    for (int k = 0; k < 200; ++k) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // The terminal's end comes before the program is gone: wait then.
      if (!ReadSome()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  // Reads what the terminal shows within 100 ms: false at its end.
  bool ReadSome() {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master = -1;
  pid_t pid = -1;
  std::string screen;
  size_t seen = 0;
};

class HbsqlTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    server_ = std::make_unique<LoopbackServer>(2);
    ASSERT_NE(server_->port(), 0);
    char dir[] = "/tmp/hbsql_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    server_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs hbsql with `args` (before the database name) and `input` on its
  // standard input; at most 60 seconds.
  ToolRun Tool(const std::vector<std::string>& args, const std::string& input,
               const std::string& database = kStartedDbName) {
    std::ofstream(dir_ / "in") << input;
    std::string command =
        std::string("timeout 60 ") + HBSQL_PROGRAM + " --port " + std::to_string(server_->port());
    for (const std::string& a : args) command += " " + Quoted(a);
    command += " " + Quoted(database) + " <" + (dir_ / "in").string() + " >" +
               (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    ToolRun r;
    const int status = std::system(command.c_str());
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(dir_ / "out");
    r.err = ReadFile(dir_ / "err");
    return r;
  }
  std::string PasswordLine() { return std::string(kStartedAdminPassword) + "\n"; }

  // hbsql started with `args` (and the database), its standard input from
  // the file `input` (the password first), its output to out and err, and
  // interrupted with SIGINT once its output shows `ready` (by then it has
  // logged in and takes SIGINT itself), again every two seconds while it
  // runs when `again` (a cancel that reaches the server before the
  // statement finds nothing to end): its exit status (-1 when it did not
  // end in time and was killed, or died of the signal).
  int Interrupted(const std::vector<std::string>& args, const fs::path& input,
                  const std::string& ready, bool again) {
    fs::remove(dir_ / "out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {HBSQL_PROGRAM, "--port", std::to_string(server_->port())};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(kStartedDbName);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, HBSQL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -2;
    int status = 0;
    // Whether the program ended within `limit`.
    auto ended = [&](std::chrono::milliseconds limit) {
      for (const auto until = std::chrono::steady_clock::now() + limit;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    // Waits for `ready` in the output (at most 60 seconds).
    bool shown = false, done = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !shown && !done && std::chrono::steady_clock::now() < until;) {
      shown = ReadFile(dir_ / "out").find(ready) != std::string::npos;
      if (!shown) done = ended(std::chrono::milliseconds(10));
    }
    if (!shown) {
      ADD_FAILURE() << "hbsql did not show " << ready << ": " << ReadFile(dir_ / "err");
      if (done) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    for (int round = 0; round < (again ? 15 : 1) && !done; ++round) {
      kill(pid, SIGINT);
      done = ended(std::chrono::seconds(again ? 2 : 20));
    }
    if (done) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  // The table `name` made with the keys 0 to 399: the three-way join of it
  // with itself runs for about a minute (tcp_scenarios::LongQuery).
  void FillKeys(const std::string& name) {
    TcpConnection c = ConnectTcp(server_->port());
    ASSERT_EQ(c.status, 0);
    tcp_scenarios::MakeLongTable(c.session.get(), name);
  }

  std::unique_ptr<LoopbackServer> server_;
  fs::path dir_;
};

TEST_F(HbsqlTest, AScriptOnStandardInputPrintsItsRowsAsTables) {
  const std::string script = R"(-- a department table; and its staff
CREATE TABLE HB_DEPT (ID INT NOT NULL, NAME VARCHAR(12), PRIMARY KEY (ID));
CREATE TABLE HB_EMP (ID INT NOT NULL, DEPT INT, NAME VARCHAR(12), SALARY INT,
                     PRIMARY KEY (ID));
INSERT INTO HB_DEPT VALUES (1, 'tools; dies');
INSERT INTO HB_DEPT VALUES (2, 'it''s sales');
INSERT INTO HB_EMP VALUES (10, 1, 'Ann', 500); INSERT INTO HB_EMP VALUES (11, 1, 'Bo', 300);
INSERT INTO HB_EMP VALUES (12, 2, 'Cy', 450); /* a ; in a comment */
INSERT INTO HB_EMP VALUES (13, 2, 'Di', 200);
UPDATE HB_EMP SET SALARY = SALARY + 50 WHERE DEPT = 2;
DELETE FROM HB_EMP WHERE NAME = 'Bo';
SELECT D.NAME, E.NAME, E.SALARY FROM HB_DEPT D JOIN HB_EMP E ON E.DEPT = D.ID
 ORDER BY E.SALARY DESC, E.NAME;
SELECT DEPT, COUNT(*), SUM(SALARY) FROM HB_EMP GROUP BY DEPT ORDER BY DEPT;
SELECT NAME FROM HB_EMP WHERE SALARY > 1000
)";
  const ToolRun r = Tool({"--password-stdin"}, PasswordLine() + script);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The rows are SQLite's for the same statements.
  SqliteModel model;
  std::vector<TextRows> queries;
  for (const std::string& sql : client::SplitStatements(script)) {
    bool ok = true;
    TextRows rows = model.Run(sql, &ok);
    ASSERT_TRUE(ok) << sql;
    if (sql.rfind("SELECT", 0) == 0) queries.push_back(rows);
  }
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0], (TextRows{{"tools; dies", "Ann", "500"},
                                  {"it's sales", "Cy", "500"},
                                  {"it's sales", "Di", "250"}}));
  EXPECT_EQ(r.out,
            "OK\nOK\n1 row changed\n1 row changed\n1 row changed\n1 row changed\n"
            "1 row changed\n1 row changed\n2 rows changed\n1 row changed\n"
            "NAME        | NAME | SALARY\n"
            "------------+------+-------\n"
            "tools; dies | Ann  |    500\n"
            "it's sales  | Cy   |    500\n"
            "it's sales  | Di   |    250\n"
            "(3 rows)\n"
            // The server names no set function's column: its text heads it.
            "DEPT | COUNT(*) | SUM(SALARY)\n"
            "-----+----------+------------\n"
            "   1 |        1 |         500\n"
            "   2 |        2 |         750\n"
            "(2 rows)\n"
            "NAME\n"
            "----\n"
            "(0 rows)\n");
  EXPECT_EQ(queries[1], (TextRows{{"1", "1", "500"}, {"2", "2", "750"}}));
  EXPECT_TRUE(queries[2].empty());
}

TEST_F(HbsqlTest, AFailedStatementEndsTheCommandModeWithExitOne) {
  std::ofstream(dir_ / "pw") << PasswordLine();
  const std::string pw = (dir_ / "pw").string();
  ASSERT_EQ(
      Tool({"--password-file", pw, "-c", "CREATE TABLE HB_ONE (K INT NOT NULL, PRIMARY KEY (K))"},
           "")
          .exit_status,
      0);
  // The statement after the failed one is not run.
  ToolRun r =
      Tool({"--password-file", pw, "-c",
            "INSERT INTO HB_ONE VALUES (1); SELECT X FROM HB_NONE; INSERT INTO HB_ONE VALUES (2)"},
           "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "1 row changed\n");
  EXPECT_NE(r.err.find("ERROR -12200 (SQLSTATE 42000): "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("HB_NONE"), std::string::npos) << r.err;
  r = Tool({"--password-file", pw, "-c", "SELECT K FROM HB_ONE ORDER BY K"}, "");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "K\n-\n1\n(1 row)\n");
  // A key taken twice: the server's code, SQLSTATE and text.
  r = Tool({"--password-file", pw, "-c", "INSERT INTO HB_ONE VALUES (1)"}, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err.rfind("ERROR -", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(SQLSTATE 23"), std::string::npos) << r.err;
}

TEST_F(HbsqlTest, AFailedStatementOnStandardInputIsReportedAndTheRestRuns) {
  const ToolRun r =
      Tool({"--password-stdin"}, PasswordLine() +
                                     "SELECT X FROM HB_MISSING;\n"
                                     "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = 11;\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "TABLE_ID\n--------\n      11\n(1 row)\n");
  EXPECT_NE(r.err.find("ERROR -12200 (SQLSTATE 42000): "), std::string::npos) << r.err;
}

TEST_F(HbsqlTest, CtrlCCancelsTheRunningStatementAndEndsAnIdleTool) {
  ASSERT_NO_FATAL_FAILURE(FillKeys("HB_LONG"));
  std::ofstream(dir_ / "pw") << PasswordLine();
  // A fetch of about a minute's work, cancelled once the statement before
  // it has shown its row: -16229, exit status 1.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Interrupted({"--password-stdin", "-c",
                         "SELECT COUNT(*) FROM HB_LONG; " + tcp_scenarios::LongQuery("HB_LONG")},
                        dir_ / "pw", "(1 row)", true),
            1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  EXPECT_NE(ReadFile(dir_ / "err").find("ERROR -16229"), std::string::npos)
      << ReadFile(dir_ / "err");
  // Waiting for its input after a statement, the tool just ends.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    // Holds the pipe open, with nothing more to read, until the tool has
    // ended.
    std::ofstream keep(fifo);
    keep << PasswordLine() << "SELECT COUNT(*) FROM HB_LONG;\n";
    keep.flush();
    while (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_EQ(Interrupted({"--password-stdin"}, fifo, "(1 row)", false), 130);
  finished = true;
  writer.join();
}

// A function and a procedure typed into the tool are stored, and then
// serve the next statements; one naming a type that does not exist is
// refused with its code and stores nothing. (Run as SQL text, a
// definition was only checked: the tool said OK and stored nothing.)
TEST_F(HbsqlTest, RoutineDefinitionsTypedInAreStoredOrRefused) {
  const ToolRun r =
      Tool({"--password-stdin"},
           PasswordLine() +
               "CREATE TABLE GK_HT (A INT);\n"
               "CREATE FUNCTION GK_HF (a INT) RETURNS INT RETURN a * 3;\n"
               "CREATE PROCEDURE GK_HP (IN a INT) MODIFIES SQL DATA INSERT INTO GK_HT VALUES (a);\n"
               "CREATE FUNCTION GK_HX (a INT) RETURNS GK_NOTYPE RETURN a;\n"
               "CALL GK_HP (GK_HF(4));\n"
               "SELECT A FROM GK_HT;\n"
               "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME IN ('GK_HF', 'GK_HP', "
               "'GK_HX');\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "OK\nOK\nOK\nOK\n"
            "A \n--\n12\n(1 row)\n"
            "COUNT(*)\n--------\n       2\n(1 row)\n");
  EXPECT_NE(r.err.find("ERROR -12561 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("GK_NOTYPE"), std::string::npos) << r.err;
}

TEST_F(HbsqlTest, CompoundBodiesTypedInAreOneStatementEach) {
  const ToolRun r = Tool({"--password-stdin"},
                         PasswordLine() +
                             "CREATE TABLE GN_HB_T (A INT);\n"
                             "CREATE TABLE GN_HB_LOG (N INT);\n"
                             "CREATE TRIGGER GN_HB_TR AFTER INSERT ON GN_HB_T FOR EACH STATEMENT\n"
                             "BEGIN ATOMIC\n"
                             "  INSERT INTO GN_HB_LOG VALUES (7);\n"
                             "  INSERT INTO GN_HB_LOG VALUES (8);\n"
                             "END;\n"
                             "CREATE PROCEDURE GN_HB_P () MODIFIES SQL DATA\n"
                             "BEGIN\n"
                             "  INSERT INTO GN_HB_T VALUES (1);\n"
                             "  INSERT INTO GN_HB_T VALUES (2);\n"
                             "END;\n"
                             "CALL GN_HB_P ();\n"
                             "BEGIN DECLARE x INT DEFAULT 3; INSERT INTO GN_HB_T VALUES (x); END;\n"
                             "CREATE PROCEDURE GN_HB_Q (IN a INT) MODIFIES SQL DATA\n"
                             "IF a > 5 THEN\n"
                             "  INSERT INTO GN_HB_T VALUES (a);\n"
                             "  INSERT INTO GN_HB_T VALUES (a + 1);\n"
                             "END IF;\n"
                             "CALL GN_HB_Q (4);\n"
                             "CALL GN_HB_Q (9);\n"
                             "SELECT A FROM GN_HB_T ORDER BY A;\n"
                             "SELECT N FROM GN_HB_LOG ORDER BY N;\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "OK\nOK\nOK\nOK\nOK\nOK\nOK\nOK\nOK\n"
            "A \n--\n 1\n 2\n 3\n 9\n10\n(5 rows)\n"
            "N\n-\n7\n7\n7\n7\n7\n8\n8\n8\n8\n8\n(10 rows)\n");
}

// Statements are committed one by one unless START TRANSACTION (or BEGIN)
// keeps them until COMMIT or ROLLBACK; --no-autocommit keeps every one.
// (A ROLLBACK after START TRANSACTION left the row in place: every
// statement had been committed as it succeeded.)
TEST_F(HbsqlTest, RolledBackStatementsLeaveNothingAndCommittedOnesStay) {
  ASSERT_EQ(Tool({"--password-stdin", "-c", "CREATE TABLE HB_TX (K INT NOT NULL, PRIMARY KEY (K))"},
                 PasswordLine())
                .exit_status,
            0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    std::string rows;  // SELECT K FROM HB_TX afterwards, one key a line
    std::string err;   // standard error, whole
  };
  const std::string none = client::kNoTransactionNotice;
  const Case cases[] = {
      {"a rolled-back insert is gone",
       {},
       "START TRANSACTION;\nINSERT INTO HB_TX VALUES (1);\nROLLBACK;\n",
       "",
       ""},
      {"BEGIN and COMMIT keep two rows",
       {},
       "BEGIN;\nINSERT INTO HB_TX VALUES (2);\nINSERT INTO HB_TX VALUES (3);\nCOMMIT WORK;\n",
       "2\n3\n",
       ""},
      {"a ROLLBACK or COMMIT of an empty START TRANSACTION warns of nothing",
       {},
       "START TRANSACTION;\nROLLBACK;\nBEGIN;\nCOMMIT;\n",
       "2\n3\n",
       ""},
      {"an autocommitted insert stays; its ROLLBACK says there is nothing",
       {},
       "INSERT INTO HB_TX VALUES (4);\nROLLBACK;\n",
       "2\n3\n4\n",
       none + "\n"},
      {"a second START TRANSACTION is refused with a warning, the first holds",
       {},
       "START TRANSACTION; DELETE FROM HB_TX WHERE K = 4; START TRANSACTION; ROLLBACK;",
       "2\n3\n4\n",
       std::string(client::kTransactionOpenNotice) + "\n"},
      {"without autocommit every statement waits for COMMIT",
       {"--no-autocommit"},
       "INSERT INTO HB_TX VALUES (5); ROLLBACK; INSERT INTO HB_TX VALUES (6); COMMIT;\n"
       "INSERT INTO HB_TX VALUES (7);\n",
       "2\n3\n4\n6\n",
       "WARNING: the transaction's uncommitted statements are rolled back\n"},
      {"without autocommit a ROLLBACK of nothing says so",
       {"--no-autocommit"},
       "ROLLBACK;",
       "2\n3\n4\n6\n",
       none + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--password-stdin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = Tool(args, PasswordLine() + c.script);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
    const ToolRun rows =
        Tool({"--password-stdin", "-c", "SELECT K FROM HB_TX ORDER BY K"}, PasswordLine());
    EXPECT_EQ(rows.err, "");
    std::string keys;
    std::istringstream lines(rows.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of(" 0123456789") == std::string::npos)
        keys += line.substr(line.find_first_not_of(' ')) + "\n";
    EXPECT_EQ(keys, c.rows) << rows.out;
  }
  // A failing statement in a transaction takes the transaction's earlier
  // statements with it, and says so.
  const ToolRun r =
      Tool({"--password-stdin"}, PasswordLine() +
                                     "START TRANSACTION; INSERT INTO HB_TX VALUES (8);\n"
                                     "INSERT INTO HB_TX VALUES (2); COMMIT;\n"
                                     "SELECT COUNT(*) FROM HB_TX WHERE K = 8;\n");
  EXPECT_NE(r.err.find(client::kRolledBackNotice), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(none), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" 0\n(1 row)"), std::string::npos) << r.out;
}

// hbsql at a terminal (a pseudo-terminal of the test): the password typed
// without echo, a prompt naming the database, a statement over two lines
// run when its ";" is typed, a failing statement's text and position, a
// Ctrl-C that cancels a long query and one that clears the line being
// typed, a rolled-back transaction, and \q.
TEST_F(HbsqlTest, ATerminalSessionTypedAsAUserTypesIt) {
  ASSERT_NO_FATAL_FAILURE(FillKeys("HB_TTY"));
  TerminalRun t(server_->port());
  ASSERT_GE(t.pid, 0);
  auto expect = [&](const std::string& text, int seconds = 30) { return t.Expect(text, seconds); };
  auto type = [&](const std::string& keys) { t.Type(keys); };
  const std::string& screen = t.screen;
  const std::string db = kStartedDbName;
  ASSERT_TRUE(expect("Password for SYSADM: ")) << screen;
  type(PasswordLine());
  ASSERT_TRUE(expect(db + "=> ")) << screen;
  EXPECT_EQ(screen.find(kStartedAdminPassword), std::string::npos) << "the password was echoed";
  // Two lines, the statement runs at its ";".
  type("SELECT COUNT(*)\n");
  ASSERT_TRUE(expect(db + "-> ")) << screen;
  type("FROM HB_TTY;\n");
  EXPECT_TRUE(expect("400")) << screen;
  ASSERT_TRUE(expect(db + "=> ")) << screen;
  // A failing statement: its text, and a marker under the name.
  type("SELECT K FROM HB_NOWHERE;\n");
  EXPECT_TRUE(expect("ERROR -12200 (SQLSTATE 42000): Table or view HB_NOWHERE does not exist"))
      << screen;
  ASSERT_TRUE(expect(db + "=> ")) << screen;
  // Ctrl-C during a long query cancels it; the session goes on.
  type(tcp_scenarios::LongQuery("HB_TTY") + ";\n");
  // A cancel that reaches the server before the query runs ends nothing:
  // Ctrl-C again until the query ends.
  bool cancelled = false;
  for (int k = 0; k < 10 && !cancelled; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    type("\x03");
    cancelled = expect("ERROR -16229", 3);
  }
  EXPECT_TRUE(cancelled) << screen;
  ASSERT_TRUE(expect(db + "=> ")) << screen;
  // Ctrl-C on a half-typed statement drops it.
  type("SELECT 'dropped'\n");
  ASSERT_TRUE(expect(db + "-> ")) << screen;
  type("\x03");
  ASSERT_TRUE(expect(db + "=> ")) << screen;
  // A transaction rolled back leaves nothing; the prompt shows it open
  // from its start.
  type("START TRANSACTION;\n");
  ASSERT_TRUE(expect(db + "=*> ")) << screen;
  type("DELETE FROM HB_TTY;\n");
  ASSERT_TRUE(expect("400 rows changed")) << screen;
  ASSERT_TRUE(expect(db + "=*> ")) << screen;
  type("ROLLBACK;\nSELECT COUNT(*) FROM HB_TTY;\n");
  EXPECT_TRUE(expect("400")) << screen;
  EXPECT_EQ(screen.find("dropped", t.seen), std::string::npos) << screen;
  ASSERT_TRUE(expect(db + "=> ")) << screen;
  type("\\q\n");
  const int status = t.Wait();
  EXPECT_EQ(status, 0) << screen;
}

// Ctrl-C at the password's prompt ends hbsql (exit status 130) with the
// terminal's echo turned on again.
TEST_F(HbsqlTest, CtrlCAtThePasswordPromptEndsWithTheEchoBack) {
  TerminalRun t(server_->port());
  ASSERT_GE(t.pid, 0);
  ASSERT_TRUE(t.Expect("Password for SYSADM: ")) << t.screen;
  t.Type("sec");
  t.Type("\x03");
  EXPECT_EQ(t.Wait(), 130) << t.screen;
  termios settings{};
  ASSERT_EQ(tcgetattr(t.master, &settings), 0);
  EXPECT_NE(settings.c_lflag & ECHO, 0u);
  EXPECT_EQ(t.screen.find("sec"), std::string::npos) << t.screen;
}

// Values as a user reads them on a UTF-8 terminal: national characters in
// and out, one the server's set cannot hold refused before anything is
// sent, large objects by their content, NULL apart from 'NULL', and the
// describe commands' catalog rows.
TEST_F(HbsqlTest, ValuesCharactersAndDescriptionsAsAUserReadsThem) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const ToolRun r =
      Tool({"--password-stdin"},
           PasswordLine() +
               "CREATE TABLE HB_VAL (K INT, NAME VARCHAR(20), C CLOB(10000), B BLOB(1000));\n"
               "INSERT INTO HB_VAL VALUES (1, 'Jürgen Groß', 'short text', X'0102FF');\n"
               "INSERT INTO HB_VAL VALUES (2, 'NULL', NULL, NULL);\n"
               "INSERT INTO HB_VAL VALUES (3, 'price 5€', NULL, NULL);\n"
               "SELECT K, NAME, CHAR_LENGTH(NAME), C, B FROM HB_VAL ORDER BY K;\n"
               "SELECT UPPER(NAME) AS U, LOWER(NAME) AS L FROM HB_VAL WHERE K = 1;\n"
               "\\d HB_VAL\n"
               "\\dt HB_V%\n");
  unsetenv("LC_ALL");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "ERROR: the statement holds the character U+20AC \"€\", which the server's character "
            "set (ISO 8859-1) cannot hold; nothing is sent\n");
  EXPECT_NE(r.out.find("K | NAME        | CHAR_LENGTH(NAME) | C          | B     \n"
                       "--+-------------+-------------------+------------+-------\n"
                       "1 | Jürgen Groß |                11 | short text | 0102FF\n"
                       "2 | NULL        |                 4 | (null)     | (null)\n"
                       "(2 rows)\n"),
            std::string::npos)
      << r.out;
  // The case of Latin-1's letters; the sharp s has no capital of one
  // character there and stays.
  EXPECT_NE(r.out.find("JÜRGEN GROß | jürgen groß\n(1 row)\n"), std::string::npos) << r.out;
  // A line of the output beginning with `head` and holding `part`.
  auto line_with = [&](const std::string& head, const std::string& part) {
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(head, 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(line_with("1 | K ", "| INTEGER ")) << r.out;
  EXPECT_TRUE(line_with("4 | B ", "| BINARY LARGE OBJECT ")) << r.out;
  EXPECT_NE(r.out.find("SYSADM | HB_VAL | BASE TABLE\n(1 row)\n"), std::string::npos) << r.out;
  // A national value holding a character past Latin-1 (written as a
  // Unicode escape) reads back as itself, its column as wide in characters.
  setenv("LC_ALL", "C.UTF-8", 1);
  const ToolRun wide = Tool({"--password-stdin"},
                            PasswordLine() +
                                "CREATE TABLE HB_NAT (K INT, N NATIONAL CHARACTER VARYING(20));\n"
                                "INSERT INTO HB_NAT VALUES (1, U&'5\\20AC and \\00FC');\n"
                                "INSERT INTO HB_NAT VALUES (2, N'Groß');\n"
                                "INSERT INTO HB_NAT VALUES (3, N'€ l''été \\');\n"
                                "-- a quote in a comment: isn't\n"
                                "INSERT INTO HB_NAT VALUES (4, '€');\n"
                                "SELECT K, N, CHAR_LENGTH(N) FROM HB_NAT ORDER BY K;\n");
  unsetenv("LC_ALL");
  // Typed in a national literal, such a character is sent as its escape;
  // in any other literal it is refused.
  EXPECT_EQ(wide.exit_status, 0) << wide.err;
  EXPECT_EQ(wide.err,
            "ERROR: the statement holds the character U+20AC \"€\", which the server's character "
            "set (ISO 8859-1) cannot hold; nothing is sent\n");
  EXPECT_NE(wide.out.find("K | N         | CHAR_LENGTH(N)\n"
                          "--+-----------+---------------\n"
                          "1 | 5€ and ü  |              8\n"
                          "2 | Groß      |              4\n"
                          "3 | € l'été \\ |              9\n(3 rows)\n"),
            std::string::npos)
      << wide.out;
  // Objects longer than the width: their first 60 characters (30 bytes in
  // hexadecimal) and their whole length.
  const std::string text = std::string(50, 'a') + std::string(50, 'b');
  std::string hex;
  for (int k = 0; k < 40; ++k) hex += k < 30 ? "AB" : "CD";
  const ToolRun cut =
      Tool({"--password-stdin"}, PasswordLine() + "INSERT INTO HB_VAL VALUES (5, 'long', '" + text +
                                     "', X'" + hex +
                                     "');\n"
                                     "SELECT C, B FROM HB_VAL WHERE K = 5;\n");
  EXPECT_EQ(cut.exit_status, 0) << cut.err;
  EXPECT_NE(cut.out.find(std::string(50, 'a') + std::string(10, 'b') + "... (100 characters) | " +
                         hex.substr(0, 60) + "... (40 bytes)\n(1 row)\n"),
            std::string::npos)
      << cut.out;
}

// A script named by -f runs as standard input does; statements read from
// a pipe run as each is read, before the input ends.
TEST_F(HbsqlTest, AFileRunsByDashFAndAPipesStatementsRunAsTheyAreRead) {
  std::ofstream(dir_ / "script.sql") << "SELECT 'from the file' AS F FROM SYSTEM.TABLES "
                                        "WHERE TABLE_ID = 16;\n";
  std::ofstream(dir_ / "password") << PasswordLine();
  const ToolRun r =
      Tool({"--password-file", (dir_ / "password").string(), "-f", (dir_ / "script.sql").string()},
           "SELECT 'from standard input' FROM SYSTEM.TABLES;\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "F            \n-------------\nfrom the file\n(1 row)\n");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string port = std::to_string(server_->port()), flag = "--password-stdin",
              db = kStartedDbName, program = HBSQL_PROGRAM, port_flag = "--port";
  char* argv[] = {program.data(), port_flag.data(), port.data(), flag.data(), db.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, HBSQL_PROGRAM, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  const std::string first = PasswordLine() +
                            "SELECT 'first' AS F FROM SYSTEM.TABLES "
                            "WHERE TABLE_ID = 16;\n";
  ASSERT_EQ(write(in[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // The first statement's rows come while the input is still open.
  std::string seen;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       seen.find("(1 row)") == std::string::npos && std::chrono::steady_clock::now() < until;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, "F    \n-----\nfirst\n(1 row)\n");
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The describe commands list views (\\dv), routines (\\df) and idents
// (\\du) from the catalog, as \\dt lists tables.
TEST_F(HbsqlTest, TheDescribeCommandsListViewsRoutinesAndIdents) {
  const ToolRun r =
      Tool({"--password-stdin"}, PasswordLine() +
                                     "CREATE TABLE HB_DT1 (K INT PRIMARY KEY);\n"
                                     "CREATE VIEW HB_DV1 AS SELECT K FROM HB_DT1;\n"
                                     "CREATE FUNCTION HB_DF1(X INT) RETURNS INT RETURN X + 1;\n"
                                     "CREATE IDENT hb_du1 AS USER IDENTIFIED 'pw1' WITH SCHEMA;\n"
                                     "\\dv HB_DV%\n\\df HB_DF%\n\\du\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("Schema | Name   | Type\n-------+--------+-----\nSYSADM | HB_DV1 | VIEW\n"
                       "(1 row)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("SYSADM | HB_DF1 | FUNCTION\n(1 row)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nHB_DU1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| USER"), std::string::npos) << r.out;
}

// \\d takes a name as psql does: SCHEMA.NAME or NAME, each part
// upper-cased unless in double quotes (which may hold blanks and dots),
// and DATABASE.SCHEMA.NAME when DATABASE is the one connected to (another
// database's name is refused, saying so); the list commands take a
// schema's pattern too.
TEST_F(HbsqlTest, DescribeTakesASchemaQualifiedOrQuotedName) {
  const ToolRun r = Tool({"--password-stdin"}, PasswordLine() +
                                                   "CREATE TABLE HB_Q1 (K1 INT);\n"
                                                   "CREATE TABLE \"hb q.2\" (\"k 2\" INT);\n"
                                                   "\\d SYSADM.HB_Q1\n"
                                                   "\\d sysadm.hb_q1\n"
                                                   "\\d \"SYSADM\".\"hb q.2\"\n"
                                                   "\\d \"hb q.2\"\n"
                                                   "\\d SYSTEM.HB_Q1\n"
                                                   "\\d A.B.C.D\n"
                                                   "\\d \"open\n"
                                                   "\\dt sysadm.HB_Q%\n"
                                                   "\\d STARTDB.SYSADM.HB_Q1\n"
                                                   "\\d startdb.\"SYSADM\".\"hb q.2\"\n"
                                                   "\\dt StartDb.SYSADM.HB_Q%\n"
                                                   "\\d OTHERDB.SYSADM.HB_Q1\n"
                                                   "\\dt \"startdb\".SYSADM.%\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "Did not find any relation named \"SYSTEM.HB_Q1\".\n"
            "improper qualified name: A.B.C.D\n"
            "improper qualified name: \"open\n"
            "The name OTHERDB.SYSADM.HB_Q1 is of the database OTHERDB, and hbsql is connected "
            "to STARTDB only\n"
            "The name \"startdb\".SYSADM.% is of the database startdb, and hbsql is connected "
            "to STARTDB only\n");
  // A line of the output beginning with `head`, counted.
  auto lines_with = [&](const std::string& head) {
    std::istringstream lines(r.out);
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.rfind(head, 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(lines_with("1 | K1 "), 3u) << r.out;
  EXPECT_EQ(lines_with("1 | k 2 "), 3u) << r.out;
  const std::string listed = "SYSADM | HB_Q1 | BASE TABLE\n(1 row)\n";
  const size_t first = r.out.find(listed);
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(listed, first + 1), std::string::npos) << r.out;
}

// A name two schemas hold: "\d NAME" describes the user's own table alone
// (it listed the columns of both as one table), "\d SCHEMA.NAME" the
// other's; "\d" alone lists the tables and views (it was "unknown").
TEST_F(HbsqlTest, DescribeOfANameTwoSchemasHoldShowsOneTable) {
  const ToolRun r =
      Tool({"--password-stdin"}, PasswordLine() +
                                     "CREATE SCHEMA HB_OTHER;\n"
                                     "CREATE TABLE HB_OTHER.HB_TWICE (OTHER_K INT);\n"
                                     "CREATE TABLE HB_TWICE (OWN_K INT);\n"
                                     "\\d HB_TWICE\n"
                                     "\\d HB_OTHER.HB_TWICE\n"
                                     "CREATE TABLE HB_OTHER.HB_ONLY_THERE (THERE_K INT);\n"
                                     "\\d HB_ONLY_THERE\n"
                                     "\\d\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::string own = "1 | OWN_K ", other = "1 | OTHER_K ";
  const size_t first_own = r.out.find(own), first_other = r.out.find(other);
  ASSERT_NE(first_own, std::string::npos) << r.out;
  ASSERT_NE(first_other, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(own, first_own + 1), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(other, first_other + 1), std::string::npos) << r.out;
  EXPECT_LT(first_own, first_other) << r.out;
  EXPECT_NE(r.out.find("THERE_K"), std::string::npos) << r.out;
  // The listing: both tables of the name, and the one only the other
  // schema holds.
  const size_t listing = r.out.rfind("Schema ");
  ASSERT_NE(listing, std::string::npos) << r.out;
  const std::string listed = r.out.substr(listing);
  const size_t twice = listed.find("| HB_TWICE ");
  EXPECT_NE(twice, std::string::npos) << listed;
  EXPECT_NE(listed.find("| HB_TWICE ", twice + 1), std::string::npos) << listed;
  EXPECT_NE(listed.find("| HB_ONLY_THERE "), std::string::npos) << listed;
}

// The marker stands under the failing character after national
// characters typed on a UTF-8 terminal (the statement is sent and shown a
// character a byte): on a later line, on the same line, and after a
// national literal sent as its escapes, under the line as it was sent.
TEST_F(HbsqlTest, TheMarkerStandsUnderTheFaultAfterNationalCharacters) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const ToolRun r = Tool({"--password-stdin"}, PasswordLine() +
                                                   "CREATE TABLE HB_MB (K INT);\n"
                                                   "SELECT 'Jürgen Groß' AS A,\n"
                                                   "  NME FROM HB_MB;\n"
                                                   "SELECT 'Jürgen', NME FROM HB_MB;\n"
                                                   "SELECT N'中文' AS A,\n"
                                                   "  NME FROM HB_MB;\n"
                                                   "SELECT N'中文', NME FROM HB_MB;\n");
  unsetenv("LC_ALL");
  EXPECT_EQ(r.exit_status, 0);
  const std::string error = "ERROR -12202 (SQLSTATE 42000): Column NME does not exist\n";
  EXPECT_EQ(r.err, error + "LINE 2:   NME FROM HB_MB\n" + std::string(10, ' ') + "^\n" + error +
                       "LINE 1: SELECT 'Jürgen', NME FROM HB_MB\n" + std::string(8 + 17, ' ') +
                       "^\n" + error + "LINE 2:   NME FROM HB_MB\n" + std::string(10, ' ') + "^\n" +
                       error + "LINE 1: SELECT U&'\\4E2D\\6587', NME FROM HB_MB\n" +
                       std::string(8 + 23, ' ') + "^\n");
}

// A failure says what went wrong and with which object: a domain's check
// names the column and the check, on every road a value takes into the
// column; a name that is not there is said with its kind; and the marker
// stands under the position the compiler sent, the SQL compiler's and
// the routine compiler's alike.
TEST_F(HbsqlTest, FailuresSayWhatWentWrongAndWithWhichObject) {
  const ToolRun r =
      Tool({"--password-stdin"},
           PasswordLine() +
               "CREATE TABLE HB_FX (K INT);\n"
               "SELECT {x 'y'} AS D FROM HB_FX;\n"
               "CREATE DOMAIN HB_POS AS INT CHECK (VALUE > 0);\n"
               "CREATE TABLE HB_FD (J INT, K HB_POS);\n"
               "INSERT INTO HB_FD VALUES (0, -1);\n"
               "INSERT INTO HB_FD VALUES (0, 1);\n"
               "UPDATE HB_FD SET K = -2;\n"
               "INSERT INTO HB_FD SELECT J, K - 5 FROM HB_FD;\n"
               "SELECT HB_NOFN(K) FROM HB_FX;\n"
               "CREATE PROCEDURE HB_FP () BEGIN CALL HB_NOSUCH(); END;\n"
               "CREATE PROCEDURE HB_FR () BEGIN DECLARE v INT; SET v = HB_NOFN(1); END;\n"
               "CREATE PROCEDURE HB_FS () BEGIN LEAVE HB_L; END;\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(
      r.err.rfind(
          "ERROR -12101 (SQLSTATE 42000): Syntax error: IDENTIFIER 'FROM' 'INDICATOR' expected\n"
          "ERROR -10102 ",
          0),
      0u)
      << r.err;
  const std::string check =
      "ERROR -10102 (SQLSTATE 23000): A value breaks the check constraint of its domain\n"
      "DETAIL: table SYSADM.HB_FD, column K, constraint SYSADM.SQL_DOMAIN_CHECK_";
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    at = r.err.find(check, at);
    ASSERT_NE(at, std::string::npos) << k << r.err;
    at += check.size();
  }
  EXPECT_EQ(r.err.substr(r.err.find("ERROR -12831")),
            "ERROR -12831 (SQLSTATE 42000): Function HB_NOFN does not exist\n"
            "LINE 1: SELECT HB_NOFN(K) FROM HB_FX\n"
            "               ^\n"
            "ERROR -12743 (SQLSTATE 42000): Procedure HB_NOSUCH does not exist\n"
            "LINE 1: CREATE PROCEDURE HB_FP () BEGIN CALL HB_NOSUCH(); END\n"
            "                                             ^\n"
            "ERROR -12831 (SQLSTATE 42000): Function HB_NOFN does not exist\n"
            "LINE 1: ...E PROCEDURE HB_FR () BEGIN DECLARE v INT; SET v = HB_NOFN(1)...\n"
            "                                                             ^\n"
            "ERROR -12742 (SQLSTATE 42000): Name HB_L not found\n"
            "LINE 1: CREATE PROCEDURE HB_FS () BEGIN LEAVE HB_L; END\n"
            "                                              ^\n");
}

// A CAST to a domain names the check the value broke, in a query as in a
// change's values (each of a domain's checks by its own name); a text
// that begins with its place reads whole, not as the bare value.
TEST_F(HbsqlTest, ACastNamesTheDomainsCheckAndAValueFirstTextReadsWhole) {
  const ToolRun r =
      Tool({"--password-stdin"},
           PasswordLine() +
               "CREATE DOMAIN HB_CPOS AS INT CONSTRAINT HB_CPOS_MIN CHECK (VALUE > 0) "
               "CONSTRAINT HB_CPOS_MAX CHECK (VALUE < 100);\n"
               "CREATE TABLE HB_CSRC (K INT);\n"
               "INSERT INTO HB_CSRC VALUES (1);\n"
               "SELECT CAST(-7 AS HB_CPOS) AS V FROM HB_CSRC;\n"
               "SELECT CAST(500 AS HB_CPOS) AS V FROM HB_CSRC;\n"
               "SELECT CAST(K + 6 AS HB_CPOS) AS V, CAST(NULL AS HB_CPOS) AS N "
               "FROM HB_CSRC;\n"
               "INSERT INTO HB_CSRC VALUES (CAST(-8 AS HB_CPOS));\n"
               "INSERT INTO HB_CSRC SELECT CAST(K * 100 AS HB_CPOS) FROM HB_CSRC;\n"
               "SELECT Z.K FROM HB_CSRC;\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "OK\nOK\n1 row changed\nV | N     \n--+-------\n7 | (null)\n(1 row)\n");
  const std::string error =
      "ERROR -10102 (SQLSTATE 23000): A value breaks the check constraint of its domain\n"
      "DETAIL: ";
  const std::string check = error + "constraint SYSADM.";
  const std::string into = error + "table SYSADM.HB_CSRC, constraint SYSADM.";
  EXPECT_EQ(r.err, check + "HB_CPOS_MIN\n" + check + "HB_CPOS_MAX\n" + into + "HB_CPOS_MIN\n" +
                       into + "HB_CPOS_MAX\n" +
                       "ERROR -12203 (SQLSTATE 42000): Z is not a table name in scope\n"
                       "LINE 1: SELECT Z.K FROM HB_CSRC\n"
                       "               ^\n");
}

// A change tells how many rows it changed; a CALL shows the values of its
// OUT and INOUT markers.
TEST_F(HbsqlTest, ChangesCountTheirRowsAndACallShowsItsOutValues) {
  const ToolRun r = Tool({"--password-stdin"},
                         PasswordLine() +
                             "CREATE TABLE HB_RC (K INT);\n"
                             "INSERT INTO HB_RC VALUES (1);\n"
                             "INSERT INTO HB_RC SELECT K + 1 FROM HB_RC;\n"
                             "UPDATE HB_RC SET K = K * 10;\n"
                             "DELETE FROM HB_RC WHERE K > 100;\n"
                             "DELETE FROM HB_RC;\n"
                             "CREATE PROCEDURE HB_RCP (IN a INT, INOUT b INT, OUT c VARCHAR(10)) "
                             "BEGIN SET b = a * 3; SET c = 'done'; END;\n"
                             "CALL HB_RCP(2, ?, ?);\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "OK\n1 row changed\n1 row changed\n2 rows changed\n0 rows changed\n"
            "2 rows changed\nOK\n"
            "B | C   \n"
            "--+-----\n"
            "6 | done\n"
            "(1 row)\n");
}

// The escape clauses of a statement, short and long forms, are
// translated as for any application of the client library, from a script
// and from -c; a long form's ";" inside its quotes stays in it.
TEST_F(HbsqlTest, EscapeClausesAreTranslatedFromAScriptAndFromDashC) {
  const ToolRun r = Tool(
      {"--password-stdin"},
      PasswordLine() +
          "CREATE TABLE HB_ESC (K INT, D DATE, T TIMESTAMP);\n"
          "INSERT INTO HB_ESC VALUES (1, {d '2001-02-03'}, {ts '2001-02-03 04:05:06'});\n"
          "SELECT {fn CONVERT(1, SQL_BIT)} AS B, {fn UCASE('a;b')} AS U FROM HB_ESC;\n"
          "SELECT --(*vendor(Microsoft),product(ODBC) fn LCASE('X;Y')*)-- AS L FROM HB_ESC;\n"
          "SELECT K FROM HB_ESC WHERE D = --(*vendor(Microsoft),product(ODBC) d '2001-02-03'*)--;\n"
          "SELECT A.K FROM {oj HB_ESC A LEFT OUTER JOIN HB_ESC B ON A.K = B.K + 1};\n"
          "CREATE PROCEDURE HB_ESCP (IN a INT, OUT b INT) BEGIN SET b = a + 1; END;\n"
          "{call HB_ESCP(2, ?)};\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "OK\n1 row changed\n"
            "B | U  \n--+----\n1 | A;B\n(1 row)\n"
            "L  \n---\nx;y\n(1 row)\n"
            "K\n-\n1\n(1 row)\n"
            "K\n-\n1\n(1 row)\n"
            "OK\n"
            "B\n-\n3\n(1 row)\n");
  const ToolRun c = Tool({"--password-stdin", "-c",
                          "SELECT {fn CONVERT(1, SQL_BIT)} AS B FROM HB_ESC; "
                          "SELECT --(*vendor(Microsoft),product(ODBC) fn UCASE('q')*)-- AS Q "
                          "FROM HB_ESC"},
                         PasswordLine());
  EXPECT_EQ(c.exit_status, 0) << c.err;
  EXPECT_EQ(c.out, "B\n-\n1\n(1 row)\nQ\n-\nQ\n(1 row)\n");
}

// Failures and descriptions as a psql user reads them: one ERROR a failed
// statement, a marker under its first character too; a table's columns
// by their domains and without the internal key column; a name that is
// no table said so.
TEST_F(HbsqlTest, FailuresAndDescriptionsReadAsPsqlsDo) {
  const ToolRun r = Tool({"--password-stdin"}, PasswordLine() +
                                                   "CREATE DOMAIN HB_MONEY AS DECIMAL(10, 2);\n"
                                                   "CREATE TABLE HB_PS (K INT, M HB_MONEY);\n"
                                                   "SELEC 1 FROM HB_PS;\n"
                                                   "SELECT ) ) ) ) a FROM HB_PS;\n"
                                                   "SELECT K FROM HB_PS WHERE K = 'x';\n"
                                                   "\\d nosuch\n"
                                                   "\\d HB_PS\n");
  EXPECT_EQ(r.exit_status, 0);
  size_t errors = 0;
  for (size_t at = r.err.find("ERROR"); at != std::string::npos; at = r.err.find("ERROR", at + 1))
    ++errors;
  EXPECT_EQ(errors, 3u) << r.err;
  EXPECT_NE(r.err.find("LINE 1: SELEC 1 FROM HB_PS\n        ^\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Did not find any relation named \"nosuch\".\n"), std::string::npos)
      << r.err;
  // \d nosuch printed no table: the two definitions' OKs, then HB_PS's.
  EXPECT_EQ(r.out.rfind("OK\nOK\n# | Column", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("| HB_MONEY |"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ZAVOR_ROWID"), std::string::npos) << r.out;
}

// A DELETE of a whole table counts the rows it deleted: none, one, many,
// its own transaction's rows with the stored ones, the same counted by
// COUNT(*) just before; a rolled-back one leaves them all.
TEST_F(HbsqlTest, ADeleteOfAWholeTableCountsTheRowsItDeleted) {
  std::string script = PasswordLine() + "CREATE TABLE HB_DA (K INT, V VARCHAR(20));\n";
  std::string expected = "OK\n";
  const auto count_then_delete = [&](int rows) {
    script += "SELECT COUNT(*) FROM HB_DA;\nDELETE FROM HB_DA;\n";
    expected += "COUNT(*)\n--------\n" + std::string(8 - std::to_string(rows).size(), ' ') +
                std::to_string(rows) + "\n(1 row)\n" + std::to_string(rows) +
                (rows == 1 ? " row changed\n" : " rows changed\n");
  };
  const auto insert = [&](int rows) {
    for (int k = 0; k < rows; ++k) {
      script += "INSERT INTO HB_DA VALUES (" + std::to_string(k) + ", 'row');\n";
      expected += "1 row changed\n";
    }
  };
  count_then_delete(0);
  insert(1);
  count_then_delete(1);
  insert(300);
  count_then_delete(300);
  // In a kept transaction: the stored rows and the transaction's own.
  insert(5);
  script += "START TRANSACTION;\n";
  expected += "OK\n";
  insert(2);
  count_then_delete(7);
  script += "ROLLBACK;\nSTART TRANSACTION;\n";
  expected += "OK\nOK\n";
  count_then_delete(5);
  script += "COMMIT;\n";
  expected += "OK\n";
  count_then_delete(0);
  const ToolRun r = Tool({"--password-stdin"}, script);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

// A failure's table, column and constraint are its own: a key taken twice
// names its table and key, and the failures after it name none of them.
TEST_F(HbsqlTest, AFailuresObjectsAreItsOwn) {
  const ToolRun r = Tool({"--password-stdin"}, PasswordLine() +
                                                   "CREATE TABLE HB_DG (K INT NOT NULL, PRIMARY "
                                                   "KEY (K));\n"
                                                   "INSERT INTO HB_DG VALUES (1);\n"
                                                   "INSERT INTO HB_DG VALUES (1);\n"
                                                   "SELECT NME FROM HB_DG;\n"
                                                   "SELECT K FROM HB_DG WHERE;\n");
  EXPECT_EQ(r.exit_status, 0);
  const size_t detail = r.err.find("DETAIL: table SYSADM.HB_DG, constraint SYSADM.");
  EXPECT_NE(detail, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("DETAIL", detail + 1), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ERROR -12202 (SQLSTATE 42000): Column NME does not exist\n"
                       "LINE 1: SELECT NME FROM HB_DG\n"
                       "               ^\n"),
            std::string::npos)
      << r.err;
}

// --user takes an ident's name as SQL does: upper-cased unless quoted.
TEST_F(HbsqlTest, AUserNameIsReadAsSqlReadsIt) {
  ASSERT_EQ(Tool({"--password-stdin", "-c",
                  "CREATE IDENT clerk AS USER IDENTIFIED 'pwClerk' WITH SCHEMA"},
                 PasswordLine())
                .exit_status,
            0);
  ToolRun r = Tool({"--password-stdin", "--user", "clerk", "-c",
                    "SELECT 1 FROM SYSTEM.IDENTS "
                    "WHERE IDENT_NAME = 'CLERK'"},
                   "pwClerk\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  r = Tool({"--password-stdin", "--user", "\"clerk\"", "-c", "SELECT 1"}, "pwClerk\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("as clerk failed"), std::string::npos) << r.err;
  r = Tool({"--help"}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("--user clerk logs in CLERK"), std::string::npos) << r.out;
}

TEST_F(HbsqlTest, ArgumentsLoginsAndDatabasesTheToolRefuses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input, database;
    std::string err;  // a part of the error text
  };
  const std::string right = PasswordLine();
  const Case cases[] = {
      {"no password option", {"-c", "SELECT 1"}, "", kStartedDbName, "one of --password-stdin"},
      {"both password options",
       {"--password-stdin", "--password-file", "x"},
       right,
       kStartedDbName,
       "one of --password-stdin"},
      {"no database", {"--password-stdin"}, right, "", "no database named"},
      {"an unknown option",
       {"--password-stdin", "--verbose"},
       right,
       kStartedDbName,
       "unknown option --verbose"},
      {"a password file that is not there",
       {"--password-file", "/nonexistent/pw"},
       "",
       kStartedDbName,
       "cannot read /nonexistent/pw"},
      {"a wrong password",
       {"--password-stdin", "-c", "SELECT 1"},
       "wrong\n",
       kStartedDbName,
       "failed: 90"},
      {"another database",
       {"--password-stdin", "-c", "SELECT 1"},
       right,
       "OTHERDB",
       "failed: -18501"},
      {"an unknown user",
       {"--password-stdin", "--user", "NOBODY", "-c", "SELECT 1"},
       right,
       kStartedDbName,
       "as NOBODY failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = Tool(c.args, c.input, c.database);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // No server on the port.
  const int32_t port = server_->port();
  server_.reset();
  std::string command = std::string("timeout 60 ") + HBSQL_PROGRAM + " --port " +
                        std::to_string(port) + " --password-stdin -c 'SELECT 1' X </dev/null " +
                        ">/dev/null 2>" + (dir_ / "err").string();
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(ReadFile(dir_ / "err").find("cannot connect to 127.0.0.1 port"), std::string::npos);
  server_ = std::make_unique<LoopbackServer>(2);
}

}  // namespace
