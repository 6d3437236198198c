// Kernel tables of new definitions (physical_tables.h): the requests the
// commit carries out, and the direct opens and drops in the databank the
// kernel core holds open.
#include "ddl/physical_tables.h"

#include "ddl/ddl_shared.h"
#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dk/request.h"
#include "dk/table_cursor.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "du/ddl_transaction.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "platform/error_numbers.h"

namespace {

constexpr int32_t kDropOnClose = -22;

// Databank `lid` open in the kernel (the databank kernel's table requests
// name it by its logical id): found open, or opened by its catalog row and
// held by the server, as record access holds the databanks of the tables
// it opens; the id, or 0 with the failure in *status.
int32_t OpenDatabank(int32_t* base, int32_t lid, int32_t* status) {
  int32_t dcb = 0;
  *status = DSHoldDatabank(base, lid, &dcb);
  return *status == 0 ? lid : 0;
}

}  // namespace

int32_t NewKernelIds(int32_t* base, int32_t usr, int32_t count, int32_t* first) {
  for (int32_t tries = 0; tries < 2; ++tries) {
    int32_t pb[2] = {0, usr};
    if (DDNewIds(base, pb, count, first) != 0) return pb[0];
    if (!KernelNumbersTaken(*first, count)) return 0;
  }
  return ERR_INVALID_PARAMETER_VALUE;
}

int32_t OpenKernelDatabank(int32_t* base, int32_t lid) {
  int32_t status = 0;
  OpenDatabank(base, lid, &status);
  return status;
}

int32_t OpenKernelTable(int32_t mode, int32_t did, int32_t tbl, int32_t key_length,
                        int32_t record_length, int32_t* table) {
  int32_t open[CRT_WORDS] = {};
  open[RQ_STATUS] = mode;
  open[RQ_DID] = did;
  open[OPT_KIND] = kOpenAnyKind;
  open[RQ_TBL] = tbl;
  open[RQ_KEY_LENGTH] = key_length;
  open[RQ_RECORD_LENGTH] = record_length;
  DKOPT1(open);
  *table = open[RQ_TABLE];
  return open[RQ_STATUS];
}

std::vector<int32_t> KernelCursorBlock(int32_t table, int32_t tbl, int32_t key_length,
                                       int32_t record_length) {
  std::vector<int32_t> cur(static_cast<size_t>(CursorBlockWords(record_length)), 0);
  cur[CUR_STATUS] = FET_FROM_KEY;
  cur[CUR_TABLE] = table;
  cur[CUR_TBL] = tbl;
  cur[CUR_KEY_LENGTH] = key_length;
  cur[CUR_RECORD_LENGTH] = record_length;
  return cur;
}

int32_t ForEachKernelRecord(int32_t table, int32_t tbl, int32_t key_length, int32_t record_length,
                            const std::function<int32_t(const uint8_t*)>& visit) {
  std::vector<int32_t> cur = KernelCursorBlock(table, tbl, key_length, record_length);
  for (;;) {
    DKFET1(cur.data());
    if (cur[CUR_STATUS] == kStatusEnd) return 0;
    if (cur[CUR_STATUS] != 0) return Kernel(cur[CUR_STATUS]);
    if (int32_t rc = visit(reinterpret_cast<const uint8_t*>(cur.data() + CUR_RECORD)); rc != 0)
      return rc;
    cur[CUR_STATUS] = FET_NEXT;
  }
}

bool PartValues(const std::vector<int32_t>& parts, const uint8_t* row,
                std::vector<uint8_t>* values) {
  constexpr uint8_t kNull = 255;
  values->clear();
  bool null = false;
  for (size_t k = 0; k + 2 < parts.size(); k += 3) {
    null = null || row[parts[k]] == kNull;
    values->insert(values->end(), row + parts[k], row + parts[k] + parts[k + 1]);
  }
  return !null;
}

void CloseKernelTable(int32_t table, int32_t tbl) {
  int32_t close[CRT_WORDS] = {};
  close[RQ_TABLE] = table;
  close[RQ_TBL] = tbl;
  DKCLT1(close);
}

int32_t DropKernelTable(int32_t* base, int32_t lid, int32_t tbl, int32_t key_length,
                        int32_t record_length) {
  int32_t status = 0;
  const int32_t did = OpenDatabank(base, lid, &status);
  if (did != 0) {
    int32_t table = 0;
    status = Kernel(OpenKernelTable(3, did, tbl, key_length, record_length, &table));
    if (status == 0) {
      // The root entry marked dropped first: the close that forgets the
      // table entry gives the tree back only for a dropped table, and the
      // table would otherwise open again from its root entry.
      int32_t drop[CRT_WORDS] = {};
      drop[RQ_DID] = did;
      drop[RQ_TABLE] = table;
      drop[RQ_TBL] = tbl;
      DKDRT1(drop);
      status = Kernel(drop[RQ_STATUS]);
      int32_t close[CRT_WORDS] = {};
      close[RQ_STATUS] = kDropOnClose;
      close[RQ_TABLE] = table;
      close[RQ_TBL] = tbl;
      DKCLT1(close);
      if (status == 0) status = Kernel(close[RQ_STATUS]);
    }
  }
  return status;
}

