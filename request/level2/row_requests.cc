// The record interface's row and handle requests (row_requests.h).
//
// A handle keeps its place in its record area (L2H_RECORD): the key of the
// row it stands on, or the start or end of the table. Each request opens
// the table for its own run and closes it again; a read goes on from the
// key kept, in the table's key order, as the session's transaction sees the
// table (its own changes included). Changes run in the session's
// transaction, which the first of them begins when none is open; the
// client ends it (commit or roll back) as it ends an SQL one.
#include "request/level2/row_requests.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "du/kernel_requests.h"
#include "du/record_access_words.h"
#include "du/record_operations.h"
#include "du/row_change_internal.h"
#include "du/table_load.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/level2_handles.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/block_words.h"
#include "request/execute/opened_table.h"
#include "request/level2/check_program.h"
#include "request/level2/error_codes.h"
#include "request/level2/key_choice.h"
#include "request/level2/row_values.h"
#include "request/level2/search_condition.h"

namespace {

constexpr int32_t kRowNoPrivilege = -32, kRowBadRequest = -84, kRowNoMark = 1;
// A row a check of a column's domain refuses, and the kernel number SQL's
// data change gives for it (for a table's check, and for a row outside the
// view it is written through).
constexpr int32_t kRowCheckRefused = -37;
constexpr int32_t kRowRaw = -4;
// A load takes its table to itself; a work table is its handle's alone, as
// is the table of a handle opened in mode 3. A work table lies in the work
// databank (logical id 4) with the kernel type the statement programs'
// work tables take.
constexpr int32_t kLoadAccess = 1, kWorkAccess = 1, kOwnAccess = 1;
constexpr int32_t kWorkDatabankLid = 4, kWorkTableType = 13;
constexpr int32_t kFirstValueByte = 12;
constexpr int32_t kRowMostEntries = 1 << 16;
// Where a handle stands (record area word 0).
constexpr int32_t kAtStart = 0, kOnRow = 1, kAtEnd = 2;
// The record area: word 0 where the handle stands, 1 the row's bytes, 2
// the index the read goes along (its key id; 0 the table's own key), 3 the
// room for that index's key, the row from word 4, the index key of the
// row last read through the index behind it.
constexpr int32_t kAreaReclen = 1, kAreaAlong = 2, kAreaKeyRoom = 3, kRecordHeadWords = 4;
// Privilege bits: delete, then one a write mode (1 insert, 2 load, 3
// read, 4 update).
constexpr int32_t kRowDeleteBit = 1;
constexpr int32_t kInsertList = 1, kLoadList = 2, kReadList = 3, kUpdateList = 4;
constexpr uint8_t kRowMayUpdate = 255, kRowNull = 255;
// A value entry's words past its first.
constexpr int32_t kEntryOffset = 1, kEntryLength = 2, kEntryScale = 3, kEntryClass = 5,
                  kEntryAt = 6, kEntryAskedScale = 8, kEntryAskedLength = 10, kEntryType = 11;

void RowRefuse(int32_t* base, const BlockWords& w, int32_t usr, int32_t kernel) {
  w(3) = Level2ReplyCode(kernel);
  w(4) = kernel;
  if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = kernel;
}

void RowNoPrivilege(const BlockWords& w) {
  w(3) = kRowNoPrivilege;
  w(4) = 0;
}

void RowDone(const BlockWords& w, int32_t reply = 0) {
  w(3) = reply;
  w(4) = 0;
}

// The request's data area from word `first` to the last word received.
struct RowArea {
  int32_t* words0;
  int32_t words;
  int32_t& W(int32_t k) const { return words0[k]; }
  uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(words0); }
};

RowArea AreaFrom(const BlockWords& w, int32_t first, int32_t words) {
  return {&w(first), std::max(0, words - first + 1)};
}

// The handle of word `k` and its description; 0 after refusing.
int32_t HandleDescription(int32_t* base, const BlockWords& w, int32_t usr, int32_t k, int32_t* h) {
  if (KernelSys(base) == 0) {
    RowRefuse(base, w, usr, ERR_INVALID_SYSTEM_IDENTIFIER);
    return 0;
  }
  *h = w(k);
  if (!StatementOfSession(base, usr, *h) || !DSIsLevel2Handle(base, *h) ||
      !InStorage(base, Wd(base, *h, L2H_DESCRIPTION), L2D_WORDS)) {
    RowRefuse(base, w, usr, ERR_BAD_STATEMENT_HANDLE);
    return 0;
  }
  return Wd(base, *h, L2H_DESCRIPTION);
}

// The description's columns in the catalog's order, with their update flags.
std::vector<Level2Column> RowColumns(int32_t* base, int32_t d) {
  std::vector<Level2Column> columns;
  const int32_t count = Wd(base, d, L2D_COLUMN_COUNT);
  for (int32_t c = Wd(base, d, L2D_COLUMNS);
       c != 0 && int32_t(columns.size()) < count && InStorage(base, c, L2C_BYTES / 4);
       c = Wd(base, c, L2C_LINK)) {
    Level2Column col;
    col.number = Wd(base, c, L2C_NUMBER);
    col.offset = Wd(base, c, L2C_OFFSET);
    col.length = Wd(base, c, L2C_LENGTH);
    col.scale = Wd(base, c, L2C_SCALE);
    col.storage = Wd(base, c, L2C_STORAGE);
    col.cls = Wd(base, c, L2C_CLASS);
    col.nullable = Wd(base, c, L2C_NULL) == 1;
    col.key_position = Wd(base, c, L2C_KEY_POSITION);
    col.length_field = Wd(base, c, L2C_LENGTH_FIELD);
    col.block = c;
    columns.push_back(col);
  }
  std::reverse(columns.begin(), columns.end());
  return columns;
}

int32_t RecordLength(int32_t* base, int32_t d) {
  return Wd(base, d, L2D_RECORD_LENGTH);
}

// Whether column k (catalog order) of handle h may be updated.
bool MayUpdate(int32_t* base, int32_t h, size_t k) {
  const int32_t flags = Wd(base, h, L2H_UPDATE_FLAGS);
  return flags > 0 && reinterpret_cast<const uint8_t*>(&Wd(base, flags, 0))[k] == kRowMayUpdate;
}

int32_t ListWord(int32_t mode) {
  return mode == kReadList     ? L2H_READ_LIST
         : mode == kUpdateList ? L2H_UPDATE_LIST
                               : L2H_INSERT_LIST;
}

// The columns of the mode's list; without a list every column (for an
// update every column that may be updated).
std::vector<Level2Column> ListColumns(int32_t* base, int32_t h, int32_t d, int32_t mode) {
  const std::vector<Level2Column> all = RowColumns(base, d);
  std::vector<Level2Column> out;
  const int32_t list = Wd(base, h, ListWord(mode));
  if (list == 0) {
    for (size_t k = 0; k < all.size(); ++k)
      if (mode != kUpdateList || MayUpdate(base, h, k)) out.push_back(all[k]);
    return out;
  }
  const int32_t n = Wd(base, list, 0);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t number = Wd(base, list, 1 + 3 * k + 2);
    for (const Level2Column& c : all)
      if (c.number == number) out.push_back(c);
  }
  return out;
}

