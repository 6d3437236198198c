// Copies of databanks that open transactions take offline. A transaction
// that writes a copy's offline record (kind 16, DSDisconnect mode 1)
// claims the copy until it ends in the databank kernel: its record takes
// the copy offline only when it commits, and until then every other
// session's look at the copy in the databank kernel still finds it online.
// A request that would decide on that look (take the same copy offline
// again, or a databank's last usable copy beside it) asks the claims first.
// See du/doc/utilities.md.
#pragma once

#include <cstdint>
#include <mutex>

// Held while a request looks at a databank's copies and claims one: the
// look and the claim are one step against every other session's. Nothing
// else is taken while it is held but the databank kernel's own requests.
class DUCopyClaims {
 public:
  DUCopyClaims();
  DUCopyClaims(const DUCopyClaims&) = delete;
  DUCopyClaims& operator=(const DUCopyClaims&) = delete;

  // Whether an open transaction claims copy `seqno` of databank `id`: any
  // transaction when `except_usr` is 0, else one other than the current
  // transaction of session `except_usr`.
  bool Claimed(int32_t* base, int32_t id, int32_t seqno, int32_t except_usr = 0) const;
  // The current transaction of session `usr` claims the copy.
  void Claim(int32_t* base, int32_t usr, int32_t id, int32_t seqno);

 private:
  std::unique_lock<std::mutex> hold_;
};

// The claims of transaction block `tp` of session `usr` given back: it has
// ended in the databank kernel (committed, rolled back or failed).
void DUReleaseCopyClaims(int32_t* base, int32_t usr, int32_t tp);
// After a rollback to a mark: the claims of the session's current
// transaction whose offline record its write set no longer holds last are
// given back.
void DUKeepCopyClaimsOfWriteSet(int32_t* base, int32_t usr);
