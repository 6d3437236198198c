// CREATE TABLE: the table definition read from its tree, checked, then
// written in one dictionary transaction in a fixed order: the table's
// object and key (DDCreTable), the primary key's columns first and the
// other columns in the order written (DDCreColumn), the unique constraints
// (DDCreUnique), the foreign keys with their referential-action triggers
// (DDCreForeignKey), the checks with their texts and trees (DDCreCheck),
// last the table row and the kernel's table and indexes (DDCreTablePriv).
// A positive status of a step is the user error its table gives.
#include "ddl/create_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/alter_keys.h"
#include "ddl/databanks.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_checks.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/definition_store.h"
#include "ddl/foreign_keys.h"
#include "ddl/generated_texts.h"
#include "ddl/idents.h"
#include "ddl/level2_conditions.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/sql_text_printer.h"
#include "ddl/stored_statements.h"
#include "ddl/table_checks.h"
#include "ddl/tree_reader.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/type_encoding.h"
#include "du/record_operations.h"
#include "du/upper_services.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"
#include "sql/front/sql_types.h"

namespace {

using ddl::ColumnDefinition;
using ddl::NameOfRecord;
using ddl::NameParts;
using ddl::NameRef;
using ddl::QualifiedParts;
using ddl::ReadColumnDefinition;
using ddl::TreeReader;

constexpr int32_t kPrivilegeTableOnDatabank = 5;
constexpr int32_t kDictionaryNullOption = 3;  // "NULL": no constraints kept
constexpr int32_t kCheckConstraint = 7;

// A varying value's length is a packed number right behind its bytes in
// the row, where compiled statements read and write it (sem binds a column
// so): the column's bytes hold it, or it would lie over the next column.
int32_t CreateTableLengthFieldBytes(int32_t dictionary_type, int32_t length) {
  if (dictionary_type != kDictVarchar && dictionary_type != 35) return 0;
  return qcdecdig(length);
}

// ---- The definition as its tree gives it.

struct CreateTableColumnClause : ColumnDefinition {
  std::string domain;  // the domain's name as written, when one names the type
  // A type given as a dictionary type code with its length and scale (the
  // record interface's columns), where no type record names it; 0 none.
  int32_t dictionary_type = 0, length = 0, scale = 0;
};

struct KeyClause {
  std::string name;             // given, or empty
  const int32_t* at = nullptr;  // its position
  std::vector<NameRef> columns;
};

struct ForeignKeyClause {
  KeyClause key;
  std::string schema, table;  // referenced
  std::vector<NameRef> referenced;
  int32_t action = 4;  // delete rule: 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION
};

struct CheckClause {
  std::string name;
  const int32_t* at = nullptr;
  int32_t condition = 0;
};

struct TableStatement {
  std::string schema, name, databank;
  const int32_t* at = nullptr;
  std::vector<CreateTableColumnClause> columns;
  bool has_primary = false;
  KeyClause primary;
  std::vector<KeyClause> uniques;
  std::vector<ForeignKeyClause> foreign;
  std::vector<CheckClause> checks;
};

TableStatement ReadTableStatement(SqlCompileCtx* ctx, int32_t node) {
  TreeReader r(ctx, "QRT: qrcrtab");
  const int32_t* n = r.Record(node, TDF_DATABANK + 1);
  TableStatement t;
  t.at = &n[STN_LINE];
  r.Record(n[TDF_NAME], 4);
  QualifiedParts(ctx, n[TDF_NAME], &t.schema, &t.name);
  if (n[TDF_DATABANK] != 0) t.databank = r.Text(r.Record(n[TDF_DATABANK], 4)[NPT_NAME]);
  r.ForEach(n[TDF_COLUMNS], [&](int32_t record) {
    const int32_t* c = nullptr;
    CreateTableColumnClause s;
    static_cast<ColumnDefinition&>(s) = ReadColumnDefinition(ctx, r, record, &c);
    if (!s.domain_name.empty())
      s.domain = s.domain_schema.empty() ? s.domain_name : s.domain_schema + "." + s.domain_name;
    t.columns.push_back(s);
    // A column's checks: records of named constraints, bare conditions.
    r.ForEach(c[CDR_CHECKS], [&](int32_t element) {
      const int32_t* e = r.Record(element, kConstraintWords);
      CheckClause k;
      if (e[CON_BODY] == 0) {
        k.condition = element;
        k.at = r.Record(c[CDR_NAME], 4);
      } else {
        k.condition = e[CON_BODY];
        k.name = NameOfRecord(r, e[CON_NAME]);
        k.at = &e[CON_POSITION];
      }
      t.checks.push_back(k);
    });
  });
  // The table's checks come after every column's.
  std::vector<CheckClause> table_checks;
  r.ForEach(n[TDF_CHECKS], [&](int32_t element) {
    const int32_t* e = r.Record(element, kConstraintWords);
    table_checks.push_back({NameOfRecord(r, e[CON_NAME]), &e[CON_POSITION], e[CON_BODY]});
  });
  t.checks.insert(t.checks.end(), table_checks.begin(), table_checks.end());
  if (n[TDF_PRIMARY] != 0) {
    t.has_primary = true;
    t.primary.name = NameOfRecord(r, n[TDF_PRIMARY_NAME]);
    t.primary.columns = NameParts(r, n[TDF_PRIMARY]);
    t.primary.at = t.primary.columns.empty() ? t.at : r.Record(t.primary.columns[0].part, 4);
  }
  r.ForEach(n[TDF_UNIQUES], [&](int32_t element) {
    const int32_t* e = r.Record(element, kConstraintWords);
    KeyClause k;
    k.name = NameOfRecord(r, e[CON_NAME]);
    k.at = &e[CON_POSITION];
    k.columns = NameParts(r, e[CON_BODY]);
    t.uniques.push_back(k);
  });
  r.ForEach(n[TDF_REFERENCES], [&](int32_t element) {
    const int32_t* e = r.Record(element, 5);
    ForeignKeyClause f;
    f.key.name = NameOfRecord(r, e[0]);
    f.key.columns = NameParts(r, e[1]);
    f.key.at = !f.key.columns.empty() ? r.Record(f.key.columns[0].part, 4) : t.at;
    f.referenced = NameParts(r, e[2]);
    r.Record(e[3], 4);
    QualifiedParts(ctx, e[3], &f.schema, &f.table);
    f.action = e[4] >= 1 && e[4] <= 4 ? e[4] : 4;
    t.foreign.push_back(f);
  });
  return t;
}

// ---- The work of one run: what the steps keep between their calls.

struct WrittenColumn {
  std::string name;
  int32_t number = 0;
  int32_t type = 0, length = 0, scale = 0;
  int32_t offset = 0, bytes = 0;
};

struct IndexToMake {
  int32_t id, key_length, entry_length;
  std::vector<int32_t> columns;  // the bytes of each key column, the table's key last
  bool national;
};

struct TableWork {
  int32_t table_id = 0, key_id = 0;
  int32_t databank_id = 0, databank_option = 0;
  int32_t created = 0;  // unique constraints, foreign keys and checks made so far
  int32_t record_length = 0, key_length = 0, key_columns = 0, national_columns = 0;
  bool internal_key = false, key_national = false;
  std::vector<int32_t> key_column_bytes;
  std::string schema;
  std::vector<WrittenColumn> columns;
  std::vector<IndexToMake> indexes;
};

class CreateTable {
 public:
  CreateTable(SqlCompileCtx* ctx, int32_t node, const TableStatement& stmt)
      : ctx_(ctx), node_(node), t_(stmt), base_(DefinitionBase()), usr_(ctx->session) {}
  // A definition that no statement tree holds (the record interface's):
  // a user error is not recorded but kept, refused() giving its code.
  CreateTable(int32_t* base, int32_t usr, const TableStatement& stmt)
      : ctx_(nullptr), node_(0), t_(stmt), base_(base), usr_(usr) {}

