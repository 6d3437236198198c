// REPORT over the live storage through the client over TCP, and over
// crafted storages through the interpreter itself; a broken output chain;
// a dump file's header checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "diag/console_internal.h"
#include "diag/dump_image.h"
#include "diag/server_dump_files.h"
#include "diag/tests/console_fixture.h"
#include "kernel/control_blocks.h"
#include "kernel/storage_dump.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/host_services.h"

namespace {

namespace fs = std::filesystem;
using console::Column;
using console::Number;
using console::PaddedLabel;

// The whole output of `line` run by the interpreter itself over `source`,
// its chunks taken from the started database's storage.
std::string Interpret(int32_t* base, const ConsoleSource& source, const std::string& line,
                      int32_t* status) {
  std::vector<int32_t> con(CON_REPLY_ROOM + 300, 0);
  int32_t pending = 0;
  std::string text;
  con[CON_OFFSET - CON_WORDS] = CON_REPLY_ROOM;
  con[CON_LENGTH - CON_WORDS] = static_cast<int32_t>(line.size());
  std::memcpy(&con[CON_REPLY_ROOM], line.data(), line.size());
  for (int n = 0; n < 1000; ++n) {
    DMPCommand(status, base, con.data(), &pending, source);
    if (*status != 0) break;
    const int32_t* head = &con[CON_CHUNK - CON_WORDS];
    text.append(reinterpret_cast<const char*>(&con[CON_TEXT - CON_WORDS]), head[CHUNK_USED]);
    if (head[CHUNK_NEXT] == 0) break;
    con[CON_LENGTH - CON_WORDS] = -2;
  }
  EXPECT_EQ(console::FreeChain(base, &pending), 0);
  return text;
}

// A word storage of 4096 words laid out by hand: the header, one extent
// over the rest, a SYS block, a channel list of one entry.
struct CraftedStorage {
  std::vector<int32_t> words = std::vector<int32_t>(4096, 0);
  int32_t& W(int32_t index) { return words[index - 1]; }
  static constexpr int32_t kSys = 100, kList = 900, kCha = 950, kUsr = 1000;
  CraftedStorage() {
    using namespace sqlpool;
    W(WORDS + 1) = 4096;
    W(LOWIX + 1) = 61;
    W(RESERV + 1) = kSys;
    W(NO_POMC + 1) = 3;
    W(FIRST_POMC + 1) = 13;
    W(LENW_POMC + 1) = 16;
    W(ALLOC_WORDS + 1) = 2500;
    W(13 + FIRST_EXT + 1) = 61;  // class 1's one extent: 61 to 4096
    W(61) = 0;
    W(62) = 4036;
    for (int32_t k = 0; k < 3; ++k) W(13 + 16 * k + POOLLIMIT + 1) = k < 2 ? 100 : -1;
    W(kSys + SYS_ID) = SYS_ID_MARKER;
    W(kSys + SYS_CHA_LIST) = kList;
    W(kList) = 1;  // SIZE, ENTRY SIZE, SEMAPHORE DISTANCE 0, COUNT
    W(kList + 1) = 1;
    W(kList + 4) = 1;  // the header semaphore, free
    W(kList + 7) = kCha;
    W(kCha + CHA_CHANNELNO) = 7;
    W(kCha + CHA_USR) = kUsr;
    std::memcpy(&W(kUsr + USR_NAME), "OPERATOR", 8);
    std::memset(reinterpret_cast<char*>(&W(kUsr + USR_NAME)) + 8, ' ', 120);
  }
  ConsoleSource source() { return ConsoleSource{words.data(), nullptr}; }
};

class ConsoleReportTest : public ConsoleTest {};

TEST_F(ConsoleReportTest, ReportsOfTheLiveServer) {
  EXPECT_EQ(Run("REPORT FILEHEADER"), "This command must be applied on a file\n");
  EXPECT_EQ(Run("REPORT DATABASE"), "");  // running and online
  const std::string help = Run("HELP REPORT");
  EXPECT_EQ(help.rfind("REPORT  - Write reports\n", 0), 0u);
  for (const char* line : {"REPORT SERVER", "REPORT", "REPORT CK", "REPORT NOTHING"})
    EXPECT_EQ(Run(line), help) << line;
  const std::string pool = Run("REPORT SQLPOOL");
  EXPECT_EQ(pool.rfind("SQLPOOL report\n==============\n" + PaddedLabel("WORDS  ") +
                           Number(base_[sqlpool::WORDS]) + "\n",
                       0),
            0u)
      << pool.substr(0, 200);
  EXPECT_NE(pool.find(PaddedLabel("POMC        ") + Number(3) + "\n"), std::string::npos);
  EXPECT_NE(pool.find("EXTENSIONS\n==========\n" + PaddedLabel("INDEX  ")), std::string::npos);
  const std::string users = Run("REPORT USER");
  EXPECT_EQ(users.rfind("Username        Channel State  Trans. no OS user      Prot   From\n", 0),
            0u)
      << users;
  EXPECT_NE(users.find("SYSADM       "), std::string::npos) << users;
  const size_t total = users.rfind("\nTotal of ");
  ASSERT_NE(total, std::string::npos);
  EXPECT_EQ(users.substr(total + 1, 9), "Total of ");
  EXPECT_TRUE(users.ends_with(" users\n")) << users;
}

TEST_F(ConsoleReportTest, ReportsOverCraftedStorages) {
  CraftedStorage crafted;
  int32_t status = 0;
  // 2500 words allocated are 10 thousand bytes; 12 + 250 used words 1.
  crafted.W(13 + sqlpool::USED_WORDS + 1) = 250;
  EXPECT_EQ(Interpret(base_, crafted.source(), "REPORT PSQLPOOL", &status),
            "SQLPOOL report\n==============\n" + PaddedLabel("SQL pool memory allocated (KB):") +
                Number(10) + "\n" + PaddedLabel("SQL pool memory used      (KB):") + Number(1) +
                "\n\n");
  EXPECT_EQ(status, 0);
  const std::string one = Interpret(base_, crafted.source(), "REPORT USER", &status);
  EXPECT_NE(one.find("\nOPERATOR    " + Column(7) + "     "), std::string::npos) << one;
  EXPECT_TRUE(one.ends_with("\n\nTotal of 1 user\n")) << one;
  crafted.W(CraftedStorage::kCha + CHA_USR) = 0;
  EXPECT_EQ(Interpret(base_, crafted.source(), "REPORT USER", &status), "\nTotal of 0 users\n");
  // A channel chain that loops back to itself: printed once.
  crafted.W(CraftedStorage::kCha + CHA_NEXT) = CraftedStorage::kCha;
  const std::string loop = Interpret(base_, crafted.source(), "LIST CHA", &status);
  EXPECT_TRUE(loop.ends_with(Column(CraftedStorage::kCha) + Column(7) + Column(0) +
                             "\nCircular list. Index=" + Number(CraftedStorage::kCha) + "\n"))
      << loop;
  // A channel list word past the storage: the index line, nothing read.
  crafted.W(CraftedStorage::kSys + SYS_CHA_LIST) = 5000;
  EXPECT_TRUE(Interpret(base_, crafted.source(), "LIST CHA", &status)
                  .ends_with("\nTable index out of range (" + Number(5000) + " )\n"));
  // A header whose classes reach past the header's words: only the header
  // is readable, the extent word is not followed.
  crafted.W(sqlpool::NO_POMC + 1) = 1000;
  crafted.W(13 + sqlpool::FIRST_EXT + 1) = 5000;
  EXPECT_TRUE(Interpret(base_, crafted.source(), "DUMP 61 4", &status)
                  .ends_with("Index out of range. Last legal index = " + Number(60) + " \n"));
  EXPECT_EQ(status, 0);
}

// The channel layer's answer for the crafted storage's channel 7.
class ChannelSeven : public HostServices {
 public:
  ChannelSeven(int32_t type, const std::string& user, const std::string& node) {
    info_.type = type;
    info_.user_length = static_cast<int32_t>(user.size());
    std::memcpy(info_.user, user.data(), user.size());
    info_.node_length = static_cast<int32_t>(node.size());
    std::memcpy(info_.node, node.data(), node.size());
    previous_ = InstallHostServices(this);
  }
  ~ChannelSeven() override { InstallHostServices(previous_); }
  CommChannelInfo comm_channel_info(int32_t channel) override {
    return channel == 7 ? info_ : CommChannelInfo{};
  }

