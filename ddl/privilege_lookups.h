// The lookups GRANT and REVOKE share: the current ident, a grantee, a table
// or view, a column, and the object of an object privilege. Each answers 0
// when found, 1 when not, or a negative error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ddl {

inline constexpr char kPublicGrantee[] = "PUBLIC";
inline constexpr char kSystemGrantorName[] = "_SYSTEM";

inline int32_t Length(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// A grantee by name: its id and ident kind (1 GROUP ... 4 OS_USER).
// "PUBLIC" is found without a lookup (id 0, kind 0).
int32_t FindGrantee(int32_t* base, int32_t usr, const std::string& name, int32_t* id,
                    int32_t* kind);
// A table or view (a synonym followed) by schema and name; an empty schema
// is the current one. *view is true for a view.
int32_t FindTable(int32_t* base, int32_t usr, const std::string& schema, const std::string& name,
                  int32_t* id, bool* view);
// A column of a table by name.
int32_t FindColumn(int32_t* base, int32_t usr, int32_t table, const std::string& column);
// The columns of a table, in order.
int32_t TableColumns(int32_t* base, int32_t usr, int32_t table, std::vector<std::string>* out);
// The object an object privilege of kind `privilege` names: an ident for
// PROGRAM and MEMBER, a databank for TABLE, otherwise an object of the
// privilege's object kind by schema (empty: the current one) and name.
int32_t FindPrivilegeObject(int32_t* base, int32_t usr, int32_t privilege,
                            const std::string& schema, const std::string& name, int32_t* id);

// Does `grantee` hold table privilege `privilege` on `table` (of one column
// when given) by a row of its own: 0 not, 1 without grant option, 2 with.
int32_t HeldTablePrivilege(int32_t* base, int32_t usr, int32_t table, int32_t privilege,
                           const std::string& column, const std::string& grantee);
// The same for a system or object privilege (DDChkPrivGrant).
int32_t HeldPrivilege(int32_t* base, int32_t usr, int32_t privilege, int32_t object,
                      const std::string& grantee);

// The groups ident `name` is a member of (its MEMBER rows), by id.
int32_t GroupsOf(int32_t* base, int32_t usr, const std::string& name, std::vector<int32_t>* out);
// An ident's name by id.
int32_t IdentName(int32_t* base, int32_t usr, int32_t id, std::string* name);
// Whether `ident` may pass a system or object privilege on: 1 by a
// grantable row of its own, of PUBLIC's or of a group it is a member of; 0
// not.
int32_t MayPassOn(int32_t* base, int32_t usr, int32_t privilege, int32_t object,
                  const std::string& ident);

}  // namespace ddl
