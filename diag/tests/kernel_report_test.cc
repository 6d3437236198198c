// ZAVSERV, the databank kernel's runtime report: live through the client
// over TCP as an administrator, over copies of the running kernel's area
// made faulty by hand, and over a bufferpool dump file read back (its
// header and its length checked before a word is trusted).
#include "diag/kernel_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "diag/console_internal.h"
#include "diag/dump_image.h"
#include "diag/server_dump_files.h"
#include "diag/tests/console_fixture.h"
#include "dk/background_threads.h"
#include "dk/bufferpool.h"
#include "dk/checkpoint.h"
#include "dk/commit_write_set.h"
#include "dk/control_area.h"
#include "dk/control_words.h"
#include "dk/databank_file.h"
#include "dk/databank_operations.h"
#include "dk/table_entries.h"
#include "dk/transactions.h"
#include "kernel/storage_dump.h"
#include "platform/enqdeq.h"
#include "platform/os_status.h"

namespace {

namespace fs = std::filesystem;
using console::Number;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int64_t Count(const std::string& text, const std::string& part) {
  int64_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text))
    if (l == line) return true;
  return false;
}

// An entry of the hash table at `hash` taken off its free list, unlinked.
int32_t TakeFree(std::vector<int32_t>& area, int32_t hash) {
  const int32_t e = area[hash + HASH_FREE_HEAD];
  EXPECT_GE(e, 1);
  area[hash + HASH_FREE_HEAD] = area[e + ENTRY_LINK];
  area[e + ENTRY_LINK] = 0;
  return e;
}

class KernelReportTest : public ConsoleTest {
 protected:
  // A copy of the running kernel's area as it stands (its background
  // threads go on): word i is element i.
  std::vector<int32_t> AreaCopy() {
    std::vector<int32_t> copy(static_cast<size_t>(BufferpoolWords()));
    DumpCopyLiveWords(Bufferpool(), BufferpoolWords(), copy.data());
    return copy;
  }
  // What a report writes into an output chain of the started database's
  // storage, the chain freed.
  template <typename Report>
  std::string Print(Report report) {
    int32_t chain = 0;
    {
      console::Output out(base_, &chain);
      EXPECT_EQ(report(out), 0);
    }
    console::RewindChain(base_, &chain);
    std::string text;
    for (int32_t c = chain; c != 0; c = Wd(base_, c, CHUNK_NEXT))
      text.append(reinterpret_cast<const char*>(&Wd(base_, c, CHUNK_HEADER_WORDS)),
                  Wd(base_, c, CHUNK_USED));
    EXPECT_EQ(console::FreeChain(base_, &chain), 0);
    return text;
  }
  std::string Background(std::vector<int32_t>& area, int64_t bound) {
    return Print(
        [&](console::Output& out) { return console::DKDumpBackground(out, area.data(), bound); });
  }
};

TEST_F(KernelReportTest, ZavservOfTheRunningKernel) {
  const std::string report = Run("ZAVSERV");
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GT(lines.size(), 30u) << report;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].rfind("***  ZAVOR/DB runtime statistics ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].size(), 33u + 19 + 4) << lines[1];
  EXPECT_EQ(lines[3], "Hardware, operating system Windows");
  const std::string name(reinterpret_cast<const char*>(Bufferpool() + BP_DBNAME),
                         Bufferpool()[BP_DBNAME_LENGTH]);
  EXPECT_EQ(lines[5], ("Database name: " + name).substr(0, 132));
  EXPECT_EQ(lines[6].size(), 18u + 19) << lines[6];
  EXPECT_EQ(lines[7], "System status is up");
  for (const std::string& l : lines) EXPECT_LE(l.size(), 132u) << l;
  EXPECT_TRUE(HasLine(
      report, "No. of background threads      : " + Number(Bufferpool()[BP_BACKGROUND_THREADS])));
  EXPECT_TRUE(HasLine(report, "Buffer size 2K")) << report;
  EXPECT_TRUE(HasLine(report, "      SWA State             Trans-no Trans-count"));
  // One row a background-thread slot, from the first slot word on.
  const int32_t first = Bufferpool()[BP_FIRST_SWA];
  const size_t row = report.find("\n" + std::string(Number(first)).substr(2));
  EXPECT_NE(row, std::string::npos) << report;
  // The system databank is open: its row, and the count of rows.
  EXPECT_NE(report.find("Name                DBANKID  SEQNO Type    Users Access    DB-Check\n"),
            std::string::npos);
  const size_t open = report.find("No. of databanks currently open          : ");
  ASSERT_NE(open, std::string::npos) << report;
  EXPECT_GE(std::stoi(report.substr(open + 43, 11)), 1);
  EXPECT_NE(report.find("No. of tables currently open             : "), std::string::npos);
  EXPECT_TRUE(report.ends_with("\n")) << report;
  // Only an administrator's channel reads the kernel's area.
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  const ConsoleReply refused = ConsoleRequest(*user.session, "ZAVSERV", 7);
  EXPECT_EQ(refused.status, -21131);
  EXPECT_EQ(refused.text, "");
}

