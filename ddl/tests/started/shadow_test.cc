// Shadows as clients make and drop them: the rows of a shadow, its file
// kept written beside its databank's (the rows read through it when the
// databank's own file is disabled), the statuses of the creation and the
// drop, and a creation or drop that does not commit leaving nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/statement.h"
#include "dk/bufferpool.h"
#include "dk/control_words.h"
#include "dk/table_entries.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_clients.h"

namespace {

class ShadowTest : public StartedClientsTest {
 protected:
  static bool There(const std::string& file) {
    return std::filesystem::exists(std::filesystem::path(TheStartedDatabase().home) / file);
  }
  static std::string Contents(const std::string& file) {
    std::ifstream in(std::filesystem::path(TheStartedDatabase().home) / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static uintmax_t Size(const std::string& file) {
    return std::filesystem::file_size(std::filesystem::path(TheStartedDatabase().home) / file);
  }
  // The catalog's rows of databank or shadow `name`: id, sequence number,
  // logical id, type letter, file name.
  static ClientTextRows Databank(client::Session& s, const std::string& name) {
    return QueryRows(s,
                     "SELECT DATABANK_ID, SEQUENCE_NO, LOGICAL_ID, DATABANK_TYPE, FILE_NAME FROM "
                     "SYSTEM.DATABANKS WHERE DATABANK_NAME = '" +
                         name + "'");
  }
  static ClientTextRows Object(client::Session& s, const std::string& name) {
    return QueryRows(s,
                     "SELECT OBJECT_ID, OBJECT_SCHEMA, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE "
                     "OBJECT_NAME = '" +
                         name + "'");
  }
  static ClientTextRows Links(client::Session& s, const std::string& id) {
    return QueryRows(s, "SELECT BASE_OBJECT_ID FROM SYSTEM.OBJECT_LINKS WHERE OBJECT_ID = " + id);
  }
  // The first code of `sql` refused, the transaction rolled back.
  static int32_t Refused(client::Session& s, const std::string& sql) {
    const int32_t rc = Run(s, sql);
    EXPECT_EQ(s.Rollback(), 0);
    return rc;
  }
};

// Made, written and dropped: the shadow's databank row (kind S, its own id
// and name, its databank's logical id, the next sequence number), its
// object row and its link; rows written after it reach its file, so that
// they are read through it while the databank's own file is disabled; the
// drop takes its rows and its file, and the databank goes on.
TEST_F(ShadowTest, AShadowIsKeptWrittenAndDropped) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SH_DB IN 'sh_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SH_T (K INT, V CHAR(20), PRIMARY KEY (K)) IN SH_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SH_T VALUES (1, 'before')"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());

  ASSERT_EQ(Run(s, "CREATE SHADOW SH_S FOR SH_DB IN 'sh_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows bank = Databank(s, "SH_DB");
  ASSERT_EQ(bank.size(), 1u);
  const ClientTextRows shadow = Databank(s, "SH_S");
  ASSERT_EQ(shadow.size(), 1u);
  EXPECT_NE(shadow[0][0], bank[0][0]) << "an id of its own";
  EXPECT_EQ(shadow[0][1], "2");
  EXPECT_EQ(shadow[0][2], bank[0][2]) << "its databank's logical id";
  EXPECT_EQ(shadow[0][3], "S");
  EXPECT_EQ(shadow[0][4].substr(0, 18), "X'73685F732E646266") << "sh_s.dbf";
  const ClientTextRows object = Object(s, "SH_S");
  ASSERT_EQ(object.size(), 1u);
  EXPECT_EQ(object[0][0], shadow[0][0]);
  EXPECT_EQ(object[0][1], kStartedAdmin);
  EXPECT_EQ(object[0][2], "SHADOW");
  EXPECT_EQ(Links(s, shadow[0][0]), (ClientTextRows{{bank[0][0]}}));
  ASSERT_TRUE(There("sh_s.dbf"));
  EXPECT_EQ(Size("sh_s.dbf"), Size("sh_db.dbf"));

  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SH_T VALUES (2, 'after')"), 0);
  ASSERT_EQ(Run(s, "UPDATE SYSADM.SH_T SET V = 'changed' WHERE K = 1"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());
  const ClientTextRows rows = QueryRows(s, "SELECT K, V FROM SYSADM.SH_T ORDER BY K");
  ASSERT_EQ(rows, (ClientTextRows{{"1", "changed"}, {"2", "after"}}));
  // The drop holds the databank alone, which writes both files out and
  // closes them: the shadow's is the databank's, but for its header.
  ASSERT_EQ(Run(s, "DROP SHADOW SH_S"), 0);
  ASSERT_TRUE(There("sh_s.dbf"));
  const std::string own = Contents("sh_db.dbf"), copy = Contents("sh_s.dbf");
  ASSERT_EQ(own.size(), copy.size());
  // Byte by byte, but for each page's word 0 (no meaning on disk) and the
  // header's close mark and sequence number (the databank's is open again,
  // with number 1; the shadow's closed, with number 2).
  constexpr size_t kUnit = 2048, kHeader = 1, kCloseMark = 10, kSeqno = 12;
  size_t differ = 0;
  for (size_t at = 0; at < own.size(); ++at) {
    if (own[at] == copy[at]) continue;
    const size_t unit = at / kUnit, word = at % kUnit / 4;
    EXPECT_TRUE(word == 0 || (unit == kHeader && (word == kCloseMark || word == kSeqno)))
        << "unit " << unit << " word " << word;
    ++differ;
  }
  EXPECT_GT(differ, 0u);
  EXPECT_EQ(copy[kHeader * kUnit + kSeqno * 4], 2);
  ASSERT_EQ(s.Rollback(), 0);
  ASSERT_EQ(Run(s, "DROP SHADOW SH_S"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_TRUE(Databank(s, "SH_S").empty());
  EXPECT_TRUE(Object(s, "SH_S").empty());
  EXPECT_TRUE(Links(s, shadow[0][0]).empty());
  EXPECT_FALSE(There("sh_s.dbf"));
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SH_T VALUES (3, 'dropped')"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SH_T ORDER BY K"),
            (ClientTextRows{{"1"}, {"2"}, {"3"}}));
  const int32_t entry = DKFindDatabank(std::stoi(bank[0][2]));
  ASSERT_GT(entry, 0);
  EXPECT_EQ(Bufferpool()[entry + DBE_DEPENDENT], 0) << "the shadow's kernel entry gone";
  ASSERT_EQ(Run(s, "DROP DATABANK SH_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

// Each refusal of CREATE SHADOW with its code and parameters, none leaving
// a row or a file behind; an existing file (the databank's own among them)
// is never written over.
TEST_F(ShadowTest, RefusedCreationsLeaveNothing) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SR_DB IN 'sr_db.dbf' (TRANS)"), 0);
  ASSERT_EQ(Run(s, "CREATE DATABANK SR_NL IN 'sr_nl.dbf' (NULL)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SR_T (K INT, PRIMARY KEY (K)) IN SR_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SR_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());
  const uintmax_t own = Size("sr_db.dbf");
  const std::string banks = "SELECT DATABANK_NAME, SEQUENCE_NO FROM SYSTEM.DATABANKS";
  const ClientTextRows before = QueryRows(s, banks);
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;  // the name its message shows, "" for none
  };
  const Case cases[] = {
      {"CREATE SHADOW SR_NL FOR SR_DB IN 'sr_x.dbf'", -12557, "SR_NL"},
      {"CREATE SHADOW SR_DB FOR SR_DB IN 'sr_x.dbf'", -12557, "SR_DB"},
      {"CREATE SHADOW SR_X FOR SR_NONE IN 'sr_x.dbf'", -12523, "SR_NONE"},
      {"CREATE SHADOW SR_X FOR SR_NL IN 'sr_x.dbf'", -12556, "SR_NL"},
      {"CREATE SHADOW SR_X FOR SR_DB IN 'sr_db.dbf'", -12645, ""},
      {"CREATE SHADOW SR_X FOR SR_DB IN '../sr_x.dbf'", -16141, "SR_X"},
      {"CREATE SHADOW SR_X FOR SR_DB IN '/tmp/sr_x.dbf'", -16141, "SR_X"},
  };
  for (const Case& c : cases) {
    client::Statement st(&s);
    EXPECT_EQ(st.Prepare(c.sql), c.code) << c.sql;
    std::vector<client::Condition> conditions;
    s.Diagnostics(&conditions);
    ASSERT_FALSE(conditions.empty()) << c.sql;
    EXPECT_EQ(conditions[0].native_error, c.code) << c.sql;
    EXPECT_NE(conditions[0].message.find(c.named), std::string::npos)
        << c.sql << ": " << conditions[0].message;
    EXPECT_EQ(s.Rollback(), 0);
    EXPECT_FALSE(There("sr_x.dbf")) << c.sql;
    EXPECT_TRUE(Object(s, "SR_X").empty()) << c.sql;
    EXPECT_EQ(QueryRows(s, banks), before) << c.sql;
  }
  EXPECT_EQ(Size("sr_db.dbf"), own);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SR_T"), (ClientTextRows{{"1"}}));

  // Made, then rolled back: neither rows nor file; made again afterwards.
  ASSERT_EQ(Run(s, "CREATE SHADOW SR_X FOR SR_DB IN 'sr_x.dbf'"), 0);
  EXPECT_TRUE(There("sr_x.dbf"));
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_FALSE(There("sr_x.dbf"));
  EXPECT_TRUE(Databank(s, "SR_X").empty());
  EXPECT_EQ(QueryRows(s, banks), before);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SR_T VALUES (2)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SR_X FOR SR_DB IN 'sr_x.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Databank(s, "SR_X").size(), 1u);
  // A second shadow of the name, and a databank of a shadow's name.
  EXPECT_EQ(Refused(s, "CREATE SHADOW SR_X FOR SR_DB IN 'sr_y.dbf'"), -12557);
  EXPECT_EQ(Refused(s, "CREATE DATABANK SR_X IN 'sr_y.dbf'"), -12500);
  EXPECT_FALSE(There("sr_y.dbf"));
  // A shadow is no databank to make tables in or to alter.
  EXPECT_EQ(Refused(s, "CREATE TABLE SYSADM.SR_IN (K INT, PRIMARY KEY (K)) IN SR_X"), -12523);
  EXPECT_EQ(Refused(s, "ALTER DATABANK SR_X ADD 10 PAGES"), -12523);
  EXPECT_EQ(Refused(s, "GRANT TABLE ON DATABANK SR_X TO PUBLIC"),
            Refused(s, "GRANT TABLE ON DATABANK SR_NONE TO PUBLIC"));
  ASSERT_EQ(Run(s, "DROP SHADOW SR_X"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, banks), before);
  ASSERT_EQ(Run(s, "DROP DATABANK SR_DB CASCADE"), 0);
  ASSERT_EQ(Run(s, "DROP DATABANK SR_NL CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

// Another client holding a table of the databank keeps it from being
// shadowed or its shadow dropped (-16172); once let go both run. DROP
// SHADOW of a databank that is no shadow, and a user without the SHADOW
// privilege, are refused.
TEST_F(ShadowTest, ADatabankInUseAndPrivileges) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SU_DB IN 'su_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SU_T (K INT, PRIMARY KEY (K)) IN SU_DB"), 0);
  ASSERT_EQ(Run(s, "CREATE IDENT SU_U1 AS USER IDENTIFIED 'pwU1' WITH SCHEMA"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string make = "CREATE SHADOW SU_S FOR SU_DB IN 'su_s.dbf'";
  {
    client::Statement held(&o);
    ASSERT_EQ(held.Prepare("SELECT K FROM SYSADM.SU_T"), 0);
    EXPECT_EQ(Refused(s, make), -16172);
    EXPECT_FALSE(There("su_s.dbf"));
  }
  ASSERT_EQ(o.Commit(), 0);
  ASSERT_EQ(Run(s, make), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.SU_T VALUES (1)"), 0);
  EXPECT_EQ(Refused(s, "DROP SHADOW SU_S"), -16172) << "the other's transaction writes to it";
  ASSERT_EQ(o.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());
  EXPECT_EQ(Refused(s, "DROP SHADOW SU_DB"), -12563);
  {
    ClientConnection u = LoggedIn("SU_U1", "pwU1");
    EXPECT_EQ(Refused(*u.session, "CREATE SHADOW SU_T2 FOR SU_DB IN 'su_t2.dbf'"), -12502);
    EXPECT_EQ(Refused(*u.session, "DROP SHADOW SU_S"), -12502);
  }
  EXPECT_TRUE(There("su_s.dbf"));
  ASSERT_EQ(Run(s, "DROP SHADOW SU_S"), 0);
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_TRUE(There("su_s.dbf")) << "a drop that did not commit";
  EXPECT_EQ(Databank(s, "SU_S").size(), 1u);
  EXPECT_EQ(QueryRows(o, "SELECT K FROM SYSADM.SU_T"), (ClientTextRows{{"1"}}));
  ASSERT_EQ(Run(s, "DROP SHADOW SU_S"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("su_s.dbf"));
  // A dropped databank takes its shadows with it.
  ASSERT_EQ(Run(s, make), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(There("su_s.dbf"));
  ASSERT_EQ(Run(s, "DROP DATABANK SU_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("su_s.dbf"));
  EXPECT_FALSE(There("su_db.dbf"));
  EXPECT_TRUE(Databank(s, "SU_S").empty());
  EXPECT_TRUE(Object(s, "SU_S").empty());
}

// A file named without its extension is the databank kernel's file of the
// name with ".dbf": a shadow's or databank's creation that does not
// commit, and a drop that does, remove that file, so that the name can be
// given again.
TEST_F(ShadowTest, FilesNamedWithoutTheirExtensionGoWithTheirObjects) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SX_DB IN 'sx_db' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SX_T (K INT, PRIMARY KEY (K)) IN SX_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(There("sx_db.dbf"));
  const struct {
    const char* make;
    const char* file;
    bool commit;  // the creation committed, then dropped by `drop`
    const char* drop;
  } cases[] = {
      {"CREATE SHADOW SX_S FOR SX_DB IN 'sx_s'", "sx_s.dbf", false, ""},
      {"CREATE SHADOW SX_S FOR SX_DB IN 'sx_s'", "sx_s.dbf", true, "DROP SHADOW SX_S"},
      {"CREATE DATABANK SX_D2 IN 'sx_d2' (LOG)", "sx_d2.dbf", false, ""},
      {"CREATE DATABANK SX_D2 IN 'sx_d2' (LOG)", "sx_d2.dbf", true, "DROP DATABANK SX_D2 CASCADE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    // Twice: the second creation finds the name free again.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(Run(s, c.make), 0);
      ASSERT_TRUE(There(c.file));
      if (c.commit) {
        ASSERT_EQ(s.Commit(), 0);
        ASSERT_EQ(Run(s, c.drop), 0);
        ASSERT_EQ(s.Commit(), 0);
      } else {
        ASSERT_EQ(s.Rollback(), 0);
      }
      EXPECT_FALSE(There(c.file));
    }
  }
  // A databank dropped with its shadow takes both files.
  ASSERT_EQ(Run(s, "CREATE SHADOW SX_S FOR SX_DB IN 'sx_s'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "DROP DATABANK SX_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("sx_s.dbf"));
  EXPECT_FALSE(There("sx_db.dbf"));
}

// A dropped shadow's copy is closed in the databank kernel when the drop
// commits, before its file goes: the next shadow of the databank, which
// takes the same sequence number, is made anew with its own file. Before,
// the copy stayed open on the removed file, and the next creation, taken
// for that copy, answered success with no file made.
TEST_F(ShadowTest, TheNextShadowAfterADropIsMadeAnew) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SY_DB IN 'sy_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SY_T (K INT, PRIMARY KEY (K)) IN SY_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows bank = Databank(s, "SY_DB");
  ASSERT_EQ(bank.size(), 1u);
  const int32_t lid = std::stoi(bank[0][2]);
  ASSERT_EQ(Run(s, "CREATE SHADOW SY_S FOR SY_DB IN 'sy_a.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "DROP SHADOW SY_S"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("sy_a.dbf"));
  const int32_t entry = DKFindDatabank(lid);
  ASSERT_GT(entry, 0);
  EXPECT_EQ(Bufferpool()[entry + DBE_DEPENDENT], 0) << "the dropped copy left open";

  ASSERT_EQ(Run(s, "CREATE SHADOW SY_S2 FOR SY_DB IN 'sy_b.dbf'"), 0);
  EXPECT_TRUE(There("sy_b.dbf"));
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Databank(s, "SY_S2").at(0).at(1), "2") << "the dropped copy's sequence number";
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SY_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());
  ASSERT_TRUE(There("sy_b.dbf"));
  EXPECT_EQ(Size("sy_b.dbf"), Size("sy_db.dbf"));
  ASSERT_EQ(Run(s, "DROP DATABANK SY_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("sy_b.dbf"));
}

// The shadow alteration through a real session: the shadow's file moved
// (to a name without extension, which is the kernel's name and ".dbf"),
// back again by a roll back; the databank's own file made again from the
// shadow (a stretch of it overwritten on disk comes back); the shadow's
// file grown alone; and the rows written after each reaching both files.
TEST_F(ShadowTest, AShadowIsMovedMadeMasterAndGrown) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SA_DB IN 'sa_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SA_T (K INT, V CHAR(20), PRIMARY KEY (K)) IN SA_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SA_T VALUES (1, 'one')"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SA_S FOR SA_DB IN 'sa_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string file_of = "SELECT FILE_NAME FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'SA_S'";
  const ClientTextRows at_first = QueryRows(s, file_of);

  // Moved, then rolled back: the file and its row as they were.
  ASSERT_EQ(Run(s, "ALTER SHADOW SA_S IN 'sa_moved'"), 0);
  EXPECT_TRUE(There("sa_moved.dbf"));
  EXPECT_FALSE(There("sa_s.dbf"));
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_TRUE(There("sa_s.dbf"));
  EXPECT_FALSE(There("sa_moved.dbf"));
  EXPECT_EQ(QueryRows(s, file_of), at_first);
  ASSERT_EQ(Run(s, "ALTER SHADOW SA_S IN 'sa_moved'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_NE(QueryRows(s, file_of), at_first);
  EXPECT_FALSE(There("sa_s.dbf"));
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SA_T VALUES (2, 'two')"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());

  // A stretch of the databank's own file overwritten on disk (its last
  // unit, free space the kernel does not read): TO MASTER copies the
  // shadow's file over it, so both files are alike again but for each
  // unit's word 0 and the header's close mark and sequence number.
  constexpr size_t kUnit = 2048, kHeader = 1, kCloseMark = 10, kSeqno = 12;
  const uintmax_t own_size = Size("sa_db.dbf");
  ASSERT_EQ(Size("sa_moved.dbf"), own_size);
  {
    std::fstream f(std::filesystem::path(TheStartedDatabase().home) / "sa_db.dbf",
                   std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(own_size - kUnit));
    const std::string junk(kUnit, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  ASSERT_EQ(Run(s, "ALTER SHADOW SA_S TO MASTER"), 0);
  const std::string own = Contents("sa_db.dbf"), copy = Contents("sa_moved.dbf");
  ASSERT_EQ(own.size(), copy.size());
  for (size_t at = 0; at < own.size(); ++at) {
    if (own[at] == copy[at]) continue;
    const size_t unit = at / kUnit, word = at % kUnit / 4;
    ASSERT_TRUE(word == 0 || (unit == kHeader && (word == kCloseMark || word == kSeqno)))
        << "unit " << unit << " word " << word;
  }
  EXPECT_EQ(own[kHeader * kUnit + kSeqno * 4], 1) << "the databank's own number kept";
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K, V FROM SYSADM.SA_T ORDER BY K"),
            (ClientTextRows{{"1", "one"}, {"2", "two"}}));

  // Grown alone: the databank's own file keeps its size.
  ASSERT_EQ(Run(s, "ALTER SHADOW SA_S ADD 200 PAGES"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Size("sa_moved.dbf"), own_size + 200 * kUnit);
  EXPECT_EQ(Size("sa_db.dbf"), own_size);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SA_T VALUES (3, 'three')"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SA_T ORDER BY K"),
            (ClientTextRows{{"1"}, {"2"}, {"3"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK SA_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("sa_moved.dbf"));
}

// A shadow set offline by its own name, as CREATE SHADOW named it (its
// row's second name): only the shadow's file goes offline, its row's file
// letter set; the databank's own row keeps its letters and the databank is
// written and read on. Offline, the shadow falls behind its databank, so a
// second offline (-12609) and TO MASTER (-18232) are refused, nothing
// copied; an unknown name is -12563. The databank and its shadow drop.
TEST_F(ShadowTest, AShadowSetOfflineByItsNameLeavesItsDatabankAsItWas) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SO_DB IN 'so_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SO_T (K INT, PRIMARY KEY (K)) IN SO_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SO_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SO_S FOR SO_DB IN 'so_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string state =
      "SELECT DATABANK_NAME, DATABANK_OWNER, SECOND_FLAG, OFFLINE_FLAG FROM SYSTEM.DATABANKS "
      "WHERE DATABANK_NAME IN ('SO_DB', 'SO_S') ORDER BY DATABANK_NAME";
  EXPECT_EQ(QueryRows(s, state),
            (ClientTextRows{{"SO_DB", "SO_DB", "N", "N"}, {"SO_S", "SO_S", "N", "N"}}));
  EXPECT_EQ(Refused(s, "SET SHADOW SO_NONE OFFLINE"), -12563);
  // A shadow is no databank to take offline whole.
  EXPECT_EQ(Refused(s, "SET DATABANK SO_S OFFLINE"), -12523);
  EXPECT_EQ(QueryRows(s, state),
            (ClientTextRows{{"SO_DB", "SO_DB", "N", "N"}, {"SO_S", "SO_S", "N", "N"}}));

  ASSERT_EQ(Run(s, "SET SHADOW SO_S OFFLINE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows offline{{"SO_DB", "SO_DB", "N", "N"}, {"SO_S", "SO_S", "Y", "N"}};
  EXPECT_EQ(QueryRows(s, state), offline);
  EXPECT_EQ(Refused(s, "SET SHADOW SO_S OFFLINE"), -12609) << "offline already";
  EXPECT_EQ(QueryRows(s, state), offline);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SO_T VALUES (2)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SO_T ORDER BY K"), (ClientTextRows{{"1"}, {"2"}}));
  ASSERT_TRUE(AwaitWritten());
  const std::string own = Contents("so_db.dbf");
  EXPECT_EQ(Refused(s, "ALTER SHADOW SO_S TO MASTER"), -18232) << "a stale shadow";
  EXPECT_EQ(Contents("so_db.dbf"), own);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SO_T ORDER BY K"), (ClientTextRows{{"1"}, {"2"}}));

  // Online again it is brought up to date, the rows written while it was
  // away among them, so TO MASTER copies it over the databank's own file
  // with every row kept, and the databank is written on.
  ASSERT_EQ(Run(s, "SET SHADOW SO_S ONLINE PRESERVE LOG"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows online{{"SO_DB", "SO_DB", "N", "N"}, {"SO_S", "SO_S", "N", "N"}};
  EXPECT_EQ(QueryRows(s, state), online);
  EXPECT_EQ(Refused(s, "SET SHADOW SO_S ONLINE PRESERVE LOG"), -12610) << "online already";
  ASSERT_TRUE(AwaitApplied());
  ASSERT_EQ(Run(s, "ALTER SHADOW SO_S TO MASTER"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Size("so_db.dbf"), Size("so_s.dbf"));
  EXPECT_EQ(QueryRows(s, state), online);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SO_T VALUES (3)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SO_T ORDER BY K"),
            (ClientTextRows{{"1"}, {"2"}, {"3"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK SO_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("so_s.dbf"));
  EXPECT_FALSE(There("so_db.dbf"));
}

// A list names files by their second names: shadows by their own names,
// each taken offline alone, whichever databank it keeps. A databank's own
// file is none to name (its row's first flag is set, -12563), though its
// second name is now its name, as CREATE DATABANK writes it twice; a
// shadow twice (-12612), two of one databank (-12613) and one offline
// already (-12609) are refused, nothing changed.
TEST_F(ShadowTest, AListTakesShadowsOfTwoDatabanksOffline) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  for (const char* bank : {"SL_A", "SL_B"}) {
    const std::string b = bank;
    ASSERT_EQ(Run(s, "CREATE DATABANK " + b + " IN '" + b + ".dbf' (LOG)"), 0);
    ASSERT_EQ(Run(s, "CREATE TABLE SYSADM." + b + "_T (K INT, PRIMARY KEY (K)) IN " + b), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM." + b + "_T VALUES (1)"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
  for (const char* sql : {"CREATE SHADOW SL_SA FOR SL_A IN 'sl_sa.dbf'",
                          "CREATE SHADOW SL_SB FOR SL_B IN 'sl_sb.dbf'",
                          "CREATE SHADOW SL_SC FOR SL_A IN 'sl_sc.dbf'"}) {
    ASSERT_EQ(Run(s, sql), 0) << sql;
    ASSERT_EQ(s.Commit(), 0);
  }
  const std::string state =
      "SELECT DATABANK_NAME, DATABANK_OWNER, SECOND_FLAG FROM SYSTEM.DATABANKS "
      "WHERE DATABANK_NAME LIKE 'SL_%' ORDER BY DATABANK_NAME";
  const ClientTextRows online{{"SL_A", "SL_A", "N"},
                              {"SL_B", "SL_B", "N"},
                              {"SL_SA", "SL_SA", "N"},
                              {"SL_SB", "SL_SB", "N"},
                              {"SL_SC", "SL_SC", "N"}};
  EXPECT_EQ(QueryRows(s, state), online);
  EXPECT_EQ(Refused(s, "SET SHADOW SL_A OFFLINE"), -12563);
  EXPECT_EQ(Refused(s, "SET SHADOW SL_SA, SL_SA OFFLINE"), -12612);
  EXPECT_EQ(Refused(s, "SET SHADOW SL_SA, SL_SC OFFLINE"), -12613);
  EXPECT_EQ(Refused(s, "SET SHADOW SL_SA, SL_NONE OFFLINE"), -12563);
  EXPECT_EQ(QueryRows(s, state), online);

  ASSERT_EQ(Run(s, "SET SHADOW SL_SA, SL_SB OFFLINE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows offline{{"SL_A", "SL_A", "N"},
                               {"SL_B", "SL_B", "N"},
                               {"SL_SA", "SL_SA", "Y"},
                               {"SL_SB", "SL_SB", "Y"},
                               {"SL_SC", "SL_SC", "N"}};
  EXPECT_EQ(QueryRows(s, state), offline);
  EXPECT_EQ(Refused(s, "SET SHADOW SL_SB, SL_SC OFFLINE"), -12609);
  EXPECT_EQ(QueryRows(s, state), offline);
  for (const char* bank : {"SL_A", "SL_B"}) {
    const std::string t = std::string("SYSADM.") + bank + "_T";
    ASSERT_EQ(Run(s, "INSERT INTO " + t + " VALUES (2)"), 0) << bank;
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(QueryRows(s, "SELECT K FROM " + t + " ORDER BY K"), (ClientTextRows{{"1"}, {"2"}}))
        << bank;
  }
  for (const char* bank : {"SL_A", "SL_B"}) {
    ASSERT_EQ(Run(s, std::string("DROP DATABANK ") + bank + " CASCADE"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
  for (const char* file : {"sl_sa.dbf", "sl_sb.dbf", "sl_sc.dbf"}) EXPECT_FALSE(There(file));
}

// A list brings the shadows of two databanks online again, under each of
// the two online modes: both rows unmarked, the rows written while they
// were away copied into their files (TO MASTER of each then keeps every
// row), and both databanks written on. A list naming a shadow online
// already is refused (-12610), nothing changed.
TEST_F(ShadowTest, AListBringsShadowsOfTwoDatabanksOnline) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  const std::string banks[] = {"SP_A", "SP_B"};
  for (const std::string& b : banks) {
    ASSERT_EQ(Run(s, "CREATE DATABANK " + b + " IN '" + b + ".dbf' (LOG)"), 0);
    ASSERT_EQ(Run(s, "CREATE TABLE SYSADM." + b + "_T (K INT, PRIMARY KEY (K)) IN " + b), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM." + b + "_T VALUES (1)"), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(Run(s, "CREATE SHADOW " + b + "S FOR " + b + " IN '" + b + "S.dbf'"), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_TRUE(There(b + "S.dbf"));
  }
  const std::string state =
      "SELECT DATABANK_NAME, SECOND_FLAG, OFFLINE_FLAG FROM SYSTEM.DATABANKS "
      "WHERE DATABANK_NAME LIKE 'SP_%' ORDER BY DATABANK_NAME";
  const ClientTextRows online{
      {"SP_A", "N", "N"}, {"SP_AS", "N", "N"}, {"SP_B", "N", "N"}, {"SP_BS", "N", "N"}};
  const ClientTextRows offline{
      {"SP_A", "N", "N"}, {"SP_AS", "Y", "N"}, {"SP_B", "N", "N"}, {"SP_BS", "Y", "N"}};
  const struct {
    const char* mode;
    int32_t online_already;  // the refusal of a list naming a shadow online
  } modes[] = {{"ONLINE PRESERVE LOG", -12610}, {"ONLINE RESET LOG", -12611}};
  for (const auto& m : modes) {
    EXPECT_EQ(Refused(s, std::string("SET SHADOW SP_AS, SP_BS ") + m.mode), m.online_already);
  }
  EXPECT_EQ(QueryRows(s, state), online);
  int k = 1;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    const std::string bring = std::string("SET SHADOW SP_AS, SP_BS ") + m.mode;
    ASSERT_EQ(Run(s, "SET SHADOW SP_AS, SP_BS OFFLINE"), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(QueryRows(s, state), offline);
    ++k;
    for (const std::string& b : banks) {
      ASSERT_EQ(Run(s, "INSERT INTO SYSADM." + b + "_T VALUES (" + std::to_string(k) + ")"), 0);
      ASSERT_EQ(s.Commit(), 0);
    }
    ASSERT_TRUE(AwaitApplied());
    // One of the two online already, named last: the list is refused whole.
    ASSERT_EQ(Run(s, "SET SHADOW SP_AS ONLINE PRESERVE LOG"), 0);
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(Refused(s, std::string("SET SHADOW SP_BS, SP_AS ") + m.mode), m.online_already);
    ASSERT_EQ(Run(s, "SET SHADOW SP_AS OFFLINE"), 0);
    ASSERT_EQ(s.Commit(), 0);
    ASSERT_EQ(QueryRows(s, state), offline);

    ASSERT_EQ(Run(s, bring), 0);
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(QueryRows(s, state), online);
    ++k;
    ClientTextRows expected;
    for (int i = 1; i <= k; ++i) expected.push_back({std::to_string(i)});
    for (const std::string& b : banks) {
      SCOPED_TRACE(b);
      ASSERT_EQ(Run(s, "INSERT INTO SYSADM." + b + "_T VALUES (" + std::to_string(k) + ")"), 0);
      ASSERT_EQ(s.Commit(), 0);
      ASSERT_TRUE(AwaitApplied());
      // The databank's own file made again from its shadow's: every row,
      // those written while the shadow was offline among them.
      ASSERT_EQ(Run(s, "ALTER SHADOW " + b + "S TO MASTER"), 0);
      ASSERT_EQ(s.Commit(), 0);
      EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM." + b + "_T ORDER BY K"), expected);
    }
  }
  for (const std::string& b : banks) {
    ASSERT_EQ(Run(s, "DROP DATABANK " + b + " CASCADE"), 0);
    ASSERT_EQ(s.Commit(), 0);
  }
  for (const char* file : {"SP_A.dbf", "SP_AS.dbf", "SP_B.dbf", "SP_BS.dbf"}) {
    EXPECT_FALSE(There(file)) << file;
  }
}

// Each refusal of the shadow alteration with its code and the name it
// shows, nothing moved or grown; a databank another session uses; a user
// without the SHADOW privilege.
TEST_F(ShadowTest, RefusedAlterations) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SB_DB IN 'sb_db.dbf' (TRANS)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SB_T (K INT, PRIMARY KEY (K)) IN SB_DB"), 0);
  ASSERT_EQ(Run(s, "CREATE IDENT SB_U1 AS USER IDENTIFIED 'pwU1' WITH SCHEMA"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SB_S FOR SB_DB IN 'sb_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const uintmax_t size = Size("sb_s.dbf");
  const std::string banks = "SELECT DATABANK_NAME, SEQUENCE_NO, FILE_NAME FROM SYSTEM.DATABANKS";
  const ClientTextRows before = QueryRows(s, banks);
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;  // the name its message shows, "" for none
  };
  const Case cases[] = {
      {"ALTER SHADOW SB_NONE ADD 10 PAGES", -12563, "SB_NONE"},
      {"ALTER SHADOW SB_DB TO MASTER", -12563, "SB_DB"},
      {"ALTER SHADOW SB_S IN '../sb_x.dbf'", -16141, "SB_S"},
      {"ALTER SHADOW SB_S IN 'sb_db.dbf'", -16141, "SB_S"},
      {"ALTER SHADOW SB_S ADD 0 PAGES", -19113, ""},
  };
  for (const Case& c : cases) {
    client::Statement st(&s);
    EXPECT_EQ(st.Prepare(c.sql), c.code) << c.sql;
    std::vector<client::Condition> conditions;
    s.Diagnostics(&conditions);
    ASSERT_FALSE(conditions.empty()) << c.sql;
    EXPECT_EQ(conditions[0].native_error, c.code) << c.sql;
    EXPECT_NE(conditions[0].message.find(c.named), std::string::npos)
        << c.sql << ": " << conditions[0].message;
    EXPECT_EQ(s.Rollback(), 0);
    EXPECT_EQ(QueryRows(s, banks), before) << c.sql;
    EXPECT_TRUE(There("sb_s.dbf")) << c.sql;
    EXPECT_EQ(Size("sb_s.dbf"), size) << c.sql;
  }
  {
    client::Statement held(&o);
    ASSERT_EQ(held.Prepare("SELECT K FROM SYSADM.SB_T"), 0);
    EXPECT_EQ(Refused(s, "ALTER SHADOW SB_S IN 'sb_x.dbf'"), -16172);
    EXPECT_EQ(Refused(s, "ALTER SHADOW SB_S TO MASTER"), -16172);
    EXPECT_TRUE(There("sb_s.dbf"));
  }
  ASSERT_EQ(o.Commit(), 0);
  {
    ClientConnection u = LoggedIn("SB_U1", "pwU1");
    EXPECT_EQ(Refused(*u.session, "ALTER SHADOW SB_S ADD 10 PAGES"), -12502);
    EXPECT_EQ(Refused(*u.session, "ALTER SHADOW SB_NONE TO MASTER"), -12502)
        << "the privilege before the name";
  }
  ASSERT_EQ(Run(s, "DROP DATABANK SB_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

// A databank grown by ALTER DATABANK takes its shadow with it: the shadow
// keeps trees of its own in its own file, which would run full first.
TEST_F(ShadowTest, AGrownDatabankGrowsItsShadow) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SG_DB IN 'sg_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SG_T (K INT, PRIMARY KEY (K)) IN SG_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SG_S FOR SG_DB IN 'sg_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const uintmax_t size = Size("sg_db.dbf");
  ASSERT_EQ(Size("sg_s.dbf"), size);
  ASSERT_EQ(Run(s, "ALTER DATABANK SG_DB ADD 300 PAGES"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Size("sg_db.dbf"), size + 300 * 2048);
  EXPECT_EQ(Size("sg_s.dbf"), size + 300 * 2048);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SG_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SG_T"), (ClientTextRows{{"1"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK SG_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

// ALTER DATABANK moves a file named without its extension: both names are
// the kernel's (".dbf" added). It was refused -16141, the raw name being
// no file.
TEST_F(ShadowTest, ADatabankFileNamedWithoutExtensionMoves) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SM_DB IN 'sm_db' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SM_T (K INT, PRIMARY KEY (K)) IN SM_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SM_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_TRUE(AwaitApplied());
  ASSERT_EQ(Run(s, "ALTER DATABANK SM_DB IN 'sm_two'"), 0);
  EXPECT_TRUE(There("sm_two.dbf"));
  EXPECT_FALSE(There("sm_db.dbf"));
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_TRUE(There("sm_db.dbf"));
  EXPECT_FALSE(There("sm_two.dbf"));
  ASSERT_EQ(Run(s, "ALTER DATABANK SM_DB IN 'sm_two'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_TRUE(There("sm_two.dbf"));
  // A name the kernel takes for an existing file is refused.
  ASSERT_EQ(Run(s, "CREATE DATABANK SM_D2 IN 'sm_d2' (LOG)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(Refused(s, "ALTER DATABANK SM_DB IN 'sm_d2'"), -16141);
  EXPECT_TRUE(There("sm_two.dbf"));
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SM_T VALUES (2)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SM_T ORDER BY K"), (ClientTextRows{{"1"}, {"2"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK SM_DB CASCADE"), 0);
  ASSERT_EQ(Run(s, "DROP DATABANK SM_D2 CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("sm_two.dbf"));
  EXPECT_FALSE(There("sm_d2.dbf"));
}

// A databank moved to a new file and back keeps its shadow written: rows
// written after each move reach the shadow's file, which TO MASTER then
// makes the databank's own again; the shadow's row and file stay as they
// were. A shadowed databank is not taken to NULL (-12556, nothing
// changed): without a log the kernel writes the databank's own file
// alone, and rows written then were lost to the shadow (TO MASTER brought
// the databank back without them). Its shadow dropped, it goes to NULL.
TEST_F(ShadowTest, AMovedDatabankKeepsItsShadowWrittenAndNoneGoesWithoutALog) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SN_DB IN 'sn_db.dbf' (LOG)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SN_T (K INT, PRIMARY KEY (K)) IN SN_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SN_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SN_S FOR SN_DB IN 'sn_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const ClientTextRows shadow = Databank(s, "SN_S");
  ASSERT_EQ(shadow.size(), 1u);
  // Each move, then a row written after it, then the databank's file made
  // again from the shadow's: the row is there.
  const struct Step {
    const char* change;
    const char* own_file;
  } steps[] = {
      {"ALTER DATABANK SN_DB IN 'sn_moved.dbf'", "sn_moved.dbf"},
      {"ALTER DATABANK SN_DB IN 'sn_db.dbf'", "sn_db.dbf"},
  };
  ClientTextRows expected{{"1"}};
  int k = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    ASSERT_EQ(Run(s, step.change), 0);
    ASSERT_EQ(s.Commit(), 0);
    ++k;
    ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SN_T VALUES (" + std::to_string(k) + ")"), 0);
    ASSERT_EQ(s.Commit(), 0);
    expected.push_back({std::to_string(k)});
    ASSERT_TRUE(AwaitApplied());
    EXPECT_TRUE(There(step.own_file));
    ASSERT_EQ(Run(s, "ALTER SHADOW SN_S TO MASTER"), 0);
    ASSERT_EQ(s.Commit(), 0);
    EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SN_T ORDER BY K"), expected);
    EXPECT_EQ(Databank(s, "SN_S"), shadow) << "the shadow's row as it was";
    EXPECT_TRUE(There("sn_s.dbf"));
  }
  EXPECT_FALSE(There("sn_moved.dbf"));
  const ClientTextRows bank = Databank(s, "SN_DB");
  {
    client::Statement st(&s);
    EXPECT_EQ(st.Prepare("ALTER DATABANK SN_DB (NULL)"), -12556);
    std::vector<client::Condition> conditions;
    s.Diagnostics(&conditions);
    ASSERT_FALSE(conditions.empty());
    EXPECT_NE(conditions[0].message.find("SN_DB"), std::string::npos) << conditions[0].message;
  }
  ASSERT_EQ(s.Rollback(), 0);
  EXPECT_EQ(Databank(s, "SN_DB"), bank) << "its option as it was";
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SN_T VALUES (9)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  expected.push_back({"9"});
  ASSERT_TRUE(AwaitApplied());
  ASSERT_EQ(Run(s, "ALTER SHADOW SN_S TO MASTER"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SN_T ORDER BY K"), expected);
  ASSERT_EQ(Run(s, "DROP SHADOW SN_S"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "ALTER DATABANK SN_DB (NULL)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_NE(Databank(s, "SN_DB"), bank);
  ASSERT_EQ(Run(s, "DROP DATABANK SN_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  EXPECT_FALSE(There("sn_s.dbf"));
  EXPECT_FALSE(There("sn_db.dbf"));
}

// A shadow of an offline databank is not altered: each mode is refused
// with -18232 naming the shadow, its file and size as they were; online
// again, the alteration goes through.
TEST_F(ShadowTest, AShadowOfAnOfflineDatabankIsNotAltered) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  ASSERT_EQ(Run(s, "CREATE DATABANK SO_DB IN 'so_db.dbf' (TRANS)"), 0);
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.SO_T (K INT, PRIMARY KEY (K)) IN SO_DB"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.SO_T VALUES (1)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(s, "CREATE SHADOW SO_S FOR SO_DB IN 'so_s.dbf'"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const uintmax_t size = Size("so_s.dbf");
  const ClientTextRows before = Databank(s, "SO_S");
  ASSERT_EQ(Run(s, "SET DATABANK SO_DB OFFLINE"), 0);
  ASSERT_EQ(s.Commit(), 0);
  for (const char* sql : {"ALTER SHADOW SO_S IN 'so_x.dbf'", "ALTER SHADOW SO_S TO MASTER",
                          "ALTER SHADOW SO_S ADD 10 PAGES"}) {
    client::Statement st(&s);
    EXPECT_EQ(st.Prepare(sql), -18232) << sql;
    std::vector<client::Condition> conditions;
    s.Diagnostics(&conditions);
    ASSERT_FALSE(conditions.empty()) << sql;
    EXPECT_NE(conditions[0].message.find("SO_S"), std::string::npos)
        << sql << ": " << conditions[0].message;
    EXPECT_EQ(s.Rollback(), 0);
    EXPECT_EQ(Databank(s, "SO_S"), before) << sql;
    EXPECT_TRUE(There("so_s.dbf")) << sql;
    EXPECT_FALSE(There("so_x.dbf")) << sql;
    EXPECT_EQ(Size("so_s.dbf"), size) << sql;
  }
  ASSERT_EQ(Run(s, "SET DATABANK SO_DB ONLINE PRESERVE LOG"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const uintmax_t online = Size("so_s.dbf");
  ASSERT_EQ(Run(s, "ALTER SHADOW SO_S ADD 10 PAGES"), 0);
  ASSERT_EQ(s.Commit(), 0);
  // A file grows by at least 128 units of 2048 bytes at a time (the
  // platform's least extension), so 10 pages of 2048 bytes take 128.
  EXPECT_EQ(Size("so_s.dbf"), online + 128 * 2048);
  EXPECT_EQ(QueryRows(s, "SELECT K FROM SYSADM.SO_T"), (ClientTextRows{{"1"}}));
  ASSERT_EQ(Run(s, "DROP DATABANK SO_DB CASCADE"), 0);
  ASSERT_EQ(s.Commit(), 0);
}

}  // namespace
