// Sequences, synonyms, collations and domains end to end: the client
// defines them on the created and started database, uses them in
// statements (a sequence's values, a synonym read as its table, a domain
// as a column's type) and reads back what the catalog keeps of each, and
// nothing at all of a definition that was refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/sql_script.h"
#include "ddl/physical_tables.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "dk/background_threads.h"
#include "server/testing/client_fixture.h"
#include "server/testing/started_database.h"
#include "server/testing/user_rows.h"

namespace {

using client_test::Rows;

class NamedObjectsTest : public client_test::AdminClientTest {
 protected:
  Rows Count(const std::string& table) { return Query("SELECT COUNT(*) FROM " + table); }
  // The IDENT system privilege for `ident`, written by the dictionary
  // (no GRANT statement in these tests).
  void GrantIdentPrivilege(const std::string& ident) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    DDInsPrivilege(db.base, pb, 2, 0, false, ident.data(), static_cast<int32_t>(ident.size()),
                   "_SYSTEM", 7);
    ASSERT_EQ(pb[0], 0);
    DDEndWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
  }
  static bool FileThere(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  // A table of one row to select values with.
  void OneRow(const std::string& name) {
    Ok("CREATE TABLE " + name + " (A INTEGER)");
    Ok("INSERT INTO " + name + " (A) VALUES (1)");
  }
};

// A sequence hands out its values from its start by its step, across
// statements; CURRENT_VALUE is the session's last one. A sequence of
// a name in use, of another ident's schema, and one the compiler does not
// find, are refused with the system's codes.
TEST_F(NamedObjectsTest, ASequenceHandsOutItsValues) {
  OneRow("NO_ONE");
  Ok("CREATE SEQUENCE NO_SEQ INITIAL_VALUE = 5 INCREMENT = 3");
  EXPECT_EQ(Objects("NO_SEQ"), (Rows{{"SYSADM", "SEQUENCE"}}));
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF NO_SEQ FROM NO_ONE"), (Rows{{"5"}}));
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF SYSADM.NO_SEQ FROM NO_ONE"), (Rows{{"8"}}));
  EXPECT_EQ(Query("SELECT CURRENT_VALUE OF NO_SEQ FROM NO_ONE"), (Rows{{"8"}}));
  // A descending one starts at its start and goes down to its limit.
  Ok("CREATE SEQUENCE NO_DOWN INITIAL_VALUE = -2 INCREMENT = -2 MAX_VALUE = -5");
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF NO_DOWN FROM NO_ONE"), (Rows{{"-2"}}));
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF NO_DOWN FROM NO_ONE"), (Rows{{"-4"}}));
  EXPECT_EQ(Refused("SELECT NEXT_VALUE OF NO_DOWN FROM NO_ONE"), -14720);

  std::string message;
  EXPECT_EQ(Refused("CREATE SEQUENCE NO_SEQ", &message), -12835);
  EXPECT_NE(message.find("NO_SEQ"), std::string::npos) << message;
  EXPECT_EQ(Refused("CREATE SEQUENCE SYSADM.NO_SEQ", &message), -12835);
  EXPECT_NE(message.find("SYSADM.NO_SEQ"), std::string::npos) << message;
  EXPECT_EQ(Refused("CREATE SEQUENCE PLAIN_USER.NO_SEQ2", &message), -12844);
  EXPECT_NE(message.find("PLAIN_USER"), std::string::npos) << message;
  EXPECT_EQ(Objects("NO_SEQ2"), Rows{});
  EXPECT_EQ(Refused("SELECT NEXT_VALUE OF NO_NOSUCH FROM NO_ONE", &message), -12834);
  EXPECT_NE(message.find("NO_NOSUCH"), std::string::npos) << message;
}

// A default drawing a sequence's next value draws one value per inserted
// row, whether the column is left out or written DEFAULT, and a
// CURRENT_VALUE default takes the session's last value. The expected rows
// are PostgreSQL 15's for the same statements (START 5 INCREMENT 3,
// nextval and currval defaults): 5, 8, 11 and then 11, 14, 17.
TEST_F(NamedObjectsTest, ADefaultDrawsOneSequenceValuePerRow) {
  Ok("CREATE SEQUENCE NO_QS INITIAL_VALUE = 5 INCREMENT = 3");
  Ok("CREATE TABLE NO_QT (A INTEGER DEFAULT NEXT_VALUE OF NO_QS, B INTEGER)");
  Ok("INSERT INTO NO_QT (B) VALUES (1)");
  Ok("INSERT INTO NO_QT (B) VALUES (2)");
  Ok("INSERT INTO NO_QT (A, B) VALUES (DEFAULT, 3)");
  EXPECT_EQ(Query("SELECT A, B FROM NO_QT ORDER BY B"),
            (Rows{{"5", "1"}, {"8", "2"}, {"11", "3"}}));
  Ok("CREATE TABLE NO_QC (A INTEGER DEFAULT CURRENT_VALUE OF NO_QS, B INTEGER)");
  Ok("INSERT INTO NO_QC (B) VALUES (1)");
  EXPECT_EQ(Query("SELECT A FROM NO_QC"), (Rows{{"11"}}));
  OneRow("NO_QONE");
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF NO_QS FROM NO_QONE"), (Rows{{"14"}}));
  // An UPDATE's assigned value is guarded as an INSERT's: one draw per row.
  Ok("UPDATE NO_QT SET A = NEXT_VALUE OF NO_QS WHERE B = 2");
  EXPECT_EQ(Query("SELECT A FROM NO_QT WHERE B = 2"), (Rows{{"17"}}));
  EXPECT_EQ(Query("SELECT CURRENT_VALUE OF NO_QS FROM NO_QONE"), (Rows{{"17"}}));
  Ok("DROP TABLE NO_QT");
  Ok("DROP TABLE NO_QC");
  Ok("DROP TABLE NO_QONE");
  Ok("DROP SEQUENCE NO_QS");
}

// A default taking a sequence's next value is a use of the sequence:
// DROP SEQUENCE RESTRICT is refused while a column's default names it;
// CASCADE drops the defaults (the columns stay, their rows too), and the
// name is free again. A dropped table's defaults no longer hold it.
TEST_F(NamedObjectsTest, ADefaultsSequenceIsFoundByItsDrop) {
  Ok("CREATE SEQUENCE NO_KS INITIAL_VALUE = 10");
  Ok("CREATE TABLE NO_KT (A INTEGER DEFAULT NEXT_VALUE OF NO_KS, B INTEGER)");
  Ok("CREATE TABLE NO_KT2 (A INTEGER DEFAULT NEXT_VALUE OF SYSADM.NO_KS, "
     "C INTEGER DEFAULT NEXT_VALUE OF NO_KS, D INTEGER)");
  Ok("INSERT INTO NO_KT (B) VALUES (1)");
  Ok("INSERT INTO NO_KT (B) VALUES (2)");
  EXPECT_EQ(Query("SELECT COUNT(DISTINCT A), COUNT(*) FROM NO_KT WHERE A >= 10"),
            (Rows{{"2", "2"}}));
  const std::string uses =
      "SELECT COUNT(*) FROM SYSTEM.TYPE_USAGE U, SYSTEM.OBJECTS O WHERE "
      "U.OBJECT_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'NO_KS' AND U.OBJECT_TYPE = 'SEQUENCE'";
  EXPECT_EQ(Query(uses), (Rows{{"3"}}));
  EXPECT_EQ(Refused("DROP SEQUENCE NO_KS RESTRICT"), -12592);
  EXPECT_EQ(Objects("NO_KS"), (Rows{{"SYSADM", "SEQUENCE"}}));
  // The table's drop takes its columns' uses with it; the other table's
  // still refuse.
  Ok("CREATE TABLE NO_KT3 (A INTEGER DEFAULT NEXT_VALUE OF NO_KS)");
  Ok("DROP TABLE NO_KT3");
  EXPECT_EQ(Query(uses), (Rows{{"3"}}));
  EXPECT_EQ(Refused("DROP SEQUENCE NO_KS"), -12592);

  // The uses counted by the sequence's id, which outlives its name's row.
  const Rows id = Query(
      "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'NO_KS' AND "
      "OBJECT_TYPE = 'SEQUENCE'");
  ASSERT_EQ(id.size(), 1u);
  const std::string id_uses =
      "SELECT COUNT(*) FROM SYSTEM.TYPE_USAGE WHERE OBJECT_TYPE = "
      "'SEQUENCE' AND OBJECT_ID = " +
      id[0][0];
  EXPECT_EQ(Query(id_uses), (Rows{{"3"}}));
  Ok("DROP SEQUENCE NO_KS CASCADE");
  EXPECT_EQ(Objects("NO_KS"), Rows{});
  EXPECT_EQ(Query(id_uses), (Rows{{"0"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM NO_KT"), (Rows{{"2"}}));
  Ok("INSERT INTO NO_KT (B) VALUES (3)");
  Ok("INSERT INTO NO_KT2 (D) VALUES (1)");
  EXPECT_EQ(Query("SELECT A FROM NO_KT WHERE B = 3"), (Rows{{"NULL"}}));
  EXPECT_EQ(Query("SELECT A, C FROM NO_KT2"), (Rows{{"NULL", "NULL"}}));
  // A sequence of the name again is a new one that no default names.
  Ok("CREATE SEQUENCE NO_KS");
  Ok("DROP SEQUENCE NO_KS RESTRICT");
  Ok("DROP TABLE NO_KT");
  Ok("DROP TABLE NO_KT2");
}

// Inside CREATE SCHEMA a sequence goes into the schema being made, its
// schema written or not; one of another schema rolls the whole schema
// back.
TEST_F(NamedObjectsTest, ASchemasSequencesAreOfTheSchema) {
  Ok("CREATE SCHEMA NO_SC CREATE SEQUENCE NO_SC.NO_S1 CREATE SEQUENCE NO_S2 INCREMENT = 10");
  EXPECT_EQ(Objects("NO_S1"), (Rows{{"NO_SC", "SEQUENCE"}}));
  EXPECT_EQ(Objects("NO_S2"), (Rows{{"NO_SC", "SEQUENCE"}}));
  std::string message;
  EXPECT_EQ(
      Refused("CREATE SCHEMA NO_SC2 CREATE SEQUENCE NO_S3 CREATE SEQUENCE SYSADM.NO_S4", &message),
      -12844);
  EXPECT_NE(message.find("SYSADM"), std::string::npos) << message;
  EXPECT_EQ(Objects("NO_SC2"), Rows{});
  EXPECT_EQ(Objects("NO_S3"), Rows{});
}

// Inside CREATE SCHEMA collations and synonyms go into the schema being
// made, a synonym after the table it names whatever the written order; one
// of another schema rolls the whole schema back, the collation made before
// it included.
TEST_F(NamedObjectsTest, ASchemasCollationsAndSynonymsAreOfTheSchema) {
  std::string table(256, 'c');
  table[32] = ' ';
  Ok("CREATE SCHEMA NO_SCX CREATE SYNONYM NO_SCY FOR NO_SCX.NO_SCT "
     "CREATE TABLE NO_SCT (A INTEGER) CREATE COLLATION NO_SCC FROM '" +
     table + "'");
  EXPECT_EQ(Objects("NO_SCY"), (Rows{{"NO_SCX", "SYNONYM"}}));
  EXPECT_EQ(Objects("NO_SCC"), (Rows{{"NO_SCX", "COLLATION"}}));
  Ok("INSERT INTO NO_SCX.NO_SCY (A) VALUES (3)");
  EXPECT_EQ(Query("SELECT A FROM NO_SCX.NO_SCT"), (Rows{{"3"}}));
  std::string message;
  EXPECT_EQ(Refused("CREATE SCHEMA NO_SCX2 CREATE COLLATION NO_SCC2 FROM '" + table +
                        "' CREATE SYNONYM SYSADM.NO_SCY2 FOR NO_SCX.NO_SCT",
                    &message),
            -12844);
  EXPECT_NE(message.find("SYSADM"), std::string::npos) << message;
  for (const char* gone : {"NO_SCX2", "NO_SCC2", "NO_SCY2"})
    EXPECT_EQ(Objects(gone), Rows{}) << gone;
}

// A synonym reads as its table in queries and data changes; a synonym of
// a name that is no table or view, and one whose name is taken, are
// refused, nothing written.
TEST_F(NamedObjectsTest, ASynonymStandsForItsTable) {
  Ok("CREATE TABLE NO_T (A INTEGER PRIMARY KEY, B CHAR(4))");
  Ok("INSERT INTO NO_T (A, B) VALUES (1, 'one')");
  Ok("CREATE SYNONYM NO_Y FOR NO_T");
  Ok("CREATE SYNONYM NO_Z FOR TABLE SYSADM.NO_T");
  EXPECT_EQ(Objects("NO_Y"), (Rows{{"SYSADM", "SYNONYM"}}));
  Ok("INSERT INTO NO_Y (A, B) VALUES (2, 'two')");
  EXPECT_EQ(Query("SELECT A, B FROM NO_Y ORDER BY A"), (Rows{{"1", "one"}, {"2", "two"}}));
  EXPECT_EQ(Query("SELECT Z.B FROM SYSADM.NO_Z Z WHERE Z.A = 2"), (Rows{{"two"}}));
  // A synonym of a view.
  Ok("CREATE VIEW NO_V AS SELECT A FROM NO_T WHERE A > 1");
  Ok("CREATE SYNONYM NO_VY FOR NO_V");
  EXPECT_EQ(Query("SELECT A FROM NO_VY"), (Rows{{"2"}}));

  std::string message;
  EXPECT_EQ(Refused("CREATE SYNONYM NO_W FOR NO_NOSUCH", &message), -12200);
  EXPECT_NE(message.find("NO_NOSUCH"), std::string::npos) << message;
  EXPECT_EQ(Refused("CREATE SYNONYM NO_W FOR NO_SEQ_NOT_A_TABLE", &message), -12200);
  EXPECT_EQ(Objects("NO_W"), Rows{});
  for (const char* taken : {"NO_Y", "NO_T", "NO_V"}) {
    EXPECT_EQ(Refused(std::string("CREATE SYNONYM ") + taken + " FOR NO_T", &message), -12560);
    EXPECT_NE(message.find(taken), std::string::npos) << message;
  }
  EXPECT_EQ(Refused("CREATE SYNONYM PLAIN_USER.NO_W FOR NO_T", &message), -12844);
}

// A collation's table is exactly 256 bytes (checked before any dictionary
// work) and maps the blank to itself (checked by the dictionary step).
TEST_F(NamedObjectsTest, ACollationTableIsChecked) {
  std::string table(256, 'a');
  table[32] = ' ';
  const Rows before = Count("SYSTEM.OBJECTS");
  std::string message;
  for (size_t length : {255u, 257u}) {
    const std::string t = table.substr(0, 255) + std::string(length - 255, 'a');
    EXPECT_EQ(Refused("CREATE COLLATION NO_C FROM '" + t + "'", &message), -12634) << length;
    EXPECT_NE(message.find("NO_C"), std::string::npos) << message;
  }
  std::string no_blank = table;
  no_blank[32] = 'b';
  EXPECT_EQ(Refused("CREATE COLLATION NO_C FROM '" + no_blank + "'"), -12634);
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), before);
  Ok("CREATE COLLATION NO_C FROM '" + table + "'");
  EXPECT_EQ(Objects("NO_C"), (Rows{{"SYSADM", "COLLATION"}}));
  EXPECT_EQ(Refused("CREATE COLLATION NO_C FROM '" + table + "'"), -12633);
  EXPECT_EQ(Refused("CREATE COLLATION PLAIN_USER.NO_C2 FROM '" + table + "'"), -12844);
  EXPECT_EQ(Objects("NO_C2"), Rows{});
  // A domain keeps the collation written for it (its id), another the
  // default one; none for a type other than a character one, nor an
  // unknown one.
  Ok("CREATE DOMAIN NO_CD AS CHARACTER(10) COLLATE NO_C");
  Ok("CREATE DOMAIN NO_CD0 AS VARCHAR(10)");
  const std::string collation =
      Query("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'NO_C'").at(0).at(0);
  EXPECT_EQ(Query("SELECT O.OBJECT_NAME, D.COLLATION_ID FROM SYSTEM.DOMAINS D, SYSTEM.OBJECTS O "
                  "WHERE D.DOMAIN_ID = O.OBJECT_ID AND O.OBJECT_NAME IN ('NO_CD', 'NO_CD0') "
                  "ORDER BY 1"),
            (Rows{{"NO_CD", collation}, {"NO_CD0", "135"}}));
  EXPECT_EQ(Refused("CREATE DOMAIN NO_CD2 AS INTEGER COLLATE NO_C"), -12636);
  EXPECT_EQ(Refused("CREATE DOMAIN NO_CD2 AS CHARACTER(3) COLLATE NO_NOSUCH"), -12632);
  EXPECT_EQ(Objects("NO_CD2"), Rows{});
}

// A domain's collation is a use of it: DROP COLLATION RESTRICT is refused
// while the domain is there; CASCADE leaves the domain, its checks and its
// columns in place with the default collation. A dropped domain's use goes
// with it.
TEST_F(NamedObjectsTest, ACollationADomainUsesIsDroppedOnlyWithCascade) {
  std::string table(256, 'a');
  table[32] = ' ';
  const std::string create = "CREATE COLLATION NO_UC FROM '" + table + "'";
  Ok(create);
  Ok("CREATE DOMAIN NO_UCD AS VARCHAR(10) COLLATE NO_UC CHECK (VALUE <> 'x')");
  Ok("CREATE TABLE NO_UCT (K INTEGER, V NO_UCD)");
  EXPECT_EQ(Refused("DROP COLLATION NO_UC RESTRICT"), -12592);
  EXPECT_EQ(Objects("NO_UC"), (Rows{{"SYSADM", "COLLATION"}}));
  Ok("DROP COLLATION NO_UC CASCADE");
  EXPECT_EQ(Objects("NO_UC"), Rows{});
  EXPECT_EQ(Objects("NO_UCD"), (Rows{{"SYSADM", "DOMAIN"}}));
  EXPECT_EQ(Query("SELECT D.COLLATION_ID FROM SYSTEM.DOMAINS D, SYSTEM.OBJECTS O "
                  "WHERE D.DOMAIN_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'NO_UCD'"),
            (Rows{{"135"}}));
  EXPECT_EQ(Refused("INSERT INTO NO_UCT VALUES (1, 'x')"), -10102);
  Ok("INSERT INTO NO_UCT VALUES (2, 'y')");
  EXPECT_EQ(Query("SELECT K, V FROM NO_UCT"), (Rows{{"2", "y"}}));
  // A collation of the name again is used by nothing.
  Ok(create);
  Ok("DROP COLLATION NO_UC RESTRICT");
  Ok(create);
  Ok("CREATE DOMAIN NO_UCD2 AS CHARACTER(3) COLLATE NO_UC");
  Ok("DROP DOMAIN NO_UCD2 RESTRICT");
  Ok("DROP COLLATION NO_UC RESTRICT");
  Ok("DROP TABLE NO_UCT");
  Ok("DROP DOMAIN NO_UCD RESTRICT");
}

// DROP DOMAIN ... CASCADE of domains of every shape, used by columns or not:
// the catalog keeps no usage row naming an object that is not there (one
// naming id 0 was left behind), and the columns keep their values.
TEST_F(NamedObjectsTest, ADroppedDomainLeavesNoUsageRowBehind) {
  const char* const domains[] = {
      "INTEGER",
      "INTEGER DEFAULT 7",
      "INTEGER CHECK (VALUE > 0)",
      "VARCHAR(10) DEFAULT 'x' CHECK (VALUE <> 'y')",
      "CHARACTER(4)",
  };
  auto orphans = [&] {
    return Query(
        "SELECT COUNT(*) FROM SYSTEM.OBJECT_USAGE U WHERE NOT EXISTS (SELECT * FROM "
        "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.USED_ID) OR NOT EXISTS (SELECT * FROM "
        "SYSTEM.OBJECTS O WHERE O.OBJECT_ID = U.USER_ID)");
  };
  const Rows before = orphans();
  int n = 0;
  for (const char* shape : domains) {
    SCOPED_TRACE(shape);
    const std::string d = "NO_DU" + std::to_string(++n), t = "NO_DUT" + std::to_string(n);
    Ok("CREATE DOMAIN " + d + " AS " + shape);
    Ok("CREATE TABLE " + t + " (K INTEGER, V " + d + ")");
    Ok("INSERT INTO " + t + " (K) VALUES (1)");
    Ok("DROP DOMAIN " + d + " CASCADE");
    EXPECT_EQ(orphans(), before);
    EXPECT_EQ(Count(t), (Rows{{"1"}}));
    Ok("DROP TABLE " + t);
    // Unused, too.
    Ok("CREATE DOMAIN " + d + " AS " + shape);
    Ok("DROP DOMAIN " + d + " CASCADE");
    EXPECT_EQ(orphans(), before);
  }
}

// A domain's LIKE check over a prefix, moved to its columns by DROP DOMAIN
// CASCADE, still refuses what it refused.
TEST_F(NamedObjectsTest, ADroppedDomainsLikeCheckStaysWithItsColumn) {
  Ok("CREATE DOMAIN NO_LK AS VARCHAR(10) CHECK (VALUE LIKE 'ab%')");
  Ok("CREATE TABLE NO_LKT (V NO_LK)");
  Ok("INSERT INTO NO_LKT VALUES ('abc')");
  EXPECT_EQ(Refused("INSERT INTO NO_LKT VALUES ('xab')"), -10102);
  Ok("DROP DOMAIN NO_LK CASCADE");
  EXPECT_EQ(Refused("INSERT INTO NO_LKT VALUES ('xab')"), -10103);
  Ok("INSERT INTO NO_LKT VALUES ('abd')");
  Ok("INSERT INTO NO_LKT (V) VALUES (NULL)");
  EXPECT_EQ(Query("SELECT V FROM NO_LKT WHERE V IS NOT NULL ORDER BY V"), (Rows{{"abc"}, {"abd"}}));
  Ok("DROP TABLE NO_LKT");
}

// DROP SEQUENCE, SYNONYM and COLLATION remove the object's rows; the
// name is free again. An unknown name, or one of another ident's schema,
// is -12517 with the name as written.
TEST_F(NamedObjectsTest, NamedObjectsAreDropped) {
  OneRow("NO_ONE2");
  Ok("CREATE SEQUENCE NO_DS");
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF NO_DS FROM NO_ONE2"), (Rows{{"1"}}));
  Ok("DROP SEQUENCE NO_DS");
  EXPECT_EQ(Objects("NO_DS"), Rows{});
  EXPECT_EQ(Refused("SELECT NEXT_VALUE OF NO_DS FROM NO_ONE2"), -12834);
  Ok("CREATE SEQUENCE NO_DS INITIAL_VALUE = 7");
  EXPECT_EQ(Query("SELECT NEXT_VALUE OF NO_DS FROM NO_ONE2"), (Rows{{"7"}}));

  Ok("CREATE SYNONYM NO_DY FOR NO_ONE2");
  Ok("DROP SYNONYM SYSADM.NO_DY");
  EXPECT_EQ(Objects("NO_DY"), Rows{});
  EXPECT_NE(Refused("SELECT A FROM NO_DY"), 0);
  EXPECT_EQ(Query("SELECT A FROM NO_ONE2"), (Rows{{"1"}}));

  std::string table(256, 'x');
  table[32] = ' ';
  Ok("CREATE COLLATION NO_DC FROM '" + table + "'");
  Ok("DROP COLLATION NO_DC");
  EXPECT_EQ(Objects("NO_DC"), Rows{});
  Ok("CREATE COLLATION NO_DC FROM '" + table + "'");
  EXPECT_EQ(Objects("NO_DC"), (Rows{{"SYSADM", "COLLATION"}}));

  std::string message;
  for (const char* sql : {"DROP SEQUENCE NO_NOSUCH", "DROP SYNONYM NO_NOSUCH",
                          "DROP COLLATION NO_NOSUCH", "DROP SEQUENCE PLAIN_USER.NO_DS"}) {
    EXPECT_EQ(Refused(sql, &message), -12517) << sql;
    EXPECT_NE(message.find("NO_"), std::string::npos) << message;
  }
  // Another ident does not find the administrator's objects.
  ClientConnection user = LoggedIn();
  const client::SqlOutcome o = client::RunSql(user.session.get(), "DROP SEQUENCE SYSADM.NO_DS");
  ASSERT_FALSE(o.conditions.empty());
  EXPECT_EQ(o.conditions[0].native_error, -12517);
  EXPECT_EQ(Objects("NO_DS"), (Rows{{"SYSADM", "SEQUENCE"}}));
}

// A UNIQUE constraint's index is the constraint's own, no index object: DROP
// INDEX by the constraint's name finds no index (-12517, the name), nothing
// is removed and the key goes on refusing a duplicate; an index made by
// CREATE UNIQUE INDEX over the same column goes by its name.
TEST_F(NamedObjectsTest, AConstraintsIndexIsNoIndexToDrop) {
  Ok("CREATE TABLE NO_UK (A INTEGER PRIMARY KEY, B INTEGER, CONSTRAINT NO_UK_B UNIQUE (B))");
  Ok("INSERT INTO NO_UK (A, B) VALUES (1, 1)");
  std::string message;
  EXPECT_EQ(Refused("DROP INDEX NO_UK_B", &message), -12517);
  EXPECT_NE(message.find("NO_UK_B"), std::string::npos) << message;
  EXPECT_EQ(Objects("NO_UK_B"), (Rows{{"SYSADM", "CONSTRAINT"}}));
  EXPECT_EQ(Refused("INSERT INTO NO_UK (A, B) VALUES (2, 1)"), -10110);
  Ok("CREATE UNIQUE INDEX NO_UK_I ON NO_UK (B)");
  Ok("DROP INDEX NO_UK_I");
  EXPECT_EQ(Refused("INSERT INTO NO_UK (A, B) VALUES (2, 1)"), -10110);
  Ok("DROP TABLE NO_UK");
}

// A foreign key refers to a primary key or a UNIQUE constraint only: the
// columns of a unique index are no key to refer to (CREATE TABLE -12579,
// ALTER TABLE -12629, nothing made), so no constraint ever uses an index
// and the index is dropped freely;
// over a UNIQUE constraint of the same column the foreign key is made.
TEST_F(NamedObjectsTest, AForeignKeyFindsNoKeyInAUniqueIndex) {
  Ok("CREATE TABLE NO_XP (A INTEGER PRIMARY KEY, B INTEGER)");
  Ok("CREATE UNIQUE INDEX NO_XP_I ON NO_XP (B)");
  EXPECT_EQ(Refused("CREATE TABLE NO_XC (K INTEGER PRIMARY KEY, P INTEGER, "
                    "FOREIGN KEY (P) REFERENCES NO_XP (B))"),
            -12579);
  EXPECT_TRUE(Objects("NO_XC").empty());
  Ok("CREATE TABLE NO_XC (K INTEGER PRIMARY KEY, P INTEGER)");
  EXPECT_EQ(Refused("ALTER TABLE NO_XC ADD FOREIGN KEY (P) REFERENCES NO_XP (B)"), -12629);
  Ok("DROP INDEX NO_XP_I");
  EXPECT_TRUE(Objects("NO_XP_I").empty());
  Ok("ALTER TABLE NO_XP ADD CONSTRAINT NO_XP_U UNIQUE (B)");
  Ok("ALTER TABLE NO_XC ADD FOREIGN KEY (P) REFERENCES NO_XP (B)");
  Ok("DROP TABLE NO_XC");
  Ok("DROP TABLE NO_XP");
}

// A table whose foreign keys carry delete rules is dropped with the
// triggers that carried them out on the table it referred to, and only
// its own: the referred table takes plain deletes again once no rule is
// left (a trigger left behind failed each of them, -19077). The referred
// table's open description names the triggers, so a statement another
// session keeps over it refuses the drop (-16001), nothing removed.
TEST_F(NamedObjectsTest, ADroppedTablesDeleteRulesGoWithIt) {
  Ok("CREATE TABLE NO_RP (A INTEGER PRIMARY KEY, B INTEGER)");
  for (const char* a : {"1", "2", "3"})
    Ok(std::string("INSERT INTO NO_RP (A, B) VALUES (") + a + ", " + a + ")");
  Ok("CREATE TABLE NO_RC (K INTEGER PRIMARY KEY, P INTEGER, "
     "FOREIGN KEY (P) REFERENCES NO_RP ON DELETE CASCADE)");
  Ok("CREATE TABLE NO_RN (K INTEGER PRIMARY KEY, P INTEGER, "
     "FOREIGN KEY (P) REFERENCES NO_RP ON DELETE SET NULL)");
  Ok("INSERT INTO NO_RC (K, P) VALUES (10, 1)");
  Ok("INSERT INTO NO_RN (K, P) VALUES (20, 1)");
  // The rule triggers on NO_RP, one a key.
  const std::string count =
      "SELECT COUNT(*) FROM SYSTEM.TRIGGERS G, SYSTEM.OBJECTS T WHERE G.TABLE_ID = T.OBJECT_ID "
      "AND T.OBJECT_NAME = 'NO_RP'";
  EXPECT_EQ(Query(count), (Rows{{"2"}}));
  {
    ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
    client::Statement held(other.session.get());
    ASSERT_EQ(held.Prepare("SELECT A FROM NO_RP"), 0);
    EXPECT_EQ(Refused("DROP TABLE NO_RC"), -16001);
    EXPECT_EQ(Objects("NO_RC"), (Rows{{"SYSADM", "BASE TABLE"}}));
    EXPECT_EQ(Query(count), (Rows{{"2"}}));
  }
  Ok("DROP TABLE NO_RC");
  EXPECT_EQ(Query(count), (Rows{{"1"}}));
  Ok("DROP TABLE NO_RN");
  EXPECT_EQ(Query(count), (Rows{{"0"}}));
  Ok("DELETE FROM NO_RP WHERE A = 1");
  EXPECT_EQ(Query("SELECT A FROM NO_RP ORDER BY A"), (Rows{{"2"}, {"3"}}));
}

// DROP SCHEMA RESTRICT refuses a schema that holds anything, nothing
// removed; CASCADE removes what it holds and what uses that elsewhere.
// The catalog's own schema is nobody's to drop.
TEST_F(NamedObjectsTest, ASchemaIsDroppedWithWhatItHolds) {
  Ok("CREATE SCHEMA NO_DSC CREATE TABLE NO_ST1 (A INTEGER PRIMARY KEY, B INTEGER) "
     "CREATE TABLE NO_ST2 (K INTEGER PRIMARY KEY, A INTEGER REFERENCES NO_ST1 (A)) "
     "CREATE VIEW NO_SV1 AS SELECT A FROM NO_ST1 CREATE SEQUENCE NO_SQ1 CREATE INDEX NO_SI1 ON "
     "NO_ST1 (B)");
  Ok("INSERT INTO NO_DSC.NO_ST1 (A, B) VALUES (1, 2)");
  Ok("CREATE SYNONYM NO_DSY FOR NO_DSC.NO_ST1");
  Ok("CREATE VIEW NO_DSV AS SELECT A FROM NO_DSC.NO_SV1");
  const Rows before = Count("SYSTEM.OBJECTS");
  EXPECT_EQ(Refused("DROP SCHEMA NO_DSC"), -12592);
  EXPECT_EQ(Refused("DROP SCHEMA NO_DSC RESTRICT"), -12592);
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), before);
  EXPECT_EQ(Query("SELECT A FROM NO_DSV"), (Rows{{"1"}}));

  Ok("DROP SCHEMA NO_DSC CASCADE");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'NO_DSC'"),
            (Rows{{"0"}}));
  for (const char* gone : {"NO_DSC", "NO_DSY", "NO_DSV", "NO_ST1", "NO_SV1", "NO_SQ1", "NO_SI1"})
    EXPECT_EQ(Objects(gone), Rows{}) << gone;
  EXPECT_NE(Refused("SELECT A FROM NO_DSC.NO_ST1"), 0);
  // The name is free again, and an empty schema goes under RESTRICT.
  Ok("CREATE SCHEMA NO_DSC");
  Ok("DROP SCHEMA NO_DSC RESTRICT");
  EXPECT_EQ(Objects("NO_DSC"), Rows{});

