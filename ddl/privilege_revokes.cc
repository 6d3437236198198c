// REVOKE's procedures and the revoke steps they queue. A revoke removes the
// named privilege row (or its grant option), then follows what rested on
// it through the drop queue's steps, each holder of a privilege
// looked at once:
//   - a holder left without the privilege loses what it passed on (the
//     same privilege wherever it granted it), and the views it made over it
//     fall (SELECT) or lose the same privilege ("_SYSTEM" gave it them);
//   - a holder left with the privilege but without grant option loses what
//     it passed on, and its views' rows lose their grant option.
// Under RESTRICT anything beyond the named row ends the revoke with status
// 2 (the caller rolls the work back); a run's entries in the drop queue are
// gone whenever a procedure returns.
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ddl/alter_rows.h"
#include "ddl/alter_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/drop.h"
#include "ddl/drop_internal.h"
#include "ddl/foreign_keys.h"
#include "ddl/grant_revoke.h"
#include "ddl/idents.h"
#include "ddl/privilege_lookups.h"
#include "ddl/routine_registration.h"
#include "ddl/stored_statements.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/compiler_routines.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/statement_functions.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

using ddl::Length;

// The best support of a holder's rows (grantor, grantable): 0 none, 1
// without grant option, 2 with; a row "_SYSTEM" gave stands on its own,
// any other as far as `supported(grantor)` answers 2. A negative answer is
// an error, given back at once.
template <typename Fn>
int32_t BestSupported(const std::vector<std::pair<std::string, bool>>& rows, Fn supported) {
  int32_t best = 0;
  for (const auto& [grantor, grantable] : rows) {
    if (best == 2) break;
    bool valid = grantor == ddl::kSystemGrantorName;
    if (!valid) {
      const int32_t by = supported(grantor);
      if (by < 0) return by;
      valid = by == 2;
    }
    if (valid) best = std::max(best, grantable ? 2 : 1);
  }
  return best;
}

// Statuses of a revoke run.
constexpr int32_t kNothing = 1, kRestrictMet = 2;
// A step: 1 the privilege from grantor to holder, 3 only its grant option,
// 2 the privilege wherever holder passed it on.
constexpr int32_t kModeRevoke = 1, kModePassedOn = 2, kModeGrantOption = 3;
// How many holders one revoke's support walks may look at; past it a
// holder counts as supported (it keeps what it holds).
constexpr int32_t kSupportBudget = 20000;

// The routine (schema.name) that a drop of what rested on a revoked
// privilege met running: written by any run under one revoke call, on the
// call's own thread, and handed to the caller for the refusal to name.
thread_local std::string t_busy_routine;

// The objects that rested on a revoked privilege dropped under CASCADE:
// 0, kRestrictMet for a table another table's foreign key refers to,
// -12752 for a routine a statement runs, or an error.
int32_t DropResting(int32_t usr, const std::vector<std::pair<int32_t, int32_t>>& objects) {
  const int32_t st = DropRestingObjects(usr, objects, &t_busy_routine);
  return st > 0 ? kRestrictMet : st;
}

std::string Trim(const char* text, int32_t n) {
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, static_cast<size_t>(n < 0 ? 0 : n));
}

// The ident that made object `id`: the owner of the schema its object row
// names (a routine's, view's, trigger's or constraint's schema is its
// maker's own). Empty for an object without a row of its own (a check).
int32_t CreatorOf(int32_t* base, int32_t usr, int32_t id, std::string* creator) {
  creator->clear();
  char name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
  int32_t pb[2] = {0, usr};
  DDGetName(base, pb, id, name, schema);
  if (pb[0] == 1) return 0;
  if (pb[0] != 0) return pb[0];
  int32_t status = 0;
  *creator = DDSchemaOwner(base, usr, Trim(schema, kSqlMaxNameBytes), &status);
  return status < 0 ? status : 0;
}

// Whether a holder is a group: its rows passed on are its members'.
bool IsGroup(int32_t* base, int32_t usr, const std::string& holder) {
  int32_t id = 0, kind = 0;
  return ddl::FindGrantee(base, usr, holder, &id, &kind) == 0 && kind == kIdentGroup;
}

// Routines and instead triggers (id, object kind) whose makers can no
// longer pass on what they rest on: defined after the object steps.
int32_t NarrowRoutines(int32_t* base, int32_t usr, bool restrict,
                       const std::vector<std::pair<int32_t, int32_t>>& routines);

// The steps over table and column privileges (tables 25 and 26).
class TableRevoke {
 public:
  TableRevoke(int32_t* base, int32_t usr, bool restrict)
      : base_(base), usr_(usr), restrict_(restrict), queue_(base, usr) {}
  struct Step {
    int32_t mode, table, privilege;
    std::string column, holder, grantor;
    bool members = false;  // a group's rows of its members
  };
  // 0 done, kNothing when the first step removed nothing, kRestrictMet, or
  // a negative error.
  int32_t Run(const Step& first);
  // What rested on `holder`'s privilege once its rows went otherwise (an
  // ident dropped): everything that follows counts under RESTRICT.
  int32_t Lost(int32_t table, int32_t privilege, const std::string& holder, bool group);

