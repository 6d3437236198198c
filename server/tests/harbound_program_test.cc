// harbound as a user runs it: a real process over a database that hbcreate
// made, in a registry, run directory and HOME of the test's own. Its output
// (standard output, "ZAVOR.LOG"), exit status and signals: the start and
// stop, refused starts, a second server, the abort and the bounded restart
// through wendlix, a stop that times out.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"
#include "test_paths.h"

namespace {

using namespace harbound_test;

// The threads of a process once their number stays the same for 1 s. The
// stop watcher starts just after the STARTED line: a main thread held off
// the processor for over 100 ms on a loaded machine made a shorter look
// count one thread fewer.
size_t SettledThreads(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  size_t last = 0;
  int same = 0;
  for (int i = 0; i < 100 && same < 10; ++i) {
    std::error_code ec;
    const size_t n = static_cast<size_t>(
        std::distance(fs::directory_iterator(tasks, ec), fs::directory_iterator()));
    same = n == last ? same + 1 : 0;
    last = n;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return last;
}

// Both request roads start, announce themselves, and stop on SIGINT and on
// SIGTERM with "STOPPED" of severity 1 and exit 0; the log file keeps it.
// With 100 users (104 channels) the communication-thread road runs 4
// communication threads, the completion-queue road 1.
TEST_F(HarboundProgram, StartsAndStopsOnASignal) {
  Create("Users=dword:100\nRequestThreads=dword:2\nBackgroundThreads=dword:1\n");
  size_t threads[2] = {};
  struct Case {
    int signal;
    const char* road;
  } cases[] = {{SIGINT, "Completion"}, {SIGTERM, "CommThreads"}};
  size_t round = 0;
  for (const Case& c : cases) {
    ++round;
    registry_.Database(kDb, std::string("RequestRoad=sz:") + c.road + "\n");
    const pid_t pid = Harbound({"demo"});
    ASSERT_TRUE(WaitStarted(round)) << Output();
    threads[round - 1] = SettledThreads(pid);
    kill(pid, c.signal);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
    const std::string out = Output();
    EXPECT_EQ(Count(out, std::string(72, '=') + " \n"), round) << out;
    EXPECT_EQ(Count(out, "Zavor SQL server for database DEMO STOPPED"), round) << out;
    EXPECT_EQ(SeverityOf(out, "Zavor SQL server for database DEMO STOPPED"), "<Information>");
  }
  EXPECT_EQ(threads[1], threads[0] + 3);
  const std::string log = Log();
  EXPECT_EQ(Count(log, StartedLine()), 2u) << log;
  EXPECT_EQ(Count(log, "Zavor SQL server for database DEMO STOPPED"), 2u) << log;
}

// A stop signal that comes while the server is still starting stops it
// once it runs.
TEST_F(HarboundProgram, ASignalDuringTheStartStopsTheServerOnceItRuns) {
  Create();
  const pid_t pid = Harbound({kDb}, {"HARBOUND_TEST_START_PAUSE_MS=1500"});
  ASSERT_TRUE(WaitFor([&] { return Output().find("start paused") != std::string::npos; }));
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  const std::string out = Output();
  EXPECT_LT(out.find(StartedLine()), out.find("DEMO STOPPED")) << out;
}

// Starts refused before any databank is touched: exit 1, the reason on the
// output, nothing made in the home but the log file.
TEST_F(HarboundProgram, RefusedStartsTouchNothing) {
  const fs::path empty = registry_.dir() / "empty";
  fs::create_directories(empty);
  const std::string dir = "Directory=sz:" + empty.string() + "\n";
  registry_.Database("USERS0", dir + "Users=dword:0\nMaxSQLPool=dword:1\n");
  registry_.Database("OFF", dir + "StartupType=sz:disabled\n");
  registry_.Database("FAR", dir + "Protocol=sz:TCP/IP\n");
  registry_.Database("NOHOME", "Users=dword:3\n");
  registry_.Database("GONE", "Directory=sz:" + (registry_.dir() / "gone").string() + "\n");
  // Without one name, the usage and the databases this machine can start.
  const std::string kUsage = "usage: harbound DATABASE\nlocal databases: USERS0 OFF NOHOME GONE\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts;
  } cases[] = {
      {{}, {"Error when looking up database name", kUsage}},
      {{"A", "B"}, {"Error when looking up database name", kUsage}},
      {{std::string(129, 'N')}, {"Error when looking up database name"}},
      {{"nope"},
       {"Failed to open SQLHOSTS registry key for database NOPE",
        "Error getting database server parameters"}},
      {{"users0"},
       {"Parameter Users, value 0. Valid range is 1 to 5000.",
        "Error getting database server parameters"}},
      {{"off"}, {"Database OFF startup has been disabled."}},
      {{"far"}, {"Database FAR is remote. Must specify a local database to start."}},
      {{"nohome"}, {"Could not find a local definition for the specified database name"}},
      {{"gone"}, {"<Error>"}},
  };
  for (const Case& c : cases) {
    fs::remove(OutputFile());
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(ExitStatus(Harbound(c.args)), 1) << name;
    const std::string out = Output();
    for (const std::string& text : c.texts)
      EXPECT_NE(out.find(text), std::string::npos) << name << ":\n" << out;
    EXPECT_EQ(out.find("MaxSQLPool"), std::string::npos) << out;
    EXPECT_EQ(out.find("STARTED"), std::string::npos) << out;
    for (const auto& entry : fs::directory_iterator(empty))
      EXPECT_EQ(entry.path().filename(), "ZAVOR.LOG") << name;
  }
  EXPECT_FALSE(fs::exists(registry_.dir() / "gone"));
}

// A start whose n-th thread cannot be made (each of the request,
// background, control, scheduler and communication threads in turn) stops
// and joins the threads it made before it frees what they use: exit 1 with
// the refusal on the output, no fault and no sanitizer report, the lock
// given back and the databanks closed properly, so that the next start
// checks none of them and runs.
TEST_F(HarboundProgram, AStartWhoseThreadIsRefusedStopsAndJoinsTheThreadsItMade) {
  Create("Users=dword:100\nRequestThreads=dword:3\nBackgroundThreads=dword:2\n"
         "RequestRoad=sz:CommThreads\n");
  // 3 request, 2 background, the control and scheduler threads, and 4
  // communication threads for 104 channels.
  const int kThreads = 11;
  for (int n = 1; n <= kThreads + 1; ++n) {
    SCOPED_TRACE("thread " + std::to_string(n));
    fs::remove(OutputFile());
    const pid_t pid = Harbound({kDb}, {"HARBOUND_TEST_REFUSE_THREAD=" + std::to_string(n)});
    if (n > kThreads) {
      // Past the last thread: nothing refused, the start runs.
      ASSERT_TRUE(WaitStarted()) << Output();
      kill(pid, SIGTERM);
      EXPECT_EQ(ExitStatus(pid), 0) << Output();
      continue;
    }
    EXPECT_EQ(ExitStatus(pid), 1) << Output();
    const std::string out = Output();
    EXPECT_NE(out.find("Could not start database server thread"), std::string::npos) << out;
    EXPECT_EQ(out.find(StartedLine()), std::string::npos) << out;
    for (const char* bad : {"<Fatal", "<Internal", "Sanitizer", "not properly closed"})
      EXPECT_EQ(out.find(bad), std::string::npos) << bad << ":\n" << out;
    EXPECT_TRUE(LockFree());
  }
  fs::remove(OutputFile());
  const pid_t pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  EXPECT_EQ(Output().find("not properly closed"), std::string::npos) << Output();
}

// A second server of the database is refused and leaves the first as it
// was, however the name is spelt that the registry reads as the same key
// (case, trailing blanks, a trailing "\"); once the first is killed, a start
// succeeds.
TEST_F(HarboundProgram, ASecondServerIsRefusedUntilTheFirstIsGone) {
  Create();
  const pid_t first = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  for (const char* name : {"DEMO", "demo", "DEMO\\", "DEMO ", "Demo\\ \t"}) {
    fs::remove(OutputFile());
    EXPECT_EQ(ExitStatus(Harbound({name})), 1) << name;
    EXPECT_NE(Output().find("Server for database DEMO is already started"), std::string::npos)
        << name << ":\n"
        << Output();
    EXPECT_EQ(SeverityOf(Output(), "Server for database DEMO is already started"), "<Error>");
  }
  EXPECT_EQ(kill(first, 0), 0);
  EXPECT_EQ(DatabaseLockHolder(kDb), first);

  kill(first, SIGKILL);
  EXPECT_EQ(ExitStatus(first), 1000 + SIGKILL);
  fs::remove(OutputFile());
  const pid_t next = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(next, SIGTERM);
  EXPECT_EQ(ExitStatus(next), 0) << Output();
}

// A fault with AutoRestart 1: the fault line, the halt (severity 8), exit
// 139, and wendlix starts the server again; a second fault within a minute
// of that restart ends it for good.
TEST_F(HarboundProgram, AFaultAbortsAndRestartsOnce) {
  Create("AutoRestart=dword:1\n");
  const pid_t pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(pid, SIGSEGV);
  EXPECT_EQ(ExitStatus(pid), 128 + SIGSEGV) << Output();
  std::string out = Output();
  EXPECT_NE(out.find("The instruction at 0x"), std::string::npos) << out;
  EXPECT_EQ(SeverityOf(out, "Database server halted."), "<Alert>") << out;

  ASSERT_TRUE(WaitStarted(2)) << Output();
  const pid_t again = DatabaseLockHolder(kDb);
  ASSERT_GT(again, 0);
  ASSERT_NE(again, pid);
  kill(again, SIGSEGV);
  ASSERT_TRUE(WaitFor([&] { return LockFree(); })) << Output();
  out = Output();
  EXPECT_NE(out.find("failed again within 60 seconds"), std::string::npos) << out;
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(Count(Output(), StartedLine()), 2u) << Output();
  EXPECT_TRUE(LockFree());
}

// The environment that leaves a fault to the system in a sanitizer build
// too: the sanitizer's own handler would end the server with its report
// and exit 1. Inert in a build without one.
std::vector<std::string> WithoutSanitizerFaultHandler() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* set = std::getenv(name);
    env.push_back(std::string(name) + "=" + (set != nullptr ? set : "") + ":handle_segv=0");
  }
  return env;
}

