// Cursors over catalog rows for the definition statements, and the view
// usage insert.
#include "dict/dictionary_cursors.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "dict/column_reader.h"
#include "dict/compiler_lookups.h"
#include "dict/kind_words.h"
#include "dict/statement_params.h"
#include "dict/statement_run.h"
#include "dict/type_encoding.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

// Accepts lengths from 1 up to and including kSqlMaxNameBytes. A zero length fails, so a caller
// that allows an empty name has to test for it before calling this.
bool NameFits(int32_t length) {
  return length >= 1 && length <= kSqlMaxNameBytes;
}

// An object by id (above 0) as parameter 1, else by name as parameters 2
// and 3 (parameter 1 NULL).
void IdOrName(DDParams& p, int32_t id, const char* name, int32_t name_length) {
  // The name branch leaves parameter 1 NULL and passes the name with its length starting at 2, the
  // same positions the id branch nulls. A positive id means the name is ignored.
  if (id > 0)
    p.Int(1, id).Null(2).Null(3);
  else
    p.Null(1).TextLength(2, name, name_length);
}

}  // namespace

void DDCurTablePrivs(int32_t* base, int32_t* pb, const char* grantee, int32_t grantee_length,
                     int32_t table_id, bool with_public, int32_t* privilege, int32_t* grantable,
                     int32_t* table_out, std::string* grantor) {
  // The grantee is checked only on an opening call (non-zero mode). A next-row call (mode 0) goes
  // straight to DDWalk whatever the length.
  if (pb[0] != 0 && !NameFits(grantee_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm =
      DDWalk(base, pb, SLOT_DDCurTablePrivs, IMAGE_DDCurTablePrivs, [&](DDParams& p) {
        p.TextLength(1, grantee, grantee_length);
        // A table_id of 0 or below binds NULL at 3, which asks for every table. with_public
        // becomes the one-letter flag Y or N at 4.
        if (table_id > 0)
          p.Int(3, table_id);
        else
          p.Null(3);
        p.Text(4, with_public ? "Y" : "N");
      });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  const int32_t kind = DDNumberOf(kDDTablePrivWords, c.Text(1));
  const int32_t option = DDIs(c.Text(2), "YES") ? 1 : 0;
  const int32_t table = c.Int(3, 0);
  char name[kSqlMaxNameBytes];
  int32_t name_length = 0;
  DDCopyName(c.Text(4), name, &name_length);
  // Every column is read before the reader's status is tested, and the outputs are written only
  // when that status is 0, so a failed read leaves the caller's variables unchanged. table_out and
  // grantor are filled only when they are non-null.
  if ((pb[0] = c.status()) != 0) return;
  *privilege = kind;
  *grantable = option;
  if (table_out != nullptr) *table_out = table;
  if (grantor != nullptr) grantor->assign(name, static_cast<size_t>(name_length));
}

void DDCurObjText(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                  DDObjectText* out) {
  if (pb[0] != 0 && !NameFits(name_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDWalk(base, pb, SLOT_DDCurObjText, IMAGE_DDCurObjText,
                             [&](DDParams& p) { p.TextLength(1, name, name_length); });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  // The row is built in a zeroed local and copied to *out only after a clean status, so out never
  // receives a half-filled row. Column 3 is not read.
  DDObjectText o{};
  o.id = c.Int(1, 0);
  DDCopyName(c.Text(2), o.schema, &o.schema_length);
  o.kind = DDNumberOf(kDDObjectWords, c.Text(4));
  // change_time is blank-filled to its 26 bytes, then overlaid with the text cut at 26. For
  // example, a 19-byte time keeps 7 trailing blanks; no terminator is added.
  std::memset(o.change_time, ' ', sizeof o.change_time);
  const std::string_view time = c.Text(5);
  std::memcpy(o.change_time, time.data(), std::min(time.size(), sizeof o.change_time));
  if ((pb[0] = c.status()) == 0) *out = o;
}

void DDCurTables(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 char* schema_out, char* name_out) {
  // A schema_length of 0 is let through unchecked because it asks for every schema. Any other
  // length must fit a name.
  if (pb[0] != 0 && schema_length != 0 && !NameFits(schema_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDWalk(base, pb, SLOT_DDCurTables, IMAGE_DDCurTables,
                             [&](DDParams& p) { p.TextLength(1, schema, schema_length); });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  const std::string_view s = c.Text(1), n = c.Text(2);
  // The status is tested before the output buffers are touched, so on failure they keep their
  // earlier contents.
  if ((pb[0] = c.status()) != 0) return;
  // Each output buffer must hold kSqlMaxNameBytes bytes. It is blank-filled, then takes the text
  // cut to that size, with no terminator.
  std::memset(schema_out, ' ', kSqlMaxNameBytes);
  std::memset(name_out, ' ', kSqlMaxNameBytes);
  std::memcpy(schema_out, s.data(), std::min<size_t>(s.size(), kSqlMaxNameBytes));
  std::memcpy(name_out, n.data(), std::min<size_t>(n.size(), kSqlMaxNameBytes));
}

void DDCurTableKeyKinds(int32_t* base, int32_t* pb, int32_t table_id, const char* column,
                        int32_t column_length, int32_t* id, int32_t* kind) {
  if (pb[0] != 0 && !NameFits(column_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm =
      DDWalk(base, pb, SLOT_DDCurTableKeyKinds, IMAGE_DDCurTableKeyKinds,
             [&](DDParams& p) { p.Int(1, table_id).TextLength(2, column, column_length); });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  const int32_t key = c.Int(1, 0);
  // DDKeyKindOf receives a 20-byte word padded with blanks, and longer words are cut at 20. For
  // example, "INDEX UNIQUE" (12 bytes) is followed by 8 blanks.
  char word[20];
  std::memset(word, ' ', sizeof word);
  const std::string_view t = c.Text(2);
  std::memcpy(word, t.data(), std::min(t.size(), sizeof word));
  // The outputs are set only on status 0. An empty kind text gives kind 0 without calling
  // DDKeyKindOf.
  if ((pb[0] = c.status()) != 0) return;
  *id = key;
  *kind = t.empty() ? 0 : DDKeyKindOf(word);
}

void DDCurDeps(int32_t* base, int32_t* pb, int32_t id, int32_t* dependent) {
  // The mode is captured before DDWalk, and the binder uses this copy rather than pb[0], so
  // nothing written to pb[0] in between changes the binding. Mode 2 binds NULL; any other mode
  // binds id.
  const int32_t mode = pb[0];
  const int32_t stm = DDWalk(base, pb, SLOT_DDCurDeps, IMAGE_DDCurDeps, [&](DDParams& p) {
    if (mode == 2)
      p.Null(1);
    else
      p.Int(1, id);
  });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  const int32_t user = c.Int(1, 0);
  if ((pb[0] = c.status()) == 0) *dependent = user;
}

void DDDelDatabankRows(int32_t* base, int32_t* pb, int32_t id, const char* name,
                       int32_t name_length, DDDroppedDatabankRow* out) {
  // A positive id skips the name check because IdOrName then ignores the name. The check applies
  // only on an opening call.
  if (pb[0] != 0 && id <= 0 && !NameFits(name_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDWalk(base, pb, SLOT_DDDelDatabankRows, IMAGE_DDDelDatabankRows,
                             [&](DDParams& p) { IdOrName(p, id, name, name_length); });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  DDDroppedDatabankRow r{};
  r.id = c.Int(1, 0);
  r.flag = DDIs(c.Text(2), "YES") ? 1 : 0;
  DDCopyName(c.Text(3), r.name, &r.name_length);
  r.number = c.Int(4, 0);
  if ((pb[0] = c.status()) == 0) *out = r;
}

void DDInsViewUse(int32_t* base, int32_t* pb, int32_t view_id, int32_t used_id,
                  int32_t* used_is_view) {
  // This is a single-row write, not a walk: the slot's statement is fetched, bound once and run,
  // and no mode in pb[0] is consulted.
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsViewUse, IMAGE_DDInsViewUse);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, view_id).Int(2, used_id);
  // A failed binding returns before DDSelectRun, so the insert never runs with partial parameters.
  // A non-zero run result returns without reading column 1.
  if ((pb[0] = p.status()) != 0 || DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  const bool view = DDIs(c.Text(1), "VIEW");
  if ((pb[0] = c.status()) == 0) *used_is_view = view ? 1 : 0;
}

void DDDropUsage(int32_t* base, int32_t* pb, int32_t id, const char* column, int32_t column_length,
                 int32_t mode, const uint8_t* default_text3, int32_t default_length) {
  // A column_length of 0 means the whole object. The mode is checked only when a column is named,
  // but a negative default_length is refused either way, all before any statement is fetched.
  const bool whole = column_length == 0;
  if ((!whole && (!NameFits(column_length) || (mode != 0 && mode != 1 && mode != -1))) ||
      default_length < 0) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDropUsage, IMAGE_DDDropUsage);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id);
  if (whole)
    p.Null(2).Null(3);
  else
    p.TextLength(2, column, column_length);
  p.Int(4, mode);
  // The default is bound as NULL for mode 0, a zero length or a null pointer. Otherwise the text
  // goes with its length, or with length 0 once default_length exceeds DD_DEFAULT_MAX.
  if (mode == 0 || default_length == 0 || default_text3 == nullptr)
    p.Null(5).Null(6);
  else  // above 400 characters the column holds an empty default, as the insert stores it
    p.Chars(5, default_text3, default_length <= DD_DEFAULT_MAX ? default_length : 0);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDCurTableKeys2(int32_t* base, int32_t* pb, int32_t table_id, const char* column,
                     int32_t column_length, int32_t* type, int32_t* length, int32_t* scale) {
  if (pb[0] == 0) {  // the one row was handed back at the opening
    pb[0] = 1;
    return;
  }
  // Mode 0 has already returned by this point, so unlike the other cursors the column name is
  // checked on every call that gets here.
  if (!NameFits(column_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm =
      DDWalk(base, pb, SLOT_DDCurTableKeys2, IMAGE_DDCurTableKeys2,
             [&](DDParams& p) { p.Int(1, table_id).TextLength(2, column, column_length); });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  int32_t t = 0, l = 0, s = 0;
  // DDStoredType derives the type code, length and scale from columns 1 through 7. The outputs
  // change only on status 0.
  DDStoredType(c, {1, 2, 3, 4, 5, 6, 7}, &t, &l, &s);
  if ((pb[0] = c.status()) != 0) return;
  *type = t;
  *length = l;
  *scale = s;
}

void DDDelKeys(int32_t* base, int32_t* pb, int32_t table_id, int32_t key_id, int32_t kind,
               DDDroppedKey* out) {
  // The table is indexed by kind - 1: kind 1 binds "PRIMARY KEY", kind 4 "INDEX UNIQUE" and kind 5
  // "UNIQUE".
  static constexpr std::string_view kKindWords[] = {"PRIMARY KEY", "INDEX", "FOREIGN KEY",
                                                    "INDEX UNIQUE", "UNIQUE"};
  // Kinds 0 to 5 pass, and kind 0 binds NULL at 3, meaning any kind. The check runs only on an
  // opening call and fails with ERR_NO_PRIVILEGE_KIND, not the parameter error.
  if (pb[0] != 0 && (kind < 0 || kind > 5)) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  const int32_t stm = DDWalk(base, pb, SLOT_DDDelKeys, IMAGE_DDDelKeys, [&](DDParams& p) {
    p.Int(1, table_id);
    if (key_id > 0)
      p.Int(2, key_id);
    else
      p.Null(2);
    if (kind > 0)
      p.Text(3, kKindWords[kind - 1]);
    else
      p.Null(3);
  });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  DDDroppedKey k{};
  k.id = c.Int(1, 0);
  k.number = c.Int(2, 0);
  char word[20];
  std::memset(word, ' ', sizeof word);
  const std::string_view t = c.Text(3);
  std::memcpy(word, t.data(), std::min(t.size(), sizeof word));
  k.referred_table = c.Int(4, 0);
  k.referred_key = c.Int(5, 0);
  k.databank = c.Int(6, 0);
  if ((pb[0] = c.status()) != 0) return;
  // This lookup runs only after a clean status. A word DDKeyKindOf does not know gives 0, which is
  // handed back as kind 7.
  const int32_t known = DDKeyKindOf(word);
  k.kind = known != 0 ? known : 7;
  *out = k;
}

void DDDelTableRows(int32_t* base, int32_t* pb, int32_t value, const char* name,
                    int32_t name_length, int32_t out[4]) {
  const int32_t mode = pb[0];
  // Mode 0 takes the next row, and modes 1 to 4 open with exactly one filter. Only mode 3 uses the
  // name, so only mode 3 checks its length.
  if (mode < 0 || mode > 4 || (mode == 3 && !NameFits(name_length))) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // Each opening mode binds one filter and NULLs the rest. For example, mode 2 with value 17 gives
  // NULL at 1, 17 at 2, NULL at 3 and 4, and NULL at 5.
  const int32_t stm = DDWalk(base, pb, SLOT_DDDelTableRows, IMAGE_DDDelTableRows, [&](DDParams& p) {
    if (mode == 1)
      p.Int(1, value);
    else
      p.Null(1);
    if (mode == 2)
      p.Int(2, value);
    else
      p.Null(2);
    if (mode == 3)
      p.TextLength(3, name, name_length);
    else
      p.Null(3).Null(4);
    if (mode == 4)
      p.Int(5, value);
    else
      p.Null(5);
  });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  int32_t v[4];
  // Columns 1 to 4 are collected locally, each read as 0 when NULL, and copied to out only on
  // status 0.
  for (int32_t k = 0; k < 4; ++k) v[k] = c.Int(k + 1, 0);
  if ((pb[0] = c.status()) == 0) std::memcpy(out, v, sizeof v);
}

void DDUpdStatistics(int32_t* base, int32_t* pb, int32_t table_id, int32_t key_id, const char* name,
                     int32_t name_length, const int32_t* row_count, const int32_t* estimate,
                     const int32_t* nonnull, const char* low, const char* high) {
  const int32_t mode = pb[0];
  // There is no cursor here, so mode 0 is refused and every accepted call writes. Modes 1 and 2
  // name a column and need a valid name; mode 3 ignores the name.
  if (mode < 1 || mode > 3 || (mode != 3 && !NameFits(name_length))) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdStatistics, IMAGE_DDUpdStatistics);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, table_id).Int(2, key_id);
  if (mode == 3)
    p.Null(3).Null(4);
  else
    p.TextLength(3, name, name_length);
  // A null count pointer binds NULL. row_count, estimate and nonnull go to parameters 5, 6 and 7
  // in that order.
  const int32_t* counts[3] = {row_count, estimate, nonnull};
  for (int32_t k = 0; k < 3; ++k) {
    if (counts[k] != nullptr)
      p.Int(5 + k, *counts[k]);
    else
      p.Null(5 + k);
  }
  const char* values[2] = {low, high};
  for (int32_t k = 0; k < 2; ++k) {
    // A non-null low or high value is read as exactly 16 bytes with no terminator looked for, so
    // the caller must supply at least 16 bytes.
    if (values[k] != nullptr)
      p.Text(8 + k, std::string_view(values[k], 16));
    else
      p.Null(8 + k);
  }
  // The mode picks one letter of FAI: mode 1 gives F, mode 2 gives A and mode 3 gives I. The range
  // check above keeps the index between 0 and 2.
  p.Text(10, std::string_view("FAI").substr(static_cast<size_t>(mode - 1), 1));
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDDelViews(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                int32_t* view_id) {
  // As with databank rows, a positive id needs no name, and only an opening call checks the name.
  if (pb[0] != 0 && id <= 0 && !NameFits(name_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDWalk(base, pb, SLOT_DDDelViews, IMAGE_DDDelViews,
                             [&](DDParams& p) { IdOrName(p, id, name, name_length); });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  const int32_t v = c.Int(1, 0);
  if ((pb[0] = c.status()) == 0) *view_id = v;
}
