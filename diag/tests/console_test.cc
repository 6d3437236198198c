// The console through the client over TCP: the keyword rule and HELP, the
// output chunks and their fetch, DUMP's counts and index lines, SHOW's
// labels, LIST's walks, and the request's checks (administrators only, the
// command inside the request).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "diag/console_internal.h"
#include "diag/tests/console_fixture.h"
#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/comm_errors.h"
#include "platform/enqdeq.h"

namespace {

using console::Column;
using console::Number;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int32_t CountLines(const std::string& text) {
  return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(ConsoleTest, AnyPartOfAKeywordSelectsTheFirstKeywordHoldingIt) {
  const std::string full = Run("HELP");
  ASSERT_EQ(full.rfind("BDUMP   - Dump bufferpool memory area\n", 0), 0u) << full;
  ASSERT_GE(full.size(), 30u);
  EXPECT_TRUE(EndsWith(full, "\n          -- Comment\n\n"));
  const std::string list = Run("LIST CHA");
  EXPECT_EQ(
      list.rfind("        CHA   CHANNELNO         USR\n        ===   =========         ===\n", 0),
      0u)
      << list;
  EXPECT_EQ(Run("list cha"), list);
  EXPECT_EQ(Run("LI CHA"), list);
  EXPECT_EQ(Run("L CHA"), full);  // L selects HELP, and CHA names no topic
  const std::string list_help = Run("S");
  EXPECT_EQ(list_help.rfind("LIST    - List control blocks\n", 0), 0u) << list_help;
  EXPECT_TRUE(EndsWith(list_help, "\n          LIST INDEXLIST INDEX\n\n"));
  EXPECT_EQ(Run("P 5"), Run("DUMP 5 1"));
  const std::string show = Run("HELP SHOW");
  EXPECT_EQ(show.rfind("SHOW    - Show all information of a control block\n", 0), 0u);
  EXPECT_TRUE(EndsWith(show, "\n          XAENT: XA Transaction\n\n"));
  EXPECT_EQ(CountLines(show), 20);
  EXPECT_EQ(Run("HELP EXIT"), "EXIT    - Exit program\n\n");
  EXPECT_EQ(Run("HELP PSQLPOOL"), "\n");
  for (const char* line : {"EXIT", "SET LC 20", "-- a comment", "PSQLPOOL", "", "NONSENSE"})
    EXPECT_EQ(Run(line), full) << line;
  EXPECT_EQ(Run("NOT_IMPLEMENTED"),
            "The requested feature is not implemented in this version of the server\n");
}

TEST_F(ConsoleTest, DumpCountsAndTheHeaderWords) {
  // One word unless a count of at least 1 is given, at most 10000.
  const std::string one = Run("DUMP 7");
  EXPECT_EQ(CountLines(one), 4);
  for (const char* line : {"DUMP 7 0", "DUMP 7 x", "DUMP 7 -3", "dump 7"})
    EXPECT_EQ(Run(line), one);
  const std::string many = Run("DUMP 1 20000");
  EXPECT_EQ(CountLines(many), 2 + 2500 + 1);
  // The header: NO_POMC, FIRST_POMC, LENW_POMC of three classes of 16 words.
  const std::string header = Run("DUMP 1 60");
  ASSERT_EQ(CountLines(header), 2 + 15 + 1);
  const std::string second = header.substr(header.find('\n', 30) + 1, 60);
  EXPECT_EQ(second.substr(0, 48),
            Column(5) + Column(13) + Column(16) + Column(base_[sqlpool::LEFT_WORDS]))
      << header;
  // Bytes as text: a short group is padded by 12 blanks a missing word.
  const std::string three = Run("DUMP 4 3");
  const std::string line = three.substr(24, three.find('\n', 24) - 24);
  EXPECT_EQ(line.size(), 12u * 4 + 12 + 12);
  EXPECT_EQ(line.substr(12 * 4, 12), std::string(12, ' '));
}

TEST_F(ConsoleTest, DumpOutsideTheReadableWordsNamesTheLastLegalIndex) {
  const int32_t words = base_[sqlpool::WORDS];
  const std::string past = Run("DUMP " + std::to_string(words - 1) + " 10");
  EXPECT_EQ(past, "      INDEX\n      =====\n\nIndex out of range. Last legal index = " +
                      Number(words) + " \nTry DUMP " + Number(words - 1) + " " + Number(2) + " \n");
  for (int32_t index : {-5, 0, words + 1, INT32_MAX}) {
    const std::string out = Run("DUMP " + std::to_string(index) + " 4");
    EXPECT_NE(out.find("Index out of range"), std::string::npos) << out;
    EXPECT_EQ(out.find("Try DUMP"), std::string::npos) << out;
  }
  // Past the header into the first extent's words runs on; the gap between
  // the header and a class's first extent does not.
  EXPECT_EQ(CountLines(Run("DUMP 59 4")), 4);
}

TEST_F(ConsoleTest, LongOutputSpansChunksAndANewCommandFreesWhatWasNotFetched) {
  // Words of a block of the test's own, so that every dump of them agrees.
  int32_t block = 0;
  DSGetMem(base_, &block, 40000);
  ASSERT_NE(block, 0);
  for (int32_t i = 0; i < 10000; ++i) Wd(base_, block, i) = i * 7919;
  const std::string command = "DUMP " + std::to_string(block) + " 10000";
  const std::string all = Run(command);
  ASSERT_GT(all.size(), 5u * CHUNK_TEXT_BYTES);
  EXPECT_EQ(CountLines(all), 2 + 2500 + 1);
  const int64_t used = DSPoolSize(base_, sqlpool::ITEM_BYTES_USED);
  ConsoleReply first = ConsoleRequest(admin(), command, static_cast<int32_t>(command.size()));
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.head[CHUNK_USED], CHUNK_TEXT_BYTES);
  EXPECT_NE(first.head[CHUNK_NEXT], 0);
  EXPECT_EQ(first.text, all.substr(0, CHUNK_TEXT_BYTES));
  EXPECT_GT(DSPoolSize(base_, sqlpool::ITEM_BYTES_USED), used);
  // A bad request runs nothing and keeps the output for the next fetch.
  EXPECT_EQ(ConsoleRequest(admin(), std::string(1025, 'x'), 1025).status, -16183);
  const ConsoleReply next = ConsoleRequest(admin(), "", -2);
  EXPECT_EQ(next.text, all.substr(CHUNK_TEXT_BYTES, CHUNK_TEXT_BYTES));
  // The next command frees the rest: the storage holds what it held.
  EXPECT_EQ(Run("HELP EXIT"), "EXIT    - Exit program\n\n");
  EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_BYTES_USED), used);
  DSGetMem(base_, &block, 0);
}

