// The rows of an altered table brought to the new layout (alter_rows.h).
// The catalog rows of an alteration are written in its dictionary work,
// and so is the table's rewrite into the new layout: one record of the
// databank kernel (DKALR1 in place: every record read in key order,
// converted and loaded into a new tree that replaces the old one when
// complete), which the commit carries out, and a restart too when the
// server stopped between the commit and its apply. Every row is converted
// once before, so the rewrite cannot refuse a value the alteration
// accepted; the table is held against every open from before that check
// until the rewrite is applied, so no row comes or goes between.
#include "ddl/alter_rows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/physical_tables.h"
#include "dk/background_threads.h"
#include "dk/request.h"
#include "dk/table_cursor.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "dk/transaction_cache.h"
#include "du/alter_table.h"
#include "du/record_access_words.h"
#include "kernel/control_blocks.h"
#include "platform/error_numbers.h"
#include "platform/record_conversion.h"

namespace {

constexpr int32_t kCopyImage = 9;  // the new row laid down from the image first

// 1 when a transaction other than the session's holds changes of kernel
// table `table` (open as `opened`) not committed yet, 0 when none does, or
// the kernel's failure.
int32_t OtherWriters(int32_t* base, int32_t usr, int32_t opened, int32_t table, int32_t key_length,
                     bool inserts) {
  std::vector<int32_t> own;
  for (int32_t tp = Wd(base, usr, USR_TP); tp != 0 && own.size() < 64; tp = Wd(base, tp, TP_NEXT))
    own.push_back(Wd(base, tp, TP_TRANSACTION_NUMBER));
  return DKTableHasOtherWriters(opened, table, key_length, own, inserts);
}

}  // namespace

int32_t TableChangedByOthers(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                             int32_t key_length, int32_t record_length, bool inserts) {
  // A databank the kernel does not hold (not opened since the start, or
  // offline) has no change of a transaction in it.
  if (DKFindDatabank(lid) == 0) return 0;
  int32_t opened = 0;
  const int32_t st = OpenKernelTable(kAccessClosed, lid, table, key_length, record_length, &opened);
  if (st != 0) return st < 0 ? Kernel(st) : 1;
  const int32_t writers = OtherWriters(base, usr, opened, table, key_length, inserts);
  CloseKernelTable(opened, table);
  return writers < 0 ? Kernel(writers) : writers;
}

int32_t HoldTableAlone(int32_t* base, int32_t usr, int32_t table) {
  if (HoldTableForDefinition(base, usr, table) != 0) return ERR_TABLE_LOCKED;
  DDTableAttr attr{};
  if (TableAttrById(base, usr, table, &attr) != 0) return 0;  // none: the caller finds it so
  const int32_t changed =
      TableChangedByOthers(base, usr, attr.databank_id, table, attr.key_length, attr.record_length);
  return changed > 0 ? ERR_TABLE_LOCKED : changed;
}

int32_t OpenTableAlone(int32_t* base, int32_t usr, int32_t lid, int32_t table, int32_t key_length,
                       int32_t record_length, int32_t* opened) {
  if (HoldTableForDefinition(base, usr, table) != 0) return ERR_TABLE_LOCKED;
  if (int32_t rc = OpenKernelDatabank(base, lid); rc != 0) return rc;
  // A table made by a commit just before has its tree once that is applied.
  AwaitAppliedCommits();
  const int32_t st = OpenKernelTable(3, lid, table, key_length, record_length, opened);
  if (st != 0) return st < 0 ? Kernel(st) : ERR_TABLE_LOCKED;
  // Held, the table takes no change from now on; a change another
  // transaction made before and has not committed would be applied by its
  // commit over rows of another layout, or beside an index or key that
  // does not know it: the table is in use until that transaction ends.
  const int32_t writers = OtherWriters(base, usr, *opened, table, key_length, true);
  if (writers != 0) {
    CloseKernelTable(*opened, table);
    return writers < 0 ? Kernel(writers) : ERR_TABLE_LOCKED;
  }
  // The rows are the table's own records: rows committed just before (the
  // look included) must have reached them.
  AwaitAppliedCommits();
  return 0;
}

