// hbcreate's checks before creation: the command line (a table of good and
// bad argument lists), the password read and kept only scrambled, the
// registry section and the home directory; and the program itself, which
// refuses bad input with exit status 1 and creates nothing.
#include "tools/hbcreate/create_args.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/hbcreate/home_directory.h"
#include "tools/hbcreate/tests/scratch_fixture.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// One command line, whether ParseCreateArgs must accept it, and for a refused one a part that its
// error must contain.
struct ArgCase {
  std::vector<std::string> args;
  bool ok;
  const char* says;  // part of the error
};

TEST(CreateArgs, CommandLines) {
  // In the length cases, 1 + 243 + 12 = 256 bytes exactly fills kDatabankFileNameBytes, and 244
  // makes 257, which is refused. The trailing slash is not doubled, and "/x/../" (6 more bytes) is
  // still accepted, so the length is measured on the path after `..` is resolved.
  const ArgCase kCases[] = {
      {{"--home", "/d", "--password-stdin", "db1"}, true, ""},
      {{"--home", "/d", "--password-file", "/p", "--admin", "boss", "--logdb-units", "9", "Db1"},
       true,
       ""},
      {{"--password-stdin", "db1"}, false, "--home"},
      {{"--home", "/d", "db1"}, false, "exactly one of"},
      {{"--home", "/d", "--password-stdin", "--password-file", "/p", "db1"},
       false,
       "exactly one of"},
      {{"--home", "/d", "--password-stdin"}, false, "database name"},
      {{"--home", "/d", "--password-stdin", "a", "b"}, false, "database name"},
      {{"--home", "/d", "--password-stdin", "1db"}, false, "database name"},
      {{"--home", "/d", "--password-stdin", "d-b"}, false, "database name"},
      {{"--home", "/d", "--password", "secret", "db1"}, false, "never given in the arguments"},
      {{"--home", "/d", "--password=secret", "db1"}, false, "never given in the arguments"},
      {{"--home", "/d", "--home", "/e", "--password-stdin", "db1"}, false, "twice"},
      {{"--home", "/d", "--password-stdin", "--sysdb-units", "0", "db1"}, false, "units"},
      {{"--home", "/d", "--password-stdin", "--sysdb-units", "x1", "db1"}, false, "units"},
      {{"--home", "/d", "--password-stdin", "--sysdb-units", "99999999", "db1"}, false, "units"},
      {{"--home", "/d", "--password-stdin", "--admin", "", "db1"}, false, "--admin"},
      {{"--home", "/d", "--password-stdin", "--admin", std::string(129, 'A'), "db1"},
       false,
       "--admin"},
      {{"--home", "/d", "--password-stdin", "--sizes", "1", "db1"}, false, "unknown option"},
      {{"--home"}, false, "needs a value"},
      // The names no ident may take, in any case, are refused by rule.
      {{"--home", "/d", "--password-stdin", "--admin", "system", "db1"}, false, "reserved"},
      {{"--home", "/d", "--password-stdin", "--admin", "Odbc", "db1"}, false, "reserved"},
      {{"--home", "/d", "--password-stdin", "--admin", "ZAVOR", "db1"}, false, "reserved"},
      {{"--home", "/d", "--password-stdin", "--admin", "public", "db1"}, false, "reserved"},
      {{"--home", "/d", "--password-stdin", "--admin", "_SYSTEM", "db1"}, false, "--admin"},
      {{"--home", "/d", "--password-stdin", "--admin", "SYSTEMS", "db1"}, true, ""},
      {{"--home", "/d", "--password-stdin", "--admin", "PUBLIC_1", "db1"}, true, ""},
      // The units each file's creation takes.
      {{"--home", "/d", "--password-stdin", "--sysdb-units", "1", "db1"}, false, "from 2 to"},
      {{"--home", "/d", "--password-stdin", "--sysdb-units", "2", "db1"}, true, ""},
      {{"--home", "/d", "--password-stdin", "--transdb-units", "1", "--logdb-units", "1",
        "--workdb-units", "1048576", "db1"},
       true,
       ""},
      {{"--home", "/d", "--password-stdin", "--workdb-units", "1048577", "db1"},
       false,
       "from 1 to 1048576"},
      // A home whose databank files' names pass 256 bytes; the longest
      // that fits ("/transdb.dbf" takes 12).
      {{"--home", "/" + std::string(244, 'h'), "--password-stdin", "db1"}, false, "too long"},
      {{"--home", "/" + std::string(243, 'h'), "--password-stdin", "db1"}, true, ""},
      {{"--home", "/" + std::string(243, 'h') + "/", "--password-stdin", "db1"}, true, ""},
      {{"--home", "/x/../" + std::string(243, 'h'), "--password-stdin", "db1"}, true, ""},
  };
  for (const ArgCase& c : kCases) {
    std::string joined;
    // Each argument is cut to 20 characters so the long home paths do not flood the trace.
    for (const std::string& a : c.args) joined += a.substr(0, 20) + " ";
    SCOPED_TRACE(joined);
    CreateOptions o;
    std::string error;
    EXPECT_EQ(ParseCreateArgs(c.args, &o, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
  // The parsed values: the names are upper-cased ("Db1" to "DB1", "boss" to "BOSS"), and a units
  // option that is not given keeps kCreateDefaultUnits.
  CreateOptions o;
  std::string error;
  ASSERT_TRUE(ParseCreateArgs(
      {"--home", "/d", "--password-file", "/p", "--admin", "boss", "--logdb-units", "9", "Db1"}, &o,
      &error));
  EXPECT_EQ(o.database, "DB1");
  EXPECT_EQ(o.admin, "BOSS");
  EXPECT_EQ(o.password_file, "/p");
  EXPECT_EQ(o.logdb_units, 9);
  EXPECT_EQ(o.sysdb_units, kCreateDefaultUnits);
  // `o` is reused from the parse above, so SYSADM here also shows that the administrator is set
  // again rather than left as BOSS.
  ASSERT_TRUE(ParseCreateArgs({"--home", "/d", "--password-stdin", "db1"}, &o, &error));
  EXPECT_EQ(o.admin, "SYSADM");
  EXPECT_FALSE(o.help);
}

// --help or -h where an option may stand asks for the usage alone; as the
// value of an option it is that value.
TEST(CreateArgs, HelpWhereAnOptionMayStand) {
  // In the third list, neither the missing password option nor the unknown `--sizes` after `-h`
  // makes the parse fail.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--home", "/d", "-h", "--sizes"}}) {
    CreateOptions o;
    std::string error;
    ASSERT_TRUE(ParseCreateArgs(args, &o, &error)) << error;
    EXPECT_TRUE(o.help);
  }
  CreateOptions o;
  std::string error;
  // Taken as the value of `--home`, `-h` is a path, not a request for help.
  ASSERT_TRUE(ParseCreateArgs({"--home", "-h", "--password-stdin", "db1"}, &o, &error)) << error;
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.home, "-h");
  // Only the exact words count: `--help-me` is an unknown option.
  EXPECT_FALSE(
      ParseCreateArgs({"--home", "/d", "--password-stdin", "--help-me", "db1"}, &o, &error));
}

// The match is exact and case-sensitive on upper-case names. Lower case, a trailing blank and
// longer names are not reserved here. On the command line "public" is still refused, because the
// administrator's name is upper-cased first.
TEST(CreateArgs, ReservedIdentNames) {
  for (const char* name : {"PUBLIC", "ZAVOR", "SYSTEM", "_SYSTEM", "ODBC"})
    EXPECT_TRUE(ReservedIdentName(name)) << name;
  for (const char* name : {"SYSADM", "public", "SYSTEM ", "ODBC1", "_SYSTEM_ADM", ""})
    EXPECT_FALSE(ReservedIdentName(name)) << name;
}

TEST(CreateArgs, PasswordsOf1To18CharactersAreKeptOnlyScrambled) {
  // 18 characters is the most; CR LF is cut like LF. An empty line, no line and blanks alone are
  // refused, while a tab counts as a character.
  const std::pair<std::string, bool> kCases[] = {
      {"x\n", true},
      {std::string(18, 'p') + "\n", true},
      {std::string(18, 'p') + "\r\n", true},
      {std::string(19, 'p') + "\n", false},
      {"\n", false},
      {"", false},
      // Blanks alone would be an empty password at the login, which pads
      // the password it is given with blanks.
      {"   \n", false},
      {"\t\n", true},
  };
  for (const auto& [text, ok] : kCases) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    uint8_t stored[kPasswordBytes] = {};
    std::string error;
    EXPECT_EQ(ReadScrambledPassword(in, "SYSADM", stored, &error), ok) << error;
    if (!ok) continue;
    // The expected bytes: the text up to its first CR or LF and the ident, each blank-padded to
    // kPasswordBytes, scrambled by mdr_password_scramble_ident. The stored bytes must equal them
    // and differ from the padded plain password.
    std::string plain = text.substr(0, text.find_first_of("\r\n"));
    uint8_t password[kPasswordBytes], ident[kPasswordBytes], expected[kPasswordBytes];
    std::memset(password, ' ', sizeof password);
    std::memset(ident, ' ', sizeof ident);
    std::memcpy(password, plain.data(), plain.size());
    std::memcpy(ident, "SYSADM", 6);
    mdr_password_scramble_ident(expected, password, ident);
    EXPECT_EQ(std::memcmp(stored, expected, kPasswordBytes), 0);
    EXPECT_NE(std::memcmp(stored, password, kPasswordBytes), 0);
  }
}

