// Record access over the databank kernel itself rather than its model, in
// view 2 and view 3: transactions of one user change a table through the
// write set, commit through DKETR1, the background threads apply the
// records, and the rows are read back; a rollback leaves nothing; the later
// of two transactions that read and change one row loses at its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dk/control_area.h"
#include "dk/request.h"
#include "du/tests/descriptions.h"
#include "du/tests/kernel_fixture.h"
#include "du/transactions.h"
#include "platform/enqdeq.h"

namespace {

constexpr int32_t kTname = 40, kKeyLen = 8, kRecLen = 40;

class KernelTransactionsFixture : public KernelRecordAccessTest {
 protected:
  void SetUp() override {
    KernelRecordAccessTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDescribedTable(kTname, Description(kLid, kKeyLen, kRecLen, 0, {}, {}));
    DSGetMem(base_, &work_, WRK_BYTES + 32768);
  }

  // The user's record block of the table, opened on first use. Each use is
  // a statement of its own: it gets the next cursor order number, under
  // which the kernel keeps its changes, and sees those of the ones before.
  std::vector<int32_t>& Rec(int32_t usr) {
    NextCursorOrder(usr);
    auto [it, made] = records_.try_emplace(usr);
    std::vector<int32_t>& r = it->second;
    if (made) {
      r = Record(kTname, 3, kKeyLen, kRecLen);
      EXPECT_EQ(Open(r, usr), 0);
      EXPECT_GT(r[DUREC_MERGE], 0);
    }
    return r;
  }

  int32_t BeginFor(int32_t usr) { return Begin(1, usr); }
  int32_t EndFor(int32_t usr, int32_t code) { return End(code, usr); }

  static std::string Key(int n) {
    char k[16];
    std::snprintf(k, sizeof k, "k%07d", n);
    return std::string(k, kKeyLen);
  }
  void Put(std::vector<int32_t>& r, int n, const std::string& value) {
    std::string row = Key(n) + value;
    row.resize(kRecLen, '.');
    std::memcpy(r.data() + DUREC_RECORD, row.data(), kRecLen);
  }
  static std::string Row(const std::vector<int32_t>& r) {
    return std::string(reinterpret_cast<const char*>(r.data() + DUREC_RECORD), kRecLen);
  }

  int32_t Insert(int32_t usr, int n, const std::string& value) {
    std::vector<int32_t>& r = Rec(usr);
    Put(r, n, value);
    DUInsertRow(base_, r.data(), usr);
    return r[DUREC_STATUS];
  }
  // Reads the row of key n (as the user's transaction sees it), locks it in
  // the read set when asked; 0 or 100.
  int32_t Read(int32_t usr, int n, bool lock = false) {
    std::vector<int32_t>& r = Rec(usr);
    Put(r, n, "");
    DUReadRowByKey(base_, r.data(), usr);
    if (r[DUREC_STATUS] == 0 && lock) {
      DULockRow(base_, r.data(), usr, work_);
      EXPECT_EQ(r[DUREC_STATUS], 0);
    }
    return r[DUREC_STATUS];
  }
  int32_t Update(int32_t usr, int n, const std::string& value, bool lock = false) {
    if (int32_t rc = Read(usr, n, lock)) return rc;
    std::vector<int32_t>& r = Rec(usr);
    DUPrepareForUpdate(base_, r.data(), usr);
    if (r[DUREC_STATUS] != 0) return r[DUREC_STATUS];
    Put(r, n, value);
    DURowOp1(base_, r.data(), usr);
    return r[DUREC_STATUS];
  }
  int32_t Delete(int32_t usr, int n) {
    if (int32_t rc = Read(usr, n)) return rc;
    std::vector<int32_t>& r = Rec(usr);
    DUDEL1(base_, r.data(), usr);
    return r[DUREC_STATUS];
  }
  // Every row the user sees, in key order.
  std::vector<std::string> Scan(int32_t usr) {
    std::vector<int32_t> s = Rec(usr);
    std::memset(s.data() + DUREC_RECORD, 0, kKeyLen);
    s[DUREC_FETCH_CODE] = 1;
    s[DUREC_STATUS] = 0;
    std::vector<std::string> rows;
    for (int n = 0; n < 10000; ++n) {
      DUFetchRow(base_, s.data(), usr, work_);
      if (s[DUREC_STATUS] != 0) {
        EXPECT_EQ(s[DUREC_STATUS], ERR_NO_DATA);
        break;
      }
      rows.push_back(Row(s));
      s[DUREC_STATUS] = 0;
    }
    return rows;
  }
  std::vector<std::string> Rows(const std::map<int, std::string>& model) {
    std::vector<std::string> rows;
    for (const auto& [n, value] : model) {
      std::string row = Key(n) + value;
      row.resize(kRecLen, '.');
      rows.push_back(row);
    }
    return rows;
  }