 private:
  int32_t Drain(bool named);
  static ddl_drop::QueueEntry EntryOf(const Step& s);
  static Step StepOf(const ddl_drop::QueueEntry& e);
  int32_t Remove(const Step& s, int32_t* removed, std::vector<std::string>* grantees);
  int32_t Supported(int32_t table, int32_t privilege, const std::string& holder,
                    std::set<std::string>* path);
  int32_t Follow(int32_t table, int32_t privilege, const std::string& column,
                 const std::string& holder);
  int32_t DropForeignKeys(int32_t table, const std::string& holder, const std::string& column);
  int32_t HeldByAnyRoad(int32_t table, int32_t privilege, const std::string& column,
                        const std::string& ident);
  int32_t HoldTable(int32_t table);

  int32_t* base_;
  int32_t usr_;
  bool restrict_;
  ddl_drop::DropQueue queue_;
  std::set<std::tuple<int32_t, int32_t, std::string, std::string>> followed_;
  std::vector<std::pair<int32_t, int32_t>> drops_;
  // Routines whose makers keep the privilege without grant option.
  std::vector<std::pair<int32_t, int32_t>> narrowed_;
  int32_t budget_ = kSupportBudget;  // rows looked at by Supported
  int32_t beyond_ = 0;               // rows and objects removed past the named row
  std::string dropped_group_;        // a dropped group (its ident row gone)

 public:
  // The table another session (-16003) or this one (-16004) holds open
  // that a dropped foreign key's change needed, or whose changes another
  // transaction has not committed (-16001), as schema.name.
  std::string held_table;
};

// A step as the drop queue keeps it (the operation its mode's, the
// qualifier a group's kind when the rows are its members'), and back.
ddl_drop::QueueEntry TableRevoke::EntryOf(const Step& s) {
  ddl_drop::QueueEntry e;
  e.operation = s.mode == kModeRevoke        ? ddl_drop::kOpTableRevoke
                : s.mode == kModeGrantOption ? ddl_drop::kOpTableGrantOption
                                             : ddl_drop::kOpTablePassedOn;
  e.id = s.table;
  e.kind = s.privilege;
  e.qualifier = s.members ? kIdentGroup : 0;
  e.names[0] = s.column;
  e.names[1] = s.holder;
  e.names[2] = s.grantor;
  return e;
}

TableRevoke::Step TableRevoke::StepOf(const ddl_drop::QueueEntry& e) {
  const int32_t mode = e.operation == ddl_drop::kOpTableRevoke        ? kModeRevoke
                       : e.operation == ddl_drop::kOpTableGrantOption ? kModeGrantOption
                                                                      : kModePassedOn;
  return {mode, e.id, e.kind, e.names[0], e.names[1], e.names[2], e.qualifier == kIdentGroup};
}

int32_t TableRevoke::Run(const Step& first) {
  queue_.Clear();
  if (int32_t st = queue_.Push(EntryOf(first)); st != 0) return st;
  return Drain(true);
}

int32_t TableRevoke::Lost(int32_t table, int32_t privilege, const std::string& holder, bool group) {
  queue_.Clear();
  if (group) dropped_group_ = holder;
  if (int32_t st = Follow(table, privilege, "", holder); st != 0) {
    queue_.Clear();
    return st;
  }
  if (restrict_ && !drops_.empty()) {
    queue_.Clear();
    return kRestrictMet;
  }
  return Drain(false);
}

int32_t TableRevoke::Drain(bool named) {
  ddl_drop::QueueEntry e;
  while (queue_.Pop(&e)) {
    const Step s = StepOf(e);
    int32_t removed = 0;
    std::vector<std::string> grantees;
    if (int32_t st = Remove(s, &removed, &grantees); st != 0) {
      queue_.Clear();
      return st;
    }
    if (named && removed == 0) {
      queue_.Clear();
      return kNothing;
    }
    // A grant option that "_SYSTEM" gave is no object of its own, nor are
    // the rows a group's members hold as the group's.
    const bool counts =
        !(s.mode == kModeGrantOption && s.grantor == ddl::kSystemGrantorName) && !s.members;
    if (!named && counts) beyond_ += removed;
    named = false;
    if (restrict_ && beyond_ > 0) {
      queue_.Clear();
      return kRestrictMet;
    }
    if (s.mode == kModePassedOn) {
      for (const std::string& g : grantees)
        if (int32_t st = Follow(s.table, s.privilege, s.column, g); st != 0) {
          queue_.Clear();
          return st;
        }
    } else if (removed > 0) {
      if (int32_t st = Follow(s.table, s.privilege, s.column, s.holder); st != 0) {
        queue_.Clear();
        return st;
      }
    }
    if (restrict_ && (beyond_ > 0 || !drops_.empty())) {
      queue_.Clear();
      return kRestrictMet;
    }
  }
  if (int32_t st = NarrowRoutines(base_, usr_, restrict_, narrowed_); st != 0) return st;
  if (drops_.empty()) return 0;
  return DropResting(usr_, drops_);
}

