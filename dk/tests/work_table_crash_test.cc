// Work tables of a work databank (a query's sorts) made, filled, dropped
// and made again while the power is cut at every changing call: their drop
// writes nothing at once, so the file's root page may still name a dropped
// tree whose pages the next table has taken and written over. The open
// after the crash clears the work databank's root entries, so whatever
// reached the file, the databank opens, a new table on it holds exactly
// what is put in, and the check finds every page owned once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dk/databank_verification.h"
#include "dk/table_open.h"
#include "dk/tests/table_fixture.h"

namespace {

constexpr int32_t kWorkDid = 4, kWorkKey = 100, kWorkLength = 200;

class WorkTableCrashTest : public TableTest {
 protected:
  void Shape() override {
    TableTest::Shape();
    params_.counts[CNT_TABLES] = 400;
    params_.pages[PG_2K] = 3000;
  }

  // Record i of table round `round`: the key is i in eight digits after a
  // stem, so 2048-byte index pages hold 19 entries and a few hundred
  // records make a tree of three levels.
  static std::string Record(int32_t round, int32_t i) {
    std::string r(static_cast<size_t>(kWorkLength), static_cast<char>('a' + round % 26));
    const std::string n = std::to_string(i);
    const std::string key =
        std::string(static_cast<size_t>(kWorkKey - 8), 'k') + std::string(8 - n.size(), '0') + n;
    r.replace(0, static_cast<size_t>(kWorkKey), key);
    return r;
  }

  Table Make(int32_t tbl) {
    int32_t rc = 0;
    const Table t = CreateTable(tbl, kWorkKey, kWorkLength, 2048, 2048, &rc, 0, kWorkDid);
    if (!cut_) {
      EXPECT_EQ(rc, 0);
    }
    return t;
  }
  Table Filled(int32_t round, int32_t count) {
    const Table t = Make(70 + round);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t rc = Insert(t, Record(round, i), 0);
      if (!cut_) {
        EXPECT_EQ(rc, 0);
      }
    }
    return t;
  }
  // As record access drops a work table at the end of its statement.
  void Drop(const Table& t) {
    int32_t b[CRT_WORDS] = {};
    b[RQ_DID] = kWorkDid;
    b[RQ_TABLE] = t.entry;
    b[RQ_TBL] = t.tbl;
    DKEXE1(24, b);
    if (!cut_) {
      EXPECT_EQ(b[RQ_STATUS], 0);
    }
    b[RQ_STATUS] = -22;
    DKCLT1(b);
  }
  static void Flush(int32_t entry) {
    int32_t pag[PAGREQ_WORDS] = {entry, 0, 0, 0, -1, 0, 0, 0};
    DKPAG0(pag, PAG_FLUSH);
  }

  // A work databank whose first table reached the file; then, with the
  // power cut after `cut` changing calls (never when negative), that table
  // dropped, a second one filled over its pages and written, dropped, and
  // a third one filled and written. The changing calls made from the cut's
  // start.
  int Run(const std::string& name, int cut) {
    const int32_t entry = Create(name, 1200, kWorkDid);
    area_[entry + DBE_KIND] = DBK_WORK;
    const Table first = Filled(0, 400);
    Flush(entry);
    // Once the power is cut the kernel's requests may fail (a page it
    // cannot write, a file it cannot grow), as the dying server's would.
    cut_ = cut >= 0;
    if (cut_) fault_.CutPowerAfter(cut);
    const int before = fault_.changes();
    Drop(first);
    const Table second = Filled(1, 300);
    Flush(entry);
    Drop(second);
    Filled(2, 200);
    Flush(entry);
    const int changes = fault_.changes() - before;
    cut_ = false;
    ReleaseDatabank(entry, false);
    RestartKernel();
    return changes;
  }

  // The open after the crash, as the server opens its work databank; a new
  // table there holds its records and nothing else, and every page checks.
  void ExpectSound(const std::string& name) {
    std::vector<int32_t> rq(CRD_WORDS, 0);
    rq[CRD_MODE] = 3;
    rq[CRD_DID] = kWorkDid;
    rq[CRD_SEQNO] = -1;
    rq[CRD_TYPE] = DBK_WORK;
    FillNames(rq.data(), name);
    DKCallEntry(44, rq.data(), nullptr);
    ASSERT_EQ(rq[CRD_MODE], 0) << "the open after the crash";
    const int32_t entry = rq[CRD_UNITS];
    open_.push_back(entry);
    ASSERT_EQ(area_[entry + DBE_KIND], DBK_WORK);
    const int32_t kept = db_;
    db_ = entry;
    for (int32_t tbl : {70, 71, 72}) {
      int32_t gone[CRT_WORDS] = {};
      gone[RQ_DID] = kWorkDid;
      gone[RQ_TYPE] = 1;
      gone[RQ_TBL] = tbl;
      DKEXE1(36, gone);
      EXPECT_EQ(gone[RQ_STATUS], -50) << "table " << tbl << " left on the work databank";
    }
    const Table t = Filled(3, 500);
    const TreeShape shape = ReadTree(t);
    std::vector<std::string> want;
    for (int32_t i = 0; i < 500; ++i) want.push_back(Record(3, i));
    EXPECT_EQ(shape.records, want);
    int32_t check[VED_WORDS] = {2, entry};
    EXPECT_EQ(DKVED0(check), 0);
    EXPECT_TRUE(DKUnitsReachedTwice(entry).empty());
    db_ = kept;
    Drop(t);
    ReleaseDatabank(entry, false);
  }

  bool cut_ = false;  // the power is cut in the middle of Run
};

TEST_F(WorkTableCrashTest, DropsCutAnywhereLeaveTheWorkDatabankSound) {
  const int calls = Run("work", -1);
  ASSERT_GT(calls, 10);
  fault_.Crash({[this](const std::string&, int64_t) { return fault_.page_bytes(); }, nullptr});
  ExpectSound("work");
  // A kill keeps every write that was made; a power cut may lose any of
  // those not synced.
  const FaultFileSystem::CrashPlan plans[] = {
      {[this](const std::string&, int64_t) { return fault_.page_bytes(); }, nullptr},
      {},
  };
  const int step = std::max(1, calls / 60);
  int n = 0;
  for (int cut = 0; cut <= calls; cut += step) {
    for (size_t plan = 0; plan < std::size(plans); ++plan) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " of " << calls << ", plan " << plan);
      const std::string name = "cut" + std::to_string(n++);
      Run(name, cut);
      fault_.Crash(plans[plan]);
      ExpectSound(name);
      if (HasFatalFailure() || HasFailure()) return;
    }
  }
}

}  // namespace