 private:
  CommChannelInfo info_;
  HostServices* previous_ = nullptr;
};

// REPORT USER's OS user: from column 41, trailing blanks dropped, in pieces
// of 39 with each further piece after 41 blanks; one shorter than 13 is
// padded to 13 and the protocol follows on its line, a longer one ends the
// line and the protocol comes after 54 blanks.
TEST_F(ConsoleReportTest, TheOsUserColumnOfReportUser) {
  const std::string head = "OPERATOR    " + Column(7) + "     " + std::string(12, ' ');
  ASSERT_EQ(head.size(), 41u);
  const std::string a39(39, 'A'), b12(12, 'B'), b13(13, 'B'), indent(41, ' '), after(54, ' ');
  struct Case {
    int32_t type;
    std::string user, node, line;
  } cases[] = {
      {1, "", "10.0.0.9", head + std::string(13, ' ') + "TCP    10.0.0.9"},
      {3, "ROOT  ", "0000BEEF", head + "ROOT         Local  0000BEEF"},
      {4, b12, "", head + b12 + " Pipe   "},
      {4, b13, "", head + b13 + "\n" + after + "Pipe   "},
      {3, a39, "1", head + a39 + "\n" + after + "Local  1"},
      {3, a39 + b12 + "   ", "1", head + a39 + "\n" + indent + b12 + " Local  1"},
      {3, a39 + a39 + b13, "1",
       head + a39 + "\n" + indent + a39 + "\n" + indent + b13 + "\n" + after + "Local  1"},
      {7, "X", "", head + "X" + std::string(12, ' ') + "       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    ChannelSeven host(c.type, c.user, c.node);
    CraftedStorage crafted;
    int32_t status = 0;
    const std::string report = Interpret(base_, crafted.source(), "REPORT USER", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(report.find("=\n" + c.line + "\n\nTotal of 1 user\n"), std::string::npos) << report;
  }
}

// LIST HASHTABLE takes the index the operator types: words that only look
// like a table must be listed without taking their "semaphore", which no
// thread will ever give back (the request would wait for ever) and whose
// waiter word names no thread. The listing changes none of the words.
TEST_F(ConsoleReportTest, ListHashtableOfTypedWordsTakesNoSemaphore) {
  struct Case {
    int32_t table, size, entry_size, distance, count;
  };
  for (const Case c : {Case{2000, 3, 1, 0, 0}, Case{3000, 2, 2, 2, -3}}) {
    auto crafted = std::make_shared<CraftedStorage>();
    crafted->W(c.table) = c.size;
    crafted->W(c.table + 1) = c.entry_size;
    crafted->W(c.table + 2) = c.distance;
    crafted->W(c.table + 4) = c.count;  // a "semaphore" with no unit free
    const std::vector<int32_t> before = crafted->words;
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> listed = done->get_future();
    int32_t* base = base_;
    std::thread([crafted, done, base, table = c.table] {
      int32_t status = 0;
      const std::string text =
          Interpret(base, crafted->source(), "LIST HASHTABLE " + std::to_string(table), &status);
      done->set_value(status == 0 ? text : "status " + std::to_string(status));
    }).detach();
    ASSERT_EQ(listed.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.table;
    const std::string text = listed.get();
    EXPECT_NE(text.find(PaddedLabel("SIZE:               ") + Number(c.size)), std::string::npos)
        << text;
    EXPECT_EQ(crafted->words, before) << c.table;
  }
  // The SYS block's own table is still walked under its semaphore, which
  // is given back.
  CraftedStorage crafted;
  crafted.W(CraftedStorage::kList) = 3;  // entries 907 to 909, two empty
  const std::vector<int32_t> before = crafted.words;
  int32_t status = 0;
  const std::string text = Interpret(
      base_, crafted.source(), "LIST HASHTABLE " + std::to_string(CraftedStorage::kList), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find(Column(CraftedStorage::kCha)), std::string::npos) << text;
  EXPECT_EQ(crafted.words, before);
}

TEST_F(ConsoleReportTest, ABrokenOutputChainStopsTheRequest) {
  const int32_t cha = Wd(base_, admin().usr(), USR_CHA);
  int32_t chunk = 0;
  DSGetMem(base_, &chunk, CHUNK_BYTES);
  ASSERT_NE(chunk, 0);
  struct Case {
    int32_t capacity, used, reserved;
  } cases[] = {{0, 0, 0}, {4076, 4077, 0}, {4076, 1, -1}, {4077, 0, 0}};
  for (const Case& c : cases) {
    Wd(base_, chunk, CHUNK_CAPACITY) = c.capacity;
    Wd(base_, chunk, CHUNK_USED) = c.used;
    Wd(base_, chunk, CHUNK_RESERVED) = c.reserved;
    Wd(base_, cha, CHA_MEMDUMP_TBUF) = chunk;
    for (const std::string line : {"HELP", ""}) {
      const ConsoleReply r =
          ConsoleRequest(admin(), line, line.empty() ? -2 : static_cast<int32_t>(line.size()));
      EXPECT_EQ(r.status, -7) << c.capacity << " " << c.used << " " << c.reserved;
      EXPECT_EQ(r.bytes, 16);
    }
  }
  // A chain word naming no block of the storage is never followed.
  Wd(base_, cha, CHA_MEMDUMP_TBUF) = INT32_MAX;
  EXPECT_EQ(ConsoleRequest(admin(), "HELP", 4).status, -7);
  Wd(base_, cha, CHA_MEMDUMP_TBUF) = 0;
  DSGetMem(base_, &chunk, 0);
  EXPECT_EQ(Run("HELP EXIT"), "EXIT    - Exit program\n\n");
}

TEST_F(ConsoleReportTest, ADumpFilesHeaderIsCheckedBeforeItsWordsAreTrusted) {
  const fs::path dir = fs::temp_directory_path() / ("diag_header_" + std::to_string(getpid()));
  fs::remove_all(dir);
  StatusPair st;
  WriteServerDump(&st, nullptr, base_, dir.string() + "/", 0x01);
  ASSERT_EQ(st.rc, 0);
  const std::string good = dir.string() + "/bpool.mdmp";
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 152u);
  struct Case {
    const char* what;
    size_t at;
    std::string put;
    size_t cut;
    int32_t result, status;
  } cases[] = {
      {"as written", 0, "", 0, 0, 0},
      {"cut short", 0, "", 100, -1, -20},
      {"another id", 0, "SQLPOOLDUMP\0\0\0", 0, -2, 0},
      {"big-endian", 20, "B", 0, -3, 0},
      {"another version", 21, "007", 0, -4, 0},
      {"another product", 36, std::string("1.0.0\0", 6), 0, -5, 0},
  };
  for (const Case& c : cases) {
    std::string b = bytes;
    if (!c.put.empty()) b.replace(c.at, c.put.size(), c.put);
    if (c.cut != 0) b.resize(c.cut);
    const std::string path = dir.string() + "/case";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    DumpImage image;
    EXPECT_EQ(DMPReadFileHeader(&st, fd, "BUFFERPOOLDUMP", 14, image.header), c.result) << c.what;
    EXPECT_EQ(st.rc, c.status) << c.what;
    close(fd);
    if (c.result != -3) continue;
    // REPORT FILEHEADER of such a file tells its byte order.
    int32_t status = 0;
    const std::string header =
        Interpret(base_, ConsoleSource{nullptr, &image}, "REPORT FILEHEADER", &status);
    EXPECT_EQ(
        header.rfind(
            "File ID:         BUFFERPOOLDUMP\nEndian:          Big\nFile version:    006\n", 0),
        0u)
        << header;
  }
  fs::remove_all(dir);
}

// A word storage dump read back as segments: every word the dump holds is
// the storage's, and the listings over the file print what they print
// over the storage itself. A damaged file is refused, never half read.
TEST_F(ConsoleReportTest, AWordStorageDumpLoadsAsSegments) {
  const fs::path dir = fs::temp_directory_path() / ("diag_sqlpool_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A copy of the started database's storage as it stands (an earlier
  // test's connections may still be ending on other threads), which
  // nobody changes.
  std::vector<int32_t> copy(static_cast<size_t>(base_[sqlpool::WORDS]));
  DumpCopyLiveWords(base_, base_[sqlpool::WORDS], copy.data());
  const std::string path = (dir / "sqlpool.mdmp").string();
  StatusPair st;
  ASSERT_EQ(DumpSqlPool(&st, copy.data(), path.c_str()), 0);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto load = [&](const std::string& b, DumpImage* image) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const int32_t rc = DMPLoadStorageDump(&st, fd, image);
    close(fd);
    return rc;
  };
  DumpImage image;
  ASSERT_EQ(load(bytes, &image), 0);
  EXPECT_EQ(image.sys, copy[sqlpool::RESERV]);
  ASSERT_GE(image.segments.size(), 2u);
  EXPECT_EQ(image.segments[0].first, 1);
  EXPECT_EQ(image.segments[0].words.size(), 60u);
  int64_t words = 0;
  for (const DumpSegment& s : image.segments) {
    ASSERT_LE(s.first - 1 + static_cast<int64_t>(s.words.size()),
              static_cast<int64_t>(copy.size()));
    EXPECT_TRUE(std::equal(s.words.begin(), s.words.end(), copy.begin() + (s.first - 1)))
        << s.first;
    words += static_cast<int64_t>(s.words.size());
  }
  EXPECT_GT(words, 1000);
  int32_t status = 0;
  const ConsoleSource file{nullptr, &image}, storage{copy.data(), nullptr};
  for (const char* line : {"REPORT SQLPOOL", "REPORT PSQLPOOL", "SHOW SYS", "DUMP 1 60"}) {
    const std::string over_file = Interpret(base_, file, line, &status);
    EXPECT_EQ(status, 0) << line;
    EXPECT_EQ(over_file, Interpret(base_, storage, line, &status)) << line;
    EXPECT_GT(over_file.size(), 100u) << line;
  }
  EXPECT_EQ(Interpret(base_, file, "REPORT FILEHEADER", &status)
                .rfind("File ID:         SQLPOOLDUMP\nEndian:          Little\n", 0),
            0u);

  // Damaged files: the header's checks, a file cut inside a segment, a
  // segment whose words its tokens do not fill, a block longer than any.
  const size_t first_segment = 152 + 4, first_block = first_segment + 8;
  auto with = [&](size_t at, uint32_t word) {
    std::string b = bytes;
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(word >> (8 * k));
    return b;
  };
  struct Case {
    const char* what;
    std::string file;
    int32_t result, status;
  } cases[] = {
      {"a bufferpool dump", std::string("BUFFERPOOLDUMP\0\0\0\0\0\0", 20) + bytes.substr(20), -2,
       0},
      {"big-endian", bytes.substr(0, 20) + "B" + bytes.substr(21), -3, 0},
      {"another version", bytes.substr(0, 21) + "007" + bytes.substr(24), -4, 0},
      {"cut inside a segment", bytes.substr(0, first_block + 10), -1, -20},
      {"one word more than its tokens", with(first_segment, 61), -1, -18},
      {"one word less", with(first_segment, 59), -1, -18},
      {"a block past the limit", with(first_block, 16997), -1, -18},
      {"a segment past every index", with(first_segment + 4, 0x7FFFFFF0), -1, -18},
  };
  for (const Case& c : cases) {
    DumpImage damaged;
    const int32_t rc = load(c.file, &damaged);
    EXPECT_EQ(rc, c.result) << c.what;
    EXPECT_TRUE(damaged.segments.empty()) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(st.rc, c.status) << c.what;
    }
  }
  // Bytes of the segments changed at random: refused, or loaded with
  // every segment whole and inside the indexes.
  std::mt19937 rng(61);
  for (int round = 0; round < 300; ++round) {
    std::string b = bytes;
    for (int k = 0; k < 3; ++k)
      b[first_segment + rng() % (b.size() - first_segment)] ^= char(1 << (rng() % 8));
    DumpImage damaged;
    const int32_t rc = load(b, &damaged);
    EXPECT_TRUE(rc == 0 || (rc == -1 && (st.rc == -18 || st.rc == -20))) << round << " " << rc;
    if (rc != 0) {
      EXPECT_TRUE(damaged.segments.empty()) << round;
    }
    for (const DumpSegment& s : damaged.segments)
      EXPECT_LE(s.first - 1 + static_cast<int64_t>(s.words.size()), int64_t{INT32_MAX}) << round;
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

// What an output chain holds from its first chunk on; the chain freed.
std::string ChainText(int32_t* base, int32_t* chain) {
  console::RewindChain(base, chain);
  std::string text;
  for (int32_t c = *chain; c != 0; c = Wd(base, c, CHUNK_NEXT))
    text.append(reinterpret_cast<const char*>(&Wd(base, c, CHUNK_HEADER_WORDS)),
                Wd(base, c, CHUNK_USED));
  EXPECT_EQ(console::FreeChain(base, chain), 0);
  return text;
}

// Rows of a BDUMP: its lines but the three heading lines and the last.
int32_t CountRows(const std::string& text) {
  return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) - 4;
}

TEST_F(ConsoleReportTest, BdumpRowsRadixAndTheAreasEnd) {
  std::vector<int32_t> area(1000, 0);
  std::memcpy(&area[9], "ABC\0", 4);
  int32_t chain = 0;
  auto bdump = [&](int32_t index, int32_t length, int32_t radix) {
    console::Output out(base_, &chain);
    EXPECT_EQ(console::BDumpWords(out, area.data(), 1000, index, length, radix), 0);
    return ChainText(base_, &chain);
  };
  EXPECT_EQ(CountRows(bdump(1, 0, 10)), 128);
  EXPECT_EQ(CountRows(bdump(1, -3, 10)), 128);
  EXPECT_EQ(CountRows(bdump(1, 5, 10)), 2);
  const std::string hex = bdump(9, 1, 16);
  EXPECT_EQ(hex,
            "Bufferpool dump\n---------------\n     Index\n         9: 0x41424300 0x00000000 "
            "0x00000000 0x00000000 \"ABC.............\"\n\n");
  const std::string decimal = bdump(9, 1, 10);
  EXPECT_NE(decimal.find(Number(0x00434241) + Number(0)), std::string::npos) << decimal;
  // From N - 1 the first row would pass the area: the guard line alone.
  EXPECT_EQ(bdump(999, 4, 10),
            "Bufferpool dump\n---------------\n     Index\nIndex out of range: " +
                std::string("       1002") + "\n\n");
  EXPECT_EQ(bdump(-4, 4, 10), "Bufferpool dump\n---------------\n     Index\nIndex out of range: " +
                                  std::string("         -4") + "\n\n");
  // The live command reads the running kernel's area.
  EXPECT_EQ(CountRows(Run("BDUMP 1 8 16")), 2);
}

}  // namespace
