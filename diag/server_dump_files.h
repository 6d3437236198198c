// The server dump writer installed into the server's ServerDump slot, and
// its parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"

struct ServerContext;

// Selection flags of a dump (the abort path asks for all).
inline constexpr int32_t DUMP_BUFFERPOOL = 0x01;       // "bpool.mdmp"
inline constexpr int32_t DUMP_COMM_CHANNELS = 0x02;    // "comm.txt": context and channels
inline constexpr int32_t DUMP_COMM_BUFFERS = 0x04;     // "comm.txt": the buffer report
inline constexpr int32_t DUMP_SQLPOOL = 0x08;          // "sqlpool.mdmp"
inline constexpr int32_t DUMP_SERVER_CONTEXT = 0x10;   // "server.txt"
inline constexpr int32_t DUMP_SERVER_CHANNELS = 0x20;  // "server.txt", channels in detail
inline constexpr int32_t DUMP_SERVER_MORE = 0x40;      // "server.txt"
inline constexpr int32_t DUMP_EVERYTHING = 0xFF;

// The directory's name for the 16 time digits yyyymmddhhmmsshh, as
// "dec09_0837".
std::string DumpDirectoryName(const char digits[16]);
// The dump path with "/" for "\", a relative one under `home`.
std::string DumpRoot(const std::string& dump_path, const std::string& home);

// A report source (buffer, length in/out, step in/out).
using ReportSource = std::function<void(char* buffer, int32_t* length, int32_t* step)>;
// A text file of the dump (0600, created or truncated) holding the sources'
// reports one after the other, each copied 8192 bytes at a time, every line
// end written as CR LF. False with the status set on a failure.
bool WriteTextReport(StatusPair* status, const std::string& path,
                     const std::vector<ReportSource>& sources);

// Writes the selected files into `directory` (made here, ending in "/"):
// {0, -1}, -21121 when the directory exists or cannot be made, -21200 or
// -21201 with the C library's error number for a file. Steps after a
// failure are not run; files written stay.
void WriteServerDump(StatusPair* status, const ServerContext* ctx, int32_t* storage,
                     const std::string& directory, int32_t flags);

// ServerDump's writer: `kind` the selection (-1 everything); `text` (256
// bytes) receives the directory; a failure is logged with the database.
void DiagServerDump(StatusPair* status, char* text, int32_t kind);