// Walks the entry chain from `first`, bounded by the area: `visit(e)` for
// each entry (0 goes on). 0, the first failure, or -19078 for an entry
// outside the area or a chain that meets an entry again. The chain is
// followed to its end before any entry is visited: a chain that leaves
// the area or turns back is refused as such, whatever its values.
template <typename Visit>
int32_t WalkEntries(const RowArea& a, int32_t first, Visit visit) {
  std::vector<int32_t> chain;
  std::vector<bool> met(size_t(std::max(a.words, 0)), false);
  for (int32_t e = first; e != 0; e = a.W(e - 1)) {
    if (e < 1 || e > a.words - kEntryType - 1 || met[size_t(e)] ||
        chain.size() >= size_t(kRowMostEntries))
      return ERR_INVALID_MOS_PARAMETER;
    met[size_t(e)] = true;
    chain.push_back(e);
  }
  for (const int32_t e : chain)
    if (const int32_t rc = visit(e); rc != 0) return rc;
  return 0;
}

// The client's value an entry names; false when its bytes leave the area.
bool EntryValue(const RowArea& a, int32_t e, Level2ClientValue* v) {
  const int64_t at = a.W(e + kEntryAt), length = a.W(e + kEntryAskedLength);
  // Values lie past the area's count, spare and room words, which a read
  // into them would change.
  if (at < kFirstValueByte || length < 0 || at + length > int64_t{a.words} * 4) return false;
  *v = {a.Bytes() + at, static_cast<int32_t>(length), a.W(e + kEntryType),
        a.W(e + kEntryAskedScale)};
  return true;
}

void FillEntry(const RowArea& a, int32_t e, const Level2Column& c) {
  a.W(e + kEntryOffset) = c.offset;
  a.W(e + kEntryLength) = c.length;
  a.W(e + kEntryScale) = c.scale;
  a.W(e + kEntryClass) = c.cls;
}

// The handle's record area, made at its first use; 0 without storage. An
// index key is the index's columns and the table's key: at most twice the
// row.
int32_t RecordArea(int32_t* base, int32_t h, int32_t reclen) {
  int32_t& area = Wd(base, h, L2H_RECORD);
  if (area == 0) {
    const int32_t room = 2 * reclen;
    DSGetMem(base, &area, 4 * (kRecordHeadWords + (reclen + 3) / 4) + room);
    if (area != 0) {
      Wd(base, area, kAreaReclen) = reclen;
      Wd(base, area, kAreaKeyRoom) = room;
    }
  }
  return area;
}

// Words of a handle's record area as it stands.
int32_t RecordAreaWords(int32_t* base, int32_t h) {
  const int32_t area = Wd(base, h, L2H_RECORD);
  return area == 0 ? 0
                   : kRecordHeadWords + (Wd(base, area, kAreaReclen) + 3) / 4 +
                         (Wd(base, area, kAreaKeyRoom) + 3) / 4;
}

uint8_t* AreaRow(int32_t* base, int32_t area) {
  return reinterpret_cast<uint8_t*>(&Wd(base, area, kRecordHeadWords));
}
uint8_t* AreaIndexKey(int32_t* base, int32_t area) {
  return reinterpret_cast<uint8_t*>(
      &Wd(base, area, kRecordHeadWords + (Wd(base, area, kAreaReclen) + 3) / 4));
}

void FreeWord(int32_t* base, int32_t* word) {
  if (*word > 0) {
    int32_t block = *word;
    DSGetMem(base, &block, 0);
  }
  *word = 0;
}

// The table a handle holds between its requests (L2H_TABLE): a work table
// from its first use on, a base table from its first load to the sort that
// ends it. The record block lives in a block of its own; `access` is the
// open's. 0 or the failure; nothing held after a failure.
int32_t HoldTable(int32_t* base, int32_t usr, int32_t h, int32_t d, int32_t access) {
  if (Wd(base, h, L2H_TABLE) != 0) return 0;
  const int32_t keylen = Wd(base, d, L2D_KEY_LENGTH), reclen = RecordLength(base, d);
  if (keylen < 1 || reclen < keylen || reclen + 4 > du::KernelRecordBytes())
    return ERR_INVALID_MOS_PARAMETER;
  int32_t held = 0;
  // One word behind the record block marks a load open on it (LoadMark).
  DSGetMem(base, &held, 4 * (DurecWords(reclen) + 1));
  if (held == 0) return ERR_SQLPOOL_EXHAUSTED;
  int32_t* r = &Wd(base, held, 0);
  const bool work = Wd(base, d, L2D_TABLE) == DU_WORK_TABLE;
  r[DUREC_ACCESS_MODE] = access;
  r[DUREC_TNAME] = Wd(base, d, L2D_TABLE);
  r[DUREC_KEYLEN] = keylen;
  r[DUREC_RECLEN] = reclen;
  r[DUREC_TYPE] = work ? kWorkTableType : 1;
  if (work) r[DUREC_LID] = kWorkDatabankLid;
  int32_t pb[2] = {0, usr};
  int32_t open[OPB_WORDS] = {OPEN_BASE};
  DSOpenTableDcb(base, pb, r, open);
  if (pb[0] != 0) {
    FreeWord(base, &held);
    return pb[0];
  }
  Wd(base, h, L2H_TABLE) = held;
  return 0;
}

// The table of a description for one request: the one the handle holds
// (a work table is held from its first use), else opened for the request
// and closed with it. The description's lengths are held to the kernel's
// record before anything is opened.
class RowTable {
 public:
  RowTable(int32_t* base, int32_t usr, int32_t h, int32_t d)
      : base_(base), table_(base, usr), keylen_(Wd(base, d, L2D_KEY_LENGTH)) {
    // A view's rows are its base table's that hold its conditions: a view
    // whose conditions the interface cannot test serves none.
    if (!Level2ViewServed(base, d)) {
      status_ = ERR_INVALID_SYSTEM_IDENTIFIER;
      return;
    }
    // A handle holds its table from its open; one whose hold went (a load
    // that failed, a sort's end) takes it again here.
    if (Wd(base, d, L2D_TABLE) == DU_WORK_TABLE)
      status_ = HoldTable(base, usr, h, d, kWorkAccess);
    else
      status_ = HoldTable(base, usr, h, d, Wd(base, h, L2H_ACCESS));
    held_ = Wd(base, h, L2H_TABLE);
    if (status_ != 0 || held_ != 0) return;
    const int32_t reclen = RecordLength(base, d);
    if (keylen_ < 1 || reclen < keylen_ || reclen + 4 > du::KernelRecordBytes()) {
      status_ = ERR_INVALID_MOS_PARAMETER;
      return;
    }
    // The open mode's access kind: a mode-1 handle reads its table as
    // readers do, a mode-2 handle as writers.
    status_ = table_.Open(Wd(base, d, L2D_TABLE), keylen_, reclen, Wd(base, h, L2H_ACCESS));
  }
  int32_t status() const { return status_; }
  int32_t* r() { return held_ != 0 ? &Wd(base_, held_, 0) : table_.r(); }
  uint8_t* row() { return reinterpret_cast<uint8_t*>(r() + DUREC_RECORD); }
  int32_t keylen() const { return keylen_; }