// The rows of one step: removed (or narrowed), counted, and for a step over
// what a holder passed on, the grantees who lost a row.
int32_t TableRevoke::Remove(const Step& s, int32_t* removed, std::vector<std::string>* grantees) {
  DDGrantWalk walk;
  walk.table_id = s.table;
  walk.privilege = s.privilege;
  walk.holder = s.holder.data();
  walk.holder_length = Length(s.holder);
  walk.column = s.column.data();
  walk.column_length = Length(s.column);
  walk.grantor = s.grantor.data();
  walk.grantor_length = Length(s.grantor);
  int32_t pb[2] = {s.mode, usr_};
  for (;;) {
    DDGrantRow row{};
    if (s.column.empty())
      DDCurTableGrants(base_, pb, walk, &row);
    else
      DDCurColumnGrants(base_, pb, walk, &row);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    ++*removed;
    if (s.mode == kModePassedOn) grantees->push_back(Trim(row.grantee, row.grantee_length));
    pb[0] = 0;
  }
  if (s.column.empty() || *removed == 0) return 0;
  // The table row says whether every column still holds it.
  const std::vector<std::string> whose =
      s.mode == kModePassedOn ? *grantees : std::vector<std::string>{s.holder};
  const std::string& grantor = s.mode == kModePassedOn ? s.holder : s.grantor;
  for (const std::string& g : whose) {
    int32_t up[2] = {0, usr_};
    DDUpdTablePriv(base_, up, s.table, s.privilege, g.data(), Length(g), grantor.data(),
                   Length(grantor));
    if (up[0] < 0 && up[0] != ERR_CATALOG_ROW_MISSING) return up[0];
  }
  return 0;
}

// Whether `holder` holds the table privilege by a row whose grantor holds
// it grantable the same way, back to a row "_SYSTEM" gave (an owner's or a
// view creator's): 0 not, 1 without grant option, 2 with. Rows passed
// round a cycle of grantees that leads back to no such row support nothing
// (`path` holds the holders of the walk under way).
int32_t TableRevoke::Supported(int32_t table, int32_t privilege, const std::string& holder,
                               std::set<std::string>* path) {
  if (--budget_ < 0) return 2;
  if (!path->insert(holder).second) return 0;
  std::vector<std::pair<std::string, bool>> rows;  // grantor, grantable
  int32_t pb[2] = {1, usr_};
  for (;;) {
    int32_t held = 0, grantable = 0, on = 0;
    std::string grantor;
    DDCurTablePrivs(base_, pb, holder.data(), Length(holder), table, false, &held, &grantable, &on,
                    &grantor);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (held == privilege) rows.emplace_back(grantor, grantable == 1);
    pb[0] = 0;
  }
  const int32_t best = BestSupported(
      rows, [&](const std::string& grantor) { return Supported(table, privilege, grantor, path); });
  if (best < 0) return best;
  path->erase(holder);
  return best;
}

// Whether `ident` holds the table privilege (of `column` when given) by
// any road: its own row, PUBLIC's, or a group's copied to it. 1 or 0.
int32_t TableRevoke::HeldByAnyRoad(int32_t table, int32_t privilege, const std::string& column,
                                   const std::string& ident) {
  int32_t held = 0;
  int32_t pb[2] = {0, usr_};
  DDChkTablePriv(base_, pb, table, privilege, ident.data(), Length(ident), &held);
  if (pb[0] < 0) return pb[0];
  if (pb[0] == 0 && held >= 1 && held <= 4) return 1;
  if (column.empty()) return 0;
  int32_t grantable = 0;
  pb[0] = 0;
  DDChkColumnPriv(base_, pb, table, privilege, column.data(), Length(column), ident.data(),
                  Length(ident), &held, &grantable);
  if (pb[0] < 0) return pb[0];
  return pb[0] == 0 && held != 0 ? 1 : 0;
}

// What rested on `holder`'s privilege once its rows changed.
int32_t TableRevoke::Follow(int32_t table, int32_t privilege, const std::string& column,
                            const std::string& holder) {
  if (!followed_.insert({table, privilege, column, holder}).second) return 0;
  std::set<std::string> path;
  const int32_t held = column.empty()
                           ? Supported(table, privilege, holder, &path)
                           : ddl::HeldTablePrivilege(base_, usr_, table, privilege, column, holder);
  if (held < 0) return held;
  if (held == 2) return 0;
  // The foreign keys of the holder's tables rest on REFERENCES: RESTRICT
  // refuses, CASCADE drops them (their tables stay).
  if (held == 0 && privilege == kTablePrivReferences) {
    if (int32_t st = DropForeignKeys(table, holder, column); st != 0) return st;
  }
  // The views (and other objects) the holder made over it.
  int32_t pb[2] = {1, usr_};
  bool passed_on = false;
  std::vector<std::pair<int32_t, int32_t>> users;
  for (;;) {
    int32_t dependent = 0, kind = 0, from = 0;
    DDCurPrivDependents(base_, pb, table, privilege, holder.data(), Length(holder), column.data(),
                        Length(column), &dependent, &kind, &from);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (from == DD_PRIV_DEP_USER) users.emplace_back(dependent, kind);
    if (from == DD_PRIV_DEP_COLUMN_GRANT || from == DD_PRIV_DEP_TABLE_GRANT) passed_on = true;
    pb[0] = 0;
  }
  for (const auto& [id, kind] : users) {
    if (kind == kObjectView && !(held == 0 && privilege == kTablePrivSelect)) {
      // The view stays; its own row of the privilege goes, or its grant
      // option.
      const int32_t mode = held == 0 ? kModeRevoke : kModeGrantOption;
      const Step own{mode, id, privilege, "", holder, ddl::kSystemGrantorName};
      if (int32_t st = queue_.Push(EntryOf(own)); st != 0) return st;
      continue;
    }
    if (held != 0) {
      // An object resting on it keeps it; a routine its holder made, and
      // the privilege on a view its holder's instead trigger gave, are his
      // to pass on no longer.
      if (kind == kObjectProcedure || kind == kObjectFunction || kind == kObjectTrigger) {
        std::string creator;
        if (int32_t st = CreatorOf(base_, usr_, id, &creator); st != 0) return st;
        if (creator == holder) narrowed_.emplace_back(id, kind);
      }
      continue;
    }
    if (kind == kObjectTrigger || kind == kObjectConstraint) {
      // The cursor hands these back whoever made them: another ident's
      // rests on that ident's own privilege, or on PUBLIC's when it was
      // made over that, and stays while its maker holds it by a road left.
      std::string creator;
      if (int32_t st = CreatorOf(base_, usr_, id, &creator); st != 0) return st;
      if (!creator.empty() && creator != holder) {
        if (holder != ddl::kPublicGrantee) continue;
        const int32_t still = HeldByAnyRoad(table, privilege, column, creator);
        if (still < 0) return still;
        if (still != 0) continue;
      }
    }
    drops_.emplace_back(id, kind);
  }
  if (passed_on)
    return queue_.Push(EntryOf({kModePassedOn, table, privilege, column, holder, "",
                                holder == dropped_group_ || IsGroup(base_, usr_, holder)}));
  return 0;
}

