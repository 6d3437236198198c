// Statement functions of objects, object usage and sequences.
#include <cstring>
#include <string_view>

#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/statement_functions.h"
#include "dict/statement_params.h"
#include "dict/statement_prepare.h"
#include "dict/statement_run.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

// The object kinds an object lookup takes: every object kind but COLUMN,
// SHADOW and GENERATED.
bool LookupKind(int32_t kind, std::string_view* word) {
  // The kind tests come first and short-circuit, so DDWordOf runs, and word is set, only for an
  // allowed kind.
  return kind != 8 && kind != 9 && kind != 20 && DDWordOf(kDDObjectWords, kind, word) == 0;
}

// Linear scan over the list; an empty list never matches.
bool InList(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds)
    if (k == kind) return true;
  return false;
}

}  // namespace

void DDGetObjectId(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                   const char* name, int32_t name_length, int32_t kind, int32_t* id) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetObjectId, IMAGE_DDGetObjectId);
  if (stm == 0) return;
  std::string_view word;
  if (!LookupKind(kind, &word)) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  // DDRunByPath binds schema, name and kind word and runs the statement; a nonzero return has
  // already set pb[0].
  if (DDRunByPath(base, pb, stm, schema, schema_length, name, name_length, word) != 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, id);
  pb[0] = status;
}

void DDGetName(int32_t* base, int32_t* pb, int32_t id, char* name, char* schema) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetName, IMAGE_DDGetName);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  int32_t status = 0;
  DSGetColChar(base, &status, stm, 1, reinterpret_cast<uint8_t*>(name), 0);
  // The schema column is read only if the name read succeeded and a buffer was given.
  if (status == 0 && schema != nullptr)
    DSGetColChar(base, &status, stm, 2, reinterpret_cast<uint8_t*>(schema), 0);
  pb[0] = status;
}

void DDInsObjUsage(int32_t* base, int32_t* pb, int32_t user_id, int32_t user_kind, int32_t used_id,
                   int32_t used_kind) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsObjUsage, IMAGE_DDInsObjUsage);
  if (stm == 0) return;
  std::string_view user, used;
  // Both kinds must be in their own list and have a usage word. The lists differ: kind 4 is
  // accepted as a user but not as used, and 14 as used but not as a user.
  if (!InList(user_kind, {2, 4, 6, 7, 10, 11, 12, 13, 16, 22}) ||
      !InList(used_kind, {2, 6, 7, 10, 11, 12, 13, 14, 18}) ||
      DDWordOf(kDDUsageWords, user_kind, &user) != 0 ||
      DDWordOf(kDDUsageWords, used_kind, &used) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, user_id).Text(2, user).Int(3, used_id).Text(4, used);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDChkUsed(int32_t* base, int32_t* pb, int32_t id) {
  DDRunWithId(base, pb, SLOT_DDChkUsed, IMAGE_DDChkUsed, id);
}

void DDGetIndexCollation(int32_t* base, int32_t* pb, int32_t index_id, const char* column,
                         int32_t column_length, int32_t* collation) {
  // The column length is checked against 1 to kSqlMaxNameBytes before a statement is fetched, so a
  // bad length never touches the statement.
  if (column_length < 1 || column_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm =
      DDSlotStatement(base, pb, SLOT_DDGetIndexCollation, IMAGE_DDGetIndexCollation);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, index_id).TextLength(2, column, column_length);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, collation);
  pb[0] = status;
}

void DDGetSequenceObj(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                      const char* name, int32_t name_length, int32_t* id) {
  // DDVariantStatement supplies the statement, and DDRunByPath is called without a kind word.
  const int32_t stm = DDVariantStatement(base, pb, SLOT_DDGetSequenceObj, IMAGE_DDGetSequenceObj);
  if (stm == 0) return;
  if (DDRunByPath(base, pb, stm, schema, schema_length, name, name_length) != 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, id);
  pb[0] = status;
}

void DDInsSequence(int32_t* base, int32_t* pb, int32_t id, const uint8_t* bytes, int32_t increment,
                   int32_t minimum, int32_t maximum) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsSequence, IMAGE_DDInsSequence);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id);
  // The bytes are bound as exactly 3 raw bytes; without them parameter 2 is null.
  if (bytes != nullptr)
    p.Raw(2, bytes, 3);
  else
    p.Null(2);
  // Parameter 4 is always null, parameter 7 always DD_NO and parameter 8 always 0.
  p.Int(3, increment).Null(4).Int(5, minimum).Int(6, maximum).Text(7, DD_NO).Int(8, 0);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDDelSequence(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                   int32_t* id_out) {
  const int32_t mode = pb[0];
  // DDDropCursor opens afresh for any nonzero mode, and only mode 2 sets its sixth argument.
  DDDropCursor(base, pb, SLOT_DDDelSequence, IMAGE_DDDelSequence, mode != 0, mode == 2, id, name,
               name_length, id_out);
}

void DDGetObjectId2(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                    const char* name, int32_t name_length, int32_t* id) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetObjectId2, IMAGE_DDGetObjectId2);
  if (stm == 0) return;
  // DDLevelSchemaDefault may replace schema and schema_length, driven by pb[1], before they are
  // bound.
  DDLevelSchemaDefault(base, pb[1], &schema, &schema_length);
  DDParams p(base, stm);
  p.TextLength(1, schema, schema_length).TextLength(3, name, name_length);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, id);
  pb[0] = status;
}

void DDGetIdentSchema(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                      char* object_name, int32_t* id, int32_t* kind) {
  const int32_t stm =
      DDCursorByName(base, pb, SLOT_DDGetIdentSchema, IMAGE_DDGetIdentSchema, name, name_length);
  if (stm == 0) return;
  int32_t status = 0;
  DSGetColChar(base, &status, stm, 1, reinterpret_cast<uint8_t*>(object_name), 0);
  if (status == 0) DSGetColInt(base, &status, stm, 2, id);
  uint8_t word[21] = {};
  if (status == 0) DSGetColChar(base, &status, stm, 3, word, 0);
  *kind = DDNumberOf(kDDObjectWords, std::string_view(reinterpret_cast<char*>(word), 20));
  pb[0] = status;
}

void DDInsTypeUse(int32_t* base, int32_t* pb, int32_t kind, int32_t id, int32_t table_id,
                  const char* name, int32_t name_length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsTypeUse, IMAGE_DDInsTypeUse);
  if (stm == 0) return;
  std::string_view word;
  // Only kinds 2, 14 and 18 are accepted, and each must also have an object word.
  if (!InList(kind, {2, 14, 18}) || DDWordOf(kDDObjectWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  p.Text(1, word).Int(2, id).Int(3, table_id).TextLength(4, name, name_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}
