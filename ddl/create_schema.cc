// CREATE SCHEMA: the schema and every definition written inside it in one
// dictionary transaction. The schema is made first (DDCreSchema), which
// puts the work block in schema mode: the contained definitions resolve
// unqualified names to the new schema and neither begin, commit nor roll
// back. They run in a fixed order of kinds (collations, sequences,
// domains, tables, table alterations, synonyms, indexes), then the views,
// each after the views of the schema it reads, then the grants; the first
// user error rolls the whole statement back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/create_view.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/definition_store.h"
#include "ddl/idents.h"
#include "ddl/physical_tables.h"
#include "ddl/stored_statements.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/view_definition.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

namespace {

constexpr int32_t kPrivilegeSchema = 12;
constexpr int32_t kKindTable = 1, kKindIndex = 2, kKindView = 3, kKindSynonym = 4;
constexpr int32_t kKindDomain = 7, kKindSequence = 38, kKindCollation = 47;
// Node words of CREATE SCHEMA: the name part, the AUTHORIZATION ident's
// name part, the list of the contained definitions' roots.
constexpr int32_t CSN_NAME = 3, CSN_AUTHORIZATION = 4, CSN_ELEMENTS = 5;
// The work block's identifier of the schema being made.
constexpr int32_t DDUCOM_SCHEMA_ID = 136;
// The kinds run before the views and after them, in their order.
constexpr int32_t kBeforeViews[] = {47, 38, 7, 1, 43, 4, 2};
constexpr int32_t kAfterViews[] = {15, 16, 17};

// A user error at a name part (its position is its words 0 and 1).
void PartError(SqlCompileCtx* ctx, int32_t part, int32_t code, const std::string& params) {
  if (part <= 0) {
    DefinitionError(ctx, 0, code, params);
    return;
  }
  qcerrec(ctx, &WsWord(ctx, part, 0), "QRT", code, kSevSqlError, params.c_str());
}

std::string PartName(SqlCompileCtx* ctx, int32_t part) {
  if (part <= 0) return std::string();
  return SemText(ctx, WsWord(ctx, part, 2));
}

// One definition the schema holds.
struct Element {
  int32_t root = 0, node = 0, kind = 0;
  int32_t start = 0, characters = 0;  // its own text in the statement's
  // A view's: the tables its query reads (schema, name) and its level.
  std::vector<std::pair<std::string, std::string>> reads;
  int32_t level = 0;
  std::string name;
  bool analysed = false;
  // A view as written, before any analysis: its query's image and the
  // words of its node and of its root, for a run after a lost commit.
  std::string query_image;
  int32_t node_words[kStmtNodeWords] = {};
  int32_t root_words[kStmtNodeWords] = {};
};

// The tables a FROM item names, joins followed.
void FromTables(SqlCompileCtx* ctx, int32_t item, Element* e, int32_t depth) {
  if (item <= 0 || depth > 256) return;
  if (WsWord(ctx, item, FRM_FORM) == 0) {
    QualifiedName q;
    qqnamget(ctx, WsWord(ctx, item, FRM_NAME), &q);
    e->reads.emplace_back(q.name[1], q.name[0]);
    return;
  }
  FromTables(ctx, WsWord(ctx, item, FRM_CORRELATION), e, depth + 1);
  FromTables(ctx, WsWord(ctx, item, FRM_RIGHT), e, depth + 1);
}

// The tables a view's query reads in its FROM lists (of every operand of
// a set operation).
void QueryTables(SqlCompileCtx* ctx, int32_t query, Element* e, int32_t depth) {
  if (query <= 0 || depth > 256) return;
  const int32_t kind = WsWord(ctx, query, STN_KIND);
  if (kind == 27) {
    QueryTables(ctx, WsWord(ctx, query, SOP_FIRST), e, depth + 1);
    QueryTables(ctx, WsWord(ctx, query, SOP_SECOND), e, depth + 1);
    return;
  }
  if (kind != 28) return;
  for (int32_t c = WsWord(ctx, query, QSP_FROM); c != 0; c = WsWord(ctx, c, CELL_NEXT))
    FromTables(ctx, WsWord(ctx, c, CELL_VALUE), e, depth + 1);
}

class CreateSchema {
 public:
  CreateSchema(SqlCompileCtx* ctx, int32_t node) : ctx_(ctx), node_(node) {}

