// The definition statement executor: the dispatch by statement kind, the
// skeleton every executor runs inside one dictionary transaction, the
// mapping of dictionary statuses to compiler diagnostics, and the adapters
// of the dictionary work. The compiler reaches qqrtex, qrdend and qrdnop
// through its definition services, which DdlInstallDefinitionServices fills.
#include "ddl/definition_executor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_statements.h"
#include "ddl/drop.h"
#include "ddl/stored_statements.h"
#include "ddl/usage_records.h"
#include "ddl/utility_statements.h"
#include "dict/compiler_lookups.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "dk/background_threads.h"
#include "du/tables.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

DefinitionCommit g_commit = nullptr;

// Ends the session's dictionary work (pb[0] the mode: 0 commit, 1 roll
// back) through the test's stand-in for the commit when one is set.
void EndDictionaryWork(int32_t* base, int32_t* pb) {
  if (pb[0] == 0 && g_commit != nullptr) {
    g_commit(base, pb);
  } else {
    DDEndWork(base, pb);
  }
}

// Definitions run one at a time: the dictionary transaction does not see
// the rows another uncommitted definition writes, and a name two of them
// test at once would be taken twice (the object rows are keyed by id, so
// no conflict stops the second commit). The lock is held while a
// definition runs, never while a client thinks: a definition folded into
// the transaction its client keeps holds the names it made instead (below).
std::mutex g_definition_lock;

// What a session's dictionary work made besides its rows: the undos of
// what lies outside the dictionary transaction (OnDefinitionRollback) and
// the object names it inserted (schema, name).
struct WorkMade {
  std::vector<std::function<void()>> undos;
  std::vector<std::function<void()>> commits;  // OnDefinitionCommit's
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::pair<int32_t*, int32_t>> tables;  // held (DUHoldTable)
  void Append(WorkMade&& other) {
    for (auto& undo : other.undos) undos.push_back(std::move(undo));
    for (auto& commit : other.commits) commits.push_back(std::move(commit));
    for (auto& name : other.names) names.push_back(std::move(name));
    for (auto& table : other.tables) tables.push_back(table);
  }
};

// The tables a work held open again, once what it made is decided.
void ReleaseTables(const WorkMade& made) {
  for (const auto& [base, table] : made.tables) DUReleaseTable(base, table);
}

// Guards both maps. g_open: each session's open dictionary work.
// g_folded: the works folded into a transaction the client keeps, whose
// end decides them (FoldedTransactionEnded); until then their names are
// held against every other session.
std::mutex g_made_lock;
std::map<int32_t, WorkMade> g_open;
std::map<int32_t, WorkMade> g_folded;

// Names a folded work's commit let go, numbered in the order they were let
// go, and the number each running definition began at. A definition looks
// for a name in the catalog before it inserts it; a name another session
// commits and lets go between the two was not there for the look, and
// would be made a second time. Kept only while a definition that began
// before the release still runs.
struct ReleasedName {
  uint64_t number;
  int32_t holder;
  std::string schema, name;
};
uint64_t g_releases = 0;
std::vector<ReleasedName> g_released;
std::map<int32_t, uint64_t> g_began;

void ForgetOldReleases() {
  uint64_t oldest = g_releases;
  for (const auto& [usr, began] : g_began) oldest = std::min(oldest, began);
  std::erase_if(g_released, [&](const ReleasedName& r) { return r.number <= oldest; });
}

// The session's open work, taken out of the registry.
WorkMade TakeOpen(int32_t usr) {
  std::lock_guard<std::mutex> lock(g_made_lock);
  auto it = g_open.find(usr);
  if (it == g_open.end()) return {};
  WorkMade made = std::move(it->second);
  g_open.erase(it);
  return made;
}

void RunNewestFirst(const std::vector<std::function<void()>>& undos) {
  for (auto it = undos.rbegin(); it != undos.rend(); ++it) (*it)();
}

void RunInOrder(const std::vector<std::function<void()>>& steps) {
  for (const auto& step : steps) step();
}

