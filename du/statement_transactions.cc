// Statements and the user's transaction: binding a starting statement to it
// (begun on the spot when the session allows), the read-only rule on the
// databanks a statement touches, statement-owned transactions parked on
// their statement between requests, and the saving and restoring of the
// per-databank entries (TRS) when transactions are stacked.
//
// A statement's databank access list (STM LTRS) is a block whose words from
// field 1 on are pairs {TRS entry, access}, ended by -1.
#include "du/pool_words.h"
#include "du/record_access_words.h"
#include "du/statement_records.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "platform/error_numbers.h"

using du::W;

using du::F;

namespace {

// Upper bound on the pairs read from an access list. A list with no -1 end word within 100 pairs
// makes RaiseAccess fail with ERR_INDEX_OR_IMAGE_MISSING.
constexpr int32_t kMaxAccessPairs = 100;

// A transaction counts as open only when tp is nonzero and its state word is exactly 1. States
// such as 0 or -1 count as not open.
bool Open(int32_t* base, int32_t tp) {
  return tp != 0 && W(base, F(tp, TP_TRANSACTION_STATE)) == 1;
}

// The program type of the active command. When STM_ACTIVE_COM is 0, the address stm + STM_NEXT_COM
// itself is passed, not the word stored there.
int32_t ActiveProgramType(int32_t* base, int32_t stm) {
  const int32_t active = W(base, F(stm, STM_ACTIVE_COM));
  return du::ProgramType(base, active != 0 ? active : stm + STM_NEXT_COM);
}

// The load check: 1 when the statement is a plain insert into the loading
// table, 0 when it names other tables, -18045 for another program type.
int32_t LoadCheck(int32_t* base, int32_t usr, int32_t stm) {
  // A negative cached name means an earlier call found other tables, so 0 is answered without
  // walking the records again.
  if (W(base, F(stm, STM_LOADING_TNAME)) < 0) return 0;
  const int32_t locked = W(base, F(usr, USR_LOCKED_TCB));
  const int32_t loading =
      du::BlockInside(base, locked, TCB_WORDS) ? W(base, F(locked, TCB_TNAME)) : 0;
  // A cached match answers 1 without walking the records.
  if (W(base, F(stm, STM_LOADING_TNAME)) == loading && loading != 0) return 1;
  bool others = false, wrong_type = false;
  // The walk covers every record, since the callback always returns true. One listed block naming
  // another table sets `others`, and one record of a program type other than 3 sets `wrong_type`.
  du::ForEachRecord(base, stm, [&](int32_t r) {
    ForEachListedRecordBlock(base, r,
                             [&](int32_t* rec) { others = others || rec[DUREC_TNAME] != loading; });
    wrong_type = wrong_type || du::ProgramType(base, r) != 3;
    return true;
  });
  if (others) {
    W(base, F(stm, STM_LOADING_TNAME)) = -1;
    return 0;
  }
  // The wrong-type case is not cached, so the next call walks the records again.
  if (wrong_type) return ERR_WRONG_PROGRAM_TYPE;
  W(base, F(stm, STM_LOADING_TNAME)) = loading;
  return 1;
}

// Step 9: each databank of the access list raised to the access asked.
int32_t RaiseAccess(int32_t* base, int32_t stm, int32_t tp) {
  // Each pair k occupies words list+1+2k and list+2+2k. For example, k=0 reads list+1 (TRS) and
  // list+2 (access), and k=1 reads list+3 and list+4. The sum is formed in 64 bits before
  // BlockInside checks it.
  const int32_t list = W(base, F(stm, STM_LTRS));
  for (int32_t k = 0; k < kMaxAccessPairs; ++k) {
    const int64_t pair = int64_t{list} + 1 + 2 * k;
    // Returns 0 at the -1 end word, or when the pair's first word lies outside the pool.
    if (!du::BlockInside(base, pair, 1) || W(base, pair) == -1) return 0;
    // An end word was not found here, but the access word lies outside the pool.
    if (!du::BlockInside(base, pair, 2)) return ERR_INDEX_OR_IMAGE_MISSING;
    const int32_t trs = W(base, pair);
    const int32_t access = W(base, pair + 1);
    if (!du::BlockInside(base, trs, TRS_WORDS)) return ERR_INDEX_OR_IMAGE_MISSING;
    int32_t& status = W(base, F(trs, TRS_STATUS));
    // Access is only ever raised, never lowered. A databank already at or above the asked access
    // is left as it is.
    if (access <= status) continue;
    // In a read-only transaction, access 3 is refused unless the program type is 1, 57, 84 or 85.
    // Those types get status at least 1, never 3.
    if (access == 3 && W(base, F(tp, TP_READ_WRITE_MODE)) == READ_ONLY_MODE) {
      const int32_t type = ActiveProgramType(base, stm);
      if (type != 1 && type != 57 && type != 84 && type != 85) return ERR_ROWCHK_READ_ONLY;
      if (status < 1) status = 1;
    } else {
      status = access;
    }
  }
  return ERR_INDEX_OR_IMAGE_MISSING;  // no end word within the limit
}

int32_t StartTrans(int32_t* base, int32_t stm, int32_t usr) {
  int32_t tp = W(base, F(usr, USR_TP));
  // An open transaction of scope 2 is ended automatically first. USR_TP is then read again,
  // because the end can change it.
  if (Open(base, tp) && W(base, F(tp, TP_TRANSACTION_SCOPE)) == 2) {
    int32_t end[3] = {END_AUTOMATIC, usr, stm};
    DSEndTransWork(base, end, 1, nullptr, 0);
    if (end[0] != 0) return end[0];
    tp = W(base, F(usr, USR_TP));
  }
  // An open transaction of scope 4 refuses the statement outright.
  if (Open(base, tp) && W(base, F(tp, TP_TRANSACTION_SCOPE)) == 4)
    return ERR_DEFINITIONS_CANNOT_RUN_INSIDE;
  const int32_t list = W(base, F(stm, STM_LTRS));
  // A statement with no access list touches no databank and needs no transaction.
  if (list == 0) return 0;
  int32_t status = 0;
  if (tp != 0) {
    const int32_t scope = W(base, F(tp, TP_TRANSACTION_SCOPE));
    if (scope != 3 && scope != 4) DSSetTransScope(base, &status, usr, 1);
    // State -1 marks the transaction unusable. This is checked after the scope is set.
    if (W(base, F(tp, TP_TRANSACTION_STATE)) == -1) return ERR_TP_UNUSABLE;
  }
  if (!Open(base, tp)) {
    // While the user is loading, a LoadCheck result of 1 succeeds with no transaction and a
    // negative result is returned. A result of 0 continues below.
    if (W(base, F(usr, USR_LOADCB)) != 0) {
      const int32_t load = LoadCheck(base, usr, stm);
      if (load != 0) return load > 0 ? 0 : load;
    }
    // When no automatic begin is allowed, the statement may still run if its first pair exists (is
    // not the -1 end) and asks access 1.
    if (W(base, F(usr, USR_TRANSACTION_START)) != 1) {
      const bool first_reads = du::BlockInside(base, int64_t{list} + 2, 1) &&
                               W(base, F(list, 1)) != -1 && W(base, F(list, 2)) == 1;
      return first_reads ? 0 : ERR_NO_TRANSACTION_ACTIVE;
    }
    // DSAllocTP reports its outcome through USR_TRV_COND, where a negative value is the failure
    // returned.
    W(base, F(usr, USR_TRV_COND)) = BEGIN_AUTOMATIC;
    DSAllocTP(base, usr);
    if (W(base, F(usr, USR_TRV_COND)) < 0) {
      W(base, F(usr, USR_RVEC_BITVEC)) = 0;
      return W(base, F(usr, USR_TRV_COND));
    }
    tp = W(base, F(usr, USR_TP));
    DSSetTransScope(base, &status, usr, 1);
  }
  // A statement binds to the first transaction it runs under. Running it later under another
  // transaction is refused.
  if (W(base, F(stm, STM_TP)) == 0) W(base, F(stm, STM_TP)) = tp;
  if (W(base, F(stm, STM_TP)) != tp) return ERR_OTHER_TRANSACTION;
  const int32_t xa = W(base, F(usr, USR_XAENT));
  // The statement's tables are registered only with an XA entry of this same transaction whose
  // state is not 50, 55 or 58.
  if (xa != 0 && du::BlockInside(base, xa, XAENT_WORDS) && W(base, F(xa, XAENT_TP)) == tp) {
    const int32_t state = W(base, F(xa, XAENT_STATE));
    if (state != 50 && state != 55 && state != 58) {
      status = RegisterStatementTables(base, usr, stm, tp);
      if (status != 0) return status;
    }
  }
  // The stacked marks must succeed before any databank's access is raised.
  status = DUSetStackedMarks(base, usr);
  if (status != 0) return status;
  return RaiseAccess(base, stm, tp);
}

// Pushes the statement's own transaction on the user's stack, the user's
// entries saved into the outer one and restored from it; 0 or a failure.
int32_t PushOwned(int32_t* base, int32_t usr, int32_t stp) {
  // Already innermost (not parked): pushing it again would link it to itself.
  if (W(base, F(usr, USR_TP)) == stp) return 0;
  // The outer transaction's entries are saved into it before it is covered. A save failure leaves
  // the stack unchanged.
  if (W(base, F(usr, USR_TP)) != 0) {
    int32_t save[4] = {0, usr, 0, 0};
    DSSaveTrs(base, save);
    if (save[0] != 0) return save[0];
  }
  // Transactions stack through word 0: stp links to the outer one and becomes the user's current
  // transaction.
  W(base, stp) = W(base, F(usr, USR_TP));
  W(base, F(usr, USR_TP)) = stp;
  // The user's entries are set from the copies saved when stp was parked.
  int32_t restore[4] = {0, usr, 0, 0};
  DSRestoreTrs(base, restore);
  return restore[0];
}

// Returns the statement's transaction only if that transaction names this statement as its owner,
// else 0.
int32_t OwnedBy(int32_t* base, int32_t stm) {
  const int32_t stp = W(base, F(stm, STM_TP));
  return stp != 0 && W(base, F(stp, TP_OWNER_STM)) == stm ? stp : 0;
}

// Copies every field from TRS_DCB through TRS_DELETE_SEQNO inclusive.
void CopySaved(int32_t* base, int32_t from, int32_t to) {
  for (int32_t f = TRS_DCB; f <= TRS_DELETE_SEQNO; ++f) W(base, F(to, f)) = W(base, F(from, f));
}

}  // namespace

