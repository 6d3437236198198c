// The communication reports written in pieces, and their formatter.
#include "server/comm_dumps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/local_transport.h"
#include "server/comm_channel.h"
#include "server/local_storage.h"
#include "server/shell_helpers.h"
#include "server/tests/temp_registry.h"

namespace comm_dumps_test {

// The whole report through pieces of `capacity`.
template <typename Report>
std::string InPieces(Report report, int32_t capacity, int* calls) {
  std::string all;
  int32_t position = 0;
  *calls = 0;
  do {
    std::string piece(static_cast<size_t>(capacity), '\0');
    int32_t length = capacity;
    report(piece.data(), &length, &position);
    EXPECT_LE(length, capacity);
    all.append(piece.data(), static_cast<size_t>(length));
    if (++*calls > 1000) break;
  } while (position != 0);
  return all;
}

void IgnoreEvents(CommIoRecord*) {}

class CommDumps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(layer_.Init(IgnoreEvents, 6, 2, nullptr).rc, 0); }
  void TearDown() override { layer_.Stop(); }
  CommLayer layer_;
};

// A capacity of 159 writes nothing and ends the report; pieces of 400
// join into the report one large buffer takes, on each report.
TEST_F(CommDumps, PiecesJoinIntoTheOneBufferReport) {
  auto pctx = [&](char* b, int32_t* l, int32_t* p) { comm_dump_pctx(&layer_, nullptr, b, l, p); };
  const int32_t channel = layer_.AllocChannel(CHANNEL_SOCKET);
  ASSERT_GT(channel, 0);
  auto channels = [&](char* b, int32_t* l, int32_t* p) { comm_dump_channels(&layer_, b, l, p); };
  for (auto report : {std::function<void(char*, int32_t*, int32_t*)>(pctx),
                      std::function<void(char*, int32_t*, int32_t*)>(channels)}) {
    char small[159];
    int32_t length = 159, position = 0;
    report(small, &length, &position);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(position, 0);
    int calls = 0;
    const std::string whole = InPieces(report, 1 << 16, &calls);
    EXPECT_EQ(calls, 1);
    const std::string pieces = InPieces(report, 400, &calls);
    EXPECT_GT(calls, 1);
    EXPECT_EQ(pieces, whole);
  }
  int calls = 0;
  const std::string report = InPieces(pctx, 1 << 16, &calls);
  EXPECT_EQ(report.find("DUMP OF PCTX for Windows on node "), 0u) << report;
  EXPECT_NE(report.find("maxcht:                6\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Comm. threads  :       2\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Mapstate:             -4\n"), std::string::npos) << report;
  const std::string table = InPieces(channels, 1 << 16, &calls);
  EXPECT_NE(table.find("       " + std::to_string(channel) + " Socket"), std::string::npos)
      << table;
  layer_.FreeChannel(channel);
}

// A table of free channels prints its headings alone.
TEST_F(CommDumps, FreeChannelsPrintTheHeadingsAlone) {
  char out[4096];
  int32_t length = sizeof out, position = 0;
  comm_dump_channels(&layer_, out, &length, &position);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(length)),
            "\n\nDUMP OF CHANNELS on Windows:\n\n"
            "\nOpen channels:\n"
            "    Chid   Type  Maxsnd Maxrcv   chansock  readevent  sendevent p-writ node\n"
            "                 opened p-rc-0     p-rc-1    shmcomm       peer p-read user\n"
            "             Srv closed       Comm closed Pend. comm Called before   Bufno\n");
}

