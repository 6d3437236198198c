// GRANT and REVOKE: the executors of statement kinds 15-20 read the
// statement's privileges, objects and grantees into one call each, run
// them in one dictionary transaction and report each call's status; the
// grant procedures write the privilege rows. The revoke procedures are in
// privilege_revokes.cc.
#include "ddl/grant_revoke.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ddl/alter_rows.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/foreign_keys.h"
#include "ddl/idents.h"
#include "ddl/privilege_lookups.h"
#include "ddl/stored_statements.h"
#include "ddl/tree_reader.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/statement_functions.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

// A grant on an object, or to a grantee, that another session's kept work
// removes (a DROP, a REVOKE of the object's privileges): ERR_TABLE_LOCKED, else 0.
int32_t RemovalHeld(int32_t usr, int32_t object, const std::string& grantee) {
  if (object != 0 && DdlRemovedHeld(usr, object) != 0) return ERR_TABLE_LOCKED;
  return DdlRemovedHeld(usr, Removed::kIdent, grantee);
}

using ddl::Length;

// Statement kinds.
constexpr int32_t kGrantSystem = 15, kGrantObject = 16, kGrantTable = 17;
constexpr int32_t kRevokeSystem = 18, kRevokeObject = 19, kRevokeTable = 20;

// Node words: the privileges (15, 17, 18, 20) or the variant (16, 19),
// then the objects (not 15 and 18), the grantees, the grant option word and
// REVOKE's behaviour (1 RESTRICT).
constexpr int32_t GRN_FIRST = 3;
constexpr int32_t kRestrictWord = 1;

// The privilege kind of a system privilege's index (IDENT, DATABANK,
// SCHEMA, BACKUP, SHADOW, STATISTICS) and of an object privilege's
// variant (PROGRAM, MEMBER, TABLE on a databank, DOMAIN, PROCEDURE,
// FUNCTION, SEQUENCE, STATEMENT, COLLATION).
constexpr int32_t kSystemKinds[] = {2, 1, 12, 10, 11, 13};
constexpr int32_t kGrantRevokeObjectKinds[] = {3, 4, 5, 6, 7, 8, 9, 17, 15};

// The table privilege record: its kind (0 ALL) and column list.
constexpr int32_t PRV_KIND = 0, PRV_COLUMNS = 1;

struct Statement {
  int32_t kind = 0;
  std::vector<PrivilegeCall> calls;
};

std::string NameText(const ddl::TreeReader& tree, int32_t name_part) {
  return std::string(tree.Text(tree.Record(name_part, 4)[NPT_NAME]));
}

void ReadQualified(SqlCompileCtx* ctx, const ddl::TreeReader& tree, int32_t node,
                   std::string* schema, std::string* name) {
  tree.Record(node, 4);
  ddl::CheckName(tree, node);
  QualifiedName q;
  qqnamget(ctx, node, &q);
  *name = q.name[0];
  *schema = q.name[1];
}