// A negative result is also recorded in USR_RVEC_RCODE.
void DSStmStartTrans(int32_t* base, int32_t* status, int32_t stm, int32_t usr) {
  *status = StartTrans(base, stm, usr);
  if (*status < 0) W(base, F(usr, USR_RVEC_RCODE)) = *status;
}

void DSStmResumeTrans(int32_t* base, int32_t* pb) {
  // pb[1] is the user, pb[2] the statement and pb[3] the request code. pb[0] receives the result.
  const int32_t usr = pb[1], stm = pb[2], code = pb[3];
  pb[0] = 0;
  if (const int32_t stp = OwnedBy(base, stm); stp != 0) {
    pb[0] = PushOwned(base, usr, stp);
    // Codes 31 and 33 end the resumed owned transaction right after it is pushed back.
    if (pb[0] != 0 || (code != 31 && code != 33)) return;
    int32_t end[3] = {END_AFTER_SUCCESS, usr, stm};
    DSEndTransWork(base, end, 1, nullptr, 0);
    if ((pb[0] = end[0]) != 0) return;
  }
  const int32_t tp = W(base, F(usr, USR_TP));
  // No owned transaction is begun when the user has no automatic end, one is already open, or the
  // statement holds WITH_HOLD 2.
  if (W(base, F(usr, USR_TRANSACTION_AUTOCOMMIT)) == NO_AUTOMATIC_END || Open(base, tp) ||
      W(base, F(stm, STM_WITH_HOLD)) == 2)
    return;
  // The transaction is read-only unless the session is not read-only and the statement has a
  // program type of 2, 16, 58 or 59.
  int32_t mode = READ_ONLY_MODE;
  if (W(base, F(usr, USR_SESSION_READ_WRITE_MODE)) != READ_ONLY_MODE &&
      du::AnyProgramType(base, stm, {2, 16, 58, 59}))
    mode = 0;
  W(base, F(usr, USR_NEXT_READ_WRITE_MODE)) = mode;
  W(base, F(usr, USR_TRV_COND)) = BEGIN_AUTOMATIC;
  DSAllocTP(base, usr);
  if (W(base, F(usr, USR_TRV_COND)) < 0) {
    pb[0] = W(base, F(usr, USR_TRV_COND));
    return;
  }
  // Naming the statement as owner is what OwnedBy and DSStmParkTrans recognise later.
  W(base, F(W(base, F(usr, USR_TP)), TP_OWNER_STM)) = stm;
}

