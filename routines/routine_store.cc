// The dictionary rows of a checked routine, written in one dictionary work
// through the definition statements' registration steps, and the
// dictionary look-up of the names a routine uses.
#include "routines/routine_store.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "ddl/definition_executor.h"
#include "ddl/routine_registration.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/compiler_routines.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/compile_diagnostics.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/routine_driver.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// Points a registration's or a lookup's schema and name at the two
// strings, which must outlive it.
template <typename Named>
void NameIt(Named* r, const std::string& schema, const std::string& name) {
  r->schema = schema.data();
  r->schema_length = static_cast<int32_t>(schema.size());
  r->name = name.data();
  r->name_length = static_cast<int32_t>(name.size());
}

StoreStage g_fail_stage = StoreStage::kNone;
int32_t g_fail_code = 0;

// The longest WHEN condition a trigger row keeps.
constexpr int32_t kConditionCharacters = 1200;

// Object kinds a symbol kind is looked up as, in order (a table before a
// view of the name: word 6 tells which one answered).
std::vector<int32_t> ObjectKindsOf(int32_t symbol_kind) {
  switch (symbol_kind) {
    case kSymTable:
      return {kUsageTable, kUsageView};
    case kSymProcedure:
      return {kObjectProcedure};
    case kSymFunction:
      return {kObjectFunction};
    case kSymTrigger:
      return {kObjectTrigger};
    case kSymSequence:
      return {kUsageSequence};
    case kSymDomain:
      return {kUsageDomain};
    case kSymCollation:
      return {kUsageCollation};
    default:
      return {};
  }
}

class Store {
 public:
  Store(int32_t& status, const RoutineCompile& rc, int32_t usage_of)
      : status_(status), rc_(rc), usage_of_(usage_of), usr_(Desc(rc, rcd::USER_BLOCK)) {}

  void Run() {
    int32_t root = Desc(rc_, rcd::SYMBOL_ROOT);
    if (root == 0) root = Desc(rc_, rcd::ROUTINE_SYMBOL);
    if (root == 0) return;
    std::vector<int32_t> symbols;
    int32_t record = root, action = kWalkSymbol, mark = 0;
    for (;;) {
      SPWalkNext(status_, rc_, record, action, 3, mark);
      if (record == 0 || status_ < 0) break;
      if (action == kWalkSymbol) symbols.push_back(record);
    }
    auto steps = [&] {
      // A run again after a lost commit starts afresh: numbered from the
      // first parameter, under the id this run registers.
      routine_id_ = 0;
      parameters_ = 0;
      later_.clear();
      for (int32_t s : symbols) {
        if (status_ != 0) break;
        Symbol(s);
      }
      // Calls of a module's routine registered after its caller.
      for (const LaterUsage& u : later_) {
        if (status_ != 0) break;
        routine_id_ = u.user_id;
        Usage(u.used, u.ref, u.user_kind);
      }
      return status_;
    };
    // The usage rows of a statement's call go into the work that stores
    // the statement.
    if (usage_of_ != 0 || status_ != 0) {
      if (status_ == 0) steps();
      return;
    }
    // A routine is stored as a definition is: one at a time with the
    // others and its name held, else two sessions making one name at once
    // both found it free.
    int32_t where = 0;
    const int32_t rc = DdlRunDefinitionWork(rc_.base, usr_, steps, &where);
    if (where == 0 && rc != 0) status_ = rc < 0 ? rc : ERR_BEGINNING_DICTIONARY_WORK_POSITIVE;
    if (where == 2 && status_ == 0) status_ = rc;
  }

 private:
  int32_t W(int32_t r, int32_t k) const { return Word(rc_, r, k); }
  // The length the dictionary keeps for a parameter's or result's type:
  // an interval's in the digits of its value (months or seconds and the
  // fraction), as a column's; the type holds its leading field's
  // precision. (A leading precision passed as the length was refused as
  // a bad length, and every CREATE of an interval parameter failed
  // -19301.) Any other type's as declared.
  int32_t DictionaryLength(int32_t adt) const {
    const int32_t code = W(adt, attr::ADT_CODE);
    if (code >= 15 && code <= 27) return GenValueShape(rc_, adt).length;
    return W(adt, attr::ADT_LENGTH);
  }
  int32_t Kind(int32_t s) const { return s == 0 ? 0 : W(s, sym::KIND); }
  bool Full() const { return usage_of_ == 0; }

