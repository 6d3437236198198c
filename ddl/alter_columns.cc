// ALTER TABLE's column actions (statement kind 10): ADD of one or more
// columns, ALTER COLUMN SET DEFAULT and DROP DEFAULT, ALTER COLUMN ...
// type (SET DATA TYPE) and DROP COLUMN. The catalog rows change in the
// definition's dictionary work; the table's rows take the new layout when
// that work commits (alter_rows.h). A user error is recorded where it
// arises and the whole alteration rolled back: no column of a statement
// stays when a later one is refused.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalog_gen.h"
#include "ddl/alter_keys.h"
#include "ddl/alter_rows.h"
#include "ddl/alter_table.h"
#include "ddl/create_table.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_checks.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/drop.h"
#include "ddl/expression_analysis.h"
#include "ddl/foreign_keys.h"
#include "ddl/generated_texts.h"
#include "ddl/idents.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/sql_text_printer.h"
#include "ddl/table_checks.h"
#include "ddl/tree_reader.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "ddl/usage_records.h"
#include "dict/dictionary_cursors.h"
#include "dict/statement_functions.h"
#include "dict/type_encoding.h"
#include "du/alter_table.h"
#include "du/large_objects.h"
#include "du/record_operations.h"
#include "du/upper_services.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/record_conversion.h"
#include "platform/sql_limits.h"
#include "request/execute/sequence_values.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/sql_types.h"

namespace {

using ddl::ColumnDefinition;
using ddl::QualifiedParts;
using ddl::ReadColumnDefinition;
using ddl::TreeReader;

// Kind 10 node words.
constexpr int32_t ACN_TABLE = 3, ACN_COLUMNS = 4, ACN_COLUMN = 5, ACN_DEFAULT = 6;
constexpr int32_t ACN_SELECTOR = 7, ACN_TYPE = 8, ACN_TYPE_NAME = 9, ACN_COLLATE = 10;
constexpr int32_t kSelectDefault = -1;  // below: SET DATA TYPE; 0 and above: DROP COLUMN
constexpr int32_t kDropRestrict = 1;    // DROP COLUMN's RESTRICT word; 0 CASCADE

constexpr int32_t kKeyPrimaryMark = 1;

// The bytes of a varying column's length field behind its value.
int32_t LengthFieldBytes(int32_t code, int32_t length) {
  return code == kDictVarchar || code == 35 ? qcdecdig(length) : 0;
}

// The groups of types a column's type may change within.
int32_t TypeGroup(int32_t code) {
  if (code == 1 || code == 5 || code == 34 || code == 35) return 1;
  if ((code >= 2 && code <= 11) || code == 28) return 2;
  if (code == 12 || code == 13 || code == 14) return code;
  if (code == 15 || code == 16 || code == 21) return 15;
  if (code >= 17 && code <= 27) return 17;
  if (code == 29 || code == 30) return 29;
  return 0;  // large objects and unknown codes change to nothing
}

int32_t Len3(const std::vector<uint8_t>& text3) {
  return static_cast<int32_t>(text3.size());
}

// `condition` as printed, each reference to a column of `values` (its
// quoted name, standing alone: not a part of a qualified name, nor inside
// a string) replaced by the value in parentheses.
std::string ConditionOverRowValues(const std::string& condition,
                                   const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  size_t k = 0;
  while (k < condition.size()) {
    const char ch = condition[k];
    if (ch != '\'' && ch != '"') {
      out += ch;
      ++k;
      continue;
    }
    // A string or a quoted name to its closing quote (a doubled quote
    // inside it stands for one).
    size_t end = k + 1;
    for (; end < condition.size(); ++end) {
      if (condition[end] != ch) continue;
      if (end + 1 < condition.size() && condition[end + 1] == ch) {
        ++end;
        continue;
      }
      break;
    }
    end = std::min(end + 1, condition.size());
    const std::string token = condition.substr(k, end - k);
    const bool alone = ch == '"' && (k == 0 || condition[k - 1] != '.') &&
                       (end == condition.size() || condition[end] != '.');
    const auto named = std::find_if(values.begin(), values.end(), [&](const auto& v) {
      return alone && QuotedName(v.first) == token;
    });
    out += named != values.end() ? "(" + named->second + ")" : token;
    k = end;
  }
  return out;
}

// A column's REFERENCES: the constraint's name when given, the table and
// column referred to (none: its primary key), the delete rule.
struct ColumnReference {
  std::string name, schema, table;
  std::vector<std::string> columns;
  int32_t rule = 4;
};

struct ColumnClause : ColumnDefinition {
  int32_t key = 0;       // the column's key: 1 PRIMARY KEY, 2 UNIQUE
  std::string key_name;  // its constraint's name, when given
  const int32_t* key_at = nullptr;
  std::vector<ColumnReference> references;
  // The column's checks: the constraint's name when given, the condition.
  std::vector<std::pair<std::string, int32_t>> checks;
};

struct AlterStatement {
  std::string schema, name;
  const int32_t* at = nullptr;
  std::vector<ColumnClause> added;
  int32_t added_list = 0;  // their column records' list
  int32_t selector = 0;
  std::string column;
  int32_t column_part = 0;
  int32_t default_expr = 0;
  int32_t type = 0;
  std::string type_name;
  bool collate = false;
};

AlterStatement ReadAlter(SqlCompileCtx* ctx, int32_t node) {
  TreeReader r(ctx, "QRT: qrexac");
  const int32_t* n = r.Record(node, ACN_COLLATE + 1);
  AlterStatement s;
  s.at = &n[STN_LINE];
  r.Record(n[ACN_TABLE], 4);
  QualifiedParts(ctx, n[ACN_TABLE], &s.schema, &s.name);
  r.ForEach(n[ACN_COLUMNS], [&](int32_t record) {
    const int32_t* c = nullptr;
    ColumnClause k;
    static_cast<ColumnDefinition&>(k) = ReadColumnDefinition(ctx, r, record, &c);
    k.key = c[CDR_KEY_MARK];
    k.key_at = &c[STN_LINE];
    if (k.key != 0 && c[CDR_KEY_NAME] != 0) k.key_name = ddl::NameOfRecord(r, c[CDR_KEY_NAME]);
    r.ForEach(c[CDR_REFERENCES], [&](int32_t element) {
      const int32_t* e = r.Record(element, 5);
      ColumnReference f;
      f.name = ddl::NameOfRecord(r, e[0]);
      for (const ddl::NameRef& n : ddl::NameParts(r, e[2])) f.columns.push_back(n.name);
      r.Record(e[3], 4);
      QualifiedParts(ctx, e[3], &f.schema, &f.table);
      f.rule = e[4] >= 1 && e[4] <= 4 ? e[4] : 4;
      k.references.push_back(f);
    });
    // Records of named constraints, bare conditions.
    r.ForEach(c[CDR_CHECKS], [&](int32_t element) {
      const int32_t* e = r.Record(element, kConstraintWords);
      if (e[CON_BODY] == 0)
        k.checks.emplace_back(std::string(), element);
      else
        k.checks.emplace_back(ddl::NameOfRecord(r, e[CON_NAME]), e[CON_BODY]);
    });
    s.added.push_back(k);
  });
  s.added_list = n[ACN_COLUMNS];
  s.selector = n[ACN_SELECTOR];
  if (s.added.empty() && n[ACN_COLUMN] != 0) {
    s.column_part = n[ACN_COLUMN];
    s.column = r.Text(r.Record(n[ACN_COLUMN], 4)[NPT_NAME]);
  }
  s.default_expr = n[ACN_DEFAULT];
  s.type = n[ACN_TYPE];
  if (s.type != 0) r.Record(s.type, 4);
  if (n[ACN_TYPE_NAME] != 0) {
    r.Record(n[ACN_TYPE_NAME], 4);
    std::string schema;
    QualifiedParts(ctx, n[ACN_TYPE_NAME], &schema, &s.type_name);
  }
  s.collate = n[ACN_COLLATE] != 0;
  return s;
}

class AlterColumns {
 public:
  AlterColumns(SqlCompileCtx* ctx, const AlterStatement& s)
      : ctx_(ctx), s_(s), base_(DefinitionBase()), usr_(ctx->session) {}
  int32_t Run();