void DSStmParkTrans(int32_t* base, int32_t* pb, int32_t request_code, const int32_t* access) {
  const int32_t usr = pb[1], stm = pb[2];
  const int32_t tp = W(base, F(usr, USR_TP));
  // Only the user's current transaction, and only if this statement owns it, is parked.
  if (tp == 0 || W(base, F(tp, TP_OWNER_STM)) != stm) return;
  // Nothing was begun in state 0, so the transaction is only disowned.
  if (W(base, F(tp, TP_TRANSACTION_STATE)) == 0) {
    W(base, F(tp, TP_OWNER_STM)) = 0;
    return;
  }
  const bool read_only = W(base, F(tp, TP_READ_WRITE_MODE)) == READ_ONLY_MODE;
  // For codes 32 and 33 the transaction is ended instead of parked when the request failed, or
  // when pb[3] is 0 and the transaction is read-only or access 3 was asked, or when WITH_HOLD is
  // 2.
  if ((request_code == 32 || request_code == 33) &&
      (pb[0] < 0 || (pb[3] == 0 && (read_only || (access && *access == 3))) ||
       W(base, F(stm, STM_WITH_HOLD)) == 2)) {
    int32_t end[3] = {END_AFTER_SUCCESS, usr, stm};
    DSEndTransWork(base, end, 1, nullptr, 0);
    if (pb[0] == 0) pb[0] = end[0];  // a failed commit is not reported as success
    return;
  }
  // The statement keeps the transaction, so OwnedBy finds it again on resume.
  W(base, F(stm, STM_TP)) = tp;
  int32_t save[4] = {0, usr, 0, 0};
  DSSaveTrs(base, save);
  // A failed save rolls the owned transaction back and reports the save's failure, not the
  // rollback's.
  if (save[0] != 0) {
    int32_t end[3] = {END_ROLLBACK_OWNED, usr, stm};
    DSEndTransWork(base, end, 1, nullptr, 0);
    pb[0] = save[0];
    return;
  }
  // Pops the transaction: its link becomes the user's current one, and the link is cleared so the
  // parked transaction stands alone.
  W(base, F(usr, USR_TP)) = W(base, tp);
  W(base, tp) = 0;
  // Restores entries only when an outer transaction was uncovered.
  if (W(base, F(usr, USR_TP)) != 0) {
    int32_t restore[4] = {0, usr, 0, 0};
    DSRestoreTrs(base, restore);
    if (restore[0] != 0) pb[0] = restore[0];
  }
}

