// The dictionary work of a user: DDBegWork starts or joins the user's
// transaction in the dictionary scope (3) and creates the work block DDUCOM
// (197 words: the slot table of the private statements, the schema name and
// the level name); DDEndWork ends the transaction, or folds it into the
// user's open one, and releases the block with every statement prepared in
// it. Every routine takes a parameter block: word 0 the status (an input
// where a routine says so), word 1 the requesting USR. See dict/doc/work_and_functions.md,
// "Dictionary work".
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

inline constexpr int32_t DDUCOM_BYTES = 788;
// The databank utilities' entries of a list collected over several calls
// (each linked by its word 0), freed at the end when its last call never
// came.
inline constexpr int32_t DDUCOM_UTILITY_CHAIN = 6;
inline constexpr int32_t DDUCOM_CHAIN = 7;       // further blocks freed at the end
inline constexpr int32_t DDUCOM_SLOTS = 9;       // the slot table, 0 when none
inline constexpr int32_t DDUCOM_IDENT = 10;
inline constexpr int32_t DDUCOM_WORK_AREA = 36;  // freed at the end when set
inline constexpr int32_t DDUCOM_PATH_FLAG = 61;
inline constexpr int32_t DDUCOM_SCHEMA = 64;     // a name, blank padded
inline constexpr int32_t DDUCOM_SCHEMA_LENGTH = 96;
inline constexpr int32_t DDUCOM_LEVEL_NAME = 97;  // a name, blank padded
inline constexpr int32_t DDUCOM_LEVEL_LENGTH = 129;
static_assert(DDUCOM_SCHEMA + kSqlMaxNameBytes / 4 == DDUCOM_SCHEMA_LENGTH &&
              DDUCOM_LEVEL_NAME + kSqlMaxNameBytes / 4 == DDUCOM_LEVEL_LENGTH);
// The drop queue: DROP's and REVOKE's pending steps, one block each
// (linked by its word 0, the newest first), freed at the end when a run
// left any.
inline constexpr int32_t DDUCOM_DROP_QUEUE = 139;
inline constexpr int32_t DD_SLOT_COUNT = 143;
// Six words a slot (SLOT_WORDS of statement_prepare.h).
inline constexpr int32_t DD_SLOT_TABLE_BYTES = DD_SLOT_COUNT * 6 * 4;

inline constexpr int32_t DD_SCOPE_DICTIONARY = 3;
inline constexpr int32_t DD_SCOPE_USER = 2;
inline constexpr int32_t DD_PROTOCOL_OWN_TRANSACTION = 22;  // a client that keeps its transaction

void DDBegWork(int32_t* base, int32_t* pb);
// pb[0] in: 0 the work succeeded, 1 it failed; out: the first error.
void DDEndWork(int32_t* base, int32_t* pb);
// Whether DDEndWork folds the user's work into the transaction the client
// keeps (a session of the own-transaction protocol without automatic end):
// a commit of the work then leaves it to the client's end.
bool DDWorkFolded(int32_t* base, int32_t usr);

// A dictionary work for reading only: begun when the user has none (and
// when there is a user at all), so that a run of look-ups takes one work,
// and ended when it goes by roll back (nothing was written), or, folded
// into the user's open transaction, by giving the scope back. Inside a
// transaction of the user's own statements (scope 1, where no dictionary
// work is begun) it is the work block alone: the reads run in that
// transaction, which it leaves open. Nothing else may be compiled while it
// stands.
class DDReadWork {
 public:
  // `refused`: the status when the begin answers a positive code.
  DDReadWork(int32_t* base, int32_t usr, int32_t refused);
  ~DDReadWork();
  DDReadWork(const DDReadWork&) = delete;
  DDReadWork& operator=(const DDReadWork&) = delete;
  // 0, or the begin's failure.
  int32_t status() const { return status_; }

 private:
  int32_t* base_;
  int32_t usr_;
  bool own_ = false;
  bool block_only_ = false;  // the work block alone, in the session's transaction
  int32_t status_ = 0;
};

void DDCreUcom(int32_t* base, int32_t* pb);
void DDDelUcom(int32_t* base, int32_t* pb);
// The level name (128 bytes) into `buffer`; its length without trailing
// blanks in *length and returned.
int32_t DDGetUserName(int32_t* base, int32_t* pb, uint8_t* buffer, int32_t* length);

// The work block's slot `number` for the requesting user: nullptr with
// *status -19075 without a work block, -11002 when it has no slot table.
int32_t* DDWorkSlot(int32_t* base, int32_t usr, int32_t number, int32_t* status);