 private:
  int32_t* base_;
  OpenedTable table_;
  int32_t keylen_;
  int32_t held_ = 0;
  int32_t status_ = 0;
};

// Reads run with every entry of the transaction in sight; the session's
// cursor order is put back after.
class AllEntriesInSight {
 public:
  AllEntriesInSight(int32_t* base, int32_t usr)
      : base_(base), usr_(usr), kept_(Wd(base, usr, USR_CURSOR_ORDER_NUMBER)) {
    DSSetCursorOrder(base, usr, ALL_ENTRIES_VISIBLE);
  }
  ~AllEntriesInSight() { DSSetCursorOrder(base_, usr_, kept_); }
  AllEntriesInSight(const AllEntriesInSight&) = delete;
  AllEntriesInSight& operator=(const AllEntriesInSight&) = delete;

 private:
  int32_t* base_;
  int32_t usr_;
  int32_t kept_;
};

// The session's transaction, begun when none is open: 0 or the failure.
// Under the session's autocommit the begin a read makes ends at once; a
// change's is begun to stay open, and ends with its request (`Change`).
int32_t RowTransaction(int32_t* base, int32_t usr, bool change = false) {
  if (CurrentThread() == 0) return ERR_THREAD_INIT_FAILED;
  if (DSGetTransState(base, usr) == 1) return 0;
  int32_t pb[2] = {change && DSGetAutocommit(base, usr) != NO_AUTOMATIC_END ? 1 : 0, usr};
  DSBTR3(base, pb);
  return pb[0];
}

// A change request run by `run`: the session's transaction ends with it
// by its reply unless it is kept open (88, or an explicit begin under 90),
// as an execute's does.
template <typename Run>
void Change(int32_t* base, const BlockWords& w, int32_t usr, Run run) {
  run();
  int32_t end[3] = {w(3), usr, 0};  // the reply: 0 or the refusal
  DSEndTransIfOpen(base, end);
  if (end[0] < 0 && w(3) == 0) RowRefuse(base, w, usr, end[0]);
}

// Whether `row` holds the search's values (every row without a search).
bool MatchesSearch(int32_t* base, int32_t h, const uint8_t* row, int32_t reclen) {
  const int32_t va = Wd(base, h, L2H_VALUE_AREA);
  if (va == 0) return true;
  const int32_t n = Wd(base, va, 0);
  const auto* image = reinterpret_cast<const uint8_t*>(&Wd(base, va, 1 + 2 * n));
  for (int32_t k = 0; k < n; ++k) {
    const int32_t at = Wd(base, va, 1 + 2 * k), length = Wd(base, va, 2 + 2 * k);
    if (at < 0 || length < 0 || int64_t{at} + length > reclen) return false;
    if (std::memcmp(row + at, image + at, static_cast<size_t>(length)) != 0) return false;
  }
  return true;
}

// The search's next row into the record area: 0, ERR_NO_DATA, or a failure.
// A read from the start goes along the key the search's condition binds
// most (the table's own key when it binds none) and keeps that key in the
// area; a read that goes on keeps to it: after the row it stands on in the
// table's key order, or after the index entry of the row it last read
// through an index (an update that moved that row along the index does not
// move the read). An index the read went along that record access no
// longer holds ends it with record access's number for an index it does
// not find (-19027).
int32_t NextRow(int32_t* base, int32_t usr, int32_t h, int32_t d, int32_t area) {
  int32_t& state = Wd(base, area, 0);
  if (state == kAtEnd) return ERR_NO_DATA;
  RowTable t(base, usr, h, d);
  if (t.status() != 0) return t.status();
  const int32_t reclen = RecordLength(base, d);
  int32_t* r = t.r();
  const std::vector<Level2Column> columns = RowColumns(base, d);
  const std::vector<Level2ReadKey> keys =
      Level2ReadKeys(base, d, r, columns, Wd(base, area, kAreaKeyRoom));
  const auto along_of = [&](const Level2ReadKey& k) {
    return k.icb != 0 ? Wd(base, k.descriptor, L2K_KEY) : 0;
  };
  int32_t& along = Wd(base, area, kAreaAlong);
  const Level2ReadKey* key = nullptr;
  Level2KeyBounds bounds;
  if (state != kOnRow) {
    const int32_t chosen = Level2ChooseKey(base, h, columns, keys, &bounds);
    if (chosen >= 0) key = &keys[size_t(chosen)];
    along = key != nullptr ? along_of(*key) : 0;
  } else {
    for (const Level2ReadKey& k : keys)
      if (along_of(k) == along) key = &k;
    if (key == nullptr && along != 0) return ERR_NO_BASE_TABLE;
    if (key != nullptr) bounds = Level2BoundsOf(base, h, columns, *key);
  }
  const bool indexed = key != nullptr && key->icb != 0;
  du::Block index;
  if (indexed && !du::IndexBlock(base, key->icb, r, nullptr, &index))
    return ERR_INVALID_MOS_PARAMETER;
  // The block the read steps: the index's, whose key holds the index's
  // columns and the table's key, or the table's, whose key leads its row.
  int32_t* scan = indexed ? index.data() : r;
  uint8_t* scan_key = indexed ? index.row() : t.row();
  const int32_t scan_keylen = indexed ? index[DUREC_KEYLEN] : t.keylen();
  uint8_t* kept = AreaIndexKey(base, area);
  if (state == kOnRow) {
    std::memcpy(scan_key, indexed ? kept : AreaRow(base, area), static_cast<size_t>(scan_keylen));
  } else {
    // From the start the key is the lowest (a held table's block keeps the
    // last row it met), or the condition's lower bound.
    std::memset(scan_key, 0, static_cast<size_t>(scan_keylen));
    if (!bounds.lower.empty())
      std::memcpy(scan_key, bounds.lower.data(),
                  std::min(bounds.lower.size(), static_cast<size_t>(scan_keylen)));
  }
  scan[DUREC_FETCH_CODE] = 1;
  scan[DUREC_STATUS] = state == kOnRow ? -2 : 1;
  int32_t work = 0;
  DSGetMem(base, &work, WRK_BYTES + du::KernelRecordBytes());
  if (work == 0) return ERR_SQLPOOL_EXHAUSTED;
  const size_t upper = std::min(bounds.upper.size(), static_cast<size_t>(scan_keylen));
  int32_t rc = 0;
  {
    AllEntriesInSight sight(base, usr);
    for (;;) {
      if (indexed)
        DUGetRowIx(base, r, scan, usr, work);
      else
        DUGetRow(base, r, usr, work);
      rc = scan[DUREC_STATUS];
      if (rc != 0) break;
      if (upper > 0) {
        const int past = std::memcmp(scan_key, bounds.upper.data(), upper);
        if (past > 0 || (past == 0 && !bounds.upper_inclusive)) {
          rc = ERR_NO_DATA;
          break;
        }
      }
      if (MatchesSearch(base, h, t.row(), reclen) &&
          Level2ConditionHolds(base, h, columns, t.row(), reclen)) {
        const int32_t outside = Level2ViewHolds(base, usr, d, t.row(), reclen);
        if (outside < 0) {
          rc = outside;
          break;
        }
        if (outside == 0) {
          std::memcpy(AreaRow(base, area), t.row(), static_cast<size_t>(reclen));
          if (indexed) std::memcpy(kept, scan_key, static_cast<size_t>(scan_keylen));
          state = kOnRow;
          break;
        }
      }
      scan[DUREC_STATUS] = 0;
    }
  }
  FreeWord(base, &work);
  if (rc == ERR_NO_DATA) {
    state = kAtEnd;
    return ERR_NO_DATA;
  }
  return rc;
}