  // A failure: recorded with the name it concerns; the walk ends.
  void Fail(int32_t code, const std::string& name) {
    status_ = code;
    SPAddDiag(rc_, code, reinterpret_cast<const uint8_t*>(name.data()), 0,
              static_cast<int32_t>(name.size()), kDiagBytes);
  }
  // A forced failure of a stage (tests): a code below 0 is the store's
  // failure; one above 0 stands for the dictionary's answer (Answered).
  bool Forced(StoreStage stage, const std::string& name) {
    if (g_fail_stage != stage || g_fail_code > 0) return false;
    Fail(g_fail_code, name);
    return true;
  }
  // A registration's answer forced at a stage (tests), mapped by the
  // store as the dictionary's own; false when none is forced.
  bool Answered(StoreStage stage, int32_t* pb) const {
    if (g_fail_stage != stage || g_fail_code <= 0) return false;
    pb[0] = g_fail_code;
    return true;
  }

  std::vector<int32_t> References(int32_t list, int32_t kind) const {
    return SymbolReferences(rc_, list, kind);
  }
  std::string SchemaOf(int32_t s) const {
    int32_t q = SchemaQualifier(rc_, s);
    return q == 0 ? std::string() : SymbolName(rc_, q);
  }

  void Symbol(int32_t s) {
    switch (Kind(s)) {
      case kSymParameter:
        if (Full()) Parameter(s);
        break;
      case kSymTrigger:
      case kSymProcedure:
      case kSymFunction:
        Routine(s);
        break;
      case kSymModule:
        if (Full()) Module(s);
        break;
      case kSymBlock:
        if (int32_t extent = FindSymbolAttribute(rc_, s, kAttrExtent); extent != 0)
          Desc(rc_, rcd::OFFSET) = W(extent, attr::OWNER);
        break;
      default:
        break;
    }
  }

  void Parameter(int32_t s) {
    const std::string name = SymbolName(rc_, s);
    if (Forced(StoreStage::kParameter, name)) return;
    int32_t adt = FindSymbolAttribute(rc_, s, kAttrAdt);
    int32_t apt = FindSymbolAttribute(rc_, s, kAttrApt);
    DDParameterRegistration p;
    p.number = ++parameters_;
    p.mode = apt == 0 ? 1 : W(apt, attr::VALUE);
    if (adt != 0) {
      p.type = W(adt, attr::ADT_CODE);
      p.length = DictionaryLength(adt);
      p.scale = W(adt, attr::ADT_SCALE);
    }
    int32_t pb[2] = {0, usr_};
    if (!Answered(StoreStage::kParameter, pb))
      DDRegParams1(rc_.base, pb, routine_id_, name.data(), static_cast<int32_t>(name.size()), p);
    if (pb[0] == 1) return Fail(ERR_PARAMETER_EXISTS, name);
    if (pb[0] > 1) return Fail(ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, name);
    if (pb[0] < 0) Fail(pb[0], name);
  }

  void Routine(int32_t s) {
    const std::string name = SymbolName(rc_, s);
    std::string schema = SchemaOf(s);
    // A module's routine is in the module's schema: one naming another is
    // refused, one naming none takes the module's.
    if (module_id_ != 0 && Full()) {
      if (!schema.empty() && schema != module_schema_)
        return Fail(ERR_ROUTINE_SCHEMA_DIFFERS, name);
      schema = module_schema_;
    }
    const int32_t kind = Kind(s);
    const int32_t object_kind = kind == kSymTrigger     ? kObjectTrigger
                                : kind == kSymProcedure ? kObjectProcedure
                                                        : kObjectFunction;
    if (Full()) {
      if (Forced(StoreStage::kRoutine, name)) return;
      if (kind == kSymTrigger) {
        Trigger(s, name, schema);
      } else {
        Definition(s, name, schema, object_kind);
      }
      if (status_ != 0) return;
    }
    Usages(s, object_kind);
    if (status_ != 0 || !Full()) return;
    if (kind != kSymTrigger) Results(s);
    if (status_ != 0) return;
    if (Forced(StoreStage::kPrivilege, name)) return;
    int32_t pb[2] = {0, usr_};
    if (!Answered(StoreStage::kPrivilege, pb))
      DDRegRoutinePriv(rc_.base, pb, routine_id_, object_kind);
    if (pb[0] > 0) return Fail(ERR_DICTIONARY_REFUSED_CREATOR_PRIVILEGE, name);
    if (pb[0] < 0) Fail(pb[0], name);
  }

