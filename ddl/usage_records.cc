// DDRegUsage (usage_records.h) over the dictionary's privilege tests and
// object usage rows.
#include "ddl/usage_records.h"

#include <algorithm>
#include <string>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/idents.h"
#include "ddl/privilege_lookups.h"
#include "ddl/routine_registration.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

constexpr int32_t kDelete = 3, kReferences = 5;

// The object privilege kind a used object needs (0 none, -1 no usage).
int32_t PrivilegeOf(int32_t used_kind) {
  switch (used_kind) {
    case kUsageDomain:
      return 6;
    case kUsageProcedure:
      return 7;
    case kUsageFunction:
      return 8;
    case kUsageSequence:
      return 9;
    case kUsageCollation:
    case kUsageTable:
    case kUsageView:
      return 0;
  }
  return -1;
}

// The using kinds that rest on a table privilege (the privilege-usage
// table's kinds: views, routines, triggers, checks, stored statements).
bool RestsOnPrivilege(int32_t user_kind) {
  switch (user_kind) {
    case kUsageView:
    case kUsageProcedure:
    case kUsageFunction:
    case 13:
    case kUsageConstraint:
    case 22:
      return true;
  }
  return false;
}

// The users whose use of a whole table rests on a table privilege of
// their own (a view's rows name its columns; a check is its table's).
bool UsageOfWholeTable(int32_t user_kind) {
  return user_kind == kUsageProcedure || user_kind == kUsageFunction || user_kind == 13 ||
         user_kind == 22;
}

}  // namespace