// A client that goes away with output unfetched: the channel's free gives
// the chunks back with the channel itself.
TEST_F(ConsoleTest, AChannelClosedWithOutputUnfetchedGivesItsChunksBack) {
  int32_t block = 0;
  DSGetMem(base_, &block, 40000);
  ASSERT_NE(block, 0);
  // The count of channels, read under the lock the server changes it under.
  auto channel_count = [&] {
    const int32_t sys = KernelSys(base_);
    EnqdeqGuard guard(HashListSemaphore(base_, Wd(base_, sys, SYS_CHA_LIST), 0));
    return Wd(base_, sys, SYS_CHA_COUNT);
  };
  // The storage used once a closed connection's channel has been freed.
  const int32_t channels = channel_count();
  auto used_when_freed = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (channel_count() != channels && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(channel_count(), channels);
    return DSPoolSize(base_, sqlpool::ITEM_BYTES_USED);
  };
  // The first connections of the request threads keep storage of their own
  // for good: connect until a closed connection leaves the storage as it
  // was.
  int64_t used = DSPoolSize(base_, sqlpool::ITEM_BYTES_USED);
  for (int n = 0; n < 8; ++n) {
    TcpConnection warm = ConnectTcp(server_->port());
    ASSERT_EQ(warm.status, 0);
    warm.transport->Close();
    const int64_t now = used_when_freed();
    if (now == used) break;
    used = now;
  }
  // The count of channels can come back while this connection is still
  // open (a connection of an earlier test closing meanwhile), and a request
  // thread first used now keeps its storage: a round that leaves more than
  // it found is run again. Unfetched chunks left behind show in every round.
  bool given_back = false;
  for (int round = 0; round < 4 && !given_back; ++round) {
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    const std::string command = "DUMP " + std::to_string(block) + " 10000";
    const ConsoleReply first =
        ConsoleRequest(*other.session, command, static_cast<int32_t>(command.size()));
    ASSERT_EQ(first.status, 0);
    ASSERT_NE(first.head[CHUNK_NEXT], 0);
    // Thirty chunks of 4096 bytes and more still hang from the channel.
    EXPECT_GT(DSPoolSize(base_, sqlpool::ITEM_BYTES_USED), used + 30 * CHUNK_BYTES);
    other.transport->Close();
    const int64_t now = used_when_freed();
    given_back = now == used;
    used = now;
  }
  EXPECT_TRUE(given_back);
  DSGetMem(base_, &block, 0);
}

