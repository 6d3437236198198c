// Access paths and candidates (opt_access_paths.h). A table's entries are
// contiguous in the access-path table and loaded once a statement; tables
// of one identifier (a self join) share them.
#include "sql/back/opt_access_paths.h"

#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"
#include "sql/back/opt_tree_words.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/data_change.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_arena.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

// Builds the per-statement table of access-path entries and turns one entry into a join candidate.
// OptPathLookup finds a table's entries by identifier and loads them on the first miss through
// Load. Load reads the dictionary's key list in batches of kBatch and fills each entry with
// IndexEntry, putting a stored-order entry first when the list does not start with a primary key.
// A full table calls Overflow, which doubles the sizes held in the context and compiles the
// statement again. OptCandidateFor sorts a block's unapplied conjuncts into applicable, range, key
// and residual sets for one entry and decides whether the access is unique.
constexpr int32_t kBatch = 10;

using walk_words::W;

// Whether every column the statement reads of the table is a key column of
// the entry (the table reference lists the column references bound to it).
bool ReadsOnlyKeyColumns(SqlCompileCtx* ctx, int32_t ref, const OptPathEntry& e) {
  // A key column with a collation of its own rules out reading only the entry.
  for (int32_t j = 0; j < std::min(e.key_count, kOptKeyColumns); ++j) {
    if (e.collation[j] != 0) return false;
  }
  for (int32_t c = W(ctx, ref, TRF_COLUMNS); c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t column = W(ctx, W(ctx, c, CELL_VALUE), EXN_COLUMN_ID);
    // Column numbers outside 0..255 cannot be in the 256-bit key set, so they count as columns
    // outside the key.
    if (column < 0 || column >= 256 || !OptSetTest(e.key_columns.bytes, column)) return false;
  }
  return true;
}

void TableCounts(SqlCompileCtx* ctx, int32_t ref, OptPathEntry* e) {
  e->entries = W(ctx, ref, TRF_ROWS);
  e->key_length = W(ctx, ref, TRF_KEY_LENGTH);
  e->column_count = W(ctx, ref, TRF_COLUMN_COUNT);
  e->entry_length = W(ctx, ref, TRF_ROW_BYTES);
}

// The path that reads the table in stored order: no index (-1), one key column (column 0), and the
// row figures of the table reference.
void StoredOrderEntry(SqlCompileCtx* ctx, int32_t ref, OptPathEntry* e) {
  std::memset(e, 0, sizeof *e);
  e->table = W(ctx, ref, TRF_IDENT);
  e->kind = kPathStoredOrder;
  e->index = -1;
  e->key_count = 1;
  e->dict_word1 = 1;
  Init(e->key_columns);
  OptSetAdd(e->key_columns.bytes, 0);
  TableCounts(ctx, ref, e);
}

// `o` is one key-list entry: word 0 is the kind, word 1 the index, word 2 the key count and word 4
// a second dictionary word. Ten-word groups start at 5 (descending flags), 15 (column numbers), 25
// (place in the row) and 35 (width in the entry).
void IndexEntry(SqlCompileCtx* ctx, int32_t ref, const int32_t* o, OptPathEntry* e) {
  std::memset(e, 0, sizeof *e);
  e->table = W(ctx, ref, TRF_IDENT);
  e->kind = o[0];
  e->index = o[1];
  e->key_count = o[2];
  e->dict_word1 = o[2];
  e->dict_word2 = o[4];
  Init(e->key_columns);
  // Clamped so that a bad count cannot index past the kOptKeyColumns-long arrays.
  int32_t n = std::clamp(o[2], 0, kOptKeyColumns);
  // The catalog gives each key column's place in the row. That is its
  // place in a key of the table's own; an index's entry holds its columns
  // one after the other in key order (the table's key behind them), and a
  // column read through the index is read there.
  const bool own_key = e->kind == kPathPrimary || e->kind == kPathStoredOrder;
  int32_t in_entry = 0;
  for (int32_t j = 0; j < n; ++j) {
    e->descending[j] = o[5 + j];
    e->columns[j] = o[15 + j];
    // For an index, the place is the running sum of earlier widths. Widths 4 and 8 give places 0
    // and 4.
    e->further[j] = own_key ? o[25 + j] : in_entry;
    in_entry += o[35 + j];
    e->collation[j] = 0;  // the key list carries no collation of its own
    if (o[15 + j] >= 0 && o[15 + j] < 256) OptSetAdd(e->key_columns.bytes, o[15 + j]);
  }
  if (e->kind == kPathPrimary || e->kind == kPathStoredOrder) {
    TableCounts(ctx, ref, e);
    return;
  }
  int32_t record[7] = {};
  int32_t status = qdgetindex(ctx, e->index, 0, record);
  if (status < 0) qcfatal(ctx, status);
  // The kernel keeps no tree figures of a key: its entries are the table's
  // rows, one each.
  e->entries = W(ctx, ref, TRF_ROWS);
  // A negative status has already ended the compilation. A positive one leaves index_known at 0,
  // and the figures of the table reference stand in below.
  e->index_known = status == 0 ? 1 : 0;
  // The index block's row length, its word 21 and its key length. The
  // dictionary answers the key length before the entry length; an entry
  // may carry more than its key (a catalog table's trailing part behind
  // it), and a block whose key were longer than its row is refused.
  e->index_words[0] = record[4];
  e->index_words[1] = record[3];
  e->index_words[2] = record[2];
  if (status == 0) {
    e->key_length = record[2];
    // The index's own columns: its column count minus the table's.
    e->column_count = record[3] - W(ctx, ref, TRF_COLUMN_COUNT);
    e->entry_length = record[4];
  } else {
    e->key_length = W(ctx, ref, TRF_KEY_LENGTH);
    e->entry_length = W(ctx, ref, TRF_ROW_BYTES);
  }
  // Only set when the reference knows which columns the statement needs and all of them are key
  // columns.
  e->index_only = W(ctx, ref, TRF_NEEDED_KNOWN) != 0 && ReadsOnlyKeyColumns(ctx, ref, *e) ? 1 : 0;
}

