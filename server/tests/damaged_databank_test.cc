// harbound over a database whose system, TRANS, LOG, work or user databank
// file is damaged: each start ends in time with exit 1 (or runs with the
// database UNAVAILABLE, or refuses the user databank's use), logs the
// kernel's code and text naming the databank, and leaves the damaged file
// byte for byte as it was; the sound database still starts and stops, after
// a kill as well.
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "server/tests/harbound_fixture.h"
#include "server/tests/loopback_port.h"
#include "test_paths.h"

namespace {

using namespace harbound_test;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A damage to a databank file's bytes, in place.
struct Damage {
  const char* what;
  const char* file;
  int32_t unit;    // -1: the file is cut to `at` bytes
  int32_t at;      // byte offset inside the unit
  int32_t length;  // bytes made random (negative: zeroed); 0: the word at `at` becomes `value`
  int32_t value;
  std::vector<std::string> texts;  // each must be on the output
};

std::string Damaged(std::string bytes, const Damage& d, std::mt19937* random) {
  if (d.unit < 0) return bytes.substr(0, static_cast<size_t>(d.at));
  const size_t at = static_cast<size_t>(d.unit) * 2048 + static_cast<size_t>(d.at);
  if (d.length == 0) {
    std::memcpy(bytes.data() + at, &d.value, 4);
    return bytes;
  }
  if (d.length < 0) {
    std::memset(bytes.data() + at, 0, static_cast<size_t>(-d.length));
    return bytes;
  }
  for (int32_t i = 0; i < d.length; ++i) bytes[at + i] = static_cast<char>((*random)() & 0xff);
  return bytes;
}

class DamagedDatabank : public HarboundProgram {
 protected:
  // The home as `from` holds it, and no output yet.
  void RestoreHome(const fs::path& from) {
    fs::remove_all(Home());
    fs::copy(from, Home(), fs::copy_options::recursive);
    fs::remove(OutputFile());
  }
  // A start that runs (its `round`-th STARTED line) and a stop with exit 0.
  void StartAndStop(size_t round) {
    const pid_t pid = Harbound({kDb});
    ASSERT_TRUE(WaitStarted(round)) << Output();
    kill(pid, SIGINT);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }
};

// Every damage of a table of cases, each on a fresh copy of one database.
TEST_F(DamagedDatabank, AStartOverADamagedFileEndsWithItsErrorAndWritesNothing) {
  Create();
  const fs::path pristine = registry_.dir() / "pristine";
  fs::copy(Home(), pristine, fs::copy_options::recursive);
  const std::string kIoError = "I/O error, pageid = ";
  const Damage cases[] = {
      // Random bytes over the first 2048 bytes (the first bitmap page).
      {"transdb bitmap random", "transdb.dbf", 0, 0, 2048, 0,
       {"-16189", "Databank TRANSDB, corrupt bitmap page, pageid = 0"}},
      {"sysdb bitmap random", "sysdb9.dbf", 0, 0, 2048, 0,
       {"-16189", "Databank SYSDB, corrupt bitmap page, pageid = 0"}},
      {"logdb bitmap random", "logdb.dbf", 0, 0, 2048, 0,
       {"-16189", "Databank LOGDB, corrupt bitmap page, pageid = 0"}},
      {"workdb bitmap random", "workdb.dbf", 0, 0, 2048, 0,
       {"-16189", "Databank WORKDB, corrupt bitmap page, pageid = 0"}},
      {"transdb bitmap free count", "transdb.dbf", 0, 4, 0, 16000,
       {"Databank TRANSDB, corrupt bitmap page, pageid = 0"}},
      {"transdb bitmap last unit", "transdb.dbf", 0, 12, 0, 0,
       {"Databank TRANSDB, corrupt bitmap page, pageid = 0"}},
      // A last unit that is in range but before units in use: an allocation
      // would grow the file over them.
      {"sysdb bitmap last unit before units in use", "sysdb9.dbf", 0, 12, 0, 5,
       {"Databank SYSDB, corrupt bitmap page, pageid = 0"}},
      {"transdb bitmap last unit before units in use", "transdb.dbf", 0, 12, 0, 5,
       {"Databank TRANSDB, corrupt bitmap page, pageid = 0"}},
      // The header page (unit 1), whole or one word of it.
      {"transdb header random", "transdb.dbf", 1, 0, 2048, 0,
       {"-16152", "Databank TRANSDB", "is not a ZAVOR databank"}},
      {"sysdb header random", "sysdb9.dbf", 1, 0, 2048, 0,
       {"-16152", "Databank SYSDB", "is not a ZAVOR databank"}},
      {"logdb header random", "logdb.dbf", 1, 0, 2048, 0,
       {"-16152", "Databank LOGDB", "is not a ZAVOR databank"}},
      {"transdb kind", "transdb.dbf", 1, 4, 0, 7, {"is not a ZAVOR databank"}},
      {"transdb format", "transdb.dbf", 1, 28, 0, 8,
       {"-16155", "is of an incompatible version"}},
      {"transdb system identity", "transdb.dbf", 1, 32, 0, 1,
       {"-16156", "belongs to another system databank"}},
      {"transdb did", "transdb.dbf", 1, 36, 0, 77, {"belongs to another system databank"}},
      {"sysdb root entries random", "sysdb9.dbf", 1, 56, 1992, 0,
       {"-16204", "Databank SYSDB, corrupt root page, pageid = 1"}},
      {"transdb root entries random", "transdb.dbf", 1, 56, 1992, 0,
       {"-16204", "Databank TRANSDB, corrupt root page, pageid = 1"}},
      // A page size no pool has: the first root entry's data page size.
      {"sysdb unknown page size", "sysdb9.dbf", 1, 4 * 509, 0, 4096,
       {"Databank SYSDB, corrupt root page, pageid = 1"}},
      {"sysdb next root is the header", "sysdb9.dbf", 1, 12, 0, 1,
       {"Databank SYSDB, corrupt root page, pageid = 1"}},
      // A page of the catalog's own tables: the root page after the header.
      {"sysdb catalog root page random", "sysdb9.dbf", 2, 0, 2048, 0,
       {"-16204", "Databank SYSDB, corrupt root page, pageid = 2"}},
      {"sysdb next root past the end", "sysdb9.dbf", 1, 12, 0, 99999,
       {"Databank SYSDB", kIoError + "99999"}},
      {"transdb directory past the end", "transdb.dbf", 1, 16, 0, 99999,
       {"Databank TRANSDB", kIoError + "99999"}},
      {"logdb directory a bitmap unit", "logdb.dbf", 1, 16, 0, 16256,
       {"Databank LOGDB, corrupt root page, pageid = 1"}},
      // Files cut short: empty, inside the header, just before it.
      {"transdb empty", "transdb.dbf", -1, 0, 0, 0, {"Databank TRANSDB", kIoError + "1"}},
      {"transdb cut in the header", "transdb.dbf", -1, 3000, 0, 0,
       {"Databank TRANSDB", kIoError + "1"}},
      {"sysdb cut before the header", "sysdb9.dbf", -1, 2048, 0, 0,
       {"Databank SYSDB", kIoError + "1"}},
  };
  std::mt19937 random(39);
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    RestoreHome(pristine);
    const fs::path file = Home() / d.file;
    const std::string damaged = Damaged(ReadFile(file), d, &random);
    WriteFile(file, damaged);
    EXPECT_EQ(ExitStatus(Harbound({kDb})), 1);
    const std::string out = Output();
    for (const std::string& text : d.texts) EXPECT_NE(out.find(text), std::string::npos) << out;
    EXPECT_EQ(out.find("STARTED"), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
    EXPECT_TRUE(LockFree());
  }
  // The sound copy starts, serves its stop, and starts once more.
  RestoreHome(pristine);
  for (size_t round = 1; round <= 2; ++round) StartAndStop(round);
  EXPECT_EQ(Output().find("<Error>"), std::string::npos) << Output();

  // After a kill the files are marked open: the start checks them and
  // starts, while random bytes over a bitmap page still end it unwritten.
  const pid_t killed = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(3)) << Output();
  kill(killed, SIGKILL);
  EXPECT_EQ(ExitStatus(killed), 1000 + SIGKILL);
  const fs::path crashed = registry_.dir() / "crashed";
  fs::copy(Home(), crashed, fs::copy_options::recursive);
  for (const char* name : {"transdb.dbf", "sysdb9.dbf"}) {
    SCOPED_TRACE(name);
    RestoreHome(crashed);
    const fs::path file = Home() / name;
    const std::string damaged =
        Damaged(ReadFile(file), {"", "", 0, 0, 2048, 0, {}}, &random);
    WriteFile(file, damaged);
    EXPECT_EQ(ExitStatus(Harbound({kDb})), 1);
    EXPECT_NE(Output().find("corrupt bitmap page, pageid = 0"), std::string::npos) << Output();
    EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
  }
  RestoreHome(crashed);
  StartAndStop(1);
}

