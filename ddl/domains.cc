// CREATE DOMAIN (statement kind 7): a named data type with a default and
// check constraints. The domain's row keeps the type and the default's
// spelling; each check is a constraint of its own (object, check row and
// text, and its tree, which the compilation of a data change copies with
// the value put in), and the simple predicates of all of them are kept as
// the domain's level-2 condition rows.
#include <string>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_checks.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/definition_store.h"
#include "ddl/generated_texts.h"
#include "ddl/level2_conditions.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/predicate_normal_form.h"
#include "ddl/sql_text_printer.h"
#include "ddl/table_checks.h"
#include "ddl/tree_reader.h"
#include "ddl/type_codes.h"
#include "ddl/type_descriptor.h"
#include "ddl/usage_records.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/type_encoding.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"

namespace {

constexpr int32_t kDomainsBadType = 2, kDomainsOtherSchema = 5, kDomainsNoCollation = 6;
constexpr int32_t kDomainsCollationMisfit = 7;

struct DomainCheck {
  std::string name;  // given, or empty
  const int32_t* at = nullptr;
  int32_t condition = 0;
  // The condition's tree as the grammar built it: the analysis turns its
  // VALUE into a node of the domain, but a data change puts its value in
  // for the column reference VALUE of the stored tree.
  std::string image;
};

class CreateDomain {
 public:
  CreateDomain(SqlCompileCtx* ctx, int32_t node) : ctx_(ctx), node_(node) {}
  void Read();
  // The images of the checks' trees, taken before the analysis.
  void KeepImages();
  int32_t Run();
  WrittenName name_;

 private:
  int32_t Domain();
  int32_t Collation(int32_t code, int32_t* id);
  int32_t Check(const DomainCheck& k, int32_t id);
  int32_t Level2Rows();

