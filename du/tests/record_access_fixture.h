// A kernel word storage with the system block, a user with its level, an
// ENQ/DEQ area, services of the upper layers that count databank
// references, and a model of the databank kernel's transaction and table
// requests that records every request it is sent.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "du/pool_words.h"
#include "du/record_access_words.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "du/upper_services.h"
#include "kernel/control_blocks.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "platform/host_services.h"

// Stands in for the host's output service and keeps every written line; a mutex guards the lines
// because writers may run on several threads.
struct CapturedLog : HostServices {
  std::mutex lock;
  std::vector<std::string> lines;
  void write_output(StatusPair* status, int, const char* area, int count) override {
    set_success(status);
    std::lock_guard<std::mutex> g(lock);
    // A negative count takes exactly one line.
    if (count < 0) lines.emplace_back(area);
    // A positive count reads that many NUL-terminated strings laid end to end, each starting one
    // byte past the previous one's terminator: "ab\0cde\0" with count 2 gives "ab" and "cde".
    for (int i = 0; i < count; ++i, area += lines.back().size() + 1) lines.emplace_back(area);
  }
  // True when any captured line contains `text` anywhere in it, not only when a whole line equals
  // it.
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// The model of the databank kernel: queues (write, read and check sets) as
// vectors of records, kernel tables by number, TSS entries by number.
class KernelModel {
 public:
  struct Queue {
    std::vector<std::vector<int32_t>> records;
  };
  std::mutex lock;
  // Keyed by the table number that DK_CRT1 hands out; DK_DRS1, DK_APS1, DK_ROL1, DK_GNS1 and
  // DK_GPS1 find their queue through word 4 of the request.
  std::map<int32_t, Queue> queues;                 // by TBL (the kernel's table entry)
  std::map<int32_t, int32_t> sent;                 // requests by function code
  // Each entry fails exactly one request of its code and is then erased, so the next request of
  // that code is served normally.
  std::map<int32_t, int32_t> fail;                 // code -> status answered once
  // The first seven words of each DK_ETR1 request, in the order they arrived.
  std::vector<std::vector<int32_t>> ended;         // DKETR1 blocks
  std::function<int32_t(const int32_t*)> recheck;  // DKCCS1 answer
  std::function<void(int32_t*)> open_table;        // DKOPT1 answer
  // A use count: DK_CRT1 of a non-queue table and DK_OPT1 add one, DK_CLT1 removes one and erases
  // the entry at zero.
  std::map<int32_t, int32_t> open_tables;          // TBL -> uses
  // Stored rows and the transaction's write-set entries of each table (by
  // TBL), keyed by the row key.
  struct Entry {
    // DK_FNT1 and DK_FPT1 answer this status in word 6, so it stays apart from their not-found
    // answer of 4.
    int32_t status = 0;  // 0 insert or update, 1 delete
    std::string row;
    int32_t order = 0;
  };
  std::map<int32_t, std::map<std::string, std::string>> rows;
  std::map<int32_t, std::map<std::string, Entry>> writes;
  // A copy of the record that DK_APS1 appended last; DK_INT1 takes its row from here.
  std::vector<int32_t> last_appended;
  // The databank kernel's mode 2 of DKFET1 stays on the leaf the key leads
  // to and answers the next row there when the key is absent.
  bool exact_reads_next = false;
  // DK_GGK1 answers `generated_high` as it is and raises `generated_low` first, so the first key
  // it answers has low word 1.
  int32_t generated_high = 0, generated_low = 0;
  int32_t next_tbl = 100;
  int32_t next_tss = 1;
  // Raised by DK_BTR1 and lowered by DK_ETR1, so it counts the transactions begun and not yet
  // ended.
  int32_t open_tss = 0;

