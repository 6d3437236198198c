// Idents: CREATE IDENT and the alteration of an ident's password, their
// executors (inside the definition skeleton) and dictionary procedures. An
// ident's row keeps its password scrambled with its name, as the login
// scrambles what a client sends; an ident and its schema are objects
// outside every schema, as the creation of a database writes the
// administrator's.
#include "ddl/idents.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/named_objects.h"
#include "ddl/stored_statements.h"
#include "ddl/tree_reader.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/password_scramble.h"
#include "platform/sql_limits.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

// Privilege kinds DDCreIdent writes for a new PROGRAM ident (3) or GROUP ident (4), the same
// values as the header's kPrivKindProgram and kPrivKindMember.
constexpr int32_t kPrivilegeProgram = 3, kPrivilegeMember = 4;
// The grantee DDHoldsPrivilege checks second, after the ident itself.
constexpr char kPublic[] = "PUBLIC";

// Node words of CREATE IDENT (kind 5) and of the password alteration (11).
constexpr int32_t IDN_NAME = 3, IDN_TYPE = 4, IDN_PASSWORD = 5, IDN_SCHEMA = 6;
// Node words of the password alteration; its record is read up to PWN_PASSWORD.
constexpr int32_t PWN_NAME = 3, PWN_PASSWORD = 4;

// Drops trailing blanks only. For example, "SALES  " with n 7 gives "SALES" (5 bytes), an
// all-blank name gives an empty string, and leading blanks stay.
std::string Trimmed(const char* name, int32_t n) {
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name, static_cast<size_t>(n));
}

// The match is exact and case-sensitive against these five names; DDCreIdent answers 1 for them,
// as for an ident that already exists.
bool Reserved(const std::string& name) {
  for (const char* r : {"PUBLIC", "ZAVOR", "SYSTEM", "_SYSTEM", "ODBC"})
    if (name == r) return true;
  return false;
}

// The 18-byte stored password field of an ident.
std::array<uint8_t, kIdentPasswordBytes> PasswordField(const std::string& name,
                                                       const char* password, int32_t length) {
  // Both buffers are kPasswordBytes wide and start as blanks, so a shorter password or name comes
  // out blank-padded.
  uint8_t pw[kPasswordBytes], ident[kPasswordBytes];
  std::memset(pw, ' ', sizeof pw);
  std::memset(ident, ' ', sizeof ident);
  std::memcpy(pw, password, static_cast<size_t>(length));
  // A name longer than kPasswordBytes is cut to its first kPasswordBytes bytes before scrambling.
  std::memcpy(ident, name.data(), std::min<size_t>(name.size(), kPasswordBytes));
  std::array<uint8_t, kIdentPasswordBytes> stored{};
  // The stored field is made from both padded buffers, so the same password under two ident names
  // is handed two different inputs.
  mdr_password_scramble_ident(stored.data(), pw, ident);
  return stored;
}

// One DDChkPrivilege call for one grantee name. The result is true only on status 1. A negative
// status is copied to *status, and any other status gives false without touching *status.
bool HoldsDirectly(int32_t* base, int32_t usr, int32_t kind, int32_t object, const char* name,
                   int32_t length, int32_t* status) {
  int32_t pb[2] = {0, usr};
  DDChkPrivilege(base, pb, kind, object, name, length);
  if (pb[0] < 0) *status = pb[0];
  return pb[0] == 1;
}

// The dictionary block of one call: status 0 and the requesting user.
struct Call {
  // pb[0] is the status the dictionary call writes back; pb[1] is the requesting user.
  int32_t pb[2];
  explicit Call(int32_t usr) : pb{0, usr} {}
  int32_t status() const { return pb[0]; }
};

}  // namespace

