// Statement functions of column rows and of the flags of a table's keys.
#include <string_view>

#include "dict/kind_words.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/statement_params.h"
#include "dict/statement_run.h"
#include "dict/type_encoding.h"
#include "dict/type_words.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "platform/error_numbers.h"

// Binds the table id and a flag parameter, then runs the update at once.
void DDUpdConstraintFlag(int32_t* base, int32_t* pb, int32_t table_id, bool flag) {
  const int32_t stm =
      DDSlotStatement(base, pb, SLOT_DDUpdConstraintFlag, IMAGE_DDUpdConstraintFlag);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, table_id).Flag(2, flag);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

// Parameter 3 is not bound by this function; TextLength at 2 and 5 is followed by the next Int at
// 4 and 7.
void DDUpdViewColumn(int32_t* base, int32_t* pb, int32_t from_table, const char* from_name,
                     int32_t from_length, int32_t to_table, const char* to_name,
                     int32_t to_length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdViewColumn, IMAGE_DDUpdViewColumn);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, from_table).TextLength(2, from_name, from_length);
  p.Int(4, to_table).TextLength(5, to_name, to_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDUpdColumn(int32_t* base, int32_t* pb, int32_t table_id, int32_t domain_id,
                 const DDTypeInput& type) {
  // Here the slot is taken before the type is encoded, so a bad type code still leaves the
  // statement prepared.
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdColumn, IMAGE_DDUpdColumn);
  if (stm == 0) return;
  DDTypeParams t;
  if (DDEncodeType(type, &t) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, table_id).Int(2, domain_id).Text(3, DDTypeWord(t.type_entry));
  if (t.qualifier_entry != 0)
    p.Text(4, DDQualifierWord(t.qualifier_entry));
  else
    p.Null(4);
  // Type parts bind in a different order than in DDInsColumn: part 2 goes to parameter 10 and part
  // 17 to 11.
  p.MaybeWide(5, t.p[5]).Maybe(6, t.p[7]).Maybe(7, t.p[8]).Maybe(8, t.p[9]).Maybe(9, t.p[10]);
  p.Maybe(10, t.p[2]).Maybe(11, t.p[17]).Maybe(12, t.p[11]).MaybeWide(13, t.p[6]);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDUpdColumnNumber(int32_t* base, int32_t* pb, int32_t table_id, const char* name,
                       int32_t name_length, int32_t number) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdColumnNumber, IMAGE_DDUpdColumnNumber);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, table_id).TextLength(2, name, name_length).Int(4, number);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDUpdColumnType(int32_t* base, int32_t* pb, int32_t table_id, const char* name,
                     int32_t name_length, const DDTypeInput& type, int32_t bytes) {
  // The slot is taken before encoding, as in DDUpdColumn.
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdColumnType, IMAGE_DDUpdColumnType);
  if (stm == 0) return;
  DDTypeParams t;
  if (DDEncodeType(type, &t) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, table_id).TextLength(2, name, name_length).Text(4, DDTypeWord(t.type_entry));
  if (t.qualifier_entry != 0)
    p.Text(5, DDQualifierWord(t.qualifier_entry));
  else
    p.Null(5);
  p.MaybeWide(6, t.p[5]).Maybe(7, t.p[7]).Maybe(8, t.p[8]).Maybe(9, t.p[9]).Maybe(10, t.p[10]);
  // This update binds neither part 2 nor part 17; the column's byte size goes last, at 13.
  p.Maybe(11, t.p[11]).MaybeWide(12, t.p[6]).Int(13, bytes);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDUpdObject(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 const char* name, int32_t name_length, const char* column,
                 int32_t column_length, int32_t kind, const uint8_t* text, int32_t text_length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdObject, IMAGE_DDUpdObject);
  if (stm == 0) return;
  std::string_view word;
  // Only kinds 1 to 15 and 18 are accepted, and each must also have an entry in kDDObjectWords;
  // kind 16, 17 or 19 fails even if a word exists.
  if (kind < 1 || (kind > 15 && kind != 18) || DDWordOf(kDDObjectWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  // The remark text may be empty but no longer than DD_REMARKS_BYTES.
  if (text_length < 0 || text_length > DD_REMARKS_BYTES) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // pb[1] is passed to DDLevelSchemaDefault, which may replace the schema pointer and length
  // before they are bound.
  DDLevelSchemaDefault(base, pb[1], &schema, &schema_length);
  DDParams p(base, stm);
  p.TextLength(1, schema, schema_length).TextLength(3, name, name_length);
  // Only kind 8 binds a column name; every other kind stores NULL in both parameters 5 and 6.
  if (kind == 8)
    p.TextLength(5, column, column_length);
  else
    p.Null(5).Null(6);
  p.Text(7, word).Raw(8, text, text_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDAdjCounts(int32_t* base, int32_t* pb, int32_t table_id, int32_t from, int32_t delta) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDAdjCounts, IMAGE_DDAdjCounts);
  if (stm == 0) return;
  DDParams p(base, stm);
  // The table id, a starting point and a signed delta are passed straight to the statement, with
  // no range check here.
  p.Int(1, table_id).Int(2, from).Int(3, delta);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}
