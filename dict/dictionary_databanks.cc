// Removing a databank's rows.
#include <string_view>

#include "dict/column_reader.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/statement_params.h"
#include "dict/statement_prepare.h"
#include "dict/statement_run.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

void DDDelDatabank(int32_t* base, int32_t* pb, int32_t id, int32_t sequence, const char* name,
                   int32_t name_length) {
  // A positive id selects the databank and leaves the name unchecked; otherwise the name must have
  // 1 to kSqlMaxNameBytes bytes and is bound in its place.
  if (id <= 0 && (name_length < 1 || name_length > kSqlMaxNameBytes)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelDatabank, IMAGE_DDDelDatabank);
  if (stm == 0) return;
  DDParams p(base, stm);
  if (id > 0)
    p.Int(1, id).Null(3).Null(4);
  else
    p.Null(1).TextLength(3, name, name_length);
  // A sequence of zero or less binds NULL in parameter 2.
  if (sequence > 0)
    p.Int(2, sequence);
  else
    p.Null(2);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

namespace {

// Reads exactly count characters as an unsigned decimal number, so "093015" yields 93015. Any
// non-digit returns false and leaves a partial value behind.
bool Digits(const char* text, int32_t count, int32_t* value) {
  *value = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    *value = *value * 10 + (text[k] - '0');
  }
  return true;
}

}  // namespace

void DDInsDbfile(int32_t* base, int32_t* pb, const DDDbfileRow& row) {
  int32_t date = 0, time = 0;
  // The name needs 1 to kSqlMaxNameBytes bytes, user and text may be empty, and date and time must
  // be 8 and 6 digits. Any failure stops before the slot statement is prepared.
  if (row.name_length < 1 || row.name_length > kSqlMaxNameBytes || row.user_length < 0 ||
      row.user_length > kSqlMaxNameBytes || row.text_length < 0 ||
      row.text_length > DD_DBFILE_TEXT || !Digits(row.date, 8, &date) ||
      !Digits(row.time, 6, &time)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsDbfile, IMAGE_DDInsDbfile);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.TextLength(1, row.name, row.name_length);
  // The date goes in as its 8 raw characters, while the time goes in as the number parsed from its
  // 6 digits.
  p.Raw(3, reinterpret_cast<const uint8_t*>(row.date), 8).Int(4, time);
  // The code is always taken as exactly 2 bytes.
  p.Text(5, std::string_view(row.code, 2));
  p.TextLength(6, row.user, row.user_length);
  p.Raw(8, reinterpret_cast<const uint8_t*>(row.text), row.text_length).Int(9, row.text_length);
  p.Int(10, row.sequence);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDUpdDatabank(int32_t* base, int32_t* pb, int32_t id, int32_t option, int32_t flag,
                   char type, int32_t offline) {
  // Option 1 to 3 picks kOptions[option - 1], so 2 gives TRANS, and 0 binds NULL; DDOptionOf maps
  // these words back to the same numbers.
  static constexpr std::string_view kOptions[] = {"LOG", "TRANS", "NULL"};
  const std::string_view types = "NTLW";
  // Each field has one value that binds NULL: option 0, flag -1, type 0 and offline -1. Anything
  // out of range, or a type letter outside N, T, L and W, fails with ERR_NO_PRIVILEGE_KIND.
  if (option < 0 || option > 3 || flag < -1 || flag > 1 || offline < -1 || offline > 1 ||
      (type != 0 && types.find(type) == std::string_view::npos)) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdDatabank, IMAGE_DDUpdDatabank);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id);
  if (option == 0)
    p.Null(2);
  else
    p.Text(2, kOptions[option - 1]);
  // Flag 1 binds YES and 0 binds NO; offline below likewise binds Y or N.
  if (flag < 0)
    p.Null(3);
  else
    p.Text(3, flag == 1 ? "YES" : "NO");
  if (type == 0)
    p.Null(4);
  else
    p.Text(4, std::string_view(&type, 1));
  if (offline < 0)
    p.Null(5);
  else
    p.Text(5, offline == 1 ? "Y" : "N");
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}
void DDUpdDatabankLobdir(int32_t* base, int32_t* pb, int32_t id, int32_t lobdir) {
  // Only a positive lobdir is accepted, and it is bound as a 64-bit integer.
  if (lobdir <= 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  const int32_t stm =
      DDSlotStatement(base, pb, SLOT_DDUpdDatabankLobdir, IMAGE_DDUpdDatabankLobdir);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int64(2, lobdir);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}


// Hands the table id to DDRunWithId together with this function's slot and image.
void DDUpdTableFlag(int32_t* base, int32_t* pb, int32_t table_id) {
  DDRunWithId(base, pb, SLOT_DDUpdTableFlag, IMAGE_DDUpdTableFlag, table_id);
}

// Hands the databank id to DDRunWithId together with this function's slot and image.
void DDUpdByTable(int32_t* base, int32_t* pb, int32_t databank_id) {
  DDRunWithId(base, pb, SLOT_DDUpdByTable, IMAGE_DDUpdByTable, databank_id);
}

void DDChkIdPair(int32_t* base, int32_t* pb, int32_t databank_id, int32_t table_id) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDChkIdPair, IMAGE_DDChkIdPair);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, databank_id);
  // A table id of zero or less binds NULL in parameter 2, so only the databank id is given.
  if (table_id > 0)
    p.Int(2, table_id);
  else
    p.Null(2);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

namespace {

// DDGetDatabankOpt's statement: by the databank's name, or the default
// databank of the grantee `name`.
void GetDatabankOpt(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                    bool by_name, int32_t* id, int32_t* option) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetDatabankOpt, IMAGE_DDGetDatabankOpt);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Text(1, std::string_view(name, static_cast<std::size_t>(name_length)));
  // Parameter 2 tells the statement whether the text is a databank name (1) or a grantee (0).
  p.Int(2, by_name ? 1 : 0);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  // The outputs are written only after a row was fetched; pb[0] then takes the column read status.
  DDColumnReader c(base, stm);
  *id = c.Int(1, 0);
  *option = DDOptionOf(c.Text(2));
  pb[0] = c.status();
}

}  // namespace

void DDGetDatabankOpt(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                      int32_t* id, int32_t* option) {
  if (name_length < 0 || name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // by_name is fixed from the caller's length before DDLevelSchemaDefault, which is given the
  // addresses of the name and its length. An empty name is therefore looked up as a grantee's
  // default.
  const bool by_name = name_length > 0;
  DDLevelSchemaDefault(base, pb[1], &name, &name_length);
  GetDatabankOpt(base, pb, name, name_length, by_name, id, option);
}

void DDGetDefaultDatabank(int32_t* base, int32_t* pb, const char* grantee, int32_t grantee_length,
                          int32_t* id, int32_t* option) {
  if (grantee_length < 1 || grantee_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // A grantee name is required here, and it is always looked up with by_name false.
  GetDatabankOpt(base, pb, grantee, grantee_length, false, id, option);
}