  // Commits rows of keys `from`, `from` + `step` .. `to` in one
  // transaction of `usr`, then three more of one row each (keys 3000000
  // on, "later"), each secured: the later commits let the cache drop the
  // records of the first one. `rows` gets every row committed.
  void CommitRows(int32_t usr, int from, int to, int step, std::map<int, std::string>* rows) {
    ASSERT_EQ(BeginFor(usr), 0);
    for (int n = from; n <= to; n += step) {
      ASSERT_EQ(Insert(usr, n, "first"), 0);
      (*rows)[n] = "first";
    }
    ASSERT_EQ(EndFor(usr, END_CLIENT_COMMIT), 0);
    for (int n = 3000000; n < 3000003; ++n) {
      ASSERT_EQ(BeginFor(usr), 0);
      ASSERT_EQ(Insert(usr, n, "later"), 0);
      ASSERT_EQ(EndFor(usr, END_CLIENT_COMMIT), 0);
      WaitSecured();
      (*rows)[n] = "later";
    }
  }

  int32_t work_ = 0;
  std::map<int32_t, std::vector<int32_t>> records_;
};

class KernelTransactionsTest : public InBothViews<KernelTransactionsFixture> {};

// Inserts, updates and deletes merged with the table's rows inside the
// transaction, committed, applied by the background threads and seen by a
// later transaction; a rollback leaves nothing behind.
TEST_P(KernelTransactionsTest, CommittedChangesReachTheTable) {
  const int32_t usr = users_[0];
  std::map<int, std::string> model;
  ASSERT_EQ(BeginFor(usr), 0);
  for (int n = 0; n < 40; n += 2) {
    ASSERT_EQ(Insert(usr, n, "first"), 0);
    model[n] = "first";
  }
  ASSERT_EQ(EndFor(usr, END_CLIENT_COMMIT), 0);
  WaitSecured();

  ASSERT_EQ(BeginFor(usr), 0);
  EXPECT_EQ(Scan(usr), Rows(model));
  for (int n = 1; n < 40; n += 4) {
    ASSERT_EQ(Insert(usr, n, "odd"), 0);
    model[n] = "odd";
  }
  for (int n = 0; n < 40; n += 6) {
    ASSERT_EQ(Update(usr, n, "changed"), 0);
    model[n] = "changed";
  }
  ASSERT_EQ(Update(usr, 1, "changed twice"), 0);  // a row of this transaction
  model[1] = "changed twice";
  for (int n = 4; n < 40; n += 10) {
    ASSERT_EQ(Delete(usr, n), 0);
    model.erase(n);
  }
  ASSERT_EQ(Delete(usr, 5), 0);
  model.erase(5);
  EXPECT_EQ(Read(usr, 4), ERR_NO_DATA);
  EXPECT_EQ(Scan(usr), Rows(model));  // merged before the commit
  ASSERT_EQ(EndFor(usr, END_CLIENT_COMMIT), 0);
  WaitSecured();

  ASSERT_EQ(BeginFor(usr), 0);
  EXPECT_EQ(Scan(usr), Rows(model));
  ASSERT_EQ(Insert(usr, 100, "rolled back"), 0);
  ASSERT_EQ(Update(usr, 2, "rolled back"), 0);
  ASSERT_EQ(Delete(usr, 6), 0);
  ASSERT_EQ(EndFor(usr, END_ROLLBACK), 0);
  WaitSecured();
  ASSERT_EQ(BeginFor(usr), 0);
  EXPECT_EQ(Scan(usr), Rows(model));
  EXPECT_EQ(EndFor(usr, END_CLIENT_COMMIT), 0);  // nothing written: a read commit
}

// Two users read and change one row; the second to commit loses.
TEST_P(KernelTransactionsTest, SecondWriterOfARowLosesAtCommit) {
  const int32_t a = users_[0], b = users_[1];
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 7, "base"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  WaitSecured();

  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(BeginFor(b), 0);
  ASSERT_EQ(Update(a, 7, "by a", true), 0);
  ASSERT_EQ(Update(b, 7, "by b", true), 0);
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  EXPECT_EQ(EndFor(b, END_CLIENT_COMMIT), ERR_TRANSACTION_CONFLICT);
  WaitSecured();
  ASSERT_EQ(BeginFor(b), 0);
  EXPECT_EQ(Scan(b), Rows({{7, "by a"}}));
  EXPECT_EQ(EndFor(b, END_CLIENT_COMMIT), 0);
}

}  // namespace

namespace {

// A row the transaction changed itself, read back from its write set and
// locked, is validated by its key like a stored row: the commit goes
// through when another transaction committed in between, and loses when
// that one changed the row first.
TEST_P(KernelTransactionsTest, LockedRowOfTheOwnWriteSetIsValidated) {
  const int32_t a = users_[0], b = users_[1];
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 3, "base"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(BeginFor(b), 0);
  ASSERT_EQ(Insert(a, 8, "own"), 0);
  ASSERT_EQ(Read(a, 8, true), 0);
  EXPECT_EQ(Rec(a)[DUREC_FETCH_CODE], -3);  // an entry of the write set
  ASSERT_EQ(Insert(b, 9, "other"), 0);
  ASSERT_EQ(EndFor(b, END_CLIENT_COMMIT), 0);
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(BeginFor(b), 0);
  ASSERT_EQ(Update(a, 3, "by a"), 0);
  ASSERT_EQ(Update(b, 3, "by b"), 0);
  ASSERT_EQ(Read(a, 3, true), 0);
  EXPECT_EQ(Rec(a)[DUREC_FETCH_CODE], -3);
  ASSERT_EQ(EndFor(b, END_CLIENT_COMMIT), 0);
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), ERR_TRANSACTION_CONFLICT);
  ASSERT_EQ(BeginFor(a), 0);
  EXPECT_EQ(Scan(a), Rows({{3, "by b"}, {8, "own"}, {9, "other"}}));
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
}

}  // namespace