  SqlCompileCtx* ctx_;
  int32_t node_;
  int32_t type_ = 0, default_ = 0;
  WrittenName collation_;
  std::vector<DomainCheck> checks_;
  int32_t* base_ = nullptr;
  int32_t usr_ = 0;
  std::string schema_;
  int32_t id_ = 0;
};

void CreateDomain::Read() {
  ddl::TreeReader r(ctx_, "QRT: qqrtex");
  const int32_t* n = r.Record(node_, DDF_COLLATE + 1);
  name_ = ReadWrittenName(ctx_, n[DDF_NAME]);
  type_ = n[DDF_TYPE];
  if (type_ != 0) r.Record(type_, 4);
  default_ = n[DDF_DEFAULT];
  if (n[DDF_COLLATE] != 0) collation_ = ReadWrittenName(ctx_, n[DDF_COLLATE]);
  r.ForEach(n[DDF_CHECKS], [&](int32_t element) {
    const int32_t* e = r.Record(element, kConstraintWords);
    DomainCheck k;
    if (e[CON_NAME] != 0) k.name = std::string(r.Text(r.Record(e[CON_NAME], 3)[2]));
    k.at = &e[CON_POSITION];
    k.condition = e[CON_BODY];
    checks_.push_back(k);
  });
}

void CreateDomain::KeepImages() {
  for (DomainCheck& k : checks_) k.image = StoredTreeImage(ctx_, kRefExpression, k.condition);
}

// DDCreDomain: the schema, the type, the name free, the ids (the domain's
// and one for each check), the object, the collation, the domain's row with
// its default, and the creator's DOMAIN privilege.
int32_t CreateDomain::Domain() {
  if (Wd(base_, usr_, USR_DDUCOM) == 0) return ERR_USER_NO_DICTIONARY_WORK;
  if (int32_t st = NewObjectSchema(base_, usr_, name_, &schema_); st != 0)
    return st == 1 ? kDomainsOtherSchema : st;
  if (type_ == 0) return kDomainsBadType;
  const int32_t* type = &WsWord(ctx_, type_, 0);
  int32_t code = -1;
  qrdtyp(&code, type[0], type[3]);
  DDTypeDescriptor d;
  if (code < 1 || DDTypeDesc(code, type[1], type[2], &d) != 0) return kDomainsBadType;
  if (int32_t st = ObjectThere(base_, usr_, schema_, name_.name, kObjectKindDomain); st != 0)
    return st == 1 ? kExists : st;
  const int32_t ids = 1 + static_cast<int32_t>(checks_.size());
  if (int32_t st = NewKernelIds(base_, usr_, ids, &id_); st != 0) return st;
  {
    int32_t pb[2] = {0, usr_};
    DdlInsObject(base_, pb, id_, kObjectKindDomain, schema_, name_.name);
    if (pb[0] != 0) return pb[0] == 2 ? kExists : pb[0];
  }
  int32_t collation = 0;
  if (int32_t st = Collation(code, &collation); st != 0) return st;
  const std::vector<uint8_t> text3 = DefaultText3(ctx_, default_);
  const int32_t characters = static_cast<int32_t>(text3.size() / 3);
  DDTypeInput in;
  in.code = code;
  in.length_high = IsLob(code) ? d.scale : 0;
  in.length = in.precision = d.precision;
  in.interval_length = DDCatalogLength(d);
  in.scale = in.leading = IsLob(code) ? 0 : std::max(d.scale, 0);
  in.collation = collation;
  int32_t pb[2] = {0, usr_};
  DDInsDomain(base_, pb, id_, in, 0, false, false, text3.empty() ? nullptr : text3.data(),
              characters);
  if (pb[0] == 2) return kExists;
  if (pb[0] != 0) return pb[0];
  if (collation != 0) {
    // The collation's use, which its drop finds.
    pb[0] = 0;
    DDRegUsage(base_, pb, {id_, kUsageDomain, collation, kUsageCollation});
    if (pb[0] != 0) return pb[0];
  }
  if (characters > DD_DEFAULT_MAX) {
    // The row keeps no default this long: the whole text is the domain's
    // source text of kind DEFAULT.
    pb[0] = 0;
    DDInsSource(base_, pb, id_, "", 0, kSourceDefault, text3.data(), characters);
    if (pb[0] != 0) return pb[0];
  }
  return GrantCreator(base_, usr_, kPrivilegeDomain, id_);
}

// A collation written for the domain: of the domain's schema, else of
// INFORMATION_SCHEMA, and only for a character type; its id (the object's)
// into *id, which the domain row keeps.
int32_t CreateDomain::Collation(int32_t code, int32_t* id) {
  *id = 0;
  if (collation_.name.empty()) return 0;
  auto find = [&](const std::string& schema) {
    int32_t pb[2] = {0, usr_};
    DDSelObject(base_, pb, schema.data(), static_cast<int32_t>(schema.size()),
                collation_.name.data(), static_cast<int32_t>(collation_.name.size()),
                kObjectKindCollation, id);
    return pb[0];
  };
  int32_t st = find(collation_.schema.empty() ? schema_ : collation_.schema);
  if (st == 1 && collation_.schema.empty()) st = find("INFORMATION_SCHEMA");
  if (st < 0) return st;
  if (st != 0) return kDomainsNoCollation;
  return IsCharacterType(code) ? 0 : kDomainsCollationMisfit;
}

// DDCreDomainCheck: the check's object (named "SQL_DOMAIN_CHECK_" and its
// id when the statement names none), its row and text, and its tree.
int32_t CreateDomain::Check(const DomainCheck& k, int32_t id) {
  const std::string name = k.name.empty() ? "SQL_DOMAIN_CHECK_" + std::to_string(id) : k.name;
  // A domain's check is a constraint without the constraint row of a
  // table's, which the lookup answers with -19007: the name is taken.
  int32_t st = ObjectThere(base_, usr_, schema_, name, kObjectConstraint);
  if (st == ERR_CATALOG_ROW_MISSING) st = 1;
  if (st != 0) {
    if (st < 0) return st;
    qcerrec(ctx_, k.at, "QRT", ERR_NAME_USE_ALREADY, kSevSqlError,
            ParamItem('B', schema_ + "." + name).c_str());
    return kRecorded;
  }
  {
    int32_t pb[2] = {0, usr_};
    DdlInsObject(base_, pb, id, kObjectConstraint, schema_, name);
    if (pb[0] != 0) return pb[0];
  }
  std::vector<uint8_t> printed(kPrintBufferBytes);
  const int32_t listed = ctx_->catalog.dependencies, block = ctx_->catalog.dependency_block;
  const int32_t bytes = QrPrintDefinition(ctx_, k.condition, 1, printed.data());
  ctx_->catalog.dependencies = listed;
  ctx_->catalog.dependency_block = block;
  if (int32_t st = DDWriteCheckRow(base_, usr_, id, id_, true, printed.data(), bytes / 3); st != 0)
    return st > 0 ? ERR_CATALOG_ROW_MISSING : st;
  // The tree as the grammar built it, which a data change copies with the
  // value in place of VALUE.
  int32_t status = 0;
  qrdsrc(ctx_, &status, id, id_, kStoredTreeFormat, nullptr, 0,
         reinterpret_cast<const uint8_t*>(k.image.data()), static_cast<int32_t>(k.image.size()));
  return status > 0 ? ERR_CATALOG_ROW_MISSING : status;
}

// The simple predicates of every check as the domain's level-2 rows; when
// one check is no conjunction of simple predicates, no check gives any:
// the record interface refuses the writes it cannot test rather than test
// only the simple checks.
int32_t CreateDomain::Level2Rows() {
  static thread_local QrtCellPool pool;
  for (const DomainCheck& k : checks_) {
    int32_t head = -1;
    if (qrcel2(ctx_, &pool, &head, k.condition, kFormDisjunctionOfConjunctions) == 0) return 0;
  }
  int32_t pb[2] = {0, usr_};
  DDLv2CondBegin(base_, pb, id_);
  if (pb[0] != 0) return pb[0];
  int32_t status = 0;
  for (const DomainCheck& k : checks_) {
    int32_t head = -1;
    if (qrcel2(ctx_, &pool, &head, k.condition, kFormDisjunctionOfConjunctions) == 0) continue;
    int32_t id = id_;
    qrdompred(ctx_, &status, &id, &pool, head, QrLevel2Writer);
    if (status != 0) break;
  }
  pb[0] = 0;
  DDLv2CondEnd(base_, pb);
  return status != 0 ? status : pb[0];
}

int32_t CreateDomain::Run() {
  base_ = DefinitionBase();
  usr_ = ctx_->session;
  if (int32_t st = Domain(); st != 0) return st;
  for (size_t k = 0; k < checks_.size(); ++k) {
    if (int32_t st = Check(checks_[k], id_ + 1 + static_cast<int32_t>(k)); st != 0) return st;
  }
  return Level2Rows();
}

}  // namespace