void DSEndStmTrans(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1], stm = pb[2];
  pb[0] = 0;
  const int32_t stp = OwnedBy(base, stm);
  if (stp == 0) return;
  // The owned transaction must be current again before it is ended.
  if ((pb[0] = PushOwned(base, usr, stp)) != 0) return;
  int32_t end[3] = {END_AFTER_SUCCESS, usr, stm};
  DSEndTransWork(base, end, 1, nullptr, 0);
  pb[0] = end[0];
}

void DSSaveTrs(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1];
  const int32_t tp = W(base, F(usr, USR_TP));
  if (tp == 0) {
    pb[0] = ERR_NO_TRANSACTION_ACTIVE;
    return;
  }
  int32_t* link = &W(base, F(tp, TP_SAVE_TRS));
  // When the state is 0 or pb[3] is 103, nothing is copied and the whole saved chain is freed
  // below.
  if (W(base, F(tp, TP_TRANSACTION_STATE)) != 0 && pb[3] != 103) {
    for (int32_t trs = W(base, F(usr, USR_TRS)); trs != 0; trs = W(base, trs)) {
      // Only entries with a positive status are saved. Each saved entry reuses the next block of
      // the chain and allocates only when the chain runs short.
      if (W(base, F(trs, TRS_STATUS)) <= 0) continue;
      if (*link == 0) {
        const int32_t copy = du::NewBlock(base, TRS_BYTES_EACH);
        // When allocation fails, the whole chain is freed and cleared, including blocks already
        // filled.
        if (copy == 0) {
          for (int32_t b = W(base, F(tp, TP_SAVE_TRS)), n; b != 0; b = n) {
            n = W(base, b);
            du::FreeBlock(base, b);
          }
          W(base, F(tp, TP_SAVE_TRS)) = 0;
          pb[0] = ERR_SQLPOOL_EXHAUSTED;
          return;
        }
        *link = copy;
      }
      CopySaved(base, trs, *link);
      // The references counted in TRS_CDB_COUNT move to the copy. DSRestoreTrs adds them back.
      W(base, F(trs, TRS_STATUS)) = 0;
      W(base, F(trs, TRS_CDB_COUNT)) = 0;
      W(base, F(trs, TRS_DELETE_PENDING)) = 0;
      link = &W(base, *link);
    }
    W(base, F(tp, TP_SAVE_ATOMIC)) = W(base, F(usr, USR_ATOMIC));
    W(base, F(usr, USR_ATOMIC)) = 0;
  }
  // Frees the chain's surplus. For example, a three-block chain with one saved entry loses its
  // last two blocks.
  for (int32_t b = *link, n; b != 0; b = n) {
    n = W(base, b);
    du::FreeBlock(base, b);
  }
  *link = 0;
  // Stays 1 until DSRestoreTrs clears it.
  W(base, F(tp, TP_SAVE_STATE)) = 1;
  pb[0] = 0;
}

