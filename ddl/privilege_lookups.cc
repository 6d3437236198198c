// The lookups GRANT and REVOKE share, over the dictionary's statements.
#include "ddl/privilege_lookups.h"

#include <cstring>
#include <string>
#include <vector>

#include "ddl/grant_revoke.h"
#include "ddl/idents.h"
#include "ddl/stored_statements.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "platform/sql_limits.h"

namespace ddl {
namespace {

constexpr int32_t kObjectDomain = 2, kObjectProcedure = 11, kObjectFunction = 12,
                  kObjectSequence = 14, kObjectCollation = 18, kObjectStatement = 22;
constexpr int32_t kViewKind = 3, kViewSynonymKind = 4;

// The schema as written, or the current one.
int32_t SchemaOf(int32_t* base, int32_t usr, const std::string& schema, std::string* out) {
  // The buffer is one byte longer than the longest name and zeroed, so a copied schema always ends
  // in a zero byte; a longer schema answers 1, not found, before the copy could overrun it.
  char field[kSqlMaxNameBytes + 1] = {};
  if (schema.size() > kSqlMaxNameBytes) return 1;
  std::memcpy(field, schema.data(), schema.size());
  int32_t length = Length(schema);
  int32_t pb[2] = {0, usr};
  // DDChkSchema may rewrite both the field and the length (the header's empty schema becomes the
  // current one), so the result is built from the length it hands back, not from the input's.
  DDChkSchema(base, pb, field, &length);
  if (pb[0] < 0) return pb[0];
  *out = std::string(field, static_cast<size_t>(length));
  return 0;
}

// Gives 0 for any privilege kind without an object looked up by schema and name;
// FindPrivilegeObject answers 1 (not found) for those.
int32_t ObjectKindOf(int32_t privilege) {
  switch (privilege) {
    case kPrivKindDomain:
      return kObjectDomain;
    case kPrivKindProcedure:
      return kObjectProcedure;
    case kPrivKindFunction:
      return kObjectFunction;
    case kPrivKindSequence:
      return kObjectSequence;
    case kPrivKindCollation:
      return kObjectCollation;
    case kPrivKindStatement:
      return kObjectStatement;
  }
  return 0;
}

}  // namespace

int32_t FindGrantee(int32_t* base, int32_t usr, const std::string& name, int32_t* id,
                    int32_t* kind) {
  *id = 0;
  *kind = 0;
  // PUBLIC has no ident row: it counts as found with id 0 and kind 0, and the dictionary is not
  // asked.
  if (name == kPublicGrantee) return 0;
  int32_t pb[2] = {1, usr};
  DDCurGrantee(base, pb, 0, name.data(), Length(name), id, nullptr, kind);
  if (pb[0] < 0) return pb[0];
  // A row found with a kind outside 1 to 4 answers 1, not found, just as a missing row does.
  return pb[0] == 0 && *kind >= 1 && *kind <= 4 ? 0 : 1;
}

int32_t FindTable(int32_t* base, int32_t usr, const std::string& schema, const std::string& name,
                  int32_t* id, bool* view) {
  std::string owner;
  // The schema is resolved first; its not-found (1) or its error passes back unchanged.
  if (int32_t st = SchemaOf(base, usr, schema, &owner); st != 0) return st;
  DDViewCheck found{};
  int32_t pb[2] = {0, usr};
  DDChkView(base, pb, owner.data(), Length(owner), name.data(), Length(name), &found);
  if (pb[0] < 0) return pb[0];
  if (pb[0] != 0) return 1;
  *id = found.id;
  *view = found.kind == kViewKind || found.kind == kViewSynonymKind;
  return 0;
}

int32_t FindColumn(int32_t* base, int32_t usr, int32_t table, const std::string& column) {
  DDColumnRow row{};
  int32_t pb[2] = {0, usr};
  DDGetColumn(base, pb, table, 0, 0, column.data(), Length(column), &row, nullptr, 0);
  // A negative status is an error, 0 found, and any positive status not found.
  return pb[0] < 0 ? pb[0] : pb[0] == 0 ? 0 : 1;
}

int32_t TableColumns(int32_t* base, int32_t usr, int32_t table, std::vector<std::string>* out) {
  out->clear();
  // Columns are asked for by position from 1 up, and the first positive status ends the list, so a
  // table without columns gives an empty list and 0. An error midway returns with the columns read
  // so far left in out.
  for (int32_t position = 1;; ++position) {
    DDColumnRow row{};
    int32_t pb[2] = {0, usr};
    DDGetColumn(base, pb, table, 0, position, "", 0, &row, nullptr, 0);
    if (pb[0] < 0) return pb[0];
    if (pb[0] != 0) return 0;
    out->emplace_back(row.name, static_cast<size_t>(row.name_length));
  }
}

int32_t FindPrivilegeObject(int32_t* base, int32_t usr, int32_t privilege,
                            const std::string& schema, const std::string& name, int32_t* id) {
  *id = 0;
  if (privilege == kPrivKindProgram || privilege == kPrivKindMember) {
    int32_t kind = 0;
    const int32_t st = FindGrantee(base, usr, name, id, &kind);
    // PUBLIC answers found (0, id 0) for either kind without its kind being checked. Example:
    // PROGRAM over a group's name finds kind kIdentGroup, not kIdentProgram, so it answers 1.
    if (st != 0 || name == kPublicGrantee) return st;
    // A program ident for PROGRAM, a group for MEMBER.
    const int32_t wanted = privilege == kPrivKindProgram ? kIdentProgram : kIdentGroup;
    return kind == wanted ? 0 : 1;
  }
  // TABLE names a databank by its name alone; the schema is not used.
  if (privilege == kPrivKindTable) {
    DDDatabankRow row{};
    int32_t pb[2] = {1, usr};
    DDCurDatabank(base, pb, 0, name.data(), Length(name), &row);
    if (pb[0] < 0) return pb[0];
    // A shadow is a file of its databank, no databank of its own.
    if (pb[0] != 0 || row.type == 'S') return 1;
    *id = row.id;
    return 0;
  }
  const int32_t kind = ObjectKindOf(privilege);
  if (kind == 0) return 1;
  std::string owner;
  if (int32_t st = SchemaOf(base, usr, schema, &owner); st != 0) return st;
  int32_t pb[2] = {0, usr};
  DDSelObject(base, pb, owner.data(), Length(owner), name.data(), Length(name), kind, id);
  if (pb[0] < 0) return pb[0];
  return pb[0] == 0 ? 0 : 1;
}

int32_t HeldTablePrivilege(int32_t* base, int32_t usr, int32_t table, int32_t privilege,
                           const std::string& column, const std::string& grantee) {
  int32_t held = 0;
  int32_t pb[2] = {0, usr};
  DDChkTablePriv(base, pb, table, privilege, grantee.data(), Length(grantee), &held);
  if (pb[0] < 0) return pb[0];
  // 1 and 3: a row of the grantee's own (grantable or not); 2 and 4 are
  // PUBLIC's, which is another grantee's.
  int32_t table_held = 0;
  // The grantee's own row: held 1 maps to 2 (with grant option), held 3 to 1 (without).
  if (pb[0] == 0 && (held == 1 || held == 3)) table_held = held == 1 ? 2 : 1;
  // For PUBLIC any row found counts as its own: held 1 or 2 gives 2, any other value 1.
  if (grantee == kPublicGrantee && pb[0] == 0) table_held = held == 1 || held == 2 ? 2 : 1;
  // With a column, the table answer is dropped and only the column row decides. Example: a
  // grantable table row but no column row answers 0.
  if (column.empty()) return table_held;
  // A column's privilege: its own column row, grantable as one of its
  // rows is.
  pb[0] = 0;
  int32_t grantable = 0;
  DDChkColumnPriv(base, pb, table, privilege, column.data(), Length(column), grantee.data(),
                  Length(grantee), &held, &grantable);
  if (pb[0] < 0) return pb[0];
  // The column row counts when it is the grantee's own (held 1), or for PUBLIC whenever one is
  // found.
  const bool own = pb[0] == 0 && (held == 1 || grantee == kPublicGrantee);
  if (!own) return 0;
  return grantable == 1 ? 2 : 1;
}

int32_t HeldPrivilege(int32_t* base, int32_t usr, int32_t privilege, int32_t object,
                      const std::string& grantee) {
  int32_t pb[2] = {0, usr};
  // The status is the answer: 0 not held, 1 without grant option, 2 with, negative an error.
  DDChkPrivGrant(base, pb, privilege, object, grantee.data(), Length(grantee));
  return pb[0];
}

// The groups ident `name` is a member of (its MEMBER rows), by id.
int32_t GroupsOf(int32_t* base, int32_t usr, const std::string& name, std::vector<int32_t>* out) {
  out->clear();
  // Status 1 opens the cursor and 0 fetches the next row; a returned 1 ends it. Rows of kinds
  // other than MEMBER are skipped.
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t kind = 0, object = 0;
    DDCurSysPrivs(base, pb, name.data(), Length(name), "", 0, &kind, &object);
    if (pb[0] == 1) return 0;
    if (pb[0] != 0) return pb[0];
    if (kind == kPrivKindMember) out->push_back(object);
    pb[0] = 0;
  }
}

