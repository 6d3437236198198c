// Large objects through restarts: an object's pages are put (each written
// at once for its transaction) and the directory rows naming them committed,
// then the databanks are closed, or the server dies, before any background
// thread applied the rows. The restart owes the rows to the databank: the
// pages they name must be in use once it is open again, so that the next
// objects take other pages. Rounds of puts and deletes over several
// restarts leave every object whole and no unit owned twice.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "dk/databank_operations.h"
#include "dk/databank_verification.h"
#include "dk/tests/large_object_fixture.h"
#include "dk/tests/restart_fixture.h"

namespace {

constexpr int32_t kDirectoryTbl = 70;

// An object of the test: its page list, identity and bytes.
struct StoredObject {
  int32_t list = 0;
  int32_t identity[3] = {};
  std::string bytes;
};

// true: the databanks are closed (DKCLD1) before the kernel stops; false:
// the server dies with them open.
class LargeObjectRestartTest : public RestartCrashTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RestartCrashTest::SetUp();
    storage_.Install();
    int32_t b[CRT_WORDS] = {};
    b[RQ_DID] = 5;
    b[RQ_TYPE] = 10 * kKindLobRefs;
    b[RQ_TBL] = kDirectoryTbl;
    b[RQ_KEY_LENGTH] = LDR_KEY_BYTES;
    b[RQ_RECORD_LENGTH] = LDR_BYTES;
    DKEXE1(16, b);
    ASSERT_EQ(b[RQ_STATUS], 0);
    directory_ = {b[RQ_TABLE], kDirectoryTbl, LDR_KEY_BYTES, LDR_BYTES};
  }
  void TearDown() override {
    RestartCrashTest::TearDown();
    TestWordStorage::Uninstall();
  }

  std::vector<int32_t> Request(const StoredObject& o, int32_t mode = 0) {
    std::vector<int32_t> b(LOB_WORDS, 0);
    b[LOB_STATUS] = mode;
    b[LOB_DID] = 5;
    b[LOB_LIST] = o.list;
    std::copy(o.identity, o.identity + 3, b.begin() + LOB_IDENTITY);
    return b;
  }

  // The pages of object `id` allocated and its bytes put for the
  // transaction `tss`, as the large-object store step does.
  StoredObject Put(int32_t id, int64_t length, int32_t tss) {
    StoredObject o;
    o.list = storage_.NewList(64);
    // The identity's last word is the owning table's number. Two tables:
    // read in the wrong byte order, 197 makes a negative word and 300 a
    // large positive one.
    o.identity[0] = id;
    o.identity[1] = 3;
    o.identity[2] = id % 2 == 1 ? 197 : 300;
    o.bytes = Pattern(length, static_cast<uint32_t>(id));
    auto allocate = Request(o);
    allocate[LOB_LENGTH] = static_cast<int32_t>(length);
    int32_t index = o.list;
    DKEXE2(DKF_ALO1, allocate.data(), &index);
    EXPECT_EQ(allocate[LOB_STATUS], 0);
    auto put = Request(o, tss);
    put[LOB_COUNT] = static_cast<int32_t>(length);
    DKEXE2(DKF_PLO1, put.data(), o.bytes.data());
    EXPECT_EQ(put[LOB_STATUS], 0);
    return o;
  }

  // The bytes the object's pages hold now.
  std::string Read(const StoredObject& o) {
    std::string out(o.bytes.size(), '\0');
    auto get = Request(o);
    get[LOB_COUNT] = static_cast<int32_t>(out.size());
    DKEXE2(DKF_GLO1, get.data(), out.data());
    if (get[LOB_STATUS] != 0) return "status " + std::to_string(get[LOB_STATUS]);
    out.resize(static_cast<size_t>(std::max(0, get[LOB_COUNT])));
    return out;
  }

  // The object's runs (pages of one size that follow each other), one
  // directory row each: {first page, page size, pages}.
  std::vector<std::array<int32_t, 3>> Runs(const StoredObject& o) {
    std::vector<std::array<int32_t, 3>> runs;
    for (int32_t i = o.list; storage_[i] != 0; i += 2) {
      const int32_t page = storage_[i], size = storage_[i + 1];
      if (!runs.empty()) {
        auto& [first, run_size, pages] = runs.back();
        if (run_size == size && page == first + pages * (size / kUnitBytes)) {
          ++pages;
          continue;
        }
      }
      runs.push_back({page, size, 1});
    }
    return runs;
  }

  // The change records (function code 1 or 4) of the object's directory
  // rows, laid out as record access writes them.
  std::vector<std::vector<int32_t>> DirectoryRows(int32_t fcode, const StoredObject& o) {
    std::vector<std::vector<int32_t>> rows;
    int32_t part = 0;
    for (const auto& [first, size, pages] : Runs(o)) {
      std::vector<int32_t> r = DirectoryRowRecord(fcode, 5, first, size, pages, o.identity, ++part);
      r[RQ_TABLE] = directory_.entry;
      rows.push_back(r);
    }
    return rows;
  }

  // One transaction: object `id` put and its rows inserted, the rows of
  // `gone` deleted; its end's status.
  int32_t Commit(int32_t id, int64_t length, const StoredObject* gone, StoredObject* made) {
    Began t = Begin();
    EXPECT_EQ(t.rc, 0);
    *made = Put(id, length, t.tss);
    if (reused_.write == 0) reused_ = NewSets();
    Empty(reused_);
    AppendTo(reused_.write, Header(0, {{db_, kUseWritten}}));
    for (const auto& r : DirectoryRows(1, *made)) AppendTo(reused_.write, r);
    if (gone != nullptr)
      for (const auto& r : DirectoryRows(4, *gone)) AppendTo(reused_.write, r);
    return End(t.tss, reused_);
  }

  // The run of pages a deleted object held given back, as the sweep of the
  // directory's cache does once its delete is applied.
  void FreeRuns(const StoredObject& o) {
    for (const auto& [first, size, pages] : Runs(o)) {
      int32_t flo[FLO_FIRST_RUN + RUN_WORDS] = {0, 1, 0, first, 0, size, pages};
      int32_t did = 5;
      DKEXE2(DKF_FLO1, flo, &did);
      EXPECT_EQ(flo[FLO_STATUS], 0);
    }
  }

  // The databanks closed, or the server dead; the kernel started afresh
  // and both databanks opened again through DKOPD1.
  void Restart() {
    if (GetParam()) {
      for (int32_t did : {5, 2}) {
        int32_t close[CRD_WORDS] = {1, 0, did, -1};
        DKEXE1(12, close);
        ASSERT_EQ(close[CLD_MODE], 0) << did;
      }
    }
    Crash();
    storage_.Install();
    ASSERT_EQ(Reopen(), 0);
    directory_.entry = 0;
  }

  bool InUse(int32_t unit) {
    const int32_t chunk = unit - unit % kBitmapChunkUnits;
    const int32_t b = Get(db_, chunk, kUnitBytes, GET_SHARED);
    if (b <= 0) return false;
    const bool used = BitmapBit(PageBytes(b), unit - chunk);
    DKPUT0(PUT_END_SHARED, b);
    return used;
  }

  TestWordStorage storage_{1 << 18};
  Table directory_;
};

