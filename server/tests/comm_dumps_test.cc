// The communication reports written in pieces, and their formatter.
#include "server/comm_dumps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/comm_channel.h"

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