TEST_F(KernelReportTest, ZavservOverFaultyAreas) {
  std::vector<int32_t> area = AreaCopy();
  const int64_t n = static_cast<int64_t>(area.size()) - 1;
  // A laid-out end of 257: the one line.
  area[BP_LOWEST_BUFFER] = 258;
  EXPECT_EQ(Print([&](console::Output& out) {
              return console::DKDumpServersOver(out, area.data(), n + 1);
            }),
            "Sorry. Could not make a ZAVSERV-list due to an internal error.\n");
  area = AreaCopy();
  area[BP_ERROR_COUNT] = INT32_MIN;
  const int32_t slot = area[BP_FIRST_SWA];
  area[slot + SWA_STATE] = 10;
  area[BP_TRANS_DATABANK] = 0;
  const std::string report = Background(area, n);
  EXPECT_TRUE(HasLine(report, "Error count                    : " + std::string(11, '*')))
      << report;
  EXPECT_NE(report.find("\n" + std::string(Number(slot)).substr(2) + std::string(15, ' ') + "10 " +
                        std::string(Number(area[slot + SWA_TRANS])).substr(2)),
            std::string::npos)
      << report;
  EXPECT_TRUE(HasLine(report, "No. of pending restarts        :    unknown (TRANSDB not open)"));

  // A databank free list that loops: left, the report goes on.
  area = AreaCopy();
  const int32_t hash = area[BP_DATABANK_HASH];
  const int32_t free_head = area[hash + HASH_FREE_HEAD];
  ASSERT_GE(free_head, 1);
  area[free_head + ENTRY_LINK] = free_head;
  const std::string looped = Background(area, n);
  EXPECT_NE(looped.find("\n\n*** Non terminated free list...\n\n"), std::string::npos) << looped;
  EXPECT_NE(looped.find("Max number of tables open concurrently   : "), std::string::npos);

  // Indexes taken from stored words outside the area: the guard line.
  struct Case {
    const char* what;
    int64_t word;
    int32_t value;
    std::string expected;
  } cases[] = {
      {"partition list", BP_FIRST_PARTITION, static_cast<int32_t>(n) + 5,
       "Index out of range: " + Number(static_cast<int32_t>(n) + 4)},
      {"databank bucket", hash + HASH_FIRST_BUCKET, static_cast<int32_t>(n) + 100,
       "Index out of range: " + Number(static_cast<int32_t>(n) + 99 + DBE_WORDS - 1)},
      {"databank hash below the header", BP_DATABANK_HASH, 100,
       "*** Invalid pointer to hash table: " + Number(100)},
      {"table hash table past the area", BP_TABLE_HASH, static_cast<int32_t>(n) + 10,
       "Index out of range: " + Number(static_cast<int32_t>(n) + 9)},
  };
  for (const Case& c : cases) {
    area = AreaCopy();
    area[c.word] = c.value;
    const std::string text = Background(area, n);
    EXPECT_TRUE(HasLine(text, c.expected)) << c.what << "\n" << text;
  }
  // A bound below the first slot's words: the slots end at the guard.
  area = AreaCopy();
  const std::string short_area = Background(area, 250);
  EXPECT_TRUE(HasLine(short_area, "Index out of range: " + Number(area[BP_FIRST_SWA])))
      << short_area;
}

