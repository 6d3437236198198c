// The communication layer's reports for operators: the process
// communication context ("PCTX"), the channel table and the local
// communication storage, each written in pieces into a caller's buffer; and
// the small formatter and helpers they are built with.
//
// A report call takes the buffer, its capacity in *length and the resume
// position in *position (0 for a new report, else what the previous call
// returned). It writes whole lines while at least 160 characters of the
// capacity remain after what is written; on return *length is the number
// of characters written and *position the place to resume, 0 when the
// report is complete. A capacity below 160 writes nothing and returns
// position 0. The reports read the live structures without locks.
#pragma once

#include <cstdarg>
#include <cstdint>

class CommLayer;
class LocalStorage;
struct CommIoRecord;

inline constexpr int32_t kDumpLineRoom = 160;

// `format_text`: "%%", "%c", "%d", "%ld", "%s", "%x" and "%X" with an
// optional width ("0" first: zero-padded); "-" left-aligns; any other
// letter after "%" is copied with its "%". Writes at most `room` - 1
// characters and a NUL; returns the number written.
int32_t format_text(char* out, int32_t room, const char* format, ...);

// `nth_text_in_list`: `list` is a run of NUL-terminated texts ended by an
// empty one; text n + 1, or the first when n is negative or past the end.
const char* nth_text_in_list(const char* list, int32_t n);

// `comm_format_stats_line`: one line of an I/O record; returns its length.
int32_t comm_format_stats_line(char* out, int32_t room, const CommIoRecord& record);

void comm_dump_pctx(const CommLayer* comm, const LocalStorage* storage, char* buffer,
                    int32_t* length, int32_t* position);
void comm_dump_channels(const CommLayer* comm, char* buffer, int32_t* length, int32_t* position);
// The local communication storage: buffer 0, the one-shot record and every
// client buffer in use (1 to N); "DUMP OF CCS ILLEGAL FROM CLIENT" without
// a storage.
void comm_dump_buffers(const LocalStorage* storage, char* buffer, int32_t* length,
                       int32_t* position);