// The values of `row` to the client: raw in the read list's order from
// area word 3, or by the entries from `first`. 0 or a failure.
int32_t ValuesToClient(int32_t* base, int32_t usr, int32_t h, int32_t d, const RowArea& a,
                       int32_t first, const uint8_t* row) {
  const std::vector<Level2Column> columns = ListColumns(base, h, d, kReadList);
  const int32_t reclen = RecordLength(base, d);
  if (first == kRowRaw) {
    if (a.words < 3) return ERR_ITEM_CODE_OUT_OF_RANGE;
    const int64_t room = std::min<int64_t>(int64_t{a.W(2)} - 3, a.words - 3) * 4;
    int64_t bytes = 0;
    for (const Level2Column& c : columns) bytes += c.storage;
    if (bytes > room) {
      Wd(base, usr, USR_RVEC_PC) = a.W(2);
      return ERR_DATA_AREA_FULL;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(&a.W(3));
    for (const Level2Column& c : columns) {
      if (c.offset < 0 || int64_t{c.offset} + c.storage > reclen) return ERR_INVALID_MOS_PARAMETER;
      std::memcpy(out, row + c.offset, static_cast<size_t>(c.storage));
      out += c.storage;
    }
    // The reply ends at the last word holding a value's byte (word 2, the
    // room, when there are none).
    a.W(0) = static_cast<int32_t>(3 + (bytes + 3) / 4);
    return 0;
  }
  size_t k = 0;
  const bool plain = Wd(base, usr, USR_LVL2_DIGITS_IN_EXP) != 0;
  return WalkEntries(a, first, [&](int32_t e) -> int32_t {
    if (k >= columns.size()) return 0;
    const Level2Column& c = columns[k++];
    Level2ClientValue v;
    if (!EntryValue(a, e, &v)) return ERR_INVALID_MOS_PARAMETER;
    FillEntry(a, e, c);
    return Level2ReadValue(c, row, reclen, v, plain);
  });
}

// The client's values into `image` by `columns`: raw from area word 3, or
// by the entries from `first` (the k-th entry the k-th column).
int32_t ValuesFromClient(const RowArea& a, int32_t first, const std::vector<Level2Column>& columns,
                         uint8_t* image, int32_t reclen) {
  if (first == 0) return 0;
  if (first == kRowRaw) {
    if (a.words < 3) return ERR_ITEM_CODE_OUT_OF_RANGE;
    int64_t at = 12;
    for (const Level2Column& c : columns) {
      if (c.offset < 0 || int64_t{c.offset} + c.storage > reclen) return ERR_INVALID_MOS_PARAMETER;
      if (at + c.storage > int64_t{a.words} * 4) return ERR_ITEM_CODE_OUT_OF_RANGE;
      std::memcpy(image + c.offset, a.Bytes() + at, static_cast<size_t>(c.storage));
      at += c.storage;
    }
    return 0;
  }
  size_t k = 0;
  return WalkEntries(a, first, [&](int32_t e) -> int32_t {
    if (k >= columns.size()) return 0;
    const Level2Column& c = columns[k++];
    Level2ClientValue v;
    if (!EntryValue(a, e, &v)) return ERR_INVALID_MOS_PARAMETER;
    FillEntry(a, e, c);
    return Level2StoreValue(c, image, reclen, v);
  });
}

// The reply is the fixed words and the area's count word: a count past
// the area is the request's fault, answered with the fixed words alone.
bool CountSound(int32_t* base, const BlockWords& w, int32_t usr, const RowArea& a) {
  if (a.words >= 1 && a.W(0) >= 0 && a.W(0) <= a.words) return true;
  if (a.words >= 1) a.W(0) = 0;
  RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  return false;
}

// Code 12 on the area from word `area_word` with entries from `first`.
void ReadValues(int32_t* base, const BlockWords& w, int32_t words, int32_t usr, int32_t h,
                int32_t d, int32_t first, int32_t area_word) {
  const RowArea a = AreaFrom(w, area_word, words);
  if (!CountSound(base, w, usr, a)) return;
  if ((Wd(base, h, L2H_PRIVILEGES) & (1 << kReadList)) == 0) return RowNoPrivilege(w);
  const int32_t reclen = RecordLength(base, d);
  const int32_t area = RecordArea(base, h, reclen);
  if (area == 0) return RowRefuse(base, w, usr, ERR_SQLPOOL_EXHAUSTED);
  if (const int32_t rc = RowTransaction(base, usr); rc != 0) return RowRefuse(base, w, usr, rc);
  // The position as it stands: a read whose values the client does not get
  // (its room too small, a value its target cannot take) leaves the handle
  // there, so that the next read reads that row again instead of passing it.
  const int32_t* at = &Wd(base, area, 0);
  const std::vector<int32_t> before(at, at + RecordAreaWords(base, h));
  const int32_t rc = NextRow(base, usr, h, d, area);
  if (rc == ERR_NO_DATA) return RowDone(w, ERR_NO_DATA);
  if (rc != 0) return RowRefuse(base, w, usr, rc);
  if (first == 0) return RowDone(w);
  if (const int32_t moved = ValuesToClient(base, usr, h, d, a, first, AreaRow(base, area));
      moved != 0) {
    std::copy(before.begin(), before.end(), &Wd(base, area, 0));
    return RowRefuse(base, w, usr, moved);
  }
  RowDone(w);
}

// Whether record access kept a load open on held record block `r` after
// its last load request. Its words are the kernel requests' too: they tell
// a load only right after a load request.
bool RecordLoadOpen(const int32_t* r) {
  return r[DUREC_LOAD_HANDLE] != 0 || r[DUREC_FETCH_CODE] == DU_LOAD_OPEN;
}

// The word behind held record block `held` of description `d` that marks a
// load open on it: set by the load, cleared when its sort or a failure
// ends it. A table held for reading and writing runs kernel requests in
// the words record access keeps a load's state in.
int32_t& LoadMark(int32_t* base, int32_t d, int32_t held) {
  return Wd(base, held, DurecWords(RecordLength(base, d)));
}

// Whether the handle's table has a load open: rows go into its runs until
// the sort (32) builds them into the table.
bool LoadOpen(int32_t* base, int32_t h) {
  const int32_t held = Wd(base, h, L2H_TABLE);
  return held != 0 && LoadMark(base, Wd(base, h, L2H_DESCRIPTION), held) != 0;
}

// Whether `c` is the internal key column of a table without primary key,
// whose value record access generates as it inserts the row.
bool GeneratedKeyColumn(int32_t* base, const Level2Column& c) {
  static constexpr char kRowIdField[] = "ZAVOR_ROWID       ";
  return std::memcmp(&Wd(base, c.block, L2C_NAME), kRowIdField, 18) == 0;
}

// Whether `image` may be written: its NOT NULL columns hold values, the
// table's and domains' checks hold and, through a view, the view's
// conditions; false after refusing.
bool RowWritable(int32_t* base, const BlockWords& w, int32_t usr, int32_t d,
                 const std::vector<uint8_t>& image) {
  const int32_t reclen = RecordLength(base, d);
  for (const Level2Column& c : RowColumns(base, d))
    if (!c.nullable && image[size_t(c.offset)] == kRowNull && !GeneratedKeyColumn(base, c)) {
      RowRefuse(base, w, usr, ERR_NULL_VALUE_CANNOT_STORED);
      return false;
    }
  if (const int32_t checked = Level2RunChecks(base, usr, d, image.data(), reclen); checked != 0) {
    if (checked < 0) {
      RowRefuse(base, w, usr, checked);
      return false;
    }
    RowRefuse(base, w, usr,
              checked == 1 ? ERR_VALUE_BREAKS_DOMAIN_CHECK : ERR_ROW_BREAKS_CHECK_CONSTRAINT);
    w(3) = kRowCheckRefused;
    return false;
  }
  if (const int32_t outside = Level2ViewHolds(base, usr, d, image.data(), reclen); outside != 0) {
    RowRefuse(base, w, usr, outside < 0 ? outside : ERR_ROW_LIES_OUTSIDE_VIEW);
    if (outside > 0) w(3) = kRowCheckRefused;
    return false;
  }
  return true;
}

// Code 34 mode 2: the row loaded into the table the handle holds for the
// load (taken to itself at the first row). A failed load has ended (record
// access builds what its runs held), and a base table's hold goes with it.
void Load(int32_t* base, const BlockWords& w, int32_t usr, int32_t h, int32_t d,
          std::vector<uint8_t> image) {
  if (!RowWritable(base, w, usr, d, image)) return;
  const bool work = Wd(base, d, L2D_TABLE) == DU_WORK_TABLE;
  // A handle of modes 1 and 2 holds its table as a reader or a writer: the
  // load takes it to itself in its place until the sort.
  if (const int32_t held = Wd(base, h, L2H_TABLE);
      !work && held != 0 && Wd(base, held, DUREC_ACCESS_MODE) != kLoadAccess)
    if (const int32_t rc = DSLv2ReleaseTable(base, usr, h); rc < 0)
      return RowRefuse(base, w, usr, rc);
  if (const int32_t rc = HoldTable(base, usr, h, d, work ? kWorkAccess : kLoadAccess); rc != 0)
    return RowRefuse(base, w, usr, rc);
  int32_t* r = &Wd(base, Wd(base, h, L2H_TABLE), 0);
  std::memcpy(r + DUREC_RECORD, image.data(), image.size());
  r[DUREC_STATUS] = 0;
  DULoadRows(base, r);
  const int32_t status = r[DUREC_STATUS];
  const int32_t held = Wd(base, h, L2H_TABLE);
  LoadMark(base, d, held) = RecordLoadOpen(r) ? 1 : 0;
  if (status < 0) {
    if (!work && !RecordLoadOpen(r)) DSLv2ReleaseTable(base, usr, h);
    return RowRefuse(base, w, usr, status);
  }
  RowDone(w);
}

// Code 34 with mode `mode` on the area from word `area_word`.
void Write(int32_t* base, const BlockWords& w, int32_t words, int32_t usr, int32_t h, int32_t d,
           int32_t mode, int32_t first, int32_t area_word) {
  if (mode < kInsertList || mode > kUpdateList)
    return RowRefuse(base, w, usr, ERR_INVALID_MOS_PARAMETER);
  if ((Wd(base, h, L2H_PRIVILEGES) & (1 << mode)) == 0) return RowNoPrivilege(w);
  const int32_t reclen = RecordLength(base, d);
  const int32_t area = RecordArea(base, h, reclen);
  if (area == 0) return RowRefuse(base, w, usr, ERR_SQLPOOL_EXHAUSTED);
  const std::vector<Level2Column> columns = ListColumns(base, h, d, mode);
  const RowArea a = AreaFrom(w, area_word, words);
  std::vector<uint8_t> image(static_cast<size_t>(reclen), kRowNull);
  if (mode == kReadList || mode == kLoadList) {
    if (const int32_t rc = ValuesFromClient(a, first, columns, image.data(), reclen); rc != 0)
      return RowRefuse(base, w, usr, rc);
    if (mode == kLoadList) return Load(base, w, usr, h, d, std::move(image));
    std::memcpy(AreaRow(base, area), image.data(), image.size());
    return RowDone(w);
  }
  if (LoadOpen(base, h)) return RowRefuse(base, w, usr, ERR_INDEX_OR_IMAGE_MISSING);
  if (const int32_t rc = RowTransaction(base, usr, true); rc != 0)
    return RowRefuse(base, w, usr, rc);
  if (mode == kUpdateList && Wd(base, area, 0) != kOnRow)
    return RowRefuse(base, w, usr, ERR_ROW_ID_PAIR_UNSET);
  RowTable t(base, usr, h, d);
  if (t.status() != 0) return RowRefuse(base, w, usr, t.status());
  int32_t* r = t.r();
  DSSetCursorOrder(base, usr, DSNextCursorOrder(base, usr));
  if (mode == kUpdateList) {
    std::memcpy(t.row(), AreaRow(base, area), static_cast<size_t>(t.keylen()));
    r[DUREC_STATUS] = 0;
    DUReadRowByKey(base, r, usr);
    if (r[DUREC_STATUS] == ERR_NO_DATA) return RowRefuse(base, w, usr, ERR_ROW_ID_PAIR_UNSET);
    if (r[DUREC_STATUS] != 0) return RowRefuse(base, w, usr, r[DUREC_STATUS]);
    r[DUREC_STATUS] = 0;
    DUPrepareForUpdate(base, r, usr);
    if (r[DUREC_STATUS] != 0) return RowRefuse(base, w, usr, r[DUREC_STATUS]);
    std::memcpy(image.data(), t.row(), image.size());
  }
  if (const int32_t rc = ValuesFromClient(a, first, columns, image.data(), reclen); rc != 0)
    return RowRefuse(base, w, usr, rc);
  if (!RowWritable(base, w, usr, d, image)) return;
  std::memcpy(t.row(), image.data(), image.size());
  r[DUREC_STATUS] = 0;
  if (mode == kInsertList)
    DUInsertRow(base, r, usr);
  else
    DURowOp1(base, r, usr);
  const int32_t status = r[DUREC_STATUS];
  if (status == 1 && mode == kInsertList)
    return RowRefuse(base, w, usr, ERR_DUPLICATE_VALUE_UNIQUE_INDEX);
  if (status != 0) return RowRefuse(base, w, usr, status);
  std::memcpy(AreaRow(base, area), image.data(), image.size());
  Wd(base, area, 0) = kOnRow;
  RowDone(w);
}

// Sets the column list of `mode` from the entries from `first`; false
// after refusing.
bool SetList(int32_t* base, const BlockWords& w, int32_t usr, int32_t h, int32_t d, int32_t mode,
             const RowArea& a, int32_t first) {
  if (mode < kInsertList || mode > kUpdateList) {
    RowRefuse(base, w, usr, ERR_INVALID_MOS_PARAMETER);
    return false;
  }
  if ((Wd(base, h, L2H_PRIVILEGES) & (1 << mode)) == 0) {
    RowNoPrivilege(w);
    return false;
  }
  const std::vector<Level2Column> all = RowColumns(base, d);
  std::vector<int32_t> triples;
  bool refused_update = false;
  const int32_t rc = WalkEntries(a, first, [&](int32_t e) -> int32_t {
    for (size_t k = 0; k < all.size(); ++k) {
      if (all[k].number != a.W(e)) continue;
      if (mode == kUpdateList && !MayUpdate(base, h, k)) refused_update = true;
      triples.insert(triples.end(), {all[k].offset, all[k].storage, all[k].number});
      return 0;
    }
    return ERR_INVALID_MOS_PARAMETER;
  });
  if (rc != 0) {
    RowRefuse(base, w, usr, rc);
    return false;
  }
  if (refused_update) {
    RowNoPrivilege(w);
    return false;
  }
  int32_t list = 0;
  DSGetMem(base, &list, static_cast<int32_t>(4 * (1 + triples.size())));
  if (list == 0) {
    RowRefuse(base, w, usr, ERR_SQLPOOL_EXHAUSTED);
    return false;
  }
  Wd(base, list, 0) = static_cast<int32_t>(triples.size() / 3);
  std::copy(triples.begin(), triples.end(), &Wd(base, list, 1));
  FreeWord(base, &Wd(base, h, ListWord(mode)));
  Wd(base, h, ListWord(mode)) = list;
  return true;
}

// Words of a handle's value area as it stands.
int32_t ValueAreaWords(int32_t* base, int32_t h, int32_t reclen) {
  const int32_t va = Wd(base, h, L2H_VALUE_AREA);
  return va == 0 ? 0 : 1 + 2 * Wd(base, va, 0) + (reclen + 3) / 4;
}

// Mark words.
constexpr int32_t kMarkTag = 1, kMarkStatus = 2, kMarkPc = 3, kMarkRecordWords = 4,
                  kMarkValueWords = 5, kMarkHead = 6;

// The mark taken off the handle's stack (newest or oldest) restored, its
// tag in word 6; reply 1 when the stack is empty.
void TakeMark(int32_t* base, const BlockWords& w, int32_t usr, bool newest) {
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 5, &h);
  if (d == 0) return;
  int32_t* at = &Wd(base, h, L2H_MARKS);
  if (*at == 0) return RowDone(w, kRowNoMark);
  if (!newest)
    for (int32_t n = 0; Wd(base, *at, 0) != 0 && n < kRowMostEntries; ++n) at = &Wd(base, *at, 0);
  int32_t mark = *at;
  *at = Wd(base, mark, 0);
  const int32_t rw = Wd(base, mark, kMarkRecordWords), vw = Wd(base, mark, kMarkValueWords);
  Wd(base, h, STM_STATUS) = Wd(base, mark, kMarkStatus);
  Wd(base, h, STM_PC) = Wd(base, mark, kMarkPc);
  FreeWord(base, &Wd(base, h, L2H_RECORD));
  FreeWord(base, &Wd(base, h, L2H_VALUE_AREA));
  int32_t rc = 0;
  for (auto [word, count, from] :
       {std::tuple{L2H_RECORD, rw, kMarkHead}, std::tuple{L2H_VALUE_AREA, vw, kMarkHead + rw}}) {
    if (count == 0) continue;
    int32_t block = 0;
    DSGetMem(base, &block, 4 * count);
    if (block == 0) {
      rc = ERR_SQLPOOL_EXHAUSTED;
      continue;
    }
    std::memcpy(&Wd(base, block, 0), &Wd(base, mark, from), 4 * size_t(count));
    Wd(base, h, word) = block;
  }
  w(6) = Wd(base, mark, kMarkTag);
  DSGetMem(base, &mark, 0);
  if (rc != 0) return RowRefuse(base, w, usr, rc);
  RowDone(w);
}

