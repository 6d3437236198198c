// A large object through a started harbound over its TCP/IP port: a 10 MB
// BLOB parameter of an INSERT goes in pieces, comes back from a SELECT in
// pieces, and the bytes read back hash (SHA-256 by Python's hashlib) as the
// bytes sent.
#include <cstdio>
#include <fstream>
#include <random>

#include "client/statement.h"
#include "server/testing/tcp_scenarios.h"
#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"

namespace {

using namespace harbound_test;
using client::Statement;
using client::Value;

class HarboundLobTest : public HarboundProgram {
 protected:
  pid_t Start(const std::string& road) {
    port_ = FreeLoopbackPort();
    registry_.Database(kDb,
                       "TCPPort=sz:" + std::to_string(port_) + "\nRequestRoad=sz:" + road + "\n");
    const pid_t pid = Harbound({kDb});
    EXPECT_TRUE(WaitStarted(++starts_)) << Output();
    return pid;
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }
  // Python's SHA-256 of the file's bytes.
  static std::string Sha256(const fs::path& file) {
    const std::string command =
        "python3 -c 'import hashlib,sys; "
        "print(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())' " +
        file.string();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "";
    char line[128] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line) : "";
  }
  void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Python's SHA-256 of the bytes.
  std::string HashOf(const std::string& bytes) {
    const fs::path file = registry_.dir() / "hashed";
    Write(file, bytes);
    return Sha256(file);
  }
  static std::string Random(size_t bytes, uint32_t seed) {
    std::string data(bytes, '\0');
    std::mt19937 random(seed);
    for (char& c : data) c = static_cast<char>(random());
    return data;
  }
  // The object row `k` of `table` holds, read in pieces of `piece` bytes
  // in a transaction of its own; "no row" when the row is gone.
  static std::string ReadObject(client::Session* s, const std::string& table, int32_t k,
                                int32_t piece) {
    Statement select(s);
    if (select.Prepare("SELECT B FROM " + table + " WHERE K = " + std::to_string(k)) != 0)
      return "prepare failed";
    std::vector<std::vector<Value>> rows;
    const int32_t got = select.FetchAll(64, &rows);
    if (got != 0 && got != ERR_NO_DATA) return "fetch " + std::to_string(got);
    std::string back = "no row";
    if (rows.size() == 1 && select.GetLob(1, rows[0][0], piece, &back) != 0) back = "read failed";
    if (s->Commit() != 0) return "commit failed";
    return back;
  }
  // An object of `bytes` written in pieces and given to row `k` by `sql`
  // (its markers: the object, then the key), not committed.
  static int32_t PutObject(client::Session* s, const std::string& sql, const std::string& bytes,
                           int32_t k) {
    Statement change(s);
    client::PrepareOptions markers;
    markers.kind = 2;
    if (int32_t st = change.Prepare(sql, markers); st != 0) return st;
    Value locator;
    if (int32_t st = change.PutLob(1, bytes, (1 << 20) + 3, &locator); st != 0) return st;
    return change.Execute({{locator, Value::Integer(k)}});
  }

  int port_ = 0;
  size_t starts_ = 0;
};

TEST_F(HarboundLobTest, ATenMegabyteBlobGoesInPiecesAndComesBackTheSame) {
  Create();
  const std::string data = Random(10 << 20, 57);
  const std::string hash = HashOf(data);
  EXPECT_EQ(hash.size(), 65u) << hash;
  for (const char* road : {"Completion", "CommThreads"}) {
    SCOPED_TRACE(road);
    const pid_t pid = Start(road);
    {
      tcp_scenarios::Server server{port_, kDb, "SYSADM", "secret", "", -1};
      TcpConnection c = server.Connect();
      ASSERT_EQ(c.status, 0);
      const std::string table = std::string("SYSADM.BIG_") + road;
      ASSERT_EQ(tcp_scenarios::RunCommitted(c.session.get(),
                                            {"CREATE TABLE " + table + " (B BLOB(16M), K INT)"}),
                "");
      // Pieces of a megabyte and a few bytes, so none ends on a page.
      ASSERT_EQ(PutObject(c.session.get(), "INSERT INTO " + table + " VALUES (?, ?)", data, 1), 0);
      ASSERT_EQ(c.session->Commit(), 0);
      const std::string back = ReadObject(c.session.get(), table, 1, (1 << 20) - 5);
      EXPECT_EQ(back.size(), data.size());
      EXPECT_EQ(HashOf(back), hash);
    }
    Stop(pid);
  }
}