// After the work ended: a commit keeps what was made, anything else undoes
// it, the newest first. A commit of a work folded into the client's
// transaction keeps the undos, and holds the names, until that transaction
// ends.
void EndWorkMade(int32_t usr, bool committed, bool folded) {
  WorkMade made = TakeOpen(usr);
  {
    std::lock_guard<std::mutex> lock(g_made_lock);
    g_began.erase(usr);
    ForgetOldReleases();
  }
  if (committed && folded) {
    std::lock_guard<std::mutex> lock(g_made_lock);
    g_folded[usr].Append(std::move(made));
    return;
  }
  if (!committed) RunNewestFirst(made.undos);
  if (committed) RunInOrder(made.commits);
  ReleaseTables(made);
}

// The end of a session's transaction: the undos of the works folded into
// it are dropped by a commit and run by anything else, and their names
// are free again (committed, the rows are there for everyone to see).
void FoldedTransactionEnded(int32_t*, int32_t usr, bool committed) {
  {
    std::lock_guard<std::mutex> lock(g_made_lock);
    if (g_folded.find(usr) == g_folded.end()) return;
  }
  // Its names stay held until another session's search by name finds the
  // committed rows: else two sessions both made an object of one name.
  if (committed) AwaitAppliedCommits();
  WorkMade made;
  {
    std::lock_guard<std::mutex> lock(g_made_lock);
    auto it = g_folded.find(usr);
    if (it == g_folded.end()) return;
    made = std::move(it->second);
    g_folded.erase(it);
    if (committed && !g_began.empty()) {
      ++g_releases;
      for (auto& [schema, name] : made.names) g_released.push_back({g_releases, usr, schema, name});
    }
  }
  if (!committed) RunNewestFirst(made.undos);
  if (committed) RunInOrder(made.commits);
  ReleaseTables(made);
}

// The session that holds an object name in a transaction its client keeps
// open, other than `usr`; 0 when none. A name another session's folded
// commit let go after `usr`'s definition began counts as held: its rows may
// have been committed after the definition looked for the name.
int32_t NameHolder(int32_t usr, const std::string& schema, const std::string& name) {
  std::lock_guard<std::mutex> lock(g_made_lock);
  for (const auto& [holder, made] : g_folded) {
    if (holder == usr) continue;
    for (const auto& held : made.names)
      if (held.first == schema && held.second == name) return holder;
  }
  const auto began = g_began.find(usr);
  for (const ReleasedName& r : g_released)
    if (r.holder != usr && began != g_began.end() && r.number > began->second &&
        r.schema == schema && r.name == name)
      return r.holder;
  return 0;
}

// Begins a definition's dictionary work. Its release number is taken
// before the work sees anything of the catalog: a name another session's
// commit lets go while the begin runs (its rows not yet found by a search
// of the name from this work) so counts as held. Taken after the begin, a
// store that began just as another session's store of the name committed
// found the name free, was past the release and stored it a second time
// (about one run in fifteen of four clients storing twelve names).
void BeginDefinitionWork(int32_t* base, int32_t* pb) {
  const int32_t usr = pb[1];
  {
    std::lock_guard<std::mutex> lock(g_made_lock);
    g_began[usr] = g_releases;
  }
  DDBegWork(base, pb);
  if (pb[0] == 0) return;
  std::lock_guard<std::mutex> lock(g_made_lock);
  g_began.erase(usr);
  ForgetOldReleases();
}

using Executor = void (*)(SqlCompileCtx* ctx, int32_t node);

// The executors by statement kind; kinds the description gives an executor that is
// not built here name it and answer -19040, the rest are -19244.
struct KindEntry {
  int32_t kind;
  Executor run;
  const char* missing;  // the statement, when its executor is not built
};

