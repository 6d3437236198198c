// The data lists of a program and the table descriptors they name: every
// table, index and temporary table a statement reads gets a 116-byte
// descriptor with its row area in storage, registered so that the
// expression code finds it again; the permanent and temporary table lists,
// the dynamic list, the input parameter list and the call status
// descriptors with their parameter chains. All list words are allocated
// before the first instruction, so they lie between the descriptor and the
// code; only a dynamic list that names work words (known once the code is
// built) is laid down again behind the storage image.
#include <cstring>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/walk_words.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using walk_words::W;

// The row bytes a table reference's descriptor carries.
int32_t RowBytes(int32_t row_length) {
  return row_length < 0 ? kDefaultRowBytes : row_length;
}

void Register(SqlCompileCtx* ctx, int32_t node, int32_t key, int32_t word_index) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->registry_count >= kQbeRegistrySlots) qclimerr(ctx, ERR_BUILDER_DESCRIPTORS_FULL, "");
  w->registry[w->registry_count++] = QbeRegistryEntry{node, key, word_index};
}

// A descriptor of `row` row bytes (`area` reserved, the first `row` of them
// null): its storage word index. Record access reads a row in whole words
// and one spare word behind it, which the area includes.
int32_t Descriptor(SqlCompileCtx* ctx, int32_t row, int32_t area) {
  int64_t bytes = int64_t{kTableDescriptorBytes} + (int64_t{area} + 3) / 4 * 4 + 4;
  if (row < 0 || area < row || bytes > INT32_MAX / 2) {
    qcinterr(ctx, "QBE: qbtabdesc", ERR_BUILDER_LABEL_UNSET);
  }
  int32_t index = qbstoal4(ctx, static_cast<int32_t>(bytes));
  std::memset(qbstoptr(ctx, index * 4 + kTableDescriptorBytes), kNullByte,
              static_cast<size_t>(row));
  return index;
}

int32_t* DescriptorWords(SqlCompileCtx* ctx, int32_t index) {
  return reinterpret_cast<int32_t*>(qbstoptr(ctx, index * 4));
}

int32_t ListWord(SqlCompileCtx* ctx, int32_t value) {
  int32_t at = qbprgal(ctx, 4);
  *qbprgword(ctx, at) = value;
  return at;
}

}  // namespace

bool qboldrow(SqlCompileCtx* ctx, int32_t elements) {
  int32_t kind = Qbe(ctx)->statement_kind;
  if (kind < 5 || kind > 7) return false;
  for (int32_t c = elements; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t e = W(ctx, c, CELL_VALUE);
    if (W(ctx, e, CSE_KIND) == 2 || W(ctx, e, CSE_FLAG) != 0) return true;
  }
  return false;
}

int32_t qbtabdesc(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t* index) {
  QbeWorkArea* w = Qbe(ctx);
  *index = 0;
  // Both registry entries are tested first: nothing is reserved for a
  // table whose descriptors would not all fit.
  int32_t key = W(ctx, node, TRF_IDENT);
  int32_t index_key = W(ctx, node, TRF_PATH);
  bool with_index = index_key != key && index_key != -1 && index_key != -2;
  if (w->registry_count + (with_index ? 2 : 1) > kQbeRegistrySlots) {
    qclimerr(ctx, ERR_BUILDER_DESCRIPTORS_FULL, "");
  }
  int32_t row = RowBytes(W(ctx, node, TRF_ROW_BYTES));
  bool old_row = qboldrow(ctx, w->call_status_list);
  int32_t table = Descriptor(ctx, row, old_row ? 2 * row : row);
  bool plain = true;
  for (int32_t f = 0; f < kPlainFlags; ++f) plain = plain && W(ctx, node, TRF_PLAIN_FLAGS + f) == 0;
  int32_t* d = DescriptorWords(ctx, table);
  if (with_index && W(ctx, node, TRF_INDEX_POSITIONING) != 0) d[TDS_INDEX_KEY] = index_key;
  d[TDS_ACCESS] = interp::kAccessRead;
  if (plain && !with_index) d[TDS_PLAIN] = 3;
  d[TDS_LID] = W(ctx, node, TRF_ACCESS);
  d[TDS_LAYOUT] = W(ctx, node, TRF_LAYOUT);
  d[TDS_KIND] = kind;
  d[TDS_KEY] = key;
  d[TDS_ROW_LENGTH] = W(ctx, node, TRF_ROW_BYTES);
  Register(ctx, node, key, table);
  if (!with_index) return table;
  int32_t length = W(ctx, node, TRF_INDEX_LENGTH);
  int32_t index_row = RowBytes(length);
  int32_t ix = Descriptor(ctx, index_row, index_row);
  d = DescriptorWords(ctx, ix);
  d[TDS_INDEX_KEY] = key;
  d[TDS_ACCESS] = interp::kAccessRead;
  if (plain) d[TDS_PLAIN] = 3;
  d[TDS_LID] = W(ctx, node, TRF_INDEX_ACCESS);
  d[TDS_LAYOUT] = W(ctx, node, TRF_INDEX_LAYOUT);
  d[TDS_KIND] = kind == kDescListedTable ? kDescListedIndex : kDescOtherIndex;
  d[TDS_KEY] = index_key;
  d[TDS_ROW_LENGTH] = length;
  Register(ctx, 0, index_key, ix);
  *index = ix;
  return table;
}

