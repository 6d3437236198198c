// The server dump's slot.
#include "server/server_dump.h"

#include <atomic>
#include <cstring>

#include "kernel/error_report.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "server/status_report.h"

namespace {
// Null until InstallServerDump runs; atomic so a writer installed on one thread is seen by a dump
// on another.
std::atomic<ServerDumpWriter> g_writer{nullptr};
constexpr char kAbsent[] = "ServerDump: no dump writer installed";
}  // namespace

void InstallServerDump(ServerDumpWriter writer) {
  g_writer.store(writer);
}

void ServerDump(StatusPair* status, char* text, int32_t kind) {
  if (ServerDumpWriter writer = g_writer.load()) {
    writer(status, text, kind);
    return;
  }
  // With no writer the caller still gets a status and a line: sizeof counts the NUL, so the 37
  // bytes copied fit the 256-byte text and end it.
  status->rc = ERR_INVALID_SYSTEM_IDENTIFIER;
  status->os_status = -1;
  std::memcpy(text, kAbsent, sizeof kAbsent);
  LogText(kAbsent, SEV_ERROR);
}
