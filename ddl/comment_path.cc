// COMMENT ON an object (statement kind 14) and SET PATH (kind 32). A
// comment is kept in the object's row (a column's in its column row), cut
// to 254 characters; the path is the current program level's list of up to
// three schemas that unqualified names are looked up in, and changes no
// dictionary row.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/idents.h"
#include "ddl/stored_statements.h"
#include "ddl/tree_reader.h"
#include "dict/statement_functions.h"
#include "kernel/lob_checks.h"
#include "kernel/table_use.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

using ddl::TreeReader;

constexpr int32_t CMN_TARGET = 3, CMN_FORM = 4, CMN_TEXT = 5;
constexpr int32_t PTN_LIST = 3;

// The comment's target codes (the grammar's object classes).
constexpr int32_t kTargetColumn = 2;
// Object kinds by target code 0 to 16.
constexpr int32_t kObjectKinds[] = {6, 4, 8, 3, 1, 2, 7, 5, 9, 10, 11, 12, 13, 14, 15, 22, 18};
constexpr int32_t kMaxCommentCharacters = 254;

constexpr int32_t kNotOwn = 2;

struct CommentStatement {
  int32_t target = 0;
  std::string schema, name, column;
  bool qualified = false;
  std::vector<uint8_t> text3;  // three bytes a character
};

CommentStatement ReadComment(SqlCompileCtx* ctx, int32_t node, bool* column_alone) {
  TreeReader r(ctx, "QRT: qrexcm");
  const int32_t* n = r.Record(node, CMN_TEXT + 1);
  const int32_t* object = r.Record(n[CMN_TARGET], 2);
  CommentStatement s;
  s.target = object[0];
  *column_alone = false;
  if (s.target == kTargetIdent) {
    s.name = std::string(r.Text(object[1]));
  } else if (s.target == kTargetDatabank || s.target == kTargetShadow ||
             s.target == kTargetSchema) {
    s.name = std::string(r.Text(r.Record(object[1], 4)[NPT_NAME]));
  } else {
    QualifiedName q;
    r.Record(object[1], 4);
    qqnamget(ctx, object[1], &q);
    if (s.target == kTargetColumn) {
      s.column = q.name[0];
      s.name = q.name[1];
      s.schema = q.name[2];
      *column_alone = s.name.empty();
    } else {
      s.name = q.name[0];
      s.schema = q.name[1];
    }
  }
  s.qualified = !s.schema.empty();
  // The text as the grammar keeps it (single bytes), or already in three-
  // byte characters; cut to 254 characters.
  const std::string_view text = r.Counted(n[CMN_TEXT]);
  if (n[CMN_FORM] != 0) {
    s.text3.assign(text.begin(), text.end());
    s.text3.resize(std::min<size_t>(s.text3.size() / 3 * 3, 3 * kMaxCommentCharacters));
  } else {
    for (size_t k = 0; k < text.size() && k < size_t(kMaxCommentCharacters); ++k)
      s.text3.insert(s.text3.end(), {0, 0, static_cast<uint8_t>(text[k])});
  }
  return s;
}

// DDComment: the schema the ident's own (a shadow's comment needs the
// SHADOW privilege), the comment on the object's row. 0, kNotOwn, or a
// negative status.
int32_t Comment(SqlCompileCtx* ctx, const CommentStatement& s) {
  int32_t* base = DefinitionBase();
  const int32_t usr = ctx->session;
  const int32_t kind = kObjectKinds[s.target];
  if (kind > 15) return ERR_NO_PRIVILEGE_KIND;
  char schema[kSqlMaxNameBytes + 1] = {};
  int32_t length = std::min<int32_t>(Len(s.schema), kSqlMaxNameBytes);
  std::memcpy(schema, s.schema.data(), static_cast<size_t>(length));
  if (ctx->schema_flag == 0) {
    int32_t c[2] = {0, usr};
    DDChkSchema(base, c, schema, &length);
    if (c[0] < 0) return c[0];
    if (c[0] == 1 && !s.schema.empty()) return kNotOwn;
  }
  if (s.target == kTargetShadow) {
    const std::string ident = DDCurrentIdent(base, usr);
    if (DDHoldsSystemPrivilege(base, usr, kPrivilegeShadow, ident.data(), Len(ident)) <= 0)
      return kNotOwn;
  }
  int32_t pb[2] = {0, usr};
  DDUpdObject(base, pb, schema, length, s.name.data(), Len(s.name), s.column.data(), Len(s.column),
              kind, s.text3.data(), static_cast<int32_t>(s.text3.size()));
  return pb[0] == 1 ? kNotOwn : pb[0];
}

}  // namespace

void ExecuteComment(SqlCompileCtx* ctx, int32_t node) {
  bool column_alone = false;
  const CommentStatement stmt = ReadComment(ctx, node, &column_alone);
  if (column_alone) {
    DefinitionError(ctx, node, ERR_COLUMN_OUTSIDE_TABLE, "");
    return;
  }
  RunDefinition(
      ctx, node, [&] { return Comment(ctx, stmt); },
      [&](int32_t status) {
        if (status != kNotOwn) return false;
        std::string shown = stmt.qualified ? stmt.schema + "." + stmt.name : stmt.name;
        if (stmt.target == kTargetColumn) shown += "." + stmt.column;
        DefinitionError(ctx, node, ERR_CONSTRAINT_NOT_EXIST, ParamItem('A', shown));
        return true;
      });
}

void ExecuteSetPath(SqlCompileCtx* ctx, int32_t node) {
  TreeReader r(ctx, "QRT: qrexpa");
  const int32_t* n = r.Record(node, PTN_LIST + 1);
  // Three slots of a byte 0 and a name blank padded to 128 bytes; the
  // slots without a name blank. A fourth name never reaches the field.
  constexpr size_t kSlot = kSqlMaxNameBytes + 1, kSlots = 3;
  uint8_t path[LVL_PATH_BYTES];
  std::memset(path, ' ', sizeof path);
  size_t slot = 0;
  r.ForEach(n[PTN_LIST], [&](int32_t part) {
    if (slot >= kSlots) return;
    const std::string_view name = r.Text(r.Record(part, 4)[NPT_NAME]);
    uint8_t* at = path + slot * kSlot;
    at[0] = 0;
    std::memcpy(at + 1, name.data(), std::min(name.size(), kSlot - 1));
    ++slot;
  });
  if (int32_t rc = DSSetLevelPath(DefinitionBase(), ctx->session, path); rc != 0) qcfatal(ctx, rc);
}
