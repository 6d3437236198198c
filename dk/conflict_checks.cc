// The read checks of the commit validation: a row the committing transaction
// read (DKCHR0) or a whole table it read (DKCHW0) conflicts when another
// transaction that prepared before it changed that row and its commit was
// not yet on disk when the reader's view was taken. They read the table's
// transaction cache and are installed into the transactions' validation.
#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dk/bufferpool.h"
#include "dk/control_area.h"
#include "dk/set_pages.h"
#include "dk/table_entries.h"
#include "dk/transaction_cache_internal.h"
#include "dk/transactions.h"

using dktc::CacheCursor;
using dktc::kNoCache;
using dktc::kRcBadParameter;
using dktc::kRcMode;
using dktc::TransactionCacheReport;
using dktc::UseCacheLengths;

namespace {

const int32_t kIndexDKCHW0 = dkset::RoutineIndex("DKCHW0");
const int32_t kIndexDKCHR0 = dkset::RoutineIndex("DKCHR0");

// The checker's side: its start number, view, prepare number and safe high
// start number.
struct Checker {
  int32_t start, view, prepare, safe_high;
};

Checker CheckerOf(int32_t tss) {
  const int32_t* a = Bufferpool();
  return {a[tss + TSS_START], a[tss + TSS_VIEW], LoadWord(tss + TSS_PREPARE),
          a[tss + TSS_SAFE_HIGH]};
}

// The answer of a writer against the checker: a conflict when it prepared
// before the checker and its commit was not on disk at the checker's view.
int32_t Against(const Checker& me, const CacheWriter& w) {
  if (w.prepared == 0 || w.prepared >= me.prepare) return 0;
  if (w.on_disk != 0 && w.on_disk <= me.view) return 0;
  return w.state == TSS_IN_DOUBT ? kConflictInDoubt : kConflict;
}

// The rewrites applied to tables, by table entry and kernel table: the
// latest rewrite's writer, taken as the writer of every row (a later one
// prepared after it, so it conflicts with whatever the earlier would).
std::mutex rewrites_lock;
std::map<std::pair<int32_t, int32_t>, CacheWriter> rewrites;

// The answer of the rewrites applied to the table a read-set record names:
// a conflict when the checker's view missed the commit of the latest.
int32_t AgainstRewrite(int32_t tss, std::span<const int32_t> record) {
  CacheWriter rewrite;
  {
    std::lock_guard<std::mutex> guard(rewrites_lock);
    if (rewrites.empty()) return 0;
    const auto found = rewrites.find({record[RSC_TABLE], record[RSC_TBL]});
    if (found == rewrites.end()) return 0;
    rewrite = found->second;
  }
  return Against(CheckerOf(tss), rewrite);
}

// The cache of the table a read-set record names: 0 with the cursor set,
// kNoCache, or a negative code (a conflict with a rewrite of the table the
// checker's view missed among them).
int32_t OpenCache(int32_t tss, std::span<const int32_t> record, int32_t routine, CacheCursor* cur) {
  if (record.size() <= static_cast<size_t>(RSC_KEY_LENGTH))
    return TransactionCacheReport(routine, kRcBadParameter, static_cast<int32_t>(record.size()));
  if (int32_t rc = CheckTableEntry(record[RSC_TABLE], record[RSC_TBL], routine)) return rc;
  if (int32_t answer = AgainstRewrite(tss, record)) return answer;
  const int32_t k = record[RSC_KEY_LENGTH];
  int32_t rc = DKDPT0(record[RSC_TABLE], k, k, false, routine, cur->block());
  if (rc == 0) rc = UseCacheLengths(cur, routine);
  return rc;
}

// Walks the records from the key in the cursor's record area on: those of
// the rows whose key begins with the first `compared` bytes of `row` when
// it is given (each row's walk ending at a writer begun before the
// checker's safe high start unless `whole_row`), else the whole table.
int32_t Walk(int32_t tss, CacheCursor& cur, const uint8_t* row, bool whole_row, int32_t compared) {
  const Checker me = CheckerOf(tss);
  const int32_t low = LoadWord(BP_LOW_START_TRANS), k = compared;
  int32_t last_start = 0;
  CacheWriter writer;
  for (int32_t rc = cur.Next(FET_FROM_KEY);; rc = cur.Next()) {
    while (rc == 0) {
      if (row && std::memcmp(cur.record(), row, static_cast<size_t>(k)) != 0) return 0;
      const CacheSuffix s = cur.suffix();
      if (s.start < low) {
        rc = cur.RemoveAndStep();
        continue;
      }
      if (s.start == me.start) break;
      if (s.start < me.safe_high && !whole_row) {
        // Older writers of this row all committed before the checker began.
        if (row) return 0;
        rc = cur.Fetch(FET_AFTER_KEY, cur.RowKeyWith(0xFF).data());
        continue;
      }
      if (s.start != last_start) {
        writer = DKLTS0(s.start);
        last_start = s.start;
      }
      if (writer.on_disk < 0) {
        rc = cur.RemoveAndStep();
        continue;
      }
      if (int32_t answer = Against(me, writer)) return answer;
      break;
    }
    if (rc == kStatusEnd) return 0;
    if (rc < 0) return rc;
  }
}

}  // namespace