  const Rows all = Count("SYSTEM.OBJECTS");
  std::string message;
  for (const char* sql :
       {"DROP SCHEMA SYSTEM CASCADE", "DROP SCHEMA NO_NOSUCH", "DROP SCHEMA PLAIN_USER CASCADE"}) {
    EXPECT_EQ(Refused(sql, &message), -12517) << sql;
  }
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), all);
}

// A domain names a column's type: the column takes its type and default,
// and its checks refuse a value at every insert and update. Its checks are
// kept as level-2 rows of its simple predicates. A name in use, a schema
// of another ident and a name no domain has are refused.
TEST_F(NamedObjectsTest, ADomainIsAColumnsType) {
  Ok("CREATE DOMAIN NO_POS AS INTEGER DEFAULT 5 CHECK (VALUE > 0) "
     "CONSTRAINT NO_POS_SMALL CHECK (VALUE < 100)");
  EXPECT_EQ(Objects("NO_POS"), (Rows{{"SYSADM", "DOMAIN"}}));
  EXPECT_EQ(Objects("NO_POS_SMALL"), (Rows{{"SYSADM", "CONSTRAINT"}}));
  EXPECT_EQ(Query("SELECT L.POSITION, L.CONNECTIVE, L.OPERATOR, L.OPERAND FROM "
                  "SYSTEM.LV2_CONDITIONS L, SYSTEM.OBJECTS O WHERE L.OBJECT_ID = O.OBJECT_ID "
                  "AND O.OBJECT_NAME = 'NO_POS' ORDER BY 1"),
            (Rows{{"1", "AND", "GT", "0"}, {"2", "AND", "LT", "100"}}));
  Ok("CREATE TABLE NO_DT (A INTEGER PRIMARY KEY, B NO_POS, C SYSADM.NO_POS DEFAULT 7)");
  Ok("INSERT INTO NO_DT (A, B, C) VALUES (1, 10, 20)");
  Ok("INSERT INTO NO_DT (A) VALUES (2)");
  EXPECT_EQ(Query("SELECT A, B, C FROM NO_DT ORDER BY A"),
            (Rows{{"1", "10", "20"}, {"2", "5", "7"}}));
  for (const char* sql :
       {"INSERT INTO NO_DT (A, B) VALUES (3, 0)", "INSERT INTO NO_DT (A, C) VALUES (3, 100)",
        "UPDATE NO_DT SET B = -1 WHERE A = 1"}) {
    EXPECT_EQ(Refused(sql), -10102) << sql;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM NO_DT"), (Rows{{"2"}}));

  std::string message;
  EXPECT_EQ(Refused("CREATE DOMAIN NO_POS AS SMALLINT", &message), -12620);
  EXPECT_NE(message.find("NO_POS"), std::string::npos) << message;
  EXPECT_EQ(Refused("CREATE DOMAIN PLAIN_USER.NO_D2 AS SMALLINT", &message), -12844);
  EXPECT_EQ(
      Refused("CREATE DOMAIN NO_D2 AS INTEGER CONSTRAINT NO_POS_SMALL CHECK (VALUE > 1)", &message),
      -12848);
  EXPECT_EQ(Objects("NO_D2"), Rows{});
  EXPECT_EQ(Refused("CREATE TABLE NO_DT2 (A NO_NOSUCH)", &message), -12561);
  EXPECT_NE(message.find("NO_NOSUCH"), std::string::npos) << message;

  // A column of the domain refuses its drop under RESTRICT; CASCADE drops
  // it, the column keeps its type and default, and the domain's checks
  // become checks of the column's table, VALUE standing for the column.
  EXPECT_EQ(Refused("DROP DOMAIN NO_POS RESTRICT"), -12592);
  Ok("DROP DOMAIN NO_POS CASCADE");
  EXPECT_EQ(Objects("NO_POS"), Rows{});
  EXPECT_EQ(Objects("NO_POS_SMALL"), Rows{});
  for (const char* sql :
       {"INSERT INTO NO_DT (A, B) VALUES (3, 0)", "INSERT INTO NO_DT (A, C) VALUES (3, 100)",
        "UPDATE NO_DT SET C = -1 WHERE A = 1", "UPDATE NO_DT SET B = 100 WHERE A = 2"}) {
    // The table's check now, no longer the domain's.
    EXPECT_EQ(Refused(sql), -10103) << sql;
  }
  Ok("INSERT INTO NO_DT (A, B) VALUES (3, 99)");
  Ok("INSERT INTO NO_DT (A) VALUES (4)");
  EXPECT_EQ(Query("SELECT A, B, C FROM NO_DT WHERE A >= 3 ORDER BY A"),
            (Rows{{"3", "99", "7"}, {"4", "5", "7"}}));
  // Two checks for each of the two columns, each its own constraint of
  // the table, with its text as an ALTER TABLE that adds it.
  EXPECT_EQ(Query("SELECT C.CHECK_CLAUSE FROM SYSTEM.CHECK_CONSTRAINTS C, "
                  "SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.OBJECTS O WHERE "
                  "C.CONSTRAINT_ID = K.CONSTRAINT_ID AND K.TABLE_ID = O.OBJECT_ID AND "
                  "O.OBJECT_NAME = 'NO_DT' ORDER BY 1"),
            (Rows{{"\"B\" < 100"}, {"\"B\" > 0"}, {"\"C\" < 100"}, {"\"C\" > 0"}}));
  const Rows moved = Query(
      "SELECT C.OBJECT_NAME FROM SYSTEM.OBJECTS C, SYSTEM.TABLE_CONSTRAINTS K, "
      "SYSTEM.OBJECTS O WHERE C.OBJECT_ID = K.CONSTRAINT_ID AND K.TABLE_ID = O.OBJECT_ID "
      "AND O.OBJECT_NAME = 'NO_DT' AND C.OBJECT_TYPE = 'CONSTRAINT' AND "
      "C.OBJECT_NAME LIKE 'SQL_TABLE_CHECK_%' AND C.OBJECT_SCHEMA = 'SYSADM'");
  ASSERT_EQ(moved.size(), 4u);
  // The table's drop takes the moved checks with it.
  Ok("DROP TABLE NO_DT CASCADE");
  for (const auto& row : moved) EXPECT_EQ(Objects(row[0]), Rows{}) << row[0];
}

// A condition past the 400 characters a check's row holds: the row keeps
// its first 400, the whole condition is the check's source text, and a
// domain's such check, moved to the columns of the domain by DROP DOMAIN
// CASCADE, is moved whole.
TEST_F(NamedObjectsTest, AConditionOver400CharactersKeepsItsStartInTheRowAndIsWholeElsewhere) {
  std::string on_column = "V <> 'w00'", on_value = "VALUE <> 'w00'";
  // 35 terms: some 700 characters printed, one piece of source text.
  for (int k = 1; k < 35; ++k) {
    const std::string word = std::string("'w") + char('0' + k / 10) + char('0' + k % 10) + "'";
    on_column += " AND V <> " + word;
    on_value += " AND VALUE <> " + word;
  }
  Ok("CREATE TABLE NO_LONGC (K INTEGER, V VARCHAR(10), CONSTRAINT NO_LONGC_CK CHECK (" + on_column +
     "))");
  Ok("CREATE DOMAIN NO_LONGD AS VARCHAR(10) CONSTRAINT NO_LONGD_CK CHECK (" + on_value + ")");
  Ok("CREATE TABLE NO_LONGT (K INTEGER, V NO_LONGD)");
  const auto texts = [&](const std::string& constraint) {
    const Rows row = Query(
        "SELECT C.CHECK_CLAUSE FROM SYSTEM.CHECK_CONSTRAINTS C, SYSTEM.OBJECTS O WHERE "
        "C.CONSTRAINT_ID = O.OBJECT_ID AND O.OBJECT_NAME = '" +
        constraint + "'");
    const Rows source = Query(
        "SELECT S.SOURCE_TEXT FROM SYSTEM.SOURCES S, SYSTEM.OBJECTS O WHERE "
        "S.OBJECT_ID = O.OBJECT_ID AND S.SOURCE_TYPE = 'CHECK' AND O.OBJECT_NAME = '" +
        constraint + "'");
    EXPECT_EQ(row.size(), 1u) << constraint;
    EXPECT_EQ(source.size(), 1u) << constraint;
    if (row.size() != 1 || source.size() != 1) return;
    // The row's text is read without its trailing blanks.
    EXPECT_LE(row[0][0].size(), 400u) << constraint;
    EXPECT_GE(row[0][0].size(), 390u) << constraint;
    EXPECT_GT(source[0][0].size(), 400u) << constraint;
    EXPECT_EQ(source[0][0].substr(0, row[0][0].size()), row[0][0]) << constraint;
    EXPECT_NE(source[0][0].find("'w34'"), std::string::npos) << constraint;
  };
  texts("NO_LONGC_CK");
  texts("NO_LONGD_CK");
  // A table's check is broken (-10103), a domain's (-10102).
  for (const auto& [table, code] :
       {std::pair<const char*, int32_t>{"NO_LONGC", -10103}, {"NO_LONGT", -10102}}) {
    EXPECT_EQ(Refused(std::string("INSERT INTO ") + table + " (K, V) VALUES (1, 'w34')"), code)
        << table;
    Ok(std::string("INSERT INTO ") + table + " (K, V) VALUES (2, 'w50')");
  }
  Ok("DROP DOMAIN NO_LONGD CASCADE");
  EXPECT_EQ(Refused("INSERT INTO NO_LONGT (K, V) VALUES (3, 'w34')"), -10103);
  Ok("INSERT INTO NO_LONGT (K, V) VALUES (4, 'w51')");
  EXPECT_EQ(Query("SELECT K, V FROM NO_LONGT ORDER BY K"), (Rows{{"2", "w50"}, {"4", "w51"}}));
  Ok("DROP TABLE NO_LONGT");
  Ok("DROP TABLE NO_LONGC");
}

// A domain's check moved to a column whose name needs quotes, of a table
// of another schema, with VALUE inside a literal and a quoted name left as
// it is; a table in which a column of the domain was the only one of it.
TEST_F(NamedObjectsTest, ADroppedDomainsChecksGoToEveryColumnOfIt) {
  Ok("CREATE DOMAIN NO_WORD AS VARCHAR(20) CHECK (VALUE <> 'VALUE' AND VALUE < 'x')");
  Ok("CREATE SCHEMA NO_DSC3 CREATE TABLE T (\"low value\" SYSADM.NO_WORD, K INTEGER)");
  Ok("CREATE TABLE NO_DW (W NO_WORD)");
  Ok("INSERT INTO NO_DSC3.T (\"low value\", K) VALUES ('ok', 1)");
  Ok("DROP DOMAIN NO_WORD CASCADE");
  for (const char* sql :
       {"INSERT INTO NO_DSC3.T (\"low value\", K) VALUES ('VALUE', 2)",
        "INSERT INTO NO_DSC3.T (\"low value\", K) VALUES ('xy', 3)",
        "UPDATE NO_DSC3.T SET \"low value\" = 'VALUE'", "INSERT INTO NO_DW (W) VALUES ('VALUE')"}) {
    EXPECT_EQ(Refused(sql), -10103) << sql;
  }
  Ok("INSERT INTO NO_DSC3.T (\"low value\", K) VALUES ('value', 4)");
  Ok("INSERT INTO NO_DW (W) VALUES ('fine')");
  EXPECT_EQ(Query("SELECT \"low value\", K FROM NO_DSC3.T ORDER BY K"),
            (Rows{{"ok", "1"}, {"value", "4"}}));
  // The check's text as the catalog rebuilt it, in the table's schema.
  EXPECT_EQ(Query("SELECT C.CHECK_CLAUSE FROM SYSTEM.CHECK_CONSTRAINTS C, "
                  "SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.OBJECTS O WHERE "
                  "C.CONSTRAINT_ID = K.CONSTRAINT_ID AND K.TABLE_ID = O.OBJECT_ID AND "
                  "O.OBJECT_NAME = 'T' AND O.OBJECT_SCHEMA = 'NO_DSC3'"),
            (Rows{{"(\"low value\" <> 'VALUE' and \"low value\" < 'x')"}}));
  Ok("DROP SCHEMA NO_DSC3 CASCADE");
  Ok("DROP TABLE NO_DW");
}

// Inside CREATE SCHEMA the domains come before the tables that use them,
// whatever the written order.
TEST_F(NamedObjectsTest, ASchemasDomainsComeBeforeItsTables) {
  Ok("CREATE SCHEMA NO_DSC2 CREATE TABLE T (A NO_SMALL) "
     "CREATE DOMAIN NO_SMALL AS SMALLINT CHECK (VALUE < 10)");
  EXPECT_EQ(Objects("NO_SMALL"), (Rows{{"NO_DSC2", "DOMAIN"}}));
  Ok("INSERT INTO NO_DSC2.T (A) VALUES (9)");
  EXPECT_EQ(Refused("INSERT INTO NO_DSC2.T (A) VALUES (10)"), -10102);
}

// DROP DATABANK: RESTRICT refuses a databank that holds a table; CASCADE
// removes its tables and what rests on them, and its file once the drop
// commits: a drop rolled back leaves everything, the file included.
TEST_F(NamedObjectsTest, ADatabanksFileGoesAtCommitOnly) {
  const std::string file = TheStartedDatabase().home + "/no_bank.dbf";
  Ok("CREATE DATABANK NO_BANK");
  ASSERT_TRUE(FileThere(file));
  Ok("CREATE TABLE NO_BT (A INTEGER PRIMARY KEY, B INTEGER) IN NO_BANK");
  Ok("CREATE TABLE NO_BR (K INTEGER PRIMARY KEY, A INTEGER REFERENCES NO_BT (A)) IN NO_BANK");
  Ok("INSERT INTO NO_BT (A, B) VALUES (1, 2)");
  Ok("CREATE VIEW NO_BV AS SELECT A FROM NO_BT");
  const Rows before = Count("SYSTEM.OBJECTS");
  EXPECT_EQ(Refused("DROP DATABANK NO_BANK"), -12592);
  EXPECT_EQ(Refused("DROP DATABANK NO_BANK RESTRICT"), -12592);
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), before);

  ClientConnection kept = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& k = *kept.session;
  ASSERT_EQ(k.SetAttributes({{10, 88}}), 0);
  EXPECT_EQ(client::RunSql(&k, "DROP DATABANK NO_BANK CASCADE").status, 0);
  EXPECT_TRUE(FileThere(file));
  ASSERT_EQ(k.Rollback(), 0);
  EXPECT_TRUE(FileThere(file));
  EXPECT_EQ(Query("SELECT NO_BT.A, B FROM NO_BV, NO_BT WHERE NO_BV.A = NO_BT.A"),
            (Rows{{"1", "2"}}));
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), before);

  EXPECT_EQ(client::RunSql(&k, "DROP DATABANK NO_BANK CASCADE").status, 0);
  EXPECT_TRUE(FileThere(file));
  ASSERT_EQ(k.Commit(), 0);
  EXPECT_FALSE(FileThere(file));
  for (const char* gone : {"NO_BANK", "NO_BT", "NO_BR", "NO_BV"})
    EXPECT_EQ(Objects(gone), Rows{}) << gone;
  // The name and the file are free again.
  Ok("CREATE DATABANK NO_BANK");
  EXPECT_TRUE(FileThere(file));

  std::string message;
  EXPECT_EQ(Refused("DROP DATABANK NO_NOSUCH CASCADE", &message), -12517);
  EXPECT_NE(message.find("NO_NOSUCH"), std::string::npos) << message;
  ClientConnection user = LoggedIn();
  const client::SqlOutcome o = client::RunSql(user.session.get(), "DROP DATABANK NO_BANK CASCADE");
  ASSERT_FALSE(o.conditions.empty());
  EXPECT_EQ(o.conditions[0].native_error, -12517);
  EXPECT_TRUE(FileThere(file));
}

