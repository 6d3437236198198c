// The definition-work service table: each call goes to the installed entry,
// or logs the service's name and answers -19040 when there is none.
#include "du/definition_services.h"

#include <atomic>
#include <cstring>

#include "du/record_access_words.h"
#include "kernel/error_report.h"
#include "platform/error_numbers.h"

namespace {

// The installed table: null until DUInstallDefinitionServices stores one. Calls read it with
// acquire ordering, so a table installed on another thread is seen whole.
std::atomic<const DUDefinitionServices*> g_definition_services_services{nullptr};

int32_t Absent(const char* name) {
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

// Loads the table once per call, so an exchange made meanwhile does not split one call between two
// tables. A missing table and a null entry both go to Absent under `name`.
template <typename Member, typename... Args>
int32_t Call(Member member, const char* name, Args... args) {
  const DUDefinitionServices* s = g_definition_services_services.load(std::memory_order_acquire);
  if (!s || !(s->*member)) return Absent(name);
  return (s->*member)(args...);
}

}  // namespace

// Puts `services` in place and returns the table it replaced. Passing null uninstalls, and the
// returned pointer lets the caller put the earlier table back.
const DUDefinitionServices* DUInstallDefinitionServices(const DUDefinitionServices* services) {
  return g_definition_services_services.exchange(services, std::memory_order_acq_rel);
}

// Each wrapper passes its arguments through unchanged. The string is only the name Absent logs.
int32_t DUOpenDatabankKind(int32_t* base, int32_t usr, int32_t kind, int32_t id, int32_t* dcb) {
  return Call(&DUDefinitionServices::open_databank_kind, "DSOpenDbReq", base, usr, kind, id, dcb);
}
int32_t DUOpenTableDefinition(int32_t* base, int32_t usr, int32_t* record,
                              const int32_t* description) {
  return Call(&DUDefinitionServices::open_table, "DSOpenTable", base, usr, record, description);
}
int32_t DUOpenLobdir(int32_t* base, int32_t dcb, int32_t tname) {
  return Call(&DUDefinitionServices::open_lobdir, "DSOpnLobdir2", base, dcb, tname);
}
int32_t DUNewShpPsm(int32_t* base, int32_t usr, int32_t key, int32_t* shp) {
  return Call(&DUDefinitionServices::new_shp_psm, "DSNewShpPsm", base, usr, key, shp);
}
int32_t DURelShpPsm(int32_t* base, int32_t usr, int32_t* shp) {
  return Call(&DUDefinitionServices::rel_shp_psm, "DSRelShpPsm", base, usr, shp);
}
int32_t DUInstallTranslation(int32_t* base, int32_t usr, int32_t id) {
  return Call(&DUDefinitionServices::install_translation, "XLInstallTable", base, usr, id);
}