 private:
  int32_t Add();
  int32_t SetDefault();
  int32_t SetType();
  // A large-object column's new maximum (the column `c`, its use checked).
  int32_t LargeObjectType(const DDColumnRow& c, int32_t code, const DDTypeDescriptor& d);
  int32_t DropColumnUsers(const std::vector<int32_t>& checks, const std::vector<int32_t>& users);
  int32_t DropColumn();
  // The keys of the added columns (the table has no row): a primary key
  // in the internal key's place, unique keys with their empty indexes.
  // The table's record and column count after the added columns: the
  // rows' rewrite block in *block.
  int32_t AddedKeys(int32_t record_length, int32_t columns, std::vector<int32_t>* block,
                    std::vector<IndexRebuild>* rebuilt);
  // The foreign keys of the added columns' REFERENCES (the table's key
  // `key_length` bytes once altered): their rows, an index made by the
  // commit, and over rows (`rows`) its entries made from the rewritten
  // rows (*rebuilt), each row's value (the column's bytes of `image`, one
  // default for all) in the referenced key unless null.
  int32_t AddedReferences(const std::vector<uint8_t>& image, int32_t key_length, bool rows,
                          std::vector<IndexRebuild>* rebuilt);
  // The checks of the added columns, over their names alone. Over rows
  // (`rows`), which hold the columns' bytes only once the work commits,
  // a query for a breach of a check by the rows' values is left for the
  // prepare to run in the work, which it ends: every row takes the same
  // values, but for the columns numbered from a sequence, whose values
  // the query goes through (NumberedValueText).
  int32_t AddedChecks(bool rows);
  // Each added column's value in the rows there as SQL (its default cast
  // to its type; NULL), in the order added; "" for a column numbered from
  // a sequence, whose value is each row's own.
  std::vector<std::string> rows_values_;
  // The type an added column's value is cast to in a query: its type as
  // written, a decimal written without scale with scale 0, or its domain.
  std::string CastTypeText(const ColumnClause& c) const;
  // Numbered column `n`'s value in the row whose place among the rows
  // there (from 0, in the order the rewrite numbers them) is the SQL
  // expression `place`, cast to `type`.
  std::string NumberedValueText(size_t n, const std::string& place, const std::string& type) const;
  bool rows_probed_ = false;  // the query of AddedChecks is left open
  // The default as the catalog keeps it (three bytes a character) and its
  // image for the rows there (`fill`: the column is added to them);
  // kRecorded after a user error. A default taking a sequence's value
  // names the sequence in *sequence (its name's node), else 0; *numbers
  // tells whether the rows there take the sequence's next values; *filled
  // (when asked) the value the rows there take as text, "" for null.
  int32_t Default(int32_t expr, const StoredType& type, const int32_t* at, bool fill,
                  std::vector<uint8_t>* text3, std::vector<uint8_t>* image, int32_t* sequence,
                  bool* numbers, std::string* filled = nullptr);
  // The column's use of the sequence a default names (0 none).
  int32_t SequenceUse(const std::string& column, int32_t sequence, const int32_t* at);
  // The rows' rewrite (`new_key`: each row takes a new key, which no two
  // may share).
  // `indexes` made again from the new rows.
  int32_t Rewrite(std::vector<int32_t> block, std::vector<uint8_t> image, bool new_key = false,
                  std::vector<IndexRebuild> indexes = {});
  // A column's new type: its row as it was and the new type's code,
  // length, scale and bytes (the length field included).
  struct ColumnChange {
    DDColumnRow old;
    int32_t code, length, scale, bytes;
  };
  // The block's step converting the column's bytes at `at` of the old
  // layout (its row's or an index entry's).
  int32_t Convert(std::vector<int32_t>* block, const ColumnChange& change, int32_t at,
                  bool first = true);
  // Index `k`'s entries take the column's new type where they hold it:
  // its key's `columns` (as they were) and, for a primary key's column,
  // the table's key behind them.
  int32_t RewriteIndex(const TableKey& k, const std::vector<DDKeyColumn>& columns,
                       const ColumnChange& change, bool in_primary);
  int32_t Error(const int32_t* at, int32_t code, const std::string& params = "") {
    qcerrec(ctx_, at, "QRT", code, kSevSqlError, params.empty() ? nullptr : params.c_str());
    return kRecorded;
  }
  const int32_t* PartAt(int32_t part) const { return &WsWord(ctx_, part, 0); }
  const int32_t* ColumnAt() const { return s_.column_part != 0 ? PartAt(s_.column_part) : s_.at; }
  int32_t Ints(int32_t key_length, int32_t record_length, int32_t columns) {
    int32_t pb[2] = {0, usr_};
    DDUpdTableInts(base_, pb, t_.attr.id, key_length, record_length, t_.attr.trailing_start,
                   columns);
    return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  // The internal key column keeps the number behind the last column.
  int32_t RowIdNumber(int32_t number) {
    if (!t_.internal_key) return 0;
    int32_t pb[2] = {0, usr_};
    DDUpdColumnNumber(base_, pb, t_.attr.id, kRowId, Len(kRowId), number);
    return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  // The column named, not the internal key column; null when none.
  const DDColumnRow* Named() const { return s_.column == kRowId ? nullptr : t_.Column(s_.column); }

  SqlCompileCtx* ctx_;
  const AlterStatement& s_;
  int32_t* base_;
  int32_t usr_;
  AlteredTable t_;
  // The added columns as their rows were written: number, place in the
  // new row, bytes, type, national.
  struct Added {
    int32_t number, offset, bytes;
    StoredType type;
    bool national;
  };
  std::vector<Added> added_;
  // The added columns whose default is a sequence's next value, over
  // rows: the sequence's id, each column's place in the new row and type.
  struct NumberedColumn {
    int32_t offset = 0;
    StoredType type;
  };
  int32_t numbered_sequence_ = 0;
  std::vector<NumberedColumn> numbered_;
  // The values the rows there take (Numbered): row r's j-th numbered
  // column the value numbered_before_ + numbered_step_ * (r * columns + j + 1),
  // over numbered_rows_ rows.
  int64_t numbered_before_ = 0, numbered_step_ = 0, numbered_rows_ = 0;
  // Whether every value numbered column `n` of the rows there takes is a
  // key `parent` holds: 1, 0 when one is not, or a failure.
  int32_t NumberedValuesHeld(size_t n, ParentAccess& parent);
  // The objects the rows hold in large-object column `column` (dropped),
  // one reference less each: through the work's transaction, or directly
  // once it is committed for a databank written without transactions.
  int32_t ReleaseColumnObjects(const DDColumnRow& column);
  // Each row there takes the next value of the numbered column's sequence
  // as the kernel rewrites them in key order: the values are taken from
  // the sequence now, and the steps of `block` number the rows from the
  // value before the first.
  int32_t Numbered(std::vector<int32_t>* block);
};

int32_t AlterColumns::Run() {
  if (int32_t st = BeginAlteration(ctx_, s_.schema, s_.name, &t_); st != 0) {
    if (st == kAlterNoTable)
      return Error(s_.at, ERR_TABLE_DOES_NOT_EXIST, ParamItem('A', t_.Shown()));
    if (st == kAlterNotOwnSchema)
      return Error(s_.at, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', s_.schema));
    return st;
  }
  int32_t st = 0;
  if (!s_.added.empty())
    st = Add();
  else if (s_.selector == kSelectDefault)
    st = SetDefault();
  else if (s_.selector < kSelectDefault)
    st = SetType();
  else
    st = DropColumn();
  if (st != 0) return st;
  if (int32_t end = EndAlteration(base_, usr_, t_.attr.id); end != 0) return end;
  if (rows_probed_) {
    // The compilation answers 1 with the table's id, the work left open.
    ctx_->changed_definitions = 1;
    ctx_->version = t_.attr.id;
  }
  return 0;
}

int32_t AlterColumns::Default(int32_t expr, const StoredType& type, const int32_t* at, bool fill,
                              std::vector<uint8_t>* text3, std::vector<uint8_t>* image,
                              int32_t* sequence, bool* numbers, std::string* filled) {
  text3->clear();
  *sequence = 0;
  *numbers = false;
  std::string spelled;
  if (expr != 0) {
    TreeReader r(ctx_, "QRT: qrexac");
    int32_t value = expr;
    for (int32_t steps = 0;
         steps < 256 && (r.Kind(value) == kExprPlusSign || r.Kind(value) == kExprMinusSign);
         ++steps)
      value = r.Expr(value)[EXN_OPERAND1];
    const int32_t kind = r.Kind(value);
    const bool literal = kind == kExprLiteral || kind == kExprUserValue || kind == kExprNull ||
                         kind == kExprCurrentDate || kind == kExprCurrentTime ||
                         kind == kExprCurrentTimestamp;
    if (kind == kExprSequence) {
      const int32_t* n = r.Expr(value);
      // A sequence's values are integers.
      if (TypeGroup(type.code) != 2) return Error(at, ERR_DEFAULT_INCOMPATIBLE);
      int32_t id = 0;
      std::string shown;
      const int32_t found = FindSequence(ctx_, t_.schema, n[EXN_OPERAND2], &id, &shown);
      if (found == kSequenceUnknown) return Error(at, ERR_NO_SEQUENCE, ParamItem('H', shown));
      if (found != 0) return found;
      *sequence = n[EXN_OPERAND2];
      *text3 = DefaultText3(ctx_, expr);
      if (fill && n[EXN_OPERAND1] == SEQ_CURRENT) {
        // Every row there takes the session's current value, taken now.
        int32_t block[2] = {SEQ_CURRENT, usr_}, current = 0;
        const int32_t st = DSSeqValue(base_, block, id, 1, &current);
        if (st != 0) return st > 0 ? ERR_CATALOG_ROW_MISSING : st;
        spelled = std::to_string(current);
      } else if (fill) {
        // Each row there would take a value of its own, which the rows'
        // rewrite cannot give: only a table without rows takes it.
        const int32_t rows = AlteredTableHasRow(base_, usr_, t_.attr.logical_id, t_.attr.id,
                                                t_.attr.key_length, t_.attr.record_length);
        if (rows == ERR_TABLE_LOCKED)
          return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
        if (rows < 0) return rows;
        if (rows == 1) {
          // The rows are numbered as they are rewritten (Numbered); the
          // rewrite carries one sequence, whose values the columns that
          // take it share row by row in column order.
          if (numbered_sequence_ != 0 && numbered_sequence_ != id) {
            qcinterr(ctx_,
                     "QRT: ALTER TABLE ADD of columns taking NEXT_VALUE OF two sequences over rows",
                     ERR_INVALID_SYSTEM_IDENTIFIER);
            return kRecorded;
          }
          numbered_sequence_ = id;
          *numbers = true;
        }
      }
    } else {
      if (!literal) return Error(at, ERR_DEFAULT_INCOMPATIBLE);
      *text3 = DefaultText3(ctx_, expr);
      for (size_t k = 2; k < text3->size(); k += 3) spelled += static_cast<char>((*text3)[k]);
    }
  }
  if (DefaultImage(ctx_, type, spelled, image) != 0) return Error(at, ERR_DEFAULT_INCOMPATIBLE);
  if (filled != nullptr) *filled = spelled;
  return 0;
}

int32_t AlterColumns::SequenceUse(const std::string& column, int32_t sequence, const int32_t* at) {
  if (sequence == 0) return 0;
  int32_t id = 0;
  std::string shown;
  const int32_t st = RecordSequenceUse(ctx_, t_.attr.id, t_.schema, column, sequence, &id, &shown);
  if (st == kSequenceUnknown) return Error(at, ERR_NO_SEQUENCE, ParamItem('H', shown));
  if (st != kSequenceNotHeld) return st;
  char ident[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, usr_};
  DDCurrentSchema(base_, pb, ident, &length);
  return Error(at, ERR_TABLE_PRIVILEGE_NOT_HELD,
               ParamItems({ParamItem('I', std::string(ident, static_cast<size_t>(std::clamp(
                                                                 length, 0, kSqlMaxNameBytes)))),
                           ParamItem('M', "USAGE"), ParamItem('A', shown)}));
}

int32_t AlterColumns::Rewrite(std::vector<int32_t> block, std::vector<uint8_t> image, bool new_key,
                              std::vector<IndexRebuild> indexes) {
  RowRewrite r;
  r.indexes = std::move(indexes);
  r.new_key = new_key;
  r.lid = t_.attr.logical_id;
  r.table = t_.attr.id;
  r.block = std::move(block);
  r.image = std::move(image);
  const int32_t st = RewriteRowsAtCommit(base_, usr_, std::move(r));
  if (st == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  return st;
}

// ADD: each column's row behind the table's last, its default filling the
// rows there.
int32_t AlterColumns::Add() {
  const int32_t old_length = t_.attr.record_length;
  int32_t record_length = old_length;
  const int32_t added = static_cast<int32_t>(s_.added.size());
  if (int32_t st = RowIdNumber(t_.UserColumns() + added + 1); st != 0) return st;
  std::vector<uint8_t> image(static_cast<size_t>(old_length), 0);
  bool lob = false;
  // A key of an added column is made over no row: the table must have
  // none (its rows would all share the column's one default).
  const bool keyed = std::any_of(s_.added.begin(), s_.added.end(),
                                 [](const ColumnClause& c) { return c.key != 0; });
  int32_t primaries = 0;
  for (const ColumnClause& c : s_.added) {
    if (c.key == kKeyPrimaryMark && (++primaries > 1 || !t_.internal_key))
      return Error(c.key_at, ERR_HAS_PRIMARY_KEY);
    if (const DDColumnRow* lob = t_.LargeObject(); c.key == kKeyPrimaryMark && lob != nullptr)
      return Error(c.key_at, ERR_LOB_KEY, ParamItem('E', ColumnRowName(*lob)));
    if (c.key != 0 && c.key != kKeyPrimaryMark && t_.attr.trans_option == kNoConstraintsOption)
      return Error(c.key_at, ERR_NO_CONSTRAINTS, ParamItem('A', t_.Shown()));
  }
  if (keyed) {
    const int32_t rows = AlteredTableHasRow(base_, usr_, t_.attr.logical_id, t_.attr.id,
                                            t_.attr.key_length, old_length);
    if (rows == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
    if (rows < 0) return rows;
    if (rows == 1)
      for (const ColumnClause& c : s_.added)
        if (c.key != 0) return Error(c.key_at, ERR_TABLE_HOLDS_ROWS);
  }
  added_.clear();
  for (int32_t k = 0; k < added; ++k) {
    const ColumnClause& c = s_.added[static_cast<size_t>(k)];
    const int32_t* at = PartAt(c.name_part);
    int32_t code = -1;
    DDTypeDescriptor d;
    DDDomainInfo domain;
    std::vector<uint8_t> domain_default(3 * DD_DEFAULT_MAX);
    if (c.type == 0) {
      int32_t pb[2] = {0, usr_};
      DDGetDomain(base_, pb, c.domain_schema.data(), Len(c.domain_schema), c.domain_name.data(),
                  Len(c.domain_name), &domain, domain_default.data(), DD_DEFAULT_MAX);
      if (pb[0] < 0) return pb[0];
      const std::string shown =
          c.domain_schema.empty() ? c.domain_name : c.domain_schema + "." + c.domain_name;
      if (pb[0] != 0) return Error(at, ERR_OBJECT_NOT_EXIST, ParamItem('G', shown));
      code = domain.type;
      if (DDTypeDesc(code, domain.length, domain.scale, &d) != 0)
        return Error(at, ERR_INVALID_DATA_TYPE);
    } else {
      const int32_t* type = &WsWord(ctx_, c.type, 0);
      qrdtyp(&code, type[0], type[3]);
      if (code < 1 || DDTypeDesc(code, type[1], type[2], &d) != 0)
        return Error(at, ERR_INVALID_DATA_TYPE);
    }
    if (IsLob(code) && c.key != 0) return Error(at, ERR_LOB_KEY, ParamItem('E', c.name));
    if (IsLob(code)) {
      // A table's large objects hang on its rows' internal keys, as
      // CREATE TABLE has them; a trigger's rows would not see them.
      if (!t_.internal_key) return Error(at, ERR_LOB_KEY, ParamItem('E', c.name));
      int32_t tr[2] = {0, usr_};
      DDChkTrigger(base_, tr, t_.attr.id);
      if (tr[0] < 0) return tr[0];
      if (tr[0] == 2) return Error(at, ERR_LOB_TRIGGER);
      if (c.default_expr != 0) return Error(at, ERR_DEFAULT_INCOMPATIBLE);
      lob = true;
    }
    const bool has_default = c.default_expr != 0 || (c.type == 0 && domain.default_length >= 0);
    if (c.not_null && !has_default)
      return Error(at, ERR_NOT_NULL_COLUMN_WITHOUT_DEFAULT, ParamItem('E', c.name));
    if (t_.UserColumns() + k + 1 > kSqlMaxTableColumns) return Error(at, ERR_TOO_MANY_COLUMNS);
    StoredType type{code, d.precision, std::max(d.scale, 0),
                    d.bytes + LengthFieldBytes(code, d.precision)};
    if (int64_t{record_length} + type.bytes > DSGetKernelSetting(1))
      return Error(at, ERR_ROW_TOO_LONG);
    std::vector<uint8_t> text3, value;
    int32_t sequence = 0;
    std::string stated = "NULL";
    if (c.default_expr != 0) {
      if (c.type != 0 && qrdeffit(ctx_, c.type, c.default_expr) == 0)
        return Error(at, ERR_DEFAULT_INCOMPATIBLE);
      bool numbers = false;
      std::string filled;
      if (int32_t st =
              Default(c.default_expr, type, at, true, &text3, &value, &sequence, &numbers, &filled);
          st != 0)
        return st;
      if (numbers) numbered_.push_back({record_length, type});
      // A sequence's current value is taken once, for every row.
      stated = numbers          ? ""
               : sequence == 0  ? QrNarrow(text3.data(), Len3(text3))
               : filled.empty() ? "NULL"
                                : filled;
    } else if (c.type == 0 && domain.default_length >= 0) {
      // The domain's default fills the rows; the column keeps none of its own.
      std::string spelled;
      for (int32_t j = 0; j < domain.default_length; ++j)
        spelled += static_cast<char>(domain_default[static_cast<size_t>(3 * j + 2)]);
      if (DefaultImage(ctx_, type, spelled, &value) != 0)
        return Error(at, ERR_DEFAULT_INCOMPATIBLE);
      stated = QrNarrow(domain_default.data(), 3 * domain.default_length);
    } else {
      DefaultImage(ctx_, type, "", &value);
    }
    DDColumnDef def;
    def.name = c.name.data();
    def.name_length = Len(c.name);
    def.number = t_.UserColumns() + k + 1;
    def.type = code;
    def.length = d.precision;
    def.length_high = IsLob(code) ? d.scale : 0;
    def.scale = IsLob(code) ? 0 : std::max(d.scale, 0);
    def.nullable = !c.not_null;
    def.offset = record_length;
    def.byte_length = type.bytes;
    def.domain_id = domain.id;
    def.character_set = domain.character_set;
    const int32_t characters = static_cast<int32_t>(text3.size() / 3);
    // The sequence's use is recorded (its USAGE tested) before the column
    // row is written, as CREATE TABLE records it.
    if (int32_t st = SequenceUse(c.name, sequence, at); st != 0) return st;
    int32_t pb[2] = {0, usr_};
    DDInsColumn(base_, pb, t_.attr.id, def, text3.empty() ? nullptr : text3.data(), characters);
    if (pb[0] == 2) return Error(at, ERR_COLUMN_NAMED_TWICE);
    if (pb[0] != 0) return pb[0];
    if (characters > DD_DEFAULT_MAX) {
      pb[0] = 0;
      DDInsSource(base_, pb, t_.attr.id, c.name.data(), Len(c.name), kSourceDefault, text3.data(),
                  characters);
      if (pb[0] != 0) return pb[0];
    }
    pb[0] = 0;
    DDInsNewColumnPrivs(base_, pb, t_.attr.id, c.name.data(), Len(c.name));
    if (pb[0] != 0) return pb[0];
    image.insert(image.end(), value.begin(), value.end());
    if (!stated.empty()) stated = "CAST(" + stated + " AS " + CastTypeText(c) + ")";
    rows_values_.push_back(stated);
    record_length += type.bytes;
    added_.push_back({def.number, def.offset, type.bytes, type, IsNationalType(code)});
  }
  if (int32_t st = Ints(t_.attr.key_length, record_length, t_.attr.column_count + added); st != 0)
    return st;
  // The objects of the new column go to the databank's directory, made
  // by the commit when the databank has none.
  if (lob)
    if (int32_t st = DDPhysLobDirectory(base_, usr_, t_.attr.databank_id); st != 0) return st;
  std::vector<int32_t> block;
  std::vector<IndexRebuild> rebuilt;
  const bool referring = std::any_of(s_.added.begin(), s_.added.end(),
                                     [](const ColumnClause& c) { return !c.references.empty(); });
  const bool checked = std::any_of(s_.added.begin(), s_.added.end(),
                                   [](const ColumnClause& c) { return !c.checks.empty(); });
  bool rows = false;
  if ((referring || checked) && !keyed) {
    const int32_t there = AlteredTableHasRow(base_, usr_, t_.attr.logical_id, t_.attr.id,
                                             t_.attr.key_length, old_length);
    if (there == ERR_TABLE_LOCKED)
      return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
    if (there < 0) return there;
    rows = there == 1;
  }
  if (keyed) {
    if (int32_t st = AddedKeys(record_length, t_.attr.column_count + added, &block, &rebuilt);
        st != 0)
      return st;
  } else {
    block = AlterBlock(t_.attr.key_length, old_length, t_.attr.key_length, record_length);
    block[ALR_ADD_POSITION] = old_length;
    int32_t status = 0;
    DUALRAddColumn1(&status, block);
    if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
    if (!numbered_.empty())
      if (int32_t st = Numbered(&block); st != 0) return st;
  }
  if (referring)
    if (int32_t st = AddedReferences(image, block[ALR_NEW_KEYLEN], rows, &rebuilt); st != 0)
      return st;
  if (checked)
    if (int32_t st = AddedChecks(rows); st != 0) return st;
  return Rewrite(std::move(block), std::move(image), false, std::move(rebuilt));
}

int32_t AlterColumns::AddedReferences(const std::vector<uint8_t>& image, int32_t key_length,
                                      bool rows, std::vector<IndexRebuild>* rebuilt) {
  for (size_t k = 0; k < s_.added.size(); ++k) {
    const ColumnClause& c = s_.added[k];
    const Added& a = added_[k];
    const int32_t* at = PartAt(c.name_part);
    for (const ColumnReference& ref : c.references) {
      if (t_.attr.trans_option == kNoConstraintsOption)
        return Error(at, ERR_NO_CONSTRAINTS, ParamItem('A', t_.Shown()));
      if (IsLob(a.type.code)) return Error(at, ERR_LOB_KEY, ParamItem('E', c.name));
      ForeignTarget target;
      HeldTable held;
      switch (const int32_t st = FindForeignTarget(base_, usr_, t_, ref.schema, ref.table,
                                                   ref.columns, 1, &target, &held)) {
        case 0:
          break;
        case kTargetNoTable:
          return Error(at, ERR_REFERENCED_TABLE_MISSING, ParamItem('A', target.shown));
        case kTargetNoConstraints:
          return Error(at, ERR_NO_CONSTRAINTS, ParamItem('A', target.shown));
        case kTargetNoKey:
          // A column named that is no key's, or a primary key of more
          // columns than one.
          return Error(
              at, ref.columns.empty() ? ERR_CREATE_TABLE_NO_MATCHING : ERR_ROWS_WITHOUT_PARENT_ROW);
        case kTargetNoPrivilege:
          return Error(at, ERR_TABLE_PRIVILEGE_NOT_HELD,
                       ParamItems({ParamItem('I', DDCurrentIdent(base_, usr_)),
                                   ParamItem('M', "REFERENCES"), ParamItem('A', target.shown)}));
        case kKeyTableHeld:
          return Error(s_.at, held.code, ParamItem('A', held.shown));
        default:
          return st;
      }
      const DDKeyColumn& r = target.columns[0];
      if (r.type != a.type.code || r.length != a.type.length || r.scale != a.type.scale)
        return Error(at, ERR_CREATE_TABLE_NO_MATCHING);
      const int32_t entry = a.bytes + key_length;
      if (entry > DSGetKernelSetting(1)) return Error(at, ERR_KEY_TOO_LONG);
      int32_t id = 0;
      std::string name;
      const int32_t named =
          NewConstraintObject(base_, usr_, t_.schema, ref.name, "SQL_FOREIGN_KEY_", &id, &name);
      if (named == kConstraintNameInUse)
        return Error(at, ERR_NAME_USE_ALREADY, ParamItem('B', t_.schema + "." + name));
      if (named != 0) return named;
      if (int32_t st = WriteForeignKeyRows(base_, usr_, t_, id, name, {{c.name, a.number}}, entry,
                                           target, ref.rule);
          st != 0)
        return st;
      const StorageForm form = ChooseStorage(true, entry, {a.bytes, key_length}, a.national);
      if (int32_t st = DDPhysOpenTable(base_, usr_, t_.attr.databank_id, id, form.kind, form.mode,
                                       entry, entry);
          st != 0)
        return st;
      if (!rows) continue;
      // The index the commit makes empty takes its entries from the rows
      // once they hold the column.
      rebuilt->push_back(IndexRebuildOf(id, form, entry, {a.offset, a.bytes, 0, 0, key_length, 0}));
      const auto numbered =
          std::find_if(numbered_.begin(), numbered_.end(),
                       [&](const NumberedColumn& n) { return n.offset == a.offset; });
      const std::vector<uint8_t> value(image.begin() + a.offset,
                                       image.begin() + a.offset + a.bytes);
      constexpr uint8_t kNull = 255;
      if (numbered == numbered_.end() && (value.empty() || value[0] == kNull)) continue;
      ParentAccess parent(base_, usr_, target);
      if (int32_t st = parent.Open(); st != 0)
        return st == ERR_TABLE_LOCKED ? Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', target.shown))
                                      : st;
      // A column numbered from a sequence: each row's own value.
      const int32_t holds =
          numbered != numbered_.end()
              ? NumberedValuesHeld(static_cast<size_t>(numbered - numbered_.begin()), parent)
              : parent.Holds(value);
      if (holds < 0) return holds;
      if (holds == 0) return Error(at, ERR_ROWS_WITHOUT_PARENT_ROW);
    }
  }
  return 0;
}

int32_t AlterColumns::NumberedValuesHeld(size_t n, ParentAccess& parent) {
  const auto columns = static_cast<int64_t>(numbered_.size());
  const StoredType& type = numbered_[n].type;
  std::vector<uint8_t> value;
  for (int64_t row = 0; row < numbered_rows_; ++row) {
    const int64_t v =
        numbered_before_ + numbered_step_ * (row * columns + static_cast<int64_t>(n) + 1);
    // The values were checked against the column's type (Numbered).
    if (DefaultImage(ctx_, type, std::to_string(v), &value) != 0) return ERR_INDEX_OR_IMAGE_MISSING;
    if (const int32_t holds = parent.Holds(value); holds != 1) return holds;
  }
  return 1;
}

std::string AlterColumns::CastTypeText(const ColumnClause& c) const {
  if (c.type == 0)
    return (c.domain_schema.empty() ? "" : QuotedName(c.domain_schema) + ".") +
           QuotedName(c.domain_name);
  const int32_t* type = &WsWord(ctx_, c.type, 0);
  // A decimal written without its scale keeps -1 there, which a CAST's
  // conversion does not take (-19204); the column's scale is 0.
  if (type[0] == 3 && type[2] < 0) {
    const int32_t scaled[4] = {type[0], type[1], 0, type[3]};
    return QrTypeText(scaled);
  }
  return QrTypeText(type);
}

std::string AlterColumns::NumberedValueText(size_t n, const std::string& place,
                                            const std::string& type) const {
  // Row r's value of numbered column n (NumberedValuesHeld), reckoned in
  // BIGINT: before + step * (r * columns + n + 1) stays within the
  // sequence's bounds, the product alone may pass INTEGER's.
  return "CAST(CAST(" + std::to_string(numbered_before_) + " AS BIGINT) + CAST(" +
         std::to_string(numbered_step_) + " AS BIGINT) * (" + std::to_string(numbered_.size()) +
         " * " + place + " + " + std::to_string(n + 1) + ") AS " + type + ")";
}

int32_t AlterColumns::AddedChecks(bool rows) {
  // A column numbered from a sequence takes a value of its own in each
  // row: the query goes through every row's place r, 0 to the rows' count
  // less one, as the decimal digits of rows of the catalog's COLUMNS
  // (ORDINAL_POSITION 1 to 10 of its own columns, a digit each: the
  // catalog defines more than ten), taken modulo the count. A place is
  // met at least once, and the query answers at the first breach.
  std::string place, from = "INFORMATION_SCHEMA.EXT_ONEROW", digits_there;
  if (rows && !numbered_.empty()) {
    int32_t digits = 1;
    for (int64_t reach = 10; reach < numbered_rows_; reach *= 10) ++digits;
    std::string sum;
    from.clear();
    for (int32_t d = 0; d < digits; ++d) {
      const std::string row = "D" + std::to_string(d);
      from += std::string(d == 0 ? "" : ", ") + "\"SYSTEM\".\"COLUMNS\" " + row;
      digits_there += row + ".TABLE_ID = " + std::to_string(CAT_COLUMNS) + " AND " + row +
                      ".ORDINAL_POSITION <= 10 AND ";
      sum += std::string(d == 0 ? "" : " + ") + "CAST(" + row + ".ORDINAL_POSITION - 1 AS BIGINT)";
      for (int32_t p = 0; p < d; ++p) sum += " * 10";
    }
    place = "MOD(" + sum + ", " + std::to_string(numbered_rows_) + ")";
  }
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t k = 0; k < s_.added.size(); ++k) {
    std::string value = rows_values_.at(k);
    if (rows && value.empty()) {
      const auto numbered =
          std::find_if(numbered_.begin(), numbered_.end(),
                       [&](const NumberedColumn& n) { return n.offset == added_.at(k).offset; });
      if (numbered == numbered_.end()) return ERR_NO_PRIVILEGE_KIND;
      value = NumberedValueText(static_cast<size_t>(numbered - numbered_.begin()), place,
                                CastTypeText(s_.added[k]));
    }
    values.emplace_back(s_.added[k].name, value);
  }
  // The rows' values break a check when its condition over them is false.
  std::string breaches;
  for (const ColumnClause& c : s_.added) {
    for (const auto& [given, condition] : c.checks) {
      qreana(ctx_, condition, kAnalyseNewTable, s_.added_list);
      if (ctx_->highest_severity >= kSevSqlError) return kRecorded;
      std::string name = given, printed;
      int32_t refused = 0;
      switch (const int32_t st = TableCheckRows(ctx_, t_, condition, &name, &refused, &printed)) {
        case 0:
          break;
        case kCheckNameInUse:
          return Error(PartAt(c.name_part), ERR_NAME_USE_ALREADY,
                       ParamItem('B', t_.schema + "." + name));
        case kCheckUseRefused:
          return Error(
              PartAt(c.name_part), ERR_TABLE_PRIVILEGE_NOT_HELD,
              ParamItems({ParamItem('I', DDCurrentIdent(base_, usr_)), ParamItem('M', "SELECT"),
                          ParamItem('A', std::to_string(refused))}));
        default:
          return st;
      }
      breaches += (breaches.empty() ? "NOT (" : " OR NOT (") +
                  ConditionOverRowValues(printed, values) + ")";
    }
  }
  if (!rows) return 0;
  SetOpenDefinitionTouch(usr_,
                         "SELECT 1 FROM " + from + " WHERE " + digits_there + "(" + breaches + ")");
  rows_probed_ = true;
  return 0;
}

int32_t AlterColumns::ReleaseColumnObjects(const DDColumnRow& column) {
  if (column.offset < 0 || column.offset + LOB_COLUMN_BYTES > t_.attr.record_length)
    return ERR_INDEX_OR_IMAGE_MISSING;
  std::vector<uint8_t> held;  // the columns' bytes, one after the other
  const int32_t st = ForEachAlteredRow(
      base_, usr_, t_.attr.logical_id, t_.attr.id, t_.attr.key_length, t_.attr.record_length,
      [&](const uint8_t* row) {
        held.insert(held.end(), row + column.offset, row + column.offset + LOB_COLUMN_BYTES);
        return 0;
      });
  if (st == ERR_TABLE_LOCKED) return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  if (st != 0) return st;
  if (held.empty()) return 0;
  int32_t dcb = 0;
  if (int32_t rc = DSHoldDatabank(base_, t_.attr.logical_id, &dcb); rc != 0) return rc;
  auto release = [base = base_, usr = usr_, dcb, held](int32_t merge) {
    for (size_t at = 0; at < held.size(); at += LOB_COLUMN_BYTES) {
      int32_t status = 0;
      DULobReleaseColumn(base, &status, dcb, merge, usr, held.data() + at);
      if (status != 0) return status;
    }
    return 0;
  };
  if (Wd(base_, dcb, DCB_TRANS_MODE) >= 2) return release(1);
  OnDefinitionCommit(usr_, [release] { release(0); });
  return 0;
}

int32_t AlterColumns::Numbered(std::vector<int32_t>* block) {
  int64_t rows = 0;
  const int32_t counted = AlteredTableRowCount(base_, usr_, t_.attr.logical_id, t_.attr.id,
                                               t_.attr.key_length, t_.attr.record_length, &rows);
  if (counted == ERR_TABLE_LOCKED)
    return Error(s_.at, ERR_TABLE_LOCKED, ParamItem('A', t_.Shown()));
  if (counted != 0) return counted;
  // Each row takes one value for each numbered column, in column order.
  const auto columns = static_cast<int64_t>(numbered_.size());
  const int64_t values = rows * columns;
  if (values > INT32_MAX) return ERR_VALUE_OUT_RANGE_TARGET;
  // The sequence held while its values are taken: no other session draws
  // from it between the look and the new current value.
  int32_t hold[2] = {0, usr_};
  DSSeqState q;
  if (int32_t st = DSSeqInit(base_, hold, numbered_sequence_, &q); st != 0)
    return st == ERR_SEQUENCE_NO_FURTHER_VALUE ? ERR_SEQUENCE_NO_FURTHER_VALUE : st;
  // The values as a statement's next values take them: the next after
  // the current one, a cycling sequence that has too few left starting
  // again at its first, one that does not having none to give.
  const int64_t inc = q.increment;
  const int64_t restart = (inc > 0 ? int64_t{q.minimum} : int64_t{q.maximum}) - inc;
  int64_t current = q.current;
  auto within = [&](int64_t v) { return v >= q.minimum && v <= q.maximum; };
  if (!within(current + inc * values) && q.flag == 0) current = restart;
  const int64_t last = current + inc * values;
  numbered_before_ = current;
  numbered_step_ = inc;
  numbered_rows_ = rows;
  int32_t status = 0;
  if (!within(last)) status = ERR_SEQUENCE_NO_FURTHER_VALUE;
  // The integer types hold less than their digits say: each column's
  // first and last values against its own type.
  for (int64_t j = 0; status == 0 && j < columns; ++j) {
    const NumberedColumn& n = numbered_[static_cast<size_t>(j)];
    const int64_t first = current + inc * (j + 1),
                  final = current + inc * (values - columns + j + 1);
    const int64_t limit = n.type.code == kDictSmallint ? INT16_MAX : INT32_MAX;
    if (std::max(first, final) > limit || std::min(first, final) < -limit - 1)
      status = ERR_VALUE_OUT_RANGE_TARGET;
  }
  int32_t reset[2] = {status == 0 ? 0 : SEQ_RESET_LOAD, usr_};
  const int32_t released =
      DSSeqReset(base_, reset, numbered_sequence_, static_cast<int32_t>(last), 0);
  if (status != 0) return status;
  if (released != 0) return released;
  // The rows' values go on from the one before the first, never past a
  // bound.
  int32_t words[kRewriteSequenceWords] = {};
  words[SEQ_VALUE] = static_cast<int32_t>(current);
  words[SEQ_START] = inc > 0 ? q.minimum : q.maximum;
  words[SEQ_INCREMENT] = q.increment;
  words[SEQ_LIMIT] = inc > 0 ? q.maximum : q.minimum;
  for (const NumberedColumn& n : numbered_) {
    const value_descriptor d = StoredDecimal(n.type);
    DUALRSequenceColumn2(&status, *block, n.offset, n.type.bytes, n.type.code, d.precision,
                         std::max(d.scale, 0), std::span<const int32_t, 7>(words, 7));
    if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  }
  return 0;
}

int32_t AlterColumns::AddedKeys(int32_t record_length, int32_t columns, std::vector<int32_t>* block,
                                std::vector<IndexRebuild>* rebuilt) {
  std::vector<TableKey> keys;
  if (int32_t st = TableKeys(base_, usr_, t_.attr.id, &keys); st != 0) return st;
  int32_t key_length = t_.attr.key_length, new_length = record_length;
  auto constraint = [&](const ColumnClause& c, const char* prefix, int32_t* id) {
    std::string name;
    const int32_t st = NewConstraintObject(base_, usr_, t_.schema, c.key_name, prefix, id, &name);
    if (st != kConstraintNameInUse) return st;
    return Error(c.key_at, ERR_NAME_USE_ALREADY, ParamItem('B', t_.schema + "." + name));
  };
  for (size_t k = 0; k < s_.added.size(); ++k) {
    const ColumnClause& c = s_.added[k];
    if (c.key != kKeyPrimaryMark) continue;
    // The column takes the internal key's place in front of the rows.
    int32_t id = 0;
    if (int32_t st = constraint(c, "SQL_PRIMARY_KEY_", &id); st != 0) return st;
    int32_t pb[2] = {0, usr_}, key_offset = 0, removed = 0, length = 0;
    DDUpdKeyCols(base_, pb, t_.attr.id, c.name.data(), Len(c.name), &key_offset, &removed, &length);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
    pb[0] = 0;
    DDInsKey(base_, pb, id, t_.attr.id, 1, c.name.data(), Len(c.name), kKeyPrimary, 1,
             added_[k].number);
    if (pb[0] != 0) return pb[0];
    key_length = length;
    new_length = record_length - removed;
    pb[0] = 0;
    DDInsConstraint(base_, pb, id, kKeyPrimary, t_.attr.id, key_length, 1, key_length, 0,
                    t_.attr.databank_id);
    if (pb[0] != 0) return pb[0];
    if (int32_t st = Ints(key_length, new_length, columns - 1); st != 0) return st;
    // The indexes there end with the new key.
    const int32_t indexed = IndexesFromRows(base_, usr_, t_.attr.id, key_length, keys, rebuilt);
    if (indexed == kIndexTooLong) return Error(c.key_at, ERR_ROW_TOO_LONG);
    if (indexed != 0) return indexed;
  }
  *block = AlterBlock(t_.attr.key_length, t_.attr.record_length, key_length, new_length);
  int32_t status = 0;
  if (key_length != t_.attr.key_length) {
    DUALRAddPKColumn1(&status, *block);
  } else {
    (*block)[ALR_ADD_POSITION] = t_.attr.record_length;
    DUALRAddColumn1(&status, *block);
  }
  if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  for (size_t k = 0; k < s_.added.size(); ++k) {
    const ColumnClause& c = s_.added[k];
    if (c.key == 0 || c.key == kKeyPrimaryMark) continue;
    // A unique key's index, as empty as the table.
    int32_t id = 0;
    if (int32_t st = constraint(c, "SQL_UNIQUE_", &id); st != 0) return st;
    const int32_t entry = added_[k].bytes + key_length;
    if (entry > DSGetKernelSetting(1)) return Error(c.key_at, ERR_ROW_TOO_LONG);
    int32_t pb[2] = {0, usr_};
    DDInsKey(base_, pb, id, t_.attr.id, 1, c.name.data(), Len(c.name), kKeyUnique, 1,
             added_[k].number);
    if (pb[0] != 0) return pb[0];
    pb[0] = 0;
    DDInsConstraint(base_, pb, id, kKeyUnique, t_.attr.id, entry, 1, entry, 0, t_.attr.databank_id);
    if (pb[0] != 0) return pb[0];
    const StorageForm form =
        ChooseStorage(true, entry, {added_[k].bytes, key_length}, added_[k].national);
    if (int32_t st = DDPhysOpenTable(base_, usr_, t_.attr.databank_id, id, form.kind, form.mode,
                                     entry, entry);
        st != 0)
      return st;
  }
  return 0;
}

// SET DEFAULT and DROP DEFAULT: the column's default and its usage rows;
// the rows stay as they are.
int32_t AlterColumns::SetDefault() {
  const DDColumnRow* c = Named();
  if (c == nullptr)
    return Error(ColumnAt(), ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, ParamItem('E', s_.column));
  const bool had = c->default_length >= 0;
  std::vector<uint8_t> text3;
  int32_t sequence = 0;
  if (s_.default_expr == 0) {
    if (!had) return Error(ColumnAt(), ERR_NO_DEFAULT, ParamItem('E', s_.column));
  } else {
    std::vector<uint8_t> value;
    const StoredType type{c->type, c->length, c->scale, c->byte_length};
    bool numbers = false;
    if (int32_t st =
            Default(s_.default_expr, type, ColumnAt(), false, &text3, &value, &sequence, &numbers);
        st != 0)
      return st;
  }
  const int32_t mode = s_.default_expr == 0 ? 0 : had ? 1 : -1;
  const int32_t characters = static_cast<int32_t>(text3.size() / 3);
  int32_t pb[2] = {0, usr_};
  DDDropUsage(base_, pb, t_.attr.id, s_.column.data(), Len(s_.column), mode,
              text3.empty() ? nullptr : text3.data(), characters);
  if (pb[0] == 1)
    return Error(ColumnAt(), ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, ParamItem('E', s_.column));
  if (pb[0] != 0) return pb[0];
  // The old default's sequence rows went with it; the new one's come.
  if (int32_t st = SequenceUse(s_.column, sequence, ColumnAt()); st != 0) return st;
  if (characters > DD_DEFAULT_MAX) {
    pb[0] = 0;
    DDInsSource(base_, pb, t_.attr.id, s_.column.data(), Len(s_.column), kSourceDefault,
                text3.data(), characters);
  }
  return pb[0];
}

// ALTER COLUMN ... type: the column's row takes the new type and its rows
// are converted.
int32_t AlterColumns::SetType() {
  const DDColumnRow* c = Named();
  const int32_t* at = ColumnAt();
  const std::string e = ParamItem('E', s_.column);
  if (c == nullptr) return Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e);
  if (s_.type == 0 || c->domain_id != 0) return Error(at, ERR_DOMAIN_INVOLVED, e);
  const int32_t* type = &WsWord(ctx_, s_.type, 0);
  int32_t code = -1;
  DDTypeDescriptor d;
  qrdtyp(&code, type[0], type[3]);
  if (code < 1 || DDTypeDesc(code, type[1], type[2], &d) != 0)
    return Error(at, ERR_INVALID_DATA_TYPE, e);
  if (s_.collate) return Error(at, ERR_COLLATION_DOES_NOT_EXIST, ParamItem('O', s_.column));
  // A large object's scale is the high word of its maximum (DDTypeDesc),
  // as its column row keeps it: both words tell whether it changes.
  const int32_t scale = std::max(d.scale, 0);
  if (code == c->type && d.precision == c->length && scale == c->scale) return 0;
  int32_t use[2] = {0, usr_};
  DDChkColumnUse(base_, use, t_.attr.id, s_.column.data(), Len(s_.column), 0);
  if (use[0] < 0) return use[0];
  if (use[0] == 1) return Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e);
  if (use[0] == 5) return Error(at, ERR_TYPE_COLUMN, e);
  // A key another table's foreign key refers to has the column.
  if (use[0] == 3) return Error(at, ERR_USE_FORBIDS, e);
  std::vector<std::pair<int32_t, int32_t>> holding;
  if (int32_t st = KeysHolding(base_, usr_, t_.attr.id, s_.column, &holding); st != 0) return st;
  bool in_primary = false;
  for (const auto& [id, kind] : holding) {
    // A foreign key's columns keep the types of the key they refer to.
    if (kind == kKeyForeign) return Error(at, ERR_USE_FORBIDS, e);
    in_primary = in_primary || kind == kKeyPrimary;
  }
  if (IsLob(code) || IsLob(c->type)) return LargeObjectType(*c, code, d);
  if (TypeGroup(code) == 0 || TypeGroup(code) != TypeGroup(c->type))
    return Error(at, ERR_TYPE_CHANGE, e);
  const int32_t bytes = d.bytes + LengthFieldBytes(code, d.precision);
  const int32_t delta = bytes - c->byte_length;
  const int32_t old_length = t_.attr.record_length;
  const int32_t old_key = t_.attr.key_length;
  const int32_t new_key = in_primary ? old_key + delta : old_key;
  if (int64_t{old_length} + delta > DSGetKernelSetting(1)) return Error(at, ERR_ROW_TOO_LONG, e);
  // The indexes whose entries hold the column's bytes: those of its keys
  // and, for a primary key's column, every one (each entry ends with the
  // table's key).
  std::vector<TableKey> keys, changed;
  if (int32_t st = TableKeys(base_, usr_, t_.attr.id, &keys); st != 0) return st;
  for (const TableKey& k : keys) {
    const bool holds =
        std::any_of(holding.begin(), holding.end(), [&](const auto& h) { return h.first == k.id; });
    if (holds || in_primary) changed.push_back(k);
  }
  // An index entry keeps a varying column's value in its key form, not in
  // the row's bytes: entries holding one are not converted in place but
  // made again from the converted rows.
  // Their columns as they are before the change.
  auto varying = [](int32_t type) { return type == kDictVarchar || type == 35; };
  std::vector<std::vector<DDKeyColumn>> entries(changed.size());
  bool from_rows = in_primary && varying(code);
  for (size_t n = 0; n < changed.size(); ++n) {
    const TableKey& k = changed[n];
    std::vector<DDKeyColumn>& columns = entries[n];
    if (int32_t st = KeyColumnsOf(base_, usr_, t_.attr.id, k.id, k.count, &columns); st != 0)
      return st;
    for (const DDKeyColumn& kc : columns)
      from_rows = from_rows || varying(kc.type) || (kc.number == c->number && varying(code));
  }
  if (in_primary)
    for (const DDColumnRow& kc : t_.columns)
      from_rows = from_rows || (kc.offset < old_key && varying(kc.type));
  DDTypeInput in;
  in.code = code;
  in.length = d.precision;
  in.precision = d.precision;
  in.scale = scale;
  in.leading = scale;
  in.interval_length = DDCatalogLength(d);
  int32_t pb[2] = {0, usr_};
  DDUpdColumnType(base_, pb, t_.attr.id, s_.column.data(), Len(s_.column), in, bytes);
  if (pb[0] != 0) return pb[0] > 0 ? Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e) : pb[0];
  if (delta != 0) {
    pb[0] = 0;
    DDAdjCounts(base_, pb, t_.attr.id, c->offset, delta);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
    if (int32_t st = Ints(new_key, old_length + delta, t_.attr.column_count); st != 0) return st;
  }
  // The value's bytes and, for a varying type, its length field behind them.
  const ColumnChange change{*c, code, d.precision, scale, bytes};
  std::vector<int32_t> block = AlterBlock(old_key, old_length, new_key, old_length + delta);
  if (int32_t st = Convert(&block, change, c->offset); st != 0) return st;
  std::vector<IndexRebuild> rebuilt;
  if (from_rows) {
    const int32_t indexed = IndexesFromRows(base_, usr_, t_.attr.id, new_key, changed, &rebuilt);
    if (indexed == kIndexTooLong) return Error(at, ERR_ROW_TOO_LONG, e);
    if (indexed != 0) return indexed;
    changed.clear();
  }
  // The rows are held and checked before the indexes are rewritten.
  if (int32_t st = Rewrite(std::move(block), {}, in_primary, std::move(rebuilt)); st != 0)
    return st;
  if (in_primary && delta != 0) {
    pb[0] = 0;
    DDUpdConstraint(base_, pb, t_.attr.primary_key_id, kKeyPrimary, t_.attr.id, new_key,
                    t_.attr.primary_key_columns, new_key, 0);
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  }
  for (size_t n = 0; n < changed.size(); ++n)
    if (int32_t st = RewriteIndex(changed[n], entries[n], change, in_primary); st != 0) return st;
  return 0;
}

// A row holds a large object's identifier and indicator in the front of
// the column's bytes, whose count follows the digits of the maximum; the
// bytes behind the indicator hold nothing. A new maximum of the same type
// whose packed digits fill as many bytes changes the column's row alone;
// one of more bytes also gives every row that many more bytes behind the
// column's (zero, as nothing reads them), the columns behind moved. A
// smaller one would leave the objects there longer than it unchecked: it
// is refused as a change outside the type's group. The maxima compare in
// 64 bits: the column row keeps a maximum's high word as its scale.
int32_t AlterColumns::LargeObjectType(const DDColumnRow& c, int32_t code,
                                      const DDTypeDescriptor& d) {
  const int32_t* at = ColumnAt();
  const std::string e = ParamItem('E', s_.column);
  const int64_t old_maximum =
      static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(c.scale)) << 32) |
                           static_cast<uint32_t>(c.length));
  if (code != c.type || d.size < old_maximum || d.bytes < c.byte_length)
    return Error(at, ERR_TYPE_CHANGE, e);
  const int32_t delta = d.bytes - c.byte_length;
  const int32_t old_length = t_.attr.record_length;
  if (int64_t{old_length} + delta > DSGetKernelSetting(1)) return Error(at, ERR_ROW_TOO_LONG, e);
  DDTypeInput in;
  in.code = code;
  in.length = d.precision;
  in.length_high = d.scale;
  in.precision = d.precision;
  int32_t pb[2] = {0, usr_};
  DDUpdColumnType(base_, pb, t_.attr.id, s_.column.data(), Len(s_.column), in, d.bytes);
  if (pb[0] != 0) return pb[0] > 0 ? Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e) : pb[0];
  if (delta == 0) return 0;
  pb[0] = 0;
  DDAdjCounts(base_, pb, t_.attr.id, c.offset, delta);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  if (int32_t st = Ints(t_.attr.key_length, old_length + delta, t_.attr.column_count); st != 0)
    return st;
  // A large object is in no key: the rows keep theirs.
  std::vector<int32_t> block =
      AlterBlock(t_.attr.key_length, old_length, t_.attr.key_length, old_length + delta);
  block[ALR_ADD_POSITION] = c.offset + c.byte_length;
  int32_t status = 0;
  DUALRAddColumn1(&status, block);
  if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  return Rewrite(std::move(block),
                 std::vector<uint8_t>(static_cast<size_t>(old_length + delta), 0));
}

