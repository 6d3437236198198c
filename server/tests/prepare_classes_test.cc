// The prepare's classes of text through DSPMD4 over the started database:
// statements kept in the catalog under a prefix and prepared again by
// their name, routine texts handed to the routine compiler, a prepare
// entered again from inside itself, the routine debugger's marks, a
// parameter marker of a kind-1 prepare, and a channel's session running a
// statement outside any request.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ddl/stored_statements.h"
#include "dict/work_block.h"
#include "interp/diagnostics.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "request/prepare/statement_prepare.h"
#include "request/sessions/transaction_requests.h"
#include "request/stored_statement_services.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/user_table.h"
#include "server/testing/statement_session.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

using namespace statement_session;

constexpr int32_t kPrepareKind1 = 1;
constexpr int32_t kClassPrepareKind3 = 3;

class PrepareClassesTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    client_ = std::make_unique<Session>(base_, ++channel_number_);
    ASSERT_NE(client_->usr(), 0);
  }
  void TearDown() override { client_.reset(); }

  // The rows of `sql` by the server's own road for the administrator, whose
  // transaction the run began is ended again.
  SqlRunResult Model(const std::string& sql) {
    SqlRunResult r = SqlRun(base_, admin_, sql);
    const int32_t end[5] = {0, 0, 0, 0, admin_};
    EXPECT_GE(DSTransEndReq(base_, end), 0);
    return r;
  }
  // The TABLE_ID column of a fetch's rows as numbers.
  std::vector<std::string> Ids(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(SqlRunNumber(r.at(0)));
    return out;
  }
  // Every row of statement `stm` in one block.
  std::vector<Row> FetchAll(int32_t stm, const Row& set = {}) {
    Session::Fetched f = client_->Fetch(stm, 2000, 0, set);
    EXPECT_EQ(f.status, 100);
    return f.rows;
  }
  // The codes and texts of the session's conditions (code 100's items
  // through the in-process diagnostics).
  std::vector<std::string> ConditionTexts(int32_t usr) {
    SqlRunResult r;
    std::vector<std::string> out;
    const int32_t count = Wd(base_, usr, USR_TOTAL_ERROR_COUNT);
    for (int32_t n = 1; n <= count; ++n) {
      int32_t block[3] = {n, usr, 0};
      int32_t position = 0, length = 0;
      std::vector<char> text(4096);
      interp::DSGetDiagRecord(base_, block, &position, &length, text.data());
      out.push_back(std::to_string(block[2]) + " " + std::string(text.data(), length));
    }
    return out;
  }

  // The kind a statement under a prefix is described as: 111, told as 11
  // to a client below protocol version 30.
  int32_t StoredKind() { return Wd(base_, client_->cha(), CHA_PROTOCOL_VERSION) < 30 ? 11 : 111; }

  std::unique_ptr<Session> client_;
  static inline int32_t channel_number_ = 4790;
};