// DROP IDENT removes the ident, the idents it made (and theirs), their
// schemas with what they hold, and the privileges they hold; RESTRICT only
// an ident that owns nothing. The catalog's idents and the current ident
// are nobody's to drop.
TEST_F(NamedObjectsTest, AnIdentIsDroppedWithWhatItMade) {
  Ok("CREATE IDENT NO_BOSS AS USER IDENTIFIED 'boss-pw' WITH SCHEMA");
  GrantIdentPrivilege("NO_BOSS");
  {
    ClientConnection boss = LoggedIn("NO_BOSS", "boss-pw");
    client::Session& b = *boss.session;
    for (const char* sql :
         {"CREATE IDENT NO_HELPER AS USER IDENTIFIED 'help-pw' WITH SCHEMA",
          "CREATE SEQUENCE NO_BOSS.NO_BQ1", "CREATE SCHEMA NO_BOSS_SC CREATE SEQUENCE NO_BQ2",
          "CREATE DOMAIN NO_BOSS_Q AS INTEGER CHECK (VALUE > 0)"}) {
      EXPECT_EQ(client::RunSql(&b, sql).status, 0) << sql;
      EXPECT_EQ(b.Commit(), 0);
    }
  }
  GrantIdentPrivilege("NO_HELPER");
  {
    ClientConnection helper = LoggedIn("NO_HELPER", "help-pw");
    client::Session& h = *helper.session;
    for (const char* sql : {"CREATE IDENT NO_SUB AS GROUP", "CREATE SEQUENCE NO_BQ3"}) {
      EXPECT_EQ(client::RunSql(&h, sql).status, 0) << sql;
      EXPECT_EQ(h.Commit(), 0);
    }
  }
  const std::string idents = "('NO_BOSS', 'NO_HELPER', 'NO_SUB')";
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.IDENTS WHERE IDENT_NAME IN " + idents),
            (Rows{{"3"}}));
  const Rows before = Count("SYSTEM.OBJECTS");
  EXPECT_EQ(Refused("DROP IDENT NO_BOSS"), -12592);
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), before);

  Ok("DROP IDENT NO_BOSS CASCADE");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.IDENTS WHERE IDENT_NAME IN " + idents),
            (Rows{{"0"}}));
  for (const char* gone :
       {"NO_BOSS", "NO_HELPER", "NO_SUB", "NO_BOSS_SC", "NO_BQ1", "NO_BQ2", "NO_BQ3", "NO_BOSS_Q"})
    EXPECT_EQ(Objects(gone), Rows{}) << gone;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.PRIVILEGES WHERE GRANTEE IN " + idents),
            (Rows{{"0"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TABLE_PRIVILEGES WHERE GRANTEE IN " + idents),
            (Rows{{"0"}}));
  ClientConnection gone = NewConnection();
  EXPECT_NE(gone.session->Connect(kStartedDbName, "NO_BOSS", "boss-pw"), 0);

  // A childless ident that owns nothing goes under RESTRICT.
  Ok("CREATE IDENT NO_ALONE AS USER IDENTIFIED 'alone-pw'");
  Ok("DROP IDENT NO_ALONE");
  EXPECT_EQ(Objects("NO_ALONE"), Rows{});

  const Rows all = Count("SYSTEM.OBJECTS");
  std::string message;
  for (const char* sql : {"DROP IDENT PUBLIC CASCADE", "DROP IDENT \"_SYSTEM_ADM\" CASCADE",
                          "DROP IDENT SYSADM CASCADE"})
    EXPECT_EQ(Refused(sql), -12592) << sql;
  EXPECT_EQ(Refused("DROP IDENT NO_NOSUCH", &message), -12517);
  EXPECT_NE(message.find("NO_NOSUCH"), std::string::npos) << message;
  // Without the IDENT privilege.
  ClientConnection user = LoggedIn();
  const client::SqlOutcome o = client::RunSql(user.session.get(), "DROP IDENT SYSADM CASCADE");
  ASSERT_FALSE(o.conditions.empty());
  EXPECT_EQ(o.conditions[0].native_error, -12592);
  EXPECT_EQ(Count("SYSTEM.OBJECTS"), all);
}

// A check that casts to a domain uses the domain: DROP DOMAIN RESTRICT
// finds it, CASCADE drops the check.
TEST_F(NamedObjectsTest, ACheckCastingToADomainUsesIt) {
  Ok("CREATE DOMAIN NO_CX AS INTEGER");
  Ok("CREATE TABLE NO_CXT (A INTEGER CHECK (CAST(A AS NO_CX) > 0))");
  Ok("INSERT INTO NO_CXT (A) VALUES (1)");
  EXPECT_EQ(Refused("INSERT INTO NO_CXT (A) VALUES (0)"), -10103);
  EXPECT_EQ(Refused("DROP DOMAIN NO_CX RESTRICT"), -12592);
  EXPECT_EQ(Objects("NO_CX"), (Rows{{"SYSADM", "DOMAIN"}}));
  // CASCADE takes the check with it.
  Ok("DROP DOMAIN NO_CX CASCADE");
  EXPECT_EQ(Objects("NO_CX"), Rows{});
  Ok("INSERT INTO NO_CXT (A) VALUES (0)");
  EXPECT_EQ(Count("NO_CXT"), (Rows{{"2"}}));
}

}  // namespace

