// The replay of a databank's restart set at its open (DKRSD1): the records
// owed to every copy (section 32) or to one copy (section 31) are applied to
// the usable copies, each section's mark is rewritten once it is settled,
// and a set whose sections are all done is dropped.
#include "dk/databank_restart.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "dk/background_threads.h"
#include "dk/bufferpool.h"
#include "dk/control_area.h"
#include "dk/databank_file.h"
#include "dk/databank_verification.h"
#include "dk/error_log.h"
#include "dk/index_create.h"
#include "dk/large_object.h"
#include "dk/page_tree.h"
#include "dk/request.h"
#include "dk/restore_directory.h"
#include "dk/set_pages.h"
#include "dk/set_requests.h"
#include "dk/set_table.h"
#include "dk/table_alter.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "dk/transactions.h"
#include "dk/verification_pages.h"
#include "dk/write_set_codes.h"
#include "platform/enqdeq.h"

namespace {

constexpr int32_t kDone = 30, kOneCopy = 31, kEveryCopy = 32, kEnd = 33;

struct ReplayState {
  int32_t mode = -1, entry = 0, did = 0;
  int32_t set = 0;     // the restart set's table entry
  int32_t state = 0;   // 0 before the first mark, else the open section's mark
  int32_t chosen = 0;  // the copy of a section 31
  int32_t mark_page = 0, mark_position = 0;
  int32_t verdict = 0;    // 30 while every settled section is done
  bool extents = false;   // DKRSL1: settle extents only, write and rewrite nothing
  bool log = false;       // DKREL1: the LOG databank's set, owed to its log table
  int32_t last_mark = 0;  // the new mark of the last section settled
  std::vector<int32_t> block;
  // By the TBL of a tree: the work (record word 1) of the last record read
  // that rebuilds it, how many of that work's records rebuild it, and the
  // generation stamp its stamped ones carry (stamped: one was read).
  struct WorkRebuilds {
    int32_t work = 0, count = 0, stamp = 0;
    bool stamped = false;
  };
  std::map<int32_t, WorkRebuilds> rebuilds;
  // By databank entry and TBL of a tree: where in the set (counting every
  // record read) the first rebuild of it stamped with a top page that is
  // owed lies; kNoneOwed for a tree judged with none owed.
  std::map<std::pair<int32_t, int32_t>, int64_t> first_owed;
  TopPagePolicies top_policies;
  // By TBL, the rebuilds of a tree in the set (every record RebuiltTree
  // names, owed or not); by the place of a rebuild stamped with a top page,
  // how many rebuilds of its tree come before it in the set.
  std::map<int32_t, int32_t> rebuilds_in_set;
  std::map<int64_t, int32_t> rebuilds_before;
  int64_t read = 0;  // records read so far
};

// The routine a report names: the replay, the extent settlement or the log
// replay, set for the time one of them runs.
thread_local const char* running = "DKRSD1";
int32_t Index() {
  return dkset::RoutineIndex(running);
}
struct Running {
  explicit Running(const char* name) : before(running) { running = name; }
  ~Running() { running = before; }
  const char* before;
};

void DatabankRestartReport(int32_t rc, int32_t severity, int32_t value, int32_t databank) {
  int32_t context[5] = {databank, 0, 0, 0, -1};
  DKLogError(Index(), rc, severity, &value, context);
}

std::vector<int32_t> DatabankRestartCopies(const ReplayState& r) {
  int32_t* a = Bufferpool();
  std::vector<int32_t> copies;
  int32_t limit = LoadWord(BP_DATABANK_COUNT);
  for (int32_t at = r.entry, n = 0; DKIsDatabankEntry(at) && n < limit;
       at = a[at + DBE_DEPENDENT], ++n)
    copies.push_back(at);
  return copies;
}

bool Usable(int32_t copy) {
  const int32_t* a = Bufferpool();
  return a[copy + DBE_ERROR] == 0 && a[copy + DBE_OFFLINE] == 0;
}

// The table entry of a TBL, opened (and closed again, so that it stays in
// the table hash) when it is not there; 0 when it cannot be had.
int32_t TableOf(const ReplayState& r, const int32_t* record) {
  int32_t tbl = record[RQ_TBL];
  {
    EnqdeqGuard guard(Bufferpool() + BP_LOCK_TABLE_HASH);
    int32_t t = DKHMI0(LoadWord(BP_TABLE_HASH), tbl);
    if (dkset::IsTableEntry(t)) return t;
  }
  // The lengths the open must name are the table's own: a change record
  // carries its record length but not always the key length.
  std::vector<int32_t> open(GTS_TOP_ENTRIES + 1, 0);
  open[RQ_DID] = r.did;
  open[OPT_KIND] = -1;
  open[RQ_TBL] = tbl;
  DKGTS1(open.data());
  if (open[RQ_STATUS] < 0) return 0;
  open[RQ_STATUS] = 3;
  open[OPT_KIND] = -1;
  open[RQ_TABLE] = 0;
  DKOPT1(open.data());
  if (open[RQ_STATUS] != 0) return 0;
  int32_t t = open[RQ_TABLE];
  open[RQ_STATUS] = 0;
  DKCLT1(open.data());
  return t;
}

// The write mode of the replayed operations: the caller's order value, or
// at an open the order value 1, as the TRANS restart's appends use. A tree
// changed under an order value keeps its write order (a split's new page
// before the parent that names it), so a replay cut short by a crash leaves
// every tree readable and is simply run again.
constexpr int32_t kOpenOrder = 1;
int32_t WriteMode(const ReplayState& r) {
  return r.mode == -1 ? kOpenOrder : r.mode;
}

// Records that act on a table's existence or on a copy rather than on a
// table's rows.
bool CopyOperation(int32_t code) {
  switch (code) {
    case 8:
    case 9:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
      return true;
  }
  return false;
}

// Records that concern no copy at restart.
bool Skipped(int32_t code) {
  switch (code) {
    case 3:
    case 12:
    case 15:
    case 16:
    case 20:
    case 21:
    case 22:
    case 51:
    case 52:
    case 53:
    case 54:
    case 60:
      return true;
  }
  return false;
}

constexpr int32_t kObjectCopySeqno = 100000;
// Entry codes of the record routines.
constexpr int32_t kInsert = 38, kUpdate = 55, kDelete = 20, kRebuildIndex = 56;
constexpr int32_t kDropTable = 8, kCreateTable = 9;
// A tree judged with no rebuild stamped with a top page owed; a top-page
// stamp that names no page.
constexpr int64_t kNoneOwed = INT64_MAX;
constexpr int32_t kNoTopPage = -1;

// Whether a row's insert, update or delete of the restart set is older
// than the table's layout: an alteration applied since rewrote the table
// into other lengths, and its new tree, on disk before its old one's pages
// went, holds the row's change already (the table was held from the
// alteration's look at its rows until the rewrite was applied, and
// commits are applied in their order). Replayed, the change would meet a
// record length of another layout and disable the databank.
bool OlderThanTheLayout(int32_t table, const int32_t* record) {
  int32_t root_record = 0;
  const int32_t b = GetRootEntry(table, GET_SHARED, Index(), &root_record);
  if (b < 0) return false;  // the change reports what it meets
  // The record routines check the record length alone (a request's key
  // length word is not theirs to read): a length they would refuse.
  const int32_t length = Bufferpool()[root_record + RE_RECORD_LENGTH];
  DKPUT0(PUT_END_SHARED, b);
  return length != 0 && length != record[RQ_RECORD_LENGTH];
}

// The TBL of the tree a record rebuilds when it is carried out (a rewrite
// in place, an index rebuild, a reshape: each counts that tree's generation
// up by one), 0 for other records.
int32_t RebuiltTree(const int32_t* record, int32_t length) {
  switch (record[WS_CODE]) {
    case 7:
    case 10:
    case 24:
      return length > RQ_TBL ? record[RQ_TBL] : 0;
    case 23:
      return length > CRX_INDEX_TBL ? record[CRX_INDEX_TBL] : 0;
  }
  return 0;
}

// The words of a rebuild record's stamp and of what it holds, 0 for other
// records.
int StampWord(int32_t code) {
  return code == 24 ? ALR_OLD_TREE : code == 23 ? RCX_OLD_TREE : 0;
}
int KnownWord(int32_t code) {
  return code == 24 ? ALR_OLD_TREE_KNOWN : code == 23 ? RCX_OLD_TREE_KNOWN : 0;
}

// A rewrite or an index rebuild is stamped with its tree's generation when
// its work writes it, and the table is held from then until the commit has
// applied it; but two of one work that rebuild one tree (or a reshape and
// then such a record) are written before either is applied and carry the
// same stamp. The later one finds the tree at the generation its stamp
// names only after the earlier ones of its work: its stamp is counted up
// by them here, so that the replay neither takes it for done once the
// earlier is carried out nor carries it out twice. Counted for every
// record read, owed or not: the stamp is that of the live run.
//
// The work number alone does not tell one work: the numbers start again at
// each start of the server, and a restart set owed to a copy gathers the
// records of several runs. The stamped records of one work all carry the
// generation its tree had before the work's first rebuild; a record of the
// same number stamped `d` generations later belongs to a later work, stamped
// after the d rebuilds before it (of the earlier work) were carried out, and
// only the rebuilds read after those are its own.
void FollowEarlierRebuilds(ReplayState* r, int32_t* record, int32_t length) {
  const int32_t tbl = RebuiltTree(record, length);
  if (tbl == 0 || length <= 1) return;
  const int stamp = StampWord(record[WS_CODE]), known = KnownWord(record[WS_CODE]);
  const bool stamped = known != 0 && length > known && record[known] == kOldTreeGeneration;
  ReplayState::WorkRebuilds& w = r->rebuilds[tbl];
  if (w.count == 0 || w.work != record[1]) w = {record[1], 0, 0, false};
  if (stamped && w.stamped && record[stamp] != w.stamp) {
    const int64_t d =
        ((int64_t{record[stamp]} - w.stamp) % kTreeGenerations + kTreeGenerations) %
        kTreeGenerations;
    w.count = d < w.count ? static_cast<int32_t>(w.count - d) : 0;
    w.stamped = false;
  }
  if (stamped && !w.stamped) w.stamp = record[stamp], w.stamped = true;
  const int32_t earlier = w.count++;
  if (earlier == 0 || !stamped) return;
  record[stamp] = static_cast<int32_t>((int64_t{record[stamp]} + earlier) % kTreeGenerations);
}

// Whether databank entry `d` names a copy the replay changes: online, its
// file open.
bool Replayable(int32_t d) {
  const int32_t* a = Bufferpool();
  return DKIsDatabankEntry(d) && a[d + DBE_CHANNEL] != 0 && a[d + DBE_OFFLINE] == 0;
}

// The generation that names the rebuild of tree `tbl` with `before`
// rebuilds of the tree before it in the set, and every one after it, owed
// (see JudgeTopPageStamps): each rebuild carried out counts it on by one,
// and the last one to 0.
int32_t OwedFromGeneration(const ReplayState& r, int32_t tbl, int32_t before) {
  const auto total = r.rebuilds_in_set.find(tbl);
  const int32_t left = total == r.rebuilds_in_set.end() ? 1 : total->second - before;
  return kTreeGenerations - std::clamp(left, 1, kTreeGenerations - 1);
}

// Gives the tree of table entry `t` the generation `generation` in its root
// entry (written with the root page, as a rebuild's own count is) when it
// has none yet (0) or one a replay gave it (at or above `generation` less
// the rebuilds of the tree in the set); false when it was not given.
bool MarkTreeGeneration(const ReplayState& r, int32_t t, int32_t tbl, int32_t generation) {
  int32_t record = 0;
  const int32_t b = GetRootEntry(t, GET_UPDATE, Index(), &record);
  if (b < 0) return false;
  int32_t* e = Bufferpool() + record;
  const auto total = r.rebuilds_in_set.find(tbl);
  const int32_t given = TreeGeneration(e);
  if (given != 0 &&
      (total == r.rebuilds_in_set.end() || given < kTreeGenerations - total->second)) {
    DKPUT0(PUT_UNCHANGED, b);
    return false;
  }
  SetTreeGeneration(e, generation);
  return DKPUT0(PUT_CHANGED, b) >= 0;
}

// A rebuild `record` stamped with a top page, on a tree (table entry `t`,
// databank entry `databank`) at or behind the first owed rebuild of that
// tree in the set (see JudgeTopPageStamps), is carried out: kTreeOwed in
// its request's stamp kind. Before it is, the tree takes the generation
// that names it owed, so that a replay run again after a kill that came
// once it was carried out finds the rebuilds after it owed, and it done.
// True when the record is the first owed one.
bool FollowOwedTopPageStamp(const ReplayState* r, int32_t t, int32_t databank, int64_t ordinal,
                            const int32_t* record, int32_t length, std::vector<int32_t>& request) {
  const int32_t tbl = RebuiltTree(record, length);
  const int known = KnownWord(record[WS_CODE]);
  if (tbl == 0 || known == 0 || length <= known || record[known] != kOldTreeTop) return false;
  const auto first = r->first_owed.find({databank, tbl});
  if (first == r->first_owed.end()) return false;
  if (ordinal < first->second) {
    // Judged done before the replay changed anything. The page it names
    // may be the tree's top again by now (freed when the rebuild installed
    // its tree, taken by a replayed move of the top): a stamp that names
    // no page keeps it done.
    request[StampWord(record[WS_CODE])] = kNoTopPage;
    return false;
  }
  request[known] = kTreeOwed;
  const auto before = r->rebuilds_before.find(ordinal);
  if (before != r->rebuilds_before.end())
    MarkTreeGeneration(*r, t, tbl, OwedFromGeneration(*r, tbl, before->second));
  return ordinal == first->second;
}

// A table operation applied to each copy it is owed to (only to the copy
// with `only_seqno` when that is not 0).
void ApplyRecord(ReplayState* r, int32_t length, int32_t only_seqno = 0, int64_t ordinal = -1) {
  int32_t* a = Bufferpool();
  int32_t* record = r->block.data() + SETRQ_RECORD;
  int32_t code = WriteSetEntryCode(record[0]);
  int32_t first = TableOf(*r, record);
  if (first == 0) return;
  std::vector<int32_t> request(record, record + length);
  // DKALR1 reads its alter structure up to the length the structure
  // states: what a short record lacks is read as zeros, never past its end.
  if (code == 4) {
    const int64_t stated = length > ALR_TOTAL_WORDS ? record[ALR_TOTAL_WORDS] : 0;
    request.resize(std::max(request.size(), static_cast<size_t>(std::clamp<int64_t>(
                                                stated, ALR_HEADER, kAlterMaxWords))));
  }
  for (int32_t t = first, n = 0; dkset::IsTableEntry(t) && n <= LoadWord(BP_TABLE_COUNT);
       t = a[t + TBE_NEXT], ++n) {
    int32_t d = a[t + TBE_DATABANK];
    if (!Replayable(d)) continue;
    if (r->state == kOneCopy && d != r->chosen) continue;
    if (only_seqno != 0 && a[d + DBE_SEQNO] != only_seqno) continue;
    if ((code == kInsert || code == kUpdate || code == kDelete) && length > RQ_RECORD_LENGTH &&
        OlderThanTheLayout(t, record))
      continue;
    std::copy(record, record + length, request.begin());
    // A rewrite and an index rebuild look first whether the table has
    // moved on since (a later alteration's lengths, the entries there
    // already): the restart set may hold them from before.
    request[RQ_STATUS] = code == 4 || code == kRebuildIndex ? -1 : WriteMode(*r);
    request[RQ_TABLE] = t;
    const bool first_owed = FollowOwedTopPageStamp(r, t, d, ordinal, record, length, request);
    // A copy of SEQNO 100000 keeps the objects of its large-object
    // directory in pages of its own.
    if (a[d + DBE_SEQNO] == kObjectCopySeqno && a[t + TBE_KIND] == kKindLobRefs &&
        (code == kInsert || code == kUpdate || code == kDelete)) {
      code == kDelete ? DKDeleteOnCopy(request.data()) : DKUBL0(request.data());
    } else {
      DKCallEntry(code, request.data(), nullptr);
    }
    if (request[RQ_STATUS] < 0) DatabankRestartReport(request[RQ_STATUS], 4, record[RQ_TBL], d);
    // Carried out, the tree's top page moves freely again.
    if (first_owed) r->top_policies.erase({d, RebuiltTree(record, length)});
  }
}

// The copies of the replayed databank that are online, with their file
// open, and not backups.
std::vector<int32_t> NonBackupCopies(const ReplayState& r) {
  const int32_t* a = Bufferpool();
  std::vector<int32_t> out;
  for (int32_t copy : DatabankRestartCopies(r))
    if (a[copy + DBE_KIND] != DBT_BACKUP && a[copy + DBE_OFFLINE] == 0 &&
        a[copy + DBE_CHANNEL] != 0)
      out.push_back(copy);
  return out;
}

// Record 8: the table is marked dropped on the chosen copy (in a section
// 31) or on every copy (32). DKDRT1 takes the head alone (word 4 not 0) or
// the copies after it (0).
int32_t DropTable(ReplayState* r, std::span<int32_t> record) {
  std::vector<int32_t> rq(record.begin(), record.end());
  if (rq.size() < CRT_WORDS) rq.resize(CRT_WORDS, 0);
  std::vector<int32_t> which;
  if (r->state == kOneCopy)
    which.push_back(Bufferpool()[r->chosen + DBE_KIND] == DBT_SHADOW ? 0 : 1);
  else
    which = {1, 0};
  for (int32_t w : which) {
    std::copy(record.begin(), record.end(), rq.begin());
    rq[RQ_STATUS] = WriteMode(*r);
    rq[RQ_TABLE] = w;
    DKDRT1(rq.data());
    if (rq[RQ_STATUS] < 0) return rq[RQ_STATUS];
  }
  return 0;
}

// Record 17 of the TRANS databank: the copy with the record's SEQNO, when
// its file is open, is rebuilt from the TRANS databank.
int32_t RebuildTransCopy(const ReplayState& r, std::span<int32_t> record) {
  if (record[RQ_DID] != 2) return 0;
  const int32_t* a = Bufferpool();
  for (int32_t copy : DatabankRestartCopies(r)) {
    if (a[copy + DBE_SEQNO] != record[RQ_TYPE] || a[copy + DBE_CHANNEL] == 0) continue;
    int32_t rq[RSD_WORDS] = {-1, copy, 2, -1};
    return DKRET1(rq);
  }
  return 0;
}

// Records 13 and 14: the restore time stamps owed to the restore
// directories of the copies: word 3 the DID whose slot, word 5 the stamp.
// Every copy that is not a backup takes them in a section 32, the chosen
// one in a 31 (unless a backup). At an open (mode -1) a stamp that does not
// fit only warns. A failure for a copy ends the replay.
int32_t Stamps(ReplayState* r, std::span<int32_t> record) {
  if (record.size() <= static_cast<size_t>(WSR_STAMP)) {
    DatabankRestartReport(-88, 2, record[0], LoadWord(BP_TRANS_ENTRY));
    return 0;
  }
  std::vector<int32_t> copies;
  if (r->state == kEveryCopy)
    copies = NonBackupCopies(*r);
  else if (Bufferpool()[r->chosen + DBE_KIND] != DBT_BACKUP)
    copies.push_back(r->chosen);
  for (int32_t copy : copies) {
    // The TRANS databank's header word 4 starts its root pages, not a
    // restore directory.
    if (r->did == 2) {
      DatabankRestartReport(-43, 2, record[0], copy);
      return 0;
    }
    const int32_t rc = DKILT0(copy, record[WSR_STAMP_DID], record[WSR_STAMP], r->mode);
    if (rc < 0) return rc;
  }
  return 0;
}

// The records of copy operations in an owed section. Failures are
// reported against the chosen copy and the replay goes on; only the
// restore-directory stamps of a copy end it.
int32_t ApplyCopyOperation(ReplayState* r, std::span<int32_t> record) {
  const int32_t code = record[0];
  int32_t rc = 0;
  switch (code) {
    case 8:
      rc = DropTable(r, record);
      break;
    case 9: {
      std::vector<int32_t> rq(record.begin(), record.end());
      if (rq.size() < CRT_WORDS) rq.resize(CRT_WORDS, 0);
      rq[RQ_STATUS] = WriteMode(*r);
      DKCRT1(rq.data());
      rc = rq[RQ_STATUS];
      if (rc == 0) {
        rq[RQ_STATUS] = 0;
        DKCLT1(rq.data());
      }
      break;
    }
    case 13:
    case 14:
      return Stamps(r, record);
    case 17:
      rc = RebuildTransCopy(*r, record);
      break;
    case 18:
    case 19: {
      // The table post-processing of the write-set application.
      std::vector<int32_t> rq(record.begin(), record.end());
      rc = DKPTR1(rq, WriteMode(*r));
      break;
    }
  }
  if (rc < 0) DatabankRestartReport(rc, 4, code, r->chosen != 0 ? r->chosen : r->entry);
  return 0;
}

// Rewrites the mark of the section being settled, when the log is open.
int32_t RewriteMark(ReplayState* r, int32_t mark) {
  if (!r->log && LoadWord(BP_LOG_TABLE) <= 0) {
    if (r->did == 1) StoreWord(BP_SYSDB_RESTARTED, 0);
    return 0;
  }
  std::vector<int32_t> update(SETRQ_RECORD + 4, 0);
  update[SETRQ_RC] = -2;
  update[SETRQ_TABLE] = r->set;
  update[SETRQ_TBL] = r->did;
  update[SETRQ_PAGE] = r->mark_page;
  update[SETRQ_POSITION] = r->mark_position;
  update[SETRQ_LENGTH] = 4;
  update[SETRQ_RECORD] = mark;
  update[SETRQ_RECORD + 2] = r->did;
  update[SETRQ_RECORD + 3] =
      mark == kOneCopy ? Bufferpool()[r->chosen + DBE_SEQNO] : (mark == kEveryCopy ? -1 : 0);
  return DKUOS0(update);
}

// Settles the open section: pages written, its new mark found and written
// back. Returns 0, or the error that ends the replay.
int32_t Settle(ReplayState* r, bool end) {
  if (r->verdict == 0) r->verdict = kDone;
  if (r->state == 0) return 0;
  int32_t* a = Bufferpool();
  std::vector<int32_t> copies = DatabankRestartCopies(*r);
  // A page write or sync that fails disables its copy, and the marks below
  // keep the section owed to it. A flush that fails otherwise, its copy
  // still usable, ends the replay with its code: the section is not on
  // disk, and the set must stay for the next open.
  int32_t unwritten = 0;
  for (int32_t copy : copies) {
    if (r->extents || (r->state == kOneCopy && copy != r->chosen)) continue;
    int32_t pag[PAGREQ_WORDS] = {copy, 0, 0, 0, -1, 0, r->mode, 0};
    const int32_t rc = DKPAG0(pag, r->mode == -1 ? PAG_FLUSH_NO_PREFETCH : PAG_WRITE_SETS_UP_TO);
    if (rc < 0 && Usable(copy) && unwritten == 0) unwritten = rc;
  }
  if (unwritten < 0) return unwritten;
  int32_t mark = kDone;
  if (r->state == kOneCopy) {
    mark = r->chosen != 0 && !Usable(r->chosen) ? kOneCopy : kDone;
  } else if (r->state == kEveryCopy) {
    int32_t usable = 0, unusable = 0, in_error = 0, offline = 0;
    for (int32_t copy : copies) {
      if (Usable(copy)) {
        ++usable;
        continue;
      }
      ++unusable;
      if (a[copy + DBE_ERROR] != 0) in_error = copy;
      if (a[copy + DBE_OFFLINE] != 0) offline = copy;
    }
    r->chosen = in_error != 0 ? in_error : offline;
    if (usable == 0) return r->chosen != 0 ? a[r->chosen + DBE_ERROR] : -45;
    mark = unusable == 0 ? kDone : (unusable == 1 ? kOneCopy : kEveryCopy);
  }
  if (mark != kDone) r->verdict = mark;
  r->last_mark = mark;
  if (r->extents) return 0;
  if (mark != r->state && !(end && r->verdict == kDone)) return RewriteMark(r, mark);
  return 0;
}

// The run a restart record's row of a table of extents names: the row is a
// large-object directory record, whose run lies behind its 20-byte key
// (record bytes 20..35, as the databank check reads it). False when the
// record is too short to hold one.
bool ExtentOf(const int32_t* record, int32_t length, PageRun* run) {
  if (length < RQ_RECORD + kRunRecordBytes / 4) return false;
  *run = RunOf(reinterpret_cast<const uint8_t*>(record + RQ_RECORD));
  return true;
}

// Marks in use, in the entry's bitmap pages, the units of the pages of one
// extent; a page outside the file is -42.
int32_t SettleExtent(const ReplayState& r, const PageRun& run) {
  int32_t first = run.page, size = run.page_size, count = run.pages;
  int32_t units = size / kUnitBytes;
  if (units < 1) return 0;
  if (first < 0 || count < 0 || count > INT32_MAX / units - first / units) {
    DatabankRestartReport(-42, 3, first, r.entry);
    return -42;
  }
  for (int32_t k = 0; k < count; ++k) {
    int32_t page = first + k * units;
    int32_t chunk = page - page % kBitmapChunkUnits, bit = page % kBitmapChunkUnits;
    int32_t rq[REQ_WORDS];
    int32_t b = GetUnitPage(r.entry, chunk, GET_UPDATE, rq);
    if (b < 0) return b;
    uint8_t* p = PageBytes(b);
    int32_t next = PageWord(p, BMP_NEXT);
    bool last = next != chunk + kBitmapChunkUnits;
    if (bit == 0 || bit + units > kBitmapChunkUnits || (last && page + units - 1 > next)) {
      DKPUT0(PUT_UNCHANGED, b);
      DatabankRestartReport(-42, 3, page, r.entry);
      return -42;
    }
    bool changed = false;
    for (int32_t u = bit; u < bit + units; ++u) {
      if (BitmapBit(p, u)) continue;
      if (BitmapMark(p, u, 1) != 0) {
        DKPUT0(changed ? PUT_CHANGED_KEEP : PUT_UNCHANGED, b);
        DatabankRestartReport(-42, 3, page, r.entry);
        return -42;
      }
      changed = true;
    }
    DKPUT0(changed ? PUT_CHANGED_KEEP : PUT_UNCHANGED, b);
  }
  return 0;
}

// Takes the units of the pages of one extent (pages one after the other)
// out of the databank's units reached twice.
void ForgiveExtent(const ReplayState& r, const PageRun& run) {
  const int64_t first = run.page, units = run.page_size / kUnitBytes, count = run.pages;
  if (units < 1 || first < 0 || count < 0) return;
  const int64_t end = first + count * units;
  for (int32_t u : DKUnitsReachedTwice(r.entry))
    if (u >= first && u < end) DKSettleUnitReachedTwice(r.entry, u);
}

// Opens the section a mark starts.
void OpenSection(ReplayState* r, const int32_t* record) {
  int32_t* a = Bufferpool();
  r->state = record[0];
  r->chosen = 0;
  r->mark_page = r->block[SETRQ_PAGE];
  r->mark_position = r->block[SETRQ_POSITION];
  if (r->state != kOneCopy) return;
  if (r->log) {
    // The copy whose log table entry comes first in the log table's chain.
    const int32_t limit = LoadWord(BP_TABLE_COUNT);
    for (int32_t t = LoadWord(BP_LOG_TABLE), n = 0;
         dkset::IsTableEntry(t) && r->chosen == 0 && n <= limit; t = a[t + TBE_NEXT], ++n)
      if (DKIsDatabankEntry(a[t + TBE_DATABANK]) && a[a[t + TBE_DATABANK] + DBE_SEQNO] == record[3])
        r->chosen = a[t + TBE_DATABANK];
  } else {
    for (int32_t copy : DatabankRestartCopies(*r))
      if (a[copy + DBE_SEQNO] == record[3]) r->chosen = copy;
  }
  if (r->chosen == 0) {
    if ((r->log || LoadWord(BP_LOG_TABLE) > 0) && record[3] != 100000) {
      int32_t context[5] = {r->entry, 0, 0, 0, -1};
      DKLogError(Index(), -47, 2, &record[3], context);
    }
    r->state = kDone;
  }
}

// The log table's entry on one copy of the LOG databank, 0 when none.
int32_t LogTableOn(int32_t copy) {
  const int32_t* a = Bufferpool();
  const int32_t limit = LoadWord(BP_TABLE_COUNT);
  for (int32_t t = LoadWord(BP_LOG_TABLE), n = 0; dkset::IsTableEntry(t) && n <= limit;
       t = a[t + TBE_NEXT], ++n)
    if (a[t + TBE_DATABANK] == copy) return t;
  return 0;
}

// One record of the LOG databank's restart set in an owed section: copied
// into the log table of every copy (32) or of the chosen one (31); the
// rows of the large-object reference table (TBL 240) applied as well.
int32_t ApplyLogRecord(ReplayState* r, std::span<int32_t> rec) {
  int32_t* a = Bufferpool();
  const int32_t code = rec[0];
  const auto length = static_cast<int32_t>(rec.size());
  // A header reaching the log now takes now as its commit key; one that
  // carries its key (logged before, passed again for a copy) keeps it.
  if (code == kCodeHeader) DKStampCommitKey(rec);
  if (code == 17 && r->mode == -1 && length > RQ_TYPE && rec[RQ_DID] == 3) {
    for (int32_t copy : DatabankRestartCopies(*r)) {
      if (a[copy + DBE_SEQNO] != rec[RQ_TYPE] || a[copy + DBE_OFFLINE] != 0) continue;
      if (int32_t rc = DKCopyRestoreDirectory(LoadWord(BP_LOG_ENTRY), copy); rc < 0) return rc;
    }
  }
  const int32_t log = LoadWord(BP_LOG_TABLE);
  if (!dkset::IsTableEntry(log)) {
    // Without the log table the section cannot be settled as done.
    int32_t tbl = 8;
    DatabankRestartReport(-46, 2, tbl, r->entry);
    return -46;
  }
  std::vector<int32_t> b(static_cast<size_t>(SetRequestBlockWords()), 0);
  if (static_cast<size_t>(SETRQ_RECORD + length) > b.size()) {
    DatabankRestartReport(-88, 2, length, LoadWord(BP_TRANS_ENTRY));
    return 0;
  }
  b[SETRQ_RC] = r->mode == -1 ? 0 : r->mode;
  b[SETRQ_LENGTH] = length;
  b[SETRQ_TBL] = 8;
  std::copy(rec.begin(), rec.end(), b.begin() + SETRQ_RECORD);
  int32_t rc = 0;
  if (r->state == kEveryCopy) {
    b[SETRQ_TABLE] = log;
    rc = DKAPS1(b);
  } else if (const int32_t t = LogTableOn(r->chosen);
             t != 0 && a[r->chosen + DBE_OFFLINE] == 0 && a[t + TBE_ROOT_PAGE] != -1) {
    b[SETRQ_TABLE] = t;
    rc = DKAXR0(b);
  }
  if (rc < 0) DatabankRestartReport(rc, 4, code, r->chosen != 0 ? r->chosen : r->entry);
  if ((code == 1 || code == 2 || code == 4) && length > RQ_TBL && rec[RQ_TBL] == kLobReferenceTbl) {
    // Deletes reach only a copy of SEQNO 100000.
    ApplyRecord(r, length, code == 4 ? 100000 : 0);
  }
  return 0;
}

// The top page and generation of the tree of table entry `t`; false when
// they cannot be read.
bool TreeOf(int32_t t, int32_t* top, int32_t* generation) {
  int32_t record = 0;
  const int32_t b = GetRootEntry(t, GET_SHARED, Index(), &record);
  if (b < 0) return false;
  const int32_t* a = Bufferpool();
  *top = a[record + RE_TOP];
  *generation = TreeGeneration(a + record);
  DKPUT0(PUT_END_SHARED, b);
  return true;
}

// Records stamped with the top page of the tree they were written over, by
// a kernel that kept top pages in place and counted no generation, are
// judged before the replay changes anything: for each tree, the first such
// record whose stamp is the tree's top page now is owed, and with it every
// later rebuild of that tree (they were written after it and applied after
// it); those before it are done. Judged record by record, as the replay
// reaches them, the stamp would have to meet a top page that the replayed
// changes before it had left in place: a page of more than 4096 bytes
// changed in place is what a kill can leave torn. So the replay moves top
// pages as any write set does, and a tree whose first rebuild in the set is
// the owed one is given, before anything changes, a generation that names
// its owed rebuilds: kTreeGenerations less the rebuilds of the tree from
// the first owed one to the end of the set. Each rebuild carried out counts
// it on, and each owed one is given it again just before it is carried
// out (the reshapes between them, carried out again by a replay run after
// a kill, count it too), so a replay run again after a kill at any point
// finds the stamp's page gone, or the tree rebuilt, and the generation
// naming the rebuilds still owed: the last kTreeGenerations - g rebuilds
// of the tree in the set. The top page of a tree whose owed rebuild a done
// one precedes in the set stays in place until the owed one is carried
// out.
void JudgeTopPageStamps(ReplayState* r) {
  std::vector<int32_t> block(static_cast<size_t>(SetRequestBlockWords()), 0);
  block[SETRQ_TABLE] = r->set;
  block[SETRQ_TBL] = r->did;
  const int32_t* a = Bufferpool();
  struct Stamped {
    int64_t ordinal;
    int32_t tbl, before, stamp;
  };
  std::vector<Stamped> stamped;
  for (int64_t ordinal = 0;; ++ordinal) {
    block[SETRQ_RC] = 0;
    const int32_t rc = DKGXN0(block);
    if (rc < 0 || rc == SET_END) break;
    const int32_t* record = block.data() + SETRQ_RECORD;
    const int32_t length = block[SETRQ_LENGTH];
    if (length <= 0) continue;
    const int32_t tbl = RebuiltTree(record, length);
    if (tbl == 0) continue;
    const int32_t earlier = r->rebuilds_in_set[tbl]++;
    const int known = KnownWord(record[WS_CODE]);
    if (known == 0 || length <= known || record[known] != kOldTreeTop) continue;
    stamped.push_back({ordinal, tbl, earlier, record[StampWord(record[WS_CODE])]});
    r->rebuilds_before[ordinal] = earlier;
  }
  std::vector<std::pair<int32_t, int32_t>> to_mark;  // table entry, TBL
  for (const Stamped& s : stamped) {
    const int32_t total = r->rebuilds_in_set[s.tbl];
    // Each copy's tree is judged on its own: a kill may come between them.
    std::vector<int32_t> named(RQ_TBL + 1, 0);
    named[RQ_TBL] = s.tbl;
    for (int32_t t = TableOf(*r, named.data()), n = 0;
         dkset::IsTableEntry(t) && n <= LoadWord(BP_TABLE_COUNT); t = a[t + TBE_NEXT], ++n) {
      const std::pair<int32_t, int32_t> tree{a[t + TBE_DATABANK], s.tbl};
      int32_t top = 0, generation = 0;
      const auto judged = r->first_owed.find(tree);
      if (judged != r->first_owed.end() && judged->second != kNoneOwed) continue;
      if (!TreeOf(t, &top, &generation)) continue;
      // A generation a replay gave the tree names the rebuilds still owed.
      const int32_t owed_left = generation != 0 && generation >= kTreeGenerations - total
                                    ? kTreeGenerations - generation
                                    : 0;
      const bool owed = owed_left > 0 ? s.before >= total - owed_left : top == s.stamp;
      if (!owed) {
        r->first_owed.emplace(tree, kNoneOwed);
        continue;
      }
      r->first_owed[tree] = s.ordinal;
      const bool named_owed = owed_left > 0 || s.before == 0;
      r->top_policies[tree] = named_owed ? TopPagePolicy::kMarkOwed : TopPagePolicy::kKeepInPlace;
      if (owed_left == 0 && s.before == 0 && Replayable(tree.first)) to_mark.emplace_back(t, s.tbl);
    }
  }
  for (const auto& [t, tbl] : to_mark) {
    if (!MarkTreeGeneration(*r, t, tbl, OwedFromGeneration(*r, tbl, 0)))
      r->top_policies[{a[t + TBE_DATABANK], tbl}] = TopPagePolicy::kKeepInPlace;
  }
}

int32_t ReadAll(ReplayState* r) {
  r->block.assign(static_cast<size_t>(SetRequestBlockWords()), 0);
  r->block[SETRQ_TABLE] = r->set;
  r->block[SETRQ_TBL] = r->did;
  for (;;) {
    r->block[SETRQ_RC] = 0;
    int32_t rc = DKGXN0(r->block);
    if (rc < 0) return rc;
    int32_t* record = r->block.data() + SETRQ_RECORD;
    int32_t length = r->block[SETRQ_LENGTH];
    int32_t code = rc == SET_END ? kEnd : (length > 0 ? record[0] : 0);
    if (code == kEnd) return Settle(r, true);
    const int64_t ordinal = r->read++;
    if (code == kOneCopy || code == kEveryCopy || code == kDone) {
      if (code != kDone) {
        if (int32_t s = Settle(r, false)) return s;
      }
      OpenSection(r, record);
      continue;
    }
    bool owed = r->state == kOneCopy || r->state == kEveryCopy;
    if (r->log) {
      std::span<int32_t> rec(record, static_cast<size_t>(length));
      if (owed && length > 0)
        if (int32_t e = ApplyLogRecord(r, rec)) return e;
      continue;
    }
    if (r->extents) {
      // Inserted rows of a table of extents name pages of this databank
      // that must be in use; a failure ends the open.
      PageRun run;
      const bool extent = owed && record[RQ_TYPE] == kKindLobRefs && ExtentOf(record, length, &run);
      if (extent && code == 1 && record[RQ_DID] == r->did) {
        if (int32_t e = SettleExtent(*r, run)) return e;
      }
      // A deleted row's pages were freed while the row still named them:
      // the check found them twice, and the delete explains it.
      if (extent && code == 4) ForgiveExtent(*r, run);
      continue;
    }
    if (WriteSetEntryCode(code) != 0) {
      FollowEarlierRebuilds(r, record, length);
      if (owed) ApplyRecord(r, length, 0, ordinal);
      continue;
    }
    // A table dropped or made again has a new tree: the rebuilds of the one
    // before are none of its own, whatever work wrote them.
    if ((code == kDropTable || code == kCreateTable) && length > RQ_TBL)
      r->rebuilds.erase(record[RQ_TBL]);
    if (Skipped(code)) continue;
    if (CopyOperation(code)) {
      if (!owed) continue;
      std::span<int32_t> rec(record, static_cast<size_t>(length));
      if (int32_t e = ApplyCopyOperation(r, rec)) return e;
      continue;
    }
    DatabankRestartReport(-88, 2, code, LoadWord(BP_TRANS_ENTRY));
  }
}

}  // namespace

