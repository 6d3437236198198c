// The registration of modules, procedures and functions (routine_
// registration.h): the schema checked and the name looked up before
// anything is written, then the rows of the new object in the order the
// dictionary keeps them.
#include "ddl/routine_registration.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/generated_texts.h"
#include "ddl/idents.h"
#include "ddl/named_objects.h"
#include "ddl/stored_statements.h"
#include "ddl/type_descriptor.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/type_encoding.h"
#include "dict/work_block.h"
#include "du/record_access_words.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

constexpr int32_t kRowTextCharacters = 400;
constexpr int32_t kPrivilegeProcedure = 7;
constexpr int32_t kPrivilegeFunction = 8;
// The table privilege a trigger's event columns rest on.
constexpr int32_t kTriggerPrivilege = 7;
// The object kind of a base table.
constexpr int32_t kBaseTableKind = 6;

int32_t WorkBlockOf(int32_t* base, int32_t usr) {
  return Wd(base, usr, USR_DDUCOM);
}

// The schema field: the one given, or the current ident's; 0, 2 for a
// schema of another ident, or a negative status.
int32_t OwnSchema(int32_t* base, int32_t usr, const char* schema, int32_t schema_length,
                  char field[kSqlMaxNameBytes], int32_t* length) {
  if (schema_length < 0 || schema_length > kSqlMaxNameBytes) return ERR_INVALID_PARAMETER_VALUE;
  std::memset(field, ' ', kSqlMaxNameBytes);
  std::memcpy(field, schema, static_cast<size_t>(schema_length));
  *length = schema_length;
  int32_t check[2] = {0, usr};
  DDChkSchema(base, check, field, length);
  if (check[0] < 0) return check[0];
  // An empty schema took the current ident's name (answering 1 for it).
  return check[0] == 1 && schema_length > 0 ? 2 : 0;
}

bool BadName(const char* name, int32_t length) {
  return name == nullptr || length < 1 || length > kSqlMaxNameBytes;
}

// The path the body of object `id` had its unqualified names read through,
// kept as its PATH text when it is not the object's `schema` alone: the
// run-time link reads the body through it too. 0 or the insert's status.
int32_t KeepBodyPath(int32_t* base, int32_t usr, int32_t id, const char* schema,
                     int32_t schema_length) {
  uint8_t path[DD_PATH_BYTES];
  DDSessionPath(base, usr, path);
  uint8_t alone[DD_PATH_BYTES];
  std::memset(alone, 255, sizeof alone);
  alone[0] = 0;
  std::memset(alone + 1, ' ', kSqlMaxNameBytes);
  std::memcpy(alone + 1, schema, static_cast<size_t>(schema_length));
  if (std::memcmp(path, alone, sizeof path) == 0) return 0;
  std::vector<uint8_t> text3(3 * sizeof path, 0);
  for (size_t k = 0; k < sizeof path; ++k) text3[3 * k + 2] = path[k];
  int32_t c[2] = {0, usr};
  DDInsSource(base, c, id, "", 0, kSourcePathText, text3.data(), DD_PATH_BYTES);
  return c[0];
}

}  // namespace

std::string DDSpecificName(int32_t kind, const char* name, int32_t name_length, int32_t id) {
  std::string s = kind == kObjectFunction ? "SQL_FUNCTION_SPECIFIC_" : "SQL_PROCEDURE_SPECIFIC_";
  s.append(name, static_cast<size_t>(std::clamp(name_length, 0, 20)));
  return s + "_" + std::to_string(id);
}

