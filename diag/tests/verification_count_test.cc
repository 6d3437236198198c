// The databank checks of a real server as the console shows them: a server
// killed leaves its databanks open on disk, the next start checks each one
// it opens and counts the checks; a databank found corrupt is counted as a
// failure. Read through ZAVSERV and ZAVDUMP over the client on TCP/IP.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <string>

#include "diag/console_internal.h"
#include "diag/tests/console_request.h"
#include "dk/table_entries.h"
#include "server/testing/tcp_fixture.h"
#include "server/testing/tcp_scenarios.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"

namespace {

using namespace harbound_test;
using console::Number;

constexpr char kCheckedAdmin[] = "SYSADM";
constexpr char kCheckedPassword[] = "secret";

class VerificationCountTest : public HarboundProgram {
 protected:
  pid_t Start() {
    if (port_ == 0) port_ = FreeLoopbackPort();
    registry_.Database(kDb, "TCPPort=sz:" + std::to_string(port_) + "\n");
    const pid_t pid = Harbound({kDb});
    EXPECT_TRUE(WaitStarted(++starts_)) << Output();
    return pid;
  }
  TcpConnection Connect() const { return ConnectTcp(port_, kCheckedAdmin, kCheckedPassword, kDb); }
  // The console's output of `command` over a connection of its own.
  std::string Console(const std::string& command) {
    TcpConnection c = Connect();
    EXPECT_EQ(c.status, 0);
    if (c.status != 0) return "";
    std::string text = ConsoleOutput(*c.session, command);
    c.session->Logout();
    return text;
  }
  // The value of the line that begins with `label` in `text`, or -1 when
  // there is none.
  static int64_t Value(const std::string& text, const std::string& label) {
    const size_t at = text.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::stoll(text.substr(at + 1 + label.size(), 11));
  }

  int port_ = 0;
  size_t starts_ = 0;
};

constexpr char kCount[] = "Databank verification count              : ";
constexpr char kFailures[] = "Databank verification failures           : ";

TEST_F(VerificationCountTest, AKilledServersDatabanksAreCheckedAndCountedAtTheNextStart) {
  Create();
  pid_t pid = Start();
  // Made by hbcreate and closed: nothing to check.
  std::string servers = Console("ZAVSERV");
  EXPECT_EQ(Value(servers, kCount), 0) << servers;
  EXPECT_EQ(Value(servers, kFailures), -1) << servers;
  kill(pid, SIGKILL);
  ExitStatus(pid);
  ASSERT_TRUE(LockFree());
  const size_t logged_before = Count(Log(), "not properly closed, dbcheck initiated");
  pid = Start();
  servers = Console("ZAVSERV");
  const std::string pool = Console("ZAVDUMP");
  // Every check the start ran logged its databank; the work databank is
  // checked without a word and not counted.
  const size_t logged = Count(Log(), "not properly closed, dbcheck initiated") - logged_before;
  EXPECT_GE(logged, 3u) << Output();
  EXPECT_EQ(Value(servers, kCount), static_cast<int64_t>(logged)) << servers;
  EXPECT_EQ(Value(pool, kCount), static_cast<int64_t>(logged)) << pool;
  EXPECT_EQ(Value(servers, kFailures), -1) << servers;
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

// Word `word` of the 2048-byte header page (unit 1) of a databank file,
// written as `value` when `value` is given; the word before.
int32_t HeaderWord(const fs::path& file, int32_t word, const int32_t* value = nullptr) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  const std::streamoff at = 2048 + 4 * static_cast<std::streamoff>(word);
  unsigned char bytes[4] = {};
  f.seekg(at);
  f.read(reinterpret_cast<char*>(bytes), 4);
  const int32_t old = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                           static_cast<uint32_t>(bytes[3]) << 24);
  if (value != nullptr) {
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<unsigned char>(*value >> (8 * k));
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes), 4);
  }
  EXPECT_TRUE(f.good()) << file;
  return old;
}

// A databank left open by a killed server and found corrupt by the check
// of its next open: the open fails, and the console counts the check and
// the failure.
TEST_F(VerificationCountTest, ACorruptDatabankIsCountedAsAFailure) {
  Create();
  pid_t pid = Start();
  TcpConnection c = Connect();
  ASSERT_EQ(c.status, 0);
  ASSERT_EQ(tcp_scenarios::RunCommitted(c.session.get(),
                                        {"CREATE DATABANK VC_BANK",
                                         "CREATE TABLE VC_ROWS (K INT, PRIMARY KEY (K)) IN VC_BANK",
                                         "INSERT INTO VC_ROWS VALUES (1)"}),
            "");
  kill(pid, SIGKILL);
  ExitStatus(pid);
  ASSERT_TRUE(LockFree());
  // The first table root entry of the header names a table of no kind the
  // kernel knows.
  const fs::path file = Home() / "vc_bank.dbf";
  ASSERT_TRUE(fs::exists(file)) << file;
  const int32_t first = kFirstRootWord + 1, kind = 9, tbl = 70;
  if (HeaderWord(file, first + RE_TBL) == 0) HeaderWord(file, first + RE_TBL, &tbl);
  HeaderWord(file, first + RE_KIND, &kind);
  pid = Start();
  c = Connect();
  ASSERT_EQ(c.status, 0);
  const client::SqlOutcome read = client::RunSql(c.session.get(), "SELECT K FROM VC_ROWS");
  EXPECT_LT(read.status, 0) << client::FormatError(read);
  const std::string servers = ConsoleOutput(*c.session, "ZAVSERV");
  const std::string pool = ConsoleOutput(*c.session, "ZAVDUMP");
  // Each open of the databank (the server may try more than once) ran a
  // check, logged each time, that found it corrupt; the alike corruption
  // reports of one minute are written once (the rest are counted).
  const std::string log = Log();
  const int64_t logged = static_cast<int64_t>(Count(log, "not properly closed, dbcheck initiated"));
  const int64_t checked =
      static_cast<int64_t>(Count(log, "VC_BANK not properly closed, dbcheck initiated"));
  EXPECT_EQ(Count(log, "Databank VC_BANK corrupt"), 1u) << log;
  EXPECT_GE(checked, 1) << log;
  EXPECT_GE(logged, 3 + checked) << log;
  for (const std::string* text : {&servers, &pool}) {
    EXPECT_EQ(Value(*text, kCount), logged) << *text;
    EXPECT_EQ(Value(*text, kFailures), checked) << *text;
  }
  c.session->Logout();
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

}  // namespace
