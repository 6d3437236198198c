// ALTER TABLE over the rows a table holds: the alter structure handed to
// the kernel (DULPO1), the conversion of every row along the steps into the
// load of the altered table, and the checks that a new key is unique and
// that every foreign-key value has its parent row. Keys of the unique check
// go through a sort run of a temporary table, whose merge counts the
// duplicates, so no table is held in memory.
#include <cstring>
#include <set>
#include <vector>

#include "du/alter_table.h"
#include "du/kernel_requests.h"
#include "du/large_objects.h"
#include "du/pool_words.h"
#include "du/record_operations.h"
#include "du/row_change_internal.h"
#include "du/row_scan.h"
#include "du/table_internal.h"
#include "du/table_load.h"
#include "du/tables.h"
#include "du/upper_services.h"
#include "kernel/error_report.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/record_conversion.h"

using du::Block;

namespace {

constexpr int32_t DK_ALR1 = 4, DK_CLT1_CODE = 13, DK_CRT1_CODE = 16;
constexpr int32_t kTemporaryTableType = 23, kWorkTableNumber = -1;
constexpr int32_t kNullsSkipped = 5;
constexpr int32_t COLS_MODE = 2, COLS_COUNT = 8, COLS_FIRST = 9;
constexpr int32_t kNull = 255;

// Calls `visit` with every row of the table of `record`, in key order;
// 0, the first failure of the fetch or the first non-zero answer of `visit`.
template <typename Visit>
int32_t ForEachRow(int32_t* base, int32_t usr, int32_t work, const int32_t* record, Visit visit) {
  Block start;
  start.words.assign(record, record + DurecWords(record[DUREC_RECLEN]));
  std::memset(start.row(), 0, static_cast<size_t>(record[DUREC_KEYLEN]));
  return du::ScanRows(base, usr, work, start, [&](Block& row) { return visit(row.row()); });
}

struct Column {
  int32_t offset, length, flag;
};

// The key columns of a column list, checked against rows of `reclen`
// bytes; empty (and *bad set) for a bad list.
std::vector<Column> KeyColumns(std::span<const int32_t> list, int32_t reclen, bool* bad) {
  *bad = true;
  std::vector<Column> all;
  if (list.size() <= static_cast<size_t>(COLS_FIRST)) return all;
  const int64_t n = list[COLS_COUNT];
  if (n < 1 || COLS_FIRST + 3 * n > static_cast<int64_t>(list.size())) return all;
  for (int64_t k = 0; k < n; ++k) {
    const Column c{list[COLS_FIRST + 3 * k], list[COLS_FIRST + 3 * k + 1],
                   list[COLS_FIRST + 3 * k + 2]};
    if (c.offset < 0 || c.length < 0 || c.flag < -1 || c.flag > 2 ||
        int64_t{c.offset} + c.length > reclen)
      return {};
    all.push_back(c);
  }
  // A column whose next triple has flag 1 ends the key.
  std::vector<Column> key;
  for (size_t k = 0; k < all.size(); ++k) {
    key.push_back(all[k]);
    if (k + 1 < all.size() && all[k + 1].flag == 1) break;
  }
  *bad = false;
  return key;
}

// The key of `row` along the columns; false when a column starts with a
// null indicator.
bool AssembleKey(const std::vector<Column>& columns, const uint8_t* row,
                 std::vector<uint8_t>* key) {
  key->clear();
  bool null = false;
  for (const Column& c : columns) {
    if (c.length > 0 && row[c.offset] == kNull) null = true;
    key->insert(key->end(), row + c.offset, row + c.offset + c.length);
  }
  return !null;
}

// Whether a step that takes old bytes takes the byte at `offset`.
bool StepTakes(std::span<const int32_t> steps, int32_t offset) {
  for (size_t p = 0; p + ALR_STEP_WORDS <= steps.size(); p += ALR_STEP_WORDS) {
    const int32_t kind = steps[p + ALR_STEP_KIND];
    if (kind != ALR_CONVERT && kind != ALR_TO_KEY && kind != ALR_NEXT_TO_KEY && kind != ALR_COPY)
      continue;
    const int64_t s = steps[p + ALR_STEP_OFFSET], e = s + steps[p + ALR_STEP_LENGTH];
    if (s <= offset && offset < e) return true;
  }
  return false;
}

bool IsIndexBlock(const int32_t* record) {
  return record[DUREC_TYPE] == DU_TYPE_INDEX || record[DUREC_TYPE] == DU_TYPE_INDEX_REF;
}

// Whether `icb` is one of the indexes of the open table `tcb`.
bool IndexOfTable(int32_t* base, int32_t icb, int32_t tcb) {
  if (!du::BlockInside(base, icb, ICB_WORDS) || !du::BlockInside(base, tcb, TCB_WORDS))
    return false;
  for (int32_t i = du::W(base, du::F(tcb, TCB_ICB)); i != 0; i = du::W(base, i))
    if (i == icb) return du::W(base, du::F(icb, ICB_TCB)) == tcb;
  return false;
}

void LogTooLarge() {
  static const char kText[] = "Too large alter structure encountered in DULPO1";
  StatusPair st;
  try {
    DSLogMsgShort(&st, SEV_INTERNAL, kText, nullptr, static_cast<int32_t>(sizeof kText - 1));
  } catch (const ServerException&) {
    // Logged; the alter is refused.
  }
}

}  // namespace