  void Definition(int32_t s, const std::string& name, const std::string& schema,
                  int32_t object_kind) {
    int32_t a = FindSymbolAttribute(rc_, s, kAttrAro);
    DDRoutineRegistration r;
    NameIt(&r, schema, name);
    r.kind = object_kind;
    if (a != 0 && W(a, aro::ACCESS) >= 1 && W(a, aro::ACCESS) <= 4) r.access = W(a, aro::ACCESS);
    r.deterministic = a != 0 && W(a, aro::DETERMINISTIC) == 1;
    r.text3 = rc_.text;
    r.text_length = RoutineTextLength();
    // A module's routine takes its id after the module's and is its part
    // (found and dropped with it); its text is its own declaration's.
    if (module_id_ != 0) {
      OwnText(s, &r.text3, &r.text_length);
      r.module_id = module_id_;
      r.number = ++module_routines_;
    }
    int32_t pb[2] = {0, usr_};
    DDRegRoutine(rc_.base, pb, r, &routine_id_);
    if (pb[0] == 1)
      return Fail(object_kind == kObjectProcedure ? ERR_PROCEDURE_EXISTS : ERR_FUNCTION_EXISTS,
                  name);
    if (pb[0] == 2) return Fail(ERR_PREPARED_OBJECT_ANSWERED_3, schema);
    if (pb[0] != 0) return Fail(pb[0] < 0 ? pb[0] : ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, name);
    Word(rc_, s, sym::Q1) = routine_id_;
    // The parameters the walk meets next are this routine's, numbered
    // from 1: a module's second routine numbered on from the first's, so
    // that a call found none of its parameter rows (-12735).
    parameters_ = 0;
  }

  void Trigger(int32_t s, const std::string& name, const std::string& schema) {
    // The table the ON clause named: the trigger's references also hold
    // every table its body reads or changes, in no order to rely on.
    const int32_t t = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
    const int32_t table = Desc(rc_, rcd::TRIGGER_TABLE);
    if (t == 0 || table == 0 || Kind(table) != kSymTable)
      return Fail(ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, name);
    const std::string table_name = SymbolName(rc_, table);
    const std::string table_schema = SchemaOf(table);
    if (!table_schema.empty() && table_schema != (schema.empty() ? table_schema : schema))
      return Fail(ERR_TRIGGER_SCHEMA_DIFFERS, table_schema);
    DDTriggerRegistration r;
    NameIt(&r, schema, name);
    r.table_schema = table_schema.data();
    r.table_schema_length = static_cast<int32_t>(table_schema.size());
    r.table = table_name.data();
    r.table_length = static_cast<int32_t>(table_name.size());
    r.timing = W(t, trg::TIME);
    // The parser numbers the events INSERT, DELETE, UPDATE; the dictionary
    // INSERT, UPDATE, DELETE.
    const int32_t event = W(t, trg::EVENT);
    r.event = event == 2 ? 3 : event == 3 ? 2 : 1;
    r.row = W(t, trg::GRANULARITY) == 1;
    if (W(t, trg::OLD_TABLE) != 0) r.old_table = SymbolName(rc_, W(t, trg::OLD_TABLE_NAME));
    if (W(t, trg::NEW_TABLE) != 0) r.new_table = SymbolName(rc_, W(t, trg::NEW_TABLE_NAME));
    // The UPDATE OF list: the trigger's own column references (the columns
    // its body uses are references of a usage kind).
    for (int32_t a = W(s, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefValue) continue;
      const int32_t column = W(a, attr::ASY_SYMBOL);
      if (Kind(column) == kSymColumn) r.update_columns.push_back(SymbolName(rc_, column));
    }
    r.text3 = rc_.text;
    r.text_length = RoutineTextLength();
    // The WHEN condition: from after its first "(" on, at most 1200
    // characters.
    int32_t start = W(t, trg::CONDITION_START), length = W(t, trg::CONDITION_LENGTH);
    if (length > 0 && start >= 0 && int64_t{start} + length <= rc_.text_length) {
      int32_t end = start + length;
      while (start < end && NarrowChar(rc_.text + int64_t{start} * 3) != '(') ++start;
      if (start < end) ++start;
      r.condition3 = rc_.text + int64_t{start} * 3;
      r.condition_length = std::min(end - start, kConditionCharacters);
    }
    int32_t pb[2] = {0, usr_};
    std::string user;
    DDRegTrigger(rc_.base, pb, r, &routine_id_, &user);
    static constexpr int32_t kMapped[9] = {0,
                                           ERR_TRIGGER_EXISTS,
                                           ERR_TABLE_VIEW_NOT_EXIST,
                                           ERR_TRIGGER_REGISTER_3,
                                           ERR_VIEW_TRIGGER_NOT_INSTEAD,
                                           ERR_INSTEAD_OF_ON_TABLE,
                                           ERR_TRIGGER_REGISTER_6,
                                           ERR_PREPARED_OBJECT_ANSWERED_3,
                                           ERR_LOB_TRIGGER};
    if (pb[0] == 2) return Fail(ERR_TABLE_VIEW_NOT_EXIST, table_name);
    if (pb[0] == 7) return Fail(ERR_PREPARED_OBJECT_ANSWERED_3, schema);
    if (pb[0] > 0 && pb[0] <= 8) return Fail(kMapped[pb[0]], name);
    // What uses the table was made knowing it without this trigger: it is
    // made first, then what uses the table again.
    if (pb[0] == ERR_ROUTINE_REGISTRATION_TABLE_USE && !user.empty())
      return Fail(pb[0], table_name + " is used by " + user +
                             "; create the trigger before what uses its table");
    if (pb[0] == ERR_TRIGGER_SCHEMA_DIFFERS) return Fail(pb[0], user);
    if (pb[0] != 0) return Fail(pb[0], name);
    Word(rc_, s, sym::Q1) = routine_id_;
  }