// A header SEQNO that no catalog row of its databank carries. The system
// databank's file is opened before its catalog can be read, taking the
// SEQNO it holds: the begin finds that SEQNO in the catalog before anything
// of the file is written, and a SEQNO it does not find ends the start with
// the databank kernel's -47 naming the databank, the file untouched. The
// TRANS, LOG and work databanks are opened from their catalog rows and
// refuse another SEQNO at once: the database runs UNAVAILABLE, their files
// untouched as well. A sound start takes the system databank's close mark
// (0 on disk while it runs), and a clean stop gives it back; after a kill
// a damaged SEQNO is refused as well, nothing written.
TEST_F(DamagedDatabank, ADamagedSeqnoIsNamedAndTheFileNotWritten) {
  Create();
  const fs::path pristine = registry_.dir() / "pristine";
  fs::copy(Home(), pristine, fs::copy_options::recursive);
  struct Case {
    const char* file;
    const char* databank;
    bool refused;  // the start ends (else it runs UNAVAILABLE)
    int32_t asked;  // the SEQNO the report names: the file's, or its row's
  } cases[] = {{"sysdb9.dbf", "SYSDB", true, 77},
               {"workdb.dbf", "WORKDB", false, 1},
               {"transdb.dbf", "TRANSDB", false, 1},
               {"logdb.dbf", "LOGDB", false, 1}};
  std::mt19937 random(39);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RestoreHome(pristine);
    const fs::path file = Home() / c.file;
    const std::string damaged = Damaged(ReadFile(file), {"", "", 1, 48, 0, 77, {}}, &random);
    WriteFile(file, damaged);
    const pid_t pid = Harbound({kDb});
    if (c.refused) {
      EXPECT_EQ(ExitStatus(pid), 1);
      EXPECT_EQ(Output().find("STARTED"), std::string::npos) << Output();
    } else {
      ASSERT_TRUE(WaitStarted()) << Output();
      EXPECT_NE(Output().find("UNAVAILABLE"), std::string::npos) << Output();
      kill(pid, SIGINT);
      EXPECT_EQ(ExitStatus(pid), 0) << Output();
    }
    const std::string out = Output();
    EXPECT_NE(out.find("ZAVOR/DB kernel error -16187"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Databank ") + c.databank +
                       " sequence number invalid, SEQNO = " + std::to_string(c.asked)),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("ZAVOR error code"), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
    EXPECT_TRUE(LockFree());
  }
  // The sound copy: marked open while it runs, closed by its stop, and
  // marked open still after a kill, so that the next start checks it.
  RestoreHome(pristine);
  const fs::path sysdb = Home() / "sysdb9.dbf";
  auto close_mark = [&] {
    int32_t mark = -9;
    const std::string bytes = ReadFile(sysdb);
    if (bytes.size() >= 2048 + 44) std::memcpy(&mark, bytes.data() + 2048 + 40, 4);
    return mark;
  };
  EXPECT_EQ(close_mark(), 1);
  pid_t pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(1)) << Output();
  EXPECT_EQ(close_mark(), 0);
  kill(pid, SIGINT);
  EXPECT_EQ(ExitStatus(pid), 0) << Output();
  EXPECT_EQ(close_mark(), 1);
  pid = Harbound({kDb});
  ASSERT_TRUE(WaitStarted(2)) << Output();
  kill(pid, SIGKILL);
  EXPECT_EQ(ExitStatus(pid), 1000 + SIGKILL);
  EXPECT_EQ(close_mark(), 0);
  // The killed copy with the SEQNO damaged: its open checks the file (the
  // pages that check rebuilds stay in the pool), and the refusal writes
  // nothing of it either.
  const fs::path crashed = registry_.dir() / "crashed";
  fs::copy(Home(), crashed, fs::copy_options::recursive);
  const std::string damaged = Damaged(ReadFile(sysdb), {"", "", 1, 48, 0, 77, {}}, &random);
  WriteFile(sysdb, damaged);
  fs::remove(OutputFile());
  EXPECT_EQ(ExitStatus(Harbound({kDb})), 1);
  EXPECT_NE(Output().find("Databank SYSDB sequence number invalid, SEQNO = 77"), std::string::npos)
      << Output();
  EXPECT_TRUE(ReadFile(sysdb) == damaged) << "the damaged file was written";
  RestoreHome(crashed);
  StartAndStop(1);
  EXPECT_EQ(close_mark(), 1);
}