namespace {

// Opens the restart set, reads it, and settles what the reading left: the
// set dropped when its sections are done, and closed.
int32_t RunLocked(ReplayState& r) {
  std::vector<int32_t> open(CRT_WORDS, 0);
  open[RQ_STATUS] = 3;
  open[RQ_DID] = 2;
  open[OPT_KIND] = kKindSet;
  open[RQ_TBL] = r.did;
  if (!DKTransHasTable(r.did)) return 0;
  DKOPT1(open.data());
  if (open[RQ_STATUS] == -50) return 0;
  if (open[RQ_STATUS] != 0) return open[RQ_STATUS];
  r.set = open[RQ_TABLE];
  if (!r.log && !r.extents) JudgeTopPageStamps(&r);
  DKSetTopPagePolicies(&r.top_policies);
  int32_t rc = ReadAll(&r);
  DKSetTopPagePolicies(nullptr);
  const bool log_open = LoadWord(BP_LOG_TABLE) > 0;
  // The log replay looks at its last section only; the others drop the set
  // when every section is done, with the log open (TRANS also without).
  const bool drop = r.log ? r.last_mark == kDone : r.verdict == kDone && (log_open || r.did == 2);
  if (rc == 0 && drop) {
    std::vector<int32_t> d(SETRQ_RECORD + 1, 0);
    d[SETRQ_TABLE] = r.set;
    d[SETRQ_TBL] = r.did;
    rc = DKDRS1(d);
  } else if (rc == 0 && !r.log && r.verdict != kDone && r.did == 1) {
    StoreWord(BP_SYSDB_RESTARTED, 0);
  }
  open[RQ_STATUS] = -22;
  open[RQ_TABLE] = r.set;
  open[RQ_TBL] = r.did;
  DKCLT1(open.data());
  // At an open, the tables the replay opened leave the table hash again.
  if (rc == 0 && r.mode == -1 && !r.log) {
    int32_t all[CRT_WORDS] = {34, 0, r.did};
    DKCLT1(all);
  }
  if (rc != 0 && r.mode != -1) DatabankRestartReport(rc, 4, r.did, r.entry);
  return rc;
}

// Appends to restart sets wait while a replay runs (lock 254): a record
// owed meanwhile by the write-set application would otherwise land behind
// the end the replay read and go with the set it drops.
int32_t Run(ReplayState& r) {
  EnqdeqGuard guard(Bufferpool() + BP_LOCK_RESTART_SET_CREATE);
  return RunLocked(r);
}

}  // namespace

