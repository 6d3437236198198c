// Definitions the dictionary refuses at the store, through a login: a
// trigger on a table with a large-object column, on a table of another
// schema than its own; a module defined twice; a routine or a
// trigger in another ident's schema. Each answers its own code and leaves
// no row. Two sessions defining one name at once store it once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "client/tests/client_fixture.h"
#include "client/tests/loopback_server.h"
#include "client/tests/tcp_fixture.h"
#include "client/tests/user_rows.h"
#include "server/testing/started_database.h"

namespace {

using client_test::Rows;

struct StoreOutcome {
  int32_t status = 0;
  int32_t kind = 0;
  int32_t code = 0;
  std::string message;
};

class RoutineStoreRefusalsTest : public client_test::AdminClientTest {
 protected:
  static StoreOutcome DefineOn(client::Session* on, const std::string& text, int32_t prepare_kind = 3) {
    StoreOutcome d;
    {
      client::Statement s(on);
      client::PrepareOptions options;
      options.kind = prepare_kind;
      d.status = s.Prepare(text, options);
      d.kind = s.description().kind;
    }
    if (d.status < 0) {
      std::vector<client::Condition> conditions;
      on->Diagnostics(&conditions);
      if (!conditions.empty()) {
        d.code = conditions[0].native_error;
        d.message = conditions[0].message;
      }
      EXPECT_EQ(on->Rollback(), 0) << text;
    } else {
      EXPECT_EQ(on->Commit(), 0) << text;
    }
    return d;
  }
  StoreOutcome DefineIt(const std::string& text, int32_t prepare_kind = 3) {
    return DefineOn(&session(), text, prepare_kind);
  }
  // Every row a definition of the names starting `prefix` could leave.
  Rows Traces(const std::string& prefix) {
    return Query(
        "SELECT 'O', OBJECT_NAME, OBJECT_TYPE FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE '" +
        prefix +
        "%' AND OBJECT_TYPE IN ('PROCEDURE', 'FUNCTION', 'TRIGGER', 'MODULE') UNION ALL "
        "SELECT 'N', ROUTINE_NAME, SPECIFIC_NAME FROM SYSTEM.ROUTINE_NAMES WHERE ROUTINE_NAME "
        "LIKE '" +
        prefix + "%' ORDER BY 1, 2");
  }
  // The counts of the catalog tables a definition writes.
  Rows Counts() {
    Rows all;
    for (const char* table : {"OBJECTS", "ROUTINE_NAMES", "PARAMETERS", "OBJECT_USAGE",
                              "TRIGGERS", "PRIVILEGES", "SOURCES"}) {
      const Rows r = Query(std::string("SELECT COUNT(*) FROM SYSTEM.") + table);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }
};

// The store's refusals of a trigger's table, a module's name and a schema
// not the definer's: each its own code, its text naming the object, no row
// of the definition, and the catalog's counts as before.
TEST_F(RoutineStoreRefusalsTest, StoreRefusalsAnswerTheirCodesAndLeaveNoRow) {
  Ok("CREATE TABLE GG_LT (K INT, B BLOB(1M))");
  Ok("CREATE TABLE GG_PT (A INTEGER)");
  Ok("CREATE SCHEMA GG_S");
  Ok("CREATE TABLE GG_S.GG_ST (A INTEGER)");
  ASSERT_EQ(DefineIt("CREATE MODULE GG_MOD DECLARE PROCEDURE GG_MP (IN p INT) BEGIN END; END "
                     "MODULE")
                .status,
            0);
  const struct {
    const char* text;
    int32_t code;
    const char* holds;
  } cases[] = {
      {"CREATE TRIGGER GG_TLOB AFTER INSERT ON GG_LT FOR EACH STATEMENT BEGIN ATOMIC "
       "DECLARE x INT; END",
       -12856, ""},
      {"CREATE TRIGGER SYSADM.GG_TSCH AFTER INSERT ON GG_S.GG_ST FOR EACH STATEMENT BEGIN "
       "ATOMIC DECLARE x INT; END",
       -12850, "GG_S"},
      {"CREATE MODULE GG_MOD DECLARE PROCEDURE GG_MQ (IN p INT) BEGIN END; END MODULE", -12749,
       "GG_MOD"},
  };
  const Rows before = Counts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const StoreOutcome d = DefineIt(c.text);
    EXPECT_EQ(d.code, c.code) << d.message;
    EXPECT_NE(d.message.find(c.holds), std::string::npos) << d.message;
    EXPECT_EQ(Counts(), before);
  }
  EXPECT_EQ(Traces("GG_T"), Rows{});
  EXPECT_EQ(Traces("GG_MQ"), Rows{});
}

// An ident defining a routine, a module or a trigger in a schema not its
// own is refused -12844 naming the schema, and leaves no row.
TEST_F(RoutineStoreRefusalsTest, ADefinitionInAnotherIdentsSchemaIsRefused) {
  Ok("CREATE TABLE GG_OT (A INTEGER)");
  Ok("GRANT ALL ON GG_OT TO PUBLIC");
  ClientConnection user = LoggedIn();
  const char* texts[] = {
      "CREATE PROCEDURE SYSADM.GG_OP (IN a INT) BEGIN END",
      "CREATE FUNCTION SYSADM.GG_OF (a INT) RETURNS INT RETURN a",
      "CREATE TRIGGER SYSADM.GG_OTR AFTER INSERT ON SYSADM.GG_OT FOR EACH STATEMENT BEGIN "
      "ATOMIC DECLARE x INT; END",
  };
  const Rows before = Counts();
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const StoreOutcome d = DefineOn(user.session.get(), text);
    EXPECT_EQ(d.code, -12844) << d.message;
    EXPECT_NE(d.message.find("SYSADM"), std::string::npos) << d.message;
    EXPECT_EQ(Counts(), before);
  }
  EXPECT_EQ(Traces("GG_O"), Rows{});
}

