// Definitions over tables another session holds open, as two clients make
// them: a statement prepared before the definition must not go on writing
// rows through what it knew of the table then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/statement.h"
#include "client/tests/client_fixture.h"

namespace {

using client::Statement;
using client::Value;

class DefinitionsInUseTest : public StartedDatabaseTest {
 protected:
  static int32_t Run(client::Session& s, const std::string& sql) {
    Statement st(&s);
    const int32_t prepared = st.Prepare(sql);
    if (prepared != 0) return prepared;
    const int32_t ran = st.Execute();
    return ran == -14201 ? 0 : ran;  // a definition has no program left to run
  }
  static size_t Count(client::Session& s, const std::string& sql) {
    Statement q(&s);
    EXPECT_EQ(q.Prepare(sql), 0) << sql;
    std::vector<std::vector<Value>> rows;
    const int32_t fetched = q.FetchAll(64, &rows);
    EXPECT_TRUE(fetched == 0 || fetched == client::kNoMoreRows) << sql << ": " << fetched;
    EXPECT_EQ(s.Commit(), 0);
    return rows.size();
  }
};

// A table referring to one a prepared DELETE holds: refused while the
// delete holds it (made, the new table took no rows: its open could not
// pair with the parent's, -19077), made once the delete let it go, and the
// parent's deletes then see the rows that refer to it.
TEST_F(DefinitionsInUseTest, AReferenceToATableAnotherSessionHolds) {
  ClientConnection a = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  ClientConnection b = LoggedIn(kStartedAdmin, kStartedAdminPassword);
  client::Session& s = *a.session;
  client::Session& o = *b.session;
  ASSERT_EQ(Run(s, "CREATE TABLE SYSADM.HELD_PARENT (ID INT, PRIMARY KEY (ID))"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.HELD_PARENT VALUES (1)"), 0);
  ASSERT_EQ(Run(s, "INSERT INTO SYSADM.HELD_PARENT VALUES (2)"), 0);
  ASSERT_EQ(s.Commit(), 0);
  const std::string child =
      "CREATE TABLE SYSADM.HELD_CHILD (K INT, P INT, PRIMARY KEY (K), "
      "FOREIGN KEY (P) REFERENCES SYSADM.HELD_PARENT)";
  {
    Statement del(&s);
    ASSERT_EQ(del.Prepare("DELETE FROM SYSADM.HELD_PARENT WHERE ID = 1"), 0);
    EXPECT_EQ(Run(o, child), -16003);
    EXPECT_EQ(o.Rollback(), 0);
  }
  ASSERT_EQ(s.Commit(), 0);
  ASSERT_EQ(Run(o, child), 0);
  ASSERT_EQ(Run(o, "INSERT INTO SYSADM.HELD_CHILD VALUES (10, 1)"), 0);
  ASSERT_EQ(o.Commit(), 0);
  EXPECT_EQ(Run(s, "DELETE FROM SYSADM.HELD_PARENT WHERE ID = 1"), -10106);
  EXPECT_EQ(s.Rollback(), 0);
  EXPECT_EQ(Run(s, "DELETE FROM SYSADM.HELD_PARENT WHERE ID = 2"), 0);
  EXPECT_EQ(s.Commit(), 0);
  EXPECT_EQ(Count(o, "SELECT ID FROM SYSADM.HELD_PARENT"), 1u);
}

}  // namespace