void qbtablists(SqlCompileCtx* ctx, int32_t table_refs, int32_t temporary_tables,
                int32_t transitions) {
  int32_t* header = qbhdrptr(ctx);
  int32_t first = 0, count = 0;
  for (int32_t c = table_refs; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t node = W(ctx, c, CELL_VALUE);
    bool listed = W(ctx, node, TRF_NOT_LISTED) == 0;
    // A merged view is read through the tables that took its place in the
    // FROM list: its own reference reads nothing (and names no table the
    // optimizer numbered), as one whose access word is -1.
    if (W(ctx, node, TRF_MERGED) == 1) WsWord(ctx, node, TRF_ACCESS) = -1;
    if (W(ctx, node, TRF_ACCESS) == -1) {
      WsWord(ctx, node, TRF_IDENT) = -1;
      WsWord(ctx, node, TRF_PATH) = -1;
      WsWord(ctx, node, TRF_ACCESS) = interp::kAccessRead;
      int32_t ix = 0;
      if (!listed) qbtabdesc(ctx, node, kDescOtherTable, &ix);
      continue;
    }
    int32_t ix = 0;
    if (!listed) {
      qbtabdesc(ctx, node, kDescOtherTable, &ix);
      continue;
    }
    int32_t at = ListWord(ctx, 0);
    if (count++ == 0) first = at;
    *qbprgword(ctx, at) = qbtabdesc(ctx, node, kDescListedTable, &ix);
    if (ix != 0) {
      ListWord(ctx, ix);
      ++count;
    }
  }
  header = qbhdrptr(ctx);
  if (count > 0) {
    ListWord(ctx, interp::kListEnd);
    header = qbhdrptr(ctx);
    header[interp::kDescPermStart] = first;
    header[interp::kDescPermSize] = count;
  }
  first = 0;
  count = 0;
  // The temporary tables, then the transition tables the statement writes
  // for its triggers (work tables alike).
  std::vector<int32_t> work_tables;
  for (int32_t list : {temporary_tables, transitions}) {
    for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT))
      work_tables.push_back(W(ctx, c, CELL_VALUE));
  }
  for (const int32_t ref : work_tables) {
    int32_t ix = 0;
    int32_t at = ListWord(ctx, 0);
    if (count++ == 0) first = at;
    const int32_t table = qbtabdesc(ctx, ref, kDescOtherTable, &ix);
    *qbprgword(ctx, at) = table;
    if (W(ctx, ref, TRF_TEMP_KIND) == kTemporaryRef) {
      // A work table of the run, made in the work databank at the
      // statement's open and dropped at its release; the statement holds
      // it alone. Its key is the leading part of its row.
      int32_t* d = DescriptorWords(ctx, table);
      d[TDS_ACCESS] = kWorkTableAccess;
      d[TDS_LID] = kWorkDatabankLid;
      d[TDS_KIND] = kDescWorkTable;
      d[TDS_KEY] = kWorkTableName;
      d[TDS_LAYOUT] = W(ctx, ref, TRF_KEY_LENGTH);
    }
    if (ix != 0) {
      ListWord(ctx, ix);
      ++count;
    }
  }
  if (count > 0) {
    ListWord(ctx, interp::kListEnd);
    header = qbhdrptr(ctx);
    header[interp::kDescTempStart] = first;
    header[interp::kDescTempSize] = count;
  }
}

