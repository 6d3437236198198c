// Row fetches of a statement: the table's stored rows (DKFET1 / DKFEP1)
// merged with the entries the user's transaction wrote for the table in its
// write set (DKFNT1 / DKFPT1), so that the transaction sees its own inserts
// in key order, its updates in their new form and never its deletes; the
// exact-key read, the fetch of many rows, and the classification of the
// current row for an update (PFU, REF).
//
// A continued fetch steps the table's kernel cursor (mode 0: the cursor's
// page while its stamp holds, a descent after the last key otherwise). The
// cursor words share the record block with other requests' words, so the
// fetch keeps its own copy of them, with the key it stood on, in the work
// entry and puts them back before the step; when the row in the record
// block is no longer that key, the table stream is positioned afresh after
// the key the block holds. The write-set stream is positioned afresh from
// the last key delivered, unless the entry it found last lies past the
// table row delivered since and nothing that decides the walk has changed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dk/control_area.h"
#include "dk/request.h"
#include "dk/table_cursor.h"
#include "dk/transaction_cache.h"
#include "dk/transactions.h"
#include "du/kernel_requests.h"
#include "du/pool_words.h"
#include "du/record_access_words.h"
#include "du/record_operations.h"
#include "du/row_change_internal.h"
#include "du/upper_services.h"
#include "platform/error_numbers.h"

using du::W;

using du::F;

