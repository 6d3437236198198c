// CREATE VIEW: after the semantic analysis has named the view's columns and
// bound its query, one dictionary transaction writes, in order, the view's
// object (DDCreView), the usage rows of what the query uses (DDRegUsage),
// the tables it reads (DDCreViewUse), its columns (DDCreViewCol), the
// tables its plain columns show (DDCreViewTab) and the simple predicates of
// its condition (DDCreViewPred), its tree and text, and last its table and
// view rows with the creator's privileges on it (DDCreViewEnd).
#include "ddl/create_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ddl/create_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_statements.h"
#include "ddl/definition_store.h"
#include "ddl/level2_conditions.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/predicate_normal_form.h"
#include "ddl/sql_text_printer.h"
#include "ddl/stored_statements.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/level2.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/view_definition.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

constexpr int32_t kTableKindView = 2;
constexpr int32_t kSourceView = 2;
// The node word that keeps a view column as it was before the view merge
// put its defining expression in its place.
constexpr int32_t kMappedColumn = 36;

ViewTableStep g_table_step = nullptr;

int32_t ViewTableUse(int32_t* base, int32_t usr, int32_t view_id, int32_t view_column,
                     const char* view_column_name, int32_t table_id, int32_t table_column,
                     const char* name, bool copy);

std::string NameAt(SqlCompileCtx* ctx, int32_t ref, int32_t word) {
  const char* p = reinterpret_cast<const char*>(&WsWord(ctx, ref, word));
  return std::string(p, strnlen(p, kSqlMaxNameBytes));
}

// One column of the view as its query gives it.
struct ViewColumn {
  std::string name;
  int32_t value = 0;  // the select item's value (under its wrapper)
  int32_t type = 0;   // its four-word type record, 0 none
  bool nullable = true;
  // A plain reference to a column of a table the view reads.
  int32_t shown_table = 0, shown_column = 0;
  std::string shown_name;
  int32_t shown_ref = 0;
  // A set operation's column of a type other than its first item's: the
  // column it shows does not give it its attributes.
  bool own_type = false;
};

// A table the view's query reads (a bound reference of its FROM lists).
struct ReadTable {
  int32_t id = 0;
  bool is_view = false;
  std::string schema, name;
};

