// The compiler's table lookup against SQLite's schema lookup, in one run:
// 10 and 1,000 tables made (ours by the dictionary's inserts DDInsObject
// and DDInsTable in one dictionary work over the catalog tables of record
// access on the databank kernel, committed; SQLite's by CREATE TABLE in an
// in-memory database), then random tables found by name: ours by
// DDCmpTableAttr (its per-thread statement prepared once), SQLite's by
// "SELECT type, rootpage FROM sqlite_schema WHERE name = ?" prepared once,
// stepped and reset. "ratio" is ours over SQLite's per lookup.
//
// The floor, in the same run: the catalog rows one lookup of a base table
// reads, read by record access's own calls with no statement around them
// (the object by index 60 and its row, the table row, the databank row,
// the first key of the table by index 73 and its row, the trigger index
// 103), each a read of the databank kernel with the same merge of the
// transaction's changes. "floor_ns" a lookup, "floor_ratio" over SQLite's,
// "over_floor" ours over the floor: what the statement, its answer's
// columns and the name handling cost beyond the reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dict/dictionary_services.h"
#include "dict/tests/lookup_fixture.h"
#include "interp/machine.h"
#include "platform/error_numbers.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kLookups = 20000;

// The catalog of the dictionary's tests, set up outside a test.
class Catalog : public LookupTest {
 public:
  void TestBody() override {}
  bool Start(const std::vector<std::string>& names, bool in_work) {
    in_work_ = in_work;
    SetUp();
    if (::testing::Test::HasFailure()) return false;
    if (BegWork() != 0) return false;
    for (size_t k = 0; k < names.size(); ++k) {
      const int32_t id = 1000 + static_cast<int32_t>(k);
      int32_t pb[2] = {0, usr_};
      DDInsObject(base_, pb, id, 6, "ADAM", 4, names[k].data(),
                  static_cast<int32_t>(names[k].size()));
      if (pb[0] == 0) DDInsTable(base_, pb, id, 1, 6, 8, true, 1);
      if (pb[0] != 0) return false;
    }
    return EndWork(0) == 0 && (!in_work || BegWork() == 0);
  }
  int32_t Find(const std::string& name, DDTableAttr* a) {
    int32_t pb[2] = {0, usr_};
    DDTableName n;
    n.schema = "ADAM";
    n.schema_length = 4;
    n.name = name.data();
    n.name_length = static_cast<int32_t>(name.size());
    DDCmpTableAttr(base_, pb, n, false, a);
    return pb[0];
  }
  // The rows a lookup of `name` reads, by record access directly: 0 and the
  // object's id bytes in `id` (its first key column), else the status.
  [[gnu::noinline]] int32_t ReadRows(const std::string& name, uint8_t id[7]) {
    if (objects_ == nullptr && OpenBlocks() != 0) return -1;
    NextCursorOrder(usr_);
    // The object by schema and name, through index 60.
    const CatalogValue object[] = {{OBJECTS_OBJECT_SCHEMA, 1, 0, "ADAM"},
                                   {OBJECTS_OBJECT_NAME, 1, 0, name.c_str()}};
    if (const int32_t rc = ByIndex(60, 11, object, 2, *objects_, by_name_)) return rc;
    std::memcpy(id, Buffer(*objects_), 7);
    // The table row by its key.
    std::vector<int32_t>& t = RecordOf(16);
    std::memcpy(Buffer(t), id, 7);
    if (const int32_t rc = Fetch(t, kExactKey, 16)) return rc;
    // The databank row, from the table's databank on.
    std::vector<int32_t>& d = RecordOf(15);
    std::memset(Buffer(d), 0, static_cast<size_t>(d[DUREC_KEYLEN]));
    std::memcpy(Buffer(d), Buffer(t) + TABLES_DATABANK_ID, 7);
    if (const int32_t rc = Fetch(d, kFromKey, 15)) return rc;
    // The table's first key, and whether it has a trigger.
    const CatalogValue key[] = {{TABLE_CONSTRAINTS_TABLE_ID, 0, 0, nullptr}};
    const CatalogValue trigger[] = {{TRIGGERS_TABLE_ID, 0, 0, nullptr}};
    int32_t rc = ByIndex(73, 18, key, 1, RecordOf(18), by_table_, id);
    if (rc == 0 || rc == ERR_NO_DATA)
      rc = ByIndex(103, 33, trigger, 1, RecordOf(33), triggers_, id);
    return rc == ERR_NO_DATA ? 0 : rc;
  }
  // The stored bytes of an object id (its column with the indicator).
  static void IdBytes(int32_t id, uint8_t out[7]) {
    const CatalogValue v[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
    std::vector<uint8_t> row(static_cast<size_t>(CatalogFindTable(11)->record_length));
    DDRowImage(CatalogRow{11, 0, 1}, v, row);
    std::memcpy(out, row.data(), 7);
  }
  void Stop() {
    for (auto* x : {&by_name_, &by_table_, &triggers_})
      if (!x->empty()) Close(*x);
    if (in_work_) EndWork(0);
    TearDown();
  }
  bool in_work_ = true;

 private:
  // A fetch's start: code 1 forward from the key; status 2 the row of that
  // key only, 1 the first row from it on.
  static constexpr int32_t kForward = 1, kExactKey = 2, kFromKey = 1;
  static uint8_t* Buffer(std::vector<int32_t>& r) {
    return reinterpret_cast<uint8_t*>(r.data() + DUREC_RECORD);
  }
  static const CatalogIndex* IndexOf(int32_t index) {
    for (int32_t k = 0; k < kCatalogIndexCount; ++k)
      if (kCatalogIndexes[k].number == index) return &kCatalogIndexes[k];
    return nullptr;
  }
  int32_t OpenBlocks() {
    objects_ = &RecordOf(11);
    for (auto [x, index, table] :
         {std::tuple{&by_name_, 60, 11}, {&by_table_, 73, 18}, {&triggers_, 103, 33}}) {
      const CatalogIndex* ix = IndexOf(index);
      if (ix == nullptr) return -1;
      *x = Record(index, 3, ix->key_length, ix->entry_length);
      (*x)[DUREC_TYPE] = DU_TYPE_INDEX;
      (*x)[DUREC_KEY_FLAG] = table;
      if (Open(*x) != 0) return -1;
      for (int32_t k = 0; k < 6; ++k) (*x)[DUREC_LID + k] = W((*x)[DUREC_OBJECT] + ICB_LID + k);
      (*x)[DUREC_MERGE] = RecordOf(table)[DUREC_MERGE];
    }
    return 0;
  }
  // The statement's work entry of a block, as the interpreter finds it.
  int32_t Work(int32_t key) {
    int32_t work = 0;
    interp::DSGetStmWork(base_, status_.data(), key, thr_, &work);
    return work;
  }
  // A read of `r` from the key in its buffer: 0, ERR_NO_DATA or the status.
  int32_t Fetch(std::vector<int32_t>& r, int32_t status, int32_t key) {
    r[DUREC_FETCH_CODE] = kForward;
    r[DUREC_STATUS] = status;
    DUGetRow(base_, r.data(), usr_, Work(key));
    return r[DUREC_STATUS];
  }
  // The first row of `table` through index block `x` from the key of its
  // first `columns` key columns, taken from `values` (or, with `id`, the
  // id bytes in the first).
  int32_t ByIndex(int32_t index, int32_t table, const CatalogValue* values, int32_t columns,
                  std::vector<int32_t>& t, std::vector<int32_t>& x, const uint8_t* id = nullptr) {
    const CatalogTable* ct = CatalogFindTable(table);
    const CatalogIndex* ix = IndexOf(index);
    image_.assign(static_cast<size_t>(ct->record_length), 0);
    if (id == nullptr) {
      const CatalogRow row{table, 0, columns};
      if (DDRowImage(row, std::span(values, static_cast<size_t>(columns)), image_) != 0) return -1;
    } else {
      std::memcpy(image_.data() + values[0].offset, id, 7);
    }
    uint8_t* key = Buffer(x);
    std::memset(key, 0, static_cast<size_t>(x[DUREC_KEYLEN]));
    for (int32_t k = 0, at = 0; k < columns; ++k) {
      const CatalogColumn& c = kCatalogColumns[kCatalogIndexKeys[ix->first_key + k]];
      std::memcpy(key + at, image_.data() + c.offset, static_cast<size_t>(c.width));
      at += c.width;
    }
    x[DUREC_FETCH_CODE] = kForward;
    x[DUREC_STATUS] = kFromKey;
    DUGetRowIx(base_, t.data(), x.data(), usr_, Work(100 + index));
    return x[DUREC_STATUS];
  }
  std::vector<int32_t>* objects_ = nullptr;
  std::vector<int32_t> by_name_, by_table_, triggers_;
  std::vector<uint8_t> image_;
  std::vector<int32_t> status_ = std::vector<int32_t>(DurecWords(0), 0);
};

void BM_TableLookupAgainstSqlite(benchmark::State& state) {
  const int32_t tables = static_cast<int32_t>(state.range(0));
  const bool in_work = state.range(1) != 0;
  std::vector<std::string> names;
  for (int32_t k = 0; k < tables; ++k) names.push_back("T" + std::to_string(k * 7919 % 100003));
  std::mt19937 rng(29);
  std::vector<int32_t> order(kLookups);
  for (int32_t& o : order) o = static_cast<int32_t>(rng() % tables);
  for (auto _ : state) {
    Catalog ours;
    if (!ours.Start(names, in_work)) {
      state.SkipWithError("the catalog could not be made");
      return;
    }
    int64_t found = 0;
    DDTableAttr a{};
    auto t0 = Clock::now();
    for (int32_t o : order) found += ours.Find(names[o], &a) == 0 && a.id == 1000 + o;
    const double ours_s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The floor: the same lookups' row reads by record access alone, each
    // checked against the id of the table looked up.
    std::vector<std::array<uint8_t, 7>> ids(static_cast<size_t>(tables));
    for (int32_t k = 0; k < tables; ++k)
      Catalog::IdBytes(1000 + k, ids[static_cast<size_t>(k)].data());
    int64_t floor_found = 0;
    uint8_t id[7] = {};
    t0 = Clock::now();
    for (int32_t o : order)
      floor_found += ours.ReadRows(names[o], id) == 0 &&
                     std::memcmp(id, ids[static_cast<size_t>(o)].data(), 7) == 0;
    const double floor_s = std::chrono::duration<double>(Clock::now() - t0).count();
    ours.Stop();

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& n : names)
      sqlite3_exec(db, ("CREATE TABLE " + n + "(a INTEGER PRIMARY KEY, b TEXT)").c_str(), nullptr,
                   nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, rootpage FROM sqlite_schema WHERE name = ?", -1, &q,
                       nullptr);
    int64_t lite_found = 0;
    t0 = Clock::now();
    for (int32_t o : order) {
      sqlite3_bind_text(q, 1, names[o].data(), static_cast<int>(names[o].size()), SQLITE_STATIC);
      if (sqlite3_step(q) == SQLITE_ROW) lite_found += sqlite3_column_int(q, 1) > 0;
      sqlite3_reset(q);
    }
    const double lite_s = std::chrono::duration<double>(Clock::now() - t0).count();
    sqlite3_finalize(q);
    sqlite3_close(db);
    state.counters["found"] = static_cast<double>(found);
    state.counters["sqlite_found"] = static_cast<double>(lite_found);
    state.counters["ns"] = ours_s * 1e9 / kLookups;
    state.counters["sqlite_ns"] = lite_s * 1e9 / kLookups;
    state.counters["ratio"] = ours_s / lite_s;
    state.counters["floor_found"] = static_cast<double>(floor_found);
    state.counters["floor_ns"] = floor_s * 1e9 / kLookups;
    state.counters["floor_ratio"] = floor_s / lite_s;
    state.counters["over_floor"] = ours_s / floor_s;
    if (floor_found != kLookups) state.SkipWithError("the floor's reads found other rows");
  }
}
// Second argument 1: the lookups run inside open dictionary work (their
// reads merged with its transaction's changes); 0: outside any
// transaction, as a compile's lookups run for a session without one.
BENCHMARK(BM_TableLookupAgainstSqlite)
    ->Args({10, 1})
    ->Args({1000, 1})
    ->Args({10, 0})
    ->Args({1000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