int32_t DUALRConvertRows(int32_t* base, int32_t usr, int32_t work, std::span<const int32_t> block,
                         int32_t* old_rows, int32_t* new_rows, ConstByteSpan image) {
  if (!DUALRListSound(block)) return ERR_INDEX_OR_IMAGE_MISSING;
  const int32_t in_use = block[ALR_IN_USE];
  const int32_t newrec = new_rows[DUREC_RECLEN], oldrec = old_rows[DUREC_RECLEN];
  if (block[ALR_NEW_RECLEN] != newrec || block[ALR_OLD_RECLEN] != oldrec ||
      static_cast<int64_t>(image.size()) < newrec)
    return ERR_INDEX_OR_IMAGE_MISSING;
  std::vector<int32_t> steps(block.begin() + ALR_STEPS, block.begin() + in_use);
  std::vector<int32_t> sequence(block.begin() + ALR_SEQUENCE, block.begin() + ALR_SEQUENCE + 7);
  const RowLayout layout{steps, image, newrec, sequence};
  uint8_t* target = reinterpret_cast<uint8_t*>(new_rows + DUREC_RECORD);
  const ByteSpan new_row(target, static_cast<size_t>(newrec));
  // The new row's fixed bytes, laid down afresh for every row: a conversion
  // that writes only part of its field (a null writes its indicator) must
  // not leave the bytes of the row before.
  std::vector<uint8_t> fresh(static_cast<size_t>(newrec), 0);
  int32_t status = 0;
  if (block[ALR_KIND] == 9) {
    row_layout_copy(&status, layout, fresh);
    if (status < 0) return status;
  }
  int32_t* run = new_rows + DUREC_LOAD_HANDLE;
  int32_t rc = ForEachRow(base, usr, work, old_rows, [&](const uint8_t* row) {
    std::memcpy(target, fresh.data(), fresh.size());
    row_layout_convert(&status, layout, new_row, ConstByteSpan(row, static_cast<size_t>(oldrec)));
    if (status < 0) return status;
    if (status == 1)
      if (du::GenerateKey(base, new_rows) != 0) return ERR_GENERATED_KEY_CANNOT_CONVERTED;
    new_rows[DUREC_HANDLE] = 0;
    const int32_t st = DULoadStep(DK_LOA1, run, 0);
    return st < 0 ? st : 0;
  });
  if (rc != 0 || run[LQ_CONTROL] == 0) return rc;
  rc = DULoadStep(DK_LOA1, run, LQ_END_OF_INPUT);
  if (rc >= 0) rc = DULoadStep(DK_MRG1, run, 0);
  if (rc >= 0 && run[LQ_DUPLICATES] > 0) rc = ERR_DUPLICATE_KEY_TABLE_HOLDS;
  if (rc >= 0) rc = DULoadStep(DK_BIN1, run, LQ_BUILD);
  run[LQ_CONTROL] = 0;
  return rc < 0 ? rc : 0;
}

