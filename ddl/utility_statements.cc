// The utility statements' executors (utility_statements.h). The backup
// statement and the statements of a backup transaction call their utility
// at once, outside dictionary work; the restore, the offline and online
// statement and the statistics run in the definitions' skeleton. Each maps
// its utility's small statuses to the user's errors.
#include "ddl/utility_statements.h"

#include <atomic>
#include <string>
#include <string_view>

#include "ddl/databanks.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/dependents.h"
#include "ddl/idents.h"
#include "ddl/tree_reader.h"
#include "dict/work_block.h"
#include "du/databank_backup.h"
#include "du/databank_copy_back.h"
#include "du/databank_offline.h"
#include "du/databank_utility.h"
#include "du/table_statistics.h"
#include "du/transactions.h"
#include "platform/error_numbers.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/sql_types.h"

namespace {

const DdlUtilityCalls kRecordAccessCalls = {DSBkpOp1, DSBkpOp3, DSBkpOp4, DSBkpCreate, DSBkpOp6,
                                            DSBkpOp7, DSBkpOp8, DSBkpOp9, DSTabStat};
std::atomic<const DdlUtilityCalls*> g_calls{&kRecordAccessCalls};

const DdlUtilityCalls& Calls() {
  return *g_calls.load();
}

// Node words: the backup (34), the restore (35), the offline and online
// statement (36) and the statistics (37).
constexpr int32_t BKN_DATABANK = 3, BKN_FILE = 4, BKN_SECOND = 5, BKN_NAMED = 6;
constexpr int32_t RSN_DATABANK = 3, RSN_FILE = 4, RSN_TIMES = 5;
constexpr int32_t MDN_MODE = 3, MDN_DATABANK = 4, MDN_LIST = 5;
constexpr int32_t STS_MODE = 3, STS_TABLES = 4, STS_IDENTS = 5, STS_KEY_PASS = 6;

// The restore's own status for a time that does not convert (no utility
// answers it).
constexpr int32_t kTimeRefused = 1000;

std::string SimpleName(const ddl::TreeReader& tree, int32_t ref) {
  if (ref == 0) return {};
  return std::string(tree.Text(tree.Record(ref, NPT_QUALIFIER + 1)[NPT_NAME]));
}

std::string WithoutTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A file the statement names must be a plain name in the database's home,
// as a databank's file is.
bool FileRefused(int32_t word, const std::string& file) {
  return word != 0 && DatabankFileRefused(file) != 0;
}

void Backup(SqlCompileCtx* ctx, int32_t node, const int32_t* n, const ddl::TreeReader& tree) {
  const std::string name = SimpleName(tree, n[BKN_DATABANK]);
  const std::string file(tree.Counted(n[BKN_FILE]));
  const std::string second(tree.Counted(n[BKN_SECOND]));
  int32_t pb[2] = {0, ctx->session};
  if (FileRefused(n[BKN_FILE], file) || FileRefused(n[BKN_SECOND], second)) {
    pb[0] = ERR_DATABANK_SYNTAX_ERROR_FILENAME;
  } else if (n[BKN_NAMED] != 0) {
    Calls().backup_add(DefinitionBase(), pb, name.data(), Len(name), file.data(), Len(file));
  } else {
    Calls().backup_create(DefinitionBase(), pb, name.data(), Len(name), file.data(), Len(file),
                          second.data(), Len(second));
  }
  const int32_t status = pb[0];
  switch (status) {
    case 0:
      return;
    case 1:
      return DefinitionError(ctx, node, ERR_DATABANK_DOES_NOT_EXIST, ParamItem('J', name));
    case 2:
      return DefinitionError(ctx, node, ERR_SESSION_ALREADY_INSIDE_PREPARE, "");
    case 3:
      return DefinitionError(ctx, node, ERR_BACKUP_CREATE_3, ParamItem('J', name));
    case 4:
      return DefinitionError(ctx, node, ERR_BACKUP_CREATE_4, "");
    case 5:
      return DefinitionError(ctx, node, ERR_BACKUP_CREATE_5, "");
  }
  if (status < 0) {
    DefinitionError(
        ctx, node, status,
        ParamItems({ParamItem('J', name), ParamItem('K', WithoutTrailingBlanks(file))}));
    return;
  }
  qrlilo(ctx, node, status);
}

// The statistics end the open transaction, the dictionary work's, before
// they read a table, and store its figures in transactions of their own.
// What the work does after them (the dependency walk's deletes of stored
// trees, its commit or roll back) needs the work's transaction: it is
// taken up again in a new one. Status 0 or the begin's failure.
int32_t TakeUpDictionaryWork(int32_t* base, int32_t usr) {
  if (DSGetTransScope(base, usr) == DD_SCOPE_DICTIONARY) return 0;
  if (DSGetTransState(base, usr) != 1) {
    int32_t begin[2] = {1, usr};
    DSBTR3(base, begin);
    if (begin[0] != 0) return begin[0];
  }
  int32_t status = 0;
  DSSetTransScope(base, &status, usr, DD_SCOPE_DICTIONARY);
  return status;
}

// The dependency walk of the statistics, in the work's transaction.
void StatisticsDependents(int32_t* base, int32_t* pb, int32_t object_id) {
  if (const int32_t status = TakeUpDictionaryWork(base, pb[1]); status != 0) {
    pb[0] = status;
    return;
  }
  DDListDeps(base, pb, object_id);
}

// The utilities' privilege test: held directly, through PUBLIC or through
// a group the grantee is a member of, as every definition tests a system
// privilege (DDHoldsPrivilege). The row test of the grantee's own name
// alone refused the administrator, who holds BACKUP, SHADOW and
// STATISTICS through _SYSTEM_ADM. pb[0] 1, 0, or a dictionary error.
void HeldByAnyRoad(int32_t* base, int32_t* pb, int32_t kind, int32_t object_id, const char* grantee,
                   int32_t grantee_length) {
  pb[0] = DDHoldsPrivilege(base, pb[1], kind, object_id, grantee, grantee_length);
}

}  // namespace