// A fault while the server is still starting restarts nothing; with $Debug
// "d" the server installs no handler and the system ends it.
TEST_F(HarboundProgram, NoRestartWhileStartingAndNoHandlerWithDebugD) {
  Create("AutoRestart=dword:1\n");
  const pid_t starting = Harbound({kDb}, {"HARBOUND_TEST_START_PAUSE_MS=20000"});
  ASSERT_TRUE(WaitFor([&] { return Output().find("start paused") != std::string::npos; }));
  kill(starting, SIGSEGV);
  EXPECT_EQ(ExitStatus(starting), 128 + SIGSEGV) << Output();
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_TRUE(LockFree());
  EXPECT_EQ(Output().find("STARTED"), std::string::npos) << Output();

  registry_.Database(kDb, "$Debug=sz:xdx\n");
  const pid_t debug = Harbound({kDb}, WithoutSanitizerFaultHandler());
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(debug, SIGSEGV);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's own handler reports the fault and ends the process.
  EXPECT_NE(ExitStatus(debug), 128 + SIGSEGV) << Output();
#else
  EXPECT_EQ(ExitStatus(debug), 1000 + SIGSEGV) << Output();
#endif
  EXPECT_EQ(Count(Output(), "The instruction at"), 1u) << Output();
}

// A request thread that does not end within control word 30's seconds:
// "STOPPED" with severity 3 and no stop thread, so the databanks stay open
// (the next start finds them not properly closed).
TEST_F(HarboundProgram, ARequestThreadHeldPastTheTimeOutLeavesTheDatabanksOpen) {
  Create();
  const pid_t held =
      Harbound({kDb}, {"HARBOUND_TEST_HOLD_REQUEST=1", "HARBOUND_TEST_STOP_TIMEOUT_S=1"});
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(held, SIGTERM);
  EXPECT_EQ(ExitStatus(held), 1) << Output();
  EXPECT_EQ(SeverityOf(Output(), "DEMO STOPPED"), "<Error>") << Output();
  EXPECT_EQ(Output().find("not properly closed"), std::string::npos);

  const pid_t next = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(2)) << Output();
  EXPECT_NE(Output().find("not properly closed"), std::string::npos) << Output();
  kill(next, SIGTERM);
  EXPECT_EQ(ExitStatus(next), 0) << Output();
}

