// Work areas and DSLogin (work_areas.h).
#include "request/execute/work_areas.h"

#include <algorithm>
#include <string>

#include "dk/set_table.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/error_report.h"
#include "kernel/roll_forward.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "kernel/xa_branches.h"
#include "platform/error_numbers.h"

namespace {

constexpr int32_t kWorkAreasChainLimit = 1 << 20;
// The log databank the work area reads, and its access.
constexpr int32_t kLogDatabank = 3;
constexpr int32_t kReadMode = 4;
constexpr int32_t kLookUpKind = 5;

// Gives a block back through DSGetMem with size 0, and only when its index is nonzero, so
// give_back can run on a partly built open where the blocks not yet got are still 0.
void Free(int32_t* base, int32_t* block) {
  if (*block != 0) DSGetMem(base, block, 0);
}

// The status goes both to the parameter block's word 0 and to the session's RVEC_RCODE. Callers
// must have passed WorkAreasReady first, since this writes through the session index.
void WorkAreasFail(int32_t* base, int32_t* block, int32_t status) {
  block[WKP_STATUS] = status;
  Wd(base, block[WKP_USR], USR_RVEC_RCODE) = status;
}

// The kernel started and the block's session in the storage; otherwise
// word 0 gets -19040 or -19078.
bool WorkAreasReady(int32_t* base, int32_t* block) {
  // The session is only checked once the kernel is known to be started.
  if (KernelSys(base) == 0) {
    block[WKP_STATUS] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return false;
  }
  // The whole session block must lie in storage, not just its first word, because later steps
  // write its result vector words.
  if (InStorage(base, block[WKP_USR], USR_WORDS)) return true;
  block[WKP_STATUS] = ERR_INVALID_MOS_PARAMETER;
  return false;
}

// The larger of the fixed 16120 bytes and four bytes per log block word; for example, a log block
// of 5000 words gives 20000. The open allocates this size and IsHead checks this size, so the two
// stay in step.
int32_t AreaBytes() {
  return std::max(WKA_AREA_BYTES, 4 * LogBlockWords());
}

// The log's table entry closed unless it is the databank kernel's own;
// 0 or r - 16140.
int32_t CloseLog(int32_t* base, int32_t request) {
  // A borrowed entry is the databank kernel's own and is left open; only an entry this open
  // created is closed.
  if (Wd(base, request, WKA_REQ_BORROWED) != 0) return 0;
  return CloseTable(Wd(base, request, WKA_REQ_ENTRY), Wd(base, request, WKA_REQ_TBL));
}

// Whether `head` is a work area head the session opened and still holds:
// its own index in its first word, its area of kind 3 and its request
// block in the storage, and a clean-up entry of the session naming it.
// The link that names that entry, or 0.
bool IsSessionHead(int32_t* base, int32_t usr, int32_t head) {
  // The self-index rejects a head that CloseArea already emptied, since it clears WKA_SELF before
  // freeing. The session word rejects another session's head.
  return InStorage(base, head, WKA_HEAD_BYTES / 4) && Wd(base, head, WKA_SELF) == head &&
         Wd(base, head, WKA_USR) == usr;
}

// Adds the kind and the storage of the two linked blocks. DSWorkAreaOf uses IsSessionHead alone to
// tell a head of another kind from a bad handle.
bool IsHead(int32_t* base, int32_t usr, int32_t head) {
  if (!IsSessionHead(base, usr, head)) return false;
  const int32_t area = Wd(base, head, WKA_AREA), request = Wd(base, head, WKA_REQUEST);
  return Wd(base, head, WKA_KIND) == WKA_KIND_KERNEL && InStorage(base, area, AreaBytes() / 4) &&
         InStorage(base, request, WKA_REQUEST_BYTES / 4);
}

// A head's log closed in the databank kernel and, when that succeeds,
// its blocks freed; 0, or the kernel's failure in the session's result
// vector (RVEC_LID 3).
int32_t CloseArea(int32_t* base, int32_t usr, int32_t head) {
  int32_t request = Wd(base, head, WKA_REQUEST);
  // The log is closed before anything is freed. On failure no block is given back and the head
  // keeps its self-index.
  const int32_t rc = CloseLog(base, request);
  if (rc != 0) {
    Wd(base, usr, USR_RVEC_RCODE) = rc;
    Wd(base, usr, USR_RVEC_LID) = kLogDatabank;
    return rc;
  }
  int32_t area = Wd(base, head, WKA_AREA);
  Free(base, &area);
  Free(base, &request);
  // Cleared before the free, so a later call with this stale index fails the self-index check
  // unless the storage has been reused and rewritten.
  Wd(base, head, WKA_SELF) = 0;
  Free(base, &head);
  return 0;
}

// Walks the session's clean-up chain from USR_CLN, where each entry's word 0 links to the next. It
// returns the address of the word that points at the matching entry, not the entry itself, so the
// caller can unlink it. An entry outside storage ends the search with 0.
int32_t HeldEntryLink(int32_t* base, int32_t usr, int32_t head) {
  if (!IsHead(base, usr, head)) return 0;
  // The step limit of 2^20 ends the walk of a chain that loops back on itself, with 0.
  for (int32_t at = usr + USR_CLN, steps = 0;
       sqlpool_word(base, at) != 0 && steps < kWorkAreasChainLimit;
       at = sqlpool_word(base, at), ++steps) {
    const int32_t e = sqlpool_word(base, at);
    if (!InStorage(base, e, CLN_ARG + 1)) return 0;
    if (Wd(base, e, CLN_KIND) == CLN_WORK_AREA && Wd(base, e, CLN_ARG) == head) return at;
  }
  return 0;
}

}  // namespace

