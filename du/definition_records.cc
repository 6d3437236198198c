// Definition records: a change of the kernel's own description of a table,
// index or databank made inside a transaction is written into the write
// set as a record the kernel carries out at commit. Each kind's record is
// laid out by a table of pieces taken from the record block, the caller's
// description, zeros or a blank-padded name; outside a transaction the
// opens and type changes of kinds 6, 8 and 9 go to the kernel at once.
#include "du/definition_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dk/table_cursor.h"
#include "du/alter_table.h"
#include "du/kernel_requests.h"
#include "du/pool_words.h"
#include "du/row_change_internal.h"
#include "du/table_internal.h"
#include "du/transactions.h"
#include "du/upper_services.h"
#include "kernel/error_report.h"
#include "platform/error_numbers.h"

using du::F;
using du::W;

namespace {

constexpr int32_t DefinitionRecordsDK_CLT1_CODE = 13, DK_MOT1 = 41, DK_OPT1_CODE = 45;

enum Source {
  kRecord,   // record block words from `from`
  kDesc,     // description words from `from`
  kZero,     // zero words
  kName,     // a name: description word 0 its length in bytes, the bytes from word 1
  kBytes,    // description word 0 = n bytes, from word `from`; (n + 3) / 4 words
  kTriples,  // description word `count` = n triples, from word `from`; 3n words
  kEnd,
};

struct Piece {
  Source source;
  int32_t from;
  int32_t count;
};

struct KindLayout {
  int32_t kind;
  Piece pieces[6];
};

// The identity words LID, TYPE, TBL, TNAME, KEYLEN, RECLEN of a record block.
constexpr Piece kIdentity = {kRecord, DUREC_LID, 6};
constexpr Piece kEndPiece = {kEnd, 0, 0};

// Every record starts with the kind and the transaction number.
constexpr KindLayout kLayouts[] = {
    {6, {kIdentity, {kRecord, DUREC_TYPE, 1}, {kRecord, 0, 4}, kEndPiece}},
    {9, {kIdentity, {kRecord, DUREC_TYPE, 1}, {kRecord, 0, 4}, kEndPiece}},
    {7, {kIdentity, {kRecord, 0, 4}, {kDesc, 0, 5}, kEndPiece}},
    {8, {kIdentity, {kRecord, DUREC_TYPE, 1}, {kRecord, DUREC_ACCESS_MODE, 1}, kEndPiece}},
    {10, {kIdentity, {kDesc, 0, 5}, {kBytes, 5, 0}, kEndPiece}},
    // An index built from its table's rows (DKCRX1's block from word 8:
    // the index, key and entry lengths, method, n parts), the parts after.
    {11, {kIdentity, {kDesc, 0, 5}, {kTriples, 5, DEF_INDEX_PARTS}, kEndPiece}},
    {12, {{kRecord, 0, 4}, {kName, 0, 0}, kEndPiece}},
    {13, {{kDesc, 0, 8}, kEndPiece}},
    {14, {{kDesc, 0, 8}, kEndPiece}},
    {15, {{kDesc, 0, 7}, kEndPiece}},
    // A copy's databank and SEQNO, padded to the six words the databank
    // kernel takes a write-set record to have at least.
    {16, {{kDesc, 0, 2}, {kZero, 0, 2}, kEndPiece}},
    {17, {{kDesc, 0, 2}, {kZero, 0, 2}, kEndPiece}},
    {25, {{kDesc, 0, 2}, {kZero, 0, 2}, kEndPiece}},
    {18, {{kRecord, DUREC_LID, 1}, {kRecord, 1, 1}, {kDesc, 0, 32}, kEndPiece}},
    {19, {{kRecord, DUREC_LID, 1}, {kRecord, 1, 1}, {kDesc, 0, 32}, kEndPiece}},
    {20, {{kRecord, DUREC_LID, 1}, {kRecord, 1, 1}, {kName, 0, 0}, kEndPiece}},
    {23, {kIdentity, {kDesc, 0, 6}, {kZero, 0, 2}, {kTriples, 6, 0}, kEndPiece}},
    {26, {{kDesc, 0, 4}, kEndPiece}},
    {34, {kEndPiece}},
};

const KindLayout* LayoutOf(int32_t kind) {
  for (const KindLayout& l : kLayouts)
    if (l.kind == kind) return &l;
  return nullptr;
}

// Builds the record of `kind` into `out`; 0 or -19077 for a description
// too short for what its counts promise or a record beyond `room` words.
int32_t BuildRecord(const KindLayout& layout, const int32_t* record, int32_t tn,
                    std::span<const int32_t> desc, int32_t room, std::vector<int32_t>* out) {
  out->assign({layout.kind});
  if (layout.kind != DEF_KIND_ONE_WORD) out->push_back(tn);
  auto desc_words = [&](int64_t from, int64_t count) -> bool {
    if (from < 0 || count < 0 || from + count > static_cast<int64_t>(desc.size())) return false;
    out->insert(out->end(), desc.begin() + from, desc.begin() + from + count);
    return true;
  };
  for (const Piece& p : layout.pieces) {
    if (p.source == kEnd) break;
    switch (p.source) {
      case kRecord:
        out->insert(out->end(), record + p.from, record + p.from + p.count);
        break;
      case kDesc:
        if (!desc_words(p.from, p.count)) return ERR_INDEX_OR_IMAGE_MISSING;
        break;
      case kZero:
        out->insert(out->end(), static_cast<size_t>(p.count), 0);
        break;
      case kName: {
        if (desc.empty() || desc[0] < 0) return ERR_INDEX_OR_IMAGE_MISSING;
        const int64_t length = std::min<int64_t>(desc[0], DEF_NAME_BYTES);
        if ((length + 3) / 4 > static_cast<int64_t>(desc.size()) - 1)
          return ERR_INDEX_OR_IMAGE_MISSING;
        std::vector<int32_t> name(DEF_NAME_BYTES / 4, 0x20202020);
        std::memcpy(name.data(), desc.data() + 1, static_cast<size_t>(length));
        out->insert(out->end(), name.begin(), name.end());
        break;
      }
      case kBytes: {
        if (desc.empty() || desc[0] < 0) return ERR_INDEX_OR_IMAGE_MISSING;
        if (desc[0] > 0 && !desc_words(p.from, (int64_t{desc[0]} + 3) / 4))
          return ERR_INDEX_OR_IMAGE_MISSING;
        break;
      }
      case kTriples:
        if (static_cast<int64_t>(desc.size()) <= p.count || desc[p.count] < 0 ||
            !desc_words(p.from, 3 * int64_t{desc[p.count]}))
          return ERR_INDEX_OR_IMAGE_MISSING;
        break;
      case kEnd:
        break;
    }
    if (static_cast<int64_t>(out->size()) > room) return ERR_INDEX_OR_IMAGE_MISSING;
  }
  return 0;
}

bool TransactionOpen(int32_t* base, int32_t usr) {
  const int32_t tp = W(base, F(usr, USR_TP));
  return tp != 0 && W(base, F(tp, TP_TRANSACTION_STATE)) != 0;
}

// A kernel table request on the record block's identity; its status.
int32_t TableRequest(int32_t code, const int32_t* record, int32_t mode) {
  int32_t b[16] = {};
  b[0] = mode;
  for (int32_t k = 0; k < 6; ++k) b[2 + k] = record[DUREC_LID + k];
  DUKernel(code, b);
  return b[0];
}

// Kinds 6 and 9 outside a transaction: open, modify, close.
int32_t ModifyDirectly(const int32_t* record) {
  const int32_t opened = TableRequest(DK_OPT1_CODE, record, 1);
  if (opened > 0) return ERR_TABLE_LOCKED;
  if (opened < 0) return KernelStatus(opened);
  const int32_t modified = TableRequest(DK_MOT1, record, 0);
  const int32_t closed = TableRequest(DefinitionRecordsDK_CLT1_CODE, record, 0);
  if (modified < 0) return KernelStatus(modified);
  return closed < 0 ? KernelStatus(closed) : closed;
}

// The table types kinds 6 and 9 accept: tens part 1, 2, 6, 11 or 12 and a
// units digit 1, 3 or 4.
bool TypeAccepted(int32_t type) {
  const int32_t tens = type / 10, units = type % 10;
  return type > 0 && (tens == 1 || tens == 2 || tens == 6 || tens == 11 || tens == 12) &&
         (units == 1 || units == 3 || units == 4);
}

// The kind of the last copy-state record (16 offline, 17 online) for copy
// `seqno` of databank `id` (record words 2 and 3) in the write set of `tp`:
// 0 when there is none, -1 when the set could not be read to its end.
int32_t LastCopyState(int32_t* base, int32_t tp, int32_t id, int32_t seqno) {
  du::SetRequest read;
  read[0] = 2;  // read at the position; page 0 is the start of the set
  du::QueueToRequest(base, tp, TP_WS_QBLKSIZ, read.data());
  read[6] = read[7] = 0;
  int32_t last = 0;
  for (DUKernel(DK_GNS1, read.data()); read[0] == 0; DUKernel(DK_GNS1, read.data())) {
    const int32_t* r = read.data() + 15;
    if (read[8] >= 4 && (r[0] == DEF_KIND_COPY_OFFLINE || r[0] == DEF_KIND_COPY_ONLINE) &&
        r[2] == id && r[3] == seqno)
      last = r[0];
    read[0] = 0;  // step past the record read
  }
  return read[0] == SET_AT_END ? last : -1;
}

// Kinds 16 (copy offline) and 17 (copy online): a copy's state record whose
// change the transaction's write set already makes last for that copy (the
// same kind for the same databank and SEQNO, words 2 and 3) adds nothing.
// Applied twice, the second finds the copy in its new state already (-57
// for an offline copy), which a commit that waits for its records answers
// as its own failure. Any other answer (a read failure included) appends.
bool CopyStateRecordMadeAlready(int32_t* base, int32_t tp, const std::vector<int32_t>& words) {
  if (words.size() < 4 || (words[0] != DEF_KIND_COPY_OFFLINE && words[0] != DEF_KIND_COPY_ONLINE))
    return false;
  return LastCopyState(base, tp, words[2], words[3]) == words[0];
}

// The index check of a kind-11 request marked unique (DEF_INDEX_MARK):
// the rows are read on the table's open kernel entry, their values going
// through the databank kernel's sort run as the index's entries hold them
// (a collated part by its collation's weights, so that values it makes
// equal are found equal). 0, -10110, or a failure.
int32_t IndexValuesUnique(int32_t* base, const int32_t* request, const int32_t* d,
                          bool nulls_free) {
  constexpr uint8_t kNull = 255;
  std::vector<int32_t> parts;  // offset, length, kind of the index's own values
  int32_t length = 0;
  // The table's key ends the entry (word 1 its length): no two entries
  // are equal for it, so its part is left out.
  const int32_t own = d[1] - request[DUREC_KEYLEN];
  for (int32_t k = 0; k < d[DEF_INDEX_PARTS] && length < own; ++k) {
    const int32_t* part = d + DEF_INDEX_FIRST_PART + 3 * k;
    if (part[0] < 0 || part[1] < 1 || part[0] + part[1] > request[DUREC_RECLEN])
      return ERR_INDEX_OR_IMAGE_MISSING;
    parts.insert(parts.end(), {part[0], part[1], part[2]});
    length += part[1];
  }
  return DUCheckKeysUnique(request[DUREC_LID], length, [&](const auto& take) -> int32_t {
    std::vector<int32_t> cur(static_cast<size_t>(CursorBlockWords(request[DUREC_RECLEN])), 0);
    cur[CUR_STATUS] = FET_FROM_KEY;
    cur[CUR_TABLE] = request[DUREC_TBL];
    cur[CUR_TBL] = request[DUREC_TNAME];
    cur[CUR_KEY_LENGTH] = request[DUREC_KEYLEN];
    cur[CUR_RECORD_LENGTH] = request[DUREC_RECLEN];
    std::vector<uint8_t> values;
    for (;;) {
      DKFET1(cur.data());
      if (cur[CUR_STATUS] == kStatusEnd) return 0;
      if (cur[CUR_STATUS] != 0) return KernelStatus(cur[CUR_STATUS]);
      const auto* row = reinterpret_cast<const uint8_t*>(cur.data() + CUR_RECORD);
      values.assign(static_cast<size_t>(length), 0);
      bool null = false;
      for (size_t k = 0, at = 0; k + 2 < parts.size();
           at += static_cast<size_t>(parts[k + 1]), k += 3) {
        null = null || row[parts[k]] == kNull;
        if (!du::KeyPartBytes(base, parts[k + 2], row + parts[k], parts[k + 1], values.data() + at))
          return ERR_INDEX_OR_IMAGE_MISSING;
      }
      if (!(null && nulls_free))
        if (int32_t rc = take(values.data()); rc != 0) return rc;
      cur[CUR_STATUS] = FET_NEXT;
    }
  });
}

}  // namespace