// Every call of the statement, in the order they run: system privileges by
// privilege, then grantee; the others by object, grantee, privilege and
// column.
Statement ReadStatement(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qrdgrn");
  Statement s;
  const int32_t* n = tree.Record(node, GRN_FIRST + 5);
  s.kind = n[0];
  const bool revoke = s.kind >= kRevokeSystem;
  const bool system = s.kind == kGrantSystem || s.kind == kRevokeSystem;
  const int32_t grantees = n[system ? GRN_FIRST + 1 : GRN_FIRST + 2];
  const int32_t option = n[system ? GRN_FIRST + 2 : GRN_FIRST + 3];
  const int32_t behaviour = revoke ? n[system ? GRN_FIRST + 3 : GRN_FIRST + 4] : kRestrictWord;
  std::vector<std::string> names;
  tree.ForEach(grantees, [&](int32_t g) { names.push_back(NameText(tree, g)); });
  PrivilegeCall base;
  base.grant_option = option != 0;
  base.restrict = behaviour == kRestrictWord;
  if (system) {
    tree.ForEach(n[GRN_FIRST], [&](int32_t p) {
      const int32_t index = tree.Record(p, 1)[0];
      if (index < 0 || index >= static_cast<int32_t>(std::size(kSystemKinds))) tree.Bad();
      for (const std::string& g : names) {
        PrivilegeCall c = base;
        c.privilege = kSystemKinds[index];
        c.grantee = g;
        s.calls.push_back(c);
      }
    });
    return s;
  }
  const bool table = s.kind == kGrantTable || s.kind == kRevokeTable;
  int32_t object_kind = 0;
  if (!table) {
    const int32_t variant = n[GRN_FIRST];
    // USAGE ON SCHEMA and EXECUTE ON MODULE (9, 10) name no kind a
    // privilege row has: refused as the dictionary refuses such a kind.
    if (variant < 0 || variant >= static_cast<int32_t>(std::size(kGrantRevokeObjectKinds)))
      qcinterr(ctx, revoke ? "QRT: REVOKE" : "QRT: GRANT", ERR_NO_PRIVILEGE_KIND);
    object_kind = kGrantRevokeObjectKinds[variant];
  }
  tree.ForEach(n[GRN_FIRST + 1], [&](int32_t object) {
    PrivilegeCall o = base;
    ReadQualified(ctx, tree, object, &o.schema, &o.object);
    for (const std::string& g : names) {
      o.grantee = g;
      if (!table) {
        PrivilegeCall c = o;
        c.privilege = object_kind;
        s.calls.push_back(c);
        continue;
      }
      tree.ForEach(n[GRN_FIRST], [&](int32_t p) {
        const int32_t* privilege = tree.Record(p, 2);
        if (privilege[PRV_KIND] < 0 || privilege[PRV_KIND] > kTablePrivTrigger) tree.Bad();
        PrivilegeCall c = o;
        c.privilege = privilege[PRV_KIND];
        if (privilege[PRV_COLUMNS] == 0) {
          s.calls.push_back(c);
          return;
        }
        tree.ForEach(privilege[PRV_COLUMNS], [&](int32_t column) {
          c.column = NameText(tree, column);
          s.calls.push_back(c);
        });
      });
    }
  });
  return s;
}

// ALL: one call for every table privilege the current ident holds on the
// table (SELECT when it holds none, to report the table as unknown); a
// revoke's, for every table privilege.
std::vector<PrivilegeCall> ExpandAll(int32_t* base, int32_t usr, const PrivilegeCall& c,
                                     bool revoke) {
  std::vector<PrivilegeCall> out;
  if (revoke) {
    for (int32_t privilege = kTablePrivSelect; privilege <= kTablePrivTrigger; ++privilege) {
      PrivilegeCall one = c;
      one.privilege = privilege;
      out.push_back(one);
    }
    return out;
  }
  int32_t table = 0;
  bool view = false;
  const std::string ident = DDCurrentIdent(base, usr);
  if (ddl::FindTable(base, usr, c.schema, c.object, &table, &view) == 0) {
    for (int32_t privilege = kTablePrivSelect; privilege <= kTablePrivTrigger; ++privilege) {
      int32_t held = 0;
      int32_t pb[2] = {0, usr};
      DDChkTablePriv(base, pb, table, privilege, ident.data(), Length(ident), &held);
      if (pb[0] != 0 || held == 0) continue;
      PrivilegeCall one = c;
      one.privilege = privilege;
      out.push_back(one);
    }
  }
  if (out.empty()) {
    PrivilegeCall one = c;
    one.privilege = kTablePrivSelect;
    out.push_back(one);
  }
  return out;
}

std::string Qualified(const PrivilegeCall& c) {
  return c.schema.empty() ? c.object : c.schema + "." + c.object;
}

