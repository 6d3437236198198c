// The server parameters read from a database's registry section: ranges and
// the stop at the first value out of range, defaults, values of another
// type, texts, the start-type and restart switches, the request road, the
// memory-derived defaults against a Python model of their rules, and the
// channel and thread counts.
#include "server/server_parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "server/server_context.h"
#include "server/tests/temp_registry.h"
#include "test_paths.h"

namespace {

// The database whose section each test writes; it also appears in the missing-key message and is
// the expected default of NamedPipe.
constexpr char kDb[] = "PARMDB";
// The memory figures Read uses unless a test passes its own; both equal the cap that
// TheMachinesFiguresAreCapped checks for the machine's own figures.
const MemoryFigures kBigMachine = {1000000, 1000000};

// Returns the reading's error text, empty when every value was read or defaulted; the block `b` is
// filled through the pointer.
std::string Read(ServerParameters* b, const MemoryFigures& memory = kBigMachine) {
  return ReadServerParameters(b, kDb, &memory);
}

TEST(ServerParameters, AMissingKeyIsNamed) {
  // A registry with no database section, so the reading fails at opening the key and names the
  // database.
  TempRegistry registry;
  ServerParameters b;
  EXPECT_EQ(Read(&b), "Failed to open SQLHOSTS registry key for database PARMDB");
}

TEST(ServerParameters, AnEmptySectionGivesEveryDefault) {
  TempRegistry registry;
  registry.Database(kDb, "Directory=sz:/x\n");
  ServerParameters b;
  // Preset to a value no reading would produce, so the 0 checked below shows that the reading
  // itself wrote the switch.
  SetAutoRestartSwitch(7);
  ASSERT_EQ(Read(&b), "");
  EXPECT_EQ(b[PRM_STATUS], 0);
  EXPECT_EQ(b[PRM_DATABANKS], 100);
  EXPECT_EQ(b[PRM_TABLES], 4000);
  EXPECT_EQ(b[PRM_ACTTRANS], 4000);
  // SQLPool is kept multiplied by 256, so the default of 1000 becomes 256000; the 400 read below
  // becomes 102400.
  EXPECT_EQ(b[PRM_SQLPOOL], 1000 * 256);
  EXPECT_EQ(b[PRM_REQUEST_THREADS], 8);  // min(U, 8) with U 100
  EXPECT_EQ(b[PRM_REQUEST_THREADS_COPY], 8);
  EXPECT_EQ(b[PRM_BACKGROUND_THREADS], 3);
  EXPECT_EQ(b[PRM_IO_THREADS], 0);
  EXPECT_EQ(b[PRM_USERS], 100);
  EXPECT_EQ(b[PRM_DBCHECK], 1);
  // Expected as (8 + 100) × 2000 = 216000; the 8 and the 100 match the request-thread and user
  // defaults checked above.
  EXPECT_EQ(b[PRM_MAX_SQLPOOL], (8 + 100) * 2000);
  EXPECT_EQ(b[PRM_MEMLOCK], 0);
  EXPECT_EQ(b[PRM_COMM_BUFF_SIZE], 64000);
  EXPECT_EQ(b.text(PRM_DEBUG), "");
  EXPECT_EQ(b.text(PRM_OPER), "");
  EXPECT_EQ(b.text(PRM_DUMP_PATH), ".");
  EXPECT_EQ(b.text(PRM_TCP_PORT), "1360");
  EXPECT_EQ(b.text(PRM_LOCAL_COMM), "<Shared Memory>");
  EXPECT_EQ(b.text(PRM_NAMED_PIPE), kDb);
  for (int32_t at :
       {PRM_PRIORITY_CLASS, PRM_BACKGROUND_PRIORITY, PRM_COMM_PRIORITY, PRM_REQUEST_PRIORITY})
    EXPECT_EQ(b.text(at), "Normal");
  EXPECT_EQ(b.text(PRM_STARTUP_TYPE), "Manual");
  EXPECT_EQ(AutoRestartSwitch(), 0);  // "Manual" without AutoRestart
  EXPECT_TRUE(IsNtFamily());          // the completion-queue road
  EXPECT_EQ(b.group_commit_wait_us, 200);
}

// Each number's range: the first value outside it stops the reading with
// its text, and nothing after it is read (the later value set here stays
// at its default).
TEST(ServerParameters, TheFirstValueOutOfRangeStopsTheReading) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"Users=dword:0\n", "Parameter Users, value 0. Valid range is 1 to 5000."},
      {"Users=dword:5001\n", "Parameter Users, value 5001. Valid range is 1 to 5000."},
      {"Databanks=dword:19\n", "Parameter Databanks, value 19. Valid range is 20 to 1000."},
      {"Tables=dword:499\n", "Parameter Tables, value 499. Valid range is 500 to 1000000."},
      {"SQLPool=dword:2000001\n",
       "Parameter SQLPool, value 2000001. Valid range is 400 to 2000000."},
      {"RequestThreads=dword:101\n",
       "Parameter RequestThreads, value 101. Valid range is 1 to 100."},
      {"Pages16K=dword:10\n", "Parameter Pages16K, value 10. Valid range is 11 to 1000000."},
      {"MaxSQLPool=dword:0xFFFFFFFF\n",
       "Parameter MaxSQLPool, value -1. Valid range is 2400 to 2000000."},
      {"GroupCommitWait=dword:100001\n",
       "Parameter GroupCommitWait, value 100001. Valid range is 0 to 100000."},
  };
  for (const Case& c : cases) {
    TempRegistry registry;
    // The lines after the bad value hold a valid CommBuffSize and a named pipe, so the checks
    // below can show that nothing after the stop was read.
    registry.Database(kDb, std::string(c.line) + "CommBuffSize=dword:70000\nNamedPipe=sz:P\n");
    ServerParameters b;
    EXPECT_EQ(Read(&b), c.text) << c.line;
    // The check is for 0, not the 64000 default, so the block is left unfilled past the value that
    // stopped the reading.
    EXPECT_EQ(b[PRM_COMM_BUFF_SIZE], 0) << c.line;
    EXPECT_NE(b.text(PRM_NAMED_PIPE), "P") << c.line;
  }
}

