// The hbcreate program as a user runs it, in a scratch directory with its
// own registry: the usage on request, an existing empty home taken, the
// names and sizes it refuses before anything is made, the kernel's log on
// standard error, and a creation stopped by a signal (removing what it
// made) or killed (leaving a home that a later run names as unfinished).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "test_paths.h"
#include "tools/hbcreate/create_args.h"
#include "tools/hbcreate/databank_files.h"
#include "tools/hbcreate/home_directory.h"
#include "tools/hbcreate/tests/scratch_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  pid_t pid = 0;
  int exit = -1;    // the exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

class ProgramTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::ofstream(dir_ / "pw") << "secret\n";
  }

  static std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Starts hbcreate with `args`, standard input from `input` (a file in the
  // scratch directory) and its output into files there; its process id.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& input = "pw") {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, (dir_ / input).c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (dir_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {HBCREATE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The stop signals at their default actions and unblocked, whatever
    // the test runner left them at (a runner under nohup ignores SIGHUP,
    // and an ignored signal never reaches the program).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stop_signals, none;
    sigemptyset(&stop_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &stop_signals);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, HBCREATE, &files, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
  }

  Outcome Wait(pid_t pid) {
    Outcome o;
    o.pid = pid;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) o.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.out = Contents(dir_ / "out");
    o.err = Contents(dir_ / "err");
    return o;
  }

  Outcome Run(const std::vector<std::string>& args, const std::string& input = "pw") {
    return Wait(Spawn(args, input));
  }

  // The arguments of a creation of `database` in `home`, the password from
  // the file "pw".
  std::vector<std::string> Create(const std::string& database, const fs::path& home,
                                  std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--home", home.string(), "--password-file",
                                     (dir_ / "pw").string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(database);
    return args;
  }

  // True while `pid` has not ended (it is not reaped).
  static bool Running(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Creates `database` in `home` and sends `sig` once `point` (a file of the
  // home) exists, or the program ended by itself.
  Outcome SignalAt(const std::string& database, const fs::path& home, const char* point, int sig) {
    const pid_t pid = Spawn(Create(database, home));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(home / point) && Running(pid) && std::chrono::steady_clock::now() < until) {
    }
    kill(pid, sig);
    return Wait(pid);
  }

  bool Registered(const std::string& database) {
    return registry_key_exists(DatabaseRegistryKey(database));
  }
};

TEST_F(ProgramTest, HelpPrintsTheUsageAndExits0) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--home", "/d", "-h"}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out.rfind("usage: hbcreate --home DIR", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("--sysdb-units 2 to 1048576"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
  }
  EXPECT_FALSE(fs::exists(registry_));
}

// An existing empty directory is a home the creation takes (and leaves in
// place on failure); the program's result is on standard output alone.
TEST_F(ProgramTest, AnExistingEmptyHomeIsTaken) {
  fs::create_directory(dir_ / "home");
  const Outcome o = Run(Create("db1", dir_ / "home"));
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.out, "hbcreate: database DB1 created in " + (dir_ / "home").string() + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(Registered("DB1"));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_ / "home"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"logdb.dbf", "sysdb9.dbf", "transdb.dbf", "userdb.dbf",
                                             "workdb.dbf"}));
}

// A home whose folders above it do not exist yet gets them made; a
// creation refused afterwards takes them away again.
TEST_F(ProgramTest, MissingFoldersAboveTheHomeAreMade) {
  const fs::path home = dir_ / "new" / "deeper" / "home";
  Outcome o = Run(Create("db1", home));
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_TRUE(fs::exists(home / "sysdb9.dbf"));
  EXPECT_TRUE(Registered("DB1"));
  // The same name again is refused by its registration, before any folder
  // is made.
  o = Run(Create("db1", dir_ / "other" / "home"));
  EXPECT_EQ(o.exit, 1);
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

// Refused before anything is read or made: the reserved names of idents as
// the administrator's (by rule, whatever their case), a system databank
// below 2 units, and a home whose databank files' names would not fit the
// kernel's 256 bytes (refused before the password is read: none is given).
TEST_F(ProgramTest, ReservedNamesSmallSystemDatabanksAndLongHomesAreRefusedAtOnce) {
  std::ofstream(dir_ / "none") << "";
  const fs::path home = dir_ / "home";
  struct Case {
    std::vector<std::string> more;
    std::string home;
    const char* says;
  };
  // The longest home that fits: "transdb.dbf" and the '/' take 12 bytes.
  std::string longest = (dir_ / "L").string() + "/";
  longest += std::string(kDatabankFileNameBytes - 12 - longest.size(), 'h');
  const Case kCases[] = {
      {{"--admin", "system"}, home, "SYSTEM is a reserved name"},
      {{"--admin", "Odbc"}, home, "ODBC is a reserved name"},
      {{"--admin", "ZAVOR"}, home, "ZAVOR is a reserved name"},
      {{"--admin", "public"}, home, "PUBLIC is a reserved name"},
      {{"--sysdb-units", "1"}, home, "--sysdb-units needs a number of units from 2 to 1048576"},
      {{"--logdb-units", "0"}, home, "--logdb-units needs a number of units from 1 to 1048576"},
      {{}, longest + "h", "too long"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"--home", c.home, "--password-stdin"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    args.push_back("db1");
    const Outcome o = Run(args, "none");
    EXPECT_EQ(o.exit, 1);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(c.home));
  }
  EXPECT_FALSE(fs::exists(registry_));

  // The bounds themselves work: 2 units of the system databank, 1 of the
  // others, and the longest home.
  fs::create_directory(dir_ / "L");
  const Outcome small = Run(Create(
      "db1", home,
      {"--sysdb-units", "2", "--transdb-units", "1", "--logdb-units", "1", "--workdb-units", "1"}));
  EXPECT_EQ(small.exit, 0) << small.err;
  const Outcome deep = Run(Create("db2", longest));
  EXPECT_EQ(deep.exit, 0) << deep.err;
  EXPECT_TRUE(Registered("DB2"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "L"), {}), 1);
}