void ExecuteCreateDomain(SqlCompileCtx* ctx, int32_t node) {
  CreateDomain run(ctx, node);
  run.Read();
  run.KeepImages();
  // The checks and the default analysed and fitted to the type; the
  // analysis leaves another block current.
  int32_t status = 0;
  qrdomchk(ctx, &status, node);
  if (status != 0 || ctx->highest_severity >= kSevSqlError) return;
  qqwswb(ctx, 1);
  const WrittenName& name = run.name_;
  RunDefinition(
      ctx, node, [&] { return run.Run(); },
      [&](int32_t st) {
        switch (st) {
          case kRecorded:
            return true;
          case kExists:
            DefinitionError(ctx, node, ERR_DOMAIN_EXISTS, ParamItem('A', name.Shown()));
            return true;
          case kDomainsBadType:
            DefinitionError(ctx, node, ERR_INVALID_DATA_TYPE, ParamItem('E', name.Shown()));
            return true;
          case kDomainsOtherSchema:
            DefinitionError(ctx, node, ERR_PREPARED_OBJECT_ANSWERED_3, ParamItem('I', name.schema));
            return true;
          case kDomainsNoCollation:
            DefinitionError(ctx, node, ERR_COLLATION_DOES_NOT_EXIST, "");
            return true;
          case kDomainsCollationMisfit:
            DefinitionError(ctx, node, ERR_COLLATE_ORDERING_ITEM_NOT_TYPE, "");
            return true;
        }
        return false;
      });
}
