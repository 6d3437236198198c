// DROP of the objects that own others: a schema with what it holds, a
// databank with its tables (its file removed once the drop commits), and an
// ident with the idents it made, the schemas and databanks of each, and
// the privileges each holds. Each removes what it owns through the drop's
// queue, so whatever rests on those objects elsewhere falls with them.
#include <set>
#include <string>
#include <vector>

#include "ddl/databanks.h"
#include "ddl/definition_executor.h"
#include "ddl/drop_internal.h"
#include "ddl/grant_revoke.h"
#include "ddl/idents.h"
#include "ddl/stored_statements.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dk/background_threads.h"
#include "kernel/databank_control.h"
#include "platform/databank_io.h"
#include "platform/sql_limits.h"

namespace ddl_drop {
namespace {

std::string Trimmed(const char* text, int32_t n) {
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == 0)) --n;
  return std::string(text, static_cast<size_t>(n));
}

// The idents no DROP removes: the catalog's own and the groups every
// database has.
bool ReservedIdent(const std::string& name) {
  for (const char* r : {"PUBLIC", "_SYSTEM_ADM", "SYSTEM", "_SYSTEM", "ZAVOR", "ODBC"})
    if (name == r) return true;
  return false;
}

}  // namespace

int32_t SchemaObjects(int32_t* base, int32_t usr, const std::string& schema, bool all,
                      std::vector<SchemaObject>* out) {
  int32_t pb[2] = {1, usr};
  for (;;) {
    char name[kSqlMaxNameBytes + 1] = {};
    int32_t id = 0, kind = 0;
    DDGetIdentSchema(base, pb, schema.data(), Len(schema), name, &id, &kind);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    if (all || (kind != kObjectDatabank && kind != kObjectSchema && kind != kObjectIdent))
      out->push_back({id, kind, Trimmed(name, kSqlMaxNameBytes)});
    pb[0] = 0;
  }
}

// A schema of the current ident.
int32_t Drop::DropSchema() {
  int32_t status = 0;
  const std::string owner = DDSchemaOwner(base_, usr_, t_.name, &status);
  if (status < 0) return status;
  if (owner.empty() || owner != DDCurrentIdent(base_, usr_)) return kNotFound;
  queued_.clear();
  module_parts_.clear();
  return DropSchemaNamed(t_.name, owner);
}

// Schema `schema` of ident `owner`: under RESTRICT only an empty one; under
// CASCADE with everything in it and whatever uses that, in any schema.
// The tables go first (a table takes its keys, indexes, constraints and
// synonyms with it), then what is left, kind by kind; last the schema's
// rows.
int32_t Drop::DropSchemaNamed(const std::string& schema, const std::string& owner) {
  std::vector<SchemaObject> objects;
  if (int32_t st = SchemaObjects(base_, usr_, schema, false, &objects); st != 0) return st;
  if (t_.restrict && !objects.empty()) return kRefused;
  DdlHoldRemoved(usr_, Removed::kSchema, schema);
  std::vector<int32_t> tables;
  for (const SchemaObject& o : objects)
    if (o.kind == kObjectTable) tables.push_back(o.id);
  if (int32_t st = DropTables(tables); st != 0) return st;
  for (int32_t kind :
       {kObjectView, kObjectSynonym, kObjectIndex, kObjectModule, kObjectProcedure, kObjectFunction,
        kObjectTrigger, kObjectSequence, kObjectCollation, kObjectDomain, kObjectStatement}) {
    for (const SchemaObject& o : objects) {
      if (o.kind != kind || queued_.count(o.id) != 0) continue;
      // Gone already with an object it rested on (a synonym, an index).
      int32_t pb[2] = {0, usr_}, id = 0;
      DDSelObject(base_, pb, schema.data(), Len(schema), o.name.data(), Len(o.name), kind, &id);
      if (pb[0] == 1) continue;
      if (pb[0] != 0) return pb[0] < 0 ? pb[0] : kRefused;
      const int32_t st = kind == kObjectIndex ? DropIndex(schema, o.name)
                                              : Cascade({o.id, kind, false, schema, o.name});
      if (st != 0) return st;
    }
  }
  // An ident's own schema is kept outside every schema, one CREATE SCHEMA
  // made under its owner.
  int32_t pb[2] = {1, usr_};
  DDDelSchema(base_, pb, schema.data(), Len(schema), nullptr);
  if (pb[0] != 1) return pb[0];
  pb[0] = 0;
  DDDelOwnedSchema(base_, pb, owner.data(), Len(owner), schema.data(), Len(schema));
  return pb[0] == 1 ? kNotFound : pb[0];
}

