// Priority names and their application through nice values.
#include "server/thread_priorities.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/bytes.h"
#include "platform/error_numbers.h"
#include "platform/os_status.h"
#include "server/server_parameters.h"

namespace {

struct Named {
  const char* name;
  int32_t value;
};

constexpr Named kThreadPriorities[kThreadPriorityNames] = {
    {"Idle", -15},       {"Lowest", -2}, {"Below Normal", -1}, {"Normal", 0},
    {"Above Normal", 1}, {"Highest", 2}, {"Time Critical", 15}};
constexpr Named kClasses[] = {{"Idle", 19}, {"Normal", 0}, {"High", -5}, {"Realtime", -10}};

template <size_t N>
int32_t IndexIn(const Named (&table)[N], const std::string& name) {
  for (size_t i = 0; i < N; ++i)
    if (SameTextNoCase(name, table[i].name)) return static_cast<int32_t>(i);
  return -1;
}

// setpriority that tells a refusal from a nice value of -1.
int SetNice(int which, id_t who, int nice) {
  return setpriority(which, who, std::clamp(nice, -20, 19));
}

}  // namespace

const char* ThreadPriorityName(int32_t index) {
  return index >= 0 && index < kThreadPriorityNames ? kThreadPriorities[index].name : "";
}

int32_t ThreadPriorityIndex(const std::string& name) {
  return IndexIn(kThreadPriorities, name);
}

int32_t ThreadPriorityValue(const std::string& name) {
  const int32_t i = ThreadPriorityIndex(name);
  return i < 0 ? 0 : kThreadPriorities[i].value;
}

int32_t PriorityClassIndex(const std::string& name) {
  return IndexIn(kClasses, name);
}

StatusPair ApplyThreadPriority(int32_t value) {
  StatusPair st;
  if (value == 0) return st;
  errno = 0;
  const int process_nice = getpriority(PRIO_PROCESS, 0);
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (SetNice(PRIO_PROCESS, static_cast<id_t>(tid), process_nice - value) != 0) {
    st.rc = ERR_NOT_START_DATABASE_SERVER;
    st.os_status = os_status_from_errno(OS_CLASS_WINDOWS, win_call::SetThreadPriority);
  }
  return st;
}

StatusPair ApplyPriorityClass(const std::string& name) {
  StatusPair st;
  const int32_t i = IndexIn(kClasses, name);
  if (i < 0) return st;
  // On Linux each thread has a nice value of its own: the class is given
  // to every thread there is (new threads inherit their creator's).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const id_t tid = static_cast<id_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
    // A thread that ended meanwhile (ESRCH) needs no class.
    if (SetNice(PRIO_PROCESS, tid, kClasses[i].value) != 0 && errno != ESRCH && st.rc == 0) {
      st.rc = ERR_ERROR_PARAMETER_FILE;
      st.os_status = os_status_from_errno(OS_CLASS_WINDOWS, win_call::SetPriorityClass);
    }
  }
  return st;
}
