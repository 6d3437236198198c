// The server's dump files: the directory's name, a second dump in the same
// minute refused, each selection writing only its files, a report longer
// than the copy buffer written whole, and a real server's abort writing
// every file, owner only, with the halt message naming the directory; the
// offline reader over a real server's dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diag/server_dump_files.h"
#include "diag/server_reports.h"
#include "server/testing/started_database.h"
#include "server/tests/harbound_fixture.h"

namespace {

namespace fs = std::filesystem;
using harbound_test::ReadFile;

std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

int Mode(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class DumpFilesTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    dir_ = fs::temp_directory_path() / ("diag_dump_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(DumpDirectoryTest, NamedForTheMinuteUnderTheDumpPath) {
  EXPECT_EQ(DumpDirectoryName("2026120908371234"), "dec09_0837");
  EXPECT_EQ(DumpDirectoryName("2027010100000000"), "jan01_0000");
  EXPECT_EQ(DumpRoot("\\var\\dumps\\", "/home/db"), "/var/dumps/");
  EXPECT_EQ(DumpRoot("/var/dumps", "/home/db"), "/var/dumps");
  EXPECT_EQ(DumpRoot(".", "/home/db"), "/home/db/");
  EXPECT_EQ(DumpRoot("", "/home/db/"), "/home/db/");
  EXPECT_EQ(DumpRoot("dumps\\x", "/home/db"), "/home/db/dumps/x");
}

TEST_F(DumpFilesTest, EachSelectionWritesOnlyItsFilesAndADirectoryIsNeverReused) {
  StatusPair st;
  const std::string pool = (dir_ / "a").string() + "/";
  WriteServerDump(&st, nullptr, base_, pool, 0x08);
  ASSERT_EQ(st.rc, 0);
  EXPECT_EQ(Files(pool), std::set<std::string>{"sqlpool.mdmp"});
  EXPECT_EQ(Mode(pool), 0700);
  EXPECT_EQ(Mode(pool + "sqlpool.mdmp"), 0600);
  // The same directory again: refused, the first dump's file stays.
  WriteServerDump(&st, nullptr, base_, pool, 0x04);
  EXPECT_EQ(st.rc, -21121);
  EXPECT_EQ(Files(pool), std::set<std::string>{"sqlpool.mdmp"});
  const std::string comm = (dir_ / "b").string() + "/";
  WriteServerDump(&st, nullptr, base_, comm, 0x04);
  ASSERT_EQ(st.rc, 0);
  EXPECT_EQ(Files(comm), std::set<std::string>{"comm.txt"});
  EXPECT_EQ(Mode(comm + "comm.txt"), 0600);
  // 0x04 alone: the buffer report only (this process has no local
  // communication storage), in text mode.
  EXPECT_EQ(ReadFile(comm + "comm.txt"), "DUMP OF CCS ILLEGAL FROM CLIENT\r\n");
  const std::string server = (dir_ / "c").string() + "/";
  WriteServerDump(&st, nullptr, base_, server, 0x40);
  ASSERT_EQ(st.rc, 0);
  EXPECT_EQ(Files(server), std::set<std::string>{"server.txt"});
  const std::string text = ReadFile(server + "server.txt");
  EXPECT_NE(text.find("RQ area not initiated\r\n"), std::string::npos) << text.substr(0, 400);
  // Text mode: every line end is CR LF.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << at;
  // Nothing can be made under a file.
  WriteServerDump(&st, nullptr, base_, pool + "sqlpool.mdmp/x/", 0x08);
  EXPECT_EQ(st.rc, -21121);
}

TEST_F(DumpFilesTest, AReportPastTheCopyBufferIsWrittenWholeLineByLine) {
  // 2000 numbered lines of 30 bytes: about seven buffers of 8192 bytes.
  const ReportLine line = [](int32_t step, int32_t* next) {
    *next = step + 1 < 2000 ? step + 1 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "line %6d of the long report\n", step);
    return std::string(text);
  };
  StatusPair st;
  const std::string path = (dir_ / "long.txt").string();
  ASSERT_TRUE(WriteTextReport(
      &st, path, {[&](char* b, int32_t* l, int32_t* s) { LineReport(line, b, l, s); }}));
  std::string expected;
  for (int32_t k = 0; k < 2000; ++k) {
    int32_t next = 0;
    std::string l = line(k, &next);
    l.insert(l.size() - 1, "\r");
    expected += l;
  }
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(Mode(path), 0600);
  // A buffer under 160 bytes gets nothing and ends the report.
  char small[100];
  int32_t length = sizeof small, step = 5;
  LineReport(line, small, &length, &step);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(step, 0);
}

class ServerDumpProgramTest : public harbound_test::HarboundProgram {};

// A fault of a running server: the halt names the dump directory under the
// database's home, which holds the four files, each the owner's only; the
// bufferpool image begins with its 152-byte header.
TEST_F(ServerDumpProgramTest, AFaultWritesEveryFileOwnerOnly) {
  Create();
  const pid_t pid = Harbound({harbound_test::kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(pid, SIGSEGV);
  EXPECT_EQ(ExitStatus(pid), 128 + SIGSEGV) << Output();
  const std::string out = Output();
  const std::string said = "Dump files from the failed database are placed under";
  const size_t at = out.find(said);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(harbound_test::SeverityOf(out, said), "<Alert>") << out;
  const size_t from = out.find_first_not_of(" \n", at + said.size());
  const std::string dir = out.substr(from, out.find_first_of(" \n", from) - from);
  EXPECT_EQ(dir.rfind(Home().string() + "/", 0), 0u) << dir;
  EXPECT_TRUE(std::regex_search(dir, std::regex("/[a-z]{3}[0-9]{2}_[0-9]{4}/$"))) << dir;
  EXPECT_EQ(Files(dir),
            (std::set<std::string>{"bpool.mdmp", "comm.txt", "server.txt", "sqlpool.mdmp"}));
  EXPECT_EQ(Mode(dir), 0700);
  for (const char* f : {"bpool.mdmp", "comm.txt", "server.txt", "sqlpool.mdmp"})
    EXPECT_EQ(Mode(dir + f), 0600) << f;
  const std::string server = ReadFile(dir + "server.txt");
  EXPECT_NE(server.find("\r\n\r\nDUMP OF SERVER CONTEXT\r\nDatabase:   DEMO\r\ndblen:      4\r\n"),
            std::string::npos)
      << server.substr(0, 300);
  EXPECT_NE(server.find("DUMP OF SERVER CHANNEL INFO"), std::string::npos);
  EXPECT_NE(server.find("Buf0 is not allocated"), std::string::npos);
  // The communication file: its context, its channels, then the local
  // storage's buffers from buffer 0 on.
  const std::string comm = ReadFile(dir + "comm.txt");
  const size_t pctx = comm.find("DUMP OF PCTX"), channels = comm.find("DUMP OF CHANNELS"),
               buffers = comm.find("\r\nDUMP OF COMM BUFFERS:\r\nBuf: 0 V");
  EXPECT_NE(pctx, std::string::npos) << comm.substr(0, 400);
  EXPECT_NE(buffers, std::string::npos) << comm;
  EXPECT_LT(pctx, channels);
  EXPECT_LT(channels, buffers);
  int status = 0;
  std::string said_check;
  harbound_test::RunPythonCheck("../../../diag/tests/data/check_bpool_dump.py", dir + "bpool.mdmp",
                                &status, &said_check);
  EXPECT_EQ(status, 0) << said_check;
  // The killed server's shared memory goes with the next taker of the
  // database's lock: taken here, so that no later server of the name finds
  // it (their names are the machine's, not the test's).
  DatabaseLock lock;
  std::string error;
  EXPECT_EQ(lock.Take(harbound_test::kDb, 0, &error), DatabaseLock::kTaken) << error;
}

}  // namespace

namespace {

// A dump request through the shared control area (hbctl, as an operator
// asks): its selection alone is written; a second one in the same minute
// is refused with -21121.
TEST_F(ServerDumpProgramTest, ADumpRequestWritesItsSelection) {
  Create();
  const pid_t pid = Harbound({harbound_test::kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  auto hbctl = [&](const std::string& kind) {
    const fs::path out = registry_.dir() / "hbctl.out";
    const std::string command = std::string(HBCTL_PROGRAM) + " " + harbound_test::kDb + " dump " +
                                kind + " >" + out.string() + " 2>&1";
    EXPECT_NE(std::system(command.c_str()), -1);
    return ReadFile(out);
  };
  const std::string first = hbctl("8");
  ASSERT_EQ(first.rfind("Dump status: 0, OS status: -1\n", 0), 0u) << first << Output();
  std::string dir = first.substr(first.find('\n') + 1);
  dir = dir.substr(0, dir.find('\n'));
  EXPECT_EQ(Files(dir), std::set<std::string>{"sqlpool.mdmp"});
  EXPECT_EQ(Mode(dir + "sqlpool.mdmp"), 0600);
  const std::string second = hbctl("4");
  if (second.find(dir) != std::string::npos) {
    EXPECT_EQ(second.rfind("Dump status: -21121", 0), 0u) << second;
    EXPECT_EQ(Files(dir), std::set<std::string>{"sqlpool.mdmp"});
  } else {  // the minute turned between the two
    EXPECT_EQ(second.rfind("Dump status: 0", 0), 0u) << second;
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
}

}  // namespace

namespace {

// Runs hbdump with `args`; its standard output, and its exit status in
// `*status`, its standard error in `*errors`.
std::string Hbdump(const fs::path& work, const std::string& args, int* status,
                   std::string* errors) {
  const fs::path out = work / "hbdump.out", err = work / "hbdump.err";
  const std::string command =
      std::string(HBDUMP_PROGRAM) + " " + args + " >" + out.string() + " 2>" + err.string();
  const int rc = std::system(command.c_str());
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  *errors = ReadFile(err);
  return ReadFile(out);
}

// The dump files of a running server read back by the offline reader: the
// kernel's reports over the bufferpool image as the live console prints
// them, the listings over the word storage image, and damaged files
// refused with their check results.
TEST_F(ServerDumpProgramTest, TheOfflineReaderPrintsTheReportsOfARealServersDump) {
  Create();
  const pid_t pid = Harbound({harbound_test::kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  const fs::path out = registry_.dir() / "hbctl.out";
  const std::string command =
      std::string(HBCTL_PROGRAM) + " " + harbound_test::kDb + " dump 9 >" + out.string() + " 2>&1";
  ASSERT_NE(std::system(command.c_str()), -1);
  const std::string said = ReadFile(out);
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  ASSERT_EQ(said.rfind("Dump status: 0, OS status: -1\n", 0), 0u) << said << Output();
  std::string dir = said.substr(said.find('\n') + 1);
  dir = dir.substr(0, dir.find('\n'));
  ASSERT_EQ(Files(dir), (std::set<std::string>{"bpool.mdmp", "sqlpool.mdmp"}));
  const fs::path work = registry_.dir();
  int status = 0;
  std::string errors;

  // Without a command: both headers, then ZAVDUMP over the area.
  const std::string all = Hbdump(work, dir, &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  const size_t storage_id = all.find(
      "\nFile ID:         SQLPOOLDUMP\nEndian:          Little\n"
      "File version:    006\n");
  const size_t pool_id = all.find(
      "\nFile ID:         BUFFERPOOLDUMP\nEndian:          Little\n"
      "File version:    006\n");
  const size_t title = all.find("\n***  Dump of ZAVOR/DB bufferpool ");
  ASSERT_NE(storage_id, std::string::npos) << all.substr(0, 600) << errors;
  ASSERT_NE(pool_id, std::string::npos) << all.substr(0, 600);
  ASSERT_NE(title, std::string::npos) << all.substr(0, 1200);
  EXPECT_LT(storage_id, pool_id);
  EXPECT_LT(pool_id, title);
  // The area is the server's: its database, status, databanks and pages.
  EXPECT_NE(all.find("\nDatabase name: " + Home().string()), std::string::npos)
      << all.substr(title, 600);
  EXPECT_NE(all.find("\nSystem status is up\n"), std::string::npos);
  EXPECT_NE(all.find("\nTRANSDB          *"), std::string::npos);
  EXPECT_NE(all.find("\nBufferpool with pagesize 2K\n"), std::string::npos);
  EXPECT_NE(all.find("\nBufferpool with pagesize 16K\n"), std::string::npos);
  EXPECT_EQ(all.find("Index out of range"), std::string::npos);

  // ZAVSERV over the same image; the word storage's SYS block and words.
  const std::string servers = Hbdump(work, dir + " ZAVSERV", &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_NE(servers.find("\n***  ZAVOR/DB runtime statistics "), std::string::npos) << servers;
  EXPECT_NE(servers.find("\nNo. of databanks currently open          : "), std::string::npos);
  const std::string sys = Hbdump(work, dir + " SHOW SYS", &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(sys.rfind("ID:                     913\nMODE:", 0), 0u) << sys.substr(0, 300);
  EXPECT_NE(sys.find("\nSHP_SQL_LIST:"), std::string::npos) << sys;
  const std::string words = Hbdump(work, dir + "/sqlpool.mdmp DUMP 1 8", &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  const std::vector<std::string> rows = [&] {
    std::vector<std::string> lines;
    std::istringstream in(words);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  ASSERT_EQ(rows.size(), 5u) << words;
  EXPECT_EQ(rows[1], "      =====");
  EXPECT_EQ(rows[2].rfind("          1 ", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind("          5 ", 0), 0u) << rows[3];
  // The storage image alone has no kernel area; a live-only command says so.
  const std::string no_area = Hbdump(work, dir + "/sqlpool.mdmp ZAVDUMP", &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(no_area.find("***  Dump of"), std::string::npos) << no_area;
  // BDUMP over a bufferpool image (the directory, or the file alone) is
  // refused in so many words, without a line end; over the storage image
  // alone it wants a database, as without any file.
  for (const std::string& files : {dir, dir + "/bpool.mdmp"}) {
    EXPECT_EQ(Hbdump(work, files + " BDUMP 1 8", &status, &errors), "This is not implemented");
    EXPECT_EQ(status, 0) << errors;
  }
  EXPECT_EQ(Hbdump(work, dir + "/sqlpool.mdmp BDUMP 1 8 16", &status, &errors),
            "This command needs a connection to a database\n");
  EXPECT_EQ(status, 0) << errors;

  // Damaged copies: another byte order is refused (-3) with nothing
  // printed, though its header is still shown; a file cut short ends -20;
  // a file of another kind is no dump.
  const fs::path big = work / "big.mdmp";
  fs::copy_file(dir + "/bpool.mdmp", big);
  {
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put('B');
  }
  const std::string refused = Hbdump(work, big.string() + " ZAVDUMP", &status, &errors);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(refused, "");
  EXPECT_NE(errors.find("ZAVDUMP: status -3"), std::string::npos) << errors;
  EXPECT_NE(Hbdump(work, big.string() + " REPORT FILEHEADER", &status, &errors)
                .find("\nEndian:          Big\n"),
            std::string::npos);
  const fs::path cut = work / "cut.mdmp";
  fs::copy_file(dir + "/sqlpool.mdmp", cut);
  fs::resize_file(cut, fs::file_size(cut) / 2);
  Hbdump(work, cut.string() + " SHOW SYS", &status, &errors);
  EXPECT_EQ(status, 2);
  EXPECT_NE(errors.find("not loaded, status -1 (-20"), std::string::npos) << errors;
  Hbdump(work, out.string(), &status, &errors);
  EXPECT_EQ(status, 2);
  EXPECT_NE(errors.find("is no dump file"), std::string::npos) << errors;
}

}  // namespace