int32_t DKRSD1(int32_t* request) {
  if (request[RSD_DID] == 3) return DKREL1(request);
  if (request[RSD_DID] == 2 && request[RSD_MODE] != -1) return DKRET1(request);
  ReplayState r;
  r.mode = request[RSD_MODE];
  r.entry = request[RSD_ENTRY];
  r.did = request[RSD_DID];
  if (!DKIsDatabankEntry(r.entry) || r.did < 1) {
    DatabankRestartReport(-43, 2, r.did, 0);
    request[RSD_MODE] = -43;
    return -43;
  }
  request[RSD_MODE] = Run(r);
  return request[RSD_MODE];
}

int32_t DKREL1(int32_t* request) {
  Running name("DKREL1");
  ReplayState r;
  r.log = true;
  r.mode = request[RSD_MODE];
  r.entry = request[RSD_ENTRY];
  r.did = 3;
  int32_t* a = Bufferpool();
  int32_t rc = 0;
  if (!DKIsDatabankEntry(r.entry)) {
    DatabankRestartReport(-43, 2, r.entry, 0);
    rc = -43;
  } else if (r.mode != -1 && a[r.entry + DBE_KIND] == DBT_SHADOW && LoadWord(BP_LOG_ENTRY) > 0) {
    // A shadow of the LOG databank first takes its restore directory.
    rc = DKCopyRestoreDirectory(LoadWord(BP_LOG_ENTRY), r.entry);
  }
  if (rc == 0) rc = Run(r);
  request[RSD_MODE] = rc;
  return rc;
}