// Gives the search values of the entries from `first` (raw: the read
// list's columns): the rows whose named columns hold them. The handle
// reads from the table's start again. 0 or the failure.
int32_t PutSearchValues(int32_t* base, int32_t h, int32_t d, const RowArea& a, int32_t first) {
  const int32_t reclen = RecordLength(base, d);
  const std::vector<Level2Column> all = RowColumns(base, d);
  std::vector<Level2Column> named;
  std::vector<uint8_t> image(static_cast<size_t>(std::max(reclen, 0)), kRowNull);
  int32_t rc = 0, cut = 0;
  if (first == kRowRaw) {
    named = ListColumns(base, h, d, kReadList);
    rc = ValuesFromClient(a, first, named, image.data(), reclen);
  } else {
    // Each entry names its column.
    rc = WalkEntries(a, first, [&](int32_t e) -> int32_t {
      for (const Level2Column& c : all) {
        if (c.number != a.W(e)) continue;
        Level2ClientValue v;
        if (!EntryValue(a, e, &v)) return ERR_INVALID_MOS_PARAMETER;
        FillEntry(a, e, c);
        named.push_back(c);
        int32_t value_cut = 0;
        const int32_t written = Level2WriteValue(c, image.data(), reclen, v, &value_cut);
        cut |= value_cut;
        return written;
      }
      return ERR_INVALID_MOS_PARAMETER;
    });
  }
  if (rc != 0) return rc;
  FreeWord(base, &Wd(base, h, L2H_VALUE_AREA));
  if (!named.empty()) {
    const int32_t n = static_cast<int32_t>(named.size());
    int32_t va = 0;
    DSGetMem(base, &va, 4 * (1 + 2 * n) + reclen);
    if (va == 0) return ERR_SQLPOOL_EXHAUSTED;
    Wd(base, va, 0) = n;
    for (int32_t k = 0; k < n; ++k) {
      Wd(base, va, 1 + 2 * k) = named[size_t(k)].offset;
      Wd(base, va, 2 + 2 * k) = named[size_t(k)].storage;
    }
    std::memcpy(&Wd(base, va, 1 + 2 * n), image.data(), image.size());
    Wd(base, h, L2H_VALUE_AREA) = va;
  }
  // A value its column cannot hold as given (2.5 for an integer column, a
  // text longer than a CHAR column) equals no stored value: the search
  // finds no row.
  int32_t area = Wd(base, h, L2H_RECORD);
  if (cut != 0 && area == 0 && (area = RecordArea(base, h, reclen)) == 0)
    return ERR_SQLPOOL_EXHAUSTED;
  if (area != 0) Wd(base, area, 0) = cut != 0 ? kAtEnd : kAtStart;
  return 0;
}