int32_t AlterColumns::Convert(std::vector<int32_t>* block, const ColumnChange& change, int32_t at,
                              bool first) {
  const DDColumnRow& c = change.old;
  const int32_t old_field = LengthFieldBytes(c.type, c.length);
  const int32_t new_field = LengthFieldBytes(change.code, change.length);
  int32_t status = 0;
  (first ? DUALRAlterColumn1 : DUALRAlterColumn2)(
      &status, *block, at, c.byte_length - old_field,
      old_field > 0 ? at + c.byte_length - old_field : 0, c.type, c.length, c.scale,
      change.bytes - new_field, change.code, change.length, change.scale);
  return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
}

int32_t AlterColumns::RewriteIndex(const TableKey& k, const std::vector<DDKeyColumn>& columns,
                                   const ColumnChange& change, bool in_primary) {
  const int32_t delta = change.bytes - change.old.byte_length;
  // The entry: the key's columns, then the table's key (whose columns
  // lead the row).
  std::vector<int32_t> places;
  int32_t at = 0;
  for (const DDKeyColumn& kc : columns) {
    if (kc.number == change.old.number) places.push_back(at);
    at += kc.byte_length;
  }
  if (in_primary) places.push_back(at + change.old.offset);
  const int32_t entry = k.entry + delta * static_cast<int32_t>(places.size());
  std::vector<int32_t> block = AlterBlock(k.entry, k.entry, entry, entry);
  for (size_t p = 0; p < places.size(); ++p)
    if (int32_t st = Convert(&block, change, places[p], p == 0); st != 0) return st;
  int32_t pb[2] = {0, usr_};
  DDUpdConstraint(base_, pb, k.id, k.kind, t_.attr.id, entry, k.count, entry, k.further);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  return RewriteIndexAtCommit(base_, usr_, t_.attr.logical_id, k.id, block);
}