int32_t DKCHR0(int32_t tss, std::span<const int32_t> record) {
  if (record.size() <= static_cast<size_t>(RSC_MODE))
    return TransactionCacheReport(kIndexDKCHR0, kRcBadParameter, 0);
  const int32_t mode = record[RSC_MODE];
  if (mode != 0 && mode != -1 && mode != -3)
    return TransactionCacheReport(kIndexDKCHR0, kRcMode, mode);
  CacheCursor cur;
  int32_t rc = OpenCache(tss, record, kIndexDKCHR0, &cur);
  if (rc == kNoCache) return 0;
  if (rc != 0) return rc;
  const int32_t k = cur.row_key_length();
  if (record.size() < static_cast<size_t>(RSC_KEY + (k + 3) / 4))
    return TransactionCacheReport(kIndexDKCHR0, kRcBadParameter,
                                  static_cast<int32_t>(record.size()));
  const uint8_t* row = reinterpret_cast<const uint8_t*>(record.data() + RSC_KEY);
  // A range read (mode -3) whose record is one word longer than its key
  // carries there the length of the key prefix it searched: a change of
  // any row whose key begins with it conflicts, as the range was read
  // empty or scanned. Compared over the whole key, another transaction's
  // row of a unique value or a referencing row with another key behind the
  // prefix passed the check.
  int32_t compared = k;
  const size_t prefix_word = static_cast<size_t>(RSC_KEY + (k + 3) / 4);
  if (mode == -3 && record.size() > prefix_word && record[prefix_word] >= 1 &&
      record[prefix_word] < k)
    compared = record[prefix_word];
  std::vector<uint8_t> start(row, row + k);
  std::fill(start.begin() + compared, start.end(), 0);
  std::vector<uint8_t> key = cur.KeyOf(start.data(), 0);
  std::memcpy(cur.record(), key.data(), key.size());
  return Walk(tss, cur, start.data(), mode == -3, compared);
}

int32_t DKCHW0(int32_t tss, std::span<const int32_t> record) {
  if (record.size() <= static_cast<size_t>(RSC_MODE))
    return TransactionCacheReport(kIndexDKCHW0, kRcBadParameter, 0);
  const int32_t mode = record[RSC_MODE];
  if (mode != 0 && mode != -6) return TransactionCacheReport(kIndexDKCHW0, kRcMode, mode);
  CacheCursor cur;
  int32_t rc = OpenCache(tss, record, kIndexDKCHW0, &cur);
  if (rc == kNoCache) return 0;
  if (rc != 0) return rc;
  std::memset(cur.record(), 0, static_cast<size_t>(cur.key_length()));
  return Walk(tss, cur, nullptr, false, cur.row_key_length());
}

int32_t DKTableHasOtherWriters(int32_t table, int32_t tbl, int32_t key_length,
                               std::span<const int32_t> own, bool inserts) {
  if (int32_t rc = CheckTableEntry(table, tbl, kIndexDKCHW0)) return rc;
  CacheCursor cur;
  int32_t rc = DKDPT0(table, key_length, key_length, false, kIndexDKCHW0, cur.block());
  if (rc == kNoCache) return 0;
  if (rc == 0) rc = UseCacheLengths(&cur, kIndexDKCHW0);
  if (rc != 0) return rc;
  std::memset(cur.record(), 0, static_cast<size_t>(cur.key_length()));
  const int32_t low = LoadWord(BP_LOW_START_TRANS);
  std::unordered_set<int32_t> done;  // writers whose commit is on disk, or gone
  for (rc = cur.Next(FET_FROM_KEY); rc == 0; rc = cur.Next()) {
    const CacheSuffix s = cur.suffix();
    const int32_t start = s.start;
    const int32_t kind = s.kind % 50;  // a superseded change: its code + 50
    if (!inserts && (kind == kChangeInsert || s.kind == kChangeMarker)) continue;
    if (start < low || std::find(own.begin(), own.end(), start) != own.end() ||
        done.count(start) != 0)
      continue;
    if (DKLTS0(start).on_disk == 0) return 1;
    done.insert(start);
  }
  return rc == kStatusEnd ? 0 : rc;
}

void DKNoteTableRewrite(int32_t table, int32_t tbl, int32_t prepared, int32_t on_disk) {
  // Notes whose commit every running view holds answer no check any more.
  const int32_t seen = LoadWord(BP_LOW_VIEW_TRANS);
  std::lock_guard<std::mutex> guard(rewrites_lock);
  std::erase_if(rewrites, [&](const auto& note) { return note.second.on_disk <= seen; });
  CacheWriter& w = rewrites[{table, tbl}];
  w.state = TSS_COMMITTED;
  w.prepared = prepared;
  w.on_disk = on_disk;
}

namespace {
const DKReadChecks kCacheChecks = {DKCHR0, DKCHW0};
}

void DKInstallTransactionCacheChecks() {
  DKInstallReadChecks(&kCacheChecks);
}