namespace {

// The rewrite of kernel table `table` (open as `opened`) along the steps
// of block `b` written into the user's transaction; the entry stays open
// until the background threads have applied the commit's records, or
// until the work does not commit.
int32_t AppendRewrite(int32_t* base, int32_t usr, int32_t lid, int32_t opened, int32_t table,
                      const std::vector<int32_t>& b, const std::vector<uint8_t>& image) {
  auto close = [opened, table] { CloseKernelTable(opened, table); };
  const std::vector<int32_t> steps(b.begin() + ALR_STEPS, b.begin() + b[ALR_IN_USE]);
  TableRewrite record{lid,
                      opened,
                      table,
                      b[ALR_OLD_KEYLEN],
                      b[ALR_OLD_RECLEN],
                      b[ALR_NEW_KEYLEN],
                      b[ALR_NEW_RECLEN],
                      b[ALR_KIND],
                      {}};
  std::copy(b.begin() + ALR_SEQUENCE, b.begin() + ALR_SEQUENCE + kRewriteSequenceWords,
            record.sequence);
  if (int32_t rc = AppendTableRewrite(base, usr, record, steps, image); rc != 0) {
    close();
    return rc;
  }
  OnDefinitionRollback(usr, close);
  OnDefinitionCommit(usr, [close] {
    AwaitAppliedCommits();
    close();
  });
  return 0;
}

// Whether the rewrite along `steps` may refuse a row: a value converted
// (4) or its length field written (5), a null met where none may be (7, a
// not-null column), a sequence's value (2). Steps that only move a row's
// bytes or lay the default down take every row the table holds.
bool MayRefuseARow(const RowRewrite& rewrite, const std::vector<int32_t>& steps) {
  if (!rewrite.not_null.empty()) return true;
  for (size_t at = 0; at + LAY_ENTRY_WORDS <= steps.size(); at += LAY_ENTRY_WORDS) {
    const int32_t kind = steps[at + LAY_KIND];
    if (kind == -1) return false;
    if (kind == 2 || kind == 4 || kind == 5 || kind == 7) return true;
  }
  return false;
}

}  // namespace

std::vector<int32_t> AlterBlock(int32_t old_key, int32_t old_record, int32_t new_key,
                                int32_t new_record, int32_t steps) {
  const int32_t capacity = ALR_MIN_WORDS + steps * ALR_STEP_WORDS;
  std::vector<int32_t> b(static_cast<size_t>(capacity), 0);
  b[ALR_OLD_KEYLEN] = old_key;
  b[ALR_OLD_RECLEN] = old_record;
  b[ALR_CAPACITY] = capacity;
  b[ALR_NEW_KEYLEN] = new_key;
  b[ALR_NEW_RECLEN] = new_record;
  return b;
}