// The user error of a status by statement kind (the table of GRANT and
// REVOKE's reports); false for a status the kind does not list.
bool Report(SqlCompileCtx* ctx, int32_t node, int32_t kind, int32_t status,
            const PrivilegeCall& c) {
  const bool revoke = kind >= kRevokeSystem;
  const bool table = kind == kGrantTable || kind == kRevokeTable;
  const bool system = kind == kGrantSystem || kind == kRevokeSystem;
  auto error = [&](int32_t code, const std::string& params) {
    DefinitionError(ctx, node, code, params);
    return true;
  };
  switch (status) {
    case 2:
      return error(ERR_UTILITY_NO_SUCH_IDENT, ParamItem('I', c.grantee));
    case 3:
      if (system) return false;
      return error(table ? ERR_TABLE_DOES_NOT_EXIST : ERR_CONSTRAINT_NOT_EXIST,
                   ParamItem('A', Qualified(c)));
    case 4:
      return error(revoke ? ERR_REVOKE_SELF : ERR_GRANT_SELF, "");
    case 5:
      if (kind == kGrantTable) return error(ERR_COLUMN_NOT_EXIST, ParamItem('E', c.column));
      if (kind == kRevokeTable) return error(ERR_RESTRICTED, "");
      return false;
    case 6:
      if (kind == kRevokeTable) return error(ERR_COLUMN_NOT_EXIST, ParamItem('E', c.column));
      if (revoke) return error(ERR_RESTRICTED, "");
      return false;
    case 7:
      return revoke || table ? false : error(ERR_GROUP_ITSELF, "");
    case 8:
      return kind == kGrantObject ? error(ERR_MEMBER_ON_PUBLIC, "") : false;
    case 9:
      return revoke || table ? false : error(ERR_GROUP_CHAIN, "");
    case 10:
      return kind == kGrantObject ? error(ERR_MEMBER_TO_PUBLIC, "") : false;
  }
  return false;
}

void Execute(SqlCompileCtx* ctx, int32_t node) {
  Statement s = ReadStatement(ctx, node);
  const bool revoke = s.kind >= kRevokeSystem;
  int32_t* base = DefinitionBase();
  // Inside CREATE SCHEMA an object of another schema is refused at once.
  if (ctx->schema_flag != 0 && (s.kind == kGrantObject || s.kind == kRevokeObject)) {
    for (const PrivilegeCall& c : s.calls) {
      if (c.schema.empty()) continue;
      char schema[kSqlMaxNameBytes + 1] = {};
      int32_t length = 0;
      int32_t pb[2] = {0, ctx->session};
      DDChkSchema(base, pb, schema, &length);
      if (c.schema != std::string(schema, static_cast<size_t>(length))) {
        DefinitionError(ctx, node, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', c.schema));
        return;
      }
    }
  }
  const PrivilegeCall* failed = nullptr;
  int32_t warnings = 0;
  std::string held_table;    // a table REVOKE's dropped foreign key needed
  std::string busy_routine;  // a routine REVOKE's drop met running
  RunDefinition(
      ctx, node,
      [&]() -> int32_t {
        warnings = 0;
        failed = nullptr;
        held_table.clear();
        busy_routine.clear();
        for (const PrivilegeCall& written : s.calls) {
          std::vector<PrivilegeCall> calls{written};
          const bool table = s.kind == kGrantTable || s.kind == kRevokeTable;
          const bool all = table && written.privilege == 0;
          if (all) calls = ExpandAll(base, ctx->session, written, revoke);
          // ALL warns once: a grant when one of its privileges was not
          // granted, a revoke when none was revoked.
          int32_t nothing = 0;
          for (const PrivilegeCall& c : calls) {
            int32_t pb[2] = {0, ctx->session};
            switch (s.kind) {
              case kGrantSystem:
              case kGrantObject:
                DDGrantPriv(base, pb, c);
                break;
              case kGrantTable:
                DDGrantTablePriv(base, pb, c);
                break;
              case kRevokeSystem:
              case kRevokeObject:
                DDRevokePriv(base, pb, c, &busy_routine);
                break;
              default:
                DDRevokeTablePriv(base, pb, c, &held_table, &busy_routine);
                break;
            }
            if (pb[0] == 1) {
              ++nothing;
              if (!all) ++warnings;
              continue;
            }
            if (pb[0] != 0) {
              failed = &written;
              return pb[0];
            }
          }
          const int32_t count = static_cast<int32_t>(calls.size());
          if (all && (revoke ? nothing == count : nothing > 0)) ++warnings;
        }
        return 0;
      },
      [&](int32_t status) {
        return failed != nullptr && Report(ctx, node, s.kind, status, *failed);
      },
      [&](int32_t status) {
        // A routine the revoke would drop while a statement runs it, as
        // DROP refuses it.
        if (status == ERR_ROUTINE_STILL_USE) {
          DefinitionError(ctx, node, status, ParamItem('C', busy_routine));
          return true;
        }
        if (held_table.empty() ||
            (status != ERR_HELD_OTHER && status != ERR_HELD_USE && status != ERR_TABLE_LOCKED))
          return false;
        DefinitionError(ctx, node, status, ParamItem('A', held_table));
        return true;
      });
  // A warning for each call that granted or revoked nothing, once the
  // statement has run to its end (a run again would count them again).
  if (failed == nullptr)
    for (int32_t i = 0; i < warnings; ++i)
      qcerrec(ctx, &WsWord(ctx, node, STN_LINE), "QRT",
              revoke ? ERR_PRIVILEGE_NOT_REVOKED : ERR_PRIVILEGE_NOT_GRANTED, kSevWarning, nullptr);
}

}  // namespace