// A failure in the kernel: its log lines go to standard error with the
// program's own, standard output stays empty. A file size limit makes the
// system databank file's creation fail.
TEST_F(ProgramTest, TheKernelsLogGoesToStandardError) {
  const std::string cmd = "trap '' XFSZ; ulimit -f 64; '" + std::string(HBCREATE) + "' --home '" +
                          (dir_ / "home").string() + "' --password-file '" +
                          (dir_ / "pw").string() + "' db1 >'" + (dir_ / "out").string() + "' 2>'" +
                          (dir_ / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Contents(dir_ / "out"), "");
  const std::string err = Contents(dir_ / "err");
  EXPECT_NE(err.find("<Error>"), std::string::npos) << err;
  EXPECT_NE(err.find("kernel error"), std::string::npos) << err;
  EXPECT_NE(err.find("hbcreate: cannot create databank file sysdb9.dbf"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "home"));
  EXPECT_FALSE(Registered("DB1"));
}

// A signal sent while the creation runs (once its mark, the system databank
// file or a later file exists) ends the program by that signal after it
// removed what it made; a run the signal reached too late is complete.
// Each signal must have stopped a run (a loaded machine may let a few runs
// finish first: up to three rounds).
TEST_F(ProgramTest, ASignalStopsTheCreationAndLeavesNothing) {
  const char* const kPoints[] = {kUnfinishedMark, "sysdb9.dbf", "transdb.dbf", "workdb.dbf"};
  int run = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int stopped = 0;
    for (int round = 0; round < 3 && stopped == 0; ++round) {
      for (const char* point : kPoints) {
        SCOPED_TRACE(std::string(strsignal(sig)) + " at " + point);
        const std::string database = "DB" + std::to_string(++run);
        const fs::path home = dir_ / database;
        const Outcome o = SignalAt(database, home, point, sig);
        if (o.exit == 0) {
          EXPECT_TRUE(Registered(database));
          EXPECT_FALSE(fs::exists(home / kUnfinishedMark));
          continue;
        }
        ++stopped;
        EXPECT_EQ(o.signal, sig) << o.err;
        EXPECT_NE(o.err.find("stopped by SIG"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(home));
        EXPECT_FALSE(Registered(database));
      }
    }
    EXPECT_GE(stopped, 1) << strsignal(sig);
  }
}

// A creation killed outright leaves its home with the mark; the next run
// into that home is refused, naming the unfinished creation, its database
// and its process, and once the home is removed the creation succeeds.
TEST_F(ProgramTest, AHomeLeftByAKilledCreationIsNamedInTheRefusal) {
  fs::path home;
  std::string database;
  Outcome killed;
  for (int attempt = 1; attempt <= 5 && killed.signal != SIGKILL; ++attempt) {
    database = "DB" + std::to_string(attempt);
    home = dir_ / ("home" + std::to_string(attempt));
    killed = SignalAt(database, home, "sysdb9.dbf", SIGKILL);
  }
  ASSERT_EQ(killed.signal, SIGKILL) << "every creation ended before it was killed";
  ASSERT_TRUE(fs::exists(home / kUnfinishedMark));
  EXPECT_FALSE(Registered(database));

  const Outcome again = Run(Create("other", home));
  EXPECT_EQ(again.exit, 1);
  EXPECT_NE(
      again.err.find("holds an unfinished creation of database " + database +
                     " by hbcreate process " + std::to_string(killed.pid) + ", which was killed"),
      std::string::npos)
      << again.err;
  EXPECT_TRUE(fs::exists(home / "sysdb9.dbf"));
  EXPECT_FALSE(Registered("OTHER"));

  fs::remove_all(home);
  const Outcome created = Run(Create(database, home));
  EXPECT_EQ(created.exit, 0) << created.err;
  EXPECT_FALSE(fs::exists(home / kUnfinishedMark));
}

}  // namespace