int32_t qbgttd(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0) return 0;
  QbeWorkArea* w = Qbe(ctx);
  for (int32_t i = 0; i < w->registry_count; ++i) {
    if (w->registry[i].node == node) return w->registry[i].word_index + 1;
  }
  qcinterr(ctx, "QBE: qbgttd", ERR_BUILDER_NOT_REGISTERED);
}

int32_t qbidtd(SqlCompileCtx* ctx, int32_t node, int32_t key) {
  QbeWorkArea* w = Qbe(ctx);
  for (int32_t i = 1; i < w->registry_count; ++i) {
    if (w->registry[i].key == key && w->registry[i].node == 0 && w->registry[i - 1].node == node) {
      return w->registry[i].word_index + 1;
    }
  }
  qcinterr(ctx, "QBE: qbidtd", ERR_BUILDER_NOT_REGISTERED);
}

void qbdynlist(SqlCompileCtx* ctx, int32_t list) {
  int32_t first = 0, count = 0;
  for (int32_t c = list; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t node = W(ctx, c, CELL_VALUE);
    int32_t index = qbstoal4(ctx, 4);
    int32_t at = ListWord(ctx, index);
    if (count++ == 0) first = at;
    WsWord(ctx, node, EXN_DYNAMIC_A) = index + 1;
    WsWord(ctx, node, EXN_DYNAMIC_B) = index + 1;
  }
  if (count == 0) return;
  ListWord(ctx, interp::kListEnd);
  int32_t* header = qbhdrptr(ctx);
  header[interp::kDescDynamicStart] = first;
  header[interp::kDescDynamicSize] = count;
}

int32_t qbworkword(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->work_word_count >= kQbeWorkWords) qclimerr(ctx, ERR_BUILDER_DESCRIPTORS_FULL, "");
  const int32_t word = qbstoal4(ctx, 4) + 1;
  w->work_words[w->work_word_count++] = word;
  return word;
}

void qbworklist(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->work_word_count == 0) return;
  // The list is laid down again at the program's end with the entries a
  // dynamic parameter list left and the work words after them; the old
  // words stay unread.
  const int32_t* header = qbhdrptr(ctx);
  const int32_t start = header[interp::kDescDynamicStart];
  const int32_t size = header[interp::kDescDynamicSize];
  std::vector<int32_t> entries;
  for (int32_t k = 0; k < size; ++k) entries.push_back(*qbprgword(ctx, start + k));
  for (int32_t k = 0; k < w->work_word_count; ++k) entries.push_back(w->work_words[k] - 1);
  int32_t first = 0;
  for (int32_t entry : entries) {
    const int32_t at = ListWord(ctx, entry);
    if (first == 0) first = at;
  }
  ListWord(ctx, interp::kListEnd);
  int32_t* d = qbhdrptr(ctx);
  d[interp::kDescDynamicStart] = first;
  d[interp::kDescDynamicSize] = static_cast<int32_t>(entries.size());
}

void qbinplist(SqlCompileCtx* ctx, int32_t host_variables) {
  QbeWorkArea* w = Qbe(ctx);
  int32_t first = 0, count = 0;
  auto entry = [&](int32_t bytes) {
    int32_t offset = qbstoal(ctx, bytes);
    int32_t at = qbprgal(ctx, 8);
    qbprgword(ctx, at)[0] = offset;
    qbprgword(ctx, at)[1] = bytes;
    if (count++ == 0) first = at;
    return offset;
  };
  // A scrollable result's first input item is the number of the row a
  // fetch asks for.
  if (w->statement_kind == 57 || w->statement_kind == 58) w->scroll.position = entry(7);
  for (int32_t k = 0; k < 2; ++k) {
    if (w->imported_list[k] != 0) w->imported_area[k] = entry(kTableDescriptorBytes);
  }
  int32_t previous = 0;
  for (int32_t c = host_variables; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t node = W(ctx, c, CELL_VALUE);
    // A host variable named twice comes twice in the list, with one
    // number: it has one entry.
    int32_t number = W(ctx, node, EXN_HOST_NUMBER);
    if (c != host_variables && number == previous) continue;
    previous = number;
    int32_t type = W(ctx, node, EXN_TYPE);
    int32_t code = type == 0 ? 0 : W(ctx, type, TD_CODE);
    int32_t length = type == 0 ? 0 : W(ctx, type, TD_LENGTH);
    int32_t bytes = QbeStorageLength(code, length, type == 0 ? 0 : W(ctx, type, TD_SCALE));
    if (QbeVarying(code)) bytes += QbeLengthFieldBytes(length);
    entry(bytes);
  }
  if (count == 0) return;
  ListWord(ctx, interp::kListEnd);
  int32_t* header = qbhdrptr(ctx);
  header[interp::kDescInputStart] = first;
  header[interp::kDescInputSize] = count;
  w->input_list_start = first;
}

