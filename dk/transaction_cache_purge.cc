// The purge of the transaction cache: the records of committed changes
// that are applied to their tables and that every running view already
// holds are taken out by the background master, so that a cache holds what
// the running transactions still need (their own changes and the commits
// some view does not hold yet), not every change made while any
// transaction ran. See dk/doc/transaction_cache.md.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "dk/bufferpool.h"
#include "dk/control_area.h"
#include "dk/set_pages.h"
#include "dk/table_entries.h"
#include "dk/transaction_cache_internal.h"
#include "dk/transactions.h"
#include "platform/enqdeq.h"

using namespace dktc;

namespace {

// Rows a purge looks at while it holds the purge lock; between such
// batches a close that frees a cache gets its turn.
constexpr int32_t kRowsABatch = 64;

std::mutex purge_lock;

// Work units whose purge has not run yet, and purges running: a purge is
// under way while either is above 0.
std::atomic<int32_t> purges_owed{0}, purges_running{0};

// The lowest view a purge of this kernel's area ran with; guarded by the
// purge lock. A purge runs when the lowest view moved, or when a commit
// that view holds was applied since.
struct PurgeState {
  const int32_t* area = nullptr;
  int32_t limit = -1;
};
PurgeState last_purge;

// The lowest view of the running transactions (building up or prepared),
// and the commits on disk when none runs: every view now running, and
// every view a begin gives from now on, holds each commit on disk up to
// it. As the master's scan computes it, read afresh.
int32_t LowestRunningView() {
  int32_t* a = Bufferpool();
  EnqdeqGuard lock(a + BP_LOCK_TSS_HASH);
  int32_t lowest = a[BP_COMMITS_SECURED];
  int32_t state[4] = {0, a[BP_TSS_HASH], 0, 0};
  for (int32_t e = DKHMS0(state); e > 0; e = DKHMS0(state)) {
    for (int32_t x = e, n = 0; DKIsTssEntry(x) && n <= a[BP_TSS_COUNT];
         x = a[x + TSS_DEPENDENT], ++n) {
      const int32_t s = a[x + TSS_STATE];
      if (s == TSS_BUILDUP_RO || s == TSS_BUILDUP_RW || s == TSS_PREPARED)
        lowest = std::min(lowest, a[x + TSS_VIEW]);
    }
  }
  return lowest;
}

// A table whose cache the purge walks: the cache and what names it.
struct PurgedCache {
  int32_t table, tbl, cache;
};

// Whether `c` still stands as it was found: the table's valid cache, not
// of a table whose rows refer to large objects (their sweep in DKINT1 gives
// the objects back), nor under the copy mark. Read under the purge lock,
// which every free of a table's second entry takes.
bool Stands(const PurgedCache& c) {
  if (!dkset::IsTableEntry(c.table) || LoadWord(c.table + TBE_TBL) != c.tbl ||
      LoadWord(c.table + TBE_SECOND) != c.cache || c.cache == c.table || !DKIsCacheTable(c.cache) ||
      LoadWord(c.table + TBE_KIND) == kKindLobRefs)
    return false;
  if (LoadWord(c.cache + TBE_KEY_BASE) != LoadWord(BP_TCACHE_DROP_TIMESTAMP)) return false;
  const int32_t databank = LoadWord(c.cache + TBE_DATABANK);
  return DKIsDatabankEntry(databank) && !CopyCarriesMark(databank) &&
         !CopyCarriesMark(LoadWord(c.table + TBE_DATABANK));
}

// The writers met by one purge, by start number: a writer's state moves
// only on, so one found purgeable stays so.
class Writers {
 public:
  explicit Writers(int32_t limit) : limit_(limit), low_(LoadWord(BP_LOW_START_TRANS)) {}
  struct Found {
    bool purgeable;
    int32_t on_disk;  // -1 found nowhere, 0 below the low start limit
  };
  // Whether no view needs the record of writer `start` any more: a writer
  // below the low start limit or found nowhere (every walk removes those),
  // or one whose commit reached disk within every view and whose changes
  // are applied to the table.
  Found Look(int32_t start) {
    if (start < low_) return {true, 0};
    auto [it, fresh] = known_.try_emplace(start, Found{false, 0});
    if (fresh) {
      const CacheWriter w = DKLTS0(start);
      const bool applied = w.state >= TSS_AFTER_PROC && w.state <= TSS_SECURED;
      it->second = {w.on_disk < 0 || (w.on_disk > 0 && w.on_disk <= limit_ && applied), w.on_disk};
    }
    return it->second;
  }

