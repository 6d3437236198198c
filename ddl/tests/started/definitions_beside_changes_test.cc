// Definitions beside another session's open transaction, as two clients
// over loopback sockets make them, each in the client's own mode (its
// statements kept until it commits): a definition that rewrites or checks
// a table's rows is refused with -16001 while another transaction holds
// changes of the table it has not committed, so that no commit answers 0
// and loses them or slips past an index or key made meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "server/testing/started_clients.h"
#include "server/testing/tcp_fixture.h"

namespace {

constexpr int32_t kInUse = -16001, kParentInUse = -16003;

class DefinitionsBesideChangesTest : public StartedClientsTest {
 protected:
  void SetUp() override {
    StartedClientsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(link_.Open(), nullptr);
    definer_ = Login();
    changer_ = Login();
    ASSERT_EQ(definer_.status, 0);
    ASSERT_EQ(changer_.status, 0);
  }
  void TearDown() override {
    definer_ = TcpConnection{};
    changer_ = TcpConnection{};
    link_.Close();
    StartedClientsTest::TearDown();
  }
  TcpConnection Login() { return ConnectTcp(link_.server->port()); }
  client::Session& definer() { return *definer_.session; }
  client::Session& changer() { return *changer_.session; }
  // `sql` run in `s` and committed (a statement that must run).
  static void Committed(client::Session& s, const std::string& sql) {
    ASSERT_EQ(Run(s, sql), 0) << sql;
    ASSERT_EQ(s.Commit(), 0) << sql;
  }
  // A definition beside the other session's open changes: its answer,
  // the definer's transaction committed when it ran (as a client that
  // took the answer 0 does), else rolled back.
  int32_t Beside(const std::string& sql) {
    const int32_t rc = Run(definer(), sql);
    EXPECT_EQ(rc == 0 ? definer().Commit() : definer().Rollback(), 0);
    return rc;
  }
  // Whether an object of the name is in the catalog.
  bool Named(const std::string& name) {
    return !QueryRows(definer(),
                      "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'")
                .empty();
  }

  // Catalog rows left resting on nothing: usage rows, table privileges and
  // links whose object is gone, privileges of an ident that is gone, objects
  // of a schema that is gone. Each count 0 in a sound catalog.
  static ClientTextRows CatalogOrphans(client::Session& s) {
    return QueryRows(
        s,
        "SELECT (SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE U WHERE NOT EXISTS (SELECT * FROM "
        "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.USED_ID) OR NOT EXISTS (SELECT * FROM "
        "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.USER_ID)), (SELECT COUNT(*) FROM "
        "SYSTEM.TABLE_PRIVILEGES P WHERE NOT EXISTS (SELECT * FROM SYSTEM.OBJECTS O WHERE "
        "O.OBJECT_ID = P.TABLE_ID)), (SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES P WHERE "
        "P.GRANTEE <> 'PUBLIC' AND NOT EXISTS (SELECT * FROM SYSTEM.IDENTS I WHERE I.IDENT_NAME = "
        "P.GRANTEE)), (SELECT COUNT(*) FROM SYSTEM.OBJECT_LINKS L WHERE NOT EXISTS (SELECT * FROM "
        "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = L.BASE_OBJECT_ID)), (SELECT COUNT(*) FROM "
        "SYSTEM.OBJECTS O WHERE O.OBJECT_SCHEMA LIKE 'DK@_%' ESCAPE '@' AND NOT EXISTS (SELECT * "
        "FROM SYSTEM.SCHEMATA S, SYSTEM.OBJECTS N WHERE S.SCHEMA_ID = N.OBJECT_ID AND "
        "N.OBJECT_NAME = O.OBJECT_SCHEMA)) FROM INFORMATION_SCHEMA.EXT_ONEROW");
  }