// Drops the handle's search: its condition, values, patterns and update
// list.
void DropSearch(int32_t* base, int32_t h) {
  for (int32_t word : {L2H_CONDITION, L2H_VALUE_AREA, L2H_PATTERNS, L2H_UPDATE_LIST})
    FreeWord(base, &Wd(base, h, word));
}

// Code 33's search on the area `a`: the handle's search dropped, the
// condition of the entries from `condition`, the update list of those from
// `update` (0 none) and the search values of those from `values`; false
// after refusing.
bool PutCondition(int32_t* base, const BlockWords& w, int32_t usr, int32_t h, int32_t d,
                  const RowArea& a, int32_t condition, int32_t update, int32_t values) {
  DropSearch(base, h);
  if (update != 0 && !SetList(base, w, usr, h, d, kUpdateList, a, update)) return false;
  if (const int32_t rc = Level2PutCondition(base, h, RowColumns(base, d), RecordLength(base, d),
                                            a.words0, a.words, condition);
      rc != 0) {
    RowRefuse(base, w, usr, rc);
    return false;
  }
  if (const int32_t rc = PutSearchValues(base, h, d, a, values); rc != 0) {
    RowRefuse(base, w, usr, rc);
    return false;
  }
  return true;
}

}  // namespace

void DSLv2ReadValues(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 9) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  if (!CountSound(base, w, usr, AreaFrom(w, 9, words))) return;
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  if (d != 0) ReadValues(base, w, words, usr, h, d, w(8), 9);
}

