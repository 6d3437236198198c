// Taking committed changes out of the transaction caches once no reader or
// check can need them: the background notes the tables whose row changes
// it applies, and once a noted table's changes are secured and every
// running view holds their commits, it sweeps that table's cache. Without
// this a committed change's record stayed until every transaction had
// ended, so each fetch's write-set request walked a cache as large as the
// rows the table was loaded with.
#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dk/bufferpool.h"
#include "dk/control_area.h"
#include "dk/set_pages.h"
#include "dk/table_entries.h"
#include "dk/transaction_cache_internal.h"
#include "dk/transactions.h"

using dktc::CacheCursor;

namespace {

// The tables whose applied row changes still have cache records, with the
// highest commit and commit-on-disk numbers among those changes.
struct NotedTable {
  int32_t commit = 0;
  int32_t on_disk = 0;
};
std::mutex noted_lock;
std::map<std::pair<int32_t, int32_t>, NotedTable> noted_tables;

// One record of a row met by the sweep.
struct Met {
  std::vector<uint8_t> key;
  int32_t on_disk = 0;
  bool gone = false;     // writer begun before the low start or found nowhere
  bool covered = false;  // writer secured, its commit held by every running view
};

// Takes out the records of one row the sweep may remove. A record whose
// writer is gone goes, as every walk takes it out; a covered one goes only
// while no older committed change of the row stays (an older writer's record
// left alone would be read in place of the row the covered change left in
// the table). They go oldest change first (by commit, and a writer's earlier
// changes, which come later in key order, before its later ones), so that a
// walk meanwhile reads either the latest change or the table's row, never
// a change the table's row has passed. 0 and the count removed in
// *removed, or a negative code.
int32_t RemoveOfRow(CacheCursor& cur, const std::vector<Met>& row, int32_t* removed) {
  int32_t blocker = INT32_MAX;
  for (const Met& m : row)
    if (!m.gone && !m.covered && m.on_disk > 0) blocker = std::min(blocker, m.on_disk);
  std::vector<size_t> going;
  for (size_t i = row.size(); i-- > 0;)
    if (row[i].gone || (row[i].covered && row[i].on_disk < blocker)) going.push_back(i);
  std::stable_sort(going.begin(), going.end(), [&](size_t x, size_t y) {
    return (row[x].gone ? -1 : row[x].on_disk) < (row[y].gone ? -1 : row[y].on_disk);
  });
  for (size_t i : going) {
    const Met& m = row[i];
    const int32_t rc = cur.Fetch(FET_FROM_KEY, m.key.data());
    if (rc == kStatusEnd) return 0;
    if (rc != 0) return rc;
    if (std::memcmp(cur.record(), m.key.data(), m.key.size()) != 0) continue;
    if (int32_t bad = DKDLT0(cur.block()); bad != 0) return bad < 0 ? bad : 0;
    ++*removed;
  }
  return 0;
}

// Sweeps the cache of table entry `table`: see RemoveOfRow. `seen` is the
// lowest view of the running transactions (area word 132). The count
// removed, or a negative code.
int32_t SweepTable(int32_t table, int32_t seen) {
  // The records of a table that refers to large objects carry the applied
  // marks the apply sets in place (DKUPT0) and the runs of deleted objects
  // to give back: they keep their own sweep (DKINT1's, by the low start
  // number).
  if (LoadWord(table + TBE_KIND) == kKindLobRefs) return 0;
  CacheCursor cur;
  if (!dktc::OpenWholeCache(table, &cur) || dktc::RecordsKept(table, cur)) return 0;
  // A stale cache is emptied as a whole by its next user.
  const int32_t cache = (*cur.block())[CUR_TABLE];
  if (LoadWord(cache + TBE_KEY_BASE) != LoadWord(BP_TCACHE_DROP_TIMESTAMP)) return 0;
  const int32_t low = LoadWord(BP_LOW_START_TRANS);
  const size_t k = static_cast<size_t>(cur.row_key_length());
  std::unordered_map<int32_t, CacheWriter> writers;
  std::vector<Met> row;
  std::vector<uint8_t> next(static_cast<size_t>(cur.key_length()), 0);
  int32_t removed = 0;
  int32_t rc = cur.Fetch(FET_FROM_KEY, next.data());
  for (;;) {
    const bool row_ends = rc != 0 || (!row.empty() && std::memcmp(cur.record(),
                                                                  row[0].key.data(), k) != 0);
    if (row_ends && !row.empty()) {
      const bool more = rc == 0;
      if (more) next.assign(cur.record(), cur.record() + cur.key_length());
      if (int32_t bad = RemoveOfRow(cur, row, &removed); bad < 0) return bad;
      row.clear();
      if (!more) break;
      rc = cur.Fetch(FET_FROM_KEY, next.data());
      continue;
    }
    if (rc != 0) break;
    const CacheSuffix s = cur.suffix();
    Met m;
    m.key.assign(cur.record(), cur.record() + cur.key_length());
    if (s.start < low) {
      m.gone = true;
    } else {
      auto [at, fresh] = writers.try_emplace(s.start);
      if (fresh) at->second = DKLTS0(s.start);
      const CacheWriter& w = at->second;
      m.on_disk = w.on_disk;
      m.gone = w.on_disk < 0;
      m.covered = w.state == TSS_SECURED && w.on_disk > 0 && w.on_disk <= seen;
    }
    row.push_back(std::move(m));
    rc = cur.Next();
  }
  return rc < 0 ? rc : removed;
}

}  // namespace

void DKNoteAppliedRows(int32_t table, int32_t tbl, int32_t commit, int32_t on_disk) {
  // A unit notes its table once: its changes come one after the other.
  thread_local int32_t last_table = 0, last_tbl = 0, last_commit = 0;
  if (table == last_table && tbl == last_tbl && commit == last_commit) return;
  last_table = table;
  last_tbl = tbl;
  last_commit = commit;
  std::lock_guard<std::mutex> guard(noted_lock);
  NotedTable& n = noted_tables[{table, tbl}];
  n.commit = std::max(n.commit, commit);
  n.on_disk = std::max(n.on_disk, on_disk);
}

int32_t DKPurgeAppliedCacheRecords() {
  // Every commit up to word 145 is secured (its changes applied), and every
  // running view holds the commits up to word 132 (a view begun later holds
  // more): a noted table whose changes lie below both is swept.
  const int32_t secured = LoadWord(BP_SECURED_TRANS_NUMBER);
  const int32_t seen = dktc::TssLockedWord(BP_LOW_VIEW_TRANS);
  std::vector<std::pair<int32_t, int32_t>> ready;
  {
    std::lock_guard<std::mutex> guard(noted_lock);
    for (auto at = noted_tables.begin(); at != noted_tables.end();) {
      if (at->second.commit <= secured && at->second.on_disk <= seen) {
        ready.push_back(at->first);
        at = noted_tables.erase(at);
      } else {
        ++at;
      }
    }
  }
  int32_t removed = 0;
  for (const auto& [table, tbl] : ready) {
    if (!dkset::IsTableEntry(table) || LoadWord(table + TBE_TBL) != tbl) continue;
    const int32_t rc = SweepTable(table, seen);
    if (rc < 0) return rc;
    removed += rc;
  }
  return removed;
}