// DROP COLUMN CASCADE: the table's checks that name the column, and the
// objects whose use of the table names it with what rests on them.
int32_t AlterColumns::DropColumnUsers(const std::vector<int32_t>& checks,
                                      const std::vector<int32_t>& users) {
  for (int32_t check : checks) {
    int32_t pb[2] = {0, usr_};
    DDDelCheckRows(base_, pb, check);
    if (pb[0] < 0) return pb[0];
  }
  if (users.empty()) return 0;
  // Their kinds as the table's users have them.
  std::vector<std::pair<int32_t, int32_t>> of_table, dropped;
  int32_t pb[2] = {0, usr_};
  DDUsersOf(base_, pb, t_.attr.id, kUsageTable, &of_table);
  if (pb[0] != 0) return pb[0];
  for (int32_t id : users) {
    if (std::find(checks.begin(), checks.end(), id) != checks.end()) continue;
    const auto found = std::find_if(of_table.begin(), of_table.end(),
                                    [&](const auto& u) { return u.first == id; });
    // A user the table's usage rows do not name (none is written so)
    // cannot be dropped by kind: the column stays.
    if (found == of_table.end())
      return Error(ColumnAt(), ERR_COLUMN_ANOTHER_OBJECT, ParamItem('E', s_.column));
    dropped.push_back(*found);
  }
  std::string busy;
  const int32_t st = DropRestingObjects(usr_, dropped, &busy);
  if (st == ERR_ROUTINE_STILL_USE) return Error(s_.at, st, ParamItem('C', busy));
  return st > 0 ? Error(ColumnAt(), ERR_COLUMN_ANOTHER_OBJECT, ParamItem('E', s_.column)) : st;
}

