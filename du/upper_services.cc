// The service table of the layers above record access and the dispatcher
// seam: each call goes to the installed entry, or logs the service's name
// and answers -19040 (record access's "not initialised") when there is none.
#include "du/upper_services.h"

#include <atomic>
#include <cstring>

#include "dk/request.h"
#include "du/record_access_words.h"
#include "kernel/error_report.h"
#include "platform/error_numbers.h"

namespace {

// The installed service table, null until DUInstallUpperServices stores one. Only the pointer is
// kept, so the table must outlive its installation. Each forwarder below loads it anew on every
// call, so a swap takes effect on the next call.
std::atomic<const DUUpperServices*> g_upper_services_services{nullptr};
// Null means DUKernel falls back to DKEXE1 and DUKernel2 to DKEXE2; the two slots are set
// independently.
std::atomic<DUKernelDispatcher> g_dispatcher{nullptr};
std::atomic<DUKernelDispatcher2> g_dispatcher2{nullptr};

// The acquire load pairs with the acq_rel exchange, so entries written into a table before it was
// installed are visible here.
const DUUpperServices* UpperServicesServices() {
  return g_upper_services_services.load(std::memory_order_acquire);
}

// The name's length comes from strlen, so `name` must be NUL-terminated; the error is reported at
// error severity before it is returned.
int32_t UpperServicesAbsent(const char* name) {
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

}  // namespace

// Returns the table it replaces so a caller can put it back; installing null makes every service
// answer the absent error again.
const DUUpperServices* DUInstallUpperServices(const DUUpperServices* services) {
  return g_upper_services_services.exchange(services, std::memory_order_acq_rel);
}

int32_t DUOpenDatabank(int32_t* base, int32_t usr, int32_t lid, int32_t* dcb) {
  const DUUpperServices* s = UpperServicesServices();
  // A table with a null entry counts as absent for that one service only; the others still
  // forward.
  if (!s || !s->open_databank) return UpperServicesAbsent("DSOpenDbReq");
  return s->open_databank(base, usr, lid, dcb);
}

int32_t DUFindDatabank(int32_t* base, int32_t lid, int32_t* dcb) {
  const DUUpperServices* s = UpperServicesServices();
  // The logged name differs from the open's, so the report tells a lookup apart from an open.
  if (!s || !s->find_databank) return UpperServicesAbsent("DSOpenDbReq kind 5");
  return s->find_databank(base, lid, dcb);
}

int32_t DUCloseDatabank(int32_t* base, int32_t usr, int32_t mode, int32_t lid, int32_t last) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->close_databank) return UpperServicesAbsent("DSCloseDbReq");
  return s->close_databank(base, usr, mode, lid, last);
}

// ResetDatabankEntries calls this once per counted reference and ignores the answer, so with no
// services the counts still drop to zero.
int32_t DUReleaseDatabank(int32_t* base, int32_t mode, int32_t lid, int32_t sequence) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->release_databank) return UpperServicesAbsent("DSCloseDcb");
  return s->release_databank(base, mode, lid, sequence);
}

int32_t DUConstrText(int32_t* base, int32_t usr, int32_t* open_block) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->constr_text) return UpperServicesAbsent("DSConstrText");
  return s->constr_text(base, usr, open_block);
}

int32_t DUOpenTableExclusive(int32_t* base, int32_t usr, int32_t* record, int32_t* open_block) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->open_table_excl) return UpperServicesAbsent("DSOpenTableExcl");
  return s->open_table_excl(base, usr, record, open_block);
}

int32_t DUTableUsedByUser(int32_t* base, int32_t usr, int32_t tname) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->table_used_by_user) return UpperServicesAbsent("DSChkTableUse");
  return s->table_used_by_user(base, usr, tname);
}

// ClosePendingStatements retries the first statement with status 8 or 9 until this returns 0. With
// no services each call fails, so the loop stops after the same statement fails twice in a row.
int32_t DUCloseStatement(int32_t* base, int32_t usr, int32_t stm) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->close_statement) return UpperServicesAbsent("DSCloseStm");
  return s->close_statement(base, usr, stm);
}

int32_t DUStatementWorkEnd(int32_t* base, int32_t usr, int32_t stm) {
  const DUUpperServices* s = UpperServicesServices();
  if (!s || !s->statement_work_end) return UpperServicesAbsent("DSStmWorkEnd");
  return s->statement_work_end(base, usr, stm);
}

// Returns the previous dispatcher; installing null restores the direct DKEXE1 path.
DUKernelDispatcher DUInstallKernelDispatcher(DUKernelDispatcher dispatcher) {
  return g_dispatcher.exchange(dispatcher, std::memory_order_acq_rel);
}

// Every kernel request of the transaction end (reading, appending, creating and dropping sets)
// passes through here, so a dispatcher sees the whole commit-record rewrite.
void DUKernel(int32_t code, int32_t* block) {
  DUKernelDispatcher d = g_dispatcher.load(std::memory_order_acquire);
  if (d)
    d(code, block);
  else
    DKEXE1(code, block);
}

// Reflects only the DUKernel slot; a DUKernel2 dispatcher does not count.
bool DUKernelReplaced() {
  return g_dispatcher.load(std::memory_order_acquire) != nullptr;
}

DUKernelDispatcher2 DUInstallKernelDispatcher2(DUKernelDispatcher2 dispatcher) {
  return g_dispatcher2.exchange(dispatcher, std::memory_order_acq_rel);
}

// `argument` is handed through unchanged to whichever target runs.
void DUKernel2(int32_t code, int32_t* block, void* argument) {
  DUKernelDispatcher2 d = g_dispatcher2.load(std::memory_order_acquire);
  if (d)
    d(code, block, argument);
  else
    DKEXE2(code, block, argument);
}