namespace {

// A rollback to a mark takes back the changes after it, in the write set
// and in the kernel's view of the transaction's rows; the changes before it
// and after the rollback are committed.
TEST_P(KernelTransactionsTest, RollbackToAMarkKeepsTheChangesBeforeIt) {
  const int32_t a = users_[0];

  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 1, "kept"), 0);
  DUWriteMark(base_, a, 1001);
  ASSERT_EQ(W(a + USR_TRV_COND), 0);
  ASSERT_EQ(Insert(a, 2, "taken back"), 0);
  ASSERT_EQ(Update(a, 1, "changed"), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "changed"}, {2, "taken back"}}));
  DSTransRollbackDk(base_, a, 1001);
  ASSERT_EQ(W(a + USR_TRV_COND), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "kept"}}));
  ASSERT_EQ(Insert(a, 3, "after"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  ASSERT_EQ(BeginFor(a), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "kept"}, {3, "after"}}));
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
}

}  // namespace

namespace {

// A read-set entry read back by the place its append left: the row again,
// stored, then as the transaction changed it, then gone.
TEST_P(KernelTransactionsTest, ReadSetEntryReadsTheRowAgain) {
  const int32_t a = users_[0];
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 4, "stored"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Read(a, 4, true), 0);
  const int32_t tp = W(a + USR_TP);
  const int32_t position[2] = {W(tp + TP_RS_QPAGE), W(tp + TP_RS_QPOS)};
  std::vector<int32_t> again = Rec(a);
  std::memset(again.data() + DUREC_RECORD, 0, kRecLen);
  DSReadSetCheck(base_, again.data(), a, position);
  ASSERT_EQ(again[DUREC_STATUS], 0);
  EXPECT_EQ(Row(again).substr(0, 14), Key(4) + "stored");
  // Not a change of this transaction: the stored row, or the committed
  // change the kernel still holds for it.
  EXPECT_TRUE(again[DUREC_FETCH_CODE] == -11 || again[DUREC_FETCH_CODE] == -7);
  ASSERT_EQ(Update(a, 4, "changed"), 0);
  DSReadSetCheck(base_, again.data(), a, position);
  ASSERT_EQ(again[DUREC_STATUS], 0);
  EXPECT_EQ(Row(again).substr(0, 15), Key(4) + "changed");
  EXPECT_EQ(again[DUREC_FETCH_CODE], -3);  // the transaction's own version
  ASSERT_EQ(Delete(a, 4), 0);
  DSReadSetCheck(base_, again.data(), a, position);
  EXPECT_EQ(again[DUREC_STATUS], ERR_ROW_ID_PAIR_UNSET);
  EXPECT_EQ(EndFor(a, END_ROLLBACK), 0);
}

}  // namespace

namespace {

// A table of generated keys (catalog kind 2): the kernel's generator gives
// each insert a new 20-digit key, ascending, also across commits.
TEST_P(KernelTransactionsTest, GeneratedKeysAscendAcrossCommits) {
  constexpr int32_t kGenerated = 41;
  std::vector<int32_t> d = Description(kLid, 12, kRecLen, 0, {}, {});
  d[DESC_KIND] = 2;
  CreateDescribedTable(kGenerated, d);
  const int32_t a = users_[0];
  std::vector<int32_t> r = Record(kGenerated, 3, 12, kRecLen);
  ASSERT_EQ(Open(r, a), 0);
  std::vector<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(BeginFor(a), 0);
    for (int n = 0; n < 3; ++n) {
      NextCursorOrder(a);
      std::memset(r.data() + DUREC_RECORD, 0, kRecLen);
      DUInsertRow(base_, r.data(), a);
      ASSERT_EQ(r[DUREC_STATUS], 0);
      keys.emplace_back(reinterpret_cast<const char*>(r.data() + DUREC_RECORD), 12);
    }
    ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  }
  for (size_t k = 1; k < keys.size(); ++k) EXPECT_LT(keys[k - 1], keys[k]) << k;
  // Every row is there under its key.
  ASSERT_EQ(BeginFor(a), 0);
  for (const std::string& key : keys) {
    NextCursorOrder(a);
    std::memset(r.data() + DUREC_RECORD, 0, kRecLen);
    std::memcpy(r.data() + DUREC_RECORD, key.data(), 12);
    DUReadRowByKey(base_, r.data(), a);
    EXPECT_EQ(r[DUREC_STATUS], 0);
  }
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  EXPECT_EQ(Close(r, a), 0);
}

}  // namespace