void DSRestoreTrs(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1];
  const int32_t tp = W(base, F(usr, USR_TP));
  if (tp == 0) {
    pb[0] = ERR_NO_TRANSACTION_ACTIVE;
    return;
  }
  pb[0] = 0;
  W(base, F(tp, TP_SAVE_STATE)) = 0;
  // Every entry's status is cleared first, so only the saved databanks come back with a status.
  for (int32_t trs = W(base, F(usr, USR_TRS)); trs != 0; trs = W(base, trs))
    W(base, F(trs, TRS_STATUS)) = 0;
  for (int32_t copy = W(base, F(tp, TP_SAVE_TRS)); copy != 0; copy = W(base, copy)) {
    // Finds or creates the user's entry for the copy's DCB. It is 0 only when no new block could
    // be had.
    const int32_t trs = DUUserTrs(base, usr, W(base, F(copy, TRS_DCB)));
    if (trs == 0) {
      pb[0] = ERR_SQLPOOL_EXHAUSTED;
      return;
    }
    // Only these fields come back. The copy chain is kept for the next save to reuse.
    for (int32_t f : {TRS_STATUS, TRS_DELETE_PENDING, TRS_DELETE_SEQNO})
      W(base, F(trs, f)) = W(base, F(copy, f));
    // The references move back: the entry may hold its own already (made
    // again by the inner transaction), and the copy holds none after.
    W(base, F(trs, TRS_CDB_COUNT)) += W(base, F(copy, TRS_CDB_COUNT));
    W(base, F(copy, TRS_CDB_COUNT)) = 0;
  }
  // The atomic word comes back from the transaction, whether or not DSSaveTrs copied it there.
  W(base, F(usr, USR_ATOMIC)) = W(base, F(tp, TP_SAVE_ATOMIC));
}

// Looks up the user's entry by DCB. A new entry is pushed at the head of the user's list with only
// its DCB and link set here.
int32_t DUUserTrs(int32_t* base, int32_t usr, int32_t dcb) {
  int32_t trs = W(base, F(usr, USR_TRS));
  while (trs != 0 && W(base, F(trs, TRS_DCB)) != dcb) trs = W(base, trs);
  if (trs != 0) return trs;
  trs = du::NewBlock(base, TRS_BYTES_EACH);
  if (trs == 0) return 0;
  W(base, F(trs, TRS_DCB)) = dcb;
  W(base, trs) = W(base, F(usr, USR_TRS));
  W(base, F(usr, USR_TRS)) = trs;
  return trs;
}

