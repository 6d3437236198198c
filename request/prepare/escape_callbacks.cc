// DSRegEscCallbacks and DSEscDbName.
#include "request/prepare/escape_callbacks.h"

#include <algorithm>
#include <atomic>

#include "interp/statement_text.h"
#include "kernel/control_blocks.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

std::atomic<int32_t*> g_base{nullptr};
std::atomic<EscDbNameProvider> g_database_name{nullptr};
std::atomic<EscMsgProvider> g_error_hook{nullptr};

int32_t DatabaseName(int32_t* status, uint8_t* buffer, int32_t* position, int32_t room,
                     int32_t* full_length, int32_t width) {
  return DSEscDbName(g_base.load(std::memory_order_acquire), status, buffer, position, room,
                     full_length, width);
}

}  // namespace

int32_t DSRegEscCallbacks(int32_t* base) {
  g_base.store(base, std::memory_order_release);
  EscSetDbNameProvider(DatabaseName);
  EscSetMsgProvider(interp::DSEscErrorHook);
  return 0;
}

void EscSetDbNameProvider(EscDbNameProvider provider) {
  g_database_name.store(provider, std::memory_order_release);
}

void EscSetMsgProvider(EscMsgProvider provider) {
  g_error_hook.store(provider, std::memory_order_release);
}

EscapeCallbacks EscapeTranslatorCallbacks() {
  EscapeCallbacks c;
  c.database_name = g_database_name.load(std::memory_order_acquire);
  c.error_hook = g_error_hook.load(std::memory_order_acquire);
  return c;
}

int32_t DSEscDbName(int32_t* base, int32_t* status, uint8_t* buffer, int32_t* position,
                    int32_t room, int32_t* full_length, int32_t width) {
  const int32_t sys = base != nullptr ? KernelSys(base) : 0;
  if (sys == 0 || width < 1 || width > 4) {
    *status = base != nullptr ? DSBadHandle(base, 0) : ERR_INVALID_SYSTEM_IDENTIFIER;
    return 0;
  }
  const int32_t length = std::min<int32_t>(Wd(base, sys, SYS_DLEN), kSqlMaxNameBytes);
  const uint8_t* name = reinterpret_cast<const uint8_t*>(&Wd(base, sys, SYS_DATABASE));
  const int32_t fit = std::min(length, std::max(room, 0) / width);
  uint8_t* out = buffer + *position;
  for (int32_t i = 0; i < fit; ++i) {
    const uint8_t c = name[i];
    uint8_t* unit = out + i * width;
    for (int32_t k = 0; k < width; ++k) unit[k] = 0;
    if (width == 3)
      unit[2] = c;
    else
      unit[0] = c;
  }
  const int32_t written = fit * width;
  *position += written;
  *full_length = length * width;
  *status = fit < length ? ESC_NAME_CUT : 0;
  return written;
}
