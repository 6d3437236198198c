// Statement functions of idents, schemas and triggers.
#include <string_view>

#include "dict/column_reader.h"
#include "dict/kind_words.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/statement_params.h"
#include "dict/statement_run.h"
#include "platform/error_numbers.h"

namespace {

// Upper bound on the character length of a trigger's condition and of its action. DDInsTrigger
// rejects either length outside 0 to 400 with ERR_INVALID_PARAMETER_VALUE before binding anything.
constexpr int32_t kTriggerChars = 400;  // a condition or an action

}  // namespace

// Inserts one ident row from the name, id, kind word, creator and optional bytes, then runs the
// statement once. The kind must have a word in kDDGranteeWords, or pb[0] gets
// ERR_NO_PRIVILEGE_KIND and nothing is bound. The statement is fetched first, so a missing
// statement returns before the kind is checked.
void DDInsIdent(int32_t* base, int32_t* pb, const char* name, int32_t name_length, int32_t id,
                int32_t kind, const uint8_t* bytes, int32_t bytes_length, int32_t creator) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsIdent, IMAGE_DDInsIdent);
  if (stm == 0) return;
  std::string_view word;
  if (DDWordOf(kDDGranteeWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  // TextLength fills two parameter numbers, the text and the one after it, so the name takes 1 and
  // 2 and the next bound number is 3. The Null(3).Null(4) alternatives elsewhere in this file
  // follow the same rule.
  p.TextLength(1, name, name_length).Int(3, id).Text(4, word).Int(6, creator);
  // Without bytes, parameter 5 is bound as null instead of raw data, and bytes_length is then
  // ignored.
  if (bytes != nullptr)
    p.Raw(5, bytes, bytes_length);
  else
    p.Null(5);
  // pb[0] takes the binding status; any nonzero status stops the call before the statement runs.
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

// Inserts a schema row for id. Parameter 2 always gets the fixed value 135 and parameter 3 is
// always null.
void DDInsSchema(int32_t* base, int32_t* pb, int32_t id) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsSchema, IMAGE_DDInsSchema);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int(2, 135).Null(3);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

// Runs the trigger check through DDRunWithId, which binds the single id and leaves its result in
// pb[0].
void DDChkTrigger(int32_t* base, int32_t* pb, int32_t id) {
  DDRunWithId(base, pb, SLOT_DDChkTrigger, IMAGE_DDChkTrigger, id);
}

// DDCursorByName binds the name and runs the cursor. Column 1 of the row it reaches is then read
// into *id.
void DDGetIdByName(int32_t* base, int32_t* pb, const char* name, int32_t name_length, int32_t* id) {
  const int32_t stm =
      DDCursorByName(base, pb, SLOT_DDGetIdByName, IMAGE_DDGetIdByName, name, name_length);
  if (stm == 0) return;
  int32_t status = 0;
  // The read goes into a local status so that pb[0] is written only once, after the read.
  DSGetColInt(base, &status, stm, 1, id);
  pb[0] = status;
}

// Inserts an object row from id, the kind word in kDDObjectWords, an optional schema and the name.
// An unknown kind gives ERR_NO_PRIVILEGE_KIND.
void DDInsObject(int32_t* base, int32_t* pb, int32_t id, int32_t kind, const char* schema,
                 int32_t schema_length, const char* name, int32_t name_length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsObject, IMAGE_DDInsObject);
  if (stm == 0) return;
  std::string_view word;
  if (DDWordOf(kDDObjectWords, kind, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, id).Text(2, word);
  // A schema_length of 0 or less stores the schema as null in both its parameters rather than as
  // empty text.
  if (schema_length < 1)
    p.Null(3).Null(4);
  else
    p.TextLength(3, schema, schema_length);
  p.TextLength(5, name, name_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDDelIdent(int32_t* base, int32_t* pb, const char* name, int32_t name_length, int32_t* id,
                int32_t* kind, char* name_out) {
  // pb[0] carries the mode in and the status out, so the mode is read before anything overwrites
  // pb[0]. Mode 0 takes the next row of the open cursor without binding. Mode 1 matches the name
  // in parameters 1 and 2. Any other nonzero mode matches it in parameters 3 and 4.
  const int32_t mode = pb[0];
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelIdent, IMAGE_DDDelIdent);
  if (stm == 0) return;
  if (mode != 0) {
    DDParams p(base, stm);
    if (mode == 1)
      p.TextLength(1, name, name_length).Null(3).Null(4);
    else
      p.Null(1).Null(2).TextLength(3, name, name_length);
    if ((pb[0] = p.status()) != 0) return;
  }
  // The last argument is true only when parameters were just bound, which opens the cursor afresh;
  // with mode 0 it moves to the next row.
  if (DDSelectRun(base, pb, stm, mode != 0) != 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, id);
  // The buffer has 21 zeroed bytes and the view takes the first 20. DDNumberOf therefore sees a
  // fixed-width, padded word whatever the column read wrote.
  uint8_t word[21] = {};
  // Each read runs only while status is still 0. *kind is 0 when any read failed, and otherwise it
  // is whatever DDNumberOf gives for the word.
  if (status == 0) DSGetColChar(base, &status, stm, 2, word, 0);
  *kind = status == 0
              ? DDNumberOf(kDDGranteeWords, std::string_view(reinterpret_cast<char*>(word), 20))
              : 0;
  // Column 3 is read only outside mode 1 and only when the caller gave a buffer.
  if (status == 0 && mode != 1 && name_out != nullptr)
    DSGetColChar(base, &status, stm, 3, reinterpret_cast<uint8_t*>(name_out), 0);
  pb[0] = status;
}

// Mode 1 looks up by name, with parameter 1 null and the name in 2 and 3. Any other mode looks up
// by id, with parameters 2 and 3 null. Mode 1 returns the id; the other modes return the name.
// Both modes return the kind.
void DDCurGrantee(int32_t* base, int32_t* pb, int32_t id, const char* name, int32_t name_length,
                  int32_t* id_out, char* name_out, int32_t* kind) {
  const int32_t mode = pb[0];
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDCurGrantee, IMAGE_DDCurGrantee);
  if (stm == 0) return;
  DDParams p(base, stm);
  if (mode == 1)
    p.Null(1).TextLength(2, name, name_length);
  else
    p.Int(1, id).Null(2).Null(3);
  if ((pb[0] = p.status()) != 0) return;
  // The cursor is always opened afresh here; this function has no next-row mode.
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  int32_t status = 0;
  if (mode == 1)
    DSGetColInt(base, &status, stm, 1, id_out);
  else if (name_out != nullptr)
    DSGetColChar(base, &status, stm, 2, reinterpret_cast<uint8_t*>(name_out), 0);
  uint8_t word[21] = {};
  if (status == 0) DSGetColChar(base, &status, stm, 4, word, 0);
  // A word with no kind number, which includes a failed read that left the buffer zeroed, is
  // reported as kind 5.
  const int32_t k =
      DDNumberOf(kDDGranteeWords, std::string_view(reinterpret_cast<char*>(word), 20));
  *kind = k == 0 ? 5 : k;
  pb[0] = status;
}

// Updates an object ident in one of two modes, bound into parameter 1 itself. Mode 1 stores a
// password of DD_PASSWORD_BYTES bytes in parameter 6 and nulls 4 and 5. Mode 2 stores the kind
// word in 4 and 5 and nulls 6.
void DDUpdObjIdent(int32_t* base, int32_t* pb, const char* name, int32_t name_length, int32_t kind,
                   const uint8_t* password) {
  const int32_t mode = pb[0];
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdObjIdent, IMAGE_DDUpdObjIdent);
  if (stm == 0) return;
  // Only modes 1 and 2 are accepted, and mode 1 needs a password; either failure gives
  // ERR_INVALID_PARAMETER_VALUE.
  if ((mode != 1 && mode != 2) || (mode == 1 && password == nullptr)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  std::string_view word;
  // In mode 2 only kinds 3 and 4 pass, and only if they also have a grantee word; any other kind
  // gives ERR_NO_PRIVILEGE_KIND.
  if (mode == 2 && ((kind != 3 && kind != 4) || DDWordOf(kDDGranteeWords, kind, &word) != 0)) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, mode).TextLength(2, name, name_length);
  if (mode == 2)
    p.TextLength(4, word.data(), static_cast<int32_t>(word.size())).Null(6);
  else
    p.Null(4).Null(5).Raw(6, password, DD_PASSWORD_BYTES);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDGetNameById(int32_t* base, int32_t* pb, int32_t id, const char* schema,
                   int32_t schema_length, char* name) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDGetNameById, IMAGE_DDGetNameById);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).TextLength(2, schema, schema_length);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  // The column read writes its status straight into pb[0], so pb[0] is the read failure or 0.
  DSGetColChar(base, &pb[0], stm, 1, reinterpret_cast<uint8_t*>(name), 0);
}