TEST_F(KernelReportTest, ZavservOverADumpFileReadBack) {
  const fs::path dir = fs::temp_directory_path() / ("diag_zavserv_" + std::to_string(getpid()));
  fs::remove_all(dir);
  StatusPair st;
  WriteServerDump(&st, nullptr, base_, dir.string() + "/", 0x01);
  ASSERT_EQ(st.rc, 0);
  std::string bytes;
  {
    std::ifstream in(dir / "bpool.mdmp", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const int32_t words = BufferpoolWords() - 1;
  ASSERT_EQ(bytes.size(), 152u + 4u * (words + 1));
  struct Case {
    const char* what;
    size_t at;
    std::string put;
    size_t cut;
    int32_t words;
    int32_t status;
  } cases[] = {
      {"as written", 0, "", 0, words, 0},
      {"no word count", 0, "", 0, 0, -19},
      {"cut short", 0, "", 152 + 4 * 100, words, -20},
      {"header cut short", 0, "", 100, words, -20},
      {"another id", 0, "SQLPOOLDUMP\0\0\0", 0, words, -2},
      {"big-endian", 20, "B", 0, words, -3},
      {"another version", 21, "007", 0, words, -4},
  };
  for (const Case& c : cases) {
    std::string b = bytes;
    if (!c.put.empty()) b.replace(c.at, c.put.size(), c.put);
    if (c.cut != 0) b.resize(c.cut);
    const std::string path = (dir / "case").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int32_t status = 1;
    const std::string text = Print([&](console::Output& out) {
      status = console::DumpFileReport(&st, fd, c.words, out, true);
      return out.status();
    });
    close(fd);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(st.rc, c.status) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(text, "") << c.what;
      continue;
    }
    // The file's counters, under the time of the report.
    const std::string name(reinterpret_cast<const char*>(Bufferpool() + BP_DBNAME),
                           Bufferpool()[BP_DBNAME_LENGTH]);
    EXPECT_TRUE(HasLine(text, ("Database name: " + name).substr(0, 132))) << text;
    EXPECT_TRUE(HasLine(text, "System status is up")) << text;
    EXPECT_NE(text.find("No. of tables currently open             : "), std::string::npos);
  }
  // ZAVDUMP over the file's first 250 words: the report ends at the
  // background lock's words, 251.
  const int fd = open((dir / "bpool.mdmp").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string first = Print([&](console::Output& out) {
    EXPECT_EQ(console::DumpFileReport(&st, fd, 250, out, false), 0);
    return out.status();
  });
  close(fd);
  EXPECT_TRUE(first.rfind("\n***  Dump of ZAVOR/DB bufferpool ", 0) == 0) << first;
  EXPECT_TRUE(first.ends_with("\nIndex out of range: " + Number(251) + "\n")) << first;
  fs::remove_all(dir);
}

TEST_F(KernelReportTest, ZavdumpOfTheRunningKernel) {
  const std::string report = Run("ZAVDUMP");
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GT(lines.size(), 80u) << report;
  EXPECT_EQ(lines[1].rfind("***  Dump of ZAVOR/DB bufferpool ", 0), 0u) << lines[1];
  for (const std::string& l : lines) EXPECT_LE(l.size(), 132u) << l;
  EXPECT_TRUE(HasLine(report, "Size of bufferpool (words)     : " + Number(Bufferpool()[BP_SIZE])));
  EXPECT_TRUE(HasLine(
      report, "Maximum blocksize used         : " +
                  std::string(Number(Bufferpool()[BP_MAX_PAGE_SIZE] / 1024)).substr(1) + "K"))
      << report;
  // Every lock named, the page queues first.
  EXPECT_NE(report.find("\nQueue status\n------------\nPage queue 2K (1)        -- "),
            std::string::npos)
      << report;
  for (const char* lock : {"Databank queue           -- ", "Kernel wait-synch        -- ",
                           "Restart-set create queue -- "})
    EXPECT_NE(report.find(std::string("\n") + lock), std::string::npos) << lock;
  // The hash tables: the databanks open are counted, none too deep.
  const size_t databanks = report.find("\nDatabank           ");
  ASSERT_NE(databanks, std::string::npos) << report;
  EXPECT_NE(report.find("\nTransaction        "), std::string::npos);
  EXPECT_NE(report.find("\nTable              "), std::string::npos);
  EXPECT_GE(std::stoi(report.substr(databanks + 1 + 19 + 9 + 11, 9)), 3) << report;
  EXPECT_NE(report.find("\nNo of background threads active: "), std::string::npos);
  EXPECT_NE(report.find("\n      TSS Start Pid + Pos   End Pid + Pos    Pages StartView Type"),
            std::string::npos);
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  EXPECT_EQ(ConsoleRequest(*user.session, "ZAVDUMP", 7).status, -21131);
}

TEST_F(KernelReportTest, ZavdumpOverFaultyAreas) {
  const int64_t n = BufferpoolWords() - 1;
  auto dump = [&](std::vector<int32_t>& area, int64_t bound) {
    return Print(
        [&](console::Output& out) { return console::DKDumpBufferpool(out, area.data(), bound); });
  };
  std::vector<int32_t> area = AreaCopy();
  // Lock pairs: free, taken with a waiter, and a count no lock has.
  area[BP_LOCK_SERVER + ENQDEQ_COUNT] = 2;
  area[BP_LOCK_SERVER + ENQDEQ_HEAD] = 0;
  area[BP_LOCK_RESTART_NUMBER + ENQDEQ_COUNT] = 0;
  area[BP_LOCK_RESTART_NUMBER + ENQDEQ_HEAD] = 3;
  area[BP_LOCK_RESTART_SET_CREATE + ENQDEQ_COUNT] = 1;
  area[BP_LOCK_RESTART_SET_CREATE + ENQDEQ_HEAD] = 0;
  // A databank free list that loops.
  const int32_t hash = area[BP_DATABANK_HASH];
  area[area[hash + HASH_FREE_HEAD] + ENTRY_LINK] = area[hash + HASH_FREE_HEAD];
  // Two transaction entries taken off the free list into bucket 1: a
  // synchronous one without waiting (type 140) and one of type 3.
  const int32_t tss_hash = area[BP_TSS_HASH];
  int32_t tss[2];
  for (int32_t& e : tss) {
    e = area[tss_hash + HASH_FREE_HEAD];
    ASSERT_GE(e, 1);
    area[tss_hash + HASH_FREE_HEAD] = area[e + ENTRY_LINK];
    area[e + ENTRY_LINK] = area[tss_hash + HASH_FIRST_BUCKET];
    area[tss_hash + HASH_FIRST_BUCKET] = e;
  }
  area[tss[0] + TSS_KIND] = 140;
  area[tss[1] + TSS_KIND] = 3;
  // A free entry keeps the words of the transaction that had it last (an
  // earlier test's): the words its row is read by are set here.
  area[tss[1] + TSS_VIEW] = 0;
  area[tss[1] + TSS_WAIT + ENQDEQ_COUNT] = 0;
  area[tss[1] + TSS_WAIT + ENQDEQ_HEAD] = 0;
  const std::string report = dump(area, n);
  EXPECT_NE(report.find("\nServer queue             -- free  \n\n"
                        "** Server queue semaphore invalid, value (2,0)\n\n"
                        "Restart-no. queue        -- locked (w)\n"
                        "Restart-set create queue -- free  \n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n\n*** Non terminated free databank list...\n\n"), std::string::npos);
  const size_t row = report.find("\nDatabank           ");
  ASSERT_NE(row, std::string::npos) << report;
  EXPECT_EQ(report.substr(row + 1 + 19 + 9 + 11 + 9, 9), "  Unknown") << report;
  EXPECT_NE(report.find(" Synch NoWait "), std::string::npos) << report;
  EXPECT_NE(
      report.find(std::string(Number(0)).substr(1) + std::string(Number(3)).substr(2) + "Clear"),
      std::string::npos)
      << report;
  // A bound below the background lock: the slots end at the guard and the
  // report at 251.
  area = AreaCopy();
  const std::string short_area = dump(area, 250);
  EXPECT_TRUE(short_area.ends_with("\nIndex out of range: " + Number(251) + "\n")) << short_area;

  // A PR-list record with list words 5, 0, 7, and a chain that loops.
  std::vector<int32_t> words(100, 0);
  words[20] = 13;
  words[21] = 5;
  words[23] = 7;
  auto pr = [&](int32_t first) {
    return Print([&](console::Output& out) {
      console::AreaReport r(out, words.data(), 99);
      console::DKDumpPRList(r, first);
      return out.status();
    });
  };
  EXPECT_EQ(pr(20), "        PRL=20, Size=13, List=(5***ErrZero***,7)\n");
  words[19] = 20;
  const std::string looped = pr(20);
  EXPECT_TRUE(looped.ends_with("\n\nNon terminated sequence...\n")) << looped;
  EXPECT_EQ(std::count(looped.begin(), looped.end(), '\n'), 201 + 2);
  words[19] = 95;  // its list words would pass the area
  EXPECT_TRUE(pr(20).ends_with("\nIndex out of range: " + Number(106) + "\n")) << pr(20);
}

TEST_F(KernelReportTest, ZavdumpPagePartitionsAndTheirBufferControlBlocks) {
  const int64_t n = BufferpoolWords() - 1;
  const std::string live = Run("ZAVDUMP");
  const int32_t p = Bufferpool()[BP_FIRST_PARTITION];
  const size_t at = live.find(
      "\nBufferpool with pagesize 2K\n---------------------------\n"
      "Pool index                     : " +
      Number(p) + "\n");
  ASSERT_NE(at, std::string::npos) << live;
  EXPECT_NE(live.find("\nBufferpool with pagesize 16K\n"), std::string::npos);
  // Part 1's rows: one a BCB of its share of the pages.
  const std::string heading =
      "    BCB   Index  Users  Status   Ident    Pagid Wsize    Group Page status\n";
  const size_t rows = live.find(heading, at);
  ASSERT_NE(rows, std::string::npos);
  const int32_t share = Bufferpool()[p + PART_PAGES] / Bufferpool()[p + PART_GROUPS];
  const std::string part1 = live.substr(rows + heading.size(),
                                        live.find("\nPartition 2\n", rows) - rows - heading.size());
  EXPECT_EQ(std::count(part1.begin(), part1.end(), '\n'), share) << part1;

  std::vector<int32_t> area = AreaCopy();
  const int32_t part = area[p + PART_GROUP_TABLE];
  const int32_t last = area[part + GROUP_VICTIM];
  const int32_t first = area[last + BCB_RING_NEXT];
  const int32_t second = area[first + BCB_RING_NEXT];
  ASSERT_NE(first, last);
  // The first BCB held exclusively with a waiter on X, a failed transfer;
  // the second with a page status of -33 and a reader count of 2.
  area[first + BCB_X + ENQDEQ_COUNT] = 0;
  area[first + BCB_X + ENQDEQ_HEAD] = 7;
  area[first + BCB_IO_STATUS] = -5;
  area[first + BCB_OS_ERROR] = 2;
  area[second + BCB_IO_STATUS] = -33;
  area[second + BCB_R + ENQDEQ_COUNT] = 2;
  auto dump = [&] {
    return Print(
        [&](console::Output& out) { return console::DKDumpBufferpool(out, area.data(), n); });
  };
  std::string text = dump();
  const size_t row1 = text.find("\n" + std::string(Number(first)).substr(4));
  ASSERT_NE(row1, std::string::npos) << text;
  const std::string after = text.substr(row1 + 1, 600);
  const std::vector<std::string> lines = Lines(after);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_TRUE(lines[0].ends_with(" exclusive (x)")) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], os_status_string(2).substr(0, 80).erase(
                          os_status_string(2).substr(0, 80).find_last_not_of("\r\n") + 1));
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(lines[4].ends_with(" not used ")) << lines[4];
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "***  Invalid semaphore value(s)  ***");
  EXPECT_EQ(lines[8], "     R-semaphore value          2         0");
  // The -33 row has no status line: the next row follows the semaphores.
  EXPECT_NE(lines[11].find(std::string(Number(area[second + BCB_RING_NEXT])).substr(4)),
            std::string::npos)
      << after;
  // A page buffered from a file its databank entry no longer has open.
  EXPECT_EQ(Count(live, "Invalid channel number in BCB"), 0);
  area = AreaCopy();
  int32_t databank = 0;
  for (int32_t k = 0; databank == 0 && k < area[area[BP_DATABANK_HASH] + HASH_BUCKETS]; ++k)
    databank = area[area[BP_DATABANK_HASH] + HASH_FIRST_BUCKET + k];
  ASSERT_GE(databank, 1);
  area[first + BCB_DATABANK] = databank;
  area[first + BCB_CHANNEL] = area[databank + DBE_CHANNEL] + 40;
  text = dump();
  EXPECT_EQ(Count(text, "\n\n      Invalid channel number in BCB: " +
                            Number(area[databank + DBE_CHANNEL] + 40) + "\n\n"),
            1)
      << text;
  // A buffer's deferred releases, two records chained, below its row before
  // the failed transfer's status line.
  area = AreaCopy();
  const int32_t rec1 = TakeFree(area, area[BP_TABLE_HASH]);
  const int32_t rec2 = TakeFree(area, area[BP_TABLE_HASH]);
  for (int32_t k = 0; k <= 11; ++k) area[rec1 + k] = area[rec2 + k] = 0;
  area[rec1] = area[rec2] = 9;
  area[rec1 + ENTRY_LINK] = rec2;
  area[rec1 + 1] = 12;
  area[rec1 + 2] = -16;
  area[rec2 + 1] = -33;
  area[first + BCB_RELEASES] = rec1;
  area[first + BCB_WAITS_FOR] = 2;
  area[first + BCB_FAILED_BEFORE] = 1;
  area[first + BCB_WAITER] = second;
  area[first + BCB_IO_STATUS] = -5;
  area[first + BCB_OS_ERROR] = 2;
  text = dump();
  const std::vector<std::string> released =
      Lines(text.substr(text.find("\n" + std::string(Number(first)).substr(4)) + 1, 600));
  ASSERT_GE(released.size(), 4u);
  EXPECT_TRUE(released[0].ends_with(" not used  DCnt=2 DErrors=1 D" + std::to_string(second)))
      << released[0];
  EXPECT_EQ(released[1], "        PRL=" + std::to_string(rec1) + ", Size=9, List=(12,-16)");
  EXPECT_EQ(released[2], "        PRL=" + std::to_string(rec2) + ", Size=9, List=(-33)");
  EXPECT_EQ(released[3], "");
  // A ring that never comes back to the part's last BCB ends at the
  // partition's page count; a circular partition list ends too.
  area = AreaCopy();
  area[second + BCB_RING_NEXT] = first;
  text = dump();
  EXPECT_NE(text.find("\n\nNon terminated sequence...\n\nPartition 2\n"), std::string::npos);
  area = AreaCopy();
  area[p + ENTRY_LINK] = p;
  text = dump();
  EXPECT_EQ(Count(text, "\nBufferpool with pagesize 2K\n"), 1);
  EXPECT_EQ(Count(text, "\nBufferpool with pagesize 16K\n"), 0);
}