void DSLv2ListAndRead(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 11) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  if (!CountSound(base, w, usr, AreaFrom(w, 11, words))) return;
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  if (d == 0 || !SetList(base, w, usr, h, d, w(3), AreaFrom(w, 11, words), w(8))) return;
  w(10) = 1;
  ReadValues(base, w, words, usr, h, d, w(9), 11);
}

void DSLv2ListAndWrite(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 11) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  const int32_t mode = w(3);
  if (d == 0 || !SetList(base, w, usr, h, d, mode, AreaFrom(w, 11, words), w(8))) return;
  w(10) = 1;
  Change(base, w, usr, [&] { Write(base, w, words, usr, h, d, mode, w(9), 11); });
}

void DSLv2Write(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 8) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  if (d != 0) Change(base, w, usr, [&] { Write(base, w, words, usr, h, d, w(3), w(8), 9); });
}

void DSLv2SearchValues(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 7) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 6, &h);
  if (d == 0) return;
  // The values replace the handle's search: a condition of 33 left in
  // place would go on narrowing what they find.
  DropSearch(base, h);
  if (const int32_t rc = PutSearchValues(base, h, d, AreaFrom(w, 8, words), w(7)); rc != 0)
    return RowRefuse(base, w, usr, rc);
  RowDone(w);
}

void DSLv2SearchCondition(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 11) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 6, &h);
  if (d == 0 || !PutCondition(base, w, usr, h, d, AreaFrom(w, 12, words), w(7), w(8), w(9))) return;
  w(10) = 1;
  w(11) = 1;
  RowDone(w);
}

void DSLv2PositionAndRead(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 12) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  const RowArea a = AreaFrom(w, 12, words);
  if (!CountSound(base, w, usr, a)) return;
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 10, &h);
  if (d == 0) return;
  if (w(5) != 0 && w(6) != 0) {
    DropSearch(base, h);
    if (const int32_t rc = PutSearchValues(base, h, d, a, kRowRaw); rc != 0)
      return RowRefuse(base, w, usr, rc);
  } else if (!PutCondition(base, w, usr, h, d, a, w(7), 0, 0)) {
    return;
  }
  if (Wd(base, h, L2H_READ_LIST) == 0 && w(11) != 0 &&
      !SetList(base, w, usr, h, d, kReadList, a, w(11)))
    return;
  ReadValues(base, w, words, usr, h, d, kRowRaw, 12);
}

namespace {

void DeleteRow(int32_t* base, const BlockWords& w, int32_t words, int32_t usr) {
  if (words < 7) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  if (d == 0) return;
  if ((Wd(base, h, L2H_PRIVILEGES) & kRowDeleteBit) == 0) return RowNoPrivilege(w);
  const int32_t area = Wd(base, h, L2H_RECORD);
  if (area == 0 || Wd(base, area, 0) != kOnRow)
    return RowRefuse(base, w, usr, ERR_ROW_ID_PAIR_UNSET);
  if (LoadOpen(base, h)) return RowRefuse(base, w, usr, ERR_INDEX_OR_IMAGE_MISSING);
  if (const int32_t rc = RowTransaction(base, usr, true); rc != 0)
    return RowRefuse(base, w, usr, rc);
  RowTable t(base, usr, h, d);
  if (t.status() != 0) return RowRefuse(base, w, usr, t.status());
  int32_t* r = t.r();
  DSSetCursorOrder(base, usr, DSNextCursorOrder(base, usr));
  std::memcpy(t.row(), AreaRow(base, area), static_cast<size_t>(t.keylen()));
  r[DUREC_STATUS] = 0;
  DUReadRowByKey(base, r, usr);
  if (r[DUREC_STATUS] == ERR_NO_DATA) return RowRefuse(base, w, usr, ERR_ROW_ID_PAIR_UNSET);
  if (r[DUREC_STATUS] != 0) return RowRefuse(base, w, usr, r[DUREC_STATUS]);
  DUPrepareForUpdate(base, r, usr);
  if (r[DUREC_STATUS] != 0) return RowRefuse(base, w, usr, r[DUREC_STATUS]);
  DUDEL1(base, r, usr);
  if (r[DUREC_STATUS] != 0) return RowRefuse(base, w, usr, r[DUREC_STATUS]);
  RowDone(w);
}

}  // namespace