// DROP COLUMN: the column's row and what rests on it, the columns behind
// it renumbered, the rows without its bytes.
int32_t AlterColumns::DropColumn() {
  const DDColumnRow* c = Named();
  const int32_t* at = ColumnAt();
  const std::string e = ParamItem('E', s_.column);
  if (c == nullptr) return Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e);
  if (t_.UserColumns() <= 1) return Error(at, ERR_LAST_COLUMN, e);
  int32_t use[2] = {0, usr_};
  DDChkColumnUse(base_, use, t_.attr.id, s_.column.data(), Len(s_.column), 0);
  if (use[0] < 0) return use[0];
  if (use[0] == 1) return Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e);
  // A foreign key referring to a key of the column goes with that key.
  // What else uses the column (a view, another table's check, the
  // table's own checks) refuses it under RESTRICT and goes with it under
  // CASCADE.
  const bool restrict = s_.selector == kDropRestrict;
  if (use[0] == 5 && restrict) return Error(at, ERR_COLUMN_ANOTHER_OBJECT, e);
  std::vector<int32_t> checks;
  if (int32_t st = DDChecksNamingColumn(base_, usr_, t_.attr.id, s_.column, &checks); st != 0)
    return st;
  if (!checks.empty()&& restrict) return Error(at, ERR_COLUMN_ANOTHER_OBJECT, e);
  std::vector<std::pair<int32_t, int32_t>> holding;
  std::vector<int32_t> users;
  if (int32_t st = KeysHolding(base_, usr_, t_.attr.id, s_.column, &holding, &users); st != 0)
    return st;
  if (int32_t st = DropColumnUsers(checks, users); st != 0) return st;
  std::vector<TableKey> keys;
  if (int32_t st = TableKeys(base_, usr_, t_.attr.id, &keys); st != 0) return st;
  const bool in_primary = std::any_of(holding.begin(), holding.end(),
                                      [](const auto& h) { return h.second == kKeyPrimary; });
  auto holds = [&](int32_t id) {
    return std::any_of(holding.begin(), holding.end(),
                       [&](const auto& h) { return h.first == id; });
  };
  // Every key holding the column goes, a primary or unique key with the
  // foreign keys referring to it.
  HeldTable held;
  auto removed = [&](int32_t st) {
    return st == kKeyTableHeld ? Error(s_.at, held.code, ParamItem('A', held.shown)) : st;
  };
  for (const TableKey& k : keys) {
    if (!holds(k.id)) continue;
    if (k.kind == kKeyUnique)
      if (int32_t st = DropReferringKeys(base_, usr_, t_.attr.id, k.id, &held); st != 0)
        return removed(st);
    if (int32_t st = DropTableKey(base_, usr_, t_.attr.id, t_.attr.id, k.id, k.entry,
                                  t_.attr.databank_id, &held);
        st != 0)
      return removed(st);
  }
  if (in_primary) {
    const int32_t key = t_.attr.primary_key_id;
    if (int32_t st = DropReferringKeys(base_, usr_, t_.attr.id, key, &held); st != 0)
      return removed(st);
    if (int32_t st = DropTableKey(base_, usr_, t_.attr.id, t_.attr.id, key, 0, 0, &held); st != 0)
      return removed(st);
  }
  const DDColumnRow dropped = *c;
  if (IsLob(dropped.type))
    if (int32_t st = ReleaseColumnObjects(dropped); st != 0) return st;
  int32_t pb[2] = {1, usr_};
  int32_t type = 0, length = 0, scale = 0;
  DDCurTableKeys2(base_, pb, t_.attr.id, s_.column.data(), Len(s_.column), &type, &length, &scale);
  if (pb[0] == 1) return Error(at, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN, e);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDCurTableKeys2(base_, pb, t_.attr.id, s_.column.data(), Len(s_.column), &type, &length, &scale);
  if (pb[0] < 0) return pb[0];
  pb[0] = 0;
  DDAdjCounts(base_, pb, t_.attr.id, dropped.offset, -dropped.byte_length);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  if (int32_t st = RowIdNumber(t_.UserColumns()); st != 0) return st;
  const int32_t old_length = t_.attr.record_length;
  int32_t new_length = old_length - dropped.byte_length;
  int32_t new_key = t_.attr.key_length;
  if (in_primary) {
    // The internal key column comes back in front of the rows, each row
    // given a new key.
    if (int32_t st = RestoreInternalKey(base_, usr_, t_, t_.UserColumns() - 1, new_length,
                                        t_.attr.column_count - 1, &new_key);
        st != 0)
      return st;
    new_length += new_key;
  } else if (int32_t st = Ints(new_key, new_length, t_.attr.column_count - 1); st != 0) {
    return st;
  }
  // The entries of the indexes that stay end with the primary key the
  // rows lose: each is made again from the rows, the internal key behind
  // its columns.
  std::vector<IndexRebuild> rebuilt;
  if (in_primary) {
    std::vector<TableKey> staying;
    for (const TableKey& k : keys)
      if (!holds(k.id)) staying.push_back(k);
    const int32_t indexed = IndexesFromRows(base_, usr_, t_.attr.id, new_key, staying, &rebuilt);
    if (indexed == kIndexTooLong) return Error(at, ERR_ROW_TOO_LONG, e);
    if (indexed != 0) return indexed;
  }
  std::vector<int32_t> block = AlterBlock(t_.attr.key_length, old_length, new_key, new_length);
  int32_t status = 0;
  DUALRDropColumn1(&status, block, dropped.offset, dropped.byte_length, 0, 0, dropped.type);
  if (status != 0) return status > 0 ? ERR_INDEX_OR_IMAGE_MISSING : status;
  return Rewrite(std::move(block), {}, false, std::move(rebuilt));
}

}  // namespace