void ExecuteGrant(SqlCompileCtx* ctx, int32_t node) {
  Execute(ctx, node);
}

void ExecuteRevoke(SqlCompileCtx* ctx, int32_t node) {
  Execute(ctx, node);
}

// ---- Grants ---------------------------------------------------------------

namespace {

// The members of a group that are no groups themselves, by name.
int32_t GroupMembers(int32_t* base, int32_t usr, int32_t group, std::vector<std::string>* out) {
  out->clear();
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t kind = 0;
    char name[kSqlMaxNameBytes];
    DDGetGranteeById(base, pb, group, &kind, name);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    int32_t n = kSqlMaxNameBytes;
    while (n > 0 && name[n - 1] == ' ') --n;
    if (kind != kIdentGroup) out->emplace_back(name, static_cast<size_t>(n));
    pb[0] = 0;
  }
}

// A table privilege's rows for one grantee: the table row and, for a
// privilege held by column, the rows of `columns` (each grantable as
// `column_grantable` says, else as the table row) and the table row's mark
// of whether every column holds it.
int32_t WriteTableGrant(int32_t* base, int32_t usr, int32_t table, int32_t privilege,
                        bool by_column, const std::vector<std::string>& columns,
                        const std::string& grantee, const std::string& grantor, bool grantable,
                        const std::vector<bool>* column_grantable = nullptr) {
  int32_t ins[2] = {0, usr};
  DDInsTablePriv(base, ins, table, privilege, grantee.data(), Length(grantee), grantor.data(),
                 Length(grantor), grantable, false);
  if (ins[0] != 0) return ins[0] > 0 ? ERR_CATALOG_ROW_MISSING : ins[0];
  for (size_t k = 0; k < columns.size(); ++k) {
    const std::string& column = columns[k];
    const bool flag = column_grantable != nullptr ? (*column_grantable)[k] : grantable;
    ins[0] = 0;
    DDInsColumnPriv(base, ins, table, privilege, column.data(), Length(column), grantee.data(),
                    Length(grantee), grantor.data(), Length(grantor), flag);
    if (ins[0] != 0) return ins[0] > 0 ? ERR_CATALOG_ROW_MISSING : ins[0];
  }
  if (!by_column) return 0;
  ins[0] = 0;
  DDUpdTablePriv(base, ins, table, privilege, grantee.data(), Length(grantee), grantor.data(),
                 Length(grantor));
  return ins[0] < 0 ? ins[0] : 0;
}

bool ByColumn(int32_t privilege) {
  return privilege == kTablePrivSelect || privilege == kTablePrivInsert ||
         privilege == kTablePrivUpdate || privilege == kTablePrivReferences;
}

}  // namespace