void DSLv2DeleteRow(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  Change(base, w, usr, [&] { DeleteRow(base, w, words, usr); });
}

namespace {

void DeleteAll(int32_t* base, const BlockWords& w, int32_t words, int32_t usr) {
  if (words < 7) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  if (d == 0) return;
  if ((Wd(base, h, L2H_PRIVILEGES) & kRowDeleteBit) == 0 || Wd(base, d, L2D_KIND) != 1)
    return RowNoPrivilege(w);
  if (LoadOpen(base, h)) return RowRefuse(base, w, usr, ERR_INDEX_OR_IMAGE_MISSING);
  if (const int32_t rc = RowTransaction(base, usr, true); rc != 0)
    return RowRefuse(base, w, usr, rc);
  RowTable t(base, usr, h, d);
  if (t.status() != 0) return RowRefuse(base, w, usr, t.status());
  int32_t work = 0;
  DSGetMem(base, &work, WRK_BYTES + du::KernelRecordBytes());
  if (work == 0) return RowRefuse(base, w, usr, ERR_SQLPOOL_EXHAUSTED);
  DSSetCursorOrder(base, usr, DSNextCursorOrder(base, usr));
  int32_t* r = t.r();
  r[DUREC_STATUS] = 0;
  DUDeleteAll(base, r, usr, work);
  FreeWord(base, &work);
  const int32_t status = r[DUREC_STATUS];
  if (status != 0 && status != ERR_NO_DATA) return RowRefuse(base, w, usr, status);
  if (const int32_t area = Wd(base, h, L2H_RECORD); area != 0) Wd(base, area, 0) = kAtStart;
  RowDone(w);
}

}  // namespace

void DSLv2DeleteAll(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  Change(base, w, usr, [&] { DeleteAll(base, w, words, usr); });
}

void DSLv2PushMark(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 5, &h);
  if (d == 0) return;
  const int32_t rw = RecordAreaWords(base, h), vw = ValueAreaWords(base, h, RecordLength(base, d));
  int32_t mark = 0;
  DSGetMem(base, &mark, 4 * (kMarkHead + rw + vw));
  if (mark == 0) return RowRefuse(base, w, usr, ERR_SQLPOOL_EXHAUSTED);
  Wd(base, mark, kMarkTag) = w(6);
  Wd(base, mark, kMarkStatus) = Wd(base, h, STM_STATUS);
  Wd(base, mark, kMarkPc) = Wd(base, h, STM_PC);
  Wd(base, mark, kMarkRecordWords) = rw;
  Wd(base, mark, kMarkValueWords) = vw;
  if (rw > 0)
    std::memcpy(&Wd(base, mark, kMarkHead), &Wd(base, Wd(base, h, L2H_RECORD), 0), 4 * size_t(rw));
  if (vw > 0)
    std::memcpy(&Wd(base, mark, kMarkHead + rw), &Wd(base, Wd(base, h, L2H_VALUE_AREA), 0),
                4 * size_t(vw));
  Wd(base, mark, 0) = Wd(base, h, L2H_MARKS);
  Wd(base, h, L2H_MARKS) = mark;
  RowDone(w);
}

void DSLv2OldestMark(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  TakeMark(base, w, usr, false);
}

void DSLv2NewestMark(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  TakeMark(base, w, usr, true);
}

void DSLv2ResetSearch(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 5) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  if (HandleDescription(base, w, usr, 5, &h) == 0) return;
  DropSearch(base, h);
  RowDone(w);
}

void DSLv2Sort(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 7) return RowRefuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = 0;
  const int32_t d = HandleDescription(base, w, usr, 7, &h);
  if (d == 0) return;
  if ((Wd(base, h, L2H_PRIVILEGES) & (1 << kLoadList)) == 0) return RowNoPrivilege(w);
  // A table with no load open holds no runs: nothing to build. (The
  // handle holds its table from its open: record access's sort of a table
  // it was not loading failed, -16183, and after the session's deletes
  // could leave its transaction unable to commit, -16205.)
  const int32_t held = Wd(base, h, L2H_TABLE);
  if (held == 0 || LoadMark(base, d, held) == 0) return RowDone(w);
  int32_t* r = &Wd(base, held, 0);
  r[DUREC_STATUS] = 0;
  DUSortRows(base, r);
  int32_t status = r[DUREC_STATUS];
  LoadMark(base, d, held) = 0;
  // The load of a base table ends with its sort, and its hold with it,
  // unless the handle holds its table to itself (mode 3); a handle of modes
  // 1 and 2 holds it again as its open mode does.
  if (Wd(base, d, L2D_TABLE) != DU_WORK_TABLE && Wd(base, h, L2H_ACCESS) != kOwnAccess) {
    if (const int32_t rc = DSLv2ReleaseTable(base, usr, h); status >= 0 && rc < 0) status = rc;
    if (const int32_t rc = DSLv2HoldTable(base, usr, h); status >= 0 && rc < 0) status = rc;
  }
  if (status < 0) return RowRefuse(base, w, usr, status);
  // The rows stand in key order now: reads begin at the start again.
  if (const int32_t area = Wd(base, h, L2H_RECORD); area != 0) Wd(base, area, 0) = kAtStart;
  // 1: rows of one key were met and the first of them kept.
  RowDone(w, status > 0 ? 1 : 0);
}

int32_t DSLv2ReleaseTable(int32_t* base, int32_t usr, int32_t h) {
  int32_t& held = Wd(base, h, L2H_TABLE);
  if (held == 0) return 0;
  int32_t* r = &Wd(base, held, 0);
  // A load left open is built into the table: its runs hold the rows the
  // table held before it, which dropping them would lose. A build that
  // fails is the release's answer: the table is closed all the same.
  const bool loading = LoadMark(base, Wd(base, h, L2H_DESCRIPTION), held) != 0;
  const int32_t ended = loading && r[DUREC_LOAD_HANDLE] != 0 ? DUEndLoad(base, r) : 0;
  int32_t pb[2] = {0, usr};
  int32_t close[CLB_WORDS] = {r[DUREC_TNAME] == DU_WORK_TABLE ? CLOSE_DROP_WORK : CLOSE_TABLE};
  r[DUREC_STATUS] = 0;
  DSCloseTableRefs(base, pb, r, close);
  FreeWord(base, &held);
  return ended < 0 ? ended : pb[0];
}

int32_t DSLv2HoldTable(int32_t* base, int32_t usr, int32_t h) {
  const int32_t d = Wd(base, h, L2H_DESCRIPTION);
  if (Wd(base, d, L2D_TABLE) == DU_WORK_TABLE || !Level2ViewServed(base, d)) return 0;
  return HoldTable(base, usr, h, d, Wd(base, h, L2H_ACCESS));
}