// Tables with what rests on them; one another table's foreign key refers
// to after that table, so that tables referring to each other in one
// schema or databank go together. One a table outside them refers to
// refuses the drop.
int32_t Drop::DropTables(std::vector<int32_t> tables) {
  for (bool progress = true; progress && !tables.empty();) {
    progress = false;
    for (auto it = tables.begin(); it != tables.end();) {
      if (queued_.count(*it) != 0) {
        it = tables.erase(it);
        continue;
      }
      bool referenced = false;
      if (int32_t st = Referenced(*it, &referenced); st != 0) return st;
      if (referenced) {
        ++it;
        continue;
      }
      if (int32_t st = Cascade({*it, kObjectTable, false, {}, {}}); st != 0) return st;
      it = tables.erase(it);
      progress = true;
    }
  }
  return tables.empty() ? 0 : kRefused;
}

// A databank the current ident made.
int32_t Drop::DropDatabank() {
  queued_.clear();
  module_parts_.clear();
  return DropDatabankNamed(t_.name, DDCurrentIdent(base_, usr_));
}

// Databank `name` made by `owner` (its object row keeps its creator as its
// schema): under RESTRICT only one without tables; under CASCADE with its
// tables and what rests on them. Its rows go now, its file once the drop
// commits: a drop that does not commit leaves the file as it was.
int32_t Drop::DropDatabankNamed(const std::string& name, const std::string& owner) {
  int32_t pb[2] = {0, usr_}, id = 0;
  DDSelObject(base_, pb, owner.data(), Len(owner), name.data(), Len(name), kObjectDatabank, &id);
  if (pb[0] == 1) return kNotFound;
  if (pb[0] != 0) return pb[0] < 0 ? pb[0] : kRefused;
  DDDatabankFileRow row{};
  pb[0] = 3;
  DDCurDatabankFile(base_, pb, name.data(), Len(name), &row);
  if (pb[0] != 0) return pb[0] < 0 ? pb[0] : kNotFound;
  const std::string file = Trimmed(row.file, std::clamp(row.file_length, 0, 256));
  const int32_t lid = row.logical_id;
  // The system's own databanks are no user's to drop.
  if (lid <= 4) return kRefused;
  std::vector<int32_t> tables;
  pb[0] = 1;
  for (;;) {
    int32_t table = 0;
    DDCurDatabankTables(base_, pb, id, &table);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    tables.push_back(table);
    pb[0] = 0;
  }
  if (t_.restrict && !tables.empty()) return kRefused;
  dropped_databank_ = lid;
  const int32_t dropped = DropTables(tables);
  dropped_databank_ = 0;
  if (dropped != 0) return dropped;
  pb[0] = 1;
  for (;;) {
    DDDroppedDatabankRow gone{};
    DDDelDatabankRows(base_, pb, id, "", 0, &gone);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    pb[0] = 0;
  }
  // Its shadows are files of it: their rows go with it, their files with
  // its own (the databank's close closes every copy of it).
  std::vector<std::string> files = {file};
  if (int32_t st = DropShadowsOf(lid, &files); st != 0) return st;
  OnDefinitionCommit(usr_, [base = base_, lid, files] {
    // No committed row of its tables is left to apply to the file.
    AwaitAppliedCommits();
    // The server's hold goes; the last reference closes the databank for
    // good, now or when the session or table still holding it lets go.
    if (DSDropHeldDatabank(base, lid) == 0) ForgetNewDatabank(base, lid);
    for (const std::string& f : files) mdr_remove_file(f);
  });
  return 0;
}

// The rows of the shadows of databank `lid` (their databank, object and
// link rows), their files added to `files`.
int32_t Drop::DropShadowsOf(int32_t lid, std::vector<std::string>* files) {
  std::vector<std::pair<int32_t, std::string>> shadows;
  int32_t pb[2] = {3, usr_};
  for (;;) {
    DDDatabankRow row{};
    DDCurDatabank(base_, pb, 0, nullptr, 0, &row);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (row.logical_id == lid && row.type == 'S')
      shadows.emplace_back(row.id, Trimmed(row.file, 256));
    pb[0] = 0;
  }
  for (const auto& [id, file] : shadows) {
    int32_t del[2] = {0, usr_};
    DDDelDatabank(base_, del, id, 0, nullptr, 0);
    if (del[0] < 0) return del[0];
    files->push_back(file);
  }
  return 0;
}