// The current schema's name is taken as the current ident. The length is clamped to
// 0..kSqlMaxNameBytes, so a negative length gives an empty string and the extra zeroed byte is
// never part of the result.
std::string DDCurrentIdent(int32_t* base, int32_t usr) {
  char name[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, usr};
  DDCurrentSchema(base, pb, name, &length);
  return std::string(name, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
}

// Works in two passes over direct memberships only. The first pass scans the ident's system
// privileges and keeps the object ids of MEMBER rows. The second pass looks each id up for its
// name. The scan is finished before any name lookup starts.
int32_t DDGroupsOf(int32_t* base, int32_t usr, const char* name, int32_t name_length,
                   std::vector<std::string>* groups) {
  std::vector<int32_t> ids;
  // 1 starts the scan; every row after the first is asked for with 0. The loop ends on the first
  // nonzero status.
  int32_t pb[2] = {1, usr};
  for (;;) {
    int32_t got_kind = 0, object = 0;
    DDCurSysPrivs(base, pb, name, name_length, "", 0, &got_kind, &object);
    if (pb[0] != 0) break;
    if (got_kind == kPrivilegeMember) ids.push_back(object);
    pb[0] = 0;
  }
  // A positive status here is the scan's end; only a negative one is an error.
  if (pb[0] < 0) return pb[0];
  for (int32_t group : ids) {
    char group_name[kSqlMaxNameBytes] = {};
    int32_t id = 0, group_kind = 0;
    int32_t g[2] = {2, usr};
    DDCurGrantee(base, g, group, nullptr, 0, &id, group_name, &group_kind);
    if (g[0] < 0) return g[0];
    // A positive lookup status skips that id without error, and names are trimmed of their blank
    // padding.
    if (g[0] == 0) groups->push_back(Trimmed(group_name, kSqlMaxNameBytes));
  }
  return 0;
}

// Returns 1 at the first hit, checking in this order: the ident's own rows, then PUBLIC, then each
// group the ident is directly a member of. Groups of those groups are not followed. The result is
// 0 when nothing matches, and a negative status stops the search at once.
int32_t DDHoldsPrivilege(int32_t* base, int32_t usr, int32_t kind, int32_t object, const char* name,
                         int32_t name_length) {
  int32_t status = 0;
  if (HoldsDirectly(base, usr, kind, object, name, name_length, &status)) return 1;
  if (status < 0) return status;
  if (HoldsDirectly(base, usr, kind, object, kPublic, Len(kPublic), &status)) return 1;
  if (status < 0) return status;
  std::vector<std::string> groups;
  if (int32_t st = DDGroupsOf(base, usr, name, name_length, &groups); st < 0) return st;
  for (const std::string& n : groups) {
    if (HoldsDirectly(base, usr, kind, object, n.data(), Len(n), &status)) return 1;
    if (status < 0) return status;
  }
  return 0;
}

// Answers 0 when done, 1 for a reserved or existing name, 2 when the creator lacks the IDENT
// privilege, 4 when the schema name is taken, and negative on error.
void DDCreIdent(int32_t* base, int32_t* pb, const char* name_bytes, int32_t name_length,
                const char* password, int32_t password_length, int32_t kind, bool with_schema) {
  const int32_t usr = pb[1];
  auto answer = [&](int32_t status) { pb[0] = status; };
  if (Wd(base, usr, USR_DDUCOM) == 0) return answer(ERR_USER_NO_DICTIONARY_WORK);
  if (kind < kIdentGroup || kind > kIdentOsUser) return answer(ERR_NO_PRIVILEGE_KIND);
  if (name_length < 1 || name_length > kSqlMaxNameBytes || password_length < 0 ||
      password_length > kIdentPasswordBytes)
    return answer(ERR_INVALID_PARAMETER_VALUE);
  const std::string name = Trimmed(name_bytes, name_length);
  if (Reserved(name)) return answer(1);
  // A GROUP never gets a schema. Otherwise two consecutive ids are drawn: id for the ident and id
  // + 1 for its schema.
  const bool schema = with_schema && kind != kIdentGroup;
  int32_t id = 0;
  {
    Call c(usr);
    if (DDNewIds(base, c.pb, schema ? 2 : 1, &id) != 0) return answer(c.status());
  }
  const std::string creator = DDCurrentIdent(base, usr);
  const int32_t held =
      DDHoldsSystemPrivilege(base, usr, kPrivilegeIdent, creator.data(), Len(creator));
  if (held < 0) return answer(held);
  // An answer of 0 means the IDENT privilege is held neither directly nor through PUBLIC or a
  // group.
  if (held == 0) return answer(2);
  // A GROUP keeps blanks; an OS_USER without a password a NULL field.
  std::array<uint8_t, kIdentPasswordBytes> field{};
  const uint8_t* stored = field.data();
  if (kind == kIdentGroup) {
    field.fill(' ');
  } else if (kind == kIdentOsUser && password_length == 0) {
    stored = nullptr;
  } else {
    field = PasswordField(name, password, password_length);
  }
  {
    Call c(usr);
    // The creator is kept with the ident: dropping it drops what it made.
    DDInsIdent(base, c.pb, name.data(), Len(name), id, kind, stored,
               stored == nullptr ? 0 : kIdentPasswordBytes, Wd(base, usr, USR_USERID));
    // Status 2 from the insert is an ident of the name already present, reported like a reserved
    // name.
    if (c.status() == 2) return answer(1);
    if (c.status() != 0) return answer(c.status());
  }
  // The creator of a PROGRAM or GROUP ident receives that ident's PROGRAM or MEMBER privilege,
  // with grant option and from kSystemGrantor. For example, creating a group makes its creator a
  // member of it.
  if (kind == kIdentProgram || kind == kIdentGroup) {
    Call c(usr);
    DDInsPrivilege(base, c.pb, kind == kIdentProgram ? kPrivilegeProgram : kPrivilegeMember, id,
                   true, creator.data(), Len(creator), kSystemGrantor, Len(kSystemGrantor));
    if (c.status() > 0) return answer(ERR_CATALOG_ROW_MISSING);
    if (c.status() < 0) return answer(c.status());
  }
  {
    Call c(usr);
    // The ident's object row carries an empty schema name: idents sit outside every schema.
    DdlInsObject(base, c.pb, id, kObjectIdent, "", name);
    if (c.status() == 2) return answer(1);
    if (c.status() != 0) return answer(c.status());
  }
  if (!schema) return answer(0);
  {
    // A schema of the name, whoever owns it.
    int32_t status = 0;
    // Any existing schema of this name, whatever its owner, answers 4.
    const std::string owner = DDSchemaOwner(base, usr, name, &status);
    if (status < 0) return answer(status);
    if (!owner.empty()) return answer(4);
  }
  {
    Call c(usr);
    DdlInsObject(base, c.pb, id + 1, kObjectSchema, "", name);
    if (c.status() == 2) return answer(4);
    if (c.status() != 0) return answer(c.status());
  }
  Call c(usr);
  DDInsSchema(base, c.pb, id + 1);
  // Status 2 from the schema insert is also mapped to 4, the same answer as a taken schema name.
  answer(c.status() == 2 ? 4 : c.status());
}

void DDSetIdentPassword(int32_t* base, int32_t* pb, const char* name_bytes, int32_t name_length,
                        const char* password, int32_t password_length) {
  const int32_t usr = pb[1], mode = pb[0];
  auto answer = [&](int32_t status) { pb[0] = status; };
  if (Wd(base, usr, USR_DDUCOM) == 0) return answer(ERR_USER_NO_DICTIONARY_WORK);
  // The entry pb[0] is only range-checked (the executor passes 1); the update below is always
  // called with 1.
  if (mode < 1 || mode > 4) return answer(ERR_NO_PRIVILEGE_KIND);
  if (name_length < 1 || name_length > kSqlMaxNameBytes || password_length < 0 ||
      password_length > kIdentPasswordBytes)
    return answer(ERR_INVALID_PARAMETER_VALUE);
  const std::string name = Trimmed(name_bytes, name_length);
  // An ident changes its own password; another's takes the IDENT
  // privilege, or any session could take over any login (the
  // administrator's too).
  const std::string current = DDCurrentIdent(base, usr);
  if (name != current) {
    const int32_t held =
        DDHoldsSystemPrivilege(base, usr, kPrivilegeIdent, current.data(), Len(current));
    if (held < 0) return answer(held);
    if (held == 0) return answer(4);
  }
  // The field is built from the trimmed name exactly as DDCreIdent builds it.
  const auto field = PasswordField(name, password, password_length);
  Call c(usr);
  c.pb[0] = 1;
  DDUpdObjIdent(base, c.pb, name.data(), Len(name), 0, field.data());
  // Translates the update's statuses: 3 becomes 2 and 4 becomes 3, which the executor reports as
  // its own errors. Status 5 (an unchanged password) counts as done.
  switch (c.status()) {
    case 0:
    case 5:  // the same password again
      return answer(0);
    case 1:
      return answer(1);
    case 3:
      return answer(2);
    case 4:
      return answer(3);
    default:
      return answer(c.status());
  }
}

// The record is read up to IDN_SCHEMA.
void ExecuteCreateIdent(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, IDN_SCHEMA + 1);
  const std::string name(tree.Text(n[IDN_NAME]));
  const std::string password(tree.Counted(n[IDN_PASSWORD]));
  // The statement's type code: 0 GROUP, 1 USER, 2 PROGRAM, 3 OS_USER.
  static constexpr int32_t kKindOf[] = {kIdentGroup, kIdentUser, kIdentProgram, kIdentOsUser};
  const int32_t type = n[IDN_TYPE];
  // A type outside 0..3 becomes kind 0 and is left to DDCreIdent's range check.
  const int32_t kind = type >= 0 && type <= 3 ? kKindOf[type] : 0;
  const bool with_schema = n[IDN_SCHEMA] != 0;
  RunDefinition(
      ctx, node,
      [&] {
        int32_t pb[2] = {0, ctx->session};
        DDCreIdent(DefinitionBase(), pb, name.data(), Len(name), password.data(), Len(password),
                   kind, with_schema);
        return pb[0];
      },
      [&](int32_t status) {
        // The handler returns true for the statuses it reports itself; any other status is left to
        // RunDefinition.
        switch (status) {
          case 1:
            // Only this error is tied to the statement node and names the ident; 2 and 4 are
            // reported with node 0.
            DefinitionError(ctx, node, ERR_IDENT_EXISTS_ALREADY, ParamItem('I', name));
            return true;
          case 2:
            DefinitionError(ctx, 0, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx, "IDENT", ""));
            return true;
          case 4:
            DefinitionError(ctx, 0, ERR_IDENTS_SCHEMA_USE, "");
            return true;
        }
        return false;
      });
}