constexpr KindEntry kKinds[] = {
    {1, ExecuteCreateTable, nullptr},    {2, ExecuteCreateIndex, nullptr},
    {3, ExecuteCreateView, nullptr},     {4, ExecuteCreateSynonym, nullptr},
    {5, ExecuteCreateIdent, nullptr},    {6, ExecuteCreateDatabank, nullptr},
    {7, ExecuteCreateDomain, nullptr},   {8, ExecuteCreateShadow, nullptr},
    {9, ExecuteDrop, nullptr},           {10, ExecuteAlterColumns, nullptr},
    {11, ExecuteAlterPassword, nullptr}, {12, ExecuteAlterDatabank, nullptr},
    {13, ExecuteAlterShadow, nullptr},   {14, ExecuteComment, nullptr},
    {15, ExecuteGrant, nullptr},         {16, ExecuteGrant, nullptr},
    {17, ExecuteGrant, nullptr},         {18, ExecuteRevoke, nullptr},
    {19, ExecuteRevoke, nullptr},        {20, ExecuteRevoke, nullptr},
    {32, ExecuteSetPath, nullptr},       {34, ExecuteBackup, nullptr},
    {35, ExecuteRestore, nullptr},       {36, ExecuteDatabankMode, nullptr},
    {37, ExecuteStatistics, nullptr},    {38, ExecuteCreateSequence, nullptr},
    {39, ExecuteCreateSchema, nullptr},  {43, ExecuteAlterConstraints, nullptr},
    {44, ExecuteBackup, nullptr},        {45, ExecuteBackup, nullptr},
    {46, ExecuteBackup, nullptr},        {47, ExecuteCreateCollation, nullptr},
    {48, ExecuteBackup, nullptr},
};

const KindEntry* EntryOf(int32_t kind) {
  for (const KindEntry& e : kKinds)
    if (e.kind == kind) return &e;
  return nullptr;
}

const int32_t* NodePosition(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0) return ctx->position;
  return &WsWord(ctx, node, STN_LINE);
}

bool InsideSchema(const SqlCompileCtx* ctx) {
  return ctx->schema_flag != 0;
}

}  // namespace

int32_t* DefinitionBase() {
  return SqlKernel().pool;
}

std::string ParamItem(char letter, const std::string& value) {
  std::string item(1, letter);
  item += '\t';
  item += value;
  return item;
}

std::string ParamItems(std::initializer_list<std::string> items) {
  std::string text;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    if (!text.empty()) text += kParamItemSeparator;
    text += item;
  }
  return text;
}

void DefinitionError(SqlCompileCtx* ctx, int32_t node, int32_t code, const std::string& params) {
  qcerrec(ctx, NodePosition(ctx, node), "QRT", code, kSevSqlError,
          params.empty() ? nullptr : params.c_str());
}

void qrdbeg(SqlCompileCtx* ctx, int32_t* status) {
  int32_t pb[2] = {0, ctx->session};
  BeginDefinitionWork(DefinitionBase(), pb);
  *status = pb[0];
}

void OnDefinitionRollback(int32_t usr, std::function<void()> undo) {
  std::lock_guard<std::mutex> lock(g_made_lock);
  g_open[usr].undos.push_back(std::move(undo));
}

void OnDefinitionCommit(int32_t usr, std::function<void()> step) {
  std::lock_guard<std::mutex> lock(g_made_lock);
  g_open[usr].commits.push_back(std::move(step));
}

int32_t HoldTableForDefinition(int32_t* base, int32_t usr, int32_t table, bool own_opens) {
  {
    // A table the session's own work holds already stays held for it.
    std::lock_guard<std::mutex> lock(g_made_lock);
    for (const auto& held : g_open[usr].tables)
      if (held.first == base && held.second == table) return 0;
  }
  if (int32_t rc = DUHoldTable(base, table, own_opens ? usr : 0); rc != 0) return rc;
  std::lock_guard<std::mutex> lock(g_made_lock);
  g_open[usr].tables.emplace_back(base, table);
  return 0;
}

int32_t HoldViewTablesForDefinition(int32_t* base, int32_t usr, int32_t view) {
  std::vector<int32_t> pending{view}, seen{view};
  while (!pending.empty()) {
    const int32_t v = pending.back();
    pending.pop_back();
    // Every table and view the view's query reads, by its usage rows (a
    // view of computed columns only maps none of its columns to a table's,
    // yet a change through it reads its tables); the cursor ended before
    // another opens.
    std::vector<std::pair<int32_t, int32_t>> used;
    int32_t c[2] = {1, usr};
    for (;;) {
      int32_t id = 0, kind = 0;
      DDCurViewUses(base, c, v, &id, &kind);
      if (c[0] == 1) break;
      if (c[0] != 0) return c[0] < 0 ? c[0] : ERR_CATALOG_ROW_MISSING;
      if ((kind == kUsageTable || kind == kUsageView) &&
          std::find(seen.begin(), seen.end(), id) == seen.end()) {
        seen.push_back(id);
        used.emplace_back(id, kind);
      }
      c[0] = 0;
    }
    for (const auto& [table, kind] : used) {
      if (kind == kUsageView) {
        pending.push_back(table);
      } else if (HoldTableForDefinition(base, usr, table) != 0) {
        return ERR_TABLE_LOCKED_ANOTHER_OWNER;
      }
    }
  }
  return 0;
}

