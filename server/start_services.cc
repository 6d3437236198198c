// ServerInstallServices: every layer's service table filled from the layers
// above it.
#include "server/start_services.h"

#include <algorithm>
#include <cstring>

#include "ddl/definition_executor.h"
#include "dict/catalog_descriptions.h"
#include "dict/compiler_services.h"
#include "dict/statement_prepare.h"
#include "dict/statement_run.h"
#include "dict/upper_services.h"
#include "du/collation.h"
#include "du/databank_backup.h"
#include "du/databank_services.h"
#include "du/databank_utility.h"
#include "du/definition_records.h"
#include "du/record_access_words.h"
#include "du/record_operations.h"
#include "du/table_statistics.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "du/upper_services.h"
#include "interp/instruction_trace.h"
#include "interp/request_services.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/error_report.h"
#include "kernel/record_access_services.h"
#include "kernel/sql_compile_services.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/upper_services.h"
#include "platform/datetime.h"
#include "platform/error_numbers.h"
#include "request/execute/sequence_values.h"
#include "request/execute/statement_execution.h"
#include "request/execute/table_load.h"
#include "request/execute/work_areas.h"
#include "request/info/server_information.h"
#include "request/level2/row_requests.h"
#include "request/prepare/escape_callbacks.h"
#include "request/prepare/prepare_internal.h"
#include "request/record_access_services.h"
#include "request/sessions/transaction_requests.h"
#include "request/statement_api.h"
#include "routines/routine_driver.h"
#include "sql/back/builder_walk.h"
#include "sql/back/opt_driver.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/compile_services.h"
#include "sql/front/engine/statement_prescan.h"
#include "sql/front/parse/sql_actions.h"