void DDRegRoutine(int32_t* base, int32_t* pb, const DDRoutineRegistration& r, int32_t* id) {
  const int32_t usr = pb[1];
  const int32_t ucom = WorkBlockOf(base, usr);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (BadName(r.name, r.name_length) || (r.kind != kObjectProcedure && r.kind != kObjectFunction) ||
      r.text_length < 0 || (r.text_length > 0 && r.text3 == nullptr)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  char schema[kSqlMaxNameBytes];
  int32_t schema_length = 0;
  if (int32_t st = OwnSchema(base, usr, r.schema, r.schema_length, schema, &schema_length);
      st != 0) {
    pb[0] = st;
    return;
  }
  int32_t c[2] = {0, usr};
  int32_t existing = 0;
  DDGetObjectId(base, c, schema, schema_length, r.name, r.name_length, r.kind, &existing);
  if (c[0] <= 0) {
    pb[0] = c[0] == 0 ? 1 : c[0];
    return;
  }
  int32_t new_id = 0;
  if (r.module_id != 0) {
    new_id = r.module_id + r.number;
  } else {
    c[0] = 0;
    if (DDNewIds(base, c, 1, &new_id) != 0) {
      pb[0] = c[0];
      return;
    }
  }
  // A module's routine keeps its own text too: its part of the module's,
  // which a drop of the routine alone cuts out of the module.
  c[0] = 0;
  DDInsSource(base, c, new_id, r.name, r.name_length, kSourceRoutine, r.text3, r.text_length);
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  if (const int32_t st = KeepBodyPath(base, usr, new_id, schema, schema_length); st != 0) {
    pb[0] = st;
    return;
  }
  const std::string specific = DDSpecificName(r.kind, r.name, r.name_length, new_id);
  DDRoutineDef def;
  def.id = new_id;
  def.module_id = r.module_id;
  def.access = r.access;
  def.text3 = r.text3;
  // The row keeps the text's beginning; the whole text is the source.
  def.length = std::min(r.text_length, kRowTextCharacters);
  def.flags[0] = r.deterministic;
  def.specific = specific.data();
  def.specific_length = static_cast<int32_t>(specific.size());
  c[0] = 0;
  if (r.kind == kObjectProcedure) {
    DDInsProcedure(base, c, def);
  } else {
    DDInsFunction(base, c, def);
  }
  if (c[0] != 0) {
    pb[0] = c[0] == 2 ? 1 : c[0];
    return;
  }
  DdlInsObject(base, c, new_id, r.kind, std::string(schema, static_cast<size_t>(schema_length)),
               std::string(r.name, static_cast<size_t>(r.name_length)));
  if (c[0] != 0) {
    pb[0] = c[0] == 2 ? 1 : c[0];
    return;
  }
  DDInsRoutineName(base, c, new_id, r.name, r.name_length, specific.data(),
                   static_cast<int32_t>(specific.size()));
  if (c[0] != 0) {
    pb[0] = c[0] == 2 ? 1 : c[0];
    return;
  }
  Wd(base, ucom, DDUCOM_GRANT_OPTION) = 1;
  Wd(base, ucom, DDUCOM_ROUTINE_ID) = new_id;
  *id = new_id;
  pb[0] = 0;
}

namespace {

void RegisterParameter(int32_t* base, int32_t* pb, int32_t routine_id, const char* name,
                       int32_t name_length, const DDParameterRegistration& p, bool result) {
  const int32_t ucom = WorkBlockOf(base, pb[1]);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (BadName(name, name_length)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  if (routine_id == 0 || routine_id != Wd(base, ucom, DDUCOM_ROUTINE_ID)) {
    pb[0] = 2;
    return;
  }
  DDTypeDescriptor d;
  if (DDTypeDesc(p.type, p.length, p.scale, &d) != 0) {
    pb[0] = 3;
    return;
  }
  if (!result && (p.mode < 1 || p.mode > 3)) {
    pb[0] = 4;
    return;
  }
  const bool lob = p.type >= 31 && p.type <= 33;
  DDTypeInput in;
  in.code = p.type;
  in.length_high = lob ? d.scale : 0;
  in.length = in.precision = in.interval_length = d.precision;
  // An interval keeps the digits of its value, as a column of its type
  // does (its leading precision was read back as the digits: a call's
  // argument cast into a parameter of INTERVAL DAY(3) overflowed).
  in.interval_length = DDCatalogLength(d);
  in.scale = in.leading = lob ? 0 : std::max(d.scale, 0);
  DDParameterDef def;
  def.routine_id = routine_id;
  def.position = p.number;
  def.result = result;
  def.mode = result ? 3 : p.mode;
  def.name = name;
  def.name_length = name_length;
  def.type = &in;
  pb[0] = 0;
  DDInsParameter(base, pb, def);
  // A parameter of that number registered already (a name given twice).
  if (pb[0] == 2) pb[0] = 1;
}

}  // namespace

void DDRegParams1(int32_t* base, int32_t* pb, int32_t routine_id, const char* name,
                  int32_t name_length, const DDParameterRegistration& p) {
  RegisterParameter(base, pb, routine_id, name, name_length, p, false);
}

void DDRegParams2(int32_t* base, int32_t* pb, int32_t routine_id, const char* name,
                  int32_t name_length, const DDParameterRegistration& p) {
  RegisterParameter(base, pb, routine_id, name, name_length, p, true);
}

void DDRegRoutinePriv(int32_t* base, int32_t* pb, int32_t routine_id, int32_t kind) {
  const int32_t usr = pb[1];
  const int32_t ucom = WorkBlockOf(base, usr);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (routine_id == 0 || routine_id != Wd(base, ucom, DDUCOM_ROUTINE_ID)) {
    pb[0] = 1;
    return;
  }
  const bool grantable = Wd(base, ucom, DDUCOM_GRANT_OPTION) != 0;
  if (kind == kObjectTrigger) {
    pb[0] = grantable ? 0 : ERR_NO_GRANT_OPTION;
    return;
  }
  const std::string ident = DDCurrentIdent(base, usr);
  pb[0] = 0;
  DDInsPrivilege(base, pb, kind == kObjectFunction ? kPrivilegeFunction : kPrivilegeProcedure,
                 routine_id, grantable, ident.data(), static_cast<int32_t>(ident.size()),
                 kSystemGrantor, static_cast<int32_t>(std::strlen(kSystemGrantor)));
}

void DDRegRoutineSrc(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                     const char* name, int32_t name_length, const uint8_t* text3,
                     int32_t text_length, int32_t routines, int32_t* id) {
  const int32_t usr = pb[1];
  const int32_t ucom = WorkBlockOf(base, usr);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (BadName(name, name_length) || routines < 0 || text_length < 0 ||
      (text_length > 0 && text3 == nullptr)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  char field[kSqlMaxNameBytes];
  int32_t field_length = 0;
  if (int32_t st = OwnSchema(base, usr, schema, schema_length, field, &field_length); st != 0) {
    pb[0] = st;
    return;
  }
  int32_t c[2] = {0, usr};
  int32_t existing = 0;
  DDGetObjectId(base, c, field, field_length, name, name_length, kObjectModule, &existing);
  if (c[0] <= 0) {
    pb[0] = c[0] == 0 ? 1 : c[0];
    return;
  }
  // The module's routines take the ids after its own.
  int32_t new_id = 0;
  c[0] = 0;
  if (DDNewIds(base, c, 1 + routines, &new_id) != 0) {
    pb[0] = c[0];
    return;
  }
  DDInsModule(base, c, new_id, routines, 0, text3, std::min(text_length, kRowTextCharacters));
  if (c[0] == 0)
    DDInsSource(base, c, new_id, name, name_length, kSourceRoutine, text3, text_length);
  if (c[0] == 0)
    DdlInsObject(base, c, new_id, kObjectModule,
                 std::string(field, static_cast<size_t>(field_length)),
                 std::string(name, static_cast<size_t>(name_length)));
  if (c[0] != 0) {
    pb[0] = c[0] == 2 ? 1 : c[0];
    return;
  }
  *id = new_id;
  pb[0] = 0;
}

namespace {

// Object `id`'s name, without its padding; 1 when there is no such object.
int32_t ObjectNameOf(int32_t* base, int32_t usr, int32_t id, std::string* name) {
  int32_t c[2] = {0, usr};
  char field[kSqlMaxNameBytes];
  DDGetName(base, c, id, field, nullptr);
  if (c[0] != 0) return c[0];
  int32_t n = kSqlMaxNameBytes;
  while (n > 0 && field[n - 1] == ' ') --n;
  name->assign(field, static_cast<size_t>(n));
  return 0;
}

// Object `id` of object kind `kind` as a refusal names it: "view S.N"
// (the kind's catalog word in lower case); its number when it has no row.
std::string UserShown(int32_t* base, int32_t usr, int32_t id, int32_t kind) {
  std::string_view word;
  std::string shown = DDWordOf(kDDObjectWords, kind, &word) == 0 ? std::string(word) : "object";
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  for (char& ch : shown) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  char name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
  int32_t c[2] = {0, usr};
  DDGetName(base, c, id, name, schema);
  if (c[0] != 0) return shown + " " + std::to_string(id);
  auto trimmed = [](const char* field) {
    int32_t n = kSqlMaxNameBytes;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == 0)) --n;
    return std::string(field, static_cast<size_t>(n));
  };
  return shown + " " + trimmed(schema) + "." + trimmed(name);
}

// A source text read whole (its first piece tells the total).
int32_t ReadSourceOf(int32_t* base, int32_t usr, int32_t id, const std::string& name,
                     std::vector<uint8_t>* text3) {
  int32_t c[2] = {0, usr};
  int32_t total = 0, length = 0;
  uint8_t none[3];
  DDGetSourceInfo(base, c, id, name.data(), Len(name), kSourceRoutine, none, 0, &total, &length);
  if (c[0] != 0) return c[0];
  text3->assign(3 * static_cast<size_t>(std::max(total, 0)), 0);
  c[0] = 0;
  DDGetSourceInfo(base, c, id, name.data(), Len(name), kSourceRoutine, text3->data(), total, &total,
                  &length);
  if (c[0] != 0) return c[0];
  text3->resize(3 * static_cast<size_t>(length));
  return 0;
}

bool BlankAt(const std::vector<uint8_t>& text3, size_t character) {
  const uint8_t* c = text3.data() + 3 * character;
  return c[0] == 0 && c[1] == 0 && (c[2] == ' ' || c[2] == '\t' || c[2] == '\n' || c[2] == '\r');
}

}  // namespace

void DDReadRoutineSource(int32_t* base, int32_t* pb, int32_t id, std::vector<uint8_t>* text3) {
  std::string name;
  if (int32_t st = ObjectNameOf(base, pb[1], id, &name); st != 0) {
    pb[0] = st;
    return;
  }
  pb[0] = ReadSourceOf(base, pb[1], id, name, text3);
}

void DDCutModuleSource(int32_t* base, int32_t* pb, int32_t module_id, const uint8_t* text3,
                       int32_t length) {
  const int32_t usr = pb[1];
  std::string name;
  std::vector<uint8_t> module;
  if (int32_t st = ObjectNameOf(base, usr, module_id, &name); st != 0) {
    pb[0] = st;
    return;
  }
  if (int32_t st = ReadSourceOf(base, usr, module_id, name, &module); st != 0) {
    pb[0] = st;
    return;
  }
  const size_t characters = module.size() / 3;
  const size_t old_pieces = characters / DD_SOURCE_PIECE + 1;
  if (length < 1) {
    pb[0] = 1;
    return;
  }
  const auto at = std::search(module.begin(), module.end(), text3, text3 + 3 * int64_t{length});
  const size_t from_byte = static_cast<size_t>(at - module.begin());
  if (at == module.end() || from_byte % 3 != 0) {
    pb[0] = 1;
    return;
  }
  // The routine's text with the DECLARE before it, the ";" that ends it
  // and the blanks up to the next routine (or END MODULE).
  size_t from = from_byte / 3;
  size_t before = from;
  while (before > 0 && BlankAt(module, before - 1)) --before;
  static constexpr char kDeclare[] = "DECLARE";
  constexpr size_t kDeclareLength = sizeof kDeclare - 1;
  if (before >= kDeclareLength) {
    bool declare = true;
    for (size_t i = 0; i < kDeclareLength && declare; ++i) {
      const uint8_t* c = module.data() + 3 * (before - kDeclareLength + i);
      declare = c[0] == 0 && c[1] == 0 && std::toupper(c[2]) == kDeclare[i];
    }
    if (declare) from = before - kDeclareLength;
  }
  size_t to = from_byte / 3 + static_cast<size_t>(length);
  while (to < characters && BlankAt(module, to)) ++to;
  if (to < characters && module[3 * to] == 0 && module[3 * to + 1] == 0 &&
      module[3 * to + 2] == ';')
    ++to;
  while (to < characters && BlankAt(module, to)) ++to;
  module.erase(module.begin() + static_cast<std::ptrdiff_t>(3 * from),
               module.begin() + static_cast<std::ptrdiff_t>(3 * to));
  // The pieces are written again from the first: the characters after
  // the cut move down across them, and the last ones go.
  for (size_t piece = 1; piece <= old_pieces; ++piece) {
    int32_t c[2] = {0, usr};
    DDDelSource(base, c, module_id, name.data(), Len(name), kSourceRoutine,
                static_cast<int32_t>(piece));
    if (c[0] < 0) {
      pb[0] = c[0];
      return;
    }
  }
  int32_t c[2] = {0, usr};
  DDInsSource(base, c, module_id, name.data(), Len(name), kSourceRoutine, module.data(),
              static_cast<int32_t>(module.size() / 3));
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  // The module row keeps the text's first characters: those of the text
  // as it is now, not of the routine cut out.
  const int32_t row_characters =
      std::min(static_cast<int32_t>(module.size() / 3), kRowTextCharacters);
  DDUpdModuleText(base, c, module_id, module.data(), row_characters);
  pb[0] = c[0];
}

void DDRegTrigger(int32_t* base, int32_t* pb, const DDTriggerRegistration& t, int32_t* id,
                  std::string* user) {
  const int32_t usr = pb[1];
  const int32_t ucom = WorkBlockOf(base, usr);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (BadName(t.name, t.name_length) || BadName(t.table, t.table_length) ||
      t.table_schema_length < 0 || t.table_schema_length > kSqlMaxNameBytes || t.text_length < 0 ||
      (t.text_length > 0 && t.text3 == nullptr) || t.condition_length < 0) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  char schema[kSqlMaxNameBytes];
  int32_t schema_length = 0;
  if (int32_t st = OwnSchema(base, usr, t.schema, t.schema_length, schema, &schema_length);
      st != 0) {
    pb[0] = st == 2 ? 7 : st;
    return;
  }
  int32_t c[2] = {0, usr};
  int32_t existing = 0;
  DDGetObjectId(base, c, schema, schema_length, t.name, t.name_length, kObjectTrigger, &existing);
  if (c[0] <= 0) {
    pb[0] = c[0] == 0 ? 1 : c[0];
    return;
  }
  c[0] = 0;
  // A table named without a schema is the current schema's.
  char table_schema[kSqlMaxNameBytes + 1] = {};
  int32_t table_schema_length = t.table_schema_length;
  std::memcpy(table_schema, t.table_schema, static_cast<size_t>(table_schema_length));
  if (table_schema_length == 0) {
    DDCurrentSchema(base, c, table_schema, &table_schema_length);
    if (c[0] < 0) {
      pb[0] = c[0];
      return;
    }
    table_schema_length = std::clamp(table_schema_length, 0, kSqlMaxNameBytes);
    c[0] = 0;
  }
  // A trigger is of its table's schema, which the current ident owns: an
  // ident makes triggers on its own tables and views alone, though a
  // name without schema (the trigger's, the table's or both) hides which
  // schemas they are of until here.
  if (std::string_view(schema, static_cast<size_t>(schema_length)) !=
      std::string_view(table_schema, static_cast<size_t>(table_schema_length))) {
    if (user != nullptr) user->assign(table_schema, static_cast<size_t>(table_schema_length));
    pb[0] = ERR_TRIGGER_SCHEMA_DIFFERS;
    return;
  }
  DDViewCheck view{};
  DDChkView(base, c, table_schema, table_schema_length, t.table, t.table_length, &view);
  if (c[0] != 0) {
    pb[0] = c[0] > 0 ? 2 : c[0];
    return;
  }
  if (view.kind == 2 || view.kind == 4) {
    pb[0] = 3;
    return;
  }
  const bool is_view = view.kind == 3;
  const bool instead = t.timing == 2;
  if (is_view != instead) {
    pb[0] = is_view ? 4 : 5;
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> users;
  c[0] = 0;
  DDUsersOf(base, c, view.id, is_view ? kUsageView : kUsageTable, &users);
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  // A view's own instead triggers reading it through their transition
  // tables leave it free for another, as a table's own triggers do.
  if (is_view) {
    std::vector<std::pair<int32_t, int32_t>> others;
    for (const auto& u : users) {
      if (u.second == kObjectTrigger) {
        char table_name[kSqlMaxNameBytes], trigger_schema[kSqlMaxNameBytes];
        int32_t table = 0;
        int32_t g[2] = {0, usr};
        DDGetTriggerNames(base, g, u.first, table_name, &table, trigger_schema);
        if (g[0] < 0) {
          pb[0] = g[0];
          return;
        }
        if (g[0] == 0 && table == view.id) continue;
      }
      others.push_back(u);
    }
    users.swap(others);
  }
  if (!users.empty()) {
    // What uses the table knows it without the trigger: a routine's or
    // statement's program, a view changed into the table. The refusal
    // names the first user.
    if (user != nullptr) *user = UserShown(base, usr, users.front().first, users.front().second);
    pb[0] = ERR_ROUTINE_REGISTRATION_TABLE_USE;
    return;
  }
  for (int32_t n = 1;; ++n) {
    DDColumnRow column{};
    c[0] = 0;
    DDGetColumn(base, c, view.id, n, 0, nullptr, 0, &column, nullptr, 0);
    if (c[0] == 1) break;
    if (c[0] != 0) {
      pb[0] = c[0];
      return;
    }
    if (column.type >= 31 && column.type <= 33) {
      pb[0] = 8;
      return;
    }
  }
  // A view's instead trigger takes the place of a change of it: what a
  // statement compiled without it would change, the view's tables, is
  // held against every open until the work ends, so that no statement
  // goes past the trigger (nor sees it before the work commits).
  if (is_view && HoldViewTablesForDefinition(base, usr, view.id) != 0) {
    pb[0] = ERR_TABLE_LOCKED_ANOTHER_OWNER;
    return;
  }
  if (!is_view) {
    // A base table's databank must be open for use: a trigger on a table
    // of an offline one is refused (6). The table is then held against
    // every open until the work ends, since an open description names the
    // table's triggers.
    int32_t values[7] = {};
    c[0] = 0;
    DDGetObjectIds(base, c, kBaseTableKind, table_schema, table_schema_length, t.table,
                   t.table_length, values);
    if (c[0] != 0) {
      pb[0] = c[0] > 0 ? 2 : c[0];
      return;
    }
    DDDatabankRow databank{};
    c[0] = 2;
    DDCurDatabank(base, c, values[5], nullptr, 0, &databank);
    if (c[0] < 0) {
      pb[0] = c[0];
      return;
    }
    if (c[0] == 0 && databank.offline == 1) {
      pb[0] = 6;
      return;
    }
    if (HoldTableForDefinition(base, usr, view.id) != 0) {
      pb[0] = ERR_TABLE_LOCKED_ANOTHER_OWNER;
      return;
    }
  }
  int32_t new_id = 0;
  c[0] = 0;
  if (DDNewIds(base, c, 1, &new_id) != 0) {
    pb[0] = c[0];
    return;
  }
  DDInsSource(base, c, new_id, t.name, t.name_length, kSourceRoutine, t.text3, t.text_length);
  if (c[0] == 0) c[0] = KeepBodyPath(base, usr, new_id, schema, schema_length);
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  DDTriggerDef def;
  def.id = new_id;
  def.table_id = view.id;
  def.event = t.event;
  def.timing = t.timing;
  def.condition3 = t.condition3;
  def.condition_length = std::min(t.condition_length, kRowTextCharacters);
  def.action3 = t.text3;
  def.action_length = std::min(t.text_length, kRowTextCharacters);
  def.row = t.row;
  def.old_name = t.old_table.c_str();
  def.old_length = static_cast<int32_t>(t.old_table.size());
  def.new_name = t.new_table.c_str();
  def.new_length = static_cast<int32_t>(t.new_table.size());
  // An UPDATE OF list marks the row; its columns are the trigger's event
  // columns, each a privilege-usage row resting on the trigger privilege,
  // so a column the list names is not dropped under it.
  if (!t.update_columns.empty()) {
    def.columns_mode = 2;
    def.columns = "YES";
  }
  DDInsTrigger(base, c, def);
  if (c[0] == 0)
    DdlInsObject(base, c, new_id, kObjectTrigger,
                 std::string(schema, static_cast<size_t>(schema_length)),
                 std::string(t.name, static_cast<size_t>(t.name_length)));
  if (c[0] != 0) {
    pb[0] = c[0] > 0 ? 1 : c[0];
    return;
  }
  for (const std::string& column : t.update_columns) {
    if (BadName(column.data(), static_cast<int32_t>(column.size()))) {
      pb[0] = ERR_INVALID_PARAMETER_VALUE;
      return;
    }
    DDInsPrivUsage(base, c, new_id, column.data(), static_cast<int32_t>(column.size()), view.id,
                   kObjectTrigger, kTriggerPrivilege);
    if (c[0] == 2) c[0] = 0;
    if (c[0] != 0) {
      pb[0] = c[0];
      return;
    }
  }
  if (is_view) {
    const std::string ident = DDCurrentIdent(base, usr);
    int32_t result = 0;
    DDViewTriggerPrivs(base, c, view.id, DD_VIEW_TRIGGER_ADDED, ident.data(),
                       static_cast<int32_t>(ident.size()), t.event, &result);
    if (c[0] != 0) {
      pb[0] = c[0];
      return;
    }
  }
  DDUpdTableFlag(base, c, view.id);
  if (c[0] < 0) {
    pb[0] = c[0];
    return;
  }
  Wd(base, ucom, DDUCOM_GRANT_OPTION) = 1;
  Wd(base, ucom, DDUCOM_ROUTINE_ID) = new_id;
  *id = new_id;
  pb[0] = 0;
}
