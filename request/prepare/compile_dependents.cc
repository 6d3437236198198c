// DSCompileDependents: a stored definition a statement reads (a view) whose
// compiled tree is gone is compiled again from its stored text before the
// statement is compiled again. The text is compiled in compile mode 6 in
// dictionary work of its own, its names read in the definition's schema;
// the definition's executor stores only the new tree.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "dk/background_threads.h"
#include "du/transactions.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/prepare/prepare_internal.h"
#include "request/sessions/transaction_requests.h"
#include "sql/front/compile_driver.h"

namespace prepare_internal {
namespace {

constexpr int32_t kRecompile = 6;
// The transaction scope of a definition's work left open in the client's
// transaction.
constexpr int32_t kScopeDefinitionLeftOpen = 2;
// The scopes of a transaction of the client's statements.
constexpr int32_t kScopeStatements = 1, kScopeStatementsHeld = 4;
// A transaction's read-write mode (READ_ONLY_MODE the other).
constexpr int32_t kReadWrite = 0;
// A definition reading definitions whose trees are gone in turn: how deep
// the chain may go, and how many a prepare compiles again at most.
constexpr int32_t kDependentDepth = 32;
constexpr int32_t kDependentsAtMost = 256;
// The definitions this thread is compiling again, outermost first, whoever
// asked (a statement's prepare, a routine's embedded statement): a text
// that reads one of them again in turn (a view over a synonym made since
// for a view over it) would be compiled without end.
thread_local std::vector<int32_t> t_compiling;

// `object` on the thread's chain of definitions compiling while it lives.
class OnTheChain {
 public:
  explicit OnTheChain(int32_t object) { t_compiling.push_back(object); }
  ~OnTheChain() { t_compiling.pop_back(); }
  OnTheChain(const OnTheChain&) = delete;
  OnTheChain& operator=(const OnTheChain&) = delete;
};
// Not a status the client sees: the definition has no object row.
constexpr int32_t kGone = 1;
// The commit of the definition's work lost a conflict: another session
// compiling the same definition wrote its tree too. The work is undone;
// once a tree is committed it serves, else the compilation runs again, at
// most this many times.
constexpr int32_t kLostConflicts[2] = {ERR_TRANSACTION_CONFLICT,
                                       ERR_TRANSACTION_LOST_CONFLICT_ANOTHER};
constexpr int32_t kLostCommitsAtMost = 10;

bool LostConflict(int32_t status) {
  return status == kLostConflicts[0] || status == kLostConflicts[1];
}

// The stored text of `object` (three-byte characters); 0 or the status.
int32_t StoredText(int32_t* base, int32_t usr, int32_t object, std::vector<uint8_t>* text) {
  int32_t pb[2] = {0, usr}, total = 0;
  DDCmpDefinitionInfo(base, pb, object, DD_DEFINITION_TEXT, &total);
  if (pb[0] < 0 && pb[0] != ERR_CATALOG_ROW_MISSING) return pb[0];
  if (pb[0] != 0 || total < 3 || total % 3 != 0) return ERR_CATALOG_ROW_MISSING;
  text->assign(static_cast<size_t>(total), 0);
  int32_t length = 0;
  pb[0] = 0;
  DDCmpDefinitionRead(base, pb, object, DD_DEFINITION_TEXT, text->data(), total, &length);
  if (pb[0] < 0 && pb[0] != ERR_CATALOG_ROW_MISSING) return pb[0];
  return pb[0] == 0 && length == total ? 0 : ERR_CATALOG_ROW_MISSING;
}

// The schema of `object` (blank padded, 128 bytes) and its length; kGone
// when it has no object row.
int32_t SchemaOf(int32_t* base, int32_t object, char* schema, int32_t* length) {
  uint8_t names[OBJECT_NAME_BYTES];
  const int32_t rc = DSGetObjectName(base, OBJECT_KIND_TABLE, object, names, sizeof names);
  if (rc != 0) return rc < 0 ? rc : kGone;
  std::memcpy(schema, names + OBJECT_NAME_FIRST, kSqlMaxNameBytes);
  int32_t n = kSqlMaxNameBytes;
  while (n > 0 && schema[n - 1] == ' ') --n;
  *length = n;
  return 0;
}

// Whether the compiled tree of `object` is committed, read as last
// committed (the thread's own user without a transaction), as the
// compiler reads a tree its session's transaction does not see.
bool TreeCommitted(int32_t* base, int32_t object) {
  const int32_t thr = CurrentThread();
  if (!InStorage(base, thr, THR_WORDS)) return false;
  const int32_t own = thr + THR_USR_START;
  const int32_t tp = Wd(base, own, USR_TP);
  Wd(base, own, USR_TP) = 0;
  int32_t pb[2] = {0, own}, total = 0;
  DDCmpDefinitionInfo(base, pb, object, DD_DEFINITION_TREE, &total);
  Wd(base, own, USR_TP) = tp;
  return pb[0] == 0 && total > 0;
}

// Whether the session holds a transaction of its own statements, in which
// dictionary work is not begun.
bool ClientTransaction(int32_t* base, int32_t usr) {
  const int32_t scope = DSGetTransScope(base, usr);
  return scope == kScopeStatements || scope == kScopeStatementsHeld;
}

// One compilation of the stored text in mode 6 in the session's dictionary
// work, whose schema is the definition's meanwhile. 0; 1 with *inner the
// definition the text reads whose tree is gone in turn; or the failure.
int32_t CompileInWork(int32_t* base, int32_t usr, std::vector<uint8_t>& text, const char* schema,
                      int32_t schema_length, int32_t* inner) {
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  // The work block names the definition's schema for its unqualified names
  // while the text compiles; what it named before comes back after.
  const int32_t path_flag = Wd(base, ucom, DDUCOM_PATH_FLAG);
  const int32_t kept_length = Wd(base, ucom, DDUCOM_SCHEMA_LENGTH);
  char kept[kSqlMaxNameBytes];
  std::memcpy(kept, &Wd(base, ucom, DDUCOM_SCHEMA), kSqlMaxNameBytes);
  std::memcpy(&Wd(base, ucom, DDUCOM_SCHEMA), schema, kSqlMaxNameBytes);
  Wd(base, ucom, DDUCOM_SCHEMA_LENGTH) = schema_length;
  Wd(base, ucom, DDUCOM_PATH_FLAG) = 1;
  int32_t result[kResultWords] = {};
  int32_t request[kRequestWords] = {};
  request[REQ_MODE] = kRecompile;
  request[REQ_SESSION] = usr;
  static const int32_t kNoHosts[3] = {0, 0, 0};
  int32_t start = 0;
  std::atomic_ref<int32_t>(Wd(base, KernelSys(base), SYS_ST_SQL_COMPILATIONS)).fetch_add(1);
  qmcpsn(result, text.data(), &start, static_cast<int32_t>(text.size() / 3), kNoHosts, request,
         nullptr, nullptr, 0);
  const CompiledStatement c = CompiledOf(result);
  DSDropCompiled(base, usr, c);
  std::memcpy(&Wd(base, ucom, DDUCOM_SCHEMA), kept, kSqlMaxNameBytes);
  Wd(base, ucom, DDUCOM_SCHEMA_LENGTH) = kept_length;
  Wd(base, ucom, DDUCOM_PATH_FLAG) = path_flag;
  const int32_t status = result[RES_STATUS];
  if (status == 1) *inner = request[REQ_COMPILE_VERSION];
  return status == 5 ? 0 : status;
}

// One compilation of the stored text (CompileInWork) in the session's
// dictionary work, begun and ended here, committed, when it holds none.
int32_t CompileOnce(int32_t* base, int32_t usr, std::vector<uint8_t>& text, const char* schema,
                    int32_t schema_length, int32_t* inner) {
  const bool own_work = Wd(base, usr, USR_DDUCOM) == 0;
  // The dependent's transaction writes the catalog's tree, not the
  // reader's data: it is begun read-write whatever the session's
  // transactions are (READ ONLY ones too), and the mode the session's next
  // transaction takes comes back once it is begun.
  const int32_t next_mode = Wd(base, usr, USR_NEXT_READ_WRITE_MODE);
  if (own_work) Wd(base, usr, USR_NEXT_READ_WRITE_MODE) = kReadWrite;
  // A transaction of the session's own statements is set aside for one of
  // the dependent's (ended below, which brings it back): dictionary work
  // is not begun inside the client's statements.
  int32_t saving = 0, status = 0;
  if (own_work && ClientTransaction(base, usr)) {
    int32_t begin[2] = {BEGIN_MODE_SAVING, usr};
    DSBTR3(base, begin);
    if (begin[0] != 0) {
      Wd(base, usr, USR_NEXT_READ_WRITE_MODE) = next_mode;
      return begin[0];
    }
    saving = Wd(base, usr, USR_TP);
  }
  if (own_work) {
    int32_t pb[2] = {0, usr};
    DDBegWork(base, pb);
    status = pb[0];
    Wd(base, usr, USR_NEXT_READ_WRITE_MODE) = next_mode;
  }
  if (status == 0) {
    status = CompileInWork(base, usr, text, schema, schema_length, inner);
    if (own_work) {
      int32_t end[2] = {status == 0 ? 0 : 1, usr};
      DDEndWork(base, end);
      if (status == 0) status = end[0];
    }
  }
  if (saving != 0) {
    // The dependent's own transaction, unless the work's end ended it.
    if (Wd(base, usr, USR_TP) == saving) {
      int32_t end[3] = {status == 0 ? END_CLIENT_COMMIT : END_ROLLBACK, usr, 0};
      DSEndTrans(base, end);
      if (status == 0) status = std::min(end[0], 0);
    }
  } else if (own_work && status == 0 && DSGetTransScope(base, usr) == kScopeDefinitionLeftOpen) {
    // A work folded into the client's transaction (autocommit off) holds
    // only this tree: it is committed now, as the dependent's own.
    const int32_t commit[5] = {0, 0, 0, 0, usr};
    status = std::min(DSTransEndReq(base, commit), 0);
  }
  // The statement (or a definition reading this one) reads the tree next:
  // it must find it.
  if (own_work && status == 0) AwaitAppliedCommits();
  return status;
}

}  // namespace

int32_t DSCompileDependents(int32_t* base, int32_t usr, int32_t object, int32_t depth,
                            int32_t* compiled) {
  // A definition already on the chain reads itself: no compilation gives
  // it a tree.
  if (std::find(t_compiling.begin(), t_compiling.end(), object) != t_compiling.end())
    return ERR_CATALOG_ROW_MISSING;
  if (depth >= kDependentDepth || t_compiling.size() >= static_cast<size_t>(kDependentDepth) ||
      ++*compiled > kDependentsAtMost)
    return ERR_CATALOG_ROW_MISSING;
  char schema[kSqlMaxNameBytes];
  int32_t schema_length = 0;
  if (const int32_t rc = SchemaOf(base, object, schema, &schema_length); rc != 0) {
    if (rc != kGone) return rc;
    // Dropped: the name that found it finds nothing once the drop's rows
    // are applied, and the statement is refused as for any name.
    AwaitAppliedCommits();
    return 0;
  }
  std::vector<uint8_t> text;
  if (const int32_t rc = StoredText(base, usr, object, &text); rc != 0) return rc;
  const OnTheChain on_the_chain(object);
  // The definitions its text read whose trees were compiled here.
  std::vector<int32_t> done;
  for (int32_t lost = 0;;) {
    int32_t inner = 0;
    const int32_t rc = CompileOnce(base, usr, text, schema, schema_length, &inner);
    if (LostConflict(rc) && ++lost <= kLostCommitsAtMost) {
      // The winner's rows are read once they are applied; the tree it
      // stored serves (a transaction the session holds does not see it).
      AwaitAppliedCommits();
      if (TreeCommitted(base, object)) return 0;
      // The winner may still be committing: a pause growing with each loss
      // lets it end before the text is compiled again.
      std::this_thread::sleep_for(std::chrono::milliseconds(lost));
      continue;
    }
    if (rc != 1) return rc;
    // Its own reading of a definition whose tree is gone: that one first,
    // once; named again after it was compiled, its tree did not come back.
    if (inner <= 0 || inner == object || std::find(done.begin(), done.end(), inner) != done.end())
      return ERR_CATALOG_ROW_MISSING;
    if (const int32_t r = DSCompileDependents(base, usr, inner, depth + 1, compiled); r != 0)
      return r;
    done.push_back(inner);
  }
}

}  // namespace prepare_internal
