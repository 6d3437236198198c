// The server's own text reports: the server context with its thread table
// and the channel table, as report sources. A report source writes whole
// lines into a caller's buffer from a resume step on, stops while fewer than
// 160 bytes would remain after the next line, and returns the bytes written
// and the step to resume from (0 when the report is complete); a buffer
// under 160 bytes gets nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ServerContext;

// The line of step `step` of a report and the step after it (0: the end).
using ReportLine = std::function<std::string(int32_t step, int32_t* next)>;
// Runs a report of lines as a report source.
void LineReport(const ReportLine& line, char* buffer, int32_t* length, int32_t* step);

// The server context: names, sizes, start level and the thread table.
void DumpServerContext(const ServerContext* ctx, char* buffer, int32_t* length, int32_t* step);
// The channel table; channel n's lines are steps n x 1024 on.
void DumpChannels(const ServerContext* ctx, char* buffer, int32_t* length, int32_t* step,
                  bool detail);