TEST_F(KernelReportTest, ZavdumpDatabankRowsAndTheirCounters) {
  const std::string live = Run("ZAVDUMP");
  const size_t at = live.find(
      "\nDatabank statistics\n-------------------\n"
      "Max number of databanks open concurrently: ");
  ASSERT_NE(at, std::string::npos) << live;
  const std::string heading =
      "\nName               Ident    Sysid  Seqno Type    Channel Users Access   DB-Check\n";
  const size_t rows = live.find(heading, at);
  ASSERT_NE(rows, std::string::npos) << live.substr(at, 800);
  const size_t io = live.find(
      "\nDatabank               Read    Write     Swap Allocate Dealloc  Extend   Bitmap\n", rows);
  ASSERT_NE(io, std::string::npos);
  // Each open databank has a row in both tables: the transaction databank.
  const std::vector<std::string> entries = Lines(live.substr(rows + heading.size(), io - rows));
  ASSERT_FALSE(entries.empty());
  const size_t trans = live.find("\nTRANSDB          ", rows);
  ASSERT_LT(trans, io) << live.substr(rows, 800);
  EXPECT_NE(live.substr(trans + 1, 80).find(" TRANS "), std::string::npos)
      << live.substr(trans, 80);
  EXPECT_NE(live.find("\nTRANSDB           ", io), std::string::npos);

  // An entry with an error word and an offline mark, and a name of 18
  // characters: on a line of its own, the row after 17 blanks.
  std::vector<int32_t> area = AreaCopy();
  const int32_t hash = area[BP_DATABANK_HASH];
  int32_t e = 0;
  for (int32_t b = 0; b < area[hash + HASH_BUCKETS] && e == 0; ++b)
    e = area[hash + HASH_FIRST_BUCKET + b];
  ASSERT_GE(e, 1);
  area[e + DBE_ERROR] = 16145;
  area[e + DBE_OFFLINE] = 1;
  area[e + DBE_KIND] = 3;
  std::memcpy(&area[e + DBE_NAME], "EIGHTEEN_LETTERS_X", 18);
  const std::string text = Print([&](console::Output& out) {
    return console::DKDumpBufferpool(out, area.data(), static_cast<int64_t>(area.size()) - 1);
  });
  // The system databanks' entries are marked "*".
  const bool system = e == area[BP_SYSDB_ENTRY] || e == area[BP_TRANS_ENTRY] ||
                      e == area[BP_WORK_ENTRY] || e == area[BP_LOG_ENTRY];
  const size_t row = text.find("\nEIGHTEEN_LETTERS_X\n" + std::string(17, ' ') +
                               (system ? "*" : " ") + std::string(Number(e)).substr(5));
  ASSERT_NE(row, std::string::npos) << text;
  const std::vector<std::string> below = Lines(text.substr(row + 1, 400));
  ASSERT_GE(below.size(), 4u);
  EXPECT_EQ(below[2], "Databank error status=5");
  EXPECT_EQ(below[3], "Databank is offline");
  // The I/O table's name column is 18 wide: the name fits there.
  EXPECT_NE(
      text.find("\nEIGHTEEN_LETTERS_X" + std::string(Number(area[e + DBE_PAGES_READ])).substr(2)),
      std::string::npos);
}

