// Stored statements and the small dictionary helpers the definitions share:
// the schema ownership check, the dictionary side of a prepared statement
// kept in the catalog (object kind STATEMENT: its row, its text, its
// numbered items), the two words of the session's work area the prepare
// reads, and the physical table request of CREATE TABLE and CREATE INDEX.
// Parameter blocks as every dictionary procedure's: word 0 the status,
// word 1 the requesting USR.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/sql_limits.h"

inline constexpr int32_t kObjectStatement = 22;
inline constexpr int32_t kPrivilegeStatement = 17;

// The work block's last registered statement id and its system-mode word
// (a statement registered without the schema check).
inline constexpr int32_t DDUCOM_LAST_STATEMENT = 134;
inline constexpr int32_t DDUCOM_SYSTEM_MODE = 135;

// DDChkSchema: 0 when the schema (the 128-byte field, `*length` bytes)
// belongs to the current ident; 1 otherwise, and when *length was 0 the
// current ident's name is put into the field and *length set. Inside
// CREATE SCHEMA (the work block's schema mode) the schema being made is
// the current one: it answers 0, and an empty field takes its name.
// -19075 without work block.
void DDChkSchema(int32_t* base, int32_t* pb, char schema[kSqlMaxNameBytes], int32_t* length);

// The ident owning schema `name`, "" when there is no such schema;
// *status a negative dictionary status, else 0.
std::string DDSchemaOwner(int32_t* base, int32_t usr, const std::string& name, int32_t* status);

// DDRegSysObj: registers a statement object in `schema` (length 0: the
// current ident's): 3 a schema of another ident (unless the system-mode
// word is set), 2 the name is taken; the object row, the creator's
// STATEMENT privilege; the id into *id and the work block.
void DDRegSysObj(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 const char* name, int32_t name_length, int32_t* id);

// One item of a stored statement: its value word and its nesting level
// and, when `length` > 0, its bytes.
struct DDStatementItemValue {
  int32_t value, level;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
};
// The bytes of an item a statement's description is kept in.
inline constexpr int32_t DD_DESCRIPTION_ITEM_BYTES = 60;
// DDDescribe1: the statement row of `id` (which must be the id registered
// last: otherwise nothing is written, status 0), kind 1 or 2 (else
// -19089), its text (source of the statement) and the items numbered from
// 1; statement `stm` (0 none) gets STATUS 6 when a text is stored.
void DDDescribe1(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t kind,
                 const uint8_t* text, int32_t text_length,
                 std::span<const DDStatementItemValue> items);
// DDDescribe2: a stored statement by owner schema and name: its id and
// text length; 1 not found.
void DDDescribe2(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 const char* name, int32_t name_length, int32_t* id, int32_t* text_length);
// DDDescribe3: the text of statement `id`, piece by piece, into `out`
// (`capacity` bytes); its length in *length. 1 when there is none; -19113
// when it does not fit.
void DDDescribe3(int32_t* base, int32_t* pb, int32_t id, uint8_t* out, int32_t capacity,
                 int32_t* length);
// DDDescribe4: item `item` (from 1) of statement `id`: its value and
// level; 1 when there is none.
void DDDescribe4(int32_t* base, int32_t* pb, int32_t id, int32_t item, DDStatementItemValue* out);
// DDDescribe5: every item of statement `id` in order, at most `capacity`;
// the count in *count.
void DDDescribe5(int32_t* base, int32_t* pb, int32_t id, DDStatementItemValue* out,
                 int32_t capacity, int32_t* count);

// The description statement `id` was stored with: its items' bytes
// joined in item order (60 bytes each) as words; empty when it has none.
// -19255 when the bytes are no whole description (its first word names
// more words than there are, or they are not whole words).
void DDDescribeItems(int32_t* base, int32_t* pb, int32_t id, std::vector<int32_t>* words);
// The 60-byte items `description` is kept as: item n's value word its
// first word, its level 0.
std::vector<DDStatementItemValue> DDDescriptionItems(std::span<const int32_t> description);

// DDSessBlk, DDSessRef: words 7 and 2 of the session's work area record
// (0 without work block or record).
int32_t DDSessBlk(int32_t* base, int32_t usr);
int32_t DDSessRef(int32_t* base, int32_t usr);

// Installs these as the prepare's stored-statement services.
void DdlInstallStoredStatements();