// Most values sit on a bound of their range (Databanks 20, Tables 1000000, SQLPool 400, Users
// 5000, MaxSQLPool 2400, GroupCommitWait 0), so both ends must be accepted.
TEST(ServerParameters, ValuesAreReadWithinTheirRanges) {
  TempRegistry registry;
  registry.Database(kDb,
                    "Databanks=dword:20\nTables=dword:1000000\nActTrans=dword:500\n"
                    "SQLPool=dword:400\nRequestThreads=dword:3\nBackgroundThreads=dword:100\n"
                    "Users=dword:5000\nPages2K=dword:11\nPages16K=dword:12\nPages64K=dword:0\n"
                    "MaxSQLPool=dword:2400\nMemLock=dword:1\nCommBuffSize=dword:64000000\n"
                    "TCPPort=sz:-\nNamedPipe=sz:PIPE\nStartupType=sz:Disabled\n"
                    "RequestPriority=sz:Highest\n$Debug=sz:dx\nGroupCommitWait=dword:0\n");
  ServerParameters b;
  ASSERT_EQ(Read(&b), "");
  EXPECT_EQ(b.group_commit_wait_us, 0);
  EXPECT_EQ(b[PRM_DATABANKS], 20);
  EXPECT_EQ(b[PRM_TABLES], 1000000);
  EXPECT_EQ(b[PRM_ACTTRANS], 500);
  EXPECT_EQ(b[PRM_SQLPOOL], 400 * 256);
  EXPECT_EQ(b[PRM_REQUEST_THREADS], 3);
  EXPECT_EQ(b[PRM_REQUEST_THREADS_COPY], 3);
  EXPECT_EQ(b[PRM_BACKGROUND_THREADS], 100);
  EXPECT_EQ(b[PRM_USERS], 5000);
  EXPECT_EQ(b[PRM_PAGES_2K], 11);
  EXPECT_EQ(b[PRM_PAGES_16K], 12);
  EXPECT_EQ(b[PRM_PAGES_64K], 0);
  EXPECT_EQ(b[PRM_MAX_SQLPOOL], 2400);
  EXPECT_EQ(b[PRM_MEMLOCK], 1);
  EXPECT_EQ(b[PRM_COMM_BUFF_SIZE], 64000000);
  EXPECT_EQ(b.text(PRM_TCP_PORT), "-");
  EXPECT_EQ(b.text(PRM_NAMED_PIPE), "PIPE");
  EXPECT_EQ(b.text(PRM_STARTUP_TYPE), "Disabled");
  EXPECT_EQ(b.text(PRM_REQUEST_PRIORITY), "Highest");
  EXPECT_EQ(b.text(PRM_DEBUG), "dx");
}

