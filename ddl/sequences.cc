// CREATE SEQUENCE (statement kind 38): the sequence's row, object and the
// creator's SEQUENCE privilege. Values are handed out by the request
// layer's sequence cache from the row: the first value is the least one of
// an ascending sequence and the greatest of a descending one.
#include <string>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/named_objects.h"
#include "ddl/tree_reader.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace {

// Node words as the grammar builds them: the name, UNIQUE written, the
// start, the step and the limit.
constexpr int32_t SQN_NAME = 3, SQN_UNIQUE = 4, SQN_START = 5, SQN_STEP = 6, SQN_LIMIT = 7;
constexpr int32_t kPrivilegeSequence = 9;
constexpr int32_t kSequencesOtherSchema = 2;

struct SequenceValues {
  bool unique = false;
  int32_t start = 1, step = 1, limit = 0;
};

// DDCreSequence: 0; 1 the name is taken; 2 the schema is another ident's;
// negative errors.
int32_t DDCreSequence(int32_t* base, int32_t usr, const WrittenName& written,
                      const SequenceValues& v) {
  if (Wd(base, usr, USR_DDUCOM) == 0) return ERR_USER_NO_DICTIONARY_WORK;
  std::string schema;
  if (int32_t st = NewObjectSchema(base, usr, written, &schema); st != 0)
    return st == 1 ? kSequencesOtherSchema : st;
  if (int32_t st = ObjectThere(base, usr, schema, written.name, kObjectKindSequence); st != 0)
    return st == 1 ? kExists : st;
  int32_t id = 0;
  if (int32_t st = NewObjectRow(base, usr, kObjectKindSequence, schema, written.name, &id); st != 0)
    return st == 2 ? kExists : st;
  // The start is where the values begin, the limit where they end: the
  // least and greatest value by the direction of the step.
  const bool ascending = v.step > 0;
  const int32_t least = ascending ? v.start : v.limit;
  const int32_t greatest = ascending ? v.limit : v.start;
  int32_t pb[2] = {0, usr};
  const uint8_t* flag = reinterpret_cast<const uint8_t*>(v.unique ? "YES" : "NO ");
  DDInsSequence(base, pb, id, flag, v.step, least, greatest);
  if (pb[0] != 0) return pb[0] > 0 ? kExists : pb[0];
  return GrantCreator(base, usr, kPrivilegeSequence, id);
}

}  // namespace

void ExecuteCreateSequence(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, SQN_LIMIT + 1);
  const WrittenName name = ReadWrittenName(ctx, n[SQN_NAME]);
  SequenceValues v;
  v.unique = n[SQN_UNIQUE] != 0;
  v.start = n[SQN_START];
  v.step = n[SQN_STEP];
  v.limit = n[SQN_LIMIT];
  RunDefinition(
      ctx, node, [&] { return DDCreSequence(DefinitionBase(), ctx->session, name, v); },
      [&](int32_t status) {
        switch (status) {
          case kExists:
            DefinitionError(ctx, node, ERR_SEQUENCE_EXISTS, ParamItem('A', name.Shown()));
            return true;
          case kSequencesOtherSchema:
            DefinitionError(ctx, node, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', name.schema));
            return true;
        }
        return false;
      });
}