namespace {

// --- The kernel core's upper services ---

// DAMAE2 through the statement runtime: the run's status, then the
// session's result vector. The kernel runs only its own catalog statements
// here (databank rows, table descriptions, the version check, collations,
// logins and the administrator check, object names), which read: on a
// session outside a transaction they run outside one, as on a thread's own
// session, rather than leave the session inside an automatic transaction
// that no request of its own began (a later DDBegWork would be refused).
void RunStatement(int32_t* base, int32_t* result, int32_t stm, int32_t usr) {
  int32_t& start = Wd(base, usr, USR_TRANSACTION_START);
  const int32_t kept = start;
  if (DSGetTransState(base, usr) == 0) start = 0;
  const int32_t rc = DDExecStm(base, usr, stm);
  start = kept;
  result[0] = rc;
  for (int32_t k = 0; k < RVEC_WORDS; ++k) result[1 + k] = Wd(base, usr, USR_RVEC_RCODE + k);
  if (rc < 0 && result[1] == 0) result[1] = rc;
}

int32_t OpName(int32_t opcode, char* name) {
  return interp::DAOpName(name, 0, opcode);
}

int32_t TransCleanup(int32_t* base, int32_t usr, int32_t) {
  int32_t pb[2] = {0, usr};
  DSTransCleanup(base, pb);
  return pb[0];
}

// DSBTR3 mode 1: a transaction that stays open until its end.
int32_t BeginTrans(int32_t* base, int32_t usr) {
  int32_t pb[2] = {1, usr};
  DSBTR3(base, pb);
  return pb[0];
}

int32_t EndTransWork(int32_t* base, int32_t usr, int32_t code, const uint8_t* xid, int32_t length) {
  int32_t pb[3] = {code, usr, 0};
  DSEndTransWork(base, pb, 0, xid, length);
  return pb[0];
}

// DSFreeTP of a transaction block that no session names any more: record
// access frees a session's block, so a session block of its own carries
// it (clean-up mode 3: its queue tables closed, the block freed).
int32_t FreeTp(int32_t* base, int32_t tp) {
  int32_t carrier = 0;
  DSGetMem(base, &carrier, USR_BYTES);
  if (carrier == 0) return ERR_SQLPOOL_EXHAUSTED;
  Wd(base, carrier, USR_TP) = tp;
  Wd(base, carrier, USR_TRV_COND) = 3;
  DSFreeTP(base, carrier);
  const int32_t status = Wd(base, carrier, USR_TRV_COND);
  DSGetMem(base, &carrier, 0);
  return status;
}

// XLInstallTable through the kernel: a collation's table of 256 bytes
// installed (mode 1) or taken out (2).
int32_t InstallTranslation(int32_t* base, int32_t mode, int32_t id, const uint8_t* table) {
  int32_t status = 0;
  const ConstByteSpan bytes = mode == XL_INSTALL && table != nullptr
                                  ? ConstByteSpan(table, COLL_TABLE_BYTES)
                                  : ConstByteSpan();
  XLInstallTable(base, &status, mode, id, bytes);
  return status;
}

int32_t TransEndReq(int32_t* base, int32_t usr) {
  const int32_t request[5] = {0, 0, 0, 0, usr};
  return DSTransEndReq(base, request);
}

// A session that goes mid-load leaves its table as before the load.
int32_t LockTablesEndLoad(int32_t* base, int32_t usr) {
  return DSLockTables(base, usr, LOAD_END_CLEANUP);
}

int32_t InfoBuild(int32_t* base, int32_t* siia) {
  return DSInfoBuild(base, siia, SIIA_SERVER_LEVEL);
}

KernelUpperServices KernelServices() {
  KernelUpperServices k{};
  k.du_crt_tcb_hash = DUCrtTcbHash;
  k.du_open_sys_table = DDOpenSysTable;
  k.du_tcb_use_count = DUTcbUseCount;
  k.du_open_table_chain = DUOpenKernelTable;
  k.du_open_record_chain = DUOpenTableChain;
  k.du_close_tables = DUCloseKernelTable;
  k.du_free_tcb_entries = DUFreeTcbHash;
  k.close_sec_tables = DSCloseSecTables;
  k.open_com_tables = DSOpenComTables;
  k.open_temp_tables = DSOpenTempTables;
  k.close_temp_tables = DSCloseTempTables;
  k.get_trans_scope = DSGetTransScope;
  k.trans_cleanup = TransCleanup;
  k.damae2 = RunStatement;
  k.da_op_name = OpName;
  k.dd_stmt_image = DDStmtImageOf;
  k.info_build = InfoBuild;
  k.info_error_table = DSInfoErrorTable;
  k.info_free = DSInfoFree;
  k.info_clear = DSInfoClear;
  k.reg_esc_callbacks = DSRegEscCallbacks;
  k.trans_end_req = TransEndReq;
  k.begin_trans = BeginTrans;
  k.get_trans_state = DSGetTransState;
  k.end_trans_work = EndTransWork;
  k.free_tp = FreeTp;
  k.seq_release = DSSeqRelease;
  k.rel_stm = DSRelStm;
  k.level2_release = DSLv2ReleaseTable;
  k.backup_release = DUGiveUpBackupSet;
  k.open_table = DUKernelDefinitionRecord;
  k.read_row_by_key = DUReadRowByKey;
  k.read_set_row = DSReadSetCheck;
  k.xl_install_table = InstallTranslation;
  k.lock_tables_end_load = LockTablesEndLoad;
  // Not built yet, so absent: the table open serves the definition records of description words
  // only (an XA branch's tables answer -19040).
  return k;
}
const KernelUpperServices kKernelServices = KernelServices();

// --- Record access's upper services ---

// DSOpenDbReq kind 3 in its smallest form, for an open table (its TCB):
// the databank of `lid` held by the server from its first use
// (DSHoldDatabank: found open, or opened by its catalog row) until the stop,
// a drop or a request that claims it alone, and a reference of the table's
// own beside that hold (a user databank's), given back by its close. A
// claim alone (the reopen of a move, a change of option) so finds every
// open table counted, and a table cannot open under a claim made (-16172).
// The system's four databanks stay open from the start to the stop.
int32_t OpenDatabank(int32_t* base, int32_t, int32_t lid, int32_t* dcb) {
  if (const int32_t rc = DSHoldDatabank(base, lid, dcb); rc != 0 || lid <= 4) return rc;
  int32_t open[OPD_WORDS] = {3, lid};
  DSOpenDcb(base, open);
  if (open[OPD_KIND] != 0) return open[OPD_KIND];
  *dcb = open[OPD_DCB];
  return 0;
}

// DSCloseDbReq for a closed table: its reference given back; the last
// reference of a databank the server no longer holds closes it.
int32_t CloseDatabank(int32_t* base, int32_t, int32_t, int32_t lid, int32_t) {
  if (lid <= 4) {
    int32_t dcb = 0;
    return DSHoldDatabank(base, lid, &dcb);
  }
  int32_t close[CLS_WORDS] = {0, lid, -1};
  DSCloseDcb(base, close);
  return close[CLS_MODE];
}

// DSOpenDbReq kind 5: the open databank's block, no reference taken.
int32_t FindDatabank(int32_t* base, int32_t lid, int32_t* dcb) {
  int32_t look[OPD_WORDS] = {5, lid};
  DSOpenDcb(base, look);
  if (look[OPD_KIND] != 0 || look[OPD_DCB] == 0) return ERR_DATABANK_BLOCK_NOT_FOUND;
  *dcb = look[OPD_DCB];
  return 0;
}

// DSConstrText: the catalog's own tables from their generated lists, any
// other table from its catalog rows through the kernel's loader.
int32_t ConstrText(int32_t* base, int32_t usr, int32_t* open) {
  const int32_t rc = DDCatalogDescription(base, open);
  if (rc != 1) return rc;
  return DSConstrText(base, usr, open);
}

DUUpperServices RecordAccessServices() {
  DUUpperServices s = *KernelRecordAccessServices();
  s.open_databank = OpenDatabank;
  s.close_databank = CloseDatabank;
  s.find_databank = FindDatabank;
  s.constr_text = ConstrText;
  s.statement_work_end = DSStmWorkEndService;
  return s;
}
const DUUpperServices kRecordAccessServices = RecordAccessServices();

// --- The SQL compiler's services ---

// The word storage the compiler's kernel entries work on (the compiler's
// calls carry none).
int32_t* g_compiler_base = nullptr;

void CompilerWords(int32_t* index, int32_t words) {
  *index = 0;
  if (g_compiler_base == nullptr || words < 1 || words > INT32_MAX / 4) return;
  DSGetMem(g_compiler_base, index, words * 4);
  if (*index != 0) std::memset(&sqlpool_word(g_compiler_base, *index), 0, size_t{4} * words);
}

SqlKernelServices CompilerKernelServices(const SqlKernelServices& installed, int32_t* base) {
  SqlKernelServices k = installed;
  k.call_guarded = datetime_literal_check;
  g_compiler_base = base;
  // The word storage, DSAddDiag and the statement cache.
  KernelFillSqlServices(base, &k);
  k.alloc_words = CompilerWords;
  return k;
}

}  // namespace