StorageForm ChooseStorage(bool index, int32_t key_length, const std::vector<int32_t>& key_columns,
                          bool national) {
  constexpr int32_t kShortKey = 75, kPercent = 75, kLongColumn = 20;
  int64_t estimate = 0;
  for (int32_t length : key_columns) estimate += length > kLongColumn ? length / 2 : length;
  const bool compressed = key_length > kShortKey && 100 * estimate / key_length < kPercent;
  if (!compressed) return {index ? kRequestIndex : kRequestTable, 0};
  return {index ? kRequestCompressedIndex : kRequestCompressedTable, national ? 2 : 1};
}

namespace {

// The kernel core's table open of a definition's record: a 31-word table
// request (the record block of the record), the access mode in word 3, the
// record kind in 19, the databank's logical id in 21, then TYPE, TBL,
// TNAME and the lengths.
constexpr int32_t kRequestWords = 31;  // 124 bytes
constexpr int32_t kIndexMark = 0, kAccessMode = 3, kState = 19, kLid = 21, kType = 22, kTbl = 23,
                  kTname = 24;
constexpr int32_t kKeyLength = 25, kRecordLength = 26;
constexpr int32_t kNewTable = 9, kIndexBuilt = 11;

int32_t AskTableOpen(int32_t* base, int32_t usr, int32_t* request, const int32_t* descriptor) {
  int32_t pb[2] = {0, usr};
  DSOpenTable(base, pb, request, descriptor);
  return pb[0];
}

}  // namespace

int32_t DDPhysOpenTable(int32_t* base, int32_t usr, int32_t lid, int32_t id, int32_t kind,
                        int32_t mode, int32_t key_length, int32_t record_length) {
  if (int32_t st = OpenKernelDatabank(base, lid); st != 0) return st;
  int32_t request[kRequestWords] = {};
  request[kAccessMode] = mode;
  request[kState] = kNewTable;
  request[kLid] = lid;
  request[kType] = kind;
  request[kTname] = id;
  request[kKeyLength] = key_length;
  request[kRecordLength] = record_length;
  return AskTableOpen(base, usr, request, nullptr);
}

int32_t DDPhysLobDirectory(int32_t* base, int32_t usr, int32_t lid) {
  int32_t status = 0;
  if (OpenDatabank(base, lid, &status) == 0) return status;
  int32_t look[OPD_WORDS] = {5, lid};
  DSOpenDcb(base, look);
  const int32_t dcb = look[OPD_KIND] == 0 ? look[OPD_DCB] : 0;
  if (dcb != 0 && Wd(base, dcb, DCB_LOBDIR_TCB) != 0) return 0;
  // A number of the sequence the kernel's other tables take theirs from,
  // so that no table of any databank shares it.
  int32_t tbl = 0;
  if (int32_t st = NewKernelIds(base, usr, 1, &tbl); st != 0) return st;
  int32_t pb[2] = {0, usr};
  DDUpdDatabankLobdir(base, pb, lid, tbl);
  // 2: the databank's rows name a directory already, one this work made
  // for an earlier table (its commit opens it) or one its open could not.
  if (pb[0] == 2) return 0;
  if (pb[0] == 1) return ERR_CATALOG_ROW_MISSING;  // the databank's catalog row is gone
  if (pb[0] != 0) return pb[0];
  if (int32_t st = DDPhysOpenTable(base, usr, lid, tbl, kRequestLobDirectory, 0, LOBDIR_KEY_LENGTH,
                                   LOBDIR_RECORD_LENGTH);
      st != 0)
    return st;
  pb[0] = 0;
  DSDdlTransSetIds(base, pb, tbl, lid);
  return pb[0];
}

int32_t DDPhysIndexOnTable(int32_t* base, int32_t usr, const OpenKernelTableRef& table,
                           int32_t index, StorageForm form, int32_t entry_length,
                           const std::vector<int32_t>& parts, int32_t mark) {
  // The index kinds of the databank kernel's build: 2 plain, 12 compressed.
  constexpr int32_t kPlain = 2, kCompressed = 12;
  int32_t request[kRequestWords] = {};
  request[kIndexMark] = mark;
  request[kAccessMode] = form.mode;
  request[kState] = kIndexBuilt;
  request[kLid] = table.lid;
  request[kType] = form.kind == kRequestCompressedIndex ? kCompressed : kPlain;
  request[kTbl] = table.entry;
  request[kTname] = table.tbl;
  request[kKeyLength] = table.key_length;
  request[kRecordLength] = table.record_length;
  // The build's words: the index, its key and entry lengths, its method,
  // the parts.
  std::vector<int32_t> description = {index, entry_length, entry_length, form.mode,
                                      static_cast<int32_t>(parts.size() / 3)};
  description.insert(description.end(), parts.begin(), parts.end());
  return AskTableOpen(base, usr, request, description.data());
}