// The local storage of a layer whose two communication threads run their
// pumps, with a real client connected through it.
class StorageDumps : public ::testing::Test {
 protected:
  static constexpr char kDb[] = "DUMPDB";
  void SetUp() override {
    registry_.Database(db_, "SharedMemoryId=dword:" +
                                std::to_string(static_cast<int32_t>(getpid() % 100000) * 100 + 61) +
                                "\n");
    ASSERT_EQ(layer_.Init(IgnoreEvents, 6, 2, nullptr).rc, 0);
    for (int32_t t = 1; t <= layer_.comm_threads(); ++t)
      threads_.emplace_back([this, t] { layer_.pump(t).Run(); });
    ASSERT_EQ(storage_.Create(db_, 3, 4096, "", &layer_).rc, 0);
  }
  // The pumps first, as the server ends its communication threads before it
  // gives the storage up: the client's end may still be on its way to its
  // channel, which marks it in the storage's mapping.
  void TearDown() override {
    client_.Close();
    layer_.Stop();
    for (std::thread& t : threads_) t.join();
    storage_.Release();
  }
  std::string Report(const std::function<void(char*, int32_t*, int32_t*)>& report) {
    int calls = 0;
    return InPieces(report, 1 << 16, &calls);
  }
  // Waits up to 5 s for `done`.
  template <typename Done>
  static bool WaitFor(Done done) {
    for (int i = 0; i < 500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  std::string db_ = kDb;
  TempRegistry registry_;
  CommLayer layer_;
  LocalStorage storage_;
  client::LocalTransport client_;
  std::vector<std::thread> threads_;
};

// Buffer 0, the one-shot record and the client buffers in use, the last
// one too; words a client wrote outside their values print "Err"; pieces
// of 400 join into the one-buffer report; the channel and context reports
// show the local channel's sizes, its doorbell and the cleanup of a client
// that went away.
TEST_F(StorageDumps, BuffersChannelsAndContextOfALocalClient) {
  ASSERT_EQ(client_.Open(kDb, storage_.id(), 5000), 0);
  const int32_t k = client_.buffer_index();
  ASSERT_EQ(k, 1);
  // The last buffer, taken by hand, holds words no protocol writes.
  ASSERT_EQ(storage_.AllocClientBuffer(getpid()), 2);
  ASSERT_EQ(storage_.AllocClientBuffer(getpid()), 3);
  storage_.FreeClientBuffer(2);
  char* last = storage_.buffer(3);
  local::Word(last, local::CB_STATE).store(7);
  local::Word(last, local::CB_OWNER).store(INT_MIN);
  local::Word(last, local::CB_CLIENT_WAKE).store(-1);
  local::Word(last, local::CB_SERVER_WAKE).store(5);
  local::Word(last, local::CB_SERVER_CLOSED).store(2);
  local::Word(last, local::CB_REQUEST_THREAD).store(255);
  auto buffers = [&](char* b, int32_t* l, int32_t* p) { comm_dump_buffers(&storage_, b, l, p); };
  const std::string whole = Report(buffers);
  const std::string pid = std::to_string(getpid());
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(getpid()));
  for (const std::string& line :
       {std::string("\nDUMP OF COMM BUFFERS:\n"
                    "Buf: 0 V2 MinV2 MutexInUse: 0 Offsets: (76, 254, 432, 612) ReqSize: 204\n"
                    "Mutex name: ZAVOR8-CommMutex-DUMPDB-") +
            std::to_string(storage_.id()) + "\n",
        std::string("One shot request buffer: Size: 204 Function: Connect\nRc: 0, 0xFFFFFFFF"),
        std::string("LocalBsize: 4096, bsxix: 1\n"),
        std::string("Buf:    1 V2 Connected Buf-Client C-Awake S-Pipe mode C-Open S-Open\n"),
        "Client PID: " + pid + " (0x" + hex + "), Request thread event count: 0\n",
        std::string("Buf:    3 V2 Err Buf-Err C-Err S-Err C-Open S-Closed\n"),
        std::string("Req TID: 255 (0xFF)\n")})
    EXPECT_NE(whole.find(line), std::string::npos) << line << "\nin\n" << whole;
  EXPECT_EQ(whole.find("Buf:    2"), std::string::npos) << whole;
  int calls = 0;
  EXPECT_EQ(InPieces(buffers, 400, &calls), whole);
  EXPECT_GT(calls, 2);
  char small[159];
  int32_t length = 159, position = 0;
  comm_dump_buffers(&storage_, small, &length, &position);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(position, 0);

  // What a login learns of the local channel: its sizes, the client's pid
  // and user.
  int32_t local_channel = 0;
  for (int32_t c = 1; c <= layer_.channels(); ++c)
    if (layer_.channel(c).type.load() == CHANNEL_LOCAL) local_channel = c;
  ASSERT_GT(local_channel, 0);
  const CommChannelInfo info = layer_.ChannelInfo(local_channel);
  EXPECT_TRUE(info.local);
  EXPECT_EQ(info.max_send, 4024);
  EXPECT_EQ(std::string(info.node, static_cast<size_t>(info.node_length)),
            std::string(8 - std::strlen(hex), '0') + hex);
  std::string own = AccountName(geteuid());
  ASSERT_FALSE(own.empty());
  for (char& ch : own) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::string(info.user, static_cast<size_t>(info.user_length)), own);

  auto channels = [&](char* b, int32_t* l, int32_t* p) { comm_dump_channels(&layer_, b, l, p); };
  const std::string table = Report(channels);
  EXPECT_NE(table.find("  Local    4024   4024 0x00000000 0x"), std::string::npos) << table;
  char peer[16];
  std::snprintf(peer, sizeof peer, "0x%08x", static_cast<unsigned>(getpid()));
  EXPECT_NE(table.find(peer), std::string::npos) << table;
  auto pctx = [&](char* b, int32_t* l, int32_t* p) { comm_dump_pctx(&layer_, &storage_, b, l, p); };
  std::string context = Report(pctx);
  EXPECT_NE(context.find("Local buffers:         3\nBuffer size:        4096\n"
                         "Local cleanups:        0\nConnect count:         1\n"),
            std::string::npos)
      << context;
  client_.Close();
  EXPECT_TRUE(WaitFor([&] {
    context = Report(pctx);
    return context.find("Local cleanups:        1\n") != std::string::npos;
  })) << context;
}