  // A function's result (or a procedure's result columns), numbered from 1
  // (from 0 for a function).
  void Results(int32_t s) {
    int32_t a = FindSymbolAttribute(rc_, s, kAttrAro);
    if (a == 0 || W(a, aro::RESULTS) < 1) return;
    std::vector<int32_t> names = References(W(s, sym::ATTRIBUTES), kSymPlaceholder);
    int32_t number = W(a, aro::SORT) == 3 ? 0 : 1;
    size_t n = 0;
    for (int32_t at = W(s, sym::ATTRIBUTES); at != 0 && status_ == 0; at = W(at, attr::NEXT)) {
      if (W(at, attr::TYPE) != kAttrAdt) continue;
      std::string name =
          n < names.size() ? SymbolName(rc_, names[n]) : std::string(kSqlMaxNameBytes, ' ');
      ++n;
      if (Forced(StoreStage::kResult, name)) return;
      DDParameterRegistration p;
      p.number = number++;
      p.mode = 3;
      p.type = W(at, attr::ADT_CODE);
      p.length = DictionaryLength(at);
      p.scale = W(at, attr::ADT_SCALE);
      int32_t pb[2] = {0, usr_};
      DDRegParams2(rc_.base, pb, routine_id_, name.data(), static_cast<int32_t>(name.size()), p);
      if (pb[0] > 0) return Fail(ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, name);
      if (pb[0] < 0) return Fail(pb[0], name);
    }
  }

