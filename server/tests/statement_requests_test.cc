// Prepare, execute and fetch through DSPMD4 as a client sends them: each
// session logs in with code 40 on a channel of its own, each request block
// is built word by word as the request layouts give it and is exactly the
// bytes received, and the rows are compared with the same SQL run in
// process (server/testing/sql_run.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ddl/dependents.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "du/transactions.h"
#include "interp/diagnostics.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "kernel/word_storage.h"
#include "platform/packed_decimal.h"
#include "request/execute/statement_link.h"
#include "request/request_dispatcher.h"
#include "server/testing/sql_run.h"
#include "server/testing/started_database.h"
#include "server/testing/statement_session.h"
#include "server/testing/user_table.h"

namespace {

using namespace statement_session;

class StatementRequestsTest : public StartedDatabaseTest {
 protected:
  void SetUp() override {
    StartedDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    static const std::string made = MakeUserTable(TheStartedDatabase(), "REQ_T");
    ASSERT_EQ(made, "");
    client_ = std::make_unique<Session>(base_, ++channel_number_);
    ASSERT_NE(client_->usr(), 0);
  }
  void TearDown() override { client_.reset(); }

  // The byte length of input parameter n of the statement.
  int32_t InputLength(int32_t stm, int32_t n) {
    uint8_t* field = nullptr;
    int32_t length = 0;
    EXPECT_EQ(StatementField(base_, stm, false, n, &field, &length), 0);
    return length;
  }
  // The rows of a query as the in-process road gives them, read in a work
  // of the administrator's session that is ended again: the session is
  // shared with the program's other tests.
  std::vector<Row> Model(const std::string& sql) {
    int32_t begin[2] = {0, admin_};
    DDBegWork(base_, begin);
    EXPECT_EQ(begin[0], 0) << sql;
    SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(r.status, r.rows.empty() ? 1 : r.status) << sql;
    int32_t end[2] = {1, admin_};
    DDEndWork(base_, end);
    EXPECT_EQ(end[0], 0) << sql;
    return r.rows;
  }
  std::vector<std::string> Keys(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) {
      std::string s;
      for (const Field& f : r) s += (f.size() > 0 && f[0] == 255 ? "NULL" : SqlRunNumber(f)) + "|";
      out.push_back(s);
    }
    return out;
  }

  std::unique_ptr<Session> client_;
  static inline int32_t channel_number_ = 4750;
};

TEST_F(StatementRequestsTest, ACatalogQueryIsFetchedInSeveralBlocksEndingWith100) {
  const std::string sql = "SELECT TABLE_ID, COLUMN_COUNT FROM SYSTEM.TABLES WHERE TABLE_ID < 40";
  const std::vector<Row> model = Model(sql);
  ASSERT_GT(model.size(), 6u);
  Session& c = *client_;
  Session::Prepared p = c.Prepare(sql);
  ASSERT_EQ(p.status, 0);
  ASSERT_NE(p.stm, 0);
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.columns, 2);
  EXPECT_EQ(p.parameters, 0);
  const int32_t row_words = Wd(base_, Wd(base_, p.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  ASSERT_GT(row_words, 0);
  // Room for three rows a block.
  std::vector<Row> rows;
  Session::Fetched f;
  int blocks = 0;
  do {
    f = c.Fetch(p.stm, 3 + 3 * row_words + row_words - 1);
    ASSERT_TRUE(f.status == 0 || f.status == 100) << f.status;
    EXPECT_EQ(f.count, static_cast<int32_t>(f.rows.size()));
    if (f.status == 0) {
      EXPECT_EQ(f.rows.size(), 3u);
    }
    rows.insert(rows.end(), f.rows.begin(), f.rows.end());
  } while (f.status == 0 && ++blocks < 100);
  EXPECT_EQ(Keys(rows), Keys(model));
  EXPECT_GT(blocks, 1);
  // At its end: a fetch without a restart is refused, one with it starts
  // over.
  EXPECT_EQ(c.Fetch(p.stm, 200).status, -14601);
  f = c.Fetch(p.stm, 3 + static_cast<int32_t>(model.size()) * row_words + 10, 1);
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Keys(f.rows), Keys(model));
  EXPECT_EQ(c.Close(p.stm), 0);
  // A closed statement is no handle any more.
  EXPECT_EQ(c.Fetch(p.stm, 200).status, -19039);
}

// The transaction blocks a logout frees, each taken again at once (as
// another session's request on another thread may take it) and given the
// index of the lost session's cursor in the word that names a
// transaction's owner.
struct TakenAgain {
  static inline const KernelUpperServices* real = nullptr;
  static inline int32_t cursor = 0;
  static inline std::vector<int32_t> blocks;
  static int32_t FreeTp(int32_t* base, int32_t tp) {
    const int32_t rc = real->free_tp(base, tp);
    std::vector<int32_t> others;
    int32_t again = 0;
    for (int k = 0; k < 64; ++k) {
      again = 0;
      DSGetMem(base, &again, TP_BYTES);
      if (again == 0 || again == tp) break;
      others.push_back(again);
    }
    for (int32_t other : others) DSGetMem(base, &other, 0);
    if (again == tp) {
      Wd(base, tp, TP_OWNER_STM) = cursor;
      blocks.push_back(tp);
    } else if (again != 0) {
      DSGetMem(base, &again, 0);
    }
    return rc;
  }
};

