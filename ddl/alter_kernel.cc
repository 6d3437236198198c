// The databank kernel's rewrite of a table's records (DKALR1) for an
// alteration (alter_rows.h), written into the user's transaction: the
// request block, its field list and the new row's image behind it.
#include <algorithm>
#include <cstring>

#include "ddl/alter_rows.h"
#include "ddl/ddl_shared.h"
#include "ddl/physical_tables.h"
#include "dk/index_create.h"
#include "dk/request.h"
#include "dk/table_alter.h"
#include "dk/table_entries.h"
#include "dk/transactions.h"
#include "du/definition_records.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/record_conversion.h"

namespace {

constexpr int32_t kRewriteRecord = 24;  // the write set's function code of DKALR1
constexpr int32_t kRebuildRecord = 23;  // and of DKRCX1
constexpr int32_t kKeepKind = -1;       // the table's kind and method stay

}  // namespace

int32_t AppendTableRewrite(int32_t* base, int32_t usr, const TableRewrite& r,
                           std::span<const int32_t> steps, const std::vector<uint8_t>& image) {
  const auto step_words = static_cast<int32_t>(steps.size());
  const auto image_words = static_cast<int32_t>((image.size() + 3) / 4);
  const int32_t total = ALR_HEADER + step_words + image_words;
  if (total > kAlterMaxWords) return ERR_INDEX_OR_IMAGE_MISSING;
  const int32_t tp = Wd(base, usr, USR_TP);
  if (tp == 0) return ERR_NO_TRANSACTION_ACTIVE;
  std::vector<int32_t> q(static_cast<size_t>(total), 0);
  q[WS_CODE] = kRewriteRecord;
  q[1] = Wd(base, tp, TP_TRANSACTION_NUMBER);
  q[WSR_DID] = r.lid;
  q[RQ_TABLE] = r.opened;
  q[RQ_TBL] = r.table;
  q[RQ_KEY_LENGTH] = r.old_key;
  q[RQ_RECORD_LENGTH] = r.old_record;
  q[ALR_CONVERSION] = r.conversion;
  q[ALR_TOTAL_WORDS] = total;
  q[ALR_HEADER_WORDS] = ALR_HEADER;
  q[ALR_STEP_WORDS] = LAY_ENTRY_WORDS;
  q[ALR_TYPE] = kKeepKind;
  // Its own table as the target: the commit rewrites the table in place,
  // and so does a restart that finds the record committed but not applied.
  q[ALR_TARGET] = r.opened;
  q[ALR_TARGET_TBL] = r.table;
  q[ALR_NEW_KEY] = r.new_key;
  q[ALR_NEW_LENGTH] = r.new_record;
  static_assert(ALR_SEQUENCE_STATE_WORDS == kRewriteSequenceWords);
  std::copy(r.sequence, r.sequence + kRewriteSequenceWords, q.begin() + ALR_SEQUENCE_STATE);
  // The tree the record is written over: a restart replaying the record
  // after its apply had reached the pages finds another and leaves it.
  if (int32_t rc = DKALRStampTree(q.data()); rc != 0) return rc + ERR_DATABANK_KERNEL_BASE;
  std::copy(steps.begin(), steps.end(), q.begin() + ALR_HEADER);
  if (!image.empty()) {
    q[ALR_IMAGE] = ALR_HEADER + step_words;
    std::memcpy(q.data() + ALR_HEADER + step_words, image.data(), image.size());
  }
  // The table's databank is one the commit writes: its restart set and,
  // for a logged databank, the log take the record.
  int32_t dcb = 0;
  if (int32_t rc = DSHoldDatabank(base, r.lid, &dcb); rc != 0) return rc;
  if (int32_t rc = DUMarkDatabankWritten(base, usr, tp, dcb); rc != 0) return rc;
  return DUAppendDefinitionRecord(base, usr, q);
}

int32_t AppendIndexRebuild(int32_t* base, int32_t usr, int32_t lid, int32_t opened, int32_t table,
                           int32_t record_length, const IndexRebuild& index) {
  const auto parts = static_cast<int32_t>(index.parts.size() / 3);
  if (parts < 1 || parts > kMaxKeyParts) return ERR_INDEX_OR_IMAGE_MISSING;
  const int32_t tp = Wd(base, usr, USR_TP);
  if (tp == 0) return ERR_NO_TRANSACTION_ACTIVE;
  std::vector<int32_t> q(static_cast<size_t>(RCX_FIRST_PART) + index.parts.size(), 0);
  q[WS_CODE] = kRebuildRecord;
  q[1] = Wd(base, tp, TP_TRANSACTION_NUMBER);
  q[WSR_DID] = lid;
  q[CRX_INDEX_TYPE] = index.kind;
  q[RQ_TABLE] = opened;
  q[RQ_TBL] = table;
  q[CRX_BASE_RECORD_LENGTH] = record_length;
  q[CRX_INDEX_TBL] = index.index;
  q[CRX_KEY_LENGTH] = index.entry;
  q[CRX_ENTRY_LENGTH] = index.entry;
  q[RCX_METHOD] = index.method;
  q[RCX_PARTS] = parts;
  std::copy(index.parts.begin(), index.parts.end(), q.begin() + RCX_FIRST_PART);
  // The index's tree the record is written over: a restart replaying the
  // record after its apply had reached the index finds another and leaves
  // it, where a rebuild that keeps the entry's length looks done already
  // by its lengths. An index whose lengths an earlier record of the same
  // work changes is not open yet under them: its replay goes by lengths.
  int32_t index_opened = 0;
  if (index.old_entry > 0 &&
      OpenKernelTable(3, lid, index.index, index.old_entry, index.old_entry, &index_opened) == 0) {
    const int32_t rc = DKRCXStampTree(q.data(), index_opened);
    CloseKernelTable(index_opened, index.index);
    if (rc != 0) return rc + ERR_DATABANK_KERNEL_BASE;
  }
  return DUAppendDefinitionRecord(base, usr, q);
}