  // The first key at or after (1, 4), after (-2, -4, 0) or at (2) the key
  // of `keylen` bytes at `at`, or before for a backward search; modes 4 and
  // -4 keep to the prefix whose length follows the key.
  template <typename Map>
  static typename Map::iterator Search(Map& m, const int32_t* at, int32_t keylen, int32_t mode,
                                       bool forward) {
    const char* bytes = reinterpret_cast<const char*>(at);
    const std::string key(bytes, static_cast<size_t>(keylen));
    int32_t prefix = 0;
    // The prefix length is the word after the key, padded to whole words: a 5-byte key puts it at
    // byte 8.
    if (mode == 4 || mode == -4) std::memcpy(&prefix, bytes + (keylen + 3) / 4 * 4, 4);
    typename Map::iterator it;
    if (mode == 2) return m.find(key);
    // Modes other than 1, 2 and 4 all search exclusively; this includes -2, -4 and 0.
    const bool inclusive = mode == 1 || mode == 4;
    if (forward) {
      it = inclusive ? m.lower_bound(key) : m.upper_bound(key);
    } else {
      // Backward, the inclusive case steps back from upper_bound to reach the last key at or
      // before the key, and the exclusive case steps back from lower_bound to reach the last key
      // strictly before it.
      it = inclusive ? m.upper_bound(key) : m.lower_bound(key);
      if (it == m.begin()) return m.end();
      --it;
    }
    // A hit that does not share the first `prefix` bytes with the key counts as none, so a prefix
    // search stops at the prefix's edge.
    if (it != m.end() && prefix > 0 &&
        it->first.compare(0, static_cast<size_t>(prefix), key, 0, static_cast<size_t>(prefix)) != 0)
      return m.end();
    return it;
  }

  // A single process-wide pointer, which lets the dispatcher installed by the fixture be a plain
  // function; the fixture sets it before installing the dispatcher and clears it after restoring
  // the previous one.
  static KernelModel*& Current() {
    static KernelModel* current = nullptr;
    return current;
  }
  static void Dispatch(int32_t code, int32_t* b) { Current()->Serve(code, b); }

  // A code never sent reads 0; operator[] also adds it to the map.
  int32_t Sent(int32_t code) {
    std::lock_guard<std::mutex> g(lock);
    return sent[code];
  }