// An ident: the current ident needs the IDENT privilege, and drops neither
// itself nor the catalog's own idents. The idents it made (each keeps its
// creator) go with it, depth first, and with each its schemas, databanks,
// ident row, the privileges it holds and what it passed on of them. Under
// RESTRICT only an ident that owns nothing, made none and passed nothing
// on.
int32_t Drop::DropIdent() {
  const std::string current = DDCurrentIdent(base_, usr_);
  if (ReservedIdent(t_.name) || t_.name == current) return kRefused;
  int32_t pb[2] = {1, usr_}, id = 0, kind = 0;
  DDCurGrantee(base_, pb, 0, t_.name.data(), Len(t_.name), &id, nullptr, &kind);
  if (pb[0] < 0) return pb[0];
  if (pb[0] != 0 || kind == 5) return kNotFound;
  const int32_t held =
      DDHoldsSystemPrivilege(base_, usr_, kPrivilegeIdent, current.data(), Len(current));
  if (held < 0) return held;
  if (held == 0) return kRefused;
  struct Made {
    int32_t id;
    std::string name;
  };
  std::vector<Made> idents{{id, t_.name}};
  std::set<int32_t> seen{id};
  for (size_t k = 0; k < idents.size(); ++k) {
    int32_t c[2] = {1, usr_};
    for (;;) {
      char name[kSqlMaxNameBytes + 1] = {};
      int32_t made = 0, made_kind = 0;
      DDCurCreatedIdents(base_, c, idents[k].id, name, &made, &made_kind);
      if (c[0] == 1) break;
      if (c[0] != 0) return c[0];
      // Each ident once, whatever its rows say.
      if (seen.insert(made).second) idents.push_back({made, Trimmed(name, kSqlMaxNameBytes)});
      c[0] = 0;
    }
  }
  for (const Made& m : idents)
    if (m.name == current || ReservedIdent(m.name)) return kRefused;
  if (t_.restrict) {
    if (idents.size() > 1) return kRefused;
    std::vector<SchemaObject> owned;
    if (int32_t st = SchemaObjects(base_, usr_, t_.name, true, &owned); st != 0) return st;
    if (!owned.empty()) return kRefused;
  }
  queued_.clear();
  module_parts_.clear();
  // The idents made last first: an ident's objects may rest on its
  // creator's.
  for (auto it = idents.rbegin(); it != idents.rend(); ++it)
    if (int32_t st = DropIdentRows(it->name); st != 0) return st;
  return 0;
}

// What ident `name` owns and its own rows.
int32_t Drop::DropIdentRows(const std::string& name) {
  std::vector<SchemaObject> owned;
  if (int32_t st = SchemaObjects(base_, usr_, name, true, &owned); st != 0) return st;
  for (const SchemaObject& o : owned) {
    if (o.kind == kObjectSchema) {
      if (int32_t st = DropSchemaNamed(o.name, name); st != 0) return st;
    } else if (o.kind == kObjectDatabank) {
      if (int32_t st = DropDatabankNamed(o.name, name); st != 0) return st;
    }
  }
  // Its own schema, made with it (kept outside every schema).
  int32_t status = 0;
  if (DDSchemaOwner(base_, usr_, name, &status) == name) {
    if (int32_t st = DropSchemaNamed(name, name); st != 0) return st;
  }
  if (status < 0) return status;
  // What it holds, to take back what it passed on once its own rows are
  // gone.
  ddl::IdentPrivileges held;
  if (int32_t st = ddl::HeldByIdent(base_, usr_, name, &held); st != 0) return st;
  // Its object, ident and privilege rows, and its table and column
  // privileges; a privilege another session grants it meanwhile is refused.
  DdlHoldRemoved(usr_, Removed::kIdent, name);
  int32_t pb[2] = {1, usr_};
  for (;;) {
    int32_t gone = 0, kind = 0;
    DDDelIdent(base_, pb, name.data(), Len(name), &gone, &kind, nullptr);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    pb[0] = 0;
  }
  pb[0] = 0;
  DDDelGranteeTablePrivs(base_, pb, name.data(), Len(name));
  if (pb[0] != 0) return pb[0];
  const int32_t st = ddl::RevokePassedOn(base_, usr_, name, held, t_.restrict, &held_table_);
  return st == 2 ? kRefused : st;
}

}  // namespace ddl_drop
