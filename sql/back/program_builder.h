// The program builder's storage and emitters: the program (section
// descriptor, data lists, instructions) grows in a workspace block of its
// own, the statement's storage in a buffer from the compile arena that is
// copied behind the instructions when the program is finished. Emitters
// append one instruction each and fold a null fill or byte move into the
// one before it; labels and fix-ups let branches be emitted before their
// targets exist. Every limit is tested before anything is written and
// leaves the compilation through the compiler's exits.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"
#include "sql/back/qbe_work_area.h"

// ---- Program ----------------------------------------------------------------
// Opens the program block (the current block stays the statement tree's)
// and resets labels, fix-ups and the descriptor registry.
void qbprginit(SqlCompileCtx* ctx);
// The section descriptor: 84 bytes in the program block, word 0 = 1, words
// 17 to 20 = -1, the rest 0; its reference goes to the block's root word.
void qbhdrinit(SqlCompileCtx* ctx);
// Starts the instructions at the current end of the program block.
void qbcodebeg(SqlCompileCtx* ctx);
// `bytes` (rounded up to words) in the program block: the program word index.
int32_t qbprgal(SqlCompileCtx* ctx, int32_t bytes);
// Address of a program word; the descriptor's.
int32_t* qbprgword(SqlCompileCtx* ctx, int32_t index);
int32_t* qbhdrptr(SqlCompileCtx* ctx);
// Finishes the program (storage image, descriptor words 1 to 5, fix-ups)
// and returns the program block.
int32_t qbprgend(SqlCompileCtx* ctx);

// ---- Storage ------------------------------------------------------------------
// Storage used 0, the constant area (constant bytes + 48, rounded up to 4)
// reserved at its start; every byte reads zero until written.
void qbstoreset(SqlCompileCtx* ctx, int32_t constant_bytes);
// n bytes at the end of storage, unaligned: the byte offset.
int32_t qbstoal(SqlCompileCtx* ctx, int32_t n);
// n bytes from the next multiple of 4: the storage word index.
int32_t qbstoal4(SqlCompileCtx* ctx, int32_t n);
// n bytes of the constant area: their byte offset; past the area -19265.
int32_t qbcsal(SqlCompileCtx* ctx, int32_t n);
// A non-negative integer as a packed decimal of its own digits: the offset.
int32_t qbintcon(SqlCompileCtx* ctx, int32_t value);
// The address of a storage byte; not valid after the next reservation.
uint8_t* qbstoptr(SqlCompileCtx* ctx, int32_t offset);
// For tests: every reservation takes a new buffer and leaves a pattern in
// the old one, so that an address kept across a growth shows.
void QbeForceStorageGrowth(bool on);
constexpr int32_t qbwbytes(int32_t words) {
  return words * 4;
}

// ---- Instructions ---------------------------------------------------------------
// Each appends an instruction of that many words (opcode included) and
// returns its code index; the caller passes an opcode of that length.
// qbemit3 folds SNV fills, qbemit4 MVB moves, qbemit5 turns typed moves that
// copy whole stored values into MVB.
int32_t qbemit1(SqlCompileCtx* ctx, int32_t op);
int32_t qbemit2(SqlCompileCtx* ctx, int32_t op, int32_t a);
int32_t qbemit3(SqlCompileCtx* ctx, int32_t op, int32_t a, int32_t b);
int32_t qbemit4(SqlCompileCtx* ctx, int32_t op, int32_t a, int32_t b, int32_t c);
int32_t qbemit5(SqlCompileCtx* ctx, int32_t op, int32_t a, int32_t b, int32_t c, int32_t d);
// Any other length: `operands` holds length - 1 words.
int32_t qbemitn(SqlCompileCtx* ctx, int32_t op, const int32_t* operands, int32_t count);
template <typename... Words>
int32_t qbemit(SqlCompileCtx* ctx, int32_t op, Words... words) {
  const int32_t operands[] = {static_cast<int32_t>(words)...};
  return qbemitn(ctx, op, operands, static_cast<int32_t>(sizeof...(Words)));
}

// ---- Labels and branches --------------------------------------------------------
int32_t qblabnew(SqlCompileCtx* ctx);
int32_t qblabset(SqlCompileCtx* ctx, int32_t label, int32_t code_index);
// The operand gets the displacement to the label when the program is
// finished; returns the fix-up count.
int32_t qbfixup(SqlCompileCtx* ctx, int32_t label, int32_t code_index, int32_t operand);
int32_t qbcodepos(SqlCompileCtx* ctx);
// The displacement from the instruction emitted next back to `code_index`.
int32_t qbreldisp(SqlCompileCtx* ctx, int32_t code_index);
// Address of the word at a code index (an operand of an emitted instruction).
int32_t* qbcodeword(SqlCompileCtx* ctx, int32_t code_index);

// ---- Table descriptors and data lists ------------------------------------------------
// qbgttd: the 1-based storage word of a table reference's descriptor (0 for
// node 0); qbidtd: of the index descriptor `key` right after the node's.
int32_t qbgttd(SqlCompileCtx* ctx, int32_t node);
int32_t qbidtd(SqlCompileCtx* ctx, int32_t node, int32_t key);
// The descriptors of a table reference (kind 1 listed, 13 not): the table's
// word index, and the index descriptor's (0 none) in *index.
int32_t qbtabdesc(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t* index);
// The permanent and temporary table lists (lists of table references).
void qbtablists(SqlCompileCtx* ctx, int32_t table_refs, int32_t temporary_tables,
                int32_t transitions = 0);
// The dynamic list: a word for each element of a list of expression nodes.
void qbdynlist(SqlCompileCtx* ctx, int32_t list);
// A storage word (1-based) that holds a work block the run takes from the
// kernel word storage (a group block, a compiled pattern): the dynamic list
// names it, so that a new storage copy starts it at 0 and the statement's
// release frees the block. qbworklist writes the words taken into the
// dynamic list behind the code (qbprgend calls it).
int32_t qbworkword(SqlCompileCtx* ctx);
void qbworklist(SqlCompileCtx* ctx);
// The input parameter list: entries for kinds 57 and 58's counter and the two
// imported descriptors, then one per host variable (a list of host nodes).
void qbinplist(SqlCompileCtx* ctx, int32_t host_variables);
// The call status descriptors of a list of call status elements.
void qbcsdlist(SqlCompileCtx* ctx, int32_t elements);
// A 40-byte work area for a table reference that asks for one: its
// 1-based storage word, else 0.
int32_t qbworkarea(SqlCompileCtx* ctx, int32_t node, int32_t statement_wide);
// Whether an UPDATE keeps the old row beside the new (statement kinds 5 to
// 7 with a call status element that needs it).
bool qboldrow(SqlCompileCtx* ctx, int32_t elements);