// The verification lines of both reports: the checks run, those running,
// the requests waiting (woken or refused at the limit; ZAVDUMP's put aside
// shows the same sum) and the limit, and the failures only when there are
// any, from the kernel's words.
TEST_F(KernelReportTest, VerificationLinesOfBothReports) {
  std::vector<int32_t> area = AreaCopy();
  area[BP_VERIFICATION_COUNT] = 6;
  area[BP_VERIFICATION_FAILURES] = 0;
  area[BP_CHECKING_THREADS] = 1;
  area[BP_DEFERRED_THREADS] = 2;
  area[BP_DEFERRED_REFUSED] = 3;
  area[BP_HALF_BACKGROUND] = 4;
  const int64_t n = static_cast<int64_t>(area.size()) - 1;
  auto pool = [&] {
    return Print(
        [&](console::Output& out) { return console::DKDumpBufferpool(out, area.data(), n); });
  };
  const std::string counted = "\nDatabank verification count              : " + Number(6) +
                              "\nRunning background verifications         : " + Number(1) +
                              "\nPending background verifications         : " + Number(5) + "\n";
  const std::string limits = "Background verifications put aside       : " + Number(5) +
                             "\nMax. parallel background verifications   : " + Number(4) + "\n";
  const std::string option = "Databank verification is";
  const std::string servers = Background(area, area[BP_LOWEST_BUFFER] - 1);
  EXPECT_NE(servers.find(counted + option), std::string::npos) << servers;
  std::string text = pool();
  EXPECT_NE(text.find(counted + limits + option), std::string::npos)
      << text.substr(text.find("Databank statistics"), 800);
  // Failures: a line of their own after the others, in both reports.
  area[BP_VERIFICATION_FAILURES] = 2;
  const std::string failed = "Databank verification failures           : " + Number(2) + "\n";
  EXPECT_NE(Background(area, area[BP_LOWEST_BUFFER] - 1).find(counted + failed + option),
            std::string::npos);
  text = pool();
  EXPECT_NE(text.find(counted + limits + failed + option), std::string::npos)
      << text.substr(text.find("Databank statistics"), 800);
  // A sum past the 32-bit range is held at its top, never wrapped negative.
  area[BP_DEFERRED_THREADS] = INT32_MAX;
  EXPECT_NE(Background(area, area[BP_LOWEST_BUFFER] - 1)
                .find("\nPending background verifications         : " + Number(INT32_MAX)),
            std::string::npos);
  EXPECT_NE(pool().find("\nBackground verifications put aside       : " + Number(INT32_MAX)),
            std::string::npos);
}