// wendlix waits for the old server's lock only so long: a server that does
// not end is left alone and nothing is started; wendlix wants one name.
TEST_F(HarboundProgram, WendlixLeavesAServerThatDoesNotEnd) {
  Create();
  const pid_t server = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  EXPECT_EQ(ExitStatus(Spawn(WENDLIX_PROGRAM, {kDb}, {"WENDLIX_TEST_WAIT_MS=300"})), 1);
  EXPECT_NE(Output().find("did not end within 300 ms; it is not restarted"), std::string::npos)
      << Output();
  // The name as harbound reads it: "demo\" is the same database.
  EXPECT_EQ(ExitStatus(Spawn(WENDLIX_PROGRAM, {"demo\\"}, {"WENDLIX_TEST_WAIT_MS=300"})), 1);
  EXPECT_EQ(ExitStatus(Spawn(WENDLIX_PROGRAM, {})), 2);
  EXPECT_EQ(ExitStatus(Spawn(WENDLIX_PROGRAM, {"A", "B"})), 2);
  // Every program's --help or -h prints its usage and exits 0; harbound
  // takes neither for a database name (nothing of it is left in the run
  // directory).
  const std::string bin = fs::path(HARBOUND_PROGRAM).parent_path().string();
  for (const std::string& program : {std::string(WENDLIX_PROGRAM), std::string(HARBOUND_PROGRAM),
                                     bin + "/tolvek", bin + "/hbctl", bin + "/hbdump"}) {
    for (const char* word : {"--help", "-h"}) {
      const size_t usages = Count(Output(), "usage: ");
      EXPECT_EQ(ExitStatus(Spawn(program, {word})), 0) << program << " " << word;
      EXPECT_EQ(Count(Output(), "usage: "), usages + 1) << program << " " << word << Output();
    }
  }
  for (const auto& entry : fs::directory_iterator(registry_.dir() / "run")) {
    EXPECT_EQ(entry.path().filename().string().find("HELP"), std::string::npos);
    EXPECT_EQ(entry.path().filename().string().find("-H"), std::string::npos);
  }
  // A name the registry does not know: refused by wendlix and by harbound,
  // and nothing of it is left in the run directory (harbound left its lock
  // and control area files).
  EXPECT_EQ(ExitStatus(Spawn(WENDLIX_PROGRAM, {"NOSUCHDB"})), 1);
  EXPECT_NE(Output().find("database NOSUCHDB is not registered"), std::string::npos) << Output();
  EXPECT_EQ(ExitStatus(Spawn(HARBOUND_PROGRAM, {"NOSUCHDB"})), 1);
  EXPECT_NE(Output().find("registry key for database NOSUCHDB"), std::string::npos) << Output();
  for (const auto& entry : fs::directory_iterator(registry_.dir() / "run"))
    EXPECT_EQ(entry.path().filename().string().find("NOSUCHDB"), std::string::npos);
  EXPECT_EQ(DatabaseLockHolder(kDb), server);
  kill(server, SIGTERM);
  EXPECT_EQ(ExitStatus(server), 0) << Output();
  EXPECT_EQ(Count(Output(), StartedLine()), 1u) << Output();
}

