// CREATE DATABANK over the started database: the file in the home, its
// rows and the creator's TABLE privilege, the refusals (a name in use, no
// privilege, a file name outside the home or past its field, a file there
// already, page counts out of range) with nothing left behind, and the
// file removed when the work does not commit; a failure naming one of the
// database's own databanks read as a client reads its condition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ddl/databanks.h"
#include "ddl/definition_executor.h"
#include "interp/diagnostics.h"
#include "kernel/databank_control.h"
#include "kernel/diagnostics_area.h"
#include "kernel/system_block.h"
#include "server/testing/started_definition_fixture.h"

namespace {

// Each databank the tests make, under the file it has at a test's end.
struct MadeDatabank {
  const char* name;
  const char* file;
};
constexpr MadeDatabank kMadeDatabanks[] = {
    {"D_PLAIN", "d_plain.dbf"},
    {"D_LOGGED", "Logged.DBF"},
    {"D_LOST", "d_lost.dbf"},
    {"D_ALTER", "d_alter.dbf"},
    {"D_NULL_UQ", "d_null_uq.dbf"},
    {"D_NULL_FK", "d_null_fk.dbf"},
    {"D_NULL_TRG", "d_null_trg.dbf"},
    {"D_NULL_PK", "d_null_pk.dbf"},
    {"D_NULL_EMPTY", "d_null_empty.dbf"},
    {"D_MOVE", "d_again.dbf"},
    {"D_GROW", "d_grow.dbf"},
    {"D_IDLE", "d_idle.dbf"},
};

class StartedDatabanksTest : public StartedDefinitionsTest {
 protected:
  // The program's other suites share the started database, whose databank
  // kernel has places for 16 databanks and whose home keeps the files:
  // each databank a test made is dropped with its tables, its file gone.
  void TearDown() override {
    for (const MadeDatabank& made : kMadeDatabanks) {
      int32_t id = 0, option = 0;
      if (Databank(made.name, &id, &option) != 0) continue;
      SqlRunResult r = Define(std::string("DROP DATABANK ") + made.name + " CASCADE");
      EXPECT_EQ(r.status, 0) << made.name;
      EXPECT_EQ(Databank(made.name, &id, &option), 1) << made.name;
      EXPECT_FALSE(FileThere(made.file)) << made.name;
    }
    StartedDefinitionsTest::TearDown();
  }
  std::string Home() const { return TheStartedDatabase().home; }
  bool FileThere(const std::string& file) const {
    return std::filesystem::exists(std::filesystem::path(Home()) / file);
  }
  // The databank's id and option ("LOG" 1, "TRANS" 2, "NULL" 3) by name, or
  // the administrator's default databank; the status.
  int32_t Databank(const std::string& name, int32_t* id, int32_t* option) {
    EXPECT_EQ(Begin(admin_), 0);
    int32_t pb[2] = {0, admin_};
    DDGetDatabankOpt(base_, pb, name.data(), static_cast<int32_t>(name.size()), id, option);
    EXPECT_EQ(End(admin_, 1), 0);
    return pb[0];
  }
  void ExpectRefused(const std::string& sql, int32_t code, const std::string& text) {
    SqlRunResult r = Define(sql);
    ASSERT_EQ(r.codes.size(), 1u) << sql;
    EXPECT_EQ(r.codes[0], code) << sql;
    EXPECT_EQ(r.texts[0], text) << sql;
  }
};

TEST_F(StartedDatabanksTest, TheCreatedDatabaseHasAUserDatabankForTables) {
  int32_t id = 0, option = 0;
  ASSERT_EQ(Databank("", &id, &option), 0) << "the administrator's default databank";
  int32_t named = 0;
  ASSERT_EQ(Databank("USERDB", &named, &option), 0);
  EXPECT_EQ(id, named);
  EXPECT_EQ(option, 2);
  EXPECT_TRUE(FileThere("userdb.dbf"));
}

TEST_F(StartedDatabanksTest, DatabankWithoutFileGetsItsNameInLowerCase) {
  ASSERT_EQ(Define("CREATE DATABANK D_PLAIN").status, 0);
  EXPECT_TRUE(FileThere("d_plain.dbf"));
  int32_t id = 0, option = 0;
  ASSERT_EQ(Databank("D_PLAIN", &id, &option), 0);
  EXPECT_EQ(option, 2) << "TRANS unless said";
  ASSERT_EQ(Define("CREATE DATABANK D_LOGGED IN 'Logged.DBF' (LOG)").status, 0);
  EXPECT_TRUE(FileThere("Logged.DBF")) << "a file name as it stands, case included";
  ASSERT_EQ(Databank("D_LOGGED", &id, &option), 0);
  EXPECT_EQ(option, 1);
  ExpectRefused("CREATE DATABANK D_PLAIN IN 'other.dbf'", -12500, "J\tD_PLAIN");
  EXPECT_FALSE(FileThere("other.dbf"));
}

TEST_F(StartedDatabanksTest, UserWithoutDatabankPrivilegeIs12502) {
  SqlRunResult r = Define("CREATE DATABANK BY_PLAIN", user_);
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_EQ(r.codes[0], -12502);
  EXPECT_EQ(r.texts[0], std::string("I\t") + kStartedUser + kSep + "M\tDATABANK");
  EXPECT_FALSE(FileThere("by_plain.dbf"));
}

TEST_F(StartedDatabanksTest, FileNamesOutsideTheHomeOrTooLongAreRefused) {
  const std::string sep = std::string(1, kSep);
  for (const std::string& file :
       {std::string("../escaped.dbf"), std::string("sub/x.dbf"), std::string("/tmp/abs.dbf"),
        std::string(".."), std::string(257, 'f')}) {
    ExpectRefused("CREATE DATABANK D_BAD IN '" + file + "'", ERR_DATABANK_SYNTAX_ERROR_FILENAME,
                  "J\tD_BAD" + sep + "K\t" + file);
  }
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(Home()).parent_path() / "escaped.dbf"));
  int32_t id = 0, option = 0;
  EXPECT_EQ(Databank("D_BAD", &id, &option), 1);
}

