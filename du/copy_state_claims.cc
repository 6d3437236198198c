// Copies that open transactions take offline (see copy_state_claims.h).
// The claims are few (one per copy a transaction disconnects) and live
// from a disconnect to its transaction's end, so one list under one lock
// serves every session of the process.
#include "du/copy_state_claims.h"

#include <algorithm>
#include <vector>

#include "du/definition_records.h"
#include "du/pool_words.h"
#include "du/record_access_words.h"

namespace {

struct CopyClaim {
  int32_t* base;
  int32_t usr, tp, id, seqno;
};

std::mutex& ClaimsLock() {
  static std::mutex lock;
  return lock;
}

std::vector<CopyClaim>& Claims() {
  static std::vector<CopyClaim> claims;
  return claims;
}

int32_t CurrentTp(int32_t* base, int32_t usr) {
  return du::W(base, du::F(usr, USR_TP));
}

}  // namespace

DUCopyClaims::DUCopyClaims() : hold_(ClaimsLock()) {}

bool DUCopyClaims::Claimed(int32_t* base, int32_t id, int32_t seqno, int32_t except_usr) const {
  const int32_t except_tp = except_usr == 0 ? 0 : CurrentTp(base, except_usr);
  return std::any_of(Claims().begin(), Claims().end(), [&](const CopyClaim& c) {
    const bool own = except_usr != 0 && c.usr == except_usr && c.tp == except_tp;
    return c.base == base && c.id == id && c.seqno == seqno && !own;
  });
}

void DUCopyClaims::Claim(int32_t* base, int32_t usr, int32_t id, int32_t seqno) {
  const int32_t tp = CurrentTp(base, usr);
  for (const CopyClaim& c : Claims())
    if (c.base == base && c.usr == usr && c.tp == tp && c.id == id && c.seqno == seqno) return;
  Claims().push_back({base, usr, tp, id, seqno});
}

void DUReleaseCopyClaims(int32_t* base, int32_t usr, int32_t tp) {
  std::lock_guard<std::mutex> hold(ClaimsLock());
  std::erase_if(Claims(),
                [&](const CopyClaim& c) { return c.base == base && c.usr == usr && c.tp == tp; });
}

void DUKeepCopyClaimsOfWriteSet(int32_t* base, int32_t usr) {
  const int32_t tp = CurrentTp(base, usr);
  std::vector<CopyClaim> own;
  {
    std::lock_guard<std::mutex> hold(ClaimsLock());
    for (const CopyClaim& c : Claims())
      if (c.base == base && c.usr == usr && c.tp == tp) own.push_back(c);
  }
  if (own.empty()) return;
  // The write set is the session's own: it is read without the lock, and
  // only this session adds or drops its claims.
  std::vector<CopyClaim> gone;
  for (const CopyClaim& c : own)
    if (DUCopyStateInWriteSet(base, usr, c.id, c.seqno) != DEF_KIND_COPY_OFFLINE) gone.push_back(c);
  if (gone.empty()) return;
  std::lock_guard<std::mutex> hold(ClaimsLock());
  std::erase_if(Claims(), [&](const CopyClaim& c) {
    return c.base == base && c.usr == usr && c.tp == tp &&
           std::any_of(gone.begin(), gone.end(),
                       [&](const CopyClaim& g) { return g.id == c.id && g.seqno == c.seqno; });
  });
}