TEST_F(PrepareClassesTest, AParameterMarkerOfAKindOnePrepareTakesItsTypeFromItsContext) {
  // The client sends an empty host-variable list: the marker is typed by
  // the column it is compared with (it was -19212 "QME: qmahos").
  Session& c = *client_;
  const std::string sql = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = ?";
  Session::Prepared p = c.Prepare(sql, kPrepareKind1);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.parameters, 1);
  EXPECT_EQ(p.columns, 1);
  const SqlRunResult ids = Model("SELECT TABLE_ID FROM SYSTEM.TABLES");
  ASSERT_FALSE(ids.rows.empty());
  const int32_t id = std::stoi(SqlRunNumber(ids.rows.back()[0]));
  uint8_t* field = nullptr;
  int32_t length = 0;
  ASSERT_EQ(StatementField(base_, p.stm, false, 1, &field, &length), 0);
  const std::vector<Row> rows = FetchAll(p.stm, {Integer(id, length)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(SqlRunNumber(rows[0][0]), std::to_string(id));
  EXPECT_EQ(c.Close(p.stm), 0);
}

TEST_F(PrepareClassesTest, SeveralStatementsOfOneTextAreMembersOfOneStatement) {
  Session& c = *client_;
  const std::string first = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 40";
  const std::string second =
      "SELECT TABLE_ID, COLUMN_NAME FROM SYSTEM.COLUMNS WHERE TABLE_ID < 3 ORDER BY COLUMN_NAME";
  const std::string text = first + " ;  " + second + " ; ";
  std::vector<int32_t> block = c.PrepareBlock(text, 2, 1000);
  const int32_t length = c.Send(block);
  Session::Prepared p = Session::Read(block, length);
  ASSERT_EQ(p.status, 0);
  ASSERT_NE(p.stm, 0);
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.columns, 1);
  // The second description follows the first, its offsets counted from
  // word 7 as the first's are.
  const int32_t total = block[6];
  EXPECT_EQ(block[7], total);
  const int32_t first_words = Wd(base_, Wd(base_, p.stm, STM_SND), 0);
  ASSERT_LT(first_words, total);
  const int32_t* d2 = &block[6 + first_words];
  EXPECT_EQ(d2[0], total - first_words);
  const int32_t s2 = 6 + d2[4];
  ASSERT_LT(s2, 6 + total);
  EXPECT_EQ(block[s2], 1);                                           // an ordered query
  EXPECT_EQ(block[s2 + 3], 2);                                       // two columns
  EXPECT_EQ(block[s2 + 1], static_cast<int32_t>(first.size() + 4));  // where it began
  EXPECT_EQ(block[s2 + 2], static_cast<int32_t>(text.size() - 2));   // its ";"
  // Member 1 is the first statement, member 2 the second (the fetch's
  // restart count steps the ring).
  const SqlRunResult m1 = Model(first);
  const SqlRunResult m2 = Model(second);
  Session::Fetched f = c.Fetch(p.stm, 2000, 1);
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Ids(f.rows), Ids(m1.rows));
  f = c.Fetch(p.stm, 2000, 2);
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Ids(f.rows), Ids(m2.rows));
  EXPECT_EQ(c.Close(p.stm), 0);
  // Prepare kind 1 takes one statement: the separator is refused.
  EXPECT_EQ(c.Prepare(text, kPrepareKind1, 1000).status, -12108);
  // A prefix after the first statement: -18021, nothing left.
  Session::Prepared prefixed = c.Prepare(first + "; CREATE STATEMENT LATE_ONE " + first, 2, 1000);
  EXPECT_EQ(prefixed.status, -18021);
  EXPECT_EQ(prefixed.stm, 0);
}

