// Codes 13 and 14 (describe_requests.h).
#include "request/level2/describe_requests.h"

#include <cstring>

#include "kernel/control_blocks.h"
#include "kernel/level2_handles.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/block_words.h"
#include "request/info/catalog_requests.h"
#include "request/level2/error_codes.h"

namespace {

constexpr int32_t kDescribeRequestsNameBytes = 18;
constexpr int32_t kDescribeRequestsBadRequest = -84;
constexpr int32_t kBaseTable = 1;

// Answers -84 with `kernel` in word 4; the session's result vector is written only for a nonzero
// kernel number and a session block that lies in storage, so a refusal with 0 clears word 4 and
// leaves the vector as it was.
void Refuse(int32_t* base, const BlockWords& w, int32_t usr, int32_t kernel) {
  w(3) = kDescribeRequestsBadRequest;
  w(4) = kernel;
  if (kernel != 0 && InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = kernel;
}

// The description of the session's record handle `h`; 0 after refusing.
int32_t DescriptionOf(int32_t* base, const BlockWords& w, int32_t usr, int32_t h) {
  // Without a kernel system no handle can be looked at, so the request is refused before the
  // handle is read.
  if (KernelSys(base) == 0) {
    Refuse(base, w, usr, ERR_INVALID_SYSTEM_IDENTIFIER);
    return 0;
  }
  // The handle must be one of the session's statements and a level-2 handle; failing either check
  // gives the same bad-handle refusal.
  if (!StatementOfSession(base, usr, h) || !DSIsLevel2Handle(base, h)) {
    Refuse(base, w, usr, ERR_BAD_STATEMENT_HANDLE);
    return 0;
  }
  const int32_t d = Wd(base, h, L2H_DESCRIPTION);
  // The description's words are read by both requests, so its whole block must lie in storage
  // before any of them is used.
  if (!InStorage(base, d, L2D_WORDS)) {
    Refuse(base, w, usr, ERR_BAD_STATEMENT_HANDLE);
    return 0;
  }
  return d;
}

// `text`'s bytes in the first bytes of word k, blanks behind.
void PutLetters(const BlockWords& w, int32_t k, const char* text) {
  // The word is blanked first, then only the text's characters are copied, not its terminator;
  // callers pass at most two characters, which fit the four bytes.
  std::memset(w.Bytes(k), ' ', 4);
  std::memcpy(w.Bytes(k), text, std::strlen(text));
}

}  // namespace

void DSLv2DescribeColumn(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 12) return Refuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  const int32_t d = DescriptionOf(base, w, usr, w(6));
  if (d == 0) return;
  const int32_t number = w(7);
  int32_t c = Wd(base, d, L2D_COLUMNS);
  // The walk stops at a zero link or after the description's column count, whichever comes first,
  // so a long or looping chain still ends.
  for (int32_t n = 0; c != 0 && n < Wd(base, d, L2D_COLUMN_COUNT); ++n, c = Wd(base, c, L2C_LINK))
    if (Wd(base, c, L2C_NUMBER) == number) break;
  // The loop also ends without a match, so the number is checked again; the refusal with 0 leaves
  // word 4 zero.
  if (c == 0 || Wd(base, c, L2C_NUMBER) != number) return Refuse(base, w, usr, 0);
  static constexpr char kClasses[] = "CNIF";
  const int32_t cls = Wd(base, c, L2C_CLASS);
  // Classes 1 to 4 give C, N, I, F (class 3 gives "I"), any other a blank; "N" follows when the
  // column may be null, e.g. "IN".
  const char letters[3] = {cls >= 1 && cls <= 4 ? kClasses[cls - 1] : ' ',
                           Wd(base, c, L2C_NULL) == 1 ? 'N' : ' ', '\0'};
  PutLetters(w, 8, Wd(base, c, L2C_KEY_POSITION) != 0 ? "*" : " ");
  PutLetters(w, 9, Wd(base, c, L2C_UNIQUE) != 0 ? "*" : " ");
  PutLetters(w, 10, letters);
  w(11) = Wd(base, c, L2C_LENGTH);
  w(12) = Wd(base, c, L2C_SCALE);
  w(3) = 0;
  w(4) = 0;
}

void DSLv2DescribeTable(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 20) return Refuse(base, w, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  const int32_t d = DescriptionOf(base, w, usr, w(5));
  if (d == 0) return;
  uint8_t schema[CATALOG_NAME_BYTES], name[CATALOG_NAME_BYTES];
  int32_t kind = 0;
  const int32_t rc = DSObjectById(base, usr, DSLevel2Object(base, d), &kind, schema, name);
  if (rc != 0) {
    w(3) = Level2ReplyCode(rc);
    w(4) = rc;
    // A lookup failure answers its mapped reply code, not -84.
    Wd(base, usr, USR_RVEC_RCODE) = rc;
    return;
  }
  // Each name fills 18 bytes of its five words; the last 2 bytes of the 20 are blanked.
  std::memcpy(w.Bytes(10), schema, kDescribeRequestsNameBytes);
  std::memset(w.Bytes(10) + kDescribeRequestsNameBytes, ' ', 2);
  std::memcpy(w.Bytes(15), name, kDescribeRequestsNameBytes);
  std::memset(w.Bytes(15) + kDescribeRequestsNameBytes, ' ', 2);
  // Kind 1, a base table, answers 0; every other kind answers 1.
  w(20) = Wd(base, d, L2D_KIND) == kBaseTable ? 0 : 1;
  w(3) = 0;
  w(4) = 0;
}