TEST_F(StatementRequestsTest, AConnectionLostMidFetchWritesNoTransactionBlockItFreed) {
  Session lost(base_, ++channel_number_);
  ASSERT_NE(lost.usr(), 0);
  Session::Prepared start = lost.Prepare("START TRANSACTION", 3);
  ASSERT_EQ(start.status, 0);
  const std::string sql = "SELECT TABLE_ID, COLUMN_COUNT FROM SYSTEM.TABLES WHERE TABLE_ID < 40";
  Session::Prepared p = lost.Prepare(sql);
  ASSERT_EQ(p.status, 0);
  const int32_t row_words = Wd(base_, Wd(base_, p.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  ASSERT_GT(row_words, 0);
  // Two rows of many: the cursor stays open in the session's transaction.
  Session::Fetched f = lost.Fetch(p.stm, 3 + 2 * row_words);
  ASSERT_EQ(f.status, 0);
  ASSERT_EQ(f.count, 2);
  ASSERT_NE(Wd(base_, p.stm, STM_TP), 0);

  TakenAgain::real = KernelInstalledUpperServices();
  ASSERT_NE(TakenAgain::real, nullptr);
  TakenAgain::cursor = p.stm;
  TakenAgain::blocks.clear();
  KernelUpperServices services = *TakenAgain::real;
  services.free_tp = TakenAgain::FreeTp;
  KernelInstallUpperServices(&services);
  lost.Lose();
  KernelInstallUpperServices(TakenAgain::real);

  // The cursor's close came after its transaction's block had gone to its
  // new holder, whose word it must have left as it was.
  ASSERT_FALSE(TakenAgain::blocks.empty());
  for (int32_t block : TakenAgain::blocks) {
    EXPECT_EQ(Wd(base_, block, TP_OWNER_STM), p.stm) << block;
    int32_t free = block;
    DSGetMem(base_, &free, 0);
  }
  // The server serves the other session as before.
  Session::Prepared q = client_->Prepare(sql);
  ASSERT_EQ(q.status, 0);
  f = client_->Fetch(q.stm, 3 + 200 * row_words);
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Keys(f.rows), Keys(Model(sql)));
  EXPECT_EQ(client_->Close(q.stm), 0);
}

TEST_F(StatementRequestsTest, SmallDataAreasGiveNoRowOrNoRoom) {
  Session& c = *client_;
  Session::Prepared p = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES");
  ASSERT_EQ(p.status, 0);
  const int32_t row_words = Wd(base_, Wd(base_, p.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  // Capacity 3: no row, used 3.
  Session::Fetched f = c.Fetch(p.stm, 3);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.used, 3);
  EXPECT_EQ(f.rows.size(), 0u);
  if (row_words > 1) {
    // Room, but not for one row: -19053 and the words it needs.
    f = c.Fetch(p.stm, 3 + row_words - 1);
    EXPECT_EQ(f.status, -19053);
    EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_PC), 3 + row_words);
  }
  // The next fetch with room still starts at the first row.
  f = c.Fetch(p.stm, 3 + row_words);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(Keys(f.rows), Keys({Model("SELECT TABLE_ID FROM SYSTEM.TABLES")[0]}));
  c.Close(p.stm);
}

TEST_F(StatementRequestsTest, ParameterSetsInsertUpdateAndDeleteWithTheirCounts) {
  Session& c = *client_;
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared ins = c.Prepare("INSERT INTO SYSADM.REQ_T (A, B, C) VALUES (?, ?, ?)");
  ASSERT_EQ(ins.status, 0);
  EXPECT_EQ(ins.parameters, 3);
  const int32_t la = InputLength(ins.stm, 1), lb = InputLength(ins.stm, 2),
                lc = InputLength(ins.stm, 3);
  // One execute, three sets: three rows, each set's pair (0, 1).
  Session::Executed e =
      c.Execute(ins.stm, {{Integer(101, la), Integer(10, lb), Chars("one", lc)},
                          {Integer(102, la), Integer(20, lb), Chars("two", lc)},
                          {Integer(103, la), Integer(30, lb), Chars("three", lc)}});
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(e.pairs, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
  // A second row of key 101 is refused; the execute ends at that set.
  e = c.Execute(ins.stm, {{Integer(101, la), Integer(0, lb), Chars("again", lc)}});
  EXPECT_EQ(e.status, -10101);
  EXPECT_EQ(e.count, 0);

  Session::Prepared sel = c.Prepare("SELECT A, B FROM SYSADM.REQ_T WHERE A > ?");
  ASSERT_EQ(sel.status, 0);
  ASSERT_EQ(sel.parameters, 1);
  Session::Fetched f = c.Fetch(sel.stm, 100, 0, {Integer(101, InputLength(sel.stm, 1))});
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Keys(f.rows), (std::vector<std::string>{"102|20|", "103|30|"}));

  Session::Prepared upd = c.Prepare("UPDATE SYSADM.REQ_T SET B = B + 1 WHERE A >= ?");
  ASSERT_EQ(upd.status, 0);
  e = c.Execute(upd.stm, {{Integer(102, InputLength(upd.stm, 1))}});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.pairs, (std::vector<int32_t>{0, 2}));
  Session::Prepared del = c.Prepare("DELETE FROM SYSADM.REQ_T WHERE A > 100");
  ASSERT_EQ(del.status, 0);
  e = c.Execute(del.stm, {});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.pairs, (std::vector<int32_t>{0, 3}));
  // The execute's transaction was committed: another session sees none.
  Session other(base_, ++channel_number_);
  Session::Prepared count = other.Prepare("SELECT A FROM SYSADM.REQ_T WHERE A > 100");
  ASSERT_EQ(count.status, 0);
  EXPECT_EQ(other.Fetch(count.stm, 100).rows.size(), 0u);
  for (int32_t stm : {ins.stm, sel.stm, upd.stm, del.stm}) EXPECT_EQ(c.Close(stm), 0);
}

// The diagnostics codes and texts the session holds after a request.
std::vector<std::pair<int32_t, std::string>> Diagnostics(int32_t* base, int32_t usr) {
  std::vector<std::pair<int32_t, std::string>> out;
  int32_t block[3] = {1, usr, 0};
  for (int32_t n = 0; n < 16 && block[0] > 0; ++n) {
    int32_t position = 0, length = 0;
    char text[interp::kDiagTextMax + 4];
    block[2] = 0;
    interp::DSGetDiagRecord(base, block, &position, &length, text);
    if (block[2] == 0) break;
    out.emplace_back(block[2], std::string(text, std::clamp(length, 0, interp::kDiagTextMax)));
  }
  return out;
}

TEST_F(StatementRequestsTest, AFailedPrepareLeavesItsCodeAndNoStatement) {
  Session& c = *client_;
  // The kernel's own statements a first failure may make are made first.
  c.Prepare("SELECT A FROM SYSADM.NO_SUCH_TABLE");
  c.Prepare("SELECT A FROM SYSADM.REQ_T WHERE (A > 1");
  const int32_t statements = Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS);
  Session::Prepared p = c.Prepare("SELECT A FROM SYSADM.NO_SUCH_TABLE");
  EXPECT_LT(p.status, -12000);
  EXPECT_GT(p.status, -13000);
  EXPECT_EQ(p.stm, 0);
  EXPECT_EQ(p.reply_bytes, 9 * 4);
  EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_RCODE), p.status);
  ASSERT_FALSE(Diagnostics(base_, c.usr()).empty());
  EXPECT_EQ(Diagnostics(base_, c.usr())[0].first, p.status);
  // A missing ")": -12101 naming it.
  p = c.Prepare("SELECT A FROM SYSADM.REQ_T WHERE (A > 1");
  EXPECT_EQ(p.status, -12101);
  const auto diagnostics = Diagnostics(base_, c.usr());
  ASSERT_FALSE(diagnostics.empty());
  EXPECT_EQ(diagnostics[0].first, -12101);
  EXPECT_NE(diagnostics[0].second.find("')'"), std::string::npos) << diagnostics[0].second;
  EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS), statements);
}

