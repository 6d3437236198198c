// The record interface's changes in the server's own autocommit (option
// class 10, 89), over a real loopback socket and a real login: an insert
// (34 mode 1), an update (23 mode 4), a delete (6) and a delete of every
// row (10) are each committed before their reply, so another session
// reads them at once and the logout takes none back; a refused insert
// leaves nothing open. In the client's transaction (88) each waits for
// the client's commit.
#include "request/level2/tests/level2_client.h"

namespace level2_rows {

constexpr int32_t kL2NoAutomaticEnd = 88, kL2EachStatement = 89;

class Level2AutocommitTest : public Level2RowsTest {
 protected:
  // The rows of `table` as another session reads them now, "K=AMOUNT ".
  std::string Seen(const std::string& table) {
    TcpConnection r = ConnectTcp(server_->port(), kStartedAdmin, kStartedAdminPassword);
    if (r.status != 0) return "no reader: " + std::to_string(r.status);
    client::Statement st(r.session.get());
    Rows rows;
    std::string text;
    const int32_t rc = st.Prepare("SELECT K, AMOUNT * 100 FROM " + table + " ORDER BY K");
    if (rc != 0 || st.FetchAll(256, &rows) < 0) text = "the query failed ";
    for (const auto& row : rows) text += row[0].ToString() + "=" + row[1].ToString() + " ";
    st.Close();
    r.session->Logout();
    return text;
  }
  // A table of its own, `name` and the mode, in *table, and a session of
  // `mode` (option class 10) with a handle `*h` on it; 0 in *h when
  // either failed.
  TcpConnection Writer(int32_t mode, const std::string& name, std::string* table, int32_t* h) {
    *table = MakeTable(name + std::to_string(mode));
    *h = 0;
    TcpConnection writer = ConnectTcp(server_->port(), kStartedAdmin, kStartedAdminPassword);
    if (writer.status == 0 && writer.session->SetAttributes({{10, mode}}) == 0)
      *h = Open(*writer.session, *table);
    return writer;
  }
};

// Each change read by another session as its reply comes in (89), or
// only once the client commits (88); after the logout the rows stay as
// the last commit left them.
TEST_F(Level2AutocommitTest, EachChangeEndsAsTheSessionsTransactionsEnd) {
  for (const int32_t mode : {kL2EachStatement, kL2NoAutomaticEnd}) {
    SCOPED_TRACE(mode);
    std::string table;
    int32_t h = 0;
    TcpConnection writer = Writer(mode, "L2_AC_", &table, &h);
    ASSERT_NE(h, 0);
    client::Session& s = *writer.session;
    const bool at_once = mode == kL2EachStatement;
    // Each step: the change, the rows committed before it, and after it.
    auto step = [&](const char* what, const Message& m, const std::string& before,
                    const std::string& after) {
      EXPECT_EQ(m.Word(3), 0) << what << " " << m.Word(4);
      EXPECT_EQ(Seen(table), at_once ? after : before) << what;
      if (!at_once) {
        EXPECT_EQ(s.Commit(), 0) << what;
        EXPECT_EQ(Seen(table), after) << what;
      }
    };
    step("insert 1", Write(s, h, 1, RowEntries(1, "A", 100, 0.5)), "", "1=100.00 ");
    step("insert 2", Write(s, h, 1, RowEntries(2, "B", 200, 0.5)), "1=100.00 ",
         "1=100.00 2=200.00 ");
    // A refused insert (a key the table holds) leaves nothing open: the
    // change after it is committed on its own.
    Message refused = Write(s, h, 1, RowEntries(1, "C", 300, 0.5));
    EXPECT_EQ(refused.Word(3), kDuplicate);
    EXPECT_EQ(Seen(table), "1=100.00 2=200.00 ");
    if (!at_once) {
      EXPECT_EQ(s.Rollback(), 0);
    }
    step("insert 3", Write(s, h, 1, RowEntries(3, "D", 300, 0.5)), "1=100.00 2=200.00 ",
         "1=100.00 2=200.00 3=300.00 ");
    ASSERT_EQ(Search(s, h, {{1, kInteger, 4, 0, Int4(1)}}).Word(3), 0);
    std::vector<std::string> v;
    ASSERT_EQ(Read(s, h, ReadEntries(), &v).Word(3), 0);
    step("update", ListWrite(s, h, 4, {{3, kPacked, 5, 2, Packed9(777)}}),
         "1=100.00 2=200.00 3=300.00 ", "1=777.00 2=200.00 3=300.00 ");
    step("delete", Delete(s, 6, h), "1=777.00 2=200.00 3=300.00 ", "2=200.00 3=300.00 ");
    // The client's ROLLBACK after the replies takes nothing back.
    if (at_once) {
      EXPECT_EQ(s.Rollback(), 0);
    }
    EXPECT_EQ(Seen(table), "2=200.00 3=300.00 ");
    step("delete all", Delete(s, 10, h), "2=200.00 3=300.00 ", "");
    step("insert 4", Write(s, h, 1, RowEntries(4, "E", 400, 0.5)), "", "4=400.00 ");
    EXPECT_EQ(Handle(s, 2, 6, h).Word(3), 0);
    s.Logout();
    EXPECT_EQ(Seen(table), "4=400.00 ");
  }
}

// A change after the client's explicit begin (39 mode 1) ends as an SQL
// execute's (73) does there: under 89 with its request, under 90 (the
// client's explicit transactions kept) with the client's COMMIT or
// ROLLBACK.
TEST_F(Level2AutocommitTest, AChangeAfterAnExplicitBeginEndsAsAnExecutesDoes) {
  constexpr int32_t kL2ExceptExplicit = 90;
  for (const int32_t mode : {kL2EachStatement, kL2ExceptExplicit}) {
    SCOPED_TRACE(mode);
    const bool at_once = mode == kL2EachStatement;
    std::string table;
    int32_t h = 0;
    TcpConnection writer = Writer(mode, "L2_AC_EXPLICIT_", &table, &h);
    ASSERT_NE(h, 0);
    client::Session& s = *writer.session;
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(commit);
      const int32_t k = commit ? 7 : 5;
      ASSERT_EQ(s.Begin(1), 0);
      EXPECT_EQ(Write(s, h, 1, RowEntries(k, "F", 500, 0.5)).Word(3), 0);
      EXPECT_EQ(
          Run(s, "INSERT INTO " + table + " VALUES (" + std::to_string(k + 1) + ", 'G', 6, 0.5)"),
          0);
      const std::string both = std::to_string(k) + "=500.00 " + std::to_string(k + 1) + "=600.00 ";
      const std::string before = commit && at_once ? "5=500.00 6=600.00 " : "";
      EXPECT_EQ(Seen(table), at_once ? before + both : before);
      EXPECT_EQ(commit ? s.Commit() : s.Rollback(), 0);
      EXPECT_EQ(Seen(table), at_once || commit ? before + both : before);
    }
    EXPECT_EQ(Handle(s, 2, 6, h).Word(3), 0);
    s.Logout();
  }
}

// Thousands of refused inserts under 89 (a key the table holds): each
// request's end leaves nothing behind in the kernel, and the session's
// next insert is committed as any.
TEST_F(Level2AutocommitTest, ThousandsOfRefusedChangesLeaveNothingBehind) {
  std::string table;
  int32_t h = 0;
  TcpConnection writer = Writer(kL2EachStatement, "L2_AC_MANY_", &table, &h);
  ASSERT_NE(h, 0);
  client::Session& s = *writer.session;
  ASSERT_EQ(Write(s, h, 1, RowEntries(1, "A", 100, 0.5)).Word(3), 0);
  for (int32_t n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    const Message m = Write(s, h, 1, RowEntries(1, "B", 200, 0.5));
    ASSERT_EQ(m.Word(3), kDuplicate) << m.Word(4);
  }
  EXPECT_EQ(Write(s, h, 1, RowEntries(2, "C", 300, 0.5)).Word(3), 0);
  EXPECT_EQ(Seen(table), "1=100.00 2=300.00 ");
  EXPECT_EQ(Handle(s, 2, 6, h).Word(3), 0);
  s.Logout();
}

}  // namespace level2_rows