// Holds a table whose references change: 0, or -16003 / -16004 with
// its name kept for the report.
int32_t TableRevoke::HoldTable(int32_t table) {
  const int32_t held = HoldReferencingTable(base_, usr_, table);
  if (held != 0) held_table = ShownTable(base_, usr_, table);
  return held;
}

// The foreign keys of `holder`'s tables that rest on its REFERENCES on
// `table` (on `column` when given), all found before any goes: under
// RESTRICT the first refuses; under CASCADE each key's rows go, its index
// with the commit, and both tables are held so that no session goes on
// with the references as they were (a key's table another transaction
// has changed and not committed keeps its key: -16001).
int32_t TableRevoke::DropForeignKeys(int32_t table, const std::string& holder,
                                     const std::string& column) {
  // Its tables: those of its own-name schema and of the schemas it made.
  std::vector<std::string> schemas;
  int32_t status = 0;
  if (DDSchemaOwner(base_, usr_, holder, &status) == holder) schemas.push_back(holder);
  if (status < 0) return status;
  std::vector<ddl_drop::SchemaObject> made;
  if (int32_t st = ddl_drop::SchemaObjects(base_, usr_, holder, true, &made); st != 0) return st;
  for (const ddl_drop::SchemaObject& o : made)
    if (o.kind == kObjectSchema && o.name != holder) schemas.push_back(o.name);
  std::vector<std::pair<int32_t, int32_t>> keys;  // key, its own table
  for (const std::string& schema : schemas) {
    int32_t pb[2] = {1, usr_};
    for (;;) {
      int32_t key = 0, own = 0;
      DDGetKeyId(base_, pb, table, schema.data(), Length(schema), column.data(), Length(column),
                 &key, &own);
      if (pb[0] == 1) break;
      if (pb[0] != 0) return pb[0];
      keys.emplace_back(key, own);
      pb[0] = 0;
    }
  }
  if (keys.empty()) return 0;
  if (restrict_) return kRestrictMet;
  for (const auto& [key, own] : keys) {
    DDTableName tn;
    tn.id = own;
    DDTableAttr a{};
    int32_t at[2] = {0, usr_};
    DDCmpTableAttr(base_, at, tn, false, &a);
    if (at[0] != 0) return at[0] > 0 ? ERR_CATALOG_ROW_MISSING : at[0];
    // The key's index: its entry length among the table's keys.
    int32_t entry = 0;
    int32_t kc[2] = {1, usr_};
    for (;;) {
      int32_t values[7] = {};
      DDCurKeys(base_, kc, own, values);
      if (kc[0] == 1) break;
      if (kc[0] != 0) return kc[0];
      if (values[1] == key) entry = values[4];
      kc[0] = 0;
    }
    if (int32_t st = HoldTable(own); st != 0) return st;
    std::vector<int32_t> referred;
    if (int32_t st = DropKeyRows(base_, usr_, own, key, entry, a.databank_id, &referred); st != 0) {
      if (st == ERR_TABLE_LOCKED) held_table = ShownTable(base_, usr_, own);
      return st;
    }
    for (int32_t parent : referred)
      if (int32_t st = HoldTable(parent); st != 0) return st;
    if (int32_t st = EndAlteration(base_, usr_, own); st != 0) return st;
  }
  return 0;
}

// The steps over system and object privileges (table 27).
class ObjectRevoke {
 public:
  ObjectRevoke(int32_t* base, int32_t usr, bool restrict)
      : base_(base), usr_(usr), restrict_(restrict) {}
  int32_t Run(int32_t mode, int32_t kind, int32_t object, const std::string& holder,
              const std::string& grantor);
  // The rows `holder` passed on, its own rows gone otherwise (an ident
  // dropped), each with what follows; all of it counts under RESTRICT.
  int32_t Lost(int32_t kind, int32_t object, const std::string& holder, bool group);

