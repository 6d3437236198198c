// A databank the start's check finds corrupt: the server starts without
// it, and a client that reaches for one of its tables is told which
// databank is corrupt ("Databank USERDB corrupt", -16182), not the
// message's bare "<%>".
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

}  // namespace
