// The dictionary's object selection by schema, name and kind.
#include <string_view>

#include "dict/column_reader.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/statement_params.h"
#include "dict/statement_prepare.h"
#include "dict/statement_run.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

void DDSelObject(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 const char* name, int32_t name_length, int32_t kind, int32_t* id) {
  // A column is no object of its own to select; a generated object is
  // reached through the object it belongs to.
  std::string_view word;
  // Any kind without a word in kDDObjectWords is refused as well, because that word is bound as
  // parameter 5.
  if (kind == 8 || kind == 20 || DDWordOf(kDDObjectWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  if (schema_length < 0 || schema_length > kSqlMaxNameBytes || name_length < 1 ||
      name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDSelObject, IMAGE_DDSelObject);
  if (stm == 0) return;
  DDParams p(base, stm);
  // A text and its length take two parameters (n and n+1), so a missing schema sets both 1 and 2
  // to NULL, which selects objects outside every schema.
  if (schema_length == 0)
    p.Null(1).Null(2);
  else
    p.TextLength(1, schema, schema_length);
  p.TextLength(3, name, name_length).Text(5, word).Int(6, kind);
  if ((pb[0] = p.status()) != 0) return;
  // Each call opens the select anew. It is a single-row lookup, not a cursor.
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  const int32_t found = c.Int(1, 0);
  // *id is written only when the column read succeeds.
  if ((pb[0] = c.status()) == 0) *id = found;
}

void DDGetKeyId(int32_t* base, int32_t* pb, int32_t table_id, const char* schema,
                int32_t schema_length, const char* column, int32_t column_length, int32_t* key_id,
                int32_t* table_out) {
  // A nonzero pb[0] on entry opens the cursor. Only then are the names checked and the parameters
  // bound, and next-row calls reuse that binding.
  const bool open = pb[0] != 0;
  if (open && (schema_length < 1 || schema_length > kSqlMaxNameBytes || column_length < 0 ||
               column_length > kSqlMaxNameBytes)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetKeyId, IMAGE_DDGetKeyId);
  if (stm == 0) return;
  if (open) {
    DDParams p(base, stm);
    p.Int(1, table_id).TextLength(2, schema, schema_length);
    // With no column, parameters 4 and 5 are NULL, so the cursor is not narrowed to keys having a
    // column.
    if (column_length == 0)
      p.Null(4).Null(5);
    else
      p.TextLength(4, column, column_length);
    if ((pb[0] = p.status()) != 0) return;
  }
  if (DDSelectRun(base, pb, stm, open) != 0) return;
  DDColumnReader c(base, stm);
  const int32_t found = c.Int(1, 0);
  const int32_t own = c.Int(2, 0);
  if ((pb[0] = c.status()) != 0) return;
  *key_id = found;
  // Both columns are read before either output is written, so an error leaves both outputs as they
  // were.
  if (table_out != nullptr) *table_out = own;
}

void DDChkColumnUse(int32_t* base, int32_t* pb, int32_t table_id, const char* column,
                    int32_t column_length, int32_t number) {
  // The name is checked only when the column is looked up by name, that is, when `number` is not
  // above 0.
  if (number <= 0 && (column_length < 1 || column_length > kSqlMaxNameBytes)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDChkColumnUse, IMAGE_DDChkColumnUse);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, table_id);
  // Only one way of finding the column is bound, and the other is set to NULL: by number the
  // name's two parameters, by name the number.
  if (number > 0)
    p.Null(2).Null(3).Int(4, number);
  else
    p.TextLength(2, column, column_length).Null(4);
  if ((pb[0] = p.status()) != 0) return;
  // No column is read, because the status DDSelectRun leaves in pb[0] is the answer itself.
  DDSelectRun(base, pb, stm, true);
}

void DDChkView(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
               const char* name, int32_t name_length, DDViewCheck* out) {
  if (schema_length < 1 || schema_length > kSqlMaxNameBytes || name_length < 1 ||
      name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDChkView, IMAGE_DDChkView);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Text(1, std::string_view(schema, static_cast<size_t>(schema_length)));
  p.TextLength(2, name, name_length);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  DDViewCheck r{};
  r.id = c.Int(1, 0);
  // Kind is 3 for a view and 1 otherwise, and it is raised by one when a synonym was followed. A
  // synonym of a view therefore gives 3 + 1 = 4.
  r.kind = DDIs(c.Text(2), "VIEW") ? 3 : 1;
  DDCopyName(c.Text(3), r.schema, &r.schema_length);
  DDCopyName(c.Text(4), r.name, &r.name_length);
  r.synonym_id = c.Int(6, 0);
  DDCopyName(c.Text(7), r.synonym, &r.synonym_length);
  if (r.synonym_id != 0) ++r.kind;
  // The row is assembled in a local copy and given to *out only when every read succeeded.
  if ((pb[0] = c.status()) == 0) *out = r;
}

void DDGetObjectIds(int32_t* base, int32_t* pb, int32_t kind, const char* schema,
                    int32_t schema_length, const char* name, int32_t name_length, int32_t* values) {
  std::string_view word;
  // Only tables, views, indexes and constraints have the seven integers.
  if ((kind != 4 && kind != 6 && kind != 7 && kind != 16) ||
      DDWordOf(kDDObjectWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  if (schema_length < 1 || schema_length > kSqlMaxNameBytes || name_length < 1 ||
      name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetObjectIds, IMAGE_DDGetObjectIds);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Text(1, word).Text(2, std::string_view(schema, static_cast<size_t>(schema_length)));
  p.Text(3, std::string_view(name, static_cast<size_t>(name_length)));
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  int32_t r[7];
  // A NULL column reads as -1 here, where other readers default to 0.
  for (int32_t k = 0; k < 7; ++k) r[k] = c.Int(k + 1, -1);
  if ((pb[0] = c.status()) != 0) return;
  // `values` is written only after all seven reads succeed, so an error leaves it untouched.
  for (int32_t k = 0; k < 7; ++k) values[k] = r[k];
}

void DDDelSynonyms(int32_t* base, int32_t* pb, int32_t id, const char* schema,
                   int32_t schema_length, const char* name, int32_t name_length) {
  // The names are checked only when the synonyms are found by name, that is, when the id is not
  // above 0.
  if (id <= 0 && (schema_length < 1 || schema_length > kSqlMaxNameBytes || name_length < 1 ||
                  name_length > kSqlMaxNameBytes)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelSynonyms, IMAGE_DDDelSynonyms);
  if (stm == 0) return;
  DDParams p(base, stm);
  // By id, parameters 2 to 4 (schema, name and name length) are NULL. By name, the id is NULL.
  if (id > 0)
    p.Int(1, id).Null(2).Null(3).Null(4);
  else
    p.Null(1)
        .Text(2, std::string_view(schema, static_cast<size_t>(schema_length)))
        .TextLength(3, name, name_length);
  if ((pb[0] = p.status()) != 0) return;
  // The deletion's outcome is left in pb[0] as its only result.
  DDSelectRun(base, pb, stm, true);
}