TEST_F(PrepareClassesTest, AStoredStatementIsKeptUnderItsNameAndPreparedByIt) {
  Session& c = *client_;
  const std::string query = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 40";
  const SqlRunResult model = Model(query);
  ASSERT_FALSE(model.rows.empty());
  // Kept: the client gets the description alone, kind 111, no statement.
  Session::Prepared stored = c.Prepare("CREATE STATEMENT KEPT_ONE " + query, kClassPrepareKind3);
  ASSERT_EQ(stored.status, 0);
  EXPECT_EQ(stored.stm, 0);
  EXPECT_EQ(stored.kind, StoredKind());
  EXPECT_EQ(stored.columns, 0);
  // Prepared by its name, in the ident's schema and qualified.
  for (const std::string& name : {std::string("KEPT_ONE"), std::string(kStartedAdmin) + ".kept_one",
                                  std::string("\"") + kStartedAdmin + "\".KEPT_ONE"}) {
    Session::Prepared p = c.Prepare("EXECUTE STATEMENT " + name);
    ASSERT_EQ(p.status, 0) << name;
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(Ids(FetchAll(p.stm)), Ids(model.rows)) << name;
    EXPECT_EQ(c.Close(p.stm), 0);
  }
  // Named after the first statement of a text: the stored text's
  // statement is the next member of the chain.
  {
    const std::string first = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 3";
    Session::Prepared p = c.Prepare(first + "; EXECUTE STATEMENT KEPT_ONE ;", 2, 1000);
    ASSERT_EQ(p.status, 0);
    Session::Fetched f = c.Fetch(p.stm, 2000, 1);
    EXPECT_EQ(f.status, 100);
    EXPECT_EQ(Ids(f.rows), Ids(Model(first).rows));
    f = c.Fetch(p.stm, 2000, 2);
    EXPECT_EQ(f.status, 100);
    EXPECT_EQ(Ids(f.rows), Ids(model.rows));
    EXPECT_EQ(c.Close(p.stm), 0);
    Session::Prepared none = c.Prepare(first + "; EXECUTE STATEMENT NOT_KEPT_EITHER", 2, 1000);
    EXPECT_EQ(none.status, -12640);
    EXPECT_EQ(none.stm, 0);
  }
  // The name is taken: -12641 with the schema and name as its text.
  Session::Prepared again = c.Prepare("CREATE STATEMENT KEPT_ONE " + query, kClassPrepareKind3);
  EXPECT_EQ(again.status, -12641);
  EXPECT_EQ(again.stm, 0);
  EXPECT_EQ(ConditionTexts(c.usr()),
            std::vector<std::string>{"-12641 " + std::string(kStartedAdmin) + ".KEPT_ONE"});
  // A name nothing is stored under.
  Session::Prepared missing = c.Prepare("EXECUTE STATEMENT NOT_KEPT");
  EXPECT_EQ(missing.status, -12640);
  EXPECT_EQ(missing.stm, 0);
  EXPECT_EQ(ConditionTexts(c.usr()),
            std::vector<std::string>{"-12640 " + std::string(kStartedAdmin) + ".NOT_KEPT"});
}

TEST_F(PrepareClassesTest, PrepareKindTwoUnderAPrefixPreparesWithoutKeeping) {
  Session& c = *client_;
  Session::Prepared p = c.Prepare(
      "CREATE STATEMENT NOT_STORED SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 40");
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.kind, StoredKind());
  ASSERT_NE(p.stm, 0);
  EXPECT_EQ(FetchAll(p.stm).size(),
            Model("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 40").rows.size());
  EXPECT_EQ(c.Close(p.stm), 0);
  EXPECT_EQ(c.Prepare("EXECUTE STATEMENT NOT_STORED").status, -12640);
  // A change is no statement a prefix keeps: -12642.
  EXPECT_EQ(c.Prepare("CREATE STATEMENT NOT_A_QUERY COMMIT").status, -12642);
}

TEST_F(PrepareClassesTest, APrefixWithPrefixModeOneIsRefused) {
  Session& c = *client_;
  std::vector<int32_t> block = c.PrepareBlock(
      "CREATE STATEMENT NO_MODE_ONE SELECT 1 FROM SYSTEM.TABLES", kClassPrepareKind3 | (1 << 8));
  c.Send(block);
  EXPECT_EQ(block[2], -12330);
  EXPECT_EQ(block[4], 0);
}

TEST_F(PrepareClassesTest, PrefixModeTwoKeepsAQueryUnderAPrefix) {
  // Without a prefix the query is refused; under one it is kept (prepare
  // kind 2 with a prefix mode: stored).
  Session& c = *client_;
  const std::string query = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 40";
  std::vector<int32_t> bare = c.PrepareBlock(query, 2 | (2 << 8));
  c.Send(bare);
  EXPECT_EQ(bare[2], -12331);
  EXPECT_EQ(bare[4], 0);
  std::vector<int32_t> kept = c.PrepareBlock("CREATE STATEMENT MODE_TWO " + query, 2 | (2 << 8));
  Session::Prepared p = Session::Read(kept, c.Send(kept));
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.stm, 0);
  EXPECT_EQ(p.kind, StoredKind());
  Session::Prepared again = c.Prepare("EXECUTE STATEMENT MODE_TWO");
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(Ids(FetchAll(again.stm)), Ids(Model(query).rows));
  EXPECT_EQ(c.Close(again.stm), 0);
}