// Whether something accepts connections on loopback port `port`.
bool AcceptsOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return accepted;
}

// The run script's second half over the programs of this build: DEMO is
// created once, its generated password in a file of mode 0600 beside the
// home, and runs until a signal, on the port the script was given (never
// 1360, which another suite's run of this test may hold); a database whose
// registration is lost is not created again over its home, and its
// password file is kept.
TEST_F(HarboundProgram, TheRunScriptCreatesDemoOnceAndKeepsItsPassword) {
  const std::string script = HARBOUND_SOURCE_DIR "/scripts/start_demo.sh";
  const std::string bin = fs::path(HARBOUND_PROGRAM).parent_path().string();
  const fs::path password = Home().string() + ".password";
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto run = [&] {
    return Spawn("/bin/bash", {script, bin, Home().string()},
                 {"ZAVOR_TCP_PORT=" + std::to_string(port)});
  };
  std::string first_password;
  for (int signal : {SIGINT, SIGTERM}) {
    const pid_t pid = run();
    const size_t round = signal == SIGINT ? 1 : 2;
    ASSERT_TRUE(WaitStarted(round)) << Output();
    EXPECT_TRUE(AcceptsOn(port)) << Output();
    kill(pid, signal);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
    EXPECT_EQ(Count(Output(), "Zavor SQL server for database DEMO STOPPED"), round) << Output();
    if (signal == SIGINT) first_password = ReadFile(password);
  }
  EXPECT_EQ(Count(Output(), "the password of SYSADM is in " + password.string()), 1u) << Output();
  EXPECT_EQ(first_password.size(), 17u);
  EXPECT_EQ(ReadFile(password), first_password);
  EXPECT_EQ(fs::status(password).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::remove(registry_.file());
  EXPECT_NE(ExitStatus(run()), 0) << Output();
  EXPECT_NE(Output().find("is not empty"), std::string::npos) << Output();
  EXPECT_EQ(ReadFile(password), first_password);
  size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(Home().parent_path()))
    beside += entry.path().filename().string().rfind("db.password", 0) == 0;
  EXPECT_EQ(beside, 1u);
}

