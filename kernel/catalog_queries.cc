// DSGetObjectName and DSGetColumnName (see catalog_queries.h).
#include "kernel/catalog_queries.h"

#include <algorithm>
#include <cstring>

#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

// Runs `stm` under the thread's session `usr`, its transaction detached;
// `row` is called for each row and answers true to stop. The run's status
// (negative an error; the result vector in *rvec).
template <typename F>
int32_t RunQuery(int32_t* base, int32_t usr, int32_t stm, int32_t* rvec, F row) {
  // The session's transaction word is cleared for the run and put back on every exit, so that the
  // statement runs outside the caller's transaction.
  const int32_t tp = Wd(base, usr, USR_TP);
  Wd(base, usr, USR_TP) = 0;
  Wd(base, stm, STM_PC) = 2;
  int32_t status = 0;
  // Setting STM_PC to 2 starts the run. The loop stops after 2^24 rows, and then the status is 0.
  for (int32_t n = 0; n < (1 << 24); ++n) {
    int32_t result[1 + RVEC_WORDS] = {};
    UpDAMAE2(base, result, stm, usr);
    // Copied on each pass, so rvec holds the vector of the last call.
    std::copy(result + 1, result + 1 + RVEC_WORDS, rvec);
    // A nonzero status or a PC of 0 ends the run. A positive end status is returned as it is.
    if (result[0] != 0 || Wd(base, stm, STM_PC) == 0) {
      status = result[0];
      break;
    }
    if (row()) break;
  }
  Wd(base, usr, USR_TP) = tp;
  return status;
}

// The thread's statement in `slot`, made from `image` on first use. 0 or
// the failure (the thread's result vector then goes to `caller`).
int32_t SlotStatement(int32_t* base, int32_t thr, int32_t slot, int32_t image, int32_t caller) {
  // A reference into the thread block: the statement is made once and kept for later calls.
  int32_t& stm = Wd(base, thr, slot);
  if (stm != 0) return 0;
  const int32_t usr = thr + THR_USR_START;
  int32_t made = 0;
  int32_t rc = DSCreateStmFromImage(base, usr, image, &made);
  if (rc == 0) {
    rc = DSOpenStm(base, -1, usr, made);
    // A statement that fails to open is closed, and the slot stays 0 so that the next call tries
    // again.
    if (rc != 0) DSCloseStm(base, usr, &made);
  }
  if (rc != 0) {
    // The thread's result vector reaches the caller only when the caller is a session block in
    // storage; a caller of 0 gets nothing.
    if (InStorage(base, caller, USR_WORDS))
      CopyResultVector(base, caller + USR_RVEC_RCODE, usr + USR_RVEC_RCODE);
    return rc;
  }
  stm = made;
  return 0;
}

int32_t ColumnLength(int32_t* base, int32_t stm, int32_t n) {
  uint8_t* f = nullptr;
  int32_t len = 0;
  // The field's length minus its indicator byte, or 0 when the field is missing or empty.
  return StatementField(base, stm, true, n, &f, &len) == 0 && len > 0 ? len - 1 : 0;
}

}  // namespace

void DSColumnPadded(int32_t* base, int32_t stm, int32_t n, uint8_t* out, int32_t room) {
  std::memset(out, ' ', room);
  uint8_t* f = nullptr;
  int32_t len = 0;
  // Leaves blanks on failure, on an empty field, or when the indicator is 255.
  if (StatementField(base, stm, true, n, &f, &len) != 0 || len < 1 || f[0] == 255) return;
  // For example, a field of 11 bytes with room 128 gives 10 bytes and 118 blanks.
  std::memcpy(out, f + 1, std::min(len - 1, room));
}