  LoopbackLink link_;
  TcpConnection definer_, changer_;
};

// An alteration that rewrites the rows (a column added or dropped, a new
// type, a primary key in the internal key's place) beside another
// session's uncommitted insert and update: refused, the other's commit
// keeps both rows, and the alteration then goes through over them. Before,
// the alteration committed, the other's commit answered 0 and the insert
// and update were lost ("record length invalid" in the log).
TEST_F(DefinitionsBesideChangesTest, ARewriteBesideUncommittedChangesKeepsThem) {
  struct Case {
    const char* alteration;
    const char* after;  // the rows then, K|B
  };
  const Case cases[] = {
      {"ADD C INT DEFAULT 5", "SELECT K, B, C FROM SYSADM.BC_R{} ORDER BY K"},
      {"DROP COLUMN X", "SELECT K, B FROM SYSADM.BC_R{} ORDER BY K"},
      {"ALTER COLUMN B INTEGER", "SELECT K, B FROM SYSADM.BC_R{} ORDER BY K"},
      {"ADD PRIMARY KEY (K)", "SELECT K, B FROM SYSADM.BC_R{} WHERE K = 3"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alteration);
    const std::string t = "SYSADM.BC_R" + std::to_string(++n);
    auto named = [&](std::string sql) { return sql.replace(sql.find("SYSADM.BC_R{}"), 13, t); };
    Committed(definer(), "CREATE TABLE " + t + " (K INT NOT NULL, B SMALLINT, X CHAR(4))");
    Committed(definer(), "INSERT INTO " + t + " VALUES (1, 10, 'one')");
    Committed(definer(), "INSERT INTO " + t + " VALUES (2, 20, 'two')");
    // The other session's changes, kept until it commits.
    ASSERT_EQ(Run(changer(), "INSERT INTO " + t + " VALUES (3, 30, 'thr')"), 0);
    ASSERT_EQ(Run(changer(), "UPDATE " + t + " SET B = 12 WHERE K = 1"), 0);
    const std::string alter = "ALTER TABLE " + t + " " + c.alteration;
    const int32_t beside = Beside(alter);
    EXPECT_EQ(beside, kInUse);
    ASSERT_EQ(changer().Commit(), 0);
    const ClientTextRows rows{{"1", "12"}, {"2", "20"}, {"3", "30"}};
    EXPECT_EQ(QueryRows(definer(), "SELECT K, B FROM " + t + " ORDER BY K"), rows);
    if (beside != 0) Committed(definer(), alter);
    EXPECT_EQ(QueryRows(changer(), "SELECT K, B FROM " + t + " ORDER BY K"), rows);
    const ClientTextRows after = QueryRows(definer(), named(c.after));
    if (n == 1) {
      EXPECT_EQ(after, (ClientTextRows{{"1", "12", "5"}, {"2", "20", "5"}, {"3", "30", "5"}}));
    } else if (n == 4) {
      EXPECT_EQ(after, (ClientTextRows{{"3", "30"}}));
    } else {
      EXPECT_EQ(after, rows);
    }
    // A transaction that rolled its change back keeps nothing from it.
    ASSERT_EQ(Run(changer(), "INSERT INTO " + t + " (K, B) VALUES (4, 40)"), 0);
    ASSERT_EQ(changer().Rollback(), 0);
    Committed(definer(), "ALTER TABLE " + t + " ADD W INT DEFAULT 7");
    EXPECT_EQ(QueryRows(changer(), "SELECT COUNT(*) FROM " + t + " WHERE W = 7"),
              (ClientTextRows{{"3"}}));
  }
}

// An index or key made over the rows beside another session's uncommitted
// changes of them: refused while they are open, made (or refused for the
// rows) once they are committed. Before, each was made: a new index missed
// the other's rows, a unique key took a duplicate committed beside it, a
// foreign key an orphan and the delete of a parent, a check a row that
// breaks it. Whatever is made holds over every row at the end.
TEST_F(DefinitionsBesideChangesTest, AnIndexOrKeyBesideUncommittedChangesHolds) {
  Committed(definer(), "CREATE TABLE SYSADM.BC_P (ID INT PRIMARY KEY, N INT)");
  Committed(definer(), "INSERT INTO SYSADM.BC_P VALUES (1, 1)");
  Committed(definer(), "INSERT INTO SYSADM.BC_P VALUES (2, 2)");
  Committed(definer(), "CREATE TABLE SYSADM.BC_C (K INT PRIMARY KEY, P INT, U INT)");
  Committed(definer(), "INSERT INTO SYSADM.BC_C VALUES (1, 1, 100)");
  Committed(definer(), "INSERT INTO SYSADM.BC_C VALUES (2, 2, 200)");
  struct Case {
    const char* change;      // the other session's, kept open
    const char* definition;  // refused beside it
    int32_t refused;
    int32_t after;  // the definition's answer once the change is committed
  };
  const Case cases[] = {
      {"INSERT INTO SYSADM.BC_C VALUES (3, 1, 300)", "CREATE INDEX SYSADM.BC_CU ON SYSADM.BC_C (U)",
       kInUse, 0},
      {"UPDATE SYSADM.BC_C SET U = 201 WHERE K = 2",
       "CREATE INDEX SYSADM.BC_CUP ON SYSADM.BC_C (U, P)", kInUse, 0},
      {"INSERT INTO SYSADM.BC_C VALUES (4, 2, 100)",
       "ALTER TABLE SYSADM.BC_C ADD CONSTRAINT BC_CUQ UNIQUE (U)", kInUse, -12624},
      {"INSERT INTO SYSADM.BC_C VALUES (5, 9, 500)",
       "ALTER TABLE SYSADM.BC_C ADD CONSTRAINT BC_CFK FOREIGN KEY (P) REFERENCES SYSADM.BC_P",
       kInUse, -12625},
      {"DELETE FROM SYSADM.BC_C WHERE K = 5",
       "ALTER TABLE SYSADM.BC_C ADD CONSTRAINT BC_CCK CHECK (U < 1000)", kInUse, 0},
      {"DELETE FROM SYSADM.BC_P WHERE ID = 2",
       "ALTER TABLE SYSADM.BC_C ADD CONSTRAINT BC_CFK2 FOREIGN KEY (P) REFERENCES SYSADM.BC_P",
       kParentInUse, -12625},
      {"INSERT INTO SYSADM.BC_C VALUES (6, 1, 600)",
       "ALTER TABLE SYSADM.BC_C ADD CONSTRAINT BC_CCK2 CHECK (U < 550)", kInUse, -10103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    ASSERT_EQ(Run(changer(), c.change), 0) << c.change;
    const int32_t beside = Beside(c.definition);
    EXPECT_EQ(beside, c.refused);
    ASSERT_EQ(changer().Commit(), 0);
    if (beside != 0) {
      EXPECT_EQ(Beside(c.definition), c.after);
    }
  }
  const ClientTextRows all{{"1", "1", "100"},
                           {"2", "2", "201"},
                           {"3", "1", "300"},
                           {"4", "2", "100"},
                           {"6", "1", "600"}};
  EXPECT_EQ(QueryRows(definer(), "SELECT K, P, U FROM SYSADM.BC_C ORDER BY K"), all);
  // Each index finds every row by its values.
  for (const auto& row : all) {
    const std::string where = " WHERE U = " + row[2] + " AND P = " + row[1];
    EXPECT_EQ(QueryRows(definer(), "SELECT K FROM SYSADM.BC_C" + where), (ClientTextRows{{row[0]}}))
        << where;
    EXPECT_EQ(QueryRows(definer(), "SELECT K FROM SYSADM.BC_C WHERE U = " + row[2]).size(),
              row[2] == "100" ? 2u : 1u);
  }
  // A key made holds over the rows: here none could be.
  for (const char* name : {"BC_CUQ", "BC_CFK", "BC_CFK2", "BC_CCK2"}) EXPECT_FALSE(Named(name));
  EXPECT_TRUE(Named("BC_CCK"));
}

// An index, a key or the table itself removed beside another session's
// uncommitted changes of the table: refused while they are open, removed
// once they are committed, every committed row there until then. Before,
// the removal committed and the other's commit then wrote its index
// entries or rows into what was gone (the commit answered 0, the next one
// a kernel failure, and every later transaction was unusable, -16194).
TEST_F(DefinitionsBesideChangesTest, ARemovalBesideUncommittedChangesWaitsForThem) {
  Committed(definer(), "CREATE TABLE SYSADM.BX_T (K INT PRIMARY KEY, B INT, U INT)");
  Committed(definer(), "CREATE INDEX SYSADM.BX_I ON SYSADM.BX_T (B)");
  Committed(definer(), "ALTER TABLE SYSADM.BX_T ADD CONSTRAINT BX_U UNIQUE (U)");
  Committed(definer(), "INSERT INTO SYSADM.BX_T VALUES (1, 10, 100)");
  int key = 1;
  for (const char* removal :
       {"DROP INDEX SYSADM.BX_I", "ALTER TABLE SYSADM.BX_T DROP CONSTRAINT BX_U",
        "DROP TABLE SYSADM.BX_T"}) {
    SCOPED_TRACE(removal);
    ++key;
    const std::string k = std::to_string(key);
    ASSERT_EQ(Run(changer(), "INSERT INTO SYSADM.BX_T VALUES (" + k + ", " + k + "0, " + k + "00)"),
              0);
    EXPECT_EQ(Beside(removal), kInUse);
    EXPECT_EQ(changer().Commit(), 0);
    EXPECT_EQ(QueryRows(changer(), "SELECT COUNT(*) FROM SYSADM.BX_T WHERE B = " + k + "0"),
              (ClientTextRows{{"1"}}));
    Committed(definer(), removal);
  }
  ASSERT_EQ(Run(changer(), "INSERT INTO SYSADM.BX_T VALUES (9, 9, 9)"), -12200);
  EXPECT_EQ(changer().Rollback(), 0);
}

// A DROP or REVOKE kept in its client's transaction holds what it removes:
// another session's definition resting on it (a grant to the dropped ident
// or on the dropped table, a view or synonym over the table, a table in
// the dropped schema, a view over the table whose privilege is revoked) is
// refused -16001 at once, as a held name is, and after the commit the
// catalog holds nothing resting on what went. Before, both committed: a
// grant outlived its grantee, a view its table, a table its schema, and a
// view kept reading through a revoked privilege.
TEST_F(DefinitionsBesideChangesTest, AKeptRemovalRefusesWhatWouldRestOnIt) {
  ASSERT_EQ(definer().SetAttributes({{10, 88}}), 0);
  for (const char* setup :
       {"CREATE IDENT DK_U9 AS USER IDENTIFIED 'pw_dk9' WITH SCHEMA",
        "CREATE IDENT DK_U2 AS USER IDENTIFIED 'pw_dk2' WITH SCHEMA",
        "CREATE IDENT DK_U3 AS USER IDENTIFIED 'pw_dk3' WITH SCHEMA",
        "CREATE TABLE SYSADM.DK_T9 (K INT)", "CREATE TABLE SYSADM.DK_D (K INT)",
        "CREATE TABLE SYSADM.DK_T12 (K INT)",
        "GRANT SELECT ON SYSADM.DK_T12 TO DK_U2 WITH GRANT OPTION", "CREATE SCHEMA DK_S"})
    Committed(definer(), setup);
  TcpConnection u2 = ConnectTcp(link_.server->port(), "DK_U2", "pw_dk2");
  ASSERT_EQ(u2.status, 0);
  struct Case {
    const char* kept;
    client::Session* other;
    std::vector<const char*> refused;  // each alone, rolled back
  };
  const Case cases[] = {
      {"DROP IDENT DK_U9 CASCADE", &changer(), {"GRANT SELECT ON SYSADM.DK_T9 TO DK_U9"}},
      {"DROP TABLE SYSADM.DK_D CASCADE",
       &changer(),
       {"CREATE VIEW SYSADM.DK_DV AS SELECT K FROM SYSADM.DK_D",
        "GRANT SELECT ON SYSADM.DK_D TO DK_U3", "CREATE SYNONYM SYSADM.DK_DS FOR SYSADM.DK_D"}},
      {"DROP SCHEMA DK_S CASCADE", &changer(), {"CREATE TABLE DK_S.DK_ST (K INT)"}},
      {"REVOKE SELECT ON SYSADM.DK_T12 FROM DK_U2 CASCADE",
       u2.session.get(),
       {"CREATE VIEW DK_U2.DK_V12 AS SELECT K FROM SYSADM.DK_T12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    ASSERT_EQ(Run(definer(), c.kept), 0);
    for (const char* sql : c.refused) {
      const int32_t rc = Run(*c.other, sql);
      EXPECT_EQ(rc, kInUse) << sql;
      EXPECT_EQ(rc == 0 ? c.other->Commit() : c.other->Rollback(), 0);
    }
    ASSERT_EQ(definer().Commit(), 0);
    EXPECT_EQ(CatalogOrphans(definer()), (ClientTextRows{{"0", "0", "0", "0", "0"}}));
  }
  // Nothing the revoke took back reaches DK_U2 through a view of its own.
  EXPECT_NE(Run(*u2.session, "SELECT K FROM DK_U2.DK_V12"), 0);
  EXPECT_EQ(u2.session->Rollback(), 0);
  EXPECT_NE(Run(*u2.session, "SELECT K FROM SYSADM.DK_T12"), 0);
  EXPECT_EQ(u2.session->Rollback(), 0);
}

// A foreign key and its index removed as a side effect of another
// statement (a REVOKE of REFERENCES, of the column's REFERENCES or of ALL
// with CASCADE, a DROP IDENT CASCADE of the grantor the key's owner holds
// REFERENCES through, the drop of the parent's key it refers to) beside the key's owner's
// uncommitted insert into the child table: refused -16001 as DROP CONSTRAINT is, the insert kept by
// its commit, the removal made after it, and the owner's next transaction
// runs. Before, the removal took the key and its index at once, and the
// owner's commit wrote its entry into the index that was gone.
TEST_F(DefinitionsBesideChangesTest, AKeyRemovedBySideEffectWaitsForChangesOfItsTable) {
  const char* removals[] = {
      "REVOKE REFERENCES ON SYSADM.RS_P{} FROM RS_A{} CASCADE",
      "REVOKE REFERENCES (ID) ON SYSADM.RS_P{} FROM RS_A{} CASCADE",
      "REVOKE ALL ON SYSADM.RS_P{} FROM RS_A{} CASCADE",
      "DROP IDENT RS_A{} CASCADE",
      // The parent's key dropped takes the keys referring to it.
      "ALTER TABLE SYSADM.RS_P{} DROP CONSTRAINT RS_PK{}",
  };
  int n = 0;
  for (const char* removal : removals) {
    SCOPED_TRACE(removal);
    const std::string k = std::to_string(++n);
    auto named = [&](std::string sql) {
      for (size_t at; (at = sql.find("{}")) != std::string::npos;) sql.replace(at, 2, k);
      return sql;
    };
    const std::string child = "RS_B" + k + ".RS_C";
    for (const char* setup :
         {"CREATE TABLE SYSADM.RS_P{} (ID INT NOT NULL, CONSTRAINT RS_PK{} PRIMARY KEY (ID))",
          "INSERT INTO SYSADM.RS_P{} VALUES (1)",
          "CREATE IDENT RS_A{} AS USER IDENTIFIED 'pw_rsa{}' WITH SCHEMA",
          "CREATE IDENT RS_B{} AS USER IDENTIFIED 'pw_rsb{}' WITH SCHEMA",
          "GRANT REFERENCES ON SYSADM.RS_P{} TO RS_A{} WITH GRANT OPTION",
          "GRANT TABLE ON DATABANK USERDB TO RS_B{}"})
      Committed(definer(), named(setup));
    TcpConnection a = ConnectTcp(link_.server->port(), "RS_A" + k, "pw_rsa" + k);
    TcpConnection b = ConnectTcp(link_.server->port(), "RS_B" + k, "pw_rsb" + k);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    client::Session& owner = *b.session;
    Committed(*a.session, named("GRANT REFERENCES ON SYSADM.RS_P{} TO RS_B{}"));
    Committed(owner, "CREATE TABLE " + child +
                         " (K INT PRIMARY KEY, P INT, FOREIGN KEY (P) REFERENCES SYSADM.RS_P" + k +
                         ") IN USERDB");
    Committed(owner, "INSERT INTO " + child + " VALUES (1, 1)");
    a = TcpConnection{};
    const std::string keys =
        "SELECT COUNT(*) FROM SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.OBJECTS O WHERE K.TABLE_ID = "
        "O.OBJECT_ID AND O.OBJECT_SCHEMA = 'RS_B" +
        k + "' AND K.CONSTRAINT_TYPE = 'FOREIGN KEY'";
    // The owner's insert, kept until it commits.
    ASSERT_EQ(Run(owner, "INSERT INTO " + child + " VALUES (2, 1)"), 0);
    EXPECT_EQ(Beside(named(removal)), kInUse);
    EXPECT_EQ(QueryRows(definer(), keys), (ClientTextRows{{"1"}}));
    ASSERT_EQ(owner.Commit(), 0);
    Committed(definer(), named(removal));
    EXPECT_EQ(QueryRows(definer(), keys), (ClientTextRows{{"0"}}));
    // The key gone, the owner's next transaction takes a row no parent has.
    EXPECT_EQ(Run(owner, "INSERT INTO " + child + " VALUES (3, 99)"), 0);
    EXPECT_EQ(owner.Commit(), 0);
    EXPECT_EQ(QueryRows(owner, "SELECT K, P FROM " + child + " ORDER BY K"),
              (ClientTextRows{{"1", "1"}, {"2", "1"}, {"3", "99"}}));
    EXPECT_EQ(QueryRows(owner, "SELECT P FROM " + child + " WHERE K = 2"), (ClientTextRows{{"1"}}));
    EXPECT_EQ(CatalogOrphans(definer()), (ClientTextRows{{"0", "0", "0", "0", "0"}}));
  }
}

// Rounds of two sessions at once over one table: the changer inserts,
// updates and deletes rows in transactions it keeps open for a random
// number of steps and then commits or rolls back; the definer adds and
// drops a column, changes a type, makes and drops an index, a unique key,
// a foreign key, a primary key and a view over the same table, each
// committed at once or kept open for a few steps. Every answer is taken as
// it comes (a refusal passes), none may be an internal error; after each
// round every committed change is in the table (against a model of the
// rows), each index finds every row, each key made holds, a view gives the
// rows, and the catalog has no orphan row. 20 rounds in the suite;
// HARBOUND_BESIDE_ROUNDS asks for more (the long form: 200 or more), and
// HARBOUND_BESIDE_SEED for another seed.
TEST_F(DefinitionsBesideChangesTest, RandomDefinitionsBesideRandomChangesLoseNothing) {
  const char* rounds_env = std::getenv("HARBOUND_BESIDE_ROUNDS");
  const char* seed_env = std::getenv("HARBOUND_BESIDE_SEED");
  const int rounds = rounds_env != nullptr ? std::max(1, std::atoi(rounds_env)) : 20;
  const uint32_t seed = seed_env != nullptr ? static_cast<uint32_t>(std::atol(seed_env)) : 9617u;
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  Committed(definer(), "CREATE TABLE SYSADM.BR_P (ID INT PRIMARY KEY)");
  for (int id = 0; id < 10; ++id)
    Committed(definer(), "INSERT INTO SYSADM.BR_P VALUES (" + std::to_string(id) + ")");
  Committed(definer(), "CREATE TABLE SYSADM.BR_R (K INT NOT NULL, B INT)");
  // The model: the committed rows (K to B), the changer's open changes,
  // and what the catalog holds of the definer's objects.
  std::map<int, int> rows, open_rows;
  bool open = false;
  std::map<std::string, bool> made{{"C", false},  {"BIG", false}, {"IB", false}, {"UB", false},
                                   {"FK", false}, {"PK", false},  {"V", false}};
  struct Definition {
    const char* what;  // the model's flag
    bool to;           // the flag once it commits
    const char* sql;
  };
  const Definition definitions[] = {
      {"C", true, "ALTER TABLE SYSADM.BR_R ADD C INT DEFAULT 5"},
      {"C", false, "ALTER TABLE SYSADM.BR_R DROP COLUMN C"},
      {"BIG", true, "ALTER TABLE SYSADM.BR_R ALTER COLUMN B BIGINT"},
      {"IB", true, "CREATE INDEX SYSADM.BR_IB ON SYSADM.BR_R (B)"},
      {"IB", false, "DROP INDEX SYSADM.BR_IB"},
      {"UB", true, "ALTER TABLE SYSADM.BR_R ADD CONSTRAINT BR_UB UNIQUE (B)"},
      {"UB", false, "ALTER TABLE SYSADM.BR_R DROP CONSTRAINT BR_UB"},
      {"FK", true,
       "ALTER TABLE SYSADM.BR_R ADD CONSTRAINT BR_FK FOREIGN KEY (B) REFERENCES SYSADM.BR_P"},
      {"FK", false, "ALTER TABLE SYSADM.BR_R DROP CONSTRAINT BR_FK"},
      {"PK", true, "ALTER TABLE SYSADM.BR_R ADD CONSTRAINT BR_PK PRIMARY KEY (K)"},
      {"PK", false, "ALTER TABLE SYSADM.BR_R DROP CONSTRAINT BR_PK"},
      {"V", true, "CREATE VIEW SYSADM.BR_V AS SELECT K, B FROM SYSADM.BR_R"},
      {"V", false, "DROP VIEW SYSADM.BR_V"},
  };
  std::vector<const Definition*> kept;  // the definer's, not yet committed
  std::map<int32_t, int> answers;       // every refusal's code, counted
  int next_key = 1, committed_changes = 0, committed_definitions = 0;
  auto internal = [](int32_t rc) { return rc <= -19000 && rc > -20000; };
  std::vector<std::string> log;  // the round's statements and answers
  auto logged = [&](const char* who, const std::string& sql, int32_t rc) {
    log.push_back(std::string(who) + " " + sql + ": " + std::to_string(rc));
  };
  auto end_changes = [&](bool commit) {
    if (!open) return;
    const int32_t rc = commit ? changer().Commit() : changer().Rollback();
    logged("changer", commit ? "COMMIT" : "ROLLBACK", rc);
    EXPECT_FALSE(internal(rc)) << rc;
    if (commit && rc == 0) {
      rows = open_rows;
      ++committed_changes;
    }
    if (rc != 0) ++answers[rc];
    open = false;
  };
  auto end_definitions = [&](bool commit) {
    if (kept.empty()) return;
    const int32_t rc = commit ? definer().Commit() : definer().Rollback();
    logged("definer", commit ? "COMMIT" : "ROLLBACK", rc);
    EXPECT_FALSE(internal(rc)) << rc;
    if (commit && rc == 0) {
      for (const Definition* d : kept) made[d->what] = d->to;
      committed_definitions += static_cast<int>(kept.size());
    }
    if (rc != 0) ++answers[rc];
    kept.clear();
  };
  auto change = [&] {
    if (!open) open_rows = rows;
    open = true;
    std::string sql;
    std::map<int, int> after = open_rows;
    const int b = pick(12);  // 10 and 11 are no parent's
    if (open_rows.empty() || pick(3) == 0) {
      const int k = next_key++;
      sql = "INSERT INTO SYSADM.BR_R (K, B) VALUES (" + std::to_string(k) + ", " +
            std::to_string(b) + ")";
      after[k] = b;
    } else {
      auto it = open_rows.begin();
      std::advance(it, pick(static_cast<int>(open_rows.size())));
      if (pick(3) == 0) {
        sql = "DELETE FROM SYSADM.BR_R WHERE K = " + std::to_string(it->first);
        after.erase(it->first);
      } else {
        sql = "UPDATE SYSADM.BR_R SET B = " + std::to_string(b) +
              " WHERE K = " + std::to_string(it->first);
        after[it->first] = b;
      }
    }
    const int32_t rc = Run(changer(), sql);
    logged("changer", sql, rc);
    EXPECT_FALSE(internal(rc)) << sql << ": " << rc;
    if (rc == 0) {
      open_rows = after;
      return;
    }
    // A refused statement takes its transaction with it.
    ++answers[rc];
    EXPECT_EQ(changer().Rollback(), 0);
    open = false;
  };
  auto define = [&] {
    // The session's next statement commits a kept definition first.
    for (const Definition* d : kept) made[d->what] = d->to;
    committed_definitions += static_cast<int>(kept.size());
    kept.clear();
    const Definition& d = definitions[pick(static_cast<int>(std::size(definitions)))];
    const int32_t rc = Run(definer(), d.sql);
    logged("definer", d.sql, rc);
    EXPECT_FALSE(internal(rc)) << d.sql << ": " << rc;
    if (rc != 0) {
      ++answers[rc];
      EXPECT_EQ(definer().Rollback(), 0);
      return;
    }
    kept.push_back(&d);
    if (pick(2) == 0) end_definitions(true);
  };
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed));
    log.push_back("round " + std::to_string(round));
    for (int step = 0; step < 12; ++step) {
      switch (pick(8)) {
        case 0:
        case 1:
        case 2:
          change();
          break;
        case 3:
        case 4:
          end_changes(pick(4) != 0);
          break;
        default:
          define();
      }
    }
    end_changes(true);
    end_definitions(true);
    // Every committed change is there, and only those.
    ClientTextRows want;
    for (const auto& [k, b] : rows) want.push_back({std::to_string(k), std::to_string(b)});
    const ClientTextRows there = QueryRows(definer(), "SELECT K, B FROM SYSADM.BR_R ORDER BY K");
    EXPECT_EQ(there, want);
    if (made["C"]) {
      EXPECT_EQ(QueryRows(definer(), "SELECT COUNT(*) FROM SYSADM.BR_R WHERE C = 5"),
                (ClientTextRows{{std::to_string(rows.size())}}));
    }
    if (made["V"]) {
      EXPECT_EQ(QueryRows(definer(), "SELECT K, B FROM SYSADM.BR_V ORDER BY K"), want);
    }
    // Each row found by its value (through the index where there is one).
    std::map<int, int> per_value;
    for (const auto& [k, b] : rows) ++per_value[b];
    for (const auto& [b, count] : per_value)
      EXPECT_EQ(
          QueryRows(definer(), "SELECT COUNT(*) FROM SYSADM.BR_R WHERE B = " + std::to_string(b)),
          (ClientTextRows{{std::to_string(count)}}))
          << "B = " << b;
    // Every key made holds.
    for (const auto& [b, count] : per_value) {
      if (made["UB"]) {
        EXPECT_EQ(count, 1) << "unique B " << b;
      }
      if (made["FK"]) {
        EXPECT_LT(b, 10) << "a child without parent";
      }
    }
    EXPECT_EQ(CatalogOrphans(definer()), (ClientTextRows{{"0", "0", "0", "0", "0"}}));
    if (HasFailure()) {
      for (const std::string& line : log) std::printf("  %s\n", line.c_str());
      break;
    }
  }
  std::string seen;
  for (const auto& [code, count] : answers)
    seen += " " + std::to_string(code) + "x" + std::to_string(count);
  std::printf(
      "%d rounds, seed %u: %d committed change transactions, %d committed definitions, "
      "refusals:%s\n",
      rounds, seed, committed_changes, committed_definitions, seen.c_str());
}

// A table, index or key removed as a side effect of another statement (a
// schema dropped with its tables, a parent's key column dropped with the
// keys referring to it, a collation with the indexes ordering by it, an
// ident with the tables of its schema) beside another session's
// uncommitted insert into the table it takes: refused -16001 as the
// direct removal is, the insert kept by its commit, the removal made after
// it, nothing left resting on what went. A removal that takes only what
// holds no rows (a view, a grant) goes through beside the insert, which
// its commit keeps.
TEST_F(DefinitionsBesideChangesTest, ARemovalBySideEffectBesideUncommittedChanges) {
  std::string order(256, 'a');
  order[32] = ' ';
  for (const std::string& setup :
       {"CREATE COLLATION SE_COLL FROM '" + order + "'",
        std::string("CREATE IDENT SE_U AS USER IDENTIFIED 'pw_seu' WITH SCHEMA"),
        std::string("CREATE IDENT SE_W AS USER IDENTIFIED 'pw_sew' WITH SCHEMA"),
        std::string("GRANT TABLE ON DATABANK USERDB TO SE_W")})
    Committed(definer(), setup);
  {
    TcpConnection w = ConnectTcp(link_.server->port(), "SE_W", "pw_sew");
    ASSERT_EQ(w.status, 0);
    for (const char* sql : {"CREATE TABLE SE_W.T (K INT PRIMARY KEY, B INT) IN USERDB",
                            "CREATE INDEX SE_W.TI ON SE_W.T (B)",
                            "INSERT INTO SE_W.T VALUES (1, 1)", "GRANT ALL ON SE_W.T TO SYSADM"})
      Committed(*w.session, sql);
  }
  struct Case {
    std::vector<const char*> setup;
    const char* table;  // the one the changer inserts into, K 2
    const char* two;    // and B
    const char* removal;
    int32_t beside;  // the removal's answer beside the insert
  };
  const Case cases[] = {
      {{"CREATE SCHEMA SE_S", "CREATE TABLE SE_S.T (K INT PRIMARY KEY, B INT)",
        "CREATE INDEX SE_S.TI ON SE_S.T (B)", "INSERT INTO SE_S.T VALUES (1, 1)"},
       "SE_S.T",
       "2",
       "DROP SCHEMA SE_S CASCADE",
       kInUse},
      {{"CREATE TABLE SYSADM.SE_P (ID INT NOT NULL UNIQUE, Z INT)",
        "INSERT INTO SYSADM.SE_P VALUES (1, 1)", "INSERT INTO SYSADM.SE_P VALUES (2, 2)",
        "CREATE TABLE SYSADM.SE_C (K INT PRIMARY KEY, B INT REFERENCES SYSADM.SE_P (ID))",
        "INSERT INTO SYSADM.SE_C VALUES (1, 1)"},
       "SYSADM.SE_C",
       "2",
       "ALTER TABLE SYSADM.SE_P DROP COLUMN ID CASCADE",
       kInUse},
      {{"CREATE TABLE SYSADM.SE_L (K INT PRIMARY KEY, B VARCHAR(10))",
        "CREATE INDEX SYSADM.SE_LI ON SYSADM.SE_L (B COLLATE SE_COLL)",
        "INSERT INTO SYSADM.SE_L VALUES (1, '1')"},
       "SYSADM.SE_L",
       "'2'",
       "DROP COLLATION SE_COLL CASCADE",
       kInUse},
      {{}, "SE_W.T", "2", "DROP IDENT SE_W CASCADE", kInUse},
      {{"CREATE TABLE SYSADM.SE_R (K INT PRIMARY KEY, B INT)",
        "INSERT INTO SYSADM.SE_R VALUES (1, 1)", "GRANT SELECT ON SYSADM.SE_R TO SE_U"},
       "SYSADM.SE_R",
       "2",
       "REVOKE SELECT ON SYSADM.SE_R FROM SE_U CASCADE",
       0},
      {{"CREATE TABLE SYSADM.SE_V (K INT PRIMARY KEY, B INT)",
        "INSERT INTO SYSADM.SE_V VALUES (1, 1)",
        "CREATE VIEW SYSADM.SE_VV AS SELECT K FROM SYSADM.SE_V"},
       "SYSADM.SE_V",
       "2",
       "DROP VIEW SYSADM.SE_VV CASCADE",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removal);
    for (const char* sql : c.setup) Committed(definer(), sql);
    const std::string table = c.table;
    ASSERT_EQ(Run(changer(), "INSERT INTO " + table + " VALUES (2, " + c.two + ")"), 0);
    const int32_t beside = Beside(c.removal);
    EXPECT_EQ(beside, c.beside);
    ASSERT_EQ(changer().Commit(), 0);
    EXPECT_EQ(QueryRows(changer(), "SELECT K FROM " + table + " WHERE B = " + c.two),
              (ClientTextRows{{"2"}}));
    if (beside != 0) Committed(definer(), c.removal);
    // The changer's next transaction runs.
    EXPECT_EQ(Run(changer(), "SELECT COUNT(*) FROM SYSTEM.OBJECTS"), 0);
    EXPECT_EQ(changer().Rollback(), 0);
    EXPECT_EQ(CatalogOrphans(definer()), (ClientTextRows{{"0", "0", "0", "0", "0"}}));
  }
  EXPECT_FALSE(Named("SE_S"));
  EXPECT_FALSE(Named("SE_LI"));
  EXPECT_FALSE(Named("SE_W"));
  // The child's key gone with the parent's column, a row no parent had.
  EXPECT_EQ(Run(changer(), "INSERT INTO SYSADM.SE_C VALUES (3, 99)"), 0);
  EXPECT_EQ(changer().Commit(), 0);
  EXPECT_EQ(QueryRows(definer(), "SELECT K, B FROM SYSADM.SE_C ORDER BY K"),
            (ClientTextRows{{"1", "1"}, {"2", "2"}, {"3", "99"}}));
}

// A statement over an object another session's committed definition
// dropped or changed after this session's transaction began (its first
// statement an uncommitted insert): compiled against the catalog as last
// committed, as PostgreSQL does, it answers what a fresh session would,
// twice, and the transaction's insert commits. Before, a dropped table
// answered the internal -19012 (its open found no description), its
// transaction was unusable, and the lookup kept from the transaction's
// older catalog gave every session -19012 until the next definition.
TEST_F(DefinitionsBesideChangesTest, AnObjectDroppedUnderAnOpenTransactionIsGoneForIt) {
  struct Case {
    const char* setup;       // committed first; statements split at ";"
    const char* used;        // run in the transaction before the definition
    const char* definition;  // committed by the other session
    const char* statement;   // then run in the transaction
    int32_t answer;
    const char* rows;  // the rows then, read by the other session ("" none)
    ClientTextRows expected;
  };
  const Case cases[] = {
      {"CREATE TABLE SYSADM.DU_T1 (K INT)",
       "",
       "DROP TABLE SYSADM.DU_T1",
       "SELECT COUNT(*) FROM SYSADM.DU_T1",
       -12200,
       "",
       {}},
      {"CREATE TABLE SYSADM.DU_T2 (K INT)",
       "SELECT COUNT(*) FROM SYSADM.DU_T2",
       "DROP TABLE SYSADM.DU_T2",
       "SELECT COUNT(*) FROM SYSADM.DU_T2",
       -12200,
       "",
       {}},
      {"CREATE TABLE SYSADM.DU_T3 (K INT, C INT)",
       "",
       "ALTER TABLE SYSADM.DU_T3 DROP COLUMN C",
       "SELECT C FROM SYSADM.DU_T3",
       -12202,
       "",
       {}},
      {"CREATE TABLE SYSADM.DU_T4 (K INT);CREATE VIEW SYSADM.DU_V4 AS SELECT K FROM SYSADM.DU_T4",
       "",
       "DROP VIEW SYSADM.DU_V4",
       "SELECT COUNT(*) FROM SYSADM.DU_V4",
       -12200,
       "",
       {}},
      {"CREATE TABLE SYSADM.DU_T5 (K INT);INSERT INTO SYSADM.DU_T5 VALUES (1);"
       "CREATE INDEX SYSADM.DU_I5 ON SYSADM.DU_T5 (K)",
       "",
       "DROP INDEX SYSADM.DU_I5",
       "SELECT COUNT(*) FROM SYSADM.DU_T5 WHERE K = 1",
       0,
       "SELECT K FROM SYSADM.DU_T5 WHERE K = 1",
       {{"1"}}},
      {"CREATE TABLE SYSADM.DU_T6 (K INT)",
       "",
       "DROP TABLE SYSADM.DU_T6;CREATE TABLE SYSADM.DU_T6 (A CHAR(3), B INT)",
       "INSERT INTO SYSADM.DU_T6 VALUES ('x', 1)",
       0,
       "SELECT A, B FROM SYSADM.DU_T6",
       {{"x", "1"}, {"x", "1"}}},
  };
  auto each = [](const std::string& list, auto run) {
    for (size_t at = 0; at < list.size();) {
      const size_t end = std::min(list.find(';', at), list.size());
      run(list.substr(at, end - at));
      at = end + 1;
    }
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    const std::string keep = "SYSADM.DU_KEEP" + std::to_string(++n);
    Committed(definer(), "CREATE TABLE " + keep + " (K INT)");
    each(c.setup, [&](const std::string& sql) { Committed(definer(), sql); });
    ASSERT_EQ(Run(changer(), "INSERT INTO " + keep + " VALUES (2)"), 0);
    if (*c.used != 0) {
      ASSERT_EQ(Run(changer(), c.used), 0);
    }
    each(c.definition, [&](const std::string& sql) { Committed(definer(), sql); });
    EXPECT_EQ(Run(changer(), c.statement), c.answer);
    EXPECT_EQ(Run(changer(), c.statement), c.answer) << "the transaction goes on";
    ASSERT_EQ(changer().Commit(), 0);
    EXPECT_EQ(QueryRows(definer(), "SELECT K FROM " + keep), (ClientTextRows{{"2"}}));
    if (*c.rows != 0) {
      EXPECT_EQ(QueryRows(definer(), c.rows), c.expected);
    }
    // Outside a transaction and in the other session alike.
    EXPECT_EQ(Run(definer(), c.statement), c.answer);
    ASSERT_EQ(definer().Rollback(), 0);
  }
}

}  // namespace