void qbcsdlist(SqlCompileCtx* ctx, int32_t elements) {
  QbeWorkArea* w = Qbe(ctx);
  for (int32_t c = elements; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t e = W(ctx, c, CELL_VALUE);
    int32_t status = qbstoal4(ctx, 32);
    int32_t at = qbprgal(ctx, interp::kCsdWords * 4);
    int32_t* row = qbprgword(ctx, at);
    row[interp::kCsdType] = W(ctx, e, CSE_ATOMIC) == 1 ? interp::kCsdAtomic : interp::kCsdTrigger;
    row[interp::kCsdStorage] = status;
    row[interp::kCsdInput] = -1;
    row[interp::kCsdOutput] = -1;
    row[interp::kCsdCompoundId] = 0;
    row[interp::kCsdWhereCurrent] = -1;
    row[interp::kCsdSysId] = W(ctx, e, CSE_SYSID);
    row[interp::kCsdSpare] = 0;
    row[interp::kCsdRecursive] = 0;
    int32_t* header = qbhdrptr(ctx);
    if (header[interp::kDescCallStatus] == -1) header[interp::kDescCallStatus] = at;
    WsWord(ctx, e, CSE_ENTRY) = at;
  }
  if (elements == 0) return;
  ListWord(ctx, interp::kListEnd);
  // The parameter chains, built behind the rows.
  bool old_row = qboldrow(ctx, w->call_status_list);
  for (int32_t c = elements; c != 0; c = W(ctx, c, CELL_NEXT)) {
    int32_t e = W(ctx, c, CELL_VALUE);
    int32_t entry = W(ctx, e, CSE_ENTRY);
    int32_t previous = -1;
    auto chain = [&](int32_t word, int32_t offset, int32_t bytes) {
      int32_t at = qbprgal(ctx, interp::kCallParameterWords * 4);
      int32_t* node = qbprgword(ctx, at);
      node[0] = -1;
      node[1] = offset;
      node[2] = bytes;
      if (previous < 0) {
        qbprgword(ctx, entry)[word] = at;
      } else {
        qbprgword(ctx, previous)[0] = at;
      }
      previous = at;
    };
    if (W(ctx, e, CSE_KIND) != 0) {
      for (int32_t k = 0; k < 2; ++k) {
        int32_t table = W(ctx, e, CSE_TABLE1 + k);
        if (table == 0) continue;
        int32_t offset = (qbgttd(ctx, table) - 1) * 4;
        if ((W(ctx, e, CSE_ROWS) >> k & 1) == 0) {
          chain(interp::kCsdInput, offset, kTableDescriptorBytes);
          continue;
        }
        int32_t row = RowBytes(W(ctx, table, TRF_ROW_BYTES));
        chain(interp::kCsdInput, offset + kTableDescriptorBytes + (old_row ? row : 0), row);
      }
      continue;
    }
    chain(interp::kCsdOutput, 0, 0);
    previous = -1;
    for (int32_t p = 0; p < W(ctx, e, CSE_PARAMETERS); ++p) chain(interp::kCsdInput, 0, 0);
  }
}

int32_t qbworkarea(SqlCompileCtx* ctx, int32_t node, int32_t statement_wide) {
  if (W(ctx, node, TRF_WORK_AREA) == 0 && statement_wide == 0) return 0;
  return qbstoal4(ctx, 40) + 1;
}