int32_t IdentName(int32_t* base, int32_t usr, int32_t id, std::string* name) {
  char text[kSqlMaxNameBytes];
  int32_t got = 0, kind = 0;
  int32_t pb[2] = {2, usr};
  // Mode 2 looks the ident up by id; the name comes back blank-padded, with no terminating zero.
  DDCurGrantee(base, pb, id, nullptr, 0, &got, text, &kind);
  if (pb[0] != 0) return pb[0];
  int32_t n = kSqlMaxNameBytes;
  while (n > 0 && text[n - 1] == ' ') --n;
  *name = std::string(text, static_cast<size_t>(n));
  return 0;
}

// Whether `ident` may pass a system or object privilege on: a grantable row
// of its own, of PUBLIC's, or of a group it is a member of.
int32_t MayPassOn(int32_t* base, int32_t usr, int32_t privilege, int32_t object,
                  const std::string& ident) {
  // Holders are tried in order: the ident, PUBLIC, then each group. A group whose name lookup
  // fails is skipped. The first grantable row (held 2) answers 1, and an error stops the search.
  // Example: the ident holds 1 and a group holds 2, so the answer is 1.
  std::vector<std::string> holders{ident, kPublicGrantee};
  std::vector<int32_t> groups;
  if (int32_t st = GroupsOf(base, usr, ident, &groups); st != 0) return st;
  for (int32_t g : groups) {
    std::string name;
    if (IdentName(base, usr, g, &name) == 0) holders.push_back(name);
  }
  for (const std::string& h : holders) {
    const int32_t held = HeldPrivilege(base, usr, privilege, object, h);
    if (held < 0) return held;
    if (held == 2) return 1;
  }
  return 0;
}

}  // namespace ddl
