// ZAVDUMP: the bufferpool report over the databank kernel's control area,
// live or a dump file's copy: the header and general counters, the state of
// every kernel lock, the hash tables' statistics, the databanks, the
// background-thread slots, the transaction state entries and queues, the
// open tables and the page partitions; and the PR-list lines. The same
// conventions as ZAVSERV: every index held to 1..N, every walk bounded.
#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "diag/kernel_report.h"
#include "dk/background_threads.h"
#include "dk/bufferpool.h"
#include "dk/checkpoint.h"
#include "dk/commit_write_set.h"
#include "dk/control_area.h"
#include "dk/control_words.h"
#include "dk/databank_file.h"
#include "dk/databank_operations.h"
#include "dk/table_entries.h"
#include "dk/transactions.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/os_status.h"

namespace console {

namespace {

constexpr int32_t kMostPrRecords = 201;
constexpr int32_t kPrListWords = 11;

std::string Plain(int64_t value) {
  return std::to_string(value);
}

// A count in a number field: one too wide fills it with "*".
int32_t Field(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void DKDumpLock(AreaReport& r, int64_t lock, std::string_view name) {
  if (!r.In(lock + ENQDEQ_COUNT, lock + ENQDEQ_HEAD)) {
    r.Guard(r.In(lock + ENQDEQ_COUNT) ? lock + ENQDEQ_HEAD : lock + ENQDEQ_COUNT);
    return;
  }
  const int32_t count = r.At(lock + ENQDEQ_COUNT), waiter = r.At(lock + ENQDEQ_HEAD);
  std::string field(name.substr(0, 24));
  field.resize(25, ' ');
  r.Put(field + "-- ");
  r.Put(count > 0 ? "free  " : "locked");
  if (waiter != 0) r.Put(" (w)");
  r.EndLine();
  if (count < 0 || count > 1) {
    r.Blank();
    r.Line("** " + std::string(name) + " semaphore invalid, value (" + Plain(count) + "," +
           Plain(waiter) + ")");
    r.Blank();
  }
}

void DKDumpPRList(AreaReport& r, int32_t first) {
  int32_t records = 0;
  for (int32_t x = first; x != 0; ++records) {
    if (records == kMostPrRecords) {
      r.Blank();
      r.Line("Non terminated sequence...");
      return;
    }
    const int64_t end = int64_t{x} + 1 + kPrListWords - 1;
    if (!r.In(int64_t{x} + ENTRY_LINK, end)) {
      r.Guard(r.In(int64_t{x} + ENTRY_LINK) ? end : int64_t{x} + ENTRY_LINK);
      return;
    }
    std::string line = "        PRL=" + Plain(x) + ", Size=" + Plain(r.At(x)) + ", List=(";
    bool zero_seen = false, first_word = true;
    for (int32_t k = 1; k <= kPrListWords; ++k) {
      const int32_t w = r.At(int64_t{x} + k);
      if (w == 0) {
        zero_seen = true;
        continue;
      }
      // A word after a 0 is marked before its separator.
      if (zero_seen) line += "***ErrZero***";
      if (!first_word) line += ",";
      first_word = false;
      line += Plain(w);
    }
    r.Line(line + ")");
    x = r.At(int64_t{x} + ENTRY_LINK);
  }
}

namespace {

// The general counters, in the report's order.
void PutCounters(AreaReport& r) {
  struct Counter {
    const char* label;
    int32_t word;
  };
  auto put = [&r](std::initializer_list<Counter> counters) {
    for (const Counter& c : counters) r.Label(c.label, r.Fixed(c.word));
  };
  put({{"Error count                    : ", BP_ERROR_COUNT},
       {"Size of bufferpool (words)     : ", BP_SIZE},
       {"No. of request threads         : ", BP_REQUEST_THREADS}});
  if (const int32_t net = r.Fixed(BP_NET_REQUEST_THREADS); net != 0)
    r.Label("No. of net server processes    : ", net);
  put({{"No. of background threads      : ", BP_BACKGROUND_THREADS},
       {"No. of I/O threads             : ", BP_IO_SERVERS}});
  r.Put("Maximum blocksize used         : ");
  r.PutInt(r.Fixed(BP_MAX_PAGE_SIZE) / 1024, 10);
  r.Put("K");
  r.EndLine();
  put({{"Maximum record length          : ", BP_MAX_RECORD_LENGTH},
       {"No. of pages written to disk   : ", BP_PAGES_WRITTEN},
       {"No. of work reorg operations   : ", BP_WORK_REORGS},
       {"No. of careful reorg operations: ", BP_CAREFUL_REORGS},
       {"No. of extend operations       : ", BP_EXTENDS},
       {"No. of transactions started    : ", BP_TRANSACTIONS_STARTED},
       {"Transactions before group      : ", BP_TRANSACTIONS_BEFORE_GROUP},
       {"Users in prepare, commit phase : ", BP_USERS_IN_COMMIT},
       {"Distr. secured prepares        : ", BP_DISTR_SECURED_PREPARES},
       {"Distr. secured aborts          : ", BP_DISTR_SECURED_ABORTS},
       {"Distr. transaction commits     : ", BP_DISTR_COMMITS},
       {"No. of transaction commits     : ", BP_COMMITS},
       {"No. of commits secured on disk : ", BP_COMMITS_SECURED},
       {"Secured Commit set order number: ", BP_SECURED_COMMIT_SET_ORDER},
       {"Commit set order number        : ", BP_COMMIT_SET_ORDER},
       {"No. of read commits            : ", BP_READ_COMMITS},
       {"No. of group commits           : ", BP_GROUP_COMMITS},
       {"No. of grouped transactions    : ", BP_GROUPED_TRANSACTIONS},
       {"Group commit wait time in us   : ", BP_GROUP_COMMIT_WAIT},
       {"No. of transaction checks      : ", BP_TRANSACTION_CHECKS},
       {"No. of transaction aborts      : ", BP_TRANSACTION_ABORTS},
       {"No. of pending restarts        : ", BP_PENDING_RESTARTS},
       {"Next restart number            : ", BP_NEXT_RESTART_NUMBER},
       {"Secured transaction number     : ", BP_SECURED_TRANS_NUMBER},
       {"Restart transaction number     : ", BP_RESTART_TRANS_NUMBER},
       {"Low limit start trans.-number  : ", BP_LOW_START_TRANS},
       {"Low limit view trans.-number   : ", BP_LOW_VIEW_TRANS},
       {"T-Cache retries                : ", BP_TCACHE_RETRIES},
       {"T-Cache DU1 retries            : ", BP_TCACHE_DU1_RETRIES},
       {"Safe high start no. for new tr.: ", BP_SAFE_HIGH_START},
       {"No. of trans. using T-Cache    : ", BP_TCACHE_USERS},
       {"T-Cache drop timestamp         : ", BP_TCACHE_DROP_TIMESTAMP},
       {"Pending backgr. thread requests: ", BP_PENDING_BACKGROUND},
       {"Background thread flush rate   : ", BP_BACKGROUND_FLUSH_RATE},
       {"Checkpoint pending             : ", BP_CHECKPOINT_PENDING},
       {"TSS with checkpoint state      : ", BP_TSS_CHECKPOINT_STATE},
       {"TSS overflow limit             : ", BP_TSS_OVERFLOW_LIMIT},
       {"TSS overflow chunk             : ", BP_TSS_OVERFLOW_CHUNK},
       {"Highest TSS start # overflowed : ", BP_TSS_OVERFLOW_HIGH_START},
       {"No. of TSS records overflowed  : ", BP_TSS_OVERFLOWED},
       {"No. of TSS records deleted     : ", BP_TSS_DELETED},
       {"No. of TSS currently secured   : ", BP_TSS_SECURED},
       {"TSS safe release commit number : ", BP_TSS_SAFE_COMMIT},
       {"TSS safe release low number    : ", BP_TSS_SAFE_LOW},
       {"TSS overflow, last view min.   : ", BP_TSS_OVERFLOW_VIEW_MIN},
       {"Post-proc. queue flush limit   : ", BP_POSTPROC_FLUSH_LIMIT},
       {"Post-proc. queue flush count   : ", BP_POSTPROC_FLUSH_COUNT},
       {"Commit set TBL                 : ", BP_COMMIT_SET_TBL},
       {"Commit set first pid           : ", BP_COMMIT_SET_FIRST_PID},
       {"Commit set index pid           : ", BP_COMMIT_SET_INDEX_PID}});
  // The further transaction databanks' commit sets, each after the first's.
  for (int32_t i = 2; i <= 4; ++i) {
    const int32_t first_pid = r.Fixed(BP_COMMIT_SET_FIRST_PID + i - 1);
    if (first_pid == 0) continue;
    r.Line("Transdb " + Plain(i) + ":");
    r.Label("   Commit set first pid        : ", first_pid);
    r.Label("   Commit set index pid        : ", r.Fixed(BP_COMMIT_SET_INDEX_PID + i - 1));
  }
  put({{"Commit set index pos           : ", BP_COMMIT_SET_INDEX_POS},
       {"Commit set limit data pid      : ", BP_COMMIT_SET_LIMIT_DATA_PID},
       {"Commit set size                : ", BP_COMMIT_SET_SIZE},
       {"Commit set max                 : ", BP_COMMIT_SET_MAX},
       {"Commit set trim count          : ", BP_COMMIT_SET_TRIM_COUNT},
       {"Commit set shadow GTN          : ", BP_COMMIT_SET_SHADOW_GTN},
       {"Commit set shadow func         : ", BP_COMMIT_SET_SHADOW_FUNCTION},
       {"Commit set shadow pid          : ", BP_COMMIT_SET_SHADOW_PID},
       {"Commit set shadow pos          : ", BP_COMMIT_SET_SHADOW_POS}});
  for (const Counter& c : {Counter{"Asynchronous I/Os left         : ", BP_ASYNC_IO_LEFT},
                           Counter{"Level 1 entries left           : ", BP_LEVEL1_ENTRIES_LEFT},
                           Counter{"Group commit stopper value     : ",
                                   BP_LOCK_GROUP_COMMIT_STOPPER + ENQDEQ_COUNT}}) {
    r.Put(c.label);
    r.PutInt(r.Fixed(c.word), 10);
    r.EndLine();
  }
  r.Blank();
}

void PutQueueStatus(AreaReport& r) {
  r.Line("Queue status");
  r.Line("------------");
  int32_t p = r.Fixed(BP_FIRST_PARTITION);
  // A damaged list that loops ends at the first partition seen again.
  for (std::set<int32_t> seen; p >= 1 && seen.insert(p).second && !r.ended();) {
    if (!r.In(int64_t{p} + ENTRY_LINK, int64_t{p} + PART_GROUP_TABLE)) {
      r.Guard(int64_t{p} + PART_GROUP_TABLE);
      break;
    }
    const int32_t groups = r.At(int64_t{p} + PART_GROUPS),
                  table = r.At(int64_t{p} + PART_GROUP_TABLE);
    if (groups > 0 && !r.In(table, int64_t{table} + int64_t{GROUP_WORDS} * groups)) {
      r.Blank();
      r.Line("Internal storage exhausted due to large bufferpool...");
      break;
    }
    const std::string size = Plain(2 * int64_t{r.At(int64_t{p} + PART_UNITS)});
    for (int32_t q = 1; q <= groups; ++q)
      DKDumpLock(r, int64_t{table} + int64_t{GROUP_WORDS} * (q - 1) + GROUP_LOCK,
                 "Page queue " + size + "K (" + Plain(q) + ")");
    p = r.At(int64_t{p} + ENTRY_LINK);
  }
  struct Lock {
    const char* name;
    int32_t pair;
  };
  static constexpr Lock kLocks[] = {{"Databank queue", BP_LOCK_DATABANK_HASH},
                                    {"Free databank list", BP_LOCK_DATABANK_FREE},
                                    {"Table queue", BP_LOCK_TABLE_HASH},
                                    {"Free table list", BP_LOCK_TABLE_FREE},
                                    {"Trans. state list", BP_LOCK_TSS_HASH},
                                    {"Free trans. list", BP_LOCK_TSS_FREE},
                                    {"Commit set queue", BP_LOCK_COMMIT_SET},
                                    {"Background CS read queue", BP_LOCK_BACKGROUND_CS_READ},
                                    {"Group commit queue", BP_LOCK_GROUP_COMMIT},
                                    {"Asynch. I/O queue", BP_LOCK_ASYNC_IO},
                                    {"Synch. trans queue", BP_LOCK_SYNCH_TRANS},
                                    {"Background thread queue", BP_LOCK_BACKGROUND_QUEUE},
                                    {"Background I/O queue", BP_LOCK_BACKGROUND_IO},
                                    {"WS postproc. queue", BP_LOCK_WS_POSTPROC},
                                    {"Background synch queue", BP_LOCK_BACKGROUND_SYNCH},
                                    {"TSS Directory delete", BP_LOCK_TSS_DIRECTORY_DELETE},
                                    {"Kernel wait-synch", BP_LOCK_KERNEL_WAIT_SYNCH}};
  for (const Lock& l : kLocks) DKDumpLock(r, l.pair, l.name);
  if (const int32_t waiting = r.Fixed(BP_AWAITED_TRANSACTION); waiting != 0)
    r.Line("                       Waiting for transaction " + Plain(waiting));
  DKDumpLock(r, BP_LOCK_SERVER, "Server queue");
  DKDumpLock(r, BP_LOCK_RESTART_NUMBER, "Restart-no. queue");
  DKDumpLock(r, BP_LOCK_RESTART_SET_CREATE, "Restart-set create queue");
  r.Blank();
}

// The chains of a hash table's buckets: how many hold an entry, the
// longest and the second longest.
struct Depths {
  int64_t used = 0, deepest = 0, second_deepest = 0;
  void Add(int64_t depth) {
    if (depth > 0) ++used;
    if (depth > deepest) {
      second_deepest = deepest;
      deepest = depth;
    } else if (depth > second_deepest) {
      second_deepest = depth;
    }
  }
};

// A row of the hash-table statistics: the name in 19 characters, then the
// table's size, its chains and entries, its free ones (-1: "  Unknown").
void PutHashCounts(AreaReport& r, std::string name, int64_t buckets, const Depths& d, int64_t count,
                   int64_t free) {
  name.resize(std::max<size_t>(name.size(), 19), ' ');
  r.Put(name);
  r.PutInt(Field(buckets), 9);
  r.PutInt(Field(d.used), 11);
  r.PutInt(Field(count), 9);
  if (free < 0)
    r.Put("  Unknown");
  else
    r.PutInt(Field(free), 9);
  r.PutInt(Field(d.deepest), 11);
  r.PutInt(Field(d.second_deepest), 12);
  r.EndLine();
}

// One row of the hash-table statistics: the table's buckets walked, each
// entry counted with those of its second chain (`second` the word linking
// them, -1 none). False when an index outside the area ended the section.
struct HashRow {
  const char* name;
  int32_t hash_word, first_word, last_word, entry_words, second;
  const char* free_message;   // a free list that does not end
  const char* chain_message;  // a bucket chain longer than the capacity
  const char* second_message;
  const char* invalid;  // the invalid hash-table pointer line
  bool below_start;     // the table must lie below its entries (databanks)
};

bool PutHashRow(AreaReport& r, const HashRow& row) {
  const int32_t hash = r.Fixed(row.hash_word), start = r.Fixed(row.first_word),
                end = r.Fixed(row.last_word);
  if (r.ended()) return false;
  if (hash < 258 || (row.below_start && hash > start)) {
    r.Blank();
    r.Put(row.invalid);
    r.PutInt(hash);
    r.EndLine();
    return true;
  }
  HashWalk h{r, hash, (int64_t{end} - start) / row.entry_words + 1};
  if (!h.HeadInside()) {
    r.Guard(r.In(int64_t{hash} + HASH_BUCKETS) ? int64_t{hash} + HASH_FIRST_BUCKET
                                               : int64_t{hash} + HASH_BUCKETS);
    return false;
  }
  const int64_t free = h.FreeLength(row.entry_words, row.free_message);
  if (free == -2) return false;
  const int32_t buckets = r.At(int64_t{hash} + HASH_BUCKETS);
  const int64_t limit = h.Limit(row.entry_words);
  int64_t count = 0;
  Depths depths;
  for (int64_t b = 1; b <= buckets; ++b) {
    if (!r.In(h.BucketWord(b))) {
      r.Guard(h.BucketWord(b));
      return false;
    }
    int64_t depth = 0;
    int32_t e = r.At(h.BucketWord(b));
    for (; e >= 1 && depth < limit; ++depth) {
      if (!r.In(int64_t{e} + ENTRY_LINK, int64_t{e} + row.entry_words - 2)) {
        r.Guard(int64_t{e} + ENTRY_LINK < 1 ? int64_t{e} + ENTRY_LINK
                                            : int64_t{e} + row.entry_words - 2);
        return false;
      }
      ++count;
      if (row.second >= 0) {
        int64_t n = 0;
        int32_t d = r.At(int64_t{e} + row.second);
        for (; d >= 1 && n < limit; ++n, ++count) {
          if (!r.In(d, int64_t{d} + row.entry_words - 2)) {
            r.Guard(int64_t{d} + row.entry_words - 2);
            return false;
          }
          d = r.At(int64_t{d} + row.second);
        }
        if (d >= 1 && row.second_message != nullptr) {
          r.Line(row.second_message);
          r.Blank();
        }
      }
      e = r.At(int64_t{e} + ENTRY_LINK);
    }
    if (e >= 1) {
      r.Line(row.chain_message);
      r.Blank();
      depth = 0;
    }
    depths.Add(depth);
  }
  PutHashCounts(r, row.name, buckets, depths, count, free);
  return true;
}

// A part's chain statistics over the buckets of its partition's page
// hash that its lock guards: the kernel hands bucket b (from 0) to part
// (hash index + b) mod parts. A BCB without a databank is a free buffer.
struct PartChains {
  int64_t buckets = 0, count = 0, free = 0;
  Depths depths;
};

// False when an index outside the area ended the section (after the guard).
bool WalkPartChains(AreaReport& r, int32_t hash, int32_t size, int32_t parts, int32_t q,
                    int64_t limit, PartChains* c) {
  const int64_t first = ((int64_t{q} - 1 - hash) % parts + parts) % parts;
  for (int64_t b = first; b < size; b += parts) {
    ++c->buckets;
    if (!r.In(int64_t{hash} + b)) {
      r.Guard(int64_t{hash} + b);
      return false;
    }
    int64_t depth = 0;
    int32_t x = r.At(int64_t{hash} + b);
    for (; x >= 1 && depth < limit; ++depth) {
      if (!r.In(int64_t{x} + BCB_LINK, int64_t{x} + BCB_DATABANK)) {
        r.Guard(r.In(int64_t{x} + BCB_LINK) ? int64_t{x} + BCB_DATABANK : int64_t{x} + BCB_LINK);
        return false;
      }
      ++(r.At(int64_t{x} + BCB_DATABANK) == 0 ? c->free : c->count);
      x = r.At(int64_t{x} + BCB_LINK);
    }
    if (x >= 1) {
      r.Blank();
      r.Line("Non terminated hash chain ...");
      r.Blank();
      depth = 0;
    }
    c->depths.Add(depth);
  }
  return true;
}

// One row a page part: the BCBs on the hash chains its lock guards.
void PutPageParts(AreaReport& r) {
  int32_t p = r.Fixed(BP_FIRST_PARTITION);
  // A damaged list that loops ends at the first partition seen again.
  for (std::set<int32_t> seen; p >= 1 && seen.insert(p).second && !r.ended();) {
    if (!r.In(int64_t{p} + ENTRY_LINK, int64_t{p} + PART_PAGES))
      return r.Guard(r.In(int64_t{p} + ENTRY_LINK) ? int64_t{p} + PART_PAGES
                                                   : int64_t{p} + ENTRY_LINK);
    const int32_t parts = r.At(int64_t{p} + PART_GROUPS), hash = r.At(int64_t{p} + PART_HASH),
                  size = r.At(int64_t{p} + PART_HASH_SIZE),
                  table = r.At(int64_t{p} + PART_GROUP_TABLE);
    // Each part has its lock in the group table: parts beyond the area
    // are none of its.
    if (parts > 0 && !r.In(table, int64_t{table} + int64_t{GROUP_WORDS} * parts))
      return r.Guard(r.In(table) ? int64_t{table} + int64_t{GROUP_WORDS} * parts : table);
    const int64_t limit =
        std::min<int64_t>(r.At(int64_t{p} + PART_PAGES), r.bound() / BCB_WORDS + 1);
    const std::string size_kb = Plain(2 * int64_t{r.At(int64_t{p} + PART_UNITS)});
    for (int32_t q = 1; q <= parts; ++q) {
      PartChains c;
      if (!WalkPartChains(r, hash, size, parts, q, limit, &c)) return;
      PutHashCounts(r, "Page part " + size_kb + "K (" + Plain(q) + ") ", c.buckets, c.depths,
                    c.count, c.free);
    }
    p = r.At(int64_t{p} + ENTRY_LINK);
  }
}

void PutHashStatistics(AreaReport& r) {
  r.Line("Hash table statistics");
  r.Line("---------------------");
  r.Line("Object            Table-size Slots used    Count     Free  Max depth  Second max");
  static const HashRow kRows[] = {
      {"Databank           ", BP_DATABANK_HASH, BP_DATABANK_FIRST, BP_DATABANK_LAST, DBE_WORDS,
       DBE_DEPENDENT, "*** Non terminated free databank list...",
       "*** Non terminated databank list...", nullptr,
       "*** Invalid pointer to databank hash table: ", true},
      {"Transaction        ", BP_TSS_HASH, BP_TSS_FIRST, BP_TSS_LAST, TSS_WORDS, -1,
       "*** Non terminated free transaction list...", "*** Non terminated transaction list...",
       nullptr, "*** Invalid pointer to hash table: ", false},
      {"Table              ", BP_TABLE_HASH, BP_TABLE_FIRST, BP_TABLE_LAST, TBE_WORDS, TBE_NEXT,
       "*** Non terminated free table list...", "*** Non terminated table list...",
       "*** Non terminated shadow chain...", "*** Invalid pointer to hash table: ", false},
  };
  bool inside = true;
  for (const HashRow& row : kRows)
    if (!(inside = PutHashRow(r, row))) break;
  if (inside) PutPageParts(r);
  r.Blank();
}

// An access mode in 9 characters.
void PutAccess(AreaReport& r, int32_t access) {
  static const char* const kAccess[] = {" Xclusive", " Write   ", " Shared  ", " Read    ",
                                        " None    "};
  if (access >= 1 && access <= 5)
    r.Put(kAccess[access - 1]);
  else
    r.PutInt(access, 9);
}

constexpr int32_t kBackupType = 7;

// The lock lines of a databank entry: its busy mark, which every set request
// (restart sets among them) lowers while it runs; its check pair, which holds
// no unit at rest, so one count more is read as the lock's (free at rest,
// locked while a check waits for its background thread, invalid after a
// release nobody took); and the lock of its deferred page releases (the PR
// list). An invalid line shows the stored count.
void PutDatabankLocks(AreaReport& r, int32_t e) {
  struct EntryLock {
    int32_t pair, rest_units;
    const char* locked;
    const char* invalid;
  };
  static constexpr EntryLock kLocks[] = {
      {DBE_LOCK1, 1, "Databank restart semaphore locked", "** Restart-semaphore invalid, value "},
      {DBE_WAIT, 0, "Databank check semaphore locked", "** Check-semaphore invalid, value "},
      {DBE_RELEASE_LOCK, 1, "Databank PR-list semaphore locked", "** PR-list invalid, value "}};
  for (const EntryLock& l : kLocks) {
    const int32_t stored = r.At(int64_t{e} + l.pair + ENQDEQ_COUNT);
    const int64_t count = int64_t{stored} + 1 - l.rest_units;
    if (count < 1) {
      r.Put(l.locked);
      if (r.At(int64_t{e} + l.pair + ENQDEQ_HEAD) != 0) r.Put(" (w)");
      r.EndLine();
    } else if (count > 1) {
      r.Blank();
      std::string label(l.invalid);
      label.resize(36, ' ');
      r.Label(label, stored);
      r.Blank();
    }
  }
}

void PutDatabankEntries(AreaReport& r) {
  r.Line("Databank statistics");
  r.Line("-------------------");
  const int32_t hash = r.Fixed(BP_DATABANK_HASH), start = r.Fixed(BP_DATABANK_FIRST),
                end = r.Fixed(BP_DATABANK_LAST);
  if (r.ended()) return;
  HashWalk h{r, hash, (int64_t{end} - start) / DBE_WORDS + 1};
  r.Label("Max number of databanks open concurrently: ",
          static_cast<int32_t>(std::clamp<int64_t>(h.capacity, INT32_MIN, INT32_MAX)));
  if (h.capacity < 1) PutInvalidDatabankArea(r, start, end);
  PutVerificationCounters(r, true);
  PutVerificationOption(r);
  r.Blank();
  r.Line("Name               Ident    Sysid  Seqno Type    Channel Users Access   DB-Check");
  if (hash < 258 || hash > start || !h.HeadInside()) {
    r.Blank();
    r.Label("*** Invalid pointer to hash table: ", hash);
    r.Blank();
    return;
  }
  if (h.FreeLength(DBE_WORDS, "*** Non terminated free list...") == -2) return;
  // The kernel names its system databanks' entries (system, transaction,
  // work and log) in header words; a word past the area names none.
  std::array<int32_t, 4> system{};
  {
    const int32_t words[] = {BP_SYSDB_ENTRY, BP_TRANS_ENTRY, BP_WORK_ENTRY, BP_LOG_ENTRY};
    for (size_t k = 0; k < system.size(); ++k) system[k] = r.In(words[k]) ? r.At(words[k]) : 0;
  }
  const bool walked = ForEachDatabank(h, [&](int32_t e) {
    const int32_t type = r.At(int64_t{e} + DBE_KIND);
    PutEntryName(r, e, 17);
    r.Put(std::find(system.begin(), system.end(), e) != system.end() ? "*" : " ");
    r.PutInt(e, 6);
    r.PutInt(r.At(int64_t{e} + DBE_DID), 9);
    r.PutInt(r.At(int64_t{e} + DBE_SEQNO), 7);
    PutDatabankType(r, type);
    r.Put(" ");
    r.PutInt(r.At(int64_t{e} + DBE_CHANNEL), 8);
    r.PutInt(r.At(int64_t{e} + DBE_OPENS), 6);
    PutAccess(r, r.At(int64_t{e} + DBE_ACCESS));
    PutCheckState(r, r.At(int64_t{e} + DBE_STATE));
    r.EndLine();
    PutDatabankLocks(r, e);
    const bool shadow = type == DBE_KIND_SHADOW, backup = type == kBackupType;
    const std::string kind = shadow ? "Shadow" : backup ? "Backup" : "Databank";
    if (const int32_t error = r.At(int64_t{e} + DBE_ERROR); error != 0)
      r.Line(kind + " error status=" + Plain(int64_t{error} + ERR_DATABANK_KERNEL_BASE));
    // While a copy is being made or is out of step, what it misses is kept
    // in its restart set.
    if (r.At(int64_t{e} + DBE_OFFLINE_COPY) != 0) {
      std::string lower = kind;
      lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
      r.Line("Restart set logging is active for " + lower);
    }
    if (r.At(int64_t{e} + DBE_CHECKPOINT) != 0)
      r.Line("Background thread checkpoint  in progress for databank");
    // A backup entry keeps no backup state of its own: its offline word is
    // its state, as for every other entry.
    const int32_t offline = r.At(int64_t{e} + DBE_OFFLINE);
    if (backup && offline != 0)
      r.Line("Backup is offline");
    else if (!backup && !shadow && offline != 0)
      r.Line("Databank is offline");
    else if (shadow && offline == 1)
      r.Line("Shadow is offline");
    // The pages whose release waits for the databank's next allocation.
    if (const int32_t first = r.At(int64_t{e} + DBE_RELEASES); first != 0) DKDumpPRList(r, first);
  });
  if (!walked) return;
  r.Blank();
  r.Line("Databank               Read    Write     Swap Allocate Dealloc  Extend   Bitmap");
  ForEachDatabank(h, [&](int32_t e) {
    PutEntryName(r, e, 18);
    for (const int32_t word :
         {DBE_PAGES_READ, DBE_PAGES_WRITTEN, DBE_PAGES_SWAPPED, DBE_ALLOCATIONS})
      r.PutInt(r.At(int64_t{e} + word), 9);
    r.PutInt(r.At(int64_t{e} + DBE_DEALLOCATIONS), 8);
    r.PutInt(r.At(int64_t{e} + DBE_EXTENSIONS), 8);
    r.EndLine();
  });
  r.Blank();
}

void PutBackgroundSlots(AreaReport& r) {
  static const char* const kStates[] = {" Unused        ", " Prep. for next", " Inactive      ",
                                        " Inactive slave", " Active soon   ", " Active        ",
                                        " Active slave  ", " Queue manag.  ", " I/O proc.     ",
                                        " DB Checking   "};
  r.Line("Background threads");
  r.Line("------------------");
  const int32_t first = r.Fixed(BP_FIRST_SWA), last = r.Fixed(BP_LAST_SWA);
  // Each table ends at the first slot whose words pass the area.
  auto slots = [&](auto row) {
    for (int64_t s = first; s <= last && !r.ended(); s += SWA_WORDS) {
      if (!r.In(s, s + SWA_WORDS - 1)) {
        r.Guard(r.In(s) ? s + SWA_WORDS - 1 : s);
        break;
      }
      r.PutInt(static_cast<int32_t>(s), 9);
      row(s);
      r.EndLine();
    }
  };
  r.Line("      SWA State          Trans-no    Seqno Parallel Wait-for Trans-count");
  slots([&](int64_t s) {
    const int32_t state = r.At(s + SWA_STATE);
    if (state >= 0 && state < 10) {
      r.Put(kStates[state]);
    } else {
      r.PutInt(state, 14);
      r.Put(" ");
    }
    r.PutInt(r.At(s + SWA_TRANS), 9);
    r.PutInt(r.At(s + SWA_SEQNO), 9);
    r.PutInt(r.At(s + SWA_PARALLEL), 9);
    r.PutInt(static_cast<int32_t>(std::clamp<int64_t>(
                 1 - int64_t{r.At(s + SWA_WAKE + ENQDEQ_COUNT)}, INT32_MIN, INT32_MAX)),
             9);
    r.PutInt(r.At(s + SWA_COUNT), 12);
  });
  r.Blank();
  r.Line("      SWA Wait-sem     Work-sem     TSS state");
  slots([&](int64_t s) {
    for (int32_t lock : {SWA_LOCK1, SWA_LOCK2}) {
      r.PutInt(r.At(s + lock + ENQDEQ_COUNT), 9);
      r.Put(r.At(s + lock + ENQDEQ_HEAD) != 0 ? " (w)" : "    ");
    }
    const int32_t phase = r.At(s + SWA_PHASE);
    if (phase == TSS_AFTER_PROC) {
      r.Put(" After-proc ");
    } else if (phase == TSS_CHECKPOINT) {
      r.Put(" Checkpoint ");
    } else {
      r.Put(" ");
      r.PutInt(phase, 1);
    }
  });
  r.Blank();
  // The background lock's two words end at 251.
  if (!r.In(BP_LOCK_KERNEL_250 + ENQDEQ_HEAD)) return r.End(BP_LOCK_KERNEL_250 + ENQDEQ_HEAD);
  r.Put("No of background threads active: ");
  r.PutInt(static_cast<int32_t>(std::clamp<int64_t>(
               1 - int64_t{r.At(BP_LOCK_KERNEL_250 + ENQDEQ_COUNT)}, INT32_MIN, INT32_MAX)),
           9);
  r.EndLine();
  r.Label("Master background thread (SWA): ", r.Fixed(BP_MASTER_SLOT));
  int32_t slave = r.Fixed(BP_SLAVE_QUEUE);
  if (slave == 0) {
    r.Line("Slave thread queue is empty.");
  } else {
    r.Line("Slave thread queue:");
    r.Blank();
    r.Line("       SWA");
    const int64_t most = (int64_t{last} - first) / SWA_WORDS + 3;
    int64_t n = 0;
    for (; slave >= 1 && n < most; ++n) {
      if (!r.In(int64_t{slave} + ENTRY_LINK)) {
        r.Guard(int64_t{slave} + ENTRY_LINK);
        break;
      }
      r.PutInt(slave, 10);
      r.EndLine();
      slave = r.At(int64_t{slave} + ENTRY_LINK);
    }
    if (n == most && slave >= 1) r.Line("Non terminated sequence...");
  }
  r.Blank();
}

void PutTransactions(AreaReport& r) {
  static const char* const kStates[] = {
      " Buildup RO ", " Buildup RW ", " Prepare    ", " Wait commit", " In-Doubt   ",
      " Commit     ", " Table-proc ", " After-proc ", " Checkpoint ", " Secured    "};
  const int32_t hash = r.Fixed(BP_TSS_HASH), start = r.Fixed(BP_TSS_FIRST),
                end = r.Fixed(BP_TSS_LAST);
  if (r.ended()) return;
  HashWalk h{r, hash, (int64_t{end} - start) / TSS_WORDS + 1};
  if (hash < 258 || !h.HeadInside()) {
    r.Blank();
    r.Label("*** Invalid pointer to hash table: ", hash);
    r.Blank();
    return;
  }
  if (h.FreeLength(TSS_WORDS, "*** Non terminated free list...") == -2) return;
  // Both tables walk the same chains.
  auto entries = [&](auto row) {
    h.ForEachChained(TSS_WORDS, "*** Non terminated transaction list...", [&](int32_t e) {
      if (!h.EntryInside(e, TSS_WORDS)) return false;
      r.PutInt(e, 9);
      row(int64_t{e});
      r.EndLine();
      return true;
    });
  };
  r.Line("      TSS  StartNo     View State      PrepareNo CommitNo CmtDskNo Parallel");
  entries([&](int64_t e) {
    r.PutInt(r.At(e + TSS_START), 9);
    r.PutInt(r.At(e + TSS_VIEW), 9);
    const int32_t state = r.At(e + TSS_STATE);
    if (state >= TSS_BUILDUP_RO && state <= TSS_SECURED)
      r.Put(kStates[state - TSS_BUILDUP_RO]);
    else
      r.PutInt(state, 12);
    r.PutInt(r.At(e + TSS_PREPARE), 9);
    r.PutInt(r.At(e + TSS_COMMIT), 9);
    r.PutInt(r.At(e + TSS_ON_DISK), 9);
    r.PutInt(r.At(e + TSS_PARALLEL), 9);
  });
  r.Blank();
  r.Line("      TSS Start Pid + Pos   End Pid + Pos    Pages StartView Type         G-Sem.");
  entries([&](int64_t e) {
    r.PutInt(r.At(e + TSS_FIRST_PAGE), 10);
    r.PutInt(r.At(e + TSS_FIRST_POS), 6);
    r.PutInt(r.At(e + TSS_END_PAGE), 10);
    r.PutInt(r.At(e + TSS_END_POS), 6);
    r.PutInt(r.At(e + TSS_DATA_PAGES), 9);
    r.PutInt(r.At(e + TSS_VIEW), 10);
    switch (const int32_t kind = r.At(e + TSS_KIND)) {
      case 0:
        r.Put(" Standard     ");
        break;
      case 128:
        r.Put(" Memory Synch ");
        break;
      case 129:
        r.Put(" I/O Synch    ");
        break;
      case 140:
        r.Put(" Synch NoWait ");
        break;
      default:
        r.PutInt(kind, 9);
        break;
    }
    const int32_t count = r.At(e + TSS_WAIT + ENQDEQ_COUNT);
    if (count == 1) {
      r.Put("Set  ");
    } else if (count == 0) {
      r.Put("Clear");
    } else {
      r.Put(" *** Invalid = ");
      r.PutInt(count, 9);
    }
    if (r.At(e + TSS_WAIT + ENQDEQ_HEAD) != 0) r.Put(" (w)");
  });
  r.Blank();
}

// The transaction queues, each walked from its head word through the
// entries' queue link. The background threads' I/O queue holds applied
// transactions until their pages are written, the postprocessing queue
// written ones until they are secured, the commit-set reuse queue those
// secured out of commit-set order; the group commit queue the committers
// waiting to join a group. The kernel hands a transaction to a background
// thread by waking a slot, not through a queue: that queue has no head
// word and is not printed.
void PutTransactionQueues(AreaReport& r) {
  struct Queue {
    int32_t head;
    const char* title;
    const char* empty;
    bool prepare;  // rows of the prepare number, else commit number and order
  };
  static constexpr Queue kQueues[] = {
      {BP_GROUP_COMMIT_QUEUE, "Transactions in group commit queue:", "Group commit queue is empty.",
       true},
      {BP_AFTER_PROC_QUEUE,
       "Transactions queued to background I/O queue:", "Background I/O queue is empty.", false},
      {BP_SECURE_QUEUE, "Transactions queued to postprocessing queue:",
       "Background postprocessing queue is empty", false},
      {BP_COMMIT_SET_REUSE_QUEUE,
       "Transactions queued to commit set reuse queue:", "Commit set reuse queue is empty", false},
  };
  const int32_t start = r.Fixed(BP_TSS_FIRST), end = r.Fixed(BP_TSS_LAST);
  const int64_t most =
      std::min<int64_t>((int64_t{end} - start) / TSS_WORDS + 1, r.bound() / TSS_WORDS + 1);
  bool blank_after = false;
  for (const Queue& q : kQueues) {
    int32_t e = r.Fixed(q.head);
    if (r.ended()) return;
    // An empty queue's line stands alone.
    blank_after = e < 1;
    if (e < 1) {
      r.Line(q.empty);
      continue;
    }
    r.Line(q.title);
    r.Blank();
    r.Line(q.prepare ? "       TSS Prepare-no" : "       TSS Commit-no Commit order");
    int64_t n = 0;
    for (; e >= 1 && n < most; ++n) {
      if (!r.In(int64_t{e} + TSS_PREPARE, int64_t{e} + TSS_LINK)) {
        r.Guard(r.In(int64_t{e} + TSS_PREPARE) ? int64_t{e} + TSS_LINK : int64_t{e} + TSS_PREPARE);
        e = 0;
        break;
      }
      r.PutInt(e, 10);
      if (q.prepare) {
        r.PutInt(r.At(int64_t{e} + TSS_PREPARE), 11);
      } else {
        r.PutInt(r.At(int64_t{e} + TSS_COMMIT), 10);
        r.PutInt(r.At(int64_t{e} + TSS_GROUP), 13);
      }
      r.EndLine();
      e = r.At(int64_t{e} + TSS_LINK);
    }
    if (e >= 1) r.Line("Non terminated sequence...");
    r.Blank();
  }
  if (blank_after) r.Blank();
}

// The open tables: every entry of the table hash's chains, each followed
// by the entries its next link names (its transaction cache or another
// table it owns: their rows end in the T-cache value) and then by its
// entries on the databank's copies (its second chain).
void PutTableEntries(AreaReport& r) {
  r.Line("Table statistics");
  r.Line("----------------");
  const int32_t hash = r.Fixed(BP_TABLE_HASH), start = r.Fixed(BP_TABLE_FIRST),
                end = r.Fixed(BP_TABLE_LAST);
  if (r.ended()) return;
  HashWalk h{r, hash, (int64_t{end} - start) / TBE_WORDS + 1};
  r.Put("Max number of tables open concurrently: ");
  r.PutInt(Field(h.capacity));
  r.EndLine();
  if (h.capacity < 2) {
    r.Label("*** Invalid table area start: ", start);
    r.Label("                       end  : ", end);
  }
  if (hash < 258) {
    r.Blank();
    r.Label("*** Invalid pointer to hash table: ", hash);
    r.Blank();
    return;
  }
  r.Line("      TBL  Tableid   Users Access        DID Rel. TBL     Root     File   TCache");
  // The table hash and its free list are what every later step stands on:
  // a word of them outside the area ends the report.
  if (!h.HeadInside())
    return r.End(r.In(int64_t{hash} + HASH_BUCKETS) ? int64_t{hash} + HASH_FIRST_BUCKET
                                                    : int64_t{hash} + HASH_BUCKETS);
  if (h.FreeLength(TBE_WORDS, "*** Non terminated free list...") == -2) return r.Stop();
  const int64_t limit = h.Limit(TBE_WORDS);
  int64_t rows = 0;
  // One row; false (after the guard line) when its words are not all
  // inside the area.
  auto row = [&](int32_t x, bool through_next) {
    if (!h.EntryInside(x, TBE_WORDS)) return false;
    // The file is its databank's.
    const int32_t databank = r.At(int64_t{x} + TBE_DATABANK);
    if (databank >= 1 && !r.In(int64_t{databank} + DBE_CHANNEL)) {
      r.Guard(int64_t{databank} + DBE_CHANNEL);
      return false;
    }
    r.PutInt(x, 9);
    r.PutInt(r.At(int64_t{x} + TBE_TBL), 9);
    r.PutInt(r.At(int64_t{x} + TBE_USES), 8);
    PutAccess(r, r.At(int64_t{x} + TBE_ACCESS));
    r.PutInt(databank, 9);
    r.PutInt(r.At(int64_t{x} + TBE_NEXT), 9);
    r.PutInt(r.At(int64_t{x} + TBE_ROOT_PAGE), 9);
    r.PutInt(databank >= 1 ? r.At(int64_t{databank} + DBE_CHANNEL) : 0, 9);
    if (through_next) r.PutInt(r.At(int64_t{x} + TBE_KEY_BASE), 9);
    if (r.At(int64_t{x} + TBE_SECOND) != 0) r.Put("     Next");
    r.EndLine();
    ++rows;
    return true;
  };
  // An entry's row and the rows its next links reach.
  auto with_next = [&](int32_t x) {
    if (!row(x, false)) return false;
    int64_t n = 0;
    int32_t y = r.At(int64_t{x} + TBE_SECOND);
    for (; y >= 1 && n < limit; ++n) {
      if (!row(y, true)) return true;
      y = r.At(int64_t{y} + TBE_SECOND);
    }
    if (y >= 1) r.Line("*** Non terminated table chain...");
    return true;
  };
  h.ForEachChained(TBE_WORDS, "*** Non terminated table list...", [&](int32_t e) {
    if (!with_next(e)) return false;
    int64_t copies = 0;
    int32_t d = r.At(int64_t{e} + TBE_NEXT);
    for (; d >= 1 && copies < limit; ++copies) d = with_next(d) ? r.At(int64_t{d} + TBE_NEXT) : 0;
    if (d >= 1) r.Line("*** Non terminated table chain...");
    return true;
  });
  r.Label("Tables listed: ", Field(rows));
}

// One BCB's row and the lines below it; false (after the guard line) when
// its databank entry's file word lies outside the area.
bool PutBcb(AreaReport& r, int64_t b, int32_t block_bytes) {
  r.PutInt(static_cast<int32_t>(b), 7);
  r.PutInt(r.At(b + BCB_BUFFER), 8);
  r.PutInt(r.At(b + BCB_USERS), 7);
  const int32_t status = r.At(b + BCB_IO_STATUS);
  r.PutInt(status, 8);
  r.PutInt(r.At(b + BCB_DATABANK), 8);
  r.PutInt(r.At(b + BCB_PAGE), 9);
  const int32_t wsize = r.At(b + BCB_WRITE_SIZE);
  if (wsize == block_bytes)
    r.Put(std::string(6, ' '));
  else
    r.PutInt(wsize, 6);
  // The kernel marks no prefetch groups: the column stays blank.
  r.Put(std::string(9, ' '));
  struct Pair {
    char name;
    int32_t count, waiter;
  };
  const Pair locks[] = {{'r', r.At(b + BCB_R + ENQDEQ_COUNT), r.At(b + BCB_R + ENQDEQ_HEAD)},
                        {'w', r.At(b + BCB_W + ENQDEQ_COUNT), r.At(b + BCB_W + ENQDEQ_HEAD)},
                        {'x', r.At(b + BCB_X + ENQDEQ_COUNT), r.At(b + BCB_X + ENQDEQ_HEAD)}};
  if (locks[2].count == 0)
    r.Put(" exclusive");
  else if (locks[0].count > 0)
    r.Put(" not used ");
  else
    r.Put(" shared   ");
  std::string waiting;
  for (const Pair& p : locks)
    if (p.waiter != 0) waiting += p.name;
  if (!waiting.empty()) r.Put(" (" + waiting + ")");
  // The buffer's place in the write order: the pages that must reach disk
  // before it, those of them whose write failed, and the BCB whose page
  // waits for this one.
  struct Order {
    const char* label;
    int32_t word;
  };
  for (const Order& o : {Order{" DCnt=", BCB_WAITS_FOR}, Order{" DErrors=", BCB_FAILED_BEFORE},
                         Order{" D", BCB_WAITER}})
    if (const int32_t v = r.At(b + o.word); v != 0) r.Put(o.label + Plain(v));
  r.EndLine();
  // A buffer keeps the file its page came from: another file in its
  // databank entry now means the page is not that databank's.
  if (const int32_t ident = r.At(b + BCB_DATABANK); ident != 0) {
    if (!r.In(int64_t{ident} + DBE_CHANNEL)) {
      r.Guard(int64_t{ident} + DBE_CHANNEL);
      return false;
    }
    if (const int32_t channel = r.At(b + BCB_CHANNEL);
        r.At(int64_t{ident} + DBE_CHANNEL) != channel) {
      r.Blank();
      r.Put("      Invalid channel number in BCB: ");
      r.PutInt(channel);
      r.EndLine();
      r.Blank();
    }
  }
  if (locks[0].count >= 2 || locks[1].count < 0 || locks[1].count > 1 || locks[2].count < 0 ||
      locks[2].count > 1) {
    r.Blank();
    r.Line("***  Invalid semaphore value(s)  ***");
    r.Blank();
    static const char* const kNames[] = {"     R-semaphore value ", "     W-semaphore value ",
                                         "     X-semaphore value "};
    for (int k = 0; k < 3; ++k) {
      r.Put(kNames[k]);
      r.PutInt(locks[k].count, 10);
      r.PutInt(locks[k].waiter, 10);
      r.EndLine();
    }
  }
  // The pages to release once this buffer's page is written.
  if (const int32_t first = r.At(b + BCB_RELEASES); first != 0) DKDumpPRList(r, first);
  if (status < 0 && status != -33) {
    std::string text = os_status_string(r.At(b + BCB_OS_ERROR));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    r.Blank();
    r.Line(text.substr(0, 80));
    r.Blank();
  }
  return true;
}

// The parts (groups) of the partition at `p`, each with its BCBs from the
// one after its last (they form a ring) round to the last.
void PutParts(AreaReport& r, int64_t p) {
  const int32_t groups = r.At(p + PART_GROUPS), table = r.At(p + PART_GROUP_TABLE),
                pages = r.At(p + PART_PAGES), block_bytes = r.At(p + PART_PAGE_SIZE);
  for (int32_t n = 1; n <= groups && !r.ended(); ++n) {
    const int64_t part = int64_t{table} + int64_t{GROUP_WORDS} * (n - 1);
    if (!r.In(part + GROUP_VICTIM, part + GROUP_FREE_PID)) {
      r.Guard(r.In(part + GROUP_VICTIM) ? part + GROUP_FREE_PID : part + GROUP_VICTIM);
      return;
    }
    r.Blank();
    r.Line("Partition " + Plain(n));
    r.Line("Index:    " + Plain(part));
    r.Line("Free PID: " + Plain(r.At(part + GROUP_FREE_PID)));
    r.Blank();
    r.Line("    BCB   Index  Users  Status   Ident    Pagid Wsize    Group Page status");
    const int32_t last = r.At(part + GROUP_VICTIM);
    if (last < 1) continue;
    auto inside = [&r](int64_t b) { return r.In(b + BCB_LINK, b + BCB_WORDS - 2); };
    int64_t b = inside(last) ? r.At(int64_t{last} + BCB_RING_NEXT) : int64_t{last};
    for (int64_t written = 0;; ++written) {
      if (!inside(b)) {
        r.Blank();
        r.Line("Internal storage exhausted due to large bufferpool...");
        break;
      }
      if (written >= pages) {
        r.Blank();
        r.Line("Non terminated sequence...");
        break;
      }
      if (!PutBcb(r, b, block_bytes)) break;
      if (b == last) break;
      b = r.At(b + BCB_RING_NEXT);
    }
  }
}

}  // namespace

void DKDumpPageSizes(AreaReport& r) {
  int32_t p = r.Fixed(BP_FIRST_PARTITION);
  // A damaged list that loops ends at the first partition seen again.
  for (std::set<int32_t> seen; p >= 1 && seen.insert(p).second && !r.ended();) {
    if (!r.In(int64_t{p} + ENTRY_LINK, int64_t{p} + PART_WORDS - 1))
      return r.End(r.In(int64_t{p} + ENTRY_LINK) ? int64_t{p} + PART_WORDS - 1
                                                 : int64_t{p} + ENTRY_LINK);
    r.Blank();
    const std::string title =
        "Bufferpool with pagesize " + Plain(2 * int64_t{r.At(int64_t{p} + PART_UNITS)}) + "K";
    r.Line(title);
    r.Line(std::string(title.size(), '-'));
    struct Counter {
      const char* label;
      int32_t word;
    };
    r.Label("Pool index                     : ", p);
    for (const Counter& c :
         {Counter{"Number of bytes per block      : ", PART_PAGE_SIZE},
          Counter{"Number of unit blocks per block: ", PART_UNITS},
          Counter{"Suggested record length (max)  : ", PART_MAX_RECORD},
          Counter{"Max record length              : ", PART_PAGE_WORDS},
          Counter{"No. of page partitions         : ", PART_GROUPS},
          Counter{"No. of page buffers            : ", PART_PAGES},
          Counter{"No. of page requests           : ", PART_STAT_REQUESTS},
          Counter{"No. of page faults             : ", PART_STAT_FAULTS},
          Counter{"No. of prefetch requests       : ", PART_STAT_PREFETCH_REQUESTS},
          Counter{"No. of page prefetch faults    : ", PART_STAT_PREFETCH_FAULTS},
          Counter{"No. of prefetch-pages used     : ", PART_STAT_PREFETCH_USED},
          Counter{"No. of pages swapped out       : ", PART_STAT_SWAPPED},
          Counter{"Highest BCB in pool            : ", PART_LAST_BCB}})
      r.Label(c.label, r.At(int64_t{p} + c.word));
    PutParts(r, p);
    p = r.At(int64_t{p} + ENTRY_LINK);
  }
}

int32_t DKDumpBufferpool(Output& out, const int32_t* area, int64_t bound) {
  AreaReport r(out, area, bound);
  PutKernelHeader(r, "***  Dump of ZAVOR/DB bufferpool ");
  PutCounters(r);
  PutQueueStatus(r);
  PutHashStatistics(r);
  PutDatabankEntries(r);
  PutBackgroundSlots(r);
  PutTransactions(r);
  PutTransactionQueues(r);
  PutTableEntries(r);
  DKDumpPageSizes(r);
  return out.status();
}

int32_t DKDumpBufferpoolLive(Output& out) {
  const int32_t* area = Bufferpool();
  if (area == nullptr) {
    out.Part("This command needs a connection ");
    out.Line("to a database");
    return out.status();
  }
  return DKDumpBufferpool(out, area, BufferpoolWords() - 1);
}

}  // namespace console