TEST_F(StatementRequestsTest, TheNamedStatementIsClosedEvenWhenTheNewTextFails) {
  Session& c = *client_;
  Session::Prepared first = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES");
  ASSERT_EQ(first.status, 0);
  std::vector<int32_t> block = c.PrepareBlock("SELECT FROM WHERE", kQuery, 400, 0, first.stm);
  Session::Prepared again = Session::Read(block, c.Send(block));
  EXPECT_LT(again.status, 0);
  EXPECT_EQ(again.stm, 0);
  EXPECT_EQ(c.Fetch(first.stm, 100).status, -19039);
  // With a good text the named statement is replaced.
  Session::Prepared one = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES");
  block = c.PrepareBlock("SELECT COLUMN_COUNT FROM SYSTEM.TABLES", kQuery, 400, 0, one.stm);
  Session::Prepared two = Session::Read(block, c.Send(block));
  EXPECT_EQ(two.status, 0);
  EXPECT_NE(two.stm, 0);
  EXPECT_EQ(c.Fetch(one.stm == two.stm ? 0 : one.stm, 100).status, -19039);
  EXPECT_EQ(c.Close(two.stm), 0);
}

TEST_F(StatementRequestsTest, BlanksAndASemicolonAreStrippedWhenAreaWord10Is2) {
  Session& c = *client_;
  const std::string sql = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 20";
  Session::Prepared plain = c.Prepare(sql);
  ASSERT_EQ(plain.status, 0);
  Session::Prepared stripped = c.Prepare(sql + " \t ;  \n\r", kQuery, 400, 2);
  ASSERT_EQ(stripped.status, 0);
  // The blanks before the ";" stay: only the statement's end differs.
  ASSERT_EQ(stripped.reply.size(), plain.reply.size());
  EXPECT_EQ(plain.reply[11], static_cast<int32_t>(sql.size()));
  EXPECT_EQ(stripped.reply[11], static_cast<int32_t>(sql.size()) + 3);
  stripped.reply[11] = plain.reply[11];
  EXPECT_EQ(stripped.reply, plain.reply);
  EXPECT_EQ(Keys(c.Fetch(stripped.stm, 300).rows), Keys(c.Fetch(plain.stm, 300).rows));
  // Without the strip the statement ends at the ";" as well.
  Session::Prepared kept = c.Prepare(sql + " \t ;  \n\r");
  EXPECT_EQ(kept.reply[11], static_cast<int32_t>(sql.size()) + 3);
  for (int32_t stm : {plain.stm, stripped.stm, kept.stm}) c.Close(stm);
}

TEST_F(StatementRequestsTest, BadPrepareAreasAndSmallDescriptionsAreRefused) {
  Session& c = *client_;
  const std::string sql = "SELECT TABLE_ID, COLUMN_COUNT FROM SYSTEM.TABLES";
  struct Case {
    const char* what;
    int32_t word, value;  // area word and its value
  } cases[] = {{"prepare kind 4", 4, 4},           {"area word 5 = 0", 5, 0},
               {"area word 6 = 2", 6, 2},          {"text past the area", 2, 4000},
               {"area past the request", 0, 9000}, {"text inside the header", 1, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<int32_t> block = c.PrepareBlock(sql, kQuery);
    block[9 + k.word] = k.value;
    Session::Prepared p = Session::Read(block, c.Send(block));
    EXPECT_EQ(p.status, -16183);
    EXPECT_EQ(p.stm, 0);
    EXPECT_EQ(p.reply_bytes, 9 * 4);
  }
  // The description's words + 3 must fit word 9.
  Session::Prepared full = c.Prepare(sql);
  const int32_t statements = Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS);
  ASSERT_EQ(full.status, 0);
  const int32_t need = static_cast<int32_t>(full.reply.size()) + 3;
  Session::Prepared fits = c.Prepare(sql, kQuery, need);
  EXPECT_EQ(fits.status, 0);
  Session::Prepared small = c.Prepare(sql, kQuery, need - 1);
  EXPECT_EQ(small.status, -19053);
  EXPECT_EQ(small.stm, 0);
  EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_PC), need);
  EXPECT_EQ(c.Close(fits.stm), 0);
  EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS), statements);
  c.Close(full.stm);
}

TEST_F(StatementRequestsTest, BadExecuteWordsAreRefusedWithTheirCodes) {
  Session& c = *client_;
  Session::Prepared upd = c.Prepare("UPDATE SYSADM.REQ_T SET B = 0 WHERE A = ?");
  ASSERT_EQ(upd.status, 0);
  const Row set = {Integer(1, InputLength(upd.stm, 1))};
  const int32_t set_words = Wd(base_, Wd(base_, upd.stm, STM_ACTIVE_COM), COM_IPARSZ_W);
  struct Case {
    const char* what;
    int32_t index, value, status, rvec, used;
  } cases[] = {
      {"no sets", 6, 0, -19093, 0, 3},
      {"word 6 not 0", 5, 7, -19020, -19092, 3},
      {"mode 3", 2, 3, -19020, 0, 3},
      {"offset 4", 8, 4, -19085, 0, 3},
      {"used past capacity", 7, 61, -16183, 0, 3},
      // The set's execution fails: its pair says so.
      {"a set wider than the used part", 7, 3 + set_words - 1, -19085, -19085, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<int32_t> block = c.ExecuteBlock(upd.stm, {set});
    block[k.index] = k.value;
    const int32_t length = c.Send(block);
    EXPECT_EQ(block[2], k.status);
    if (k.rvec != 0) {
      EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_RCODE), k.rvec);
    }
    EXPECT_EQ(block[7], k.used);
    EXPECT_EQ(length, (7 + block[7]) * 4);
  }
  // Two executions need four words for their pairs.
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared del = c.Prepare("DELETE FROM SYSADM.REQ_T WHERE A = -5");
  ASSERT_EQ(del.status, 0);
  std::vector<int32_t> block = c.ExecuteBlock(del.stm, {}, 6);
  block[6] = 2;
  c.Send(block);
  EXPECT_EQ(block[2], -19053);
  EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_PC), 7);
  block = c.ExecuteBlock(del.stm, {}, 7);
  block[6] = 2;
  c.Send(block);
  EXPECT_EQ(block[2], 0);
  EXPECT_EQ(std::vector<int32_t>(block.begin() + 10, block.begin() + 14),
            (std::vector<int32_t>{0, 0, 0, 0}));
  // Another session's statement is no handle of this one.
  Session other(base_, ++channel_number_);
  block = other.ExecuteBlock(upd.stm, {set});
  block[3] = other.usr();
  other.Send(block);
  EXPECT_EQ(block[2], -19039);
  c.Close(upd.stm);
  c.Close(del.stm);
}

