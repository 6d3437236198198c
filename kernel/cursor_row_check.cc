// DSChkStmOp (see cursor_row_check.h).
#include "kernel/cursor_row_check.h"

#include <cstring>
#include <initializer_list>

#include "kernel/control_blocks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "platform/error_numbers.h"

namespace {

constexpr int32_t kReadOnlyMode = 31;
// A cursor delivering rows: its record blocks hold the row it stands on.
// One whose program ended with its last row (a read of one row by a unique
// key ends as it delivers it) still stands on that row; a fetch that
// found none marks its record with a key of no row (DSCursorOffRow).
constexpr int32_t kCursorOnRow = 3;
constexpr int32_t kCursorEndedOnRow = 4;
// Record block words: the status, key and record lengths, the row (key
// first).
constexpr int32_t kRecStatus = 19;
constexpr int32_t kRecKeyLength = 25;
constexpr int32_t kRecLength = 26;
constexpr int32_t kRecRow = 29;
// The cursor order number that sees every change of the transaction.
constexpr int32_t kEveryEntry = 2147483647;

bool In(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (v == s) return true;
  return false;
}

// A cursor of these statement kinds stands on a row of its first table
// that a positioned UPDATE or DELETE may change.
bool TakesPositionedChanges(int32_t kind) {
  return In(kind, {2, 16, 58, 59});
}

// The active section's descriptor, 0 when the statement has none.
int32_t Descriptor(int32_t* base, int32_t stm) {
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, com, COM_DBGINF + 1)) return 0;
  const int32_t sd = Wd(base, com, COM_SD);
  return InStorage(base, sd, SD_MIN_WORDS) ? sd : 0;
}

// The table the first table handle of the statement's section names, 0
// when it has none.
int32_t FirstTable(int32_t* base, int32_t stm) {
  int32_t table = 0;
  bool first = true;
  ForEachTableHandle(base, Wd(base, stm, STM_ACTIVE_COM), [&](int32_t handle) {
    if (first) table = Wd(base, handle, HANDLE_TNAME);
    first = false;
  });
  return table;
}

// The record block of the statement's first table handle, 0 when none.
int32_t FirstRecord(int32_t* base, int32_t stm) {
  int32_t record = 0;
  ForEachTableHandle(base, Wd(base, stm, STM_ACTIVE_COM), [&](int32_t handle) {
    if (record == 0) record = handle;
  });
  return record;
}

// The positioned statement's record block takes the row whose key is
// `key` (`length` bytes), always read again by its key as the transaction
// sees it now (with every change of its own, so that a second positioned
// change of one row starts from the first one's result; a row another
// session changed since the cursor read it is changed from its new
// values, one it deleted is not there). 0, 100 when the row is no longer
// there, or the read's error.
int32_t ReadForStatement(int32_t* base, int32_t usr, int32_t stm, const uint8_t* key,
                         int32_t length) {
  const int32_t to = FirstRecord(base, stm);
  const int32_t record_length = Wd(base, to, kRecLength);
  if (length < 1 || Wd(base, to, kRecKeyLength) != length || record_length < length ||
      !InStorage(base, to, kRecRow + (record_length + 3) / 4)) {
    return ERR_INVALID_MOS_PARAMETER;
  }
  std::memmove(&Wd(base, to, kRecRow), key, static_cast<size_t>(length));
  int32_t& view = Wd(base, usr, USR_TRANSACTION_VIEW);
  int32_t& order = Wd(base, usr, USR_CURSOR_ORDER_NUMBER);
  const int32_t saved_view = view, saved_order = order;
  view = 2;
  order = kEveryEntry;
  int32_t* record = &Wd(base, to, 0);
  UpReadRowByKey(base, record, usr);
  view = saved_view;
  order = saved_order;
  return record[kRecStatus];
}

constexpr uint8_t kNullByte = 0xFF;

// A cursor without a row list: the row its record block stands on.
int32_t FromCursorRow(int32_t* base, int32_t usr, int32_t cursor, int32_t stm) {
  const int32_t status = Wd(base, cursor, STM_STATUS);
  if (status != kCursorOnRow && status != kCursorEndedOnRow) return ERR_ROW_ID_PAIR_UNSET;
  const int32_t from = FirstRecord(base, cursor);
  const int32_t length = Wd(base, from, kRecLength), key = Wd(base, from, kRecKeyLength);
  if (length < 1 || key < 1 || key > length ||
      Wd(base, FirstRecord(base, stm), kRecLength) != length ||
      !InStorage(base, from, kRecRow + (length + 3) / 4)) {
    return ERR_INVALID_MOS_PARAMETER;
  }
  if (reinterpret_cast<const uint8_t*>(&Wd(base, from, kRecRow))[0] == kNullByte)
    return ERR_ROW_ID_PAIR_UNSET;
  return ReadForStatement(base, usr, stm,
                          reinterpret_cast<const uint8_t*>(&Wd(base, from, kRecRow)), key);
}