TEST_F(ConsoleTest, LengthMinusOneTellsTheSysIndex) {
  const ConsoleReply r = ConsoleRequest(admin(), "", -1);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text, "SYS control block index=" + Number(KernelSys(base_)) + "\n");
  EXPECT_EQ(Run("SHOW SYS"), Run("SHOW SYS " + std::to_string(KernelSys(base_))));
}

TEST_F(ConsoleTest, TheLayoutTextNamesEveryFieldOfTheControlBlocks) {
  std::string expected;
  for (const BlockField& f : BlockLayoutTable())
    expected += (expected.empty() ? "" : " ") + BlockFieldText(f);
  EXPECT_EQ(console::LayoutText(), expected);
  for (const BlockType& t : BlockTypes()) {
    const console::LayoutSlice* slice = console::FindLayout(t.name);
    ASSERT_NE(slice, nullptr) << t.name;
    std::vector<console::LayoutEntry> entries;
    ASSERT_TRUE(console::ParseLayout(*slice, &entries)) << t.name;
    int32_t n = 0;
    for (const BlockField& f : BlockLayoutTable()) {
      if (f.block != t.name) continue;
      ASSERT_LT(n, static_cast<int32_t>(entries.size()));
      EXPECT_EQ(entries[n].name, f.field);
      EXPECT_EQ(entries[n].offset, f.offset);
      ++n;
    }
    EXPECT_EQ(n, static_cast<int32_t>(entries.size()));
  }
}

TEST_F(ConsoleTest, ShowPrintsEveryFieldWithItsPaddedLabel) {
  const std::string sys = Run("SHOW SYS");
  EXPECT_EQ(sys.rfind("ID:             " + Number(SYS_ID_MARKER) + "\n", 0), 0u)
      << sys.substr(0, 80);
  EXPECT_NE(sys.find("\nS:              "), std::string::npos);
  EXPECT_NE(sys.find("(free)  "), std::string::npos);
  const std::string show_help = Run("HELP SHOW");
  EXPECT_EQ(Run("SHOW CHA"), show_help);
  EXPECT_EQ(Run("SHOW HASHTABLE 5"), show_help);
  // The administrator's session: NAME, a 16-character label at once, a
  // 17-character one padded to 24.
  const int32_t usr = admin().usr();
  const std::string show = Run("SHOW USR " + std::to_string(usr));
  EXPECT_EQ(show.rfind("NEXT:           ", 0), 0u);
  EXPECT_NE(show.find("\nNAME:           SYSADM "), std::string::npos) << show;
  const int32_t cha = Wd(base_, usr, USR_CHA);
  const std::string channel = Run("SHOW CHA " + std::to_string(cha));
  EXPECT_NE(channel.find("\nINTERRUPT_MODE: " + Number(Wd(base_, cha, CHA_INTERRUPT_MODE)) + "\n"),
            std::string::npos)
      << channel;
  EXPECT_NE(channel.find("\nDBK_COUNT_START:        "), std::string::npos);
  EXPECT_EQ(CountLines(channel), CHA_WORDS);
  // An index outside the readable words: the index line, nothing read.
  EXPECT_EQ(Run("SHOW TCB -7"), "Index out of range (" + Number(-7) + " )\n");
}