TEST_F(PrepareClassesTest, AStoredStatementKeepsItsDescriptionAsItemsAndIsDescribedByThem) {
  Session& c = *client_;
  const std::string query = "SELECT TABLE_ID, COLUMN_NAME FROM SYSTEM.COLUMNS WHERE TABLE_ID < 3";
  // The description a scrollable prepare of the text gets.
  std::vector<int32_t> plain = c.PrepareBlock(query, 2, 1000);
  plain[9 + 7] = 1;
  Session::Prepared scroll = Session::Read(plain, c.Send(plain));
  ASSERT_EQ(scroll.status, 0);
  ASSERT_TRUE(scroll.kind == 57 || scroll.kind == 58) << scroll.kind;
  const int32_t snd = Wd(base_, scroll.stm, STM_SND);
  const std::vector<int32_t> described(&Wd(base_, snd, 0), &Wd(base_, snd, 0) + Wd(base_, snd, 0));
  EXPECT_EQ(c.Close(scroll.stm), 0);
  // Kept as a scrollable cursor's statement.
  std::vector<int32_t> keep =
      c.PrepareBlock("CREATE SCROLL STATEMENT KEPT_SCROLL " + query, 3, 1000);
  keep[9 + 7] = 1;
  Session::Prepared kept = Session::Read(keep, c.Send(keep));
  ASSERT_EQ(kept.status, 0);
  EXPECT_EQ(kept.stm, 0);
  // Its items hold the description in 60-byte steps.
  int32_t work[2] = {0, admin_};
  DDBegWork(base_, work);
  ASSERT_EQ(work[0], 0);
  int32_t pb[2] = {0, admin_}, id = 0, length = 0;
  DSFindStatement(base_, pb, "", 0, "KEPT_SCROLL", 11, &id, &length);
  ASSERT_EQ(pb[0], 0);
  std::vector<int32_t> stored;
  DSStatementDescription(base_, pb, id, &stored);
  ASSERT_EQ(pb[0], 0);
  // The same description but for the end position: the kept text is the
  // one behind the name, its blank included.
  const int32_t s = described[4];
  ASSERT_EQ(stored.size(), described.size());
  EXPECT_EQ(stored[s + 2], described[s + 2] + 1);
  std::vector<int32_t> expected = described;
  expected[s + 2] = stored[s + 2];
  EXPECT_EQ(stored, expected);
  DDStatementItemValue values[64];
  int32_t count = 0;
  DDDescribe5(base_, pb, id, values, 64, &count);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(count, (static_cast<int32_t>(described.size()) + 14) / 15);
  for (int32_t k = 0; k < count; ++k) {
    EXPECT_EQ(values[k].value, stored[15 * k]) << k;
    EXPECT_EQ(values[k].level, 0);
  }
  int32_t end[2] = {0, admin_};
  DDEndWork(base_, end);
  // Prepared by its name without asking for a scrollable cursor, it is one
  // as it was kept (it was the plain query's kind), described as stored.
  Session::Prepared named = c.Prepare("EXECUTE STATEMENT KEPT_SCROLL", 2, 1000);
  ASSERT_EQ(named.status, 0);
  EXPECT_EQ(named.kind, scroll.kind);
  EXPECT_EQ(named.columns, 2);
  EXPECT_EQ(named.items, scroll.items);
  EXPECT_EQ(named.reply[s + 2], stored[s + 2]);
  EXPECT_EQ(c.Close(named.stm), 0);
}

