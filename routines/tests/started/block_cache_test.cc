// The statement cache of anonymous blocks, over a real loopback session: a
// block prepared again while a statement holds its program takes that
// program (one descriptor for both) and runs with embedded statements of
// its own; a block whose program the parse cannot pair with its statements
// (an argument computed by a program only the generator makes) is
// generated again; a procedure the block calls made anew gives the text a
// program of its own. Once every statement is closed no program of the
// blocks stays in the cache.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/sql_script.h"
#include "client/statement.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"
#include "server/testing/loopback_admin.h"
#include "sql/front/engine/statement_prescan.h"

namespace block_cache {

using Rows = std::vector<std::vector<std::string>>;

// The routine compiler installed around the server's own: it records the
// status each compile of a client's text answers (5: the program of a
// block found ready in the statement cache) while it is installed; the
// compiles of the routines the block calls (mode 10) are left out.
class CompileStatuses {
 public:
  CompileStatuses() : old_(SqlInstallRoutineCompiler(Compile)) { inner_ = old_; }
  ~CompileStatuses() {
    SqlInstallRoutineCompiler(old_);
    inner_ = nullptr;
  }
  std::vector<int32_t> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(statuses_, {});
  }

 private:
  static void Compile(int32_t* status, CompileArena* arena, const uint8_t* text, int32_t length,
                      int32_t* consumed, void* further) {
    const bool linked = static_cast<RoutineCompileArgs*>(further)->mode == kLinkedMode;
    inner_(status, arena, text, length, consumed, further);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!linked) statuses_.push_back(*status);
  }
  static constexpr int32_t kLinkedMode = 10;
  static inline RoutineCompilerEntry inner_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::vector<int32_t> statuses_;
  RoutineCompilerEntry old_;
};

class BlockCacheTest : public LoopbackAdminTest {
 protected:
  int32_t* base() { return TheStartedDatabase().base; }
  // The descriptor of the program a prepared statement runs.
  int32_t ProgramOf(const client::Statement& s) { return Wd(base(), s.handle(), STM_SD); }
  // The SQL programs the statement cache holds.
  int32_t CachedPrograms() { return Wd(base(), KernelSys(base()), SYS_ST_COMPILED_SQL); }
  void Ok(const std::string& sql) {
    const client::SqlOutcome o = client::RunSql(&session(), sql);
    EXPECT_EQ(o.status, 0) << sql << ": " << client::FormatError(o);
    EXPECT_EQ(o.status < 0 ? session().Rollback() : session().Commit(), 0);
  }
  void Execute(client::Statement& s) {
    const int32_t ran = s.Execute();
    EXPECT_EQ(ran == -14201 ? 0 : ran, 0);
    EXPECT_EQ(session().Commit(), 0);
  }
  Rows Log() {
    const client::SqlOutcome o = client::RunSql(&session(), "SELECT N, V FROM BC_L ORDER BY N, V");
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    return AsText(o.rows);
  }
};