int32_t DSLogStreamAllowed(int32_t* base, int32_t usr) {
  // Any nonzero answer of DSChkAdmIdent becomes the one refusal code.
  return DSChkAdmIdent(base, usr) == 0 ? 0 : ERR_SESSION_ALREADY_INSIDE_PREPARE;
}

void DSOpenWorkArea(int32_t* base, int32_t* block) {
  if (!WorkAreasReady(base, block)) return;
  const int32_t usr = block[WKP_USR];
  block[WKP_AREA] = 0;
  // Word 2 is cleared before the version check, so every failure below leaves 0 there. Word 0 must
  // come in as 1.
  if (block[WKP_STATUS] != 1) return WorkAreasFail(base, block, ERR_REQUEST_NOT_SUPPORTED);
  int32_t head = 0, area = 0, request = 0, entry = 0;
  auto give_back = [&] {
    Free(base, &entry);
    Free(base, &request);
    Free(base, &area);
    Free(base, &head);
  };
  // Each allocation is tried only when the one before succeeded, so the single test of `request`
  // covers all three. give_back frees whatever was got.
  DSGetMem(base, &head, WKA_HEAD_BYTES);
  if (head != 0) DSGetMem(base, &area, AreaBytes());
  if (area != 0) DSGetMem(base, &request, WKA_REQUEST_BYTES);
  if (request == 0) {
    give_back();
    return WorkAreasFail(base, block, ERR_SQLPOOL_EXHAUSTED);
  }
  // The look-up block names the log databank in its second word. A nonzero first word after the
  // call is a failure; a positive one is answered as ERR_LOGICAL_ID_2_FAILED.
  int32_t look[OPD_WORDS] = {kLookUpKind, kLogDatabank};
  DSCallCentral(base, look);
  if (look[OPD_KIND] != 0) {
    give_back();
    WorkAreasFail(base, block, look[OPD_KIND] < 0 ? look[OPD_KIND] : ERR_LOGICAL_ID_2_FAILED);
    Wd(base, usr, USR_RVEC_LID) = kLogDatabank;
    Wd(base, usr, USR_RVEC_SEQNO) = look[OPD_SEQNO];
    Wd(base, usr, USR_RVEC_ATTRIBUTE) = look[OPD_TYPE];
    return;
  }
  bool borrowed = false;
  // OpenLog fills the area's own storage and sets `borrowed` when it hands back the databank
  // kernel's own entry.
  if (OpenLog(&sqlpool_word(base, area), kReadMode, kLogDatabank, &borrowed) != 0) {
    give_back();
    return WorkAreasFail(base, block, ERR_LOG_CANNOT_OPENED);
  }
  // The request block keeps the table entry read from the area, its table number and the borrowed
  // flag, so CloseLog needs nothing else.
  Wd(base, request, WKA_REQ_ENTRY) = sqlpool_word(base, area + SETRQ_TABLE);
  Wd(base, request, WKA_REQ_TBL) = LOG_TABLE;
  Wd(base, request, WKA_REQ_BORROWED) = borrowed ? 1 : 0;
  DSGetMem(base, &entry, CLN_WORK_AREA_BYTES);
  if (entry == 0) {
    // The log is already open at this point, so it is closed before the blocks are freed; a failed
    // open leaves nothing behind.
    CloseLog(base, request);
    give_back();
    return WorkAreasFail(base, block, ERR_SQLPOOL_EXHAUSTED);
  }
  // The head is filled only after every step has succeeded. The scan fields start at 0, so a new
  // stream has no filter and no pending record.
  Wd(base, head, WKA_SELF) = head;
  Wd(base, head, WKA_AREA) = area;
  Wd(base, head, WKA_REQUEST) = request;
  Wd(base, head, WKA_USR) = usr;
  Wd(base, head, WKA_KIND) = WKA_KIND_KERNEL;
  Wd(base, head, WKA_SCAN_TXN) = 0;
  Wd(base, head, WKA_SCAN_DATABANK) = 0;
  Wd(base, head, WKA_SCAN_TBL) = 0;
  Wd(base, head, WKA_SCAN_PENDING) = 0;
  Wd(base, entry, CLN_KIND) = CLN_WORK_AREA;
  Wd(base, entry, CLN_ARG) = head;
  // Pushes the entry on the front of the session's clean-up chain: its word 0 takes the chain's
  // old first entry.
  Wd(base, entry, 0) = Wd(base, usr, USR_CLN);
  Wd(base, usr, USR_CLN) = entry;
  block[WKP_AREA] = head;
  block[WKP_STATUS] = 0;
}