// A value of another type counts as missing; a text is cut at 300 bytes.
TEST(ServerParameters, OtherTypesAreMissingAndTextsAreCut) {
  TempRegistry registry;
  // Databanks `12x` is not read as 12: 12 would be out of range and stop the reading, yet it
  // succeeds and the default 100 is kept.
  registry.Database(kDb, "Users=sz:5\nTCPPort=dword:5\nDatabanks=dword:12x\nOper=sz:" +
                             std::string(400, 'o') + "\nDumpPath=sz:\n");
  ServerParameters b;
  ASSERT_EQ(Read(&b), "");
  EXPECT_EQ(b[PRM_USERS], 100);
  EXPECT_EQ(b.text(PRM_TCP_PORT), "1360");
  EXPECT_EQ(b[PRM_DATABANKS], 100);
  EXPECT_EQ(b.text(PRM_OPER), std::string(300, 'o'));
  EXPECT_EQ(b.text(PRM_DUMP_PATH), "");  // an empty value is a value
}

// Only the exact spelling "Index Only" gives 0; other cases of the same words, other texts and an
// empty text all give 1.
TEST(ServerParameters, DbCheckIsZeroOnlyForIndexOnlyAsWritten) {
  for (auto [text, flag] : {std::pair{"Index Only", 0},
                            {"index only", 1},
                            {"INDEX ONLY", 1},
                            {"Complete", 1},
                            {"", 1}}) {
    TempRegistry registry;
    registry.Database(kDb, std::string("DBCheck=sz:") + text + "\n");
    ServerParameters b;
    ASSERT_EQ(Read(&b), "");
    EXPECT_EQ(b[PRM_DBCHECK], flag) << text;
  }
}

// The start type is matched without regard to case ("autostart" gives 1) but must match whole
// ("Autostartx" gives 0); an explicit AutoRestart of 0 overrides Autostart.
TEST(ServerParameters, AutoRestartFollowsTheStartTypeWhenNotGiven) {
  struct Case {
    const char* lines;
    int32_t restart;
  } cases[] = {
      {"StartupType=sz:autostart\n", 1}, {"StartupType=sz:Autostart\nAutoRestart=dword:2\n", 1},
      {"StartupType=sz:Manual\n", 0},    {"StartupType=sz:Autostart\nAutoRestart=dword:0\n", 0},
      {"AutoRestart=dword:1\n", 1},      {"StartupType=sz:Autostartx\n", 0},
  };
  for (const Case& c : cases) {
    TempRegistry registry;
    registry.Database(kDb, c.lines);
    ServerParameters b;
    // Reset before each case so that every case's reading must set the switch.
    SetAutoRestartSwitch(-1);
    ASSERT_EQ(Read(&b), "") << c.lines;
    EXPECT_EQ(AutoRestartSwitch(), c.restart) << c.lines;
  }
  TempRegistry registry;
  // 3 is just past the accepted range of 0 to 2, so it stops the reading.
  registry.Database(kDb, "AutoRestart=dword:3\n");
  ServerParameters b;
  EXPECT_EQ(Read(&b), "Parameter AutoRestart, value 3. Valid range is 0 to 2.");
}

TEST(ServerParameters, TheRequestRoadIsAValueOfTheSection) {
  for (auto [line, completion] : {std::pair{"", true},
                                  {"RequestRoad=sz:commthreads\n", false},
                                  {"RequestRoad=sz:CommThreads\n", false},
                                  {"RequestRoad=sz:Completion\n", true},
                                  {"RequestRoad=dword:1\n", true}}) {
    TempRegistry registry;
    registry.Database(kDb, line);
    ServerParameters b;
    // Preset to the opposite of the expected road, so a reading that did not set it would fail; a
    // dword RequestRoad counts as missing and gives the completion road.
    SetNtFamily(!completion);
    ASSERT_EQ(Read(&b), "");
    EXPECT_EQ(IsNtFamily(), completion) << line;
  }
}

// The model's figures for each line of arguments, from the Python model.
std::vector<std::vector<int64_t>> Model(const std::vector<std::vector<int64_t>>& cases) {
  // Used only for its scratch directory, which holds the input file for the model.
  TempRegistry scratch;
  const std::string input = (scratch.dir() / "cases").string();
  {
    std::ofstream out(input);
    // One line per case: its figures separated by spaces, so the model answers each line with one
    // line of figures.
    for (const auto& c : cases) {
      for (int64_t a : c) out << a << ' ';
      out << '\n';
    }
  }
  // HARBOUND_TEST_DATA is a string literal joined at compile time with the text around it.
  const std::string command = "python3 " HARBOUND_TEST_DATA "/parameter_model.py < " + input;
  // If popen fails the pointer is null, the loop below never runs and the empty result fails the
  // size check of the caller.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::vector<int64_t>> out;
  char line[256];
  while (pipe && fgets(line, sizeof line, pipe.get())) {
    std::istringstream in(line);
    out.emplace_back();
    for (int64_t v; in >> v;) out.back().push_back(v);
  }
  return out;
}