int32_t DKRSL1(int32_t* request) {
  ReplayState r;
  r.extents = true;
  r.mode = request[RSD_MODE];
  r.entry = request[RSD_ENTRY];
  r.did = request[RSD_DID];
  Running name("DKRSL1");
  auto finish = [&](int32_t rc) {
    request[RSD_MODE] = rc;
    return rc;
  };
  if (!DKIsDatabankEntry(r.entry) || (r.did < 5 && r.did != 3)) {
    DatabankRestartReport(-43, DK_SEV_INTERNAL, r.did, 0);
    return finish(-43);
  }
  std::vector<int32_t> open(CRT_WORDS, 0);
  open[RQ_STATUS] = 3;
  open[RQ_DID] = 2;
  open[OPT_KIND] = kKindSet;
  open[RQ_TBL] = r.did;
  if (!DKTransHasTable(r.did)) return finish(0);
  DKOPT1(open.data());
  if (open[RQ_STATUS] == -50) return finish(0);
  if (open[RQ_STATUS] != 0) return finish(open[RQ_STATUS]);
  r.set = open[RQ_TABLE];
  int32_t rc = ReadAll(&r);
  open[RQ_STATUS] = -22;
  open[RQ_TABLE] = r.set;
  open[RQ_TBL] = r.did;
  DKCLT1(open.data());
  if (rc != 0 && r.mode != -1) DatabankRestartReport(rc, 4, r.did, r.entry);
  return finish(rc);
}

int32_t DKReplayAtOpen(int32_t entry) {
  const int32_t did = Bufferpool()[entry + DBE_DID];
  int32_t request[RSD_WORDS] = {-1, entry, did, -1};
  if (did == 3 || did >= 5) {
    const int32_t rc = DKRSL1(request);
    if (rc < 0) return rc;
    if (rc > 0) return 0;
    request[RSD_MODE] = -1;
  }
  return DKRSD1(request);
}

bool DKTransHasTable(int32_t tbl) {
  int32_t* a = Bufferpool();
  {
    EnqdeqGuard guard(a + BP_LOCK_TABLE_HASH);
    const int32_t t = DKHMI0(LoadWord(BP_TABLE_HASH), tbl);
    if (dkset::IsTableEntry(t) && a[t + TBE_TBL] == tbl) return true;
  }
  int32_t nte[NTE_WORDS] = {};
  nte[NTE_DATABANK] = DKFindDatabank(2);
  if (nte[NTE_DATABANK] == 0) return false;
  for (DKNTE1(nte); nte[NTE_STATUS] == 0; DKNTE1(nte))
    if (nte[NTE_TBL] == tbl) return true;
  // A walk that failed leaves the answer to the open, which reports.
  return nte[NTE_DATABANK] != -1;
}
