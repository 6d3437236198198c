// The control area's words in this process's memory.
#include "server/control_area.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/server_clock.h"

namespace {

alignas(8) int32_t g_area[ZCS_BYTES / 4] = {};
// Appends to the message buffer are serialised; readers of the used count
// see it through its atomic word.
std::mutex g_message_mutex;

char* AreaBytes() {
  return reinterpret_cast<char*>(g_area);
}

}  // namespace

std::atomic_ref<int32_t> ZcsWord(int32_t n) {
  return std::atomic_ref<int32_t>(g_area[n]);
}

void ZcsInit(const std::string& database) {
  std::lock_guard<std::mutex> lock(g_message_mutex);
  std::memset(AreaBytes(), 0, 16);
  std::memcpy(AreaBytes(), ZCS_VERSION, sizeof ZCS_VERSION);
  char digits[16];
  mdr_local_time_text(digits);
  std::memcpy(AreaBytes() + 4 * ZCS_START_TIME, digits, sizeof digits);
  for (int32_t w :
       {ZCS_USERS, 12, ZCS_CONTROL_REQUEST, ZCS_START_RESPONSE, ZCS_DUMP_REQUEST, ZCS_DUMP_RESPONSE,
        ZCS_DUMP_STATUS, ZCS_CANCEL_REQUEST, 22, 23, ZCS_LOGIN_REQUEST, 26, ZCS_LOGIN_MODE,
        ZCS_NO_USERS_REQUEST, 29, ZCS_MESSAGE_USED})
    ZcsWord(w).store(0);
  ZcsWord(ZCS_BEGIN_RESULT).store(-2);
  ZcsWord(ZCS_DUMP_OS_STATUS).store(-1);
  ZcsWord(ZCS_CANCEL_OS_STATUS).store(-1);
  ZcsWord(ZCS_MESSAGE_CAPACITY).store(ZCS_MESSAGE_ROOM);
  ZcsWord(ZCS_STOP_TIMEOUT).store(120);
  std::memset(AreaBytes() + ZCS_DUMP_TEXT_BYTE, 0, ZCS_DUMP_TEXT_BYTES);
  std::memset(AreaBytes() + ZCS_DATABASE_BYTE, 0, 128);
  std::memcpy(AreaBytes() + ZCS_DATABASE_BYTE, database.data(),
              std::min<size_t>(database.size(), 128));
}

void ZcsAppendMessage(const char* text, int32_t length) {
  std::lock_guard<std::mutex> lock(g_message_mutex);
  const int32_t used = std::clamp(ZcsWord(ZCS_MESSAGE_USED).load(), 0, ZCS_MESSAGE_ROOM);
  const int32_t n = std::min(std::max(length, 0) + 1, ZCS_MESSAGE_ROOM - used);
  if (n <= 0) return;
  char* at = AreaBytes() + ZCS_MESSAGE_BYTE + used;
  std::memcpy(at, text, static_cast<size_t>(std::min(n, std::max(length, 0))));
  if (n > length) at[length] = '\0';
  ZcsWord(ZCS_MESSAGE_USED).store(used + n);
}

std::string ZcsMessages() {
  std::lock_guard<std::mutex> lock(g_message_mutex);
  const int32_t used = std::clamp(ZcsWord(ZCS_MESSAGE_USED).load(), 0, ZCS_MESSAGE_ROOM);
  std::string out(AreaBytes() + ZCS_MESSAGE_BYTE, static_cast<size_t>(used));
  std::replace(out.begin(), out.end(), '\0', '\n');
  return out;
}
