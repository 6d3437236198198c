// The server parameters of a database: the 1008-word parameter block read
// from the database's registry section at start (ranges, defaults, the
// defaults that follow from the machine's memory), the process-wide restart
// switch and the request road. Positions are named once here; the block is
// handed whole to the rest of the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "request/sessions/server_start_work.h"

// Words of the parameter block (word n at byte 4n).
inline constexpr int32_t PRM_WORDS = 1008;
inline constexpr int32_t PRM_STATUS = 1;  // always 0 when read; DSStartBgWork's status
inline constexpr int32_t PRM_DATABANKS = 1 + BGW_DATABANKS;
inline constexpr int32_t PRM_TABLES = 1 + BGW_TABLES;
inline constexpr int32_t PRM_SQLPOOL = 1 + BGW_SQLPOOL_WORDS;  // words (read in KB)
inline constexpr int32_t PRM_ACTTRANS = 1 + BGW_ACTTRANS;
inline constexpr int32_t PRM_PAGES_2K = 1 + BGW_PAGES_2K;
inline constexpr int32_t PRM_PAGES_16K = 1 + BGW_PAGES_16K;
inline constexpr int32_t PRM_PAGES_64K = 1 + BGW_PAGES_64K;
inline constexpr int32_t PRM_REQUEST_THREADS = 1 + BGW_REQUEST_THREADS;
inline constexpr int32_t PRM_BACKGROUND_THREADS = 1 + BGW_BACKGROUND_THREADS;
inline constexpr int32_t PRM_IO_THREADS = 1 + BGW_IO_THREADS;  // always 0
inline constexpr int32_t PRM_REQUEST_THREADS_COPY = 12;
inline constexpr int32_t PRM_USERS = 1 + BGW_USERS;
inline constexpr int32_t PRM_DBCHECK = 14;  // 0 for "Index Only", else 1
inline constexpr int32_t PRM_ZERO = 477;
inline constexpr int32_t PRM_MAX_SQLPOOL = 478;  // KB
inline constexpr int32_t PRM_MEMLOCK = 479;
inline constexpr int32_t PRM_COMM_BUFF_SIZE = 1007;
static_assert(PRM_USERS == 13 && PRM_REQUEST_THREADS == 9 && PRM_SQLPOOL == 4);

// Byte offsets of the texts: 300 bytes and a NUL each.
inline constexpr int32_t PRM_TEXT_BYTES = 300;
inline constexpr int32_t PRM_DEBUG = 704;
inline constexpr int32_t PRM_OPER = 1005;
inline constexpr int32_t PRM_DUMP_PATH = 1306;
inline constexpr int32_t PRM_TCP_PORT = 1607;
inline constexpr int32_t PRM_LOCAL_COMM = 1920;
inline constexpr int32_t PRM_NAMED_PIPE = 2221;
inline constexpr int32_t PRM_PRIORITY_CLASS = 2522;
inline constexpr int32_t PRM_BACKGROUND_PRIORITY = 2823;
inline constexpr int32_t PRM_COMM_PRIORITY = 3124;
inline constexpr int32_t PRM_REQUEST_PRIORITY = 3425;
inline constexpr int32_t PRM_STARTUP_TYPE = 3726;

// The longest a connection may take from its accept to a logged-in
// session, and a logged-in client to send the rest of a request it began
// ("LoginTimeout", seconds).
inline constexpr int32_t kDefaultLoginTimeoutSeconds = 60;
inline constexpr char kLoginTimeoutValue[] = "LoginTimeout";
// The address the TCP/IP listener binds ("TCPAddress"): empty, the default,
// for every local address.
inline constexpr char kTcpAddressValue[] = "TCPAddress";

// The longest a small commit waits for others to share its group write
// ("GroupCommitWait", microseconds; 0 writes each commit at once).
inline constexpr int32_t kGroupCommitWaitDefault = 200;
inline constexpr char kGroupCommitWaitValue[] = "GroupCommitWait";

// The parameter block, zeroed, and the values the kernel never reads.
struct ServerParameters {
  int32_t words[PRM_WORDS] = {};
  int32_t& operator[](int32_t word) { return words[word]; }
  int32_t operator[](int32_t word) const { return words[word]; }
  // The text at byte offset `at` (up to its NUL).
  std::string text(int32_t at) const;
  void set_text(int32_t at, const std::string& value);

  std::string tcp_address;
  int32_t login_timeout_seconds = kDefaultLoginTimeoutSeconds;
  int32_t group_commit_wait_us = kGroupCommitWaitDefault;
};

// The machine's memory in KB, as the defaults read it: physical memory and
// the virtual memory a process may use (RAM and swap on Linux), each capped
// at 1000000.
struct MemoryFigures {
  int64_t physical_kb = 0;
  int64_t virtual_kb = 0;
};
// The figures of this machine (sysinfo).
MemoryFigures GetMemoryKB();

// Equal texts without regard to case (ISO 8859-1), as names and keywords of
// the registry are compared.
bool SameTextNoCase(std::string_view a, std::string_view b);

// The database's registry key path.
std::string DatabaseKeyPath(const std::string& database);

// Reads the database's parameters into *block: the error text (empty on
// success) is "Failed to open SQLHOSTS registry key for database " and the
// name when the key is missing, or the first out-of-range number's
// "Parameter %s, value %d. Valid range is %d to %d.", after which nothing
// more is read. `memory` replaces the machine's figures (tests).
std::string ReadServerParameters(ServerParameters* block, const std::string& database,
                                 const MemoryFigures* memory = nullptr);

// The memory-derived defaults, for the figures and the counts read before
// them: Users, and the three page counts given SQLPool (KB), RequestThreads,
// BackgroundThreads and Users.
int32_t DefaultUsers(const MemoryFigures& memory);
void DefaultPages(const MemoryFigures& memory, int64_t sqlpool_kb, int32_t request,
                  int32_t background, int32_t users, int32_t pages[3]);
int32_t DefaultMaxSqlPool(int32_t request, int32_t users);

// The restart switch: 1 restarts the server through wendlix after an abort.
int32_t AutoRestartSwitch();
void SetAutoRestartSwitch(int32_t on);

// The request road, from the section's "RequestRoad" value: "CommThreads"
// (without regard to case) is the communication-thread road, anything else
// or none the completion-queue road, which IsNtFamily answers true for.
inline constexpr char kRequestRoadValue[] = "RequestRoad";
inline constexpr char kCommThreadsRoad[] = "CommThreads";
bool IsNtFamily();
void SetNtFamily(bool completion_queue);