int32_t Check(int32_t* base, int32_t usr, int32_t row, int32_t cursor, int32_t stm) {
  const int32_t sd1 = Descriptor(base, cursor), sd2 = Descriptor(base, stm);
  if (sd1 == 0 || sd2 == 0) return ERR_INVALID_MOS_PARAMETER;
  const int32_t k = Wd(base, sd1, SD_STATEMENT_KIND), j = Wd(base, sd2, SD_STATEMENT_KIND);
  if (In(k, {1, 16, 57, 59}) && j == KIND_UPDATE_ONE) return ERR_ROWCHK_NOT_UPDATABLE;
  if (In(k, {1, 57}) && j == KIND_DELETE_ONE) return ERR_ROWCHK_NOT_DELETABLE;
  if (!TakesPositionedChanges(k) || !In(j, {KIND_UPDATE_ONE, KIND_DELETE_ONE}))
    return ERR_ROWCHK_BAD_PAIR;
  const int32_t table = FirstTable(base, cursor);
  if (table == 0 || table != FirstTable(base, stm)) return ERR_ROWCHK_OTHER_TABLE;
  const int32_t tp = Wd(base, usr, USR_TP);
  if (InStorage(base, tp, TP_WORDS) && Wd(base, tp, TP_READ_WRITE_MODE) == kReadOnlyMode)
    return ERR_ROWCHK_READ_ONLY;
  const int32_t lrid = Wd(base, cursor, STM_LRID);
  if (lrid == 0) return row == 1 ? FromCursorRow(base, usr, cursor, stm) : ERR_ROWCHK_BAD_ROW;
  // The list holds LRIDSZ words, two a row.
  const int32_t rows = Wd(base, cursor, STM_LRIDSZ) / 2;
  if (row < 1 || row > rows) return ERR_ROWCHK_BAD_ROW;
  const int64_t pair = int64_t{lrid} + 2 * (int64_t{row} - 1);
  if (!InStorage(base, pair, 2)) return ERR_ROWCHK_BAD_ROW;
  const int32_t at = Wd(base, pair, 0), length = Wd(base, pair, 1);
  if (at == 0 && length == 0) return ERR_ROW_ID_PAIR_UNSET;
  // The pair names the row's key in the list's key area, behind the pairs:
  // its byte offset from the list's start and its length.
  if (at < 8 * rows || length < 1 || !InStorage(base, lrid, (int64_t{at} + length + 3) / 4))
    return ERR_ROW_ID_PAIR_UNSET;
  return ReadForStatement(base, usr, stm, reinterpret_cast<const uint8_t*>(&Wd(base, lrid, 0)) + at,
                          length);
}

}  // namespace

void DSCursorOffRow(int32_t* base, int32_t cursor) {
  if (KernelSys(base) == 0 || !InStorage(base, cursor, STM_WORDS)) return;
  // Another cursor's first record may be where its program's scan stands
  // (a result numbered as far as the fetches ask reads on from it at a
  // later fetch): no positioned change reads it, so it is left alone.
  const int32_t sd = Descriptor(base, cursor);
  if (sd == 0 || !TakesPositionedChanges(Wd(base, sd, SD_STATEMENT_KIND))) return;
  const int32_t record = FirstRecord(base, cursor);
  if (record == 0 || Wd(base, record, kRecKeyLength) < 1 || !InStorage(base, record, kRecRow + 1))
    return;
  reinterpret_cast<uint8_t*>(&Wd(base, record, kRecRow))[0] = kNullByte;
}

int32_t DSChkStmOp(int32_t* base, int32_t* request, int32_t cursor, int32_t stm) {
  const int32_t usr = request[ROWCHK_USR];
  int32_t status = ERR_INVALID_SYSTEM_IDENTIFIER;
  if (KernelSys(base) != 0) {
    status = InStorage(base, usr, USR_WORDS) && InStorage(base, cursor, STM_WORDS) &&
                     InStorage(base, stm, STM_WORDS)
                 ? Check(base, usr, request[ROWCHK_ROW], cursor, stm)
                 : ERR_INVALID_MOS_PARAMETER;
    if (status != 0 && InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = status;
  }
  request[ROWCHK_STATUS] = status;
  return status;
}
