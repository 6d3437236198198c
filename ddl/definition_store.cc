// The writer of stored definitions (definition_store.h): the tree copied
// into a block of its own so that it is self-contained and relocatable, and
// the text, the PATH text and the tree handed to the dictionary, each cut
// into its pieces there.
#include "ddl/definition_store.h"

#include <cstring>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/tree_copy.h"

namespace {

constexpr int32_t kSourcePath = 5;

// A status of the dictionary's store: 2 (a row is there) is 1.
int32_t Exists(int32_t status) {
  return status == 2 ? 1 : status;
}

}  // namespace

void DDStoreDefinition(int32_t* base, int32_t* pb, int32_t id, int32_t table_id,
                       const DDDefinitionParts& parts, const uint8_t* text, const uint8_t* tree) {
  const int32_t usr = pb[1];
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (parts.text_length > 0) {
    int32_t c[2] = {0, usr};
    DDStoreDefinition(base, c, id, table_id, DD_DEFINITION_TEXT, text, parts.text_length);
    if (c[0] != 0) {
      pb[0] = Exists(c[0]);
      return;
    }
  }
  // The schema the text's names were read in goes with the text: a tree
  // stored alone (a check's after its text, a view's compiled again) has
  // its text's already.
  if (parts.text_length > 0 && Wd(base, ucom, DDUCOM_PATH_FLAG) != 0) {
    // The current schema, blank padded, as three-byte characters.
    std::vector<uint8_t> path(kPathTextBytes, 0);
    const uint8_t* schema = reinterpret_cast<const uint8_t*>(&Wd(base, ucom, DDUCOM_SCHEMA));
    const int32_t characters = kPathTextBytes / 3;
    for (int32_t k = 0; k < characters; ++k)
      path[3 * k + 2] = k < kSqlMaxNameBytes ? schema[k] : ' ';
    int32_t c[2] = {0, usr};
    DDInsSource(base, c, id, "", 0, kSourcePath, path.data(), characters);
    if (c[0] != 0) {
      pb[0] = Exists(c[0]);
      return;
    }
  }
  if (parts.tree_length >= 1) {
    int32_t c[2] = {0, usr};
    DDStoreDefinition(base, c, id, table_id, parts.format, tree, parts.tree_length);
    if (c[0] != 0) {
      pb[0] = Exists(c[0]);
      return;
    }
  }
  pb[0] = 0;
}

void qrdsrc(SqlCompileCtx* ctx, int32_t* status, int32_t id, int32_t table_id, int32_t format,
            const uint8_t* text, int32_t text_length, const uint8_t* tree, int32_t tree_length) {
  int32_t pb[2] = {0, ctx->session};
  DDDefinitionParts parts;
  parts.format = format;
  parts.text_length = text_length;
  parts.tree_length = tree_length;
  DDStoreDefinition(DefinitionBase(), pb, id, table_id, parts, text, tree);
  *status = pb[0];
}

std::string StoredTreeImage(SqlCompileCtx* ctx, int32_t kind, int32_t root) {
  const int32_t statement = qqwscur(ctx);
  const int32_t fresh = qqwsnewblk(ctx);
  int32_t copy = 0;
  qqcrel(ctx, fresh, statement, kind, root, &copy);
  int32_t* header = WsBlock(ctx, fresh);
  header[WSB_ROOT] = copy;
  std::string image(reinterpret_cast<const char*>(header), static_cast<size_t>(header[WSB_USED]));
  // The block was only the image's: left in the chain it would keep the
  // statement's block from taking allocations (a second check's text).
  WorkspaceDropNewest(ctx, fresh, statement);
  return image;
}

int32_t qrsdef(SqlCompileCtx* ctx, int32_t id, int32_t table_id, bool tree_only, int32_t kind,
               int32_t root) {
  std::string image;
  if (root != 0) image = StoredTreeImage(ctx, kind, root);
  const bool with_text = !tree_only && ctx->compile_mode != kRecompiling && ctx->text != nullptr;
  const int32_t text_bytes = with_text ? 3 * ctx->text_length : 0;
  int32_t status = 0;
  qrdsrc(ctx, &status, id, table_id, kStoredTreeFormat, with_text ? ctx->text : nullptr, text_bytes,
         reinterpret_cast<const uint8_t*>(image.data()), static_cast<int32_t>(image.size()));
  if (status == 0) return 0;
  if (status == 1 && !tree_only) return 1;
  if (status < 0) qcfatal(ctx, status);
  qrlilo(ctx, 0, status);
  return status;
}