  // The lock is held for the whole request, including the `recheck` and `open_table` callbacks, so
  // those callbacks must not call Sent or Serve.
  void Serve(int32_t code, int32_t* b) {
    std::lock_guard<std::mutex> g(lock);
    ++sent[code];
    if (auto f = fail.find(code); f != fail.end()) {
      // The fetch requests carry their status in word 5 and every other request carries it in word
      // 0.
      b[code == DK_FET1 || code == DK_FEP1 ? 5 : 0] = f->second;
      fail.erase(f);
      return;
    }
    switch (code) {
      case DK_CRT1: {
        const int32_t tbl = next_tbl++;
        // Only a queue-type table gets a queue, created empty, and the new queue's position words
        // 6 and 7 both start at 0.
        if (b[3] == QUEUE_TYPE) queues[tbl];
        b[0] = 0;
        b[4] = tbl;
        b[11] = 2048;
        if (b[3] == QUEUE_TYPE) b[6] = b[7] = 0;
        if (b[3] != QUEUE_TYPE) {
          open_tables[tbl]++;
          b[4] = tbl;
        }
        return;
      }
      case DK_DRS1:
        queues[b[4]].records.clear();
        b[0] = 0;
        b[6] = b[7] = 0;
        return;
      // Appends the b[8] words that start at word 15; word 7 then holds the count of records,
      // which is the new record's 1-based position.
      case DK_APS1: {
        auto& q = queues[b[4]].records;
        q.emplace_back(b + 15, b + 15 + b[8]);
        last_appended = q.back();
        b[0] = 0;
        b[6] = 1;
        b[7] = static_cast<int32_t>(q.size());
        return;
      }
      case DK_BTR1:
        b[0] = 0;
        b[3] = next_tss++;
        // TSS numbers start at 1, and word 4 answers 1000 plus that number.
        b[4] = 1000 + b[3];
        ++open_tss;
        return;
      case DK_ETR1:
        ended.emplace_back(b, b + 7);
        // Only status 0 applies the pending write sets of every table to the stored rows; statuses
        // 0 and 1 both discard them, and any other status leaves them for a later end.
        if (b[0] == 0) {
          for (auto& [tbl, entries] : writes)
            for (auto& [key, e] : entries) {
              if (e.status == 1)
                rows[tbl].erase(key);
              else
                rows[tbl][key] = e.row;
            }
        }
        if (b[0] == 0 || b[0] == 1) writes.clear();
        b[0] = 0;
        b[3] = 0;
        --open_tss;
        return;
      case DK_CLT1:
        if (open_tables.count(b[4]) && --open_tables[b[4]] == 0) open_tables.erase(b[4]);
        // An input status of -22 also drops the table's queue.
        if (b[0] == -22) queues.erase(b[4]);
        b[0] = 0;
        return;
      case DK_RCM1:
        b[0] = 0;
        return;
      case DK_ROL1: {
        auto& q = queues[b[4]].records;
        // Truncates the queue just after the first mark record whose word 2 equals the id in word
        // 0; with no such mark the queue is left as it was.
        for (size_t i = 0; i < q.size(); ++i)
          if (q[i].size() > 2 && q[i][0] == RECORD_KIND_MARK && q[i][2] == b[0]) {
            q.resize(i + 1);
            break;
          }
        b[0] = 0;
        b[6] = 1;
        b[7] = static_cast<int32_t>(q.size());
        return;
      }
      case DK_GNS1: {
        auto& q = queues[b[4]].records;
        // Status 2 reads from the first record, otherwise word 7 is taken as the 0-based index of
        // the next record. Since it is set to at + 1 afterwards, repeated calls walk the queue: 0
        // reads record 0 and leaves 1.
        const size_t at = b[0] == 2 ? 0 : static_cast<size_t>(b[7]);
        if (at >= q.size()) {
          b[0] = 4;
          return;
        }
        std::copy(q[at].begin(), q[at].end(), b + 15);
        b[8] = static_cast<int32_t>(q[at].size());
        b[7] = static_cast<int32_t>(at + 1);
        b[0] = 0;
        return;
      }
      case DK_FET1:
      case DK_FEP1: {
        // With `exact_reads_next` set, an exact read is served as mode 1, the first row at or
        // after the key. DK_FET1 searches forward and DK_FEP1 searches backward, in the table of
        // word 9.
        const int32_t mode = b[5] == 2 && exact_reads_next ? 1 : b[5];
        auto it = Search(rows[b[9]], b + 15, b[11], mode, code == DK_FET1);
        if (it == rows[b[9]].end()) {
          b[5] = 4;
          return;
        }
        // The row found is written over the key that was sent at word 15.
        std::memcpy(b + 15, it->second.data(), it->second.size());
        b[5] = 0;
        return;
      }
      case DK_FNT1:
      case DK_FPT1: {
        auto& w = writes[b[10]];
        // Searches the write set of table word 10, with the key at word 16, its byte length in
        // word 12 and the mode in word 6.
        auto it = Search(w, b + 16, b[12], b[6], code == DK_FNT1);
        if (it == w.end()) {
          b[6] = 4;
          return;
        }
        std::memcpy(b + 16, it->second.row.data(), it->second.row.size());
        b[3] = it->second.order;
        b[6] = it->second.status;
        return;
      }
      case 30:
        b[6] = 1;
        return;
      case DK_AFC1:
        b[0] = 0;
        return;
      case DK_INT1: {
        const auto& r = last_appended;
        const int32_t kind = b[6];
        // The row is b[13] bytes from word 10 of the last appended record, and its key is the
        // first b[12] bytes. Kinds 1 and 2 record an insert or update, kind 4 records a delete,
        // and any other kind records nothing.
        const std::string row(reinterpret_cast<const char*>(r.data() + 10),
                              static_cast<size_t>(b[13]));
        const std::string key = row.substr(0, static_cast<size_t>(b[12]));
        if (kind == 1 || kind == 2) writes[b[10]][key] = {0, row, b[15]};
        if (kind == 4) writes[b[10]][key] = {1, row, b[15]};
        b[6] = 0;
        return;
      }
      case DK_GGK1:
        b[5] = 0;
        b[15] = generated_high;
        b[16] = ++generated_low;
        return;
      case DK_IND1:
      case DK_INS1:
      case DK_DEL1:
      case DK_UPD1:
      case DK_CHK1: {
        // The row is b[7] bytes from word 10 and its key is the first b[6] bytes. Insert answers 1
        // for a duplicate and leaves the row unchanged; delete and update answer 5 for a missing
        // key; check answers 4 when the key is present.
        const std::string row(reinterpret_cast<const char*>(b + 10), static_cast<size_t>(b[7]));
        const std::string key = row.substr(0, static_cast<size_t>(b[6]));
        auto& t = rows[b[4]];
        const bool there = t.count(key) != 0;
        if (code == DK_INS1 || code == DK_IND1) {
          if (!there) t[key] = row;
          b[0] = there ? 1 : 0;
        } else if (code == DK_DEL1) {
          t.erase(key);
          b[0] = there ? 0 : 5;
        } else if (code == DK_UPD1) {
          if (there) t[key] = row;
          b[0] = there ? 0 : 5;
        } else {
          b[0] = there ? 4 : 0;
        }
        return;
      }
      case DK_PFU1:
        b[8] = b[7];
        b[0] = 0;
        return;
      case DK_DRP1:
        rows[b[4]].clear();
        b[0] = 0;
        return;
      case DK_GPS1: {
        auto& q = queues[b[4]].records;
        // Word 7 is a 1-based position; 0, a negative value or one past the last record answers 4
        // before anything is read.
        const size_t at = static_cast<size_t>(b[7]) - 1;
        if (b[7] < 1 || at >= q.size()) {
          b[0] = 4;
          return;
        }
        std::copy(q[at].begin(), q[at].end(), b + 15);
        b[8] = static_cast<int32_t>(q[at].size());
        b[0] = 0;
        return;
      }
      case DK_CCS1:
        // Without a `recheck` hook, every check answers success.
        b[0] = recheck ? recheck(b) : 0;
        return;
      case DK_OPT1: {
        const int32_t tbl = next_tbl++;
        open_tables[tbl]++;
        b[0] = 0;
        b[4] = tbl;
        // The hook runs after the new table number is in word 4, so it can read that number or
        // change any answer.
        if (open_table) open_table(b);
        return;
      }
      default:
        // Any code this model does not serve is refused with -43.
        b[0] = -43;
    }
  }
};

// Databank references the upper services counted, by LID, and the catalog
// descriptions they answer with, by table number.
struct UpperModel {
  std::mutex lock;
  // Raised by a DCB lookup that succeeds and lowered by the two release entries; a test can
  // compare it with zero to find references that were never released.
  std::map<int32_t, int32_t> databank_refs;
  std::map<int32_t, std::vector<int32_t>> descriptions;
  std::map<int32_t, int32_t> dcbs;  // LID -> DCB
  int32_t* base = nullptr;
  // Answered by the sixth service for every user and table.
  int32_t used_by_user = 1;
  int32_t closed_statements = 0;
  int32_t work_ends = 0;

