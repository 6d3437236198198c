// DDBegWork, DDEndWork and the work block, over record access's
// transactions (begin, end, scope, the DDL transaction record).
#include "dict/work_block.h"

#include <cstring>

#include "dict/statement_prepare.h"
#include "du/ddl_transaction.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "platform/thread_slots.h"

// Ties the header's literal six words a slot to SLOT_WORDS, so the table's allocated size and its
// indexing agree.
static_assert(DD_SLOT_TABLE_BYTES == DD_SLOT_COUNT * SLOT_WORDS * 4,
              "the slot table holds every slot");

namespace {

// The calling thread's THR, 0 when it has none.
int32_t Thread() {
  StatusPair st{};
  int32_t thr = 0;
  mdr_tls_get(&st, &thr, TLS_SLOT_THR);
  // A failed read of the thread slot counts as no thread; callers treat 0 as an error or skip the
  // thread's words.
  return st.rc == 0 ? thr : 0;
}

uint8_t* Bytes(int32_t* base, int32_t block, int32_t word) {
  return reinterpret_cast<uint8_t*>(&Wd(base, block, word));
}

// Length up to the last non-blank byte; an all-blank name gives 0.
int32_t Trimmed(const uint8_t* name, int32_t n) {
  while (n > 0 && name[n - 1] == ' ') --n;
  return n;
}

// The scope of a transaction of the session's own statements.
constexpr int32_t kScopeStatements = 1;

bool BuildMode(int32_t* base) {
  const int32_t sys = KernelSys(base);
  // Without a system block the mode is 0, so the session is not in build mode; both +242 and -242
  // skip Begin's scope and writability checks.
  const int32_t mode = sys == 0 ? 0 : Wd(base, sys, SYS_MODE);
  return mode == -242 || mode == 242;
}

int32_t Protocol(int32_t* base, int32_t usr) {
  const int32_t cha = Wd(base, usr, USR_CHA);
  // A channel block that is not in storage gives version 0, which counts as older than
  // DD_PROTOCOL_OWN_TRANSACTION.
  return InStorage(base, cha, CHA_WORDS) ? Wd(base, cha, CHA_PROTOCOL_VERSION) : 0;
}

// DDBegWork's steps behind the remembered start.
int32_t Begin(int32_t* base, int32_t usr, int32_t mode) {
  bool open = false;
  if (!BuildMode(base)) {
    const int32_t scope = DSGetTransScope(base, usr);
    // Definitions are refused in scopes 1 and 4 and inside an XA branch; a user-scope transaction
    // is ended first, and a writable answer of 1 reuses the open transaction instead of beginning
    // one.
    if (scope == 1 || scope == 4) return ERR_DEFINITIONS_CANNOT_RUN_INSIDE;
    if (Wd(base, usr, USR_XAENT) != 0) return ERR_USER_ACTIVE_XA_BRANCH;
    if (scope == DD_SCOPE_USER) {
      const int32_t rc = UpTransEndReq(base, usr);
      if (rc != 0) return rc;
    }
    const int32_t w = DSChkTransWritable(base, nullptr, usr);
    if (w < 0) return w;
    open = w == 1;
  }
  if (!open) {
    // A mode of 0 begins with 1; for example, pb[0] = 0 from DDReadWork asks DSBTR3 for mode 1.
    int32_t begin[2] = {mode == 0 ? 1 : mode, usr};
    DSBTR3(base, begin);
    if (begin[0] != 0) return begin[0];
  }
  int32_t pb[2] = {0, usr};
  // The work block follows a successful begin, and the dictionary scope is set last; that call's
  // status is the result.
  DDCreUcom(base, pb);
  if (pb[0] != 0) return pb[0];
  int32_t status = 0;
  DSSetTransScope(base, &status, usr, DD_SCOPE_DICTIONARY);
  return status;
}

}  // namespace

void DDBegWork(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1];
  const int32_t start = Wd(base, usr, USR_TRANSACTION_START);
  // An older client with start value 2 sees 1 during the begin; 2 is restored afterwards even when
  // the begin fails.
  const bool old_client = Protocol(base, usr) < DD_PROTOCOL_OWN_TRANSACTION && start == 2;
  if (old_client) Wd(base, usr, USR_TRANSACTION_START) = 1;
  pb[0] = Begin(base, usr, pb[0]);
  if (old_client) Wd(base, usr, USR_TRANSACTION_START) = 2;
}