namespace {

// A transaction begun without any statement marking its databank: the
// entries that statements marked were set aside by a saving begin, or
// cleared by the end of an earlier transaction, or the session holds no
// entry for the databank at all. The row change marks the databank it
// writes itself; before, the commit record listed no written databank, the
// kernel took the commit for a reader's and the change was dropped while the
// update and the commit both answered 0.
class UnmarkedTransactionTest : public KernelTransactionsTest {
 protected:
  // DSBTR3 alone: no statement marks the user's entries.
  int32_t BeginUnmarked(int32_t mode, int32_t usr) {
    int32_t pb[2] = {mode, usr};
    DSBTR3(base_, pb);
    return pb[0];
  }
  int32_t Status(int32_t usr) { return W(W(usr + USR_TRS) + TRS_STATUS); }
};

TEST_P(UnmarkedTransactionTest, SavingBeginInsideAnOpenTransactionKeepsItsChanges) {
  const int32_t a = users_[0];
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 1, "base"), 0);
  ASSERT_EQ(Insert(a, 2, "base"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  ASSERT_EQ(BeginFor(a), 0);  // the session's own transaction, its entry marked
  ASSERT_EQ(BeginUnmarked(BEGIN_MODE_SAVING, a), 0);
  ASSERT_EQ(Status(a), 0);  // set aside in the outer transaction
  ASSERT_EQ(Update(a, 1, "rolled back"), 0);
  EXPECT_EQ(Status(a), 3);
  ASSERT_EQ(EndFor(a, END_ROLLBACK), 0);
  EXPECT_EQ(Status(a), 3);  // the outer transaction's entry again
  // A later saving transaction, after the rolled-back one, is kept.
  ASSERT_EQ(BeginUnmarked(BEGIN_MODE_SAVING, a), 0);
  ASSERT_EQ(Update(a, 1, "inner"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  ASSERT_EQ(Update(a, 2, "outer"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  ASSERT_EQ(BeginFor(a), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "inner"}, {2, "outer"}}));
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
}

// The session's transaction block set aside, or its entries gone: each
// transaction begun then is committed with its change, also after a
// rolled-back one.
TEST_P(UnmarkedTransactionTest, TransactionsWithoutMarkedEntriesKeepTheirChanges) {
  const int32_t a = users_[0];
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 1, "base"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  // Set aside: a transaction block of its own, released after its end.
  ASSERT_EQ(BeginFor(a), 0);
  const int32_t outer = W(a + USR_TP);
  W(a + USR_TP) = 0;
  std::map<int, std::string> model{{1, "base"}};
  for (const auto& [value, code] :
       std::vector<std::pair<std::string, int32_t>>{{"first", END_CLIENT_COMMIT},
                                                    {"taken back", END_ROLLBACK},
                                                    {"third", END_CLIENT_COMMIT}}) {
    ASSERT_EQ(BeginUnmarked(1, a), 0);
    ASSERT_EQ(Update(a, 1, value), 0) << value;
    ASSERT_EQ(EndFor(a, code), 0) << value;
    if (code == END_CLIENT_COMMIT) model[1] = value;
    ASSERT_EQ(BeginUnmarked(1, a), 0);
    EXPECT_EQ(Scan(a), Rows(model)) << value;
    ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  }
  W(a + USR_TRV_COND) = 3;
  DSFreeTP(base_, a);
  ASSERT_EQ(W(a + USR_TP), 0);
  W(a + USR_TP) = outer;
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  // No entry for the databank at all: the change makes one.
  W(a + USR_TRS) = 0;
  ASSERT_EQ(BeginUnmarked(1, a), 0);
  ASSERT_EQ(Update(a, 1, "no entry"), 0);
  ASSERT_NE(W(a + USR_TRS), 0);
  EXPECT_EQ(W(W(a + USR_TRS) + TRS_DCB), dcb_);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  ASSERT_EQ(BeginUnmarked(1, a), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "no entry"}}));
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
}

}  // namespace

