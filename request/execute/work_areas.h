// A session's kernel work areas, for the requests that hand work straight
// to the databank kernel (DSOpenWorkArea, DSCloseWorkArea), and DSLogin,
// the databank open of the utilities and service requests.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

// The head of a work area (76 bytes): its own index, the work area linked
// behind it (a log reading block of the kernel's, 16120 bytes), that
// area's kind (3), the 12-byte request block (the databank kernel's table
// entry of the log, its table number, and 1 when that entry is the
// databank kernel's own, which the close leaves open) and the session that
// opened it.
inline constexpr int32_t WKA_SELF = 0;
inline constexpr int32_t WKA_AREA = 1;
inline constexpr int32_t WKA_KIND = 2;
inline constexpr int32_t WKA_REQUEST = 3;
inline constexpr int32_t WKA_USR = 4;
// A record stream read through the area (codes 107, 108): the transaction
// it follows (0: the next record's), and the databank and table number its
// records must have (0: any); cleared at the open.
inline constexpr int32_t WKA_SCAN_TXN = 5;
inline constexpr int32_t WKA_SCAN_DATABANK = 6;
inline constexpr int32_t WKA_SCAN_TBL = 7;
// 1 while the record in the area's block was read but not handed out (it
// did not fit a reply): the next request starts with it.
inline constexpr int32_t WKA_SCAN_PENDING = 8;
inline constexpr int32_t WKA_HEAD_BYTES = 76;
inline constexpr int32_t WKA_AREA_BYTES = 16120;
inline constexpr int32_t WKA_REQUEST_BYTES = 12;
inline constexpr int32_t WKA_KIND_KERNEL = 3;
inline constexpr int32_t WKA_REQ_ENTRY = 0;
inline constexpr int32_t WKA_REQ_TBL = 1;
inline constexpr int32_t WKA_REQ_BORROWED = 2;
// The session's clean-up entry of a work area (kind 3, the head).
inline constexpr int32_t CLN_WORK_AREA = 3;
inline constexpr int32_t CLN_WORK_AREA_BYTES = 12;

// Parameter block: word 0 the version (1) in and the status out, word 1
// the session, word 2 the area (out of the open, in of the close).
inline constexpr int32_t WKP_STATUS = 0;
inline constexpr int32_t WKP_USR = 1;
inline constexpr int32_t WKP_AREA = 2;

// Opens a work area over the log databank's table for the session (read
// access; while the databank kernel writes the log alone, its own entry
// is read): the head in word 2, status 0; -19901 for a version other than 1, -11002
// without storage, the look-up's failure (a positive one as -16101) or
// -19006 when the databank kernel refuses the table; every failure also
// in the session's RVEC_RCODE, and nothing of the open is left.
void DSOpenWorkArea(int32_t* base, int32_t* block);

// The log stream (codes 78, 107 and 108) reads every logged row of every
// table, the catalog's among them: 0 for a session of the administrator,
// else -12506 (the refusal of the administrator's other requests).
int32_t DSLogStreamAllowed(int32_t* base, int32_t usr);
// Closes the session's work area of word 2: the invalid-handle result for
// a block that is no head of the session's (another session's, freed, or
// none); the databank kernel's failure (r - 16140, also in RVEC_RCODE with
// 3 in RVEC_LID); else every block freed, word 2 cleared, status 0.
void DSCloseWorkArea(int32_t* base, int32_t* block);

// The log reading block of the session's work area `head`: 0 with *area
// its storage index; the invalid-handle result for a block that is no head
// of the session's; -19073 for a head of the session's whose area is of
// another kind.
int32_t DSWorkAreaOf(int32_t* base, int32_t usr, int32_t head, int32_t* area);

// The kernel's clean-up of a session's entry (its rel_stm service): an
// entry of kind 3, a work area the session left open, is closed as
// DSCloseWorkArea closes it (the invalid-handle result for a block that is
// no head of the session's). Other kinds (the statements of kind 4) are
// not built: logged by name, -19040.
int32_t DSRelStm(int32_t* base, int32_t usr, int32_t object, int32_t kind);

// DSOpenSesDb's block (word 1 the session, 0 for none): the databank open
// for a session; a failure also goes to the session's result vector
// (RVEC_RCODE, RVEC_LID the databank, RVEC_SEQNO the sequence number), or
// to the system's without a session. An open of the TRANS databank (2),
// not of type 5, gives the session the system's TRANSDB_DID and SQLDB_DID.
void DSLogin(int32_t* base, int32_t* block);
