// DSBkpCopyLog and DSBkpDelLog over the log table of the LOG databank.
// Every work block is given back once on every way out; every table opened
// or created here is closed before its block goes.
#include "kernel/backup_log.h"

#include <cstring>

#include "dk/databank_file.h"
#include "dk/request.h"
#include "dk/set_table.h"
#include "dk/table_entries.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/roll_forward.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace {

// DKEXE1 request codes, each paired below with its request layout: the root page with ROO words,
// append, delete-objects and drop-all with the SETRQ words of a work block, and create-table and
// drop-records with CRT words.
constexpr int32_t kRootPage = 51, kAppend = 6, kDeleteObjects = 19, kDropAll = 23,
                  kDropRecords = 22, kCreateTable = 16;
// Type and method words of the create request that makes the backup's set table.
constexpr int32_t kSetTypeCode = 151, kSetMethod = 1;
// DKDDS1 words of the log block: the databank, the mark, the count and the
// object identifiers.
constexpr int32_t kDeleteLid = 17, kDeleteMark = 25, kDeleteCount = 29, kDeleteIds = 30;

// Ties the work area to the caller's session block so that failures reach its result vector. Both
// writers do nothing when usr is not a whole session block in storage, so the status in the
// request is still set.
struct Session {
  int32_t* base;
  int32_t usr;
  // Writes the whole result vector: code, logical id, sequence number, attribute and the bit mask.
  void Fail(int32_t status, int32_t lid, int32_t seqno, int32_t attribute, int32_t bits) const {
    if (!InStorage(base, usr, USR_WORDS)) return;
    Wd(base, usr, USR_RVEC_RCODE) = status;
    Wd(base, usr, USR_RVEC_LID) = lid;
    Wd(base, usr, USR_RVEC_SEQNO) = seqno;
    Wd(base, usr, USR_RVEC_ATTRIBUTE) = attribute;
    Wd(base, usr, USR_RVEC_BITVEC) = bits;
  }
  // Writes only the return code; the other result vector words keep what they held, which is why
  // callers clear the bit vector themselves.
  void Code(int32_t status) const {
    if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = status;
  }
};

// Looks a databank up (kind 5): 0 with the request filled, or the failure
// (a positive look-up status is -19046), reported into the session.
int32_t LookUp(const Session& s, int32_t lid, int32_t* rq) {
  // The whole request is cleared so that no words left from an earlier look-up reach DSOpenDcb,
  // which answers with its status in the kind word.
  std::memset(rq, 0, OPD_WORDS * sizeof(int32_t));
  rq[OPD_KIND] = 5;
  rq[OPD_LID] = lid;
  rq[OPD_SEQNO] = -1;
  DSOpenDcb(s.base, rq);
  int32_t status = rq[OPD_KIND];
  // Success needs a zero status and a DCB. A zero status with DCB 0 falls through, and because 0
  // >= 0 it is reported as the positive-answer error.
  if (status == 0 && rq[OPD_DCB] != 0) return 0;
  if (status >= 0) status = ERR_DATABANK_UNKNOWN_POSITIVE_ANSWER;
  s.Fail(status, lid, -1, rq[OPD_TYPE], RVEC_MASK_DATABANK);
  return status;
}

// Asks for 4 * LogBlockWords() bytes and zeroes the block so that every request word starts at 0.
// Gives 0 when no memory is left.
int32_t Block(int32_t* base) {
  int32_t block = 0;
  DSGetMemRaw(base, &block, 4 * LogBlockWords());
  if (block != 0) std::memset(&Wd(base, block, 0), 0, 4 * static_cast<size_t>(LogBlockWords()));
  return block;
}

// Freeing with size 0 gives the block back, and the handle is reset to 0. A second Give is then a
// no-op, so error paths may give both blocks even if only one was got.
void Give(int32_t* base, int32_t* block) {
  if (*block != 0) DSGetMem(base, block, 0);
  *block = 0;
}

}  // namespace