namespace {

// A read-only transaction (READ_WRITE_MODE 31) lets a call statement start
// with write access, raising its databank entry to read only. A change it
// then makes is refused with -14014: before, the change went into the write
// set, the commit listed no written databank and dropped it, and both the
// change and the commit answered 0.
TEST_P(KernelTransactionsTest, ChangeInAReadOnlyTransactionIsRefused) {
  const int32_t a = users_[0];
  ASSERT_EQ(BeginFor(a), 0);
  ASSERT_EQ(Insert(a, 1, "base"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  W(a + USR_NEXT_READ_WRITE_MODE) = READ_ONLY_MODE;
  const int32_t trs = W(a + USR_TRS);
  W(trs + TRS_STATUS) = 0;
  const int32_t call = NewStatementBlock(base_, a, 84);
  SetStatementAccess(base_, call, {{trs, 3}});
  int32_t status = 99;
  DSStmStartTrans(base_, &status, call, a);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(W(W(a + USR_TP) + TP_READ_WRITE_MODE), READ_ONLY_MODE);
  EXPECT_EQ(W(trs + TRS_STATUS), 1);

  for (const auto& [what, change] : std::vector<std::pair<std::string, std::function<int32_t()>>>{
           {"insert", [&] { return Insert(a, 2, "read only"); }},
           {"update", [&] { return Update(a, 1, "read only"); }},
           {"delete", [&] { return Delete(a, 1); }}}) {
    W(a + USR_RVEC_RCODE) = 0;
    EXPECT_EQ(change(), ERR_ROWCHK_READ_ONLY) << what;
    EXPECT_EQ(W(a + USR_RVEC_RCODE), ERR_ROWCHK_READ_ONLY) << what;
    EXPECT_EQ(W(trs + TRS_STATUS), 1) << what;
  }
  EXPECT_EQ(Scan(a), Rows({{1, "base"}}));  // nothing in the write set
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);

  W(a + USR_NEXT_READ_WRITE_MODE) = 0;
  ASSERT_EQ(BeginFor(a), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "base"}}));
  ASSERT_EQ(Insert(a, 2, "read write"), 0);
  ASSERT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
  ASSERT_EQ(BeginFor(a), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "base"}, {2, "read write"}}));
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
}

}  // namespace

namespace {

// The type of a transaction reaches the kernel as its commit kind: a commit
// of type 128 returns once its records are applied to the table, one of 129
// once they are secured, one of type 0 at once; a typed transaction that
// wrote nothing still commits (the kernel refuses a kind without a written
// databank). The background's units are held back (lock 248, which every
// unit takes first) until the commit has either returned or waits for them;
// before, every commit of record access went to the kernel as kind 0 and
// returned before its records were applied.
TEST_P(KernelTransactionsTest, TypedCommitWaitsForItsRecords) {
  const struct {
    const char* what;
    int32_t type;
    bool writes, waits;
  } cases[] = {
      {"untyped", 0, true, false},
      {"applied", 128, true, true},
      {"secured", 129, true, true},
      {"applied, nothing written", 128, false, false},
      {"secured, nothing written", 129, false, false},
  };
  const int32_t a = users_[0];
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    ASSERT_EQ(BeginFor(a), 0);
    if (c.writes) {
      ASSERT_EQ(Insert(a, n, c.what), 0);
    } else {
      W(W(a + USR_TRS) + TRS_STATUS) = 1;  // read there
      EXPECT_EQ(Read(a, 1), 0);
    }
    DSSetTransType(base_, a, c.type);
    const int32_t commits = PoolWord(BP_COMMITS).load();
    DKLock(BP_LOCK_BACKGROUND_SYNCH);
    std::atomic<bool> returned{false};
    int32_t rc = 1;
    std::thread committer([&] {
      if (enqdeq_attach(enq_, 1 + n) != 0) {  // an index no live thread holds
        ADD_FAILURE() << "no thread index";
        returned = true;
        return;
      }
      int32_t pb[3] = {END_CLIENT_COMMIT, a, 0};
      DSEndTrans(base_, pb);
      rc = pb[0];
      returned = true;
    });
    while (!returned.load() && PoolWord(BP_LOCK_KERNEL_WAIT_SYNCH + ENQDEQ_HEAD).load() == 0)
      std::this_thread::yield();
    EXPECT_EQ(returned.load(), !c.waits);
    DKUnlock(BP_LOCK_BACKGROUND_SYNCH);
    committer.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(PoolWord(BP_COMMITS).load(), commits + (c.writes ? 1 : 0));
    const std::vector<int32_t>& r = Rec(a);
    const std::vector<std::string> stored =
        TransactionTest::Rows(Table{r[DUREC_TBL], r[DUREC_TNAME], kKeyLen, kRecLen});
    if (c.type == 128 || c.type == 129) {
      EXPECT_EQ(std::count(stored.begin(), stored.end(), Rows({{n, c.what}})[0]), c.writes ? 1 : 0);
    }
    if (c.type == 129 && c.writes) {
      EXPECT_GE(PoolWord(BP_SECURED_TRANS_NUMBER).load(), commits + 1);
    }
    WaitSecured();
  }
  ASSERT_EQ(BeginFor(a), 0);
  EXPECT_EQ(Scan(a), Rows({{1, "untyped"}, {2, "applied"}, {3, "secured"}}));
  EXPECT_EQ(EndFor(a, END_CLIENT_COMMIT), 0);
}

