// What the files of DROP share: the targets and object kinds, the statuses
// of the dictionary side, and the drop itself (drop.cc: the queue and the
// objects of a schema; drop_owners.cc: schemas, databanks and idents, which
// own other objects).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/routine_registration.h"
#include "ddl/sql_text_printer.h"
#include "platform/error_numbers.h"
#include "sql/front/compile_context.h"

namespace ddl_drop {

// The statement node's words: the object record (target kind, name) and
// the behaviour (1 RESTRICT, else CASCADE).
constexpr int32_t DRN_OBJECT = 3, DRN_BEHAVIOUR = 4;
constexpr int32_t kRestrict = 1;

// Targets as the grammar names them, and the object kinds they drop.
constexpr int32_t kTargetTable = 0, kTargetIndex = 1;
constexpr int32_t kTargetDomain = 5, kTargetView = 6;
constexpr int32_t kTargetSynonym = 7, kTargetSequence = 13;
constexpr int32_t kTargetStatement = 15, kTargetCollation = 16;
constexpr int32_t kTargetModule = 9;
constexpr int32_t kTargetProcedure = 10, kTargetFunction = 11, kTargetTrigger = 12;
// The dictionary's drop cursors of routines and triggers, by id.
constexpr int32_t kDropRoutineById = 4, kDropTriggersOfTable = 2, kDropTriggerById = 4;
// A trigger's action time as its rows give it back: INSTEAD OF.
constexpr int32_t kTimingInsteadOf = 2;
constexpr int32_t kObjectDomain = 2, kObjectSynonym = 5;
constexpr int32_t kObjectSequence = 14;
constexpr int32_t kObjectCollation = 18;
constexpr int32_t kObjectCheck = 21;  // kObjectStatement: stored_statements.h
constexpr int32_t kKeyForeign = 3;    // a key's kind as DDDelKeys gives it
// An index's kinds as DDCurKeys gives them.
constexpr int32_t kKeyPlainIndex = 2, kKeyUniqueIndex = 4;
// The kernel request that takes a collation's table out.
constexpr int32_t kRemoveTranslation = 2;

// Statuses of the dictionary side.
constexpr int32_t kNotFound = 1, kNoShadowPrivilege = 2, kRefused = 3, kRoutineInUse = 4;
// The longest check condition a domain keeps: what the printer writes.
constexpr int32_t kCheckTextMax = kPrintBufferBytes / 3;

// The drop queue's operations: the revoke steps over table privileges
// (the privilege, its grant option, what its holder passed on), the same
// over system and object privileges, the drop of one object, and what a
// dropped ident passed on of a privilege (its own rows gone already).
constexpr int32_t kOpTableRevoke = 1, kOpTableGrantOption = 2, kOpTablePassedOn = 3;
constexpr int32_t kOpObjectRevoke = 4, kOpObjectGrantOption = 5, kOpObjectPassedOn = 6;
constexpr int32_t kOpDropOne = 7, kOpObjectLost = 8;
constexpr int32_t kQueueNames = 3;

// One pending step of the drop queue.
struct QueueEntry {
  int32_t operation = 0;
  int32_t id = 0, kind = 0;  // the object (a revoke's: the table or object, the privilege)
  int32_t qualifier = 0;     // a revoke's: the holder's grantee kind
  int32_t restrict_word = 0;
  int32_t used_id = 0, used_kind = 0;  // a drop's: the object it was found using
  std::string names[kQueueNames];
};

// The drop queue of a run: its entries are pool blocks chained from the
// dictionary work block (DDUCOM_DROP_QUEUE), the newest taken first. A run
// nested in another (a revoke's drop of the views that rested on it, a
// dropped ident's revokes) pushes its entries above the other's and takes
// back only its own; whatever it left is freed when it ends, and the work
// block's release frees what a failed run could not.
class DropQueue {
 public:
  DropQueue(int32_t* base, int32_t usr) : base_(base), usr_(usr) {}
  ~DropQueue() { Clear(); }
  DropQueue(const DropQueue&) = delete;
  DropQueue& operator=(const DropQueue&) = delete;
  // 0; -11002 when the pool has no room (nothing pushed), -19075 without a
  // work block.
  int32_t Push(const QueueEntry& e);
  // The newest entry of this run into *e, its block freed; false when the
  // run has none.
  bool Pop(QueueEntry* e);
  bool Empty() const { return count_ == 0; }
  void Clear();