bool DDWorkFolded(int32_t* base, int32_t usr) {
  return !BuildMode(base) && Wd(base, usr, USR_TRANSACTION_AUTOCOMMIT) == NO_AUTOMATIC_END &&
         Protocol(base, usr) >= DD_PROTOCOL_OWN_TRANSACTION;
}

void DDEndWork(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1], outcome = pb[0];
  if (Wd(base, usr, USR_DDUCOM) == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  // Only the first error is reported: keep_negative ignores positive codes, keep_any takes any
  // nonzero one.
  int32_t kept = 0;
  auto keep_negative = [&](int32_t rc) {
    if (kept == 0 && rc < 0) kept = rc;
  };
  auto keep_any = [&](int32_t rc) {
    if (kept == 0 && rc != 0) kept = rc;
  };
  if (DDWorkFolded(base, usr)) {
    int32_t status = 0;
    // When the work is folded, success hands the scope back to the user's transaction and leaves
    // the commit to the client; failure rolls back the DDL transaction, finishes it with the
    // rollback's status and returns to the dictionary scope.
    if (outcome == 0) {
      DSSetTransScope(base, &status, usr, DD_SCOPE_USER);
      keep_negative(status);
    } else {
      int32_t back[2] = {0, usr};
      DSDdlTransRollback(base, back);
      keep_negative(back[0]);
      int32_t finish[2] = {0, usr};
      DSDdlTransFinish(base, finish, back[0]);
      keep_any(finish[0]);
      DSSetTransScope(base, &status, usr, DD_SCOPE_DICTIONARY);
      keep_any(status);
    }
  } else {
    int32_t end[3] = {outcome == 0 ? END_AUTOMATIC : END_ROLLBACK, usr, 0};
    DSEndTrans(base, end);
    keep_negative(end[0]);
  }
  // The block is released even after an earlier error; its status counts only when nothing failed
  // before it.
  int32_t del[2] = {0, usr};
  DDDelUcom(base, del);
  keep_any(del[0]);
  pb[0] = kept;
}

void DDCreUcom(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1];
  const int32_t thr = Thread();
  if (thr == 0) {
    pb[0] = ERR_THREAD_INIT_FAILED;
    return;
  }
  // The thread's copy of USR_TP is refreshed on every call, including when a block already exists
  // and is reused.
  Wd(base, thr + THR_USR_START, USR_TP) = Wd(base, usr, USR_TP);
  if (Wd(base, usr, USR_DDUCOM) != 0) {
    pb[0] = 0;
    return;
  }
  int32_t ucom = 0;
  DSGetMem(base, &ucom, DDUCOM_BYTES);
  if (ucom == 0) {
    pb[0] = ERR_SQLPOOL_EXHAUSTED;
    return;
  }
  Wd(base, usr, USR_DDUCOM) = ucom;
  uint8_t* name = Bytes(base, ucom, DDUCOM_LEVEL_NAME);
  // The level name is blank-filled, then copied when the level block is in storage; the schema
  // starts as the same name with the same length.
  std::memset(name, ' ', kSqlMaxNameBytes);
  const int32_t lvl = Wd(base, usr, USR_LVL);
  if (InStorage(base, lvl, LVL_WORDS))
    std::memcpy(name, Bytes(base, lvl, LVL_NAME), kSqlMaxNameBytes);
  Wd(base, ucom, DDUCOM_LEVEL_LENGTH) = Trimmed(name, kSqlMaxNameBytes);
  std::memcpy(Bytes(base, ucom, DDUCOM_SCHEMA), name, kSqlMaxNameBytes);
  Wd(base, ucom, DDUCOM_SCHEMA_LENGTH) = Wd(base, ucom, DDUCOM_LEVEL_LENGTH);
  int32_t slots = 0;
  DSGetMemRaw(base, &slots, DD_SLOT_TABLE_BYTES);
  if (slots == 0) {
    pb[0] = ERR_SQLPOOL_EXHAUSTED;  // the block stays, without slot table
    return;
  }
  // Every slot's statement word is cleared so that DDDelUcom's DDClose finds empty slots.
  for (int32_t k = 0; k < DD_SLOT_COUNT; ++k) Wd(base, slots, k * SLOT_WORDS + SLOT_STM) = 0;
  Wd(base, ucom, DDUCOM_SLOTS) = slots;
  pb[0] = 0;
}