// A rewrite committed between a transaction's read and its commit counts
// as a change of every row it rewrote: a repeatable-read or serializable
// reader of the table that then changes the row another session updated
// before the rewrite is refused at its commit, as it is without the
// rewrite, and that other session's update stays. A transaction begun
// after the rewrite's commit is not refused.
TEST_F(DefinitionsBesideChangesTest, ARewriteDoesNotHideAnEarlierUpdateFromAReader) {
  const char* alterations[] = {"ADD C INT DEFAULT 5", "ALTER COLUMN B INTEGER", "DROP COLUMN X",
                               "ADD PRIMARY KEY (K)", nullptr};
  const char* levels[] = {"REPEATABLE READ", "SERIALIZABLE"};
  TcpConnection third = Login();
  ASSERT_EQ(third.status, 0);
  client::Session& reader = *third.session;
  int n = 0;
  for (const char* level : levels) {
    for (const char* alteration : alterations) {
      SCOPED_TRACE(std::string(level) + ", " + (alteration ? alteration : "no alteration"));
      const std::string t = "SYSADM.BC_L" + std::to_string(++n);
      Committed(definer(), "CREATE TABLE " + t + " (K INT NOT NULL, B SMALLINT, X CHAR(4))");
      Committed(definer(), "INSERT INTO " + t + " VALUES (1, 10, 'one')");
      ASSERT_EQ(Run(reader, std::string("SET TRANSACTION ISOLATION LEVEL ") + level), 0);
      {
        // Read in the reader's open transaction (QueryRows would commit it).
        client::Statement q(&reader);
        ASSERT_EQ(q.Prepare("SELECT B FROM " + t + " WHERE K = 1"), 0);
        std::vector<std::vector<client::Value>> rows;
        const int32_t fetched = q.FetchAll(64, &rows);
        EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
        EXPECT_EQ(AsText(rows), (ClientTextRows{{"10"}}));
      }
      Committed(changer(), "UPDATE " + t + " SET B = 20 WHERE K = 1");
      if (alteration) Committed(definer(), "ALTER TABLE " + t + " " + alteration);
      const int32_t update = Run(reader, "UPDATE " + t + " SET B = 11 WHERE K = 1");
      const int32_t commit = update == 0 ? reader.Commit() : update;
      EXPECT_EQ(commit, -10001) << "the reader's update committed over the other's";
      if (commit == 0 || update != 0) reader.Rollback();
      EXPECT_EQ(QueryRows(changer(), "SELECT B FROM " + t + " WHERE K = 1"),
                (ClientTextRows{{"20"}}));
      // Begun after the rewrite: its update goes through.
      ASSERT_EQ(Run(reader, "UPDATE " + t + " SET B = 12 WHERE K = 1"), 0);
      EXPECT_EQ(reader.Commit(), 0);
      EXPECT_EQ(QueryRows(changer(), "SELECT B FROM " + t + " WHERE K = 1"),
                (ClientTextRows{{"12"}}));
    }
  }
}

