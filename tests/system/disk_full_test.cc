// A full disk under one databank at a time: the databank's file moved onto
// a small file system of its own (a tmpfs the test mounts, linked from the
// home), filled to the last byte while clients commit and the background
// applies. Nothing acknowledged is lost: after room is made and the server
// started again, every acknowledged transaction is there whole, and none
// that was refused is there at all. Mounting needs root (CI runs as root);
// elsewhere the test says so and skips.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;
namespace fs = std::filesystem;

constexpr int32_t kRows = 20;               // rows of each table in a transaction
constexpr int32_t kMostTransactions = 120;  // a round's bound
constexpr int kRefusalsEnough = 3;          // a round ends once this many were refused
// Room the small file system has beyond the databank file, filled before
// the clients begin.
constexpr uintmax_t kSlack = 256 * 1024;

class DiskFull : public SystemServer, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    SystemServer::TearDown();
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
  }

  // Moves `file` of the home onto a tmpfs of its own, linked from the home;
  // "" when done, else why it could not be.
  std::string OntoSmallDisk(const std::string& file) {
    mount_ = registry_.dir() / "small";
    fs::create_directory(mount_);
    const fs::path home_file = Home() / file;
    const uintmax_t size = fs::file_size(home_file) + kSlack;
    const std::string options = "size=" + std::to_string((size + 4095) / 4096 * 4096);
    if (mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("mount of a tmpfs: ") + std::strerror(errno);
    mounted_ = true;
    fs::copy_file(home_file, mount_ / file);
    fs::remove(home_file);
    fs::create_symlink(mount_ / file, home_file);
    return "";
  }
  // Takes every byte left on the small file system.
  void Fill() {
    std::ofstream filler(mount_ / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  void MakeRoom() { fs::remove(mount_ / "filler"); }

  fs::path mount_;
  bool mounted_ = false;
};

// One transaction: kRows rows of batch `b` into each table, committed; 0
// when acknowledged (every statement and the commit answered 0), else the
// code of the first refusal.
int32_t Transaction(client::Session* s, int32_t b) {
  for (const char* table : {"FULLDISK", "FULLDISK_LOGGED"}) {
    for (int32_t k = 0; k < kRows; ++k) {
      const std::string sql = std::string("INSERT INTO ") + table + " VALUES (" +
                              std::to_string(b) + ", " + std::to_string(k) + ", '" +
                              std::string(900, static_cast<char>('a' + (b + k) % 26)) + "')";
      client::SqlOutcome o = client::RunSql(s, sql);
      if (o.status < 0) {
        s->Rollback();
        return o.conditions.empty() ? o.status : o.conditions[0].native_error;
      }
    }
  }
  const int32_t rc = s->Commit();
  if (rc != 0) s->Rollback();
  return rc;
}

// Batch -> rows of the table.
std::map<int32_t, int32_t> Batches(client::Session* s, const std::string& table,
                                   std::string* error) {
  std::map<int32_t, int32_t> batches;
  for (const auto& row : Rows(s, "SELECT B, COUNT(*) FROM " + table + " GROUP BY B", error))
    batches[std::stoi(row.at(0))] = std::stoi(row.at(1));
  return batches;
}

TEST_P(DiskFull, NothingAcknowledgedIsLostWhenTheDatabankCannotGrow) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system is mounted only as root";
  const std::string file = GetParam();
  CreateOnPort();
  pid_t server = StartServer();
  ASSERT_GT(server, 0);
  {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    ASSERT_EQ(RunCommitted(c.session.get(),
                           {"CREATE DATABANK D_LOGGED (LOG)",
                            "CREATE TABLE FULLDISK (B INT NOT NULL, K INT NOT NULL, "
                            "V VARCHAR(900), PRIMARY KEY (B, K))",
                            "CREATE TABLE FULLDISK_LOGGED (B INT NOT NULL, K INT NOT NULL, "
                            "V VARCHAR(900), PRIMARY KEY (B, K)) IN D_LOGGED"}),
              "");
    c.session->Logout();
  }
  StopServer(server);
  if (const std::string why = OntoSmallDisk(file); !why.empty()) GTEST_SKIP() << why;
  server = StartServer();
  ASSERT_GT(server, 0);
  Fill();

  // Transactions until a few are refused: those acknowledged are applied
  // whenever the databank can grow, and the server stops while it cannot.
  std::vector<int32_t> acknowledged, refused;
  std::map<int32_t, int> codes;  // of the refusals
  for (int32_t b = 1;
       b <= kMostTransactions && static_cast<int>(refused.size()) < kRefusalsEnough;) {
    // A session whose commit the kernel refused cannot begin again
    // (-16194): each refusal ends its session.
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    for (int32_t rc = 0; rc == 0 && b <= kMostTransactions; ++b) {
      rc = Transaction(c.session.get(), b);
      (rc == 0 ? acknowledged : refused).push_back(b);
      if (rc != 0) ++codes[rc];
    }
    c.session->Logout();
  }
  kill(server, SIGTERM);
  const int status = ExitStatus(server);
  EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << Output();
  std::string refusals;
  for (auto [code, n] : codes) refusals += " " + std::to_string(n) + " x " + std::to_string(code);
  std::printf("%s full: %zu transactions acknowledged, %zu refused:%s\n", file.c_str(),
              acknowledged.size(), refused.size(), refusals.c_str());

  MakeRoom();
  server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  for (const char* table : {"FULLDISK", "FULLDISK_LOGGED"}) {
    SCOPED_TRACE(table);
    std::string error;
    std::map<int32_t, int32_t> batches = Batches(c.session.get(), table, &error);
    ASSERT_EQ(error, "");
    auto rows = [&](int32_t b) { return batches.contains(b) ? batches.at(b) : 0; };
    for (int32_t b : acknowledged) EXPECT_EQ(rows(b), kRows) << "acknowledged batch " << b;
    for (int32_t b : refused) EXPECT_EQ(rows(b), 0) << "refused batch " << b;
    EXPECT_EQ(batches.size(), acknowledged.size());
  }
  EXPECT_EQ(Transaction(c.session.get(), kMostTransactions + 1), 0) << Output();
  c.session->Logout();
  StopServer(server);
  // The wait for room, when there was one, is said once per stop, not per
  // try.
  const std::string log = Log();
  EXPECT_LE(harbound_test::Count(log, "Committed changes wait to be applied"), 2u) << log;
}

INSTANTIATE_TEST_SUITE_P(EachDatabank, DiskFull,
                         ::testing::Values("transdb.dbf", "userdb.dbf", "sysdb9.dbf", "logdb.dbf"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
