// Views whose compiled trees are gone (a table they rest on altered) are
// compiled again from their texts when a statement reads them, a view they
// read first. A chain that reads a view already being compiled (a view
// over a synonym made since for a view over it) and a chain deeper than
// the compiler goes each end with -19007, whoever asked: a query, a
// routine's definition, a procedure's CALL, a trigger's data change.
// Nothing is stored, nothing stays held, the reader's transaction goes on,
// and once the chain is mended the views are read again. A routine cannot
// be made to reach itself through a trigger or another routine: the
// dictionary refuses the definition that would close the circle.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "client/sql_script.h"
#include "client/statement.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"
#include "server/testing/pg_outcomes.h"
#include "server/testing/started_database.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

constexpr int32_t kNotStored = -19007;

class CompileDependentsTest : public client_test::AdminClientTest {
 protected:
  int32_t IdOf(const std::string& name) {
    const Rows r = Query(
        "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' "
        "AND OBJECT_NAME = '" +
        name + "'");
    return r.size() == 1 ? std::stoi(r[0][0]) : 0;
  }
  // Whether `id` holds a compiled tree now.
  static bool HasTree(int32_t id) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr}, total = 0;
    DDCmpDefinitionInfo(db.base, pb, id, DD_DEFINITION_TREE, &total);
    return pb[0] == 0 && total > 0;
  }
  static bool HasText(int32_t id) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr}, total = 0;
    DDCmpDefinitionInfo(db.base, pb, id, DD_DEFINITION_TEXT, &total);
    return pb[0] == 0 && total > 0;
  }
  // The SQL compilations the server ran so far.
  static int32_t Compilations() {
    const StartedDatabase& db = TheStartedDatabase();
    return std::atomic_ref<int32_t>(Wd(db.base, KernelSys(db.base), SYS_ST_SQL_COMPILATIONS))
        .load();
  }
  // A routine's definition as a client defines one: its first condition's
  // code (0 when it was stored), ended (committed or rolled back).
  int32_t Defined(const std::string& text) {
    const client::SqlOutcome o = client_test::DefiningRoutines(session())(text);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
    return o.status < 0 ? (o.conditions.empty() ? o.status : o.conditions[0].native_error) : 0;
  }
};

