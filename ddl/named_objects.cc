// The steps the definitions of a schema's named objects share: the name as
// written, the schema of the new object, its id and object row, and the
// creator's privilege on it.
#include "ddl/named_objects.h"

#include <algorithm>
#include <cstring>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/idents.h"
#include "ddl/physical_tables.h"
#include "ddl/sql_text_printer.h"
#include "ddl/stored_statements.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/parse/stmt_tree.h"

// The name node's parts come last part first: part 1 is the schema, part 0 the object's own name.
WrittenName ReadWrittenName(SqlCompileCtx* ctx, int32_t name_node) {
  QualifiedName q;
  qqnamget(ctx, name_node, &q);
  return {q.name[1], q.name[0]};
}

int32_t NewObjectSchema(int32_t* base, int32_t usr, const WrittenName& written,
                        std::string* schema) {
  // The buffer holds one byte past the longest name, and a longer written schema is cut to
  // kSqlMaxNameBytes before DDChkSchema sees it.
  char field[kSqlMaxNameBytes + 1] = {};
  int32_t length = std::min<int32_t>(Len(written.schema), kSqlMaxNameBytes);
  std::memcpy(field, written.schema.data(), static_cast<size_t>(length));
  int32_t pb[2] = {0, usr};
  DDChkSchema(base, pb, field, &length);
  if (pb[0] < 0) return pb[0];
  // Without a schema written, 1 only says the ident's own was put in.
  if (pb[0] == 1 && !written.schema.empty()) return 1;
  // The length DDChkSchema gives back is clamped, so a value outside 0..kSqlMaxNameBytes never
  // reads past the buffer.
  schema->assign(field, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
  return 0;
}

int32_t ObjectThere(int32_t* base, int32_t usr, const std::string& schema, const std::string& name,
                    int32_t kind) {
  int32_t pb[2] = {0, usr}, id = 0;
  DDSelObject(base, pb, schema.data(), Len(schema), name.data(), Len(name), kind, &id);
  if (pb[0] < 0) return pb[0];
  // DDSelObject's 0 means the row was found, and any positive status means it was not.
  return pb[0] == 0 ? 1 : 0;
}

int32_t NewObjectRow(int32_t* base, int32_t usr, int32_t kind, const std::string& schema,
                     const std::string& name, int32_t* id) {
  // The id is taken before the insert, so *id is already set when DdlInsObject then fails.
  if (int32_t st = NewKernelIds(base, usr, 1, id); st != 0) return st;
  int32_t pb[2] = {0, usr};
  DdlInsObject(base, pb, *id, kind, schema, name);
  return pb[0];
}

int32_t GrantCreator(int32_t* base, int32_t usr, int32_t kind, int32_t id, const char* also) {
  const std::string creator = DDCurrentIdent(base, usr);
  // The creator is granted first, so a failure there returns before `also` gets anything; an empty
  // grantee is skipped.
  for (const std::string& grantee : {creator, std::string(also == nullptr ? "" : also)}) {
    if (grantee.empty()) continue;
    int32_t pb[2] = {0, usr};
    DDInsPrivilege(base, pb, kind, id, true, grantee.data(), Len(grantee), kSystemGrantor,
                   Len(kSystemGrantor));
    // A positive status becomes ERR_CATALOG_ROW_MISSING, so callers only see 0 or negative.
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  return 0;
}

std::vector<uint8_t> DefaultText3(SqlCompileCtx* ctx, int32_t value) {
  std::vector<uint8_t> text3;
  if (value == 0) return text3;
  QrLiteral spelled;
  qrlitfmt(ctx, value, &spelled);
  for (int32_t k = 0; k < spelled.length; ++k)
    text3.insert(text3.end(), {0, 0, static_cast<uint8_t>(spelled.text[k])});
  return text3;
}