 private:
  struct Step {
    int32_t mode;
    std::string holder, grantor;
    bool members = false;  // a group's rows of its members
  };
  int32_t Drain(int32_t kind, int32_t object, const Step& first, bool named);
  int32_t RestingOnRoutine(int32_t kind, int32_t object);
  int32_t Supported(int32_t kind, int32_t object, const std::string& holder,
                    std::set<std::string>* path);
  int32_t Passes(int32_t kind, int32_t object, const std::string& grantor,
                 std::set<std::string>* path);

  int32_t* base_;
  int32_t usr_;
  bool restrict_;
  std::string dropped_group_;        // a dropped group (its ident row gone)
  int32_t budget_ = kSupportBudget;  // holders looked at by Supported
};

// Whether `holder` holds the privilege by a row of its own whose grantor
// may pass it on (`Passes`), back to a row "_SYSTEM" gave: 0 not, 1
// without grant option, 2 with. Rows passed round a cycle of grantees that
// leads back to no such row support nothing (`path` holds the holders of
// the walk under way).
int32_t ObjectRevoke::Supported(int32_t kind, int32_t object, const std::string& holder,
                                std::set<std::string>* path) {
  if (--budget_ < 0) return 2;
  if (!path->insert(holder).second) return 0;
  std::vector<std::pair<std::string, bool>> rows;  // grantor, grantable
  int32_t pb[2] = {1, usr_};
  for (;;) {
    int32_t held = 0, on = 0;
    std::string grantor;
    bool grantable = false;
    DDCurSysPrivs(base_, pb, holder.data(), Length(holder), "", 0, &held, &on, &grantor,
                  &grantable);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (held == kind && on == object) rows.emplace_back(grantor, grantable);
    pb[0] = 0;
  }
  const int32_t best = BestSupported(
      rows, [&](const std::string& grantor) { return Passes(kind, object, grantor, path); });
  if (best < 0) return best;
  path->erase(holder);
  return best;
}

// Whether `grantor` may pass the privilege on by supported rows, as a grant
// lets it (`MayPassOn`): its own, PUBLIC's or a group's it is a member of
// (the administrator holds the system privileges as _SYSTEM_ADM's). 2 when
// it may, else 0.
int32_t ObjectRevoke::Passes(int32_t kind, int32_t object, const std::string& grantor,
                             std::set<std::string>* path) {
  std::vector<std::string> holders{grantor};
  if (grantor != ddl::kPublicGrantee) holders.push_back(ddl::kPublicGrantee);
  std::vector<int32_t> groups;
  if (int32_t st = ddl::GroupsOf(base_, usr_, grantor, &groups); st != 0) return st;
  for (int32_t g : groups) {
    std::string name;
    if (ddl::IdentName(base_, usr_, g, &name) == 0) holders.push_back(name);
  }
  for (const std::string& h : holders) {
    const int32_t st = Supported(kind, object, h, path);
    if (st < 0) return st;
    if (st == 2) return 2;
  }
  return 0;
}

int32_t ObjectRevoke::Run(int32_t mode, int32_t kind, int32_t object, const std::string& holder,
                          const std::string& grantor) {
  const int32_t st = Drain(kind, object, {mode, holder, grantor}, true);
  return st != 0 ? st : RestingOnRoutine(kind, object);
}

int32_t ObjectRevoke::Lost(int32_t kind, int32_t object, const std::string& holder, bool group) {
  // A step over what the holder passed on, removing nothing itself.
  dropped_group_ = group ? holder : "";
  const int32_t st = Drain(kind, object, {0, holder, ""}, false);
  return st != 0 ? st : RestingOnRoutine(kind, object);
}

// What was made over EXECUTE of routine `object` (privilege `kind` 7 or 8)
// by an ident that holds it no longer, by no road (its own row, PUBLIC's,
// a group's): RESTRICT refuses, CASCADE drops it with what rests on it.
// The routine's owner holds it from "_SYSTEM" and keeps its own.
int32_t ObjectRevoke::RestingOnRoutine(int32_t kind, int32_t object) {
  if (kind != kPrivKindProcedure && kind != kPrivKindFunction) return 0;
  std::vector<std::pair<int32_t, int32_t>> users;
  int32_t pb[2] = {0, usr_};
  DDUsersOf(base_, pb, object, kind == kPrivKindProcedure ? kUsageProcedure : kUsageFunction,
            &users);
  if (pb[0] != 0) return pb[0];
  std::vector<std::pair<int32_t, int32_t>> drops, narrowed;
  for (const auto& [id, user_kind] : users) {
    std::string creator;
    if (int32_t st = CreatorOf(base_, usr_, id, &creator); st != 0) return st;
    if (creator.empty()) continue;
    const int32_t held =
        DDHoldsPrivilege(base_, usr_, kind, object, creator.data(), Length(creator));
    if (held < 0) return held;
    if (held == 0) {
      drops.emplace_back(id, user_kind);
      continue;
    }
    // A routine made over it by one who may no longer pass it on is not
    // his to pass on either, nor what his instead trigger gave him.
    if (user_kind != kObjectProcedure && user_kind != kObjectFunction &&
        user_kind != kObjectTrigger)
      continue;
    std::set<std::string> path;
    const int32_t passes = Passes(kind, object, creator, &path);
    if (passes < 0) return passes;
    if (passes != 2) narrowed.emplace_back(id, user_kind);
  }
  if (int32_t st = NarrowRoutines(base_, usr_, restrict_, narrowed); st != 0) return st;
  if (drops.empty()) return 0;
  if (restrict_) return kRestrictMet;
  return DropResting(usr_, drops);
}

