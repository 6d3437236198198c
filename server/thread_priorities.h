// Thread priorities and the process's priority class by name, and their
// application where Linux allows it: a thread's priority is a nice value
// relative to the process's, the class the process's own nice value. A
// change the system refuses (raising priority needs CAP_SYS_NICE) is
// logged and passed over by the callers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

// The thread priority names in order ("Idle" .. "Time Critical") and their
// values (-15, -2, -1, 0, 1, 2, 15); the index of "Normal" is 3.
inline constexpr int32_t kThreadPriorityNames = 7;
const char* ThreadPriorityName(int32_t index);
// Index of a name matched without regard to case; -1 for any other name.
int32_t ThreadPriorityIndex(const std::string& name);
// Value of a name; 0 for any other name.
int32_t ThreadPriorityValue(const std::string& name);

// Priority classes "Idle", "Normal", "High", "Realtime" (indexes 0-3);
// -1 for any other name, which leaves the class unchanged.
int32_t PriorityClassIndex(const std::string& name);

// Gives the calling thread the priority `value` (0 leaves it as it is):
// nice = the process's nice - value, within -20..19. {0, -1}, or the
// refusal as {-21115, OS status of SetThreadPriority}.
StatusPair ApplyThreadPriority(int32_t value);

// Sets the process's class (nice 19, 0, -5, -10 for the four names) and
// its threads' with it; another name does nothing. {0, -1}, or {-21106, OS
// status of SetPriorityClass}.
StatusPair ApplyPriorityClass(const std::string& name);