// The path table is full: both tables double and the statement is
// compiled again with them.
[[noreturn]] void Overflow(SqlCompileCtx* ctx) {
  // Above 2^24 entries this is a limit error. Otherwise capacity 64 becomes 128, rows of
  // (128+7)/8+1 = 17 bytes, and a set table of 257*17 = 4369 bytes.
  int32_t capacity = ctx->optimizer_sizes[0];
  if (capacity > (1 << 24)) qclimerr(ctx, ERR_TOO_MANY_TABLES, "");
  ctx->optimizer_sizes[0] = capacity * 2;
  ctx->optimizer_sizes[1] = OptPathSetBytes(capacity * 2);
  ctx->optimizer_sizes[2] = 257 * ctx->optimizer_sizes[1];
  ctx->workspace_grown = 1;
  qcrestart(ctx, 1, -1);
}

void Load(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t ref) {
  int32_t entries[kBatch * kCiEntryWords];
  for (int32_t start = 0;; start += kBatch) {
    // A reference that wants only its first index reads a single entry and stops after the first
    // batch.
    int32_t count = W(ctx, ref, TRF_FIRST_INDEX_ONLY) != 0 && start == 0 ? 1 : kBatch;
    if (W(ctx, ref, TRF_FIRST_INDEX_ONLY) != 0 && start > 0) break;
    int32_t wanted = count;
    std::memset(entries, 0, sizeof entries);
    int32_t status = qdgetcilist(ctx, W(ctx, ref, TRF_IDENT), entries, start, &count);
    if (status < 0) qcfatal(ctx, status);
    // A positive status means no entries for this batch.
    if (status != 0) count = 0;
    // Only the first batch can add the stored-order entry, so it comes before the table's index
    // entries.
    bool stored_order = start == 0 && (count == 0 || entries[0] != kPathPrimary);
    // The check runs before anything is written, so no batch ever runs past the allocation.
    if (wa.path_count + count + (stored_order ? 1 : 0) >= wa.path_capacity) Overflow(ctx);
    if (stored_order) StoredOrderEntry(ctx, ref, &wa.paths[wa.path_count++]);
    for (int32_t i = 0; i < count; ++i) {
      IndexEntry(ctx, ref, &entries[i * kCiEntryWords], &wa.paths[wa.path_count++]);
    }
    // A short batch means the list is exhausted.
    if (count < wanted || wanted < kBatch) break;
  }
}

// Tables of one identifier (a self join) map to the same first entry.
int32_t FirstEntryOf(const OptWorkArea& wa, int32_t id) {
  for (int32_t i = 0; i < wa.path_count; ++i) {
    if (wa.paths[i].table == id) return i;
  }
  return -1;
}

}  // namespace