int32_t DSRunImageQuery(int32_t* base, int32_t caller, int32_t image,
                        const std::function<int32_t(int32_t stm)>& set,
                        const std::function<bool(int32_t stm)>& row) {
  if (KernelSys(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t thr = CurrentThread();
  if (!InStorage(base, thr, THR_WORDS)) return ERR_THREAD_NO_WORK_AREA;
  const int32_t usr = thr + THR_USR_START;
  int32_t stm = 0;
  int32_t rc = DSCreateStmFromImage(base, usr, image, &stm);
  if (rc == 0) rc = DSOpenStm(base, -1, usr, stm);
  // Parameters are set only once the statement is open.
  if (rc == 0) rc = set(stm);
  int32_t rvec[RVEC_WORDS] = {};
  if (rc == 0)
    rc = RunQuery(base, usr, stm, rvec, [&] { return row(stm); });
  else
    std::copy(&Wd(base, usr, USR_RVEC_RCODE), &Wd(base, usr, USR_RVEC_RCODE) + RVEC_WORDS, rvec);
  if (stm != 0) DSCloseStm(base, usr, &stm);
  // Zero and positive end statuses both return 0.
  if (rc >= 0) return 0;
  if (InStorage(base, caller, USR_WORDS)) {
    std::copy(rvec, rvec + RVEC_WORDS, &Wd(base, caller, USR_RVEC_RCODE));
    Wd(base, caller, USR_RVEC_RCODE) = rc;
  }
  return rc;
}

int32_t DSGetObjectName(int32_t* base, int32_t kind, int32_t id, uint8_t* names,
                        int32_t names_bytes) {
  if (KernelSys(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t thr = CurrentThread();
  if (!InStorage(base, thr, THR_WORDS)) return ERR_THREAD_NO_WORK_AREA;
  const bool owner = kind == OBJECT_KIND_ROUTINE_OWNER;
  if (names == nullptr || names_bytes < (owner ? ROUTINE_OWNER_NAME_BYTES : OBJECT_NAME_BYTES))
    return ERR_INVALID_MOS_PARAMETER;
  // A kind of -1 or above uses the databank statement, -2 the table statement, and anything lower
  // the domain statement, made here on first use.
  const bool databank = kind >= -1;
  int32_t slot = databank ? THR_STM_MOS_DATABANK : THR_STM_MOS_TABLE;
  if (kind < OBJECT_KIND_TABLE) {
    slot = THR_STM_MOS_DOMAIN;
    if (SlotStatement(base, thr, slot, DOMAIN_IMAGE, 0) != 0) return NAME_NOT_FOUND;
  }
  const int32_t stm = Wd(base, thr, slot);
  // A slot statement that was never made reads as no name.
  if (!InStorage(base, stm, STM_WORDS)) return NAME_NOT_FOUND;
  int32_t st = 0;
  DSSetParInt(base, &st, stm, 1, id);
  if (st == 0 && databank) DSSetParNull(base, &st, stm, 2);
  if (st != 0) return st;
  bool found = false;
  int32_t rvec[RVEC_WORDS] = {};
  const int32_t status = RunQuery(base, thr + THR_USR_START, stm, rvec, [&] {
    int32_t row_kind = 0;
    int32_t s = 0;
    DSGetColInt(base, &s, stm, OBJECT_KIND_COLUMN, &row_kind);
    // For a databank with kind -1, the first row is taken. Otherwise, a row whose kind column
    // fails or differs is passed over.
    if (!(databank && kind == -1) && (s != 0 || row_kind != kind)) return false;
    std::memset(names, ' ', names_bytes);
    DSColumnPadded(base, stm, 1, names + OBJECT_NAME_FIRST, OBJECT_NAME_SECOND - OBJECT_NAME_FIRST);
    // Column 3 is cut to its own length and to the area's end; with 384 bytes it may fill up to
    // 256.
    DSColumnPadded(base, stm, 3, names + OBJECT_NAME_SECOND,
                   std::min(ColumnLength(base, stm, 3), names_bytes - OBJECT_NAME_SECOND));
    if (owner) {
      DSColumnPadded(base, stm, 5, names + OBJECT_NAME_KIND_WORD,
                     OBJECT_NAME_OWNER - OBJECT_NAME_KIND_WORD);
      DSColumnPadded(base, stm, 8, names + OBJECT_NAME_OWNER,
                     ROUTINE_OWNER_NAME_BYTES - OBJECT_NAME_OWNER);
    } else {
      DSColumnPadded(base, stm, 7, names + OBJECT_NAME_THIRD,
                     std::min(ColumnLength(base, stm, 7), names_bytes - OBJECT_NAME_THIRD));
    }
    found = true;
    return true;
  });
  // When no row matched, the positive end status becomes not found.
  if (status < 0) return status;
  return found ? 0 : NAME_NOT_FOUND;
}

void DSGetColumnName(int32_t* base, int32_t* request, uint8_t* name) {
  const int32_t usr = request[COLREQ_USR];
  if (KernelSys(base) == 0) {
    request[COLREQ_STATUS] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  const int32_t thr = CurrentThread();
  if (!InStorage(base, thr, THR_WORDS)) {
    request[COLREQ_STATUS] = ERR_THREAD_NO_WORK_AREA;
    return;
  }
  // Blanked first, so the name stays blank when there is no row.
  std::memset(name, ' ', kSqlMaxNameBytes);
  int32_t rc = SlotStatement(base, thr, THR_STM_MOS_COLUMN, COLUMN_IMAGE, usr);
  const int32_t stm = Wd(base, thr, THR_STM_MOS_COLUMN);
  if (rc == 0) DSSetParInt(base, &rc, stm, 1, request[COLREQ_TABLE]);
  if (rc == 0) DSSetParInt(base, &rc, stm, 2, request[COLREQ_COLUMN]);
  if (rc != 0) {
    request[COLREQ_STATUS] = rc;
    return;
  }
  int32_t rvec[RVEC_WORDS] = {};
  rc = RunQuery(base, thr + THR_USR_START, stm, rvec, [&] {
    DSColumnPadded(base, stm, 1, name, kSqlMaxNameBytes);
    return true;
  });
  if (rc < 0 && InStorage(base, usr, USR_WORDS))
    std::copy(rvec, rvec + RVEC_WORDS, &Wd(base, usr, USR_RVEC_RCODE));
  // A positive end status goes back as it is.
  request[COLREQ_STATUS] = rc;
}

int32_t DSDatabankByName(int32_t* base, int32_t usr, const uint8_t* name, int32_t* lid) {
  *lid = 0;
  if (KernelSys(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t thr = CurrentThread();
  if (!InStorage(base, thr, THR_WORDS)) return ERR_THREAD_NO_WORK_AREA;
  int32_t rc = SlotStatement(base, thr, THR_STM_MOS_DBSIZE, DBSIZE_IMAGE, usr);
  const int32_t stm = Wd(base, thr, THR_STM_MOS_DBSIZE);
  if (rc == 0) DSSetParChar(base, &rc, stm, 1, name, 0, kSqlMaxNameBytes);
  if (rc != 0) return rc;
  bool found = false;
  int32_t rvec[RVEC_WORDS] = {};
  rc = RunQuery(base, thr + THR_USR_START, stm, rvec, [&] {
    int32_t s = 0;
    DSGetColInt(base, &s, stm, 1, lid);
    // Found only when the column read succeeded.
    found = s == 0;
    return true;
  });
  if (rc < 0) {
    // A missing databank is not copied into the session's result vector.
    if (rc != ERR_DATABANK_DOES_NOT_EXIST && InStorage(base, usr, USR_WORDS))
      std::copy(rvec, rvec + RVEC_WORDS, &Wd(base, usr, USR_RVEC_RCODE));
    return rc;
  }
  return found ? 0 : ERR_DATABANK_DOES_NOT_EXIST;
}