void DDGetIdentByName(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                      int32_t* id, int32_t* flag, char* name_out) {
  const int32_t stm =
      DDCursorByName(base, pb, SLOT_DDGetIdentByName, IMAGE_DDGetIdentByName, name, name_length);
  if (stm == 0) return;
  // *flag is 0 only when column 2 begins with "N". Any other text, empty text included, gives 1.
  // The reader's status after all three reads becomes pb[0].
  DDColumnReader c(base, stm);
  *id = c.Int(1, 0);
  *flag = c.Text(2).substr(0, 1) == "N" ? 0 : 1;
  if (name_out != nullptr) DDCopyName(c.Text(3), name_out, nullptr);
  pb[0] = c.status();
}

void DDDelSchema(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                 char* name_out) {
  // Mode 1 binds the name in parameters 1 and 2. Any other nonzero mode nulls them. Both modes
  // bind the name again in 3 and 4, and mode 0 moves to the next row without binding.
  const int32_t mode = pb[0];
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelSchema, IMAGE_DDDelSchema);
  if (stm == 0) return;
  if (mode != 0) {
    DDParams p(base, stm);
    if (mode == 1)
      p.TextLength(1, name, name_length);
    else
      p.Null(1).Null(2);
    p.TextLength(3, name, name_length);
    if ((pb[0] = p.status()) != 0) return;
  }
  // Mode 1 only runs the statement and reads nothing back; the other modes copy column 1 into
  // name_out when a buffer is given.
  if (DDSelectRun(base, pb, stm, mode != 0) != 0 || mode == 1) return;
  if (name_out != nullptr)
    DSGetColChar(base, &pb[0], stm, 1, reinterpret_cast<uint8_t*>(name_out), 0);
}