// GC_CDV1 reads GC_CDS, a synonym made for the table first, and, once GC_CDV2
// over GC_CDV1 was made, for GC_CDV2: with both trees gone, GC_CDV2's text reads
// GC_CDV1, whose text reads GC_CDV2 again. Every reader is refused with
// -19007 at once (three compilations, not one per level down to the
// chain's limit), and no tree is stored; a routine defined then is not
// stored; a procedure and a trigger defined while the trees were there
// are refused at their run and change nothing. The reader's own
// transaction goes on. The synonym named for the table again, the views
// are read.
TEST_F(CompileDependentsTest, AViewReadingItselfThroughASynonymEndsWithAnError) {
  Ok("CREATE TABLE GC_CDT (A INTEGER PRIMARY KEY)");
  Ok("INSERT INTO GC_CDT (A) VALUES (1)");
  Ok("CREATE TABLE GC_CDCOPY (A INTEGER)");
  Ok("CREATE TABLE GC_CDFIRE (K INTEGER)");
  Ok("CREATE SYNONYM GC_CDS FOR GC_CDT");
  Ok("CREATE VIEW GC_CDV1 AS SELECT A FROM GC_CDS");
  Ok("DROP SYNONYM GC_CDS");
  Ok("CREATE VIEW GC_CDV2 AS SELECT A FROM GC_CDV1");
  Ok("CREATE SYNONYM GC_CDS FOR GC_CDV2");
  EXPECT_EQ(Query("SELECT A FROM GC_CDV2"), (Rows{{"1"}}));
  ASSERT_EQ(Defined("CREATE PROCEDURE GC_CDP () MODIFIES SQL DATA BEGIN "
                    "INSERT INTO GC_CDCOPY SELECT A FROM GC_CDV2; END"),
            0);
  ASSERT_EQ(Defined("CREATE TRIGGER GC_CDTR AFTER INSERT ON GC_CDFIRE BEGIN ATOMIC "
                    "INSERT INTO GC_CDCOPY SELECT A FROM GC_CDV2; END"),
            0);
  const int32_t v1 = IdOf("GC_CDV1"), v2 = IdOf("GC_CDV2");
  ASSERT_GT(v1, 0);
  ASSERT_GT(v2, 0);
  Ok("ALTER TABLE GC_CDT ADD B INTEGER");
  ASSERT_FALSE(HasTree(v1));
  ASSERT_FALSE(HasTree(v2));

  auto nothing_stored = [&] {
    EXPECT_FALSE(HasTree(v1));
    EXPECT_FALSE(HasTree(v2));
    EXPECT_TRUE(HasText(v1));
    EXPECT_TRUE(HasText(v2));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM GC_CDCOPY"), (Rows{{"0"}}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM GC_CDFIRE"), (Rows{{"0"}}));
  };
  for (const char* reader : {"SELECT A FROM GC_CDV2", "SELECT A FROM GC_CDV1",
                             "SELECT COUNT(*) FROM GC_CDT WHERE A IN (SELECT A FROM GC_CDS)"}) {
    SCOPED_TRACE(reader);
    const int32_t before = Compilations();
    EXPECT_EQ(Refused(reader), kNotStored);
    EXPECT_LE(Compilations() - before, 4);
    nothing_stored();
  }
  {
    SCOPED_TRACE("a routine defined over the views");
    EXPECT_EQ(Defined("CREATE PROCEDURE GC_CDP2 (OUT n INT) READS SQL DATA BEGIN "
                      "SELECT COUNT(*) INTO n FROM GC_CDV2; END"),
              kNotStored);
    EXPECT_EQ(Objects("GC_CDP2"), Rows{});
    nothing_stored();
  }
  for (const char* run : {"CALL GC_CDP()", "INSERT INTO GC_CDFIRE (K) VALUES (1)"}) {
    SCOPED_TRACE(run);
    const client::SqlOutcome o = Run(run);
    EXPECT_LT(o.status, 0);
    EXPECT_EQ(session().Rollback(), 0);
    nothing_stored();
  }
  {
    SCOPED_TRACE("inside the reader's transaction");
    ASSERT_EQ(session().Begin(), 0);
    ASSERT_EQ(Run("INSERT INTO GC_CDT (A) VALUES (2)").status, 0);
    EXPECT_EQ(Refused(Run("SELECT A FROM GC_CDV2")), kNotStored);
    const client::SqlOutcome o = Run("SELECT COUNT(*) FROM GC_CDT");
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(client_test::AsText(o.rows), (Rows{{"2"}}));
    ASSERT_EQ(session().Rollback(), 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM GC_CDT"), (Rows{{"1"}}));
  }
  // The chain mended, the texts compile and their trees are stored.
  Ok("DROP SYNONYM GC_CDS");
  Ok("CREATE SYNONYM GC_CDS FOR GC_CDT");
  EXPECT_EQ(Query("SELECT A FROM GC_CDV2"), (Rows{{"1"}}));
  EXPECT_TRUE(HasTree(v1));
  EXPECT_TRUE(HasTree(v2));
  Ok("CALL GC_CDP()");
  Ok("INSERT INTO GC_CDFIRE (K) VALUES (1)");
  EXPECT_EQ(Query("SELECT A FROM GC_CDCOPY"), (Rows{{"1"}, {"1"}}));
}