namespace {

// The work entry's request: its word k is field WRK_REQUEST + k.
constexpr int32_t WRQ_ORDER = 3, WRQ_TSS = 5, WRQ_MODE = 6, WRQ_IDENTITY = 7, WRQ_LIMIT = 15,
                  WRQ_ROW = 16;
// The prefix length of a code-15 scan, kept in the work entry.
constexpr int32_t WRK_PREFIX = 4;
// The counts of write-set changes and roll-backs (du::WriteSetChanges,
// du::WriteSetRollbacks) when the write set was last asked.
constexpr int32_t WRK_ASKED_CHANGES = 5, WRK_ASKED_ROLLBACKS = 15;
// The saved table cursor: a mark, the record block's object and table entry
// it belongs to, then the cursor words (page, position, stamp, form, page
// size). The key it stands on follows the row in the work entry's buffer.
constexpr int32_t WRK_CURSOR_MARK = 7, WRK_CURSOR_OBJECT = 8, WRK_CURSOR_TBL = 9,
                  WRK_CURSOR_WORDS = 10;
constexpr int32_t kCursorWordCount = 5;
constexpr int32_t kCursorWords[kCursorWordCount] = {CUR_PAGE, CUR_POSITION, CUR_STAMP, CUR_FORM,
                                                    CUR_PAGE_SIZE};
constexpr int32_t kCursorSaved = 0x43555253;
// The write-set request's answer word when no answer of the scan is held.
constexpr int32_t kNothingAsked = -1;

// Bytes held for the length of one fetch: inline up to N, else on the heap.
template <size_t N>
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(const uint8_t* bytes, size_t size) { assign(bytes, bytes + size); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  void assign(const uint8_t* first, const uint8_t* last) {
    size_ = static_cast<size_t>(last - first);
    if (size_ > N) {
      heap_.assign(first, last);
      data_ = heap_.data();
    } else {
      std::memmove(inline_, first, size_);
      data_ = inline_;
    }
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t inline_[N];
  std::vector<uint8_t> heap_;
  const uint8_t* data_ = inline_;
  size_t size_ = 0;
};

// A table row held while the fetch reads the write set: the catalog's rows
// (an object row is 1,078 bytes) stay inline.
constexpr size_t kHeldRowBytes = 2048;

uint8_t* RecordFetchRow(int32_t* record) {
  return reinterpret_cast<uint8_t*>(record + DUREC_RECORD);
}

int32_t Tss(int32_t* base, int32_t usr) {
  const int32_t tp = W(base, F(usr, USR_TP));
  return tp == 0 ? 0 : W(base, F(tp, TP_TSS));
}

// Which of the transaction's own entries a read sees: those the user's view
// shows the running statement, or all of them.
enum class Sight { kStatement, kAllEntries };

// The kernel delivers the transaction's own entries written under a cursor
// order number below the one asked with; in view 2 a statement's reads so
// leave out what the statement wrote itself. Outside view 2, and for the
// reads of record access's own bookkeeping, every entry counts.
void SetVisibility(int32_t* base, int32_t* record, int32_t usr, Sight sight) {
  record[DUREC_CURSOR_ORDER] =
      sight == Sight::kStatement && W(base, F(usr, USR_TRANSACTION_VIEW)) == 2
          ? W(base, F(usr, USR_CURSOR_ORDER_NUMBER))
          : ALL_ENTRIES_VISIBLE;
}

// Lengths the request words and buffers can hold.
bool LengthsSound(const int32_t* record) {
  const int32_t k = record[DUREC_KEYLEN], r = record[DUREC_RECLEN];
  return k >= 1 && k <= r && r + 4 <= du::KernelRecordBytes();
}

// -1, 0, 1 as key a comes before, with or after key b in the scan's
// direction.
int32_t Order(const uint8_t* a, const uint8_t* b, int32_t keylen, bool forward) {
  const int c = std::memcmp(a, b, static_cast<size_t>(keylen));
  const int32_t s = c < 0 ? -1 : c > 0 ? 1 : 0;
  return forward ? s : -s;
}

// The prefix length is the word after the key's words, where the kernel's
// DKFNT1 reads it (for a key whose length is no multiple of 4 that is
// past the key's last byte).
void PutPrefix(uint8_t* buffer, int32_t keylen, int32_t prefix) {
  std::memcpy(buffer + (keylen + 3) / 4 * 4, &prefix, 4);
}

struct Scan {
  int32_t* base;
  int32_t* record;
  int32_t work;
  int32_t tp;
  int32_t tss;
  bool forward;
  int32_t keylen, reclen;
  int32_t prefix;
  // Where the key of the saved cursor lies in the work entry's buffer,
  // after the row and the prefix word; null when it does not fit.
  uint8_t* cursor_key;
};

uint8_t* CursorKeyArea(int32_t* base, int32_t work, int32_t keylen, int32_t reclen) {
  const int32_t row = (reclen + 3) / 4 * 4 + 4;
  if (row + keylen > du::KernelRecordBytes() + 4) return nullptr;
  return reinterpret_cast<uint8_t*>(&W(base, F(work, WRK_REQUEST + WRQ_ROW))) + row;
}

// The cursor words a table fetch left in the record block.
struct CursorWords {
  int32_t w[kCursorWordCount];
};
CursorWords TakeCursor(const int32_t* record) {
  CursorWords c;
  for (int32_t i = 0; i < kCursorWordCount; ++i)
    c.w[i] = record[DUREC_FETCH_REQUEST + kCursorWords[i]];
  return c;
}

// Keeps the cursor that stands on the row just delivered (its key leads the
// record block's row), or forgets it (`c` null).
void SaveCursor(const Scan& s, const CursorWords* c) {
  int32_t* w = &W(s.base, F(s.work, 0));
  if (c == nullptr || s.cursor_key == nullptr) {
    w[WRK_CURSOR_MARK] = 0;
    return;
  }
  w[WRK_CURSOR_MARK] = kCursorSaved;
  w[WRK_CURSOR_OBJECT] = s.record[DUREC_OBJECT];
  w[WRK_CURSOR_TBL] = s.record[DUREC_TBL];
  for (int32_t i = 0; i < kCursorWordCount; ++i) w[WRK_CURSOR_WORDS + i] = c->w[i];
  std::memcpy(s.cursor_key, RecordFetchRow(s.record), static_cast<size_t>(s.keylen));
}

// Puts the saved cursor back into the record block when it stood on the key
// the block holds now; true then.
bool RestoreCursor(const Scan& s) {
  const int32_t* w = &W(s.base, F(s.work, 0));
  if (s.cursor_key == nullptr || w[WRK_CURSOR_MARK] != kCursorSaved ||
      w[WRK_CURSOR_OBJECT] != s.record[DUREC_OBJECT] || w[WRK_CURSOR_TBL] != s.record[DUREC_TBL] ||
      std::memcmp(s.cursor_key, RecordFetchRow(s.record), static_cast<size_t>(s.keylen)) != 0)
    return false;
  for (int32_t i = 0; i < kCursorWordCount; ++i)
    s.record[DUREC_FETCH_REQUEST + kCursorWords[i]] = w[WRK_CURSOR_WORDS + i];
  return true;
}

// A copy of the rest of a leaf, taken with the row a continued forward
// fetch got from the kernel (DKFET1 with a row area), from which the
// following continued fetches of that scan take their table rows without a
// kernel request. It belongs to the scan that took it: its record access
// storage, work entry, table, transaction and the place the transaction's
// write set ends (a change of the transaction between two fetches drops
// it); and it serves only a fetch whose restored cursor stands where the
// copy left it. A stored row read at any moment inside the transaction is
// merged with the write set as a row fetched then (dk/README.md, "Cursors
// and page copies"); a copy is never handed out in another transaction.
// The copies live with the thread: a statement continued on another thread
// fetches from the kernel's cursor, which the copy kept moving.
constexpr int32_t kPageCopyRoom = 32768;
constexpr int kPageCopies = 4;

struct CopyOwner {
  const int32_t* base = nullptr;
  int32_t work = 0, object = 0, tbl = 0, tss = 0, start = 0, transaction = 0;
  int32_t ws_page = 0, ws_position = 0, keylen = 0, reclen = 0;
  bool operator==(const CopyOwner&) const = default;
};

struct PageCopy {
  CopyOwner owner;
  CursorWords cursor{};      // on the row handed out last
  std::vector<uint8_t> key;  // that row's key
  int32_t next = 0;          // rows handed out
  uint64_t used = 0;
  std::vector<int32_t> area;  // the kernel's row area
};

thread_local PageCopy t_copies[kPageCopies];
thread_local uint64_t t_copy_clock = 0;

// Whether the scan's table rows may come from a copy: forward, through the
// write set (whose rows no change of the transaction writes into the table
// before its commit), inside a kernel transaction, on the kernel itself.
bool CopiesServe(const Scan& s) {
  return s.forward && s.record[DUREC_MERGE] > 0 && s.tss != 0 && s.tp != 0 &&
         BufferpoolHolds(s.tss + TSS_START) && !DUKernelReplaced();
}

// Reads the transaction's TSS word in the control area outside the
// request gate, as CopiesServe's bounds test and DKRequestCancelled do:
// the scan runs inside a client request on a request thread, and the
// server releases the control area only after every request thread has
// ended (the stop watcher waits for them before the stop thread runs the
// shutdown; see DKRequestCancelled).
CopyOwner OwnerOf(const Scan& s) {
  CopyOwner o;
  o.base = s.base;
  o.work = s.work;
  o.object = s.record[DUREC_OBJECT];
  o.tbl = s.record[DUREC_TBL];
  o.tss = s.tss;
  o.start = PoolWord(s.tss + TSS_START).load(std::memory_order_relaxed);
  o.transaction = W(s.base, F(s.tp, TP_TRANSACTION_NUMBER));
  o.ws_page = W(s.base, F(s.tp, TP_WS_QPAGE));
  o.ws_position = W(s.base, F(s.tp, TP_WS_QPOS));
  o.keylen = s.keylen;
  o.reclen = s.reclen;
  return o;
}

void PutCursor(int32_t* record, const CursorWords& c) {
  for (int32_t i = 0; i < kCursorWordCount; ++i)
    record[DUREC_FETCH_REQUEST + kCursorWords[i]] = c.w[i];
}

// The next table row of a continued forward fetch: from the scan's copy
// when the restored cursor stands where it left off, else from the kernel
// with the rest of the leaf copied anew. As TableNext.
int32_t NextFromCopy(const Scan& s) {
  const CopyOwner owner = OwnerOf(s);
  const CursorWords at = TakeCursor(s.record);
  uint8_t* row = RecordFetchRow(s.record);
  const size_t keylen = static_cast<size_t>(s.keylen), reclen = static_cast<size_t>(s.reclen);
  PageCopy* c = nullptr;
  for (PageCopy& p : t_copies)
    if (p.owner == owner && std::equal(at.w, at.w + kCursorWordCount, p.cursor.w) &&
        std::memcmp(p.key.data(), row, keylen) == 0)
      c = &p;
  if (c != nullptr && c->next < c->area[PR_COUNT]) {
    // A row of the copy stands for the kernel fetch it saves: counted for
    // the scheduler's choice of long requests that give way, and a cancel
    // ends the scan there.
    if (DKRequestCancelled()) {
      s.record[DUREC_STATUS] = DK_RC_CANCELLED;
      return DK_RC_CANCELLED;
    }
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(c->area.data() + PR_ROWS);
    std::memcpy(row, rows + static_cast<size_t>(c->next) * reclen, reclen);
    ++c->next;
    c->cursor.w[1] += c->area[PR_STEP];  // CUR_POSITION
    c->key.assign(row, row + keylen);
    c->used = ++t_copy_clock;
    PutCursor(s.record, c->cursor);
    s.record[DUREC_STATUS] = 0;
    return 0;
  }
  if (c == nullptr) {
    c = &t_copies[0];
    for (PageCopy& p : t_copies)
      if (p.used < c->used) c = &p;
  }
  c->owner = CopyOwner();
  c->area.resize(PR_ROWS + kPageCopyRoom / 4);
  c->area[PR_ROOM] = kPageCopyRoom;
  c->area[PR_COUNT] = 0;
  s.record[DUREC_STATUS] = 0;
  DUKernel2(DK_FET1, s.record + DUREC_FETCH_REQUEST, c->area.data());
  const int32_t st = s.record[DUREC_STATUS];
  if (st != 0) return st;
  c->owner = owner;
  c->cursor = TakeCursor(s.record);
  c->key.assign(row, row + keylen);
  c->next = 0;
  c->used = ++t_copy_clock;
  return 0;
}

// The table stream's next row from the key in the record buffer (mode 0:
// from the restored cursor); the row lands in the buffer. 0 a row, positive
// none, negative a kernel code.
int32_t TableNext(const Scan& s, int32_t mode) {
  if (mode == 0 && CopiesServe(s)) return NextFromCopy(s);
  // The table cursor knows no prefix modes: it is positioned as 1 or -2,
  // and the prefix is kept here.
  s.record[DUREC_STATUS] = mode == 4 ? 1 : mode == -4 ? -2 : mode;
  DUKernel(s.forward ? DK_FET1 : DK_FEP1, s.record + DUREC_FETCH_REQUEST);
  return s.record[DUREC_STATUS];
}

// The write-set stream's next entry from `key`, into the work entry's
// buffer: 0 insert or update, 1 delete, 4 none, negative a kernel code.
int32_t WriteSetNext(const Scan& s, const uint8_t* key, int32_t mode) {
  int32_t* request = &W(s.base, F(s.work, WRK_REQUEST));
  for (int32_t k = 0; k < 9; ++k)
    request[WRQ_IDENTITY + k] = s.record[DUREC_TRANSACTION_NUMBER + k];
  request[0] = 0;
  request[4] = 0;
  request[WRQ_TSS] = s.tss;
  request[WRQ_MODE] = mode;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(request + WRQ_ROW);
  std::memmove(buffer, key, static_cast<size_t>(s.keylen));
  if (s.prefix > 0) PutPrefix(buffer, s.keylen, s.prefix);
  W(s.base, F(s.work, WRK_ASKED_CHANGES)) = static_cast<int32_t>(du::WriteSetChanges());
  W(s.base, F(s.work, WRK_ASKED_ROLLBACKS)) = static_cast<int32_t>(du::WriteSetRollbacks());
  DUKernel(s.forward ? DK_FNT1 : DK_FPT1, request);
  return request[WRQ_MODE];
}

// Whether the write-set entry the last fetch found past the table row it
// delivered (state 41, the entry still in the work entry's buffer), or the
// end of the write set it found (state 42), is still the next one from the
// row the restored cursor stands on, so that the
// write set need not be walked again for every table row before it. The
// walk's answer changes with a commit reaching disk (the stamp), with the
// entries the reader may see (its identity words and cursor order limit;
// under one limit below "all" the transaction's new entries are its own
// statement's, which the reader does not see, but a roll-back to a mark
// takes away entries it saw; a reader that sees every entry asks again
// after any change to a write set since its answer) and, for a dependent
// transaction, with its owner's changes, so those always ask again.
bool HeldEntryStands(const Scan& s) {
  const int32_t* request = &W(s.base, F(s.work, WRK_REQUEST));
  const int32_t state = W(s.base, F(s.work, WRK_STATE)), answer = request[WRQ_MODE];
  const bool entry_ahead = state == MERGE_TABLE_LED && (answer == 0 || answer == 1);
  const bool none_ahead = state == MERGE_WS_DONE && answer == 4;
  // A model of the kernel has no cache stamp to check the answer by.
  if ((!entry_ahead && !none_ahead) || request[WRQ_TSS] != s.tss ||
      !BufferpoolHolds(BP_COMMITS_SECURED))
    return false;
  if (W(s.base, F(s.work, WRK_ASKED_ROLLBACKS)) != static_cast<int32_t>(du::WriteSetRollbacks()) ||
      (s.record[DUREC_CURSOR_ORDER] == ALL_ENTRIES_VISIBLE &&
       W(s.base, F(s.work, WRK_ASKED_CHANGES)) != static_cast<int32_t>(du::WriteSetChanges())))
    return false;
  for (int32_t k = 0; k < 9; ++k)
    if (request[WRQ_IDENTITY + k] != s.record[DUREC_TRANSACTION_NUMBER + k]) return false;
  if (s.tss != 0 &&
      (!BufferpoolHolds(s.tss + TSS_DEPENDENT) || PoolWord(s.tss + TSS_DEPENDENT).load() == -1))
    return false;
  const uint8_t* entry = reinterpret_cast<const uint8_t*>(request + WRQ_ROW);
  if (entry_ahead && Order(entry, RecordFetchRow(s.record), s.keylen, s.forward) <= 0) return false;
  int32_t check[TC_MODE + 1] = {request[0]};
  DKCheckTCacheStamp(check);
  return check[TC_MODE] == 0;
}

int32_t Mapped(int32_t c) {
  return c + ERR_DATABANK_KERNEL_BASE;
}

void Deliver(int32_t* record, int32_t code) {
  record[DUREC_FETCH_CODE] = code;
  record[DUREC_STATUS] = 0;
}

void End(int32_t* record, int32_t status, bool forward) {
  record[DUREC_FETCH_CODE] = forward ? -1 : -2;
  record[DUREC_STATUS] = status;
}

// The merge: at most one write-set entry skipped per deleted row. `mode`
// positions both streams from the record block's key; a continued fetch
// whose saved cursor was put back steps the table stream with mode 0
// (`stepped`).
void Merge(const Scan& s, int32_t mode, bool exact, bool stepped) {
  int32_t* record = s.record;
  const bool merge = record[DUREC_MERGE] > 0;
  const int32_t again = s.prefix > 0 ? -4 : -2;
  HeldBytes<256> key(RecordFetchRow(record), static_cast<size_t>(s.keylen));
  // A row outside the prefix of a prefix scan ends that stream.
  // In the exact mode a row of another key is not the row asked for: the
  // kernel's exact positioning answers the next row of the key's leaf when
  // the key is absent. Both compare with the key the fetch began with.
  const HeldBytes<256> asked(key.data(), key.size());
  const size_t scope = exact ? asked.size() : static_cast<size_t>(std::min(s.prefix, s.keylen));
  auto in_scope = [&](const uint8_t* row) {
    return scope == 0 || std::memcmp(row, asked.data(), scope) == 0;
  };
  HeldBytes<kHeldRowBytes> table_row;
  int32_t table_mode = stepped ? 0 : mode;
  bool held = stepped && merge && HeldEntryStands(s);
  for (;;) {
    if (table_mode != 0) std::memcpy(RecordFetchRow(record), key.data(), key.size());
    const int32_t ts = TableNext(s, table_mode);
    table_mode = again;
    if (ts < 0) {
      SaveCursor(s, nullptr);
      return End(record, Mapped(ts), s.forward);
    }
    const bool have_table = ts == 0 && in_scope(RecordFetchRow(record));
    const CursorWords cursor = TakeCursor(record);
    if (!merge) {
      if (!have_table) {
        SaveCursor(s, nullptr);
        return End(record, ERR_NO_DATA, s.forward);
      }
      W(s.base, F(s.work, WRK_STATE)) = MERGE_WS_DONE;
      // Without the write-set stream its request holds nothing of this scan.
      W(s.base, F(s.work, WRK_REQUEST + WRQ_MODE)) = kNothingAsked;
      SaveCursor(s, &cursor);
      return Deliver(record, s.forward ? 13 : 14);
    }
    if (have_table) table_row.assign(RecordFetchRow(record), RecordFetchRow(record) + s.reclen);
    const int32_t ws =
        held ? W(s.base, F(s.work, WRK_REQUEST + WRQ_MODE)) : WriteSetNext(s, key.data(), mode);
    held = false;
    if (ws < 0) {
      SaveCursor(s, nullptr);
      return End(record, Mapped(ws), s.forward);
    }
    const uint8_t* entry =
        reinterpret_cast<const uint8_t*>(&W(s.base, F(s.work, WRK_REQUEST + WRQ_ROW)));
    const bool have_entry = (ws == 0 || ws == 1) && in_scope(entry);
    if (!have_table && !have_entry) {
      W(s.base, F(s.work, WRK_STATE)) = MERGE_FRESH;
      SaveCursor(s, nullptr);
      return End(record, ERR_NO_DATA, s.forward);
    }
    const int32_t order = have_table && have_entry
                              ? Order(table_row.data(), entry, s.keylen, s.forward)
                              : (have_table ? -1 : 1);
    if (order < 0) {
      std::memcpy(RecordFetchRow(record), table_row.data(), table_row.size());
      W(s.base, F(s.work, WRK_STATE)) = have_entry ? MERGE_TABLE_LED : MERGE_WS_DONE;
      SaveCursor(s, &cursor);
      return Deliver(record, have_entry ? (s.forward ? 11 : 12) : (s.forward ? 13 : 14));
    }
    if (ws == 1) {
      // A row the transaction deleted: never delivered.
      if (exact) {
        W(s.base, F(s.work, WRK_STATE)) = MERGE_FRESH;
        SaveCursor(s, nullptr);
        return End(record, ERR_NO_DATA, s.forward);
      }
      key.assign(entry, entry + s.keylen);
      mode = again;
      continue;
    }
    std::memcpy(RecordFetchRow(record), entry, static_cast<size_t>(s.reclen));
    // The new version of the table row the cursor stands on: the cursor
    // stays on its key. An entry before the table row leaves the cursor
    // past the key delivered.
    SaveCursor(s, order == 0 ? &cursor : nullptr);
    const int32_t entry_order = W(s.base, F(s.work, WRK_REQUEST + WRQ_ORDER));
    record[DUREC_ENTRY_ORDER] = entry_order;
    W(s.base, F(s.work, WRK_STATE)) = have_table ? MERGE_PARKED : MERGE_TABLE_DONE;
    const int32_t code = entry_order != 0 ? (have_table ? 3 : 5) : (have_table ? 7 : 9);
    return Deliver(record, s.forward ? code : code + 1);
  }
}

}  // namespace

int32_t DSGetKernelSetting(int32_t selector) {
  int32_t w = selector;
  DKGetSetting(&w);
  return w;
}

namespace {

void FetchRow(int32_t* base, int32_t* record, int32_t usr, int32_t work, Sight sight) {
  int32_t c = record[DUREC_FETCH_CODE];
  if (c < 0) {
    c = -c;
    record[DUREC_FETCH_CODE] = c;
    W(base, F(work, WRK_SCAN_MODE)) = 2;
  }
  if (c >= 50) {
    c -= 50;
    record[DUREC_FETCH_CODE] = c;
  }
  const int32_t m = record[DUREC_STATUS];
  if (c < 1 || c > 15) {
    record[DUREC_STATUS] = ERR_BAD_FETCH_CODE;
    return;
  }
  if (!LengthsSound(record) || work == 0) {
    record[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
    return;
  }
  SetVisibility(base, record, usr, sight);
  const bool start = c == 1 || c == 2 || c == 15;
  int32_t& scan_mode = W(base, F(work, WRK_SCAN_MODE));
  W(base, F(work, WRK_OBJECT)) = record[DUREC_OBJECT];
  if (start) {
    W(base, F(work, WRK_STATE)) = MERGE_FRESH;
    if (scan_mode == 0) scan_mode = 1;
    int32_t prefix = 0;
    if (c == 15) {
      const int32_t icb = record[DUREC_OBJECT];
      const int32_t tcb = du::BlockInside(base, icb, ICB_WORDS) ? W(base, F(icb, ICB_TCB)) : 0;
      if (tcb == 0 || !du::BlockInside(base, tcb, TCB_WORDS)) {
        record[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
        return;
      }
      prefix = record[DUREC_KEYLEN] - W(base, F(tcb, TCB_KEYLEN));
      if (prefix < 1) prefix = record[DUREC_KEYLEN];
    }
    W(base, F(work, WRK_PREFIX)) = prefix;
  } else if (scan_mode == 0) {
    scan_mode = 2;
  }
  const int32_t keylen = record[DUREC_KEYLEN], reclen = record[DUREC_RECLEN];
  const Scan s{base,
               record,
               work,
               W(base, F(usr, USR_TP)),
               Tss(base, usr),
               c % 2 == 1,
               keylen,
               reclen,
               W(base, F(work, WRK_PREFIX)),
               CursorKeyArea(base, work, keylen, reclen)};
  if (m == DUREC_MODE_NONE_LEFT) {
    // Nothing lies past the key in the scan's direction: no kernel request.
    W(base, F(work, WRK_STATE)) = MERGE_FRESH;
    SaveCursor(s, nullptr);
    return End(record, ERR_NO_DATA, s.forward);
  }
  int32_t mode = m != 0 ? m : (start ? 1 : -2);
  if (s.prefix > 0 && (mode == 1 || mode == -2)) mode = mode == 1 ? 4 : -4;
  if (start) SaveCursor(s, nullptr);
  const bool stepped = m == 0 && !start && RestoreCursor(s);
  Merge(s, mode, m == 2, stepped);
}

void ReadRowByKey(int32_t* base, int32_t* record, int32_t usr, Sight sight) {
  if (!LengthsSound(record)) {
    record[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
    return;
  }
  SetVisibility(base, record, usr, sight);
  const size_t keylen = static_cast<size_t>(record[DUREC_KEYLEN]);
  const size_t reclen = static_cast<size_t>(record[DUREC_RECLEN]);
  const HeldBytes<256> key(RecordFetchRow(record), keylen);
  record[DUREC_STATUS] = 2;
  DUKernel(DK_FET1, record + DUREC_FETCH_REQUEST);
  int32_t ts = record[DUREC_STATUS];
  // A positioning mode that answers the next row when the key is absent
  // must not pass that row off as the one asked for.
  if (ts == 0 && std::memcmp(RecordFetchRow(record), key.data(), keylen) != 0) ts = 4;
  const bool merge = record[DUREC_MERGE] > 0;
  if (ts < 0 || (ts > 0 && !merge)) {
    record[DUREC_FETCH_CODE] = -1;
    record[DUREC_STATUS] = ts < 0 ? Mapped(ts) : ERR_NO_DATA;
    return;
  }
  record[DUREC_FETCH_CODE] = 11;
  if (merge) {
    const HeldBytes<kHeldRowBytes> table_row(RecordFetchRow(record), reclen);
    std::memcpy(RecordFetchRow(record), key.data(), keylen);
    record[DUREC_TSS] = Tss(base, usr);
    record[DUREC_STATUS] = 2;
    DUKernel(DK_FNT1, record + DUREC_REQUEST);
    const int32_t ws = record[DUREC_STATUS];
    if (ws < 0) {
      record[DUREC_FETCH_CODE] = -1;
      record[DUREC_STATUS] = Mapped(ws);
      return;
    }
    if (ws == 1 || (ws != 0 && ts != 0)) {
      // Deleted by the transaction, or in neither stream.
      record[DUREC_FETCH_CODE] = -1;
      record[DUREC_STATUS] = ERR_NO_DATA;
      return;
    }
    if (ws == 0)
      record[DUREC_FETCH_CODE] = record[DUREC_ENTRY_ORDER] > 0 ? 3 : 7;
    else
      std::memcpy(RecordFetchRow(record), table_row.data(), reclen);
  }
  record[DUREC_STATUS] = 0;
}

}  // namespace

void DUFetchRow(int32_t* base, int32_t* record, int32_t usr, int32_t work) {
  FetchRow(base, record, usr, work, Sight::kStatement);
}

void DUGetRow(int32_t* base, int32_t* record, int32_t usr, int32_t work) {
  DUFetchRow(base, record, usr, work);
}

void DUGetPrevRow(int32_t* base, int32_t* record, int32_t usr, int32_t work) {
  DUFetchRow(base, record, usr, work);
}

void DUReadRowByKey(int32_t* base, int32_t* record, int32_t usr) {
  ReadRowByKey(base, record, usr, Sight::kStatement);
}

void du::FetchRowAllEntries(int32_t* base, int32_t* record, int32_t usr, int32_t work) {
  FetchRow(base, record, usr, work, Sight::kAllEntries);
}

void du::ReadRowByKeyAllEntries(int32_t* base, int32_t* record, int32_t usr) {
  ReadRowByKey(base, record, usr, Sight::kAllEntries);
}

void DUFetchMany(int32_t* base, int32_t* record) {
  (void)base;
  if (!LengthsSound(record)) {
    record[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
    return;
  }
  // The kernel's chain of a merge is taken by the build MRG makes: the
  // table's stored rows are the merged ones.
  record[DUREC_STATUS] = record[DUREC_STATUS] == 1 ? 1 : -2;
  DUKernel(DK_FET1, record + DUREC_FETCH_REQUEST);
  const int32_t st = record[DUREC_STATUS];
  if (st < 0) {
    record[DUREC_STATUS] = Mapped(st);
  } else if (st > 0) {
    record[DUREC_STATUS] = ERR_NO_DATA;
  }
}

namespace {

constexpr int32_t kPfuClearedBytes = 116;

// The user's before-image area, laid out as a record block; 0 when none can
// be had.
int32_t PfuRecord(int32_t* base, int32_t usr) {
  int32_t p = W(base, F(usr, USR_PFUREC));
  if (p == 0) {
    DSGetMemRaw(base, &p, du::KernelRecordBytes() + kPfuClearedBytes);
    if (p == 0) return 0;
    std::memset(&W(base, p), 0, kPfuClearedBytes);
    W(base, F(usr, USR_PFUREC)) = p;
  }
  return p;
}

bool PrimaryKeyChangedInThisRequest(int32_t* base, int32_t usr) {
  const int32_t cha = W(base, F(usr, USR_CHA));
  return cha != 0 && du::BlockInside(base, cha, CHA_WORDS) &&
         W(base, F(usr, USR_REQNO_FOR_LAST_PKUPD)) == W(base, F(cha, CHA_REQNO));
}

}  // namespace

void DUPrepareForUpdate(int32_t* base, int32_t* record, int32_t usr) {
  const int32_t entry = record[DUREC_FETCH_CODE];
  int32_t c = entry < 0 ? -entry : entry;
  if (c > 50) c %= 50;
  if (!LengthsSound(record)) {
    record[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
    return;
  }
  const int32_t p = PfuRecord(base, usr);
  if (p == 0) {
    record[DUREC_STATUS] = ERR_SQLPOOL_EXHAUSTED;
    return;
  }
  int32_t* pfu = &W(base, p);
  const size_t reclen = static_cast<size_t>(record[DUREC_RECLEN]);
  bool found = false;
  const int32_t tss = Tss(base, usr);
  if ((tss != 0 && W(base, F(usr, USR_TRANSACTION_VIEW)) == 3) ||
      PrimaryKeyChangedInThisRequest(base, usr)) {
    for (int32_t k = DUREC_TRANSACTION_NUMBER; k <= DUREC_CURSOR_ORDER; ++k) pfu[k] = record[k];
    pfu[DUREC_TSS] = tss;
    pfu[DUREC_CURSOR_ORDER] = ALL_ENTRIES_VISIBLE;
    pfu[DUREC_STATUS] = 2;
    std::memcpy(RecordFetchRow(pfu), RecordFetchRow(record),
                static_cast<size_t>(record[DUREC_KEYLEN]));
    DUKernel(DK_FNT1, pfu + DUREC_REQUEST);
    const int32_t ws = pfu[DUREC_STATUS];
    if (ws < 0) {
      record[DUREC_STATUS] = Mapped(ws);
      return;
    }
    const int32_t order = pfu[DUREC_ENTRY_ORDER];
    if (ws == 0 && order != 0) {
      found = true;
      c = (entry % 2 != 0 ? 3 : 4) + (order == W(base, F(usr, USR_CURSOR_ORDER_NUMBER)) ? 100 : 0);
    } else if (ws == 1 && order != 0) {
      found = true;
      c += 200;
    }
  }
  if (!found) std::memcpy(RecordFetchRow(pfu), RecordFetchRow(record), reclen);
  record[DUREC_FETCH_CODE] = entry < 0 ? -(c + 50) : c + 50;
  record[DUREC_STATUS] = 0;
}

void DURefresh(int32_t* base, int32_t* record, int32_t usr) {
  const int32_t entry = record[DUREC_FETCH_CODE];
  int32_t c = entry < 0 ? -entry : entry;
  const int32_t tss = Tss(base, usr);
  if (tss != 0 && (record[DUREC_CURSOR_ORDER] < W(base, F(usr, USR_CURSOR_ORDER_NUMBER)) ||
                   PrimaryKeyChangedInThisRequest(base, usr))) {
    if (!LengthsSound(record)) {
      record[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
      return;
    }
    record[DUREC_TSS] = tss;
    record[DUREC_CURSOR_ORDER] = ALL_ENTRIES_VISIBLE;
    record[DUREC_STATUS] = 2;
    DUKernel(DK_FNT1, record + DUREC_REQUEST);
    const int32_t ws = record[DUREC_STATUS];
    if (ws < 0) {
      record[DUREC_STATUS] = Mapped(ws);
      return;
    }
    if (ws == 0)
      c = (c % 2 != 0 ? 3 : 4) + (record[DUREC_ENTRY_ORDER] > 0 ? 0 : 4);
    else if (ws != 4)
      c = ERR_BAD_FETCH_STATUS;
    if (c == ERR_BAD_FETCH_STATUS) {
      record[DUREC_STATUS] = c;
      return;
    }
  }
  record[DUREC_FETCH_CODE] = entry < 0 ? -c : c;
  record[DUREC_STATUS] = 0;
}