void ExecuteAlterColumns(SqlCompileCtx* ctx, int32_t node) {
  if (ctx->schema_flag != 0) {
    qcinterr(ctx, "QRT: ALTER TABLE", ERR_INVALID_SYSTEM_IDENTIFIER);
    return;
  }
  const AlterStatement stmt = ReadAlter(ctx, node);
  for (const ColumnClause& c : stmt.added) ddl::RefuseColumnCollation(ctx, c);
  if (ctx->highest_severity >= kSevSqlError) return;
  AlterColumns run(ctx, stmt);
  RunDefinition(
      ctx, node, [&] { return run.Run(); }, [](int32_t st) { return st == kRecorded; },
      [&](int32_t st) {
        // A value of the rows there that the new type cannot hold, or a
        // new type of a primary key's column under which two rows share
        // their key.
        if (st != ERR_VALUE_OUT_RANGE_TARGET && st != ERR_VALUE_TOO_LONG_TARGET &&
            st != ERR_NULL_VALUE_CANNOT_STORED && st != ERR_DUPLICATE_VALUE_UNIQUE_INDEX &&
            st != ERR_SEQUENCE_NO_FURTHER_VALUE)
          return false;
        qcerrec(ctx, stmt.at, "QRT", st, kSevSqlError, nullptr);
        return true;
      });
}
