// The control area's words: in this process's memory until ZcsCreate
// shares them.
#include "server/control_area.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "client/local_layout.h"
#include "client/one_shot.h"
#include "platform/error_numbers.h"
#include "platform/server_clock.h"
#include "platform/sql_limits.h"
#include "server/comm_channel.h"
#include "server/run_directory.h"
#include "server/shared_object.h"

namespace {

constexpr int32_t kOsCreateMapping = 0x6041;
constexpr int32_t kOsMapView = 0x603B;
constexpr int32_t kOsCreateEvent = 0x602C;
// Other names tried when the plain one is held by a living server.
constexpr int32_t kNameTries = 64;

alignas(8) int32_t g_private[ZCS_BYTES / 4] = {};
alignas(8) int32_t g_private_request = 0;
std::atomic<int32_t*> g_area{g_private};
std::atomic<int32_t*> g_request{&g_private_request};
// Appends to the message buffer are serialised; readers of the used count
// see it through its atomic word.
std::mutex g_message_mutex;
std::string g_database, g_name;

char* AreaBytes() {
  return reinterpret_cast<char*>(g_area.load());
}

// A new object `name` of `bytes`, mapped; null with errno, *held when the
// name exists. A name left by a killed server of another run directory is
// never taken over: that directory's next start removes the names it
// listed, and would remove ours with them.
void* CreateShared(const std::string& name, size_t bytes, bool* held) {
  void* at = CreateSharedObject(name, bytes);
  *held = at == nullptr && errno == EEXIST;
  return at;
}

}  // namespace

std::atomic_ref<int32_t> ZcsWord(int32_t n) {
  return std::atomic_ref<int32_t>(g_area.load()[n]);
}

char* ZcsBytes(int32_t offset) {
  return AreaBytes() + offset;
}

StatusPair ZcsCreate(const std::string& database) {
  std::string directory, error;
  if (!RunDirectory(&directory, &error))
    return {ERR_ERROR_MAPPING_ZCS, OsStatus(kOsCreateMapping, EACCES)};
  // A name a living server of this account holds moves on to the next; one
  // another account made moves on to a number it cannot guess (the name
  // is found through the run directory's file, never derived).
  for (int32_t tries = 0, n = 0; tries < kNameTries; ++tries) {
    const std::string name = zcs::AreaName(database, n);
    bool held = false;
    auto* area = static_cast<int32_t*>(CreateShared(name, ZCS_BYTES, &held));
    if (area == nullptr && held) {
      n = HeldByAnotherAccount(name) ? UnguessableNameNumber() : n + 1;
      continue;
    }
    if (area == nullptr) return {ERR_ERROR_MAPPING_ZCS, OsStatus(kOsMapView, errno)};
    // Word 9 first: from here on a server of another run directory sees
    // the name held by a living process.
    std::atomic_ref<int32_t>(area[ZCS_PROCESS_ID]).store(static_cast<int32_t>(getpid()));
    NoteDatabaseObject(database, name);
    const std::string request = zcs::RequestEventName(name);
    shm_unlink(("/" + request).c_str());  // the area's name is ours, so is its event's
    auto* event = static_cast<int32_t*>(CreateShared(request, sizeof(int32_t), &held));
    if (event == nullptr) {
      const int e = errno;
      const bool squatted = held && HeldByAnotherAccount(request);
      munmap(area, ZCS_BYTES);
      shm_unlink(("/" + name).c_str());
      ForgetDatabaseObject(database, name);
      if (squatted) {
        n = UnguessableNameNumber();
        continue;
      }
      return {ERR_ERROR_MAPPING_ZCS, OsStatus(kOsCreateEvent, e)};
    }
    NoteDatabaseObject(database, request);
    {
      std::lock_guard<std::mutex> lock(g_message_mutex);
      const int32_t pid = area[ZCS_PROCESS_ID];
      std::memcpy(area, g_private, ZCS_BYTES);
      area[ZCS_PROCESS_ID] = pid;
      g_area.store(area);
      g_request.store(event);
      g_database = database;
      g_name = name;
    }
    WriteRunFile(zcs::AreaNameFile(directory, database), name + "\n", false);
    return {0, -1};
  }
  return {ERR_ERROR_MAPPING_ZCS, OsStatus(kOsCreateMapping, EEXIST)};
}

void ZcsRelease() {
  std::lock_guard<std::mutex> lock(g_message_mutex);
  if (g_name.empty()) return;
  // A requester may still read the words (the stop's messages): the
  // mapping stays; the names go.
  for (const std::string& name : {g_name, zcs::RequestEventName(g_name)}) {
    shm_unlink(("/" + name).c_str());
    ForgetDatabaseObject(g_database, name);
  }
  std::string directory, error;
  if (RunDirectory(&directory, &error)) unlink(zcs::AreaNameFile(directory, g_database).c_str());
  g_name.clear();
}

std::string ZcsAreaName() {
  std::lock_guard<std::mutex> lock(g_message_mutex);
  return g_name;
}

void ZcsSignalRequest() {
  local::EventSet(g_request.load());
}

void ZcsWaitRequest() {
  local::EventWait(g_request.load(), -1);
}

void ZcsSignalResponse(int32_t number) {
  if (number <= 0) return;
  void* event = local::MapObject(zcs::ResponseEventName(number), sizeof(int32_t));
  if (event == nullptr) return;
  local::EventSet(static_cast<int32_t*>(event));
  munmap(event, sizeof(int32_t));
}

void ZcsInit(const std::string& database) {
  std::lock_guard<std::mutex> lock(g_message_mutex);
  std::memset(AreaBytes(), 0, 16);
  std::memcpy(AreaBytes(), zcs::kVersion, sizeof zcs::kVersion);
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
  std::memset(AreaBytes() + ZCS_DATABASE_BYTE, 0, kSqlMaxNameBytes);
  std::memcpy(AreaBytes() + ZCS_DATABASE_BYTE, database.data(),
              std::min<size_t>(database.size(), kSqlMaxNameBytes));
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