// The README's first steps over this build's programs: the run script's
// DEMO (on the port the script is given), the hbsql line that reaches it
// with the password file the script wrote, a table made and listed with
// \dt, the same reached through tolvek on the port the script registered
// for it, and hbctl's stop of the server.
TEST_F(HarboundProgram, TheReadmesFirstStepsReachDemoListItsTablesAndStopIt) {
  const std::string script = HARBOUND_SOURCE_DIR "/scripts/start_demo.sh";
  const std::string bin = fs::path(HARBOUND_PROGRAM).parent_path().string();
  const int port = FreeLoopbackPortPair();
  ASSERT_NE(port, 0);
  const pid_t server = Spawn("/bin/bash", {script, bin, Home().string()},
                             {"ZAVOR_TCP_PORT=" + std::to_string(port)});
  ASSERT_TRUE(WaitStarted()) << Output();
  const fs::path typed = registry_.dir() / "typed.sql";
  const fs::path out = registry_.dir() / "hbsql.out";
  std::ofstream(typed) << "CREATE TABLE FIRST_STEPS (K INT);\n\\dt FIRST%\n";
  const std::string command = std::string(HBSQL_PROGRAM) + " --port " + std::to_string(port) +
                              " --password-file " + Home().string() + ".password DEMO <" +
                              typed.string() + " >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("SYSADM | FIRST_STEPS | BASE TABLE\n(1 row)\n"), std::string::npos)
      << ReadFile(out);
  // tolvek on the port the script registered for it (the one after
  // DEMO's) hands hbsql's connection to the running DEMO.
  const pid_t tolvek = Spawn(bin + "/tolvek", {});
  ASSERT_TRUE(WaitFor([&] { return Output().find("network server started") != std::string::npos; }))
      << Output();
  const std::string through = std::string(HBSQL_PROGRAM) + " --port " + std::to_string(port + 1) +
                              " --password-file " + Home().string() +
                              ".password -c '\\dt FIRST%' DEMO >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(through.c_str()), 0) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("SYSADM | FIRST_STEPS | BASE TABLE\n(1 row)\n"), std::string::npos)
      << ReadFile(out);
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  EXPECT_EQ(ExitStatus(Spawn(HBCTL_PROGRAM, {"DEMO", "stop"})), 0) << Output();
  EXPECT_EQ(ExitStatus(server), 0) << Output();
  EXPECT_NE(Output().find("Server of database DEMO stopped"), std::string::npos) << Output();
}