namespace {
// A removal is held as a name under a schema no name has (its first byte
// 1, which no identifier holds), one for each kind.
std::string RemovedSpace(Removed kind) {
  return std::string(1, '\x01') + static_cast<char>('0' + static_cast<int>(kind));
}
}  // namespace

void DdlHoldRemoved(int32_t usr, Removed kind, const std::string& key) {
  std::lock_guard<std::mutex> lock(g_made_lock);
  g_open[usr].names.emplace_back(RemovedSpace(kind), key);
}

int32_t DdlRemovedHeld(int32_t usr, Removed kind, const std::string& key) {
  return NameHolder(usr, RemovedSpace(kind), key) != 0 ? ERR_TABLE_LOCKED : 0;
}

void DdlInsObject(int32_t* base, int32_t* pb, int32_t id, int32_t kind, const std::string& schema,
                  const std::string& name) {
  const int32_t usr = pb[1];
  // A databank's name is the server's, not its creator's.
  const std::string held = kind == kObjectDatabank ? std::string() : schema;
  // Nor is an object made in a schema another session's kept work drops.
  if (NameHolder(usr, held, name) != 0 ||
      (!held.empty() && DdlRemovedHeld(usr, Removed::kSchema, held) != 0)) {
    pb[0] = ERR_TABLE_LOCKED;
    return;
  }
  DDInsObject(base, pb, id, kind, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
              static_cast<int32_t>(name.size()));
  if (pb[0] != 0) return;
  std::lock_guard<std::mutex> lock(g_made_lock);
  g_open[usr].names.emplace_back(held, name);
}

void qrdend(SqlCompileCtx* ctx, int32_t* status, int32_t mode) {
  int32_t pb[2] = {mode, ctx->session};
  EndDictionaryWork(DefinitionBase(), pb);
  *status = pb[0];
  EndWorkMade(ctx->session, mode == 0 && pb[0] == 0, DDWorkFolded(DefinitionBase(), ctx->session));
}

void qrdnop(SqlCompileCtx* ctx, int32_t* status) {
  int32_t pb[2] = {0, ctx->session};
  DDWorkReset(DefinitionBase(), pb);
  *status = pb[0];
}

void qrduse(SqlCompileCtx* ctx, int32_t object_id, int32_t usage_kind, int32_t entry,
            int32_t* status) {
  // The entry is one of the compilation's dependency records: what it
  // used, of which kind, and the column it named (a table's).
  DDUsage u;
  u.user_id = object_id;
  u.user_kind = usage_kind;
  u.used_id = WsWord(ctx, entry, DEP_ID);
  u.used_kind = WsWord(ctx, entry, DEP_KIND);
  const char* name = qqwsadr(ctx, entry) + DEP_NAME_BYTE;
  u.column = name;
  u.column_length = static_cast<int32_t>(strnlen(name, kDependEntryBytes - DEP_NAME_BYTE));
  int32_t pb[2] = {0, ctx->session};
  DDRegUsage(DefinitionBase(), pb, u);
  *status = pb[0];
}

void DDWorkReset(int32_t* base, int32_t* pb) {
  const int32_t ucom = Wd(base, pb[1], USR_DDUCOM);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  // The schema mode's path (unqualified names of the schema being made)
  // ends with it.
  if (Wd(base, ucom, DDUCOM_SCHEMA_MODE) != 0) Wd(base, ucom, DDUCOM_PATH_FLAG) = 0;
  Wd(base, ucom, DDUCOM_SCHEMA_MODE) = 0;
  std::memcpy(&Wd(base, ucom, DDUCOM_SCHEMA), &Wd(base, ucom, DDUCOM_LEVEL_NAME), kSqlMaxNameBytes);
  Wd(base, ucom, DDUCOM_SCHEMA_LENGTH) = Wd(base, ucom, DDUCOM_LEVEL_LENGTH);
  pb[0] = 0;
}