// A 10 MB object outlives a restart of the server; an update gives the
// row another one while a second session still reads the committed one;
// a delete takes the row and its object away, and all of it again after
// another restart.
TEST_F(HarboundLobTest, ABlobOutlivesRestartsAndIsUpdatedAndDeletedUnderASecondSession) {
  Create();
  const std::string first = Random(10 << 20, 1), second = Random((10 << 20) - 7, 2);
  const std::string first_hash = HashOf(first), second_hash = HashOf(second);
  ASSERT_NE(first_hash, second_hash);
  const std::string table = "SYSADM.KEPT";
  pid_t pid = Start("Completion");
  // Each start takes a port of its own.
  auto server = [&] { return tcp_scenarios::Server{port_, kDb, "SYSADM", "secret", "", -1}; };
  {
    TcpConnection c = server().Connect();
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(tcp_scenarios::RunCommitted(c.session.get(),
                                          {"CREATE TABLE " + table + " (B BLOB(16M), K INT)"}),
              "");
    ASSERT_EQ(PutObject(c.session.get(), "INSERT INTO " + table + " VALUES (?, ?)", first, 1), 0);
    ASSERT_EQ(c.session->Commit(), 0);
  }
  Stop(pid);
  pid = Start("Completion");
  TcpConnection writer = server().Connect(), reader = server().Connect();
  ASSERT_EQ(writer.status, 0) << Output();
  ASSERT_EQ(reader.status, 0);
  EXPECT_EQ(HashOf(ReadObject(reader.session.get(), table, 1, 999983)), first_hash);
  ASSERT_EQ(
      PutObject(writer.session.get(), "UPDATE " + table + " SET B = ? WHERE K = ?", second, 1), 0)
      << Output();
  // Not committed yet: the other session reads the first object.
  EXPECT_EQ(HashOf(ReadObject(reader.session.get(), table, 1, 1 << 20)), first_hash);
  ASSERT_EQ(writer.session->Commit(), 0);
  EXPECT_EQ(HashOf(ReadObject(reader.session.get(), table, 1, 1 << 20)), second_hash);
  EXPECT_EQ(HashOf(ReadObject(writer.session.get(), table, 1, 65536)), second_hash);
  // A second row with the first object again, then the first row deleted.
  ASSERT_EQ(PutObject(writer.session.get(), "INSERT INTO " + table + " VALUES (?, ?)", first, 2),
            0);
  ASSERT_EQ(
      tcp_scenarios::RunCommitted(writer.session.get(), {"DELETE FROM " + table + " WHERE K = 1"}),
      "");
  EXPECT_EQ(ReadObject(reader.session.get(), table, 1, 1 << 20), "no row");
  EXPECT_EQ(HashOf(ReadObject(reader.session.get(), table, 2, 1 << 20)), first_hash);
  writer = TcpConnection{};
  reader = TcpConnection{};
  Stop(pid);
  pid = Start("Completion");
  TcpConnection after = server().Connect();
  ASSERT_EQ(after.status, 0);
  EXPECT_EQ(ReadObject(after.session.get(), table, 1, 1 << 20), "no row");
  EXPECT_EQ(HashOf(ReadObject(after.session.get(), table, 2, 1 << 20)), first_hash);
  after = TcpConnection{};
  Stop(pid);
}

// A databank made by CREATE DATABANK has no large-object directory: its
// first table with a large-object column gives it one (made by that
// definition's commit), a second one uses it. The objects of both tables,
// and one written after a restart, come back whole from the new databank
// after each restart.
TEST_F(HarboundLobTest, ANewDatabanksObjectsOutliveRestarts) {
  Create();
  const std::string first = Random(300011, 3), second = Random((1 << 20) + 5, 4);
  const std::string third = Random(70001, 5);
  pid_t pid = Start("Completion");
  auto server = [&] { return tcp_scenarios::Server{port_, kDb, "SYSADM", "secret", "", -1}; };
  {
    TcpConnection c = server().Connect();
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(tcp_scenarios::RunCommitted(c.session.get(), {"CREATE DATABANK LOB_BANK"}), "");
    ASSERT_EQ(tcp_scenarios::RunCommitted(
                  c.session.get(), {"CREATE TABLE SYSADM.IN_BANK (B BLOB(2M), K INT) IN LOB_BANK"}),
              "");
    ASSERT_EQ(PutObject(c.session.get(), "INSERT INTO SYSADM.IN_BANK VALUES (?, ?)", first, 1), 0);
    ASSERT_EQ(c.session->Commit(), 0);
    ASSERT_EQ(tcp_scenarios::RunCommitted(
                  c.session.get(), {"CREATE TABLE SYSADM.ALSO_IN (K INT, B BLOB(2M)) IN LOB_BANK"}),
              "");
    ASSERT_EQ(
        PutObject(c.session.get(), "INSERT INTO SYSADM.ALSO_IN (B, K) VALUES (?, ?)", second, 7),
        0);
    ASSERT_EQ(c.session->Commit(), 0);
    EXPECT_EQ(ReadObject(c.session.get(), "SYSADM.IN_BANK", 1, 65536), first);
  }
  Stop(pid);
  pid = Start("Completion");
  {
    TcpConnection c = server().Connect();
    ASSERT_EQ(c.status, 0) << Output();
    EXPECT_EQ(ReadObject(c.session.get(), "SYSADM.IN_BANK", 1, 100000), first);
    EXPECT_EQ(ReadObject(c.session.get(), "SYSADM.ALSO_IN", 7, 1 << 20), second);
    ASSERT_EQ(PutObject(c.session.get(), "INSERT INTO SYSADM.IN_BANK VALUES (?, ?)", third, 2), 0);
    ASSERT_EQ(c.session->Commit(), 0);
  }
  Stop(pid);
  pid = Start("Completion");
  {
    TcpConnection c = server().Connect();
    ASSERT_EQ(c.status, 0) << Output();
    EXPECT_EQ(ReadObject(c.session.get(), "SYSADM.IN_BANK", 1, 4096), first);
    EXPECT_EQ(ReadObject(c.session.get(), "SYSADM.IN_BANK", 2, 4096), third);
    EXPECT_EQ(ReadObject(c.session.get(), "SYSADM.ALSO_IN", 7, 4096), second);
  }
  Stop(pid);
}

}  // namespace