TEST_F(PrepareClassesTest, PrepareKindSevenRunsEveryChangeOfTheText) {
  ASSERT_EQ(
      MakeTestTable(TheStartedDatabase(), "KIND7_CHAIN", {{"K", "INTEGER"}, {"V", "INTEGER"}}), "");
  Session& c = *client_;
  ASSERT_GE(c.TransactionStart(1), 0);  // a change begins its own transaction
  const std::string t = std::string(kStartedAdmin) + ".KIND7_CHAIN";
  // Two inserts and an update, one set: a pair each.
  std::vector<int32_t> block =
      c.PrepareBlock("INSERT INTO " + t + " (K, V) VALUES (1, 10); INSERT INTO " + t +
                         " (K, V) VALUES (2, 20); UPDATE " + t + " SET V = V + 1",
                     7, 1000);
  block[2] = 1;  // one set
  Session::Prepared p = Session::Read(block, c.Send(block));
  ASSERT_EQ(p.status, 0);
  ASSERT_NE(p.stm, 0);
  // Behind the descriptions: {status, 0, executions, a pair a change}.
  const int32_t at = block[13], length = block[14];
  ASSERT_EQ(length, 3 + 6);
  const std::vector<int32_t> run(block.begin() + 6 + at, block.begin() + 6 + at + length);
  EXPECT_EQ(run, (std::vector<int32_t>{0, 0, 1, 0, 1, 0, 1, 0, 2}));
  EXPECT_EQ(c.Close(p.stm), 0);
  // The session keeps its transaction (a login by code 40): committed here.
  std::vector<int32_t> commit = c.Block(47, 4);
  commit[3] = c.usr();
  c.Send(commit);
  ASSERT_EQ(commit[2], 0);
  const SqlRunResult rows = Model("SELECT K, V FROM " + t + " ORDER BY K");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(SqlRunNumber(rows.rows[0][1]), "11");
  EXPECT_EQ(SqlRunNumber(rows.rows[1][1]), "21");
  // A chain with a member that takes parameters runs nothing at prepare.
  std::vector<int32_t> marked =
      c.PrepareBlock("UPDATE " + t + " SET V = 0; UPDATE " + t + " SET V = ? WHERE K = 1", 7, 1000);
  marked[2] = 1;
  Session::Prepared q = Session::Read(marked, c.Send(marked));
  ASSERT_EQ(q.status, 0);
  EXPECT_EQ(marked[14], 0);
  EXPECT_EQ(c.Close(q.stm), 0);
  c.Send(commit);
  EXPECT_EQ(SqlRunNumber(Model("SELECT V FROM " + t + " WHERE K = 2").rows.at(0).at(0)), "21");
}

// The routine compiler as a test installs it: it records what the prepare
// handed it and answers the kind `kind` with no program.
struct FakeRoutineCompiler {
  static inline RoutineCompileArgs seen;
  static inline int32_t calls = 0;
  static inline int32_t kind = 29;
  static inline int32_t* base = nullptr;
  static inline int32_t nested_status = 1;
  static void Compile(int32_t* status, CompileArena*, const uint8_t*, int32_t length,
                      int32_t* consumed, void* further) {
    ++calls;
    auto* args = static_cast<RoutineCompileArgs*>(further);
    seen = *args;
    args->kind = kind;
    *consumed = length;
    *status = 0;
  }
  // Prepares again for the session it compiles for, from inside the prepare.
  static void Reenter(int32_t* status, CompileArena* arena, const uint8_t* text, int32_t length,
                      int32_t* consumed, void* further) {
    auto* args = static_cast<RoutineCompileArgs*>(further);
    const std::string sql = "SELECT 1 FROM SYSTEM.TABLES";
    std::vector<int32_t> block(40, 0);
    block[0] = 160;
    block[1] = 85;
    block[3] = args->session;
    block[8] = 20;
    int32_t* area = &block[9];
    area[0] = 14 + 7;
    area[1] = 14;
    area[2] = static_cast<int32_t>(sql.size());
    area[3] = 7;
    area[4] = 2;
    area[5] = -1;
    std::memcpy(area + 14, sql.data(), sql.size());
    DSPrepareReq(base, block.data(), static_cast<int32_t>(block.size()));
    nested_status = block[2];
    Compile(status, arena, text, length, consumed, further);
  }
};

