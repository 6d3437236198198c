// The host-service seam: installed services receive the calls, the default
// ones write lines and messages, read the registry file, and the server
// exception carries its reason.
#include "platform/host_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace {

// Stands in for the host: lines and messages are kept in vectors instead of going out, and is_nt
// reports nt. With capture_messages false, write_message falls through to the default
// HostServices::write_message, whose lines then land in `lines` through write_line.
struct CapturingHost : HostServices {
  std::vector<std::string> lines;
  struct Message {
    uint32_t title, id;
    std::vector<std::string> inserts;
    bool operator==(const Message&) const = default;
  };
  std::vector<Message> messages;
  bool capture_messages = true;
  int32_t nt = 0;

  void write_line(const char* text, int length) override { lines.emplace_back(text, length); }
  void write_message(uint32_t title, uint32_t id, const std::vector<std::string>& in) override {
    if (capture_messages)
      messages.push_back({title, id, in});
    else
      HostServices::write_message(title, id, in);
  }
  int32_t is_nt() override { return nt; }
};

class Captured : public ::testing::Test {
 protected:
  // InstallHostServices returns the services it replaces, so each test runs against `capture` and
  // the destructor puts the earlier ones back, even after a test installs nullptr.
  Captured() : previous_(InstallHostServices(&capture)) {}
  ~Captured() override { InstallHostServices(previous_); }
  CapturingHost capture;

 private:
  HostServices* previous_;
};