TEST_F(StartedDatabanksTest, FileThatCannotBeMadeGivesTheKernelsStatus) {
  SqlRunResult r = Define("CREATE DATABANK D_TAKEN IN 'sysdb9.dbf'");
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_LT(r.codes[0], -16000);
  EXPECT_GT(r.codes[0], -17000);
  EXPECT_EQ(r.texts[0], std::string("J\tD_TAKEN") + kSep + "K\tsysdb9.dbf");
  int32_t id = 0, option = 0;
  EXPECT_EQ(Databank("D_TAKEN", &id, &option), 1) << "no row of the failed databank";
}

TEST_F(StartedDatabanksTest, PageCountsOutOfRangeAreRefused) {
  for (const char* pages : {"0", "4294967296", "99999999999"}) {
    SqlRunResult r = Define(std::string("CREATE DATABANK D_SIZE OF ") + pages + " PAGES");
    ASSERT_FALSE(r.codes.empty()) << pages;
    EXPECT_EQ(r.codes[0], ERR_INVALID_PARAMETER_VALUE) << pages;
    EXPECT_FALSE(FileThere("d_size.dbf"));
  }
  EXPECT_EQ(PageCount("-5"), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(PageCount("2147483647"), 2147483647);
  EXPECT_EQ(PageCount("2147483648"), ERR_INVALID_PARAMETER_VALUE);
}

int32_t g_losses = 0;
void AlwaysLost(int32_t* base, int32_t* pb) {
  ++g_losses;
  pb[0] = 1;
  DDEndWork(base, pb);
  pb[0] = ERR_TRANSACTION_CONFLICT;
}

TEST_F(StartedDatabanksTest, FileIsRemovedWhenTheWorkDoesNotCommit) {
  DefinitionCommit old = DdlSetDefinitionCommit(AlwaysLost);
  SqlRunResult r = Define("CREATE DATABANK D_LOST");
  DdlSetDefinitionCommit(old);
  EXPECT_EQ(g_losses, kDefinitionRunLimit) << "each run made the file anew";
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_EQ(r.codes[0], ERR_TRANSACTION_CONFLICT);
  EXPECT_FALSE(FileThere("d_lost.dbf"));
  ASSERT_EQ(Define("CREATE DATABANK D_LOST").status, 0);
  EXPECT_TRUE(FileThere("d_lost.dbf"));
}

}  // namespace