// The lines below a databank's row: its locks, restart-set logging, a
// checkpoint, its deferred page releases; and the system databanks' mark.
TEST_F(KernelReportTest, ZavdumpDatabankLocksMarksAndReleases) {
  // Live: the transaction databank is a system databank, marked "*".
  const std::string live = Run("ZAVDUMP");
  const size_t trans = live.find("\nTRANSDB          *");
  ASSERT_NE(trans, std::string::npos) << live;
  EXPECT_NE(live.substr(trans + 1, 60).find(Number(Bufferpool()[BP_TRANS_ENTRY]).substr(5)),
            std::string::npos)
      << live.substr(trans, 80);

  std::vector<int32_t> area = AreaCopy();
  const int32_t trans_entry = area[BP_TRANS_ENTRY];
  ASSERT_GE(trans_entry, 1);
  // A release record from the table entries' free list: pages 5, a free
  // slot, 7; its holder word 31.
  const int32_t rec = TakeFree(area, area[BP_TABLE_HASH]);
  area[rec] = 31;
  for (int32_t k = 1; k <= 11; ++k) area[rec + k] = 0;
  area[rec + 1] = 5;
  area[rec + 3] = 7;
  struct Case {
    const char* name;
    std::function<void(int32_t*)> craft;
    std::vector<std::string> below;  // the lines after the row, in order
  } cases[] = {
      {"a set request running, a waiter on it",
       [](int32_t* d) {
         d[DBE_LOCK1 + ENQDEQ_COUNT] = 0;
         d[DBE_LOCK1 + ENQDEQ_HEAD] = 4;
       },
       {"Databank restart semaphore locked (w)"}},
      {"two set requests running",
       [](int32_t* d) { d[DBE_LOCK1 + ENQDEQ_COUNT] = -1; },
       {"Databank restart semaphore locked"}},
      {"a check waiting for its background thread",
       [](int32_t* d) {
         d[DBE_WAIT + ENQDEQ_COUNT] = -1;
         d[DBE_WAIT + ENQDEQ_HEAD] = 2;
       },
       {"Databank check semaphore locked (w)"}},
      {"a check pair released with nobody waiting",
       [](int32_t* d) { d[DBE_WAIT + ENQDEQ_COUNT] = 1; },
       {"", "** Check-semaphore invalid, value   " + Number(1), ""}},
      {"the release lock held and counted twice",
       [](int32_t* d) { d[DBE_RELEASE_LOCK + ENQDEQ_COUNT] = 2; },
       {"", "** PR-list invalid, value " + std::string(10, ' ') + Number(2), ""}},
      {"a copy being made, a checkpoint asked, releases waiting",
       [&](int32_t* d) {
         d[DBE_OFFLINE_COPY] = 1;
         d[DBE_CHECKPOINT] = 1;
         d[DBE_RELEASES] = rec;
         d[DBE_RELEASE_LOCK + ENQDEQ_COUNT] = 0;
       },
       {"Databank PR-list semaphore locked", "Restart set logging is active for databank",
        "Background thread checkpoint  in progress for databank",
        "        PRL=" + std::to_string(rec) + ", Size=31, List=(5***ErrZero***,7)"}},
      {"a shadow copy in error, logging",
       [](int32_t* d) {
         d[DBE_KIND] = DBE_KIND_SHADOW;
         d[DBE_ERROR] = 16141;
         d[DBE_OFFLINE_COPY] = 1;
         d[DBE_OFFLINE] = 1;
       },
       {"Shadow error status=1", "Restart set logging is active for shadow", "Shadow is offline"}},
      {"a backup offline",
       [](int32_t* d) {
         d[DBE_KIND] = 7;
         d[DBE_OFFLINE] = 2;
       },
       {"Backup is offline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> crafted = area;
    c.craft(&crafted[trans_entry]);
    const std::string text = Print([&](console::Output& out) {
      return console::DKDumpBufferpool(out, crafted.data(),
                                       static_cast<int64_t>(crafted.size()) - 1);
    });
    const size_t row = text.find("\nTRANSDB          *");
    ASSERT_NE(row, std::string::npos) << text;
    const std::vector<std::string> lines = Lines(text.substr(row + 1, 1200));
    ASSERT_GT(lines.size(), c.below.size() + 1);
    for (size_t k = 0; k < c.below.size(); ++k) EXPECT_EQ(lines[1 + k], c.below[k]) << k;
    // Nothing more below the row: the next row, an empty line or the table.
    const std::string& next = lines[1 + c.below.size()];
    EXPECT_TRUE(next.empty() || next.size() >= 60) << next;
  }
}

// The queues of transaction entries: each from its head word through the
// entries' queue link, bounded by the entries the area holds.
TEST_F(KernelReportTest, ZavdumpTransactionQueues) {
  const int64_t n = BufferpoolWords() - 1;
  const std::string live = Run("ZAVDUMP");
  // An idle kernel: every queue empty, each line alone.
  EXPECT_NE(live.find("\n\nGroup commit queue is empty.\nBackground I/O queue is empty.\n"
                      "Background postprocessing queue is empty\nCommit set reuse queue is empty\n"
                      "\nTable statistics\n----------------\n"),
            std::string::npos)
      << live;

  std::vector<int32_t> area = AreaCopy();
  auto take = [&] { return TakeFree(area, area[BP_TSS_HASH]); };
  const int32_t a = take(), b = take(), c = take(), loop = take();
  area[BP_GROUP_COMMIT_QUEUE] = a;
  area[a + TSS_PREPARE] = 99;
  area[a + TSS_LINK] = 0;
  area[BP_AFTER_PROC_QUEUE] = b;
  area[b + TSS_COMMIT] = 41;
  area[b + TSS_GROUP] = 7;
  area[b + TSS_LINK] = c;
  area[c + TSS_COMMIT] = 42;
  area[c + TSS_GROUP] = 8;
  area[c + TSS_LINK] = 0;
  area[BP_SECURE_QUEUE] = loop;
  area[loop + TSS_LINK] = loop;
  // Its link word lies past the area.
  area[BP_COMMIT_SET_REUSE_QUEUE] = static_cast<int32_t>(n) - 5;
  const std::string text =
      Print([&](console::Output& out) { return console::DKDumpBufferpool(out, area.data(), n); });
  auto pad = [](int64_t v, size_t width) {
    const std::string s = std::to_string(v);
    return std::string(width - s.size(), ' ') + s;
  };
  EXPECT_NE(text.find("\nTransactions in group commit queue:\n\n       TSS Prepare-no\n" +
                      pad(a, 10) + pad(99, 11) +
                      "\n\n"
                      "Transactions queued to background I/O queue:\n\n"
                      "       TSS Commit-no Commit order\n" +
                      pad(b, 10) + pad(41, 10) + pad(7, 13) + "\n" + pad(c, 10) + pad(42, 10) +
                      pad(8, 13) + "\n\nTransactions queued to postprocessing queue:\n"),
            std::string::npos)
      << text;
  const int64_t most = (int64_t{area[BP_TSS_LAST]} - area[BP_TSS_FIRST]) / TSS_WORDS + 1;
  const std::string row = "\n" + pad(loop, 10);
  EXPECT_EQ(Count(text, row), most);
  EXPECT_NE(text.find(row + pad(area[loop + TSS_COMMIT], 10) + pad(area[loop + TSS_GROUP], 13) +
                      "\nNon terminated sequence...\n\n"
                      "Transactions queued to commit set reuse queue:\n\n"
                      "       TSS Commit-no Commit order\n\n"
                      "Index out of range: " +
                      Number(static_cast<int32_t>(n) + 2) + "\n\nTable statistics\n"),
            std::string::npos)
      << text.substr(text.find("Transactions queued to commit set reuse"), 400);
}

// The open tables: every entry of the table hash's chains in a row, its
// next-link entries after it with their T-cache value, then its entries on
// the databank's copies.
TEST_F(KernelReportTest, ZavdumpTableRows) {
  const int64_t n = BufferpoolWords() - 1;
  const std::string live = Run("ZAVDUMP");
  const std::string heading =
      "\n      TBL  Tableid   Users Access        DID Rel. TBL     Root     File   TCache\n";
  const size_t at = live.find(heading);
  ASSERT_NE(at, std::string::npos) << live;
  const size_t listed = live.find("\nTables listed: ", at);
  ASSERT_NE(listed, std::string::npos);
  const std::vector<std::string> rows =
      Lines(live.substr(at + heading.size(), listed + 1 - at - heading.size()));
  EXPECT_EQ(live.substr(listed + 1, 26),
            "Tables listed: " + Number(static_cast<int32_t>(rows.size())));
  // Each entry of the table hash has its row: the dictionary's tables are
  // open, each by its TBL, in its databank's file.
  const int32_t* live_area = Bufferpool();
  const int32_t hash = live_area[BP_TABLE_HASH];
  int64_t entries = 0;
  for (int32_t b = 0; b < live_area[hash + HASH_BUCKETS]; ++b)
    for (int32_t e = live_area[hash + HASH_FIRST_BUCKET + b]; e > 0;
         e = live_area[e + ENTRY_LINK]) {
      ++entries;
      const std::string start =
          std::string(Number(e)).substr(2) + std::string(Number(live_area[e + TBE_TBL])).substr(2);
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                              [&](const std::string& r) { return r.rfind(start, 0) == 0; }),
                1)
          << start;
    }
  EXPECT_GE(entries, 10);
  EXPECT_GE(rows.size(), static_cast<size_t>(entries));

  // One entry with a second entry on its next link and a copy on its
  // second chain, each a table entry taken off the free list.
  std::vector<int32_t> area = AreaCopy();
  const int32_t h = area[BP_TABLE_HASH];
  auto take = [&] { return TakeFree(area, h); };
  int32_t e = 0;
  for (int32_t b = 0; b < area[h + HASH_BUCKETS] && e == 0; ++b)
    e = area[h + HASH_FIRST_BUCKET + b];
  ASSERT_GE(e, 1);
  const int32_t cache = take(), copy = take();
  area[e + TBE_SECOND] = cache;
  area[e + TBE_NEXT] = copy;
  for (int32_t x : {cache, copy}) {
    area[x + TBE_TBL] = x == cache ? -1 : area[e + TBE_TBL];
    area[x + TBE_USES] = 0;
    area[x + TBE_ACCESS] = 4;
    area[x + TBE_DATABANK] = area[e + TBE_DATABANK];
    area[x + TBE_NEXT] = 0;
    area[x + TBE_SECOND] = 0;
    area[x + TBE_ROOT_PAGE] = 9;
  }
  area[cache + TBE_KEY_BASE] = 4711;
  auto dump = [&] {
    return Print(
        [&](console::Output& out) { return console::DKDumpBufferpool(out, area.data(), n); });
  };
  auto pad = [](int64_t v, size_t width) {
    const std::string s = std::to_string(v);
    return std::string(width - s.size(), ' ') + s;
  };
  const int32_t d = area[e + TBE_DATABANK], file = area[d + DBE_CHANNEL];
  std::string text = dump();
  const size_t row = text.find("\n" + pad(e, 9) + pad(area[e + TBE_TBL], 9));
  ASSERT_NE(row, std::string::npos) << text;
  const std::vector<std::string> three = Lines(text.substr(row + 1, 300));
  ASSERT_GE(three.size(), 3u);
  EXPECT_TRUE(three[0].ends_with(pad(copy, 9) + pad(area[e + TBE_ROOT_PAGE], 9) + pad(file, 9) +
                                 "     Next"))
      << three[0];
  EXPECT_EQ(three[1], pad(cache, 9) + pad(-1, 9) + pad(0, 8) + " Read    " + pad(d, 9) + pad(0, 9) +
                          pad(9, 9) + pad(file, 9) + pad(4711, 9));
  EXPECT_EQ(three[2], pad(copy, 9) + pad(area[e + TBE_TBL], 9) + pad(0, 8) + " Read    " +
                          pad(d, 9) + pad(0, 9) + pad(9, 9) + pad(file, 9));
  // The hash-table statistics count the copy with its entry.
  const size_t stats = text.find("\nTable              ");
  const size_t live_stats = live.find("\nTable              ");
  ASSERT_NE(stats, std::string::npos);
  EXPECT_EQ(std::stoi(text.substr(stats + 1 + 19 + 9 + 11, 9)),
            std::stoi(live.substr(live_stats + 1 + 19 + 9 + 11, 9)) + 1);

  // A next link that loops: the chain ends at the entries the area holds.
  area[cache + TBE_SECOND] = cache;
  text = dump();
  const int64_t most = (int64_t{area[BP_TABLE_LAST]} - area[BP_TABLE_FIRST]) / TBE_WORDS + 1;
  EXPECT_EQ(Count(text, "\n" + pad(cache, 9) + pad(-1, 9)), most);
  EXPECT_NE(
      text.find(pad(4711, 9) + "     Next\n*** Non terminated table chain...\n" + pad(copy, 9)),
      std::string::npos);
  area[cache + TBE_SECOND] = 0;

  struct Case {
    const char* what;
    int64_t word;
    int32_t value;
    std::string expected;
    bool goes_on;  // the page partitions follow
  } cases[] = {
      {"a databank past the area", copy + TBE_DATABANK, static_cast<int32_t>(n),
       pad(4711, 9) + "\n\nIndex out of range: " + Number(static_cast<int32_t>(n) + DBE_CHANNEL) +
           "\n",
       true},
      {"the hash below the header", BP_TABLE_HASH, 200,
       "\nMax number of tables open concurrently: " +
           Number((area[BP_TABLE_LAST] - area[BP_TABLE_FIRST]) / TBE_WORDS + 1) +
           "\n\n*** Invalid pointer to hash table: " + Number(200) + "\n\n\nBufferpool with",
       true},
      {"a free-list entry past the area", h + HASH_FREE_HEAD, static_cast<int32_t>(n) + 5,
       "\n\nIndex out of range: " + Number(static_cast<int32_t>(n) + 4) + "\n", false},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> saved = area;
    area[c.word] = c.value;
    text = dump();
    area = saved;
    EXPECT_NE(text.find(c.expected), std::string::npos)
        << c.what << "\n"
        << text.substr(text.find("Table statistics"));
    EXPECT_EQ(text.find("\nBufferpool with pagesize ") != std::string::npos, c.goes_on) << c.what;
    if (!c.goes_on) {
      EXPECT_TRUE(text.ends_with(c.expected)) << c.what;
    }
  }
}