  static UpperModel*& Current() {
    static UpperModel* current = nullptr;
    return current;
  }
  static const DUUpperServices* Table() {
    // The lambdas capture nothing, so each one converts to a plain function pointer; their order
    // must follow the member order of DUUpperServices.
    static const DUUpperServices table = {
        [](int32_t*, int32_t, int32_t lid, int32_t* dcb) {
          UpperModel* m = Current();
          std::lock_guard<std::mutex> g(m->lock);
          // An LID without a DCB from NewDatabank answers -16181 and counts nothing.
          if (!m->dcbs.count(lid)) return -16181;
          m->databank_refs[lid]++;
          *dcb = m->dcbs[lid];
          return 0;
        },
        [](int32_t*, int32_t, int32_t, int32_t lid, int32_t) {
          UpperModel* m = Current();
          std::lock_guard<std::mutex> g(m->lock);
          // Going below zero answers -19021, but the count stays lowered.
          if (--m->databank_refs[lid] < 0) return -19021;
          return 0;
        },
        [](int32_t*, int32_t, int32_t lid, int32_t) {
          UpperModel* m = Current();
          std::lock_guard<std::mutex> g(m->lock);
          // This release lowers the count without any check.
          --m->databank_refs[lid];
          return 0;
        },
        [](int32_t* base, int32_t, int32_t* open) {
          UpperModel* m = Current();
          std::vector<int32_t> d;
          {
            std::lock_guard<std::mutex> g(m->lock);
            // Answers 1 when the table name has no description, before any pool memory is taken.
            auto it = m->descriptions.find(open[OPB_TNAME]);
            if (it == m->descriptions.end()) return 1;
            d = it->second;
          }
          // The block is sized in bytes, four per description word; the copy runs outside the lock
          // so that only the map lookup is guarded.
          int32_t block = du::NewBlock(base, static_cast<int32_t>(d.size()) * 4);
          if (block == 0) return ERR_SQLPOOL_EXHAUSTED;
          std::memcpy(&du::W(base, block), d.data(), d.size() * 4);
          open[OPB_DESCRIPTION] = block;
          return 0;
        },
        [](int32_t* base, int32_t usr, int32_t* record, int32_t* open) {
          DUOpenTableChain(base, usr, record, open);
          return 0;
        },
        [](int32_t*, int32_t, int32_t) { return Current()->used_by_user; },
        [](int32_t*, int32_t, int32_t) {
          ++Current()->closed_statements;
          return 0;
        },
        [](int32_t*, int32_t, int32_t) {
          ++Current()->work_ends;
          return 0;
        },
        [](int32_t*, int32_t lid, int32_t* dcb) {
          UpperModel* m = Current();
          std::lock_guard<std::mutex> g(m->lock);
          if (!m->dcbs.count(lid)) return -16181;
          *dcb = m->dcbs[lid];
          return 0;
        },
    };
    return &table;
  }
};

// A user with its level, no automatic end, transactions begun at once and
// view 3; its index.
inline int32_t NewUserBlock(int32_t* base) {
  // The USR and LVL blocks point at each other, and the mark id starts at FIRST_MARK_ID.
  int32_t usr = 0, lvl = 0;
  DSGetMem(base, &usr, USR_BYTES);
  DSGetMem(base, &lvl, LVL_BYTES);
  du::W(base, usr + USR_LVL) = lvl;
  du::W(base, lvl + LVL_USR) = usr;
  du::W(base, usr + USR_TRANSACTION_AUTOCOMMIT) = NO_AUTOMATIC_END;
  du::W(base, usr + USR_TRANSACTION_START) = 1;
  du::W(base, usr + USR_TRANSACTION_VIEW) = 3;
  du::W(base, usr + USR_MARK_ID) = FIRST_MARK_ID;
  return usr;
}

// A record block of a base table to be opened in `mode`.
inline std::vector<int32_t> RecordBlock(int32_t tname, int32_t mode, int32_t keylen,
                                        int32_t reclen) {
  // The block is always sized for at least a 64-byte record, even when `reclen` is smaller.
  std::vector<int32_t> r(static_cast<size_t>(DurecWords(std::max(reclen, 64))), 0);
  r[DUREC_ACCESS_MODE] = mode;
  r[DUREC_TNAME] = tname;
  r[DUREC_KEYLEN] = keylen;
  r[DUREC_RECLEN] = reclen;
  r[DUREC_TYPE] = 1;
  return r;
}

// The TCBs in the hash of SYS TCB_LIST.
inline int32_t CountTcbs(int32_t* base) {
  // The SYS block is found through the reserved pool word that the fixture sets.
  const int32_t hash = du::W(base, base[sqlpool::RESERV] + SYS_TCB_LIST);
  int32_t n = 0;
  // Each bucket heads a chain linked through word 0 of each TCB, and 0 ends the chain.
  for (int32_t k = 0; k < TCBH_BUCKET_COUNT; ++k)
    for (int32_t t =
             du::W(base, hash + TCBH_FIRST_BUCKET + TCBH_BUCKET_WORDS * k + TCBH_BUCKET_HEAD);
         t != 0; t = du::W(base, t))
      ++n;
  return n;
}

// A statement on the user's level (at the head of its chain) whose own
// program header has `type`.
inline int32_t NewStatementBlock(int32_t* base, int32_t usr, int32_t type) {
  using du::W;
  int32_t stm = 0, sd = 0, stg = 0;
  DSGetMem(base, &stm, STM_BYTES);
  DSGetMem(base, &sd, 400);
  DSGetMem(base, &stg, 8000);
  W(base, sd + du::SD_PROGRAM_TYPE) = type;
  W(base, sd + du::SD_PERM_LIST) = 20;
  W(base, sd + du::SD_TEMP_LIST) = 60;
  W(base, stm + STM_SD) = sd;
  W(base, stm + STM_STG) = stg;
  const int32_t lvl = W(base, usr + USR_LVL);
  W(base, stm + STM_LVL) = lvl;
  // Word 0 of the statement links to the previous head of the level's chain.
  W(base, stm) = W(base, lvl + LVL_STM);
  W(base, lvl + LVL_STM) = stm;
  return stm;
}

// The statement's access list: pairs {TRS, access} and -1.
inline void SetStatementAccess(int32_t* base, int32_t stm,
                               const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  using du::W;
  int32_t list = 0;
  // Eight bytes per pair plus twelve leave room for word 0, the pairs from word 1 and the
  // terminator at word 2n+1; with two pairs, the pairs fill words 1 to 4 and -1 goes in word 5.
  DSGetMem(base, &list, 8 * static_cast<int32_t>(pairs.size()) + 12);
  int32_t k = 1;
  for (auto [trs, access] : pairs) {
    W(base, list + k++) = trs;
    W(base, list + k++) = access;
  }
  W(base, list + k) = -1;
  W(base, stm + STM_LTRS) = list;
}

class RecordAccessTest : public ::testing::Test {
 protected:
  // Sizes the ENQ/DEQ area and is the thread count it is initialised for.
  static constexpr int32_t kThreads = 12;