// A scan stepped row by row while the table changes between its fetches:
// another session commits inserts right after the row the scan stands on,
// deletes that row or the next one, updates the next one, fills the leaf
// until it splits; the scanning transaction changes rows ahead of itself;
// a read by key on the scan's own block overwrites its cursor words; the
// program puts another key into the block. Each fetch must deliver the
// first row after the key in the block as the scanning transaction sees
// the table at that moment, compared with a model, with the write set
// merged and (before any change of its own) with the table stream alone.
TEST_P(KernelTransactionsTest, ContinuedScanFollowsChangesUnderIt) {
  const int32_t scanner = users_[0], other = users_[1];
  std::map<int, std::string> committed;
  ASSERT_EQ(BeginFor(other), 0);
  for (int n = 1000; n <= 400000; n += 1000) {
    ASSERT_EQ(Insert(other, n, "first"), 0);
    committed[n] = "first";
  }
  ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
  // The scanning transaction's own changes over the committed rows: a
  // value, or nothing for a row it deleted.
  std::map<int, std::optional<std::string>> own;
  std::map<int, std::string> snapshot;
  std::set<int> touched_by_own;
  auto seen = [&](bool own_phase) {
    std::map<int, std::string> rows = own_phase ? snapshot : committed;
    for (const auto& [n, v] : own) {
      if (v)
        rows[n] = *v;
      else
        rows.erase(n);
    }
    return rows;
  };
  std::mt19937 rng(53);
  std::vector<int32_t> s = Rec(scanner);
  const bool merged = s[DUREC_MERGE] > 0;
  EXPECT_TRUE(merged);
  std::memset(s.data() + DUREC_RECORD, 0, kKeyLen);
  s[DUREC_FETCH_CODE] = 1;
  int last = 0, delivered = 0;
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " after key " + std::to_string(last));
    // The first 120 fetches read the table stream alone (nothing of the
    // scanner's own yet), the rest merge the write set.
    const bool own_phase = step >= 120;
    if (step == 120) {
      ASSERT_EQ(BeginFor(scanner), 0);
      const std::vector<int32_t>& fresh = Rec(scanner);
      std::copy(fresh.begin() + DUREC_TRANSACTION_NUMBER, fresh.begin() + DUREC_CURSOR_ORDER + 1,
                s.begin() + DUREC_TRANSACTION_NUMBER);
      snapshot = committed;
    }
    s[DUREC_MERGE] = own_phase ? 1 : 0;
    NextCursorOrder(scanner);
    s[DUREC_STATUS] = 0;
    DUFetchRow(base_, s.data(), scanner, work_);
    const std::map<int, std::string> rows = seen(own_phase);
    const auto next = rows.upper_bound(last);
    if (next == rows.end()) {
      ASSERT_EQ(s[DUREC_STATUS], ERR_NO_DATA);
      break;
    }
    ASSERT_EQ(s[DUREC_STATUS], 0);
    ASSERT_EQ(Row(s), Rows({*next})[0]);
    last = next->first;
    ++delivered;
    const auto after = rows.upper_bound(last);
    const int ahead = after == rows.end() ? 0 : after->first;
    // Keys last+1..last+499 are the other session's to insert, +500..+999
    // the scanner's; committed rows the scanner changed stay its own.
    auto others = [&](int n) { return touched_by_own.count(n) == 0 && committed.count(n) > 0; };
    auto free_key = [&](int n) {
      return committed.count(n) == 0 && own.count(n) == 0 && snapshot.count(n) == 0;
    };
    const unsigned op = rng() % 10;
    switch (op) {
      case 0:  // another session's row right after the current one
        if (!free_key(last + 1)) break;
        ASSERT_EQ(BeginFor(other), 0);
        ASSERT_EQ(Insert(other, last + 1, "theirs"), 0);
        ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
        committed[last + 1] = "theirs";
        break;
      case 1:  // the current row deleted by another session
        if (!others(last)) break;
        ASSERT_EQ(BeginFor(other), 0);
        ASSERT_EQ(Delete(other, last), 0);
        ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
        committed.erase(last);
        break;
      case 2:  // the next row deleted or changed by another session
        if (ahead == 0 || !others(ahead)) break;
        ASSERT_EQ(BeginFor(other), 0);
        if (rng() % 2 == 0) {
          ASSERT_EQ(Delete(other, ahead), 0);
          committed.erase(ahead);
        } else {
          ASSERT_EQ(Update(other, ahead, "changed"), 0);
          committed[ahead] = "changed";
        }
        ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
        break;
      case 3:  // the leaf filled after the current row until it splits
        if (ahead != 0 && ahead < last + 200) break;
        ASSERT_EQ(BeginFor(other), 0);
        for (int n = last + 2; n < last + 200; n += 2) {
          if (!free_key(n)) continue;
          ASSERT_EQ(Insert(other, n, "split"), 0);
          committed[n] = "split";
        }
        ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
        break;
      case 4:  // a read by key on the scan's own block
        s[DUREC_STATUS] = 0;
        DUReadRowByKey(base_, s.data(), scanner);
        ASSERT_EQ(s[DUREC_STATUS], 0);
        ASSERT_EQ(Row(s), Rows({*next})[0]);
        break;
      case 5: {  // the program puts another key into the block
        const int to = last + static_cast<int>(rng() % 2000);
        Put(s, to, "");
        last = to;
        break;
      }
      case 6:  // the scanner's own row ahead, deleted again now and then
        if (!own_phase || !free_key(last + 500)) break;
        ASSERT_EQ(Insert(scanner, last + 500, "own"), 0);
        own[last + 500] = "own";
        touched_by_own.insert(last + 500);
        if (rng() % 3 == 0) {
          ASSERT_EQ(Delete(scanner, last + 500), 0);
          own[last + 500] = std::nullopt;
        }
        break;
      case 7:  // the scanner deletes or changes a committed row ahead
        if (!own_phase || ahead == 0 || !others(ahead) || snapshot.count(ahead) == 0) break;
        touched_by_own.insert(ahead);
        if (rng() % 2 == 0) {
          ASSERT_EQ(Delete(scanner, ahead), 0);
          own[ahead] = std::nullopt;
        } else {
          ASSERT_EQ(Update(scanner, ahead, "own change"), 0);
          own[ahead] = "own change";
        }
        break;
      default:
        break;
    }
  }
  EXPECT_GT(delivered, 300);
  EXPECT_EQ(EndFor(scanner, END_ROLLBACK), 0);
}

