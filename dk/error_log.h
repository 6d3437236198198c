// The databank kernel's error reporter and logger: one log record per report,
// with the kernel's return-code texts, the disabling of a databank on a
// databank error, and the end of the server on a fatal or internal error.
#pragma once

#include <cstdint>

// Severities of the kernel's own scale.
constexpr int32_t DK_SEV_INFO = 1;
constexpr int32_t DK_SEV_ERROR = 2;
constexpr int32_t DK_SEV_DISABLE = 3;
constexpr int32_t DK_SEV_DISABLE_REPEATED = 4;
constexpr int32_t DK_SEV_FATAL = 5;
constexpr int32_t DK_SEV_FATAL_REPEATED = 6;
constexpr int32_t DK_SEV_INTERNAL = 7;

// Context record of the logger.
constexpr int32_t DKCTX_VALUE = 0;     // a databank entry index or a value
constexpr int32_t DKCTX_OS_ERROR = 4;  // composite OS status, or -1
constexpr int32_t DKCTX_WORDS = 5;

// Reports under routine `index`: `value` points at the value printed for a
// code with a value (or a file name for a code with a file name); `word` is
// the databank entry index or value that the context record carries.
void DKReportError(int32_t index, int32_t rc, int32_t severity, const void* value, int32_t word);
// `context` may be null (no databank, no OS error).
void DKLogError(int32_t index, int32_t rc, int32_t severity, const void* value,
                const int32_t* context);

// Whether `rc` is one of the kernel's disk-space codes (-21 to -24).
bool DKIsDiskFull(int32_t rc);

// While one lives, the calling thread's reports of a lack of disk space
// (severity 2) are not written: an apply that waits for a databank to grow
// tries again and again and says once that it waits.
class DKQuietDiskFull {
 public:
  DKQuietDiskFull();
  ~DKQuietDiskFull();
  DKQuietDiskFull(const DKQuietDiskFull&) = delete;
  DKQuietDiskFull& operator=(const DKQuietDiskFull&) = delete;

 private:
  bool was_;
};

// The information record of a committed change that waits for `databank`
// to grow before it can be applied (`waiting`), or of the wait's end.
void DKLogRoomAwaited(int32_t databank, bool waiting);

// A report made again and again (a query over a corrupt databank meets the
// same corrupt page at each row) is written once per interval: reports of
// the same routine, code, severity, context word and printed value (a
// repeated record, severity 4, prints none) within DK_LOG_REPEAT_INTERVAL_MS
// of the last record written for them are counted, not written, and the
// next record written for them says how many were left out. Fatal and
// internal errors are always written. The kernel's start forgets the
// counts (DKForgetRepeatedReports).
constexpr int64_t DK_LOG_REPEAT_INTERVAL_MS = 60000;
void DKForgetRepeatedReports();
// The clock of the interval in milliseconds; null: the steady clock. For
// tests.
using DKLogClock = int64_t (*)();
void DKSetLogClock(DKLogClock clock);

// The text of a kernel return code ("Unknown error message text..." for
// codes without one).
const char* DKReturnCodeText(int32_t rc);