  // The usage rows of the routine's references to tables, columns and
  // other objects.
  void Usages(int32_t s, int32_t object_kind) {
    for (int32_t a = W(s, sym::ATTRIBUTES); a != 0 && status_ == 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy) continue;
      const int32_t ref = W(a, attr::ASY_KIND);
      if (!((ref >= 3 && ref <= 9) || ref == 21)) continue;
      int32_t used = W(a, attr::ASY_SYMBOL);
      if (used == 0 || used == s) continue;
      // A routine of the module not registered yet: its id comes later.
      if (Full() && W(used, sym::Q1) <= 0 && DeclaredInText(rc_, used)) {
        later_.push_back({routine_id_, object_kind, used, ref});
        continue;
      }
      Usage(used, ref, object_kind);
    }
  }

  void Usage(int32_t used, int32_t ref, int32_t object_kind) {
    const std::string name = SymbolName(rc_, used);
    if (Forced(StoreStage::kUsage, name)) return;
    DDUsage u;
    u.user_id = Full() ? routine_id_ : usage_of_;
    u.user_kind = Full() ? object_kind : 22;
    // The reference's kind is the use: a read, a DELETE's, an INSERT's or
    // an UPDATE's; the row keeps that privilege, so that its revoke finds
    // the routine.
    u.privilege = ref == 4 ? 3 : ref == 5 ? 2 : ref == 6 ? 4 : 1;
    int32_t object = used;
    std::string column;
    if (Kind(used) == kSymColumn) {
      // A column: the usage is of its table.
      std::vector<int32_t> q = References(W(used, sym::ATTRIBUTES), 0);
      object = q.empty() ? 0 : q.front();
      column = name;
      u.column = column.data();
      u.column_length = static_cast<int32_t>(column.size());
    }
    // A table's use asks for its privilege (a column's, when one is
    // named): held without grant option, the routine is not its maker's
    // to pass on, and a trigger over it is refused.
    u.column_number = 1;
    auto missing = [&] {
      const int32_t code = ref <= 6   ? ERR_TABLE_VIEW_NOT_EXIST
                           : ref == 7 ? ERR_OBJECT_NOT_EXIST
                           : ref == 8 ? ERR_CALLED_ROUTINE_NOT_EXIST
                                      : ERR_NO_SEQUENCE;
      Fail(code, object != 0 ? SymbolName(rc_, object) : name);
    };
    if (object == 0) return missing();
    if (W(object, sym::Q1) <= 0) {
      int32_t found = RoutineDictionaryResolver(rc_, object, 0);
      if (found < 0) return Fail(found, name);
      if (found == 1 || W(object, sym::Q1) <= 0) return missing();
    }
    const int32_t kind = Kind(object);
    u.used_id = W(object, sym::Q1);
    u.used_kind = kind == kSymTrigger       ? kObjectTrigger
                  : kind == kSymProcedure   ? kUsageProcedure
                  : kind == kSymFunction    ? kUsageFunction
                  : kind == kSymDomain      ? kUsageDomain
                  : kind == kSymCollation   ? kUsageCollation
                  : kind == kSymSequence    ? kUsageSequence
                  : W(object, sym::Q2) == 2 ? kUsageView
                                            : kUsageTable;
    int32_t pb[2] = {0, usr_};
    DDRegUsage(rc_.base, pb, u);
    if (pb[0] == 1 || pb[0] == 3) return Fail(ERR_USAGE_ROW_REFUSED, name);
    if (pb[0] == 2 || pb[0] == 4) return missing();
    if (pb[0] < 0) Fail(pb[0], name);
  }

  void Module(int32_t s) {
    const std::string name = SymbolName(rc_, s);
    const std::string schema = SchemaOf(s);
    if (Forced(StoreStage::kRoutine, name)) return;
    int32_t pb[2] = {0, usr_};
    DDRegRoutineSrc(rc_.base, pb, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                    static_cast<int32_t>(name.size()), rc_.text, RoutineTextLength(),
                    Desc(rc_, rcd::LIST_COUNTER) + 1, &routine_id_);
    if (pb[0] == 1) return Fail(ERR_ROUTINE_OBJECT_EXISTS, name);
    if (pb[0] == 2) return Fail(ERR_PREPARED_OBJECT_ANSWERED_3, schema);
    if (pb[0] != 0) return Fail(pb[0] < 0 ? pb[0] : ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, name);
    module_id_ = routine_id_;
    // The schema the module went to (the current one when it names none).
    char stored_name[kSqlMaxNameBytes + 1] = {}, stored_schema[kSqlMaxNameBytes + 1] = {};
    pb[0] = 0;
    DDGetName(rc_.base, pb, module_id_, stored_name, stored_schema);
    if (pb[0] < 0) return Fail(pb[0], name);
    int32_t n = kSqlMaxNameBytes;
    while (n > 0 && (stored_schema[n - 1] == ' ' || stored_schema[n - 1] == 0)) --n;
    module_schema_.assign(stored_schema, static_cast<size_t>(n));
  }

  // A module's routine's own text: the range its declaration recorded,
  // from its first character that is not blank.
  void OwnText(int32_t s, const uint8_t** text3, int32_t* length) const {
    const int32_t extent = FindSymbolAttribute(rc_, s, kAttrExtent);
    if (extent == 0) return;
    int32_t start = W(extent, attr::OWNER);
    const int32_t end = start + W(extent, 3);
    if (start < 0 || end <= start || end > rc_.text_length) return;
    while (start < end && std::isspace(NarrowChar(rc_.text + int64_t{start} * 3)) != 0) ++start;
    *text3 = rc_.text + int64_t{start} * 3;
    *length = end - start;
  }

  // The routine's own text: up to the end the parse accepted.
  int32_t RoutineTextLength() const {
    int32_t end = Desc(rc_, rcd::LENGTH);
    return end > 0 && end <= rc_.text_length ? end : rc_.text_length;
  }

  int32_t& status_;
  const RoutineCompile& rc_;
  int32_t usage_of_;
  int32_t usr_;
  int32_t routine_id_ = 0;
  int32_t module_id_ = 0;  // the module being stored, its routines counted
  int32_t module_routines_ = 0;
  std::string module_schema_;
  int32_t parameters_ = 0;
  // Uses of the module's routines met before their registration.
  struct LaterUsage {
    int32_t user_id;
    int32_t user_kind;
    int32_t used;
    int32_t ref;
  };
  std::vector<LaterUsage> later_;
};