namespace {

// A collation that weighs a lower-case letter as its upper-case one, every
// other printable character as itself and the rest as '~'.
std::string NoCaseCollation() {
  std::string table;
  for (int c = 0; c < 256; ++c) {
    char weight = '~';
    if (c >= 'a' && c <= 'z') {
      weight = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 32 && c < 127) {
      weight = static_cast<char>(c);
    }
    table += weight;
    if (weight == '\'') table += '\'';
  }
  return table;
}

class CollatedIndexTest : public NamedObjectsTest {
 protected:
  // The entries of index `name` in the order of its tree, each cut to its
  // own part (the bytes before the table's key), read from the kernel's
  // table once every commit is applied.
  std::vector<std::string> IndexParts(const std::string& name) {
    const Rows r = Query(
        "SELECT K.CONSTRAINT_ID, K.ENTRY_LENGTH, T.KEY_LENGTH, T.DATABANK_ID FROM "
        "SYSTEM.TABLE_CONSTRAINTS K, SYSTEM.TABLES T WHERE K.TABLE_ID = T.TABLE_ID AND "
        "K.CONSTRAINT_ID = (SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" +
        name + "' AND OBJECT_TYPE = 'INDEX')");
    std::vector<std::string> out;
    if (r.size() != 1) {
      ADD_FAILURE() << name << ": no index";
      return out;
    }
    const int32_t id = std::stoi(r[0][0]), entry = std::stoi(r[0][1]), key = std::stoi(r[0][2]),
                  lid = std::stoi(r[0][3]);
    AwaitAppliedCommits();
    EXPECT_EQ(OpenKernelDatabank(TheStartedDatabase().base, lid), 0);
    int32_t table = 0;
    EXPECT_EQ(OpenKernelTable(3, lid, id, entry, entry, &table), 0) << name;
    EXPECT_EQ(ForEachKernelRecord(table, id, entry, entry,
                                  [&](const uint8_t* e) {
                                    out.emplace_back(reinterpret_cast<const char*>(e),
                                                     static_cast<size_t>(entry - key));
                                    return 0;
                                  }),
              0);
    CloseKernelTable(table, id);
    return out;
  }
  // Each part as text: the VARCHAR(10)'s characters behind its indicator
  // (not the length the field keeps after them), trailing blanks cut,
  // "NULL" for a null; complemented first for a descending index.
  static std::vector<std::string> Values(std::vector<std::string> parts, bool descending) {
    for (std::string& p : parts) {
      if (descending)
        for (char& c : p) c = static_cast<char>(~c);
      p = static_cast<uint8_t>(p[0]) == 255 ? "NULL" : client_test::Trimmed(p.substr(1, 10));
    }
    return parts;
  }
  // A change run here and in SQLite: refused by both or by neither.
  void Change(const std::string& sql) {
    const client::SqlOutcome o = Run(sql);
    const int32_t ours = Refused(o);
    EXPECT_EQ(ours == 0 ? session().Commit() : session().Rollback(), 0) << sql;
    const std::string theirs = model_.Refuses(sql);
    EXPECT_EQ(ours != 0, !theirs.empty()) << sql << ": " << ours << " / " << theirs;
    EXPECT_TRUE(ours == 0 || ours == -10110) << sql << ": " << ours;
  }
  // The queries of the table, here as in SQLite.
  void SameRows(const std::string& step) {
    SCOPED_TRACE(step);
    for (const char* q :
         {"SELECT K FROM NO_CIT WHERE V = 'apple' ORDER BY K",
          "SELECT K FROM NO_CIT WHERE V = 'ELDER' OR V = 'Cherry' ORDER BY K",
          "SELECT K FROM NO_CIT WHERE V >= 'elder' ORDER BY K",
          "SELECT K FROM NO_CIT WHERE V > 'B' ORDER BY K",
          "SELECT K, V FROM NO_CIT WHERE V BETWEEN 'A' AND 'Z' ORDER BY K",
          "SELECT V, K FROM NO_CIT WHERE V IS NOT NULL ORDER BY V, K",
          "SELECT K FROM NO_CIT WHERE V IS NULL ORDER BY K", "SELECT COUNT(*) FROM NO_CIT"})
      EXPECT_EQ(Query(q), model_.Query(q)) << q;
  }
  client_test::SqliteModel model_;
};

// An index column with a collation orders the index by the collation's
// weights: its entries hold them, in their order (a descending one in the
// reverse order), over the rows already there and those written after; a
// unique one refuses values the collation makes equal, at its build and at
// every insert and update, across a restart, as SQLite's unique index
// over COLLATE NOCASE refuses them. Queries, which compare the column's
// own values, answer SQLite's rows. DROP INDEX takes one; DROP COLLATION
// RESTRICT is refused while an index uses it, CASCADE drops the index and
// the table keeps its rows.
TEST_F(CollatedIndexTest, AnIndexColumnIsOrderedByItsCollation) {
  Ok("CREATE COLLATION NO_NOCASE FROM '" + NoCaseCollation() + "'");
  const std::string create =
      "CREATE TABLE NO_CIT (K INTEGER PRIMARY KEY, V VARCHAR(10), N INTEGER)";
  Ok(create);
  model_.Exec(create);
  for (const char* row : {"(1, 'apple', 1)", "(2, 'Banana', 2)", "(3, 'APPLE', 3)",
                          "(4, 'cherry', 4)", "(5, NULL, 5)", "(6, 'b', 6)"})
    Change(std::string("INSERT INTO NO_CIT (K, V, N) VALUES ") + row);
  SameRows("no index");
  const std::string unique = "CREATE UNIQUE INDEX NO_CIU ON NO_CIT (V COLLATE NO_NOCASE)";
  EXPECT_EQ(Refused(unique), -12591);
  EXPECT_NE(model_.Refuses("CREATE UNIQUE INDEX NO_CIU ON NO_CIT (V COLLATE NOCASE)"), "");
  EXPECT_EQ(Objects("NO_CIU"), Rows{});
  Ok("CREATE INDEX NO_CII ON NO_CIT (V COLLATE NO_NOCASE DESC)");
  Ok("CREATE INDEX NO_CIP ON NO_CIT (V)");
  EXPECT_EQ(Values(IndexParts("NO_CII"), true),
            (std::vector<std::string>{"NULL", "CHERRY", "BANANA", "B", "APPLE", "APPLE"}));
  EXPECT_EQ(Values(IndexParts("NO_CIP"), false),
            (std::vector<std::string>{"APPLE", "Banana", "apple", "b", "cherry", "NULL"}));
  // The queries below have the collated indexes alone to search by.
  Ok("DROP INDEX NO_CIP");
  Change("DELETE FROM NO_CIT WHERE K = 3");
  Ok(unique);
  model_.Exec("CREATE UNIQUE INDEX NO_CIU ON NO_CIT (V COLLATE NOCASE)");
  EXPECT_EQ(Values(IndexParts("NO_CIU"), false),
            (std::vector<std::string>{"APPLE", "B", "BANANA", "CHERRY", "NULL"}));
  SameRows("indexed");
  for (const char* change :
       {"INSERT INTO NO_CIT (K, V, N) VALUES (7, 'APPLE', 7)",
        "INSERT INTO NO_CIT (K, V, N) VALUES (8, 'Apple', 8)",
        "INSERT INTO NO_CIT (K, V, N) VALUES (9, 'date', 9)",
        "UPDATE NO_CIT SET V = 'BANANA' WHERE K = 4", "UPDATE NO_CIT SET V = 'Cherry' WHERE K = 4",
        "UPDATE NO_CIT SET V = 'DATE' WHERE K = 1",
        "INSERT INTO NO_CIT (K, V, N) VALUES (10, 'aPPle', 10)", "DELETE FROM NO_CIT WHERE K = 2",
        "INSERT INTO NO_CIT (K, V, N) VALUES (11, 'banana', 11)"})
    Change(change);
  SameRows("changed");
  EXPECT_EQ(Values(IndexParts("NO_CIU"), false),
            (std::vector<std::string>{"APPLE", "B", "BANANA", "CHERRY", "DATE", "NULL"}));
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  SameRows("after a restart");
  Change("INSERT INTO NO_CIT (K, V, N) VALUES (12, 'Cherry', 12)");
  Change("INSERT INTO NO_CIT (K, V, N) VALUES (13, 'elder', 13)");
  Change("UPDATE NO_CIT SET V = 'ELDER' WHERE K = 6");
  SameRows("changed after a restart");
  EXPECT_EQ(Values(IndexParts("NO_CII"), true),
            (std::vector<std::string>{"NULL", "ELDER", "DATE", "CHERRY", "BANANA", "B", "APPLE"}));
  Ok("DROP INDEX NO_CII");
  EXPECT_EQ(Objects("NO_CII"), Rows{});
  EXPECT_EQ(Refused("DROP COLLATION NO_NOCASE RESTRICT"), -12592);
  EXPECT_EQ(Objects("NO_CIU"), (Rows{{"SYSADM", "INDEX"}}));
  Ok("DROP COLLATION NO_NOCASE CASCADE");
  model_.Exec("DROP INDEX NO_CIU");
  EXPECT_EQ(Objects("NO_CIU"), Rows{});
  EXPECT_EQ(Objects("NO_NOCASE"), Rows{});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TYPE_USAGE WHERE OBJECT_TYPE = 'COLLATION' AND "
                  "TABLE_ID NOT IN (SELECT OBJECT_ID FROM SYSTEM.OBJECTS)"),
            (Rows{{"0"}}));
  Change("INSERT INTO NO_CIT (K, V, N) VALUES (14, 'ELDER', 14)");
  SameRows("collation dropped");
  // The name is free again, for a collation and an index of it.
  Ok("CREATE COLLATION NO_NOCASE FROM '" + NoCaseCollation() + "'");
  EXPECT_EQ(Refused(unique), -12591);
  Ok("CREATE INDEX NO_CIU ON NO_CIT (V COLLATE NO_NOCASE)");
  SameRows("values the collation makes equal");
}