class CreateTargetTest : public ScratchTest {
 protected:
  // Runs the built program with `password` as its standard input and keeps its standard error in
  // `err_`. Gives the exit status, or -1 when the program did not exit normally.
  int Run(const std::string& args, const std::string& password) {
    std::ofstream(dir_ / "pw") << password;
    const std::string cmd = std::string(HBCREATE) + " " + args + " < " + (dir_ / "pw").string() +
                            " 2>" + (dir_ / "err").string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir_ / "err");
    std::stringstream s;
    s << in.rdbuf();
    err_ = s.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err_;
};

// In order: a missing home and an empty home pass, and a home holding a file is refused. With the
// file gone, a registry section for DB1 is refused, while DB2, which has no section, passes.
TEST_F(CreateTargetTest, AnExistingSectionOrANonEmptyHomeIsRefused) {
  CreateOptions o;
  o.database = "DB1";
  o.home = (dir_ / "home").string();
  std::string error;
  EXPECT_TRUE(CheckCreateTarget(o, &error)) << error;  // missing home
  fs::create_directories(o.home);
  EXPECT_TRUE(CheckCreateTarget(o, &error)) << error;  // empty home
  std::ofstream(fs::path(o.home) / "file") << "x";
  EXPECT_FALSE(CheckCreateTarget(o, &error));
  EXPECT_NE(error.find("not empty"), std::string::npos);
  fs::remove(fs::path(o.home) / "file");
  std::ofstream(registry_) << "[" << DatabaseRegistryKey("DB1") << "]\nDirectory=sz:/x\n";
  EXPECT_FALSE(CheckCreateTarget(o, &error));
  EXPECT_NE(error.find("registry"), std::string::npos);
  o.database = "DB2";
  EXPECT_TRUE(CheckCreateTarget(o, &error)) << error;
}