  // The steps of one run; 0, kRecorded after a user error, or the first
  // status no table maps.
  int32_t Run();
  // The code of the last user error (0 none).
  int32_t refused() const { return refused_; }

 private:
  int32_t Table();
  int32_t Column(const CreateTableColumnClause& c, bool key);
  int32_t Unique(const KeyClause& k);
  int32_t Foreign(const ForeignKeyClause& f);
  int32_t Check(const CheckClause& c);
  int32_t TablePriv();
  void MakeIndexLater(IndexToMake x, int32_t length);
  int32_t CheckUsages(const CheckClause& k, int32_t id, const std::vector<DDCheckUse>& uses);
  int32_t SequenceUsage(const CreateTableColumnClause& c, int32_t sequence);

  int32_t Error(const int32_t* at, int32_t code, const std::string& params = "") {
    refused_ = code;
    if (ctx_ != nullptr)
      qcerrec(ctx_, at, "QRT", code, kSevSqlError, params.empty() ? nullptr : params.c_str());
    return kRecorded;
  }
  const int32_t* PartAt(int32_t part) const {
    return ctx_ != nullptr && part != 0 ? &WsWord(ctx_, part, 0) : t_.at;
  }
  std::string TableName() const { return w_.schema + "." + t_.name; }
  std::string Ident() const;
  const WrittenColumn* Written(const std::string& name) const {
    for (const WrittenColumn& c : w_.columns)
      if (c.name == name) return &c;
    return nullptr;
  }
  int32_t NumberOf(const std::string& name) const {
    for (size_t k = 0; k < t_.columns.size(); ++k)
      if (t_.columns[k].name == name) return static_cast<int32_t>(k) + 1;
    return 0;
  }
  int32_t Object(int32_t id, int32_t kind, const std::string& name) {
    int32_t c[2] = {0, usr_};
    DdlInsObject(base_, c, id, kind, w_.schema, name);
    return c[0];
  }
  // 0 when no object of the kind has the name in the table's schema.
  int32_t Exists(int32_t kind, const std::string& name) {
    int32_t c[2] = {0, usr_}, id = 0;
    DDSelObject(base_, c, w_.schema.data(), Len(w_.schema), name.data(), Len(name), kind, &id);
    return c[0] == 0 ? 1 : (c[0] < 0 ? c[0] : 0);
  }