TEST_F(ConsoleTest, ListsWalkTheKernelsListsAndStopAtALoop) {
  const int32_t usr = admin().usr();
  const std::string users = Run("LIST USR");
  EXPECT_NE(users.find(Column(usr) + Column(Wd(base_, usr, USR_LVL))), std::string::npos) << users;
  EXPECT_NE(users.find("SYSADM\n"), std::string::npos);
  const std::string channels = Run("LIST CHA");
  EXPECT_NE(channels.find(Column(Wd(base_, usr, USR_CHA))), std::string::npos);
  const std::string databanks = Run("LIST DCB");
  EXPECT_NE(databanks.find("SYSDB"), std::string::npos) << databanks;
  EXPECT_EQ(Run("LIST STM"), "");
  EXPECT_EQ(Run("LIST SHP"), "Use LIST SHP_PSM or LIST SHP_SQL instead\n");
  EXPECT_EQ(Run("LIST TP"), Run("HELP LIST"));
  // Two blocks linked into a loop: each printed once, then the repeat.
  int32_t a = 0, b = 0;
  DSGetMem(base_, &a, 16);
  DSGetMem(base_, &b, 16);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  Wd(base_, a, 0) = b;
  Wd(base_, b, 0) = a;
  EXPECT_EQ(Run("LIST INDEXLIST " + std::to_string(a)),
            "      INDEX\n      =====\n" + Column(a) + "\n" + Column(b) +
                "\nCircular list. Index=" + Number(a) + "\n");
  Wd(base_, b, 0) = 0;
  EXPECT_EQ(Run("LIST INDEXLIST " + std::to_string(a)),
            "      INDEX\n      =====\n" + Column(a) + "\n" + Column(b) + "\n\n");
  DSGetMem(base_, &a, 0);
  DSGetMem(base_, &b, 0);
  EXPECT_EQ(Run("LIST INDEXLIST -1"),
            "      INDEX\n      =====\nIndex out of range (" + Number(-1) + " )\n");
  // The channel list's hash table: 200 entries of one word.
  const std::string table =
      Run("LIST HASHTABLE " + std::to_string(Wd(base_, KernelSys(base_), SYS_CHA_LIST)));
  EXPECT_EQ(table.rfind("SEMAPHORE HEADER\n================\n" +
                            console::PaddedLabel("SIZE:               ") + Number(200),
                        0),
            0u)
      << table.substr(0, 200);
  const size_t index = table.find("      INDEX\n      =====\n");
  ASSERT_NE(index, std::string::npos) << table;
  EXPECT_NE(table.find(Column(Wd(base_, usr, USR_CHA)), index), std::string::npos);
  EXPECT_GE(CountLines(table.substr(index)), 2 + 40 + 1);
  // The shared statements' table: a semaphore per entry, one line each.
  const std::string shared =
      Run("LIST HASHTABLE " + std::to_string(Wd(base_, KernelSys(base_), SYS_SHP_SQL_LIST)));
  const std::string heading =
      "\n  SEMAPHORE                                                       INDEX\n"
      "  =========                                                       =====\n";
  const size_t rows = shared.find(heading);
  ASSERT_NE(rows, std::string::npos) << shared.substr(0, 300);
  const std::string first_row = shared.substr(rows + heading.size(), 80);
  EXPECT_EQ(first_row.rfind(Column(1) + "(free)  " + Column(0) + "(nobody is waiting)         ", 0),
            0u)
      << first_row;
  EXPECT_EQ(CountLines(shared.substr(rows + heading.size())), SHP_SQL_BUCKETS + 1);
}

TEST_F(ConsoleTest, OnlyAnAdministratorsChannelRunsTheConsole) {
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  const ConsoleReply r = ConsoleRequest(*user.session, "DUMP 1 10", 9);
  EXPECT_EQ(r.exchange, 0);
  EXPECT_EQ(r.status, -21131);
  EXPECT_EQ(r.bytes, 16);
  EXPECT_EQ(r.text, "");
  char text[100] = {};
  int32_t length = 0;
  comm_error_text(text, 0, sizeof text, &length, r.status, nullptr, nullptr);
  EXPECT_EQ(std::string(text, std::max(length, 0)), "Must be superuser to perform this function");
  // Nothing runs: a long listing makes no output chain, the storage holds
  // what it held, and a fetch after it is refused as well.
  const int32_t cha = Wd(base_, user.session->usr(), USR_CHA);
  const int64_t used = DSPoolSize(base_, sqlpool::ITEM_BYTES_USED);
  const std::string command = "DUMP 1 10000";
  EXPECT_EQ(ConsoleRequest(*user.session, command, static_cast<int32_t>(command.size())).status,
            -21131);
  EXPECT_EQ(Wd(base_, cha, CHA_MEMDUMP_TBUF), 0);
  EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_BYTES_USED), used);
  EXPECT_EQ(ConsoleRequest(*user.session, "", -2).status, -21131);
  EXPECT_EQ(ConsoleRequest(*user.session, "", -1).status, -21131);
}

TEST_F(ConsoleTest, TheCommandMustLieInsideTheRequest) {
  struct Case {
    int32_t offset, length, room;
    int32_t status;
  } cases[] = {
      {4, 1025, CON_REPLY_ROOM, -16183},            // longer than a line
      {3, 4, CON_REPLY_ROOM, -16183},               // over the console's words
      {-2, 4, CON_REPLY_ROOM, -16183},              // before them
      {CON_REPLY_ROOM, 8, CON_REPLY_ROOM, -16183},  // past the request's end
      {4, 4, CON_REPLY_ROOM - 1, -19053},           // no room for a chunk
      {4, 4, CON_REPLY_ROOM, 0},
  };
  for (const Case& c : cases) {
    const ConsoleReply r = ConsoleRequest(admin(), "HELP", c.length, c.offset, c.room);
    EXPECT_EQ(r.exchange, 0);
    EXPECT_EQ(r.status, c.status) << c.offset << " " << c.length;
  }
}

}  // namespace