namespace {

class StartedAlterDatabankTest : public StartedDatabanksTest {};

TEST_F(StartedAlterDatabankTest, TheOptionItHasChangesNothingAndLogAndTransTradePlaces) {
  ASSERT_EQ(Define("CREATE DATABANK D_ALTER (LOG)").status, 0);
  SqlRunResult same = Define("ALTER DATABANK D_ALTER (LOG)");
  EXPECT_EQ(same.status, 0);
  EXPECT_TRUE(same.codes.empty());
  int32_t id = 0, option = 0;
  ASSERT_EQ(Databank("D_ALTER", &id, &option), 0);
  EXPECT_EQ(option, 1);
  ExpectRefused("ALTER DATABANK NO_SUCH_BANK (LOG)", -12523, "J\tNO_SUCH_BANK");
  // A table in it holds the databank open in the kernel.
  ASSERT_EQ(Define("CREATE TABLE OPT_T (K INT, PRIMARY KEY (K)) IN D_ALTER").status, 0);
  auto change = [&](const std::string& sql) {
    ASSERT_EQ(Begin(admin_), 0);
    ASSERT_EQ(SqlRun(base_, admin_, sql).status, 0) << sql;
    ASSERT_EQ(End(admin_, 0), 0);
  };
  change("INSERT INTO OPT_T VALUES (1)");
  // The databank's block as commits read it: its transaction mode.
  auto mode = [&] {
    int32_t look[OPD_WORDS] = {5, id};
    DSOpenDcb(base_, look);
    return look[OPD_KIND] == 0 && look[OPD_DCB] != 0 ? Wd(base_, look[OPD_DCB], DCB_TRANS_MODE)
                                                     : -1;
  };
  EXPECT_EQ(mode(), 3);
  SqlRunResult other = Define("ALTER DATABANK D_ALTER (TRANS)");
  EXPECT_EQ(other.status, 0);
  EXPECT_TRUE(other.codes.empty()) << other.codes[0];
  ASSERT_EQ(Databank("D_ALTER", &id, &option), 0);
  EXPECT_EQ(option, 2);
  EXPECT_EQ(mode(), 2);
  change("INSERT INTO OPT_T VALUES (2)");
  // Every commit lost: nothing changes, the block's mode given back.
  {
    const DefinitionCommit old = DdlSetDefinitionCommit(AlwaysLost);
    SqlRunResult lost = Define("ALTER DATABANK D_ALTER (LOG)");
    DdlSetDefinitionCommit(old);
    ASSERT_FALSE(lost.codes.empty());
  }
  ASSERT_EQ(Databank("D_ALTER", &id, &option), 0);
  EXPECT_EQ(option, 2);
  EXPECT_EQ(mode(), 2);
  // To NULL: a work that does not commit changes nothing; one that does
  // reopens the databank, whose table then opens without a log.
  {
    const DefinitionCommit old = DdlSetDefinitionCommit(AlwaysLost);
    SqlRunResult lost = Define("ALTER DATABANK D_ALTER (NULL)");
    DdlSetDefinitionCommit(old);
    ASSERT_FALSE(lost.codes.empty());
  }
  ASSERT_EQ(Databank("D_ALTER", &id, &option), 0);
  EXPECT_EQ(option, 2);
  change("INSERT INTO OPT_T VALUES (3)");
  EXPECT_EQ(mode(), 2);
  SqlRunResult null = Define("ALTER DATABANK D_ALTER (NULL)");
  EXPECT_TRUE(null.codes.empty()) << null.codes[0];
  ASSERT_EQ(Databank("D_ALTER", &id, &option), 0);
  EXPECT_EQ(option, 3);
  change("INSERT INTO OPT_T VALUES (4)");
  EXPECT_EQ(mode(), 1);
  // Another ident's databank is not found for it.
  SqlRunResult by_user = Define("ALTER DATABANK D_ALTER (LOG)", user_);
  ASSERT_EQ(by_user.codes.size(), 1u);
  EXPECT_EQ(by_user.codes[0], -12523);
  // Back to LOG; after a restart the block takes the row's mode.
  ASSERT_EQ(Define("ALTER DATABANK D_ALTER (LOG)").status, 0);
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  ASSERT_EQ(Databank("D_ALTER", &id, &option), 0);
  EXPECT_EQ(option, 1);
  change("INSERT INTO OPT_T VALUES (5)");
  EXPECT_EQ(mode(), 3);
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM OPT_T").rows.size(), 5u);
  EXPECT_EQ(End(admin_, 1), 0);
}

TEST_F(StartedAlterDatabankTest, NullIsRefusedWhileATableHasAUniqueOrForeignKeyOrTrigger) {
  // Each databank's tables, and what a change to NULL then answers.
  struct Case {
    const char* bank;
    std::vector<std::string> tables;
    int32_t code;
  };
  const Case cases[] = {
      {"D_NULL_UQ",
       {"CREATE TABLE NUQ (K INT, U INT, PRIMARY KEY (K), UNIQUE (U)) IN D_NULL_UQ"},
       -12549},
      {"D_NULL_FK",
       {"CREATE TABLE NFP (K INT, PRIMARY KEY (K)) IN D_NULL_FK",
        "CREATE TABLE NFC (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) REFERENCES NFP) "
        "IN D_NULL_FK"},
       -12549},
      {"D_NULL_TRG",
       {"CREATE TABLE NTP (K INT, PRIMARY KEY (K)) IN D_NULL_TRG",
        "CREATE TABLE NTC (K INT, P INT, PRIMARY KEY (K), FOREIGN KEY (P) REFERENCES NTP "
        "ON DELETE CASCADE) IN D_NULL_TRG"},
       -12549},
      // A primary key alone needs no log.
      {"D_NULL_PK", {"CREATE TABLE NPK (K INT, PRIMARY KEY (K)) IN D_NULL_PK"}, 0},
      {"D_NULL_EMPTY", {}, 0},
  };
  for (const Case& c : cases) {
    const std::string bank = c.bank;
    ASSERT_EQ(Define("CREATE DATABANK " + bank + " (TRANS)").status, 0) << bank;
    for (const std::string& t : c.tables) ASSERT_EQ(Define(t).status, 0) << t;
    SqlRunResult r = Define("ALTER DATABANK " + bank + " (NULL)");
    int32_t id = 0, option = 0;
    if (c.code == 0) {
      EXPECT_TRUE(r.codes.empty()) << bank << ": " << r.codes[0];
      ASSERT_EQ(Databank(bank, &id, &option), 0);
      EXPECT_EQ(option, 3) << bank;
      continue;
    }
    ASSERT_EQ(r.codes.size(), 1u) << bank;
    EXPECT_EQ(r.codes[0], c.code) << bank;
    EXPECT_EQ(r.texts[0], "J\t" + bank) << bank;
    ASSERT_EQ(Databank(bank, &id, &option), 0);
    EXPECT_EQ(option, 2) << bank << ": nothing changed";
  }
}

TEST_F(StartedAlterDatabankTest, ANewFileTakesTheDatabanksRowsAcrossARestart) {
  ASSERT_EQ(Define("CREATE DATABANK D_MOVE").status, 0);
  ASSERT_TRUE(FileThere("d_move.dbf"));
  SqlRunResult idle = Define("ALTER DATABANK D_MOVE IN 'd_moved.dbf'");
  EXPECT_EQ(idle.status, 0);
  EXPECT_TRUE(idle.codes.empty()) << idle.codes[0];
  EXPECT_FALSE(FileThere("d_move.dbf"));
  EXPECT_TRUE(FileThere("d_moved.dbf"));
  ASSERT_EQ(Define("CREATE TABLE MV_T (K INT, PRIMARY KEY (K)) IN D_MOVE").status, 0);
  ASSERT_EQ(Begin(admin_), 0);
  ASSERT_EQ(SqlRun(base_, admin_, "INSERT INTO MV_T VALUES (1)").status, 0);
  ASSERT_EQ(End(admin_, 0), 0);
  // Its table used since the start, idle now: the server lets the databank
  // go for the move and opens it again on the new file for the next use.
  SqlRunResult used = Define("ALTER DATABANK D_MOVE IN 'd_used.dbf'");
  EXPECT_TRUE(used.codes.empty()) << used.codes[0];
  EXPECT_FALSE(FileThere("d_moved.dbf"));
  EXPECT_TRUE(FileThere("d_used.dbf"));
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM MV_T").rows.size(), 1u);
  EXPECT_EQ(End(admin_, 1), 0);
  SqlRunResult back = Define("ALTER DATABANK D_MOVE IN 'd_moved.dbf'");
  EXPECT_TRUE(back.codes.empty()) << back.codes[0];
  EXPECT_TRUE(FileThere("d_moved.dbf"));
  EXPECT_FALSE(FileThere("d_used.dbf"));
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM MV_T").rows.size(), 1u);
  EXPECT_EQ(End(admin_, 1), 0);
  // Not opened since the start: its rows move with the file; a work that
  // does not commit moves nothing.
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  {
    const DefinitionCommit old = DdlSetDefinitionCommit(AlwaysLost);
    SqlRunResult lost = Define("ALTER DATABANK D_MOVE IN 'd_lost_move.dbf'");
    DdlSetDefinitionCommit(old);
    ASSERT_FALSE(lost.codes.empty());
  }
  EXPECT_TRUE(FileThere("d_moved.dbf"));
  EXPECT_FALSE(FileThere("d_lost_move.dbf"));
  SqlRunResult moved = Define("ALTER DATABANK D_MOVE IN 'd_again.dbf'");
  EXPECT_EQ(moved.status, 0);
  EXPECT_TRUE(moved.codes.empty()) << moved.codes[0];
  EXPECT_FALSE(FileThere("d_moved.dbf"));
  EXPECT_TRUE(FileThere("d_again.dbf"));
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM MV_T").rows.size(), 1u);
  ASSERT_EQ(SqlRun(base_, admin_, "INSERT INTO MV_T VALUES (2)").status, 0);
  ASSERT_EQ(End(admin_, 0), 0);
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM MV_T").rows.size(), 2u);
  EXPECT_EQ(End(admin_, 1), 0);
  EXPECT_FALSE(FileThere("d_moved.dbf"));
  // A file there already, or the databank's own: refused or nothing to do.
  SqlRunResult taken = Define("ALTER DATABANK D_MOVE IN 'sysdb9.dbf'");
  ASSERT_FALSE(taken.codes.empty());
  EXPECT_EQ(taken.codes[0], ERR_DATABANK_SYNTAX_ERROR_FILENAME);
  EXPECT_TRUE(FileThere("d_again.dbf"));
}

TEST_F(StartedAlterDatabankTest, AddedPagesGrowTheFileAndItsTablesKeepWorking) {
  ASSERT_EQ(Define("CREATE DATABANK D_GROW IN 'd_grow.dbf' OF 40 PAGES").status, 0)
      << "the creation's own size";
  ASSERT_EQ(Define("CREATE TABLE GROWN (K INT, V CHAR(20), PRIMARY KEY (K)) IN D_GROW").status, 0);
  ASSERT_EQ(Begin(admin_), 0);
  ASSERT_EQ(SqlRun(base_, admin_, "INSERT INTO GROWN VALUES (1, 'before')").status, 0);
  ASSERT_EQ(End(admin_, 0), 0);
  const auto path = std::filesystem::path(Home()) / "d_grow.dbf";
  const auto before = std::filesystem::file_size(path);
  SqlRunResult grown = Define("ALTER DATABANK D_GROW ADD 300 PAGES");
  ASSERT_TRUE(grown.codes.empty()) << grown.codes[0] << " " << grown.texts[0];
  ASSERT_EQ(grown.status, 0);
  const auto after = std::filesystem::file_size(path);
  EXPECT_GT(after, before);
  EXPECT_EQ((after - before) % 300, 0u) << "whole pages: " << after - before;
  // The databank stays open for its tables, which keep their rows.
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "INSERT INTO GROWN VALUES (2, 'after')").status, 0);
  SqlRunResult rows = SqlRun(base_, admin_, "SELECT K, V FROM GROWN ORDER BY K");
  ASSERT_EQ(rows.rows.size(), 2u) << rows.compile_status << " " << rows.status << " "
                                  << (rows.codes.empty() ? 0 : rows.codes[0]);
  EXPECT_EQ(SqlRunText(rows.rows[0][1]), "before");
  EXPECT_EQ(SqlRunText(rows.rows[1][1]), "after");
  EXPECT_EQ(End(admin_, 0), 0);
  // Refusals: no such databank, another ident's, a page count out of range.
  ExpectRefused("ALTER DATABANK NO_SUCH_BANK ADD 10 PAGES", -12523, "J\tNO_SUCH_BANK");
  SqlRunResult by_user = Define("ALTER DATABANK D_GROW ADD 10 PAGES", user_);
  ASSERT_EQ(by_user.codes.size(), 1u);
  EXPECT_EQ(by_user.codes[0], -12523);
  for (const char* pages : {"0", "2147483648", "99999999999"}) {
    SqlRunResult r = Define(std::string("ALTER DATABANK D_GROW ADD ") + pages + " PAGES");
    ASSERT_FALSE(r.codes.empty()) << pages;
    EXPECT_LT(r.codes[0], 0) << pages;
  }
  EXPECT_EQ(std::filesystem::file_size(path), after) << "a refusal adds nothing";
  // A databank no table holds open is opened for the change and given back.
  ASSERT_EQ(Define("CREATE DATABANK D_IDLE OF 20 PAGES").status, 0);
  const auto idle = std::filesystem::path(Home()) / "d_idle.dbf";
  const auto idle_before = std::filesystem::file_size(idle);
  ASSERT_EQ(Define("ALTER DATABANK D_IDLE ADD 100 PAGES").status, 0);
  EXPECT_GT(std::filesystem::file_size(idle), idle_before);
  ASSERT_EQ(Define("CREATE TABLE IDLE_T (K INT, PRIMARY KEY (K)) IN D_IDLE").status, 0);
  // After a restart both open from their grown files, rows and room there.
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  base_ = TheStartedDatabase().base;
  admin_ = TheStartedDatabase().admin_usr;
  user_ = TheStartedDatabase().user_usr;
  ASSERT_EQ(Begin(admin_), 0);
  for (int k = 3; k < 200; ++k)
    ASSERT_EQ(SqlRun(base_, admin_,
                     "INSERT INTO GROWN VALUES (" + std::to_string(k) + ", 'row " +
                         std::to_string(k) + "')")
                  .status,
              0);
  EXPECT_EQ(SqlRun(base_, admin_, "INSERT INTO IDLE_T VALUES (1)").status, 0);
  EXPECT_EQ(End(admin_, 0), 0);
  ASSERT_EQ(Begin(admin_), 0);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM GROWN").rows.size(), 199u);
  EXPECT_EQ(SqlRun(base_, admin_, "SELECT K FROM IDLE_T").rows.size(), 1u);
  EXPECT_EQ(End(admin_, 1), 0);
}