// One hash-table row a page part: the BCBs on the chains of the buckets
// its lock guards, a BCB without a databank free.
TEST_F(KernelReportTest, ZavdumpPagePartRows) {
  const int64_t n = BufferpoolWords() - 1;
  const std::string live = Run("ZAVDUMP");
  const int32_t* live_area = Bufferpool();
  // Every buffer of a partition lies on one chain: its parts' entries and
  // free ones add up to its page buffers, their table sizes to its buckets.
  int partitions = 0;
  for (int32_t p = live_area[BP_FIRST_PARTITION]; p > 0; p = live_area[p + ENTRY_LINK]) {
    ++partitions;
    const std::string kb = std::to_string(2 * live_area[p + PART_UNITS]);
    int64_t buckets = 0, buffers = 0;
    for (int32_t q = 1; q <= live_area[p + PART_GROUPS]; ++q) {
      std::string name = "\nPage part " + kb + "K (" + std::to_string(q) + ") ";
      name.resize(20, ' ');
      const size_t at = live.find(name);
      ASSERT_NE(at, std::string::npos) << name << "\n" << live;
      buckets += std::stoi(live.substr(at + 20, 9));
      buffers += std::stoi(live.substr(at + 20 + 9 + 11, 9)) +
                 std::stoi(live.substr(at + 20 + 9 + 11 + 9, 9));
    }
    EXPECT_EQ(buckets, live_area[p + PART_HASH_SIZE]) << kb;
    EXPECT_EQ(buffers, live_area[p + PART_PAGES]) << kb;
  }
  EXPECT_GE(partitions, 2);

  // A chain of part 1 that loops, and one whose link passes the area.
  std::vector<int32_t> area = AreaCopy();
  const int32_t p = area[BP_FIRST_PARTITION];
  const int32_t parts = area[p + PART_GROUPS], hash = area[p + PART_HASH];
  ASSERT_GE(parts, 2);
  int32_t bcb = 0;
  for (int32_t b = 0; b < area[p + PART_HASH_SIZE] && bcb == 0; ++b)
    if ((hash + b) % parts == 0) bcb = area[hash + b];
  ASSERT_GE(bcb, 1);
  const std::vector<int32_t> saved = area;
  area[bcb + BCB_LINK] = bcb;
  auto dump = [&] {
    return Print(
        [&](console::Output& out) { return console::DKDumpBufferpool(out, area.data(), n); });
  };
  std::string text = dump();
  EXPECT_NE(text.find("\n\nNon terminated hash chain ...\n\nPage part 2K (1)   "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPage part 2K (2)   "), std::string::npos);
  area = saved;
  area[bcb + BCB_LINK] = static_cast<int32_t>(n) - 3;
  text = dump();
  EXPECT_NE(
      text.find("\n\nIndex out of range: " + Number(static_cast<int32_t>(n) + BCB_DATABANK - 3) +
                "\n\nDatabank statistics\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("\nPage part 2K (1)   "), std::string::npos);
}

}  // namespace