void DDDelOwnedSchema(int32_t* base, int32_t* pb, const char* owner, int32_t owner_length,
                      const char* name, int32_t name_length) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelOwnedSchema, IMAGE_DDDelOwnedSchema);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.TextLength(1, owner, owner_length).TextLength(3, name, name_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

// Inserts a trigger from its definition. Event and timing are 1 to 3 and index DD_TRIGGER_EVENTS
// and DD_TRIGGER_TIMINGS from zero. Parameter 4 is always 0 and parameters 15 and 16 are always
// null. Parameter 18 takes t.value.
void DDInsTrigger(int32_t* base, int32_t* pb, const DDTriggerDef& t) {
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDInsTrigger, IMAGE_DDInsTrigger);
  if (stm == 0) return;
  // Event or timing outside 1 to 3 gives ERR_NO_PRIVILEGE_KIND, checked before the lengths; for
  // example, event 2 selects DD_TRIGGER_EVENTS[1].
  if (t.event < 1 || t.event > 3 || t.timing < 1 || t.timing > 3) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  if (t.condition_length < 0 || t.condition_length > kTriggerChars || t.action_length < 0 ||
      t.action_length > kTriggerChars) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  DDParams p(base, stm);
  p.Int(1, t.id).Int(2, t.table_id).Text(3, DD_TRIGGER_EVENTS[t.event - 1]).Int(4, 0);
  // An empty condition is stored as null in parameters 5 and 6. The action is bound as characters
  // even when its length is 0.
  if (t.condition_length == 0)
    p.Null(5).Null(6);
  else
    p.Chars(5, t.condition3, t.condition_length);
  p.Chars(7, t.action3, t.action_length);
  p.Text(9, t.row ? DD_ORIENTATION_ROW : DD_ORIENTATION_STATEMENT);
  p.Text(10, DD_TRIGGER_TIMINGS[t.timing - 1]);
  p.TextLength(11, t.old_name, t.old_length).TextLength(13, t.new_name, t.new_length);
  p.Null(15).Null(16);
  // Only columns_mode 2 stores columns, as exactly the first three characters of t.columns; every
  // other mode stores null.
  if (t.columns_mode == 2)
    p.Text(17, std::string_view(t.columns, 3));
  else
    p.Null(17);
  p.Int(18, t.value);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDGetTriggerNames(int32_t* base, int32_t* pb, int32_t id, char* table_name, int32_t* table_id,
                       char* schema) {
  // The statement comes from DDVariantStatement rather than DDSlotStatement. Columns 1 to 3 give
  // the table name, the table id and the schema, and *table_id is always written.
  const int32_t stm = DDVariantStatement(base, pb, SLOT_DDGetTriggerNames, IMAGE_DDGetTriggerNames);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id);
  if ((pb[0] = p.status()) != 0) return;
  if (DDSelectRun(base, pb, stm, true) != 0) return;
  DDColumnReader c(base, stm);
  if (table_name != nullptr) DDCopyName(c.Text(1), table_name, nullptr);
  *table_id = c.Int(2, 0);
  if (schema != nullptr) DDCopyName(c.Text(3), schema, nullptr);
  pb[0] = c.status();
}

