// Delete rules over more than one level, keys of two columns in another
// order than the referenced key's, keys on a UNIQUE column, and rules that
// cannot be carried out, through a login against SQLite (foreign_keys=ON):
// the rows each delete leaves, or its refusal leaving every row.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/statement.h"
#include "server/testing/client_fixture.h"
#include "server/testing/user_rows.h"

namespace referential_levels {

using Rows = client_test::Rows;
using Model = client_test::SqliteModel;

class ReferentialLevelsTest : public client_test::AdminClientTest {
 protected:
  // Runs `sql` here and in the model: both take it, or both refuse it.
  void Both(Model& model, const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    const std::string refused = model.Refuses(sql);
    if (o.status == 0) {
      EXPECT_EQ(session().Commit(), 0);
    } else {
      EXPECT_EQ(session().Rollback(), 0);
    }
    EXPECT_EQ(o.status == 0, refused.empty())
        << sql << ": ours " << client::FormatError(o) << ", SQLite's " << refused;
  }
  void Same(Model& model, const std::vector<std::string>& queries, const std::string& after) {
    for (const std::string& q : queries) EXPECT_EQ(Query(q), model.Query(q)) << after << ": " << q;
  }
};

// Three tables, each referring to the one before, under every pair of
// rules (the middle one's rule and the last one's): random rows, random
// deletes of the first and of the middle table.
TEST_F(ReferentialLevelsTest, ThreeLevelsUnderEveryPairOfRules) {
  const char* rules[] = {"CASCADE", "SET NULL", "SET DEFAULT"};
  std::mt19937 random(2731);
  int n = 0;
  for (const char* middle : rules) {
    for (const char* last : rules) {
      SCOPED_TRACE(std::string(middle) + " / " + last);
      ++n;
      Model model;
      model.Exec("PRAGMA foreign_keys = ON");
      const std::string a = "GH_LA" + std::to_string(n), b = "GH_LB" + std::to_string(n),
                        c = "GH_LC" + std::to_string(n);
      const std::vector<std::string> definitions = {
          "CREATE TABLE " + a + " (K INTEGER PRIMARY KEY, V INTEGER)",
          "CREATE TABLE " + b + " (K INTEGER PRIMARY KEY, P INTEGER DEFAULT 0, V INTEGER, " +
              "FOREIGN KEY (P) REFERENCES " + a + " (K) ON DELETE " + middle + ")",
          "CREATE TABLE " + c + " (K INTEGER PRIMARY KEY, P INTEGER DEFAULT 0, " +
              "FOREIGN KEY (P) REFERENCES " + b + " (K) ON DELETE " + last + ")"};
      for (const std::string& sql : definitions) {
        Ok(sql);
        model.Exec(sql);
      }
      // Row 0 of each table stays: the defaults refer to it.
      std::vector<std::string> rows;
      for (int k = 0; k <= 8; ++k)
        rows.push_back("INSERT INTO " + a + " VALUES (" + std::to_string(k) + ", " +
                       std::to_string(random() % 3) + ")");
      rows.push_back("INSERT INTO " + b + " VALUES (0, 0, 0)");
      for (int k = 1; k <= 20; ++k) {
        const int p = static_cast<int>(random() % 10);
        rows.push_back("INSERT INTO " + b + " VALUES (" + std::to_string(k) + ", " +
                       (p == 9 ? "NULL" : std::to_string(p)) + ", " + std::to_string(random() % 3) +
                       ")");
      }
      for (int k = 1; k <= 40; ++k) {
        const int p = static_cast<int>(random() % 22);
        rows.push_back("INSERT INTO " + c + " VALUES (" + std::to_string(k) + ", " +
                       (p == 21 ? "NULL" : std::to_string(p)) + ")");
      }
      for (const std::string& sql : rows) {
        Ok(sql);
        model.Exec(sql);
      }
      const std::vector<std::string> all = {"SELECT K, V FROM " + a + " ORDER BY K",
                                            "SELECT K, P, V FROM " + b + " ORDER BY K",
                                            "SELECT K, P FROM " + c + " ORDER BY K"};
      Same(model, all, "loaded");
      for (int round = 0; round < 4; ++round) {
        const int k = 1 + static_cast<int>(random() % 8);
        const std::string deletes[] = {
            "DELETE FROM " + a + " WHERE K = " + std::to_string(k),
            "DELETE FROM " + a + " WHERE V = " + std::to_string(k % 3) + " AND K > 0",
            "DELETE FROM " + b + " WHERE V = " + std::to_string(k % 3) + " AND K > 0"};
        const std::string& sql = deletes[random() % 3];
        Both(model, sql);
        Same(model, all, sql);
      }
    }
  }
}

// A key of two columns named in another order than the referring table's
// columns (FOREIGN KEY (Q, P) REFERENCES parent (K, L)), and a key on a UNIQUE
// column that is not the primary key: each rule leaves SQLite's rows.
TEST_F(ReferentialLevelsTest, KeysInAnotherOrderAndOnAUniqueColumn) {
  int n = 0;
  for (const char* rule : {"CASCADE", "SET NULL", "SET DEFAULT"}) {
    SCOPED_TRACE(rule);
    ++n;
    Model model;
    model.Exec("PRAGMA foreign_keys = ON");
    const std::string p = "GH_OP" + std::to_string(n), c = "GH_OC" + std::to_string(n),
                      u = "GH_UP" + std::to_string(n), d = "GH_UC" + std::to_string(n);
    const std::vector<std::string> definitions = {
        "CREATE TABLE " + p + " (K INTEGER NOT NULL, L INTEGER NOT NULL, PRIMARY KEY (K, L))",
        "CREATE TABLE " + c + " (ID INTEGER PRIMARY KEY, P INTEGER DEFAULT 0, Q INTEGER DEFAULT 0, " +
            "FOREIGN KEY (Q, P) REFERENCES " + p + " (K, L) ON DELETE " + rule + ")",
        "CREATE TABLE " + u + " (ID INTEGER PRIMARY KEY, CODE INTEGER UNIQUE)",
        "CREATE TABLE " + d + " (ID INTEGER PRIMARY KEY, CODE INTEGER DEFAULT 100, " +
            "FOREIGN KEY (CODE) REFERENCES " + u + " (CODE) ON DELETE " + rule + ")"};
    for (const std::string& sql : definitions) {
      Ok(sql);
      model.Exec(sql);
    }
    std::vector<std::string> rows;
    // Parent (K, L): (0, 0) stays for the defaults; (1, 2) and (2, 1) are
    // two keys a swapped pairing would mix up.
    for (const char* values : {"(0, 0)", "(1, 2)", "(2, 1)", "(3, 3)", "(1, 1)"})
      rows.push_back("INSERT INTO " + p + " VALUES " + values);
    // Children (ID, P = L, Q = K).
    for (const char* values : {"(1, 1, 2)", "(2, 2, 1)", "(3, 3, 3)", "(4, 1, 1)", "(5, 1, 2)"})
      rows.push_back("INSERT INTO " + c + " (ID, P, Q) VALUES " + values);
    for (const char* values : {"(1, 100)", "(2, 200)", "(3, 300)"})
      rows.push_back("INSERT INTO " + u + " VALUES " + values);
    for (const char* values : {"(1, 100)", "(2, 200)", "(3, 300)", "(4, 200)"})
      rows.push_back("INSERT INTO " + d + " VALUES " + values);
    for (const std::string& sql : rows) {
      Ok(sql);
      model.Exec(sql);
    }
    const std::vector<std::string> all = {"SELECT K, L FROM " + p + " ORDER BY K, L",
                                          "SELECT ID, P, Q FROM " + c + " ORDER BY ID",
                                          "SELECT ID, CODE FROM " + u + " ORDER BY ID",
                                          "SELECT ID, CODE FROM " + d + " ORDER BY ID"};
    for (const std::string& sql :
         {"DELETE FROM " + p + " WHERE K = 1 AND L = 2", "DELETE FROM " + u + " WHERE ID = 2",
          "DELETE FROM " + p + " WHERE K = 3", "DELETE FROM " + u + " WHERE CODE = 300"}) {
      Both(model, sql);
      Same(model, all, sql);
    }
  }
}

// Rules that cannot be carried out refuse the delete and leave every row:
// SET NULL on a NOT NULL column, SET DEFAULT to a key no parent has, a
// cascade reaching a row that a table without a rule still refers to.
TEST_F(ReferentialLevelsTest, ARuleThatCannotBeCarriedOutRefusesTheDelete) {
  Model model;
  model.Exec("PRAGMA foreign_keys = ON");
  const std::vector<std::string> definitions = {
      "CREATE TABLE GH_RP (K INTEGER PRIMARY KEY)",
      "CREATE TABLE GH_RN (ID INTEGER PRIMARY KEY, P INTEGER NOT NULL, "
      "FOREIGN KEY (P) REFERENCES GH_RP (K) ON DELETE SET NULL)",
      "CREATE TABLE GH_RD (ID INTEGER PRIMARY KEY, P INTEGER DEFAULT 99, "
      "FOREIGN KEY (P) REFERENCES GH_RP (K) ON DELETE SET DEFAULT)",
      "CREATE TABLE GH_RC (ID INTEGER PRIMARY KEY, P INTEGER, "
      "FOREIGN KEY (P) REFERENCES GH_RP (K) ON DELETE CASCADE)",
      "CREATE TABLE GH_RR (ID INTEGER PRIMARY KEY, C INTEGER, "
      "FOREIGN KEY (C) REFERENCES GH_RC (ID))"};
  for (const std::string& sql : definitions) {
    Ok(sql);
    model.Exec(sql);
  }
  for (const std::string& sql :
       {std::string("INSERT INTO GH_RP VALUES (1)"), std::string("INSERT INTO GH_RP VALUES (2)"),
        std::string("INSERT INTO GH_RP VALUES (3)"), std::string("INSERT INTO GH_RP VALUES (4)"),
        std::string("INSERT INTO GH_RN VALUES (1, 1)"), std::string("INSERT INTO GH_RD VALUES (1, 2)"),
        std::string("INSERT INTO GH_RC VALUES (1, 3)"), std::string("INSERT INTO GH_RC VALUES (2, 4)"),
        std::string("INSERT INTO GH_RR VALUES (1, 1)")}) {
    Ok(sql);
    model.Exec(sql);
  }
  const std::vector<std::string> all = {
      "SELECT K FROM GH_RP ORDER BY K", "SELECT ID, P FROM GH_RN ORDER BY ID",
      "SELECT ID, P FROM GH_RD ORDER BY ID", "SELECT ID, P FROM GH_RC ORDER BY ID",
      "SELECT ID, C FROM GH_RR ORDER BY ID"};
  for (const char* sql : {"DELETE FROM GH_RP WHERE K = 1", "DELETE FROM GH_RP WHERE K = 2",
                                 "DELETE FROM GH_RP WHERE K = 3", "DELETE FROM GH_RP WHERE K = 4",
                                 "DELETE FROM GH_RP"}) {
    Both(model, sql);
    Same(model, all, sql);
  }
}

// A user's AFTER trigger on the referring table runs for the rule's own
// change: a cascade's delete records the deleted children, a SET NULL's
// update records old and new rows; the parent's own trigger records its
// deleted rows too.
TEST_F(ReferentialLevelsTest, TheReferringTablesTriggersRunForTheRulesChanges) {
  Ok("CREATE TABLE GH_TP (K INTEGER PRIMARY KEY)");
  Ok("CREATE TABLE GH_TC (ID INTEGER PRIMARY KEY, P INTEGER REFERENCES GH_TP (K) ON DELETE CASCADE)");
  Ok("CREATE TABLE GH_TN (ID INTEGER PRIMARY KEY, P INTEGER REFERENCES GH_TP (K) ON DELETE SET NULL)");
  Ok("CREATE TABLE GH_TA (WHAT VARCHAR(8), ID INTEGER, P INTEGER)");
  Define("CREATE TRIGGER GH_TCT AFTER DELETE ON GH_TC REFERENCING OLD TABLE AS O "
         "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO GH_TA SELECT 'CDEL', ID, P FROM O; END");
  Define("CREATE TRIGGER GH_TNT AFTER UPDATE ON GH_TN REFERENCING OLD TABLE AS O NEW TABLE AS N "
         "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO GH_TA SELECT 'NOLD', ID, P FROM O; "
         "INSERT INTO GH_TA SELECT 'NNEW', ID, P FROM N; END");
  Define("CREATE TRIGGER GH_TPT AFTER DELETE ON GH_TP REFERENCING OLD TABLE AS O "
         "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO GH_TA SELECT 'PDEL', K, CAST(NULL AS INTEGER) FROM O; END");
  for (int k = 1; k <= 4; ++k) Ok("INSERT INTO GH_TP VALUES (" + std::to_string(k) + ")");
  for (const char* v : {"(1, 1)", "(2, 2)", "(3, 2)", "(4, 3)"}) {
    Ok(std::string("INSERT INTO GH_TC VALUES ") + v);
    Ok(std::string("INSERT INTO GH_TN VALUES ") + v);
  }
  Ok("DELETE FROM GH_TP WHERE K IN (2, 4)");
  EXPECT_EQ(Query("SELECT ID, P FROM GH_TC ORDER BY ID"), (Rows{{"1", "1"}, {"4", "3"}}));
  EXPECT_EQ(Query("SELECT ID, P FROM GH_TN ORDER BY ID"),
            (Rows{{"1", "1"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "3"}}));
  EXPECT_EQ(Query("SELECT WHAT, ID, P FROM GH_TA ORDER BY WHAT, ID"),
            (Rows{{"CDEL", "2", "2"},
                  {"CDEL", "3", "2"},
                  {"NNEW", "2", "NULL"},
                  {"NNEW", "3", "NULL"},
                  {"NOLD", "2", "2"},
                  {"NOLD", "3", "2"},
                  {"PDEL", "2", "NULL"},
                  {"PDEL", "4", "NULL"}}));
}


// A trigger of the referring table that signals refuses the cascade's
// change and with it the parent's delete: every row stays, and the client
// reads the trigger's SQLSTATE.
TEST_F(ReferentialLevelsTest, ASignalInTheReferringTablesTriggerRefusesTheParentsDelete) {
  Ok("CREATE TABLE GH_SP (K INTEGER PRIMARY KEY)");
  Ok("CREATE TABLE GH_SC (ID INTEGER PRIMARY KEY, P INTEGER REFERENCES GH_SP (K) ON DELETE CASCADE)");
  Ok("CREATE TABLE GH_SN (ID INTEGER PRIMARY KEY, P INTEGER REFERENCES GH_SP (K) ON DELETE SET NULL)");
  // A statement trigger runs for a change of no row too: each signals
  // only when its change has rows.
  Define("CREATE TRIGGER GH_SCT AFTER DELETE ON GH_SC REFERENCING OLD TABLE AS O "
         "FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INT; SELECT COUNT(*) INTO n FROM O; "
         "IF n > 0 THEN SIGNAL SQLSTATE '45031'; END IF; END");
  Define("CREATE TRIGGER GH_SNT AFTER UPDATE ON GH_SN REFERENCING OLD TABLE AS O "
         "FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INT; SELECT COUNT(*) INTO n FROM O; "
         "IF n > 0 THEN SIGNAL SQLSTATE '45032'; END IF; END");
  for (int k = 1; k <= 3; ++k) Ok("INSERT INTO GH_SP VALUES (" + std::to_string(k) + ")");
  Ok("INSERT INTO GH_SC VALUES (1, 1)");
  Ok("INSERT INTO GH_SN VALUES (1, 2)");
  struct Case {
    const char* sql;
    const char* state;
  } const cases[] = {{"DELETE FROM GH_SP WHERE K = 1", "45031"},
                     {"DELETE FROM GH_SP WHERE K = 2", "45032"},
                     {"DELETE FROM GH_SP", "45031"}};
  for (const Case& c : cases) {
    const client::SqlOutcome o = Run(c.sql);
    EXPECT_EQ(session().Rollback(), 0);
    EXPECT_LT(o.status, 0) << c.sql;
    EXPECT_EQ(o.conditions.empty() ? "" : o.conditions[0].sqlstate, c.state) << c.sql;
    EXPECT_EQ(Query("SELECT K FROM GH_SP ORDER BY K"), (Rows{{"1"}, {"2"}, {"3"}})) << c.sql;
    EXPECT_EQ(Query("SELECT ID, P FROM GH_SC"), (Rows{{"1", "1"}})) << c.sql;
    EXPECT_EQ(Query("SELECT ID, P FROM GH_SN"), (Rows{{"1", "2"}})) << c.sql;
  }
  // Without a referring row the delete runs.
  Ok("DELETE FROM GH_SP WHERE K = 3");
  EXPECT_EQ(Query("SELECT K FROM GH_SP ORDER BY K"), (Rows{{"1"}, {"2"}}));
}

// An UPDATE's statement trigger joins its old and new tables by key: each
// changed row once with its value before and after, as PostgreSQL's
// transition tables give them.
TEST_F(ReferentialLevelsTest, TheOldAndNewTablesJoinedByKey) {
  Ok("CREATE TABLE GH_JT (K INTEGER PRIMARY KEY, V INTEGER)");
  Ok("CREATE TABLE GH_JA (K INTEGER, OLD_V INTEGER, NEW_V INTEGER)");
  Define("CREATE TRIGGER GH_JTT AFTER UPDATE ON GH_JT REFERENCING OLD TABLE AS O NEW TABLE AS N "
         "FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO GH_JA SELECT O.K, O.V, N.V FROM O, N "
         "WHERE O.K = N.K; END");
  for (int k = 1; k <= 5; ++k)
    Ok("INSERT INTO GH_JT VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) + ")");
  Ok("UPDATE GH_JT SET V = V + K WHERE K >= 3");
  Ok("UPDATE GH_JT SET V = NULL WHERE K = 1");
  Ok("UPDATE GH_JT SET V = 0 WHERE K = 99");
  EXPECT_EQ(Query("SELECT K, OLD_V, NEW_V FROM GH_JA ORDER BY K"),
            (Rows{{"1", "10", "NULL"}, {"3", "30", "33"}, {"4", "40", "44"}, {"5", "50", "55"}}));
}


// A BEFORE trigger takes no transition table: its definition is refused
// -12839, with or without FOR EACH STATEMENT, and leaves no trigger.
TEST_F(ReferentialLevelsTest, ABeforeTriggerWithATransitionTableIsRefused) {
  Ok("CREATE TABLE GH_BT (K INTEGER)");
  Ok("CREATE TABLE GH_BK (K INTEGER PRIMARY KEY)");
  Ok("CREATE TABLE GH_BF (K INTEGER PRIMARY KEY, P INTEGER REFERENCES GH_BK (K) ON DELETE CASCADE)");
  Ok("CREATE TABLE GH_BU (K INTEGER PRIMARY KEY)");
  const char* texts[] = {
      "CREATE TRIGGER GH_BTA BEFORE DELETE ON GH_BU REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INT; IF n > 0 THEN SET n = 1; END IF; END",
      "CREATE TRIGGER GH_BT6 BEFORE DELETE ON GH_BU REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT7 BEFORE DELETE ON GH_BF REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT8 BEFORE DELETE ON GH_BK REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT1 BEFORE DELETE ON GH_BT REFERENCING OLD TABLE AS O BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT2 BEFORE DELETE ON GH_BT REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT3 BEFORE UPDATE ON GH_BT REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT4 BEFORE INSERT ON GH_BT REFERENCING NEW TABLE AS N "
      "FOR EACH STATEMENT BEGIN ATOMIC END",
      "CREATE TRIGGER GH_BT5 BEFORE DELETE ON GH_BT REFERENCING OLD TABLE AS O "
      "FOR EACH STATEMENT BEGIN ATOMIC DECLARE n INT; SELECT COUNT(*) INTO n FROM O; END",
  };
  for (const char* text : texts) {
    int32_t status = 0;
    {
      client::Statement st(&session());
      client::PrepareOptions options;
      options.kind = 3;
      status = st.Prepare(text, options);
    }
    EXPECT_EQ(status, -12839) << text;
    EXPECT_EQ(status < 0 ? session().Rollback() : session().Commit(), 0);
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME LIKE 'GH_BT%' AND OBJECT_NAME <> 'GH_BT'"),
            (Rows{{"0"}}));
}

// A foreign key may name the referenced key's columns in another order than
// the key's own: (L, K) of a primary key (K, L), as SQLite and PostgreSQL
// take it; its delete rule pairs each column with its own.
TEST_F(ReferentialLevelsTest, ReferencedColumnsInAnotherOrderThanTheKeys) {
  Model model;
  model.Exec("PRAGMA foreign_keys = ON");
  const std::vector<std::string> definitions = {
      "CREATE TABLE GH_KP (K INTEGER NOT NULL, L INTEGER NOT NULL, PRIMARY KEY (K, L))",
      "CREATE TABLE GH_KC (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, "
      "FOREIGN KEY (A, B) REFERENCES GH_KP (L, K) ON DELETE CASCADE)"};
  for (const std::string& sql : definitions) {
    Ok(sql);
    model.Exec(sql);
  }
  for (const char* sql : {"INSERT INTO GH_KP VALUES (1, 2)", "INSERT INTO GH_KP VALUES (2, 1)",
                          "INSERT INTO GH_KC VALUES (1, 2, 1)", "INSERT INTO GH_KC VALUES (2, 1, 2)",
                          "DELETE FROM GH_KP WHERE K = 1"}) {
    Both(model, sql);
  }
  Same(model, {"SELECT ID, A, B FROM GH_KC ORDER BY ID", "SELECT K, L FROM GH_KP ORDER BY K"},
       "deleted (1, 2)");
}



// Referenced columns written in another order than their key's, in every
// form that names them: the primary key or a UNIQUE key of another table,
// of three columns, of the table itself, and an ALTER TABLE's foreign key.
// Each referring column pairs with the referenced column written at its
// place: a row whose values stand in the key only in the other pairing is
// refused, and the delete rule finds the rows by the same pairing.
TEST_F(ReferentialLevelsTest, EveryFormPairsTheColumnsAsWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // definitions, rows, deletes
    std::vector<std::string> queries;
  } const cases[] = {
      {"a UNIQUE key, SET NULL",
       {"CREATE TABLE GI_RU (ID INTEGER PRIMARY KEY, K INTEGER NOT NULL, L INTEGER NOT NULL, "
        "UNIQUE (K, L))",
        "CREATE TABLE GI_RUC (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, "
        "FOREIGN KEY (A, B) REFERENCES GI_RU (L, K) ON DELETE SET NULL)",
        "INSERT INTO GI_RU VALUES (1, 1, 2)", "INSERT INTO GI_RU VALUES (2, 3, 4)",
        "INSERT INTO GI_RUC VALUES (1, 2, 1)", "INSERT INTO GI_RUC VALUES (2, 1, 2)",
        "INSERT INTO GI_RUC VALUES (3, 4, 3)", "DELETE FROM GI_RU WHERE ID = 1"},
       {"SELECT ID, A, B FROM GI_RUC ORDER BY ID", "SELECT ID, K, L FROM GI_RU ORDER BY ID"}},
      {"a key of three columns, CASCADE",
       {"CREATE TABLE GI_R3 (K INTEGER NOT NULL, L INTEGER NOT NULL, M INTEGER NOT NULL, "
        "PRIMARY KEY (K, L, M))",
        "CREATE TABLE GI_R3C (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, C INTEGER, "
        "FOREIGN KEY (A, B, C) REFERENCES GI_R3 (M, K, L) ON DELETE CASCADE)",
        "INSERT INTO GI_R3 VALUES (1, 2, 3)", "INSERT INTO GI_R3 VALUES (3, 1, 2)",
        "INSERT INTO GI_R3C VALUES (1, 3, 1, 2)", "INSERT INTO GI_R3C VALUES (2, 2, 3, 1)",
        "INSERT INTO GI_R3C VALUES (3, 1, 2, 3)", "DELETE FROM GI_R3 WHERE K = 1"},
       {"SELECT ID, A, B, C FROM GI_R3C ORDER BY ID", "SELECT K, L, M FROM GI_R3 ORDER BY K"}},
      {"the table itself",
       {"CREATE TABLE GI_RS (K INTEGER NOT NULL, L INTEGER NOT NULL, PK INTEGER, PL INTEGER, "
        "PRIMARY KEY (K, L), FOREIGN KEY (PL, PK) REFERENCES GI_RS (L, K) ON DELETE CASCADE)",
        "INSERT INTO GI_RS VALUES (1, 2, NULL, NULL)", "INSERT INTO GI_RS VALUES (5, 6, 1, 2)",
        "INSERT INTO GI_RS VALUES (7, 8, 2, 1)", "INSERT INTO GI_RS VALUES (2, 1, NULL, NULL)",
        "INSERT INTO GI_RS VALUES (7, 8, 2, 1)", "DELETE FROM GI_RS WHERE K = 1"},
       {"SELECT K, L, PK, PL FROM GI_RS ORDER BY K"}},
      {"ALTER TABLE ADD FOREIGN KEY",
       {"CREATE TABLE GI_RA (K INTEGER NOT NULL, L INTEGER NOT NULL, PRIMARY KEY (K, L))",
        "CREATE TABLE GI_RAC (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER)",
        "INSERT INTO GI_RA VALUES (1, 2)", "INSERT INTO GI_RAC VALUES (1, 2, 1)",
        "ALTER TABLE GI_RAC ADD FOREIGN KEY (A, B) REFERENCES GI_RA (L, K)",
        "INSERT INTO GI_RAC VALUES (2, 1, 2)", "INSERT INTO GI_RAC VALUES (3, 2, 1)",
        "DELETE FROM GI_RA WHERE K = 1"},
       {"SELECT ID, A, B FROM GI_RAC ORDER BY ID", "SELECT K, L FROM GI_RA ORDER BY K"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model model;
    model.Exec("PRAGMA foreign_keys = ON");
    for (const std::string& sql : c.steps) {
      if (sql.rfind("ALTER", 0) == 0) {
        // SQLite adds no foreign key to a table: the model's table is made
        // again with it, its rows kept.
        Ok(sql);
        model.Exec("CREATE TABLE GI_RAC2 (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, "
                   "FOREIGN KEY (A, B) REFERENCES GI_RA (L, K))");
        model.Exec("INSERT INTO GI_RAC2 SELECT * FROM GI_RAC");
        model.Exec("DROP TABLE GI_RAC");
        model.Exec("ALTER TABLE GI_RAC2 RENAME TO GI_RAC");
        continue;
      }
      if (sql.rfind("CREATE", 0) == 0) {
        Ok(sql);
        model.Exec(sql);
        continue;
      }
      Both(model, sql);
    }
    Same(model, c.queries, c.what);
  }
  // Names that are no key as a set stay refused.
  Ok("CREATE TABLE GI_RN (K INTEGER NOT NULL, L INTEGER NOT NULL, M INTEGER, PRIMARY KEY (K, L))");
  for (const char* sql :
       {"CREATE TABLE GI_RNC (A INTEGER, B INTEGER, FOREIGN KEY (A, B) REFERENCES GI_RN (L, M))",
        "CREATE TABLE GI_RNC (A INTEGER, B INTEGER, FOREIGN KEY (A, B) REFERENCES GI_RN (L, L))",
        "CREATE TABLE GI_RNC (A INTEGER, FOREIGN KEY (A) REFERENCES GI_RN (L))"}) {
    const client::SqlOutcome o = Run(sql);
    EXPECT_EQ(o.status, -12579) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(session().Rollback(), 0);
  }
}

}  // namespace referential_levels