// Each block prepared twice, the second while the first holds its
// program, and run first, second, first: the rows the three runs leave
// over the log's two rows (0, 9) and (1, 9).
TEST_F(BlockCacheTest, ABlockPreparedAgainTakesTheProgramItsFirstStatementHolds) {
  Ok("CREATE TABLE BC_L (N INTEGER, V INTEGER)");
  Define(
      "CREATE PROCEDURE BC_P (IN a INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO BC_L (N, V) VALUES (a, 1); END");
  const int32_t cached = CachedPrograms();
  const Rows seed = {{"0", "9"}, {"1", "9"}};
  struct Case {
    std::string block;
    bool shared;
    Rows rows;  // after the seed
  } const cases[] = {
      // A query, a data change and a call.
      {"BEGIN DECLARE n INT; SELECT COUNT(*) INTO n FROM BC_L; "
       "INSERT INTO BC_L (N, V) VALUES (n, 0); CALL BC_P(n); END",
       true,
       {{"2", "0"}, {"2", "1"}, {"4", "0"}, {"4", "1"}, {"6", "0"}, {"6", "1"}}},
      // Two FETCH rows of one cursor share its statement.
      {"BEGIN DECLARE x, y INT; DECLARE c CURSOR FOR SELECT N FROM BC_L ORDER BY N DESC; "
       "OPEN c; FETCH c INTO x; FETCH c INTO y; CLOSE c; "
       "INSERT INTO BC_L (N, V) VALUES (x + 1, y); END",
       true,
       {{"2", "0"}, {"3", "1"}, {"4", "2"}}},
      // An argument computed by its own program: generated again.
      {"BEGIN DECLARE n INT; SELECT COUNT(*) INTO n FROM BC_L; CALL BC_P(n + 10); END",
       false,
       {{"12", "1"}, {"13", "1"}, {"14", "1"}}},
  };
  for (const Case& c : cases) {
    Ok("DELETE FROM BC_L");
    Ok("INSERT INTO BC_L (N, V) VALUES (0, 9)");
    Ok("INSERT INTO BC_L (N, V) VALUES (1, 9)");
    client::Statement first(&session()), second(&session());
    {
      // The second prepare of a shared program answers status 5.
      CompileStatuses statuses;
      ASSERT_EQ(first.Prepare(c.block), 0) << c.block;
      ASSERT_EQ(second.Prepare(c.block), 0) << c.block;
      EXPECT_EQ(statuses.Take(), (std::vector<int32_t>{0, c.shared ? 5 : 0})) << c.block;
    }
    ASSERT_NE(ProgramOf(first), 0);
    EXPECT_EQ(ProgramOf(first) == ProgramOf(second), c.shared) << c.block;
    Execute(first);
    Execute(second);
    Execute(first);
    Rows expected = seed;
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(Log(), expected) << c.block;
  }
  EXPECT_EQ(CachedPrograms(), cached) << "the blocks' programs and their statements' given back";
}

// The procedure a held block calls is kept from a drop while the block
// holds it (-12752, nothing changed, the block runs it again); once the
// block is closed it is dropped and made again, and the same text
// prepared now calls the new one.
TEST_F(BlockCacheTest, AProcedureMadeAgainGivesItsCallersAProgramOfTheirOwn) {
  Ok("CREATE TABLE BC_M (N INTEGER, V INTEGER)");
  Define(
      "CREATE PROCEDURE BC_Q (IN a INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO BC_M (N, V) VALUES (a, 1); END");
  const int32_t cached = CachedPrograms();
  const std::string block =
      "BEGIN DECLARE n INT; SELECT COUNT(*) INTO n FROM BC_M; CALL BC_Q(n); END";
  {
    client::Statement held(&session());
    ASSERT_EQ(held.Prepare(block), 0);
    Execute(held);
    const client::SqlOutcome refused = client::RunSql(&session(), "DROP PROCEDURE BC_Q");
    ASSERT_FALSE(refused.conditions.empty()) << client::FormatError(refused);
    EXPECT_EQ(refused.conditions[0].native_error, -12752) << client::FormatError(refused);
    EXPECT_EQ(session().Rollback(), 0);
    Execute(held);
  }
  Ok("DROP PROCEDURE BC_Q");
  Define(
      "CREATE PROCEDURE BC_Q (IN a INT) MODIFIES SQL DATA BEGIN "
      "INSERT INTO BC_M (N, V) VALUES (a, 2); END");
  {
    client::Statement again(&session());
    ASSERT_EQ(again.Prepare(block), 0);
    Execute(again);
    const client::SqlOutcome o = client::RunSql(&session(), "SELECT N, V FROM BC_M ORDER BY N");
    EXPECT_EQ(o.status, 0) << client::FormatError(o);
    EXPECT_EQ(session().Commit(), 0);
    EXPECT_EQ(AsText(o.rows), (Rows{{"0", "1"}, {"1", "1"}, {"2", "2"}}));
  }
  EXPECT_EQ(CachedPrograms(), cached);
}

