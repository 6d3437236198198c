// The server dump's slot: the dump files a fatal error or a dump request
// writes come with the diagnostics, which install the writer here. Until
// then the slot answers that no writer is installed and names itself.
#pragma once

#include <cstdint>

#include "platform/status.h"

// Writes the server dump of `kind` (-1 after an abort); `text` (256 bytes)
// receives a line about it.
using ServerDumpWriter = void (*)(StatusPair* status, char* text, int32_t kind);

void InstallServerDump(ServerDumpWriter writer);

// The installed writer's result, or {-19040, -1} with "ServerDump: no dump
// writer installed" logged and in `text`.
void ServerDump(StatusPair* status, char* text, int32_t kind);