int32_t qrwbeg(SqlCompileCtx* ctx) {
  // Nothing of an earlier work of the session is left to undo.
  ReleaseTables(TakeOpen(ctx->session));
  int32_t status = 0;
  qrdbeg(ctx, &status);
  if (status < 0) {
    qcerrec(ctx, ctx->position, "QRT", status, kSevCapacity, nullptr);
    return 0;
  }
  if (status > 0) {
    qcerrec(ctx, ctx->position, "QRT", ERR_BEGINNING_DICTIONARY_WORK_POSITIVE, kSevSqlError,
            nullptr);
    return 0;
  }
  ctx->dictionary_transaction = 1;
  return 1;
}

int32_t qrwcom(SqlCompileCtx* ctx) {
  // Cleared first: a failure of the commit itself must not roll back again.
  ctx->dictionary_transaction = 0;
  int32_t status = 0;
  qrdend(ctx, &status, 0);
  if (status == 0) return 1;
  // A commit that lost a conflict with another user's dictionary work has
  // undone the work: the definition runs again in a new transaction.
  if (status > 0 || status == ERR_TRANSACTION_CONFLICT) return 0;
  qclimerr(ctx, status, "");
}

void qrwrbk(SqlCompileCtx* ctx) {
  ctx->dictionary_transaction = 0;
  int32_t status = 0;
  qrdend(ctx, &status, 1);
  if (status < 0) qclimerr(ctx, status, "");
}

void qrlilo(SqlCompileCtx* ctx, int32_t node, int32_t status) {
  if (status < 1) {
    qcerrec(ctx, NodePosition(ctx, node), "QRT", status, kSevCapacity, nullptr);
    return;
  }
  std::string text = "QRT: qrlilo";
  text += kParamItemSeparator;
  text += ParamItem('N', std::to_string(status));
  qcinterr(ctx, text.c_str(), ERR_STORED_STATEMENT_LOOKUP_ANSWERED_ABOVE);
}