// The table gets one entry more than capacity, and the path-set table 257 rows of OptPathSetBytes
// each. Both sizes must fit in the arena's int32 size.
void OptTakePathTables(SqlCompileCtx* ctx, OptWorkArea& wa) {
  wa.path_capacity = ctx->optimizer_sizes[0];
  int64_t bytes = int64_t{wa.path_capacity + 1} * static_cast<int64_t>(sizeof(OptPathEntry));
  wa.path_set_bytes = OptPathSetBytes(wa.path_capacity);
  int64_t set_bytes = int64_t{257} * wa.path_set_bytes;
  if (bytes > INT32_MAX / 2 || set_bytes > INT32_MAX / 2) qclimerr(ctx, ERR_TOO_MANY_TABLES, "");
  wa.paths =
      static_cast<OptPathEntry*>(ArenaAllocAligned(&ctx->arena, static_cast<int32_t>(bytes)));
  wa.path_sets =
      static_cast<uint8_t*>(ArenaAllocAligned(&ctx->arena, static_cast<int32_t>(set_bytes)));
  wa.path_count = 0;
}

// Null pointers afterwards make a second call free nothing.
void OptFreePathTables(SqlCompileCtx* ctx, OptWorkArea& wa) {
  if (wa.paths != nullptr) ArenaFreeAligned(&ctx->arena, wa.paths);
  if (wa.path_sets != nullptr) ArenaFreeAligned(&ctx->arena, wa.path_sets);
  wa.paths = nullptr;
  wa.path_sets = nullptr;
}

// A negative or out-of-range t or a negative k gives -1.
int32_t OptPathLookup(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t t, int32_t k) {
  if (t < 0 || t >= wa.table_count || k < 0) return -1;
  int32_t ref = wa.table[t].ref;
  int32_t id = W(ctx, ref, TRF_IDENT);
  int32_t i = FirstEntryOf(wa, id);
  if (i < 0) {
    Load(ctx, wa, ref);
    i = FirstEntryOf(wa, id);
    if (i < 0) return -1;
  }
  // A table's entries are contiguous, so a k past its last entry lands on another table's entry or
  // past the count. With entries 4..6, k = 2 gives 6 and k = 3 gives -1.
  if (i + k < wa.path_count && wa.paths[i + k].table == id) return i + k;
  return -1;
}

void OptBlockRestrictions(const OptWorkArea& wa, int32_t level, uint8_t* conjuncts) {
  OptSetInit(conjuncts, kOptSet64);
  // The conjuncts of the block run from its first conjunct to the current counter.
  for (int32_t c = wa.block[level].first_conjunct; c < wa.conjunct_counter; ++c) {
    if (c >= 0 && PredChoosesPath(wa.conjunct[c])) OptSetAdd(conjuncts, c);
  }
}

bool OptPathExcluded(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t t, const OptPathEntry& e) {
  // The table's own key and the stored order are never excluded.
  if (e.kind == kPathPrimary || e.kind == kPathStoredOrder) return false;
  int32_t list = 0;
  int32_t word = 0;
  // For an UPDATE, the SET assignments' targets are checked. For a kind-21 statement at level 0,
  // the FOR UPDATE list's items are the column references themselves.
  if (wa.single_mode == kOptModeUpdate && wa.query_statement > 0) {
    list = W(ctx, wa.query_statement, UPD_SET);
    word = ASG_TARGET;
  } else if (wa.single_mode == 28 && wa.level == 0 && wa.query_statement > 0 &&
             W(ctx, wa.query_statement, STN_KIND) == 21) {
    list = W(ctx, wa.query_statement, QST_FOR_UPDATE);
  }
  int32_t ref = wa.table[t].ref;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t item = W(ctx, c, CELL_VALUE);
    int32_t column = word != 0 ? W(ctx, item, word) : item;
    if (column <= 0 || W(ctx, column, EXN_KIND) != kExprColumnRef) continue;
    int32_t owner = W(ctx, column, EXN_TABLE_REF);
    if (owner <= 0 || owner != ref) continue;
    int32_t use = W(ctx, owner, TRF_TEMP_USE);
    if (use == 2 || use == 3) continue;
    int32_t id = W(ctx, column, EXN_COLUMN_ID);
    if (id >= 0 && id < 256 && OptSetTest(e.key_columns.bytes, id)) return true;
  }
  return false;
}