// An alteration that makes every index of the table anew from its rows (a
// primary key put in the internal key's place or dropped, a VARCHAR column
// widened) makes a collated one with its collation's weights again: its
// entries stay in the collation's order, values it makes equal stay
// refused, an update and a delete find the entries they change.
TEST_F(CollatedIndexTest, AnIndexMadeAgainFromTheRowsKeepsItsCollation) {
  Ok("CREATE COLLATION NO_ALTC FROM '" + NoCaseCollation() + "'");
  Ok("CREATE TABLE NO_ALTT (K INTEGER, V VARCHAR(10))");
  for (const char* row : {"(1, 'pear')", "(2, 'Fig')", "(3, 'kiwi')", "(4, NULL)"})
    Ok(std::string("INSERT INTO NO_ALTT VALUES ") + row);
  Ok("CREATE UNIQUE INDEX NO_ALTI ON NO_ALTT (V COLLATE NO_ALTC)");
  Ok("CREATE INDEX NO_ALTD ON NO_ALTT (V COLLATE NO_ALTC DESC, K)");
  auto holds = [&](const std::string& step, std::vector<std::string> values) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Values(IndexParts("NO_ALTI"), false), values);
    std::reverse(values.begin(), values.end());
    std::vector<std::string> descending = Values(IndexParts("NO_ALTD"), true);
    for (std::string& d : descending) d = d.substr(0, std::min<size_t>(d.size(), 10));
    EXPECT_EQ(descending, values);
    EXPECT_EQ(Refused("INSERT INTO NO_ALTT (K, V) VALUES (9, 'PEAR')"), -10110);
    Ok("UPDATE NO_ALTT SET V = 'FIG' WHERE K = 2");
    Ok("DELETE FROM NO_ALTT WHERE K = 3");
    Ok("INSERT INTO NO_ALTT (K, V) VALUES (3, 'kiwi')");
    EXPECT_EQ(Refused("INSERT INTO NO_ALTT (K, V) VALUES (9, 'Kiwi')"), -10110);
  };
  holds("made", {"FIG", "KIWI", "PEAR", "NULL"});
  Ok("ALTER TABLE NO_ALTT ADD CONSTRAINT NO_ALTP PRIMARY KEY (K)");
  holds("primary key added", {"FIG", "KIWI", "PEAR", "NULL"});
  Ok("ALTER TABLE NO_ALTT ALTER COLUMN V VARCHAR(12)");
  holds("column widened", {"FIG", "KIWI", "PEAR", "NULL"});
  Ok("ALTER TABLE NO_ALTT DROP CONSTRAINT NO_ALTP");
  holds("primary key dropped", {"FIG", "KIWI", "PEAR", "NULL"});
  conn_ = ClientConnection{};
  ASSERT_EQ(RestartTheStartedDatabase(), "");
  conn_ = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  holds("after a restart", {"FIG", "KIWI", "PEAR", "NULL"});
}