// A temporary directory that is removed again.
class TempDir {
 public:
  // mkdtemp fills in the X's of tmpl in place, and path_ copies the result before tmpl goes out of
  // scope.
  TempDir() {
    char tmpl[] = "/tmp/hb_host_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Removes the directory with everything the test wrote into it.
  ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST_F(Captured, OutputCountsLinesAndEmptyLine) {
  // The default output is checked where it lands: the log file.
  TempDir dir;
  std::string log = dir.file("ZAVOR.LOG");
  // Installing nullptr selects the default services, which write into the opened log file.
  InstallHostServices(nullptr);
  ASSERT_TRUE(OpenServerLogFile(log));
  StatusPair st{5, 5};
  const char area[] = "first\0second\0third";
  // The expected text below holds what these three outputs write, ahead of "line", which is the
  // four bytes from offset 2 of "..line..".
  WriteServerOutput(&st, 3, area, 2);
  WriteServerOutput(&st, 7, "as it stands", -1);
  WriteServerOutput(&st, 1, area, -3);
  WriteServerLine("..line..", 2, 4);
  // A negative or zero length writes nothing, so "never" must not appear in the log.
  WriteServerLine("never", -1, 3);
  WriteServerLine("never", 0, -1);
  // The log is switched away from the file before the file is read back, and `capture` is
  // reinstalled for the destructor to replace.
  ASSERT_TRUE(OpenServerLogFile(""));
  InstallHostServices(&capture);
  EXPECT_EQ(st.rc, 0);
  EXPECT_EQ(st.os_status, -1);
  std::ifstream in(log);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "first\nsecond\n\nas it stands\nfirst\nsecond\nthird\nline\n");
}

TEST_F(Captured, OsErrorMessagesKeepLastError) {
  errno = EACCES;
  msg_os_error(MSG_TITLE_FATAL, 0xC0000454, "TlsGetValue", "mdrenq", nullptr);
  EXPECT_EQ(errno, EACCES);
  // errno is not reset here, so this message again reports EACCES. The table below shows each
  // insert list: the routine and extra insert where given, then "call: strerror text", or "error
  // code N" for the 9999 that is set next.
  msg_os_error(MSG_TITLE_FATAL, 0xC0000455, "SetEvent", "wakelist", "3");
  errno = 9999;
  msg_os_error(MSG_TITLE_FATAL, 0xC0000460, "TlsAlloc", nullptr, nullptr);
  EXPECT_EQ(errno, 9999);
  errno = ENOMEM;
  msg_os_error_number(MSG_TITLE_WARNING, 0x80000452, "CreateEvent", -7);
  EXPECT_EQ(errno, ENOMEM);
  msg_number(MSG_TITLE_INTERNAL, 0xC0000456, 42);
  msg_two_numbers(MSG_TITLE_INTERNAL, 0xC0000461, -1, 2147483647);
  const std::string eacces = strerror(EACCES);
  std::vector<CapturingHost::Message> expected = {
      {MSG_TITLE_FATAL, 0xC0000454, {"mdrenq", "TlsGetValue: " + eacces}},
      {MSG_TITLE_FATAL, 0xC0000455, {"wakelist", "3", "SetEvent: " + eacces}},
      {MSG_TITLE_FATAL, 0xC0000460, {"TlsAlloc: error code 9999"}},
      {MSG_TITLE_WARNING, 0x80000452, {"-7", "CreateEvent: " + std::string(strerror(ENOMEM))}},
      {MSG_TITLE_INTERNAL, 0xC0000456, {"42"}},
      {MSG_TITLE_INTERNAL, 0xC0000461, {"-1", "2147483647"}},
  };
  EXPECT_EQ(capture.messages, expected);
}

TEST_F(Captured, DefaultMessageWritesTitleAndTextLines) {
  // With messages not captured, the default writer emits three lines: a title carrying the message
  // number, the indented text with its insert, and the quoted OS error.
  capture.capture_messages = false;
  errno = EBADF;
  msg_os_error(MSG_TITLE_FATAL, 0xC0000454, "WaitForSingleObject", "wait_semid", nullptr);
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_EQ(capture.lines[0].rfind("Zavor Server Fatal Error 1108, ", 0), 0u) << capture.lines[0];
  EXPECT_EQ(capture.lines[1], "      Unexpected error when waiting for semaphore (in wait_semid)");
  EXPECT_EQ(capture.lines[2], "'WaitForSingleObject: " + std::string(strerror(EBADF)) + "'");
}

TEST_F(Captured, OperatingSystemFamilyAndVersion) {
  // `nt` starts at 0; setting it to 1 shows that mdr_is_nt asks the installed services.
  EXPECT_EQ(mdr_is_nt(), 0);
  capture.nt = 1;
  EXPECT_EQ(mdr_is_nt(), 1);
  InstallHostServices(nullptr);
  EXPECT_EQ(mdr_is_nt(), 0);
  OsVersionInfo v;
  ASSERT_TRUE(mdr_get_version_ex(&v));
  EXPECT_EQ(v.platform_id, 1);
  EXPECT_GT(v.major, 0);
  OsVersionInfo wrong;
  // A size field that does not match the struct makes the call fail with EINVAL.
  wrong.size = 100;
  errno = 0;
  EXPECT_FALSE(mdr_get_version_ex(&wrong));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(mdr_get_version_ex(nullptr));
  CommChannelInfo info = comm_channel_info(3);
  EXPECT_EQ(info.type, 0);
  EXPECT_EQ(info.node_length, 0);
  EXPECT_FALSE(info.local);
  InstallHostServices(&capture);
}

TEST(HostServices, RaiseServerExceptionCarriesReason) {
  try {
    RaiseServerException(22);
    FAIL() << "RaiseServerException returned";
  } catch (const ServerException& e) {
    EXPECT_EQ(e.reason(), 22);
    EXPECT_STREQ(e.what(), "server exception, reason 22");
  }
}

// The default services on a registry file of the test's own.
class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old ZAVOR_REGISTRY value is saved so TearDown can restore it or unset it. The registry
    // file is only created by write(), so a test that never calls write() sees no file at all.
    const char* old = getenv("ZAVOR_REGISTRY");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    path_ = dir_.file("registry");
    setenv("ZAVOR_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("ZAVOR_REGISTRY", old_.c_str(), 1);
    else
      unsetenv("ZAVOR_REGISTRY");
  }
  // The temporary ofstream closes at the end of the statement, so the text is on disk before any
  // lookup reads it.
  void write(const std::string& text) { std::ofstream(path_) << text; }

 private:
  TempDir dir_;
  std::string path_, old_;
  bool had_old_ = false;
};