// The defaults that follow from the machine's memory, over a range of
// machines and of the counts they depend on, equal the model's.
TEST(ServerParameters, MemoryDefaultsEqualTheModel) {
  struct Case {
    int64_t physical, virtual_kb;
    const char* lines;
  } cases[] = {
      {65536, 2000000, ""},
      {65536, 40000, ""},
      {30000, 30000, ""},
      {16000, 16000, ""},
      {8000, 8000, ""},
      {4000000, 8000000, ""},
      {262144, 300000, "SQLPool=dword:20000\nRequestThreads=dword:12\n"},
      {524288, 524288, "Users=dword:300\nBackgroundThreads=dword:7\n"},
      {131072, 131072, "Users=dword:1000\n"},
      {1000000, 1000000, "Users=dword:5000\nRequestThreads=dword:100\n"},
      {100000, 2000, ""},
  };
  std::vector<ServerParameters> blocks(std::size(cases));
  std::vector<std::vector<int64_t>> inputs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TempRegistry registry;
    registry.Database(kDb, c.lines);
    const MemoryFigures m = {c.physical, c.virtual_kb};
    ASSERT_EQ(Read(&blocks[i], m), "");
    const ServerParameters& b = blocks[i];
    // The first line of each case gives the model the machine and the counts as the reading
    // settled them, SQLPool back in units of 256.
    inputs.push_back({c.physical, c.virtual_kb, b[PRM_SQLPOOL] / 256, b[PRM_REQUEST_THREADS],
                      b[PRM_BACKGROUND_THREADS], b[PRM_USERS]});
    // The second line carries fixed counts and no users; its answer's first figure is compared
    // with DefaultUsers below.
    inputs.push_back({c.physical, c.virtual_kb, 1000, 8, 3});
  }
  const std::vector<std::vector<int64_t>> expected = Model(inputs);
  // An empty answer, such as when python3 cannot be run, stops here instead of indexing past the
  // end.
  ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not answer";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ServerParameters& b = blocks[i];
    // The answer to the case's first line; its figures 1 to 4 are the page counts and MaxSQLPool.
    const std::vector<int64_t>& e = expected[2 * i];
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(DefaultUsers({c.physical, c.virtual_kb}), expected[2 * i + 1][0]) << c.physical;
    EXPECT_EQ(b[PRM_PAGES_2K], e[1]) << c.physical << " " << c.lines;
    EXPECT_EQ(b[PRM_PAGES_16K], e[2]) << c.physical << " " << c.lines;
    EXPECT_EQ(b[PRM_PAGES_64K], e[3]) << c.physical << " " << c.lines;
    EXPECT_EQ(b[PRM_MAX_SQLPOOL], e[4]) << c.physical << " " << c.lines;
  }
  // Fixed points of DefaultUsers that do not depend on the model.
  EXPECT_EQ(DefaultUsers({65536, 2000000}), 96);
  EXPECT_EQ(DefaultUsers({16000, 16000}), 2);
  int32_t pages[3];
  DefaultPages({8000, 8000}, 1000, 2, 3, 2, pages);  // no k leaves room
  EXPECT_EQ(pages[0], 1000);
  EXPECT_EQ(pages[1], 400);
  EXPECT_EQ(pages[2], 56);
}

// GetMemoryKB caps both figures at 1000000 and reports virtual memory no smaller than physical.
TEST(ServerParameters, TheMachinesFiguresAreCapped) {
  const MemoryFigures m = GetMemoryKB();
  EXPECT_GT(m.physical_kb, 0);
  EXPECT_LE(m.physical_kb, 1000000);
  EXPECT_GE(m.virtual_kb, m.physical_kb);
  EXPECT_LE(m.virtual_kb, 1000000);
}

TEST(ServerCounts, ChannelsAndThreadsFollowUsersAndTheRoad) {
  struct Case {
    int32_t users, request, background;
    bool completion;
    // The expected channels follow users + 4 for 30 users and up (100 gives 104) but 3 users give
    // 12.
    int32_t channels, comm, threads;
  } cases[] = {
      {3, 3, 2, true, 12, 1, 12},
      {3, 3, 2, false, 12, 1, 12},
      {100, 8, 3, true, 104, 1, 18},
      {100, 8, 3, false, 104, 4, 21},
      {5000, 100, 100, false, 5004, 162, 368},
      {30, 1, 1, false, 34, 2, 10},
  };
  for (const Case& c : cases) {
    const ThreadCounts t = ComputeThreadCounts(c.users, c.request, c.background, c.completion);
    EXPECT_EQ(t.channels, c.channels) << c.users;
    EXPECT_EQ(t.comm_threads, c.comm) << c.users;
    EXPECT_EQ(t.threads, c.threads) << c.users;
  }
}

}  // namespace