  // The statement's parts; false after a user error recorded.
  bool Read();
  int32_t Run();

 private:
  int32_t Schema();
  int32_t Kind(int32_t kind);
  int32_t Views();
  void Levels();
  void AsWritten(Element* e);
  bool OutsideSchema(const Element& e);
  bool Failed() const { return ctx_->highest_severity >= kSevSqlError; }

  SqlCompileCtx* ctx_;
  int32_t node_;
  std::string name_, ident_;
  int32_t name_part_ = 0, authorization_part_ = 0;
  std::vector<Element> elements_;
};

bool CreateSchema::Read() {
  qqwswb(ctx_, 1);
  name_part_ = WsWord(ctx_, node_, CSN_NAME);
  authorization_part_ = WsWord(ctx_, node_, CSN_AUTHORIZATION);
  name_ = PartName(ctx_, name_part_);
  char ident[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, ctx_->session};
  DDCurrentSchema(DefinitionBase(), pb, ident, &length);
  ident_.assign(ident, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
  const std::string authorization = PartName(ctx_, authorization_part_);
  if (authorization_part_ != 0 && authorization != ident_) {
    PartError(ctx_, authorization_part_, ERR_OTHER_AUTHORIZATION, ParamItem('I', authorization));
    return false;
  }
  if (name_.empty()) name_ = ident_;
  for (int32_t c = WsWord(ctx_, node_, CSN_ELEMENTS); c != 0; c = WsWord(ctx_, c, CELL_NEXT)) {
    Element e;
    e.root = WsWord(ctx_, c, CELL_VALUE);
    e.node = e.root > 0 ? WsWord(ctx_, e.root, STN_ROOT_TOP) : 0;
    e.kind = e.node > 0 ? WsWord(ctx_, e.node, STN_KIND) : 0;
    e.start = e.node > 0 ? WsWord(ctx_, e.node, STN_POSITION) : 0;
    if (e.kind == kKindView) {
      QualifiedName q;
      qqnamget(ctx_, WsWord(ctx_, e.node, VDF_NAME), &q);
      e.name = q.name[0];
      QueryTables(ctx_, WsWord(ctx_, e.node, VDF_QUERY), &e, 0);
      e.query_image = StoredTreeImage(ctx_, kRefStatement, WsWord(ctx_, e.node, VDF_QUERY));
      qqwswb(ctx_, 1);
      for (int32_t w = 0; w < kStmtNodeWords; ++w) {
        e.node_words[w] = WsWord(ctx_, e.node, w);
        e.root_words[w] = WsWord(ctx_, e.root, w);
      }
    }
    elements_.push_back(e);
  }
  // Each definition's own text runs to the next one's, the last one's to
  // the statement's end.
  std::vector<int32_t> starts;
  for (const Element& e : elements_) starts.push_back(e.start);
  std::sort(starts.begin(), starts.end());
  for (Element& e : elements_) {
    auto next = std::upper_bound(starts.begin(), starts.end(), e.start);
    const int32_t end = next == starts.end() ? ctx_->text_length : *next;
    e.start = std::clamp(e.start, 0, ctx_->text_length);
    e.characters = std::max(0, std::min(end, ctx_->text_length) - e.start);
  }
  Levels();
  return true;
}

// The level of a view is 1 plus the highest level of the views of this
// schema it reads; views that read one another in a cycle keep level 0 and
// are made first, where CREATE VIEW refuses them.
void CreateSchema::Levels() {
  auto ofSchema = [&](const std::pair<std::string, std::string>& t) {
    return t.first.empty() || t.first == name_;
  };
  for (bool assigned = true; assigned;) {
    assigned = false;
    for (Element& e : elements_) {
      if (e.kind != kKindView || e.level != 0) continue;
      int32_t candidate = 1;
      for (const auto& t : e.reads) {
        if (!ofSchema(t)) continue;
        const Element* read = nullptr;
        for (const Element& o : elements_)
          if (&o != &e && o.kind == kKindView && o.name == t.second) read = &o;
        if (read == nullptr) continue;
        if (read->level == 0) {
          candidate = 0;
          break;
        }
        candidate = std::max(candidate, read->level + 1);
      }
      if (candidate > 0) {
        e.level = candidate;
        assigned = true;
      }
    }
  }
}

// A definition naming a schema other than the one being made.
bool CreateSchema::OutsideSchema(const Element& e) {
  std::vector<int32_t> names;
  if (e.kind == kKindTable || e.kind == kKindView || e.kind == kKindSynonym ||
      e.kind == kKindSequence || e.kind == kKindCollation || e.kind == kKindDomain)
    names = {3};
  if (e.kind == kKindIndex) names = {3, 4};
  for (int32_t word : names) {
    const int32_t name = WsWord(ctx_, e.node, word);
    if (name <= 0) continue;
    QualifiedName q;
    qqnamget(ctx_, name, &q);
    const std::string schema = q.name[1];
    if (!schema.empty() && schema != name_) {
      DefinitionError(ctx_, e.node, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', schema));
      return true;
    }
  }
  return false;
}

// DDCreSchema: the name free, the SCHEMA or IDENT privilege, the schema's
// object (owner the current ident) and row; the work block in schema mode
// with the new schema current.
int32_t CreateSchema::Schema() {
  int32_t* base = DefinitionBase();
  const int32_t usr = ctx_->session;
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  if (ucom == 0) return ERR_USER_NO_DICTIONARY_WORK;
  const int32_t at = name_part_ != 0 ? name_part_ : authorization_part_;
  for (const char* reserved : {"PUBLIC", "SYSTEM", "_SYSTEM"}) {
    if (name_ == reserved) {
      PartError(ctx_, at, ERR_SCHEMA_USE, ParamItem('I', name_));
      return kRecorded;
    }
  }
  int32_t status = 0;
  if (!DDSchemaOwner(base, usr, name_, &status).empty()) {
    PartError(ctx_, at, ERR_SCHEMA_USE, ParamItem('I', name_));
    return kRecorded;
  }
  if (status < 0) return status;
  int32_t held = DDHoldsSystemPrivilege(base, usr, kPrivilegeSchema, ident_.data(), Len(ident_));
  if (held == 0)
    held = DDHoldsSystemPrivilege(base, usr, kPrivilegeIdent, ident_.data(), Len(ident_));
  if (held < 0) return held;
  if (held == 0) {
    PartError(ctx_, at, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx_, "SCHEMA", ""));
    return kRecorded;
  }
  int32_t id = 0;
  if (int32_t st = NewKernelIds(base, usr, 1, &id); st != 0) return st;
  int32_t pb[2] = {0, usr};
  DDInsSchema(base, pb, id);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  pb[0] = 0;
  DDInsObject(base, pb, id, kObjectSchema, ident_.data(), Len(ident_), name_.data(), Len(name_));
  if (pb[0] == 2) {
    PartError(ctx_, at, ERR_SCHEMA_USE, ParamItem('I', name_));
    return kRecorded;
  }
  if (pb[0] != 0) return pb[0];
  Wd(base, ucom, DDUCOM_SCHEMA_MODE) = 1;
  char* field = reinterpret_cast<char*>(&Wd(base, ucom, DDUCOM_SCHEMA));
  std::memset(field, ' ', kSqlMaxNameBytes);
  std::memcpy(field, name_.data(), name_.size());
  Wd(base, ucom, DDUCOM_SCHEMA_LENGTH) = Len(name_);
  Wd(base, ucom, DDUCOM_SCHEMA_ID) = id;
  // Unqualified names of what the schema holds are of the schema.
  Wd(base, ucom, DDUCOM_PATH_FLAG) = 1;
  return 0;
}

// qrexsc: every definition of one kind, in the order written.
int32_t CreateSchema::Kind(int32_t kind) {
  for (const Element& e : elements_) {
    if (e.kind != kind) continue;
    if (OutsideSchema(e)) return kRecorded;
    RunContainedDefinition(ctx_, e.node);
    if (Failed()) return kRecorded;
  }
  return 0;
}

// A view analysed by an earlier run is bound to the tables that run made
// and lost: its node and root take their words as written again, and its
// query a copy of the query's image taken before any analysis.
void CreateSchema::AsWritten(Element* e) {
  qqwswb(ctx_, 1);
  const int32_t statement = qqwscur(ctx_);
  const int32_t total = static_cast<int32_t>(e->query_image.size());
  const int32_t block = WorkspacePushTop(ctx_, total);
  int32_t* header = WsBlock(ctx_, block);
  const int32_t link = header[WST_LINK], size = header[WST_SIZE];
  std::memcpy(header, e->query_image.data(), e->query_image.size());
  const int32_t image_root = header[WSB_ROOT];
  header[WST_LINK] = link;
  header[WST_SIZE] = size;
  int32_t query = 0;
  qqcrel(ctx_, statement, block, kRefStatement, image_root, &query);
  WorkspacePopTop(ctx_, block);
  qqwswb(ctx_, statement);
  for (int32_t w = 0; w < kStmtNodeWords; ++w) {
    WsWord(ctx_, e->node, w) = e->node_words[w];
    WsWord(ctx_, e->root, w) = e->root_words[w];
  }
  WsWord(ctx_, e->node, VDF_QUERY) = query;
  e->analysed = false;
}

// The views level by level, each analysed now that what it reads is made
// (the tables of this statement are not in the catalog before), and made
// with its own text.
int32_t CreateSchema::Views() {
  int32_t highest = 0;
  for (const Element& e : elements_)
    if (e.kind == kKindView) highest = std::max(highest, e.level);
  for (int32_t level = 0; level <= highest; ++level) {
    for (Element& e : elements_) {
      if (e.kind != kKindView || e.level != level) continue;
      if (OutsideSchema(e)) return kRecorded;
      if (e.analysed) AsWritten(&e);
      ctx_->typing = SqlTypingState{};
      ctx_->catalog.dependencies = 0;
      const int32_t recording = ctx_->catalog.record_dependencies;
      ctx_->catalog.record_dependencies = 1;
      qqwswb(ctx_, 1);
      qmdrive(ctx_, e.root);
      ctx_->catalog.record_dependencies = recording;
      e.analysed = true;
      if (Failed()) return kRecorded;
      RunCreateView(ctx_, e.root, e.node, ctx_->text + 3 * static_cast<size_t>(e.start),
                    e.characters);
      if (Failed()) return kRecorded;
    }
  }
  return 0;
}

int32_t CreateSchema::Run() {
  if (int32_t st = Schema(); st != 0) return st;
  struct InsideSchema {
    SqlCompileCtx* ctx;
    ~InsideSchema() { ctx->schema_flag = 0; }
  } inside{ctx_};
  ctx_->schema_flag = 1;
  for (int32_t kind : kBeforeViews)
    if (int32_t st = Kind(kind); st != 0) return st;
  if (int32_t st = Views(); st != 0) return st;
  for (int32_t kind : kAfterViews)
    if (int32_t st = Kind(kind); st != 0) return st;
  int32_t status = 0;
  qrdnop(ctx_, &status);
  return status;
}

}  // namespace

void ExecuteCreateSchema(SqlCompileCtx* ctx, int32_t node) {
  CreateSchema run(ctx, node);
  if (!run.Read()) return;
  RunDefinition(
      ctx, node, [&] { return run.Run(); }, [](int32_t st) { return st == kRecorded; });
  // Whatever ended the statement, the work block keeps no schema mode.
  int32_t status = 0;
  if (Wd(DefinitionBase(), ctx->session, USR_DDUCOM) != 0) qrdnop(ctx, &status);
}