int32_t ObjectRevoke::Drain(int32_t kind, int32_t object, const Step& first, bool named) {
  // The steps in the drop queue: the operation their mode's (a dropped
  // holder's, mode 0, the ident's lost privilege), the holder and grantor
  // its names, the qualifier a group's kind when the rows are its members'.
  const auto entry_of = [&](const Step& s) {
    ddl_drop::QueueEntry e;
    e.operation = s.mode == kModeRevoke        ? ddl_drop::kOpObjectRevoke
                  : s.mode == kModeGrantOption ? ddl_drop::kOpObjectGrantOption
                                               : ddl_drop::kOpObjectLost;
    e.id = object;
    e.kind = kind;
    e.qualifier = s.members ? kIdentGroup : 0;
    e.names[0] = s.holder;
    e.names[1] = s.grantor;
    return e;
  };
  ddl_drop::DropQueue queue(base_, usr_);
  if (int32_t st = queue.Push(entry_of(first)); st != 0) return st;
  std::set<std::string> followed;
  int32_t beyond = 0;
  ddl_drop::QueueEntry e;
  while (queue.Pop(&e)) {
    const Step s{e.operation == ddl_drop::kOpObjectRevoke        ? kModeRevoke
                 : e.operation == ddl_drop::kOpObjectGrantOption ? kModeGrantOption
                                                                 : 0,
                 e.names[0], e.names[1], e.qualifier == kIdentGroup};
    int32_t removed = 0;
    if (s.mode == 0) {
      removed = 1;  // the holder's own rows are gone already
    } else {
      // Modes 1 and 3 name one row.
      int32_t pb[2] = {s.mode, usr_};
      int32_t ident_kind = 0, object_out = 0, priv_kind = 0;
      char name[kSqlMaxNameBytes];
      DDDelSysPrivs(base_, pb, kind, object, s.holder.data(), Length(s.holder), s.grantor.data(),
                    Length(s.grantor), &ident_kind, &object_out, &priv_kind, name);
      if (pb[0] != 0 && pb[0] != 1) return pb[0];
      if (pb[0] == 0) removed = 1;
    }
    if (named && removed == 0) return kNothing;
    if (!named && !s.members && s.mode != 0) beyond += removed;
    named = false;
    if (restrict_ && beyond > 0) return kRestrictMet;
    if (removed == 0 || !followed.insert(s.holder).second) continue;
    // A dropped holder passes on nothing, whatever PUBLIC holds.
    std::set<std::string> path;
    const int32_t held = s.mode == 0 ? 0 : Supported(kind, object, s.holder, &path);
    if (held < 0) return held;
    if (held == 2) continue;
    // Whoever the holder passed it on to loses that row.
    std::vector<std::string> grantees;
    int32_t walk[2] = {kModePassedOn, usr_};
    for (;;) {
      int32_t ident_kind = 0, object_out = 0, priv_kind = 0;
      char name[kSqlMaxNameBytes];
      DDDelSysPrivs(base_, walk, kind, object, s.holder.data(), Length(s.holder), "", 0,
                    &ident_kind, &object_out, &priv_kind, name);
      if (walk[0] == 1) break;
      if (walk[0] != 0) return walk[0];
      grantees.push_back(Trim(name, kSqlMaxNameBytes));
      walk[0] = 0;
    }
    const bool members = s.holder == dropped_group_ || IsGroup(base_, usr_, s.holder);
    for (const std::string& g : grantees)
      if (int32_t st = queue.Push(entry_of({kModeRevoke, g, s.holder, members})); st != 0)
        return st;
  }
  return 0;
}

// The view and event (1 INSERT, 2 UPDATE, 3 DELETE) of trigger `id` when
// it is an INSTEAD OF trigger on a view that takes no change itself (the
// privilege of its event on the view is the trigger's gift); 0 in *event
// otherwise.
int32_t InsteadTriggerView(int32_t* base, int32_t usr, int32_t id, int32_t* view, int32_t* event) {
  *event = 0;
  int32_t pb[2] = {0, usr};
  char table_name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
  DDGetTriggerNames(base, pb, id, table_name, view, schema);
  if (pb[0] == 1) return 0;
  if (pb[0] != 0) return pb[0];
  for (int32_t e = 1; e <= 3 && *event == 0; ++e) {
    int32_t tp[2] = {0, usr};
    for (;;) {
      DDTriggerAttr t{};
      DDCmpTrigger(base, tp, *view, e, &t);
      if (tp[0] == 1) break;
      if (tp[0] != 0) return tp[0];
      if (t.id == id && t.timing == ddl_drop::kTimingInsteadOf) *event = e;
      tp[0] = 1;
    }
  }
  if (*event == 0) return 0;
  DDTableName tn;
  tn.id = *view;
  DDTableAttr a{};
  int32_t at[2] = {0, usr};
  DDCmpTableAttr(base, at, tn, false, &a);
  if (at[0] != 0) {
    *event = 0;
    return at[0] > 0 ? 0 : at[0];
  }
  if (a.updatable != 0) *event = 0;  // a view taking the change gave it itself
  return 0;
}

