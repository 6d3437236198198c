// The shared control area of a running server as other processes see it:
// the object names and the words a requester writes and reads. The area
// is a POSIX shared memory object of 2536 bytes (0600); its request event
// is a futex word in an object of its own, and each requester's response
// event one in an object the requester makes and removes. The name the
// server took is written into the run directory ("<DB>.zcs"): a name held
// by a living server of another run directory makes it take the next one.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace zcs {

inline constexpr int32_t kBytes = 2536;
inline constexpr char kVersion[] = "ZCS V821 area";

// Words (word n at byte 4n).
inline constexpr int32_t kStartTime = 4;  // 16 digits, bytes 16..31
inline constexpr int32_t kUsers = 8;
inline constexpr int32_t kProcessId = 9;
inline constexpr int32_t kState = 11;
inline constexpr int32_t kControlRequest = 13;
inline constexpr int32_t kStartResponse = 14;
inline constexpr int32_t kBeginResult = 15;
inline constexpr int32_t kDumpRequest = 17;
inline constexpr int32_t kDumpResponse = 18;
inline constexpr int32_t kDumpStatus = 19;
inline constexpr int32_t kDumpOsStatus = 20;
inline constexpr int32_t kCancelRequest = 21;
inline constexpr int32_t kCancelResponse = 22;
inline constexpr int32_t kCancelResult = 23;
inline constexpr int32_t kCancelOsStatus = 24;
inline constexpr int32_t kLoginRequest = 25;
inline constexpr int32_t kLoginResponse = 26;
inline constexpr int32_t kLoginMode = 27;
inline constexpr int32_t kNoUsersRequest = 28;
inline constexpr int32_t kNoUsersResponse = 29;
inline constexpr int32_t kStopTimeout = 30;
inline constexpr int32_t kMessageUsed = 31;
inline constexpr int32_t kMessageCapacity = 32;
inline constexpr int32_t kMessageByte = 132;
inline constexpr int32_t kMessageRoom = 2000;
inline constexpr int32_t kDumpTextByte = 2132;
inline constexpr int32_t kDumpTextBytes = 256;
inline constexpr int32_t kDatabaseByte = 2388;

// Control requests (word 13) and the login-mode request's base (word 25).
inline constexpr int32_t kStop = 2;
inline constexpr int32_t kAbort = 4;
inline constexpr int32_t kLoginBase = 1000;

// States (word 11).
inline constexpr int32_t kRunning = 2;

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// The area's name; `n` > 0 the n-th other one taken when the plain name is
// held elsewhere.
inline std::string AreaName(const std::string& database, int32_t n = 0) {
  return "ZAVOR8-ZCS-" + Upper(database) + (n > 0 ? "-" + std::to_string(n) : "");
}
// The request event of the area named `area`.
inline std::string RequestEventName(const std::string& area) {
  return "ZAVOR8-ZCS-RequestEvent-" + area.substr(sizeof "ZAVOR8-ZCS-" - 1);
}
inline std::string ResponseEventName(int32_t number) {
  return "ZAVOR8-ZCS-ResponseEvent-" + std::to_string(number);
}
// The run directory's file naming the area the database's server took.
inline std::string AreaNameFile(const std::string& directory, const std::string& database) {
  return directory + "/" + Upper(database) + ".zcs";
}

}  // namespace zcs