TEST_F(PrepareClassesTest, ARoutineTextGoesToTheRoutineCompiler) {
  Session& c = *client_;
  const std::string text = "CREATE PROCEDURE RT_ONE() BEGIN END";
  const int32_t sys = KernelSys(base_);
  const int32_t before = Wd(base_, sys, SYS_ST_PSM_COMPILATIONS);
  // Without a routine compiler: -19040, no statement.
  const RoutineCompilerEntry old = SqlInstallRoutineCompiler(nullptr);
  Session::Prepared none = c.Prepare(text);
  EXPECT_EQ(none.status, -19040);
  EXPECT_EQ(none.stm, 0);
  EXPECT_EQ(Wd(base_, sys, SYS_ST_PSM_COMPILATIONS), before + 1);

  FakeRoutineCompiler::calls = 0;
  SqlInstallRoutineCompiler(FakeRoutineCompiler::Compile);
  std::vector<int32_t> block = c.PrepareBlock(text, kClassPrepareKind3);
  block[9 + 7] = 1;  // area word 7: the option the routine compiler gets
  Session::Prepared p = Session::Read(block, c.Send(block));
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.kind, 29);
  EXPECT_EQ(FakeRoutineCompiler::calls, 1);
  EXPECT_EQ(FakeRoutineCompiler::seen.session, c.usr());
  // Prepare kind 3 defines the routine: the compiler's mode 7.
  EXPECT_EQ(FakeRoutineCompiler::seen.mode, 7);
  EXPECT_EQ(FakeRoutineCompiler::seen.option, 1);
  EXPECT_EQ(FakeRoutineCompiler::seen.debug, 0);
  if (p.stm != 0) c.Close(p.stm);
  // A prepare entered again for the same session from inside it: -12506.
  FakeRoutineCompiler::base = base_;
  FakeRoutineCompiler::nested_status = 1;
  SqlInstallRoutineCompiler(FakeRoutineCompiler::Reenter);
  Session::Prepared outer = c.Prepare(text);
  EXPECT_EQ(FakeRoutineCompiler::nested_status, -12506);
  EXPECT_EQ(outer.status, 0);
  if (outer.stm != 0) c.Close(outer.stm);
  SqlInstallRoutineCompiler(old);
  // A plain prepare after them prepares.
  Session::Prepared after = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES");
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(c.Close(after.stm), 0);
}

// A debugger of the channel waiting for a statement (STATUS 1 or 3) takes
// the debuggee's new one as its current and start statement (3 becomes 2,
// an end asked of the statement before is forgotten), and a routine text
// compiled while it waits is compiled for debugging. The debugger's own
// statements (its session is not the debuggee) are never taken.
TEST_F(PrepareClassesTest, AWaitingDebuggerTakesTheNewStatement) {
  Session& c = *client_;
  int32_t dbs = 0;
  DSGetMem(base_, &dbs, DBS_BYTES);
  ASSERT_NE(dbs, 0);
  const int32_t cha = c.cha();
  Wd(base_, cha, CHA_DBS) = dbs;
  struct Case {
    int32_t status_before, status_after;
    bool marked;
    int32_t debuggee;
  };
  for (const Case& k : {Case{3, 2, true, c.usr()}, Case{1, 1, true, c.usr()},
                        Case{2, 2, false, c.usr()}, Case{1, 1, false, c.usr() + 1}}) {
    Wd(base_, dbs, DBS_USR_DEBUGGEE) = k.debuggee;
    Wd(base_, dbs, DBS_TERMINATE_FLAG) = 1;
    Wd(base_, dbs, DBS_STATUS) = k.status_before;
    Wd(base_, dbs, DBS_CURRENT_STM) = 0;
    Wd(base_, dbs, DBS_START_STM) = 0;
    Session::Prepared p = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES");
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(Wd(base_, dbs, DBS_STATUS), k.status_after);
    EXPECT_EQ(Wd(base_, dbs, DBS_CURRENT_STM), k.marked ? p.stm : 0);
    EXPECT_EQ(Wd(base_, dbs, DBS_START_STM), k.marked ? p.stm : 0);
    EXPECT_EQ(Wd(base_, dbs, DBS_TERMINATE_FLAG), k.marked ? 0 : 1);
    EXPECT_EQ(c.Close(p.stm), 0);
    // A routine text is compiled for the debugger while it waits.
    Wd(base_, dbs, DBS_STATUS) = k.status_before;
    const RoutineCompilerEntry old = SqlInstallRoutineCompiler(FakeRoutineCompiler::Compile);
    Session::Prepared routine = c.Prepare("CREATE PROCEDURE RT_DEBUG() BEGIN END");
    SqlInstallRoutineCompiler(old);
    EXPECT_EQ(routine.status, 0);
    EXPECT_EQ(FakeRoutineCompiler::seen.debug, k.marked ? 1 : 0) << k.status_before;
    if (routine.stm != 0) c.Close(routine.stm);
  }
  Wd(base_, cha, CHA_DBS) = 0;
  Wd(base_, dbs, DBS_USR_DEBUGGEE) = 0;
  DSGetMem(base_, &dbs, 0);
}