 private:
  int32_t limit_, low_;
  std::unordered_map<int32_t, Found> known_;
};

// One batch of rows of a cache from `*from` (a cache key; the walk goes on
// after it when `*after`). A row's records go together, and only when
// every record of the row is purgeable: a later commit's update that a
// view does not hold is passed over by the fetch, which then delivers the
// row's earlier change, not the table's row. They go oldest commit first,
// so that a fetch meeting a row while they go never misses a later change
// of it while it holds an earlier one still there (the fetch looks its
// candidate up again). 0 at the end of the cache, 1 with more to walk, or a
// negative code.
int32_t PurgeRows(CacheCursor& cur, Writers& writers, std::vector<uint8_t>* from, bool* after) {
  const int32_t k = cur.row_key_length(), key_length = cur.key_length();
  struct Record {
    std::vector<uint8_t> key;
    int32_t on_disk;
  };
  std::vector<Record> row;
  int32_t rc = cur.Fetch(*after ? FET_AFTER_KEY : FET_FROM_KEY, from->data());
  for (int32_t rows = 0; rows < kRowsABatch; ++rows) {
    if (rc != 0) return rc == kStatusEnd ? 0 : rc;
    row.clear();
    bool purgeable = true;
    const std::vector<uint8_t> row_key(cur.record(), cur.record() + k);
    while (rc == 0 && std::memcmp(cur.record(), row_key.data(), static_cast<size_t>(k)) == 0) {
      const Writers::Found w = writers.Look(cur.suffix().start);
      purgeable = purgeable && w.purgeable;
      if (purgeable)
        row.push_back({std::vector<uint8_t>(cur.record(), cur.record() + key_length), w.on_disk});
      rc = cur.Next();
    }
    if (rc < 0) return rc;
    from->assign(row_key.begin(), row_key.end());
    from->resize(static_cast<size_t>(key_length), 0xFF);
    *after = true;
    if (purgeable && !row.empty()) {
      std::stable_sort(row.begin(), row.end(),
                       [](const Record& x, const Record& y) { return x.on_disk < y.on_disk; });
      for (const Record& r : row) {
        std::memcpy(cur.record(), r.key.data(), r.key.size());
        if (int32_t bad = DKDLT0(cur.block()); bad < 0) return bad;
      }
      rc = cur.Fetch(FET_AFTER_KEY, from->data());
    }
  }
  return rc == kStatusEnd ? 0 : rc < 0 ? rc : 1;
}

// Walks one cache in batches, the purge lock held for each; a cache that
// no longer stands ends its walk.
void PurgeCache(const PurgedCache& c, Writers& writers) {
  CacheCursor cur;
  std::vector<uint8_t> from;
  bool after = false;
  for (int32_t rc = 1; rc == 1;) {
    std::lock_guard<std::mutex> guard(purge_lock);
    if (!Stands(c)) return;
    if (from.empty()) {
      if (!CursorOverCache(c.cache, &cur)) return;
      from.assign(static_cast<size_t>(cur.key_length()), 0);
    }
    rc = PurgeRows(cur, writers, &from, &after);
  }
}

}  // namespace

std::mutex& DKCachePurgeLock() {
  return purge_lock;
}

void DKOweCachePurge(bool owed) {
  purges_owed.fetch_add(owed ? 1 : -1);
}

bool DKCachePurgeUnderWay() {
  return purges_owed.load() > 0 || purges_running.load() > 0;
}

void DKPurgeCachedChanges(int32_t applied_on_disk) {
  int32_t* a = Bufferpool();
  purges_running.fetch_add(1);
  struct Ran {
    ~Ran() { purges_running.fetch_sub(1); }
  } ran;
  const int32_t limit = LowestRunningView();
  std::vector<PurgedCache> caches;
  {
    std::lock_guard<std::mutex> guard(purge_lock);
    if (last_purge.area != a) last_purge = {a, -1};
    const bool moved = limit != last_purge.limit;
    if (!moved && !(applied_on_disk > 0 && applied_on_disk <= limit)) return;
    last_purge.limit = limit;
    const int32_t first = LoadWord(BP_TABLE_FIRST), last = LoadWord(BP_TABLE_LAST);
    for (int32_t t = first; first > 0 && t <= last; t += TBE_WORDS) {
      const PurgedCache c{t, LoadWord(t + TBE_TBL), LoadWord(t + TBE_SECOND)};
      if (Stands(c)) caches.push_back(c);
    }
  }
  Writers writers(limit);
  for (const PurgedCache& c : caches) PurgeCache(c, writers);
}
