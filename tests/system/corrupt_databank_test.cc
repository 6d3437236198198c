// A databank the start's check finds corrupt: the server starts without
// it, and a client that reaches for one of its tables is told which
// databank is corrupt ("Databank USERDB corrupt", -16182), not the
// message's bare "<%>". A committed object whose page no longer holds it
// is answered as the databank's corruption too.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;

// The bytes of a file, and written back.
std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
int32_t WordAt(const std::vector<char>& bytes, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

class CorruptDatabank : public SystemServer {};

TEST_F(CorruptDatabank, AClientIsToldWhichDatabankIsCorrupt) {
  CreateOnPort();
  pid_t server = StartServer();
  ASSERT_GT(server, 0);
  {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    client::Session* s = c.session.get();
    ASSERT_EQ(RunCommitted(s, {"CREATE TABLE CORRUPT_MEMO (ID INT NOT NULL, NOTE BLOB(64K))"}), "");
    client::PrepareOptions markers;
    markers.kind = 2;
    client::Statement insert(s);
    ASSERT_EQ(insert.Prepare("INSERT INTO CORRUPT_MEMO (ID, NOTE) VALUES (?, ?)", markers), 0);
    for (int32_t id = 1; id <= 2; ++id) {
      client::Value note;
      ASSERT_EQ(insert.PutLob(2, std::string(900, static_cast<char>('a' + id)), 900, &note), 0);
      ASSERT_EQ(insert.Execute({{client::Value::Integer(id), note}}), 0);
    }
    ASSERT_EQ(s->Commit(), 0);
    s->Logout();
  }
  StopServer(server);

  // The second object's directory row made to name the first one's page,
  // and the close mark cleared, so that the next start checks the file and
  // finds that page owned twice.
  const std::filesystem::path file = Home() / "userdb.dbf";
  std::vector<char> bytes = FileBytes(file);
  constexpr size_t kUnit = 2048, kRow = 44, kFirstPage = 20;
  bool patched = false;
  for (size_t unit = 2; unit < bytes.size() / kUnit && !patched; ++unit) {
    const size_t page = unit * kUnit;
    const int32_t used = WordAt(bytes, page + 8);
    if (WordAt(bytes, page + 4) != static_cast<int32_t>(kRow) || used != 16 + 2 * kRow) continue;
    std::memcpy(bytes.data() + page + 16 + kRow + kFirstPage, bytes.data() + page + 16 + kFirstPage,
                4);
    patched = true;
  }
  ASSERT_TRUE(patched) << "no directory leaf of two rows in " << file;
  constexpr size_t kCloseMark = kUnit + 10 * 4;
  std::memset(bytes.data() + kCloseMark, 0, 4);
  WriteBytes(file, bytes);

  server = StartServer();
  ASSERT_GT(server, 0);
  {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    std::string error;
    Rows(c.session.get(), "SELECT ID FROM CORRUPT_MEMO", &error);
    EXPECT_NE(error.find("-16182"), std::string::npos) << error;
    EXPECT_NE(error.find("Databank USERDB corrupt"), std::string::npos) << error;
    c.session->Logout();
  }
  StopServer(server);
}

// A committed memo whose page lost its frame (the page no longer names the
// object its directory row says it holds): the read is answered as the
// databank's corruption, -16182, and logged, not as a failure of the
// request; the memo read back whole before.
TEST_F(CorruptDatabank, AnUnreadableCommittedMemoIsTheDatabanksCorruption) {
  CreateOnPort();
  pid_t server = StartServer();
  ASSERT_GT(server, 0);
  const std::string memo(900, 'q');
  client::LobLocator written;
  {
    Connection c = Admin();
    ASSERT_EQ(c.status, 0) << Output();
    client::Session* s = c.session.get();
    ASSERT_EQ(RunCommitted(s, {"CREATE TABLE LOST_MEMO (ID INT NOT NULL, NOTE BLOB(64K))"}), "");
    client::PrepareOptions markers;
    markers.kind = 2;
    client::Statement insert(s);
    ASSERT_EQ(insert.Prepare("INSERT INTO LOST_MEMO (ID, NOTE) VALUES (?, ?)", markers), 0);
    client::Value note;
    ASSERT_EQ(insert.PutLob(2, memo, 900, &note), 0);
    ASSERT_TRUE(client::DecodeLocator(note, &written));
    ASSERT_EQ(insert.Execute({{client::Value::Integer(1), note}}), 0);
    ASSERT_EQ(s->Commit(), 0);
    s->Logout();
  }
  // Each read: the memo's status and bytes.
  auto read = [&](std::string* back) {
    Connection c = Admin();
    EXPECT_EQ(c.status, 0) << Output();
    if (c.status != 0) return c.status;
    client::Statement select(c.session.get());
    EXPECT_EQ(select.Prepare("SELECT NOTE FROM LOST_MEMO WHERE ID = 1"), 0);
    std::vector<std::vector<client::Value>> rows;
    const int32_t got = select.FetchAll(4, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << got;
    EXPECT_EQ(rows.size(), 1u);
    const int32_t st = rows.size() == 1 ? select.GetLob(1, rows[0][0], 4096, back) : -1;
    c.session->Rollback();
    c.session->Logout();
    return st;
  };
  std::string back;
  EXPECT_EQ(read(&back), 0);
  EXPECT_TRUE(back == memo);
  StopServer(server);

  // The memo's page: a 2048-byte page (word 1) of 900 bytes (word 5)
  // naming the object (words 6 to 8); its first identity word changed.
  const std::filesystem::path file = Home() / "userdb.dbf";
  std::vector<char> bytes = FileBytes(file);
  constexpr size_t kUnit = 2048;
  size_t found = 0;
  for (size_t page = 2 * kUnit; page + kUnit <= bytes.size(); page += kUnit) {
    if (WordAt(bytes, page + 4) != 2048 || WordAt(bytes, page + 20) != 900) continue;
    if (std::memcmp(bytes.data() + page + 24, written.identifier, 12) != 0) continue;
    bytes[page + 24] = static_cast<char>(bytes[page + 24] ^ 1);
    ++found;
  }
  ASSERT_EQ(found, 1u) << "the memo's page in " << file;
  WriteBytes(file, bytes);

  server = StartServer();
  ASSERT_GT(server, 0);
  EXPECT_EQ(read(&back), -16182);
  EXPECT_NE(Log().find("-16182 in function DSGetLob3"), std::string::npos) << Log();
  StopServer(server);
}

}  // namespace