std::string qrprvpar(SqlCompileCtx* ctx, const char* kind_word, const std::string& name) {
  char ident[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t pb[2] = {0, ctx->session};
  DDCurrentSchema(DefinitionBase(), pb, ident, &length);
  if (length < 0 || length > kSqlMaxNameBytes) length = 0;
  const std::string kind = kind_word != nullptr ? kind_word : "";
  return ParamItems({ParamItem('I', std::string(ident, static_cast<size_t>(length))),
                     kind.empty() ? std::string() : ParamItem('M', kind),
                     name.empty() ? std::string() : ParamItem('A', name)});
}

void RunDefinition(SqlCompileCtx* ctx, int32_t node, const std::function<int32_t()>& steps,
                   const std::function<bool(int32_t)>& map,
                   const std::function<bool(int32_t)>& map_negative) {
  const bool outer = InsideSchema(ctx);
  // Inside CREATE SCHEMA the enclosing definition holds the lock.
  std::unique_lock<std::mutex> one_at_a_time(g_definition_lock, std::defer_lock);
  if (!outer) one_at_a_time.lock();
  for (int32_t run = 1;; ++run) {
    if (!outer && qrwbeg(ctx) == 0) return;
    const int32_t status = steps();
    if (status == 0) {
      if (outer) return;
      // An added check leaves its work open: the prepare checks the rows
      // there in it and ends it (DdlEndOpenDefinition).
      if (ctx->changed_definitions != 0) return;
      if (qrwcom(ctx) == 1) {
        // The next definition searches the catalog by name: it must find
        // these rows (a folded work's names stay held until its end).
        if (!DDWorkFolded(DefinitionBase(), ctx->session)) AwaitAppliedCommits();
        return;
      }
      if (run >= kDefinitionRunLimit) {
        // Every run lost its commit: the conflict is the answer.
        qclimerr(ctx, ERR_TRANSACTION_CONFLICT, "");
      }
      continue;
    }
    if (status < 0 && !(map_negative && map_negative(status))) qcfatal(ctx, status);
    if (status > 0 && !map(status)) qrlilo(ctx, node, status);
    if (!outer) qrwrbk(ctx);
    return;
  }
}

int32_t DdlRunDefinitionWork(int32_t* base, int32_t usr, const std::function<int32_t()>& steps,
                             int32_t* where) {
  std::lock_guard<std::mutex> one_at_a_time(g_definition_lock);
  for (int32_t run = 1;; ++run) {
    ReleaseTables(TakeOpen(usr));
    int32_t pb[2] = {0, usr};
    BeginDefinitionWork(base, pb);
    if (pb[0] != 0) {
      *where = 0;
      return pb[0];
    }
    const int32_t status = steps();
    int32_t end[2] = {status == 0 ? 0 : 1, usr};
    EndDictionaryWork(base, end);
    const bool folded = DDWorkFolded(base, usr);
    EndWorkMade(usr, status == 0 && end[0] == 0, folded);
    if (status != 0) {
      *where = 1;
      return status;
    }
    if (end[0] == 0) {
      if (!folded) AwaitAppliedCommits();
      return 0;
    }
    *where = 2;
    if ((end[0] > 0 || end[0] == ERR_TRANSACTION_CONFLICT) && run < kDefinitionRunLimit) continue;
    return end[0] > 0 ? ERR_TRANSACTION_CONFLICT : end[0];
  }
}

namespace {
std::mutex g_touch_lock;
std::map<int32_t, std::string> g_touch;  // by session: the open work's update of its rows
}  // namespace

void SetOpenDefinitionTouch(int32_t usr, std::string sql) {
  std::lock_guard<std::mutex> lock(g_touch_lock);
  g_touch[usr] = std::move(sql);
}

std::string DdlOpenDefinitionTouch(int32_t usr) {
  std::lock_guard<std::mutex> lock(g_touch_lock);
  auto it = g_touch.find(usr);
  if (it == g_touch.end()) return "";
  std::string sql = std::move(it->second);
  g_touch.erase(it);
  return sql;
}

int32_t DdlEndOpenDefinition(int32_t* base, int32_t usr, int32_t mode) {
  int32_t pb[2] = {mode, usr};
  EndDictionaryWork(base, pb);
  const bool folded = DDWorkFolded(base, usr);
  EndWorkMade(usr, mode == 0 && pb[0] == 0, folded);
  if (mode == 0 && pb[0] == 0 && !folded) AwaitAppliedCommits();
  return pb[0];
}

void qqrtex(SqlCompileCtx* ctx, int32_t) {
  // The tree is in the first bottom block, which begins at offset 1.
  const int32_t root = ctx->parse_root;
  int32_t node = 0, kind = 0;
  if (root > 0 && ctx->ws.chain_head != 0) {
    qqwswb(ctx, 1);
    node = WsWord(ctx, root, STN_ROOT_TOP);
    if (node > 0) kind = WsWord(ctx, node, STN_KIND);
  }
  const KindEntry* entry = node > 0 ? EntryOf(kind) : nullptr;
  if (kind < kDefinitionKindFirst || kind > kDefinitionKindLast || entry == nullptr) {
    qcinterr(ctx, "QRT: qqrtex", ERR_STATEMENT_NODE_KIND_ABOVE);
  }
  if (entry->run == nullptr) qcinterr(ctx, entry->missing, ERR_INVALID_SYSTEM_IDENTIFIER);
  entry->run(ctx, node);
}

void RunContainedDefinition(SqlCompileCtx* ctx, int32_t node) {
  const int32_t kind = node > 0 ? WsWord(ctx, node, STN_KIND) : 0;
  const KindEntry* entry = EntryOf(kind);
  if (entry == nullptr) qcinterr(ctx, "QRT: qrexsc", ERR_INTERNAL_ERROR_QFNOPE);
  if (entry->run == nullptr) qcinterr(ctx, entry->missing, ERR_INVALID_SYSTEM_IDENTIFIER);
  entry->run(ctx, node);
}

DefinitionCommit DdlSetDefinitionCommit(DefinitionCommit commit) {
  DefinitionCommit old = g_commit;
  g_commit = commit;
  return old;
}

void DdlInstallDefinitionServices() {
  SqlDefinitionServices s;
  s.qqrtex = qqrtex;
  s.qrdend = qrdend;
  s.qrdnop = qrdnop;
  s.qrduse = qrduse;
  SqlInstallDefinitionServices(&s);
  DdlInstallStoredStatements();
  DdlInstallLevel2Definitions();
  DUSetTransactionEndHook(FoldedTransactionEnded);
  DdlCompleteStatisticsServices();
}