namespace {

// The number (from 1) of the read-back word a stored trigger word begins
// with, among `count` from `first`; 0 when none does.
int32_t TriggerWord(std::string_view stored, int32_t first, int32_t count) {
  // The stored word is matched by prefix, and the earliest entry that is a prefix wins, so order
  // matters if one entry begins another. A stored word shorter than an entry cannot match it. With
  // first 3 and count 3, entries 3 to 5 are tried and 1, 2 or 3 is returned.
  for (int32_t k = 0; k < count; ++k) {
    const std::string_view w = DD_TRIGGER_READ_BACK[first + k];
    if (stored.substr(0, w.size()) == w) return k + 1;
  }
  return 0;
}

}  // namespace

void DDDelTriggers(int32_t* base, int32_t* pb, int32_t table_id, int32_t trigger_id,
                   const char* name, int32_t name_length, int32_t* id, int32_t* table,
                   int32_t* event, int32_t* timing) {
  // Mode 2 selects by table id, mode 3 by name in parameters 3 and 4, and mode 4 by trigger id.
  // Mode 0 takes the next row.
  const int32_t mode = pb[0];
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDDelTriggers, IMAGE_DDDelTriggers);
  if (stm == 0) return;
  if (mode != 0) {
    DDParams p(base, stm);
    if (mode == 2)
      p.Int(1, table_id).Null(2).Null(3).Null(4);
    else if (mode == 3)
      p.Null(1).Null(2).TextLength(3, name, name_length);
    else if (mode == 4)
      p.Null(1).Int(2, trigger_id).Null(3).Null(4);
    else
      pb[0] = ERR_INVALID_PARAMETER_VALUE;
    // Any other nonzero mode, 1 included, leaves ERR_INVALID_PARAMETER_VALUE in pb[0], and that
    // error is kept instead of the binding status.
    if (pb[0] != 0 || (pb[0] = p.status()) != 0) return;
  }
  if (DDSelectRun(base, pb, stm, mode != 0) != 0) return;
  DDColumnReader c(base, stm);
  *id = c.Int(1, 0);
  *table = c.Int(2, 0);
  *event = TriggerWord(c.Text(3), 0, 3);
  *timing = TriggerWord(c.Text(4), 3, 3);
  pb[0] = c.status();
}

namespace {

// A cursor of one integer argument: opened (mode not 0) with it, else the
// next row; the statement, 0 when pb[0] says why not.
int32_t IntCursor(int32_t* base, int32_t* pb, int32_t number, int32_t image, int32_t value) {
  // The mode must be read before DDSlotStatement runs, because pb[0] is written from then on.
  const bool open = pb[0] != 0;
  const int32_t stm = DDSlotStatement(base, pb, number, image);
  if (stm == 0) return 0;
  if (open) {
    DDParams p(base, stm);
    p.Int(1, value);
    if ((pb[0] = p.status()) != 0) return 0;
  }
  // The statement is returned only when the run succeeded, so callers read columns only from a row
  // that is present.
  return DDSelectRun(base, pb, stm, open) == 0 ? stm : 0;
}

}  // namespace

void DDCurCreatedIdents(int32_t* base, int32_t* pb, int32_t creator, char* name_out, int32_t* id,
                        int32_t* kind) {
  const int32_t stm =
      IntCursor(base, pb, SLOT_DDCurCreatedIdents, IMAGE_DDCurCreatedIdents, creator);
  if (stm == 0) return;
  int32_t status = 0;
  DSGetColChar(base, &status, stm, 1, reinterpret_cast<uint8_t*>(name_out), 0);
  if (status == 0) DSGetColInt(base, &status, stm, 2, id);
  uint8_t word[21] = {};
  // Like DDCurGrantee, a word with no kind number, or a failed earlier read, yields kind 5.
  if (status == 0) DSGetColChar(base, &status, stm, 3, word, 0);
  const int32_t k =
      DDNumberOf(kDDGranteeWords, std::string_view(reinterpret_cast<char*>(word), 20));
  *kind = k == 0 ? 5 : k;
  pb[0] = status;
}

void DDDelGranteeTablePrivs(int32_t* base, int32_t* pb, const char* grantee,
                            int32_t grantee_length) {
  const int32_t stm =
      DDSlotStatement(base, pb, SLOT_DDDelGranteeTablePrivs, IMAGE_DDDelGranteeTablePrivs);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.TextLength(1, grantee, grantee_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

// Each call with pb[0] nonzero opens the cursor for databank_id, and each call with 0 moves to the
// next row. Column 1 is read into *table_id.
void DDCurDatabankTables(int32_t* base, int32_t* pb, int32_t databank_id, int32_t* table_id) {
  const int32_t stm =
      IntCursor(base, pb, SLOT_DDCurDatabankTables, IMAGE_DDCurDatabankTables, databank_id);
  if (stm == 0) return;
  int32_t status = 0;
  DSGetColInt(base, &status, stm, 1, table_id);
  pb[0] = status;
}