const DdlUtilityCalls* DdlInstallUtilityCalls(const DdlUtilityCalls* calls) {
  return g_calls.exchange(calls != nullptr ? calls : &kRecordAccessCalls);
}

void DdlCompleteStatisticsServices() {
  static DUStatisticsServices completed{};
  const DUStatisticsServices* installed = DUInstallStatisticsServices(nullptr);
  if (installed != nullptr) {
    if (installed != &completed) completed = *installed;
    completed.list_dependencies = StatisticsDependents;
    completed.check_privilege = HeldByAnyRoad;
    DUInstallStatisticsServices(&completed);
  }
  static DUUtilityServices utility{};
  const DUUtilityServices* utilities = DUInstallUtilityServices(nullptr);
  if (utilities == nullptr) return;
  if (utilities != &utility) utility = *utilities;
  utility.check_privilege = HeldByAnyRoad;
  DUInstallUtilityServices(&utility);
}

void ExecuteBackup(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, BKN_NAMED + 1);
  if (n[STN_KIND] == 34) return Backup(ctx, node, n, tree);
  // The backup transaction: begun (44), completed (45; 48 with its roots'
  // count negated) or abandoned (46). A positive status is no error.
  int32_t pb[2] = {0, ctx->session};
  if (n[STN_KIND] == 44) {
    Calls().backup_begin(DefinitionBase(), pb);
  } else {
    pb[0] = n[STN_KIND] == 45 ? 0 : n[STN_KIND] == 46 ? 1 : -1;
    Calls().backup_end(DefinitionBase(), pb);
  }
  if (pb[0] < 0) qcfatal(ctx, pb[0]);
}