// Four rounds: an object put in each (a larger one every round, so pages of
// every size are taken), from the third round on the object of two rounds
// before deleted in the same transaction and its pages given back once the
// restart applied the delete. After each restart every live object reads
// back whole with its pages in use, the directory holds exactly their rows,
// and the check of every page finds no unit owned twice.
TEST_P(LargeObjectRestartTest, ObjectsOwedToTheDatabankKeepTheirPagesThroughRestarts) {
  std::map<int32_t, StoredObject> live;
  std::vector<StoredObject> deleted;
  for (int32_t round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const StoredObject* gone = live.count(round - 2) ? &live[round - 2] : nullptr;
    StoredObject made;
    ASSERT_EQ(Commit(round, 3000 + 9000 * int64_t{round}, gone, &made), 0);
    if (gone != nullptr) {
      deleted.push_back(*gone);
      live.erase(round - 2);
    }
    live[round] = made;
    ASSERT_NO_FATAL_FAILURE(Restart());
    // The delete is applied now; nothing reads its object any more.
    if (round >= 3) FreeRuns(deleted.back());
    size_t rows = 0;
    for (auto& [id, o] : live) {
      EXPECT_TRUE(Read(o) == o.bytes) << "object " << id;
      for (const auto& [first, size, pages] : Runs(o)) {
        ++rows;
        for (int32_t u = first; u < first + pages * (size / kUnitBytes); ++u)
          EXPECT_TRUE(InUse(u)) << "object " << id << ", unit " << u;
      }
    }
    EXPECT_EQ(TableRows(kDirectoryTbl, LDR_KEY_BYTES, LDR_BYTES).size(), rows);
    int32_t check[VED_WORDS] = {2, db_};
    EXPECT_EQ(DKVED0(check), 0);
    EXPECT_EQ(DKUnitsReachedTwice(db_), std::vector<int32_t>{});
  }
}

INSTANTIATE_TEST_SUITE_P(ClosedOrDead, LargeObjectRestartTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Closed" : "Dead"; });

}  // namespace
