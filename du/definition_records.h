// Definition records in the write set: changes of the kernel's description
// of tables, indexes and databanks that a transaction makes, carried out by
// the kernel at commit. See du/doc/definitions.md.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/error_numbers.h"

// Record kinds with a rule of their own.
inline constexpr int32_t DEF_KIND_ALTER = 24;
inline constexpr int32_t DEF_KIND_ONE_WORD = 34;
// A name in kinds 12 and 20 is cut to or padded with blanks to this length.
inline constexpr int32_t DEF_NAME_BYTES = 384;

// Writes the definition record of the kind in record word 19, built from
// the record block and `desc`; the status in word 19: 0, a mapped kernel
// error, -19037 (a TYPE kinds 6 and 9 refuse), -16001 (kinds 6 and 9
// outside a transaction: the table is there), -14012 (no transaction for a
// kind that needs one), -19077 (an unknown kind, a description shorter than
// its counts say). Kinds 6 and 9 outside a transaction open, modify and
// close the table in the kernel; kind 8 outside one modifies it at once.
void DUWriteDefRecord(int32_t* base, int32_t* record, int32_t usr, std::span<const int32_t> desc);

// A databank copy's state records: taken offline (16) or online (17) at
// the commit; description words 0 and 1 the databank and the copy's SEQNO.
inline constexpr int32_t DEF_KIND_COPY_OFFLINE = 16;
inline constexpr int32_t DEF_KIND_COPY_ONLINE = 17;
// The kind of the last state record that the write set of the session's
// open transaction holds for copy `seqno` of databank `id`: 16, 17, or 0
// when it holds none (or there is no open transaction, or the set cannot be
// read to its end).
int32_t DUCopyStateInWriteSet(int32_t* base, int32_t usr, int32_t id, int32_t seqno);

// The kernel core's table open (DSOpenTable) of a definition record: one
// that carries description words only (kinds 13 to 17, 25 and 26), its
// description the first words of `descriptor` (which then holds at least
// DEF_DESCRIPTION_ONLY_WORDS); or a definition's new kernel table, index or
// large-object directory (kind 9 whose TYPE is one of the definition
// request kinds 11, 111, 21, 121, 61), the table request itself the record
// block and no description read; or an index built from a table's rows
// (kind 11 of TYPE 2 or 12, below), its description 5 + 3n words. The
// record of the kind in `table_request` word 19; the status, also in word
// 19; another kind answers -19040.
// Kind 9's table TYPEs a definition asks for: a table (11), its
// compressed form (111), an index (21, 121), a large-object directory (61).
bool DUDefinitionRequestKind(int32_t type);
// Kind 11 of an index built from the rows of a table that has them: TYPE
// 2 (plain) or 12 (compressed), the table request's TBL the table's open
// kernel entry, and the description DKCRX1's words from its word 8 on: the
// index's table number, key and entry lengths, method, the number n of key
// parts (word DEF_INDEX_PARTS, 1 to DEF_INDEX_MAX_PARTS), then n triples.
inline constexpr int32_t DEF_INDEX_PLAIN = 2, DEF_INDEX_COMPRESSED = 12;
inline constexpr int32_t DEF_INDEX_PARTS = 4, DEF_INDEX_FIRST_PART = 5;
inline constexpr int32_t DEF_INDEX_MAX_PARTS = 64;
// The request's word 0 marks the index as its ICB IXTYPE will: 6 unique,
// 5 unique whose null keys never conflict, 3 any other. A unique one's
// values (its key parts but the table's key, which ends them: word 1 of
// the description, the entry's length, less KEYLEN) are read over the table's rows on
// its open entry first: two rows sharing them are -10110 and no record is
// written (a null in them shares nothing under mark 5).
inline constexpr int32_t DEF_INDEX_MARK = 0;
bool DUIndexBuildKind(int32_t type);
int32_t DUKernelDefinitionRecord(int32_t* base, int32_t usr, int32_t trv_cond,
                                 int32_t* table_request, const int32_t* descriptor);
inline constexpr int32_t DEF_DESCRIPTION_ONLY_WORDS = 8;

// Appends `words` to the user's write set (DKAPS1); a failure leaves the
// transaction failed (state 2). 0 or the mapped error.
int32_t DUAppendDefinitionRecord(int32_t* base, int32_t usr, const std::vector<int32_t>& words);