// Inside CREATE SCHEMA an index finds the collation the schema makes,
// whatever the written order, and is made empty with its new table: the
// rows inserted after go in by the collation's weights. Another session's
// insert of a value the collation makes equal to a committed one is
// refused as the first session's is.
TEST_F(CollatedIndexTest, ASchemasIndexTakesTheSchemasCollation) {
  Ok("CREATE SCHEMA NO_CSX CREATE UNIQUE INDEX NO_CSI ON NO_CST (V COLLATE NO_CSC) "
     "CREATE TABLE NO_CST (K INTEGER, V CHAR(6)) CREATE COLLATION NO_CSC FROM '" +
     NoCaseCollation() + "'");
  EXPECT_EQ(Objects("NO_CSI"), (Rows{{"NO_CSX", "INDEX"}}));
  Ok("INSERT INTO NO_CSX.NO_CST VALUES (1, 'plum')");
  Ok("INSERT INTO NO_CSX.NO_CST VALUES (2, 'Lime')");
  ClientConnection other = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  const client::SqlOutcome o =
      client::RunSql(other.session.get(), "INSERT INTO NO_CSX.NO_CST VALUES (3, 'PLUM')");
  EXPECT_EQ(Refused(o), -10110);
  EXPECT_EQ(other.session->Rollback(), 0);
  EXPECT_EQ(
      client::RunSql(other.session.get(), "INSERT INTO NO_CSX.NO_CST VALUES (3, 'lemon')").status,
      0);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Refused("INSERT INTO NO_CSX.NO_CST VALUES (4, 'LEMON')"), -10110);
  // CHAR(6): the characters behind the indicator are all the part holds.
  std::vector<std::string> parts = IndexParts("NO_CSI");
  for (std::string& p : parts) p = client_test::Trimmed(p.substr(1));
  EXPECT_EQ(parts, (std::vector<std::string>{"LEMON", "LIME", "PLUM"}));
  Ok("DROP SCHEMA NO_CSX CASCADE");
  EXPECT_EQ(Objects("NO_CSI"), Rows{});
  EXPECT_EQ(Objects("NO_CSC"), Rows{});
}