// A chain of views each over the one before, their trees gone: a statement
// reading the 32nd compiles the 32 texts (the deepest the compiler goes);
// one reading the 33rd is refused with -19007 before any is compiled, and
// no tree is stored, as is a routine defined over it. Once the chain below
// has its trees, the 33rd and the 34th are read.
TEST_F(CompileDependentsTest, AChainOfViewsDeeperThanTheCompilerGoesEndsWithAnError) {
  constexpr int kViews = 34, kDeepest = 32;
  Ok("CREATE TABLE GC_DT (A INTEGER PRIMARY KEY)");
  Ok("INSERT INTO GC_DT (A) VALUES (7)");
  std::vector<int32_t> ids(kViews + 1);
  for (int i = 1; i <= kViews; ++i) {
    const std::string below = i == 1 ? "GC_DT" : "GC_D" + std::to_string(i - 1);
    Ok("CREATE VIEW GC_D" + std::to_string(i) + " AS SELECT A FROM " + below);
    ids[i] = IdOf("GC_D" + std::to_string(i));
    ASSERT_GT(ids[i], 0) << i;
  }
  Ok("ALTER TABLE GC_DT ADD B INTEGER");
  auto trees = [&] {
    int n = 0;
    for (int i = 1; i <= kViews; ++i) n += HasTree(ids[i]) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(trees(), 0);
  const std::string over = "GC_D" + std::to_string(kDeepest + 1);
  EXPECT_EQ(Refused("SELECT A FROM " + over), kNotStored);
  EXPECT_EQ(trees(), 0);
  EXPECT_EQ(Defined("CREATE PROCEDURE GC_DP (OUT n INT) READS SQL DATA BEGIN "
                    "SELECT COUNT(*) INTO n FROM " +
                    over + "; END"),
            kNotStored);
  EXPECT_EQ(Objects("GC_DP"), Rows{});
  EXPECT_EQ(trees(), 0);

  EXPECT_EQ(Query("SELECT A FROM GC_D" + std::to_string(kDeepest)), (Rows{{"7"}}));
  EXPECT_EQ(trees(), kDeepest);
  EXPECT_EQ(Query("SELECT A FROM GC_D" + std::to_string(kViews)), (Rows{{"7"}}));
  EXPECT_EQ(trees(), kViews);
}

}  // namespace

namespace {

// A routine cannot be made to reach itself through a trigger or another
// routine: the definition that would close the circle is refused before
// anything is compiled, and stores nothing. A trigger on a table a
// procedure writes whose action calls the procedure, directly or through
// another, is -12648; a procedure another one calls is not dropped (to be
// defined again calling the first). The routines run as before.
TEST_F(CompileDependentsTest, ARoutineCannotBeMadeToReachItselfThroughATriggerOrARoutine) {
  Ok("CREATE TABLE GC_RT (K INTEGER)");
  Ok("CREATE TABLE GC_RU (K INTEGER)");
  ASSERT_EQ(Defined("CREATE PROCEDURE GC_RP () MODIFIES SQL DATA BEGIN "
                    "INSERT INTO GC_RT (K) VALUES (1); END"),
            0);
  ASSERT_EQ(Defined("CREATE PROCEDURE GC_RB () MODIFIES SQL DATA BEGIN "
                    "INSERT INTO GC_RU (K) VALUES (1); END"),
            0);
  ASSERT_EQ(Defined("CREATE PROCEDURE GC_RA () MODIFIES SQL DATA BEGIN CALL GC_RB(); END"), 0);
  ASSERT_EQ(Defined("CREATE TRIGGER GC_RUT AFTER INSERT ON GC_RU BEGIN ATOMIC "
                    "CALL GC_RA(); END"),
            -12648);
  EXPECT_EQ(Objects("GC_RUT"), Rows{});
  ASSERT_EQ(Defined("CREATE TRIGGER GC_RTT AFTER INSERT ON GC_RT BEGIN ATOMIC "
                    "CALL GC_RP(); END"),
            -12648);
  EXPECT_EQ(Objects("GC_RTT"), Rows{});
  const client::SqlOutcome o = Run("DROP PROCEDURE GC_RB");
  EXPECT_EQ(Refused(o), -12592);
  EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
  EXPECT_EQ(Objects("GC_RB"), (Rows{{"SYSADM", "PROCEDURE"}}));
  Ok("CALL GC_RA()");
  Ok("CALL GC_RP()");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM GC_RT"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM GC_RU"), (Rows{{"1"}}));
}

}  // namespace
