// Definitions the dictionary refuses at the store, through a login: a
// trigger on a table with a large-object column, on a table of another
// schema than its own; a module defined twice; a routine or a
// trigger in another ident's schema. Each answers its own code and leaves
// no row. Two sessions defining one name at once store it once. Then
// definitions mutated at random, byte by byte and token by
// token, checked only and stored: each is stored or refused with a code of
// its own, never an internal one, and leaves the catalog as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_server.h"
#include "server/testing/started_database.h"
#include "server/testing/tcp_fixture.h"
#include "server/testing/user_rows.h"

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

// A client's anonymous block holds its sender's privileges and no more:
// each statement that the sender could not run alone refuses the block,
// which changes nothing (a block's statements were compiled as a stored
// routine's are to run, untested, and changed tables the sender could
// only read, or not even that; a function it called ran without
// EXECUTE). What the sender holds still runs.
TEST_F(RoutineStoreRefusalsTest, AnAnonymousBlockHoldsItsSendersPrivilegesOnly) {
  Ok("CREATE TABLE GG_BRT (K INTEGER)");
  Ok("CREATE TABLE GG_BWT (K INTEGER)");
  Ok("INSERT INTO GG_BRT VALUES (1)");
  Ok("INSERT INTO GG_BWT VALUES (1)");
  Ok(std::string("GRANT SELECT ON GG_BRT TO ") + kStartedUser);
  Ok(std::string("GRANT INSERT ON GG_BWT TO ") + kStartedUser);
  ASSERT_EQ(DefineIt("CREATE FUNCTION GG_BXF (a INT) RETURNS INT MODIFIES SQL DATA BEGIN "
                     "DELETE FROM SYSADM.GG_BWT; RETURN a; END")
                .status,
            0);
  ClientConnection user = LoggedIn();
  const struct {
    const char* block;
    bool runs;
  } cases[] = {
      {"BEGIN NOT ATOMIC INSERT INTO SYSADM.GG_BRT SELECT K FROM SYSADM.GG_BRT; END", false},
      {"BEGIN NOT ATOMIC INSERT INTO SYSADM.GG_BWT SELECT K FROM SYSADM.GG_BWT; END", false},
      {"BEGIN NOT ATOMIC UPDATE SYSADM.GG_BRT SET K = 9; END", false},
      {"BEGIN NOT ATOMIC DELETE FROM SYSADM.GG_BWT; END", false},
      {"BEGIN NOT ATOMIC DECLARE n INT; SELECT COUNT(*) INTO n FROM SYSADM.GG_BWT; END", false},
      {"BEGIN NOT ATOMIC DECLARE n INT; DECLARE c CURSOR FOR SELECT K FROM SYSADM.GG_BWT; "
       "OPEN c; FETCH c INTO n; CLOSE c; END",
       false},
      {"BEGIN NOT ATOMIC IF EXISTS (SELECT K FROM SYSADM.GG_BWT) THEN "
       "INSERT INTO SYSADM.GG_BWT VALUES (5); END IF; END",
       false},
      {"BEGIN NOT ATOMIC DECLARE x INT; SET x = SYSADM.GG_BXF(1); END", false},
      {"BEGIN NOT ATOMIC INSERT INTO SYSADM.GG_BWT VALUES (SYSADM.GG_BXF(1)); END", false},
      {"BEGIN NOT ATOMIC INSERT INTO SYSADM.GG_BWT VALUES (2); END", true},
      {"BEGIN NOT ATOMIC DECLARE n INT; SELECT COUNT(*) + 2 INTO n FROM SYSADM.GG_BRT; "
       "INSERT INTO SYSADM.GG_BWT SELECT K + n FROM SYSADM.GG_BRT; END",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const client::SqlOutcome r = client::RunSql(user.session.get(), c.block);
    if (c.runs) {
      EXPECT_EQ(r.status, 0) << client::FormatError(r);
      EXPECT_EQ(user.session->Commit(), 0);
      continue;
    }
    EXPECT_LT(r.status, 0);
    const bool privilege =
        std::any_of(r.conditions.begin(), r.conditions.end(), [](const client::Condition& k) {
          return k.native_error == -12270 || k.native_error == -12831 ||
                 k.message.find("privilege") != std::string::npos;
        });
    EXPECT_TRUE(privilege) << client::FormatError(r);
    EXPECT_EQ(user.session->Rollback(), 0);
  }
  EXPECT_EQ(Query("SELECT K FROM GG_BRT"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT K FROM GG_BWT ORDER BY K"), (Rows{{"1"}, {"2"}, {"4"}}));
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

// A definition cut about at random: a byte dropped, doubled or replaced by
// any byte 1 to 255, a token of the language put in at any place, a span
// repeated, the text cut short. Each, checked only (kind 1) and stored
// (kind 3), answers as a definition does: stored, or refused with a code
// below 0 that is not internal (-19000 to -19999); a check writes
// nothing, a refusal leaves nothing, and the session serves on.
TEST_F(RoutineStoreRefusalsTest, DefinitionsMutatedByteAndTokenWiseAreStoredOrRefused) {
  Ok("CREATE TABLE GG_FZ (A INTEGER, B VARCHAR(10), D DATE)");
  const std::string seeds[] = {
      "CREATE PROCEDURE GG_FP (IN a INT, INOUT b VARCHAR(10), OUT c DEC(9,2)) MODIFIES SQL DATA "
      "BEGIN DECLARE x INT DEFAULT 0; DECLARE s CHAR(5) DEFAULT 'ab'; "
      "DECLARE cur CURSOR FOR SELECT A, B FROM GG_FZ WHERE A > a; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 1; "
      "DECLARE EXIT HANDLER FOR SQLSTATE '22012' BEGIN SET c = -1; END; "
      "OPEN cur; l1: LOOP FETCH cur INTO x, b; IF x = 1 THEN LEAVE l1; END IF; END LOOP l1; "
      "CLOSE cur; SELECT COUNT(*) INTO x FROM GG_FZ WHERE B = b || s; "
      "INSERT INTO GG_FZ (A, B, D) VALUES (a, b, CURRENT_DATE); "
      "UPDATE GG_FZ SET A = A + 1 WHERE B LIKE 'a%'; DELETE FROM GG_FZ WHERE A < 0; "
      "WHILE x < 3 DO SET x = x + 1; END WHILE; "
      "SET c = CASE WHEN x > 2 THEN 1.5 ELSE CAST(x AS DEC(9,2)) / 3 END; "
      "IF a IS NULL THEN SIGNAL SQLSTATE '75001'; END IF; END",
      "CREATE FUNCTION GG_FF (x INT, y DOUBLE PRECISION) RETURNS DEC(10,2) READS SQL DATA "
      "RETURN (SELECT COUNT(*) FROM GG_FZ WHERE A = x) + MOD(x, 7) * y",
      "CREATE TRIGGER GG_FT AFTER UPDATE OF A, B ON GG_FZ REFERENCING OLD TABLE AS ot "
      "NEW TABLE AS nt FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INT; "
      "SELECT COUNT(*) INTO n FROM nt WHERE nt.B <> 'x'; "
      "IF n > (SELECT COUNT(*) FROM ot) THEN SET n = n - 1; END IF; END",
      "CREATE MODULE GG_FM DECLARE PROCEDURE GG_FMP (IN p INT, OUT q INT) BEGIN SET q = p * 2; "
      "END; DECLARE FUNCTION GG_FMF (x INT) RETURNS INT RETURN x + 1; END MODULE",
      "CREATE PROCEDURE GG_FR () RETURNS (K INT, V VARCHAR(5)) READS SQL DATA BEGIN "
      "DECLARE i INT DEFAULT 0; REPEAT SET i = i + 1; RETURN (i, 'v'); UNTIL i >= 3 END REPEAT; "
      "END",
  };
  const std::vector<std::string> tokens = {
      "(",     ")",     ",",      ";",        "'",       "''",          "\"",       "--",
      "/*",    "*/",    "?",      ":x",       "BEGIN",   "END",         "DECLARE",  "NULL",
      "INT",   "CHAR(15001)",     "DEC(46,2)", "INTERVAL HOUR", "INTO",    "FROM",     "SELECT",
      "RETURN", "SET",  "x",      "GG_FZ",    "99999999999999999999999999999999999999999999999",
      "1E999", "-",     "||",     "N'\xe9'",  "X'0'",    "CURSOR",      "HANDLER",  "ATOMIC",
      "FOR EACH ROW", "UPDATE OF", "SIGNAL SQLSTATE", "LEAVE", "ITERATE", "CALL GG_FP(1, 2, 3)",
  };
  // The definitions stored since `kept` was taken, dropped: modules first
  // (their routines go with them), then triggers and routines.
  const auto definitions = [&] {
    return Query(
        "SELECT OBJECT_TYPE, OBJECT_SCHEMA, OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_TYPE "
        "IN ('MODULE', 'TRIGGER', 'PROCEDURE', 'FUNCTION') ORDER BY 1, 2, 3");
  };
  const Rows kept = definitions();
  const auto drop_stored = [&] {
    for (const char* type : {"MODULE", "TRIGGER", "PROCEDURE", "FUNCTION"}) {
      for (const auto& row : definitions()) {
        if (row[0] != type || std::find(kept.begin(), kept.end(), row) != kept.end()) continue;
        const client::SqlOutcome o =
            Run("DROP " + row[0] + " \"" + row[1] + "\".\"" + row[2] + "\"");
        EXPECT_EQ(o.status, 0) << row[2] << ": " << client::FormatError(o);
        EXPECT_EQ(session().Commit(), 0);
      }
    }
  };
  std::mt19937 rng(6559);
  const auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  const Rows before = Counts();
  int refused = 0, stored = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 40; ++round) {
      std::string t = seed;
      for (int m = 0, n = 1 + static_cast<int>(rng() % 3); m < n; ++m) {
        const size_t at = 7 + pick(t.size() - 7);
        switch (rng() % 6) {
          case 0:
            t.erase(at, 1 + pick(4));
            break;
          case 1:
            t.insert(at, 1, t[at]);
            break;
          case 2:
            t[at] = static_cast<char>(1 + pick(255));
            break;
          case 3:
            t.insert(at, " " + tokens[pick(tokens.size())] + " ");
            break;
          case 4: {
            const size_t from = pick(t.size()), length = 1 + pick(40);
            t.insert(at, t.substr(from, length));
            break;
          }
          default:
            t.resize(at);
            break;
        }
      }
      SCOPED_TRACE(t);
      const StoreOutcome checked = DefineIt(t, 1);
      EXPECT_EQ(Counts(), before) << "a check wrote";
      if (checked.status < 0) {
        EXPECT_LT(checked.code, 0) << checked.message;
        EXPECT_FALSE(checked.code <= -19000 && checked.code >= -19999) << checked.message;
      }
      const StoreOutcome d = DefineIt(t);
      if (d.status == 0) {
        ++stored;
        drop_stored();
      } else {
        ++refused;
        EXPECT_LT(d.code, 0) << d.message;
        EXPECT_FALSE(d.code <= -19000 && d.code >= -19999) << d.code << " " << d.message;
      }
      EXPECT_EQ(Counts(), before);
      EXPECT_EQ(Query("SELECT COUNT(*) FROM GG_FZ"), (Rows{{"0"}}));
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(stored, 0);
}

}  // namespace