int32_t RewriteRowsAtCommit(int32_t* base, int32_t usr, RowRewrite rewrite) {
  const std::vector<int32_t>& b = rewrite.block;
  if (!DUALRListSound(b)) return ERR_INDEX_OR_IMAGE_MISSING;
  const int32_t key = b[ALR_OLD_KEYLEN], length = b[ALR_OLD_RECLEN];
  const int32_t new_length = b[ALR_NEW_RECLEN];
  rewrite.image.resize(static_cast<size_t>(new_length), 0);
  int32_t opened = 0;
  if (int32_t rc = OpenTableAlone(base, usr, rewrite.lid, rewrite.table, key, length, &opened);
      rc != 0)
    return rc;
  const int32_t table = rewrite.table;
  auto close = [opened, table] { CloseKernelTable(opened, table); };
  // Every row converted once: the rewrite at the commit meets no value
  // the alteration has not accepted.
  std::vector<int32_t> steps(b.begin() + ALR_STEPS, b.begin() + b[ALR_IN_USE]);
  // A column numbered from a sequence takes the values the kernel's
  // rewrite gives the rows in the same (key) order.
  std::vector<int32_t> sequence(b.begin() + ALR_SEQUENCE,
                                b.begin() + ALR_SEQUENCE + kRewriteSequenceWords);
  const RowLayout layout{steps, ConstByteSpan(rewrite.image.data(), rewrite.image.size()),
                         new_length, sequence};
  std::vector<uint8_t> out(static_cast<size_t>(new_length));
  constexpr uint8_t kNull = 255;
  auto convert = [&](const uint8_t* row) {
    for (int32_t at : rewrite.not_null)
      if (row[at] == kNull) return ERR_NULL_VALUE_CANNOT_STORED;
    int32_t status = 0;
    if (b[ALR_KIND] == kCopyImage) row_layout_copy(&status, layout, out);
    if (status < 0) return status;
    row_layout_convert(&status, layout, out, ConstByteSpan(row, static_cast<size_t>(length)));
    return status < 0 ? status : 0;
  };
  int32_t checked = 0;
  if (rewrite.new_key) {
    // The new keys go through the kernel's sort run, which counts equal ones.
    checked = DUCheckKeysUnique(rewrite.lid, b[ALR_NEW_KEYLEN], [&](const auto& take) {
      return ForEachKernelRecord(opened, table, key, length, [&](const uint8_t* row) {
        if (int32_t rc = convert(row); rc != 0) return rc;
        return take(out.data());
      });
    });
  } else if (MayRefuseARow(rewrite, steps)) {
    // Steps that only move bytes and lay the default down refuse no row:
    // then the rows are read once, by the rewrite.
    checked = ForEachKernelRecord(opened, table, key, length, convert);
  }
  if (checked != 0) {
    close();
    return checked;
  }
  if (int32_t rc = AppendRewrite(base, usr, rewrite.lid, opened, table, b, rewrite.image); rc != 0)
    return rc;
  // Behind the rows' rewrite, so that each index is made from the new rows
  // (the rows' entry stays open until the records are applied).
  for (const IndexRebuild& index : rewrite.indexes)
    if (int32_t rc = AppendIndexRebuild(base, usr, rewrite.lid, opened, table, new_length, index);
        rc != 0)
      return rc;
  return 0;
}

int32_t RewriteIndexAtCommit(int32_t* base, int32_t usr, int32_t lid, int32_t index,
                             const std::vector<int32_t>& block) {
  if (!DUALRListSound(block)) return ERR_INDEX_OR_IMAGE_MISSING;
  if (int32_t rc = OpenKernelDatabank(base, lid); rc != 0) return rc;
  // The index opens with its table alone, and the table is held.
  int32_t opened = 0;
  const int32_t st =
      OpenKernelTable(3, lid, index, block[ALR_OLD_KEYLEN], block[ALR_OLD_RECLEN], &opened);
  if (st != 0) return st < 0 ? Kernel(st) : ERR_TABLE_LOCKED;
  return AppendRewrite(base, usr, lid, opened, index, block, {});
}

int32_t AlteredTableHasRow(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                           int32_t key_length, int32_t record_length) {
  int32_t opened = 0;
  if (int32_t rc = OpenTableAlone(base, usr, lid, table, key_length, record_length, &opened);
      rc != 0)
    return rc;
  const int32_t found = ForEachKernelRecord(opened, table, key_length, record_length,
                                            [](const uint8_t*) { return 1; });
  CloseKernelTable(opened, table);
  return found;
}

int32_t ForEachAlteredRow(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                          int32_t key_length, int32_t record_length,
                          const std::function<int32_t(const uint8_t*)>& visit) {
  int32_t opened = 0;
  if (int32_t rc = OpenTableAlone(base, usr, lid, table, key_length, record_length, &opened);
      rc != 0)
    return rc;
  const int32_t st = ForEachKernelRecord(opened, table, key_length, record_length, visit);
  CloseKernelTable(opened, table);
  return st;
}

int32_t AlteredTableRowCount(int32_t* base, int32_t usr, int32_t lid, int32_t table,
                             int32_t key_length, int32_t record_length, int64_t* count) {
  *count = 0;
  return ForEachAlteredRow(base, usr, lid, table, key_length, record_length,
                           [count](const uint8_t*) {
                             ++*count;
                             return 0;
                           });
}