// The README's first screen as a new user meets it, in a fresh clone of
// this repository: "bash scripts/run.sh" (its build of the clone's own
// programs, without GoogleTest or the benchmarks, then DEMO), the README's
// hbsql line with the password file run.sh wrote, \dt, the same through
// the clone's tolvek, and hbctl's stop. The clone's build takes minutes
// even from ccache, so the test runs only when HARBOUND_FRESH_CLONE_TEST=1
// asks for it (a skip names the variable); each step is bounded, and every
// process it starts is stopped.
TEST_F(HarboundProgram, TheReadmesFirstScreenRunsInAFreshClone) {
  if (std::getenv("HARBOUND_FRESH_CLONE_TEST") == nullptr ||
      std::string(std::getenv("HARBOUND_FRESH_CLONE_TEST")) != "1")
    GTEST_SKIP() << "a fresh clone's build: set HARBOUND_FRESH_CLONE_TEST=1 to run it";
  const fs::path clone = registry_.dir() / "clone";
  const std::string cloned = "git clone --quiet " HARBOUND_SOURCE_DIR " " + clone.string() + " >>" +
                             OutputFile().string() + " 2>&1";
  ASSERT_EQ(std::system(cloned.c_str()), 0) << Output();
  const int port = FreeLoopbackPortPair();
  ASSERT_NE(port, 0);
  const pid_t server = Spawn("/bin/bash", {(clone / "scripts/run.sh").string(), Home().string()},
                             {"ZAVOR_TCP_PORT=" + std::to_string(port), "HARBOUND_JOBS=3"});
  // The build, then the start.
  ASSERT_TRUE(WaitFor([&] { return Output().find(StartedLine()) != std::string::npos; },
                      std::chrono::minutes(90)))
      << Output();
  const fs::path bin = clone / "build/bin";
  for (const char* program : {"harbound", "wendlix", "hbcreate", "hbsql", "hbctl", "tolvek"})
    EXPECT_TRUE(fs::exists(bin / program)) << program;
  EXPECT_FALSE(fs::exists(clone / "build/bench")) << "run.sh built the benchmarks";
  const fs::path out = registry_.dir() / "hbsql.out";
  const std::string hbsql = (bin / "hbsql").string() + " --port " + std::to_string(port) +
                            " --password-file " + Home().string() + ".password";
  const std::string made =
      hbsql + " -c 'CREATE TABLE FRESH_CLONE (K INT)' DEMO >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(made.c_str()), 0) << ReadFile(out);
  const std::string listed = hbsql + " -c '\\dt FRESH%' DEMO >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(listed.c_str()), 0) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("SYSADM | FRESH_CLONE | BASE TABLE\n(1 row)\n"), std::string::npos)
      << ReadFile(out);
  const pid_t tolvek = Spawn((bin / "tolvek").string(), {});
  ASSERT_TRUE(WaitFor([&] { return Output().find("network server started") != std::string::npos; }))
      << Output();
  const std::string through = (bin / "hbsql").string() + " --port " + std::to_string(port + 1) +
                              " --password-file " + Home().string() +
                              ".password -c '\\dt FRESH%' DEMO >" + out.string() + " 2>&1";
  EXPECT_EQ(std::system(through.c_str()), 0) << ReadFile(out);
  EXPECT_NE(ReadFile(out).find("SYSADM | FRESH_CLONE | BASE TABLE\n(1 row)\n"), std::string::npos)
      << ReadFile(out);
  kill(tolvek, SIGTERM);
  EXPECT_EQ(ExitStatus(tolvek), 0) << Output();
  EXPECT_EQ(ExitStatus(Spawn((bin / "hbctl").string(), {"DEMO", "stop"})), 0) << Output();
  EXPECT_EQ(ExitStatus(server), 0) << Output();
}

// The stop waits for every request thread, however many: with 100 (more
// than a wait on 64 handles takes) each ends and is joined, and the stop is
// clean.
TEST_F(HarboundProgram, AHundredRequestThreadsAllEndAtTheStop) {
  Create(
      "Users=dword:100\nRequestThreads=dword:100\nBackgroundThreads=dword:1\n"
      "Pages2K=dword:600\nPages16K=dword:600\nPages64K=dword:600\n");
  const pid_t pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  EXPECT_GT(SettledThreads(pid), 100u);
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  EXPECT_EQ(SeverityOf(Output(), "DEMO STOPPED"), "<Information>") << Output();
}

}  // namespace