int32_t DUCheckKeysUnique(int32_t lid, int32_t keylen, const DUKeyFeed& feed) {
  if (keylen < 1 || keylen + 4 > du::KernelRecordBytes()) return ERR_BAD_COLUMN_LIST;
  // The temporary table whose run takes the keys.
  // A work table of its own (number -1): the kernel makes a new one for
  // every such request and drops it with the close, so two checks never
  // meet in one table.
  int32_t create[16] = {};
  create[2] = lid;
  create[3] = kTemporaryTableType;
  create[5] = kWorkTableNumber;
  create[6] = keylen;
  create[7] = keylen;
  DUKernel(DK_CRT1_CODE, create);
  if (create[0] < 0) return KernelStatus(create[0]);
  std::vector<int32_t> run(static_cast<size_t>(LQ_RECORD + (keylen + 3) / 4 + 1), 0);
  run[LQ_TABLE] = create[4];
  run[LQ_TBL] = create[5];
  run[LQ_KEY_LENGTH] = keylen;
  run[LQ_RECORD_LENGTH] = keylen;
  int32_t rc = feed([&](const uint8_t* key) {
    std::memcpy(run.data() + LQ_RECORD, key, static_cast<size_t>(keylen));
    const int32_t st = DULoadStep(DK_LOA1, run.data(), 0);
    return st < 0 ? st : 0;
  });
  if (rc == 0 && run[LQ_CONTROL] != 0) {
    rc = DULoadStep(DK_LOA1, run.data(), LQ_END_OF_INPUT);
    if (rc >= 0) rc = DULoadStep(DK_MRG1, run.data(), 0);
    if (rc >= 0 && run[LQ_DUPLICATES] > 0) rc = ERR_DUPLICATE_VALUE_UNIQUE_INDEX;
    if (rc >= 0) rc = DULoadStep(DK_BIN1, run.data(), LQ_BUILD);
    if (rc > 0) rc = 0;
  }
  create[0] = -22;
  DUKernel(DK_CLT1_CODE, create);
  return rc;
}

int32_t DUALRCheckUnique(int32_t* base, int32_t usr, int32_t work, int32_t* rows,
                         std::span<const int32_t> columns) {
  bool bad = false;
  const std::vector<Column> key_columns = KeyColumns(columns, rows[DUREC_RECLEN], &bad);
  if (bad) return ERR_BAD_COLUMN_LIST;
  int32_t keylen = 0;
  for (const Column& c : key_columns) keylen += c.length;
  const bool skip_nulls = columns[COLS_MODE] == kNullsSkipped;
  std::vector<uint8_t> key;
  return DUCheckKeysUnique(rows[DUREC_LID], keylen, [&](const auto& take) {
    return ForEachRow(base, usr, work, rows, [&](const uint8_t* row) {
      if (!AssembleKey(key_columns, row, &key) && skip_nulls) return 0;
      return take(key.data());
    });
  });
}