// DDGrantTablePriv: the grantee and the table, the current ident's right
// to pass the privilege on, the table row and its column rows.
void DDGrantTablePriv(int32_t* base, int32_t* pb, const PrivilegeCall& c) {
  const int32_t usr = pb[1];
  const std::string ident = DDCurrentIdent(base, usr);
  auto done = [&](int32_t status) { pb[0] = status; };
  if (c.grantee == ident) return done(4);
  int32_t grantee_id = 0, grantee_kind = 0;
  if (int32_t st = ddl::FindGrantee(base, usr, c.grantee, &grantee_id, &grantee_kind); st != 0)
    return done(st == 1 ? 2 : st);
  int32_t table = 0;
  bool view = false;
  if (int32_t st = ddl::FindTable(base, usr, c.schema, c.object, &table, &view); st != 0)
    return done(st == 1 ? 3 : st);
  if (int32_t st = RemovalHeld(usr, table, c.grantee); st != 0) return done(st);
  // A table the current ident holds no privilege on is one it cannot see.
  bool sees = false;
  for (int32_t privilege = kTablePrivSelect; privilege <= kTablePrivTrigger && !sees; ++privilege) {
    int32_t held = 0, chk[2] = {0, usr};
    DDChkTablePriv(base, chk, table, privilege, ident.data(), Length(ident), &held);
    if (chk[0] < 0) return done(chk[0]);
    sees = chk[0] == 0 && held != 0;
  }
  if (!sees) return done(3);
  const bool by_column = ByColumn(c.privilege);
  if (!c.column.empty()) {
    if (!by_column) return done(5);
    if (int32_t st = ddl::FindColumn(base, usr, table, c.column); st != 0)
      return done(st == 1 ? 5 : st);
  }
  // The current ident must hold it with grant option (its own row or
  // PUBLIC's); for a column, that column's too.
  int32_t held = 0;
  int32_t chk[2] = {0, usr};
  DDChkTablePriv(base, chk, table, c.privilege, ident.data(), Length(ident), &held);
  if (chk[0] < 0) return done(chk[0]);
  if (chk[0] != 0 || (held != 1 && held != 2)) return done(1);
  std::vector<std::string> columns;
  if (by_column) {
    std::vector<std::string> all;
    if (c.column.empty()) {
      if (int32_t st = ddl::TableColumns(base, usr, table, &all); st != 0) return done(st);
    } else {
      all = {c.column};
    }
    for (const std::string& column : all) {
      int32_t col_held = 0, col_grantable = 0, cp[2] = {0, usr};
      DDChkColumnPriv(base, cp, table, c.privilege, column.data(), Length(column), ident.data(),
                      Length(ident), &col_held, &col_grantable);
      if (cp[0] < 0) return done(cp[0]);
      // A column named is passed on by a grantable row of that column (the
      // table row is grantable when any column was given with the option);
      // the whole table's privilege holds for a column without a row.
      if ((cp[0] == 0 && col_grantable == 1) || c.column.empty()) columns.push_back(column);
    }
    if (columns.empty()) return done(1);
  }
  // A grant without grant option keeps the one this grantor gave before.
  bool grantable = c.grant_option;
  if (!grantable) {
    int32_t pb2[2] = {1, usr};
    for (;;) {
      int32_t privilege = 0, held = 0, on = 0;
      std::string grantor;
      DDCurTablePrivs(base, pb2, c.grantee.data(), Length(c.grantee), table, false, &privilege,
                      &held, &on, &grantor);
      if (pb2[0] == 1) break;
      if (pb2[0] != 0) return done(pb2[0]);
      grantable |= privilege == c.privilege && grantor == ident && held == 1;
      pb2[0] = 0;
    }
  }
  // A column keeps a grant option only its own row had: a grant of
  // another column without the option gives that column none.
  std::vector<bool> column_grantable(columns.size(), c.grant_option);
  for (size_t k = 0; k < columns.size() && grantable && !c.grant_option; ++k) {
    int32_t held_before = 0, before = 0, cp[2] = {0, usr};
    DDChkColumnPriv(base, cp, table, c.privilege, columns[k].data(), Length(columns[k]),
                    c.grantee.data(), Length(c.grantee), &held_before, &before);
    if (cp[0] < 0) return done(cp[0]);
    column_grantable[k] = cp[0] == 0 && held_before == 1 && before == 1;
  }
  if (int32_t st = WriteTableGrant(base, usr, table, c.privilege, by_column, columns, c.grantee,
                                   ident, grantable, &column_grantable);
      st != 0)
    return done(st);
  // A group's members hold it too, the group as their grantor.
  if (grantee_kind == kIdentGroup) {
    std::vector<std::string> members;
    if (int32_t st = GroupMembers(base, usr, grantee_id, &members); st != 0) return done(st);
    for (const std::string& m : members) {
      if (m == ident) continue;
      if (int32_t st = WriteTableGrant(base, usr, table, c.privilege, by_column, columns, m,
                                       c.grantee, c.grant_option);
          st != 0)
        return done(st);
    }
  }
  done(0);
}

