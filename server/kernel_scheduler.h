// The scheduler's step over the kernel: blocks of closed channels given
// back to the storage, and, while all request threads but one are busy,
// the longest-running requests marked to yield (INTERRUPT_REQNO), so that
// they give their thread up with -16234 and are queued again behind the
// others.
#pragma once

#include <cstdint>

// At most this many requests are marked in one step.
inline constexpr int32_t SCHEDULER_MARK_MOST = 10;
// A busy request is a candidate once it made this many jumps since its
// start or its last mark (databank calls: KERNEL_STEP_CALLS).
inline constexpr int32_t SCHEDULER_STEP_JUMPS = 1000;
inline constexpr int32_t SCHEDULER_STEP_CALLS = 100;
inline constexpr int32_t SCHEDULER_SLEEP_MS = 500;

// One step. `count` busy requests: their kernel channel blocks in `chas`
// and request numbers in `numbers` (blocks that stay allocated for the
// step). `limit` the most to mark, -1 for as many as the connections
// exceed the request threads by, plus one. *sleep_ms 500. Returns 1 when
// there are fewer connections than request threads (the scheduler may
// sleep until a connection comes), else 0.
int32_t KernelSchedulerStep(int32_t* base, int32_t* sleep_ms, int32_t limit, int32_t count,
                            const int32_t* numbers, const int32_t* chas);