  RecordAccessTest() : base_(SqlPoolCreate(4000000, 400000)) {
    int32_t w = 400000;
    DSPoolMem(base_, &w, -1, 0);
    // enqdeq_size answers bytes, and the area is kept as words.
    enq_.assign(static_cast<size_t>(enqdeq_size(kThreads) / 4), 0);
    EXPECT_EQ(enqdeq_init(enq_.data(), kThreads, nullptr, base_, 0), 0);
    enqdeq_attach(enq_.data(), 1);
    DSGetMem(base_, &sys_, SYS_BYTES);
    // The reserved pool word names the SYS block; CountTcbs and the code under test find SYS
    // through it.
    base_[sqlpool::RESERV] = sys_;
    // The pooled-TP semaphore starts at 1, which admits one holder at a time.
    enqdeq_init_semaphore(&W(sys_ + SYS_POOLED_TP_S), 1);
    previous_log_ = InstallHostServices(&log_);
    // Both models are made current before the dispatcher and services are installed, so no request
    // finds a null model.
    KernelModel::Current() = &kernel_;
    UpperModel::Current() = &upper_;
    upper_.base = base_;
    previous_dispatcher_ = DUInstallKernelDispatcher(&KernelModel::Dispatch);
    previous_services_ = DUInstallUpperServices(UpperModel::Table());
    // The default user comes last because it needs the pool that is already set up.
    usr_ = NewUser();
  }
  // Restores the dispatcher, services and log in reverse order, then clears the model pointers
  // before the pool is destroyed.
  ~RecordAccessTest() override {
    DUInstallKernelDispatcher(previous_dispatcher_);
    DUInstallUpperServices(previous_services_);
    InstallHostServices(previous_log_);
    KernelModel::Current() = nullptr;
    UpperModel::Current() = nullptr;
    SqlPoolDestroy(base_);
  }