// A kernel failure naming one of the database's own databanks: the text
// the diagnostics request gives a client names the databank and its file,
// which the catalog keeps NUL padded, and ends with the file's name.
TEST_F(StartedDatabanksTest, AFailureNamingADatabankGivesItsNamesWithoutPadding) {
  const std::string sep(1, '\xff');
  const struct {
    int32_t lid;
    std::string text;
  } cases[] = {{1, "SYSDB" + sep + "sysdb9.dbf"},
               {2, "TRANSDB" + sep + "transdb.dbf"},
               {3, "LOGDB" + sep + "logdb.dbf"},
               {4, "WORKDB" + sep + "workdb.dbf"}};
  for (const auto& c : cases) {
    DSClearDiag(base_, admin_);
    Wd(base_, admin_, USR_TOTAL_ERROR_COUNT) = 0;
    DSDatabankFailure(base_, admin_, -16183, c.lid, -1);
    int32_t block[3] = {1, admin_, 0};
    int32_t position = 0, length = 0;
    char text[interp::kDiagTextMax];
    interp::DSGetDiagRecord(base_, block, &position, &length, text);
    EXPECT_EQ(block[2], -16183) << c.lid;
    EXPECT_EQ(std::string(text, static_cast<size_t>(std::max(length, 0))), c.text) << c.lid;
  }
  DSClearDiag(base_, admin_);
  std::memset(&Wd(base_, admin_, USR_RVEC_RCODE), 0, RVEC_WORDS * sizeof(int32_t));
}

}  // namespace
