// tolvek's pieces alone: the port and peek time-out its TCP values give,
// the handshake's check (every bad length refused inside the peeked
// bytes), and the list of served databases over real processes: a 61st
// database replaces entry 59, an entry that goes is replaced by the last.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "netserver/handshake.h"
#include "netserver/listener.h"
#include "netserver/object_list.h"
#include "netserver/tests/descriptors.h"
#include "platform/bytes.h"
#include "server/tests/temp_registry.h"

namespace {

TEST(TolvekSettingsTest, ServiceAndPeekTimeout) {
  const struct {
    const char* service;
    int32_t port;
  } ports[] = {{"", 1360},     {"5000", 5000},    {"1", 1},       {"65535", 65535},
               {"0", 0},       {"65536", 0},      {"-1", 0},      {"no-such-service-here", 0},
               {"000080", 80}, {"065535", 65535}, {"0065536", 0}, {"00000000001", 1}};
  for (const auto& c : ports) EXPECT_EQ(TcpPortOf(c.service), c.port) << '"' << c.service << '"';
  const struct {
    uint32_t seconds, ms;
  } peeks[] = {{0, 10000}, {5, 10000}, {10, 10000}, {30, 30000}, {4294967, INT_MAX}};
  for (const auto& c : peeks) EXPECT_EQ(PeekTimeoutOf(c.seconds), c.ms) << c.seconds;
}

TEST(TolvekSettingsTest, EveryValueMustBeThere) {
  TempRegistry registry;
  TcpSettings settings;
  EXPECT_FALSE(ReadTcpSettings(&settings));  // no TCP key at all
  registry.Append("[SOFTWARE\\Zavor\\Zavor SQL\\9.1\\TCP]\nService=sz:\n");
  EXPECT_FALSE(ReadTcpSettings(&settings));
  registry.Append("Protocol=sz:TCP\n");
  EXPECT_FALSE(ReadTcpSettings(&settings));
  registry.Append("PeekHandshakeTimeout=sz:30\n");  // of another type
  EXPECT_FALSE(ReadTcpSettings(&settings));
  registry.Append("PeekHandshakeTimeout=dword:30\n");
  ASSERT_TRUE(ReadTcpSettings(&settings));
  EXPECT_EQ(settings.service, "");
  EXPECT_EQ(TcpPortOf(settings.service), kDefaultTcpPort);
  EXPECT_EQ(settings.peek_timeout_ms, 30000u);
}

// A handshake of `bytes` bytes: the ten words in network order (length,
// marker, 0, 8, 32, 913, 0, 16000, 0, name length) and the name.
PeekedHandshake Peeked(int32_t marker, int32_t name_length, const std::string& name,
                       int32_t bytes) {
  PeekedHandshake h;
  const int32_t words[kHandshakeWords] = {
      40 + static_cast<int32_t>(name.size()), marker, 0, 8, 32, 913, 0, 16000, 0, name_length};
  for (int32_t i = 0; i < kHandshakeWords; ++i)
    store_be32(h.buffer + 4 * i, static_cast<uint32_t>(words[i]));
  std::memcpy(h.buffer + kHandshakeHeader, name.data(), std::min<size_t>(name.size(), 760));
  h.length = bytes;
  return h;
}

TEST(TolvekHandshakeTest, AGoodOneIsUpperCasedAndAnsweredInKind) {
  PeekedHandshake h = Peeked(-32, 6, "testdb", 46);
  tcpctr_parse_handshake(&h);
  EXPECT_EQ(h.rc(), 0);
  EXPECT_STREQ(h.name, "TESTDB");
  EXPECT_EQ(h.length, 46);
  EXPECT_EQ(h.words, 10);
  const int32_t reply[] = {46, -32, 0, 8, 32, 913, 0, 16000};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(h.word(i), reply[i]) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.buffer) + 40, 6), "TESTDB");
  // The longest name the name buffer takes, and ISO 8859-1 letters.
  const std::string longest(129, 'a');
  PeekedHandshake l = Peeked(-32, 129, longest + "\xe9", 169);
  tcpctr_parse_handshake(&l);
  EXPECT_EQ(l.rc(), 0);
  EXPECT_EQ(std::string(l.name), std::string(129, 'A'));
  PeekedHandshake e = Peeked(-32, 2, "\xe9z", 42);
  tcpctr_parse_handshake(&e);
  EXPECT_STREQ(e.name, "\xc9Z");
}

