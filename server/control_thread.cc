// The control area's requests.
#include "server/control_thread.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

#include "kernel/error_report.h"
#include "kernel/sessions.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "server/control_area.h"
#include "server/server_channel.h"
#include "server/server_context.h"
#include "server/server_dump.h"
#include "server/server_output.h"
#include "server/server_stop.h"
#include "server/status_report.h"

namespace {

constexpr int32_t kChannelMask = 16383;
constexpr int32_t kAbortReason = 4;

void ServeDump(ServerContext& ctx) {
  const int32_t kind = ZcsWord(ZCS_DUMP_REQUEST).load();
  if (kind == 0) return;
  // The reserve is given back so that the dump has memory to write with.
  FreeDumpReserve(ctx.dump_reserve);
  ctx.dump_reserve = nullptr;
  StatusPair st{0, -1};
  ServerDump(&st, ZcsBytes(ZCS_DUMP_TEXT_BYTE), kind);
  ZcsWord(ZCS_DUMP_STATUS).store(st.rc);
  ZcsWord(ZCS_DUMP_OS_STATUS).store(st.os_status);
  ctx.dump_reserve = AllocDumpReserve(&ctx.dump_reserve_size);
  ZcsWord(ZCS_DUMP_REQUEST).store(0);
  ZcsSignalResponse(ZcsWord(ZCS_DUMP_RESPONSE).load());
}

// The id carries the connection's generation: an earlier connection on the
// same channel has another id and is not found.
void ServeCancel(ServerContext& ctx) {
  const int32_t id = ZcsWord(ZCS_CANCEL_REQUEST).load();
  if (id == 0) return;
  const int32_t c = id & kChannelMask;
  int32_t result = ERR_INVALID_CHANNEL_NUMBER_SPECIFIED;
  if (id > 0 && c >= 1 && c <= ctx.counts.channels && ctx.channels != nullptr) {
    ServerChannel& sc = ctx.channels[static_cast<size_t>(c)];
    if (sc.id.load() == id && sc.flags.load() != 0) {
      // A record of its own: the channel's records belong to its pending
      // receive and send.
      CommIoRecord cancel{};
      cancel.channel = c;
      cancel.result = ERR_CHANNEL_CLOSED_ADMINISTRATOR;
      ChannelSetFlags(&cancel, -1, 0, false);
      ctx.operator_cancels.fetch_add(1);
      ctx.last_cancelled.store(id);
      result = 0;
    }
  }
  ZcsWord(ZCS_CANCEL_RESULT_WORD).store(result);
  ZcsWord(ZCS_CANCEL_OS_STATUS).store(-1);
  ZcsWord(ZCS_CANCEL_REQUEST).store(0);
  ZcsSignalResponse(ZcsWord(ZCS_CANCEL_RESPONSE_WORD).load());
}

void ServeLoginMode(ServerContext& ctx) {
  const int32_t request = ZcsWord(ZCS_LOGIN_REQUEST).load();
  if (request == 0) return;
  // Any word may stand there: one far below the base is no mode either,
  // and must not wrap into one.
  const int64_t mode = std::max<int64_t>(int64_t{request} - zcs::kLoginBase, INT32_MIN);
  ZcsWord(ZCS_LOGIN_MODE).store(DSLoginMode(ctx.storage, static_cast<int32_t>(mode)));
  ZcsWord(ZCS_LOGIN_REQUEST).store(0);
  ZcsSignalResponse(ZcsWord(ZCS_LOGIN_RESPONSE_WORD).load());
}

}  // namespace

void ServeNoUsersRequest() {
  ServerContext* ctx = ServerCtx();
  if (ctx == nullptr || ZcsWord(ZCS_NO_USERS_REQUEST).load() == 0) return;
  const int32_t index = ctx->counters[0];  // USECOUNT
  if (index != 0 && std::atomic_ref<int32_t>(sqlpool_word(ctx->storage, index)).load() != 0) return;
  if (ZcsWord(ZCS_NO_USERS_REQUEST).exchange(0) != 0)
    ZcsSignalResponse(ZcsWord(ZCS_NO_USERS_RESPONSE_WORD).load());
}

void ServeControlRequests() {
  ServerContext& ctx = *ServerCtx();
  ServeDump(ctx);
  ServeCancel(ctx);
  ServeNoUsersRequest();
  ServeLoginMode(ctx);
  switch (ZcsWord(ZCS_CONTROL_REQUEST).load()) {
    case zcs::kStop:
      // The stop's lines go into the message buffer for the requester.
      ZcsWord(ZCS_MESSAGE_USED).store(0);
      SetServerOutputMode(OUTPUT_COLLECTING);
      RequestServerStop();
      break;
    case zcs::kAbort:
      throw ServerException(kAbortReason);
    default:
      break;  // 3 is accepted and does nothing
  }
}