std::string Ident(int32_t* base, int32_t usr) {
  char name[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, usr};
  DDCurrentSchema(base, pb, name, &length);
  return std::string(name, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
}

// The select items of a SELECT block, or of a set operation's first operand.
std::vector<int32_t> SelectItems(SqlCompileCtx* ctx, int32_t query) {
  std::vector<int32_t> items;
  for (int32_t depth = 0; query > 0 && WsWord(ctx, query, STN_KIND) == 27 && depth < 1000; ++depth)
    query = WsWord(ctx, query, SOP_FIRST);
  if (query <= 0 || WsWord(ctx, query, STN_KIND) != 28) return items;
  for (int32_t c = WsWord(ctx, query, QSP_SELECT); c != 0; c = WsWord(ctx, c, CELL_NEXT))
    items.push_back(WsWord(ctx, c, CELL_VALUE));
  return items;
}

std::string Counted(SqlCompileCtx* ctx, int32_t record) {
  if (record <= 0) return std::string();
  const int32_t n = WsWord(ctx, record, 0);
  return std::string(qqwsadr(ctx, record) + 4, static_cast<size_t>(std::max(n, 0)));
}

// The column reference a view column shows, when it is a plain one: the
// column as the query named it (a column of a view the query reads stays
// that view's, though the merge put the view's definition in its place).
int32_t PlainColumn(SqlCompileCtx* ctx, int32_t value) {
  if (value <= 0) return 0;
  const int32_t kept = WsWord(ctx, value, kMappedColumn);
  if (kept > 0 && WsWord(ctx, kept, EXN_KIND) == kExprColumnRef) return kept;
  if (WsWord(ctx, value, EXN_KIND) == kExprColumnRef) return value;
  return 0;
}

class CreateView {
 public:
  CreateView(SqlCompileCtx* ctx, int32_t root, int32_t node, const uint8_t* text,
             int32_t characters)
      : ctx_(ctx),
        root_(root),
        node_(node),
        text_(text),
        characters_(characters),
        base_(DefinitionBase()),
        usr_(ctx->session) {}

  // Reads what the analysis left in the view's node; false when the node
  // holds no analysed view (nothing to do).
  bool Read();
  int32_t Run();

 private:
  int32_t View();
  int32_t Usages();
  int32_t Uses();
  int32_t Column(size_t k);
  int32_t Tables();
  int32_t Predicates();
  int32_t Store();
  int32_t End();

  int32_t Error(int32_t code, const std::string& params = "") {
    DefinitionError(ctx_, node_, code, params);
    return kRecorded;
  }
  std::string Qualified() const { return schema_ + "." + name_; }

  SqlCompileCtx* ctx_;
  int32_t root_, node_;
  const uint8_t* text_;
  int32_t characters_;
  int32_t* base_;
  int32_t usr_;
  // The statement.
  std::string written_schema_, name_;
  std::vector<ViewColumn> columns_;
  std::vector<ReadTable> tables_;
  bool updatable_ = false, check_option_ = false;
  // One run's.
  std::string schema_, ident_;
  int32_t view_id_ = 0;
  std::string flags_;
};

bool CreateView::Read() {
  QualifiedName q;
  qqnamget(ctx_, WsWord(ctx_, node_, VDF_NAME), &q);
  name_ = q.name[0];
  written_schema_ = q.name[1];
  updatable_ = WsWord(ctx_, node_, VDF_UPDATABLE) == 1;
  check_option_ = WsWord(ctx_, node_, VDF_CHECK_OPTION) != 0;
  std::vector<std::string> names;
  for (int32_t c = WsWord(ctx_, node_, VDF_NAMES); c != 0; c = WsWord(ctx_, c, CELL_NEXT))
    names.push_back(Counted(ctx_, WsWord(ctx_, c, CELL_VALUE)));
  const std::vector<int32_t> items = SelectItems(ctx_, WsWord(ctx_, node_, VDF_QUERY));
  if (names.size() != items.size()) return false;
  // A set operation's columns are of the type its operands' items share,
  // not its first operand's: a CHAR(2) item beside a VARCHAR(6) one made a
  // CHAR(2) column, and its longer values were cut when read.
  std::vector<int32_t> set_types, set_nullables;
  qmsettypes(ctx_, WsWord(ctx_, node_, VDF_QUERY), &set_types, &set_nullables);
  for (size_t k = 0; k < items.size(); ++k) {
    ViewColumn c;
    c.name = names[k];
    const int32_t wrapper = WsWord(ctx_, items[k], SLI_VALUE);
    c.value = wrapper > 0 ? WsWord(ctx_, wrapper, EXN_OPERAND1) : 0;
    const int32_t typed = wrapper > 0 && WsWord(ctx_, wrapper, EXN_TYPE) != 0 ? wrapper : c.value;
    if (typed > 0) {
      c.type = WsWord(ctx_, typed, EXN_TYPE);
      c.nullable = WsWord(ctx_, typed, EXN_NULLABLE) != 0;
    }
    if (set_types.size() == items.size()) {
      const int32_t own = c.type;
      c.type = set_types[k];
      c.nullable = set_nullables[k] != 0;
      c.own_type = own <= 0 || WsWord(ctx_, own, 0) != WsWord(ctx_, c.type, 0) ||
                   WsWord(ctx_, own, 1) != WsWord(ctx_, c.type, 1) ||
                   WsWord(ctx_, own, 2) != WsWord(ctx_, c.type, 2);
    }
    if (const int32_t col = PlainColumn(ctx_, c.value); col != 0) {
      const int32_t ref = WsWord(ctx_, col, EXN_TABLE_REF);
      if (ref > 0 && WsWord(ctx_, col, EXN_COLUMN_ID) > 0) {
        c.shown_ref = ref;
        c.shown_table = WsWord(ctx_, ref, TRF_TABLE_ID);
        c.shown_column = WsWord(ctx_, col, EXN_COLUMN_ID);
        c.shown_name = SemColumnName(ctx_, col);
      }
    }
    columns_.push_back(c);
  }
  for (int32_t c = WsWord(ctx_, node_, VDF_TABLES); c != 0; c = WsWord(ctx_, c, CELL_NEXT)) {
    const int32_t ref = WsWord(ctx_, c, CELL_VALUE);
    if (ref <= 0) continue;
    ReadTable t;
    t.id = WsWord(ctx_, ref, TRF_TABLE_ID);
    t.is_view = WsWord(ctx_, ref, TRF_KIND) == 2;
    t.schema = NameAt(ctx_, ref, TRF_SCHEMA);
    t.name = NameAt(ctx_, ref, TRF_NAME);
    bool seen = false;
    for (const ReadTable& r : tables_) seen = seen || r.id == t.id;
    if (!seen && t.id > 0) tables_.push_back(t);
  }
  return true;
}

int32_t CreateView::Run() {
  flags_ = kViewFlagsStart;
  for (auto step : {&CreateView::View, &CreateView::Usages, &CreateView::Uses})
    if (int32_t st = (this->*step)(); st != 0) return st;
  for (size_t k = 0; k < columns_.size(); ++k)
    if (int32_t st = Column(k); st != 0) return st;
  for (auto step :
       {&CreateView::Tables, &CreateView::Predicates, &CreateView::Store, &CreateView::End})
    if (int32_t st = (this->*step)(); st != 0) return st;
  return 0;
}

// DDCreView: the schema (the ident's own, unless CREATE SCHEMA makes it),
// the view's id, its name free among tables and views, its object row.
int32_t CreateView::View() {
  ident_ = Ident(base_, usr_);
  char schema[kSqlMaxNameBytes + 1] = {};
  int32_t length = std::min<int32_t>(Len(written_schema_), kSqlMaxNameBytes);
  std::memcpy(schema, written_schema_.data(), static_cast<size_t>(length));
  int32_t c[2] = {0, usr_};
  DDChkSchema(base_, c, schema, &length);
  if (c[0] < 0) return c[0];
  if (c[0] == 1 && !written_schema_.empty())
    return Error(ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', written_schema_));
  schema_.assign(schema, static_cast<size_t>(length));
  if (int32_t st = NewKernelIds(base_, usr_, 1, &view_id_); st != 0) return st;
  for (int32_t kind : {kObjectTable, kObjectView}) {
    int32_t p[2] = {0, usr_}, id = 0;
    DDSelObject(base_, p, schema_.data(), Len(schema_), name_.data(), Len(name_), kind, &id);
    if (p[0] < 0) return p[0];
    if (p[0] == 0) return Error(ERR_NAME_USE, ParamItem('A', Qualified()));
  }
  c[0] = 0;
  DDInsObject(base_, c, view_id_, kObjectView, schema_.data(), Len(schema_), name_.data(),
              Len(name_));
  if (c[0] == 2) return Error(ERR_NAME_USE, ParamItem('A', Qualified()));
  return c[0];
}

// What the query uses, as the analysis listed it: each a usage row, the
// definer's privilege tested. A table the query reads that is a view is
// used as a view.
int32_t CreateView::Usages() {
  std::map<int32_t, bool> is_view;
  for (const ReadTable& t : tables_) is_view[t.id] = t.is_view;
  // The list lives in a block of its own: read whole before any step, so
  // that an error's position is read in the statement's block.
  struct Used {
    int32_t id, kind;
    std::string column;
  };
  std::vector<Used> used;
  const int32_t head = ctx_->catalog.dependencies;
  if (head != 0) {
    qqwswb(ctx_, ctx_->catalog.dependency_block);
    for (int32_t e = head; e != 0 && used.size() < 100000; e = WsWord(ctx_, e, DEP_LINK)) {
      const char* column = qqwsadr(ctx_, e) + DEP_NAME_BYTE;
      used.push_back({WsWord(ctx_, e, DEP_ID), WsWord(ctx_, e, DEP_KIND),
                      std::string(column, strnlen(column, kDependEntryBytes - DEP_NAME_BYTE))});
    }
    qqwswb(ctx_, 1);
  }
  for (const Used& entry : used) {
    DDUsage u;
    u.user_id = view_id_;
    u.user_kind = kUsageView;
    u.used_id = entry.id;
    u.used_kind = entry.kind;
    if (u.used_kind == kUsageTable && is_view[u.used_id]) u.used_kind = kUsageView;
    if (!entry.column.empty()) {
      u.column = entry.column.data();
      u.column_length = Len(entry.column);
      u.column_number = 1;
    }
    int32_t pb[2] = {0, usr_};
    DDRegUsage(base_, pb, u);
    if (pb[0] == 2) {
      // The analysis found the privilege; a column's may still lack.
      std::string name = std::to_string(u.used_id);
      for (const ReadTable& t : tables_)
        if (t.id == u.used_id) name = t.schema + "." + t.name;
      return Error(ERR_TABLE_PRIVILEGE_NOT_HELD, qrprvpar(ctx_, "TABLE", name));
    }
    if (pb[0] != 0) return pb[0];
  }
  return 0;
}

// DDCreViewUse for each table the view reads; with it the privilege flags:
// SELECT passes on only when the creator may pass it on for every table,
// and an updatable view (one table) brings the table privileges the
// creator holds on its table.
int32_t CreateView::Uses() {
  for (const ReadTable& t : tables_) {
    int32_t pb[2] = {0, usr_}, used_view = 0;
    DDInsViewUse(base_, pb, view_id_, t.id, &used_view);
    // A table without its row (3 of the step) and a row there are taken.
    if (pb[0] < 0) return pb[0];
    int32_t held = 0;
    pb[0] = 0;
    DDChkTablePriv(base_, pb, t.id, kSelect, ident_.data(), Len(ident_), &held);
    if (pb[0] < 0) return pb[0];
    if (pb[0] != 0 || (held != 1 && held != 2)) flags_[0] = 'N';
    if (!updatable_) continue;
    for (int32_t privilege = 2; privilege <= 7; ++privilege) {
      pb[0] = 0;
      held = 0;
      DDChkTablePriv(base_, pb, t.id, privilege, ident_.data(), Len(ident_), &held);
      if (pb[0] < 0) return pb[0];
      const char flag = pb[0] != 0 ? 'N' : (held == 1 || held == 2) ? 'G' : 'Y';
      flags_[static_cast<size_t>(privilege - 1)] = flag;
    }
  }
  return 0;
}

// DDCreViewCol: the column's type, its row and the creator's column
// privileges (grantor "_SYSTEM").
int32_t CreateView::Column(size_t k) {
  const ViewColumn& c = columns_[k];
  if (k >= static_cast<size_t>(kSqlMaxTableColumns))
    return Error(ERR_TOO_MANY, ParamItem('N', "CREATE VIEW"));
  int32_t code = -1;
  DDTypeDescriptor d;
  if (c.type > 0) {
    const int32_t* type = &WsWord(ctx_, c.type, 0);
    qrdtyp(&code, type[0], type[3]);
    if (code >= 1 && DDTypeDesc(code, type[1], type[2], &d) != 0) code = -1;
  }
  if (code < 1) return Error(ERR_INVALID_DATA_TYPE, ParamItem('E', c.name));
  const bool lob = code >= 31 && code <= 33;
  DDColumnDef def;
  def.name = c.name.data();
  def.name_length = Len(c.name);
  def.number = static_cast<int32_t>(k) + 1;
  def.type = code;
  def.length = d.precision;
  def.length_high = lob ? d.scale : 0;
  def.scale = lob ? 0 : std::max(d.scale, 0);
  def.nullable = c.nullable;
  def.offset = 0;
  def.byte_length = d.bytes;
  int32_t pb[2] = {0, usr_};
  DDInsColumn(base_, pb, view_id_, def, nullptr, 0);
  if (pb[0] != 0) return pb[0];
  // SELECT, and on an updatable view INSERT and UPDATE where the creator
  // holds them on its table.
  for (int32_t privilege : {1, 2, 4}) {
    const char flag = privilege == kSelect ? (flags_[0] == 'G' ? 'G' : 'Y')
                                           : flags_[static_cast<size_t>(privilege - 1)];
    if (flag == 'N' || (privilege != kSelect && !updatable_)) continue;
    pb[0] = 0;
    DDInsColumnPriv(base_, pb, view_id_, privilege, c.name.data(), Len(c.name), ident_.data(),
                    Len(ident_), kSystemGrantor, Len(kSystemGrantor), flag == 'G');
    if (pb[0] != 0) return pb[0];
  }
  return 0;
}

// DDCreViewTab for each column that shows a table's column; its statuses
// 3 and 4 are user errors.
int32_t CreateView::Tables() {
  const ViewTableStep step = g_table_step != nullptr ? g_table_step : DDCreViewTab;
  for (size_t k = 0; k < columns_.size(); ++k) {
    const ViewColumn& c = columns_[k];
    if (c.shown_table <= 0) continue;
    const int32_t st =
        c.own_type && g_table_step == nullptr
            ? ViewTableUse(base_, usr_, view_id_, static_cast<int32_t>(k) + 1, c.name.c_str(),
                           c.shown_table, c.shown_column, c.shown_name.c_str(), false)
            : step(base_, usr_, view_id_, static_cast<int32_t>(k) + 1, c.name.c_str(),
                   c.shown_table, c.shown_column, c.shown_name.c_str());
    if (st == 0) continue;
    const std::string table =
        NameAt(ctx_, c.shown_ref, TRF_SCHEMA) + "." + NameAt(ctx_, c.shown_ref, TRF_NAME);
    if (st == 3) return Error(ERR_TABLE_PRIVILEGE_NOT_HELD, qrprvpar(ctx_, "TABLE", table));
    if (st == 4) return Error(ERR_TABLE_VIEW_NOT_EXIST, ParamItem('A', table));
    return st;
  }
  return 0;
}

// The rows of the condition's simple predicates (DDCreViewPred): kept only
// when every predicate fits a row, so that no condition is half kept.
struct PredicateRows {
  int32_t view_id = 0;
  int32_t written = 0;
  bool counting = true;
  bool fits = true;
};

int32_t WritePredicate(SqlCompileCtx* ctx, void* arguments, const QrPredicate& p) {
  PredicateRows& rows = *static_cast<PredicateRows*>(arguments);
  const int32_t op = QrLevel2Operator(p);
  const int32_t length = p.length == -1 ? 0 : p.length;
  if (rows.counting) {
    rows.fits = rows.fits && op != 0 && length >= -2 && length <= DD_LV2_VALUE &&
                rows.written < 999 && p.table_id > 0 && p.column_id >= 0 && p.column_id <= 999;
    ++rows.written;
    return 0;
  }
  int32_t pb[2] = {0, ctx->session};
  DDInsLv2Cond2(DefinitionBase(), pb, rows.view_id, ++rows.written, p.position == 9 ? 2 : 1,
                p.table_id, p.column_id, op, p.value, length);
  return pb[0];
}

int32_t CreateView::Predicates() {
  const int32_t query = WsWord(ctx_, node_, VDF_QUERY);
  if (query <= 0 || WsWord(ctx_, query, STN_KIND) != 28) return 0;
  const int32_t where = WsWord(ctx_, query, QSP_WHERE);
  if (where <= 0) return 0;
  auto pool = std::make_unique<QrtCellPool>();
  int32_t head = -1;
  if (qrcel2(ctx_, pool.get(), &head, where, kFormConjunctionOfDisjunctions) != 1) return 0;
  PredicateRows rows;
  rows.view_id = view_id_;
  int32_t status = 0;
  qrvwpred(ctx_, &status, &rows, pool.get(), head, WritePredicate);
  if (status != 0 || !rows.fits) {
    qrcfree(pool.get(), head);
    return 0;
  }
  rows.counting = false;
  rows.written = 0;
  qrvwpred(ctx_, &status, &rows, pool.get(), head, WritePredicate);
  qrcfree(pool.get(), head);
  return status;
}

// The view's tree (the query under a statement root) and the statement's
// text.
int32_t CreateView::Store() {
  const std::string image = qmviewimage(ctx_, root_);
  const bool with_text = text_ != nullptr && characters_ > 0;
  int32_t status = 0;
  qrdsrc(ctx_, &status, view_id_, 0, kStoredTreeFormat, with_text ? text_ : nullptr,
         with_text ? 3 * characters_ : 0, reinterpret_cast<const uint8_t*>(image.data()),
         static_cast<int32_t>(image.size()));
  if (status == 1) return Error(ERR_NAME_USE, ParamItem('A', Qualified()));
  return status;
}

// DDCreViewEnd: the view's query printed; its table and view rows (a text
// over 400 characters kept in the sources, kind VIEW); the creator's table
// privileges on it.
int32_t CreateView::End() {
  std::vector<uint8_t> printed(kPrintBufferBytes);
  const int32_t bytes =
      QrPrintDefinition(ctx_, WsWord(ctx_, node_, VDF_QUERY), kPrintQuery, printed.data());
  const int32_t characters = bytes / 3;
  int32_t pb[2] = {0, usr_};
  DDInsTable(base_, pb, view_id_, kTableKindView, Wd(base_, usr_, USR_USERID), 0, updatable_, 0);
  if (pb[0] == 2) return Error(ERR_NAME_USE, ParamItem('A', Qualified()));
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDUpdTableInts(base_, pb, view_id_, 0, 0, 0, static_cast<int32_t>(columns_.size()));
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  const bool long_text = characters > kViewRowText;
  pb[0] = 0;
  DDInsView(base_, pb, view_id_, check_option_, updatable_, printed.data(),
            long_text ? 0 : characters);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  if (long_text) {
    pb[0] = 0;
    DDInsSource(base_, pb, view_id_, "", 0, kSourceView, printed.data(), characters);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  for (int32_t privilege = 1; privilege <= 7; ++privilege) {
    const char flag = privilege == kSelect ? (flags_[0] == 'G' ? 'G' : 'Y')
                                           : flags_[static_cast<size_t>(privilege - 1)];
    // An updatable view passes on INSERT, DELETE and UPDATE.
    if (flag == 'N' || (privilege != kSelect && (!updatable_ || privilege > 4))) continue;
    pb[0] = 0;
    DDInsTablePriv(base_, pb, view_id_, privilege, ident_.data(), Len(ident_), kSystemGrantor,
                   Len(kSystemGrantor), flag == 'G', false);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  return 0;
}

}  // namespace

int32_t DDCreViewTab(int32_t* base, int32_t usr, int32_t view_id, int32_t view_column,
                     const char* view_column_name, int32_t table_id, int32_t table_column,
                     const char* name) {
  return ViewTableUse(base, usr, view_id, view_column, view_column_name, table_id, table_column,
                      name, true);
}

namespace {

// The table step, the view column given the shown column's attributes
// (`copy`) or keeping its own (a set operation's column of the type its
// operands' items share).
int32_t ViewTableUse(int32_t* base, int32_t usr, int32_t view_id, int32_t view_column,
                     const char* view_column_name, int32_t table_id, int32_t table_column,
                     const char* name, bool copy) {
  const std::string ident = Ident(base, usr);
  const int32_t name_length = static_cast<int32_t>(std::strlen(name));
  int32_t pb[2] = {0, usr}, held = 0;
  DDChkTablePriv(base, pb, table_id, kSelect, ident.data(), Len(ident), &held);
  if (pb[0] < 0) return pb[0];
  if (pb[0] != 0) {
    pb[0] = 0;
    DDChkColumnPriv(base, pb, table_id, kSelect, name, name_length, ident.data(), Len(ident),
                    &held);
    if (pb[0] < 0) return pb[0];
    if (pb[0] != 0) return 3;
  }
  pb[0] = 0;
  DDInsViewTableUse(base, pb, view_id, view_column, table_id, table_column);
  if (pb[0] == 1) return 4;
  if (pb[0] != 0) return pb[0];
  if (copy) {
    pb[0] = 0;
    DDUpdViewColumn(base, pb, table_id, name, name_length, view_id, view_column_name,
                    static_cast<int32_t>(std::strlen(view_column_name)));
    if (pb[0] == 1) return 4;
    if (pb[0] != 0) return pb[0];
  }
  // What rests on the creator's SELECT of that column: REVOKE finds the
  // view by it.
  pb[0] = 0;
  DDInsPrivUsage(base, pb, view_id, name, name_length, table_id, kObjectView, kSelect);
  return pb[0] == 2 ? 0 : pb[0];
}

}  // namespace

ViewTableStep DdlSetViewTableStep(ViewTableStep step) {
  const ViewTableStep old = g_table_step;
  g_table_step = step;
  return old;
}

namespace {

// The view compiled again from its stored text: its tree stored anew, in
// the dictionary work its caller holds (the work's schema is the view's);
// nothing else of the view changes.
void RecompileView(SqlCompileCtx* ctx, int32_t root, int32_t node) {
  int32_t* base = DefinitionBase();
  const int32_t usr = ctx->session;
  QualifiedName q;
  qqnamget(ctx, WsWord(ctx, node, VDF_NAME), &q);
  const std::string name = q.name[0];
  std::string schema = q.name[1];
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  if (ucom == 0) qcfatal(ctx, ERR_USER_NO_DICTIONARY_WORK);
  if (schema.empty() && Wd(base, ucom, DDUCOM_PATH_FLAG) > 0) {
    const char* field = reinterpret_cast<const char*>(&Wd(base, ucom, DDUCOM_SCHEMA));
    schema.assign(field, static_cast<size_t>(std::clamp(Wd(base, ucom, DDUCOM_SCHEMA_LENGTH), 0,
                                                        kSqlMaxNameBytes)));
  }
  if (schema.empty()) schema = Ident(base, usr);
  int32_t pb[2] = {0, usr}, id = 0;
  DDSelObject(base, pb, schema.data(), Len(schema), name.data(), Len(name), kObjectView, &id);
  if (pb[0] < 0) qcfatal(ctx, pb[0]);
  if (pb[0] != 0) {
    // Dropped since its reader found it.
    DefinitionError(ctx, node, ERR_TABLE_VIEW_NOT_EXIST, ParamItem('A', schema + "." + name));
    return;
  }
  const std::string image = qmviewimage(ctx, root);
  int32_t status = 0;
  qrdsrc(ctx, &status, id, 0, kStoredTreeFormat, nullptr, 0,
         reinterpret_cast<const uint8_t*>(image.data()), static_cast<int32_t>(image.size()));
  // 1: another session stored it again first.
  if (status < 0) qcfatal(ctx, status);
  if (status > 1) qrlilo(ctx, node, status);
}

}  // namespace

void RunCreateView(SqlCompileCtx* ctx, int32_t root, int32_t node, const uint8_t* text,
                   int32_t characters) {
  qqwswb(ctx, 1);
  if (ctx->compile_mode == kRecompiling) {
    RecompileView(ctx, root, node);
    return;
  }
  CreateView run(ctx, root, node, text, characters);
  if (!run.Read()) qcinterr(ctx, "QRT: CREATE VIEW", ERR_WALK_ROUTINE_NOT_DEFINED);
  RunDefinition(
      ctx, node, [&] { return run.Run(); }, [](int32_t st) { return st == kRecorded; });
}

void ExecuteCreateView(SqlCompileCtx* ctx, int32_t node) {
  RunCreateView(ctx, ctx->parse_root, node, ctx->text, ctx->text_length);
}