// Whether every line of the output is text: no NUL, no control byte but a
// tab.
bool Readable(const std::string& out) {
  for (char c : out)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') return false;
  return true;
}

// Damages of the first 16K of each databank file the start opens, of a
// database stopped and of one killed: the file cut at every 512-byte
// boundary (every 2048 with a short run), each of the first eight units
// (after the kill the first two) made random, the header zeroed. No start
// crashes or hangs, every text is readable, a refused start names the
// databank, and a damage of the bitmap page or header, or a cut, is never
// written over.
// HB_DAMAGE_FUZZ_ALL=1 runs the 512-byte cuts and twice the random units.
TEST_F(DamagedDatabank, DamagedFirstPagesNeverCrashHangOrGetWritten) {
  Create();
  const fs::path pristine = registry_.dir() / "pristine";
  fs::copy(Home(), pristine, fs::copy_options::recursive);
  const char* all_text = std::getenv("HB_DAMAGE_FUZZ_ALL");
  const bool all = all_text != nullptr && std::string(all_text) == "1";
  struct File {
    const char* name;
    const char* databank;
  } files[] = {{"sysdb9.dbf", "SYSDB"},
               {"transdb.dbf", "TRANSDB"},
               {"logdb.dbf", "LOGDB"},
               {"workdb.dbf", "WORKDB"}};
  std::mt19937 random(140403);
  std::vector<Damage> damages;
  for (int32_t at = 0; at <= 16384; at += all ? 512 : 2048)
    damages.push_back({"cut", "", -1, at, 0, 0, {}});
  for (int round = 0; round < (all ? 2 : 1); ++round)
    for (int32_t unit = 0; unit < 8; ++unit)
      damages.push_back({"random unit", "", unit, 0, 2048, 0, {}});
  damages.push_back({"zeroed header", "", 1, 0, -2048, 0, {}});
  // The same files after a kill (marked open, checked by the start): the
  // cuts and the header and first bitmap page made random.
  const pid_t killed = Harbound({kDb});
  ASSERT_TRUE(WaitStarted()) << Output();
  kill(killed, SIGKILL);
  EXPECT_EQ(ExitStatus(killed), 1000 + SIGKILL);
  const fs::path crashed = registry_.dir() / "crashed";
  fs::copy(Home(), crashed, fs::copy_options::recursive);
  size_t started = 0, refused = 0;
  for (const fs::path& from : {pristine, crashed})
  for (const File& f : files) {
    for (Damage d : damages) {
      if (from == crashed && d.unit >= 2) continue;
      SCOPED_TRACE(from.filename().string() + " " + f.name + " " + d.what + " " +
                   std::to_string(d.unit) + " " + std::to_string(d.at));
      RestoreHome(from);
      const fs::path file = Home() / f.name;
      const std::string sound = ReadFile(file);
      if (d.unit < 0 && static_cast<size_t>(d.at) >= sound.size()) continue;
      const std::string damaged = Damaged(sound, d, &random);
      WriteFile(file, damaged);
      const pid_t pid = Harbound({kDb});
      // Ends by itself (refused) or runs: a run is stopped.
      int wait_status = 0;
      bool ended = false;
      const bool settled = WaitFor([&] {
        ended = waitpid(pid, &wait_status, WNOHANG) == pid;
        return ended || Output().find(StartedLine()) != std::string::npos;
      });
      EXPECT_TRUE(settled) << "the start hangs:\n" << Output();
      const bool ran = !ended && settled;
      int status = 0;
      if (ended) {
        std::erase(children_, pid);
        status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1000 + WTERMSIG(wait_status);
      } else {
        kill(pid, ran ? SIGTERM : SIGKILL);
        status = ExitStatus(pid);
      }
      const std::string out = Output();
      EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << out;
      EXPECT_TRUE(Readable(out)) << out;
      EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
      ran ? ++started : ++refused;
      // The header, the first bitmap page and a cut are refused by the open,
      // naming the databank; later pages by their first use (the test
      // below names one of the LOG databank).
      if (!ran && d.unit < 2) {
        EXPECT_NE(out.find(std::string("Databank ") + f.databank), std::string::npos) << out;
        EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
      }
      EXPECT_TRUE(LockFree());
    }
  }
  std::printf("damaged starts: %zu refused, %zu ran\n", refused, started);
}

