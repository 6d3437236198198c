// The dictionary procedures of idents: CREATE IDENT's DDCreIdent and the
// password alteration's DDSetIdentPassword. Parameter blocks as every
// dictionary procedure's: word 0 the status, word 1 the requesting USR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Ident kinds as the dictionary stores them.
inline constexpr int32_t kIdentGroup = 1, kIdentProgram = 2, kIdentUser = 3, kIdentOsUser = 4;
// The stored password field's bytes.
inline constexpr int32_t kIdentPasswordBytes = 18;

// DDCreIdent: 0 created; 1 a reserved name or an ident of the name exists;
// 2 the current ident lacks the IDENT privilege; 4 the ident's schema name
// is in use; -19075 without work block; -19089 a kind outside 1-4; -19113 a
// name over 128 or a password over 18 bytes; other dictionary errors.
// `password` nullptr with length 0 is no password.
void DDCreIdent(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                const char* password, int32_t password_length, int32_t kind, bool with_schema);

// DDSetIdentPassword: pb[0] the mode on entry (1 the password). 0 done; 1
// no such ident; 2 a GROUP; 3 an OS_USER; 4 another ident's password
// without the IDENT privilege (asked before the ident is looked up, so the
// answer tells nothing of which idents there are); -19075; -19089; -19113.
void DDSetIdentPassword(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                        const char* password, int32_t password_length);

// The current ident's name: the level name, or the alternate user's.
std::string DDCurrentIdent(int32_t* base, int32_t usr);

// Does the ident `name` hold the privilege `kind` on `object` (0 for a
// system privilege: 1 DATABANK, 2 IDENT, ...; else TABLE on a databank, a
// domain's, a sequence's, ...): itself, through PUBLIC or through a group
// it is a member of. 1 when it does, 0 when not, negative on an error.
int32_t DDHoldsPrivilege(int32_t* base, int32_t usr, int32_t kind, int32_t object, const char* name,
                         int32_t name_length);
inline int32_t DDHoldsSystemPrivilege(int32_t* base, int32_t usr, int32_t kind, const char* name,
                                      int32_t name_length) {
  return DDHoldsPrivilege(base, usr, kind, 0, name, name_length);
}
// The groups the ident `name` is a member of (its MEMBER privileges, which
// a grant writes for every group of a chain), by name; negative on an
// error.
int32_t DDGroupsOf(int32_t* base, int32_t usr, const char* name, int32_t name_length,
                   std::vector<std::string>* groups);
