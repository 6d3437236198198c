// GRANT and REVOKE (statement kinds 15-20): their executors and the
// dictionary procedures they call, one call for every privilege, object and
// grantee of the statement. A grant writes privilege rows (grantor the
// current ident); a revoke removes them and what rested on them: the same
// privilege wherever the grantee passed it on, the views that read through
// it, the view privileges that came with it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

// Privilege kinds of the privilege rows (table 27).
inline constexpr int32_t kPrivKindDatabank = 1, kPrivKindIdent = 2, kPrivKindProgram = 3,
                         kPrivKindMember = 4, kPrivKindTable = 5, kPrivKindDomain = 6,
                         kPrivKindProcedure = 7, kPrivKindFunction = 8, kPrivKindSequence = 9,
                         kPrivKindCollation = 15, kPrivKindStatement = 17;
// Table privilege kinds (tables 25 and 26).
inline constexpr int32_t kTablePrivSelect = 1, kTablePrivInsert = 2, kTablePrivDelete = 3,
                         kTablePrivUpdate = 4, kTablePrivReferences = 5, kTablePrivLoad = 6,
                         kTablePrivTrigger = 7;

// One call of a procedure: the privilege, its object and the grantee.
struct PrivilegeCall {
  int32_t privilege = 0;       // a privilege kind, or a table privilege kind
  std::string grantee;         // "PUBLIC" is every ident
  std::string schema, object;  // the object (a table or view for 17 and 20)
  std::string column;          // empty: the whole table
  bool grant_option = false;   // WITH GRANT OPTION, or GRANT OPTION FOR
  bool restrict = true;        // REVOKE's RESTRICT (else CASCADE)
};

// Statuses of the procedures (pb[0]): 0 done, 1 nothing granted or
// revoked (a warning), 2 unknown grantee, 3 unknown object (or a table the
// current ident holds no privilege on), 4 the current ident itself; GRANT:
// 5 an unknown column, 7 a group or program on itself, 8 MEMBER ON PUBLIC,
// 9 a group already in the group's chain, 10 MEMBER to PUBLIC; REVOKE: 6
// (system and object) or 5 (table) RESTRICT met what rests on the
// privilege, 6 (table) an unknown column. Negative: an error.
void DDGrantPriv(int32_t* base, int32_t* pb, const PrivilegeCall& call);
void DDGrantTablePriv(int32_t* base, int32_t* pb, const PrivilegeCall& call);
// A revoke under CASCADE that would drop a routine a statement of any
// session runs is -12752, the routine's name (schema.name) into
// *busy_routine; nothing is revoked.
void DDRevokePriv(int32_t* base, int32_t* pb, const PrivilegeCall& call,
                  std::string* busy_routine = nullptr);
// A revoke of REFERENCES under CASCADE drops the foreign keys that rested
// on it: a table of theirs another session holds open is -16003, one this
// session holds -16004, one another transaction has changed and not
// committed -16001, its name (schema.name) into *held_table.
void DDRevokeTablePriv(int32_t* base, int32_t* pb, const PrivilegeCall& call,
                       std::string* held_table = nullptr, std::string* busy_routine = nullptr);

namespace ddl {
// What an ident holds: (table, table privilege) and (privilege kind,
// object) pairs, and whether it is a group (its members hold what it
// passed them as its members).
struct IdentPrivileges {
  std::set<std::pair<int32_t, int32_t>> tables, objects;
  bool group = false;
};
int32_t HeldByIdent(int32_t* base, int32_t usr, const std::string& ident, IdentPrivileges* out);
// An ident dropped, its own privilege rows gone: what it passed on of
// `held` goes, wherever its grantees passed it on in turn, with the views
// resting on it. Under RESTRICT anything found is 2 (kept), else 0 or an
// error: -16003 / -16004 / -16001 for a table a dropped foreign key needed,
// held open by another session or this one or changed by another
// transaction not committed, its name into *held_table.
int32_t RevokePassedOn(int32_t* base, int32_t usr, const std::string& ident,
                       const IdentPrivileges& held, bool restrict, std::string* held_table);
// The ident that made object `id` (the owner of its schema), read before
// its rows go; empty for an object without a row of its own.
int32_t ObjectCreator(int32_t* base, int32_t usr, int32_t id, std::string* creator);
// An INSTEAD OF trigger of `event` (1 INSERT, 2 UPDATE, 3 DELETE) on view
// `view` gone, its rows removed: the view's marks are brought back in line
// and, once no trigger of the event stands, `creator` loses the event's
// privilege "_SYSTEM" gave with the trigger, with what rested on it
// (as REVOKE ... CASCADE). A view that takes the change itself gave its
// creator the privilege: it stays. A view already gone: 0, nothing to do.
int32_t ViewTriggerDropped(int32_t* base, int32_t usr, int32_t view, int32_t event,
                           const std::string& creator);
}  // namespace ddl