TEST_F(PrepareClassesTest, AFetchHoldsAQueryThatOwnsAReadOnlyTransaction) {
  // Autocommit on (attribute 10, 89) in a read-only session (9, 31): a
  // fetch that leaves rows begins a read-only transaction the query owns;
  // the next fetch marks the query held over it (WITH_HOLD 2).
  Session& c = *client_;
  std::vector<int32_t> settings = c.Block(87, 11);
  settings[3] = c.usr();
  settings[4] = 7;
  settings[5] = 7;
  settings[7] = 10;
  settings[8] = 89;
  settings[9] = 9;
  settings[10] = 31;
  c.Send(settings);
  ASSERT_EQ(settings[2], 0);
  Session::Prepared p = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES ORDER BY TABLE_ID");
  ASSERT_EQ(p.status, 0);
  const SqlRunResult model = Model("SELECT TABLE_ID FROM SYSTEM.TABLES ORDER BY TABLE_ID");
  ASSERT_GT(model.rows.size(), 3u);
  const int32_t row_words = Wd(base_, Wd(base_, p.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  std::vector<Row> rows;
  for (int32_t k = 0; k < 3; ++k) {
    Session::Fetched f = c.Fetch(p.stm, 3 + row_words);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(f.rows.size(), 1u);
    rows.push_back(f.rows[0]);
    // Each fetch ran in a read-only transaction of the query's own, ended
    // with it: the query is held over its end, no transaction stays open.
    EXPECT_EQ(Wd(base_, p.stm, STM_WITH_HOLD), 2) << k;
    const int32_t tp = Wd(base_, c.usr(), USR_TP);
    EXPECT_TRUE(tp == 0 || Wd(base_, tp, TP_TRANSACTION_STATE) == 0) << k;
  }
  Session::Fetched rest = c.Fetch(p.stm, 4000);
  EXPECT_EQ(rest.status, 100);
  rows.insert(rows.end(), rest.rows.begin(), rest.rows.end());
  EXPECT_EQ(Ids(rows), Ids(model.rows));
  EXPECT_EQ(c.Close(p.stm), 0);
}

TEST_F(PrepareClassesTest, AChannelsSessionRunsAStatementOutsideAnyRequest) {
  // No request is served (REQNO 0, nothing marked to cancel or give way):
  // the run is neither cancelled nor requeued.
  const std::string sql = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 30";
  ASSERT_EQ(Wd(base_, client_->cha(), CHA_REQNO), 0);
  const SqlRunResult mine = SqlRun(base_, client_->usr(), sql);
  const SqlRunResult admins = Model(sql);
  EXPECT_GE(mine.status, 0);
  EXPECT_EQ(mine.rows.size(), admins.rows.size());
  EXPECT_EQ(Ids(mine.rows), Ids(admins.rows));
}

}  // namespace