// One statement that reads a table and writes copies of its rows into it
// (INSERT ... SELECT over one table): in view 2 the statement does not see
// its own copies, in view 3 it reads them after the originals. Meanwhile
// other sessions commit rows after the one read and delete the next one,
// which the scanning transaction, begun before, does not see either. The
// write-set entries after the row read are those copies, so every fetch
// that walked them again made the statement quadratic.
TEST_P(KernelTransactionsTest, ScanOfAStatementWritingIntoItsTable) {
  const int32_t scanner = users_[0], other = users_[1];
  std::map<int, std::string> expected;
  ASSERT_NO_FATAL_FAILURE(CommitRows(other, 10, 3000, 10, &expected));
  ASSERT_EQ(BeginFor(scanner), 0);
  std::vector<int32_t>& copy = Rec(scanner);
  std::vector<int32_t> s = copy;
  const bool view3 = W(scanner + USR_TRANSACTION_VIEW) == 3;
  std::memset(s.data() + DUREC_RECORD, 0, kKeyLen);
  s[DUREC_FETCH_CODE] = 1;
  std::vector<std::string> rows;
  for (int step = 0; step < 1000; ++step) {
    s[DUREC_STATUS] = 0;
    DUFetchRow(base_, s.data(), scanner, work_);
    if (s[DUREC_STATUS] != 0) {
      ASSERT_EQ(s[DUREC_STATUS], ERR_NO_DATA);
      break;
    }
    rows.push_back(Row(s));
    const int n = std::stoi(Row(s).substr(1, 7));
    if (n >= 1000000) continue;
    Put(copy, 1000000 + n, "copy");
    DUInsertRow(base_, copy.data(), scanner);
    ASSERT_EQ(copy[DUREC_STATUS], 0);
    if (view3) expected[1000000 + n] = "copy";
    if (step % 40 == 7) {
      ASSERT_EQ(BeginFor(other), 0);
      ASSERT_EQ(Insert(other, n + 1, "theirs"), 0);
      ASSERT_EQ(Delete(other, n + 10), 0);
      ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
      WaitSecured();
    }
  }
  EXPECT_EQ(rows, Rows(expected));
  EXPECT_EQ(EndFor(scanner, END_ROLLBACK), 0);
}


// The write set's answer a continued scan holds across its rows (the entry
// it found ahead, or none) stands only while nothing changed it: the
// scanning transaction's own new row ahead is seen (view 3 sees every own
// entry), a roll-back to a mark takes back the entry held ahead and it is
// never delivered, and another session's uncommitted rows beside stay
// unseen. Over a stretch with no change the scan asks the write set again
// for none of its rows.
int64_t g_write_set_asks = 0;
DUKernelDispatcher g_next_dispatcher = nullptr;
void CountingKernel(int32_t code, int32_t* block) {
  if (code == DK_FNT1) ++g_write_set_asks;
  if (g_next_dispatcher != nullptr)
    g_next_dispatcher(code, block);
  else
    DKEXE1(code, block);
}