void ExecuteRestore(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, RSN_TIMES + 1);
  const std::string name = SimpleName(tree, n[RSN_DATABANK]);
  const std::string file(tree.Counted(n[RSN_FILE]));
  // One time, or two under an AND (from a time to another); each a literal
  // whose text must convert to a time stamp.
  int32_t literals[2] = {0, 0};
  if (n[RSN_TIMES] != 0) {
    const int32_t* e = tree.Expr(n[RSN_TIMES]);
    if (e[EXN_KIND] == kExprAnd) {
      literals[0] = e[EXN_OPERAND1];
      literals[1] = e[EXN_OPERAND2];
    } else {
      literals[0] = n[RSN_TIMES];
    }
  }
  int32_t refused_at = 0;
  auto convert = [&](int32_t literal, std::string* text) {
    if (literal == 0) return true;
    const int32_t* e = tree.Expr(literal);
    const int32_t record = e[EXN_OPERAND1];
    if (e[EXN_KIND] != kExprLiteral || record == 0) tree.Bad();
    *text = std::string(tree.Counted(record));
    uint8_t converted[64] = {};
    int32_t status = -1;
    qcnumcvt(converted, reinterpret_cast<const uint8_t*>(qqwsadr(ctx, record)), &status,
             e[EXN_LITERAL_TYPE], false);
    if (status == -1 || status == -2 || status == -3 || status == -7 || status == -9) {
      refused_at = literal;
      return false;
    }
    if (status < 0) qcfatal(ctx, status);
    return true;
  };
  RunDefinition(
      ctx, node,
      [&] {
        std::string first, second;
        if (!convert(literals[0], &first) || !convert(literals[1], &second)) return kTimeRefused;
        if (FileRefused(n[RSN_FILE], file)) return ERR_DATABANK_SYNTAX_ERROR_FILENAME;
        int32_t pb[2] = {0, ctx->session};
        Calls().restore(DefinitionBase(), pb, name.data(), Len(name), file.data(), Len(file),
                        first.data(), Len(first), second.data(), Len(second));
        return pb[0];
      },
      [&](int32_t status) {
        switch (status) {
          case kTimeRefused:
            DefinitionError(ctx, refused_at, ERR_INVALID_DATETIME_LITERAL, "");
            return true;
          case 1:
            DefinitionError(ctx, node, ERR_DATABANK_DOES_NOT_EXIST, ParamItem('J', name));
            return true;
          case 2:
            DefinitionError(ctx, node, ERR_SESSION_ALREADY_INSIDE_PREPARE, "");
            return true;
        }
        return false;
      },
      [&](int32_t status) {
        // The databank kernel's refusals name the databank and a file: the
        // one the statement names, else the databank's own.
        if (!IsDatabankKernelError(status)) return false;
        const std::string shown = n[RSN_FILE] != 0
                                      ? WithoutTrailingBlanks(file)
                                      : DatabankFileNamed(DefinitionBase(), ctx->session, name);
        DefinitionError(ctx, node, status,
                        ParamItems({ParamItem('J', name), ParamItem('K', shown)}));
        return true;
      });
}

void ExecuteDatabankMode(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, MDN_LIST + 1);
  const int32_t mode = n[MDN_MODE];
  const std::string name = SimpleName(tree, n[MDN_DATABANK]);
  const int32_t list = n[MDN_LIST];
  std::string concerned;  // the list's databank of the last call
  RunDefinition(
      ctx, node,
      [&] {
        int32_t* base = DefinitionBase();
        int32_t pb[2] = {mode, ctx->session};
        if (n[MDN_DATABANK] != 0) {
          Calls().databank_mode(base, pb, name.data(), Len(name));
          return pb[0];
        }
        if (list == 0) {
          Calls().database_mode(base, pb);
          return pb[0];
        }
        // The mode, each listed databank in turn, then the apply; the first
        // status that is not 0 ends the sequence.
        concerned.clear();
        Calls().list_mode(base, pb, "", 0);
        int32_t status = pb[0];
        tree.ForEach(list, [&](int32_t ref) {
          if (status != 0) return;
          concerned = SimpleName(tree, ref);
          int32_t add[2] = {4, ctx->session};
          Calls().list_mode(base, add, concerned.data(), Len(concerned));
          status = add[0];
        });
        if (status != 0) return status;
        concerned.clear();
        int32_t apply[2] = {5, ctx->session};
        Calls().list_mode(base, apply, "", 0);
        return apply[0];
      },
      [&](int32_t status) {
        if (status == 2) {
          DefinitionError(ctx, node, ERR_SESSION_ALREADY_INSIDE_PREPARE, "");
          return true;
        }
        if (n[MDN_DATABANK] != 0) {
          static constexpr int32_t kNamed[] = {0,
                                               ERR_DATABANK_DOES_NOT_EXIST,
                                               0,
                                               ERR_SYSDB_OFFLINE,
                                               ERR_BACKUP_DATABANK_4,
                                               ERR_BACKUP_DATABANK_5,
                                               ERR_BACKUP_DATABANK_6};
          if (status < 1 || status > 6) return false;
          DefinitionError(ctx, node, kNamed[status], ParamItem('J', name));
          return true;
        }
        if (list == 0) {
          static constexpr int32_t kDatabase[] = {0,
                                                  0,
                                                  0,
                                                  ERR_BACKUP_DATABASE_3,
                                                  ERR_BACKUP_DATABASE_4,
                                                  ERR_BACKUP_DATABASE_5,
                                                  ERR_BACKUP_DATABASE_6};
          if (status < 3 || status > 6) return false;
          DefinitionError(ctx, node, kDatabase[status], "");
          return true;
        }
        static constexpr int32_t kList[] = {0,
                                            ERR_UTILITY_NO_SUCH_SHADOW,
                                            0,
                                            ERR_BACKUP_SHADOW_3,
                                            ERR_BACKUP_SHADOW_4,
                                            ERR_BACKUP_SHADOW_5,
                                            ERR_BACKUP_SHADOW_6,
                                            ERR_BACKUP_SHADOW_7};
        if (status < 1 || status > 7) return false;
        DefinitionError(ctx, node, kList[status], ParamItem('J', concerned));
        return true;
      });
}