int32_t DUAppendDefinitionRecord(int32_t* base, int32_t usr, const std::vector<int32_t>& words) {
  const int32_t tp = W(base, F(usr, USR_TP));
  if (tp == 0) return ERR_NO_TRANSACTION_ACTIVE;
  du::SetRequest b;
  if (static_cast<int64_t>(words.size()) + 15 > b.size()) return ERR_INDEX_OR_IMAGE_MISSING;
  b[0] = 0;
  du::QueueToRequest(base, tp, TP_WS_QBLKSIZ, b.data());
  b[8] = static_cast<int32_t>(words.size());
  std::memcpy(b.data() + 15, words.data(), words.size() * 4);
  DUKernel(DK_APS1, b.data());
  if (b[0] < 0) {
    W(base, F(tp, TP_TRANSACTION_STATE)) = 2;
    return KernelStatus(b[0]);
  }
  W(base, F(tp, TP_WS_QPAGE)) = b[6];
  W(base, F(tp, TP_WS_QPOS)) = b[7];
  return 0;
}

void DUWriteDefRecord(int32_t* base, int32_t* record, int32_t usr, std::span<const int32_t> desc) {
  const int32_t kind = record[DUREC_STATUS];
  auto answer = [&](int32_t status) { record[DUREC_STATUS] = status; };
  if (kind == DEF_KIND_ALTER) return answer(ERR_INDEX_OR_IMAGE_MISSING);  // DULPO1 builds it
  const KindLayout* layout = LayoutOf(kind);
  if (layout == nullptr) return answer(ERR_INDEX_OR_IMAGE_MISSING);
  const bool open = TransactionOpen(base, usr);
  if (kind == 6 || kind == 9) {
    if (!TypeAccepted(record[DUREC_TYPE])) return answer(ERR_TYPE_REFUSED);
    if (!open) return answer(ModifyDirectly(record));
  }
  if (kind == 8 && !open) {
    const int32_t st = TableRequest(DK_MOT1, record, 0);
    return answer(st < 0 ? KernelStatus(st) : st);
  }
  if (!open) return answer(ERR_NO_TRANSACTION_ACTIVE);
  // Kind 34 carries nothing, and the databank kernel carries out no record
  // of its code: appended, one word long, it failed the commit (-66), and
  // any longer it would stop the background applying it. Nothing is written.
  if (kind == DEF_KIND_ONE_WORD) return answer(0);
  const int32_t tp = W(base, F(usr, USR_TP));
  std::vector<int32_t> words;
  const int32_t room = du::SetRequest().size() - 15;
  if (int32_t rc =
          BuildRecord(*layout, record, W(base, F(tp, TP_TRANSACTION_NUMBER)), desc, room, &words);
      rc != 0)
    return answer(rc);
  if (CopyStateRecordMadeAlready(base, tp, words)) return answer(0);
  answer(DUAppendDefinitionRecord(base, usr, words));
}

