// The server's status reports: a failed status pair {code, OS status}
// turned into one log entry naming the channel and database it concerns,
// the fatal failure inside a server thread, and the small file, text and
// memory helpers of the server dump and the parameter reading.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

// One log entry of up to four parts: "Error detected in channel" and the
// channel (when it is not 0); the text (when not empty); the code (when not
// 0) as the communication table's text for -21999..-21000 filled with the
// database and the parameter text, else "ZAVOR error code" and the code;
// the OS status's text (when it is not -1).
void ReportChannelError(const std::string& text, StatusPair status, int32_t severity,
                        int32_t channel, const std::string& parameter, const std::string& database);
void ServerLogStatus(StatusPair status, int32_t severity, int32_t channel,
                     const std::string& parameter, const std::string& database);
void LogCode(int32_t code, int32_t severity, int32_t channel, const std::string& parameter,
             const std::string& database);
void LogText(const std::string& text, int32_t severity);

// Logs the status with severity 3, ends a start still in progress (control
// word 13 cleared) and raises the server exception with reason 2, which
// ends the thread and aborts the server.
[[noreturn]] void ReportFatal(StatusPair status, int32_t channel, const std::string& parameter,
                              const std::string& database);
[[noreturn]] void ReportFatalCode(int32_t code, const std::string& database);

// Dump-file helpers. DumpMakeDirectory: {0, -1} or {-21121, OS status of
// CreateDirectory}. DumpWriteImage writes the header and then `count`
// words (little-endian, as the words are) to a file created or truncated
// with mode 0600 (a dump holds session data): {0, -1}, or {-21200, open},
// {-21201, write or close} with the C library's errno.
StatusPair DumpMakeDirectory(const std::string& path);
StatusPair DumpDirStub();
StatusPair DumpWriteImage(const std::string& file, const int32_t* words, int64_t count,
                          const void* header, int32_t header_bytes);
// A report source with nothing to say: *length 0, *status 0.
void DumpEmptySource(char* text, int32_t* length, int32_t* status);

// The dump reserve: 50000 bytes, or 500 bytes less per refusal down to
// 500; nullptr and size 0 when nothing could be had. Freeing nullptr does
// nothing.
void* AllocDumpReserve(int32_t* size);
void FreeDumpReserve(void* address);

// From the 16 time digits yyyymmddhhmmsshh: [cc]yy, separator 1, mm,
// separator 1, dd, separator 2, hh, separator 3, mm. A NUL separator is
// left out; the century only with `century`.
std::string FormatTimeDigits(const char digits[16], const char separators[3], bool century);