// One text in two schemas: the administrator and another user each hold a
// table, a procedure and a function of the same names and bodies in their
// own schemas. A block and a query of one text, each prepared while the
// other user's statement of that text stays open (its programs held in
// the statement cache), read and write their own user's table through
// their own user's routines.
TEST_F(BlockCacheTest, OneTextInTwoSchemasRunsEachSchemasObjects) {
  Ok("CREATE IDENT BS_U AS USER IDENTIFIED 'pwBs' WITH SCHEMA");
  Ok("GRANT TABLE ON DATABANK USERDB TO BS_U");
  TcpConnection other = ConnectTcp(server_->port(), "BS_U", "pwBs");
  ASSERT_EQ(other.status, 0);
  client::Session* const users[] = {&session(), other.session.get()};
  auto ok = [](client::Session* s, const std::string& sql, int32_t kind = 0) {
    client::Statement st(s);
    client::PrepareOptions options;
    if (kind != 0) options.kind = kind;
    int32_t rc = st.Prepare(sql, options);
    if (rc == 0 && kind == 0) rc = st.Execute();
    EXPECT_EQ(rc == -14201 ? 0 : rc, 0) << sql;
    EXPECT_EQ(s->Commit(), 0);
  };
  auto rows = [](client::Session* s, client::Statement& st) {
    std::vector<std::vector<client::Value>> out;
    const int32_t rc = st.FetchAll(64, &out);
    EXPECT_TRUE(rc == 0 || rc == ERR_NO_DATA) << rc;
    EXPECT_EQ(s->Commit(), 0);
    return AsText(out);
  };
  for (size_t u = 0; u < 2; ++u) {
    ok(users[u], "CREATE TABLE BS_T (N INTEGER, V INTEGER)");
    ok(users[u],
       "CREATE PROCEDURE BS_P (IN a INT) MODIFIES SQL DATA BEGIN "
       "INSERT INTO BS_T (N, V) VALUES (a, 1); END",
       3);
    ok(users[u],
       "CREATE FUNCTION BS_F (x INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; "
       "SELECT COUNT(*) INTO r FROM BS_T; RETURN r * 100 + x; END",
       3);
    for (size_t n = 0; n <= u; ++n)
      ok(users[u], "INSERT INTO BS_T (N, V) VALUES (" + std::to_string(n) + ", 9)");
  }
  const std::string block =
      "BEGIN DECLARE n INT; SELECT COUNT(*) INTO n FROM BS_T; "
      "INSERT INTO BS_T (N, V) VALUES (n, 0); CALL BS_P(n); END";
  const std::string query = "SELECT N, BS_F(N) FROM BS_T WHERE V = 9 ORDER BY N";
  {
    client::Statement mine(users[0]), theirs(users[1]);
    ASSERT_EQ(mine.Prepare(block), 0);
    Execute(mine);
    ASSERT_EQ(theirs.Prepare(block), 0);
    EXPECT_EQ(theirs.Execute(), 0);
    EXPECT_EQ(users[1]->Commit(), 0);
    Execute(mine);
  }
  const Rows tables[] = {
      {{"0", "9"}, {"1", "0"}, {"1", "1"}, {"3", "0"}, {"3", "1"}},
      {{"0", "9"}, {"1", "9"}, {"2", "0"}, {"2", "1"}},
  };
  const Rows queried[] = {{{"0", "500"}}, {{"0", "400"}, {"1", "401"}}};
  {
    client::Statement mine(users[0]), theirs(users[1]);
    ASSERT_EQ(mine.Prepare(query), 0);
    EXPECT_EQ(rows(users[0], mine), queried[0]);
    ASSERT_EQ(theirs.Prepare(query), 0);
    EXPECT_EQ(rows(users[1], theirs), queried[1]);
  }
  for (size_t u = 0; u < 2; ++u) {
    client::Statement st(users[u]);
    ASSERT_EQ(st.Prepare("SELECT N, V FROM BS_T ORDER BY N, V"), 0);
    EXPECT_EQ(rows(users[u], st), tables[u]) << u;
  }
}

}  // namespace block_cache