 private:
  int32_t* base_;
  int32_t usr_;
  int32_t count_ = 0;
};

struct SchemaObject {
  int32_t id, kind;
  std::string name;
};

struct DropTarget {
  int32_t target = 0;
  int32_t kind = 0;
  std::string schema, name;
  bool restrict = true;
};

class Drop {
 public:
  // `ctx`, the DROP statement's compilation, stores the trees of the checks
  // a dropped domain leaves to the tables; without it they are not moved.
  Drop(int32_t usr, const DropTarget& t, SqlCompileCtx* ctx = nullptr)
      : t_(t), base_(DefinitionBase()), usr_(usr), ctx_(ctx) {}
  // DDDropObject: 0 done, kNotFound, kRefused (RESTRICT met a user, or a
  // table another table's foreign key refers to), or a negative error.
  int32_t Run();
  // The objects given (id, object kind), each with what uses it, as the
  // target's behaviour says.
  int32_t RunObjects(const std::vector<std::pair<int32_t, int32_t>>& objects);
  // After -16003 / -16004 / -16001 (a dropped ident's revoke took a
  // foreign key whose table is held open or changed by another
  // transaction not committed): that table as schema.name.
  const std::string& held_table() const { return held_table_; }
  // After kRoutineInUse: the routine a statement runs, as schema.name.
  const std::string& busy_routine() const { return busy_routine_; }

 private:
  // An object to remove: the one named, or one found using another
  // (`user`). A synonym is removed by its schema and name.
  struct Pending {
    int32_t id, kind;
    bool user = true;
    std::string schema, name;
    int32_t used_id = 0, used_kind = 0;  // a user's: the dropped object it used
  };
  int32_t Users(int32_t id, int32_t id_kind, std::vector<Pending>* users);
  int32_t Referenced(int32_t id, bool* referenced);
  static QueueEntry EntryOf(const Pending& p);
  static Pending PendingOf(const QueueEntry& e);
  int32_t Cascade(const Pending& first);
  int32_t RunQueue(DropQueue& queue);
  int32_t DropOne(const Pending& p);
  int32_t DropTable(int32_t id);
  int32_t DropView(int32_t id);
  int32_t DropIndex(const std::string& owner, const std::string& name);
  int32_t DropIndexById(int32_t id);
  int32_t DropIndexRows(int32_t id, int32_t entry, int32_t table);
  int32_t DropSequence(int32_t id);
  int32_t DropSequenceDefaults(int32_t id);
  struct TableColumn {
    int32_t table;
    std::string name;
  };
  int32_t ColumnsUsing(int32_t id, int32_t kind, std::vector<TableColumn>* out);
  int32_t DropCollation(int32_t id);
  int32_t DropRoutine(int32_t id, int32_t kind);
  int32_t QueueModuleRoutines(const Pending& module);
  int32_t DropModule(int32_t id);
  int32_t DropTrigger(int32_t id, bool user);
  int32_t DropTriggersOf(int32_t id);
  int32_t DropDomain(int32_t id);
  int32_t MoveDomainChecks(int32_t id);
  int32_t DropShadow();
  int32_t DropShadowsOf(int32_t lid, std::vector<std::string>* files);
  // drop_owners.cc
  int32_t DropSchema();
  int32_t DropSchemaNamed(const std::string& schema, const std::string& owner);
  int32_t DropTables(std::vector<int32_t> tables);
  int32_t DropDatabank();
  int32_t DropDatabankNamed(const std::string& name, const std::string& owner);
  int32_t DropIdent();
  int32_t DropIdentRows(const std::string& name);

  DropTarget t_;
  int32_t* base_;
  int32_t usr_;
  SqlCompileCtx* ctx_;
  // The queue of the cascade under way.
  DropQueue* queue_ = nullptr;
  // The ids queued in this statement, each taken once (those dropped
  // already among them).
  std::set<int32_t> queued_;
  // The routines of the modules being dropped: parts of their module, no
  // users of it (a RESTRICT drop counts only what lies outside it).
  std::set<int32_t> module_parts_;
  // The logical id of a databank being dropped: its file goes as a whole,
  // so the trees of its tables are not removed one by one.
  int32_t dropped_databank_ = 0;
  std::string held_table_;
  std::string busy_routine_;
};

// The objects whose object rows name `schema` as theirs: with `all` clear
// those a schema holds (an ident's schema column also names the databanks
// and schemas it made, which are none of its schema's).
int32_t SchemaObjects(int32_t* base, int32_t usr, const std::string& schema, bool all,
                      std::vector<SchemaObject>* out);

}  // namespace ddl_drop