int32_t DUMarkDatabankWritten(int32_t* base, int32_t usr, int32_t tp, int32_t dcb) {
  // A read-only transaction's commit lists no written databank, so a change
  // let into its write set would vanish while the commit answers 0: the
  // change is refused here, before anything is written.
  if (W(base, F(tp, TP_READ_WRITE_MODE)) == READ_ONLY_MODE) {
    W(base, F(usr, USR_RVEC_RCODE)) = ERR_ROWCHK_READ_ONLY;
    return ERR_ROWCHK_READ_ONLY;
  }
  const int32_t trs = DUUserTrs(base, usr, dcb);
  if (trs == 0) return ERR_SQLPOOL_EXHAUSTED;
  // Raises the status to 3 (written), never lowering a higher one.
  if (W(base, F(trs, TRS_STATUS)) < 3) W(base, F(trs, TRS_STATUS)) = 3;
  return 0;
}

// Answers 1 when an open transaction is writable, ERR_ROWCHK_READ_ONLY when it is read-only, and
// ERR_NO_TRANSACTION_ACTIVE when none is open and the start setting is 2. Otherwise it answers 0,
// unless the next mode is read-only.
int32_t DSChkTransWritable(int32_t* base, int32_t* pb, int32_t usr) {
  const int32_t tp = W(base, F(usr, USR_TP));
  int32_t status = 0;
  if (Open(base, tp))
    status = W(base, F(tp, TP_READ_WRITE_MODE)) == READ_ONLY_MODE ? ERR_ROWCHK_READ_ONLY : 1;
  else if (W(base, F(usr, USR_TRANSACTION_START)) == 2)
    status = ERR_NO_TRANSACTION_ACTIVE;
  else if (W(base, F(usr, USR_NEXT_READ_WRITE_MODE)) == READ_ONLY_MODE)
    status = ERR_ROWCHK_READ_ONLY;
  if (status < 0) W(base, F(usr, USR_RVEC_RCODE)) = status;
  if (pb) pb[0] = status;
  return status;
}

// *previous receives the user's next mode, not the transaction's. The new mode also applies to a
// current transaction.
void DSSwapReadWriteMode(int32_t* base, int32_t usr, int32_t mode, int32_t* previous) {
  *previous = W(base, F(usr, USR_NEXT_READ_WRITE_MODE));
  W(base, F(usr, USR_NEXT_READ_WRITE_MODE)) = mode;
  const int32_t tp = W(base, F(usr, USR_TP));
  if (tp != 0) W(base, F(tp, TP_READ_WRITE_MODE)) = mode;
}

void DSMarkStmsEnded(int32_t* base, int32_t usr) {
  const int32_t lvl = W(base, F(usr, USR_LVL));
  if (!du::BlockInside(base, lvl, LVL_WORDS)) return;
  const int32_t tp = W(base, F(usr, USR_TP));
  // Only statements bound to the current transaction or to none are touched. Each of them is
  // unbound.
  for (int32_t stm = W(base, F(lvl, LVL_STM)); stm != 0; stm = W(base, stm)) {
    const int32_t on = W(base, F(stm, STM_TP));
    if (on != tp && on != 0) continue;
    // An executing statement without hold 1 ends with status 7, and its LRID words are cleared.
    if (W(base, F(stm, STM_STATUS)) == 3 && W(base, F(stm, STM_WITH_HOLD)) != 1) {
      W(base, F(stm, STM_STATUS)) = 7;
      const int32_t lrid = W(base, F(stm, STM_LRID)), words = W(base, F(stm, STM_LRIDSZ));
      if (lrid != 0 && words > 0 && du::BlockInside(base, lrid, words))
        for (int32_t k = 0; k < words; ++k) W(base, F(lrid, k)) = 0;
    }
    W(base, F(stm, STM_TP)) = 0;
  }
}

void DSSetStmHold(int32_t* base, int32_t stm) {
  const int32_t stp = OwnedBy(base, stm);
  if (stp != 0 && W(base, F(stp, TP_READ_WRITE_MODE)) == READ_ONLY_MODE &&
      W(base, F(stm, STM_WITH_HOLD)) == 0)
    W(base, F(stm, STM_WITH_HOLD)) = 2;
}