// Whether table `table_id` has a column of the symbol's name: 0 (a
// column symbol takes the table's id), 1 when not, or the look-up's
// failure.
int32_t ColumnOfTable(const RoutineCompile& rc, int32_t symbol, int32_t table_id) {
  const std::string name = SymbolName(rc, symbol);
  const auto asked = [&] {
    const int32_t usr = Desc(rc, rcd::USER_BLOCK);
    RoutineLookupWork work(rc);
    if (work.status() != 0) return work.status();
    int32_t pb[2] = {0, usr};
    DDColumnRow row{};
    DDGetColumn(rc.base, pb, table_id, 0, 0, name.data(), static_cast<int32_t>(name.size()), &row,
                nullptr, 0);
    return pb[0] == 0 ? 0 : pb[0] > 0 ? 1 : pb[0];
  };
  int32_t result = 0;
  if (rc.answers == nullptr) {
    result = asked();
  } else if (const auto known = rc.answers->columns.find({table_id, name});
             known != rc.answers->columns.end()) {
    result = known->second;
  } else {
    result = asked();
    if (result >= 0) rc.answers->columns.emplace(std::make_pair(table_id, name), result);
  }
  if (result == 0 && Word(rc, symbol, sym::KIND) == kSymColumn)
    Word(rc, symbol, sym::Q1) = table_id;
  return result;
}

}  // namespace

StoreStage RoutineStoreFailAt(StoreStage stage, int32_t code) {
  StoreStage old = g_fail_stage;
  g_fail_stage = stage;
  g_fail_code = code;
  return old;
}

void SPStoreRoutine(int32_t& status, const RoutineCompile& rc, int32_t usage_of) {
  Store(status, rc, usage_of).Run();
}

namespace {

// The routine of module `module` in schema `schema` that `name` names
// (procedure or function as `kind`): its id, 0 when the module has none of
// the name, or a failed look-up's code.
int32_t ModuleRoutineOf(const RoutineCompile& rc, int32_t module, const std::string& schema,
                        const std::string& name, int32_t kind) {
  const int32_t usr = Desc(rc, rcd::USER_BLOCK);
  int32_t pb[2] = {0, usr}, id = 0;
  DDGetObjectId(rc.base, pb, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                static_cast<int32_t>(name.size()), kind, &id);
  if (pb[0] != 0) return pb[0] > 0 ? 0 : pb[0];
  DDTableName by_id;
  by_id.id = id;
  DDRoutineAttr a{};
  DDCmpRoutine2(rc.base, pb, by_id, kind == kObjectFunction, false, &a);
  if (pb[0] != 0) return pb[0] > 0 ? 0 : pb[0];
  return a.module_id == module ? id : 0;
}

// The module of the routine compiled to run, and the module's schema: 0
// with `module` 0 when it is in none (or this is no such compile), else 0
// or a failed look-up's code.
int32_t OwnModule(const RoutineCompile& rc, int32_t* module, std::string* schema) {
  *module = 0;
  const int32_t self = Desc(rc, rcd::ROUTINE_ID_WORD);
  if (Desc(rc, rcd::GENERATE) == 0 || self <= 0) return 0;
  const int32_t usr = Desc(rc, rcd::USER_BLOCK);
  DDTableName by_id;
  by_id.id = self;
  DDRoutineAttr own{};
  int32_t pb[2] = {0, usr};
  for (const bool function : {false, true}) {
    pb[0] = 0;
    DDCmpRoutine2(rc.base, pb, by_id, function, false, &own);
    if (pb[0] != 1) break;
  }
  if (pb[0] != 0) return pb[0] > 0 ? 0 : pb[0];
  *module = own.module_id;
  schema->assign(own.schema,
                 static_cast<size_t>(std::clamp(own.schema_length, 0, kSqlMaxNameBytes)));
  return 0;
}

// The stored function `name` in `schema` (of its module, or the routine's
// own), for the compile's SQL statements to find before the path.
void ListModuleFunction(const RoutineCompile& rc, const std::string& name,
                        const std::string& schema) {
  if (rc.text_routines == nullptr) return;
  SqlTextRoutine r;
  r.name = name;
  r.schema = schema;
  r.stored = true;
  rc.text_routines->push_back(std::move(r));
}

// A module's routine compiled to run reads its text alone, without the
// module's other declarations: a routine of the module it names without a
// schema is the module's, as in the module's text, before any the path
// finds. 0 when the symbol names none (or this is no such compile), else
// the id (`schema` the module's) or a failed look-up's code.
int32_t SiblingRoutine(const RoutineCompile& rc, int32_t symbol, int32_t kind,
                       std::string* schema) {
  int32_t module = 0;
  if (int32_t st = OwnModule(rc, &module, schema); st != 0 || module == 0) return st;
  return ModuleRoutineOf(rc, module, *schema, SymbolName(rc, symbol), kind);
}

}  // namespace