TEST_P(KernelTransactionsTest, HeldWriteSetAnswerFollowsChangesAndMarks) {
  const int32_t scanner = users_[0], other = users_[1];
  std::map<int, std::string> seen;
  ASSERT_NO_FATAL_FAILURE(CommitRows(other, 10, 1000, 10, &seen));
  ASSERT_EQ(BeginFor(other), 0);
  ASSERT_EQ(Insert(other, 15, "theirs"), 0);
  ASSERT_EQ(Insert(other, 307, "theirs"), 0);
  ASSERT_EQ(Insert(other, 705, "theirs"), 0);
  ASSERT_EQ(BeginFor(scanner), 0);
  ASSERT_EQ(Insert(scanner, 5, "own"), 0);
  seen[5] = "own";
  DUWriteMark(base_, scanner, 2001);
  ASSERT_EQ(W(scanner + USR_TRV_COND), 0);
  ASSERT_EQ(Insert(scanner, 305, "taken back"), 0);
  ASSERT_EQ(Update(scanner, 400, "taken back"), 0);
  NextCursorOrder(scanner);

  std::vector<int32_t> s = Rec(scanner);
  std::memset(s.data() + DUREC_RECORD, 0, kKeyLen);
  s[DUREC_FETCH_CODE] = 1;
  g_write_set_asks = 0;
  g_next_dispatcher = DUInstallKernelDispatcher(&CountingKernel);
  int last = 0;
  int64_t asks_in_stretch = -1;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("after key " + std::to_string(last));
    s[DUREC_STATUS] = 0;
    DUFetchRow(base_, s.data(), scanner, work_);
    const auto next = seen.upper_bound(last);
    if (next == seen.end()) {
      ASSERT_EQ(s[DUREC_STATUS], ERR_NO_DATA);
      break;
    }
    ASSERT_EQ(s[DUREC_STATUS], 0);
    ASSERT_EQ(Row(s), Rows({*next})[0]);
    last = next->first;
    if (last == 290) {
      // The entry of 305 is the one the scan holds ahead now.
      DSTransRollbackDk(base_, scanner, 2001);
      ASSERT_EQ(W(scanner + USR_TRV_COND), 0);
    } else if (last == 500) {
      ASSERT_EQ(Insert(scanner, 505, "own after"), 0);
      NextCursorOrder(scanner);
      seen[505] = "own after";
    } else if (last == 600) {
      asks_in_stretch = g_write_set_asks;
    } else if (last == 1000) {
      asks_in_stretch = g_write_set_asks - asks_in_stretch;
    }
  }
  DUInstallKernelDispatcher(g_next_dispatcher);
  EXPECT_EQ(last, 3000002);
  // Rows 610 to 1000 after the last change: the answer held throughout.
  EXPECT_LE(asks_in_stretch, 1);
  EXPECT_EQ(EndFor(scanner, END_ROLLBACK), 0);
  EXPECT_EQ(EndFor(other, END_ROLLBACK), 0);
}

// Another session's commit that runs while a scan asks the write set (the
// ask lands inside the commit's kernel request, after the counts were
// raised) is seen by the rows the scan delivers after the commit as by a
// scan that asked before the commit began: the held answer is not trusted
// across it. The commit deletes a row ahead and inserts another.
std::function<void()> g_inside_commit;
void CommitInterleavingKernel(int32_t code, int32_t* block) {
  if (code == DK_ETR1 && g_inside_commit) {
    auto f = std::move(g_inside_commit);
    g_inside_commit = nullptr;
    f();
  }
  if (g_next_dispatcher != nullptr)
    g_next_dispatcher(code, block);
  else
    DKEXE1(code, block);
}

TEST_P(KernelTransactionsTest, HeldWriteSetAnswerAcrossACommitInProgress) {
  const int32_t scanner = users_[0], other = users_[1];
  std::map<int, std::string> rows;
  ASSERT_EQ(BeginFor(other), 0);
  for (int n = 100010; n <= 101000; n += 10) ASSERT_EQ(Insert(other, n, "first"), 0);
  ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
  ASSERT_NO_FATAL_FAILURE(CommitRows(other, 10, 1000, 10, &rows));
  std::vector<std::vector<int>> runs;
  for (int interleave = 0; interleave < 2; ++interleave) {
    const int offset = interleave * 100000;
    std::vector<int32_t> s = Rec(scanner);
    Put(s, offset, "");
    s[DUREC_MERGE] = 1;
    s[DUREC_FETCH_CODE] = 1;
    std::vector<int> got;
    g_next_dispatcher = DUInstallKernelDispatcher(&CommitInterleavingKernel);
    for (int step = 0; step < 200; ++step) {
      s[DUREC_STATUS] = 0;
      DUFetchRow(base_, s.data(), scanner, work_);
      if (s[DUREC_STATUS] != 0) break;
      const int key = std::stoi(Row(s).substr(1, 7));
      if (key > offset + 1000) break;
      got.push_back(key - offset);
      if (key - offset == 300) {
        ASSERT_EQ(BeginFor(other), 0);
        ASSERT_EQ(Delete(other, offset + 500), 0);
        ASSERT_EQ(Insert(other, offset + 705, "moved"), 0);
        if (interleave == 0) {
          s[DUREC_STATUS] = 0;
          DUFetchRow(base_, s.data(), scanner, work_);
          ASSERT_EQ(s[DUREC_STATUS], 0);
          got.push_back(std::stoi(Row(s).substr(1, 7)) - offset);
        } else {
          g_inside_commit = [&] {
            s[DUREC_STATUS] = 0;
            DUFetchRow(base_, s.data(), scanner, work_);
            got.push_back(std::stoi(Row(s).substr(1, 7)) - offset);
          };
        }
        ASSERT_EQ(EndFor(other, END_CLIENT_COMMIT), 0);
      }
    }
    DUInstallKernelDispatcher(g_next_dispatcher);
    runs.push_back(got);
  }
  EXPECT_EQ(runs[0], runs[1]);
  // The scan, in no transaction, sees the commit: 500 gone, 705 there.
  std::vector<int> expected;
  for (int n = 10; n <= 1000; n += 10)
    if (n != 500) expected.push_back(n);
  expected.insert(std::find(expected.begin(), expected.end(), 710), 705);
  EXPECT_EQ(runs[0], expected);
}
}  // namespace

BOTH_VIEWS(KernelTransactionsTest);
BOTH_VIEWS(UnmarkedTransactionTest);