// Random bytes over unit 2 of the LOG databank, the first page of its
// restore directory: the open walks the directory before it writes the
// file, and a link of that page that no page may have (negative, the
// header, a bitmap unit) ends the start with a corrupt root page naming the
// databank and the page, the file untouched.
TEST_F(DamagedDatabank, ADamagedLogDirectoryPageIsNamed) {
  Create();
  const fs::path file = Home() / "logdb.dbf";
  std::mt19937 random(39);
  const std::string damaged = Damaged(ReadFile(file), {"", "", 2, 0, 2048, 0, {}}, &random);
  WriteFile(file, damaged);
  EXPECT_EQ(ExitStatus(Harbound({kDb})), 1);
  const std::string out = Output();
  EXPECT_NE(out.find("ZAVOR/DB kernel error -16204"), std::string::npos) << out;
  EXPECT_NE(out.find("Databank LOGDB, corrupt root page, pageid = 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("ZAVOR error code"), std::string::npos) << out;
  EXPECT_EQ(out.find("STARTED"), std::string::npos) << out;
  EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
}

// A user databank is opened when first used, not at the start: a damaged
// header of it, or a SEQNO its catalog row does not carry, leaves the
// server running, its first use is refused with the kernel's code and
// text, the file stays unwritten, and the catalog goes on serving.
TEST_F(DamagedDatabank, ADamagedUserDatabankRefusesItsUseAndTheServerRuns) {
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  Create("TCPPort=sz:" + std::to_string(port) + "\n");
  const fs::path pristine = registry_.dir() / "pristine";
  fs::copy(Home(), pristine, fs::copy_options::recursive);
  const Damage damages[] = {
      {"header random", "userdb.dbf", 1, 0, 2048, 0,
       {"ERROR -16152", "Tried to open a non-ZAVOR databank"}},
      {"seqno", "userdb.dbf", 1, 48, 0, 77, {"ERROR -16187"}},
  };
  const std::vector<std::string> logged[] = {
      {"Databank USERDB", "is not a ZAVOR databank"},
      {"ZAVOR/DB kernel error -16187", "Databank USERDB sequence number invalid, SEQNO = 1"}};
  std::mt19937 random(39);
  for (size_t k = 0; k < std::size(damages); ++k) {
    const Damage& d = damages[k];
    SCOPED_TRACE(d.what);
    RestoreHome(pristine);
    const fs::path file = Home() / d.file;
    const std::string damaged = Damaged(ReadFile(file), d, &random);
    WriteFile(file, damaged);
    const pid_t pid = Harbound({kDb});
    ASSERT_TRUE(WaitStarted()) << Output();
    const fs::path said = registry_.dir() / "hbsql.out";
    auto run = [&](const std::string& sql) {
      const std::string command = "timeout " + std::to_string(60 * WaitScale()) + " " +
                                  HBSQL_PROGRAM + " --port " + std::to_string(port) +
                                  " --password-file " + (registry_.dir() / "password").string() +
                                  " -c '" + sql + "' DEMO >" + said.string() + " 2>&1";
      return std::system(command.c_str());
    };
    for (int round = 0; round < 2; ++round) {
      EXPECT_NE(run("CREATE TABLE DAMAGED_T (A INTEGER PRIMARY KEY) IN USERDB"), 0);
      for (const std::string& text : d.texts)
        EXPECT_NE(ReadFile(said).find(text), std::string::npos) << ReadFile(said);
    }
    // The catalog in the system databank still answers.
    EXPECT_EQ(run("\\dt"), 0) << ReadFile(said);
    EXPECT_NE(ReadFile(said).find("(0 rows)"), std::string::npos) << ReadFile(said);
    const std::string out = Output();
    for (const std::string& text : logged[k])
      EXPECT_NE(out.find(text), std::string::npos) << out;
    kill(pid, SIGINT);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
    EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
  }
}

}  // namespace