// A database name of 128 characters makes the object names' line longer
// than a small capacity: that line is cut to the capacity and the report
// goes on, so a caller fetching until position 0 ends with every line
// after it; pieces big enough for every line still join into the whole.
class LongNameStorageDumps : public StorageDumps {
 protected:
  LongNameStorageDumps() { db_ = "D" + std::string(127, 'L'); }
};

TEST_F(LongNameStorageDumps, ALineLongerThanTheCapacityIsCutAndTheReportGoesOn) {
  ASSERT_EQ(client_.Open(db_, storage_.id(), 5000), 0);
  auto buffers = [&](char* b, int32_t* l, int32_t* p) { comm_dump_buffers(&storage_, b, l, p); };
  const std::string whole = Report(buffers);
  const size_t at = whole.find("Mutex name: ZAVOR8-CommMutex-" + db_ + "-" +
                               std::to_string(storage_.id()) + "\nRequest Event name: ZAVOR8-");
  ASSERT_NE(at, std::string::npos) << whole;
  // One line of the report: the two names.
  const std::string names = whole.substr(at, whole.find('\n', whole.find("Request", at)) + 1 - at);
  ASSERT_GT(names.size(), 300u);
  int calls = 0;
  EXPECT_EQ(InPieces(buffers, 600, &calls), whole);
  for (const int32_t capacity : {160, 170, 300}) {
    SCOPED_TRACE(capacity);
    const std::string pieces = InPieces(buffers, capacity, &calls);
    EXPECT_LT(calls, 100);
    const std::string cut = names.substr(0, static_cast<size_t>(capacity) - 1) + "\n";
    EXPECT_NE(pieces.find(cut), std::string::npos) << pieces;
    const size_t after = whole.find("One shot request buffer: ");
    ASSERT_NE(after, std::string::npos);
    EXPECT_NE(pieces.find(whole.substr(after)), std::string::npos) << pieces;
  }
}

// Without a storage the report is the one line.
TEST(StorageDump, NoStorage) {
  char out[200];
  int32_t length = sizeof out, position = 0;
  comm_dump_buffers(nullptr, out, &length, &position);
  EXPECT_EQ(std::string(out, static_cast<size_t>(length)), "DUMP OF CCS ILLEGAL FROM CLIENT\n");
  EXPECT_EQ(position, 0);
}

TEST(FormatText, ConversionsWidthsAndUnknownLetters) {
  char out[128];
  EXPECT_EQ(format_text(out, sizeof out, "%d|%5d|%05d|%x|%X|%08X", -42, 7, 7, 255, 255, 0xBEEFu),
            30);
  EXPECT_STREQ(out, "-42|    7|00007|ff|FF|0000BEEF");
  format_text(out, sizeof out, "%s %c %% %q %ld", "ab", 'z', 123456789012L);
  EXPECT_STREQ(out, "ab z % %q 123456789012");
  EXPECT_EQ(format_text(out, 4, "%s", "abcdef"), 3);
  EXPECT_STREQ(out, "abc");
}

TEST(NthTextInList, FallsBackToTheFirst) {
  const char list[] = "Err\0Free\0Socket\0";
  EXPECT_STREQ(nth_text_in_list(list, 0), "Free");
  EXPECT_STREQ(nth_text_in_list(list, 1), "Socket");
  EXPECT_STREQ(nth_text_in_list(list, 2), "Err");
  EXPECT_STREQ(nth_text_in_list(list, -1), "Err");
}

TEST(CommFormatStatsLine, KindSizesAndMarks) {
  char out[160];
  CommIoRecord record;
  record.kind = 1;
  record.capacity = 100;
  record.to_send = 10;
  record.done = 5;
  record.result = -21036;
  record.os_status = 0x6013;
  record.caller = 1;
  comm_format_stats_line(out, sizeof out, record);
  EXPECT_STREQ(out, "  Read      100 siz       10 pdu        5 bytes  err:  -21036,    6013 -A");
  record.kind = 9;
  record.data = out;
  record.caller = 0;
  comm_format_stats_line(out, sizeof out, record);
  EXPECT_EQ(std::string(out).substr(0, 6), "   Err");
  EXPECT_EQ(std::string(out).substr(std::string(out).size() - 2), "B-");
}

}  // namespace comm_dumps_test
