// CREATE SYNONYM (statement kind 4): another name of a table or view. The
// synonym is an object row linked to its target's id; the compiler's
// table lookup follows the link, so the synonym reads as its table in
// every query. A synonym of a synonym is linked to the table itself.
#include <string>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/named_objects.h"
#include "ddl/tree_reader.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace {

// Node words: the synonym's qualified name, its target's.
constexpr int32_t SYN_NAME = 3, SYN_TARGET = 4;
constexpr int32_t kNoTarget = 2, kSynonymsOtherSchema = 3;

// DDCreSynonym: 0; 1 the name is taken (by a table, view or synonym); 2
// the target is no table or view; 3 the schema is another ident's;
// negative errors.
int32_t DDCreSynonym(int32_t* base, int32_t usr, const WrittenName& synonym,
                     const WrittenName& target) {
  if (Wd(base, usr, USR_DDUCOM) == 0) return ERR_USER_NO_DICTIONARY_WORK;
  std::string schema;
  if (int32_t st = NewObjectSchema(base, usr, synonym, &schema); st != 0)
    return st == 1 ? kSynonymsOtherSchema : st;
  // An unqualified target is of the schema unqualified names take.
  std::string target_schema = target.schema;
  if (target_schema.empty()) {
    if (int32_t st = NewObjectSchema(base, usr, WrittenName{"", target.name}, &target_schema);
        st < 0)
      return st;
  }
  DDViewCheck found{};
  int32_t pb[2] = {0, usr};
  DDChkView(base, pb, target_schema.data(), Len(target_schema), target.name.data(),
            Len(target.name), &found);
  if (pb[0] < 0) return pb[0];
  if (pb[0] != 0) return kNoTarget;
  // A table another session's kept work drops keeps no new synonym.
  if (int32_t held = DdlRemovedHeld(usr, found.id); held != 0) return held;
  for (int32_t kind : {kObjectKindSynonym, kObjectKindBaseTable, kObjectKindView}) {
    if (int32_t st = ObjectThere(base, usr, schema, synonym.name, kind); st != 0)
      return st == 1 ? kExists : st;
  }
  int32_t id = 0;
  if (int32_t st = NewObjectRow(base, usr, kObjectKindSynonym, schema, synonym.name, &id); st != 0)
    return st == 2 ? kExists : st;
  pb[0] = 0;
  DDInsBaseLink(base, pb, id, found.id);
  return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
}

}  // namespace

void ExecuteCreateSynonym(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, SYN_TARGET + 1);
  const WrittenName synonym = ReadWrittenName(ctx, n[SYN_NAME]);
  const WrittenName target = ReadWrittenName(ctx, n[SYN_TARGET]);
  RunDefinition(
      ctx, node, [&] { return DDCreSynonym(DefinitionBase(), ctx->session, synonym, target); },
      [&](int32_t status) {
        switch (status) {
          case kExists:
            DefinitionError(ctx, node, ERR_NAME_USE, ParamItem('A', synonym.Shown()));
            return true;
          case kNoTarget:
            DefinitionError(ctx, node, ERR_TABLE_VIEW_NOT_EXIST, ParamItem('A', target.Shown()));
            return true;
          case kSynonymsOtherSchema:
            DefinitionError(ctx, node, ERR_PREPARED_OBJECT_ANSWERED_3,
                            ParamItem('I', synonym.schema));
            return true;
        }
        return false;
      });
}