namespace {

int32_t InsertPrivilege(int32_t* base, int32_t usr, int32_t kind, int32_t object, bool grantable,
                        const std::string& grantee, const std::string& grantor) {
  int32_t pb[2] = {0, usr};
  DDInsPrivilege(base, pb, kind, object, grantable, grantee.data(), Length(grantee), grantor.data(),
                 Length(grantor));
  // A row present already took the grantable flag.
  if (pb[0] == 2) return 0;
  return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
}

// A new member's rows of what its group holds, the group as their grantor
// (so that what is revoked from the group, or the membership itself, takes
// them again): the group's table privileges with their column rows, and its
// system and object privileges but its memberships, which the walk up the
// chain gives.
int32_t CopyGroupPrivileges(int32_t* base, int32_t usr, const std::string& group,
                            const std::string& member) {
  struct Held {
    int32_t table, privilege;
    bool grantable;
  };
  std::vector<Held> tables;
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t privilege = 0, grantable = 0, table = 0;
    DDCurTablePrivs(base, pb, group.data(), Length(group), 0, false, &privilege, &grantable, &table,
                    nullptr);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    tables.push_back({table, privilege, grantable == 1});
    pb[0] = 0;
  }
  for (const Held& h : tables) {
    std::vector<std::string> columns;
    if (ByColumn(h.privilege)) {
      std::vector<std::string> all;
      if (int32_t st = ddl::TableColumns(base, usr, h.table, &all); st != 0) return st;
      for (const std::string& column : all) {
        int32_t held = 0, cp[2] = {0, usr};
        DDChkColumnPriv(base, cp, h.table, h.privilege, column.data(), Length(column), group.data(),
                        Length(group), &held);
        if (cp[0] < 0) return cp[0];
        if (cp[0] == 0 && held == 1) columns.push_back(column);
      }
    }
    if (int32_t st = WriteTableGrant(base, usr, h.table, h.privilege, ByColumn(h.privilege),
                                     columns, member, group, h.grantable);
        st != 0)
      return st;
  }
  struct Privilege {
    int32_t kind, object;
  };
  std::vector<Privilege> others;
  pb[0] = 1;
  for (;;) {
    int32_t kind = 0, object = 0;
    DDCurSysPrivs(base, pb, group.data(), Length(group), "", 0, &kind, &object);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (kind != kPrivKindMember) others.push_back({kind, object});
    pb[0] = 0;
  }
  for (const Privilege& p : others) {
    const int32_t held = ddl::HeldPrivilege(base, usr, p.kind, p.object, group);
    if (held < 0) return held;
    if (int32_t st = InsertPrivilege(base, usr, p.kind, p.object, held == 2, member, group);
        st != 0)
      return st;
  }
  return 0;
}

// MEMBER: `member` joins `group` (and every group the group belongs to,
// up its chain, each group once, so that a cycle of groups ends). A member
// that was not in a group before gets the group's privileges.
int32_t JoinGroup(int32_t* base, int32_t usr, int32_t group, const std::string& member,
                  bool grantable, const std::string& grantor) {
  std::vector<int32_t> chain{group};
  std::vector<int32_t> seen;
  while (!chain.empty()) {
    const int32_t g = chain.back();
    chain.pop_back();
    if (std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
    seen.push_back(g);
    const int32_t before = ddl::HeldPrivilege(base, usr, kPrivKindMember, g, member);
    if (before < 0) return before;
    if (int32_t st = InsertPrivilege(base, usr, kPrivKindMember, g, grantable, member, grantor);
        st != 0)
      return st;
    std::string group_name;
    if (int32_t st = ddl::IdentName(base, usr, g, &group_name); st != 0)
      return st < 0 ? st : ERR_CATALOG_ROW_MISSING;
    if (before == 0) {
      if (int32_t st = CopyGroupPrivileges(base, usr, group_name, member); st != 0) return st;
    }
    // Up the chain, whether or not the member was there already.
    std::vector<int32_t> above;
    if (int32_t st = ddl::GroupsOf(base, usr, group_name, &above); st != 0) return st;
    chain.insert(chain.end(), above.begin(), above.end());
  }
  return 0;
}

}  // namespace