constexpr int32_t kEventPrivilege[] = {kTablePrivInsert, kTablePrivUpdate, kTablePrivDelete};

// Each routine's own EXECUTE row ("_SYSTEM" gave it its maker) loses its
// grant option, and what the maker passed on of it goes with what rests on
// that; the loss of the option itself does not count under RESTRICT. A
// row without the option already is left (so routines calling each other
// are narrowed once). An instead trigger's maker loses the grant option of
// the privilege the trigger gave it on its view (what the trigger's
// statements do is no longer the maker's to pass on), with what the maker
// passed on of it.
int32_t NarrowRoutines(int32_t* base, int32_t usr, bool restrict,
                       const std::vector<std::pair<int32_t, int32_t>>& routines) {
  for (const auto& [id, kind] : routines) {
    std::string creator;
    if (int32_t st = CreatorOf(base, usr, id, &creator); st != 0) return st;
    if (creator.empty()) continue;
    if (kind == kObjectTrigger) {
      int32_t view = 0, event = 0;
      if (int32_t st = InsteadTriggerView(base, usr, id, &view, &event); st != 0) return st;
      if (event == 0) continue;
      TableRevoke run(base, usr, restrict);
      const int32_t st = run.Run({kModeGrantOption, view, kEventPrivilege[event - 1], "", creator,
                                  ddl::kSystemGrantorName});
      if (st != 0 && st != kNothing) return st;
      continue;
    }
    const int32_t privilege = kind == kObjectProcedure ? kPrivKindProcedure : kPrivKindFunction;
    bool grantable = false;
    int32_t pb[2] = {1, usr};
    for (;;) {
      int32_t held = 0, on = 0;
      std::string grantor;
      bool option = false;
      DDCurSysPrivs(base, pb, creator.data(), Length(creator), ddl::kSystemGrantorName,
                    Length(ddl::kSystemGrantorName), &held, &on, &grantor, &option);
      if (pb[0] == 1) break;
      if (pb[0] != 0) return pb[0];
      if (held == privilege && on == id) grantable = option;
      pb[0] = 0;
    }
    if (!grantable) continue;
    ObjectRevoke run(base, usr, restrict);
    const int32_t st = run.Run(kModeGrantOption, privilege, id, creator, ddl::kSystemGrantorName);
    if (st != 0 && st != kNothing) return st;
  }
  return 0;
}

// The rows `member` holds with `group` as grantor (what it was given as the
// group's), each revoked with what rests on it.
int32_t LeaveGroup(int32_t* base, int32_t usr, const std::string& group, const std::string& member,
                   bool restrict) {
  struct Held {
    int32_t table, privilege;
  };
  std::vector<Held> tables;
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t privilege = 0, grantable = 0, table = 0;
    std::string grantor;
    DDCurTablePrivs(base, pb, member.data(), Length(member), 0, false, &privilege, &grantable,
                    &table, &grantor);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (grantor == group) tables.push_back({table, privilege});
    pb[0] = 0;
  }
  for (const Held& h : tables) {
    TableRevoke run(base, usr, restrict);
    const int32_t st = run.Run({kModeRevoke, h.table, h.privilege, "", member, group});
    if (st != 0 && st != kNothing) return st;
  }
  std::vector<std::pair<int32_t, int32_t>> others;
  pb[0] = 1;
  for (;;) {
    int32_t kind = 0, object = 0;
    DDCurSysPrivs(base, pb, member.data(), Length(member), group.data(), Length(group), &kind,
                  &object);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (kind != kPrivKindMember) others.emplace_back(kind, object);
    pb[0] = 0;
  }
  for (const auto& [kind, object] : others) {
    ObjectRevoke run(base, usr, restrict);
    const int32_t st = run.Run(kModeRevoke, kind, object, member, group);
    if (st != 0 && st != kNothing) return st;
  }
  return 0;
}

// The checks REVOKE's two procedures share: 0 and the grantee's kind, or
// the status to answer.
int32_t CheckGrantee(int32_t* base, int32_t usr, const PrivilegeCall& c, std::string* ident) {
  *ident = DDCurrentIdent(base, usr);
  if (c.grantee == *ident) return 4;
  int32_t id = 0, kind = 0;
  const int32_t st = ddl::FindGrantee(base, usr, c.grantee, &id, &kind);
  return st == 1 ? 2 : st;
}

}  // namespace

namespace ddl {

int32_t HeldByIdent(int32_t* base, int32_t usr, const std::string& ident, IdentPrivileges* out) {
  out->group = IsGroup(base, usr, ident);
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t privilege = 0, grantable = 0, table = 0;
    DDCurTablePrivs(base, pb, ident.data(), Length(ident), 0, false, &privilege, &grantable,
                    &table);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    out->tables.emplace(table, privilege);
    pb[0] = 0;
  }
  pb[0] = 1;
  for (;;) {
    int32_t kind = 0, object = 0;
    DDCurSysPrivs(base, pb, ident.data(), Length(ident), "", 0, &kind, &object);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    out->objects.emplace(kind, object);
    pb[0] = 0;
  }
  return 0;
}