int32_t DUALROpenParent(int32_t* base, int32_t usr, int32_t* index, const int32_t* table) {
  if (du::TcbHash(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t tcb = table[DUREC_OBJECT];
  // A block of the parent's index not open yet, over the open parent.
  if (!IsIndexBlock(index) || index[DUREC_OBJECT] != 0 || !du::BlockInside(base, tcb, TCB_WORDS) ||
      du::W(base, du::F(tcb, TCB_TNAME)) != table[DUREC_TNAME] ||
      index[DUREC_KEY_FLAG] != table[DUREC_TNAME])
    return ERR_INDEX_OR_IMAGE_MISSING;
  int32_t open[OPB_WORDS] = {OPEN_BASE};
  DUOpenTableChain(base, usr, index, open);
  if (index[DUREC_STATUS] != 0) {
    index[DUREC_OBJECT] = 0;
    index[DUREC_STATUS] = 0;
    return ERR_INDEX_OR_IMAGE_MISSING;
  }
  const int32_t icb = index[DUREC_OBJECT];
  if (!IndexOfTable(base, icb, tcb) || du::W(base, du::F(icb, ICB_KEYLEN)) != index[DUREC_KEYLEN] ||
      du::W(base, du::F(icb, ICB_RECLEN)) != index[DUREC_RECLEN] ||
      index[DUREC_KEYLEN] <= table[DUREC_KEYLEN]) {
    DUALRCloseParent(base, index, table);
    return ERR_INDEX_OR_IMAGE_MISSING;
  }
  for (int32_t k = 0; k < 6; ++k) index[DUREC_LID + k] = du::W(base, du::F(icb, ICB_LID + k));
  return 0;
}

int32_t DUALRCloseParent(int32_t* base, int32_t* index, const int32_t* table) {
  if (du::TcbHash(base) == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  if (!IsIndexBlock(index) || !IndexOfTable(base, index[DUREC_OBJECT], table[DUREC_OBJECT]))
    return ERR_INDEX_OR_IMAGE_MISSING;
  int32_t close[CLB_WORDS] = {CLOSE_TABLE};
  DUCLT1(base, index, close);
  const int32_t rc = index[DUREC_STATUS];
  index[DUREC_OBJECT] = 0;
  index[DUREC_STATUS] = 0;
  return rc < 0 ? rc : 0;
}

int32_t DUALRCheckFKKey(int32_t* base, int32_t usr, int32_t work, int32_t* parent,
                        const int32_t* table, const uint8_t* key, int32_t length) {
  if (!IsIndexBlock(parent)) {
    if (length != parent[DUREC_KEYLEN]) return ERR_BAD_COLUMN_LIST;
    Block probe;
    probe.words.assign(parent, parent + DurecWords(parent[DUREC_RECLEN]));
    std::memcpy(probe.row(), key, static_cast<size_t>(length));
    du::ReadRowByKeyAllEntries(base, probe.data(), usr);
    if (probe[DUREC_STATUS] == ERR_NO_DATA) return ERR_FOREIGN_KEY_NO_PARENT;
    return probe[DUREC_STATUS];
  }
  // Through the unique index: the value is the front of an entry, the
  // table's key behind it.
  if (table == nullptr) return ERR_INDEX_OR_IMAGE_MISSING;
  if (length != parent[DUREC_KEYLEN] - table[DUREC_KEYLEN]) return ERR_BAD_COLUMN_LIST;
  // One value alone opens the access and closes it again.
  const bool own_access = parent[DUREC_OBJECT] == 0;
  if (own_access)
    if (int32_t rc = DUALROpenParent(base, usr, parent, table); rc != 0) return rc;
  int32_t own_work = 0;
  if (work == 0) {
    DSGetMem(base, &own_work, WRK_BYTES + du::KernelRecordBytes());
    work = own_work;
  }
  int32_t rc = ERR_SQLPOOL_EXHAUSTED;
  if (work != 0) {
    Block row, entry;
    row.words.assign(table, table + DurecWords(table[DUREC_RECLEN]));
    entry.words.assign(parent, parent + DurecWords(parent[DUREC_RECLEN]));
    std::memcpy(entry.row(), key, static_cast<size_t>(length));
    DUGetUnique(base, row.data(), entry.data(), usr, work);
    rc = entry[DUREC_STATUS] == ERR_NO_DATA ? ERR_FOREIGN_KEY_NO_PARENT : entry[DUREC_STATUS];
  }
  if (own_work != 0) du::FreeBlock(base, own_work);
  if (own_access) {
    const int32_t closed = DUALRCloseParent(base, parent, table);
    if (rc == 0) rc = closed;
  }
  return rc;
}

int32_t DUALRCheckFKRows(int32_t* base, int32_t usr, int32_t work, int32_t* rows, int32_t* parent,
                         const int32_t* table, std::span<const int32_t> columns,
                         size_t distinct_held) {
  bool bad = false;
  const std::vector<Column> key_columns = KeyColumns(columns, rows[DUREC_RECLEN], &bad);
  if (bad) return ERR_BAD_COLUMN_LIST;
  // A unique key's access is opened once for every row, with a work entry
  // of its own beside the scan's.
  const bool unique = IsIndexBlock(parent);
  int32_t lookup = 0;
  if (unique) {
    if (table == nullptr) return ERR_INDEX_OR_IMAGE_MISSING;
    if (int32_t rc = DUALROpenParent(base, usr, parent, table); rc != 0) return rc;
    DSGetMem(base, &lookup, WRK_BYTES + du::KernelRecordBytes());
    if (lookup == 0) {
      DUALRCloseParent(base, parent, table);
      return ERR_SQLPOOL_EXHAUSTED;
    }
  }
  // One pass over the rows gathers their distinct values; each is looked
  // up once, in ascending order, so the parent's key is walked forward
  // rather than searched again for every row (most rows repeat a value a
  // few parents hold).
  std::set<std::vector<uint8_t>> values;
  auto look_up = [&]() -> int32_t {
    for (const std::vector<uint8_t>& v : values)
      if (int32_t rc = DUALRCheckFKKey(base, usr, lookup, parent, table, v.data(),
                                       static_cast<int32_t>(v.size()));
          rc != 0)
        return rc;
    values.clear();
    return 0;
  };
  std::vector<uint8_t> key;
  int32_t rc = ForEachRow(base, usr, work, rows, [&](const uint8_t* row) {
    if (!AssembleKey(key_columns, row, &key)) return 0;
    values.insert(key);
    return values.size() < distinct_held ? 0 : look_up();
  });
  if (rc == 0) rc = look_up();
  if (unique) {
    du::FreeBlock(base, lookup);
    const int32_t closed = DUALRCloseParent(base, parent, table);
    if (rc == 0) rc = closed;
  }
  return rc;
}

int32_t DULPO1(int32_t* base, int32_t usr, int32_t work, int32_t* record,
               std::span<int32_t> structure, std::span<int32_t> description, ConstByteSpan image,
               int32_t* new_rows, int32_t* length) {
  const int32_t entry_status = record[DUREC_STATUS];
  auto fail = [&](int32_t rc) {
    record[DUREC_STATUS] = entry_status;
    return rc;
  };
  if (description.size() <= static_cast<size_t>(ALR_STEPS)) return fail(ERR_INDEX_OR_IMAGE_MISSING);
  const int32_t in_use = description[ALR_IN_USE];
  int32_t kind = description[ALR_KIND];
  const int64_t step_words = in_use - ALR_STEPS;
  const int64_t trailing =
      kind == 9 ? int64_t{description[ALR_NEW_RECLEN]} - description[ALR_OLD_RECLEN] : 0;
  if (trailing < 0 || trailing > static_cast<int64_t>(image.size()))
    return fail(ERR_INDEX_OR_IMAGE_MISSING);
  const int64_t total = ALS_HEADER + step_words + (trailing + 3) / 4;
  if (total > ALS_MAX_WORDS) {
    LogTooLarge();
    return fail(ERR_INDEX_OR_IMAGE_MISSING);
  }
  // A broken list is refused before the kernel alters anything.
  if (!DUALRListSound(description) || total > static_cast<int64_t>(structure.size()))
    return fail(ERR_INDEX_OR_IMAGE_MISSING);
  if (kind == 12) {
    // A dropped large-object column: its objects are released (each row's
    // column set to null) before the kernel alters the table. The column
    // is the one whose bytes no step takes.
    for (int32_t offset : du::LobColumnOffsets(base, record)) {
      if (StepTakes(description.subspan(ALR_STEPS, static_cast<size_t>(step_words)), offset))
        continue;
      int32_t st = 0;
      DULobClearColumn(base, &st, record, usr, offset);
      if (st != 0) return fail(st);
    }
    kind = 10;
  }
  std::fill(structure.begin(), structure.begin() + total, 0);
  for (int32_t k = 1; k <= 6; ++k) structure[static_cast<size_t>(k + 1)] = description[k];
  structure[ALS_KIND] = kind;
  description[ALR_KIND] = kind;
  structure[ALS_LENGTH] = static_cast<int32_t>(total);
  structure[ALS_HEADER_WORDS] = ALS_HEADER;
  structure[ALS_ENTRY_WORDS] = ALR_STEP_WORDS;
  for (int32_t k = 13; k <= 27; ++k) structure[static_cast<size_t>(k)] = description[k];
  std::copy(description.begin() + ALR_STEPS, description.begin() + in_use,
            structure.begin() + ALS_HEADER);
  if (kind == 9) {
    const int64_t at = ALS_HEADER + step_words;
    structure[ALS_TRAILING] = static_cast<int32_t>(at);
    std::memcpy(structure.data() + at, image.data(), static_cast<size_t>(trailing));
  }
  *length = static_cast<int32_t>(total);
  DUKernel(DK_ALR1, structure.data());
  if (structure[0] < 0) return fail(KernelStatus(structure[0]));
  if (kind != 11) {
    if (int32_t rc = DUALRConvertRows(base, usr, work, description, record, new_rows, image);
        rc != 0)
      return fail(rc);
    for (int32_t k = 0; k < 3; ++k)
      description[static_cast<size_t>(23 + k)] = structure[static_cast<size_t>(25 + k)];
  }
  record[DUREC_STATUS] = 0;
  return 0;
}
