// Shadows named where a databank's name is looked for, and shadows taken
// offline and online again and again: a shadow's name is no databank's,
// and its rows follow each round.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_clients.h"

namespace {

class ShadowNamesTest : public StartedClientsTest {
 protected:
  static bool There(const std::string& file) {
    return std::filesystem::exists(std::filesystem::path(TheStartedDatabase().home) / file);
  }
  // The first code of `sql`, the transaction rolled back.
  static int32_t Refused(client::Session& s, const std::string& sql) {
    const int32_t rc = Run(s, sql);
    EXPECT_EQ(s.Rollback(), 0);
    return rc;
  }
  static void MakeBank(client::Session& s, const std::string& bank, const std::string& table) {
    ASSERT_EQ(Run(s, "CREATE DATABANK " + bank + " IN '" + table + ".dbf' (LOG)"), 0);
    ASSERT_EQ(Run(s, "CREATE TABLE SYSADM." + table + " (K INT, PRIMARY KEY (K)) IN " + bank), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM." + table + " VALUES (1)"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
};

// Where a statement names a databank, a shadow's name is none: the
// refusal of an unknown databank, nothing made or changed.
TEST_F(ShadowNamesTest, AShadowsNameIsNoDatabanksName) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  MakeBank(s, "XS_DB", "XS_T");
  ASSERT_EQ(Run(s, "CREATE SHADOW XS_S FOR XS_DB IN 'xs_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string rows =
      "SELECT DATABANK_NAME, SECOND_FLAG, OFFLINE_FLAG, DATABANK_TYPE FROM SYSTEM.DATABANKS "
      "WHERE DATABANK_NAME LIKE 'XS_%' ORDER BY DATABANK_NAME";
  const ClientTextRows before = QueryRows(s, rows);
  EXPECT_EQ(before.size(), 2u);
  struct Case {
    const char* sql;
    int32_t code;
  } const cases[] = {
      {"CREATE SHADOW XS_DB FOR XS_DB IN 'xs_x.dbf'", -12557},
      {"CREATE DATABANK XS_S IN 'xs_y.dbf' (LOG)", -12500},
      {"CREATE SHADOW XS_S2 FOR XS_S IN 'xs_z.dbf'", -12523},
      {"CREATE TABLE SYSADM.XS_IN_S (K INT) IN XS_S", -12523},
      {"ALTER DATABANK XS_S ADD 10 PAGES", -12523},
      {"DROP DATABANK XS_S", -12517},
      {"SET DATABANK XS_S OFFLINE", -12523},
  };
  for (const Case& c : cases) EXPECT_EQ(Refused(s, c.sql), c.code) << c.sql;
  EXPECT_EQ(QueryRows(s, rows), before);
  EXPECT_TRUE(There("xs_s.dbf"));
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.XS_T"), (ClientTextRows{{"1"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK XS_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("xs_s.dbf"));
}

// Offline and online three times over, rows written each time it is away:
// each time only the shadow's letter moves, it comes back with every row,
// and TO MASTER then DROP leave the databank whole; names of 128
// characters serve as shorter ones do.
TEST_F(ShadowNamesTest, OfflineAndOnlineAgainAndAgainWithLongNames) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  const std::string bank = "XL_" + std::string(125, 'D'), shadow = "XL_" + std::string(125, 'S');
  MakeBank(s, bank, "XL_T");
  ASSERT_EQ(Run(s, "CREATE SHADOW " + shadow + " FOR " + bank + " IN 'xl_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string letters =
      "SELECT DATABANK_NAME, SECOND_FLAG, OFFLINE_FLAG FROM SYSTEM.DATABANKS WHERE "
      "DATABANK_NAME LIKE 'XL_%' ORDER BY DATABANK_NAME";
  ClientTextRows expected{{"1"}};
  for (int round = 2; round <= 4; ++round) {
    ASSERT_EQ(Run(s, "SET SHADOW " + shadow + " OFFLINE"), 0) << round;
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(QueryRows(s, letters), (ClientTextRows{{bank, "N", "N"}, {shadow, "Y", "N"}}))
        << round;
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.XL_T VALUES (" + std::to_string(round) + ")"), 0);
    ASSERT_EQ(s.Commit(), 0);
    expected.push_back({std::to_string(round)});
    ASSERT_TRUE(AwaitApplied());
    ASSERT_EQ(Run(s, "SET SHADOW " + shadow + " ONLINE PRESERVE LOG"), 0) << round;
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(QueryRows(s, letters), (ClientTextRows{{bank, "N", "N"}, {shadow, "N", "N"}}))
        << round;
    EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.XL_T ORDER BY K"), expected) << round;
  }
  ASSERT_TRUE(AwaitApplied());
  ASSERT_EQ(Run(s, "ALTER SHADOW " + shadow + " TO MASTER"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.XL_T ORDER BY K"), expected);
  ASSERT_EQ(Run(s, "DROP SHADOW " + shadow), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("xl_s.dbf"));
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.XL_T VALUES (5)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  expected.push_back({"5"});
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.XL_T ORDER BY K"), expected);
  EXPECT_EQ(Refused(s, "SET SHADOW " + shadow + " OFFLINE"), -12563) << "dropped";
  ASSERT_EQ(Run(s, "DROP DATABANK " + bank + " CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

// Shadows of two databanks taken offline in one list and brought online
// in one list: each databank's rows are whole and both shadows follow.
TEST_F(ShadowNamesTest, ShadowsOfTwoDatabanksGoOfflineAndOnlineTogether) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  MakeBank(s, "XD_A", "XD_TA");
  MakeBank(s, "XD_B", "XD_TB");
  ASSERT_EQ(Run(s, "CREATE SHADOW XD_SA FOR XD_A IN 'xd_sa.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW XD_SB FOR XD_B IN 'xd_sb.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "SET SHADOW XD_SA, XD_SB OFFLINE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  for (const char* t : {"XD_TA", "XD_TB"}) {
    ASSERT_EQ(Run(s, std::string("INSERT INTO SYSADM.") + t + " VALUES (2)"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
  ASSERT_TRUE(AwaitApplied());
  ASSERT_EQ(Run(s, "SET SHADOW XD_SB, XD_SA ONLINE PRESERVE LOG"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s,
                      "SELECT DATABANK_NAME, SECOND_FLAG FROM SYSTEM.DATABANKS WHERE "
                      "DATABANK_NAME LIKE 'XD_%' ORDER BY DATABANK_NAME"),
            (ClientTextRows{{"XD_A", "N"}, {"XD_B", "N"}, {"XD_SA", "N"}, {"XD_SB", "N"}}));
  ASSERT_TRUE(AwaitApplied());
  for (const char* shadow : {"XD_SA", "XD_SB"}) {
    ASSERT_EQ(Run(s, std::string("ALTER SHADOW ") + shadow + " TO MASTER"), 0) << shadow;
    ASSERT_EQ(s.Commit(), 0);
  }
  for (const char* t : {"XD_TA", "XD_TB"})
    EXPECT_EQ(QueryRows(s, std::string("SELECT K FROM SYSADM.") + t + " ORDER BY K"),
              (ClientTextRows{{"1"}, {"2"}}))
        << t;
  for (const char* bank : {"XD_A", "XD_B"}) {
    ASSERT_EQ(Run(s, std::string("DROP DATABANK ") + bank + " CASCADE"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
}

// A backup (exclusive, or online inside a backup transaction) or restore
// of a shadow's name is the refusal of an unknown databank (-12523), as
// SET DATABANK of it is; it answered the internal
// -19046 (the shadow's own id names no databank in the kernel).
TEST_F(ShadowNamesTest, ABackupOrRestoreOfAShadowsNameIsRefused) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  MakeBank(s, "XB_DB", "XB_T");
  ASSERT_EQ(Run(s, "CREATE SHADOW XB_S FOR XB_DB IN 'xb_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  for (const char* sql :
       {"CREATE EXCLUSIVE BACKUP IN 'xb_s.bak' FOR DATABANK XB_S",
        "ALTER DATABANK XB_S RESTORE USING 'xb_s.bak'", "ALTER DATABANK XB_S RESTORE"})
    EXPECT_EQ(Refused(s, sql), -12523) << sql;
  // The online form inside a backup transaction as well, which goes on.
  ASSERT_EQ(Run(s, "START BACKUP"), 0);
  EXPECT_EQ(Run(s, "CREATE BACKUP IN 'xb_s.bak' FOR DATABANK XB_S"), -12523);
  EXPECT_EQ(Run(s, "CREATE BACKUP IN 'xb_db.bak' FOR DATABANK XB_DB"), 0);
  EXPECT_EQ(Run(s, "ROLLBACK BACKUP"), 0);
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_FALSE(There("xb_s.bak"));
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.XB_T"), (ClientTextRows{{"1"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK XB_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

// A restore of a databank that has a shadow, refused by the databank
// kernel, names the databank (and the file) in its message: while the
// server holds the databank, -16172; taken offline with its file held by
// another, -16144 with the databank's own file. The messages' inserts
// were left unfilled ("Databank <%>, file <%> locked by other user").
TEST_F(ShadowNamesTest, ARefusedRestoreNamesItsDatabankAndFile) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  MakeBank(s, "XR_DB", "XR_T");
  ASSERT_EQ(Run(s, "CREATE SHADOW XR_S FOR XR_DB IN 'xr_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.XR_T VALUES (2)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.XR_T ORDER BY K"), (ClientTextRows{{"1"}, {"2"}}));
  auto refusal = [&](const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&s, sql);
    EXPECT_EQ(s.Rollback(), 0);
    return o.conditions.empty() ? std::pair{o.status, std::string()}
                                : std::pair{o.conditions[0].native_error, o.conditions[0].message};
  };
  EXPECT_EQ(refusal("ALTER DATABANK XR_DB RESTORE"),
            (std::pair{-16172, std::string("Databank XR_DB locked by other ZAVOR/DB user")}));
  ASSERT_EQ(Run(s, "SET DATABANK XR_DB OFFLINE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  {
    // Another holder of the databank's file.
    const std::string path =
        (std::filesystem::path(TheStartedDatabase().home) / "XR_T.dbf").string();
    const int held = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(held, 0) << path << " " << std::strerror(errno);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(
        refusal("ALTER DATABANK XR_DB RESTORE"),
        (std::pair{-16144, std::string("Databank XR_DB, file XR_T.dbf locked by other user")}));
    ::close(held);
  }
  ASSERT_EQ(Run(s, "ALTER DATABANK XR_DB RESTORE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "DROP DATABANK XR_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

}  // namespace