int32_t RoutineDictionaryResolver(const RoutineCompile& rc, int32_t symbol, int32_t extra) {
  const int32_t kind = Word(rc, symbol, sym::KIND);
  if (extra > 0 && (kind == kSymColumn || kind == kSymUnclassified || kind == kSymVariable ||
                    kind == kSymParameter))
    return ColumnOfTable(rc, symbol, extra);
  const std::vector<int32_t> kinds = ObjectKindsOf(kind);
  if (kinds.empty()) return 0;
  const int32_t usr = Desc(rc, rcd::USER_BLOCK);
  const std::string name = SymbolName(rc, symbol);
  const int32_t q = SchemaQualifier(rc, symbol);
  const std::string schema = q == 0 ? std::string() : SymbolName(rc, q);
  // A table named again takes the words its first look-up gave.
  const bool kept = rc.answers != nullptr && kind == kSymTable;
  if (kept) {
    if (const auto known = rc.answers->tables.find({schema, name});
        known != rc.answers->tables.end()) {
      const auto& [result, q1, q2] = known->second;
      Word(rc, symbol, sym::Q1) = q1;
      if (result == 0) Word(rc, symbol, sym::Q2) = q2;
      return result;
    }
  }
  RoutineLookupWork work(rc);
  if (work.status() != 0) return work.status();
  if (q == 0 && (kind == kSymProcedure || kind == kSymFunction)) {
    std::string module_schema;
    const int32_t sibling = SiblingRoutine(rc, symbol, kinds.front(), &module_schema);
    if (sibling < 0) return sibling;
    if (sibling > 0) {
      Word(rc, symbol, sym::Q1) = sibling;
      Word(rc, symbol, sym::Q2) = 1;
      // The routine's SQL statements find it as its own names do.
      if (kind == kSymFunction) ListModuleFunction(rc, name, module_schema);
      return 0;
    }
  }
  int32_t result = 1;
  for (size_t i = 0; i < kinds.size() && result == 1; ++i) {
    int32_t pb[2] = {0, usr}, id = 0;
    DDGetObjectId(rc.base, pb, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                  static_cast<int32_t>(name.size()), kinds[i], &id);
    if (pb[0] == 0) {
      Word(rc, symbol, sym::Q1) = id;
      Word(rc, symbol, sym::Q2) = static_cast<int32_t>(i) + 1;
      result = 0;
    } else if (pb[0] < 0) {
      result = pb[0];
    }
  }
  if (result == 1 && kind == kSymTable) {
    // A synonym stands for its table or view, as it does in a statement:
    // the routine reads (and records its use of) that object. The name
    // itself is kept: a trigger's ON clause naming a synonym is refused
    // by the trigger's registration.
    DDTableName named;
    NameIt(&named, schema, name);
    DDTableAttr a{};
    int32_t pb[2] = {0, usr};
    DDCmpTableAttr(rc.base, pb, named, false, &a);
    if (pb[0] < 0) {
      result = pb[0];
    } else if (pb[0] == 0 && a.synonym != 0 && a.id > 0) {
      Word(rc, symbol, sym::Q1) = a.id;
      Word(rc, symbol, sym::Q2) = a.kind == 2 ? 2 : 1;
      result = 0;
    }
  }
  if (result == 1) Word(rc, symbol, sym::Q1) = -1;
  if (kept && result >= 0) {
    rc.answers->tables.emplace(
        std::make_pair(schema, name),
        std::array<int32_t, 3>{result, Word(rc, symbol, sym::Q1), Word(rc, symbol, sym::Q2)});
  }
  return result;
}