TEST(TolvekHandshakeTest, BadOnesAreRefusedWithoutAReply) {
  const struct {
    const char* what;
    int32_t marker, name_length, bytes;
  } cases[] = {
      {"marker -31", -31, 4, 44},
      {"marker 32", 32, 4, 44},
      {"39 bytes", -32, 0, 39},
      {"nothing came", -32, 0, 0},
      {"negative name length", -32, -1, 44},
      {"the smallest name length", -32, INT_MIN, 44},
      {"name of 130 past the bytes", -32, 130, 169},
      {"name length past the bytes", -32, 5, 44},
      {"name length past the peek", -32, 761, 800},
      {"the largest name length", -32, INT_MAX, 800},
  };
  for (const auto& c : cases) {
    PeekedHandshake h = Peeked(c.marker, c.name_length, "ABCD", c.bytes);
    tcpctr_parse_handshake(&h);
    EXPECT_EQ(h.rc(), ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE) << c.what;
    EXPECT_EQ(h.words, 0) << c.what;
    EXPECT_STREQ(h.name, "") << c.what;
  }
  // A name of 130 bytes or more that came whole is refused with a reply
  // (-18501) that echoes it as it came.
  for (const int32_t n : {130, 760}) {
    PeekedHandshake h = Peeked(-32, n, std::string(static_cast<size_t>(n), 'x'), 40 + n);
    tcpctr_parse_handshake(&h);
    EXPECT_EQ(h.rc(), ERR_DATABASE_NAME_DIFFERS_DATABASE) << n;
    EXPECT_EQ(h.words, 10) << n;
    EXPECT_EQ(h.length, 40 + n) << n;
    EXPECT_EQ(h.word(HS_LENGTH), 40 + n) << n;
    EXPECT_EQ(h.word(HS_REPLY_913), 913) << n;
    EXPECT_STREQ(h.name, "") << n;
    EXPECT_EQ(h.buffer[40], 'x') << n;
  }
  PeekedHandshake empty = Peeked(-32, 0, "", 40);
  tcpctr_parse_handshake(&empty);
  EXPECT_EQ(empty.rc(), 0);  // an empty name is the registration's to refuse
}

// Child processes that wait to be killed, each with a pidfd.
struct Sleepers {
  std::vector<pid_t> pids;
  ~Sleepers() {
    for (pid_t p : pids) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  int Start() {
    const pid_t pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    pids.push_back(pid);
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
};

TEST(TolvekObjectListTest, TheSixtyFirstReplacesEntry59AndTheLastFillsAGap) {
  Sleepers servers;
  const int pidfds_before = tolvek_test::OpenDescriptors(getpid(), "anon_inode:[pidfd]");
  ObjectList list;
  for (int32_t k = 0; k < 61; ++k) {
    const int pidfd = servers.Start();
    ASSERT_GE(pidfd, 0);
    const int32_t i = list.PlaceForNew();
    EXPECT_EQ(i, k < 60 ? k : 59);
    list.Add(i, pidfd, 2, "DB" + std::to_string(k));
  }
  ASSERT_EQ(list.count(), 60);
  for (int32_t k = 0; k < 59; ++k) EXPECT_EQ(list.Find("db" + std::to_string(k)), k);
  EXPECT_EQ(list.Find("DB59"), -1);
  EXPECT_EQ(list.Find("Db60"), 59);
  // The evicted entry's pidfd was closed: 60 stay open of 61.
  EXPECT_EQ(tolvek_test::OpenDescriptors(getpid(), "anon_inode:[pidfd]"), pidfds_before + 60);
  const int last = list.pidfd(59);
  list.Remove(3);
  EXPECT_EQ(list.count(), 59);
  EXPECT_EQ(list.Find("DB60"), 3);
  EXPECT_EQ(list.pidfd(3), last);
  EXPECT_EQ(list.Find("DB3"), -1);
  list.Remove(58);  // the last itself
  EXPECT_EQ(list.count(), 58);
  EXPECT_EQ(list.Find("DB58"), -1);
  EXPECT_EQ(list.Find("DB57"), 57);
}

}  // namespace
