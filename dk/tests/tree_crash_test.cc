// A tree whose transaction's write set is written while the power is cut
// at every changing call: the inserts of the write set split, shift and
// merge index pages as well as leaves, and whatever reached the file, the
// open's check finds every page owned once and the tree holds every record
// written before the write set, each once, in key order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dk/databank_operations.h"
#include "dk/table_open.h"
#include "dk/tests/table_fixture.h"

namespace {

constexpr int32_t kTbl = 70, kCrashKey = 100, kCrashLength = 200;
constexpr int32_t kWriteSet = 7;  // the order value of the write set's changes

class TreeCrashTest : public TableTest {
 protected:
  void Shape() override {
    TableTest::Shape();
    params_.counts[CNT_TABLES] = 400;
    params_.pages[PG_2K] = 3000;  // the write set stays in the pool until it is written
  }

  // Record i: its key is i in eight digits after a fixed stem, so that the
  // 2048-byte index pages hold 19 entries and a few hundred records make a
  // tree of three levels.
  static std::string Record(int32_t i) {
    std::string r(static_cast<size_t>(kCrashLength), 'r');
    const std::string key = std::string(static_cast<size_t>(kCrashKey - 8), 'k') +
                            std::string(8 - std::min<size_t>(8, std::to_string(i).size()), '0') +
                            std::to_string(i);
    r.replace(0, static_cast<size_t>(kCrashKey), key);
    return r;
  }

  Table Make(int32_t did) {
    return CreateTable(kTbl, kCrashKey, kCrashLength, 2048, 2048, nullptr, 0, did);
  }

  // The table closed and its entries out of the table hash, as a server
  // that dies leaves them: the next open of the file finds them anew.
  static void Forget(const Table& t, int32_t did) {
    int32_t close[CRT_WORDS] = {};
    close[RQ_TABLE] = t.entry;
    close[RQ_TBL] = t.tbl;
    DKCLT1(close);
    int32_t unused[CRT_WORDS] = {};
    unused[RQ_STATUS] = 34;
    unused[RQ_DID] = did;
    DKCLT1(unused);
  }

  // A new file: the first records written to disk whole, then the write
  // set's inserts and deletes written with the power cut after `cut`
  // changing calls (never when negative); the entry released unwritten.
  // The changing calls of the write set's write.
  int Run(const std::string& name, int32_t did, int cut) {
    const int32_t entry = Create(name, 1200, did);
    const Table t = Make(did);
    for (int32_t i = 0; i < kFirst; i += 2) EXPECT_EQ(Insert(t, Record(i), 0), 0);
    int32_t flush[PAGREQ_WORDS] = {entry, 0, 0, 0, -1, 0, 0, 0};
    EXPECT_EQ(DKPAG0(flush, PAG_FLUSH), 0);
    // The write set: inserts between the first records in one range (leaf
    // and index page splits and shifts there), deletes in another (merges).
    for (int32_t i = 301; i < 701; i += 2) EXPECT_EQ(Insert(t, Record(i), kWriteSet), 0);
    for (int32_t i = 1000; i < 1400; i += 2) EXPECT_EQ(Delete(t, Record(i), kWriteSet), 0);
    if (cut >= 0) fault_.CutPowerAfter(cut);
    const int before = fault_.changes();
    int32_t pag[PAGREQ_WORDS] = {entry, 0, 0, 0, -1, 0, kWriteSet, 0};
    const int32_t rc = DKPAG0(pag, PAG_WRITE_SET);
    if (cut < 0) {
      EXPECT_EQ(rc, 0);
    }
    const int changes = fault_.changes() - before;
    Forget(t, did);
    ReleaseDatabank(entry, false);
    RestartKernel();
    return changes;
  }

  // The file opened again after the crash (its check finds every page
  // owned once) and its tree read: every record written before the write
  // set is there but those the write set deleted may be gone, nothing else
  // but the write set's inserts, each once.
  void ExpectSound(const std::string& name, int32_t did) {
    std::vector<int32_t> rq(CRD_WORDS, 0);
    rq[CRD_MODE] = 3;
    rq[CRD_DID] = did;
    rq[CRD_SEQNO] = -1;
    rq[CRD_TYPE] = 9;
    FillNames(rq.data(), name);
    DKCallEntry(44, rq.data(), nullptr);
    ASSERT_EQ(rq[CRD_MODE], 0) << "the open after the crash";
    const int32_t entry = rq[CRD_UNITS];
    open_.push_back(entry);
    int32_t open[CRT_WORDS] = {3, 0, did, -1, 0, kTbl, kCrashKey, kCrashLength};
    DKOPT1(open);
    ASSERT_EQ(open[RQ_STATUS], 0);
    const int32_t kept = db_;
    db_ = entry;
    const TreeShape shape = ReadTree({open[RQ_TABLE], kTbl, kCrashKey, kCrashLength});
    db_ = kept;
    std::set<std::string> found(shape.records.begin(), shape.records.end());
    EXPECT_EQ(found.size(), shape.records.size()) << "a record twice";
    for (int32_t i = 0; i < kFirst; i += 2) {
      const bool may_go = i >= 1000 && i < 1400;
      if (!may_go) {
        EXPECT_EQ(found.count(Record(i)), 1u) << "record " << i;
      }
      found.erase(Record(i));
    }
    for (int32_t i = 301; i < 701; i += 2) found.erase(Record(i));
    EXPECT_TRUE(found.empty()) << found.size() << " records never written";
    Forget({open[RQ_TABLE], kTbl, kCrashKey, kCrashLength}, did);
    ReleaseDatabank(entry, false);
  }

  static constexpr int32_t kFirst = 1600;
};

TEST_F(TreeCrashTest, AWriteSetCutAnywhereLeavesTheTreeWhole) {
  const int calls = Run("whole", 40, -1);
  ASSERT_GT(calls, 10);
  // A kill keeps every write that was made; a power cut may lose any of
  // those not synced.
  const FaultFileSystem::CrashPlan plans[] = {
      {[this](const std::string&, int64_t) { return fault_.page_bytes(); }, nullptr},
      {},
  };
  int n = 0;
  for (int cut = 0; cut <= calls; ++cut) {
    for (size_t plan = 0; plan < std::size(plans); ++plan) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " of " << calls << ", plan " << plan);
      const std::string name = "cut" + std::to_string(n);
      const int32_t did = 41 + n % 100;
      ++n;
      Run(name, did, cut);
      fault_.Crash(plans[plan]);
      ExpectSound(name, did);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