TEST_F(RegistryFile, VersionKeyDwords) {
  write(
      "; installation\r\n"
      "[software\\zavor\\zavor sql\\9.1\\]\r\n"
      "PathName=sz:/opt/zavor/\r\n"
      "  ioBuffering = dword:1\r\n"
      "Hex=dword:0xFFFFFFFF\n"
      "Big=dword:4294967296\n"
      "Word=dword:12x\n"
      "Text=sz:12\n"
      "Later=dword:5\n"
      "Later=dword:6\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\9.1\\TCP]\n"
      "Port=dword:1360\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\9.1X]\n"
      "IoBuffering=dword:2\n");
  // Section headers match in any case and with or without a trailing backslash. Names are trimmed
  // and matched in any case, and lines may end in CRLF. A dword must be a whole number that fits
  // 32 bits, so 4294967296 and "12x" fail, and an sz value is never a dword. Of two equal names
  // the later one wins. A null subkey acts like "". The "9.1X" section is not the base key. Where
  // a lookup fails, the output stays 77.
  struct Case {
    const char* subkey;
    const char* name;
    bool found;
    uint32_t value;
  } cases[] = {
      {"", "IoBuffering", true, 1},     {nullptr, "IOBUFFERING", true, 1},
      {"", "Hex", true, 0xFFFFFFFF},    {"", "Big", false, 0},
      {"", "Word", false, 0},           {"", "Text", false, 0},
      {"", "PathName", false, 0},       {"", "Missing", false, 0},
      {"", "Later", true, 6},           {"TCP", "Port", true, 1360},
      {"TCP", "IoBuffering", false, 0}, {"UDP", "Port", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t value = 77;
    EXPECT_EQ(reg_get_version_dword(0, c.subkey, c.name, &value), c.found) << c.name;
    EXPECT_EQ(value, c.found ? c.value : 77u) << c.name;
  }
  // A null output pointer makes the lookup fail.
  EXPECT_FALSE(reg_get_version_dword(0, "", "IoBuffering", nullptr));
}

TEST_F(RegistryFile, MissingFileHasNoValues) {
  uint32_t value = 0;
  EXPECT_FALSE(reg_get_version_dword(0, "", "IoBuffering", &value));
  int32_t status = 0, length = 3;
  char text[DB_HOME_ROOM] = "DB1";
  db_definition_lookup(&status, text, &length);
  EXPECT_EQ(status, -1);
}

TEST_F(RegistryFile, DatabaseDefinitions) {
  write(
      "[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\DB1]\n"
      "Directory=sz:/srv/zavor/db1\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\FAR]\n"
      "Directory=sz:/srv/far\n"
      "Protocol=sz:TCP\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\EMPTYPROTO]\n"
      "Directory=sz:/srv/e\n"
      "Protocol=sz:\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\NODIR]\n"
      "Users=dword:10\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\A\\B]\n"
      "Directory=sz:/srv/ab\n");
  // A lookup ignores trailing blanks, letter case and a trailing backslash. A Protocol of TCP, a
  // missing Directory, a nested name, a blank name or a 129-character name leave status -1 and the
  // text as given. capacity 14 just holds "/srv/zavor/db1" (14 bytes), while 13 fails.
  struct Case {
    std::string name;
    int32_t capacity;
    int32_t status;
    std::string result;
  } cases[] = {
      {"DB1", DB_HOME_ROOM, 0, "/srv/zavor/db1"},
      {"db1   ", DB_HOME_ROOM, 0, "/srv/zavor/db1"},
      {"DB1\\", DB_HOME_ROOM, 0, "/srv/zavor/db1"},
      {"EMPTYPROTO", DB_HOME_ROOM, 0, "/srv/e"},
      {"DB1", 14, 0, "/srv/zavor/db1"},
      {"DB1", 13, -1, "DB1"},
      {"FAR", DB_HOME_ROOM, -1, "FAR"},
      {"NODIR", DB_HOME_ROOM, -1, "NODIR"},
      {"MISSING", DB_HOME_ROOM, -1, "MISSING"},
      {"A\\B", DB_HOME_ROOM, -1, "A\\B"},
      {"   ", DB_HOME_ROOM, -1, "   "},
      {std::string(129, 'D'), DB_HOME_ROOM, -1, std::string(129, 'D')},
  };
  for (const auto& c : cases) {
    char text[DB_HOME_ROOM + 8];
    // The '#' fill shows that no byte past the longer of name and result is written.
    memset(text, '#', sizeof text);
    memcpy(text, c.name.data(), c.name.size());
    int32_t status = 99, length = static_cast<int32_t>(c.name.size());
    db_definition_lookup(&status, text, &length, c.capacity);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(std::string(text, length), c.result) << c.name;
    EXPECT_EQ(text[std::max(c.name.size(), c.result.size())], '#') << c.name;
  }
  char text[DB_HOME_ROOM] = "DB1";
  // Lengths of 0, -1, 129 and INT_MAX are refused before any lookup, and length comes back
  // unchanged.
  for (int32_t bad : {0, -1, 129, INT_MAX}) {
    int32_t status = 99, length = bad;
    db_definition_lookup(&status, text, &length);
    EXPECT_EQ(status, -1) << bad;
    EXPECT_EQ(length, bad);
  }
}

}  // namespace
