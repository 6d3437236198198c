// The request service table and the transaction statement action.
#include <atomic>

#include "interp/program_layout.h"
#include "interp/request_services.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace interp {
namespace {

// Holds the installed table, or null when there is none; RequestServices then falls back to the
// value-initialized kNone, whose set_trans_options reads null.
std::atomic<const RequestServiceTable*> g_request_services{nullptr};
const RequestServiceTable kNone{};

}  // namespace

// Returns the table it replaces, so a caller can put it back; passing nullptr uninstalls.
const RequestServiceTable* DAInstallRequestServices(const RequestServiceTable* table) {
  return g_request_services.exchange(table);
}

const RequestServiceTable& RequestServices() {
  const RequestServiceTable* t = g_request_services.load();
  return t != nullptr ? *t : kNone;
}

int32_t DSTransactionStatement(int32_t* base, int32_t usr, int32_t stm, int32_t sub_code,
                               int32_t next_word) {
  // Refuses the request if the statement or any caller up its chain has visibility 2 or 3; a link
  // that leaves the storage is an invalid parameter, and the walk stops after 65536 steps.
  for (int32_t s = stm, steps = 0; s != 0 && steps < (1 << 16); ++steps) {
    if (!InStorage(base, s, STM_WORDS)) return ERR_INVALID_MOS_PARAMETER;
    const int32_t visibility = Wd(base, s, STM_VISIBILITY);
    if (visibility == 2 || visibility == 3) return ERR_STATEMENT_NOT_ALLOWED_WHILE;
    s = Wd(base, s, STM_CALLING_STM);
  }
  // Sub codes map to a class and value, and unlisted codes keep class 6, value 1. For example, 8
  // gives class 8, value 7; 14 gives class 11, value 7; 17 gives class 13 with next_word as the
  // value.
  int32_t cls = 6, value = 1;
  if (sub_code == 1) {
    value = 2;
  } else if (sub_code == 3 || sub_code == 4) {
    cls = 7;
    value = sub_code == 3 ? 2 : 3;
  } else if (sub_code == 5 || sub_code == 6) {
    cls = 9;
    value = sub_code == 5 ? 31 : 0;
  } else if (sub_code >= 7 && sub_code <= 10) {
    cls = 8;
    value = sub_code - 1;
  } else if (sub_code == 11 || sub_code == 12) {
    cls = 12;
    value = sub_code == 11 ? 31 : 0;
  } else if (sub_code >= 13 && sub_code <= 16) {
    cls = 11;
    value = sub_code - 7;
  } else if (sub_code == 17 || sub_code == 18) {
    cls = sub_code == 17 ? 13 : 14;
    value = next_word;
  }
  const auto handler = RequestServices().set_trans_options;
  // Without an installed handler, for instance before DAInstallRequestServices, the request fails
  // instead of calling through null.
  if (handler == nullptr) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t request[5] = {5, usr, 0, cls, value};
  return handler(base, request);
}

}  // namespace interp
