// Where the server's log lines go: standard output and "ZAVOR.LOG" always,
// and, in output mode 1 (while a start or an ordered stop runs), also the
// control area's message buffer, so that whoever asked for the start or
// stop can show them. The server process installs these host services at
// its start.
#pragma once

#include <cstdint>

inline constexpr int32_t OUTPUT_DIRECT = 0;      // before the start
inline constexpr int32_t OUTPUT_COLLECTING = 1;  // also into the message buffer
inline constexpr int32_t OUTPUT_RUNNING = 2;

// Most lines of one entry written in modes 1 and 2; a longer entry writes
// these and answers status -2.
inline constexpr int32_t OUTPUT_MAX_LINES = 10;

void SetServerOutputMode(int32_t mode);
int32_t ServerOutputMode();

// Installs the server's output as the process's host services (once).
void InstallServerOutput();