int32_t DUCopyStateInWriteSet(int32_t* base, int32_t usr, int32_t id, int32_t seqno) {
  if (!TransactionOpen(base, usr)) return 0;
  return std::max(LastCopyState(base, W(base, F(usr, USR_TP)), id, seqno), 0);
}

bool DUDefinitionRequestKind(int32_t type) {
  return type == 11 || type == 111 || type == 21 || type == 121 || type == 61;
}

bool DUIndexBuildKind(int32_t type) {
  return type == DEF_INDEX_PLAIN || type == DEF_INDEX_COMPRESSED;
}

int32_t DUKernelDefinitionRecord(int32_t* base, int32_t usr, int32_t, int32_t* table_request,
                                 const int32_t* descriptor) {
  const int32_t kind = table_request[DUREC_STATUS];
  // A new table or index: the request is the record block of its kind-9
  // record, which the commit carries out (the databank kernel's create in
  // the commit's write mode), so the kernel's table comes and goes with the
  // catalog rows naming it.
  if (kind == 9 && DUDefinitionRequestKind(table_request[DUREC_TYPE])) {
    DUWriteDefRecord(base, table_request, usr, {});
    return table_request[DUREC_STATUS];
  }
  // An index of a table with rows: its kind-11 record, which the commit
  // carries out on the table's open kernel entry (the record block's TBL),
  // so the index is built, and its pages taken, by the commit or never.
  if (kind == 11 && DUIndexBuildKind(table_request[DUREC_TYPE])) {
    const int32_t parts = descriptor == nullptr ? -1 : descriptor[DEF_INDEX_PARTS];
    if (parts < 1 || parts > DEF_INDEX_MAX_PARTS)
      return table_request[DUREC_STATUS] = ERR_INDEX_OR_IMAGE_MISSING;
    const int32_t mark = table_request[DEF_INDEX_MARK];
    if (mark == IX_UNIQUE || mark == IX_UNIQUE_NULLS_FREE) {
      const int32_t rc =
          IndexValuesUnique(base, table_request, descriptor, mark == IX_UNIQUE_NULLS_FREE);
      if (rc != 0) return table_request[DUREC_STATUS] = rc;
    }
    DUWriteDefRecord(base, table_request, usr,
                     std::span<const int32_t>(descriptor, DEF_INDEX_FIRST_PART + 3 * parts));
    return table_request[DUREC_STATUS];
  }
  const KindLayout* layout = LayoutOf(kind);
  const bool description_only =
      layout != nullptr &&
      (layout->pieces[0].source == kEnd ||
       (layout->pieces[0].source == kDesc &&
        (layout->pieces[1].source == kEnd ||
         (layout->pieces[1].source == kZero && layout->pieces[2].source == kEnd))));
  if (!description_only) {
    const std::string name = "DSOpenTable kind " + std::to_string(kind);
    DSErrRep(name.data(), static_cast<int32_t>(name.size()), ERR_INVALID_SYSTEM_IDENTIFIER,
             SEV_ERROR);
    return table_request[DUREC_STATUS] = ERR_INVALID_SYSTEM_IDENTIFIER;
  }
  DUWriteDefRecord(base, table_request, usr,
                   std::span<const int32_t>(descriptor, DEF_DESCRIPTION_ONLY_WORDS));
  return table_request[DUREC_STATUS];
}
