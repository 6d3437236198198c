// DROP: one dictionary transaction removes the named object's rows and,
// under CASCADE, every object whose usage rows name it, through the drop
// queue of pending removals (each object once); RESTRICT refuses
// as soon as the named object has a user. The usage rows are read before
// an object's rows go, since the removal deletes the rows that name it as
// used. A dropped table's kernel trees go only when the dictionary
// transaction commits.
#include "ddl/drop.h"

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ddl/alter_rows.h"
#include "ddl/databanks.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/definition_store.h"
#include "ddl/drop_internal.h"
#include "ddl/foreign_keys.h"
#include "ddl/generated_texts.h"
#include "ddl/grant_revoke.h"
#include "ddl/idents.h"
#include "ddl/physical_tables.h"
#include "ddl/shadows.h"
#include "ddl/sql_text_printer.h"
#include "ddl/stored_statements.h"
#include "ddl/table_checks.h"
#include "ddl/tree_reader.h"
#include "ddl/type_codes.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/stored_statements.h"
#include "dict/work_block.h"
#include "dk/background_threads.h"
#include "du/ddl_transaction.h"
#include "du/large_objects.h"
#include "kernel/catalog_lists.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/level2/definition_requests.h"
#include "sql/front/analysis/stored_trees.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

namespace ddl_drop {

namespace {

// A name of a 128-byte field, without its blank padding.
std::string TrimmedName(const char* field) {
  std::string name(field, strnlen(field, kSqlMaxNameBytes));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A queue entry's block: its link, the words of the entry, the names'
// lengths, then the names one after the other.
constexpr int32_t kQeLink = 0, kQeOperation = 1, kQeId = 2, kQeKind = 3, kQeQualifier = 4;
constexpr int32_t kQeRestrict = 5, kQeUsedId = 6, kQeUsedKind = 7, kQeLengths = 8;
constexpr int32_t kQeWords = kQeLengths + kQueueNames;

}  // namespace

int32_t DropQueue::Push(const QueueEntry& e) {
  const int32_t ucom = Wd(base_, usr_, USR_DDUCOM);
  if (ucom == 0) return ERR_USER_NO_DICTIONARY_WORK;
  size_t name_bytes = 0;
  for (const std::string& n : e.names) name_bytes += n.size();
  int32_t block = 0;
  DSGetMemRaw(base_, &block, static_cast<int32_t>(4 * kQeWords + name_bytes));
  if (block == 0) return ERR_SQLPOOL_EXHAUSTED;
  Wd(base_, block, kQeOperation) = e.operation;
  Wd(base_, block, kQeId) = e.id;
  Wd(base_, block, kQeKind) = e.kind;
  Wd(base_, block, kQeQualifier) = e.qualifier;
  Wd(base_, block, kQeRestrict) = e.restrict_word;
  Wd(base_, block, kQeUsedId) = e.used_id;
  Wd(base_, block, kQeUsedKind) = e.used_kind;
  auto* text = reinterpret_cast<char*>(&Wd(base_, block, kQeWords));
  for (int32_t k = 0; k < kQueueNames; ++k) {
    const std::string& n = e.names[k];
    Wd(base_, block, kQeLengths + k) = static_cast<int32_t>(n.size());
    std::memcpy(text, n.data(), n.size());
    text += n.size();
  }
  Wd(base_, block, kQeLink) = Wd(base_, ucom, DDUCOM_DROP_QUEUE);
  Wd(base_, ucom, DDUCOM_DROP_QUEUE) = block;
  ++count_;
  return 0;
}

bool DropQueue::Pop(QueueEntry* e) {
  const int32_t ucom = Wd(base_, usr_, USR_DDUCOM);
  if (count_ == 0 || ucom == 0) return false;
  int32_t block = Wd(base_, ucom, DDUCOM_DROP_QUEUE);
  if (block == 0) return false;
  e->operation = Wd(base_, block, kQeOperation);
  e->id = Wd(base_, block, kQeId);
  e->kind = Wd(base_, block, kQeKind);
  e->qualifier = Wd(base_, block, kQeQualifier);
  e->restrict_word = Wd(base_, block, kQeRestrict);
  e->used_id = Wd(base_, block, kQeUsedId);
  e->used_kind = Wd(base_, block, kQeUsedKind);
  const char* text = reinterpret_cast<const char*>(&Wd(base_, block, kQeWords));
  for (int32_t k = 0; k < kQueueNames; ++k) {
    const auto n = static_cast<size_t>(Wd(base_, block, kQeLengths + k));
    e->names[k].assign(text, n);
    text += n;
  }
  Wd(base_, ucom, DDUCOM_DROP_QUEUE) = Wd(base_, block, kQeLink);
  DSGetMem(base_, &block, 0);
  --count_;
  return true;
}

void DropQueue::Clear() {
  QueueEntry e;
  while (Pop(&e)) {
  }
  count_ = 0;
}

// The objects whose usage rows name object `id` (not the privileges on
// it, nor its own row, which the cursor also gives as the id itself). A
// table's own triggers are no users of it: they go with it, whatever their
// bodies read (a trigger reading its own table made the table's DROP
// RESTRICT refused).
int32_t Drop::Users(int32_t id, int32_t id_kind, std::vector<Pending>* users) {
  std::vector<std::pair<int32_t, int32_t>> found;
  int32_t pb[2] = {0, usr_};
  DDUsersOf(base_, pb, id, id_kind, &found);
  if (pb[0] != 0) return pb[0];
  for (const auto& [user, kind] : found) users->push_back({user, kind, true, {}, {}});
  return 0;
}

// Whether a foreign key of another table refers to a key of table `id`
// (DDCmpTableAttr leaves its own word in the block's second word).
int32_t Drop::Referenced(int32_t id, bool* referenced) {
  int32_t pb[2] = {0, usr_};
  DDTableName name;
  name.id = id;
  DDTableAttr attr{};
  DDCmpTableAttr(base_, pb, name, false, &attr);
  if (pb[0] != 0) return pb[0] == 2 ? 0 : pb[0];
  *referenced = false;
  for (int32_t column = 1; column <= attr.column_count && !*referenced; ++column) {
    int32_t use[2] = {0, usr_};
    DDChkColumnUse(base_, use, id, "", 0, column);
    if (use[0] < 0) return use[0];
    *referenced = use[0] == 3;
  }
  return 0;
}

int32_t Drop::Run() {
  if (t_.target == kTargetShadow) return DropShadow();
  if (t_.target == kTargetSchema) return DropSchema();
  if (t_.target == kTargetDatabank) return DropDatabank();
  if (t_.target == kTargetIdent) return DropIdent();
  char schema[kSqlMaxNameBytes + 1] = {};
  std::memcpy(schema, t_.schema.data(), t_.schema.size());
  int32_t schema_length = Len(t_.schema);
  int32_t pb[2] = {0, usr_};
  DDChkSchema(base_, pb, schema, &schema_length);
  // Without a schema written, 1 only says the ident's own was put in.
  if (pb[0] < 0) return pb[0];
  if (pb[0] == 1 && !t_.schema.empty()) return kNotFound;
  const std::string owner(schema, static_cast<size_t>(schema_length));
  if (t_.kind == kObjectIndex) return DropIndex(owner, t_.name);
  int32_t id = 0;
  pb[0] = 0;
  DDSelObject(base_, pb, owner.data(), Len(owner), t_.name.data(), Len(t_.name), t_.kind, &id);
  if (pb[0] == 1) return kNotFound;
  if (pb[0] == 2 || pb[0] == 5) return kRefused;
  if (pb[0] == 4) return ERR_NO_PRIVILEGE_KIND;
  if (pb[0] != 0) return pb[0];
  queued_.clear();
  module_parts_.clear();
  return Cascade({id, t_.kind, false, owner, t_.name});
}

int32_t Drop::RunObjects(const std::vector<std::pair<int32_t, int32_t>>& objects) {
  queued_.clear();
  module_parts_.clear();
  for (const auto& [id, kind] : objects)
    if (int32_t st = Cascade({id, kind, true, {}, {}}); st != 0) return st;
  return 0;
}

// A pending removal as the drop queue keeps it, and back.
QueueEntry Drop::EntryOf(const Pending& p) {
  QueueEntry e;
  e.operation = kOpDropOne;
  e.id = p.id;
  e.kind = p.kind;
  e.qualifier = p.user ? 1 : 0;
  e.used_id = p.used_id;
  e.used_kind = p.used_kind;
  e.names[0] = p.schema;
  e.names[1] = p.name;
  return e;
}

Drop::Pending Drop::PendingOf(const QueueEntry& e) {
  Pending p{e.id, e.kind, e.qualifier != 0, e.names[0], e.names[1]};
  p.used_id = e.used_id;
  p.used_kind = e.used_kind;
  return p;
}

// The object `first` and, under CASCADE, every object that uses it, each
// once; under RESTRICT any user refuses the drop. The queue is empty
// whenever it returns.
int32_t Drop::Cascade(const Pending& first) {
  if (!queued_.insert(first.id).second) return 0;
  DropQueue queue(base_, usr_);
  if (int32_t st = queue.Push(EntryOf(first)); st != 0) return st;
  DropQueue* const outer = queue_;
  queue_ = &queue;
  const int32_t st = RunQueue(queue);
  queue_ = outer;
  return st;
}

int32_t Drop::RunQueue(DropQueue& queue) {
  QueueEntry e;
  while (queue.Pop(&e)) {
    const Pending p = PendingOf(e);
    // Under CASCADE a column whose default takes the sequence's values
    // loses the default and stays; under RESTRICT its table is a user.
    if (p.kind == kObjectSequence && !t_.restrict) {
      if (int32_t st = DropSequenceDefaults(p.id); st != 0) return st;
    }
    // A domain that used a dropped object stays (below), and so does
    // whatever uses the domain.
    const bool stays = p.user && p.kind == kObjectDomain;
    // A module's routines go with it, before anything is removed, so
    // that what calls them from outside the module is found.
    if (p.kind == kObjectModule) {
      if (int32_t st = QueueModuleRoutines(p); st != 0) return st;
    }
    std::vector<Pending> users;
    if (!stays) {
      if (int32_t st = Users(p.id, p.kind, &users); st != 0) return st;
    }
    std::erase_if(users,
                  [&](const Pending& u) { return u.id == p.id || module_parts_.count(u.id) != 0; });
    if (t_.restrict && !users.empty()) {
      // A routine a statement runs is refused as in use before its users
      // refuse it: its removal tells, and the refusal rolls it back.
      if (p.kind == kObjectProcedure || p.kind == kObjectFunction) {
        if (int32_t st = DropOne(p); st != 0) return st;
      }
      return kRefused;
    }
    for (Pending& u : users) {
      if (!queued_.insert(u.id).second) continue;
      u.used_id = p.id;
      u.used_kind = p.kind;
      if (int32_t st = queue.Push(EntryOf(u)); st != 0) return st;
    }
    if (int32_t st = DropOne(p); st != 0) return st;
  }
  return 0;
}

int32_t Drop::DropOne(const Pending& p) {
  // Held removed: another session's definition resting on it is refused
  // while this work is kept in its client's transaction.
  DdlHoldRemoved(usr_, p.id);
  int32_t pb[2] = {0, usr_};
  switch (p.kind) {
    case kObjectTable:
      return DropTable(p.id);
    case kObjectView:
      return DropView(p.id);
    case kObjectDomain:
      if (!p.user) return DropDomain(p.id);
      // A domain a dropped object used stays: a dropped collation leaves it
      // the default one; a dropped sequence its default, with the usage
      // rows.
      if (p.used_kind == kObjectCollation) {
        DDDelDomainCollation(base_, pb, p.id, p.used_id);
      } else {
        DDDelDomainUse(base_, pb, p.id);
      }
      return pb[0] == 1 ? 0 : pb[0];
    case kObjectCheck:
      DDDelCheckRows(base_, pb, p.id);
      return pb[0] == 1 ? 0 : pb[0];
    case kObjectStatement:
      DDDelStatement(base_, pb, p.id, "", 0, std::nullopt);
      return pb[0] == 1 ? 0 : pb[0];
    case kObjectSynonym:
      if (p.user) return ERR_NO_PRIVILEGE_KIND;
      DDDelSynonyms(base_, pb, 0, p.schema.data(), Len(p.schema), p.name.data(), Len(p.name));
      return pb[0] == 1 ? kNotFound : pb[0];
    case kObjectSequence:
      return p.user ? ERR_NO_PRIVILEGE_KIND : DropSequence(p.id);
    case kObjectCollation:
      return p.user ? ERR_NO_PRIVILEGE_KIND : DropCollation(p.id);
    case kObjectProcedure:
    case kObjectFunction:
      return DropRoutine(p.id, p.kind);
    case kObjectTrigger:
      return DropTrigger(p.id, p.user);
    case kObjectModule:
      return p.user ? ERR_NO_PRIVILEGE_KIND : DropModule(p.id);
    case kObjectIndex:
      return p.user ? DropIndexById(p.id) : ERR_NO_PRIVILEGE_KIND;
    default:
      return ERR_NO_PRIVILEGE_KIND;
  }
}

// The routines of module `module`, queued as its parts: each is removed
// with its own rows, and what uses it outside the module is a user of the
// module.
int32_t Drop::QueueModuleRoutines(const Pending& module) {
  int32_t pb[2] = {1, usr_};
  std::vector<Pending> routines;
  for (;;) {
    int32_t routine = 0;
    bool function = false;
    DDCurFunctions(base_, pb, module.id, &routine, &function);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    routines.push_back({routine, function ? kObjectFunction : kObjectProcedure, false, {}, {}});
    pb[0] = 0;
  }
  for (Pending& r : routines) {
    module_parts_.insert(r.id);
    if (!queued_.insert(r.id).second) continue;
    r.used_id = module.id;
    r.used_kind = kObjectModule;
    if (int32_t st = queue_->Push(EntryOf(r)); st != 0) return st;
  }
  return 0;
}

// A module's own rows (object, module, privilege and source rows); its
// routines are queued apart.
int32_t Drop::DropModule(int32_t id) {
  int32_t pb[2] = {2, usr_};
  int32_t gone = 0;
  DDDelModule(base_, pb, id, "", 0, &gone);
  if (pb[0] != 0) return pb[0] == 1 ? kNotFound : pb[0];
  // The cursor ends with the next call.
  pb[0] = 0;
  DDDelModule(base_, pb, id, "", 0, &gone);
  return pb[0] == 1 ? 0 : pb[0];
}

// A procedure's or function's rows by id (object, routine, privilege,
// specific name, usage, privilege-usage, parameter and source rows). The
// dictionary's answer 2 only says the routine was a function.
int32_t Drop::DropRoutine(int32_t id, int32_t kind) {
  // A routine of a module that stays: its text is read before its rows go,
  // to be cut out of the module's.
  std::vector<uint8_t> own;
  if (module_parts_.count(id) == 0) {
    int32_t read[2] = {0, usr_};
    DDReadRoutineSource(base_, read, id, &own);
    if (read[0] < 0) return read[0];
    if (read[0] != 0) own.clear();
  }
  // Its name as a refusal shows it, read before its rows go.
  std::string shown;
  {
    char name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
    int32_t get[2] = {0, usr_};
    DDGetName(base_, get, id, name, schema);
    if (get[0] < 0) return get[0];
    if (get[0] == 0) shown = TrimmedName(schema) + "." + TrimmedName(name);
  }
  int32_t pb[2] = {kDropRoutineById, usr_};
  int32_t columns[6] = {};
  if (kind == kObjectProcedure)
    DDDelRoutine1(base_, pb, id, 0, "", 0, columns);
  else
    DDDelRoutine2(base_, pb, id, 0, "", 0, columns);
  if (pb[0] == 1) return kNotFound;
  if (pb[0] != 0 && pb[0] != 2) return pb[0];
  // The routine's number is locked until the definition ends: a statement
  // that runs the routine (of any session) keeps the lock off, and none
  // links the routine while the lock is held.
  int32_t claim[2] = {0, usr_};
  DSDdlTransAddIdent(base_, claim, id);
  if (claim[0] == ERR_ROUTINE_RUNNING) {
    busy_routine_ = shown;
    return kRoutineInUse;
  }
  if (claim[0] < 0) return claim[0];
  const int32_t module = columns[2];
  if (module == 0 || own.empty()) return 0;
  int32_t cut[2] = {0, usr_};
  DDCutModuleSource(base_, cut, module, own.data(), static_cast<int32_t>(own.size() / 3));
  // A module whose source has gone already (dropped in this statement) or
  // does not hold the text keeps what it has.
  return cut[0] < 0 ? cut[0] : 0;
}

// A trigger's rows by id; its table (when it is still there) is held
// against every open, as a table's definition changes (its open
// description names its triggers). One found using a dropped object may
// have gone with its table already.
int32_t Drop::DropTrigger(int32_t id, bool user) {
  int32_t pb[2] = {0, usr_};
  char table_name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
  int32_t table = 0;
  DDGetTriggerNames(base_, pb, id, table_name, &table, schema);
  if (pb[0] < 0) return pb[0];
  if (pb[0] == 0 && HoldTableForDefinition(base_, usr_, table) != 0) return ERR_TABLE_LOCKED;
  // A view's (a base table shows no view columns): the tables its
  // statements changed in the trigger's stead.
  if (pb[0] == 0 && HoldViewTablesForDefinition(base_, usr_, table) != 0) return ERR_TABLE_LOCKED;
  // Its maker, read while its object row stands: an instead trigger gave
  // it the privilege of its event on the view.
  std::string creator;
  if (int32_t st = ddl::ObjectCreator(base_, usr_, id, &creator); st != 0) return st;
  pb[0] = kDropTriggerById;
  int32_t gone = 0, on = 0, event = 0, timing = 0;
  DDDelTriggers(base_, pb, 0, id, "", 0, &gone, &on, &event, &timing);
  if (pb[0] == 1) return user ? 0 : kNotFound;
  if (pb[0] != 0) return pb[0];
  if (timing != kTimingInsteadOf || event < 1 || event > 3) return 0;
  return ddl::ViewTriggerDropped(base_, usr_, on, event, creator);
}

// Every trigger of table or view `id`: its trigger, object, usage,
// privilege-usage and source rows.
int32_t Drop::DropTriggersOf(int32_t id) {
  int32_t pb[2] = {kDropTriggersOfTable, usr_};
  for (;;) {
    int32_t gone = 0, on = 0, event = 0, timing = 0;
    DDDelTriggers(base_, pb, id, 0, "", 0, &gone, &on, &event, &timing);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    pb[0] = 0;
  }
}

// A sequence's rows by id (its sequence, object and privilege rows). Its
// values cached in the server stay with its id, which no object takes
// again.
int32_t Drop::DropSequence(int32_t id) {
  int32_t pb[2] = {3, usr_};
  int32_t dropped = 0;
  DDDelSequence(base_, pb, id, "", 0, &dropped);
  if (pb[0] != 0) return pb[0] == 1 ? kNotFound : pb[0];
  // The cursor ends with the next call.
  pb[0] = 0;
  DDDelSequence(base_, pb, id, "", 0, &dropped);
  return pb[0] == 1 ? 0 : pb[0];
}

// The base table columns whose type (a domain) or default (a sequence) is
// object `id` of `kind`.
int32_t Drop::ColumnsUsing(int32_t id, int32_t kind, std::vector<TableColumn>* out) {
  int32_t pb[2] = {1, usr_};
  for (;;) {
    int32_t table = 0, table_kind = 0;
    char column[kSqlMaxNameBytes + 1] = {};
    DDGetDomainSeq(base_, pb, id, kind, &table, column, &table_kind, nullptr, nullptr);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    if (table_kind == kObjectTable) out->push_back({table, TrimmedName(column)});
    pb[0] = 0;
  }
}

// The defaults that take sequence `id`'s values dropped (the column's
// default NULL), with the usage rows they made.
int32_t Drop::DropSequenceDefaults(int32_t id) {
  std::vector<TableColumn> columns;
  if (int32_t st = ColumnsUsing(id, kObjectSequence, &columns); st != 0) return st;
  for (const TableColumn& c : columns) {
    int32_t pb[2] = {0, usr_};
    DDDropUsage(base_, pb, c.table, c.name.data(), Len(c.name), 0, nullptr, 0);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  return 0;
}

// A collation's rows; its table leaves the kernel once the removal has
// committed (an index or a statement of another session may still sort
// by it until then).
int32_t Drop::DropCollation(int32_t id) {
  int32_t pb[2] = {0, usr_};
  DDDelCollation(base_, pb, id);
  if (pb[0] != 0) return pb[0];
  OnDefinitionCommit(usr_, [base = base_, id] {
    int32_t rq[2] = {0, 0};
    DSSysStmCtl(base, rq, kRemoveTranslation, id, nullptr);
  });
  return 0;
}

// A domain's rows. Each column of the domain keeps its type, collation
// and default; the domain's checks become checks of the columns' tables.
int32_t Drop::DropDomain(int32_t id) {
  // Under RESTRICT a column of the domain refuses it: the type usage rows
  // are no usage rows the queue reads.
  if (t_.restrict) {
    int32_t use[2] = {1, usr_}, table = 0, kind = 0;
    char column[kSqlMaxNameBytes + 1] = {};
    DDGetDomainSeq(base_, use, id, kObjectDomain, &table, column, &kind, nullptr, nullptr);
    if (use[0] < 0) return use[0];
    if (use[0] == 0) return kRefused;
  }
  if (int32_t st = MoveDomainChecks(id); st != 0) return st;
  int32_t pb[2] = {1, usr_};
  int32_t dropped = 0;
  DDCheckUsage(base_, pb, id, "", 0, &dropped);
  if (pb[0] != 0) return pb[0] == 1 ? kNotFound : pb[0];
  pb[0] = 0;
  DDCheckUsage(base_, pb, id, "", 0, &dropped);
  return pb[0] == 1 ? 0 : pb[0];
}

// Each check of domain `id` as a check of every base table column of the
// domain, VALUE standing for the column, added outside an alteration with
// its text and its tree: a column that keeps the domain's type and default
// still refuses what the domain refused.
int32_t Drop::MoveDomainChecks(int32_t id) {
  if (ctx_ == nullptr) return 0;
  std::vector<TableColumn> columns;
  if (int32_t st = ColumnsUsing(id, kObjectDomain, &columns); st != 0) return st;
  if (columns.empty()) return 0;
  struct Check {
    int32_t id;
    std::string text;
  };
  std::vector<Check> checks;
  for (int32_t last = 0;;) {
    // The lookup runs as the thread's user, which it leaves in cc[1].
    int32_t cc[2] = {0, usr_};
    DDCmpCC(base_, cc, 0, id, &last);
    if (cc[0] == 1) break;
    if (cc[0] != 0) return cc[0];
    std::string text;
    if (int32_t st = DDReadCheckText(base_, usr_, last, &text); st != 0)
      return st > 0 ? ERR_CATALOG_ROW_MISSING : st;
    checks.push_back({last, std::move(text)});
  }
  static const int32_t kNoPosition[2] = {0, 0};
  for (const TableColumn& c : columns) {
    for (const Check& k : checks) {
      DDAddedCheck added;
      added.table_id = c.table;
      added.condition = DDQuoteNames(k.text, "VALUE", c.name);
      if (int32_t st = DDGenCheckText(base_, usr_, &added); st != 0)
        return st > 0 ? ERR_CATALOG_ROW_MISSING : st;
      // The domain's tree with a reference to the column for VALUE.
      const int32_t part =
          NamePart(ctx_, kNoPosition, TreeTextCopy(ctx_, c.name.data(), Len(c.name)), 0);
      const ExprWord w[] = {{EXN_OPERAND1, QualifiedNameNode(ctx_, kNoPosition, part, 0)}};
      const int32_t column = ExprFixed(ctx_, kExprColumnRef, kNoPosition, w, 1);
      const int32_t tree = qmcheckcond(ctx_, id, k.id, column);
      if (int32_t st = qrsdef(ctx_, added.number, c.table, true, kRefExpression, tree); st != 0)
        return st;
    }
  }
  return 0;
}

int32_t Drop::DropView(int32_t id) {
  // Held as a trigger's drop or a definition over it holds it: another
  // session's work kept uncommitted on its triggers would bring their
  // rows back at its rollback, naming a view no longer there.
  if (HoldTableForDefinition(base_, usr_, id) != 0) return ERR_TABLE_LOCKED;
  // Its instead triggers go with it, as a table's triggers do, on every
  // road that drops it: their bodies need not use the view, so nothing
  // else finds them, and left behind they named a view no longer there.
  // The privileges they gave their makers are the view's rows and go
  // with it.
  if (int32_t st = DropTriggersOf(id); st != 0) return st;
  int32_t pb[2] = {1, usr_};
  int32_t view = 0;
  DDDelViews(base_, pb, id, "", 0, &view);
  if (pb[0] < 0) return pb[0];
  // One call removes the view; the walk is ended by the next.
  if (pb[0] == 0) {
    pb[0] = 0;
    DDDelViews(base_, pb, id, "", 0, &view);
    if (pb[0] < 0) return pb[0];
  }
  pb[0] = 0;
  DDDelSynonyms(base_, pb, id, "", 0, "", 0);
  return pb[0] == 1 ? 0 : pb[0];
}

// A shadow: its rows now, its file once the drop commits.
int32_t Drop::DropShadow() {
  return DropShadowNamed(base_, usr_, t_.name);
}

// An index: its key rows and its tree. Nothing rests on it but through
// its rows (a usage row naming it refuses it).
int32_t Drop::DropIndex(const std::string& owner, const std::string& index) {
  int32_t values[7] = {};
  int32_t pb[2] = {0, usr_};
  DDGetObjectIds(base_, pb, kObjectIndex, owner.data(), Len(owner), index.data(), Len(index),
                 values);
  if (pb[0] == 1) return kNotFound;
  if (pb[0] != 0) return pb[0];
  return DropIndexRows(values[0], values[2], values[4]);
}

// An index that uses a collation dropped with CASCADE.
int32_t Drop::DropIndexById(int32_t id) {
  int32_t pb[2] = {0, usr_};
  DDIndexAttr attr{};
  DDCmpIndexAttr(base_, pb, id, &attr);
  if (pb[0] == 1) return kNotFound;
  if (pb[0] != 0) return pb[0];
  return DropIndexRows(id, attr.entry_length, attr.table_id);
}

int32_t Drop::DropIndexRows(int32_t id, int32_t entry, int32_t table) {
  int32_t pb[2] = {0, usr_};
  DDChkUsed(base_, pb, id);
  if (pb[0] < 0) return pb[0];
  if (pb[0] == 1) return ERR_ROUTINE_REGISTRATION_TABLE_USE;
  // A session holding the table open would go on writing the tree, and a
  // transaction holding changes of it would write its entries at its commit.
  if (HoldTableAlone(base_, usr_, table) != 0) return ERR_TABLE_LOCKED;
  DDTableName name;
  name.id = table;
  DDTableAttr attr{};
  pb[0] = 0;
  DDCmpTableAttr(base_, pb, name, false, &attr);
  if (pb[0] != 0) return pb[0] == 2 ? kNotFound : pb[0];
  int32_t keys[2] = {1, usr_};
  for (;;) {
    DDDroppedKey key{};
    DDDelKeys(base_, keys, table, id, 0, &key);
    if (keys[0] == 1) break;
    if (keys[0] != 0) return keys[0];
    keys[0] = 0;
  }
  // A collated column's type usage row and the index's use of the
  // collation (the table's look-up above left its own thread's session in
  // its block: the work block is this session's).
  int32_t usage[2] = {0, usr_};
  DDDropUsage(base_, usage, id, nullptr, 0, 0, nullptr, 0);
  if (usage[0] < 0) return usage[0];
  const int32_t lid = attr.logical_id;
  OnDefinitionCommit(usr_, [base = base_, lid, id, entry] {
    AwaitAppliedCommits();
    DropKernelTable(base, lid, id, entry, entry);
  });
  return 0;
}

namespace {

// Whether table `table` (its `columns` column rows) has a large-object
// column: 1, 0, or the lookup's failure.
int32_t HoldsLargeObjects(int32_t* base, int32_t usr, int32_t table, int32_t columns) {
  for (int32_t number = 1; number <= columns; ++number) {
    DDColumnRow row{};
    int32_t pb[2] = {0, usr};
    DDGetColumn(base, pb, table, number, 0, nullptr, 0, &row, nullptr, 0);
    if (pb[0] < 0) return pb[0];
    if (pb[0] == 0 && IsLob(row.type)) return 1;
  }
  return 0;
}

// The large objects of dropped table `table` of databank `lid`: its rows
// of the databank's directory deleted in the definition's transaction, so
// that the objects' pages are freed as the kernel applies the deletes (a
// databank written without transactions: deleted and freed at the
// definition's commit).
int32_t DropLargeObjects(int32_t* base, int32_t usr, int32_t lid, int32_t table) {
  int32_t dcb = 0;
  if (int32_t rc = DSHoldDatabank(base, lid, &dcb); rc != 0) return rc;
  int32_t status = 0;
  if (Wd(base, dcb, DCB_TRANS_MODE) < 2) {
    // Written directly, the rows and pages go for good: only once the
    // drop is committed.
    OnDefinitionCommit(usr, [base, dcb, table, usr] {
      int32_t done = 0;
      DULobDropTableRows(base, &done, dcb, table, 0, usr);
    });
    return 0;
  }
  DULobDropTableRows(base, &status, dcb, table, 1, usr);
  return status == 1 ? 0 : status;  // 1: the databank keeps no objects
}

}  // namespace

int32_t Drop::DropTable(int32_t id) {
  bool referenced = false;
  if (int32_t st = Referenced(id, &referenced); st != 0) return st;
  if (referenced) return kRefused;
  // A session holding the table open would go on writing its trees, and a
  // transaction holding changes of it would write them at its commit.
  if (HoldTableAlone(base_, usr_, id) != 0) return ERR_TABLE_LOCKED;
  DDTableAttr attr{};
  if (int32_t st = TableAttrById(base_, usr_, id, &attr); st != 0) return st == 2 ? kNotFound : st;
  int32_t pb[2] = {0, usr_};
  const int32_t objects = HoldsLargeObjects(base_, usr_, id, attr.column_count);
  if (objects < 0) return objects;
  // The kernel's trees: the table's and each of its indexes'.
  struct Tree {
    int32_t id, key_length, record_length;
  };
  std::vector<Tree> trees{{id, attr.key_length, attr.record_length}};
  std::vector<int32_t> indexes;
  pb[0] = 1;
  for (;;) {
    int32_t values[7] = {};
    DDCurKeys(base_, pb, id, values);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (values[4] > 0) trees.push_back({values[1], values[4], values[4]});
    if (values[0] == kKeyPlainIndex || values[0] == kKeyUniqueIndex) indexes.push_back(values[1]);
    pb[0] = 0;
  }
  // An index's usage rows (a collated column's): left behind, a dropped
  // index would still use its collation, whose drop then stumbled on it.
  for (const int32_t index : indexes) {
    int32_t usage[2] = {0, usr_};
    DDDropUsage(base_, usage, index, nullptr, 0, 0, nullptr, 0);
    if (usage[0] < 0) return usage[0];
  }
  std::vector<DDDroppedKey> references;  // its foreign keys
  pb[0] = 1;
  for (;;) {
    DDDroppedKey key{};
    DDDelKeys(base_, pb, id, 0, 0, &key);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (key.kind == kKeyForeign && key.referred_table != 0) references.push_back(key);
    pb[0] = 0;
  }
  // Their delete rules' triggers live on the tables they referred to,
  // whose open descriptions name them: held against every open, as the
  // key's creation held them.
  for (const DDDroppedKey& k : references) {
    if (k.referred_table != id && HoldTableForDefinition(base_, usr_, k.referred_table) != 0)
      return ERR_TABLE_LOCKED;
    if (int32_t st = DropRuleTriggers(base_, usr_, k.id, k.referred_table); st != 0) return st;
  }
  // Its own triggers go with it.
  if (int32_t st = DropTriggersOf(id); st != 0) return st;
  pb[0] = 4;
  int32_t out[4] = {};
  DDDelTableRows(base_, pb, id, "", 0, out);
  if (pb[0] != 0) return pb[0] == 1 ? kNotFound : pb[0];
  pb[0] = 0;
  DDDelTableRows(base_, pb, id, "", 0, out);
  if (pb[0] < 0) return pb[0];
  pb[0] = 0;
  DDDelSynonyms(base_, pb, id, "", 0, "", 0);
  if (pb[0] < 0) return pb[0];
  const int32_t lid = attr.logical_id;
  if (lid == dropped_databank_) return 0;
  if (objects == 1)
    if (int32_t st = DropLargeObjects(base_, usr_, lid, id); st != 0) return st;
  OnDefinitionCommit(usr_, [base = base_, lid, trees] {
    // No committed row of the table is left to apply to its tree.
    AwaitAppliedCommits();
    for (const Tree& t : trees) DropKernelTable(base, lid, t.id, t.key_length, t.record_length);
  });
  return 0;
}

std::string Shown(const DropTarget& t) {
  return t.schema.empty() ? t.name : t.schema + "." + t.name;
}

}  // namespace ddl_drop

int32_t DropRestingObjects(int32_t usr, const std::vector<std::pair<int32_t, int32_t>>& objects,
                           std::string* busy_routine) {
  using namespace ddl_drop;
  DropTarget t;
  t.restrict = false;
  Drop run(usr, t);
  const int32_t status = run.RunObjects(objects);
  if (status == kRoutineInUse) {
    if (busy_routine != nullptr) *busy_routine = run.busy_routine();
    return ERR_ROUTINE_STILL_USE;
  }
  return status == kNotFound ? 0 : status;
}

namespace {

// The record interface's drop: the name in the current ident's schema, as
// an unqualified name of DROP ... RESTRICT.
int32_t Level2DropObject(int32_t* base, int32_t usr, int32_t kind, const std::string& name) {
  using namespace ddl_drop;
  DropTarget t;
  t.restrict = true;
  t.name = name;
  switch (kind) {
    case L2_DROP_DATABANK:
      t.target = kTargetDatabank;
      t.kind = kObjectDatabank;
      break;
    case L2_DROP_INDEX:
      t.target = kTargetIndex;
      t.kind = kObjectIndex;
      break;
    case L2_DROP_TABLE:
      t.target = kTargetTable;
      t.kind = kObjectTable;
      break;
    default:
      return kNotFound;
  }
  Drop run(usr, t);
  int32_t where = 0;
  const int32_t status = DdlRunDefinitionWork(
      base, usr, [&] { return run.Run(); }, &where);
  // An object of the name that is of another kind (a view given as a
  // table) is no object of the kind asked for.
  return status == ERR_NO_PRIVILEGE_KIND ? kNotFound : status;
}

}  // namespace

void DdlInstallLevel2Definitions() {
  Level2DefinitionServices s;
  s.drop_object = Level2DropObject;
  s.create_databank = Level2CreateDatabank;
  s.create_index = Level2CreateIndex;
  s.define_column = Level2DefineColumn;
  RequestInstallLevel2Definitions(&s);
}

void ExecuteDrop(SqlCompileCtx* ctx, int32_t node) {
  using namespace ddl_drop;
  ddl::TreeReader tree(ctx, "QRT: qrddrp");
  const int32_t* n = tree.Record(node, DRN_BEHAVIOUR + 1);
  const int32_t* object = tree.Record(n[DRN_OBJECT], 2);
  DropTarget t;
  t.target = object[0];
  t.restrict = n[DRN_BEHAVIOUR] == kRestrict;
  switch (t.target) {
    case kTargetTable:
      t.kind = kObjectTable;
      break;
    case kTargetView:
      t.kind = kObjectView;
      break;
    case kTargetIndex:
      t.kind = kObjectIndex;
      break;
    case kTargetShadow:
      break;
    case kTargetStatement:
      t.kind = kObjectStatement;
      break;
    case kTargetDomain:
      t.kind = kObjectDomain;
      break;
    case kTargetSynonym:
      t.kind = kObjectSynonym;
      break;
    case kTargetSequence:
      t.kind = kObjectSequence;
      break;
    case kTargetCollation:
      t.kind = kObjectCollation;
      break;
    case kTargetSchema:
      t.kind = kObjectSchema;
      break;
    case kTargetDatabank:
      t.kind = kObjectDatabank;
      break;
    case kTargetIdent:
      t.kind = kObjectIdent;
      break;
    case kTargetProcedure:
      t.kind = kObjectProcedure;
      break;
    case kTargetFunction:
      t.kind = kObjectFunction;
      break;
    case kTargetTrigger:
      t.kind = kObjectTrigger;
      break;
    case kTargetModule:
      t.kind = kObjectModule;
      break;
    default:
      qcinterr(ctx, "QRT: DROP", ERR_INVALID_SYSTEM_IDENTIFIER);
  }
  if (t.target == kTargetIdent) {
    // The ident's name as a text.
    t.name = std::string(tree.Text(object[1]));
  } else if (t.target == kTargetShadow || t.target == kTargetSchema ||
             t.target == kTargetDatabank) {
    // A name part: position, the name, no qualifier.
    t.name = std::string(tree.Text(tree.Record(object[1], 4)[NPT_NAME]));
  } else {
    QualifiedName q;
    tree.Record(object[1], 4);
    qqnamget(ctx, object[1], &q);
    t.name = q.name[0];
    t.schema = q.name[1];
  }
  Drop run(ctx->session, t, ctx);
  RunDefinition(
      ctx, node, [&] { return run.Run(); },
      [&](int32_t status) {
        switch (status) {
          case kNotFound:
            if (t.target == kTargetShadow)
              DefinitionError(ctx, node, ERR_UTILITY_NO_SUCH_SHADOW, ParamItem('J', t.name));
            else
              DefinitionError(ctx, node, ERR_CONSTRAINT_NOT_EXIST, ParamItem('A', Shown(t)));
            return true;
          case kNoShadowPrivilege:
            DefinitionError(ctx, 0, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx, "SHADOW", ""));
            return true;
          case kRefused:
            DefinitionError(ctx, node, ERR_RESTRICTED, "");
            return true;
          case kRoutineInUse:
            DefinitionError(ctx, node, ERR_ROUTINE_STILL_USE, ParamItem('C', Shown(t)));
            return true;
        }
        return false;
      },
      [&](int32_t status) {
        // A dropped ident's revoke whose CASCADE met a routine a statement
        // runs: refused as the ident's own running routine is, naming
        // what the DROP named.
        if (status == ERR_ROUTINE_STILL_USE) {
          DefinitionError(ctx, node, status, ParamItem('C', Shown(t)));
          return true;
        }
        // The index in use, and a table others hold open, are the user's;
        // so is the table of a foreign key a dropped ident's revoke takes.
        if ((status == ERR_HELD_OTHER || status == ERR_HELD_USE || status == ERR_TABLE_LOCKED) &&
            !run.held_table().empty()) {
          DefinitionError(ctx, node, status, ParamItem('A', run.held_table()));
          return true;
        }
        // The shadow's databank in use, or the session's own.
        if (t.target == kTargetShadow && status != ERR_USER_NO_DICTIONARY_WORK) {
          DefinitionError(ctx, node, status, ParamItem('J', t.name));
          return true;
        }
        if (status != ERR_ROUTINE_REGISTRATION_TABLE_USE && status != ERR_TABLE_LOCKED)
          return false;
        DefinitionError(ctx, node, status, ParamItem('A', Shown(t)));
        return true;
      });
}
