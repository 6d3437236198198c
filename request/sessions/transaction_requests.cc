// DSTransEndReq and DSCommit (see transaction_requests.h).
#include "request/sessions/transaction_requests.h"

#include "du/transactions.h"
#include "interp/request_services.h"
#include "interp/transaction_end.h"
#include "kernel/block_data.h"
#include "kernel/control_blocks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/escape/escape_translate.h"
#include "request/execute/debugger_breaks.h"
#include "request/execute/sequence_values.h"
#include "request/info/object_names.h"
#include "request/info/sql_state.h"

namespace {

// DSCommit ends the session's transaction before applying the pairs only when DSGetTransScope
// answers this scope.
constexpr int32_t kScopeClient = 2;

// A word 3 of 0 is passed as true (a commit) and any other value as false (a roll back); the
// result is the transaction end's status.
int32_t TransactionRequestsEndTransaction(int32_t* base, int32_t usr, int32_t word3) {
  return interp::DSEndSessionTransaction(base, usr, word3 == 0);
}

// Valid holds each attribute's accepted values. For example, attributes 8 and 11 take 6 to 9, so a
// value of 5 fails and DSCommit reports 5 in RVEC_OPCODE. Attribute 15 takes any value from 0 up.
// Attributes 13 and 14 pass here for any value because DSCommit checks their lower bound itself.
bool Valid(int32_t attribute, int32_t v) {
  switch (attribute) {
    case 6:
      return v == 1 || v == 2;
    case 7:
      return v == 2 || v == 3;
    case 8:
    case 11:
      return v >= 6 && v <= 9;
    case 9:
    case 12:
      return v == 0 || v == 31;
    case 10:
      return v >= 88 && v <= 90;
    case 15:
      return v >= 0;
    default:
      return true;  // 13 and 14 answer -14651 below 1
  }
}

// The result vector's marker of a failure caused by a request's argument
// (the mask with bit 2 set).
int32_t RequestArgumentMarker() {
  // Without kernel block data the marker is 0.
  const KernelBlockData* data = DSBlkData();
  return data == nullptr ? 0 : data->masks[BLOCKDATA_MASK_DATABANK];
}

// The code always goes to RVEC_RCODE and is returned. Only the unsupported-item code also records
// the offending attribute or value in RVEC_OPCODE and the marker in RVEC_BITVEC. Other callers
// pass 0 as the opcode, and it is not written for them.
int32_t TransactionFail(int32_t* base, int32_t usr, int32_t code, int32_t opcode) {
  if (code == ERR_UNSUPPORTED_ITEM_KIND) {
    Wd(base, usr, USR_RVEC_OPCODE) = opcode;
    Wd(base, usr, USR_RVEC_BITVEC) = RequestArgumentMarker();
  }
  Wd(base, usr, USR_RVEC_RCODE) = code;
  return code;
}

}  // namespace