// Two sessions over real sockets define a routine of one name at the same
// time, round after round: one is stored, the other refused (-12750 or -12830, or a
// conflict the dictionary reports), and the catalog holds the routine
// once, with its parameters once.
TEST_F(RoutineStoreRefusalsTest, TwoSessionsDefiningOneNameStoreItOnce) {
  LoopbackServer server(4);
  ASSERT_NE(server.port(), 0);
  TcpConnection a = ConnectTcp(server.port());
  TcpConnection b = ConnectTcp(server.port());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  for (int round = 0; round < 8; ++round) {
    const std::string name = "GG_CC" + std::to_string(round);
    const std::string text =
        round % 2 == 0
            ? "CREATE PROCEDURE " + name + " (IN a INT, OUT b INT) BEGIN SET b = a; END"
            : "CREATE FUNCTION " + name + " (a INT, c CHAR(2)) RETURNS INT RETURN a";
    StoreOutcome da, db;
    std::thread ta([&] { da = DefineOn(a.session.get(), text); });
    std::thread tb([&] { db = DefineOn(b.session.get(), text); });
    ta.join();
    tb.join();
    SCOPED_TRACE(text + ": " + std::to_string(da.code) + " " + da.message + " / " +
                 std::to_string(db.code) + " " + db.message);
    EXPECT_EQ((da.status == 0) + (db.status == 0), 1);
    for (const StoreOutcome* d : {&da, &db}) {
      if (d->status < 0) {
        EXPECT_FALSE(d->code <= -19000 && d->code >= -19999);
      }
    }
    EXPECT_EQ(Traces(name).size(), 2u);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PARAMETERS P, SYSTEM.OBJECTS O WHERE "
                    "P.SPECIFIC_ID = O.OBJECT_ID AND O.OBJECT_NAME = '" +
                    name + "'"),
              (Rows{{round % 2 == 0 ? "2" : "3"}}));
  }
}

}  // namespace