int32_t RevokePassedOn(int32_t* base, int32_t usr, const std::string& ident,
                       const IdentPrivileges& held, bool restrict, std::string* held_table) {
  for (const auto& [table, privilege] : held.tables) {
    TableRevoke run(base, usr, restrict);
    if (int32_t st = run.Lost(table, privilege, ident, held.group); st != 0) {
      if (held_table != nullptr) *held_table = run.held_table;
      return st;
    }
  }
  for (const auto& [kind, object] : held.objects) {
    ObjectRevoke run(base, usr, restrict);
    if (int32_t st = run.Lost(kind, object, ident, held.group); st != 0) return st;
  }
  return 0;
}

int32_t ObjectCreator(int32_t* base, int32_t usr, int32_t id, std::string* creator) {
  return CreatorOf(base, usr, id, creator);
}

int32_t ViewTriggerDropped(int32_t* base, int32_t usr, int32_t view, int32_t event,
                           const std::string& creator) {
  int32_t pb[2] = {0, usr};
  int32_t result = 0;
  DDViewTriggerPrivs(base, pb, view, DD_VIEW_TRIGGER_DROPPED, creator.data(), Length(creator),
                     event, &result);
  if (pb[0] == ERR_CATALOG_ROW_MISSING) return 0;  // the view went first
  if (pb[0] != 0) return pb[0];
  if (result != 1 || creator.empty()) return 0;
  // A view that takes the change itself gave its creator the privilege
  // when it was made; the trigger added nothing.
  DDTableName tn;
  tn.id = view;
  DDTableAttr a{};
  int32_t at[2] = {0, usr};
  DDCmpTableAttr(base, at, tn, false, &a);
  if (at[0] != 0) return at[0] > 0 ? 0 : at[0];
  if (a.updatable != 0) return 0;  // a base table's is -1
  // The trigger's work holds what it removes; the revoke's cascade goes
  // as far as REVOKE's would.
  TableRevoke run(base, usr, false);
  const int32_t st = run.Run({kModeRevoke, view, kEventPrivilege[event - 1], "", creator,
                              ddl::kSystemGrantorName});
  return st == kNothing ? 0 : st;
}

}  // namespace ddl

void DDRevokePriv(int32_t* base, int32_t* pb, const PrivilegeCall& c, std::string* busy_routine) {
  const int32_t usr = pb[1];
  t_busy_routine.clear();
  auto done = [&](int32_t status) {
    if (busy_routine != nullptr) *busy_routine = t_busy_routine;
    pb[0] = status;
  };
  if (c.privilege < 1 || c.privilege > 18) return done(ERR_NO_PRIVILEGE_KIND);
  std::string ident;
  if (int32_t st = CheckGrantee(base, usr, c, &ident); st != 0) return done(st);
  int32_t object = 0;
  if (DDPrivKindHasObject(c.privilege)) {
    if (int32_t st = ddl::FindPrivilegeObject(base, usr, c.privilege, c.schema, c.object, &object);
        st != 0)
      return done(st == 1 ? 3 : st);
    // What rests on the privilege taken back is refused to other sessions
    // meanwhile (a definition over the object, a grant of it).
    DdlHoldRemoved(usr, object);
  }
  ObjectRevoke run(base, usr, c.restrict);
  int32_t st = run.Run(c.grant_option ? kModeGrantOption : kModeRevoke, c.privilege, object,
                       c.grantee, ident);
  // A member leaving a group loses what it held as the group's.
  if (st == 0 && c.privilege == kPrivKindMember && !c.grant_option &&
      ddl::HeldPrivilege(base, usr, kPrivKindMember, object, c.grantee) == 0)
    st = LeaveGroup(base, usr, c.object, c.grantee, c.restrict);
  done(st == kRestrictMet ? 6 : st);
}

void DDRevokeTablePriv(int32_t* base, int32_t* pb, const PrivilegeCall& c, std::string* held_table,
                       std::string* busy_routine) {
  const int32_t usr = pb[1];
  t_busy_routine.clear();
  auto done = [&](int32_t status) {
    if (busy_routine != nullptr) *busy_routine = t_busy_routine;
    pb[0] = status;
  };
  std::string ident;
  if (int32_t st = CheckGrantee(base, usr, c, &ident); st != 0) return done(st);
  int32_t table = 0;
  bool view = false;
  if (int32_t st = ddl::FindTable(base, usr, c.schema, c.object, &table, &view); st != 0)
    return done(st == 1 ? 3 : st);
  if (!c.column.empty()) {
    if (int32_t st = ddl::FindColumn(base, usr, table, c.column); st != 0)
      return done(st == 1 ? 6 : st);
  }
  DdlHoldRemoved(usr, table);
  TableRevoke run(base, usr, c.restrict);
  const int32_t st = run.Run({c.grant_option ? kModeGrantOption : kModeRevoke, table, c.privilege,
                              c.column, c.grantee, ident});
  if (held_table != nullptr) *held_table = run.held_table;
  done(st == kRestrictMet ? 5 : st);
}
