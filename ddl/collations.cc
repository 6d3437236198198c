// CREATE COLLATION (statement kind 47): a translation table of 256 bytes,
// one for each byte value, kept in the catalog and installed in the kernel
// at once. The definition transaction records the install, so a work that
// does not commit takes the table out of the kernel again.
#include <string>
#include <string_view>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/named_objects.h"
#include "ddl/tree_reader.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "du/ddl_transaction.h"
#include "kernel/catalog_lists.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace {

// Node words: the qualified name, the counted table.
constexpr int32_t COL_NAME = 3, COL_TABLE = 4;
constexpr int32_t kTableBytes = 256;
constexpr int32_t kPrivilegeCollation = 15;
constexpr int32_t kInstall = 1, kRemove = 2;
constexpr int32_t kInvalidTable = 2, kOtherSchema = 5;

// DDCreCollation: 0; 1 the name is taken; 2 the blank does not map to the
// blank; 5 the schema is another ident's; negative errors.
int32_t DDCreCollation(int32_t* base, int32_t usr, const WrittenName& written,
                       std::string_view table) {
  if (Wd(base, usr, USR_DDUCOM) == 0) return ERR_USER_NO_DICTIONARY_WORK;
  if (table.size() != kTableBytes || table[' '] != ' ') return kInvalidTable;
  std::string schema;
  if (int32_t st = NewObjectSchema(base, usr, written, &schema); st != 0)
    return st == 1 ? kOtherSchema : st;
  if (int32_t st = ObjectThere(base, usr, schema, written.name, kObjectKindCollation); st != 0)
    return st == 1 ? kExists : st;
  int32_t id = 0;
  if (int32_t st = NewObjectRow(base, usr, kObjectKindCollation, schema, written.name, &id);
      st != 0)
    return st == 2 ? kExists : st;
  const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
  int32_t pb[2] = {0, usr};
  DDInsCollation(base, pb, id, bytes, kTableBytes);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  if (int32_t st = GrantCreator(base, usr, kPrivilegeCollation, id, "PUBLIC"); st != 0) return st;
  pb[0] = 0;
  DSSysStmCtl(base, pb, kInstall, id, bytes);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DSDdlTransAddXlat(base, pb, id, DDL_XLAT_INSTALLED);
  if (pb[0] != 0) {
    const int32_t failed = pb[0];
    pb[0] = 0;
    DSSysStmCtl(base, pb, kRemove, id, nullptr);
    return failed;
  }
  return 0;
}

}  // namespace

void ExecuteCreateCollation(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, COL_TABLE + 1);
  const WrittenName name = ReadWrittenName(ctx, n[COL_NAME]);
  const std::string table(tree.Counted(n[COL_TABLE]));
  // A table of another length is refused before any dictionary work.
  if (table.size() != kTableBytes) {
    DefinitionError(ctx, node, ERR_BAD_TABLE, ParamItem('A', name.Shown()));
    return;
  }
  RunDefinition(
      ctx, node, [&] { return DDCreCollation(DefinitionBase(), ctx->session, name, table); },
      [&](int32_t status) {
        switch (status) {
          case kExists:
            DefinitionError(ctx, node, ERR_COLLATION_EXISTS_ALREADY, ParamItem('A', name.Shown()));
            return true;
          case kInvalidTable:
            DefinitionError(ctx, node, ERR_BAD_TABLE, ParamItem('A', name.Shown()));
            return true;
          case kOtherSchema:
            DefinitionError(ctx, node, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', name.schema));
            return true;
        }
        return false;
      });
}
