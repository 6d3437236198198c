// The dictionary's table of services from the layers above it: each call
// goes to the installed entry, or logs the service's name and answers
// ERR_INVALID_SYSTEM_IDENTIFIER when there is none.
#include "dict/upper_services.h"

#include <atomic>
#include <cstring>

#include "kernel/error_report.h"
#include "platform/error_numbers.h"

namespace {

// The installed table, or null when there is none; it is loaded with acquire and swapped with
// acq_rel, so a caller on another thread sees the members that were stored before the table was
// installed.
std::atomic<const DDUpperServices*> g_services{nullptr};

// Logs the service's name with its byte length at error severity, then returns the code that every
// wrapper below returns or stores in its status word.
int32_t Absent(const char* name) {
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

}  // namespace

const DDUpperServices* DDInstallUpperServices(const DDUpperServices* services) {
  return g_services.exchange(services, std::memory_order_acq_rel);
}

int32_t DDSeqValue(int32_t* base, int32_t* block, int32_t sequence, int32_t count, int32_t* value) {
  const DDUpperServices* s = g_services.load(std::memory_order_acquire);
  if (!s || !s->seq_value) {
    // The status goes into block word 0 as well as the return value, the same places the installed
    // routine would fill.
    block[DDSEQ_STATUS] = ERR_INVALID_SYSTEM_IDENTIFIER;
    return Absent("DSSeqValue");
  }
  return s->seq_value(base, block, sequence, count, value);
}

void DDSelStm(int32_t* base, int32_t* pb) {
  const DDUpperServices* s = g_services.load(std::memory_order_acquire);
  if (!s || !s->sel_stm) {
    pb[0] = Absent("DSSelStm");
    return;
  }
  s->sel_stm(base, pb);
}

void DDPrepStm(int32_t* base, int32_t* pb, int32_t number, const int16_t* header,
               int32_t header_length, const int32_t* body, int32_t body_length) {
  const DDUpperServices* s = g_services.load(std::memory_order_acquire);
  if (!s || !s->prep_stm) {
    pb[0] = Absent("DSPrepStm");
    return;
  }
  s->prep_stm(base, pb, number, header, header_length, body, body_length);
}

void DDMapErrorCode(int32_t* reply, int32_t error) {
  // Both words start as the kernel number: reply[1] is the input of the installed mapping, and
  // reply[0] keeps it until the mapping or the absent code replaces it.
  reply[0] = reply[1] = error;
  const DDUpperServices* s = g_services.load(std::memory_order_acquire);
  if (!s || !s->map_error_code) {
    reply[0] = Absent("DSMapErrorCode");
    return;
  }
  s->map_error_code(reply);
}