// A home holding the mark of an unfinished creation is refused naming it:
// the database, the process and whether that process is gone.
TEST_F(CreateTargetTest, AHomeWithTheUnfinishedMarkIsNamed) {
  CreateOptions o;
  o.database = "DB2";
  o.home = (dir_ / "home").string();
  fs::create_directories(o.home);
  // The child exits at once and is reaped, so its pid names a process known to be gone; this
  // test's own pid names one that is running.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a process that is gone
  struct Case {
    std::string mark;
    std::vector<std::string> says;
  };
  // A mark naming the reaped child is reported as killed, with advice to remove the directory. One
  // naming this process may still be running. An empty mark reads as "" and 0 and gets only the
  // general message.
  const Case kCases[] = {
      {"DB1 " + std::to_string(child) + "\n",
       {"unfinished creation of database DB1 by hbcreate process " + std::to_string(child) +
            ", which was killed",
        "remove the directory and create again"}},
      {"DB1 " + std::to_string(::getpid()) + "\n",
       {"process " + std::to_string(::getpid()) + ", which may still be running",
        "once no hbcreate works in it"}},
      {"", {"holds an unfinished creation: once no hbcreate works in it"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mark);
    // Each case overwrites the mark left by the previous one.
    std::ofstream(fs::path(o.home) / kUnfinishedMark) << c.mark;
    std::string error;
    EXPECT_FALSE(CheckCreateTarget(o, &error));
    for (const std::string& part : c.says) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

// Each run is refused before anything is made: a 19-character password, a password in the
// arguments, a missing password file and a directory given as the password file. The last checks
// show that neither the home nor the registry file appeared.
TEST_F(CreateTargetTest, TheProgramRefusesBadInputWithExit1AndCreatesNothing) {
  const std::string home = (dir_ / "home").string();
  EXPECT_EQ(Run("--home " + home + " --password-stdin db1", std::string(19, 'p') + "\n"), 1);
  EXPECT_NE(err_.find("1 to 18"), std::string::npos) << err_;
  EXPECT_EQ(Run("--home " + home + " --password secret db1", "x\n"), 1);
  EXPECT_NE(err_.find("never given"), std::string::npos) << err_;
  EXPECT_EQ(Run("--home " + home + " --password-file " + (dir_ / "none").string() + " db1", ""), 1);
  // A password file that cannot be read is named as such, not taken for an
  // empty password.
  fs::create_directories(dir_ / "folder");
  EXPECT_EQ(Run("--home " + home + " --password-file " + (dir_ / "folder").string() + " db1", ""),
            1);
  EXPECT_NE(err_.find("cannot read"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(home));
  EXPECT_FALSE(fs::exists(registry_));
}

}  // namespace