// DDGrantPriv: system and object privileges.
void DDGrantPriv(int32_t* base, int32_t* pb, const PrivilegeCall& c) {
  const int32_t usr = pb[1];
  auto done = [&](int32_t status) { pb[0] = status; };
  if (c.privilege < 1 || c.privilege > 18) return done(ERR_NO_PRIVILEGE_KIND);
  const std::string ident = DDCurrentIdent(base, usr);
  if (c.grantee == ident) return done(4);
  if (c.privilege == kPrivKindMember) {
    if (c.object == ddl::kPublicGrantee) return done(8);
    if (c.grantee == ddl::kPublicGrantee) return done(10);
  }
  if ((c.privilege == kPrivKindMember || c.privilege == kPrivKindProgram) && c.grantee == c.object)
    return done(7);
  int32_t grantee_id = 0, grantee_kind = 0;
  if (int32_t st = ddl::FindGrantee(base, usr, c.grantee, &grantee_id, &grantee_kind); st != 0)
    return done(st == 1 ? 2 : st);
  int32_t object = 0;
  const bool system = !DDPrivKindHasObject(c.privilege);
  if (!system) {
    if (int32_t st = ddl::FindPrivilegeObject(base, usr, c.privilege, c.schema, c.object, &object);
        st != 0)
      return done(st == 1 ? 3 : st);
  }
  if (int32_t st = RemovalHeld(usr, object, c.grantee); st != 0) return done(st);
  // The grantor must be able to pass it on.
  const int32_t may = ddl::MayPassOn(base, usr, c.privilege, object, ident);
  if (may < 0) return done(may);
  if (may == 0) return done(1);
  if (c.privilege == kPrivKindMember) {
    if (grantee_kind == kIdentGroup) {
      // A group joins: not when it is in the object group's chain already.
      const int32_t in = ddl::HeldPrivilege(base, usr, kPrivKindMember, object, c.grantee);
      if (in < 0) return done(in);
      std::vector<int32_t> up;
      if (int32_t st = ddl::GroupsOf(base, usr, c.object, &up); st != 0) return done(st);
      if (in != 0 || std::find(up.begin(), up.end(), grantee_id) != up.end()) return done(9);
      if (int32_t st =
              InsertPrivilege(base, usr, kPrivKindMember, object, c.grant_option, c.grantee, ident);
          st != 0)
        return done(st);
      std::vector<std::string> members;
      if (int32_t st = GroupMembers(base, usr, grantee_id, &members); st != 0) return done(st);
      for (const std::string& m : members)
        if (int32_t st = JoinGroup(base, usr, object, m, c.grant_option, ident); st != 0)
          return done(st);
      return done(0);
    }
    return done(JoinGroup(base, usr, object, c.grantee, c.grant_option, ident));
  }
  const int32_t before = ddl::HeldPrivilege(base, usr, c.privilege, object, c.grantee);
  if (before < 0) return done(before);
  // A grant without grant option of a row this grantor gave already keeps
  // that row as it is (its grant option too).
  bool present = false;
  if (!c.grant_option && before != 0) {
    int32_t cur[2] = {1, usr};
    for (;;) {
      int32_t kind = 0, on = 0;
      DDCurSysPrivs(base, cur, c.grantee.data(), Length(c.grantee), ident.data(), Length(ident),
                    &kind, &on);
      if (cur[0] == 1) break;
      if (cur[0] != 0) return done(cur[0]);
      present |= kind == c.privilege && on == object;
      cur[0] = 0;
    }
  }
  if (present) return done(0);
  if (int32_t st =
          InsertPrivilege(base, usr, c.privilege, object, c.grant_option, c.grantee, ident);
      st != 0)
    return done(st);
  // A group's members that are no groups get the row too, the group as
  // their grantor.
  if (grantee_kind == kIdentGroup && before == 0) {
    std::vector<std::string> members;
    if (int32_t st = GroupMembers(base, usr, grantee_id, &members); st != 0) return done(st);
    for (const std::string& m : members)
      if (int32_t st =
              InsertPrivilege(base, usr, c.privilege, object, c.grant_option, m, c.grantee);
          st != 0)
        return done(st);
  }
  done(0);
}