void DSCloseWorkArea(int32_t* base, int32_t* block) {
  if (!WorkAreasReady(base, block)) return;
  const int32_t usr = block[WKP_USR], head = block[WKP_AREA];
  // HeldEntryLink does all the checking: a head of the session's that is also named by one of its
  // clean-up entries.
  const int32_t link = HeldEntryLink(base, usr, head);
  if (link == 0) {
    block[WKP_STATUS] = DSBadHandle(base, usr);
    return;
  }
  // The entry is unlinked and freed before the log is closed. Even when the close fails, the
  // session's chain no longer names this head.
  int32_t entry = sqlpool_word(base, link);
  sqlpool_word(base, link) = Wd(base, entry, 0);
  Free(base, &entry);
  block[WKP_STATUS] = CloseArea(base, usr, head);
  // On failure word 2 keeps the head.
  if (block[WKP_STATUS] == 0) block[WKP_AREA] = 0;
}

int32_t DSWorkAreaOf(int32_t* base, int32_t usr, int32_t head, int32_t* area) {
  *area = 0;
  // The head's storage index is read only after the full check passes; on any failure *area stays
  // 0.
  if (HeldEntryLink(base, usr, head) != 0) {
    *area = Wd(base, head, WKA_AREA);
    return 0;
  }
  if (IsSessionHead(base, usr, head) && Wd(base, head, WKA_KIND) != WKA_KIND_KERNEL)
    return ERR_WRONG_KIND;
  return DSBadHandle(base, usr);
}

int32_t DSRelStm(int32_t* base, int32_t usr, int32_t object, int32_t kind) {
  if (kind == CLN_WORK_AREA) {
    // A clean-up entry only needs IsHead; no check is made that the session's chain still names
    // the head.
    if (!IsHead(base, usr, object)) return DSBadHandle(base, usr);
    return CloseArea(base, usr, object);
  }
  // Any other kind gets a message naming its number, with the message length as the single item,
  // and the answer ERR_INVALID_SYSTEM_IDENTIFIER.
  const std::string line =
      "DSRelStm: clean-up entry of kind " + std::to_string(kind) + " not built";
  StatusPair status{};
  const int32_t items[1] = {static_cast<int32_t>(line.size())};
  DSLogMsg(&status, SEV_ERROR, line.data(), nullptr, items, 1);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

void DSLogin(int32_t* base, int32_t* block) {
  const int32_t sys = KernelSys(base);
  const int32_t usr = block[1];
  // A session counts only when its index is nonzero and its whole block lies in storage; otherwise
  // a failure goes to the system block, if there is one.
  const bool session = usr != 0 && InStorage(base, usr, USR_WORDS);
  DSOpenSesDb(base, block);
  // DSOpenSesDb leaves its status in the ODF_MODE word of the block.
  const int32_t status = block[ODF_MODE];
  if (status < 0) {
    if (session) {
      Wd(base, usr, USR_RVEC_RCODE) = status;
      Wd(base, usr, USR_RVEC_LID) = block[ODF_LID];
      Wd(base, usr, USR_RVEC_SEQNO) = block[ODF_SEQNO];
    } else if (sys != 0) {
      Wd(base, sys, SYS_RVEC) = status;
      Wd(base, sys, SYS_RVEC_LID) = block[ODF_LID];
      Wd(base, sys, SYS_RVEC_SEQNO) = block[ODF_SEQNO];
    }
    return;
  }
  // The two DIDs are copied only with both a session and a system block, after a successful open
  // of databank 2 that is not of type 5.
  if (session && sys != 0 && block[ODF_LID] == 2 && block[ODF_TYPE] != 5) {
    Wd(base, usr, USR_TRANSDB_DID) = Wd(base, sys, SYS_TRANSDB_DID);
    Wd(base, usr, USR_SQLDB_DID) = Wd(base, sys, SYS_SQLDB_DID);
  }
}