// Reads the name and the counted password from the node, then runs DDSetIdentPassword with 1 in
// pb[0].
void ExecuteAlterPassword(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, PWN_PASSWORD + 1);
  const std::string name(tree.Text(n[PWN_NAME]));
  const std::string password(tree.Counted(n[PWN_PASSWORD]));
  RunDefinition(
      ctx, node,
      [&] {
        int32_t pb[2] = {1, ctx->session};
        DDSetIdentPassword(DefinitionBase(), pb, name.data(), Len(name), password.data(),
                           Len(password));
        return pb[0];
      },
      [&](int32_t status) {
        switch (status) {
          case 1:
            // Each case reports one of DDSetIdentPassword's translated statuses. Status 4, the
            // IDENT privilege missing for another ident's password, names the target ident.
            DefinitionError(ctx, node, ERR_UTILITY_NO_SUCH_IDENT, ParamItem('I', name));
            return true;
          case 2:
            DefinitionError(ctx, node, ERR_SESSION_ALREADY_INSIDE_PREPARE, "");
            return true;
          case 3:
            DefinitionError(ctx, node, ERR_IDENT_PASSWORD_NOT_VALID, ParamItem('I', name));
            return true;
          case 4:
            DefinitionError(ctx, 0, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx, "IDENT", name));
            return true;
        }
        return false;
      });
}