int32_t RoutineOwnFunction(const RoutineCompile& rc) {
  const int32_t self = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (Desc(rc, rcd::GENERATE) == 0 || rc.text_routines == nullptr || self == 0 ||
      Word(rc, self, sym::KIND) != kSymFunction)
    return 0;
  const std::string name = SymbolName(rc, self);
  for (const SqlTextRoutine& r : *rc.text_routines) {
    if (r.name == name) return 0;
  }
  RoutineLookupWork work(rc);
  if (work.status() != 0) return work.status();
  int32_t module = 0;
  std::string schema;
  if (int32_t st = OwnModule(rc, &module, &schema); st != 0 || schema.empty()) return st;
  ListModuleFunction(rc, name, schema);
  return 0;
}

int32_t RoutineDictionaryDescriber(const RoutineCompile& rc, int32_t id, bool function,
                                   CalledRoutine* out) {
  const int32_t usr = Desc(rc, rcd::USER_BLOCK);
  RoutineLookupWork work(rc);
  if (work.status() != 0) return work.status();
  DDRoutineAttr a{};
  DDTableName by_id;
  by_id.id = id;
  int32_t pb[2] = {0, usr};
  DDCmpRoutine2(rc.base, pb, by_id, function, true, &a);
  if (pb[0] != 0) return pb[0] > 0 ? 1 : pb[0];
  CalledRoutine r;
  r.executable = a.privileged != 0;
  r.access = a.data_access;
  r.deterministic = a.flags[0] == 1;
  // The rows are read by number until one is missing; a routine never has
  // more than a word's worth, the bound only keeps a damaged catalog from
  // holding the compile.
  constexpr int32_t kMostRows = 32767;
  for (int32_t n = 1; n <= kMostRows; ++n) {
    DDParamDesc d{};
    pb[0] = 0;
    DDCmpParams(rc.base, pb, id, n, &d);
    if (pb[0] > 0) break;
    if (pb[0] < 0) return pb[0];
    CalledParameter p;
    p.mode = d.mode;
    p.code = d.type;
    p.length = d.length;
    p.scale = d.scale;
    r.parameters.push_back(p);
  }
  if (function) {
    // A function keeps its value's type as result row 0.
    DDParamDesc d{};
    pb[0] = 0;
    DDCmpParamCols(rc.base, pb, id, 0, &d);
    if (pb[0] < 0) return pb[0];
    if (pb[0] == 0) r.value = {3, d.type, d.length, d.scale};
  }
  for (int32_t n = 1; n <= kMostRows; ++n) {
    DDParamDesc d{};
    pb[0] = 0;
    DDCmpParamCols(rc.base, pb, id, n, &d);
    if (pb[0] > 0) break;
    if (pb[0] < 0) return pb[0];
    ++r.results;
    CalledParameter c;
    c.mode = 3;
    c.code = d.type;
    c.length = d.length;
    c.scale = d.scale;
    r.result_columns.push_back(c);
  }
  *out = std::move(r);
  return 0;
}

int32_t RoutineDictionaryDomain(const RoutineCompile& rc, int32_t symbol, CalledParameter* out) {
  const int32_t usr = Desc(rc, rcd::USER_BLOCK);
  const std::string name = SymbolName(rc, symbol);
  const int32_t q = SchemaQualifier(rc, symbol);
  const std::string schema = q == 0 ? std::string() : SymbolName(rc, q);
  RoutineLookupWork work(rc);
  if (work.status() != 0) return work.status();
  DDTableName named;
  NameIt(&named, schema, name);
  DDDomainAttr d{};
  int32_t pb[2] = {0, usr};
  DDCmpDomain(rc.base, pb, named, false, &d, nullptr, 0);
  if (pb[0] < 0) return pb[0];
  if (pb[0] > 0 || d.type <= 0) {
    Word(rc, symbol, sym::Q1) = -1;
    return 1;
  }
  Word(rc, symbol, sym::Q1) = d.id;
  out->code = d.type;
  out->length = d.length;
  out->scale = d.scale;
  return 0;
}

// Without a session (a compile outside the server) there is no work.
RoutineLookupWork::RoutineLookupWork(const RoutineCompile& rc)
    : DDReadWork(rc.base, Desc(rc, rcd::USER_BLOCK), ERR_DICTIONARY_REFUSED_CREATOR_PRIVILEGE) {}