void DDRegUsage(int32_t* base, int32_t* pb, const DDUsage& u) {
  const int32_t usr = pb[1];
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  // Nothing rests on what another session's kept work removes.
  if (int32_t held = DdlRemovedHeld(usr, u.used_id); held != 0) {
    pb[0] = held;
    return;
  }
  // What the definer makes over a privilege it may not pass on is not its
  // to pass on either: the routine's EXECUTE is then written without grant
  // option, and a trigger is refused (the registration reads the word).
  auto held_without_grant_option = [&] { Wd(base, ucom, DDUCOM_GRANT_OPTION) = 0; };
  const int32_t privilege = PrivilegeOf(u.used_kind);
  if (privilege < 0 || u.privilege < kSelect || u.privilege > kReferences) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  char ident[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t c[2] = {0, usr};
  DDCurrentSchema(base, c, ident, &length);
  length = std::clamp(length, 0, kSqlMaxNameBytes);
  const bool of_table = u.used_kind == kUsageTable || u.used_kind == kUsageView;
  std::string column;
  if (u.column != nullptr && u.column_length > 0)
    column.assign(u.column, static_cast<size_t>(std::min(u.column_length, kSqlMaxNameBytes)));
  if (of_table && u.column_number >= 1) {
    // The table's privilege covers its every column; without it, the
    // column's own (DELETE has none). (A group's table privileges are rows
    // of its members' own, copied by the grants.)
    int32_t held = 0;
    c[0] = 0;
    DDChkTablePriv(base, c, u.used_id, u.privilege, ident, length, &held);
    // Its own row or PUBLIC's, grantable (1, 2) or not (3, 4).
    bool grantable = c[0] == 0 && (held == 1 || held == 2);
    if (c[0] > 0 && !column.empty() && u.privilege != kDelete) {
      c[0] = 0;
      int32_t column_grantable = 0;
      DDChkColumnPriv(base, c, u.used_id, u.privilege, column.data(),
                      static_cast<int32_t>(column.size()), ident, length, &held, &column_grantable);
      grantable = c[0] == 0 && column_grantable == 1;
    }
    if (c[0] != 0) {
      pb[0] = c[0] < 0 ? c[0] : 2;
      return;
    }
    if (!grantable) held_without_grant_option();
  } else if (privilege > 0) {
    // Held by the definer, through PUBLIC or through a group of his.
    const int32_t held = DDHoldsPrivilege(base, usr, privilege, u.used_id, ident, length);
    if (held <= 0) {
      pb[0] = held < 0 ? held : 2;
      return;
    }
    const int32_t passes =
        ddl::MayPassOn(base, usr, privilege, u.used_id, std::string(ident, length));
    if (passes < 0) {
      pb[0] = passes;
      return;
    }
    if (passes == 0) held_without_grant_option();
  }
  // The object-level row is what DROP's dependents and RESTRICT read; a
  // column-level row keeps the column besides it: a table's or view's in
  // the privilege-usage table (DDInsPrivUsage writes both, ALTER TABLE's
  // column checks and REVOKE of a column read it), the using table's
  // column of a domain, sequence or collation in the type-usage table.
  c[0] = 0;
  if (of_table && !column.empty() && RestsOnPrivilege(u.user_kind)) {
    DDInsPrivUsage(base, c, u.user_id, column.data(), static_cast<int32_t>(column.size()),
                   u.used_id, u.user_kind, u.privilege);
    pb[0] = c[0] == 2 ? 0 : c[0];
    return;
  }
  DDInsObjUsage(base, c, u.user_id, u.user_kind, u.used_id, u.used_kind);
  if (c[0] == 2) c[0] = 0;
  // A table used as a whole by a routine, trigger or statement (DELETE
  // FROM T names no column): the row without column is what a revoke of
  // the table's privilege finds it by.
  if (c[0] == 0 && of_table && column.empty() && UsageOfWholeTable(u.user_kind)) {
    DDInsPrivUsage(base, c, u.user_id, "", 0, u.used_id, u.user_kind, u.privilege);
    if (c[0] == 2) c[0] = 0;
  }
  const bool typed_column = u.user_kind == kUsageTable && !column.empty() &&
                            (u.used_kind == kUsageDomain || u.used_kind == kUsageSequence ||
                             u.used_kind == kUsageCollation);
  if (c[0] == 0 && typed_column) {
    DDInsTypeUse(base, c, u.used_kind, u.used_id, u.user_id, column.data(),
                 static_cast<int32_t>(column.size()));
    if (c[0] == 2) c[0] = 0;
  }
  pb[0] = c[0];
}

void DDUsersOf(int32_t* base, int32_t* pb, int32_t id, int32_t id_kind,
               std::vector<std::pair<int32_t, int32_t>>* users) {
  const int32_t usr = pb[1];
  std::vector<std::pair<int32_t, int32_t>> found;
  int32_t c[2] = {1, usr};
  for (;;) {
    int32_t dependent = 0, kind = 0;
    DDCurDependents(base, c, id, "", 0, &dependent, &kind);
    if (c[0] == 1) break;
    if (c[0] != 0) {
      pb[0] = c[0];
      return;
    }
    if (dependent != id) found.emplace_back(dependent, kind);
    c[0] = 0;
  }
  for (auto [user, kind] : found) {
    // The dependents cursor names no index among its kinds: an index that
    // orders a column by a collation is its only one, found by its key row.
    if (kind == DD_NO_DEPENDENT_KIND) {
      int32_t x[2] = {0, usr};
      DDIndexAttr index{};
      DDCmpIndexAttr(base, x, user, &index);
      if (x[0] < 0) {
        pb[0] = x[0];
        return;
      }
      // DDKeyKindOf's kinds of "INDEX" and "INDEX UNIQUE".
      if (x[0] == 0 && (index.kind == 2 || index.kind == 4)) kind = kObjectIndex;
    }
    if (id_kind == kUsageTable && kind == kObjectTrigger) {
      int32_t t[2] = {0, usr};
      char table_name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
      int32_t table = 0;
      DDGetTriggerNames(base, t, user, table_name, &table, schema);
      if (t[0] < 0) {
        pb[0] = t[0];
        return;
      }
      if (t[0] == 0 && table == id) continue;
    }
    users->emplace_back(user, kind);
  }
  pb[0] = 0;
}