  // A word of the pool by its index.
  int32_t& W(int64_t index) { return du::W(base_, index); }

  int32_t NewUser() { return NewUserBlock(base_); }

  // A statement on the user's level (at the head of its chain) whose own
  // program header has `type`.
  int32_t NewStatement(int32_t usr, int32_t type) { return NewStatementBlock(base_, usr, type); }

  // The statement's access list: pairs {TRS, access} and -1.
  void SetAccess(int32_t stm, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    SetStatementAccess(base_, stm, pairs);
  }

  // A DCB with `lid` and `trans_mode`, and the user's TRS entry for it.
  int32_t NewDatabank(int32_t lid, int32_t trans_mode, int32_t did = 0) {
    int32_t dcb = 0;
    DSGetMem(base_, &dcb, DCB_BYTES);
    W(dcb + DCB_LID) = lid;
    // Unless a DID is given, the DID is 100 plus the LID.
    W(dcb + DCB_DID) = did != 0 ? did : 100 + lid;
    W(dcb + DCB_TRANS_MODE) = trans_mode;
    // Registering the DCB lets the upper services' lookups find it; the TRS entry comes separately
    // from NewTrs.
    upper_.dcbs[lid] = dcb;
    return dcb;
  }
  // Links a TRS for the DCB at the head of the user's TRS chain through its word 0.
  int32_t NewTrs(int32_t usr, int32_t dcb) {
    int32_t trs = 0;
    DSGetMem(base_, &trs, TRS_BYTES);
    W(trs + TRS_DCB) = dcb;
    W(trs) = W(usr + USR_TRS);
    W(usr + USR_TRS) = trs;
    return trs;
  }

  // A user of 0 means the fixture's own user; the answer is the status DSBTR3 leaves in word 0.
  int32_t Begin(int32_t mode, int32_t usr = 0) {
    int32_t pb[2] = {mode, usr ? usr : usr_};
    DSBTR3(base_, pb);
    return pb[0];
  }
  // Ends the transaction with `code` for the user and optional statement; the status comes back in
  // word 0.
  int32_t End(int32_t code, int32_t usr = 0, int32_t stm = 0) {
    int32_t pb[3] = {code, usr ? usr : usr_, stm};
    DSEndTrans(base_, pb);
    return pb[0];
  }
  // The user's TP word, read after Begin or End to see what they left there.
  int32_t Tp(int32_t usr = 0) { return W((usr ? usr : usr_) + USR_TP); }

  int32_t* base_;
  std::vector<int32_t> enq_;
  int32_t sys_ = 0;
  int32_t usr_ = 0;
  CapturedLog log_;
  HostServices* previous_log_ = nullptr;
  KernelModel kernel_;
  UpperModel upper_;
  DUKernelDispatcher previous_dispatcher_ = nullptr;
  const DUUpperServices* previous_services_ = nullptr;
};