void DDDelUcom(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1];
  int32_t ucom = Wd(base, usr, USR_DDUCOM);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  const int32_t thr = Thread();
  if (thr != 0) Wd(base, thr + THR_USR_START, USR_TP) = 0;
  int32_t area = Wd(base, ucom, DDUCOM_WORK_AREA);
  if (area != 0) DSGetMem(base, &area, 0);
  int32_t slots = Wd(base, ucom, DDUCOM_SLOTS);
  if (slots != 0) {  // a block without slot table has no statement to close
    for (int32_t k = 0; k < DD_SLOT_COUNT; ++k)
      DDClose(base, &Wd(base, slots, k * SLOT_WORDS));
    DSGetMem(base, &slots, 0);
  }
  for (const int32_t field : {DDUCOM_UTILITY_CHAIN, DDUCOM_CHAIN, DDUCOM_DROP_QUEUE}) {
    // Each chain is walked at most a million steps; the link is read before the block is freed,
    // because its word 0 cannot be read afterwards.
    for (int32_t block = Wd(base, ucom, field), n = 0; block != 0 && n < 1000000; ++n) {
      const int32_t next = Wd(base, block, 0);
      DSGetMem(base, &block, 0);
      block = next;
    }
    Wd(base, ucom, field) = 0;
  }
  DSGetMem(base, &ucom, 0);
  // Clearing the user's word last makes a second call answer ERR_USER_NO_DICTIONARY_WORK.
  Wd(base, usr, USR_DDUCOM) = 0;
  pb[0] = 0;
}

int32_t DDGetUserName(int32_t* base, int32_t* pb, uint8_t* buffer, int32_t* length) {
  const int32_t lvl = Wd(base, pb[1], USR_LVL);
  std::memset(buffer, ' ', kSqlMaxNameBytes);
  if (InStorage(base, lvl, LVL_WORDS))
    std::memcpy(buffer, Bytes(base, lvl, LVL_NAME), kSqlMaxNameBytes);
  *length = Trimmed(buffer, kSqlMaxNameBytes);
  pb[0] = 0;
  return *length;
}

int32_t* DDWorkSlot(int32_t* base, int32_t usr, int32_t number, int32_t* status) {
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  if (ucom == 0) {
    *status = ERR_USER_NO_DICTIONARY_WORK;
    return nullptr;
  }
  const int32_t slots = Wd(base, ucom, DDUCOM_SLOTS);
  // Valid numbers are 0 to 142; a block whose slot table could not be allocated answers the pool
  // error.
  if (slots == 0 || number < 0 || number >= DD_SLOT_COUNT) {
    *status = ERR_SQLPOOL_EXHAUSTED;
    return nullptr;
  }
  *status = 0;
  // Slot n starts n * SLOT_WORDS words into the table; slot 2 is word 12.
  return &Wd(base, slots, number * SLOT_WORDS);
}

DDReadWork::DDReadWork(int32_t* base, int32_t usr, int32_t refused) : base_(base), usr_(usr) {
  // With no user, or with work already present, nothing is owned: status stays 0 and the
  // destructor does nothing.
  if (usr == 0 || Wd(base, usr, USR_DDUCOM) != 0) return;
  int32_t pb[2] = {0, usr};
  if (!BuildMode(base) && DSGetTransScope(base, usr) == kScopeStatements) {
    // Inside a transaction of the session's own statements no dictionary
    // work is begun (a definition is refused there): the reads run in that
    // transaction, as the compiler's look-ups do, through a work block of
    // their own, and the transaction is left as it was.
    DDCreUcom(base, pb);
    if (pb[0] != 0) {
      // A block created without its slot table is released before the failure is reported.
      if (Wd(base, usr, USR_DDUCOM) != 0) {
        int32_t del[2] = {0, usr};
        DDDelUcom(base, del);
      }
      // Negative codes pass through; a positive answer becomes `refused`.
      status_ = pb[0] < 0 ? pb[0] : refused;
      return;
    }
    own_ = true;
    block_only_ = true;
    return;
  }
  DDBegWork(base, pb);
  if (pb[0] != 0) {
    status_ = pb[0] < 0 ? pb[0] : refused;
    return;
  }
  own_ = true;
}

DDReadWork::~DDReadWork() {
  if (!own_) return;
  if (block_only_) {
    int32_t del[2] = {0, usr_};
    DDDelUcom(base_, del);
    return;
  }
  // Folded work ends with outcome 0 and gives the scope back; otherwise outcome 1 rolls back. The
  // end's status is discarded.
  int32_t pb[2] = {DDWorkFolded(base_, usr_) ? 0 : 1, usr_};
  DDEndWork(base_, pb);
}