void ExecuteStatistics(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, STS_KEY_PASS + 1);
  const int32_t mode = n[STS_MODE];
  std::string concerned;  // the table or ident of the last call
  RunDefinition(
      ctx, node,
      [&] {
        // One call for each named table or ident, or one for the database.
        // Whatever a call answers, the compilation's cached column
        // descriptions go: the figures they were read with may have changed.
        auto gather = [&](std::string_view schema, std::string_view table) {
          int32_t pb[2] = {mode, ctx->session};
          int32_t key_pass = n[STS_KEY_PASS];
          Calls().table_statistics(DefinitionBase(), pb, schema.data(),
                                   static_cast<int32_t>(schema.size()), table.data(),
                                   static_cast<int32_t>(table.size()), &key_pass);
          CatalogForgetColumns(ctx);
          const int32_t resumed = ctx->dictionary_transaction != 0
                                      ? TakeUpDictionaryWork(DefinitionBase(), ctx->session)
                                      : 0;
          return pb[0] != 0 ? pb[0] : resumed;
        };
        int32_t status = 0;
        if (n[STS_TABLES] != 0) {
          tree.ForEach(n[STS_TABLES], [&](int32_t ref) {
            if (status != 0) return;
            const ddl::NodeName table = ddl::ReadName(tree, ref);
            concerned = std::string(table.name);
            status = gather(table.qualifier, table.name);
            // A table the dictionary does not find is the user's error.
            if (status == ERR_CATALOG_ROW_MISSING) status = 1;
          });
        } else if (n[STS_IDENTS] != 0) {
          tree.ForEach(n[STS_IDENTS], [&](int32_t ref) {
            if (status != 0) return;
            concerned = SimpleName(tree, ref);
            status = gather(concerned, "");
          });
        } else {
          status = gather("", "");
        }
        return status;
      },
      [&](int32_t status) {
        if (status == 2) {
          DefinitionError(ctx, node, ERR_SESSION_ALREADY_INSIDE_PREPARE, "");
          return true;
        }
        if (n[STS_TABLES] != 0 && (status == 1 || status == 3)) {
          DefinitionError(ctx, node,
                          status == 1 ? ERR_TABLE_DOES_NOT_EXIST : ERR_UTILITY_NO_STATISTICS,
                          ParamItem('A', concerned));
          return true;
        }
        if (n[STS_TABLES] == 0 && n[STS_IDENTS] != 0 && status == 1) {
          DefinitionError(ctx, node, ERR_UTILITY_NO_SUCH_IDENT, ParamItem('I', concerned));
          return true;
        }
        return false;
      });
}