// What an index's collation cannot be: a collation that does not exist
// (named with its schema or without), one of another schema that does not
// hold it, or one on a column that is not of a character type. Each is
// refused with the system's code, and nothing of the index is left.
TEST_F(CollatedIndexTest, AnIndexColumnsCollationMustExistAndFitTheColumn) {
  Ok("CREATE COLLATION NO_BADC FROM '" + NoCaseCollation() + "'");
  Ok("CREATE TABLE NO_BADT (K INTEGER, V CHAR(4), D DATE, F FLOAT, C CHAR(2))");
  struct Case {
    std::string columns;
    int32_t code;
    std::string named;  // in the message
  };
  const Case cases[] = {
      {"V COLLATE NO_NOSUCH", -12632, "NO_NOSUCH"},
      {"V COLLATE SYSADM.NO_NOSUCH", -12632, "SYSADM.NO_NOSUCH"},
      {"V COLLATE PLAIN_USER.NO_BADC", -12632, "PLAIN_USER.NO_BADC"},
      {"K COLLATE NO_BADC", -12636, ""},
      {"V, D COLLATE NO_BADC", -12636, ""},
      {"F COLLATE NO_BADC DESC", -12636, ""},
      {"C, V COLLATE NO_NOSUCH", -12632, "NO_NOSUCH"},
      {"V COLLATE NO_BADC, V", -12511, ""},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(Refused("CREATE INDEX NO_BADI ON NO_BADT (" + c.columns + ")", &message), c.code)
        << c.columns;
    if (!c.named.empty()) {
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
    EXPECT_EQ(Objects("NO_BADI"), Rows{}) << c.columns;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SYSTEM.TYPE_USAGE WHERE OBJECT_TYPE = 'COLLATION'"),
            Query("SELECT COUNT(*) FROM SYSTEM.TYPE_USAGE WHERE OBJECT_TYPE = 'COLLATION' AND "
                  "TABLE_ID IN (SELECT OBJECT_ID FROM SYSTEM.OBJECTS)"));
  Ok("CREATE INDEX NO_BADI ON NO_BADT (C, V COLLATE SYSADM.NO_BADC DESC)");
  Ok("DROP COLLATION NO_BADC CASCADE");
  EXPECT_EQ(Objects("NO_BADI"), Rows{});
  // A table dropped with its collated index leaves no use of the
  // collation behind: RESTRICT drops it then.
  Ok("CREATE COLLATION NO_BADC FROM '" + NoCaseCollation() + "'");
  Ok("CREATE INDEX NO_BADI ON NO_BADT (V COLLATE NO_BADC)");
  Ok("ALTER TABLE NO_BADT DROP COLUMN V RESTRICT");
  EXPECT_EQ(Objects("NO_BADI"), Rows{});
  Ok("DROP COLLATION NO_BADC RESTRICT");
  Ok("CREATE COLLATION NO_BADC FROM '" + NoCaseCollation() + "'");
  Ok("CREATE INDEX NO_BADI ON NO_BADT (C COLLATE NO_BADC)");
  Ok("DROP TABLE NO_BADT");
  Ok("DROP COLLATION NO_BADC RESTRICT");
  EXPECT_EQ(Objects("NO_BADC"), Rows{});
}

}  // namespace
