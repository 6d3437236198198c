// Requests of tools over a real loopback socket and a real login: the
// catalog read by object id (105), by column number (109), by object name
// and kind (110) and by column name (111), each held to what SQL reads of
// the same catalog; the re-login query (102) and the kernel restart (104)
// refused to anyone but the administrator, the restart also while others
// are logged in; a statement's running state
// saved and restored (58, 57); its program dumped (44); and its area words
// never taken from the client (52).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/statement.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "server/testing/loopback_admin.h"

namespace tool_requests {

using client::Message;
using client::Statement;
using client::Value;
using Rows = std::vector<std::vector<Value>>;

int64_t Number(const Value& v) {
  return std::stoll(v.ToString());
}

constexpr int32_t kBadRequest = -16183, kNoObject = -16101, kNoResult = -19048;
constexpr int32_t kNotAdministrator = -12506, kBadHandle = -19039, kBadParameter = -19078;

class ToolRequestsTest : public LoopbackAdminTest {
 protected:
  void SetUp() override {
    LoopbackAdminTest::SetUp();
    if (HasFatalFailure()) return;
    static bool made = false;
    if (!made) {
      ASSERT_EQ(Run("CREATE TABLE SYSADM.TR_T (A INT PRIMARY KEY, BEE CHAR(5), C INT)"), 0);
      ASSERT_EQ(session().Commit(), 0);
      Statement insert(&session());
      client::PrepareOptions markers;
      markers.kind = 2;
      ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.TR_T VALUES (?, ?, ?)", markers), 0);
      Rows sets;
      for (int32_t a = 1; a <= 6; ++a)
        sets.push_back(
            {Value::Integer(a), Value::Text("v" + std::to_string(a)), Value::Integer(10 - a)});
      ASSERT_EQ(insert.Execute(sets), 0);
      ASSERT_EQ(session().Commit(), 0);
      made = true;
    }
  }
  int32_t Run(const std::string& sql) { return LoopbackAdminTest::Run(session(), sql); }
  Rows Query(const std::string& sql) {
    Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare(sql), 0) << sql;
    const int32_t rc = st.FetchAll(256, &rows);
    EXPECT_TRUE(rc == 0 || rc == ERR_NO_DATA) << sql << ": " << rc;
    EXPECT_EQ(session().Commit(), 0);
    return rows;
  }
  int32_t TableId(const std::string& name) {
    const Rows r = Query(
        "SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' AND "
        "OBJECT_NAME = '" +
        name + "'");
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? 0 : static_cast<int32_t>(Number(r[0][0]));
  }
  // A request of `code` and `words` words on `s`, `fill` setting its words
  // from word 5 on; the reply.
  template <typename F>
  static Message Ask(client::Session& s, int32_t code, int32_t words, F fill) {
    Message m(code, words);
    m.SetWord(4, s.usr());
    fill(m);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  static std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // A name request's words: its length in `length_word`, the name from
  // word 7, the request `words` long.
  static void Name(Message& m, int32_t length_word, const std::string& name) {
    m.SetWord(length_word, static_cast<int32_t>(name.size()));
    m.SetText(7, name);
  }
};

TEST_F(ToolRequestsTest, CatalogReadsAgreeWithWhatSqlReads) {
  const int32_t table = TableId("TR_T");
  ASSERT_GT(table, 0);
  // 105: the object by its id.
  const Message object = Ask(session(), 105, 71, [&](Message& m) { m.SetWord(5, table); });
  ASSERT_EQ(object.Word(3), 0);
  EXPECT_EQ(object.size(), 71 * 4);
  EXPECT_EQ(object.Word(6), table);
  EXPECT_EQ(object.Word(7), 6);  // a base table
  EXPECT_EQ(Trimmed(object.Text(8, 128)), "SYSADM");
  EXPECT_EQ(Trimmed(object.Text(40, 128)), "TR_T");
  EXPECT_EQ(Ask(session(), 105, 71, [](Message& m) { m.SetWord(5, 987654321); }).Word(3),
            kNoObject);

  // 109 and 111 against the catalog's column rows.
  const Rows columns = Query("SELECT COLUMN_ID, COLUMN_NAME FROM SYSTEM.COLUMNS WHERE TABLE_ID = " +
                             std::to_string(table) + " ORDER BY 1");
  ASSERT_GE(columns.size(), 3u);
  for (const auto& row : columns) {
    const int32_t id = static_cast<int32_t>(Number(row[0]));
    const std::string name = Trimmed(row[1].ToString());
    SCOPED_TRACE(name);
    const Message byNumber = Ask(session(), 109, 38, [&](Message& m) {
      m.SetWord(5, table);
      m.SetWord(6, id);
    });
    ASSERT_EQ(byNumber.Word(3), 0);
    EXPECT_EQ(byNumber.size(), 38 * 4);
    EXPECT_EQ(Trimmed(byNumber.Text(7, 128)), name);
    const Message byName =
        Ask(session(), 111, 6 + static_cast<int32_t>(name.size() + 3) / 4, [&](Message& m) {
          m.SetWord(5, table);
          Name(m, 6, name);
        });
    ASSERT_EQ(byName.Word(3), 0);
    EXPECT_EQ(byName.size(), 5 * 4);
    EXPECT_EQ(byName.Word(5), id);
  }
  EXPECT_EQ(Ask(session(), 109, 38,
                [&](Message& m) {
                  m.SetWord(5, table);
                  m.SetWord(6, 999);
                })
                .Word(3),
            kNoResult);
  EXPECT_EQ(Ask(session(), 111, 10,
                [&](Message& m) {
                  m.SetWord(5, table);
                  Name(m, 6, "NOPE");
                })
                .Word(3),
            kNoResult);

  // 110: the objects of a name and kind in every schema.
  auto objects = [&](const std::string& name, int32_t kind) {
    return Ask(session(), 110, 6 + static_cast<int32_t>(name.size() + 3) / 4, [&](Message& m) {
      Name(m, 5, name);
      m.SetWord(6, kind);
    });
  };
  const Message tables = objects("TR_T", 6);
  ASSERT_EQ(tables.Word(3), 0);
  EXPECT_EQ(tables.size(), 6 * 4);
  EXPECT_EQ(tables.Word(5), 1);
  EXPECT_EQ(tables.Word(6), table);
  const Message views = objects("TR_T", 7);
  EXPECT_EQ(views.Word(3), 0);
  EXPECT_EQ(views.Word(5), 0);
  EXPECT_EQ(views.Word(6), 0);
  const Rows idents = Query(
      "SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = 'SYSADM' AND "
      "OBJECT_TYPE = 'IDENT'");
  EXPECT_EQ(objects("SYSADM", 3).Word(5), Number(idents[0][0]));
}

// Names outside the request, lengths out of range and unknown kinds are
// refused before anything is read; too short a request does nothing.
TEST_F(ToolRequestsTest, CatalogRequestsRefuseWhatLiesOutsideTheRequest) {
  struct Case {
    int32_t code, words, length, kind;
  };
  for (const Case c :
       {Case{110, 7, 5, 6}, Case{110, 40, 0, 6}, Case{110, 40, 129, 6}, Case{110, 40, -4, 6},
        Case{110, 40, 4, 99}, Case{110, 40, 4, 17}, Case{111, 8, 9, 0}, Case{111, 40, 0, 0},
        Case{111, 40, INT32_MAX, 0}, Case{110, 5, 4, 6}, Case{111, 5, 4, 0}, Case{109, 5, 0, 0},
        Case{105, 4, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.words) + "/" +
                 std::to_string(c.length));
    const Message m = Ask(session(), c.code, c.words, [&](Message& r) {
      if (c.words >= 6) r.SetWord(c.code == 110 ? 5 : 6, c.length);
      if (c.code == 110 && c.words >= 6) r.SetWord(6, c.kind);
      if (c.code == 111 && c.words >= 5) r.SetWord(5, 1);
    });
    EXPECT_EQ(m.Word(3), kBadRequest);
  }
}

TEST_F(ToolRequestsTest, ReloginAndRestartAreTheAdministratorsOnly) {
  const Message relogin = Ask(session(), 102, 7, [](Message&) {});
  ASSERT_EQ(relogin.Word(3), 0);
  EXPECT_EQ(relogin.size(), 7 * 4);
  EXPECT_GE(relogin.Word(5), 1);
  EXPECT_NE(relogin.Text(6, 8), std::string(8, ' '));

  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  for (int32_t code : {102, 104}) {
    SCOPED_TRACE(code);
    const Message refused = Ask(*user.session, code, code == 102 ? 7 : 69, [](Message&) {});
    EXPECT_EQ(refused.Word(3), kNotAdministrator);
  }

  // A restart is refused while other sessions are logged in (here the
  // user's, and the two the started database keeps), and the server
  // serves both sessions on; a request too short for the name and the
  // password is refused before anything.
  EXPECT_EQ(Ask(session(), 104, 68, [](Message&) {}).Word(3), kBadRequest);
  EXPECT_EQ(Ask(session(), 104, 69, [](Message&) {}).Word(3), -18244);
  EXPECT_EQ(Number(Query("SELECT COUNT(*) FROM SYSADM.TR_T")[0][0]), 6);
  Statement st(user.session.get());
  EXPECT_EQ(st.Prepare("SELECT 1 FROM SYSTEM.IDENTS"), 0);
}

// 102 runs the administrator check again: a membership of the
// administrators' group given after the connect counts from the session's
// next transaction, and so does its revocation.
TEST_F(ToolRequestsTest, ReloginCountsAMembershipGivenAfterTheConnect) {
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  auto relogin = [&] {
    const int32_t status = Ask(*user.session, 102, 7, [](Message&) {}).Word(3);
    EXPECT_EQ(user.session->Commit(), 0);
    return status;
  };
  const Rows group = Query("SELECT IDENT_ID FROM SYSTEM.IDENTS WHERE IDENT_NAME = '_SYSTEM_ADM'");
  ASSERT_EQ(group.size(), 1u);
  const int32_t group_id = static_cast<int32_t>(Number(group[0][0]));
  // The membership written and taken away as the catalog's own grantor
  // does (the administrator may not pass it on by GRANT).
  auto membership = [&](bool given) {
    const StartedDatabase& db = TheStartedDatabase();
    int32_t pb[2] = {0, db.admin_usr};
    DDBegWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
    const std::string user_name = kStartedUser;
    if (given) {
      DDInsPrivilege(db.base, pb, 4, group_id, false, user_name.data(),
                     static_cast<int32_t>(user_name.size()), "_SYSTEM", 7);
    } else {
      int32_t kind = 0, object = 0, privilege = 0;
      char name[128];
      pb[0] = 1;
      DDDelSysPrivs(db.base, pb, 4, group_id, user_name.data(),
                    static_cast<int32_t>(user_name.size()), "_SYSTEM", 7, &kind, &object,
                    &privilege, name);
    }
    ASSERT_EQ(pb[0], 0);
    DDEndWork(db.base, pb);
    ASSERT_EQ(pb[0], 0);
  };
  EXPECT_EQ(relogin(), kNotAdministrator);
  ASSERT_NO_FATAL_FAILURE(membership(true));
  const Message admitted = Ask(*user.session, 102, 7, [](Message&) {});
  EXPECT_EQ(admitted.Word(3), 0);
  EXPECT_GE(admitted.Word(5), 1);
  ASSERT_EQ(user.session->Commit(), 0);
  ASSERT_NO_FATAL_FAILURE(membership(false));
  EXPECT_EQ(relogin(), kNotAdministrator);
}

// 103 finds an open databank by its name and answers the two numbers of its
// root page; a name no open databank has is -19021 and stands in the
// session's result vector; a name outside the request or of no length is
// -16183.
TEST_F(ToolRequestsTest, TableInformationFindsAnOpenDatabankByName) {
  auto info = [&](const std::string& name, int32_t length, int32_t words) {
    return Ask(session(), 103, words, [&](Message& m) {
      m.SetWord(5, length);
      m.SetText(7, name.substr(0, std::max(0, (words - 6) * 4)));
    });
  };
  // The system databank is open from the start.
  const std::string system = "SYSDB";
  const Message found = info(system, 5, 8);
  ASSERT_EQ(found.Word(3), 0);
  EXPECT_EQ(found.size(), 6 * 4);
  // The same numbers each time, and for the name padded with blanks.
  const Message again = info(system + std::string(123, ' '), 128, 38);
  ASSERT_EQ(again.Word(3), 0);
  EXPECT_EQ(again.Word(5), found.Word(5));
  EXPECT_EQ(again.Word(6), found.Word(6));
  EXPECT_EQ(info("NO_SUCH_BANK", 12, 9).Word(3), -19021);
  for (const int32_t length : {0, 129, -1, 13}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(info("NO_SUCH_BANK", length, 9).Word(3), kBadRequest);
  }
}

class StatementStateTest : public ToolRequestsTest {
 protected:
  Message OnStatement(int32_t code, int32_t stm, int32_t words = 5) {
    return Ask(session(), code, words, [&](Message& m) { m.SetWord(5, stm); });
  }
  static std::vector<int64_t> Column(const Rows& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(Number(r[0]));
    return out;
  }
};

// A state saved before a run and restored after it runs the query again
// from its start; without the restore the cursor stays at its end.
TEST_F(StatementStateTest, ARestoredStateRunsTheStatementAgain) {
  Statement q(&session());
  ASSERT_EQ(q.Prepare("SELECT A FROM SYSADM.TR_T WHERE A > 2"), 0);
  EXPECT_EQ(OnStatement(57, q.handle()).Word(3), 92);
  ASSERT_EQ(OnStatement(58, q.handle()).Word(3), 0);
  ASSERT_EQ(OnStatement(58, q.handle()).Word(3), 0);  // two deep
  Rows rows;
  ASSERT_EQ(q.FetchAll(256, &rows), 0);
  const std::vector<int64_t> expected = {3, 4, 5, 6};
  EXPECT_EQ(Column(rows), expected);
  Rows more;
  EXPECT_EQ(q.Fetch(256, &more), -14601);
  ASSERT_EQ(OnStatement(57, q.handle()).Word(3), 0);
  rows.clear();
  ASSERT_EQ(q.FetchAll(256, &rows), 0);
  EXPECT_EQ(Column(rows), expected);
  ASSERT_EQ(OnStatement(57, q.handle()).Word(3), 0);
  EXPECT_EQ(OnStatement(57, q.handle()).Word(3), 92);
  ASSERT_EQ(session().Commit(), 0);
  // A statement closed with saved states gives them back with it.
  ASSERT_EQ(OnStatement(58, q.handle()).Word(3), 0);
  ASSERT_EQ(q.Prepare("SELECT A FROM SYSADM.TR_T"), 0);
  EXPECT_EQ(OnStatement(57, q.handle()).Word(3), 92);
}

TEST_F(StatementStateTest, RefusalsLeaveTheStatementAsItWas) {
  Statement sorted(&session());
  ASSERT_EQ(sorted.Prepare("SELECT A, C FROM SYSADM.TR_T ORDER BY C"), 0);
  Rows first;
  // Room for one row only: the cursor stays open on the sorted rows.
  ASSERT_EQ(sorted.Fetch(8, &first), 0);
  ASSERT_EQ(first.size(), 1u) << first.size();
  EXPECT_EQ(OnStatement(58, sorted.handle()).Word(3), -14203);
  Rows rest;
  ASSERT_EQ(sorted.FetchAll(256, &rest), 0);
  EXPECT_EQ(rest.size(), 5u);
  ASSERT_EQ(session().Commit(), 0);
  // Another session's statement, a stale or made-up handle.
  TcpConnection user = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(user.status, 0);
  for (int32_t code : {57, 58, 44, 52}) {
    SCOPED_TRACE(code);
    for (int32_t stm : {sorted.handle() + 4, 0, -1}) {
      EXPECT_EQ(OnStatement(code, stm, 10).Word(3), kBadHandle);
    }
    const Message other =
        Ask(*user.session, code, 10, [&](Message& m) { m.SetWord(5, sorted.handle()); });
    EXPECT_EQ(other.Word(3), kBadHandle);
  }
  // 52 takes no area word from the client: made-up words are refused and
  // the statement runs as before.
  const Message area = Ask(session(), 52, 10, [&](Message& m) {
    m.SetWord(5, sorted.handle());
    for (int32_t k = 6; k <= 10; ++k) m.SetWord(k, 4 * k + 1);
  });
  EXPECT_EQ(area.Word(3), kBadParameter);
  EXPECT_EQ(OnStatement(52, sorted.handle(), 9).Word(3), kBadRequest);
  Statement again(&session());
  ASSERT_EQ(again.Prepare("SELECT A, C FROM SYSADM.TR_T ORDER BY C"), 0);
  Rows all;
  ASSERT_EQ(again.FetchAll(256, &all), 0);
  const std::vector<int64_t> by_c = {6, 5, 4, 3, 2, 1};
  EXPECT_EQ(Column(all), by_c);
  ASSERT_EQ(session().Commit(), 0);
}

TEST_F(StatementStateTest, AProgramIsDumpedAtEveryDepth) {
  Statement q(&session());
  ASSERT_EQ(q.Prepare("SELECT A, BEE FROM SYSADM.TR_T WHERE C > 4 ORDER BY BEE"), 0);
  for (int32_t depth : {0, 1, 2, -3}) {
    SCOPED_TRACE(depth);
    const Message m = Ask(session(), 44, 6, [&](Message& r) {
      r.SetWord(5, q.handle());
      r.SetWord(6, depth);
    });
    EXPECT_EQ(m.Word(3), 0);
    EXPECT_EQ(m.size(), 5 * 4);
  }
  Rows rows;
  ASSERT_EQ(q.FetchAll(256, &rows), 0);
  EXPECT_EQ(rows.size(), 5u);
  ASSERT_EQ(session().Commit(), 0);
  // A definition is run while it is compiled: its statement keeps no
  // program to dump (1).
  Statement definition(&session());
  ASSERT_EQ(definition.Prepare("CREATE TABLE SYSADM.TR_DUMPED (A INT)"), 0);
  const Message none = Ask(session(), 44, 6, [&](Message& r) {
    r.SetWord(5, definition.handle());
    r.SetWord(6, 1);
  });
  EXPECT_EQ(none.Word(3), 1);
  ASSERT_EQ(session().Rollback(), 0);
}

}  // namespace tool_requests