int32_t DSTransEndReq(int32_t* base, const int32_t* request) {
  const int32_t usr = request[4];
  // The session word must hold a whole session block before anything in it is read.
  if (!InStorage(base, usr, USR_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  return TransactionRequestsEndTransaction(base, usr, request[3]);
}

int32_t DSCommit(int32_t* base, const int32_t* request, int32_t request_words) {
  // A block shorter than 6 words has no length word, so it is refused without touching the result
  // vector.
  if (request_words < 6) return ERR_INVALID_MOS_PARAMETER;
  const int32_t usr = request[4];
  if (!InStorage(base, usr, USR_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  if (DSGetTransScope(base, usr) == kScopeClient) {
    const int32_t status = TransactionRequestsEndTransaction(base, usr, request[3]);
    // A failed transaction end stops the request before any pair is read, so no setting changes.
    if (status != 0) {
      Wd(base, usr, USR_RVEC_RCODE) = status;
      return status;
    }
  }
  // Row attribute - 6 gives the session word to set and, when the second column is not 0, a second
  // word that gets the same value. For example, attribute 11 sets SESSION_ISOLATION_LEVEL and
  // NEXT_ISOLATION_LEVEL.
  static const int32_t kFields[][2] = {
      {USR_TRANSACTION_START, 0},
      {USR_TRANSACTION_VIEW, 0},
      {USR_NEXT_ISOLATION_LEVEL, 0},
      {USR_NEXT_READ_WRITE_MODE, 0},
      {USR_TRANSACTION_AUTOCOMMIT, 0},
      {USR_SESSION_ISOLATION_LEVEL, USR_NEXT_ISOLATION_LEVEL},
      {USR_SESSION_READ_WRITE_MODE, USR_NEXT_READ_WRITE_MODE},
      {USR_TRAN_DIAG_SIZE, 0},
      {USR_SESS_DIAG_SIZE, 0},
      {USR_TRANSACTION_TIMEOUT, 0},
  };
  const int32_t length = request[5];
  // A length below 5 names no pair, so the call answers 0 with nothing set.
  if (length < 5) return 0;
  // The pairs end at word 5 + length - 1: a length the block does not hold is
  // refused before anything is set.
  if (length > request_words - 5) return TransactionFail(base, usr, ERR_INVALID_MOS_PARAMETER, 0);
  // The pair at position p is words 4 + p and 5 + p. A length of 7 gives p = 4 and p = 6, which
  // are words 8 and 9, then 10 and 11.
  for (int32_t p = 4; p < length; p += 2) {
    const int32_t attribute = request[5 + p - 1], value = request[5 + p];
    if (attribute < 6 || attribute > 15)
      return TransactionFail(base, usr, ERR_UNSUPPORTED_ITEM_KIND, attribute);
    if (!Valid(attribute, value))
      return TransactionFail(base, usr, ERR_UNSUPPORTED_ITEM_KIND, value);
    // These attributes may change only while DSGetTransState answers 0.
    const bool idle =
        attribute == 8 || attribute == 9 || attribute == 11 || attribute == 12 || attribute == 13;
    if (idle && DSGetTransState(base, usr) != 0)
      return TransactionFail(base, usr, ERR_BACKUP_MODE_ALREADY, 0);
    if ((attribute == 13 || attribute == 14) && value < 1)
      return TransactionFail(base, usr, ERR_NO_DIAGNOSTICS_RECORDED, 0);
    // Each pair is written as soon as it passes its checks, so a later failure leaves the earlier
    // pairs set.
    Wd(base, usr, kFields[attribute - 6][0]) = value;
    if (kFields[attribute - 6][1] != 0) Wd(base, usr, kFields[attribute - 6][1]) = value;
  }
  return 0;
}

void DSSetTransStart(int32_t* base, int32_t usr, int32_t* word3) {
  if (!InStorage(base, usr, USR_WORDS)) {
    *word3 = ERR_INVALID_MOS_PARAMETER;
    return;
  }
  const int32_t previous = Wd(base, usr, USR_TRANSACTION_START);
  // A value outside 1 to 3 leaves the setting as it is. For example, word 3 of 5 with a start of 2
  // answers 2 and changes nothing.
  if (*word3 >= 1 && *word3 <= 3) Wd(base, usr, USR_TRANSACTION_START) = *word3;
  *word3 = previous;
}

void DSSesFlag(int32_t* base, int32_t usr, int32_t* word3) {
  if (!InStorage(base, usr, USR_WORDS)) {
    *word3 = ERR_INVALID_MOS_PARAMETER;
    return;
  }
  const int32_t previous = Wd(base, usr, USR_TRANSACTION_VIEW);
  // The old view is read before it is overwritten. When it held neither 2 nor 3, word 3 keeps the
  // value sent.
  Wd(base, usr, USR_TRANSACTION_VIEW) = *word3 != 0 ? 2 : 3;
  if (previous == 2) *word3 = 1;
  if (previous == 3) *word3 = 0;
}

int32_t DSSetTransOptions(int32_t* base, const int32_t* request) {
  const int32_t length = request[0];
  // Lengths from 0 to 64 keep every copied word inside `commit`.
  if (length < 0 || length > 64) return ERR_INVALID_MOS_PARAMETER;
  // This builds a DSCommit block: word 3 is 0 (a commit), word 4 is the session and word 5 is the
  // length. Request word w lands in word 5 + w. With a length of 5, request words 3 and 4 become
  // words 8 and 9, which is DSCommit's first pair.
  int32_t commit[5 + 3 + 64] = {0, 0, 0, 0, request[1], length};
  for (int32_t w = 3; w < length; ++w) commit[5 + w] = request[w];
  return DSCommit(base, commit, 5 + length);
}

// DSBindStm: a statement built while a program runs (a recursive call's
// copy of a routine's statement) opens the tables its unshared programs
// name and records its databanks, as a statement's set-up does, and keeps
// the state its maker gave it.
int32_t DSBindStm(int32_t* base, int32_t usr, int32_t stm) {
  if (!InStorage(base, stm, STM_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  // DSOpenStm may leave another status, so the status from before the open is put back whatever
  // the open answers.
  const int32_t status = Wd(base, stm, STM_STATUS);
  const int32_t rc = DSOpenStm(base, 0, usr, stm);
  Wd(base, stm, STM_STATUS) = status;
  return rc;
}

// DSUnlinkStm: such a statement lets its transaction and tables go before
// it is freed.
int32_t DSUnlinkStm(int32_t* base, int32_t usr, int32_t stm) {
  return DSReleaseStm(base, 0, usr, stm);
}

void RequestInstallRuntimeServices() {
  // The table is built once, on the first call. Its static storage keeps the installed address
  // valid for the rest of the run.
  static const interp::RequestServiceTable table = [] {
    interp::RequestServiceTable t{};
    t.set_trans_options = DSSetTransOptions;
    t.sql_state = DSSqlState;
    t.std_name = DSStdName;
    t.sequence_value = DSSeqRuntimeValue;
    t.escape_translate = EscTranslateService;
    t.object_name = RequestObjectName;
    t.bind_statement = DSBindStm;
    t.unlink_statement = DSUnlinkStm;
    t.debugger_break = DSBREAK2;
    return t;
  }();
  interp::DAInstallRequestServices(&table);
}