  SqlCompileCtx* ctx_;
  int32_t node_;
  const TableStatement& t_;
  int32_t* base_;
  int32_t usr_;
  TableWork w_;
  int32_t refused_ = 0;
};

std::string CreateTable::Ident() const {
  char name[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, usr_};
  DDCurrentSchema(base_, pb, name, &length);
  return std::string(name, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
}

int32_t CreateTable::Run() {
  w_ = TableWork{};
  refused_ = 0;
  if (int32_t st = Table(); st != 0) return st;
  // The primary key's columns first, in key order: the key leads the row.
  std::vector<std::string> written;
  if (t_.has_primary) {
    for (size_t k = 0; k < t_.primary.columns.size(); ++k) {
      const NameRef& col = t_.primary.columns[k];
      for (size_t j = 0; j < k; ++j)
        if (t_.primary.columns[j].name == col.name)
          return Error(PartAt(col.part), ERR_COLUMN_NAMED_TWICE);
      int32_t defined = 0;
      const CreateTableColumnClause* found = nullptr;
      for (const CreateTableColumnClause& c : t_.columns)
        if (c.name == col.name) {
          ++defined;
          found = &c;
        }
      if (defined == 0)
        return Error(PartAt(col.part), ERR_KEY_COLUMN_MISSING, ParamItem('E', col.name));
      if (defined > 1) return Error(PartAt(col.part), ERR_COLUMN_NAMED_TWICE);
      if (int32_t st = Column(*found, true); st != 0) return st;
      written.push_back(col.name);
    }
  }
  for (size_t k = 0; k < t_.columns.size(); ++k) {
    const CreateTableColumnClause& c = t_.columns[k];
    if (std::find(written.begin(), written.end(), c.name) != written.end()) continue;
    for (size_t j = 0; j < k; ++j)
      if (t_.columns[j].name == c.name) return Error(PartAt(c.name_part), ERR_COLUMN_NAMED_TWICE);
    if (int32_t st = Column(c, false); st != 0) return st;
  }
  for (const KeyClause& k : t_.uniques)
    if (int32_t st = Unique(k); st != 0) return st;
  for (const ForeignKeyClause& f : t_.foreign)
    if (int32_t st = Foreign(f); st != 0) return st;
  for (const CheckClause& c : t_.checks)
    if (int32_t st = Check(c); st != 0) return st;
  return TablePriv();
}

// DDCreTable: the schema, the ids, the table's object, its databank, the
// creator's privileges, the key's name (and the internal key).
int32_t CreateTable::Table() {
  if (t_.columns.size() > static_cast<size_t>(kSqlMaxTableColumns))
    return Error(t_.at, ERR_TOO_MANY, ParamItem('N', "CREATE TABLE"));
  char schema[kSqlMaxNameBytes + 1] = {};
  int32_t length = std::min<int32_t>(Len(t_.schema), kSqlMaxNameBytes);
  std::memcpy(schema, t_.schema.data(), static_cast<size_t>(length));
  int32_t c[2] = {0, usr_};
  DDChkSchema(base_, c, schema, &length);
  if (c[0] < 0) return c[0];
  if (c[0] == 1 && !t_.schema.empty())
    return Error(t_.at, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', t_.schema));
  w_.schema.assign(schema, static_cast<size_t>(length));
  const int32_t ids =
      2 + static_cast<int32_t>(t_.uniques.size() + t_.foreign.size() + t_.checks.size());
  if (int32_t st = NewKernelIds(base_, usr_, ids, &w_.table_id); st != 0) return st;
  w_.key_id = w_.table_id + 1;
  for (int32_t kind : {kObjectTable, kObjectView}) {
    const int32_t there = Exists(kind, t_.name);
    if (there < 0) return there;
    if (there == 1) return Error(t_.at, ERR_NAME_USE, ParamItem('A', TableName()));
  }
  if (int32_t st = Object(w_.table_id, kObjectTable, t_.name); st != 0)
    return st == 2 ? Error(t_.at, ERR_NAME_USE, ParamItem('A', TableName())) : st;
  // The databank: the one named, or the first the user may make tables in.
  const std::string ident = Ident();
  c[0] = 0;
  DDGetDatabankOpt(base_, c, t_.databank.data(), Len(t_.databank), &w_.databank_id,
                   &w_.databank_option);
  if (c[0] < 0) return c[0];
  if (c[0] > 0 && t_.databank.empty()) {
    // Neither the ident nor PUBLIC holds TABLE anywhere: a group of the
    // ident may.
    std::vector<std::string> groups;
    if (int32_t st = DDGroupsOf(base_, usr_, ident.data(), Len(ident), &groups); st < 0) return st;
    for (const std::string& group : groups) {
      c[0] = 0;
      DDGetDefaultDatabank(base_, c, group.data(), Len(group), &w_.databank_id,
                           &w_.databank_option);
      if (c[0] <= 0) break;
    }
    if (c[0] < 0) return c[0];
    if (c[0] > 0)
      return Error(t_.at, ERR_NO_PRIVILEGE_TABLE,
                   ParamItems({ParamItem('I', ident), ParamItem('M', "TABLE"),
                               ParamItem('A', TableName())}));
  }
  if (c[0] > 0 || (!t_.databank.empty() && IsShadow(base_, usr_, t_.databank)))
    return Error(t_.at, ERR_DATABANK_DOES_NOT_EXIST, ParamItem('J', t_.databank));
  if (!t_.databank.empty()) {
    const int32_t held = DDHoldsPrivilege(base_, usr_, kPrivilegeTableOnDatabank, w_.databank_id,
                                          ident.data(), Len(ident));
    if (held < 0) return held;
    if (held == 0)
      return Error(t_.at, ERR_TABLE_PRIVILEGE_NOT_HELD,
                   ParamItems({ParamItem('I', ident), ParamItem('M', "TABLE"),
                               ParamItem('A', t_.databank)}));
  }
  if (w_.databank_option == kDictionaryNullOption && (!t_.foreign.empty() || !t_.uniques.empty()))
    return Error(t_.at, ERR_NO_CONSTRAINTS, ParamItem('A', TableName()));
  // SELECT, INSERT, DELETE, UPDATE, REFERENCES and LOAD for the creator.
  for (int32_t privilege = 1; privilege <= 6; ++privilege) {
    c[0] = 0;
    DDInsTablePriv(base_, c, w_.table_id, privilege, ident.data(), Len(ident), kSystemGrantor,
                   Len(kSystemGrantor), true, false);
    if (c[0] != 0) return c[0] > 0 ? ERR_CATALOG_ROW_MISSING : c[0];
  }
  if (t_.has_primary) {
    const std::string name =
        t_.primary.name.empty() ? "SQL_PRIMARY_KEY_" + std::to_string(w_.key_id) : t_.primary.name;
    const int32_t there = Exists(kObjectConstraint, name);
    if (there != 0)
      return there < 0 ? there : Error(t_.primary.at, ERR_NAME_USE_ALREADY, ParamItem('B', name));
    return Object(w_.key_id, kObjectConstraint, name);
  }
  // No primary key: the internal key column leads the row.
  w_.internal_key = true;
  DDTypeDescriptor d;
  DDTypeDesc(kDictDecimal, kRowIdDigits, 0, &d);
  DDColumnDef def;
  def.name = kRowId;
  def.name_length = Len(kRowId);
  def.number = static_cast<int32_t>(t_.columns.size()) + 1;
  def.type = kDictDecimal;
  def.length = kRowIdDigits;
  def.scale = 0;
  def.nullable = false;
  def.offset = 0;
  def.byte_length = d.bytes;
  c[0] = 0;
  DDInsColumn(base_, c, w_.table_id, def, nullptr, 0);
  if (c[0] != 0) return c[0];
  c[0] = 0;
  DDInsKey(base_, c, w_.key_id, w_.table_id, 1, kRowId, Len(kRowId), kKeyInternal, 1, def.number);
  if (c[0] != 0) return c[0];
  w_.columns.push_back({kRowId, def.number, kDictDecimal, kRowIdDigits, 0, 0, d.bytes});
  w_.record_length = w_.key_length = d.bytes;
  w_.key_columns = 1;
  w_.key_column_bytes = {d.bytes};
  const std::string name = "SQL_INTERNAL_KEY_" + std::to_string(w_.key_id);
  const int32_t there = Exists(kObjectConstraint, name);
  if (there != 0)
    return there < 0 ? there : Error(t_.at, ERR_NAME_USE_ALREADY, ParamItem('B', name));
  return Object(w_.key_id, kObjectConstraint, name);
}

// DDCreColumn: the column row (with its default), its privileges, and the
// key row of a primary key column.
int32_t CreateTable::Column(const CreateTableColumnClause& c, bool key) {
  const int32_t* at = PartAt(c.name_part);
  int32_t code = -1;
  DDTypeDescriptor d;
  DDDomainInfo domain;
  if (c.dictionary_type != 0) {
    code = c.dictionary_type;
    if (DDTypeDesc(code, c.length, c.scale, &d) != 0) return Error(at, ERR_INVALID_DATA_TYPE);
  } else if (c.type == 0) {
    // A domain names the type: the column takes the domain's type and is
    // recorded as of it (its default and checks are the domain's).
    std::vector<uint8_t> default3(3 * DD_DEFAULT_MAX);
    int32_t pb[2] = {0, usr_};
    DDGetDomain(base_, pb, c.domain_schema.data(), Len(c.domain_schema), c.domain_name.data(),
                Len(c.domain_name), &domain, default3.data(), DD_DEFAULT_MAX);
    if (pb[0] < 0) return pb[0];
    if (pb[0] != 0) return Error(at, ERR_OBJECT_NOT_EXIST, ParamItem('G', c.domain));
    // A domain is used with its USAGE, as a domain of no name is refused.
    const std::string ident = Ident();
    const int32_t held =
        DDHoldsPrivilege(base_, usr_, kPrivilegeDomain, domain.id, ident.data(), Len(ident));
    if (held < 0) return held;
    if (held == 0) return Error(at, ERR_OBJECT_NOT_EXIST, ParamItem('G', c.domain));
    code = domain.type;
    if (DDTypeDesc(code, domain.length, domain.scale, &d) != 0)
      return Error(at, ERR_INVALID_DATA_TYPE);
  } else {
    const int32_t* type = &WsWord(ctx_, c.type, 0);
    qrdtyp(&code, type[0], type[3]);
    if (code < 1 || DDTypeDesc(code, type[1], type[2], &d) != 0)
      return Error(at, ERR_INVALID_DATA_TYPE);
  }
  d.bytes += CreateTableLengthFieldBytes(code, d.precision);
  if (IsLob(code) && t_.has_primary) return Error(at, ERR_LOB_KEY, ParamItem('E', c.name));
  if (IsNationalType(code)) ++w_.national_columns;
  const int32_t written = static_cast<int32_t>(w_.columns.size()) - (w_.internal_key ? 1 : 0);
  if (written >= kSqlMaxTableColumns)
    return Error(at, ERR_TOO_MANY, ParamItem('N', "CREATE TABLE"));
  if (int64_t{w_.record_length} + d.bytes > DSGetKernelSetting(1))
    return Error(at, ERR_ROW_TOO_LONG);
  // The default as the catalog keeps it: its spelling.
  std::vector<uint8_t> text3;
  int32_t sequence = 0;  // the name a default's NEXT_VALUE OF reads
  if (c.default_expr != 0) {
    TreeReader r(ctx_, "QRT: qrcrtab");
    int32_t value = c.default_expr;
    for (int32_t steps = 0;
         steps < 256 && (r.Kind(value) == kExprPlusSign || r.Kind(value) == kExprMinusSign);
         ++steps)
      value = r.Expr(value)[EXN_OPERAND1];
    const int32_t kind = r.Kind(value);
    const bool literal = kind == kExprLiteral || kind == kExprUserValue || kind == kExprNull ||
                         kind == kExprCurrentDate || kind == kExprCurrentTime ||
                         kind == kExprCurrentTimestamp || kind == kExprSequence;
    if (!literal || (c.type != 0 && qrdeffit(ctx_, c.type, c.default_expr) == 0))
      return Error(at, ERR_COLLATE_ORDERING_ITEM_NOT_TYPE);
    // The current date, time or timestamp goes only into a column of its
    // own type: any other refuses it at every insert of the default.
    const int32_t own = kind == kExprCurrentDate        ? kSqlTypeDate
                        : kind == kExprCurrentTime      ? kSqlTypeTime
                        : kind == kExprCurrentTimestamp ? kSqlTypeTimestamp
                                                        : 0;
    const int32_t type = c.type != 0 ? WsWord(ctx_, c.type, 0) : 0;
    if (own != 0 && type != own) return Error(at, ERR_DEFAULT_INCOMPATIBLE);
    text3 = DefaultText3(ctx_, c.default_expr);
    if (kind == kExprSequence) sequence = r.Expr(value)[EXN_OPERAND2];
  }
  DDColumnDef def;
  def.name = c.name.data();
  def.name_length = Len(c.name);
  def.number = NumberOf(c.name);
  def.type = code;
  // An interval's digits: a leading precision stored as the length was
  // read back as the digits, and every insert of a value overflowed.
  def.length = DDCatalogLength(d);
  def.length_high = IsLob(code) ? d.scale : 0;
  def.scale = IsLob(code) ? 0 : std::max(d.scale, 0);
  def.nullable = !(key || c.not_null);
  def.offset = w_.record_length;
  def.byte_length = d.bytes;
  def.domain_id = domain.id;
  def.character_set = domain.character_set;
  const int32_t characters = static_cast<int32_t>(text3.size() / 3);
  // The sequence's use is recorded (its USAGE tested) before the column
  // row is written.
  if (int32_t st = SequenceUsage(c, sequence); st != 0) return st;
  int32_t pb[2] = {0, usr_};
  DDInsColumn(base_, pb, w_.table_id, def, text3.empty() ? nullptr : text3.data(),
              text3.empty() ? 0 : characters);
  if (pb[0] == 2) return Error(at, ERR_COLUMN_NAMED_TWICE);
  if (pb[0] != 0) return pb[0];
  if (characters > DD_DEFAULT_MAX) {
    // The column row keeps no default this long: the whole text is the
    // column's source text of kind DEFAULT, which the compile reads back.
    pb[0] = 0;
    DDInsSource(base_, pb, w_.table_id, c.name.data(), Len(c.name), kSourceDefault, text3.data(),
                characters);
    if (pb[0] != 0) return pb[0];
  }
  pb[0] = 0;
  DDInsNewColumnPrivs(base_, pb, w_.table_id, c.name.data(), Len(c.name));
  if (pb[0] != 0) return pb[0];
  w_.columns.push_back({c.name, def.number, code, def.length, def.scale, def.offset, d.bytes});
  w_.record_length += d.bytes;
  if (key) {
    ++w_.key_columns;
    w_.key_length += d.bytes;
    w_.key_column_bytes.push_back(d.bytes);
    w_.key_national = w_.key_national || IsNationalType(code);
    pb[0] = 0;
    DDInsKey(base_, pb, w_.key_id, w_.table_id, w_.key_columns, c.name.data(), Len(c.name),
             kKeyPrimary, 1, def.number);
    if (pb[0] != 0) return pb[0];
  }
  return 0;
}

// The sequence a column's default takes its values from (0 none). A name
// no sequence has is left to the compilation of an insert.
int32_t CreateTable::SequenceUsage(const CreateTableColumnClause& c, int32_t sequence) {
  if (sequence == 0) return 0;
  int32_t id = 0;
  std::string shown;
  const int32_t st = RecordSequenceUse(ctx_, w_.table_id, w_.schema, c.name, sequence, &id, &shown);
  if (st == kSequenceUnknown) return 0;
  if (st == kSequenceNotHeld) {
    return Error(
        PartAt(c.name_part), ERR_TABLE_PRIVILEGE_NOT_HELD,
        ParamItems({ParamItem('I', Ident()), ParamItem('M', "USAGE"), ParamItem('A', shown)}));
  }
  return st;
}

// DDCreUnique: its name, key rows and constraint row; its index is made
// with the table.
int32_t CreateTable::Unique(const KeyClause& k) {
  if (k.columns.size() > static_cast<size_t>(kSqlMaxKeyColumns))
    return Error(k.at, ERR_LONG_UNIQUE);
  for (size_t j = 0; j < k.columns.size(); ++j) {
    for (size_t i = 0; i < j; ++i)
      if (k.columns[i].name == k.columns[j].name)
        return Error(PartAt(k.columns[j].part), ERR_COLUMN_NAMED_TWICE);
    if (Written(k.columns[j].name) == nullptr)
      return Error(PartAt(k.columns[j].part), ERR_COLUMN_NOT_EXIST,
                   ParamItem('E', k.columns[j].name));
  }
  const int32_t id = w_.table_id + 1 + ++w_.created;
  const std::string name = k.name.empty() ? "SQL_UNIQUE_" + std::to_string(id) : k.name;
  const int32_t there = Exists(kObjectConstraint, name);
  if (there != 0)
    return there < 0 ? there : Error(k.at, ERR_NAME_USE_ALREADY, ParamItem('B', name));
  if (int32_t st = Object(id, kObjectConstraint, name); st != 0) return st;
  int32_t length = w_.key_length;
  int32_t position = 0;
  IndexToMake x{id, 0, 0, {}, w_.key_national};
  for (const NameRef& col : k.columns) {
    const WrittenColumn* c = Written(col.name);
    if (IsLob(c->type)) return Error(PartAt(col.part), ERR_LOB_KEY);
    length += c->bytes;
    x.columns.push_back(c->bytes);
    x.national = x.national || IsNationalType(c->type);
    int32_t pb[2] = {0, usr_};
    DDInsKey(base_, pb, id, w_.table_id, ++position, col.name.data(), Len(col.name), kKeyUnique, 1,
             c->number);
    if (pb[0] != 0) return pb[0];
  }
  if (length > DSGetKernelSetting(1)) return Error(k.at, ERR_KEY_TOO_LONG);
  int32_t pb[2] = {0, usr_};
  DDInsConstraint(base_, pb, id, kKeyUnique, w_.table_id, length, position, length, 0,
                  w_.databank_id);
  if (pb[0] != 0) return pb[0];
  MakeIndexLater(std::move(x), length);
  return 0;
}

// DDCreForeignKey: the referenced key, its column pairs, the key and
// constraint rows, the referential constraint and the trigger of a delete
// action.
int32_t CreateTable::Foreign(const ForeignKeyClause& f) {
  const KeyClause& k = f.key;
  if (k.columns.size() > static_cast<size_t>(kSqlMaxKeyColumns))
    return Error(k.at, ERR_TOO_MANY, ParamItem('N', "REFERENCES"));
  const int32_t id = w_.table_id + 1 + ++w_.created;
  const std::string name = k.name.empty() ? "SQL_FOREIGN_KEY_" + std::to_string(id) : k.name;
  const int32_t there = Exists(kObjectConstraint, name);
  if (there != 0)
    return there < 0 ? there : Error(k.at, ERR_NAME_USE_ALREADY, ParamItem('B', name));
  if (int32_t st = Object(id, kObjectConstraint, name); st != 0) return st;
  const std::string schema = f.schema.empty() ? w_.schema : f.schema;
  const std::string shown = schema + "." + f.table;
  const bool self = schema == w_.schema && f.table == t_.name;
  // The referenced table's id and key: its primary key, or the key whose
  // columns are the ones named.
  int32_t table = w_.table_id, ref_key = 0;
  std::vector<std::string> ref_columns;
  struct RefColumn {
    int32_t type, length, scale;
  };
  std::vector<RefColumn> ref_types;
  if (self) {
    if (f.referenced.empty()) {
      if (!t_.has_primary) return Error(k.at, ERR_CREATE_TABLE_NO_MATCHING);
      for (const NameRef& c : t_.primary.columns) ref_columns.push_back(c.name);
      ref_key = w_.key_id;
    } else {
      // The key of the columns named in their order, else of the same
      // columns in another order; its columns are then in its own order.
      std::vector<std::string> named;
      for (const NameRef& c : f.referenced) named.push_back(c.name);
      std::vector<std::vector<std::string>> keys;  // the primary key's first
      std::vector<int32_t> ids;
      if (t_.has_primary) {
        keys.emplace_back();
        for (const NameRef& c : t_.primary.columns) keys.back().push_back(c.name);
        ids.push_back(w_.key_id);
      }
      for (size_t u = 0; u < t_.uniques.size(); ++u) {
        keys.emplace_back();
        for (const NameRef& c : t_.uniques[u].columns) keys.back().push_back(c.name);
        ids.push_back(w_.table_id + 2 + static_cast<int32_t>(u));
      }
      std::vector<std::string> sorted_named = named;
      std::sort(sorted_named.begin(), sorted_named.end());
      for (int pass = 0; pass < 2 && ref_key == 0; ++pass) {
        for (size_t i = 0; i < keys.size() && ref_key == 0; ++i) {
          std::vector<std::string> key = keys[i];
          if (pass == 1) std::sort(key.begin(), key.end());
          if (key == (pass == 0 ? named : sorted_named)) {
            ref_key = ids[i];
            ref_columns = keys[i];
          }
        }
      }
      if (ref_key == 0) return Error(k.at, ERR_CREATE_TABLE_NO_MATCHING);
    }
    for (const std::string& n : ref_columns) {
      const WrittenColumn* c = Written(n);
      if (c == nullptr) return Error(k.at, ERR_CREATE_TABLE_NO_MATCHING);
      ref_types.push_back({c->type, c->length, c->scale});
    }
  } else {
    DDTableAttr a{};
    const int32_t named = ReferencedTable(base_, usr_, schema, f.table, &a);
    if (named < 0) return named;
    if (named > 0) return Error(k.at, ERR_TABLE_VIEW_NOT_EXIST, ParamItem('A', shown));
    if (a.trans_option == kNoConstraintsOption)
      return Error(k.at, ERR_NO_CONSTRAINTS_THERE, ParamItem('A', shown));
    table = a.id;
    // The referenced table learns of its new references when it is opened:
    // one open now would go on without them (its deletes would not see the
    // new rows that refer to it), so it opens for nobody until the work is
    // decided. In use: -16003 when another user holds it, else -16004.
    if (int32_t held = HoldReferencingTable(base_, usr_, table); held != 0)
      return Error(k.at, held, ParamItem('A', shown));
    std::vector<std::string> names;
    for (const NameRef& c : f.referenced) names.push_back(c.name);
    std::vector<DDKeyColumn> key_columns;
    const int32_t found =
        ReferencedKey(base_, usr_, table, a.primary_key_id, names, &ref_key, &key_columns);
    if (found < 0) return found;
    if (found > 0) return Error(k.at, ERR_CREATE_TABLE_NO_MATCHING);
    for (const DDKeyColumn& kc : key_columns) {
      ref_columns.push_back(KeyColumnName(kc));
      ref_types.push_back({kc.type, kc.length, kc.scale});
    }
    // Another ident's table is referred to only with REFERENCES on each
    // referred column, held by the ident or by PUBLIC.
    if (a.owner_id != Wd(base_, usr_, USR_USERID)) {
      const std::string ident = Ident();
      const int32_t held = ReferencesHeld(base_, usr_, table, ident, key_columns);
      if (held < 0) return held;
      if (held > 0)
        return Error(k.at, ERR_TABLE_PRIVILEGE_NOT_HELD,
                     ParamItems({ParamItem('I', ident), ParamItem('M', "REFERENCES"),
                                 ParamItem('A', shown)}));
    }
  }
  if (ref_columns.size() != k.columns.size()) return Error(k.at, ERR_NUMBERS_COLUMNS_DIFFER);
  // The referring columns in the referenced key's order, each paired with
  // the referenced column written at its place.
  std::vector<std::string> named;
  for (const NameRef& c : f.referenced) named.push_back(c.name);
  std::vector<NameRef> referring;
  for (const std::string& c : ref_columns) {
    const auto at = std::find(named.begin(), named.end(), c);
    referring.push_back(
        k.columns[at == named.end() ? referring.size() : static_cast<size_t>(at - named.begin())]);
  }
  int32_t length = w_.key_length;
  IndexToMake x{id, 0, 0, {}, w_.key_national};
  for (size_t j = 0; j < referring.size(); ++j) {
    const NameRef& col = referring[j];
    const WrittenColumn* c = Written(col.name);
    if (c == nullptr)
      return Error(PartAt(col.part), ERR_COLUMN_NOT_EXIST, ParamItem('E', col.name));
    if (IsLob(c->type)) return Error(PartAt(col.part), ERR_LOB_KEY, ParamItem('E', col.name));
    const RefColumn& r = ref_types[j];
    if (r.type != c->type || r.length != c->length || r.scale != c->scale)
      return Error(PartAt(col.part), ERR_TYPES_COLUMNS_DIFFER, ParamItem('E', col.name));
    length += c->bytes;
    x.columns.push_back(c->bytes);
    x.national = x.national || IsNationalType(c->type);
    int32_t pb[2] = {0, usr_};
    DDInsKey(base_, pb, id, w_.table_id, static_cast<int32_t>(j) + 1, col.name.data(),
             Len(col.name), kKeyForeign, 1, c->number);
    if (pb[0] != 0) return pb[0];
  }
  if (length > DSGetKernelSetting(1)) return Error(k.at, ERR_KEY_TOO_LONG);
  int32_t pb[2] = {0, usr_};
  DDInsConstraint(base_, pb, id, kKeyForeign, w_.table_id, length,
                  static_cast<int32_t>(k.columns.size()), length, 0, w_.databank_id);
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDInsRefConstraint(base_, pb, id, w_.table_id, ref_key, table, 1, 4, f.action);
  if (pb[0] != 0)
    return pb[0] > 0 ? Error(k.at, ERR_TABLE_PRIVILEGE_NOT_HELD,
                             ParamItems({ParamItem('I', Ident()), ParamItem('M', "REFERENCES"),
                                         ParamItem('A', shown)}))
                     : pb[0];
  MakeIndexLater(std::move(x), length);
  if (f.action >= 1 && f.action <= 3) {
    RefTrigger g;
    g.action = f.action;
    g.schema = w_.schema;
    g.table = t_.name;
    g.table_id = w_.table_id;
    for (const NameRef& c : referring) g.columns.push_back(c.name);
    g.referenced_schema = schema;
    g.referenced_table = f.table;
    g.referenced_id = table;
    g.referenced_columns = ref_columns;
    g.constraint = name;
    g.constraint_id = id;
    int32_t trigger = 0;
    int32_t t[2] = {f.action, usr_};
    DDGenRefTrigger(base_, t, g, &trigger);
    if (t[0] != 0) return t[0];
  }
  return 0;
}

// DDCreCheck: its name and row, its text as ALTER TABLE ... ADD CHECK, its
// tree, then the usage rows of what its condition names.
int32_t CreateTable::Check(const CheckClause& k) {
  const int32_t id = w_.table_id + 1 + ++w_.created;
  const std::string name = k.name.empty() ? "SQL_TABLE_CHECK_" + std::to_string(id) : k.name;
  const int32_t there = Exists(kObjectConstraint, name);
  if (there != 0)
    return there < 0 ? there : Error(k.at, ERR_NAME_USE_ALREADY, ParamItem('B', name));
  if (int32_t st = Object(id, kObjectConstraint, name); st != 0) return st;
  std::vector<uint8_t> printed(kPrintBufferBytes);
  // The printing lists what the condition names (its columns, domains and
  // routines): each becomes a usage of the check.
  const int32_t listed = ctx_->catalog.dependencies, block = ctx_->catalog.dependency_block;
  ctx_->catalog.dependencies = 0;
  const int32_t bytes = QrPrintDefinition(ctx_, k.condition, 1, printed.data());
  const std::vector<DDCheckUse> uses = DDCheckUseList(ctx_);
  ctx_->catalog.dependencies = listed;
  ctx_->catalog.dependency_block = block;
  const std::string condition = QrNarrow(printed.data(), bytes);
  const int32_t written =
      DDWriteCheckRow(base_, usr_, id, w_.table_id, false, printed.data(), bytes / 3);
  if (written == 2) return Error(k.at, ERR_NAME_USE_ALREADY, ParamItem('B', name));
  if (written != 0) return written;
  const std::string text = CheckSourceText(w_.schema, t_.name, condition);
  std::vector<uint8_t> text3;
  for (char ch : text) text3.insert(text3.end(), {0, 0, static_cast<uint8_t>(ch)});
  int32_t status = 0;
  qrdsrc(ctx_, &status, id, w_.table_id, kStoredTreeFormat, text3.data(), Len(text) * 3, nullptr,
         0);
  if (status != 0) return status;
  // The tree as the grammar holds it: the condition a row breaking the
  // check meets, which the data changes test.
  if (int32_t st = qrsdef(ctx_, id, w_.table_id, true, kRefExpression, k.condition); st != 0)
    return st;
  // The simple tests the record interface runs over the rows it writes.
  if (int32_t st = DDTableCheckLevel2Rows(ctx_, id, w_.table_id, k.condition); st != 0) return st;
  return CheckUsages(k, id, uses);
}

// The usage rows of check `id`: each column of another table, domain and
// routine its condition named, the definer's privilege tested by
// DDRegUsage.
int32_t CreateTable::CheckUsages(const CheckClause& k, int32_t id,
                                 const std::vector<DDCheckUse>& uses) {
  int32_t refused = 0;
  const int32_t st = DDCheckUsages(base_, usr_, w_.table_id, id, uses, &refused);
  if (st != kCheckUseRefused) return st;
  return Error(k.at, ERR_TABLE_PRIVILEGE_NOT_HELD,
               ParamItems({ParamItem('I', Ident()), ParamItem('M', "SELECT"),
                           ParamItem('A', std::to_string(refused))}));
}

// DDCreTablePriv: the table row and its figures, the key's constraint row,
// then the kernel's table and indexes.
int32_t CreateTable::TablePriv() {
  int32_t pb[2] = {0, usr_};
  DDInsTable(base_, pb, w_.table_id, 1, Wd(base_, usr_, USR_USERID), w_.key_length, true,
             w_.databank_id);
  if (pb[0] == 2) return Error(t_.at, ERR_NAME_USE, ParamItem('A', TableName()));
  if (pb[0] != 0) return pb[0];
  const int32_t columns = static_cast<int32_t>(w_.columns.size());
  pb[0] = 0;
  DDUpdTableInts(base_, pb, w_.table_id, w_.key_length, w_.record_length, 0, columns);
  if (pb[0] == 1) return Error(t_.at, ERR_NAME_USE, ParamItem('A', TableName()));
  if (pb[0] != 0) return pb[0];
  pb[0] = 0;
  DDInsConstraint(base_, pb, w_.key_id, w_.internal_key ? kKeyInternal : kKeyPrimary, w_.table_id,
                  w_.key_length, w_.key_columns, w_.key_length, 0, w_.databank_id);
  if (pb[0] != 0) return pb[0];
  // The kernel's table and its indexes: definition records of the work,
  // made by its commit, so that they come and go with the rows naming them.
  const int32_t lid = w_.databank_id;
  const StorageForm table =
      ChooseStorage(false, w_.key_length, w_.key_column_bytes, w_.key_national);
  if (int32_t st = DDPhysOpenTable(base_, usr_, lid, w_.table_id, table.kind, table.mode,
                                   w_.key_length, w_.record_length);
      st != 0)
    return st;
  for (const IndexToMake& x : w_.indexes) {
    const StorageForm index = ChooseStorage(true, x.key_length, x.columns, x.national);
    if (int32_t st = DDPhysOpenTable(base_, usr_, lid, x.id, index.kind, index.mode, x.key_length,
                                     x.entry_length);
        st != 0)
      return st;
  }
  // The large objects of the table's rows go to its databank's directory.
  for (const WrittenColumn& c : w_.columns)
    if (IsLob(c.type)) return DDPhysLobDirectory(base_, usr_, lid);
  return 0;
}

// An index of a unique key or foreign key, made with the table: its entry
// is its columns and then the table's key.
void CreateTable::MakeIndexLater(IndexToMake x, int32_t length) {
  x.key_length = x.entry_length = length;
  x.columns.insert(x.columns.end(), w_.key_column_bytes.begin(), w_.key_column_bytes.end());
  w_.indexes.push_back(std::move(x));
}

}  // namespace

void ExecuteCreateTable(SqlCompileCtx* ctx, int32_t node) {
  // Before dictionary work: the checks analysed, no unique constraint
  // repeating a key.
  int32_t status = 0;
  qrtabchk(ctx, &status, node);
  if (status != 0 || ctx->highest_severity >= kSevSqlError) return;
  qqwswb(ctx, 1);
  const int32_t* n = &WsWord(ctx, node, 0);
  if (qrkeydup(ctx, n[TDF_PRIMARY], n[TDF_UNIQUES]) == 0) return;
  const TableStatement stmt = ReadTableStatement(ctx, node);
  for (const CreateTableColumnClause& c : stmt.columns) ddl::RefuseColumnCollation(ctx, c);
  if (ctx->highest_severity >= kSevSqlError) return;
  CreateTable run(ctx, node, stmt);
  RunDefinition(
      ctx, node, [&] { return run.Run(); }, [](int32_t st) { return st == kRecorded; });
}

int32_t Level2CreateTableSteps(int32_t* base, int32_t usr, const std::string& schema,
                               const std::string& table, const std::string& databank,
                               const Level2TableColumn& column, int32_t* refused) {
  TableStatement stmt;
  stmt.schema = schema;
  stmt.name = table;
  stmt.databank = databank;
  CreateTableColumnClause c;
  c.name = column.name;
  c.dictionary_type = column.type;
  c.length = column.length;
  c.scale = column.scale;
  c.not_null = !column.nullable;
  stmt.columns.push_back(c);
  CreateTable run(base, usr, stmt);
  const int32_t status = run.Run();
  *refused = run.refused();
  return status;
}

int32_t FindSequence(SqlCompileCtx* ctx, const std::string& schema, int32_t sequence, int32_t* id,
                     std::string* shown) {
  QualifiedName q;
  qqnamget(ctx, sequence, &q);
  const std::string name = q.name[0];
  const std::string in = q.name[1][0] != 0 ? std::string(q.name[1]) : schema;
  *shown = in + "." + name;
  int32_t pb[2] = {0, ctx->session};
  DDSelObject(DefinitionBase(), pb, in.data(), Len(in), name.data(), Len(name), kUsageSequence, id);
  return pb[0] == 1 ? kSequenceUnknown : pb[0];
}

int32_t RecordSequenceUse(SqlCompileCtx* ctx, int32_t table_id, const std::string& schema,
                          const std::string& column, int32_t sequence, int32_t* id,
                          std::string* shown) {
  if (int32_t st = FindSequence(ctx, schema, sequence, id, shown); st != 0) return st;
  int32_t pb[2] = {0, ctx->session};
  DDUsage u;
  u.user_id = table_id;
  u.user_kind = kUsageTable;
  u.used_id = *id;
  u.used_kind = kUsageSequence;
  u.column = column.data();
  u.column_length = Len(column);
  DDRegUsage(DefinitionBase(), pb, u);
  return pb[0] == 2 ? kSequenceNotHeld : pb[0];
}