// A sequence dropped (and made again) by another session while a
// transaction is open: the transaction's next statement names the new one
// (or none), as it names a table made again, tables and columns being
// looked up in the catalog as last committed. Before, the transaction went
// on drawing 2, 3 from the dropped sequence.
TEST_F(DefinitionsBesideChangesTest, ASequenceMadeAgainIsTheNewOneForAnOlderTransaction) {
  struct Case {
    const char* again;  // committed by the other session after the drop ("" none)
    const char* after;  // the value then ("" refused)
  };
  const Case cases[] = {{"CREATE SEQUENCE SYSADM.DS_S1 INITIAL_VALUE = 50", "50"},
                        {"CREATE SEQUENCE SYSADM.DS_S2 INITIAL_VALUE = 7 INCREMENT = 3", "7"},
                        {"", ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.again);
    const std::string keep = "SYSADM.DS_KEEP" + std::to_string(++n);
    const std::string sequence = "SYSADM.DS_S" + std::to_string(n);
    Committed(definer(), "CREATE TABLE " + keep + " (K INT)");
    Committed(definer(), "CREATE SEQUENCE " + sequence);
    ASSERT_EQ(Run(changer(), "INSERT INTO " + keep + " VALUES (1)"), 0);
    // The next value drawn in the changer's open transaction ("" refused).
    auto next = [&] {
      client::Statement q(&changer());
      if (q.Prepare("SELECT NEXT_VALUE OF " + sequence + " FROM INFORMATION_SCHEMA.EXT_ONEROW") !=
          0)
        return std::string();
      std::vector<std::vector<client::Value>> rows;
      const int32_t fetched = q.FetchAll(4, &rows);
      EXPECT_TRUE(fetched == 0 || fetched == ERR_NO_DATA) << fetched;
      const ClientTextRows text = AsText(rows);
      return text.size() == 1 && text[0].size() == 1 ? text[0][0] : std::string("?");
    };
    EXPECT_EQ(next(), "1");
    Committed(definer(), "DROP SEQUENCE " + sequence);
    if (*c.again != 0) Committed(definer(), c.again);
    EXPECT_EQ(next(), c.after);
    if (*c.after != 0) {
      EXPECT_NE(next(), c.after) << "the new sequence moves on";
    }
    ASSERT_EQ(changer().Commit(), 0);
    EXPECT_EQ(QueryRows(definer(), "SELECT K FROM " + keep), (ClientTextRows{{"1"}}));
  }
}