int32_t OptCandidateFor(SqlCompileCtx* ctx, OptWorkArea& wa, int32_t level, int32_t t, int32_t k,
                        int32_t direction, OptCandidate* out) {
  int32_t ei = OptPathLookup(ctx, wa, t, k);
  if (ei < 0) return 0;
  const OptPathEntry& e = wa.paths[ei];
  OptCandidate& c = *out;
  c.entry = ei;
  c.direction = direction;
  Init(c.applicable);
  Init(c.key);
  Init(c.range);
  Init(c.residual);
  c.unique = 0;
  // t is placed for now so that conjuncts over the placed tables and t apply. It is unplaced again
  // before returning.
  OptSetAdd(wa.placed.bytes, t);
  const int32_t n = std::min(e.key_count, kOptKeyColumns);
  int32_t matched[kOptKeyColumns];
  std::fill(matched, matched + kOptKeyColumns, -1);
  bool eligible = true;
  OptSetConjuncts restrictions;
  OptBlockRestrictions(wa, level, restrictions.bytes);
  OPT_FOR_EACH(ci, restrictions.bytes) {
    if (!OptSetTest(wa.unapplied.bytes, ci)) continue;
    const OptPredEntry& p = wa.conjunct[ci];
    if (!OptSetContains(wa.placed.bytes, p.referenced.bytes)) continue;
    OptSetAdd(c.applicable.bytes, ci);
    // Each applicable conjunct starts as residual. It moves to range when its columns on t all lie
    // in the key and its collation equals the first key column's.
    OptSetAdd(c.residual.bytes, ci);
    if (!OptSetTest(p.key.bytes, t)) continue;
    // columns1 holds the columns of the first table in the conjunct's key set.
    const OptSetTables& cols = OptSetNext(p.key.bytes, -1) == t ? p.columns1 : p.columns2;
    int32_t expr = p.expression;
    int32_t op1 = expr > 0 ? W(ctx, expr, EXN_OPERAND1) : 0;
    int32_t collation =
        op1 > 0 && W(ctx, op1, EXN_KIND) == kExprConversion ? W(ctx, op1, EXN_COLLATION) : 0;
    if (collation == 136 || collation == 138 || collation == 140) collation = 0;  // built in
    if (!OptSetContains(e.key_columns.bytes, cols.bytes) || collation != e.collation[0]) continue;
    OptSetRemove(c.residual.bytes, ci);
    OptSetAdd(c.range.bytes, ci);
    // Only lower-bound conjuncts can bind a key column: the one holding the conjunct's first
    // column, in the scan's direction, once per column.
    if (!OptSetTest(p.lower.bytes, t)) continue;
    int32_t first = OptSetNext(cols.bytes, -1);
    int32_t j = -1;
    for (int32_t q = 0; q < n; ++q) {
      if (e.columns[q] == first) {
        j = q;
        break;
      }
    }
    if (j < 0 || e.descending[j] != direction || matched[j] >= 0) continue;
    matched[j] = ci;
    int32_t kind = W(ctx, expr, EXN_KIND);
    // A bound that is not an equality rules out unique access.
    if (kind != kExprEq) {
      eligible = false;
      continue;
    }
    int32_t op2 = W(ctx, expr, EXN_OPERAND2);
    for (int32_t op : {op1, op2}) {
      if (op > 0 && W(ctx, op, EXN_KIND) == kExprColumnRef &&
          (W(ctx, op, EXN_CLASS) == 6 || W(ctx, op, EXN_JOIN_MARK) != 0)) {
        // no_unique stays set in the work area for later candidates too.
        wa.no_unique = 1;
      }
    }
    if ((op1 > 0 && W(ctx, op1, EXN_KIND) == kExprCast) ||
        (op2 > 0 && W(ctx, op2, EXN_KIND) == kExprNull)) {
      eligible = false;
    }
  }
  // Only the leading run of bound columns forms the key. With key (a,b,c) and a and c bound, the
  // key set holds only a's conjunct.
  int32_t bound = 0;
  while (bound < n && matched[bound] >= 0) OptSetAdd(c.key.bytes, matched[bound++]);
  // When every key column is bound by an equality, the access is unique. The range conjuncts
  // outside the key become residual, and the range is emptied.
  if (PathIsUnique(e) && e.key_count <= kOptKeyColumns && eligible && wa.no_unique == 0 &&
      bound == e.key_count && e.key_count > 0) {
    c.unique = 1;
    OptSetConjuncts extra = c.range;
    OptSetDifference(extra.bytes, c.key.bytes);
    OptSetUnion(c.residual.bytes, extra.bytes);
    Init(c.range);
  }
  OptSetRemove(wa.placed.bytes, t);
  return 1;
}