void ServerInstallServices(int32_t* base) {
  KernelInstallUpperServices(&kKernelServices);
  DUInstallUpperServices(&kRecordAccessServices);
  DUInstallKernelDispatcher(nullptr);
  DUInstallDatabankServices(base);
  RequestInstallDictionaryServices();
  RequestInstallRuntimeServices();
  RequestInstallRecordAccessServices();
  DDInstallCompilerServices(base);
  const SqlKernelServices compiler = CompilerKernelServices(SqlKernel(), base);
  SqlInstallKernelServices(&compiler);
  SqlInstallParsePhase();
  SqlInstallSemanticPhase();
  // The optimizer (its phase and the view merge's entries) over record
  // access's limit of a temporary table's row.
  SqlInstallKernelSetting(DSGetKernelSetting);
  SqlInstallOptimizer();
  SqlInstallBuilder();
  // The definition statements, run as they compile.
  DdlInstallDefinitionServices();
  // The routine compiler (with its grammar) and the dictionary it resolves
  // names in.
  RoutineCompilerInstall();
  RoutineInstallStoredDefinitionCompiler(prepare_internal::DSCompileDependents);
}

void ServerRemoveServices() {
  SqlInstallDefinitionServices(nullptr);
  RoutineCompilerRemove();
  SqlInstallRoutineGrammar(nullptr);
  SqlInstallPhaseServices(nullptr);
  SqlInstallOptimizerServices(nullptr);
  SqlInstallKernelSetting(nullptr);
  SqlKernelServices compiler = SqlKernel();
  compiler.call_guarded = nullptr;
  compiler.pool = nullptr;
  compiler.cursor_create = nullptr;
  compiler.release_shared_program = nullptr;
  compiler.add_diag = nullptr;
  compiler.alloc_words = nullptr;
  g_compiler_base = nullptr;
  SqlInstallKernelServices(&compiler);
  DDRemoveCompilerServices();
  DUInstallStatisticsServices(nullptr);
  DUInstallUtilityServices(nullptr);
  interp::DAInstallRequestServices(nullptr);
  DDInstallUpperServices(nullptr);
  DUInstallDatabankServices(nullptr);
  DUInstallUpperServices(nullptr);
  KernelInstallUpperServices(nullptr);
}
