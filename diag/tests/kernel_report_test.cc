// ZAVSERV, the databank kernel's runtime report: live through the client
// over TCP as an administrator, over copies of the running kernel's area
// made faulty by hand, and over a bufferpool dump file read back (its
// header and its length checked before a word is trusted).
#include "diag/kernel_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/console_internal.h"
#include "diag/dump_image.h"
#include "diag/server_dump_files.h"
#include "diag/tests/console_fixture.h"
#include "dk/background_threads.h"
#include "dk/commit_write_set.h"
#include "dk/control_area.h"
#include "dk/control_words.h"

namespace {

namespace fs = std::filesystem;
using console::Number;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text))
    if (l == line) return true;
  return false;
}

class KernelReportTest : public ConsoleTest {
 protected:
  // A copy of the running kernel's area: word i is element i.
  std::vector<int32_t> AreaCopy() {
    return std::vector<int32_t>(Bufferpool(), Bufferpool() + BufferpoolWords());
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
  fs::remove_all(dir);
}

}  // namespace
