// What the definitions of a schema's named objects (sequences, synonyms,
// collations, domains) share: the qualified name read from the statement
// node, the schema the object goes into (the current ident's own, or the
// one CREATE SCHEMA is making), and the object's id and row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/front/compile_context.h"

// Object kinds of the catalog's object rows.
inline constexpr int32_t kObjectKindDomain = 2, kObjectKindSynonym = 5;
inline constexpr int32_t kObjectKindBaseTable = 6, kObjectKindView = 7;
inline constexpr int32_t kObjectKindSequence = 14, kObjectKindCollation = 18;
// The grantor of the privileges an object's creator starts with.
inline constexpr char kSystemGrantor[] = "_SYSTEM";

// A qualified name as written: the schema empty when none was.
struct WrittenName {
  std::string schema, name;
  // schema "." name, the schema and the point only when one was written.
  std::string Shown() const { return schema.empty() ? name : schema + "." + name; }
};

// The qualified name node `name_node` (a name part chain).
WrittenName ReadWrittenName(SqlCompileCtx* ctx, int32_t name_node);

// The schema a new object of `written` goes into: the current ident's own
// (an empty schema) or, in CREATE SCHEMA's schema mode, the one being
// made. 0 and *schema set; 1 when a schema written is another ident's;
// negative errors.
int32_t NewObjectSchema(int32_t* base, int32_t usr, const WrittenName& written,
                        std::string* schema);

// Whether object `name` of `kind` is in `schema`: 1 found, 0 not,
// negative errors.
int32_t ObjectThere(int32_t* base, int32_t usr, const std::string& schema, const std::string& name,
                    int32_t kind);

// One new id (none the kernel holds) and the object row of it: 0 and *id
// set, 2 when the row is there, negative errors.
int32_t NewObjectRow(int32_t* base, int32_t usr, int32_t kind, const std::string& schema,
                     const std::string& name, int32_t* id);

// The creator's privilege `kind` on object `id`, grantable, from "_SYSTEM"
// (and the same to `also` when given, e.g. PUBLIC). 0 or negative.
int32_t GrantCreator(int32_t* base, int32_t usr, int32_t kind, int32_t id,
                     const char* also = nullptr);

// A default's spelling as the catalog keeps it (three bytes a character);
// empty without a default (`value` 0).
std::vector<uint8_t> DefaultText3(SqlCompileCtx* ctx, int32_t value);