TEST_F(StatementRequestsTest, TwoSessionsFetchTheSameQueryInTurnsEachGettingEveryRow) {
  const std::string sql = "SELECT TABLE_ID, COLUMN_COUNT FROM SYSTEM.TABLES WHERE TABLE_ID < 60";
  const std::vector<std::string> model = Keys(Model(sql));
  Session& a = *client_;
  Session b(base_, ++channel_number_);
  Session::Prepared pa = a.Prepare(sql), pb = b.Prepare(sql);
  ASSERT_EQ(pa.status, 0);
  ASSERT_EQ(pb.status, 0);
  const int32_t row_words = Wd(base_, Wd(base_, pa.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  std::vector<Row> ra, rb;
  bool a_done = false, b_done = false;
  for (int turn = 0; turn < 200 && !(a_done && b_done); ++turn) {
    for (auto [s, p, rows, done] :
         {std::tuple{&a, &pa, &ra, &a_done}, std::tuple{&b, &pb, &rb, &b_done}}) {
      if (*done) continue;
      Session::Fetched f = s->Fetch(p->stm, 3 + 2 * row_words + (turn % 3));
      ASSERT_TRUE(f.status == 0 || f.status == 100) << f.status;
      rows->insert(rows->end(), f.rows.begin(), f.rows.end());
      *done = f.status == 100;
    }
  }
  EXPECT_EQ(Keys(ra), model);
  EXPECT_EQ(Keys(rb), model);
  // A session's statement through the other session's channel: no session.
  std::vector<int32_t> block = b.Block(38, 20);
  block[3] = a.usr();
  block[4] = pa.stm;
  block[8] = 3, block[9] = 3, block[10] = 12;
  b.Send(block);
  EXPECT_EQ(block[2], ERR_NO_SESSION);
  a.Close(pa.stm);
  b.Close(pb.stm);
}

TEST_F(StatementRequestsTest, ARequeuedFetchResumesWithTheNextRow) {
  const std::string sql = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 60";
  const std::vector<std::string> model = Keys(Model(sql));
  Session& c = *client_;
  Session::Prepared p = c.Prepare(sql);
  ASSERT_EQ(p.status, 0);
  const int32_t row_words = Wd(base_, Wd(base_, p.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  std::vector<Row> rows;
  Session::Fetched f = c.Fetch(p.stm, 3 + 4 * row_words);
  ASSERT_EQ(f.status, 0);
  rows = f.rows;
  // The next request is interrupted at its first row: no reply, REQNO kept.
  std::vector<int32_t> block = c.Block(38, 8 + 3 + 4 * row_words);
  block[3] = c.usr();
  block[4] = p.stm;
  block[8] = 3, block[9] = 3, block[10] = 3 + 4 * row_words;
  const int32_t number = c.last_request() + 1;
  Wd(base_, c.cha(), CHA_INTERRUPT_REQNO) = number;
  ASSERT_EQ(c.Send(block), -1);
  EXPECT_EQ(block[0], static_cast<int32_t>(block.size() * 4));
  EXPECT_EQ(Wd(base_, c.cha(), CHA_REQNO), number);
  EXPECT_EQ(Wd(base_, c.cha(), CHA_INTERRUPT_REQNO), 0);
  EXPECT_NE(Wd(base_, p.stm, STM_CHA_WHEN_REQUEUED), 0);
  // Run again, the request goes on where it stopped.
  const int32_t length = c.Resend(block);
  f = c.ReadRows(p.stm, block, length);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.rows.size(), 4u);
  rows.insert(rows.end(), f.rows.begin(), f.rows.end());
  do {
    f = c.Fetch(p.stm, 3 + 4 * row_words);
    rows.insert(rows.end(), f.rows.begin(), f.rows.end());
  } while (f.status == 0);
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Keys(rows), model);
  c.Close(p.stm);
}

// A scan whose rows come a leaf at a time out of one kernel fetch counts
// each row as the kernel request it saves: the scheduler picks the long
// requests that give way by that count, so a long scan weighs as much as
// it did fetching a row a request.
TEST_F(StatementRequestsTest, EachRowOfAScanCountsAsAKernelRequest) {
  const std::string sql = "SELECT COUNT(*) FROM SYSTEM.COLUMNS WHERE COLUMN_ID <> -1";
  const std::vector<Row> counted = Model(sql);
  ASSERT_EQ(counted.size(), 1u);
  const int64_t rows = std::stoll(SqlRunNumber(counted[0][0]));
  ASSERT_GT(rows, 300);
  Session& c = *client_;
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared p = c.Prepare(sql);
  ASSERT_EQ(p.status, 0);
  const int32_t row_words = Wd(base_, Wd(base_, p.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  const int32_t before = Wd(base_, c.cha(), CHA_DBK_COUNT);
  Session::Fetched f = c.Fetch(p.stm, 3 + row_words);
  ASSERT_TRUE(f.status == 0 || f.status == 100) << f.status;
  ASSERT_EQ(Keys(f.rows), Keys(counted));
  EXPECT_GE(Wd(base_, c.cha(), CHA_DBK_COUNT) - before, rows);
  c.Close(p.stm);
}

TEST_F(StatementRequestsTest, CloseResetAndNewCursorRequests) {
  Session& c = *client_;
  // 117: the session's defaults back, the item pairs applied.
  Wd(base_, c.usr(), USR_TRANSACTION_AUTOCOMMIT) = 88;
  std::vector<int32_t> reset = c.Block(117, 12);
  reset[3] = c.usr();
  const int32_t items[8] = {8, 8, 0, 2, 3, 2, 0, 0};  // size, length, -, stride, {3, 2}
  std::memcpy(&reset[4], items, sizeof items);
  EXPECT_EQ(c.Send(reset), 16);
  EXPECT_EQ(reset[2], 0);
  EXPECT_EQ(Wd(base_, c.usr(), USR_TRANSACTION_AUTOCOMMIT), 89);
  EXPECT_EQ(Wd(base_, c.usr(), USR_TRANSACTION_START), 2);
  // A bad item block: -19078.
  reset = c.Block(117, 6);
  reset[3] = c.usr();
  reset[4] = 40;
  c.Send(reset);
  EXPECT_EQ(reset[2], -19078);
  // 62 with status 1 and 3; another status -19078.
  for (const auto& [status, answer] : {std::pair{1, 0}, std::pair{3, 0}, std::pair{2, -19078}}) {
    std::vector<int32_t> cursor = c.Block(62, 4);
    cursor[2] = status;
    cursor[3] = c.usr();
    EXPECT_EQ(c.Send(cursor), 12);
    EXPECT_EQ(cursor[2], answer);
  }
  // The reset closed the session's statements; a new one is closed by 60.
  Session::Prepared p = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES");
  ASSERT_EQ(p.status, 0);
  // 60: the statement goes, word 5 is cleared; again it is no handle.
  std::vector<int32_t> close = c.Block(60, 5);
  close[3] = c.usr();
  close[4] = p.stm;
  EXPECT_EQ(c.Send(close), 20);
  EXPECT_EQ(close[2], 0);
  EXPECT_EQ(close[4], 0);
  EXPECT_EQ(c.Close(p.stm), -19039);
}

TEST_F(StatementRequestsTest, PrepareKind3CarriesOutTransactionEndsAndSettings) {
  Session& c = *client_;
  // SET SESSION ISOLATION LEVEL: both isolation words; not inside a
  // transaction.
  Session::Prepared set = c.Prepare("SET SESSION ISOLATION LEVEL READ UNCOMMITTED", 3);
  ASSERT_EQ(set.status, 0);
  EXPECT_EQ(Wd(base_, c.usr(), USR_SESSION_ISOLATION_LEVEL), 6);
  EXPECT_EQ(Wd(base_, c.usr(), USR_NEXT_ISOLATION_LEVEL), 6);
  std::vector<int32_t> begin = c.Block(39, 4);
  begin[3] = c.usr();
  c.Send(begin);
  ASSERT_EQ(begin[2], 0);
  EXPECT_EQ(c.Prepare("SET SESSION ISOLATION LEVEL SERIALIZABLE", 3).status, -14011);
  // Inside the transaction a row is inserted; ROLLBACK prepared with kind 3
  // takes it away, kind 2 only describes it.
  Session::Prepared ins = c.Prepare("INSERT INTO SYSADM.REQ_T (A, B, C) VALUES (?, ?, ?)");
  ASSERT_EQ(ins.status, 0);
  Session::Executed e = c.Execute(
      ins.stm, {{Integer(401, InputLength(ins.stm, 1)), Integer(1, InputLength(ins.stm, 2)),
                 Chars("rolled", InputLength(ins.stm, 3))}});
  ASSERT_EQ(e.status, 0);
  Session::Prepared described = c.Prepare("ROLLBACK", kQuery);
  EXPECT_EQ(described.status, 0);
  EXPECT_NE(DSGetTransState(base_, c.usr()), 0);
  Session::Prepared rollback = c.Prepare("ROLLBACK", 3);
  EXPECT_EQ(rollback.status, 0);
  EXPECT_EQ(DSGetTransState(base_, c.usr()), 0);
  Session::Prepared sel = c.Prepare("SELECT A FROM SYSADM.REQ_T WHERE A = 401");
  EXPECT_EQ(c.Fetch(sel.stm, 100).rows.size(), 0u);
  for (int32_t stm : {set.stm, ins.stm, described.stm, rollback.stm, sel.stm}) c.Close(stm);
}

TEST_F(StatementRequestsTest, HandOverFetchOfSeveralRowsBatchAndArrayExecute) {
  Session& c = *client_;
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared ins = c.Prepare("INSERT INTO SYSADM.REQ_T (A, B, C) VALUES (?, ?, ?)");
  ASSERT_EQ(ins.status, 0);
  const int32_t la = InputLength(ins.stm, 1), lb = InputLength(ins.stm, 2),
                lc = InputLength(ins.stm, 3);
  // 37: every set of the area runs, the last first.
  {
    std::vector<int32_t> batch = c.Block(37, 8 + 60);
    batch[3] = c.usr();
    batch[4] = ins.stm;
    int32_t used = 3;
    for (int32_t a : {501, 502, 503})
      used += c.PutSet(&batch[8], used, {Integer(a, la), Integer(a - 500, lb), Chars("b", lc)},
                       ins.stm);
    batch[8] = used, batch[9] = 3, batch[10] = 60;
    EXPECT_EQ(c.Send(batch), 32);
    EXPECT_EQ(batch[2], 0);
    EXPECT_EQ(batch[6], 3);
  }
  // 55 hands one set over to a query; the fetch then runs it.
  Session::Prepared sel = c.Prepare("SELECT A, B FROM SYSADM.REQ_T WHERE A >= ?");
  ASSERT_EQ(sel.status, 0);
  {
    std::vector<int32_t> hand = c.Block(55, 8 + 10);
    hand[3] = c.usr();
    hand[4] = sel.stm;
    hand[8] = 3 + c.PutSet(&hand[8], 3, {Integer(502, InputLength(sel.stm, 1))}, sel.stm);
    hand[9] = 3, hand[10] = 10;
    EXPECT_EQ(c.Send(hand), 20);
    EXPECT_EQ(hand[2], 0);
    EXPECT_EQ(Wd(base_, sel.stm, STM_STATUS), 2);
  }
  // 96: the rows of the set handed over.
  Session::Fetched f = c.Fetch(sel.stm, 100, 0, {}, 96);
  EXPECT_EQ(f.status, 100);
  EXPECT_EQ(Keys(f.rows), (std::vector<std::string>{"502|2|", "503|3|"}));
  // 96's own checks.
  for (const auto& [word, value, status] :
       {std::tuple{5, 29, -19020}, std::tuple{6, 1, -19093}, std::tuple{2, -1, -19020}}) {
    std::vector<int32_t> bad = c.Block(96, 8 + 20);
    bad[3] = c.usr();
    bad[4] = sel.stm;
    bad[5] = 32;
    bad[8] = 3, bad[9] = 3, bad[10] = 20;
    bad[word] = value;
    EXPECT_EQ(c.Send(bad), (8 + 3) * 4);
    EXPECT_EQ(bad[2], status);
  }
  // 93: one row a set, in the order of the sets.
  Session::Prepared one = c.Prepare("SELECT B, C FROM SYSADM.REQ_T WHERE A = ?");
  ASSERT_EQ(one.status, 0);
  const int32_t o = Wd(base_, Wd(base_, one.stm, STM_ACTIVE_COM), COM_OPARSZ_W);
  const int32_t i = Wd(base_, Wd(base_, one.stm, STM_ACTIVE_COM), COM_IPARSZ_W);
  const int32_t capacity = 3 + 3 * std::max(o, i) + 3 * o;
  std::vector<int32_t> array = c.Block(93, 8 + capacity);
  array[3] = c.usr();
  array[4] = one.stm;
  array[5] = 3;
  int32_t used = 3;
  for (int32_t a : {503, 501, 502})
    used += c.PutSet(&array[8], used, {Integer(a, InputLength(one.stm, 1))}, one.stm);
  array[8] = used, array[9] = 3, array[10] = capacity;
  const int32_t length = c.Send(array);
  EXPECT_EQ(array[2], 0);
  EXPECT_EQ(array[6], 3);
  EXPECT_EQ(array[8], 3 + 3 * o);
  f = c.ReadRows(one.stm, array, length);
  ASSERT_EQ(f.rows.size(), 3u);
  EXPECT_EQ(SqlRunNumber(f.rows[0][0]), "3");
  EXPECT_EQ(SqlRunNumber(f.rows[1][0]), "1");
  EXPECT_EQ(SqlRunNumber(f.rows[2][0]), "2");
  Session::Prepared del = c.Prepare("DELETE FROM SYSADM.REQ_T WHERE A > 500");
  EXPECT_EQ(c.Execute(del.stm, {}).pairs, (std::vector<int32_t>{0, 3}));
  for (int32_t stm : {ins.stm, sel.stm, one.stm, del.stm}) c.Close(stm);
}

TEST_F(StatementRequestsTest, PrepareKind7RunsTheChangeAtOnce) {
  Session& c = *client_;
  EXPECT_GT(c.TransactionStart(1), 0);
  std::vector<int32_t> block =
      c.PrepareBlock("INSERT INTO SYSADM.REQ_T (A, B, C) VALUES (601, 6, 'seven')", 7);
  block[2] = 1;  // one execution
  Session::Prepared p = Session::Read(block, c.Send(block));
  ASSERT_EQ(p.status, 0);
  // The execution block behind the description: status, 0, executions,
  // the pair; words 14 and 15 name it.
  const int32_t at = block[13], words = block[14];
  ASSERT_EQ(words, 5);
  EXPECT_EQ(std::vector<int32_t>(block.begin() + 6 + at, block.begin() + 6 + at + words),
            (std::vector<int32_t>{0, 0, 1, 0, 1}));
  Session::Prepared sel = c.Prepare("SELECT B FROM SYSADM.REQ_T WHERE A = 601");
  EXPECT_EQ(Keys(c.Fetch(sel.stm, 100).rows), (std::vector<std::string>{"6|"}));
  Session::Prepared del = c.Prepare("DELETE FROM SYSADM.REQ_T WHERE A = 601");
  EXPECT_EQ(c.Execute(del.stm, {}).pairs, (std::vector<int32_t>{0, 1}));
  for (int32_t stm : {p.stm, sel.stm, del.stm}) c.Close(stm);
}

TEST_F(StatementRequestsTest, MutatedStatementRequestsWriteNothingPastTheirBlock) {
  // Execute and fetch requests built for real statements, words mutated at
  // random; the block is exactly the bytes received (the sanitizers watch
  // the rest).
  Session& c = *client_;
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared sel = c.Prepare("SELECT A, B FROM SYSADM.REQ_T WHERE A >= ?");
  Session::Prepared upd = c.Prepare("UPDATE SYSADM.REQ_T SET B = B WHERE A = ?");
  ASSERT_EQ(sel.status, 0);
  ASSERT_EQ(upd.status, 0);
  std::mt19937 random(4747);
  const int32_t codes[] = {37, 38, 55, 72, 73, 93, 96, 85, 118};
  for (int n = 0; n < 600; ++n) {
    const int32_t code = codes[random() % std::size(codes)];
    const int32_t stm = random() % 2 ? sel.stm : upd.stm;
    const int32_t capacity = 3 + static_cast<int32_t>(random() % 20);
    std::vector<int32_t> block;
    if (code == 85 || code == 118) {
      // Texts of one statement, of two, under a prefix and by a stored
      // statement's name.
      static const char* const kTexts[] = {
          "SELECT A FROM SYSADM.REQ_T", "SELECT A FROM SYSADM.REQ_T ; SELECT B FROM SYSADM.REQ_T",
          "CREATE STATEMENT MUTATED_ONE SELECT A FROM SYSADM.REQ_T",
          "EXECUTE STATEMENT MUTATED_ONE", "EXECUTE STATEMENT \"MUTATED\"\"TWO\""};
      block = c.PrepareBlock(kTexts[random() % std::size(kTexts)], kQuery, capacity + 40);
      block[1] = code;
    } else if (code == 73) {
      block = c.ExecuteBlock(stm, {{Integer(1, InputLength(stm, 1))}}, capacity + 12);
    } else {
      block = c.Block(code, 8 + capacity);
      block[3] = c.usr();
      block[4] = stm;
      if (code == 96) block[5] = 32;
      if (code == 93) block[5] = 1;
      if (code == 72) block[5] = sel.stm, block[6] = 1;
      block[8] = 3, block[9] = 3, block[10] = capacity;
    }
    const int32_t words = static_cast<int32_t>(block.size());
    for (int m = static_cast<int>(random() % 3); m >= 0; --m) {
      const int32_t w = 2 + static_cast<int32_t>(random() % (words - 2));
      switch (random() % 3) {
        case 0:
          block[w] = static_cast<int32_t>(random());
          break;
        case 1:
          block[w] = static_cast<int32_t>(random() % 40) - 10;
          break;
        default:
          block[w] ^= 1 << (random() % 32);
      }
    }
    // Word 5 stays one of these statements (or none for a prepare): another
    // handle could be another session's, and a prepare closes the one named.
    if (code == 85 || code == 118) {
      block[4] = 0;
    } else if (block[4] != sel.stm && block[4] != upd.stm) {
      block[4] = stm;
    }
    SCOPED_TRACE(testing::Message() << "code " << code << " words " << words);
    const int32_t length = c.Send(block);
    if (length < 0) continue;
    EXPECT_GE(length, 12);
    EXPECT_LE(length, words * 4);
    EXPECT_EQ(Wd(base_, c.cha(), CHA_REQNO), 0);
    if (code == 85 || code == 118) {
      if (block[4] != 0) c.Close(block[4]);
    }
  }
  // The statements still answer.
  EXPECT_NE(c.Fetch(sel.stm, 100, 1, {Integer(0, InputLength(sel.stm, 1))}).status, -19039);
  c.Close(sel.stm);
  c.Close(upd.stm);
}

TEST_F(StatementRequestsTest, FlagBit7TranslatesTheEscapeClauses) {
  Session& c = *client_;
  const std::string plain = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = ABS(-11)";
  const std::string escaped = "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = {fn ABS(-11)}";
  Session::Prepared p = c.Prepare(plain);
  ASSERT_EQ(p.status, 0);
  Session::Prepared e = c.Prepare(escaped, kQuery | 0x80);
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(Keys(c.Fetch(e.stm, 100).rows), Keys(c.Fetch(p.stm, 100).rows));
  // Without the flag the braces are no SQL; a clause the translator does
  // not know is its error.
  EXPECT_LT(c.Prepare(escaped).status, 0);
  EXPECT_EQ(c.Prepare("SELECT {fn NO_SUCH_FUNCTION(1)} FROM SYSTEM.TABLES", kQuery | 0x80).status,
            -172);
  c.Close(p.stm);
  c.Close(e.stm);
}

// Each clause form prepared through the request with flag bit 7, its area
// leaving room for the translation, gives the rows of its plain form. A
// translation longer than the area's room fails with -168; a refused
// translation is the request's one condition, and no statement is made.
TEST_F(StatementRequestsTest, EscapedPreparesGiveTheRowsOfTheirPlainForms) {
  Session& c = *client_;
  struct Case {
    const char* escaped;
    const char* plain;
  } cases[] = {
      {"SELECT TABLE_ID, {fn LEFT(TABLE_TYPE, 3)}, {fn LOCATE('E', TABLE_TYPE, 2)} "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 20",
       "SELECT TABLE_ID, SUBSTRING(TABLE_TYPE FROM 1 FOR 3), "
       "COALESCE(NULLIF(POSITION('E' IN SUBSTRING(TABLE_TYPE FROM 2)),0)+(2)-1,0) "
       "FROM SYSTEM.TABLES WHERE TABLE_ID < 20"},
      {"SELECT {d '2001-02-03'}, {t '10:11:12'}, {ts '2001-02-03 10:11:12'} "
       "FROM SYSTEM.TABLES WHERE TABLE_ID = 16",
       "SELECT DATE '2001-02-03', TIME '10:11:12', TIMESTAMP '2001-02-03 10:11:12' "
       "FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
      {"SELECT T.TABLE_ID, C.COLUMN_NAME FROM {oj SYSTEM.TABLES T LEFT OUTER JOIN "
       "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID} WHERE T.TABLE_ID < 18",
       "SELECT T.TABLE_ID, C.COLUMN_NAME FROM SYSTEM.TABLES T LEFT OUTER JOIN "
       "SYSTEM.COLUMNS C ON T.TABLE_ID = C.TABLE_ID WHERE T.TABLE_ID < 18"},
      {"SELECT COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_NAME LIKE 'TABLE!_%' {escape '!'}",
       "SELECT COLUMN_NAME FROM SYSTEM.COLUMNS WHERE COLUMN_NAME LIKE 'TABLE!_%' ESCAPE '!'"},
      {"SELECT {d '2001-02-03'} + {interval '3' DAY} FROM SYSTEM.TABLES WHERE TABLE_ID = 16",
       "SELECT DATE '2001-02-03' + INTERVAL '3' DAY FROM SYSTEM.TABLES WHERE TABLE_ID = 16"},
  };
  for (const Case& k : cases) {
    // The same status (a type mapped for the client's version is a
    // warning) and the same description.
    Session::Prepared e = c.Prepare(k.escaped, kQuery | 0x80, 400, 0, 40);
    Session::Prepared p = c.Prepare(k.plain);
    ASSERT_NE(p.stm, 0) << k.plain;
    ASSERT_NE(e.stm, 0) << k.escaped;
    EXPECT_EQ(e.status, p.status) << k.escaped;
    EXPECT_EQ(e.items, p.items) << k.escaped;
    const std::vector<Row> plain = c.Fetch(p.stm, 600).rows;
    EXPECT_FALSE(plain.empty()) << k.plain;
    EXPECT_EQ(c.Fetch(e.stm, 600).rows, plain) << k.escaped;
    c.Close(e.stm);
    c.Close(p.stm);
  }
  struct Refused {
    const char* text;
    int32_t spare, status;
  } refused[] = {
      {"SELECT {fn LEFT(TABLE_TYPE, 3)}, {fn LEFT(TABLE_TYPE, 3)} FROM SYSTEM.TABLES", 0, -168},
      {"SELECT {fn NO_SUCH_FUNCTION(1)} FROM SYSTEM.TABLES", 40, -172},
  };
  for (const Refused& r : refused) {
    Session::Prepared e = c.Prepare(r.text, kQuery | 0x80, 400, 0, r.spare);
    EXPECT_EQ(e.status, r.status) << r.text;
    EXPECT_EQ(e.stm, 0) << r.text;
    EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_RCODE), r.status) << r.text;
    EXPECT_EQ(Wd(base_, c.usr(), USR_TOTAL_ERROR_COUNT), 1) << r.text;
    EXPECT_EQ(sqlpool_word(base_, c.usr() + USR_DIA_NEXT + DIAREC_NATIVE), r.status) << r.text;
  }
}

TEST_F(StatementRequestsTest, ArrayExecutePlacesEachRowClearOfTheSetsStillToRun) {
  // Rows shorter than, as long as and longer than a set; for each the least
  // capacity that holds the request gives the rows in the order of the
  // sets, and one word less is refused before anything is overwritten.
  Session& c = *client_;
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared ins = c.Prepare("INSERT INTO SYSADM.REQ_T (A, B, C) VALUES (?, ?, ?)");
  ASSERT_EQ(ins.status, 0);
  std::vector<Row> rows;
  for (int32_t a : {701, 702, 703})
    rows.push_back({Integer(a, InputLength(ins.stm, 1)), Integer(a - 700, InputLength(ins.stm, 2)),
                    Chars("c" + std::to_string(a), InputLength(ins.stm, 3))});
  ASSERT_EQ(c.Execute(ins.stm, rows).status, 0);
  struct Query {
    const char* sql;
    bool by_c;                       // the parameter is C, else A
    bool text_first;                 // the first column is C
    std::vector<std::string> first;  // the first column of the rows, in set order
  } queries[] = {
      {"SELECT B FROM SYSADM.REQ_T WHERE A = ?", false, false, {"3", "1", "2"}},          // shorter
      {"SELECT C FROM SYSADM.REQ_T WHERE C = ?", true, true, {"c703", "c701", "c702"}},   // as long
      {"SELECT A, B FROM SYSADM.REQ_T WHERE C = ?", true, false, {"703", "701", "702"}},  // longer
  };
  int shapes = 0;
  for (const Query& query : queries) {
    SCOPED_TRACE(query.sql);
    Session::Prepared q = c.Prepare(query.sql);
    ASSERT_EQ(q.status, 0);
    const int32_t com = Wd(base_, q.stm, STM_ACTIVE_COM);
    const int32_t o = Wd(base_, com, COM_OPARSZ_W), i = Wd(base_, com, COM_IPARSZ_W);
    shapes |= o < i ? 1 : o == i ? 2 : 4;
    auto request = [&](int32_t capacity) {
      std::vector<int32_t> block = c.Block(93, 8 + std::max(capacity, 3 + 3 * i));
      block[3] = c.usr();
      block[4] = q.stm;
      block[5] = 3;
      int32_t used = 3;
      for (int32_t a : {703, 701, 702}) {
        const int32_t length = InputLength(q.stm, 1);
        const Row set = {query.by_c ? Chars("c" + std::to_string(a), length) : Integer(a, length)};
        used += c.PutSet(&block[8], used, set, q.stm);
      }
      block[8] = used, block[9] = 3, block[10] = capacity;
      return block;
    };
    int32_t least = 0;
    for (int32_t capacity = 3 + 3 * i; capacity < 3 + 3 * (o + i) + 8 && least == 0; ++capacity) {
      std::vector<int32_t> block = request(capacity);
      const int32_t length = c.Send(block);
      if (block[2] == -19053) continue;
      ASSERT_EQ(block[2], 0) << capacity;
      least = capacity;
      EXPECT_EQ(block[6], 3);
      EXPECT_EQ(block[8], 3 + 3 * o);
      Session::Fetched f = c.ReadRows(q.stm, block, length);
      ASSERT_EQ(f.rows.size(), 3u);
      for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(query.text_first ? SqlRunText(f.rows[k][0]) : SqlRunNumber(f.rows[k][0]),
                  query.first[k]);
    }
    ASSERT_NE(least, 0);
    // A row no longer than a set needs no more room than the sets; a longer
    // one needs room for every row.
    EXPECT_EQ(least, o <= i ? 3 + 3 * i : 3 + 3 * o);
    c.Close(q.stm);
  }
  EXPECT_EQ(shapes, 7);
  Session::Prepared del = c.Prepare("DELETE FROM SYSADM.REQ_T WHERE A > 700");
  EXPECT_EQ(c.Execute(del.stm, {}).pairs, (std::vector<int32_t>{0, 3}));
  c.Close(ins.stm);
  c.Close(del.stm);
}

TEST_F(StatementRequestsTest, StartTransactionAndCommitPreparedWithKind3) {
  Session& c = *client_;
  ASSERT_EQ(DSGetTransState(base_, c.usr()), 0);
  Session::Prepared start = c.Prepare("START TRANSACTION", 3);
  ASSERT_EQ(start.status, 0);
  EXPECT_NE(DSGetTransState(base_, c.usr()), 0);
  Session::Prepared ins = c.Prepare("INSERT INTO SYSADM.REQ_T (A, B, C) VALUES (801, 8, 'kept')");
  ASSERT_EQ(ins.status, 0);
  EXPECT_EQ(c.Execute(ins.stm, {}).pairs, (std::vector<int32_t>{0, 1}));
  // Kind 2 describes COMMIT only; kind 3 commits.
  Session::Prepared described = c.Prepare("COMMIT");
  EXPECT_EQ(described.status, 0);
  EXPECT_NE(DSGetTransState(base_, c.usr()), 0);
  Session::Prepared commit = c.Prepare("COMMIT", 3);
  EXPECT_EQ(commit.status, 0);
  EXPECT_EQ(DSGetTransState(base_, c.usr()), 0);
  Session other(base_, ++channel_number_);
  Session::Prepared sel = other.Prepare("SELECT B FROM SYSADM.REQ_T WHERE A = 801");
  EXPECT_EQ(Keys(other.Fetch(sel.stm, 100).rows), (std::vector<std::string>{"8|"}));
  other.Close(sel.stm);
  EXPECT_GT(c.TransactionStart(1), 0);
  Session::Prepared del = c.Prepare("DELETE FROM SYSADM.REQ_T WHERE A = 801");
  EXPECT_EQ(c.Execute(del.stm, {}).pairs, (std::vector<int32_t>{0, 1}));
  for (int32_t stm : {start.stm, ins.stm, described.stm, commit.stm, del.stm}) c.Close(stm);
}

TEST_F(StatementRequestsTest, UnderStatementScopeThePrepareCommitsItsCompilation) {
  Session& c = *client_;
  std::vector<int32_t> begin = c.Block(39, 4);
  begin[3] = c.usr();
  c.Send(begin);
  ASSERT_EQ(begin[2], 0);
  int32_t status = 0;
  DSSetTransScope(base_, &status, c.usr(), 2);
  ASSERT_EQ(DSGetTransScope(base_, c.usr()), 2);
  Session::Prepared p = c.Prepare("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 20");
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(DSGetTransState(base_, c.usr()), 0);
  EXPECT_EQ(Wd(base_, c.usr(), USR_DIA_ADDED_FLAG), 1);
  EXPECT_EQ(Keys(c.Fetch(p.stm, 200).rows),
            Keys(Model("SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < 20")));
  c.Close(p.stm);
}

}  // namespace

// A query over a view whose compiled tree is gone, prepared through code
// 85: the view is compiled again first and the statement is described as
// before; a description that does not fit is still -19053 with no
// statement (the tree stays stored, its work committed on its own).
TEST_F(StatementRequestsTest, AViewWhoseTreeIsGoneIsPreparedAsBefore) {
  auto run = [&](const std::string& sql) {
    int32_t begin[2] = {0, admin_};
    DDBegWork(base_, begin);
    ASSERT_EQ(begin[0], 0) << sql;
    // A definition commits its own work and leaves no program.
    const SqlRunResult r = SqlRun(base_, admin_, sql);
    EXPECT_EQ(r.status, ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE) << sql;
    if (Wd(base_, admin_, USR_DDUCOM) != 0) {
      int32_t end[2] = {1, admin_};
      DDEndWork(base_, end);
    }
  };
  run("CREATE VIEW SYSADM.REQ_VT AS SELECT A, B FROM SYSADM.REQ_T WHERE A > 2");
  auto table_id = [&](const char* name) {
    const std::vector<Row> rows =
        Model(std::string("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' AND "
                          "OBJECT_NAME = '") +
              name + "'");
    return rows.size() == 1 ? std::stoi(SqlRunNumber(rows[0][0])) : 0;
  };
  const int32_t table = table_id("REQ_T"), view = table_id("REQ_VT");
  ASSERT_GT(table, 0);
  ASSERT_GT(view, 0);
  auto tree = [&] {
    int32_t pb[2] = {0, admin_}, total = 0;
    DDCmpDefinitionInfo(base_, pb, view, DD_DEFINITION_TREE, &total);
    return pb[0] == 0 ? total : -1;
  };
  auto drop_tree = [&] {
    int32_t pb[2] = {0, admin_};
    DDBegWork(base_, pb);
    ASSERT_EQ(pb[0], 0);
    DDListDeps(base_, pb, table);
    ASSERT_EQ(pb[0], 0);
    int32_t end[2] = {0, admin_};
    DDEndWork(base_, end);
    ASSERT_EQ(end[0], 0);
    ASSERT_EQ(tree(), -1);
  };
  const int32_t stored = tree();
  ASSERT_GT(stored, 0);
  Session& c = *client_;
  const std::string sql = "SELECT B, A FROM SYSADM.REQ_VT WHERE A < 50";
  Session::Prepared before = c.Prepare(sql);
  ASSERT_EQ(before.status, 0);
  EXPECT_EQ(c.Close(before.stm), 0);
  const int32_t statements = Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS);
  drop_tree();
  const int32_t need = static_cast<int32_t>(before.reply.size()) + 3;
  Session::Prepared small = c.Prepare(sql, kQuery, need - 1);
  EXPECT_EQ(small.status, -19053);
  EXPECT_EQ(small.stm, 0);
  EXPECT_EQ(Wd(base_, c.usr(), USR_RVEC_PC), need);
  EXPECT_EQ(tree(), stored);
  drop_tree();
  Session::Prepared again = c.Prepare(sql, kQuery, need);
  ASSERT_EQ(again.status, 0);
  // Words 7 and 8 on: word 9 is the capacity sent.
  EXPECT_EQ(std::vector<int32_t>(again.reply.begin() + 3, again.reply.end()),
            std::vector<int32_t>(before.reply.begin() + 3, before.reply.end()));
  EXPECT_EQ(tree(), stored);
  EXPECT_EQ(c.Close(again.stm), 0);
  EXPECT_EQ(Wd(base_, KernelSys(base_), SYS_ST_STATEMENTS), statements);
  run("DROP VIEW SYSADM.REQ_VT");
}
