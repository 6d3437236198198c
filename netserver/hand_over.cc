// One-shot requests of tolvek, the automatic start, the socket's hand-over.
#include "netserver/hand_over.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_numbers.h"
#include "server/database_entry.h"
#include "server/shell_helpers.h"

namespace {

constexpr int32_t kStartPollMs = 20;

int32_t Status(int32_t call, int error) {
  return call | (error & 0xFFFF);
}

void Fail(local::OneShotRecord* record, int32_t rc, int32_t os_status) {
  record->set(local::OS_RC, rc);
  record->set(local::OS_OS_STATUS, os_status);
}

void UpperCase(std::string* name) {
  ByteSpan bytes(reinterpret_cast<uint8_t*>(name->data()), name->size());
  case_translate(bytes, 0, static_cast<int32_t>(name->size()), 2);
}

using Failure = local::StorageClient::Failure;

// Opens the storage of `name` under its SharedMemoryId; `failure` says why
// not, with errno kept.
Failure OpenStorage(local::StorageClient* storage, const std::string& name) {
  Failure why = Failure::kNone;
  std::string error;
  storage->Open(name, ReadSharedMemoryId(name), &error, &why);
  return why;
}

// Starts the server of `name` and waits until its storage is ready, it
// ended, the wait's limit passed or the stop came. False when it could not
// be started (the record says why).
bool StartServer(local::OneShotRecord* record, const std::string& name,
                 const HandOverContext& context) {
  if (!IsStartAutomatic(name) || context.install_path.empty()) {
    Fail(record, ERR_DATABASE_SERVER_DATABASE_NOT_STARTED, -1);
    return false;
  }
  const pid_t pid = StartProgram(context.install_path + "harbound", {name});
  if (pid < 0) {
    Fail(record, ERR_DATABASE_SERVER_NOT_RUNNING, Status(HOS_CREATE_PROCESS, errno));
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(kAutoStartWaitMs);
  while (Clock::now() < end) {
    local::StorageClient storage;
    // The server may take the next SharedMemoryId when its name is held;
    // a killed server's storage stays until the new one removes it.
    if (OpenStorage(&storage, name) == Failure::kNone && storage.Alive()) break;
    // A server that ended (refused, or its database failed) is not waited
    // for: the second look finds no storage.
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    pollfd p{context.stop, POLLIN, 0};
    if (poll(&p, context.stop >= 0 ? 1 : 0, kStartPollMs) > 0) break;
  }
  return true;
}

}  // namespace

void oneshot_call(local::OneShotRecord* record, std::string* name, const HandOverContext& context) {
  UpperCase(name);
  const int32_t function = record->get(local::OS_FUNCTION);
  for (int pass = 0; pass < 2; ++pass) {
    local::StorageClient storage;
    switch (OpenStorage(&storage, *name)) {
      case Failure::kNone:
        if (storage.Request(record) == 0) return;
        if (storage.server_stopped()) return Fail(record, ERR_DATABASE_SERVER_NOT_RUNNING, -1);
        // The storage of a server that was killed (no server behind its
        // doorbell) is no running server.
        if (!storage.server_gone())
          return Fail(record, ERR_ERROR_PERFORMING_INITIAL_COMMUNICATION,
                      Status(HOS_WAIT, ETIMEDOUT));
        break;
      case Failure::kNotReady:
        return Fail(record, ERR_DATABASE_SERVER_NOT_RUNNING, -1);
      case Failure::kLayout:
        return Fail(record, ERR_INCOMPATIBLE_BUFFER_VERSIONS, -1);
      case Failure::kOther:
        return Fail(record, ERR_ERROR_PERFORMING_INITIAL_COMMUNICATION,
                    Status(HOS_OPEN_MAPPING, errno));
      case Failure::kMissing:
        break;
    }
    const bool may_start = function == local::FN_CONNECT || function == local::FN_GET_HANDLE;
    if (pass > 0 || !may_start) break;
    if (!StartServer(record, *name, context)) return;
  }
  Fail(record, ERR_DATABASE_SERVER_DATABASE_NOT_STARTED, -1);
}

int oneshot_register(int32_t* rc, int32_t* flags, std::string* name,
                     const HandOverContext& context) {
  local::OneShotRecord record;
  record.set(local::OS_FUNCTION, local::FN_GET_HANDLE);
  oneshot_call(&record, name, context);
  *flags = 0;
  *rc = record.get(local::OS_RC);
  if (*rc != 0) return -1;
  // The server's process as a pidfd: readable once the server ends.
  const int pidfd =
      static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(record.get(local::OS_PEER)), 0));
  if (pidfd < 0) {
    *rc = ERR_ERROR_PERFORMING_INITIAL_COMMUNICATION;
    return -1;
  }
  *flags = record.get(local::OS_DATA);
  return pidfd;
}

HandOverResult oneshot_take_socket(int socket, std::string* name) {
  UpperCase(name);
  local::StorageClient storage;
  if (OpenStorage(&storage, *name) != Failure::kNone) return HandOverResult::kNotSent;
  uint32_t token = 0;
  if (storage.PassSocket(socket, &token) != 0) return HandOverResult::kNotSent;
  int32_t rc = 0;
  if (storage.AskTakeOver(token, &rc) != 0) return HandOverResult::kUnknown;
  return rc == 0 ? HandOverResult::kTaken : HandOverResult::kRefused;
}