// Copies the log records of databank lid into a new set table of the backup databank. It stops at
// the first backup mark of lid whose four words equal BCL_MARK, or at the log's end. The status
// word gets the count or an error.
void DSBkpCopyLog(int32_t* base, int32_t* request) {
  const Session s{base, request[BCL_USR]};
  request[BCL_STATUS] = 0;
  if (KernelSys(base) == 0) {
    request[BCL_STATUS] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  const int32_t lid = request[BCL_LID], backup_lid = request[BCL_BACKUP_LID];
  int32_t db[OPD_WORDS], bk[OPD_WORDS], log[OPD_WORDS];
  int32_t rc = LookUp(s, lid, db);
  if (rc == 0) rc = LookUp(s, backup_lid, bk);
  if (rc != 0) {
    request[BCL_STATUS] = rc;
    return;
  }
  // The backup databank must be held with access mode 1. Only the return code is reported here.
  if (Wd(base, bk[OPD_DCB], DCB_ACCESS_MODE) != 1) {
    s.Code(request[BCL_STATUS] = ERR_DATABANK_NOT_HELD_EXCLUSIVELY);
    return;
  }
  // The databank's restore directory stamp goes into the backup's header.
  int32_t roo[ROO_WORDS] = {4, db[OPD_DID], lid};
  // Code 4 reads the databank's restore directory stamp. Code 9 runs only when that read succeeds,
  // and writes the stamp into the backup's header.
  roo[ROO_SEQNO] = -1;
  DKEXE1(kRootPage, roo);
  if (roo[ROO_CODE] == 0) {
    const int32_t stamp = roo[ROO_STAMP];
    // Clears what the read answered, so that only the words set below go with code 9.
    std::memset(roo, 0, sizeof roo);
    roo[ROO_CODE] = 9;
    roo[ROO_DATABANK] = bk[OPD_DID];
    roo[ROO_OTHER_DID] = backup_lid;
    roo[ROO_STAMP] = stamp;
    roo[ROO_SEQNO] = -1;
    DKEXE1(kRootPage, roo);
  }
  // A nonzero code from either root page call ends the copy before the log is touched.
  if (roo[ROO_CODE] != 0) {
    rc = roo[ROO_CODE] + ERR_DATABANK_KERNEL_BASE;
    s.Fail(rc, backup_lid, -1, bk[OPD_TYPE], RVEC_MASK_DATABANK);
    request[BCL_STATUS] = rc;
    return;
  }
  // The log databank is looked up only after the header is stamped, so a failure here leaves the
  // stamp written.
  if ((rc = LookUp(s, LOG_LID, log)) != 0) {
    request[BCL_STATUS] = rc;
    return;
  }
  // Both blocks are got before anything is created. If either is missing, both go back (Give skips
  // the one that is 0).
  int32_t set_block = Block(base), log_block = Block(base);
  if (set_block == 0 || log_block == 0) {
    Give(base, &set_block);
    Give(base, &log_block);
    s.Code(request[BCL_STATUS] = ERR_SQLPOOL_EXHAUSTED);
    return;
  }
  int32_t* out = &Wd(base, set_block, 0);
  int32_t crt[CRT_WORDS] = {};
  // The status word is preset to -2. Any nonzero answer is a failure.
  crt[RQ_STATUS] = -2;
  crt[RQ_DID] = backup_lid;
  crt[RQ_TYPE] = kSetTypeCode;
  crt[RQ_TBL] = BACKUP_SET_TABLE;
  crt[RQ_METHOD] = kSetMethod;
  DKEXE1(kCreateTable, crt);
  if (crt[RQ_STATUS] != 0) {
    rc = crt[RQ_STATUS] > 0 ? ERR_DATABANK_KERNEL_ANSWERED_SET
                            : crt[RQ_STATUS] + ERR_DATABANK_KERNEL_BASE;
    s.Code(rc);
    if (InStorage(base, s.usr, USR_WORDS)) Wd(base, s.usr, USR_RVEC_BITVEC) = 0;
    // A positive answer still handed out a table, so the table is closed before the blocks go. A
    // negative answer is shifted into the kernel error range.
    if (crt[RQ_STATUS] > 0) CloseTable(crt[RQ_TABLE], BACKUP_SET_TABLE);
    Give(base, &set_block);
    Give(base, &log_block);
    request[BCL_STATUS] = rc;
    return;
  }
  // The set block becomes the append request: its table handle and number stay put while each
  // record is copied in at LOG_RECORD_WORD.
  out[SETRQ_TABLE] = crt[RQ_TABLE];
  out[SETRQ_TBL] = BACKUP_SET_TABLE;
  int32_t* in = &Wd(base, log_block, 0);
  bool borrowed = false;
  // When OpenLog sets borrowed, the log table is not closed by this function at the end.
  if (OpenLog(in, 4, LOG_LID, &borrowed) != 0) {
    // The order here follows the rule of the file: the set table is closed before the set block is
    // given back.
    s.Code(ERR_LOG_CANNOT_OPENED);
    Give(base, &log_block);
    CloseTable(crt[RQ_TABLE], BACKUP_SET_TABLE);
    Give(base, &set_block);
    request[BCL_STATUS] = ERR_LOG_CANNOT_OPENED;
    return;
  }
  LogReader reader{in};
  int32_t count = 0, status = 0;
  for (;;) {
    // A positive answer is the log's end and a negative one an error. Zero hands back a record.
    const int32_t r = reader.Next();
    if (r > 0) break;
    if (r < 0) {
      status = r;
      s.Fail(r, LOG_LID, -1, 0, RVEC_MASK_DATABANK);
      break;
    }
    const int32_t* rec = reader.Record();
    const int32_t length = reader.Length();
    // A commit record belongs to no databank: its word 2 is the commit's
    // kind, which may equal a logical id.
    if (length <= LOGREC_LID || rec[LOGREC_LID] != lid || rec[LOGREC_TYPE] == LOGREC_COMMIT)
      continue;
    if (rec[LOGREC_TYPE] == LOGREC_BACKUP_MARK) {
      // Only the requested mark stops the copy, and it is not counted. Other marks of this
      // databank are counted but not appended. For example, with marks A then B in the log and B
      // requested, A adds 1 to the count.
      if (length >= LOGREC_MARK + 4 &&
          std::memcmp(rec + LOGREC_MARK, request + BCL_MARK, 4 * sizeof(int32_t)) == 0)
        break;
      ++count;
      continue;
    }
    // The record is copied whole, length words of 4 bytes each. A positive append answer counts as
    // success.
    std::memcpy(out + LOG_RECORD_WORD, rec, 4 * static_cast<size_t>(length));
    out[SETRQ_RC] = 0;
    out[SETRQ_LENGTH] = length;
    DKEXE1(kAppend, out);
    if (out[SETRQ_RC] < 0) {
      status = out[SETRQ_RC] + ERR_DATABANK_KERNEL_BASE;
      s.Code(status);
      if (InStorage(base, s.usr, USR_WORDS)) Wd(base, s.usr, USR_RVEC_BITVEC) = 0;
      break;
    }
    ++count;
  }
  if (!borrowed) {
    const int32_t closed = CloseTable(in[SETRQ_TABLE], LOG_TABLE);
    // A close failure is reported only if no earlier error is held, so the first error wins.
    if (closed != 0 && status == 0) {
      status = closed;
      s.Fail(closed, LOG_LID, -1, 0, RVEC_MASK_DATABANK);
    }
  }
  Give(base, &log_block);
  // The set table's close failure sets the status but not the result vector.
  const int32_t closed = CloseTable(out[SETRQ_TABLE], BACKUP_SET_TABLE);
  if (closed != 0 && status == 0) status = closed;
  Give(base, &set_block);
  // For example, 3 appended records plus one other mark give 4.
  request[BCL_STATUS] = status != 0 ? status : count;
}

// Mode 3 empties the log and, when there is one, the log's LOB directory table. This is allowed
// only while the database is offline. Mode 1 finds the mark in the log by BDL_NUMBER, and other
// modes take it from BDL_MARK. Both then delete the listed objects' records up to that mark.
void DSBkpDelLog(int32_t* base, int32_t* request, int32_t request_words) {
  const int32_t sys = KernelSys(base);
  if (sys == 0) {
    request[BDL_MODE] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return;
  }
  const Session s{base, request[BDL_USR]};
  const int32_t mode = request[BDL_MODE], n = request[BDL_COUNT];
  // The identifier list stays within 100 entries and the request.
  if (mode != 3 && (n < 0 || n > BDL_MAX_IDS || BDL_IDS + int64_t{n} > request_words)) {
    s.Code(request[BDL_MODE] = ERR_INVALID_MOS_PARAMETER);
    return;
  }
  int32_t log[OPD_WORDS];
  int32_t rc = LookUp(s, LOG_LID, log);
  if (rc != 0) {
    // Overwrites the -1 that LookUp reported with the sequence number DSOpenDcb left.
    if (InStorage(base, s.usr, USR_WORDS)) Wd(base, s.usr, USR_RVEC_SEQNO) = log[OPD_SEQNO];
    request[BDL_MODE] = rc;
    return;
  }
  int32_t block = Block(base);
  if (block == 0) {
    s.Code(request[BDL_MODE] = ERR_SQLPOOL_EXHAUSTED);
    return;
  }
  int32_t* b = &Wd(base, block, 0);
  bool borrowed = false;
  if (OpenLog(b, 3, LOG_LID, &borrowed) != 0) {
    Give(base, &block);
    s.Code(request[BDL_MODE] = ERR_LOG_CANNOT_OPENED);
    return;
  }
  // The table handle is kept apart because the block is given to the reader in mode 1 and refilled
  // for the delete. It is put back into SETRQ_TABLE before the delete.
  const int32_t table = b[SETRQ_TABLE];
  int32_t status = 0;
  // Every failure after the open is reported against the log with its sequence number.
  auto fail = [&](int32_t r) {
    status = r;
    s.Fail(r, LOG_LID, log[OPD_SEQNO], 0, RVEC_MASK_DATABANK);
  };
  if (mode == 3) {
    if (Wd(base, sys, SYS_DATABASE_OFFLINE) == 0) {
      status = ERR_DATABASE_NOT_OFFLINE;
      s.Code(status);
    } else {
      b[SETRQ_RC] = 0;
      DKEXE1(kDropAll, b);
      if (b[SETRQ_RC] < 0) fail(b[SETRQ_RC] + ERR_DATABANK_KERNEL_BASE);
      // The LOB directory records are dropped only after drop-all succeeded and when the system
      // block names a directory TCB in storage. Otherwise that step is skipped without error.
      const int32_t lobdir = Wd(base, sys, SYS_LOGDB_LOBDIR_TCB);
      if (status == 0 && InStorage(base, lobdir, TCB_WORDS)) {
        int32_t drp[CRT_WORDS] = {};
        drp[RQ_DID] = LOG_LID;
        drp[RQ_TABLE] = Wd(base, lobdir, TCB_TBL);
        drp[RQ_TBL] = LOGDB_LOBDIR_TABLE;
        DKEXE1(kDropRecords, drp);
        if (drp[RQ_STATUS] < 0) fail(drp[RQ_STATUS] + ERR_DATABANK_KERNEL_BASE);
      }
    }
  } else {
    int32_t mark[4];
    if (mode == 1) {
      // If no matching mark is found, the delete still runs, with a mark of all -1 words.
      std::fill(mark, mark + 4, -1);
      LogReader reader{b};
      bool started = false;
      for (;;) {
        const int32_t r = reader.Next(true);
        if (r > 0) break;
        if (r < 0) {
          fail(r);
          break;
        }
        const int32_t* rec = reader.Record();
        const int32_t length = reader.Length();
        if (length <= LOGREC_LID || rec[LOGREC_LID] != request[BDL_LID]) continue;
        // Records of BDL_LID before its first backup-start record are skipped, and so is that
        // start record. Only marks after it are matched against BDL_NUMBER.
        if (!started) {
          started = rec[LOGREC_TYPE] == LOGREC_BACKUP_START;
          continue;
        }
        if (rec[LOGREC_TYPE] == LOGREC_BACKUP_MARK && length >= LOGREC_MARK + 4 &&
            rec[LOGREC_NUMBER] == request[BDL_NUMBER]) {
          std::memcpy(mark, rec + LOGREC_MARK, sizeof mark);
          break;
        }
      }
    } else {
      std::memcpy(mark, request + BDL_MARK, sizeof mark);
    }
    // The delete runs only when the mark search ended without error.
    if (status == 0) {
      b[SETRQ_TABLE] = table;
      b[SETRQ_TBL] = LOG_TABLE;
      b[SETRQ_RC] = 0;
      b[kDeleteLid] = request[BDL_LID];
      std::memcpy(b + kDeleteMark, mark, sizeof mark);
      b[kDeleteCount] = n;
      // Copies n identifiers of 4 bytes each. The check at the start keeps them inside the
      // request.
      std::memcpy(b + kDeleteIds, request + BDL_IDS, 4 * static_cast<size_t>(n));
      DKEXE1(kDeleteObjects, b);
      // A positive delete answer is kept as the status.
      if (b[SETRQ_RC] < 0)
        fail(b[SETRQ_RC] + ERR_DATABANK_KERNEL_BASE);
      else
        status = b[SETRQ_RC];
    }
  }
  if (!borrowed) {
    const int32_t closed = CloseTable(table, LOG_TABLE);
    // The close failure replaces a zero or positive status but never an earlier error.
    if (closed != 0 && status >= 0) fail(closed);
  }
  Give(base, &block);
  // The status goes back in the mode word.
  request[BDL_MODE] = status;
}
